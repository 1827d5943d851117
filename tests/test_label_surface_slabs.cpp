// A label meshed slab by slab (as a label too large for the memory budget is)
// gives the surface that meshing it whole gives, closed across the seams.
#include "LabelSurface.h"
#include "MeshProcessing.h"
#include "Orientation.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <vtkIdList.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkQuadricDecimation.h>
#include <vtkSmoothPolyDataFilter.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using fixtures::Mask;

namespace {

// A hollow ellipsoid tilted against the grid, its centre between voxel
// centres, with a closed cavity inside and its tip cut by the grid's low x
// face, on an anisotropic grid stored from right to left (as an LAS file is)
// and then turned into the program's axis order, as opening it does. With
// `cap`, a second label of that value lies on one side of the shell's outer
// face, touching it.
Mask::Pointer TiltedHollowShell(unsigned char cap = 0)
{
  const unsigned size[3] = {34, 30, 40};
  auto stored = Mask::New();
  Mask::RegionType region;
  region.SetSize({{size[0], size[1], size[2]}});
  stored->SetRegions(region);
  const double spacing[3] = {0.6, 0.45, 0.8};
  stored->SetSpacing(spacing);
  const double origin[3] = {12.5, -4.0, 30.25};
  stored->SetOrigin(origin);
  Mask::DirectionType direction;
  direction.SetIdentity();
  direction[0][0] = -1;  // i runs toward -x
  stored->SetDirection(direction);
  stored->Allocate(true);
  // The shape's axes: turned by 30 degrees about z, then 20 about x.
  const double a = 30.0 * std::acos(-1.0) / 180.0, b = 20.0 * std::acos(-1.0) / 180.0;
  const double centre[3] = {20.3, 14.6, 19.7};  // in voxels of the stored grid
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x) {
        const double d[3] = {(x - centre[0]) * spacing[0], (y - centre[1]) * spacing[1], (z - centre[2]) * spacing[2]};
        const double u = std::cos(a) * d[0] + std::sin(a) * d[1];
        const double v0 = -std::sin(a) * d[0] + std::cos(a) * d[1];
        const double v = std::cos(b) * v0 + std::sin(b) * d[2];
        const double w = -std::sin(b) * v0 + std::cos(b) * d[2];
        const double r = std::sqrt((u / 13.0) * (u / 13.0) + (v / 5.5) * (v / 5.5) + (w / 12.0) * (w / 12.0));
        if (r < 1.0 && r >= 0.55)
          stored->SetPixel({{x, y, z}}, 3);
        else if (cap != 0 && r >= 1.0 && r < 1.3 && u > 3.0)
          stored->SetPixel({{x, y, z}}, cap);
      }
  return OrientToIdentity<Mask>(stored);
}

vtkSmartPointer<vtkLookupTable> Table()
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(256);
  table->Build();
  return table;
}

vtkSmartPointer<vtkPolyData> Build(Mask* mask, const LabelSurfaceSettings& s)
{
  MeshProcessing processing;
  auto table = Table();
  return BuildLabelSurface(processing, mask, 3, SurfaceKind::Label, s, table, nullptr);
}

// The merged surface of every label: the background's surface, coloured by
// the labels.
vtkSmartPointer<vtkPolyData> BuildMerged(Mask* mask, const LabelSurfaceSettings& s)
{
  MeshProcessing processing;
  auto table = Table();
  return BuildLabelSurface(processing, mask, 0, SurfaceKind::Merged, s, table, nullptr, mask);
}

// The all-label surfaces by label.
std::map<int, vtkSmartPointer<vtkPolyData>> BuildAll(Mask* mask, const LabelSurfaceSettings& s)
{
  auto table = Table();
  std::map<int, vtkSmartPointer<vtkPolyData>> surfaces;
  for (const auto& built : BuildAllLabelSurfaces(mask, s, table, nullptr))
    surfaces[built.label] = built.surface;
  return surfaces;
}

struct Measures {
  double area = 0, volume = 0;
};

// Area and enclosed volume (divergence theorem) of a surface of triangles.
Measures MeasuresOf(vtkPolyData* mesh)
{
  Measures m;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    if (ids->GetNumberOfIds() != 3)
      continue;  // a triangle the clean took to a line: no area
    double p[3][3];
    for (int k = 0; k < 3; ++k)
      mesh->GetPoint(ids->GetId(k), p[k]);
    const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    m.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    m.volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                 p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
                6.0;
  }
  return m;
}

