// Local thickness and spacing of bodies that lie at an angle to the grid and
// between its voxel centres: tilted plates and the gaps between them, oblique
// rods, and curved walls, on cubic and on tall voxels. The answers are the
// bodies' analytic widths; each is read as the mean of the map over a region
// well inside the grid, where no sphere is cut by the grid's border.
#include "MaskFixtures.h"
#include "Morphometry.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using fixtures::MakeMask;
using fixtures::Mask;

const double kPi = std::acos(-1.0);

using Point = std::array<double, 3>;
using Region = std::function<bool(const Point&)>;

double Dot(const Point& a, const Point& b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Point Minus(const Point& a, const Point& b)
{
  return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}};
}

double Length(const Point& a)
{
  return std::sqrt(Dot(a, a));
}

// Unit vector at `tilt` degrees from z, turned `azimuth` degrees about z from x.
Point Direction(double tilt, double azimuth)
{
  const double t = tilt * kPi / 180, a = azimuth * kPi / 180;
  return {{std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t)}};
}

// Distance of p from the line through c along the unit d.
double FromAxis(const Point& p, const Point& c, const Point& d)
{
  const Point v = Minus(p, c);
  const double along = Dot(v, d);
  return std::sqrt(std::max(0.0, Dot(v, v) - along * along));
}

struct Body {
  std::string name;
  std::array<double, 3> spacing;
  double extent;      // the grid's world size along each axis
  Region inside;      // the label, by the world position of a voxel centre
  Region measured;    // where the map is averaged
  bool thickness;     // false: the spacing, measured on the background
  double expected;    // world units
};

std::string Text(double v)
{
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

struct Reading {
  double mean = 0;
  long voxels = 0;
};

// The body's voxels: those whose centre lies inside it, on a grid of its
// spacing that spans its extent.
std::array<unsigned, 3> VoxelSize(const Body& b)
{
  std::array<unsigned, 3> size{};
  for (int a = 0; a < 3; ++a)
    size[static_cast<std::size_t>(a)] = static_cast<unsigned>(std::ceil(b.extent / b.spacing[static_cast<std::size_t>(a)]));
  return size;
}

auto BodyMask(const Body& b)
{
  const std::array<unsigned, 3> size = VoxelSize(b);
  auto mask = MakeMask(size, b.spacing);
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x)
        if (b.inside({{x * b.spacing[0], y * b.spacing[1], z * b.spacing[2]}}))
          mask->SetPixel({{x, y, z}}, 1);
  return mask;
}

Reading Measure(const Body& b)
{
  const std::array<unsigned, 3> size = VoxelSize(b);
  auto mask = BodyMask(b);
  const auto t = morphometry::LocalThickness(mask, 1, b.thickness);
  Reading out;
  double sum = 0;
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x) {
        const Point p{{x * b.spacing[0], y * b.spacing[1], z * b.spacing[2]}};
        if ((mask->GetPixel({{x, y, z}}) == 1) == b.thickness && b.measured(p)) {
          sum += t.map->GetPixel({{x, y, z}});
          ++out.voxels;
        }
      }
  out.mean = out.voxels > 0 ? sum / static_cast<double>(out.voxels) : std::nan("");
  return out;
}

// Within 5 per cent, or half a voxel (the cube root of its volume) where that is more.
double Allowed(const Body& b)
{
  const double voxel = std::cbrt(b.spacing[0] * b.spacing[1] * b.spacing[2]);
  return std::max(0.05 * b.expected, 0.5 * voxel);
}

const std::array<double, 3> kShapes[] = {{{1.0, 1.0, 1.0}}, {{1.0, 1.0, 2.5}}, {{0.4, 1.0, 1.0}}};

std::string ShapeText(const std::array<double, 3>& h)
{
  return Text(h[0]) + "x" + Text(h[1]) + "x" + Text(h[2]);
}

std::vector<Body> Plates()
{
  std::vector<Body> bodies;
  const double places[] = {0.0, 0.37, 0.19, 0.5};  // the plate's middle off a voxel centre, in voxels
  for (double width : {3.0, 5.0, 10.0, 20.0})
    for (int t = 0; t < 4; ++t)
      for (const auto& h : kShapes) {
        const double tilt = 10.0 * (t + 1) + (t == 3 ? 5.0 : 0.0), place = places[t];
        {
          // Widths in voxels of the coarsest spacing, so the thinnest plate is
          // 3 voxels thick along every axis.
          const double hmax = std::max({h[0], h[1], h[2]});
          const double w = width * hmax;
          const double extent = std::max(2.2 * w, 30.0 * hmax) + 8 * hmax;
          const Point n = Direction(tilt, 25.0);
          const Point c{{extent / 2 + place * h[0], extent / 2 - 0.5 * place * h[1], extent / 2 + 0.21 * h[2]}};
          const double room = extent / 2 - w - 2 * std::max({h[0], h[1], h[2]});
          bodies.push_back({"plate " + Text(width) + " at " + Text(tilt) + " deg, " + ShapeText(h) + " +" + Text(place),
                            h, extent, [=](const Point& p) { return std::abs(Dot(Minus(p, c), n)) <= w / 2; },
                            [=](const Point& p) { return Length(Minus(p, c)) <= room; }, true, w});
        }
      }
  return bodies;
}

