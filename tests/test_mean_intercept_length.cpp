#include "DetachedThread.h"
#include "MaskFixtures.h"
#include "MeanInterceptLength.h"
#include "MeasureThreads.h"

#include <gtest/gtest.h>

#include <itkLineConstIterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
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
  // One row of six pixels, read along x: the lines across it lie one finest
  // pixel side apart, and those within the row's one pixel thickness walk
  // it from the first pixel centre to the last, 5 pixels long, each pixel
  // for the world length of the line inside it (half a pixel at the ends).
  struct Case {
    std::array<unsigned char, 6> row;
    int changes;
    double inside;  // pixel lengths in non-zero pixels
  };
  const Case cases[] = {
      {{{1, 1, 2, 2, 0, 1}}, 1, 4.0},
      {{{1, 0, 2, 0, 1, 0}}, 0, 2.5},
      {{{1, 2, 1, 2, 1, 2}}, 5, 5.0},
      {{{0, 0, 0, 0, 0, 0}}, 0, 0.0},
  };
  // Square pixels meet the row on one line; pixels 0.4 wide on three, at
  // y = -0.4, 0 and 0.4, each 0.4 times as long in world units.
  struct Shape {
    double width;
    long lines;
  };
  for (const Shape shape : {Shape{1.0, 1}, Shape{0.4, 3}})
    for (const Case& c : cases) {
      auto mask = fixtures::MakeMask({{6, 1, 1}}, {{shape.width, 1, 1}});
      for (long x = 0; x < 6; ++x)
        mask->SetPixel({{x, 0, 0}}, c.row[static_cast<size_t>(x)]);
      const double along[3] = {1, 0, 0};
      const mil::DirectionSums sums = mil::InterceptLines(mask, 1, 0).Sample(along);
      EXPECT_EQ(sums.lines, shape.lines) << shape.width;
      EXPECT_EQ(sums.changes, c.changes * shape.lines) << shape.width;
      // Along a grid axis every change counts 1.
      EXPECT_DOUBLE_EQ(sums.weighted, static_cast<double>(c.changes * shape.lines)) << shape.width;
      EXPECT_NEAR(sums.length, c.inside * shape.width * static_cast<double>(shape.lines), 1e-12) << shape.width;
    }
  auto mask = fixtures::MakeMask({{6, 1, 2}});
  EXPECT_THROW(mil::InterceptLines(mask, 1, 2), std::out_of_range);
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