// Each edge of the triangles, by its two point ids, and how many triangles
// run along it in each direction. The points of a surface whose normals are
// split at its edges have copies: each counts as the first point at its place.
std::map<std::pair<vtkIdType, vtkIdType>, std::pair<int, int>> EdgeUses(vtkPolyData* mesh)
{
  std::map<std::array<double, 3>, vtkIdType> firstAt;
  std::vector<vtkIdType> same(static_cast<std::size_t>(mesh->GetNumberOfPoints()));
  for (vtkIdType p = 0; p < mesh->GetNumberOfPoints(); ++p) {
    std::array<double, 3> x{};
    mesh->GetPoint(p, x.data());
    same[static_cast<std::size_t>(p)] = firstAt.emplace(x, p).first->second;
  }
  std::map<std::pair<vtkIdType, vtkIdType>, std::pair<int, int>> uses;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    const int n = static_cast<int>(ids->GetNumberOfIds());
    for (int k = 0; k < n && n == 3; ++k) {
      const vtkIdType p = same[static_cast<std::size_t>(ids->GetId(k))],
                      q = same[static_cast<std::size_t>(ids->GetId((k + 1) % n))];
      auto& use = uses[{std::min(p, q), std::max(p, q)}];
      (p < q ? use.first : use.second) += 1;
    }
  }
  return uses;
}

// Closed and consistently turned: every edge has one triangle running along
// it each way.
void ExpectClosed(vtkPolyData* mesh, const std::string& where)
{
  int bad = 0;
  for (const auto& [edge, use] : EdgeUses(mesh))
    if (use.first != 1 || use.second != 1)
      ++bad;
  EXPECT_EQ(bad, 0) << where;
}

// No hole: no edge that one triangle alone runs along. (A decimation that
// gathers points may fold a thin part onto itself, so that more than two
// triangles share an edge; it leaves no rim.)
void ExpectNoRim(vtkPolyData* mesh, const std::string& where)
{
  int rims = 0;
  for (const auto& [edge, use] : EdgeUses(mesh))
    if (use.first + use.second == 1)
      ++rims;
  EXPECT_EQ(rims, 0) << where;
}

// The same cells, point for point, and the same points to 1e-5 of a voxel.
void ExpectSameCellsAndPoints(vtkPolyData* whole, vtkPolyData* slabbed, const Mask* mask, const std::string& where)
{
  ASSERT_EQ(slabbed->GetNumberOfPoints(), whole->GetNumberOfPoints()) << where;
  ASSERT_EQ(slabbed->GetNumberOfCells(), whole->GetNumberOfCells()) << where;
  auto wi = vtkSmartPointer<vtkIdList>::New(), si = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType cell = 0; cell < whole->GetNumberOfCells(); ++cell) {
    whole->GetCellPoints(cell, wi);
    slabbed->GetCellPoints(cell, si);
    ASSERT_EQ(si->GetNumberOfIds(), wi->GetNumberOfIds()) << where;
    for (vtkIdType k = 0; k < wi->GetNumberOfIds(); ++k)
      ASSERT_EQ(si->GetId(k), wi->GetId(k)) << where << " cell " << cell;
  }
  for (vtkIdType p = 0; p < whole->GetNumberOfPoints(); ++p) {
    double w[3], q[3];
    whole->GetPoint(p, w);
    slabbed->GetPoint(p, q);
    for (int d = 0; d < 3; ++d)
      ASSERT_NEAR(q[d], w[d], 1e-5 * mask->GetSpacing()[d]) << where << " point " << p;
  }
}

}  // namespace

