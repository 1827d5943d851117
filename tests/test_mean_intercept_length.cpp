#include "DetachedThread.h"
#include "MaskFixtures.h"
#include "MeanInterceptLength.h"
#include "MeasureThreads.h"

#include <gtest/gtest.h>

#include <itkLineConstIterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(MeanInterceptLength, RotationTurnsTheFirstVectorOntoTheSecond)
{
  const double y[3] = {0, 1, 0};
  const double d[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
  const auto r = mil::RotationFromVectors(y, d);
  // Column 1 of the rotation is the image of the y axis.
  EXPECT_NEAR(r[1], d[0], 1e-12);
  EXPECT_NEAR(r[5], d[1], 1e-12);
  EXPECT_NEAR(r[9], 0.0, 1e-12);
  const auto same = mil::RotationFromVectors(y, y);
  EXPECT_EQ(same[0], 1.0);
  EXPECT_EQ(same[1], 0.0);
}

TEST(MeanInterceptLength, BackgroundInterruptsWithoutACrossing)
{
  struct Case {
    std::array<unsigned char, 6> row;
    int crossings;
    double length;  // x length times the share of non-zero voxels
  };
  const Case cases[] = {
      {{{1, 1, 2, 2, 0, 1}}, 1, 5.0 * 5 / 6},
      {{{1, 0, 2, 0, 1, 0}}, 0, 5.0 * 3 / 6},
      {{{1, 2, 1, 2, 1, 2}}, 5, 5.0},
      {{{0, 0, 0, 0, 0, 0}}, 0, 0.0},
  };
  for (const Case& c : cases) {
    auto mask = fixtures::MakeMask({{6, 1, 1}});
    for (long x = 0; x < 6; ++x)
      mask->SetPixel({{x, 0, 0}}, c.row[static_cast<size_t>(x)]);
    int crossings = 0;
    double lengths[3] = {0, 0, 0};
    const double point[3] = {2.5, 0, 0}, along[3] = {1, 0, 0};
    mil::AddLineIntercepts(mask, point, along, crossings, lengths, 1);
    EXPECT_EQ(crossings, c.crossings);
    EXPECT_NEAR(lengths[0], c.length, 1e-12);
  }
}

TEST(MeanInterceptLength, PlatesAreAnisotropicNoiseIsNot)
{
  auto plates = fixtures::MakeMask({{48, 48, 1}});
  auto noise = fixtures::MakeMask({{48, 48, 1}});
  std::srand(7);
  for (long y = 0; y < 48; ++y)
    for (long x = 0; x < 48; ++x) {
      plates->SetPixel({{x, y, 0}}, (x / 3) % 2 == 0 ? 1 : 2);
      noise->SetPixel({{x, y, 0}}, std::rand() % 2 == 0 ? 1 : 2);
    }
  const auto layered = mil::Anisotropy2D(plates, 1, 0);
  const auto isotropic = mil::Anisotropy2D(noise, 1, 0);
  EXPECT_GT(layered.anisotropy, 0.8);
  EXPECT_LT(isotropic.anisotropy, 0.25);
  EXPECT_EQ(mil::Anisotropy2D(plates, 1, 0).anisotropy, layered.anisotropy);  // fixed seed

  // No crossings at all: no point to fit.
  auto single = fixtures::MakeMask({{16, 16, 1}});
  fixtures::Box(single, {{0, 0, 0}}, {{15, 15, 0}}, 1);
  EXPECT_TRUE(std::isnan(mil::Anisotropy2D(single, 1, 0).anisotropy));
  EXPECT_TRUE(std::isnan(mil::Anisotropy2D(plates, 1, 3).anisotropy));  // no such slice
}

TEST(MeanInterceptLength, PlanarTurnKeepsItsSense)
{
  struct Case {
    double s[2], t[2], degrees;
  };
  const Case cases[] = {{{1, 0}, {0, -1}, -90}, {{1, 0}, {0, 1}, 90}, {{0, 2}, {-3, 0}, 90}, {{1, 0}, {-1, 0}, 180}};
  const double pi = std::acos(-1.0);
  for (const Case& c : cases) {
    const auto m = mil::PlanarRotationFromVectors(c.s, c.t);
    const double angle = std::atan2(m[4], m[0]) * 180 / pi;
    EXPECT_NEAR(std::abs(c.degrees) == 180 ? std::abs(angle) : angle, c.degrees, 1e-9) << c.s[0] << c.s[1];
    // The turned source points along the target.
    const double x = m[0] * c.s[0] + m[1] * c.s[1], y = m[4] * c.s[0] + m[5] * c.s[1];
    const double scale = std::hypot(c.s[0], c.s[1]) / std::hypot(c.t[0], c.t[1]);
    EXPECT_NEAR(x, c.t[0] * scale, 1e-12);
    EXPECT_NEAR(y, c.t[1] * scale, 1e-12);
    EXPECT_EQ(m[10], 1.0);
    EXPECT_EQ(m[15], 1.0);
  }

  std::srand(99);
  double d[2];
  const int draws = mil::GetRandomDirection2D(d);
  EXPECT_GE(draws, 1);
  EXPECT_NEAR(std::hypot(d[0], d[1]), 1.0, 1e-12);
  std::srand(99);
  double again[2];
  EXPECT_EQ(mil::GetRandomDirection2D(again), draws);
  EXPECT_EQ(again[0], d[0]);
}

TEST(MeanInterceptLength, LayersAreAnisotropicInThreeDimensions)
{
  // Layers of labels 1 and 2, three voxels thick along z, against a random
  // mix of the two labels.
  auto layers = fixtures::MakeMask({{16, 16, 16}});
  auto noise = fixtures::MakeMask({{16, 16, 16}});
  std::srand(3);
  for (long z = 0; z < 16; ++z)
    for (long y = 0; y < 16; ++y)
      for (long x = 0; x < 16; ++x) {
        layers->SetPixel({{x, y, z}}, (z / 3) % 2 == 0 ? 1 : 2);
        noise->SetPixel({{x, y, z}}, std::rand() % 2 == 0 ? 1 : 2);
      }
  const auto layered = mil::Anisotropy3D(layers, 1);
  const auto isotropic = mil::Anisotropy3D(noise, 1);
  EXPECT_EQ(layered.directions, 100);
  EXPECT_GT(layered.anisotropy, 0.6);
  EXPECT_LT(isotropic.anisotropy, 0.3);
  EXPECT_EQ(mil::Anisotropy3D(layers, 1).anisotropy, layered.anisotropy);  // fixed seed

  // The MILs are physical lengths: doubling every spacing doubles them.
  std::srand(1234567890);
  std::vector<std::array<double, 3>> unit, doubled;
  const double unitSum = mil::AddMils3D(noise, unit, 1);
  const double spacing[3] = {2, 2, 2};
  noise->SetSpacing(spacing);
  std::srand(1234567890);
  const double doubledSum = mil::AddMils3D(noise, doubled, 1);
  EXPECT_NEAR(doubledSum, 2 * unitSum, 1e-3 * unitSum);

  // A single label has no crossing in any direction: nothing to fit, no division by zero.
  auto single = fixtures::MakeMask({{8, 8, 8}});
  fixtures::Box(single, {{0, 0, 0}}, {{7, 7, 7}}, 1);
  const auto none = mil::Anisotropy3D(single, 1);
  EXPECT_EQ(none.directions, 0);
  EXPECT_TRUE(std::isnan(none.anisotropy));
}

TEST(MeanInterceptLength, LayersGiveTheirPeriodAlongTheirNormal)
{
  // Layers of labels 1 and 2, each 3 voxels thick along z: along a unit d a
  // test line changes label every 3 sz / |d_z| world units, so every MIL point
  // d MIL lies on the planes z = +-3 sz, a flat ellipsoid whose semi-axis
  // along z is 3 sz and whose others are unbounded. With voxels twice as long
  // along z the layers and that semi-axis are twice as thick.
  auto layers = fixtures::MakeMask({{24, 24, 24}});
  for (long z = 0; z < 24; ++z)
    for (long y = 0; y < 24; ++y)
      for (long x = 0; x < 24; ++x)
        layers->SetPixel({{x, y, z}}, (z / 3) % 2 == 0 ? 1 : 2);
  for (double sz : {1.0, 2.0}) {
    const double spacing[3] = {1, 1, sz};
    layers->SetSpacing(spacing);
    std::srand(1234567890);
    std::vector<std::array<double, 3>> points;
    int reported = 0;
    long lines = 0;
    mil::AddMils3D(layers, points, 1, {}, [&](int direction, int) { EXPECT_EQ(direction, reported++); }, &lines);
    EXPECT_EQ(reported, 100);
    EXPECT_GT(lines, 0);
    ASSERT_GT(points.size(), 100u);
    std::vector<double> heights;
    for (const auto& p : points)
      heights.push_back(std::abs(p[2]));
    std::sort(heights.begin(), heights.end());
    EXPECT_NEAR(heights[heights.size() / 2], 3 * sz, 0.1 * 3 * sz);  // the median point
    EXPECT_NEAR(heights[heights.size() / 10], 3 * sz, 0.2 * 3 * sz);
    EXPECT_NEAR(heights[heights.size() * 9 / 10], 3 * sz, 0.2 * 3 * sz);
  }
}

// A grid 130 voxels long in x, layers 3 voxels thick along it.
auto LayeredRod()
{
  auto rod = fixtures::MakeMask({{130, 5, 5}});
  for (long z = 0; z < 5; ++z)
    for (long y = 0; y < 5; ++y)
      for (long x = 0; x < 130; ++x)
        rod->SetPixel({{x, y, z}}, (x / 3) % 2 == 0 ? 1 : 2);
  return rod;
}

TEST(MeanInterceptLength, LongGridsAreWalkedOnSeveralThreadsWithTheSameResult)
{
  // A grid 130 voxels long has 130 x 130 test lines per direction, walked
  // row by row on several threads: layers 3 voxels thick along x still give
  // MIL points on the planes x = +-3, and a second run the same sum.
  auto rod = LayeredRod();
  std::vector<std::array<double, 3>> points, again;
  std::srand(1234567890);
  const double sum = mil::AddMils3D(rod, points, 1);
  std::srand(1234567890);
  EXPECT_EQ(mil::AddMils3D(rod, again, 1), sum);
  ASSERT_GT(points.size(), 100u);
  std::vector<double> widths;
  for (const auto& p : points)
    widths.push_back(std::abs(p[0]));
  std::sort(widths.begin(), widths.end());
  EXPECT_NEAR(widths[widths.size() / 2], 3.0, 0.3);
}

TEST(MeanInterceptLength, HelpersThatCannotStartLeaveTheirRowsToTheCaller)
{
  // The same long grid with every helper thread refused: the calling thread
  // walks all rows, so the sum is the one several threads give.
  auto rod = LayeredRod();
  std::vector<std::array<double, 3>> points, alone;
  std::srand(1234567890);
  const double sum = mil::AddMils3D(rod, points, 1);
  ThreadStartRefusal() = [] { return true; };
  std::srand(1234567890);
  testing::internal::CaptureStdout();
  const double aloneSum = mil::AddMils3D(rod, alone, 1);
  const std::string told = testing::internal::GetCapturedStdout();
  ThreadStartRefusal() = nullptr;
  EXPECT_EQ(aloneSum, sum);
  EXPECT_EQ(alone.size(), points.size());
  if (measurethreads::ThreadsFor(8) > 1)
    EXPECT_NE(told.find("Fewer threads than wanted could be started"), std::string::npos) << told;
}

// The sampling of AddMils3D written out plainly: the same directions from
// the same draws, the same n x n test lines, each cut at the voxels nearest
// to its first and its last crossing of the planes through the first and the
// last voxel centre (t compared in single precision, the earlier plane
// winning a tie), walked by the toolkit's line iterator. Gives the MIL
// points, the changes per direction and the lines that met the grid.
struct ReferenceMils {
  std::vector<std::array<double, 3>> points;
  std::vector<int> changes;
  long lines = 0;
};

ReferenceMils PlainMils3D(const fixtures::Mask* mask, int label)
{
  using Index = fixtures::Mask::IndexType;
  ReferenceMils out;
  const auto region = mask->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  const auto spacing = mask->GetSpacing();
  double diagonal = 0;
  for (int c = 0; c < 3; ++c)
    diagonal += (size[c] * spacing[c]) * (size[c] * spacing[c]);
  diagonal = std::sqrt(diagonal);
  const double gap = std::min({spacing[0], spacing[1], spacing[2]});
  const long n = static_cast<long>(diagonal / gap);
  fixtures::Mask::PointType centre, first, last;
  mask->TransformIndexToPhysicalPoint({{static_cast<long>(size[0] / 2), static_cast<long>(size[1] / 2),
                                        static_cast<long>(size[2] / 2)}},
                                      centre);
  mask->TransformIndexToPhysicalPoint({{0, 0, 0}}, first);
  mask->TransformIndexToPhysicalPoint(
      {{static_cast<long>(size[0]) - 1, static_cast<long>(size[1]) - 1, static_cast<long>(size[2]) - 1}}, last);
  for (int i = 0; i < 100; ++i) {
    double d[3];
    mil::RandomDirection(d);
    const double zAxis[3] = {0, 0, 1};
    const auto r = mil::RotationFromVectors(zAxis, d);
    int changes = 0;
    double steps[3] = {0, 0, 0};
    for (long row = n / -2; row < n / -2 + n; ++row)
      for (long k = n / -2; k < n / -2 + n; ++k) {
        const double u = static_cast<double>(row) * gap, v = static_cast<double>(k) * gap;
        double from[3], to[3];
        for (int c = 0; c < 3; ++c) {
          const double p = centre[c] + r[4 * c] * u + r[4 * c + 1] * v;
          from[c] = p - diagonal * d[c];
          to[c] = p + diagonal * d[c];
        }
        int crossed = 0;
        float entryT = 2, exitT = -1;
        Index entry{}, exit{};
        for (const auto* plane : {&first, &last})
          for (int axis : {2, 1, 0}) {
            if (to[axis] == from[axis])
              continue;
            const double t = ((*plane)[axis] - from[axis]) / (to[axis] - from[axis]);
            fixtures::Mask::PointType point;
            for (int c = 0; c < 3; ++c)
              point[c] = from[c] + t * (to[c] - from[c]);
            Index nearest;
            if (t < 0 || t > 1 || !mask->TransformPhysicalPointToIndex(point, nearest))
              continue;
            ++crossed;
            if (static_cast<float>(t) < 1 && static_cast<float>(t) < entryT) {
              entryT = static_cast<float>(t);
              entry = nearest;
            }
            if (static_cast<float>(t) > 0 && static_cast<float>(t) > exitT) {
              exitT = static_cast<float>(t);
              exit = nearest;
            }
          }
        if (crossed < 2 || entryT > 1 || exitT < 0)
          continue;
        ++out.lines;
        long voxels = 0, inside = 0;
        int previous = 0;  // 0 background, 1 the label, 2 another label
        itk::LineConstIterator<fixtures::Mask> line(mask, entry, exit);
        for (line.GoToBegin(); !line.IsAtEnd(); ++line) {
          const int value = line.Get();
          const int phase = value == 0 ? 0 : value == label ? 1 : 2;
          ++voxels;
          inside += phase != 0;
          if (previous != 0 && phase != 0 && phase != previous)
            ++changes;
          previous = phase;
        }
        for (int c = 0; c < 3; ++c)
          steps[c] += std::abs(static_cast<double>(exit[c] - entry[c])) * static_cast<double>(inside) /
                      static_cast<double>(voxels);
      }
    out.changes.push_back(changes);
    if (changes == 0)
      continue;
    double path = 0;
    for (int c = 0; c < 3; ++c)
      path += (steps[c] * spacing[c]) * (steps[c] * spacing[c]);
    const double m = static_cast<float>(std::sqrt(path) / changes);
    out.points.push_back({{m * d[0], m * d[1], m * d[2]}});
    out.points.push_back({{-m * d[0], -m * d[1], -m * d[2]}});
  }
  return out;
}

TEST(MeanInterceptLength, SamplingMatchesAPlainWalkOfEveryLine)
{
  // Oblique slabs of label 1 in label 2, their faces between voxel centres,
  // with a hollow of background, on grids that are neither cubic nor
  // isotropic; one turned about z, one fine enough along x for its lines to
  // be walked on several threads.
  struct Case {
    const char* name;
    std::array<unsigned, 3> size;
    std::array<double, 3> spacing, origin;
    double turn;  // degrees about z
  };
  const Case cases[] = {
      {"anisotropic", {{21, 14, 9}}, {{0.6, 1.0, 1.7}}, {{-3.2, 5.1, 0.4}}, 0},
      {"turned", {{17, 12, 10}}, {{0.8, 1.1, 1.5}}, {{2.0, -1.0, 3.0}}, 30},
      {"threaded", {{40, 9, 7}}, {{0.1, 1.0, 1.4}}, {{0.05, 0, -2.0}}, 0},
  };
  for (const Case& c : cases) {
    auto mask = fixtures::MakeMask(c.size, c.spacing, c.origin);
    const double pi = std::acos(-1.0), a = c.turn * pi / 180;
    fixtures::Mask::DirectionType turn;
    turn.SetIdentity();
    turn[0][0] = turn[1][1] = std::cos(a);
    turn[0][1] = -std::sin(a);
    turn[1][0] = std::sin(a);
    mask->SetDirection(turn);
    fixtures::Mask::PointType hollow;
    mask->TransformIndexToPhysicalPoint({{static_cast<long>(c.size[0] / 3), static_cast<long>(c.size[1] / 2),
                                          static_cast<long>(c.size[2] / 2)}},
                                        hollow);
    const double hollowRadius = 2.3;
    for (long z = 0; z < static_cast<long>(c.size[2]); ++z)
      for (long y = 0; y < static_cast<long>(c.size[1]); ++y)
        for (long x = 0; x < static_cast<long>(c.size[0]); ++x) {
          fixtures::Mask::PointType p;
          mask->TransformIndexToPhysicalPoint({{x, y, z}}, p);
          const double s = 0.43 * p[0] + 0.31 * p[1] + 0.17 * p[2] + 0.25;
          const double cell = s - 1.9 * std::floor(s / 1.9);
          unsigned char value = cell < 0.7 ? 1 : 2;
          if (p.EuclideanDistanceTo(hollow) < hollowRadius)
            value = 0;
          mask->SetPixel({{x, y, z}}, value);
        }
    std::srand(1234567890);
    const ReferenceMils expected = PlainMils3D(mask, 1);
    std::srand(1234567890);
    std::vector<std::array<double, 3>> points;
    std::vector<int> changes;
    long lines = 0;
    const double sum = mil::AddMils3D(mask, points, 1, {}, [&](int, int count) { changes.push_back(count); }, &lines);
    EXPECT_EQ(lines, expected.lines) << c.name;
    EXPECT_EQ(changes, expected.changes) << c.name;
    ASSERT_EQ(points.size(), expected.points.size()) << c.name;
    ASSERT_GT(points.size(), 100u) << c.name;
    double expectedSum = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double m = std::sqrt(expected.points[i][0] * expected.points[i][0] +
                                 expected.points[i][1] * expected.points[i][1] +
                                 expected.points[i][2] * expected.points[i][2]);
      if (i % 2 == 0)
        expectedSum += m;
      // The MILs are single precision; the sums behind them may add up in another order.
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(points[i][k], expected.points[i][k], 1e-6 * m) << c.name << " point " << i;
    }
    EXPECT_NEAR(sum, expectedSum, 1e-6 * expectedSum) << c.name;
  }
}

