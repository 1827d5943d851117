// Section-table arithmetic, spacing presets, the colour-to-grey direction and
// the small rules of the Register and Measure pages, without a display.
#include "ColourToGrey.h"
#include "MeasurePanel.h"
#include "RegisterPanel.h"
#include "SectionTable.h"
#include "SpacingPresets.h"
#include "TextNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(SectionTable, ColumnFitIsWidestTextPlusFiveAtLeastTen)
{
  struct Case {
    std::vector<int> widths;
    int expected;
  };
  const Case cases[] = {
      {{}, 10},          // a table without rows
      {{0, 0, 0}, 10},   // empty cells
      {{5}, 10},         // 5 + 5 is not above the floor
      {{6}, 11},
      {{12, 40, 7}, 45},
      {{40, 12}, 45},    // order does not matter
      {{39, 40}, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.widths));
    EXPECT_EQ(FittedColumnWidth(c.widths), c.expected);
  }
}

TEST(SectionTable, RasterWalkFillsRowsXFastest)
{
  // Six entries on the default 6 x 5 raster fill one row only.
  auto cells = RasterWalk(6, 6.0f);
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[5].column, 5);
  EXPECT_EQ(cells[5].row, 0);

  // Forty entries fill seven rows, the last with four; the Y count never limits the walk.
  cells = RasterWalk(40, 6.0f);
  EXPECT_EQ(cells.back().row, 6);
  EXPECT_EQ(cells.back().column, 3);

  // A fractional count wraps at the next whole number; 0 or less puts every entry on its own row.
  cells = RasterWalk(4, 2.5f);
  EXPECT_EQ(cells[2].column, 2);
  EXPECT_EQ(cells[3].row, 1);
  EXPECT_EQ(cells[3].column, 0);
  cells = RasterWalk(3, 0.0f);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cells[static_cast<size_t>(k)].row, k);
    EXPECT_EQ(cells[static_cast<size_t>(k)].column, 0);
  }
  EXPECT_TRUE(RasterWalk(0, 6.0f).empty());
}

TEST(SectionTable, RasterPlacementTexts)
{
  const TileRaster raster;  // 6 x 5 tiles, separations 1024 and 768, borders 100 and 100
  const std::vector<RasterCell> cells = RasterWalk(8, raster.tilesX);

  const TilePlacement first = PlaceOnRaster(cells[0], raster);
  EXPECT_EQ(FixedText(first.translationX), "-100.000000");
  EXPECT_EQ(FixedText(first.translationY), "-100.000000");
  // The centre lies half a tile in from the tile's corner.
  EXPECT_EQ(FixedText(first.centerX), "765.599976");
  EXPECT_EQ(FixedText(first.centerY), "599.200012");

  const TilePlacement eighth = PlaceOnRaster(cells[7], raster);  // column 1, row 1
  EXPECT_EQ(FixedText(eighth.translationX), "-1124.000000");
  EXPECT_EQ(FixedText(eighth.translationY), "-868.000000");
  EXPECT_EQ(FixedText(eighth.centerX), "1789.599976");
  EXPECT_EQ(FixedText(eighth.centerY), "1367.199951");

  TileRaster zero = raster;
  zero.separationX = zero.separationY = zero.borderX = zero.borderY = 0.0f;
  const TilePlacement flat = PlaceOnRaster(cells[7], zero);
  EXPECT_EQ(flat.translationX, 0.0f);
  EXPECT_EQ(flat.translationY, 0.0f);
}

TEST(SectionTable, LuminanceOfCells)
{
  struct Case {
    const char* slope;
    const char* intercept;
    float expectedSlope;
    float expectedIntercept;
  };
  const Case cases[] = {
      {"", "", 1.0f, 0.0f},          {"0", "3", 1.0f, 3.0f},        {"0.0", "-1.5", 1.0f, -1.5f},
      {"abc", "xyz", 1.0f, 0.0f},    {"-2", "0", -2.0f, 0.0f},      {"1.25px", "12px", 1.25f, 12.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slope) + " / " + c.intercept);
    const SectionLuminance luminance = LuminanceOfCells(c.slope, c.intercept);
    EXPECT_FLOAT_EQ(luminance.slope, c.expectedSlope);
    EXPECT_FLOAT_EQ(luminance.intercept, c.expectedIntercept);
  }
}