// The slice measure reads a body's own fabric, in world units, on pixels of
// any shape: bands of label 1 (`width` wide every `period` along their unit
// normal n) in label 2 are met 2 |n . d| / period times a world unit of a
// line along d, so MIL(d) = period / (2 |n . d|). A square lattice of two
// such families at right angles, label 1 their union, has the boundary of
// its square holes, (period - width) wide: MIL(d) = period^2 / (2 (period -
// width) (|n1 . d| + |n2 . d|)), the same along n1 and n2, so that its
// fitted ellipse is nearly a circle.
TEST(MeanInterceptLength, SliceFabricOfOneBodyOnEveryPixelShape)
{
  struct Body {
    const char* name;
    double turn;  // degrees from the x axis to n1
    bool lattice;
    double period, width;
  };
  const Body bodies[] = {{"turned lattice", 27, true, 32, 8}, {"bands tilted 20 degrees", 20, false, 16, 6}};
  const std::array<double, 2> shapes[] = {{{1, 1}}, {{1, 2.5}}};
  const double pi = std::acos(-1.0), extent = 256;
  for (const Body& body : bodies)
    for (const auto& h : shapes) {
      const std::string name = std::string(body.name) + " on " + std::to_string(h[0]) + "x" + std::to_string(h[1]);
      const double a = body.turn * pi / 180;
      const double n1[2] = {std::cos(a), std::sin(a)}, n2[2] = {-std::sin(a), std::cos(a)};
      const auto inBand = [&body](double s) {
        return std::abs(s - body.period * std::round(s / body.period)) < body.width / 2;
      };
      const auto sizeX = static_cast<unsigned>(extent / h[0]), sizeY = static_cast<unsigned>(extent / h[1]);
      auto mask = fixtures::MakeMask({{sizeX, sizeY, 1}}, {{h[0], h[1], 1}});
      for (unsigned y = 0; y < sizeY; ++y)
        for (unsigned x = 0; x < sizeX; ++x) {
          const double px = x * h[0] - 101.3, py = y * h[1] - 97.9;
          const bool in = inBand(px * n1[0] + py * n1[1]) || (body.lattice && inBand(px * n2[0] + py * n2[1]));
          mask->SetPixel({{x, y, 0}}, in ? 1 : 2);
        }
      // The same 100 directions the measure draws, each read on its own
      // lines and worked out by hand.
      const mil::InterceptLines lines(mask, 1, 0);
      std::srand(1234567890);
      std::vector<std::array<double, 2>> truth;
      double truthSum = 0, worst = 0;
      for (int i = 0; i < 100; ++i) {
        double d[3] = {0, 0, 0};
        mil::GetRandomDirection2D(d);
        const double c1 = std::abs(n1[0] * d[0] + n1[1] * d[1]), c2 = std::abs(n2[0] * d[0] + n2[1] * d[1]);
        const double m = body.lattice
                             ? body.period * body.period / (2 * (body.period - body.width) * (c1 + c2))
                             : body.period / (2 * c1);
        truth.push_back({{m * d[0], m * d[1]}});
        truth.push_back({{-m * d[0], -m * d[1]}});
        truthSum += m;
        // Lines nearly along the bands cross their staircase more often than
        // the weights make up for, the more the nearer: those within 15
        // degrees of them are left out.
        if (!body.lattice && c1 < 0.25)
          continue;
        const mil::DirectionSums sums = lines.Sample(d);
        ASSERT_GT(sums.weighted, 0) << name << " direction " << i;
        worst = std::max(worst, std::abs(sums.length / sums.weighted / m - 1));
      }
      // The smoothing rounds the lattice's corners: within 12 %.
      EXPECT_LT(worst, 0.12) << name;
      const double expected = mil::FitEllipse(truth, truthSum / static_cast<double>(truth.size())).anisotropy;
      const double measured = mil::Anisotropy2D(mask, 1, 0).anisotropy;
      EXPECT_NEAR(measured, expected, 0.05) << name;
      if (body.lattice) {
        EXPECT_LT(expected, 0.05) << name;
        EXPECT_LT(measured, 0.05) << name;
      } else {
        EXPECT_GT(measured, 0.95) << name;
      }
      // The same slice of a mask turned about z reads the same: its lines
      // and normals lie along the slice's own axes.
      fixtures::Mask::DirectionType turn;
      turn.SetIdentity();
      turn[0][0] = turn[1][1] = std::cos(0.7);
      turn[0][1] = -std::sin(0.7);
      turn[1][0] = std::sin(0.7);
      mask->SetDirection(turn);
      EXPECT_NEAR(mil::Anisotropy2D(mask, 1, 0).anisotropy, measured, 1e-6) << name;
    }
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
  // The long grid, whose lines are walked on several threads, and a 64^3
  // grid of balls on deep voxels, whose boundary normals are worked out on
  // several threads, each with every helper thread refused: the calling
  // thread does all the work, so the sums are the ones several threads give.
  auto rod = LayeredRod();
  auto balls = fixtures::MakeMask({{64, 64, 64}}, {{1, 1, 1.2}});
  balls->FillBuffer(2);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> place(0.0, 64.0);
  for (int k = 0; k < 150; ++k) {
    const double cx = place(random), cy = place(random), cz = place(random);
    for (long z = 0; z < 64; ++z)
      for (long y = 0; y < 64; ++y)
        for (long x = 0; x < 64; ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + 1.44 * (z - cz) * (z - cz) <= 25)
            balls->SetPixel({{x, y, z}}, 1);
  }
  for (fixtures::Mask* mask : {rod.GetPointer(), balls.GetPointer()}) {
    std::vector<std::array<double, 3>> points, alone;
    std::srand(1234567890);
    const double sum = mil::AddMils3D(mask, points, 1);
    ThreadStartRefusal() = [] { return true; };
    std::srand(1234567890);
    testing::internal::CaptureStdout();
    const double aloneSum = mil::AddMils3D(mask, alone, 1);
    const std::string told = testing::internal::GetCapturedStdout();
    ThreadStartRefusal() = nullptr;
    EXPECT_EQ(aloneSum, sum);
    ASSERT_EQ(alone.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
      EXPECT_EQ(alone[i], points[i]) << i;
    if (measurethreads::ThreadsFor(8) > 1 && mask == rod.GetPointer())
      EXPECT_NE(told.find("Fewer threads than wanted could be started"), std::string::npos) << told;
  }
}

// The sampling of AddMils3D written out plainly: the same directions from
// the same draws, the same n x n test lines, each cut to the box between the
// first and the last voxel centre. Along a line every place where it crosses
// a plane halfway between two voxel centres is listed and sorted; each piece
// between two of them belongs to the voxel the toolkit finds nearest to the
// piece's middle. A change between the label and another non-zero value
// across a voxel face counts |n . d| / sum |n_i d_i|, n the gradient at the
// face's centre of the label smoothed by a Gaussian 0.6 coarsest spacings
// wide (the grid's border voxels going on beyond it), summed over the voxels
// in world units. Gives the MIL points, the changes per direction and the
// lines that met the grid.
struct ReferenceMils {
  std::vector<std::array<double, 3>> points;
  std::vector<int> changes;
  long lines = 0;
};

ReferenceMils PlainMils3D(const fixtures::Mask* mask, int label)
{
  using Index = fixtures::Mask::IndexType;
  ReferenceMils out;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const auto spacing = mask->GetSpacing();
  double diagonal = 0;
  for (int c = 0; c < 3; ++c)
    diagonal += (size[c] * spacing[c]) * (size[c] * spacing[c]);
  diagonal = std::sqrt(diagonal);
  const double gap = std::min({spacing[0], spacing[1], spacing[2]});
  const double sigma = 0.6 * std::max({spacing[0], spacing[1], spacing[2]});
  const long n = static_cast<long>(diagonal / gap);
  fixtures::Mask::PointType centre;
  mask->TransformIndexToPhysicalPoint({{static_cast<long>(size[0] / 2), static_cast<long>(size[1] / 2),
                                        static_cast<long>(size[2] / 2)}},
                                      centre);
  const auto phaseOf = [&](const Index& at) {
    const int value = mask->GetPixel(at);
    return value == 0 ? 0 : value == label ? 1 : 2;
  };
  const auto world = [&](const Index& at) {
    fixtures::Mask::PointType p;
    mask->TransformIndexToPhysicalPoint(at, p);
    return p;
  };
  // The smoothed label's gradient at the centre of the face between two
  // neighbouring voxels, in world axes.
  std::map<std::pair<Index, Index>, std::array<double, 3>, std::function<bool(const std::pair<Index, Index>&, const std::pair<Index, Index>&)>> normals(
      [](const std::pair<Index, Index>& x, const std::pair<Index, Index>& y) {
        for (int c = 0; c < 3; ++c) {
          if (x.first[c] != y.first[c])
            return x.first[c] < y.first[c];
        }
        for (int c = 0; c < 3; ++c) {
          if (x.second[c] != y.second[c])
            return x.second[c] < y.second[c];
        }
        return false;
      });
  const auto normalAt = [&](const Index& a, const Index& b) {
    const auto key = std::make_pair(a, b);
    const auto found = normals.find(key);
    if (found != normals.end())
      return found->second;
    std::array<double, 3> g{{0, 0, 0}};
    const auto pa = world(a), pb = world(b);
    const long reach[3] = {static_cast<long>(std::ceil(3 * sigma / spacing[0])) + 2,
                           static_cast<long>(std::ceil(3 * sigma / spacing[1])) + 2,
                           static_cast<long>(std::ceil(3 * sigma / spacing[2])) + 2};
    for (long dz = -reach[2]; dz <= reach[2]; ++dz)
      for (long dy = -reach[1]; dy <= reach[1]; ++dy)
        for (long dx = -reach[0]; dx <= reach[0]; ++dx) {
          const Index u = {{a[0] + dx, a[1] + dy, a[2] + dz}};
          Index clamped;
          for (int c = 0; c < 3; ++c)
            clamped[c] = std::min(static_cast<long>(size[c]) - 1, std::max(0L, u[c]));
          if (phaseOf(clamped) != 1)
            continue;
          const auto pu = world(u);
          double r[3], r2 = 0;
          for (int c = 0; c < 3; ++c) {
            r[c] = pu[c] - (pa[c] + pb[c]) / 2;
            r2 += r[c] * r[c];
          }
          if (r2 > 9 * sigma * sigma)
            continue;
          for (int c = 0; c < 3; ++c)
            g[c] += r[c] * std::exp(-r2 / (2 * sigma * sigma));
        }
    normals[key] = g;
    return g;
  };
  const auto& turn = mask->GetDirection();
  for (int i = 0; i < 100; ++i) {
    double d[3];
    mil::RandomDirection(d);
    const double zAxis[3] = {0, 0, 1};
    const auto r = mil::RotationFromVectors(zAxis, d);
    int changes = 0;
    double path = 0, weighted = 0;
    for (long row = n / -2; row < n / -2 + n; ++row)
      for (long k = n / -2; k < n / -2 + n; ++k) {
        const double u = static_cast<double>(row) * gap, v = static_cast<double>(k) * gap;
        fixtures::Mask::PointType p, ahead;
        for (int c = 0; c < 3; ++c) {
          p[c] = centre[c] + r[4 * c] * u + r[4 * c + 1] * v;
          ahead[c] = p[c] + d[c];
        }
        itk::ContinuousIndex<double, 3> q0, q1;
        mask->TransformPhysicalPointToContinuousIndex(p, q0);
        mask->TransformPhysicalPointToContinuousIndex(ahead, q1);
        double from = -1e300, to = 1e300;
        bool misses = false;
        for (int c = 0; c < 3; ++c) {
          const double step = q1[c] - q0[c], high = static_cast<double>(size[c]) - 1;
          if (step == 0) {
            misses = misses || q0[c] < 0 || q0[c] >= high;
            continue;
          }
          from = std::max(from, std::min((0 - q0[c]) / step, (high - q0[c]) / step));
          to = std::min(to, std::max((0 - q0[c]) / step, (high - q0[c]) / step));
        }
        if (misses || !(to > from))
          continue;
        ++out.lines;
        std::vector<double> cuts = {from, to};
        for (int c = 0; c < 3; ++c) {
          const double step = q1[c] - q0[c];
          if (step == 0)
            continue;
          for (long face = 0; face + 1 < static_cast<long>(size[c]); ++face) {
            const double t = (static_cast<double>(face) + 0.5 - q0[c]) / step;
            if (t > from && t < to)
              cuts.push_back(t);
          }
        }
        std::sort(cuts.begin(), cuts.end());
        int previous = 0;  // 0 background, 1 the label, 2 another label
        Index last{};
        for (std::size_t j = 0; j + 1 < cuts.size(); ++j) {
          if (!(cuts[j + 1] > cuts[j]))
            continue;
          const double middle = (cuts[j] + cuts[j + 1]) / 2;
          fixtures::Mask::PointType at;
          for (int c = 0; c < 3; ++c)
            at[c] = p[c] + middle * d[c];
          Index nearest;
          mask->TransformPhysicalPointToIndex(at, nearest);
          for (int c = 0; c < 3; ++c)
            nearest[c] = std::min(static_cast<long>(size[c]) - 1, std::max(0L, nearest[c]));
          const int phase = phaseOf(nearest);
          if (phase != 0)
            path += cuts[j + 1] - cuts[j];
          if (previous != 0 && phase != 0 && phase != previous) {
            ++changes;
            int axes = 0;
            for (int c = 0; c < 3; ++c)
              axes += std::abs(nearest[c] - last[c]);
            double w = 1;
            if (axes == 1) {
              const auto g = normalAt(phase == 1 ? nearest : last, phase == 1 ? last : nearest);
              double dot = 0, staircase = 0;
              for (int a = 0; a < 3; ++a) {
                double ga = 0, da = 0;  // along the grid's axis a
                for (int c = 0; c < 3; ++c) {
                  ga += turn[c][a] * g[c];
                  da += turn[c][a] * d[c];
                }
                dot += ga * da;
                staircase += std::abs(ga * da);
              }
              w = staircase > 0 ? std::abs(dot) / staircase : 1;
            }
            weighted += w;
          }
          previous = phase;
          last = nearest;
        }
      }
    out.changes.push_back(changes);
    if (changes == 0)
      continue;
    const double m = static_cast<float>(path / weighted);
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
    const double sum = mil::AddMils3D(mask, points, 1, {}, [&](int, std::int64_t count) { changes.push_back(static_cast<int>(count)); }, &lines);
    // The two walks cut the lines that graze the box's edges or a voxel's
    // corner each in its own rounding: a few lines in a hundred thousand.
    EXPECT_NEAR(lines, expected.lines, 1e-3 * expected.lines) << c.name;
    ASSERT_EQ(changes.size(), expected.changes.size()) << c.name;
    for (std::size_t i = 0; i < changes.size(); ++i)
      EXPECT_NEAR(changes[i], expected.changes[i], 1e-3 * expected.changes[i] + 2) << c.name << " direction " << i;
    ASSERT_EQ(points.size(), expected.points.size()) << c.name;
    ASSERT_GT(points.size(), 100u) << c.name;
    double expectedSum = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double m = std::sqrt(expected.points[i][0] * expected.points[i][0] +
                                 expected.points[i][1] * expected.points[i][1] +
                                 expected.points[i][2] * expected.points[i][2]);
      if (i % 2 == 0)
        expectedSum += m;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(points[i][k], expected.points[i][k], 1e-3 * m) << c.name << " point " << i;
    }
    EXPECT_NEAR(sum, expectedSum, 1e-3 * expectedSum) << c.name;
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

namespace {

using Point3 = std::array<double, 3>;

// Label 1 where `inside` holds at a voxel centre's world position, label 2
// elsewhere, on a grid `extent` world units wide with the given spacing.
fixtures::Mask::Pointer Phases(double extent, std::array<double, 3> spacing,
                               const std::function<bool(const Point3&)>& inside)
{
  std::array<unsigned, 3> size{};
  for (int a = 0; a < 3; ++a)
    size[static_cast<std::size_t>(a)] = static_cast<unsigned>(std::lround(extent / spacing[static_cast<std::size_t>(a)]));
  auto mask = fixtures::MakeMask(size, spacing);
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x)
        mask->SetPixel({{x, y, z}}, inside({{x * spacing[0], y * spacing[1], z * spacing[2]}}) ? 1 : 2);
  return mask;
}

// Turns p about the unit axis u by `angle` radians.
Point3 Turned(const Point3& p, const Point3& u, double angle)
{
  const double c = std::cos(angle), s = std::sin(angle), d = u[0] * p[0] + u[1] * p[1] + u[2] * p[2];
  return {{p[0] * c + (u[1] * p[2] - u[2] * p[1]) * s + u[0] * d * (1 - c),
           p[1] * c + (u[2] * p[0] - u[0] * p[2]) * s + u[1] * d * (1 - c),
           p[2] * c + (u[0] * p[1] - u[1] * p[0]) * s + u[2] * d * (1 - c)}};
}

}  // namespace

namespace {

// The degree of anisotropy of a body itself, not of its voxels: the same
// 100 directions and the same square grid of parallel lines (`gap` world
// units apart, through the middle of the box [low, high]), each cut to the
// box; along each line the body's own chords, from `chords(p, d, from, to)`
// (sorted, within [from, to]), give the crossings where a run of the body
// begins or ends inside the box.
using Chords = std::function<std::vector<std::pair<double, double>>(const Point3&, const Point3&, double, double)>;

double ContinuousAnisotropy(const Chords& chords, const Point3& low, const Point3& high, double gap)
{
  double diagonal = 0;
  Point3 middle;
  for (int c = 0; c < 3; ++c) {
    diagonal += (high[c] - low[c]) * (high[c] - low[c]);
    middle[c] = (low[c] + high[c]) / 2;
  }
  const long n = static_cast<long>(std::sqrt(diagonal) / gap);
  std::srand(1234567890);
  std::vector<std::array<double, 3>> points;
  double sum = 0;
  for (int i = 0; i < 100; ++i) {
    double d[3];
    mil::RandomDirection(d);
    const double zAxis[3] = {0, 0, 1};
    const auto r = mil::RotationFromVectors(zAxis, d);
    double length = 0;
    long crossings = 0;
    for (long row = n / -2; row < n / -2 + n; ++row)
      for (long k = n / -2; k < n / -2 + n; ++k) {
        const double u = static_cast<double>(row) * gap, v = static_cast<double>(k) * gap;
        Point3 p;
        for (int c = 0; c < 3; ++c)
          p[c] = middle[c] + r[4 * c] * u + r[4 * c + 1] * v;
        double from = -1e300, to = 1e300;
        for (int c = 0; c < 3; ++c) {
          if (d[c] == 0)
            continue;
          const double a = (low[c] - p[c]) / d[c], b = (high[c] - p[c]) / d[c];
          from = std::max(from, std::min(a, b));
          to = std::min(to, std::max(a, b));
        }
        if (!(to > from))
          continue;
        length += to - from;
        double end = -1e300;
        for (const auto& chord : chords(p, {{d[0], d[1], d[2]}}, from, to)) {
          if (chord.first > end) {  // a new run of the body begins
            crossings += chord.first > from ? 1 : 0;
            if (end > -1e300 && end < to)
              ++crossings;
          }
          end = std::max(end, chord.second);
        }
        if (end > -1e300 && end < to)
          ++crossings;
      }
    if (crossings == 0)
      continue;
    const double m = length / static_cast<double>(crossings);
    sum += m;
    points.push_back({{m * d[0], m * d[1], m * d[2]}});
    points.push_back({{-m * d[0], -m * d[1], -m * d[2]}});
  }
  return mil::FitEllipsoid(points, sum / static_cast<double>(points.size())).anisotropy;
}

// The chords of a union of balls (x, y, z, radius), worked out by hand.
Chords BallChords(const std::vector<std::array<double, 4>>& balls)
{
  return [&balls](const Point3& p, const Point3& d, double from, double to) {
    std::vector<std::pair<double, double>> chords;
    for (const auto& ball : balls) {
      double along = 0, w2 = 0;
      for (int c = 0; c < 3; ++c) {
        const double w = p[c] - ball[c];
        along += w * d[c];
        w2 += w * w;
      }
      const double disc = along * along - (w2 - ball[3] * ball[3]);
      if (disc <= 0)
        continue;
      const double t0 = std::max(from, -along - std::sqrt(disc)), t1 = std::min(to, -along + std::sqrt(disc));
      if (t1 > t0)
        chords.push_back({t0, t1});
    }
    std::sort(chords.begin(), chords.end());
    return chords;
  };
}

// The runs of a body known only by its inside test, read along the line
// every `step` world units (for bodies whose chords have no closed form).
Chords SampledChords(const std::function<bool(const Point3&)>& inside, double step)
{
  return [inside, step](const Point3& p, const Point3& d, double from, double to) {
    std::vector<std::pair<double, double>> chords;
    const long samples = static_cast<long>(std::ceil((to - from) / step));
    const double h = (to - from) / static_cast<double>(samples);
    double start = 0;
    bool in = false;
    for (long s = 0; s < samples; ++s) {
      const double t = from + (static_cast<double>(s) + 0.5) * h;
      const bool now = inside({{p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]}});
      if (now && !in)
        start = s == 0 ? from : t - h / 2;
      if (!now && in)
        chords.push_back({start, t - h / 2});
      in = now;
    }
    if (in)
      chords.push_back({start, to});
    return chords;
  };
}

}  // namespace

