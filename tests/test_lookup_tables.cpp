// The colour tables of the display: label colours, grey schemes, mesh scalars.
#include "LookupTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// vtkLookupTable keeps its entries as bytes.
constexpr double kByte = 0.5 / 255 + 1e-9;

// Reads by entry index, so the table range plays no part here, unlike in GetColor. A channel set
// to 0.75 comes back as 191 / 255 = 0.749, within the half byte step that kByte allows.
std::array<double, 4> Entry(vtkLookupTable* table, int i)
{
  std::array<double, 4> rgba{};
  table->GetTableValue(i, rgba.data());
  return rgba;
}

// Hue of a colour on [0, 1).
double HueOf(const std::array<double, 4>& c)
{
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
  // Grey has no hue, and d = 0 would make the divisions below meaningless.
  if (d <= 0)
    return 0;
  double h;
  // Exact comparison works because mx is a copy of one of the channels. Ties agree between
  // branches: yellow (1, 1, 0) gives 1 in the red branch and -1 + 2 = 1 in the green one.
  if (mx == c[0])
    h = std::fmod((c[1] - c[2]) / d, 6.0);
  else if (mx == c[1])
    h = (c[2] - c[0]) / d + 2;
  else
    h = (c[0] - c[1]) / d + 4;
  h /= 6;
  // fmod keeps the sign of its first argument, so hues between magenta and red arrive negative:
  // (1, 0, 0.5) gives -0.5 / 6 = -0.083, which wraps to 0.917.
  return h < 0 ? h + 1 : h;
}

TEST(MaskLookupTable, FixedLabelsTransparentBackgroundAndOpacity)
{
  auto table = BuildMaskLookupTable(0.4f);
  EXPECT_EQ(table->GetNumberOfTableValues(), 256);
  EXPECT_EQ(Entry(table, 0), (std::array<double, 4>{0, 0, 0, 0}));
  const auto one = Entry(table, 1);
  EXPECT_NEAR(one[0], 0.95, kByte);
  EXPECT_NEAR(one[3], 0.4, kByte);
  const auto six = Entry(table, 6);
  EXPECT_NEAR(six[1], 232 / 255.0, kByte);
  const auto last = Entry(table, 24);
  EXPECT_NEAR(last[0], 163 / 255.0, kByte);
  EXPECT_NEAR(last[2], 164 / 255.0, kByte);
  // Mask value v maps to entry v.
  double rgb[3];
  // GetColor goes through the table range. With VTK's default range of 0 to 1, value 1 would land
  // on the last entry instead of entry 1.
  table->GetColor(1, rgb);
  EXPECT_NEAR(rgb[0], 0.95, kByte);
}

TEST(MaskLookupTable, GeneratedHuesAreSpreadAndReproducible)
{
  auto a = BuildMaskLookupTable(0.4f);
  auto b = BuildMaskLookupTable(0.4f);
  double previous = -1;
  for (int i = 25; i < 256; ++i) {
    const auto c = Entry(a, i);
    // The tables are built by separate calls, so exact equality rules out hues that depend on
    // state carried from one call to the next.
    EXPECT_EQ(c, Entry(b, i)) << i;
    // Fully saturated, medium lightness: one channel 1, one 0.
    EXPECT_NEAR(std::max({c[0], c[1], c[2]}), 1.0, 1e-5) << i;
    EXPECT_NEAR(std::min({c[0], c[1], c[2]}), 0.0, 1e-5) << i;
    const double h = HueOf(c);
    if (previous >= 0) {
      // Hue is circular: 0.95 and 0.05 differ by 0.9 directly but by 0.1 across red. Only
      // neighbouring labels are compared, so distant ones may look alike.
      const double d = std::fabs(h - previous);
      EXPECT_GE(std::min(d, 1 - d), 0.1 - 1e-4) << i;
    }
    previous = h;
  }
}

TEST(MaskLookupTable, OpacityChangeKeepsColours)
{
  auto table = BuildMaskLookupTable(0.4f);
  table->SetTableValue(3, 0.1, 0.2, 0.3, 0.4);  // a colour the user picked
  SetLabelOpacity(table, 0.75f);
  // The background stays transparent whatever opacity the labels get.
  EXPECT_EQ(Entry(table, 0)[3], 0);
  const auto three = Entry(table, 3);
  EXPECT_NEAR(three[0], 0.1, kByte);
  EXPECT_NEAR(three[3], 0.75, kByte);
  EXPECT_NEAR(Entry(table, 200)[3], 0.75, kByte);
  SetLabelOpacity(table, 0);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(Entry(table, i)[3], 0) << i;
}

TEST(HSL, PrimaryColours)
{
  float r, g, b;
  HSLToRGB(0, 1, 0.5f, r, g, b);
  EXPECT_NEAR(r, 255, 1e-3);
  EXPECT_NEAR(g, 0, 1e-3);
  HSLToRGB(1.0f / 3, 1, 0.5f, r, g, b);
  EXPECT_NEAR(g, 255, 1e-2);
  EXPECT_NEAR(r, 0, 1e-2);
  HSLToRGB(2.0f / 3, 1, 0.5f, r, g, b);
  EXPECT_NEAR(b, 255, 1e-2);
  // With no saturation the hue drops out and every channel is the lightness on a 0 to 255 scale,
  // unrounded: 0.25 * 255 = 63.75.
  HSLToRGB(0.5f, 0, 0.25f, r, g, b);
  EXPECT_NEAR(r, 63.75, 1e-3);
  EXPECT_NEAR(b, 63.75, 1e-3);
}