std::vector<Body> Gaps()
{
  std::vector<Body> bodies;
  for (double gap : {6.0, 9.0, 16.0})
    for (double tilt : {10.0, 30.0, 45.0})
      for (const auto& h : kShapes) {
        const double hmax = std::max({h[0], h[1], h[2]});
        const double g = gap * hmax, w = 4 * hmax;
        const double extent = std::max(2.2 * (g + 2 * w), 36.0 * hmax);
        const Point n = Direction(tilt, 60.0);
        const Point c{{extent / 2 + 0.3 * h[0], extent / 2 + 0.15 * h[1], extent / 2}};
        const double room = extent / 2 - g - 2 * std::max({h[0], h[1], h[2]});
        // Two plates of width w with a gap g between them; the background
        // beyond them reaches the grid's border.
        bodies.push_back({"gap " + Text(gap) + " at " + Text(tilt) + " deg, " + ShapeText(h), h, extent,
                          [=](const Point& p) {
                            const double s = std::abs(Dot(Minus(p, c), n));
                            return s >= g / 2 && s <= g / 2 + w;
                          },
                          [=](const Point& p) {
                            return std::abs(Dot(Minus(p, c), n)) < g / 2 && Length(Minus(p, c)) <= room;
                          },
                          false, g});
      }
  return bodies;
}

std::vector<Body> Rods()
{
  struct Axis {
    std::string name;
    Point d;
    double dx, dy;  // offset of the axis from a voxel centre, in voxels
  };
  const Axis axes[] = {{"along z, on a centre", {{0, 0, 1}}, 0.0, 0.0},
                       {"along z, between two centres", {{0, 0, 1}}, 0.5, 0.0},
                       {"along z, on a corner", {{0, 0, 1}}, 0.5, 0.5},
                       {"tilted 30 deg", Direction(30, 40), 0.2, 0.35},
                       {"tilted 55 deg", Direction(55, 10), 0.5, 0.1}};
  std::vector<Body> bodies;
  for (double diameter : {4.0, 6.0, 10.0})
    for (const Axis& axis : axes)
      for (const auto& h : kShapes) {
        const double hmax = std::max({h[0], h[1], h[2]});
        const double r = diameter * hmax / 2;
        const double extent = std::max(8 * r, 24.0 * hmax) + 8 * hmax;
        const Point c{{std::round(extent / 2 / h[0]) * h[0] + axis.dx * h[0],
                       std::round(extent / 2 / h[1]) * h[1] + axis.dy * h[1], extent / 2}};
        const Point d = axis.d;
        const double room = extent / 2 - 2 * r - 2 * std::max({h[0], h[1], h[2]});
        bodies.push_back({"rod " + Text(diameter) + " " + axis.name + ", " + ShapeText(h), h, extent,
                          [=](const Point& p) { return FromAxis(p, c, d) <= r; },
                          [=](const Point& p) { return Length(Minus(p, c)) <= room; }, true, 2 * r});
      }
  return bodies;
}

// Balls, whose every voxel lies in the ball itself: about a voxel centre,
// half way between two, on a corner of eight, and off all of them.
std::vector<Body> Balls()
{
  struct Place {
    std::string name;
    Point offset;  // in voxels
  };
  const Place places[] = {{"on a centre", {{0, 0, 0}}},
                          {"between two centres", {{0.5, 0, 0}}},
                          {"on a corner", {{0.5, 0.5, 0.5}}},
                          {"off the centres", {{0.31, 0.17, 0.42}}}};
  std::vector<Body> bodies;
  for (double diameter : {4.0, 6.0, 10.0})
    for (const Place& place : places)
      for (const auto& h : kShapes) {
        const double hmax = std::max({h[0], h[1], h[2]});
        const double r = diameter * hmax / 2;
        const double extent = 2 * r + 8 * hmax;
        Point c{};
        for (int a = 0; a < 3; ++a)
          c[static_cast<std::size_t>(a)] = (std::round(extent / 2 / h[static_cast<std::size_t>(a)]) +
                                            place.offset[static_cast<std::size_t>(a)]) *
                                           h[static_cast<std::size_t>(a)];
        bodies.push_back({"ball " + Text(diameter) + " " + place.name + ", " + ShapeText(h), h, extent,
                          [=](const Point& p) { return Length(Minus(p, c)) <= r; }, [](const Point&) { return true; },
                          true, 2 * r});
      }
  return bodies;
}

