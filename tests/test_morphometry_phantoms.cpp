// The morphometry measures on voxelised shapes whose answers are known
// analytically: rods, plates, spheres, slabs and a self-similar set. Each
// table states the tolerance that the measure reaches at this size.
#include "LabelSurface.h"
#include "MaskFixtures.h"
#include "MeanInterceptLength.h"
#include "MeshProcessing.h"
#include "Morphometry.h"

#include <gtest/gtest.h>

#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using fixtures::MakeMask;
using fixtures::Mask;

namespace {

const double kPi = std::acos(-1.0);

// Sets every voxel whose index satisfies `inside` to `label`.
void Paint(Mask* mask, const std::function<bool(double, double, double)>& inside, unsigned char label = 1)
{
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  for (long z = 0; z < static_cast<long>(size[2]); ++z)
    for (long y = 0; y < static_cast<long>(size[1]); ++y)
      for (long x = 0; x < static_cast<long>(size[0]); ++x)
        if (inside(static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)))
          mask->SetPixel({{x, y, z}}, label);
}

// A ball of radius r about the grid's centre voxel.
Mask::Pointer Ball(double r)
{
  const unsigned n = 2 * static_cast<unsigned>(std::ceil(r)) + 5;
  const double c = (n - 1) / 2.0;
  auto mask = MakeMask({{n, n, n}});
  Paint(mask, [&](double x, double y, double z) { return (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= r * r; });
  return mask;
}

// A rod of radius r along z through the whole grid, so its ends are open.
Mask::Pointer Rod(double r, unsigned length)
{
  const unsigned n = 2 * static_cast<unsigned>(std::ceil(r)) + 5;
  const double c = (n - 1) / 2.0;
  auto mask = MakeMask({{n, n, length}});
  Paint(mask, [&](double x, double y, double) { return (x - c) * (x - c) + (y - c) * (y - c) <= r * r; });
  return mask;
}

// A slab `width` voxels thick across z, filling x and y.
Mask::Pointer Slab(unsigned width)
{
  auto mask = MakeMask({{12, 12, width + 6}});
  Paint(mask, [&](double, double, double z) { return z >= 3 && z < 3 + width; });
  return mask;
}

// The label's surface mesh coloured as the mesh command colours it.
vtkSmartPointer<vtkPolyData> ColouredMesh(Mask* mask, const unsigned char colour[3])
{
  MeshProcessing processing;
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  processing.Mesh(mask, mesh, 1, false);
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
    colours->InsertNextTypedTuple(colour);
  mesh->GetPointData()->SetScalars(colours);
  return mesh;
}

// A label mesh built with the given smoothing, closed at the border or not,
// coloured by label 1 (204, 0, 0).
vtkSmartPointer<vtkPolyData> MeshWith(Mask* mask, bool closed, bool windowedSinc, int passes)
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(256);
  table->Build();
  table->SetTableValue(1, 1.0, 0.0, 0.0, 1.0);
  LabelSurfaceSettings settings;
  settings.addBoundary = closed;
  settings.windowedSinc = windowedSinc;
  settings.iterations = passes;
  MeshProcessing processing;
  return BuildLabelSurface(processing, mask, 1, SurfaceKind::Label, settings, table, nullptr);
}

// The label's surface as the mesh command makes it (its default smoothing),
// left open where the label meets the grid border; coloured by label 1.
vtkSmartPointer<vtkPolyData> CommandMesh(Mask* mask)
{
  return MeshWith(mask, false, false, LabelSurfaceSettings{}.iterations);
}

Mask::Pointer Scaled(Mask::Pointer mask, double spacing)
{
  const double s[3] = {spacing, spacing, spacing};
  mask->SetSpacing(s);
  return mask;
}