TEST(GreyLookupTable, SchemesByName)
{
  struct Case {
    const char* name;
    int entries;
    std::array<double, 3> first, last;
  };
  const Case cases[] = {
      {"Turbo", 256, {0.18995, 0.07176, 0.23217}, {0.4796, 0.01583, 0.01055}},
      {"Viridis", 256, {0.267004, 0.004874, 0.329415}, {0.993248, 0.906157, 0.143936}},
      {"Cividis", 256, {0, 0.1262, 0.3015}, {1, 0.9169, 0.2731}},
      {"Inferno", 256, {0.001462, 0.000466, 0.013866}, {0.988362, 0.998364, 0.644924}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = BuildGreyLookupTable(c.name);
    // Stops this scheme on a wrong size, since the index of the last entry below relies on it.
    ASSERT_EQ(table->GetNumberOfTableValues(), c.entries);
    EXPECT_DOUBLE_EQ(table->GetTableRange()[1], 255);
    const auto first = Entry(table, 0), last = Entry(table, c.entries - 1);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(first[k], c.first[k], kByte);
      EXPECT_NEAR(last[k], c.last[k], kByte);
    }
    EXPECT_EQ(last[3], 1);
  }
  auto grey = BuildGreyLookupTable("Grayscale");
  // The ramp has to stretch with the range: 100 must now be white, where a linear ramp over 0 to
  // 255 would show it at about 0.39.
  grey->SetTableRange(0, 100);
  grey->Build();  // as the pipeline does when it first maps through the table
  double lo[3], hi[3];
  grey->GetColor(0, lo);
  grey->GetColor(100, hi);
  EXPECT_NEAR(lo[0], 0, kByte);
  EXPECT_NEAR(hi[0], 1, kByte);
  EXPECT_NEAR(hi[1], 1, kByte);
  EXPECT_EQ(BuildGreyLookupTable("Jet")->GetNumberOfTableValues(), 1250);
  EXPECT_EQ(BuildGreyLookupTable("Ice")->GetNumberOfTableValues(), 100);
}

// The schemes no control offers: their ramps and transfer-function points.
TEST(GreyLookupTable, RampAndTransferFunctionSchemesAtTheirKnots)
{
  // The index is a table entry, not a scalar value. Several points lie inside a ramp, where a
  // channel is at a fraction such as 0.5, so a wrong slope or direction shows up as well as a
  // wrong end colour.
  const struct {
    const char* name;
    int index;
    std::array<double, 3> rgb;
  } knots[] = {
      {"Jet", 0, {0.5, 0, 1}},           {"Jet", 125, {0.25, 0, 1}},
      {"Jet", 625, {0, 1, 0.5}},         {"Jet", 1125, {1, 0.5, 0}},
      {"Rainbow", 0, {1, 0, 0}},         {"Rainbow", 375, {0.5, 1, 0}},
      {"Rainbow", 875, {0, 0.5, 1}},     {"Ice", 60, {0, 0.8, 0.8}},
      {"Ice", 80, {0.2, 1, 1}},          {"Cold", 50, {0, 0, 1}},
      {"Cold", 150, {0, 177 / 255.0, 190 / 255.0}},
      {"Hot", 128, {184 / 255.0, 55 / 255.0, 121 / 255.0}},
      {"Hot", 255, {252 / 255.0, 253 / 255.0, 191 / 255.0}},
      {"Realistic", 25, {0.929, 0.913, 0.631}},
      {"Realistic", 100, {0.85, 0.82, 0.76}},
  };
  for (const auto& k : knots) {
    // The table is a temporary here; Entry returns the channels by value, so they outlive it.
    const auto entry = Entry(BuildGreyLookupTable(k.name), k.index);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(entry[c], k.rgb[c], kByte) << k.name << " " << k.index << " channel " << c;
    EXPECT_EQ(entry[3], 1) << k.name;
  }
  // Ice shows values beyond its range as white and black.
  auto ice = BuildGreyLookupTable("Ice");
  EXPECT_DOUBLE_EQ(ice->GetTableRange()[1], 100);
  // VTK uses these two colours only while their flags are on; otherwise out-of-range values take
  // the end entries.
  ASSERT_TRUE(ice->GetUseAboveRangeColor() && ice->GetUseBelowRangeColor());
  EXPECT_EQ(ice->GetAboveRangeColor()[0], 1);
  EXPECT_EQ(ice->GetBelowRangeColor()[2], 0);
}

TEST(MeshLookupTable, RedAtTheLowerBoundVioletAtTheUpper)
{
  // A negative lower bound checks that the range offset is applied: 2000 entries over 10 units
  // make 0.005 per entry, counted from -2.
  auto table = BuildMeshScalarLookupTable(-2, 8);
  EXPECT_EQ(table->GetNumberOfTableValues(), 2000);
  double rgb[3];
  table->GetColor(-2, rgb);
  EXPECT_NEAR(rgb[0], 1, kByte);
  EXPECT_NEAR(rgb[1], 0, kByte);
  table->GetColor(8, rgb);
  // The upper bound itself belongs to the last entry, 1999. Its red is about 0.577, which together
  // with full blue gives the violet.
  EXPECT_NEAR(rgb[0], std::sqrt(499.0 / 1500), kByte);
  EXPECT_NEAR(rgb[2], 1, kByte);
}

}  // namespace