std::vector<Body> CurvedWalls()
{
  std::vector<Body> bodies;
  for (const auto& h : kShapes)
    for (double wall : {4.0, 8.0}) {
      const double hmax = std::max({h[0], h[1], h[2]});
      const double outer = 18 * hmax, inner = outer - wall * hmax;
      const double extent = 2 * outer + 6 * std::max({h[0], h[1], h[2]});
      const Point c{{extent / 2 + 0.3 * h[0], extent / 2 - 0.2 * h[1], extent / 2 + 0.45 * h[2]}};
      bodies.push_back({"shell wall " + Text(wall) + ", " + ShapeText(h), h, extent,
                        [=](const Point& p) {
                          const double s = Length(Minus(p, c));
                          return s <= outer && s >= inner;
                        },
                        [](const Point&) { return true; }, true, wall * hmax});
      const Point d = Direction(35, 20);
      const double room = extent / 2 - wall * hmax - 2 * std::max({h[0], h[1], h[2]});
      bodies.push_back({"tube wall " + Text(wall) + ", " + ShapeText(h), h, extent,
                        [=](const Point& p) {
                          const double s = FromAxis(p, c, d);
                          return s <= outer && s >= inner;
                        },
                        [=](const Point& p) { return std::abs(Dot(Minus(p, c), d)) <= room; }, true, wall * hmax});
    }
  return bodies;
}

void Check(const std::vector<Body>& bodies)
{
  for (const Body& b : bodies) {
    const Reading r = Measure(b);
    ASSERT_GT(r.voxels, 0) << b.name;
    EXPECT_NEAR(r.mean, b.expected, Allowed(b)) << b.name << " (" << r.voxels << " voxels)";
  }
}

TEST(ThicknessAtAnyAngle, TiltedPlates)
{
  Check(Plates());
}

TEST(ThicknessAtAnyAngle, GapsBetweenTiltedPlates)
{
  Check(Gaps());
}

TEST(ThicknessAtAnyAngle, RodsBetweenVoxelCentresAndAlongObliqueAxes)
{
  Check(Rods());
}

TEST(ThicknessAtAnyAngle, BallsBetweenVoxelCentres)
{
  Check(Balls());
}

TEST(ThicknessAtAnyAngle, CurvedWalls)
{
  Check(CurvedWalls());
}

}  // namespace