TEST(MorphometryPhantoms, StructureModelIndex)
{
  // SMI = 6 (dS/dr) V / S^2 is 0 for a plate, 3 for a rod and 4 for a
  // sphere. Shapes cut open by the grid border have no ends or rims: an
  // infinite plate and infinite rods (long enough that the smoothing's pull
  // at their cut ends stays small). The index has no unit: micrometre and
  // millimetre voxels give the same value.
  struct Case {
    const char* name;
    std::function<Mask::Pointer()> make;
    double expected;
  };
  const Case cases[] = {
      {"plate", [] { return Slab(6); }, 0.0},
      {"rod r=10", [] { return Rod(10, 48); }, 3.0},
      {"rod r=14", [] { return Rod(14, 64); }, 3.0},
      {"sphere r=10", [] { return Ball(10); }, 4.0},
      {"sphere r=14", [] { return Ball(14); }, 4.0},
  };
  const unsigned char colour[3] = {204, 0, 0};
  for (const Case& c : cases) {
    const auto unit = c.make();
    auto mesh = CommandMesh(unit);
    const vtkIdType points = mesh->GetNumberOfPoints();
    double first[3];
    mesh->GetPoint(0, first);
    const auto shape = MeasureLabelShape(mesh, colour, unit, 1);
    EXPECT_NEAR(shape.smi, c.expected, 0.1) << c.name;
    EXPECT_NEAR(shape.surface, shape.totalSurface, 1e-9 * shape.surface) << c.name;  // one label, all of the mesh
    EXPECT_DOUBLE_EQ(shape.growth, 1e-3);
    // The measured mesh is left as it was.
    ASSERT_EQ(mesh->GetNumberOfPoints(), points);
    double again[3];
    mesh->GetPoint(0, again);
    EXPECT_EQ(again[0], first[0]);
    EXPECT_EQ(again[2], first[2]);

    const auto micro = Scaled(c.make(), 0.001);
    const auto small = MeasureLabelShape(CommandMesh(micro), colour, micro, 1);
    EXPECT_NEAR(small.smi, shape.smi, 1e-3) << c.name;
    EXPECT_NEAR(small.volume, shape.volume * 1e-9, 1e-3 * small.volume) << c.name;

    // The Measure page's measures, on the label's measuring surface.
    const auto measured = MeasureLabelShapeOfMask(mesh, colour, unit, 1);
    EXPECT_NEAR(measured.smi, c.expected, 0.1) << c.name;
    EXPECT_NEAR(measured.fraction, 1.0, 1e-9) << c.name;
    const auto smallMeasured = MeasureLabelShapeOfMask(CommandMesh(micro), colour, micro, 1);
    EXPECT_NEAR(smallMeasured.smi, measured.smi, 1e-3) << c.name;
    EXPECT_NEAR(smallMeasured.volume, measured.volume * 1e-9, 1e-3 * smallMeasured.volume) << c.name;
  }
  // A mesh with none of the label's colour has no share to measure.
  const unsigned char other[3] = {0, 204, 0};
  auto ball = Ball(4);
  EXPECT_TRUE(std::isnan(MeasureLabelShape(ColouredMesh(ball, other), colour, ball, 1).smi));
  EXPECT_TRUE(std::isnan(MeasureLabelShapeOfMask(ColouredMesh(ball, other), colour, ball, 1).smi));
  // A mesh of a label the mask does not hold (one read from a file) is
  // measured as it stands.
  const auto mesh = CommandMesh(Ball(8));
  auto empty = MakeMask({{21, 21, 21}});
  const auto asItStands = MeasureLabelShape(mesh, colour, empty, 1);
  const auto fallenBack = MeasureLabelShapeOfMask(mesh, colour, empty, 1);
  ASSERT_GT(asItStands.surface, 0);
  EXPECT_EQ(fallenBack.surface, asItStands.surface);
  EXPECT_EQ(fallenBack.volume, asItStands.volume);
  EXPECT_EQ(fallenBack.smi, asItStands.smi);
}

TEST(MorphometryPhantoms, ShapeOfALabelWithClosedCavities)
{
  // Balls holding closed spherical cavities, as bone and foams do. With
  // outer radius R and cavities of radius r_k: V = 4/3 pi (R^3 - sum r_k^3),
  // S = 4 pi (R^2 + sum r_k^2), and moving the surface outward by t grows
  // the ball and shrinks each cavity, so dS/dr = 8 pi (R - sum r_k). The
  // cavities' walls must face into the cavities for their volume to come
  // off the label's.
  struct Cavity {
    double r, x, y, z;  // offset from the ball's centre, voxels
  };
  struct Case {
    const char* name;
    double outer;
    std::vector<Cavity> cavities;
  };
  const Case cases[] = {
      {"hollow sphere 30/20", 30, {{20, 0, 0, 0}}},
      {"hollow sphere 16/8, off centre", 16, {{8, 2.5, -1.5, 1}}},
      {"ball with six pores", 24, {{7, 13, 0, 0}, {7, -13, 0, 0}, {7, 0, 13, 0}, {7, 0, -13, 0}, {7, 0, 0, 13}, {7, 0, 0, -13}}},
  };
  const unsigned char colour[3] = {204, 0, 0};
  for (const Case& c : cases) {
    const unsigned n = 2 * static_cast<unsigned>(c.outer) + 6;
    const double m = (n - 1) / 2.0;
    auto mask = MakeMask({{n, n, n}});
    Paint(mask, [&](double x, double y, double z) {
      if ((x - m) * (x - m) + (y - m) * (y - m) + (z - m) * (z - m) > c.outer * c.outer)
        return false;
      for (const Cavity& k : c.cavities) {
        const double dx = x - m - k.x, dy = y - m - k.y, dz = z - m - k.z;
        if (dx * dx + dy * dy + dz * dz <= k.r * k.r)
          return false;
      }
      return true;
    });
    double cubes = c.outer * c.outer * c.outer, squares = c.outer * c.outer, radii = c.outer;
    for (const Cavity& k : c.cavities) {
      cubes -= k.r * k.r * k.r;
      squares += k.r * k.r;
      radii -= k.r;
    }
    const double volume = 4.0 / 3.0 * kPi * cubes, surface = 4 * kPi * squares, derivative = 8 * kPi * radii;
    const double smi = 6 * derivative * volume / (surface * surface);
    const auto mesh = CommandMesh(mask);
    const auto shape = MeasureLabelShape(mesh, colour, mask, 1);
    EXPECT_NEAR(shape.volume / volume, 1.0, 0.03) << c.name;
    EXPECT_NEAR(shape.surface / surface, 1.0, 0.1) << c.name;
    EXPECT_NEAR(shape.smi, smi, 0.15) << c.name << ": analytic " << smi;
    // The measuring surface keeps the sphere's area, which the shown
    // mesh's smoothing takes some per cent off.
    const auto measured = MeasureLabelShapeOfMask(mesh, colour, mask, 1);
    EXPECT_NEAR(measured.volume / volume, 1.0, 0.03) << c.name;
    EXPECT_NEAR(measured.surface / surface, 1.0, 0.03) << c.name;
    EXPECT_NEAR(measured.smi, smi, 0.15) << c.name << ": analytic " << smi;
  }
}

