// The presets of the volume rendering as numbers: transfer-function points,
// the defaults each preset writes, the preset list, the window drag rule and
// the conversions that make the 8-bit and RGBA volumes.
#include "VolumePresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Checks functions that turn numbers and preset names into numbers, so no renderer or image file
// is needed. The tests of grey presets build their input with Window, pass it to GreyPresetPoints
// and read the opacity points back through OpacityAt; the others call a free function directly
// with literal arguments. Expected values are written out by hand, so a changed constant in a
// preset shows up here as a failure. The tests share no state and can run in any order.
VolumePresetInput Window(double lo, double hi, double op)
{
  VolumePresetInput in;
  in.lo = lo;
  in.hi = hi;
  in.op = op;
  return in;
}

// Finds a stored point within 1e-9 of x and does not interpolate, so a test can only ask for
// positions where the preset really places a point. A missing point gives NaN, which equals
// nothing, so the expectation fails instead of passing by chance. With two points at the same x
// the first one counts.
double OpacityAt(const VolumePresetPoints& p, double x)
{
  for (const auto& o : p.opacity)
    if (std::fabs(o.x - x) < 1e-9)
      return o.y;
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

TEST(VolumePresets, RainbowSpreadsTheTableOverTheWindowAndRampsOpacity)
{
  const auto p = GreyPresetPoints("Rainbow", Window(40, 140, 0.3), false);
  // ASSERT rather than EXPECT, because the lines below index up to 255 and would read past the end
  // of a shorter table.
  ASSERT_EQ(p.colour.size(), 256u);
  EXPECT_DOUBLE_EQ(p.colour[0].x, 40.0);
  // The step is the window width over 256 entries, not 255: 100 / 256 = 0.390625. The last entry
  // therefore sits at 40 + 255 * 0.390625 = 139.609375, one step short of the upper end.
  EXPECT_DOUBLE_EQ(p.colour[1].x, 40.390625);
  EXPECT_DOUBLE_EQ(p.colour[255].x, 139.609375);
  EXPECT_NEAR(p.colour[0].r, 0.5, 1e-6);
  EXPECT_NEAR(p.colour[0].b, 1.0, 1e-6);
  ASSERT_EQ(p.opacity.size(), 2u);
  EXPECT_DOUBLE_EQ(OpacityAt(p, 40), 0.0);
  EXPECT_DOUBLE_EQ(OpacityAt(p, 140), 0.3);
  EXPECT_FALSE(p.nearest);
}

TEST(VolumePresets, InvertedWindowIsOrderedOnlyByTheReset)
{
  // A build takes the ramp as given; the update of an existing volume orders it.
  const auto build = GreyPresetPoints("Rainbow", Window(200, 100, 0.5), false);
  EXPECT_DOUBLE_EQ(OpacityAt(build, 200), 0.0);
  EXPECT_DOUBLE_EQ(OpacityAt(build, 100), 0.5);
  const auto reset = GreyPresetPoints("Rainbow", Window(200, 100, 0.5), true);
  EXPECT_DOUBLE_EQ(OpacityAt(reset, 100), 0.0);
  EXPECT_DOUBLE_EQ(OpacityAt(reset, 200), 0.5);
  // Ordering comes before the inversion: 200 and 100 become 100 and 200, and then the ramp falls
  // from 0.5 to 0. Inverting the unordered window would put the opaque end at 200.
  const auto inverse = GreyPresetPoints("Inversed rainbow", Window(200, 100, 0.5), true);
  EXPECT_DOUBLE_EQ(OpacityAt(inverse, 100), 0.5);
  EXPECT_DOUBLE_EQ(OpacityAt(inverse, 200), 0.0);
  // "Fossil" is ordered in both.
  const auto fossil = GreyPresetPoints("Fossil", Window(200, 100, 0.5), false);
  EXPECT_DOUBLE_EQ(OpacityAt(fossil, 100), 0.0);
  EXPECT_DOUBLE_EQ(OpacityAt(fossil, 200), 0.5);
}

TEST(VolumePresets, OpacityShapesOfTheSpecialPresets)
{
  const auto twoTone = GreyPresetPoints("Two-tone", Window(40, 140, 0.3), false);
  EXPECT_DOUBLE_EQ(OpacityAt(twoTone, 40), 0.0);
  // The peak lies in the middle of the window, (40 + 140) / 2 = 90, and both ends are transparent.
  EXPECT_DOUBLE_EQ(OpacityAt(twoTone, 90), 0.3);
  EXPECT_DOUBLE_EQ(OpacityAt(twoTone, 140), 0.0);

  // "Single color" with hi < lo makes the low values opaque.
  const auto low = GreyPresetPoints("Single color", Window(120, 60, 0.4), false);
  EXPECT_DOUBLE_EQ(OpacityAt(low, 0), 0.4);
  EXPECT_DOUBLE_EQ(OpacityAt(low, 60), 0.4);
  EXPECT_DOUBLE_EQ(OpacityAt(low, 120), 0.0);
  const auto equal = GreyPresetPoints("Single color", Window(80, 80, 0.4), false);
  // A window without width leaves no room for a ramp. The value 80 itself stays opaque and the top
  // of the byte range is transparent.
  EXPECT_EQ(equal.opacity.size(), 3u);
  EXPECT_DOUBLE_EQ(OpacityAt(equal, 80), 0.4);
  EXPECT_DOUBLE_EQ(OpacityAt(equal, 255), 0.0);

  // "Thickness" ignores the opacity setting.
  const auto thickness = GreyPresetPoints("Thickness", Window(10, 20, 0.9), false);
  EXPECT_DOUBLE_EQ(OpacityAt(thickness, 1), 0.1);
}

TEST(VolumePresets, MaskTakesTheLabelColoursAndHidesTheBackground)
{
  std::array<std::array<double, 3>, 256> labels{};
  // The braces above zero the whole table, so label 7 is the one entry that is not black. The
  // input keeps only the address of the table, which must therefore live until GreyPresetPoints
  // returns.
  labels[7] = {{0.25, 0.5, 0.75}};
  VolumePresetInput in = Window(0, 255, 1.0);
  in.labelColours = &labels;
  const auto p = GreyPresetPoints("Mask", in, false);
  ASSERT_EQ(p.colour.size(), 256u);
  // Points sit on the label values themselves. Spread over the window as in "Rainbow", entry 7
  // would land at 7 * 255 / 256 = 6.97 and colours would drift away from their labels.
  EXPECT_DOUBLE_EQ(p.colour[7].x, 7.0);
  EXPECT_DOUBLE_EQ(p.colour[7].g, 0.5);
  EXPECT_DOUBLE_EQ(OpacityAt(p, 0), 0.0);
  EXPECT_DOUBLE_EQ(OpacityAt(p, 1), 1.0);
  // Labels are names, not amounts: blending between labels 6 and 7 would give a colour that
  // belongs to neither.
  EXPECT_TRUE(p.nearest);
}

TEST(VolumePresets, ColourVolumeHueWheelAndUnknownNames)
{
  const auto p = GreyPresetPoints("Color volume", Window(2, 253, 0.5), false);
  ASSERT_EQ(p.colour.size(), 256u);
  // Value 253 ends the wheel in mid grey; value 2 starts it in red.
  EXPECT_DOUBLE_EQ(p.colour[2].x, 2.0);
  EXPECT_DOUBLE_EQ(p.colour[2].r, 1.0);
  EXPECT_DOUBLE_EQ(p.colour[253].x, 253.0);
  EXPECT_DOUBLE_EQ(p.colour[253].g, 0.5);
  EXPECT_DOUBLE_EQ(OpacityAt(p, 0), 0.0);
  EXPECT_TRUE(p.nearest);

  const auto none = GreyPresetPoints("Label surface", Window(45, 100, 0.2), false);
  // Callers have to cope with empty lists: this known preset returns no colours but still sets a
  // flag, and an unknown name returns empty lists instead of throwing.
  EXPECT_TRUE(none.colour.empty());
  EXPECT_TRUE(none.independentComponentsOff);
  const auto unknown = GreyPresetPoints("No such preset", Window(0, 255, 1), false);
  EXPECT_TRUE(unknown.colour.empty());
  EXPECT_TRUE(unknown.opacity.empty());
}

TEST(VolumePresets, ColourPresetsRiseOrFallWithTheFourthComponent)
{
  const auto dark = ColourPresetOpacity("Dark-field", 20, 120, 0.5);
  ASSERT_EQ(dark.size(), 2u);
  // The transparent point comes first even though its x is the larger one, so the list is not
  // sorted by x. The checks by index pin that order too.
  EXPECT_DOUBLE_EQ(dark[0].x, 120);
  EXPECT_DOUBLE_EQ(dark[0].y, 0.0);
  EXPECT_DOUBLE_EQ(dark[1].x, 20);
  EXPECT_DOUBLE_EQ(dark[1].y, 0.5);
  const auto bright = ColourPresetOpacity("Bright-field", 20, 120, 0.5);
  EXPECT_DOUBLE_EQ(bright[0].x, 20);
  EXPECT_DOUBLE_EQ(bright[0].y, 0.0);
  EXPECT_DOUBLE_EQ(bright[1].y, 0.5);
  EXPECT_TRUE(ColourPresetInvertsNormal("Dark-field"));
  EXPECT_FALSE(ColourPresetInvertsNormal("Bright-field"));
  EXPECT_FALSE(ColourPresetInvertsNormal("Mask shaded"));
}

TEST(VolumePresets, ListShadingAndDefaults)
{
  // Whole vectors are compared, so order counts as well as content. Names such as "Thickness" or
  // "Color volume" are in neither of these two lists, yet GreyPresetPoints accepts them.
  EXPECT_EQ(VolumePresetList(true, true), (std::vector<std::string>{"Mask", "Bright-field", "Dark-field"}));
  EXPECT_EQ(VolumePresetList(false, false),
            (std::vector<std::string>{"Rainbow", "Spectrum", "Single color", "Two-tone", "Realistic CT",
                                      "Alternative CT", "Fossil"}));
  EXPECT_FALSE(PresetWantsShading("Single color"));
  EXPECT_FALSE(PresetWantsShading("Dark-field"));
  EXPECT_TRUE(PresetWantsShading("Fossil"));
  EXPECT_TRUE(PresetWantsShading("Mask"));

  const auto fossil = PresetDefaults("Fossil", true);
  // The defaults are text and are compared character by character, so "0.0" and "0" would not
  // match.
  EXPECT_EQ(fossil.ambient, "0.0");
  EXPECT_EQ(fossil.diffuse, "0.4");
  EXPECT_EQ(fossil.specular, "3");
  EXPECT_EQ(fossil.specularPower, "40");
  EXPECT_EQ(fossil.rangeLow, "65");
  EXPECT_EQ(fossil.rangeHigh, "115");
  EXPECT_EQ(fossil.opacity, "0.07");
  // The second argument matters for this preset: the same name gives a specular power of 40 with
  // true and 60 with false.
  EXPECT_EQ(PresetDefaults("Fossil", false).specularPower, "60");

  const auto mask = PresetDefaults("Mask", false);
  EXPECT_TRUE(mask.needsMask);
  EXPECT_TRUE(mask.rangeLow.empty());
  EXPECT_EQ(mask.opacity, "1.0");
  EXPECT_EQ(PresetDefaults("Bright-field", false).diffuseOverride, "0.6");
  EXPECT_TRUE(PresetDefaults("Color volume", false).needsColour);
  EXPECT_EQ(PresetDefaults("Rainbow", false).rangeLow, "70");
  EXPECT_EQ(PresetDefaults("Two-tone", false).opacity, "0.01");
}

TEST(VolumePresets, DraggingTheWindow)
{
  struct Case {
    const char* preset;
    double lower, upper;
    int dx, dy;
    double wantLower, wantUpper;
  };
  // Ten pixels count as one grey value, and limits apply after the move: 250 + 100 / 10 = 260
  // becomes 255, and 3 - 10 = -7 becomes 0. "Rainbow" may end with both ends equal, while the
  // "Realistic CT" rows force a gap, 50 and 50 becoming 49 and 50. In the "Color volume" rows a
  // lower end of 1 is raised to 2, and 252 and 252 open to 251 and 253.
  const Case cases[] = {
      {"Rainbow", 70, 140, 10, 0, 71, 140},        // 10 pixels right raise the lower end by 1
      {"Rainbow", 70, 140, 0, 10, 70, 141},        // 10 pixels up raise the upper end by 1
      {"Rainbow", 250, 254, 100, 100, 255, 255},   // both stay within 0 .. 255
      {"Rainbow", 3, 5, -100, -100, 0, 0},
      {"Realistic CT", 50, 50, 0, 0, 49, 50},
      {"Realistic CT", 0.7, 0.5, 0, 0, 0, 1},
      {"Color volume", 252, 252, 0, 0, 251, 253},
      {"Color volume", 1, 100, 0, 0, 2, 100},
  };
  for (const Case& c : cases) {
    const auto w = DraggedVolumeWindow(c.preset, c.lower, c.upper, c.dx, c.dy);
    EXPECT_NEAR(w.first, c.wantLower, 1e-9) << c.preset << " " << c.lower << " " << c.upper;
    EXPECT_NEAR(w.second, c.wantUpper, 1e-9) << c.preset << " " << c.lower << " " << c.upper;
  }
}

TEST(VolumePresets, MeshLookupColoursOfTheRainbowPresets)
{
  std::array<double, 3> rgb{};
  ASSERT_TRUE(VolumeLookupColour("Rainbow", 0, rgb));
  EXPECT_EQ(rgb, (std::array<double, 3>{{0.5, 0, 1}}));
  ASSERT_TRUE(VolumeLookupColour("Rainbow", 250, rgb));
  EXPECT_EQ(rgb, (std::array<double, 3>{{0, 0, 1}}));
  ASSERT_TRUE(VolumeLookupColour("Inversed rainbow", 1249, rgb));
  // Expects 0.498, one step below the 0.5 that "Rainbow" has at index 0, so the inverse is not an
  // exact mirror image of the table.
  EXPECT_NEAR(rgb[0], 0.5 * 249 / 250.0, 1e-12);
  // A false return means there is no colour to use, either because the preset has no such table or
  // because the index is past 1249.
  EXPECT_FALSE(VolumeLookupColour("Spectrum", 10, rgb));
  EXPECT_FALSE(VolumeLookupColour("Rainbow", 1250, rgb));
}

TEST(VolumePresets, OpacityScrollBarIsACubeRoot)
{
  // Position is 1000 times the cube root: 0.125 gives 0.5 and so 500, and back again 0.2 cubed is
  // 0.008. Small opacities thus get a larger share of the bar.
  EXPECT_EQ(ScrollPositionOfOpacity(0.125), 500);
  EXPECT_NEAR(OpacityOfScrollPosition(200), 0.008, 1e-12);
  EXPECT_EQ(ScrollPositionOfOpacity(1.0), 1000);
  EXPECT_EQ(ScrollPositionOfOpacity(0.0), 0);
  // The cube root of -1 is -1, which would ask for position -1000, so negative input has to end at
  // 0.
  EXPECT_EQ(ScrollPositionOfOpacity(-1.0), 0);
}

TEST(VolumePresets, CTBytes)
{
  // The pairs fit (value + 300) / 10 cut to a whole number and held within 0 to 255: 0 gives 30,
  // and 2245 gives 254.5 and so 254.
  const std::pair<float, int> cases[] = {{-1000.0f, 0}, {-300.0f, 0}, {0.0f, 30}, {2245.0f, 254}, {2250.0f, 255}, {1e9f, 255}};
  for (const auto& c : cases)
    EXPECT_EQ(CTVolumeByte(c.first), c.second) << c.first;
  // Converting NaN to an integer type is undefined in C++, so it has to be caught before the cast.
  EXPECT_EQ(CTVolumeByte(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(VolumePresets, ColourWindowNeverDividesByZero)
{
  // The full window is the identity.
  for (int c : {0, 1, 128, 254, 255})
    EXPECT_NEAR(WindowedChannel(static_cast<unsigned char>(c), 255.0f, 127.5f), c, 1) << c;
  // A zero window is a step at the level.
  EXPECT_EQ(WindowedChannel(100, 0.0f, 127.5f), 0);
  EXPECT_EQ(WindowedChannel(200, 0.0f, 127.5f), 255);
  // Dark tissue is opaque in bright-field, white background transparent.
  EXPECT_EQ(BrightFieldVoxel(255, 255, 255, 255, 127.5f)[3], 0);
  EXPECT_EQ(BrightFieldVoxel(0, 0, 0, 255, 127.5f)[3], 255);
  // Lightness is the mean of the largest and smallest channel, (1 + 0) / 2 for pure red; averaging
  // all three channels would give a third.
  EXPECT_NEAR(HslLightness(255, 0, 0), 0.5f, 1e-6);
}

TEST(VolumePresets, MaskShadedVoxels)
{
  EXPECT_EQ(MaskShadedColour(1), (std::array<unsigned char, 3>{{184, 0, 0}}));
  EXPECT_EQ(MaskShadedColour(9), (std::array<unsigned char, 3>{{193, 184, 165}}));
  EXPECT_EQ(MaskShadedColour(12), (std::array<unsigned char, 3>{{0, 0, 0}}));
  EXPECT_EQ(MaskShadedAlpha(0, 500.0f, 0.0f, 1000.0f), 0);
  // Halfway through the range is 0.5 * 255 = 127.5, cut to 127 and not rounded. Label 0 above
  // stays transparent at the same grey value.
  EXPECT_EQ(MaskShadedAlpha(3, 500.0f, 0.0f, 1000.0f), 127);
  EXPECT_EQ(MaskShadedAlpha(3, 500.0f, 7.0f, 7.0f), 0);  // a constant image
}

TEST(VolumePresets, RayBudget)
{
  // 480000 pixels at distance 2 need 480000 / 4 = 120000 rays, within the budget. For 1920 x 1080,
  // distance 3 would still need 230400, so 4 is expected. Small images stay at 1, and so does a
  // budget of 0, which cannot be divided by.
  EXPECT_DOUBLE_EQ(RayBudgetImageSampleDistance(800.0 * 600.0, 150000), 2.0);
  EXPECT_DOUBLE_EQ(RayBudgetImageSampleDistance(100.0 * 100.0, 150000), 1.0);
  EXPECT_DOUBLE_EQ(RayBudgetImageSampleDistance(800.0 * 600.0, 0), 1.0);
  EXPECT_DOUBLE_EQ(RayBudgetImageSampleDistance(1920.0 * 1080.0, 150000), 4.0);
}
