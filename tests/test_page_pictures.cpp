// Pictures of the View and Segment pages: colormap swatches, preset
// thumbnails, the spectrum table and the label swatches.
#include "ColorMaps.h"
#include "ColormapSwatches.h"
#include "LabelColors.h"
#include "PresetThumbnails.h"
#include "VolumeColorTables.h"

#include <gtest/gtest.h>

#include <vtkLookupTable.h>
#include <vtkNew.h>

#include <cmath>

namespace {

// Checks pictures built in memory pixel by pixel, with no window or drawing involved. The tests
// call the picture makers, read the results through one small colour type and compare them either
// with literal bytes or with entries of the colour tables. Separate tests pin the conversions
// underneath, such as column to table entry and float to byte, so a wrong pixel can be traced to
// the choice of entry or to the rounding. The tests share helpers but no mutable state, and can
// run in any order.
struct Rgb {
  // Plain ints, because streaming an unsigned char would print a character instead of a number in
  // failure messages.
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Lives in the same namespace as the colour type so that GoogleTest finds it and prints mismatches
// as channel values.
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb Pixel(const wxImage& image, int x, int y)
{
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

// Uses the same conversion as the pictures, so comparisons through it prove which entry was
// picked, not how it was rounded; literal bytes elsewhere cover the rounding.
Rgb Bytes(const float entry[3])
{
  return {ColourChannelToByte(entry[0]), ColourChannelToByte(entry[1]), ColourChannelToByte(entry[2])};
}

// Compares each row with row 0, so an image less than two rows high passes without a check. A
// failed ASSERT here leaves only this helper; the calling test carries on.
void ExpectRowsEqual(const wxImage& image)
{
  for (int y = 1; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      ASSERT_EQ(Pixel(image, x, y), Pixel(image, x, 0)) << "column " << x << ", row " << y;
}

TEST(ColormapSwatch, ColumnsOfTheFortyWideSwatch)
{
  // Entry is x * 255 / 39 with the fraction dropped: column 1 gives 6.54 and so 6, column 20 gives
  // 130.77 and so 130. Column 39 lands exactly on 255, the last entry.
  const int expected[40] = {0,   6,   13,  19,  26,  32,  39,  45,  52,  58,  65,  71,  78,  85,
                            91,  98,  104, 111, 117, 124, 130, 137, 143, 150, 156, 163, 170, 176,
                            183, 189, 196, 202, 209, 215, 222, 228, 235, 241, 248, 255};
  for (int x = 0; x < 40; ++x)
    EXPECT_EQ(ColormapEntryForColumn(x, 256, 40), expected[x]) << x;
  // A swatch of one column must not divide by zero.
  EXPECT_EQ(ColormapEntryForColumn(0, 256, 1), 0);
}

TEST(ColormapSwatch, EndsShowFirstAndLastEntryOfEveryTable)
{
  const float (*tables[])[3] = {turbo_srgb_floats, viridis_srgb_floats, cividis_srgb_floats, inferno_srgb_floats};
  for (const auto* table : tables) {
    const wxImage swatch = MakeColormapImage(table, 256, 40, 15);
    ASSERT_TRUE(swatch.IsOk());
    ASSERT_EQ(swatch.GetSize(), wxSize(40, 15));
    EXPECT_EQ(Pixel(swatch, 0, 7), Bytes(table[0]));
    EXPECT_EQ(Pixel(swatch, 39, 7), Bytes(table[255]));
    // Column 20 of 40 maps to entry 130, as in the column table above; this catches a picture that
    // is right only at its ends.
    EXPECT_EQ(Pixel(swatch, 20, 3), Bytes(table[130]));
    ExpectRowsEqual(swatch);
  }
  // 0.18995, 0.07176 and 0.23217 times 255, rounded.
  EXPECT_EQ(Pixel(MakeColormapImage(turbo_srgb_floats, 256, 40, 15), 0, 0), (Rgb{48, 18, 59}));
}

TEST(ColormapSwatch, ChannelRounding)
{
  EXPECT_EQ(ColourChannelToByte(0.0f), 0);
  EXPECT_EQ(ColourChannelToByte(1.0f), 255);
  EXPECT_EQ(ColourChannelToByte(0.5f), 128);  // 127.5 rounds away from zero
  EXPECT_EQ(ColourChannelToByte(-0.2f), 0);
  EXPECT_EQ(ColourChannelToByte(1.7f), 255);
  // NaN fails every ordered comparison, so clamping by comparisons alone may let it through, and
  // converting it to an integer is undefined. The result is pinned to 0.
  EXPECT_EQ(ColourChannelToByte(std::nanf("")), 0);
}

TEST(ColormapSwatch, GreyRamp)
{
  const wxImage ramp = MakeGrayscaleImage(40, 15);
  ASSERT_EQ(ramp.GetSize(), wxSize(40, 15));
  // The ramp rounds where the colormap columns truncate: column 1 is 6.54 and becomes 7 here, but
  // entry 6 there. The two formulas are therefore not interchangeable.
  const int first[] = {0, 7, 13, 20};
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(Pixel(ramp, x, 0), (Rgb{first[x], first[x], first[x]}));
  EXPECT_EQ(Pixel(ramp, 37, 14), (Rgb{242, 242, 242}));
  EXPECT_EQ(Pixel(ramp, 38, 14), (Rgb{248, 248, 248}));
  EXPECT_EQ(Pixel(ramp, 39, 14), (Rgb{255, 255, 255}));
  ExpectRowsEqual(ramp);
  // A single column would make the divisor, width minus one, zero; the value must be 0 instead.
  EXPECT_EQ(GreyRampValue(0, 1), 0);
}

TEST(ColormapSwatch, UnusableSizesGiveNoPicture)
{
  EXPECT_FALSE(MakeColormapImage(turbo_srgb_floats, 256, 0, 15).IsOk());
  EXPECT_FALSE(MakeColormapImage(turbo_srgb_floats, 256, 40, 0).IsOk());
  EXPECT_FALSE(MakeColormapImage(nullptr, 256, 40, 15).IsOk());
  EXPECT_FALSE(MakeGrayscaleImage(-3, 15).IsOk());
  const wxImage one = MakeColormapImage(viridis_srgb_floats, 256, 1, 2);
  ASSERT_TRUE(one.IsOk());
  EXPECT_EQ(Pixel(one, 0, 1), Bytes(viridis_srgb_floats[0]));
}

TEST(ColormapSwatch, CividisStops)
{
  // The first number of each row is the table index, held as a float only to share the array,
  // hence the cast below. The tolerance matches stops given to four decimals.
  const float stops[][4] = {{0, 0.0000f, 0.1262f, 0.3015f},   {64, 0.2556f, 0.3032f, 0.4201f},
                            {128, 0.4897f, 0.4856f, 0.4714f}, {224, 0.8813f, 0.7998f, 0.3657f},
                            {255, 1.0000f, 0.9169f, 0.2731f}};
  for (const auto& s : stops)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(cividis_srgb_floats[static_cast<int>(s[0])][c], s[c + 1], 1e-4) << s[0];
}

// Three clearly different colours show which one a preset uses: red and blue end the two-tone bar,
// and the third, 51, 153, 102 in bytes, fills the single-colour one.
PresetThumbnailColours TestColours()
{
  PresetThumbnailColours colours;
  colours.color1 = {1.0f, 0.0f, 0.0f};
  colours.color2 = {0.0f, 0.0f, 1.0f};
  colours.color3 = {0.2f, 0.6f, 0.4f};
  return colours;
}

TEST(PresetThumbnail, GradientBars)
{
  struct Case {
    const char* preset;
    Rgb first, last;
  };
  const Case cases[] = {
      {"Fossil", {183, 171, 158}, {85, 53, 25}},
      // Spans only 0 to 100, so the last column is the colour at 100.
      {"Realistic CT", {158, 92, 46}, {151, 151, 242}},
      {"Alternative CT", {75, 30, 0}, {255, 255, 255}},
      {"Two-tone", {255, 0, 0}, {0, 0, 255}},
      {"Single color", {51, 153, 102}, {51, 153, 102}},
      {"Rainbow", {128, 0, 255}, {255, 0, 0}},
      {"Spectrum", {48, 170, 229}, {85, 183, 106}},
      {"Label surface", {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    const wxImage bar = MakeVolumePresetImage(c.preset, 55, 15, TestColours());
    ASSERT_EQ(bar.GetSize(), wxSize(55, 15));
    EXPECT_EQ(Pixel(bar, 0, 0), c.first);
    EXPECT_EQ(Pixel(bar, 54, 14), c.last);
    ExpectRowsEqual(bar);
  }
  // Two-tone runs through the colours in between.
  const wxImage twoTone = MakeVolumePresetImage("Two-tone", 55, 15, TestColours());
  // Column 27 is the middle of 0 to 54, where an even blend has red and blue near 127. A hard
  // switch between the two colours would leave one of them at 0 and fail.
  EXPECT_GT(twoTone.GetRed(27, 0), 100);
  EXPECT_GT(twoTone.GetBlue(27, 0), 100);
}

TEST(PresetThumbnail, MaskIsAlwaysElevenLabelBlocks)
{
  // The requested size is ignored for this preset, even 0 by 0. Eleven blocks of 5 columns make up
  // the 55, so column 4 ends the first block, column 5 starts the second, column 27 is in the
  // sixth and column 54 in the last.
  for (const wxSize size : {wxSize(30, 10), wxSize(55, 15), wxSize(0, 0)}) {
    const wxImage mask = MakeVolumePresetImage("Mask", size.x, size.y, TestColours());
    ASSERT_EQ(mask.GetSize(), wxSize(55, 15));
    EXPECT_EQ(Pixel(mask, 0, 0), (Rgb{242, 0, 0}));
    EXPECT_EQ(Pixel(mask, 4, 14), (Rgb{242, 0, 0}));
    EXPECT_EQ(Pixel(mask, 5, 0), (Rgb{0, 204, 51}));
    EXPECT_EQ(Pixel(mask, 27, 7), (Rgb{250, 232, 11}));
    EXPECT_EQ(Pixel(mask, 54, 14), (Rgb{26, 186, 255}));
  }
}

TEST(PresetThumbnail, MicroscopyBarsFadeFromTheLeft)
{
  const wxImage bright = MakeVolumePresetImage("Bright-field", 55, 15, TestColours());
  const wxImage dark = MakeVolumePresetImage("Dark-field", 55, 15, TestColours());
  ASSERT_EQ(bright.GetSize(), wxSize(55, 15));
  for (int y : {0, 7, 14}) {
    EXPECT_EQ(Pixel(bright, 0, y), (Rgb{255, 255, 255}));
    EXPECT_EQ(Pixel(dark, 0, y), (Rgb{0, 0, 0}));
    // The background differs only towards the left; at the right edge both bars must have reached
    // the same spectrum colour.
    EXPECT_EQ(Pixel(bright, 54, y), Pixel(dark, 54, y));
  }
  // Row 0 shows spectrum entry 0, the last row entry 255.
  EXPECT_EQ(Pixel(dark, 54, 0), (Rgb{48, 170, 229}));
  EXPECT_EQ(Pixel(dark, 54, 14), (Rgb{85, 183, 106}));

  // One column wide: white and black throughout.
  const wxImage thinBright = MakeVolumePresetImage("Bright-field", 1, 15, TestColours());
  // Column 0 is both the left and the right edge here, and the left edge's background colour has
  // to win.
  const wxImage thinDark = MakeVolumePresetImage("Dark-field", 1, 15, TestColours());
  for (int y = 0; y < 15; ++y) {
    EXPECT_EQ(Pixel(thinBright, 0, y), (Rgb{255, 255, 255}));
    EXPECT_EQ(Pixel(thinDark, 0, y), (Rgb{0, 0, 0}));
  }
  // One row high: entry 0 of the spectrum.
  EXPECT_EQ(Pixel(MakeVolumePresetImage("Dark-field", 55, 1, TestColours()), 54, 0), (Rgb{48, 170, 229}));
}

TEST(PresetThumbnail, UnusableSizesGiveNoPicture)
{
  // Unlike the mask preset, these bars follow the requested size, so a zero or negative side
  // yields an invalid image.
  EXPECT_FALSE(MakeVolumePresetImage("Fossil", 0, 15, TestColours()).IsOk());
  EXPECT_FALSE(MakeVolumePresetImage("Dark-field", 55, -1, TestColours()).IsOk());
  // A bar one column wide takes the colour at 0.
  EXPECT_EQ(Pixel(MakeVolumePresetImage("Fossil", 1, 3, TestColours()), 0, 2), (Rgb{183, 171, 158}));
}

TEST(SpectrumTable, ReferenceColoursAndSteps)
{
  const int reference[][4] = {{0, 48, 170, 229},   {16, 51, 151, 220},  {64, 120, 79, 170},
                              {128, 232, 53, 114}, {192, 244, 183, 79}, {255, 85, 183, 106}};
  for (const auto& r : reference)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(spectrum_srgb_floats[r[0]][c] * 255.0f, r[c + 1], 1e-3) << r[0];
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) {
      const float v = spectrum_srgb_floats[i][c] * 255.0f;
      // Every channel must be a whole byte value divided by 255, so converting it back to a byte
      // loses nothing.
      ASSERT_NEAR(v, std::round(v), 1e-3) << i;
      if (i > 0)  // no jumps: a smooth curve
        ASSERT_LE(std::fabs(v - spectrum_srgb_floats[i - 1][c] * 255.0f), 8.0f) << i;
    }
  // The first three entries are identical, compared exactly and without a tolerance.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(spectrum_srgb_floats[1][c], spectrum_srgb_floats[0][c]);
    EXPECT_EQ(spectrum_srgb_floats[2][c], spectrum_srgb_floats[0][c]);
  }
}

TEST(LabelSwatch, ComponentsAreTruncated)
{
  // Label colours truncate: 0.5 gives 127.5 and so 127, while the colormap conversion yields 128.
  // Above 1 they wrap instead of clamping: 1.5 gives 382, whose low 8 bits are 126. Sharing one
  // conversion between the two would change these bytes.
  EXPECT_EQ(LabelComponentToByte(1.0), 255);
  EXPECT_EQ(LabelComponentToByte(0.5), 127);
  EXPECT_EQ(LabelComponentToByte(0.0), 0);
  EXPECT_EQ(LabelComponentToByte(0.999), 254);
  // Only the low 8 bits of the product are kept.
  EXPECT_EQ(LabelComponentToByte(1.5), 382 & 0xFF);
  EXPECT_EQ(LabelComponentToByte(std::nan("")), 0);
}

TEST(LabelSwatch, ColourFromTable)
{
  vtkNew<vtkLookupTable> table;
  table->SetNumberOfTableValues(256);
  // With 256 values over the range 0 to 255, label 7 falls on entry 7.
  table->SetTableRange(0, 255);
  table->SetTableValue(7, 0.2, 0.6, 1.0, 0.4);
  EXPECT_EQ(LabelColourFromTable(table, 7), wxColour(51, 153, 255));
  EXPECT_EQ(LabelColourFromTable(nullptr, 7), wxColour(0, 0, 0));
  // Labels just past either end give black, as a null table does, not the nearest entry's colour.
  EXPECT_EQ(LabelColourFromTable(table, 256), wxColour(0, 0, 0));
  EXPECT_EQ(LabelColourFromTable(table, -1), wxColour(0, 0, 0));
}

TEST(LabelSwatch, FrameAndFill)
{
  const wxImage framed = MakeLabelSwatchImage(wxColour(255, 127, 0), *wxBLACK);
  ASSERT_EQ(framed.GetSize(), wxSize(15, 15));
  // The four corners and the middle of the top edge belong to the frame, which is one pixel wide:
  // the fill covers 1 to 13 on both axes.
  for (const wxPoint p : {wxPoint(0, 0), wxPoint(14, 0), wxPoint(0, 14), wxPoint(14, 14), wxPoint(7, 0)})
    EXPECT_EQ(Pixel(framed, p.x, p.y), (Rgb{0, 0, 0}));
  EXPECT_EQ(Pixel(framed, 1, 1), (Rgb{255, 127, 0}));
  EXPECT_EQ(Pixel(framed, 13, 13), (Rgb{255, 127, 0}));
}

}  // namespace
