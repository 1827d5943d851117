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

#include <cmath>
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

// The label's surface as the mesh command makes it (its default smoothing),
// left open where the label meets the grid border; coloured by label 1.
vtkSmartPointer<vtkPolyData> CommandMesh(Mask* mask)
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(256);
  table->Build();
  table->SetTableValue(1, 1.0, 0.0, 0.0, 1.0);  // 204, 0, 0 on the surface
  LabelSurfaceSettings settings;
  settings.addBoundary = false;
  MeshProcessing processing;
  return BuildLabelSurface(processing, mask, 1, SurfaceKind::Label, settings, table, nullptr);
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
  }
  // A mesh with none of the label's colour has no share to measure.
  const unsigned char other[3] = {0, 204, 0};
  auto ball = Ball(4);
  EXPECT_TRUE(std::isnan(MeasureLabelShape(ColouredMesh(ball, other), colour, ball, 1).smi));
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

TEST(MorphometryPhantoms, Thickness)
{
  // Spheres are centred on voxel centres and reach to the nearest voxel
  // centre outside. The medial plane of a slab of even width lies between
  // voxels and is measured exactly; that of an odd width lies on voxel
  // centres, half a voxel deeper than the surface on each side: one voxel more.
  // The centre of a rod or ball of radius r reaches the outside voxel centre at
  // sqrt(r^2 + 1), a diameter 0.2 to 0.3 above 2 r.
  struct Case {
    std::string name;
    Mask::Pointer mask;
    double expected, tolerance;
  };
  std::vector<Case> cases;
  for (unsigned w = 1; w <= 6; ++w)
    cases.push_back({"slab " + std::to_string(w), Slab(w), double(w + w % 2), 1e-5});
  for (double r : {3.0, 5.0})
    cases.push_back({"rod r=" + std::to_string(int(r)), Rod(r, 6), 2 * r, 0.35});
  cases.push_back({"ball r=6", Ball(6), 12.0, 0.35});
  for (const Case& c : cases) {
    const auto t = morphometry::LocalThickness(c.mask, 1, true);
    EXPECT_NEAR(t.mean, c.expected, c.tolerance) << c.name;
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

