#include "MaskFixtures.h"
#include "Morphometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace {

using morphometry::ImageType;
using morphometry::MaskType;

ImageType::Pointer MakeImage(std::array<unsigned, 3> size, float value = 0.0f)
{
  auto image = ImageType::New();
  ImageType::RegionType region;
  region.SetSize({{size[0], size[1], size[2]}});
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

TEST(Morphometry, LabelFromChoiceMeasuresTheLabelShown)
{
  EXPECT_EQ(morphometry::LabelFromChoice("All"), 1);
  EXPECT_EQ(morphometry::LabelFromChoice("1"), 1);
  EXPECT_EQ(morphometry::LabelFromChoice("8"), 8);
  EXPECT_EQ(morphometry::LabelFromChoice(" 3"), 3);
  EXPECT_EQ(morphometry::LabelFromChoice(""), 1);
}

TEST(Morphometry, LabelVolumesUseTheSpacing)
{
  // 4 x 3 x 2 grid of isotropic 0.5 spacing: a voxel is 0.125 cubed units.
  auto mask = fixtures::MakeMask({{4, 3, 2}}, {{0.5, 0.5, 0.5}});
  fixtures::Box(mask, {{0, 0, 0}}, {{1, 2, 0}}, 2);  // 6 voxels
  const auto v = morphometry::MeasureLabelVolumes(mask, 2);
  EXPECT_EQ(v.voxels, 6);
  EXPECT_NEAR(v.labelVolume, 0.75, 1e-6);
  EXPECT_NEAR(v.totalVolume, 3.0, 1e-6);
  EXPECT_NEAR(v.fraction, 0.25, 1e-6);

  const auto empty = morphometry::MeasureLabelVolumes(mask, 5);
  EXPECT_EQ(empty.voxels, 0);
  EXPECT_EQ(empty.fraction, 0.0f);

  fixtures::Box(mask, {{0, 0, 0}}, {{3, 2, 1}}, 1);
  EXPECT_NEAR(morphometry::MeasureLabelVolumes(mask, 1).fraction, 1.0, 1e-6);
  EXPECT_EQ(morphometry::MeasureLabelVolumes(nullptr, 1).voxels, 0);
}

TEST(Morphometry, BoneVolumeFractionModes)
{
  // 1000 voxels: 250 of value 5, one of value exactly 0 among the rest (-1).
  auto image = MakeImage({{10, 10, 10}}, -1.0f);
  float* g = image->GetBufferPointer();
  for (int i = 0; i < 250; ++i)
    g[i] = 5.0f;
  g[500] = 0.0f;
  auto mask = fixtures::MakeMask({{10, 10, 10}});
  for (int i = 0; i < 10; ++i)
    mask->GetBufferPointer()[i * 37] = static_cast<unsigned char>(1 + i % 3);

  struct Case {
    const char* name;
    morphometry::BvfModes modes;
    float threshold, slope, intercept;
    float expected;
  };
  const Case cases[] = {
      {"threshold, equal value not counted", {true, false, false}, 0.0f, 0, 0, 0.25f},
      {"calibrated slope 1 is the threshold", {false, true, false}, 0.0f, 1, 0, 0.25f},
      {"calibrated shift", {false, true, false}, 0.0f, 1, 1.0f, 0.251f},
      {"threshold wins over mask", {true, false, true}, 0.0f, 0, 0, 0.25f},
      {"mask counts any non-zero label", {false, false, true}, 0.0f, 0, 0, 0.01f},
  };
  for (const Case& c : cases) {
    const auto r = morphometry::BoneVolumeFraction(image, mask, c.modes, c.threshold, c.slope, c.intercept);
    EXPECT_EQ(r.visited, 1000) << c.name;
    EXPECT_NEAR(r.fraction, c.expected, 1e-6) << c.name;
  }
  const auto none = morphometry::BoneVolumeFraction(image, mask, {}, 0, 0, 0);
  EXPECT_EQ(none.visited, 0);
  EXPECT_FALSE(std::isnan(none.fraction));
  // A mask of another grid is not read.
  auto small = fixtures::MakeMask({{2, 2, 2}});
  EXPECT_EQ(morphometry::BoneVolumeFraction(image, small, {false, false, true}, 0, 0, 0).visited, 0);
}

TEST(Morphometry, DensitiesOfThreeVoxels)
{
  auto image = MakeImage({{3, 1, 1}});
  for (int i = 0; i < 3; ++i)
    image->GetBufferPointer()[i] = static_cast<float>(i + 1);
  auto mask = fixtures::MakeMask({{3, 1, 1}});

  const auto d = morphometry::MeasureDensities(image, mask, false, 1.0, 0.0);
  EXPECT_EQ(d.count, 3);
  EXPECT_NEAR(d.mean, 2.0, 1e-12);
  EXPECT_NEAR(d.sqSum, 2.0, 1e-12);
  EXPECT_NEAR(d.stdev, 0.816497, 1e-6);
  EXPECT_NEAR(d.hu, 2.0, 1e-12);
  EXPECT_NEAR(d.vbmd, 2.0, 1e-12);

  const auto calibrated = morphometry::MeasureDensities(image, mask, false, 2.0, 10.0);
  EXPECT_NEAR(calibrated.vbmd, 14.0, 1e-9);
  EXPECT_NEAR(calibrated.stdev, 2 * 0.816497, 1e-5);

  // Empty calibration boxes read as slope 0 and intercept 0.
  const auto zero = morphometry::MeasureDensities(image, mask, false, 0.0, 0.0);
  EXPECT_EQ(zero.vbmd, 0.0);
  EXPECT_EQ(zero.stdev, 0.0);

  // Mask-only takes value 1 only: labels 2 and 3 give nothing.
  mask->GetBufferPointer()[0] = 2;
  mask->GetBufferPointer()[1] = 3;
  const auto none = morphometry::MeasureDensities(image, mask, true, 1.0, 0.0);
  EXPECT_EQ(none.count, 0);
  EXPECT_TRUE(std::isnan(none.vbmd));
  mask->GetBufferPointer()[2] = 1;
  EXPECT_NEAR(morphometry::MeasureDensities(image, mask, true, 1.0, 0.0).hu, 3.0, 1e-12);
}

TEST(Morphometry, MaskedMeanValue)
{
  auto image = MakeImage({{4, 3, 2}});
  auto mask = fixtures::MakeMask({{4, 3, 2}});
  for (int i = 0; i < 24; ++i)
    image->GetBufferPointer()[i] = static_cast<float>(i);
  fixtures::Box(mask, {{0, 0, 1}}, {{3, 2, 1}}, 4);  // voxels 12..23
  EXPECT_NEAR(morphometry::MaskedMeanValue(image, mask, 4), 17.5, 1e-5);
  EXPECT_NEAR(morphometry::MaskedMeanValue(image, mask, 0), 5.5, 1e-5);
  EXPECT_TRUE(std::isnan(morphometry::MaskedMeanValue(image, mask, 7)));
}

TEST(Morphometry, StructureModelIndexOfIdealShapes)
{
  // Plate 0, rod 3, sphere 4, from the analytic surface, its derivative
  // along the radius and the volume.
  const double pi = std::acos(-1.0), r = 2.0, length = 10.0;
  struct Case {
    const char* name;
    double surface, derivative, volume, expected;
  };
  const Case cases[] = {
      {"plate", 200.0, 0.0, 200.0 * r, 0.0},
      {"rod", 2 * pi * r * length, 2 * pi * length, pi * r * r * length, 3.0},
      {"sphere", 4 * pi * r * r, 8 * pi * r, 4.0 / 3.0 * pi * r * r * r, 4.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(morphometry::StructureModelIndex(c.surface, c.derivative, c.volume), c.expected, 1e-12) << c.name;
  EXPECT_TRUE(std::isnan(morphometry::StructureModelIndex(0.0, 0.0, 1.0)));
}

TEST(Morphometry, ThicknessOfASlab)
{
  // A slab of 4 voxels across z fills x and y: its local thickness is its
  // width everywhere, also with a finer spacing across the slab.
  struct Case {
    double spacingZ;
    double width;
  };
  for (const Case c : {Case{1.0, 4.0}, Case{0.5, 2.0}}) {
    auto mask = fixtures::MakeMask({{8, 8, 10}}, {{1.0, 1.0, c.spacingZ}});
    fixtures::Box(mask, {{0, 0, 3}}, {{7, 7, 6}}, 2);
    int calls = 0;
    const auto t = morphometry::LocalThickness(mask, 2, true, [&](int) { return ++calls > 0; });
    EXPECT_EQ(t.count, 8 * 8 * 4) << c.spacingZ;
    EXPECT_NEAR(t.mean, c.width, 1e-5) << c.spacingZ;
    EXPECT_NEAR(t.sd, 0.0, 1e-5) << c.spacingZ;
    EXPECT_GT(calls, 0);
    EXPECT_EQ(t.map->GetPixel({{0, 0, 0}}), 0.0f);  // off the object
  }
}

TEST(Morphometry, ThicknessEdgeCases)
{
  // Fewer than 100 voxels: the progress step must not be 0.
  auto tiny = fixtures::MakeMask({{3, 3, 3}});
  tiny->SetPixel({{1, 1, 1}}, 1);
  const auto one = morphometry::LocalThickness(tiny, 1, true, [](int) { return true; });
  EXPECT_EQ(one.count, 1);
  // A voxel alone is the smallest ball the voxels show: the ball of its
  // volume, a cube of side 1.
  EXPECT_NEAR(one.mean, 2.0 * std::cbrt(3.0 / (4.0 * std::acos(-1.0))), 1e-5);

  const auto empty = morphometry::LocalThickness(tiny, 5, true);
  EXPECT_EQ(empty.count, 0);
  EXPECT_TRUE(std::isnan(empty.mean));

  // Spacing measures everything that is not the label.
  const auto around = morphometry::LocalThickness(tiny, 1, false);
  EXPECT_EQ(around.count, 26);
  EXPECT_EQ(around.map->GetPixel({{1, 1, 1}}), 0.0f);

  // A label filling the grid is bounded by the grid's border: a cube of 3.
  auto full = fixtures::MakeMask({{3, 3, 3}});
  full->FillBuffer(1);
  const auto cube = morphometry::LocalThickness(full, 1, true);
  EXPECT_EQ(cube.count, 27);
  EXPECT_NEAR(cube.mean, 3.0, 1e-5);
}

TEST(Morphometry, ThicknessStopsWhenCancelledAndChangesNothing)
{
  // A cancel at each stage of the run, and one that never comes: the
  // progress is told on the calling thread in rising whole percentages.
  auto mask = fixtures::MakeMask({{40, 40, 40}});
  fixtures::Box(mask, {{0, 0, 10}}, {{39, 39, 19}}, 1);
  std::vector<unsigned char> before(mask->GetBufferPointer(), mask->GetBufferPointer() + 40 * 40 * 40);
  for (int stopAt : {0, 15, 35, 60, 101}) {
    std::vector<int> told;
    const auto t = morphometry::LocalThickness(mask, 1, true, [&](int percent) {
      told.push_back(percent);
      return percent < stopAt;
    });
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << stopAt;
    EXPECT_GE(told.front(), 0);
    EXPECT_LE(told.back(), 100);
    if (stopAt <= 100) {
      EXPECT_TRUE(t.cancelled) << stopAt;
      EXPECT_FALSE(t.map) << stopAt;
      EXPECT_TRUE(std::isnan(t.mean)) << stopAt;
      EXPECT_GE(told.back(), stopAt) << "stops at the first percentage it refuses";
      EXPECT_EQ(std::count_if(told.begin(), told.end(), [stopAt](int p) { return p >= stopAt; }), 1) << stopAt;
    } else {
      EXPECT_FALSE(t.cancelled);
      EXPECT_NEAR(t.map->GetPixel({{20, 20, 15}}), 10.0f, 1e-5f);
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), mask->GetBufferPointer()));
  }
}

}  // namespace