TEST(MorphometryPhantoms, StructureModelIndexOfTheMeshClosedAtTheBorder)
{
  // With the mesh command's default the surface is closed where the label
  // meets the grid's border: the index is then that of the piece of the
  // structure the grid cuts out, its cut faces included. A slab across the
  // grid becomes a box of 11 x 11 x 6 (voxel centres of the border to the
  // slab's faces), whose surface moved outward by t grows by the edges' length
  // times pi/2: SMI = 6 (pi/2) 4 (a + b + c) abc / S^2, about 3.0 (the
  // smoothing rounds the edges, within 12 per cent). The index has no unit:
  // micrometre voxels give the same value as millimetre ones.
  const unsigned char colour[3] = {204, 0, 0};
  bool onMask = false;  // the Measure page's measures, on the label's measuring surface
  auto closedShape = [&](Mask::Pointer mask) {
    const auto mesh = MeshWith(mask, true, false, LabelSurfaceSettings{}.iterations);
    return onMask ? MeasureLabelShapeOfMask(mesh, colour, mask, 1) : MeasureLabelShape(mesh, colour, mask, 1);
  };
  const double a = 11, b = 11, c = 6, area = 2 * (a * b + b * c + c * a);
  const double box = 6 * (kPi / 2) * 4 * (a + b + c) * a * b * c / (area * area);
  const auto plate = closedShape(Slab(6));
  EXPECT_NEAR(plate.smi, box, 0.12 * box);
  onMask = true;
  const auto measuredPlate = closedShape(Slab(6));
  EXPECT_NEAR(measuredPlate.smi, box, 0.12 * box);
  // The box's faces stay flat: its volume is the box's but for its edges,
  // where the grid cuts it, rounded to a radius of about a voxel, which
  // takes (2 - pi/2) r off the area per unit length of its 112 edges.
  EXPECT_NEAR(measuredPlate.volume, a * b * c, 0.03 * a * b * c);
  EXPECT_NEAR(measuredPlate.surface / area, 1.0, 0.12);
  struct Case {
    const char* name;
    std::function<Mask::Pointer()> make;
  };
  const Case cases[] = {{"slab", [] { return Slab(6); }}, {"rod", [] { return Rod(10, 48); }}, {"ball", [] { return Ball(8); }}};
  // The same in tenths and twentieths of the unit, whose voxel centres
  // single precision does not hold exactly, and in thousands.
  for (bool measuring : {false, true}) {
    onMask = measuring;
    for (const Case& k : cases) {
      const auto milli = closedShape(k.make());
      for (double scale : {0.001, 0.2, 0.1, 0.05, 1000.0}) {
        const auto micro = closedShape(Scaled(k.make(), scale));
        const std::string name = std::string(k.name) + (measuring ? ", measuring" : "") + " x" + std::to_string(scale);
        EXPECT_NEAR(micro.smi, milli.smi, 1e-3 * std::abs(milli.smi)) << name;
        EXPECT_NEAR(micro.volume, milli.volume * scale * scale * scale, 1e-3 * micro.volume) << name;
        EXPECT_NEAR(micro.surface, milli.surface * scale * scale, 1e-3 * micro.surface) << name;
      }
    }
  }
}

TEST(MorphometryPhantoms, VolumeOfAnOpenOrClosedLabelSurface)
{
  // The bare voxel surface of a slab six voxels thick lies on the half-voxel
  // planes z = 2.5 and 8.5 and is cut open at the voxel centres of the grid's
  // border, 0 and 11 in x and y: two faces of 11 x 11, enclosing 11 x 11 x 6.
  // It does not grow, whatever the spacing.
  const unsigned char colour[3] = {204, 0, 0};
  for (double spacing : {1.0, 0.5}) {
    auto slab = Scaled(Slab(6), spacing);
    const auto open = MeasureLabelShape(ColouredMesh(slab, colour), colour, slab, 1);
    EXPECT_NEAR(open.surface, 2 * 121 * spacing * spacing, 1e-9) << spacing;
    EXPECT_NEAR(open.volume, 726 * spacing * spacing * spacing, 1e-9) << spacing;
    EXPECT_NEAR(open.smi, 0.0, 1e-9) << spacing;
  }
  // Closed inside the grid, the surface of a single voxel is the octahedron
  // through its six face centres: volume 4/3 0.5^3 = 1/6, area 8 (sqrt 3 / 4) (0.5 sqrt 2)^2 = sqrt 3.
  auto voxel = MakeMask({{5, 5, 5}});
  voxel->SetPixel({{2, 2, 2}}, 1);
  const auto closed = MeasureLabelShape(ColouredMesh(voxel, colour), colour, voxel, 1);
  EXPECT_NEAR(closed.volume, 1.0 / 6.0, 1e-6);
  EXPECT_NEAR(closed.surface, std::sqrt(3.0), 1e-6);
}