TEST(SectionTable, GaugeLeavesAnEmptyStackAlone)
{
  EXPECT_EQ(RowGaugePercent(0, 4), 0);
  EXPECT_EQ(RowGaugePercent(3, 4), 75);
  EXPECT_EQ(RowGaugePercent(1, 3), 33);
  EXPECT_EQ(RowGaugePercent(5, 0), -1);  // rows left over while no section is counted
}

TEST(TextNumbers, LeadingNumberInTheCLocale)
{
  EXPECT_DOUBLE_EQ(ReadDecimal("0.5rad"), 0.5);
  EXPECT_DOUBLE_EQ(ReadDecimal("letters"), 0.0);
  EXPECT_DOUBLE_EQ(ReadDecimal(" -3.25e1"), -32.5);
  EXPECT_EQ(ReadInteger("16 levels"), 16);
  EXPECT_EQ(ReadInteger("2.9"), 2);
  EXPECT_EQ(ReadInteger(""), 0);
}

TEST(TextNumbers, ExactTextReadsBackToTheSameValue)
{
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"}, {1.0, "1"}, {0.1234567, "0.1234567"}, {-2.0 / 3.0, "-0.6666666666666666"},
               {1e-5, "1e-05"}, {123456789.0, "123456789"}, {0.1f, "0.10000000149011612"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ExactDecimalText(c.value), c.text);
    EXPECT_EQ(ReadDecimal(ExactDecimalText(c.value)), c.value) << c.text;
  }
  // Single precision: a float value gets its short text, which narrows back to it.
  EXPECT_EQ(ExactDecimalText(0.1f, true), "0.1");
  EXPECT_EQ(static_cast<float>(ReadDecimal(ExactDecimalText(0.1f, true))), 0.1f);
  EXPECT_EQ(ExactDecimalText(0.1234567, true), "0.1234567");  // not a float: the double's text
  EXPECT_EQ(ExactDecimalText(-3.3, true), "-3.3");

  // Spacings as files hold them: floats, shown without the double's digits.
  const struct {
    float value;
    const char* text;
  } floats[] = {{0.02f, "0.02"}, {0.025f, "0.025"}, {1.0f, "1"},
                {0.3333333f, "0.3333333"}, {100.0f, "100"}, {1e-4f, "1e-04"}};
  for (const auto& c : floats) {
    EXPECT_EQ(ExactDecimalText(c.value, true), c.text);
    EXPECT_EQ(static_cast<float>(ReadDecimal(ExactDecimalText(c.value, true))), c.value) << c.text;
    // The field left as it was reads as the value itself; another number as typed.
    EXPECT_EQ(ReadShownDecimal(c.text, c.value), static_cast<double>(c.value)) << c.text;
    EXPECT_EQ(ReadShownDecimal(std::string(c.text) + " mm", c.value), static_cast<double>(c.value)) << c.text;
    EXPECT_EQ(ReadShownDecimal("0.75", c.value), 0.75) << c.text;
  }
  EXPECT_EQ(ReadShownDecimal("0.1234567", 0.1234567), 0.1234567);
}

TEST(SpacingPresets, KnownNamesOnlyAndExactly)
{
  struct Case {
    const char* name;
    const char* input;
    const char* x;
    const char* y;
    const char* z;
  };
  const Case known[] = {
      {"4X", "2.24", "8", "8", "8"},       {"10X", "0.89", "8", "8", "8"},  {"10Xb", "0.98", "8", "8", "8"},
      {"Tovrane", "1.3", "5", "5", "5"},   {"Aperio", "0.5034", "5", "5", "4"},
  };
  for (const Case& c : known) {
    SCOPED_TRACE(c.name);
    const SpacingPreset* preset = FindSpacingPreset(c.name);
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(preset->inputPixelSize, c.input);
    EXPECT_STREQ(preset->outputX, c.x);
    EXPECT_STREQ(preset->outputY, c.y);
    EXPECT_STREQ(preset->outputZ, c.z);
  }
  for (const char* unknown : {"tovrane", "4x", "", "4X ", "20X"})
    EXPECT_EQ(FindSpacingPreset(unknown), nullptr) << unknown;
}