namespace {

TEST(Morphometry, LeastSquaresSlope)
{
  EXPECT_NEAR(morphometry::LeastSquaresSlope({0, 1, 2}, {1, 3, 5}), 2.0, 1e-12);
  EXPECT_TRUE(std::isnan(morphometry::LeastSquaresSlope({1}, {1})));
  EXPECT_TRUE(std::isnan(morphometry::LeastSquaresSlope({2, 2}, {1, 3})));
}

TEST(Morphometry, FractalDimensionOfAPlane)
{
  // A half-space boundary between z = 32 and 33 crosses (64 / e)^2 boxes of every size.
  auto mask = fixtures::MakeMask({{64, 64, 64}});
  fixtures::Box(mask, {{0, 0, 0}}, {{63, 63, 32}}, 1);
  EXPECT_NEAR(morphometry::FractalDimension(mask, 1), 2.0, 1e-9);

  auto tiny = fixtures::MakeMask({{3, 3, 3}});
  tiny->SetPixel({{0, 0, 0}}, 1);
  EXPECT_TRUE(std::isnan(morphometry::FractalDimension(tiny, 1)));
  EXPECT_TRUE(std::isnan(morphometry::FractalDimension(mask, 9)));  // empty label
}

TEST(Morphometry, StarVolumeOfABall)
{
  // Every point of a convex phase sees all of it: V* is the ball's volume,
  // less the half voxel that each ray stops short at the last voxel centre.
  const long centre = 15, radius = 12;
  auto mask = fixtures::MakeMask({{31, 31, 31}});
  for (long z = 0; z < 31; ++z)
    for (long y = 0; y < 31; ++y)
      for (long x = 0; x < 31; ++x)
        if ((x - centre) * (x - centre) + (y - centre) * (y - centre) + (z - centre) * (z - centre) <=
            radius * radius)
          mask->SetPixel({{x, y, z}}, 2);
  const double pi = std::acos(-1.0);
  const double ball = 4.0 / 3.0 * pi * radius * radius * radius;
  const auto star = morphometry::StarVolume(mask, true, 2);
  EXPECT_GT(star.samples, 10);
  EXPECT_EQ(star.intercepts, 36 * star.samples);
  EXPECT_NEAR(star.volume / ball, 0.9, 0.12);
  const auto again = morphometry::StarVolume(mask, true, 2);
  EXPECT_EQ(again.volume, star.volume);

  const double from[3] = {15, 15, 15}, along[3] = {1, 0, 0};
  EXPECT_NEAR(morphometry::InterceptLength(mask, from, along, true, 2), 12.0, 1e-9);
  // The background reaches the border: such a ray is lost.
  const double corner[3] = {1, 1, 1}, away[3] = {-1, 0, 0};
  EXPECT_EQ(morphometry::InterceptLength(mask, corner, away, false, 2), -1.0);

  EXPECT_TRUE(std::isnan(morphometry::StarVolume(mask, true, 7).volume));  // empty label
  auto thin = fixtures::MakeMask({{10, 10, 1}});
  EXPECT_TRUE(std::isnan(morphometry::StarVolume(thin, false, 1).volume));
}

TEST(Morphometry, StarVolumesOfBallAndDiscAgainstTheirIntegrals)
{
  // From points spread evenly over a convex phase, rays in even directions:
  // - in space, 4 pi / 3 E[L^3] is the volume of the body, for a ball 4/3 pi R^3;
  // - in a plane, a point and direction pair (p, theta) along the chord of
  //   length s of line G covers dp dtheta = dt dG, and its two directions see
  //   s - t and t; so the integral of L^3 is 2/4 of the chord power integral
  //   of s^4, 256 pi R^5 / 15 for a disc, and E[L^3] = 64 R^3 / (15 pi).
  // Each ray stops at the last voxel centre inside, some half a voxel short:
  // R less a half stands for the radius. Both in world units cubed, at
  // spacing 1 and 0.5.
  const double pi = std::acos(-1.0);
  struct Case {
    bool plane;
    long radius;
    double spacing, tolerance;
  };
  for (const Case& c : {Case{false, 14, 1.0, 0.08}, Case{false, 14, 0.5, 0.08}, Case{true, 40, 1.0, 0.03},
                        Case{true, 40, 0.5, 0.03}}) {
    const long n = 2 * c.radius + 5, middle = n / 2;
    auto mask = fixtures::MakeMask({{static_cast<unsigned>(n), static_cast<unsigned>(n), c.plane ? 3u : static_cast<unsigned>(n)}});
    const double spacing[3] = {c.spacing, c.spacing, c.spacing};
    mask->SetSpacing(spacing);
    const long zMiddle = c.plane ? 1 : middle;
    for (long z = 0; z < (c.plane ? 3 : n); ++z)
      for (long y = 0; y < n; ++y)
        for (long x = 0; x < n; ++x) {
          const long dz = c.plane ? 0 : z - zMiddle;
          if ((x - middle) * (x - middle) + (y - middle) * (y - middle) + dz * dz <= c.radius * c.radius)
            mask->SetPixel({{x, y, z}}, 1);
        }
    const double r = (static_cast<double>(c.radius) - 0.5) * c.spacing;
    const double expected = c.plane ? 4.0 / 3.0 * pi * 64.0 * r * r * r / (15.0 * pi) : 4.0 / 3.0 * pi * r * r * r;
    const auto star = c.plane ? morphometry::StarVolume2D(mask, true, 1, 1) : morphometry::StarVolume(mask, true, 1);
    EXPECT_NEAR(star.volume / expected, 1.0, c.tolerance) << (c.plane ? "disc " : "ball ") << c.spacing;
  }
}

TEST(Morphometry, FractalDimensionOfOneSlice)
{
  // Slice 1 is 0 for x <= 32 and 1 for x >= 33; slice 0 holds no boundary at all.
  auto mask = fixtures::MakeMask({{64, 64, 2}});
  fixtures::Box(mask, {{33, 0, 1}}, {{63, 63, 1}}, 1);
  std::ostringstream trace;
  EXPECT_NEAR(morphometry::FractalDimension2D(mask, 1, trace), 1.0, 1e-9);
  std::ostringstream expected;
  for (int s = 2, count = 32; s <= 64; s *= 2, count /= 2)
    expected << "b " << s << "\n" << std::log(static_cast<double>(count)) << "," << std::log(1.0 / s) << "\n";
  EXPECT_EQ(trace.str(), expected.str());  // the single box of 64 is mixed: the count ends there

  std::ostringstream ignored;
  EXPECT_TRUE(std::isnan(morphometry::FractalDimension2D(mask, 0, ignored)));
  EXPECT_TRUE(std::isnan(morphometry::FractalDimension2D(mask, 2, ignored)));  // outside the grid

  // 40 x 24 with the boundary between x = 36 and 37: boxes of 2, 4 and 8
  // count 12, 6 and 3; the two boxes of 16 end at x = 31, so the boundary lies
  // in the margin they leave out and that size counts nothing; 32 ends the loop.
  auto odd = fixtures::MakeMask({{40, 24, 1}});
  fixtures::Box(odd, {{37, 0, 0}}, {{39, 23, 0}}, 2);
  std::ostringstream oddTrace;
  EXPECT_NEAR(morphometry::FractalDimension2D(odd, 0, oddTrace), 1.0, 1e-9);
  const std::string text = oddTrace.str();
  EXPECT_EQ(text.substr(text.size() - 10), "b 16\nb 32\n");
}

TEST(Morphometry, StarVolumeWithinOneSlice)
{
  // A disc of radius 10 on slice 1; slices 0 and 2 are all label, which rays
  // of the slice's own plane never reach.
  auto mask = fixtures::MakeMask({{31, 31, 3}});
  fixtures::Box(mask, {{0, 0, 0}}, {{30, 30, 0}}, 4);
  fixtures::Box(mask, {{0, 0, 2}}, {{30, 30, 2}}, 4);
  for (long y = 0; y < 31; ++y)
    for (long x = 0; x < 31; ++x)
      if ((x - 15) * (x - 15) + (y - 15) * (y - 15) <= 100)
        mask->SetPixel({{x, y, 1}}, 4);
  const auto bone = morphometry::StarVolume2D(mask, true, 1, 4);
  EXPECT_EQ(bone.samples, 3000);
  EXPECT_EQ(bone.intercepts, 36 * bone.samples);  // a convex disc: no ray leaves the grid
  EXPECT_DOUBLE_EQ(bone.volume, 4.0 / 3.0 * std::acos(-1.0) * bone.meanCube);
  EXPECT_EQ(morphometry::StarVolume2D(mask, true, 1, 4).volume, bone.volume);

  // Around the disc most rays reach the border and are lost; their points still count.
  const auto marrow = morphometry::StarVolume2D(mask, false, 1, 4);
  EXPECT_EQ(marrow.samples, 3000);
  EXPECT_GT(marrow.intercepts, 0);
  EXPECT_LT(marrow.intercepts, 36 * marrow.samples);

  const auto absent = morphometry::StarVolume2D(mask, true, 1, 9);
  EXPECT_EQ(absent.samples, 0);
  EXPECT_TRUE(std::isnan(absent.volume));
  EXPECT_TRUE(std::isnan(morphometry::StarVolume2D(mask, true, 3, 4).volume));
}

}  // namespace