TEST(MorphometryPhantoms, SurfaceAreaOfASphere)
{
  // The voxel surface meshed by marching cubes cuts the stairs' corners but
  // still lies on them: 7 to 8 per cent above 4 pi r^2.
  const unsigned char colour[3] = {204, 0, 0};
  for (double r : {5.0, 8.0, 11.0}) {
    auto mask = Ball(r);
    MeshProcessing processing;
    const double area = processing.GetSurfaceArea(ColouredMesh(mask, colour), nullptr, false, colour);
    EXPECT_NEAR(area / (4 * kPi * r * r), 1.0, 0.1) << r;
  }
}

// Sets every voxel whose centre's world position satisfies `inside` to 1.
Mask::Pointer PaintedWorld(std::array<unsigned, 3> size, std::array<double, 3> spacing,
                           const std::function<bool(double, double, double)>& inside, std::int64_t* voxels)
{
  auto mask = MakeMask(size, spacing);
  *voxels = 0;
  Paint(mask, [&](double x, double y, double z) {
    const bool in = inside(x * spacing[0], y * spacing[1], z * spacing[2]);
    *voxels += in ? 1 : 0;
    return in;
  });
  return mask;
}

TEST(MorphometryPhantoms, SurfaceOverVolumeOfRodsAndBallsDoesNotDependOnTheSmoothing)
{
  // BS/BV of an infinite rod's side is 2/r and of a ball 3/r; a rod closed at
  // the grid's faces also has its two end caps, BS/BV = 2/r + 2/l over its
  // length l between the border's voxel centres. Thin rods sample their
  // disk coarsely (a disk 5 voxels across between voxel centres holds a
  // fifth less than pi r^2), so a rod's r is that of the disk with the
  // area of its voxels' cross-section; a ball's voxels hold its volume to
  // 0.2 % from r = 5, and its r is the drawn one. The shown mesh's smoothing,
  // Laplacian by default, shrinks small shapes (a ball of r = 5 by a quarter
  // in volume); the measures are the same whichever smoothing the mesh had.
  // The structure model index is that of the shape too: 3 for a rod, 4 for
  // a ball, 6 (dS/dr) V / S^2 worked out for the hollow ball.
  struct Case {
    std::string name;
    Mask::Pointer mask;
    bool closed;      // the mesh closed at the grid's faces
    double expected;   // BS/BV
    double tolerance;  // relative
    double smi = std::nan("");  // the structure model index, when it is known
    double smiTolerance = 0;
  };
  std::vector<Case> cases;
  const unsigned length = 24;
  auto rod = [&](double d, double offset, std::array<double, 3> spacing, bool closed) {
    // Along x, across y and z, centred `offset` world units off a voxel centre.
    const double r = d / 2;
    const unsigned ny = static_cast<unsigned>(std::ceil(d / spacing[1])) + 6;
    const unsigned nz = static_cast<unsigned>(std::ceil(d / spacing[2])) + 6;
    const double cy = (ny / 2) * spacing[1] + offset, cz = (nz / 2) * spacing[2] + offset;
    std::int64_t voxels = 0;
    auto mask = PaintedWorld({{length, ny, nz}}, spacing, [&](double, double y, double z) {
      return (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r;
    }, &voxels);
    const double section = voxels * spacing[1] * spacing[2] / length, sampled = std::sqrt(section / kPi);
    const double l = (length - 1) * spacing[0];
    const double expected = closed ? (2 * kPi * sampled * l + 2 * section) / (section * l) : 2 / sampled;
    char name[96];
    std::snprintf(name, sizeof name, "rod %g across, %g off, spacing %g %g %g%s", d, offset, spacing[0], spacing[1],
                  spacing[2], closed ? ", closed" : "");
    // The open rod's index is 3; the voxel steps the smoothing leaves hold
    // it some 5 per cent low on a rod 23 voxels long.
    cases.push_back({name, mask, closed, expected, d < 8 ? 0.06 : 0.03, closed ? std::nan("") : 3.0, 0.25});
  };
  for (double d : {4.0, 5.0, 6.0, 8.0, 12.0, 20.0, 40.0})
    for (double offset : {0.0, 0.5})
      rod(d, offset, {{1, 1, 1}}, false);
  for (double d : {4.0, 10.0, 40.0})
    rod(d, 0.13, {{1, 0.6, 1.7}}, false);
  rod(10, 0.5, {{1, 1, 1}}, true);
  for (double r : {5.0, 8.0, 12.0, 20.0, 40.0}) {
    const unsigned n = 2 * static_cast<unsigned>(std::ceil(r)) + 6;
    const double cx = n / 2 + 0.3, cy = n / 2 - 0.2, cz = n / 2 + 0.45;
    std::int64_t voxels = 0;
    auto mask = PaintedWorld({{n, n, n}}, {{1, 1, 1}}, [&](double x, double y, double z) {
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r;
    }, &voxels);
    cases.push_back({"ball r=" + std::to_string(int(r)), mask, true, 3 / r, 0.02, 4.0, 0.1});
  }
  {
    // A hollow ball: S = 4 pi (R^2 + r^2), V = 4/3 pi (R^3 - r^3).
    const double outer = 16, inner = 8;
    const unsigned n = 38;
    const double c = 18.4;
    std::int64_t voxels = 0;
    auto mask = PaintedWorld({{n, n, n}}, {{1, 1, 1}}, [&](double x, double y, double z) {
      const double rr = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
      const double hole = (x - c - 2.5) * (x - c - 2.5) + (y - c + 1.5) * (y - c + 1.5) + (z - c - 1) * (z - c - 1);
      return rr <= outer * outer && hole > inner * inner;
    }, &voxels);
    // Moved outward, the ball grows and the cavity shrinks: dS/dr = 8 pi (R - r).
    const double cubes = outer * outer * outer - inner * inner * inner, squares = outer * outer + inner * inner;
    const double smi = 6 * 8 * kPi * (outer - inner) * (4.0 / 3.0 * kPi * cubes) / std::pow(4 * kPi * squares, 2);
    cases.push_back({"hollow ball 16/8", mask, true, 3 * squares / cubes, 0.03, smi, 0.15});
  }
  // Two overlapping balls of radius R, centres D apart: each loses a cap of
  // height h = R - D/2, area 2 pi R h and volume pi h^2 (3R - h) / 3, and
  // the two meet in a crease.
  for (const std::array<double, 3>& ball : {std::array<double, 3>{{10, 12, 1}}, std::array<double, 3>{{10, 16, 1}},
                                           std::array<double, 3>{{8, 10, 1.6}}}) {
    const double r = ball[0], d = ball[1], h = r - d / 2, hz = ball[2];
    const unsigned nx = static_cast<unsigned>(std::ceil(2 * r + d)) + 6, n = static_cast<unsigned>(2 * r) + 6;
    const unsigned nz = static_cast<unsigned>(std::ceil((2 * r + 6) / hz));
    const double cy = n / 2 + 0.3, cz = nz * hz / 2 - 0.35, x0 = nx / 2.0 - d / 2 + 0.2;
    std::int64_t voxels = 0;
    auto mask = PaintedWorld({{nx, n, nz}}, {{1, 1, hz}}, [&](double x, double y, double z) {
      const double a = (x - x0) * (x - x0) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
      const double b = (x - x0 - d) * (x - x0 - d) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
      return a <= r * r || b <= r * r;
    }, &voxels);
    const double area = 2 * (4 * kPi * r * r - 2 * kPi * r * h);
    const double volume = 2 * (4.0 / 3.0 * kPi * r * r * r - kPi * h * h * (3 * r - h) / 3);
    char name[64];
    std::snprintf(name, sizeof name, "two balls r=%g %g apart, z spacing %g", r, d, hz);
    cases.push_back({name, mask, true, area / volume, 0.03});
  }
  const unsigned char colour[3] = {204, 0, 0};
  for (const Case& c : cases) {
    const auto shown = MeshWith(c.mask, c.closed, false, 3);  // the mesh command's default
    const auto shape = MeasureLabelShapeOfMask(shown, colour, c.mask, 1);
    EXPECT_NEAR(shape.surface / shape.volume / c.expected, 1.0, c.tolerance)
        << c.name << ": S " << shape.surface << " V " << shape.volume;
    if (!std::isnan(c.smi))
      EXPECT_NEAR(shape.smi, c.smi, c.smiTolerance) << c.name;
    // Whatever the shown mesh's smoothing, the same surface is measured.
    for (bool windowedSinc : {false, true}) {
      const auto again = MeasureLabelShapeOfMask(MeshWith(c.mask, c.closed, windowedSinc, windowedSinc ? 5 : 0), colour, c.mask, 1);
      EXPECT_NEAR(again.surface, shape.surface, 1e-9 * shape.surface) << c.name << windowedSinc;
      EXPECT_NEAR(again.volume, shape.volume, 1e-9 * shape.volume) << c.name;
      EXPECT_NEAR(again.smi, shape.smi, 1e-9) << c.name;
    }
  }
}

// A pack of 40 overlapping balls of radii 4 to 8 (world units), their
// centres drawn by a linear congruential sequence from `seed` in a cube of side 36
// held 10 units inside a grid of side 56, so that every ball lies inside it:
// an irregular body whose surface meets itself in concave creases, some 990
// units long at about a right angle in the first pack, wherever two balls
// overlap.
struct Ball3 {
  double c[3], r;
};
std::vector<Ball3> PackOfBalls(std::uint64_t seed)
{
  std::uint64_t state = seed;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
  };
  std::vector<Ball3> balls(40);
  for (Ball3& b : balls) {
    for (double& c : b.c)
      c = 10 + 36 * next();
    b.r = 4 + 4 * next();
  }
  return balls;
}