namespace {

// A mask of one X-Y slice holding a disc of radius r (world units) about a
// point between voxel centres.
fixtures::Mask::Pointer DiscSection(double r, std::array<double, 3> spacing)
{
  const unsigned nx = static_cast<unsigned>(std::ceil(2 * r / spacing[0])) + 8;
  const unsigned ny = static_cast<unsigned>(std::ceil(2 * r / spacing[1])) + 8;
  auto mask = MakeMask({{nx, ny, 1}}, spacing);
  const double cx = nx / 2 * spacing[0] + 0.3 * spacing[0], cy = ny / 2 * spacing[1] - 0.2 * spacing[1];
  for (unsigned y = 0; y < ny; ++y)
    for (unsigned x = 0; x < nx; ++x) {
      const double dx = x * spacing[0] - cx, dy = y * spacing[1] - cy;
      if (dx * dx + dy * dy <= r * r)
        mask->SetPixel({{x, y, 0}}, 1);
    }
  return mask;
}

TEST(ThicknessAtAnyAngle, ASectionIsMeasuredInItsPlane)
{
  // One slice stands for a section through a structure that runs on across
  // it: a disc's thickness is its diameter, whatever the slice spacing, and
  // the gap around it is measured in the plane too.
  for (double slice : {1.0, 5.0, 0.2})
    for (double across : {1.0, 0.6}) {
      const std::array<double, 3> spacing{{across, 1.0, slice}};
      auto mask = DiscSection(10.0, spacing);
      const auto t = morphometry::LocalThickness(mask, 1, true);
      EXPECT_NEAR(t.mean, 20.0, 0.5) << "slice " << slice << " across " << across;
      // The grid's border bounds the background in the plane: its widest gap
      // lies beside the disc, less than the grid is wide.
      const auto gaps = morphometry::LocalThickness(mask, 1, false);
      const auto size = mask->GetLargestPossibleRegion().GetSize();
      EXPECT_GT(gaps.mean, 1.0) << "slice " << slice;
      EXPECT_LT(gaps.mean, size[0] * spacing[0]) << "slice " << slice;
    }
}

// The same voxels with every spacing multiplied by `scale`.
fixtures::Mask::Pointer Rescaled(const fixtures::Mask* mask, double scale)
{
  auto copy = fixtures::Mask::New();
  copy->SetRegions(mask->GetLargestPossibleRegion());
  copy->Allocate();
  std::copy(mask->GetBufferPointer(), mask->GetBufferPointer() + mask->GetLargestPossibleRegion().GetNumberOfPixels(),
            copy->GetBufferPointer());
  auto spacing = mask->GetSpacing();
  for (int a = 0; a < 3; ++a)
    spacing[a] *= scale;
  copy->SetSpacing(spacing);
  return copy;
}

TEST(ThicknessAtAnyAngle, TheSameVoxelsInAnotherUnitScaleByTheUnit)
{
  // A tilted plate and an oblique rod on cubic and on tall voxels, given in
  // micrometres, millimetres and metres: the thickness, the spacing and
  // their SD scale by the unit, voxel for voxel.
  std::vector<Body> bodies = Plates();
  const std::vector<Body> rods = Rods();
  std::vector<Body> some;
  for (const Body& b : bodies)
    if (b.name == "plate 5 at 30 deg, 1x1x2.5 +0.19" || b.name == "plate 3 at 20 deg, 1x1x1 +0.37")
      some.push_back(b);
  for (const Body& b : rods)
    if (b.name == "rod 6 tilted 55 deg, 0.4x1x1")
      some.push_back(b);
  ASSERT_EQ(some.size(), 3u);
  for (const Body& b : some) {
    auto mask = BodyMask(b);
    for (bool thickness : {true, false}) {
      const auto one = morphometry::LocalThickness(mask, 1, thickness);
      for (double scale : {1000.0, 0.001, 1e-4}) {
        const auto scaled = morphometry::LocalThickness(Rescaled(mask, scale), 1, thickness);
        EXPECT_EQ(scaled.count, one.count) << b.name << " x" << scale;
        EXPECT_NEAR(scaled.mean / scale, one.mean, 1e-6 * one.mean) << b.name << " x" << scale;
        EXPECT_NEAR(scaled.sd / scale, one.sd, 1e-5 * one.sd) << b.name << " x" << scale;
        const float* a = one.map->GetBufferPointer();
        const float* s = scaled.map->GetBufferPointer();
        std::size_t differ = 0;
        for (std::size_t i = 0; i < mask->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
          differ += std::abs(s[i] / scale - a[i]) > 1e-6 * a[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u) << b.name << " x" << scale;
      }
    }
  }
}

// Runs `work` with the process allowed one core, so that the measures that
// share their work between cores run on one thread.
template <typename Work>
void OnOneCore(Work work)
{
  cpu_set_t before, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &before))
    ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  work();
  sched_setaffinity(0, sizeof before, &before);
}

TEST(ThicknessAtAnyAngle, OneThreadAndManyGiveTheSameMap)
{
  // A shell on tall voxels, and a thin oblique rod and a small ball, whose
  // widths come from the volume of their voxels.
  std::vector<Body> bodies;
  const std::vector<Body> walls = CurvedWalls(), rods = Rods(), balls = Balls();
  bodies.push_back(walls[2]);
  for (const Body& b : rods)
    if (b.name == "rod 4 tilted 55 deg, 1x1x2.5")
      bodies.push_back(b);
  for (const Body& b : balls)
    if (b.name == "ball 4 off the centres, 0.4x1x1")
      bodies.push_back(b);
  ASSERT_EQ(bodies.size(), 3u);
  for (const Body& body : bodies) {
    auto mask = BodyMask(body);
    for (bool thickness : {true, false}) {
      morphometry::ThicknessResult single;
      OnOneCore([&] { single = morphometry::LocalThickness(mask, 1, thickness); });
      const auto many = morphometry::LocalThickness(mask, 1, thickness);
      ASSERT_TRUE(single.map && many.map);
      EXPECT_TRUE(std::equal(single.map->GetBufferPointer(),
                             single.map->GetBufferPointer() + mask->GetLargestPossibleRegion().GetNumberOfPixels(),
                             many.map->GetBufferPointer()))
          << body.name << " " << thickness;
      EXPECT_EQ(single.mean, many.mean) << body.name << " " << thickness;
    }
  }
}

}  // namespace