// The slabs give the whole surface's triangles in its order, its points in
// its order and within a hundred-thousandth of a voxel; its area and volume
// to a millionth. Thin slabs (fewer layers than the halo) and thick ones,
// and the settings that change the smoothing.
TEST(LabelSurfaceSlabs, SlabsGiveTheWholeSurface)
{
  auto mask = TiltedHollowShell();
  ASSERT_EQ(mask->GetDirection()[0][0], 1.0);
  struct Case {
    const char* name;
    LabelSurfaceSettings settings;
  };
  std::vector<Case> cases(5);
  cases[0].name = "defaults";
  cases[1].name = "six passes, relaxation 0.5";
  cases[1].settings.iterations = 6;
  cases[1].settings.relaxation = 0.5;
  cases[2].name = "open at the border, no pinning";
  cases[2].settings.addBoundary = false;
  cases[2].settings.keepBoundary = false;
  cases[3].name = "windowed sinc, which builds whole";
  cases[3].settings.windowedSinc = true;
  cases[3].settings.relaxation = 0.1;
  cases[4].name = "no smoothing";
  cases[4].settings.iterations = 0;
  for (const Case& c : cases) {
    const auto whole = Build(mask, c.settings);
    ASSERT_GT(whole->GetNumberOfCells(), 1000) << c.name;
    const Measures expected = MeasuresOf(whole);
    for (const long layers : {3L, 7L, 16L}) {
      LabelSurfaceSettings s = c.settings;
      s.slabLayers = layers;
      const auto slabbed = Build(mask, s);
      const std::string where = std::string(c.name) + ", slabs of " + std::to_string(layers);
      const Measures got = MeasuresOf(slabbed);
      EXPECT_NEAR(got.area, expected.area, 1e-6 * expected.area) << where;
      EXPECT_NEAR(got.volume, expected.volume, 1e-6 * std::fabs(expected.volume)) << where;
      // Unsmoothed, the pinning lays some points of the rim onto others: the
      // whole build's clean keeps their folded triangles as lines, the slabs
      // drop them, which leaves the area and the volume as they are.
      if (c.settings.iterations == 0)
        continue;
      ExpectSameCellsAndPoints(whole, slabbed, mask, where);
      if (HasFatalFailure())
        return;
      if (c.settings.addBoundary)
        ExpectClosed(slabbed, where);
      ASSERT_NE(slabbed->GetPointData()->GetNormals(), nullptr) << where;
      ASSERT_NE(slabbed->GetPointData()->GetArray("Colors"), nullptr) << where;
    }
  }
}

// A budget that holds the whole build leaves the surface as it was; one that
// holds less than the surface makes a decimated one, still without a hole
// across the seams and enclosing nearly the same volume.
TEST(LabelSurfaceSlabs, BudgetDecidesSlabsAndDecimation)
{
  auto mask = TiltedHollowShell();
  const LabelSurfaceSettings plain;
  const auto whole = Build(mask, plain);
  const auto triangles = static_cast<std::uint64_t>(whole->GetNumberOfCells());
  const Measures expected = MeasuresOf(whole);
  ASSERT_GT(expected.volume, 0);

  LabelSurfaceSettings roomy = plain;
  roomy.memoryBudget = 1000 * triangles;
  const auto same = Build(mask, roomy);
  ASSERT_EQ(same->GetNumberOfPoints(), whole->GetNumberOfPoints());
  for (vtkIdType p = 0; p < whole->GetNumberOfPoints(); ++p)
    for (int d = 0; d < 3; ++d)
      ASSERT_EQ(same->GetPoint(p)[d], whole->GetPoint(p)[d]) << p;

  for (const long layers : {0L, 6L}) {
    LabelSurfaceSettings tight = plain;
    // About half the surface's own bytes: the build keeps about a third of its triangles.
    tight.memoryBudget = 28 * triangles;
    tight.slabLayers = layers;
    const std::string where = layers == 0 ? "slabs of the budget" : "slabs of 6 layers";
    const auto small = Build(mask, tight);
    EXPECT_LT(small->GetNumberOfCells(), static_cast<vtkIdType>(0.5 * static_cast<double>(triangles))) << where;
    EXPECT_GT(small->GetNumberOfCells(), static_cast<vtkIdType>(0.1 * static_cast<double>(triangles))) << where;
    ExpectNoRim(small, where);
    const Measures got = MeasuresOf(small);
    EXPECT_NEAR(got.volume, expected.volume, 0.03 * expected.volume) << where;
    EXPECT_NEAR(got.area, expected.area, 0.05 * expected.area) << where;
  }
}