TEST(MeanInterceptLength, StretchedIsotropicStructureHasAnEllipsoidFabric)
{
  // Balls of radius 2.5 voxels at random places, label 1, in label 2: the
  // same MIL m along every direction, a sphere of radius m. Voxels twice as
  // long along z stretch it into the ellipsoid of semi-axes m, m and 2 m:
  // degree of anisotropy 1 - m / 2m = 0.5.
  auto balls = fixtures::MakeMask({{40, 40, 40}});
  balls->FillBuffer(2);
  std::mt19937 random(7);
  std::uniform_int_distribution<long> place(0, 39);
  for (int k = 0; k < 260; ++k) {
    const long cx = place(random), cy = place(random), cz = place(random);
    for (long z = std::max(0L, cz - 3); z <= std::min(39L, cz + 3); ++z)
      for (long y = std::max(0L, cy - 3); y <= std::min(39L, cy + 3); ++y)
        for (long x = std::max(0L, cx - 3); x <= std::min(39L, cx + 3); ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= 6.25)
            balls->SetPixel({{x, y, z}}, 1);
  }
  const auto isotropic = mil::Anisotropy3D(balls, 1);
  EXPECT_LT(isotropic.anisotropy, 0.1);
  const double m = (std::abs(isotropic.a) + std::abs(isotropic.b) + std::abs(isotropic.c)) / 3;
  const double spacing[3] = {1, 1, 2};
  balls->SetSpacing(spacing);
  const auto stretched = mil::Anisotropy3D(balls, 1);
  EXPECT_NEAR(stretched.anisotropy, 0.5, 0.05);
  // The fitted turn stays near none: a, b and c lie along x, y and z.
  EXPECT_NEAR(std::abs(stretched.a) / m, 1.0, 0.1);
  EXPECT_NEAR(std::abs(stretched.b) / m, 1.0, 0.1);
  EXPECT_NEAR(std::abs(stretched.c) / m, 2.0, 0.2);
}

}  // namespace
