// Filter modes, resampling sizes, rescaling, histogram level matching, the
// vesselness scale list, colour lightness and the rotation between two directions.
#include "ProcessingMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ProcessingMath, FilterModeFollowsThinAxesThenTheDirectionText)
{
  struct Case {
    std::array<std::size_t, 3> size;
    const char* direction;
    FilterMode mode;
  };
  const Case cases[] = {
      {{{2, 2, 100}}, "3D", FilterMode::Refused},     // two thin axes
      {{{1, 1, 1}}, "X-Y", FilterMode::Refused},
      {{{3, 200, 200}}, "X-Y", FilterMode::YZ},       // the thin x axis wins
      {{{200, 200, 1}}, "3D", FilterMode::XY},        // a one-slice picture stays in its plane
      {{{200, 200, 1}}, "Y-Z", FilterMode::XY},       // a plane through the thin axis falls back
      {{{200, 1, 200}}, "X-Y", FilterMode::XZ},
      {{{10, 10, 10}}, "x-y", FilterMode::Volume},    // no plane name in lower case
      {{{10, 10, 10}}, "3d", FilterMode::Volume},
      {{{10, 10, 10}}, "X-Z", FilterMode::XZ},
      {{{4, 4, 4}}, "Y-Z", FilterMode::YZ},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseFilterMode(c.size, c.direction), c.mode) << c.size[0] << "x" << c.size[1] << "x" << c.size[2]
                                                             << " " << c.direction;
}

TEST(ProcessingMath, MedianRadiusFlattensTheNamedPlaneOnly)
{
  EXPECT_EQ(MedianRadius(2, "X-Y"), (std::array<unsigned, 3>{{2, 2, 0}}));
  EXPECT_EQ(MedianRadius(2, "X-Z"), (std::array<unsigned, 3>{{2, 0, 2}}));
  EXPECT_EQ(MedianRadius(2, "Y-Z"), (std::array<unsigned, 3>{{0, 2, 2}}));
  EXPECT_EQ(MedianRadius(1, "x-y"), (std::array<unsigned, 3>{{1, 1, 1}}));
  EXPECT_EQ(MedianRadius(1, "3D"), (std::array<unsigned, 3>{{1, 1, 1}}));
}

TEST(ProcessingMath, ResampledSizeDropsOnlyARealPartialVoxel)
{
  EXPECT_EQ(ResampledSize(43, 0.1, 0.1), 43u);  // n * s / s rounds just below n in double
  EXPECT_EQ(ResampledSize(10, 1.0, 3.0), 3u);
  EXPECT_EQ(ResampledSize(10, 1.0, 0.5), 20u);
  EXPECT_EQ(ResampledSize(512, 0.488281, 0.488281), 512u);
  EXPECT_EQ(ResampledSize(10, 1.0, 0.0), 0u);
  EXPECT_EQ(ResampledSize(10, 1.0, -1.0), 0u);
  EXPECT_EQ(ResampledSize(10, 1.0, 100.0), 0u);
}

TEST(ProcessingMath, RescaleMapMatchesTheToolkitIncludingFlatInput)
{
  const LinearMap ct = RescaleMap(-3024, 3071, -1000, 1900);
  EXPECT_NEAR(ct(-3024), -1000, 1e-3);
  EXPECT_NEAR(ct(3071), 1900, 1e-3);
  EXPECT_NEAR(ct(23.5f), -1000 + (23.5 + 3024) * 2900.0 / 6095.0, 1e-2);
  EXPECT_FLOAT_EQ(RescaleMap(7, 7, -5, 9)(7), -5);   // one value everywhere: the lower level
  EXPECT_FLOAT_EQ(RescaleMap(0, 0, -5, 9)(0), -5);
  EXPECT_FLOAT_EQ(RescaleMap(0, 10, 3, 3)(6), 3);    // equal levels
  EXPECT_FLOAT_EQ(RescaleMap(0, 10, 10, 0)(2), 8);   // inverted order
}

TEST(ProcessingMath, CumulativeHistogramAndLevelMatching)
{
  // A slice with voxels at levels 0 and 255 only, matched to itself.
  std::vector<float> slice(100, 0.0f);
  std::fill(slice.begin() + 50, slice.end(), 255.0f);
  const auto h = CumulativeHistogram(slice.data(), slice.size(), 256);
  ASSERT_EQ(h.size(), 256u);
  EXPECT_DOUBLE_EQ(h[0], 0.5);
  EXPECT_DOUBLE_EQ(h[254], 0.5);
  EXPECT_DOUBLE_EQ(h[255], 1.0);
  const auto map = MatchLevels(h, h);
  EXPECT_EQ(map[0], 0);  // matched to itself, each occupied level stays
  EXPECT_EQ(map[255], 255);
  for (auto level : map)
    EXPECT_LE(level, 255);

  // Every level occupied: each maps to itself.
  const std::vector<float> ramp = {0, 1, 2, 3};
  const auto r = CumulativeHistogram(ramp.data(), ramp.size(), 4);
  EXPECT_EQ(MatchLevels(r, r), (std::vector<std::int32_t>{0, 1, 2, 3}));

  // A level goes to the lowest reference level whose share reaches its own:
  // a half reaches 0.75, not 0.25.
  EXPECT_EQ(MatchLevels({0.5, 1.0}, {0.25, 0.75}), (std::vector<std::int32_t>{1, 1}));
  // Levels 1 and 3 of four hold a half each, matched onto levels 0 and 2.
  EXPECT_EQ(MatchLevels({0.0, 0.5, 0.5, 1.0}, {0.5, 0.5, 1.0, 1.0}), (std::vector<std::int32_t>{0, 0, 0, 2}));
}