// Told its steps, a slab build tells each part; an answer "stop" at a part
// leaves no surface and the filters as they were.
TEST(LabelSurfaceSlabs, SlabBuildToldByPartsAndCancelled)
{
  auto mask = TiltedHollowShell();
  LabelSurfaceSettings s;
  s.slabLayers = 8;
  auto table = Table();
  std::vector<std::string> told;
  int range = 0;
  MeshProcessing processing;
  const auto surface = BuildLabelSurface(
      processing, mask, 3, SurfaceKind::Label, s, table, nullptr, nullptr,
      [&](int, int steps, const char* what) {
        told.emplace_back(what);
        range = steps;
      },
      [] { return true; });
  ASSERT_TRUE(surface);
  // The label spans some thirty layers of cubes: parts of eight or fewer.
  int parts = 0;
  for (const std::string& what : told)
    parts += what.rfind("Meshing the label (part ", 0) == 0 ? 1 : 0;
  EXPECT_GE(parts, 3);
  EXPECT_EQ(range, 1 + parts + 2);
  EXPECT_EQ(told.back(), "Finishing the surface...");

  SurfaceFilters untouched;
  int asked = 0;
  bool stopped = false;
  EXPECT_FALSE(BuildLabelSurface(
      processing, mask, 3, SurfaceKind::Label, s, table, &untouched, nullptr,
      [&](int, int, const char* what) { stopped = stopped || std::string(what).find("part 2") != std::string::npos; },
      [&] { return ++asked, !stopped; }));
  EXPECT_FALSE(untouched.smoothing);
}

namespace {

// The slab build's surface is the whole build's: the same triangles of the
// same point ids, the points within a hundred-thousandth of a voxel, the
// same colours, area and volume to a millionth, and closed where the whole
// one is closed.
void ExpectSameAsWhole(vtkPolyData* whole, vtkPolyData* slabbed, const Mask* mask, bool closed,
                       const std::string& where)
{
  ASSERT_GT(whole->GetNumberOfCells(), 100) << where;
  const Measures expected = MeasuresOf(whole), got = MeasuresOf(slabbed);
  EXPECT_NEAR(got.area, expected.area, 1e-6 * expected.area) << where;
  EXPECT_NEAR(got.volume, expected.volume, 1e-6 * std::fabs(expected.volume)) << where;
  ExpectSameCellsAndPoints(whole, slabbed, mask, where);
  if (::testing::Test::HasFatalFailure())
    return;
  vtkDataArray* wc = whole->GetPointData()->GetArray("Colors");
  vtkDataArray* sc = slabbed->GetPointData()->GetArray("Colors");
  ASSERT_NE(wc, nullptr) << where;
  ASSERT_NE(sc, nullptr) << where;
  int recoloured = 0;
  for (vtkIdType p = 0; p < whole->GetNumberOfPoints(); ++p)
    for (int c = 0; c < 3; ++c)
      recoloured += wc->GetComponent(p, c) != sc->GetComponent(p, c) ? 1 : 0;
  EXPECT_EQ(recoloured, 0) << where;
  ASSERT_NE(slabbed->GetPointData()->GetNormals(), nullptr) << where;
  if (closed)
    ExpectClosed(slabbed, where);
}

}  // namespace

// The all-label and the merged surfaces built in slabs are those built whole,
// on two labels that touch, one of them a tilted hollow shell cut by the
// grid's face: per label, and merged with the labels' colours and no wall
// between them. Thin and thick slabs, and the settings that change the
// smoothing and the border.
TEST(LabelSurfaceSlabs, AllLabelAndMergedSlabsGiveTheWholeSurfaces)
{
  auto mask = TiltedHollowShell(5);
  ASSERT_EQ(mask->GetDirection()[0][0], 1.0);
  struct Case {
    const char* name;
    LabelSurfaceSettings settings;
  };
  std::vector<Case> cases(3);
  cases[0].name = "defaults";
  cases[1].name = "six passes, relaxation 0.5";
  cases[1].settings.iterations = 6;
  cases[1].settings.relaxation = 0.5;
  cases[2].name = "open at the border, no pinning";
  cases[2].settings.addBoundary = false;
  cases[2].settings.keepBoundary = false;
  for (const Case& c : cases) {
    const auto wholeAll = BuildAll(mask, c.settings);
    ASSERT_EQ(wholeAll.size(), 2u) << c.name;
    const auto wholeMerged = BuildMerged(mask, c.settings);
    // The merged surface has no wall between the labels: less area than
    // theirs together.
    EXPECT_LT(MeasuresOf(wholeMerged).area, MeasuresOf(wholeAll.at(3)).area + MeasuresOf(wholeAll.at(5)).area) << c.name;
    for (const long layers : {3L, 7L, 16L}) {
      LabelSurfaceSettings s = c.settings;
      s.slabLayers = layers;
      const std::string where = std::string(c.name) + ", slabs of " + std::to_string(layers);
      const auto slabbedAll = BuildAll(mask, s);
      ASSERT_EQ(slabbedAll.size(), 2u) << where;
      for (const auto& [label, whole] : wholeAll)
        ExpectSameAsWhole(whole, slabbedAll.at(label), mask, c.settings.addBoundary,
                          where + ", label " + std::to_string(label));
      ExpectSameAsWhole(wholeMerged, BuildMerged(mask, s), mask, c.settings.addBoundary, where + ", merged");
    }
  }
}