// The same body on cubic voxels, on voxels 2.5 times as deep along z and on
// voxels 2.5 times as thin along x gives the body's own fabric: the test
// lines cross the voxels' staircase more often than the surface it stands
// for, the more the more obliquely, and each crossing counts only as much
// as the surface's normal there makes it count.
TEST(MeanInterceptLength, DegreeOfAnisotropyOfOneBodyOnEveryVoxelShape)
{
  // - overlapping balls at random places, nearly isotropic;
  // - a lattice of square rods along three perpendicular axes, turned off
  //   the grid: cubic, so its fabric is nearly isotropic too;
  // - parallel plates tilted 20 degrees from the z axis, once about the y
  //   axis and once about no grid axis: along their own plane a line meets
  //   no boundary, DA 1.
  const double extent = 64;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(0.0, extent), size(4.0, 8.0);
  std::vector<std::array<double, 4>> balls;
  for (int k = 0; k < 70; ++k)
    balls.push_back({{place(random), place(random), place(random), size(random)}});
  const auto inBalls = [&](const Point3& p) {
    for (const auto& b : balls)
      if ((p[0] - b[0]) * (p[0] - b[0]) + (p[1] - b[1]) * (p[1] - b[1]) + (p[2] - b[2]) * (p[2] - b[2]) <= b[3] * b[3])
        return true;
    return false;
  };
  const Point3 axis{{0.48, 0.6, 0.64}};
  const auto inLattice = [&](const Point3& p) {
    const Point3 q = Turned({{p[0] - 32.3, p[1] - 31.8, p[2] - 32.1}}, axis, 0.6);
    auto near = [](double v) { return std::abs(v - 12.0 * std::round(v / 12.0)); };
    const double a = near(q[0]), b = near(q[1]), c = near(q[2]);
    return (a < 2.5 && b < 2.5) || (b < 2.5 && c < 2.5) || (a < 2.5 && c < 2.5);
  };
  const double pi = std::acos(-1.0), tilt = 20.0 * pi / 180.0;
  const auto plates = [tilt](double azimuth) {
    const Point3 normal{{std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth), std::cos(tilt)}};
    return [normal](const Point3& p) {
      const double s = (p[0] - 32.2) * normal[0] + (p[1] - 31.7) * normal[1] + (p[2] - 32.1) * normal[2];
      return std::abs(s - 7.0 * std::round(s / 7.0)) < 1.75;
    };
  };
  const std::array<double, 3> shapes[] = {{{1, 1, 1}}, {{1, 1, 2.5}}, {{0.4, 1, 1}}};
  const auto name = [](const std::array<double, 3>& h) {
    return std::to_string(h[0]) + "x" + std::to_string(h[1]) + "x" + std::to_string(h[2]);
  };
  // The lattice's own fabric, read once on lines 2 world units apart: its
  // cubic symmetry leaves these 100 directions about 0.05.
  const double latticeTruth = ContinuousAnisotropy(SampledChords(inLattice, 0.1), {{0, 0, 0}}, {{63, 63, 63}}, 2.0);
  ASSERT_LT(latticeTruth, 0.1);
  for (const auto& h : shapes) {
    const auto ballMask = Phases(extent, h, inBalls);
    // The grid's box: from the first to the last voxel centre.
    const auto size = ballMask->GetLargestPossibleRegion().GetSize();
    const Point3 high{{(size[0] - 1) * h[0], (size[1] - 1) * h[1], (size[2] - 1) * h[2]}};
    const double ballsTruth = ContinuousAnisotropy(BallChords(balls), {{0, 0, 0}}, high, std::min({h[0], h[1], h[2]}));
    ASSERT_LT(ballsTruth, 0.1);
    EXPECT_NEAR(mil::Anisotropy3D(ballMask, 1).anisotropy, ballsTruth, 0.05) << "balls on " << name(h);
    EXPECT_NEAR(mil::Anisotropy3D(Phases(extent, h, inLattice), 1).anisotropy, latticeTruth, 0.05)
        << "turned lattice on " << name(h);
    for (double azimuth : {0.0, 40.0})
      EXPECT_GT(mil::Anisotropy3D(Phases(extent, h, plates(azimuth * pi / 180)), 1).anisotropy, 0.95)
          << "plates tilted toward " << azimuth << " degrees on " << name(h);
  }
}