bool InPack(const std::vector<Ball3>& balls, const double p[3], std::size_t except = ~std::size_t{0})
{
  for (std::size_t i = 0; i < balls.size(); ++i) {
    if (i == except)
      continue;
    const Ball3& b = balls[i];
    const double d[3] = {p[0] - b.c[0], p[1] - b.c[1], p[2] - b.c[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= b.r * b.r)
      return true;
  }
  return false;
}

// The union's area: each sphere's share outside every other ball, sampled
// at 40,000 points of a Fibonacci spiral, which cover the sphere evenly.
double PackArea(const std::vector<Ball3>& balls)
{
  const int n = 40000;
  const double golden = kPi * (3 - std::sqrt(5.0));
  double area = 0;
  for (std::size_t i = 0; i < balls.size(); ++i) {
    const Ball3& b = balls[i];
    int outside = 0;
    for (int k = 0; k < n; ++k) {
      const double z = 1 - (2 * k + 1.0) / n, s = std::sqrt(1 - z * z), a = golden * k;
      const double p[3] = {b.c[0] + b.r * s * std::cos(a), b.c[1] + b.r * s * std::sin(a), b.c[2] + b.r * z};
      outside += InPack(balls, p, i) ? 0 : 1;
    }
    area += 4 * kPi * b.r * b.r * outside / n;
  }
  return area;
}

// The union's volume: points on a grid of a fifth of a unit, at the cells' centres.
double PackVolume(const std::vector<Ball3>& balls)
{
  const double step = 0.2;
  long inside = 0;
  for (double z = 0.5 * step; z < 56; z += step)
    for (double y = 0.5 * step; y < 56; y += step)
      for (double x = 0.5 * step; x < 56; x += step) {
        const double p[3] = {x, y, z};
        inside += InPack(balls, p) ? 1 : 0;
      }
  return inside * step * step * step;
}

TEST(MorphometryPhantoms, SurfaceOverVolumeOfAPackOfBallsWhereverTheyMeet)
{
  // BS/BV of the union against its area and volume worked out from the balls
  // themselves, for two packs, on cubic voxels of two sizes and on voxels up
  // to 2.5 times as deep as wide. A smoothing that rounds the creases loses
  // area in proportion to the voxel: 3 to 8 per cent here.
  const unsigned char colour[3] = {204, 0, 0};
  for (std::uint64_t seed : {20261228ULL, 1ULL}) {
    const auto balls = PackOfBalls(seed);
    const double area = PackArea(balls), volume = PackVolume(balls);
    for (const std::array<double, 3>& spacing :
         {std::array<double, 3>{{1, 1, 1}}, std::array<double, 3>{{1, 1, 2.5}},
          std::array<double, 3>{{0.5, 0.5, 0.5}}, std::array<double, 3>{{0.8, 1.2, 1.7}}}) {
      std::array<unsigned, 3> size{};
      for (std::size_t a = 0; a < 3; ++a)
        size[a] = static_cast<unsigned>(std::ceil(56 / spacing[a]));
      std::int64_t voxels = 0;
      auto mask = PaintedWorld(size, spacing, [&](double x, double y, double z) {
        const double p[3] = {x, y, z};
        return InPack(balls, p);
      }, &voxels);
      const auto shape = MeasureLabelShapeOfMask(MeshWith(mask, true, false, 3), colour, mask, 1);
      char name[80];
      std::snprintf(name, sizeof name, "pack %llu, spacing %g %g %g", static_cast<unsigned long long>(seed),
                    spacing[0], spacing[1], spacing[2]);
      EXPECT_NEAR(shape.surface / shape.volume / (area / volume), 1.0, 0.03)
          << name << ": S " << shape.surface << " of " << area << ", V " << shape.volume << " of " << volume;
    }
  }
}

TEST(MorphometryPhantoms, SurfaceOfAPlateAtAnyTilt)
{
  // A plate 6 units thick, tilted about y, through a grid it leaves by its
  // x faces, its surface cut open there: two faces of 40 / cos(tilt) by 20
  // between the border's voxel centres. The steps its voxels leave on a tilted
  // face are no crease: the area is the plane's. On voxels twice as deep as
  // wide, the smoothing leaves some of the long low steps of a slight tilt
  // (nearly 5 per cent at 10 degrees).
  struct Case {
    std::array<double, 3> spacing;
    double tolerance;
  };
  const unsigned char colour[3] = {204, 0, 0};
  for (const Case& c : {Case{{{1, 1, 1}}, 0.01}, Case{{{1, 1, 2}}, 0.05}})
    for (double degrees : {0.0, 10.0, 20.0, 30.0, 45.0}) {
      const double tilt = degrees * kPi / 180;
      std::int64_t voxels = 0;
      auto mask = PaintedWorld({{41, 21, static_cast<unsigned>(60 / c.spacing[2]) + 1}}, c.spacing,
                               [&](double x, double, double z) {
                                 return std::abs((x - 20.3) * std::sin(tilt) + (z - 30.2) * std::cos(tilt)) <= 3;
                               }, &voxels);
      const auto shape = MeasureLabelShapeOfMask(MeshWith(mask, false, false, 3), colour, mask, 1);
      EXPECT_NEAR(shape.surface / (2 * 40 * 20 / std::cos(tilt)), 1.0, c.tolerance)
          << degrees << " degrees, z spacing " << c.spacing[2];
    }
}

TEST(MorphometryPhantoms, Thickness)
{
  // The local thickness of a plate is its width and that of a rod or a ball
  // its diameter. The voxel model itself holds them to about half a voxel:
  // the expected values are the analytic widths, not a rule of the grid. The
  // slabs' faces lie on half-voxel planes, so their width is exact but for
  // the rims where they meet the grid's sides, which lower the mean of the
  // thicker ones by up to 2 per cent.
  struct Case {
    std::string name;
    Mask::Pointer mask;
    double expected, tolerance;
  };
  std::vector<Case> cases;
  for (unsigned w = 1; w <= 6; ++w)
    cases.push_back({"slab " + std::to_string(w), Slab(w), double(w), w <= 4 ? 1e-5 : 0.02 * w});
  for (double r : {3.0, 5.0})
    cases.push_back({"rod r=" + std::to_string(int(r)), Rod(r, 6 * static_cast<unsigned>(r)), 2 * r, 0.5});
  cases.push_back({"ball r=6", Ball(6), 12.0, 0.5});
  for (const Case& c : cases) {
    const auto t = morphometry::LocalThickness(c.mask, 1, true);
    EXPECT_NEAR(t.mean, c.expected, c.tolerance) << c.name;
  }
}

// Mean of the map over the label's voxels of slice z.
double SliceMean(const Mask* mask, const morphometry::ImageType* map, long z)
{
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  double sum = 0;
  int count = 0;
  for (long y = 0; y < static_cast<long>(size[1]); ++y)
    for (long x = 0; x < static_cast<long>(size[0]); ++x)
      if (mask->GetPixel({{x, y, z}}) == 1) {
        sum += map->GetPixel({{x, y, z}});
        ++count;
      }
  return count > 0 ? sum / count : std::nan("");
}

TEST(MorphometryPhantoms, ThicknessWhereverTheShapeLiesOnTheGrid)
{
  // Rods along z with their axes on a voxel centre, half way between two
  // centres and on a corner of four, at square and at tall voxels, and
  // plates whose faces fall anywhere between the voxel centres of an
  // anisotropic grid. The grid's border bounds every shape, so the ends of a
  // rod are capped: its diameter is read in its middle slice. Analytic
  // answers: the diameter 2r, and the width of the plate's voxels (the
  // number of layers its faces enclose times the spacing across it).
  struct Rod {
    double r, dx, dy;  // radius and offset of the axis from a voxel centre, in voxels
    double h, hz;      // spacing across and along the rod
  };
  const Rod rods[] = {
      {3.0, 0, 0, 1, 1},       {3.0, 0.5, 0, 1, 1},       {4.0, 0.5, 0, 1, 2},     {4.5, 0.25, 0.4, 1, 1},
      {6.0, 0.5, 0.5, 1, 1},   {6.0, 0.5, 0, 0.5, 1.5},   {8.0, 0.5, 0.25, 0.5, 1}, {10.0, 0.3, 0.1, 1, 3},
      {12.5, 0.5, 0.5, 1, 2},
  };
  for (const Rod& rod : rods) {
    const double r = rod.r * rod.h;  // world units
    const unsigned n = 2 * static_cast<unsigned>(std::ceil(rod.r)) + 6;
    const unsigned length = static_cast<unsigned>(std::ceil(6 * r / rod.hz)) + 4;
    auto mask = MakeMask({{n, n, length}}, {{rod.h, rod.h, rod.hz}});
    const double cx = n / 2 + rod.dx, cy = n / 2 + rod.dy;
    Paint(mask, [&](double x, double y, double) {
      return ((x - cx) * (x - cx) + (y - cy) * (y - cy)) * rod.h * rod.h <= r * r;
    });
    const auto t = morphometry::LocalThickness(mask, 1, true);
    const std::string name = "rod r=" + std::to_string(rod.r) + " at +" + std::to_string(rod.dx) + ",+" +
                             std::to_string(rod.dy) + " spacing " + std::to_string(rod.h);
    EXPECT_NEAR(SliceMean(mask, t.map, length / 2), 2 * r, 0.5 * rod.h) << name;
  }

  struct Plate {
    double from, width;  // faces along the plate's axis, in voxels
    double spacing;      // across the plate
  };
  const Plate plates[] = {{2.7, 4.6, 1.0}, {3.2, 4.6, 1.0}, {2.9, 3.0, 2.0}, {3.4, 5.9, 0.7}, {3.05, 1.4, 1.5}};
  for (const Plate& plate : plates)
    for (int axis = 0; axis < 3; ++axis) {
      // The plate across `axis`, the other two spacings 1 and 1.25.
      std::array<double, 3> spacing{{1.0, 1.25, 1.0}};
      spacing[static_cast<std::size_t>(axis)] = plate.spacing;
      if (axis == 1)
        spacing[0] = 1.25, spacing[2] = 1.0;
      std::array<unsigned, 3> size{{24, 24, 24}};
      size[static_cast<std::size_t>(axis)] = static_cast<unsigned>(plate.from + plate.width) + 4;
      auto mask = MakeMask({{size[0], size[1], size[2]}}, {{spacing[0], spacing[1], spacing[2]}});
      int layers = 0;
      for (long k = 0; k < static_cast<long>(size[static_cast<std::size_t>(axis)]); ++k)
        layers += k > plate.from && k < plate.from + plate.width ? 1 : 0;
      Paint(mask, [&](double x, double y, double z) {
        const double k = axis == 0 ? x : (axis == 1 ? y : z);
        return k > plate.from && k < plate.from + plate.width;
      });
      const auto t = morphometry::LocalThickness(mask, 1, true);
      const double expected = layers * plate.spacing;
      // In the plate's middle the width everywhere; its rims along the grid's
      // border lower the mean a little.
      long centre[3] = {12, 12, 12};
      centre[axis] = static_cast<long>(plate.from) + 1;
      EXPECT_NEAR(t.map->GetPixel({{centre[0], centre[1], centre[2]}}), expected, 1e-4)
          << "plate from " << plate.from << " axis " << axis;
      EXPECT_NEAR(t.mean, expected, 0.05 * expected) << "plate from " << plate.from << " axis " << axis;
    }
}

TEST(MorphometryPhantoms, ThicknessAndSpacingOfLayersAlongTheBorder)
{
  // Five plates 4 voxels thick with gaps of 8 across z: the first plate lies
  // on the grid's lower face and the last gap on its upper one. Each counts
  // once: thickness 4 and spacing 8 (the rims where the layers meet the
  // grid's sides lower the spacing's mean a little), and the same at a
  // spacing of 2.
  for (double spacing : {1.0, 2.0}) {
    auto mask = MakeMask({{30, 30, 60}}, {{spacing, spacing, spacing}});
    Paint(mask, [](double, double, double z) { return static_cast<int>(z) % 12 < 4; });
    const auto thickness = morphometry::LocalThickness(mask, 1, true);
    const auto gaps = morphometry::LocalThickness(mask, 1, false);
    EXPECT_NEAR(thickness.mean, 4 * spacing, 1e-4 * spacing) << spacing;
    EXPECT_NEAR(gaps.mean, 8 * spacing, 0.2 * spacing) << spacing;
    EXPECT_NEAR(thickness.map->GetPixel({{15, 15, 0}}), 4 * spacing, 1e-4);
    EXPECT_NEAR(gaps.map->GetPixel({{15, 15, 59}}), 8 * spacing, 1e-4);
  }
}

// Keeps the children of each dyadic box whose corner numbers are not listed:
// at every scale `kept` of the eight sub-boxes stay, so the boundary crosses
// kept^level boxes of each size, a dimension of log2(kept).
Mask::Pointer DyadicFractal(unsigned levels, const std::vector<int>& removed)
{
  const unsigned n = 1u << levels;
  auto mask = MakeMask({{n, n, n}});
  Paint(mask, [&](double xd, double yd, double zd) {
    const unsigned x = unsigned(xd), y = unsigned(yd), z = unsigned(zd);
    for (unsigned bit = 0; bit < levels; ++bit) {
      const int corner = ((x >> bit) & 1) | (((y >> bit) & 1) << 1) | (((z >> bit) & 1) << 2);
      for (int r : removed)
        if (corner == r)
          return false;
    }
    return true;
  });
  return mask;
}

// The Menger sponge of three levels in 27^3 voxels: dimension log 20 / log 3.
Mask::Pointer Sponge()
{
  auto mask = MakeMask({{27, 27, 27}});
  Paint(mask, [](double xd, double yd, double zd) {
    unsigned x = unsigned(xd), y = unsigned(yd), z = unsigned(zd);
    for (int level = 0; level < 3; ++level, x /= 3, y /= 3, z /= 3)
      if ((x % 3 == 1) + (y % 3 == 1) + (z % 3 == 1) >= 2)
        return false;
    return true;
  });
  return mask;
}

TEST(MorphometryPhantoms, FractalDimension)
{
  struct Case {
    const char* name;
    Mask::Pointer mask;
    double expected, tolerance;
  };
  const Case cases[] = {
      {"six of eight", DyadicFractal(5, {0, 7}), std::log2(6.0), 1e-9},
      {"five of eight", DyadicFractal(5, {0, 3, 5}), std::log2(5.0), 1e-9},
      // Boxes of edge 2^i do not follow the sponge's thirds.
      {"Menger sponge", Sponge(), std::log(20.0) / std::log(3.0), 0.15},
  };
  for (const Case& c : cases) {
    const double d = morphometry::FractalDimension(c.mask, 1);
    EXPECT_NEAR(d, c.expected, c.tolerance) << c.name;
  }
}

TEST(MorphometryPhantoms, MeanInterceptLengthAnisotropy)
{
  // Parallel plates of label 1 between plates of label 2, and independent
  // voxel noise, in one 48 x 48 slice.
  struct Case {
    std::string name;
    std::function<bool(long, long)> inLabel;
    double expected, tolerance;
  };
  std::srand(11);
  std::vector<char> noise(48 * 48);
  for (char& v : noise)
    v = std::rand() % 2;
  const std::vector<Case> cases = {
      {"plates of 2", [](long x, long) { return (x / 2) % 2 == 0; }, 1.0, 0.05},
      {"plates of 3", [](long x, long) { return (x / 3) % 2 == 0; }, 1.0, 0.05},
      {"plates of 4 along y", [](long, long y) { return (y / 4) % 2 == 0; }, 1.0, 0.05},
      {"noise", [&](long x, long y) { return noise[static_cast<size_t>(48 * y + x)] != 0; }, 0.0, 0.1},
  };
  for (const Case& c : cases) {
    auto mask = MakeMask({{48, 48, 1}});
    for (long y = 0; y < 48; ++y)
      for (long x = 0; x < 48; ++x)
        mask->SetPixel({{x, y, 0}}, c.inLabel(x, y) ? 1 : 2);
    const double da = mil::Anisotropy2D(mask, 1, 0).anisotropy;
    EXPECT_NEAR(da, c.expected, c.tolerance) << c.name;
  }
}

}  // namespace