// A budget below what the all-label and the merged surfaces take makes them
// decimated, still without a hole across the seams and enclosing nearly the
// same volume; the shares of the labels keep their proportion.
TEST(LabelSurfaceSlabs, BudgetDecimatesAllLabelAndMergedSurfaces)
{
  auto mask = TiltedHollowShell(5);
  const LabelSurfaceSettings plain;
  const auto wholeAll = BuildAll(mask, plain);
  const auto wholeMerged = BuildMerged(mask, plain);
  std::uint64_t triangles = 0;
  for (const auto& [label, surface] : wholeAll)
    triangles += static_cast<std::uint64_t>(surface->GetNumberOfCells());
  LabelSurfaceSettings tight = plain;
  // About four fifths of the surfaces' own bytes: they keep about two fifths of their triangles.
  tight.memoryBudget = 48 * triangles;
  const auto smallAll = BuildAll(mask, tight);
  ASSERT_EQ(smallAll.size(), 2u);
  for (const auto& [label, whole] : wholeAll) {
    const std::string where = "label " + std::to_string(label);
    const auto& small = smallAll.at(label);
    const double kept = static_cast<double>(small->GetNumberOfCells()) / static_cast<double>(whole->GetNumberOfCells());
    EXPECT_LT(kept, 0.5) << where;
    EXPECT_GT(kept, 0.03) << where;
    ExpectNoRim(small, where);
    // Gathering points pulls a surface in by about a box's width: more so
    // for the thin cap, whose surface is mostly curved.
    const double within = label == 5 ? 0.15 : 0.05;
    EXPECT_NEAR(MeasuresOf(small).volume, MeasuresOf(whole).volume, within * MeasuresOf(whole).volume) << where;
  }
  const auto smallMerged = BuildMerged(mask, tight);
  EXPECT_LT(smallMerged->GetNumberOfCells(), wholeMerged->GetNumberOfCells() / 2);
  EXPECT_GT(smallMerged->GetNumberOfCells(), wholeMerged->GetNumberOfCells() / 30);
  ExpectNoRim(smallMerged, "merged");
  EXPECT_NEAR(MeasuresOf(smallMerged).volume, MeasuresOf(wholeMerged).volume, 0.12 * MeasuresOf(wholeMerged).volume);
}

// Within one budget the all-label and the merged builds keep about as many
// triangles of a label as the one-label build: their finishing takes little
// more memory than its.
TEST(LabelSurfaceSlabs, OneBudgetKeepsAboutAsManyTrianglesWhateverTheCommand)
{
  auto mask = TiltedHollowShell();
  const LabelSurfaceSettings plain;
  const auto triangles = static_cast<std::uint64_t>(Build(mask, plain)->GetNumberOfCells());
  LabelSurfaceSettings tight = plain;
  tight.memoryBudget = 28 * triangles;
  const auto one = static_cast<double>(Build(mask, tight)->GetNumberOfCells());
  ASSERT_LT(one, 0.5 * static_cast<double>(triangles));
  const auto all = BuildAll(mask, tight);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_GT(static_cast<double>(all.at(3)->GetNumberOfCells()), 0.7 * one);
  EXPECT_GT(static_cast<double>(BuildMerged(mask, tight)->GetNumberOfCells()), 0.7 * one);
}