TEST(ProcessingMath, TrimRemovesOnlyBlanks)
{
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("\tx "), "\tx");
}

TEST(ProcessingMath, SigmaListSkipsEmptyAndBadPieces)
{
  std::string errors;
  EXPECT_EQ(parseSigmaValues(L"1, 2,3", &errors), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(parseSigmaValues(L"0.5,,abc,1.5e0 ,", &errors), (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(errors, "Invalid argument: stod\n");
  errors.clear();
  EXPECT_EQ(parseSigmaValues(L"2,2,1e999", &errors), (std::vector<double>{2, 2}));
  EXPECT_EQ(errors, "Out of range: stod\n");
  EXPECT_TRUE(parseSigmaValues(L"", &errors).empty());
}

TEST(ProcessingMath, HslOfPrimaryAndGreyColours)
{
  float h, s, l;
  RGBToHSL(255, 0, 0, h, s, l);
  EXPECT_FLOAT_EQ(h, 1.0f);  // pure red has hue 1
  EXPECT_FLOAT_EQ(s, 1.0f);
  EXPECT_FLOAT_EQ(l, 0.5f);
  RGBToHSL(0, 255, 0, h, s, l);
  EXPECT_NEAR(h, 1.0 / 3.0, 1e-6);
  RGBToHSL(0, 0, 255, h, s, l);
  EXPECT_NEAR(h, 2.0 / 3.0, 1e-6);
  RGBToHSL(80, 80, 80, h, s, l);
  EXPECT_FLOAT_EQ(h, 0.0f);
  EXPECT_FLOAT_EQ(s, 0.0f);
  EXPECT_FLOAT_EQ(ColourLightness(200, 10, 50), 210.0f / 2 / 255);
}

TEST(ProcessingMath, NewLightnessKeepsHueAndSaturationAndTruncates)
{
  using C = std::array<unsigned char, 3>;
  EXPECT_EQ(WithLightness(C{{100, 100, 100}}, 0.5f), (C{{127, 127, 127}}));  // 127.5 truncated
  EXPECT_EQ(WithLightness(C{{10, 200, 30}}, 1.7f), (C{{255, 255, 255}}));
  EXPECT_EQ(WithLightness(C{{10, 200, 30}}, -0.2f), (C{{0, 0, 0}}));
  EXPECT_EQ(WithLightness(C{{200, 0, 0}}, 0.5f), (C{{255, 0, 0}}));         // saturation 1 at l = 0.5
  const C red = WithLightness(C{{200, 60, 60}}, 0.3f);                        // hue and saturation kept
  float h0, s0, l0, h1, s1, l1;
  RGBToHSL(200, 60, 60, h0, s0, l0);
  RGBToHSL(red[0], red[1], red[2], h1, s1, l1);
  EXPECT_EQ(red[1], red[2]);
  EXPECT_NEAR(s1, s0, 0.02);
  EXPECT_NEAR(l1, 0.3, 0.005);
}

TEST(ProcessingMath, RotationBetweenTwoDirections)
{
  struct Case {
    std::array<double, 3> from, to;
    std::array<double, 9> rotation;
  };
  const std::array<double, 9> identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const Case cases[] = {
      {{{1, 0, 0}}, {{0, 1, 0}}, {{0, -1, 0, 1, 0, 0, 0, 0, 1}}},
      {{{1, 0, 0}}, {{0, 0, 1}}, {{0, 0, -1, 0, 1, 0, 1, 0, 0}}},
      {{{0, 0, 2}}, {{0, 0, 5}}, identity},   // lengths do not matter
      {{{1, 0, 0}}, {{-1, 0, 0}}, identity},  // opposite: no axis, no turn
      {{{0, 0, 0}}, {{1, 2, 3}}, identity},
  };
  for (const Case& c : cases) {
    const auto m = RotationBetween(c.from, c.to);
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(m[i], c.rotation[i], 1e-12) << "entry " << i;
  }
  // An arbitrary pair: the rotation takes the direction of `from` onto that of `to`.
  const std::array<double, 3> from{{1, 2, -1}}, to{{-3, 0.5, 2}};
  const auto m = RotationBetween(from, to);
  const double lf = std::sqrt(6.0), lt = std::sqrt(13.25);
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR((m[3 * r] * from[0] + m[3 * r + 1] * from[1] + m[3 * r + 2] * from[2]) / lf, to[r] / lt, 1e-12);
}

}  // namespace