TEST(ColourToGrey, DirectionOfTheWeights)
{
  // The default weights of the "Vector:" fields.
  const ColourToGreyDirection defaults = ColourToGreyDirectionOfTexts("0.2126", "0.7152", "0.0722");
  EXPECT_NEAR(defaults.phi, 1.2818557, 1e-6);
  EXPECT_NEAR(defaults.theta, 1.4743307, 1e-6);
  // Single precision: the stored double is exactly a float value.
  EXPECT_EQ(defaults.phi, static_cast<double>(static_cast<float>(defaults.phi)));
  EXPECT_EQ(defaults.theta, static_cast<double>(static_cast<float>(defaults.theta)));

  // The length does not matter, only the direction.
  const ColourToGreyDirection scaled = ColourToGreyDirectionOf(2.126f, 7.152f, 0.722f);
  EXPECT_NEAR(scaled.phi, defaults.phi, 1e-6);
  EXPECT_NEAR(scaled.theta, defaults.theta, 1e-6);

  const ColourToGreyDirection blue = ColourToGreyDirectionOf(1.0f, 0.0f, 1.0f);
  EXPECT_NEAR(blue.phi, 0.0, 1e-7);
  EXPECT_NEAR(blue.theta, M_PI / 4, 1e-6);

  // No red weight: a quarter turn, signed by green; no red and no green: the blue axis itself.
  EXPECT_NEAR(ColourToGreyDirectionOf(0.0f, 0.5f, 0.1f).phi, M_PI / 2, 1e-6);
  EXPECT_NEAR(ColourToGreyDirectionOf(0.0f, -0.5f, 0.1f).phi, -M_PI / 2, 1e-6);
  const ColourToGreyDirection blueAxis = ColourToGreyDirectionOf(0.0f, 0.0f, 1.0f);
  EXPECT_EQ(blueAxis.phi, 0.0);
  EXPECT_NEAR(blueAxis.theta, 0.0, 1e-7);
  // Weights without a direction (all 0; text that is no number reads as 0) stand for the default weights.
  for (const ColourToGreyDirection none :
       {ColourToGreyDirectionOf(0.0f, 0.0f, 0.0f), ColourToGreyDirectionOfTexts("red", "green", "blue"),
        ColourToGreyDirectionOf(NAN, 0.5f, 0.1f)}) {
    EXPECT_EQ(none.phi, defaults.phi);
    EXPECT_EQ(none.theta, defaults.theta);
  }
}

TEST(RegisterPage, LandmarkLabelToggles)
{
  EXPECT_EQ(ToggledLandmarkLabel("Add", "Add"), "Cancel");
  EXPECT_EQ(ToggledLandmarkLabel("Cancel", "Add"), "Add");
  EXPECT_EQ(ToggledLandmarkLabel("Cancel", "Center"), "Center");
  EXPECT_EQ(ToggledLandmarkLabel("add", "Add"), "add");  // any other text stays
}

TEST(MeasurePage, SwatchShowsTheChosenLabelsColour)
{
  const int expected[9] = {kSwatchRed,    kSwatchRed,    kSwatchGreen, kSwatchOrange, kSwatchBlue,
                           kSwatchYellow, kSwatchPurple, kSwatchTeal,  kSwatchPink};
  for (int position = 0; position < 9; ++position)
    EXPECT_EQ(SwatchForLabelChoice(position), expected[position]) << position;
  EXPECT_EQ(SwatchForLabelChoice(-1), -1);  // no selection
  EXPECT_EQ(SwatchForLabelChoice(9), -1);
}

}  // namespace