// The all-label and the merged builds in slabs tell their parts as they go;
// an answer "stop" at a part leaves nothing built and the filters as they were.
TEST(LabelSurfaceSlabs, AllLabelAndMergedSlabBuildsToldByPartsAndCancelled)
{
  auto mask = TiltedHollowShell(5);
  LabelSurfaceSettings s;
  s.slabLayers = 8;
  auto table = Table();
  for (const bool merged : {false, true}) {
    const std::string where = merged ? "merged" : "all labels";
    auto build = [&](SurfaceFilters* filters, const SurfaceProgress& progress, const std::function<bool()>& keepGoing) {
      std::vector<vtkSmartPointer<vtkPolyData>> surfaces;
      if (merged) {
        MeshProcessing processing;
        if (auto surface = BuildLabelSurface(processing, mask, 0, SurfaceKind::Merged, s, table, filters, mask,
                                             progress, keepGoing))
          surfaces.push_back(surface);
      } else {
        for (const auto& built : BuildAllLabelSurfaces(mask, s, table, filters, progress, keepGoing))
          surfaces.push_back(built.surface);
      }
      return surfaces;
    };
    std::vector<std::string> told;
    const auto surfaces = build(nullptr, [&](int, int, const char* what) { told.emplace_back(what); }, [] { return true; });
    ASSERT_EQ(surfaces.size(), merged ? 1u : 2u) << where;
    int parts = 0;
    for (const std::string& what : told)
      parts += what.find("part 2 of ") != std::string::npos ? 1 : 0;
    EXPECT_GE(parts, 1) << where;

    SurfaceFilters untouched;
    bool stopped = false;
    const auto none = build(
        &untouched,
        [&](int, int, const char* what) { stopped = stopped || std::string(what).find("part 2 of ") != std::string::npos; },
        [&] { return !stopped; });
    EXPECT_TRUE(stopped) << where;
    EXPECT_TRUE(none.empty()) << where;
    EXPECT_FALSE(untouched.smoothing) << where;
  }
}

// The budget of a build: what keeps the process within twice the float
// volume, never below the floor that still gives a small volume its whole
// mesh, and never above what the system can give less its reserve.
TEST(LabelSurfaceSlabs, MemoryBudgetRule)
{
  constexpr std::uint64_t MB = 1ull << 20, GB = 1ull << 30;
  constexpr std::uint64_t edge512 = 512ull * 512 * 512, edge1024 = 1024ull * 1024 * 1024;
  struct Case {
    const char* name;
    std::uint64_t voxels, resident, available, expected;
  };
  const Case cases[] = {
      // 512^3: float volume 512 MB, twice that 1024 MB; 700 MB held leaves 324 MB.
      {"512^3, volume and mask held", edge512, 700 * MB, 16 * GB, 324 * MB},
      // 1024^3: twice the float volume 8 GB; 5.5 GB held leaves 2.5 GB.
      {"1024^3, volume and mask held", edge1024, 5632 * MB, 16 * GB, 2560 * MB},
      // The same with only 2 GB left to the system: 2 GB less the 512 MB reserve.
      {"1024^3, little available", edge1024, 5632 * MB, 2 * GB, 1536 * MB},
      // 64^3: float volume 1 MB; the program alone holds more than twice it: the floor.
      {"64^3, the floor", 64ull * 64 * 64, 300 * MB, 16 * GB, 256 * MB},
      // Held already more than twice the volume: the floor.
      {"512^3, more held than twice", edge512, 1500 * MB, 16 * GB, 256 * MB},
      // The floor, but the system has only 600 MB: 88 MB.
      {"floor above what is available", edge512, 1500 * MB, 600 * MB, 88 * MB},
      // Less available than the reserve: 1 byte, so that the build decimates all it can.
      {"less than the reserve", edge1024, 1 * GB, 100 * MB, 1},
      // Unknown available memory: no limit.
      {"available unknown", edge1024, 1 * GB, 0, 0},
      // No volume: the floor.
      {"no volume", 0, 200 * MB, 8 * GB, 256 * MB},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeshMemoryBudget(c.voxels, c.resident, c.available), c.expected) << c.name;
}
