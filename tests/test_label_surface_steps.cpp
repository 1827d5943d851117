#include "LabelSurfaceSteps.h"
#include "MeshProcessing.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkDiscreteMarchingCubes.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

using fixtures::Box;
using fixtures::MakeMask;
using fixtures::Mask;

namespace {

// The raw extraction of one label, as the pipeline starts from it.
vtkSmartPointer<vtkPolyData> Extracted(Mask* mask, int label, bool closeAtBorder)
{
  MeshProcessing processing;
  processing.extractionNormals = false;
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  processing.Mesh(mask, mesh, label, closeAtBorder);
  return mesh;
}

// A label around a closed cavity, one face on the grid's border, on an
// anisotropic grid away from the origin.
Mask::Pointer HollowMask()
{
  auto mask = MakeMask({{14, 12, 11}}, {{0.5, 0.75, 1.25}}, {{-3, 2, 7}});
  Box(mask, {{0, 2, 1}}, {{10, 9, 8}}, 1);
  Box(mask, {{3, 4, 3}}, {{7, 6, 5}}, 0);
  return mask;
}

// A seeded half-filled random label: many of the ambiguous cube cases, thin
// parts and holes.
Mask::Pointer NoiseMask()
{
  auto mask = MakeMask({{12, 11, 10}}, {{1, 0.5, 2}}, {{1, -4, 0.5}});
  std::mt19937 random(7);
  std::bernoulli_distribution in(0.45);
  unsigned char* v = mask->GetBufferPointer();
  for (std::size_t i = 0; i < mask->GetBufferedRegion().GetNumberOfPixels(); ++i)
    v[i] = in(random) ? 1 : 0;
  return mask;
}

vtkSmartPointer<vtkPolyData> WithDoublePoints(vtkPolyData* mesh)
{
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(mesh);
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(mesh->GetNumberOfPoints());
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
    points->SetPoint(i, mesh->GetPoint(i));
  copy->SetPoints(points);
  return copy;
}

// The same cells with their ids held in 32 bits, which the smoothing copies
// where it reads 64-bit ids in place.
vtkSmartPointer<vtkPolyData> With32BitCells(vtkPolyData* mesh)
{
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(mesh);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->DeepCopy(mesh->GetPolys());
  cells->ConvertTo32BitStorage();  // small ids: it cannot fail
  copy->SetPolys(cells);
  return copy;
}

struct Meshes {
  std::string name;
  vtkSmartPointer<vtkPolyData> mesh;
};

std::vector<Meshes> TestMeshes()
{
  auto hollow = HollowMask();
  auto noise = NoiseMask();
  std::vector<Meshes> meshes;
  meshes.push_back({"hollow, closed at the border", Extracted(hollow, 1, true)});
  meshes.push_back({"hollow, open at the border", Extracted(hollow, 1, false)});
  meshes.push_back({"noise, open at the border", Extracted(noise, 1, false)});
  meshes.push_back({"hollow in double precision", WithDoublePoints(Extracted(hollow, 1, true))});
  return meshes;
}

// Equal but for the last `ulps` bits of single precision (by default where
// the smoothing filter adds up the offsets in another order).
void ExpectSamePoints(vtkPolyData* expected, vtkPolyData* actual, const std::string& where, double ulps = 16)
{
  ASSERT_EQ(actual->GetNumberOfPoints(), expected->GetNumberOfPoints()) << where;
  for (vtkIdType i = 0; i < expected->GetNumberOfPoints(); ++i) {
    double e[3], a[3];
    expected->GetPoint(i, e);
    actual->GetPoint(i, a);
    for (int d = 0; d < 3; ++d)
      ASSERT_NEAR(a[d], e[d], ulps * FLT_EPSILON * std::max(1.0, std::fabs(e[d]))) << where << " point " << i;
  }
}

void ExpectSameCells(vtkPolyData* expected, vtkPolyData* actual, const std::string& where)
{
  ASSERT_EQ(actual->GetNumberOfCells(), expected->GetNumberOfCells()) << where;
  auto e = vtkSmartPointer<vtkIdList>::New(), a = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < expected->GetNumberOfCells(); ++c) {
    expected->GetCellPoints(c, e);
    actual->GetCellPoints(c, a);
    ASSERT_EQ(a->GetNumberOfIds(), e->GetNumberOfIds()) << where << " cell " << c;
    for (vtkIdType k = 0; k < e->GetNumberOfIds(); ++k)
      ASSERT_EQ(a->GetId(k), e->GetId(k)) << where << " cell " << c;
  }
}

double LargestMove(vtkPolyData* from, vtkPolyData* to)
{
  double largest = 0;
  for (vtkIdType i = 0; i < from->GetNumberOfPoints(); ++i) {
    double a[3], b[3];
    from->GetPoint(i, a);
    to->GetPoint(i, b);
    for (int d = 0; d < 3; ++d)
      largest = std::max(largest, std::fabs(a[d] - b[d]));
  }
  return largest;
}

vtkSmartPointer<vtkPolyData> Triangles(const std::vector<std::array<double, 3>>& points,
                                       const std::vector<std::array<vtkIdType, 3>>& triangles)
{
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  auto p = vtkSmartPointer<vtkPoints>::New();
  for (const auto& point : points)
    p->InsertNextPoint(point.data());
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& t : triangles)
    cells->InsertNextCell(3, t.data());
  mesh->SetPoints(p);
  mesh->SetPolys(cells);
  return mesh;
}

}  // namespace

TEST(LabelSurfaceSteps, SmoothingGivesTheFiltersPoints)
{
  struct Case {
    const char* name;
    LaplacianSettings settings;
  };
  std::vector<Case> cases(5);
  cases[0].name = "one pinned pass";
  cases[0].settings.featureEdgeSmoothing = true;
  cases[0].settings.featureAngle = 180;
  cases[0].settings.edgeAngle = 180;
  cases[1] = cases[0];
  cases[1].name = "one pass, borders held";
  cases[1].settings.boundarySmoothing = false;
  cases[2].name = "five passes, relaxation 0.3, no feature edges";
  cases[2].settings.iterations = 5;
  cases[2].settings.relaxation = 0.3;
  cases[3].name = "feature and edge angles that fix vertices";
  cases[3].settings.iterations = 2;
  cases[3].settings.relaxation = 0.7;
  cases[3].settings.featureEdgeSmoothing = true;
  cases[3].settings.featureAngle = 60;
  cases[3].settings.edgeAngle = 20;
  cases[4].name = "three passes, all labels";
  cases[4].settings = cases[0].settings;
  cases[4].settings.iterations = 3;
  for (const Meshes& m : TestMeshes()) {
    ASSERT_GT(m.mesh->GetNumberOfPolys(), 100) << m.name;
    for (const Case& c : cases) {
      const std::string where = m.name + ", " + c.name;
      auto filter = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
      filter->SetInputData(m.mesh);
      filter->SetNumberOfIterations(c.settings.iterations);
      filter->SetRelaxationFactor(c.settings.relaxation);
      filter->SetBoundarySmoothing(c.settings.boundarySmoothing);
      filter->SetFeatureEdgeSmoothing(c.settings.featureEdgeSmoothing);
      filter->SetFeatureAngle(c.settings.featureAngle);
      filter->SetEdgeAngle(c.settings.edgeAngle);
      filter->Update();
      const auto smoothed = SmoothTriangles(m.mesh, c.settings, 3);
      ASSERT_TRUE(smoothed) << where;
      ASSERT_GT(LargestMove(m.mesh, filter->GetOutput()), 0.05) << where;
      EXPECT_EQ(smoothed->GetPoints()->GetDataType(), m.mesh->GetPoints()->GetDataType()) << where;
      ExpectSamePoints(filter->GetOutput(), smoothed, where);
      ExpectSameCells(filter->GetOutput(), smoothed, where);
      // The same cells with 32-bit ids give the same points (the filter's own
      // come from the 64-bit cells: on 32-bit ones it moves other points).
      const auto from32 = SmoothTriangles(With32BitCells(m.mesh), c.settings, 3);
      ASSERT_TRUE(from32) << where;
      ExpectSamePoints(filter->GetOutput(), from32, where + ", 32-bit cell ids");
    }
  }
}

// Passes one at a time with some points put back between them, as the
// pinned smoothing runs: one analysis of the cells for all passes gives the
// filter's points pass by pass, its feature edges found anew from each
// pass's points; a surface whose cells are not those analysed is analysed
// afresh.
TEST(LabelSurfaceSteps, PassesSharingTheCellAnalysisGiveTheFiltersPoints)
{
  struct Case {
    const char* name;
    LaplacianSettings settings;
  };
  std::vector<Case> cases(2);
  cases[0].name = "pinned passes";
  cases[0].settings.featureEdgeSmoothing = true;
  cases[0].settings.featureAngle = 180;
  cases[0].settings.edgeAngle = 180;
  cases[1].name = "feature and edge angles that fix vertices";
  cases[1].settings.relaxation = 0.7;
  cases[1].settings.featureEdgeSmoothing = true;
  cases[1].settings.featureAngle = 60;
  cases[1].settings.edgeAngle = 20;
  for (const Meshes& m : TestMeshes()) {
    // The same points with the last tenth of the triangles gone, in cells of its own.
    auto torn = vtkSmartPointer<vtkPolyData>::New();
    torn->DeepCopy(m.mesh);
    auto kept = vtkSmartPointer<vtkCellArray>::New();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < m.mesh->GetNumberOfCells() * 9 / 10; ++c) {
      m.mesh->GetCellPoints(c, ids);
      kept->InsertNextCell(ids);
    }
    torn->SetPolys(kept);
    const auto analysis = AnalyseSmoothingCells(m.mesh, 3);
    ASSERT_TRUE(analysis) << m.name;
    for (vtkPolyData* surface : {m.mesh.GetPointer(), torn.GetPointer()})
      for (const Case& c : cases) {
        const std::string where = m.name + ", " + c.name + (surface == torn ? ", torn" : "");
        // Neither the filter nor SmoothTriangles moves its input's points.
        vtkSmartPointer<vtkPolyData> ours = surface, theirs = surface;
        // Every seventh point goes back where it started after each pass.
        auto putBack = [&](vtkPolyData* moved) {
          for (vtkIdType i = 0; i < moved->GetNumberOfPoints(); i += 7)
            moved->GetPoints()->SetPoint(i, surface->GetPoint(i));
          moved->GetPoints()->Modified();
        };
        for (int pass = 0; pass < 4; ++pass) {
          auto filter = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
          filter->SetInputData(theirs);
          filter->SetNumberOfIterations(1);
          filter->SetRelaxationFactor(c.settings.relaxation);
          filter->SetBoundarySmoothing(c.settings.boundarySmoothing);
          filter->SetFeatureEdgeSmoothing(c.settings.featureEdgeSmoothing);
          filter->SetFeatureAngle(c.settings.featureAngle);
          filter->SetEdgeAngle(c.settings.edgeAngle);
          filter->Update();
          theirs = filter->GetOutput();
          putBack(theirs);
          ours = SmoothTriangles(ours, c.settings, 3, analysis.get());
          ASSERT_TRUE(ours) << where;
          putBack(ours);
        }
        ASSERT_GT(LargestMove(surface, theirs), 0.05) << where;
        ExpectSamePoints(theirs, ours, where);
      }
  }
}

TEST(LabelSurfaceSteps, SmoothingLeavesOtherCellsToTheFilter)
{
  auto mesh = Triangles({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}, {{{0, 1, 2}}, {{0, 2, 3}}});
  EXPECT_TRUE(SmoothTriangles(mesh, LaplacianSettings()));
  auto withLine = vtkSmartPointer<vtkPolyData>::New();
  withLine->DeepCopy(mesh);
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType line[2] = {1, 3};
  lines->InsertNextCell(2, line);
  withLine->SetLines(lines);
  EXPECT_FALSE(SmoothTriangles(withLine, LaplacianSettings()));
  auto quad = vtkSmartPointer<vtkPolyData>::New();
  quad->DeepCopy(mesh);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType four[4] = {0, 1, 2, 3};
  polys->InsertNextCell(4, four);
  quad->SetPolys(polys);
  EXPECT_FALSE(SmoothTriangles(quad, LaplacianSettings()));
  EXPECT_FALSE(SmoothTriangles(Triangles({{{0, 0, 0}}, {{1, 0, 0}}}, {{{0, 1, 1}}}), LaplacianSettings()));
}

// The check is right when the cleaning filter agrees: unchanged where it
// answers yes, changed where it answers no.
TEST(LabelSurfaceSteps, CleanCheckAgreesWithTheCleaningFilter)
{
  auto surface = Extracted(HollowMask(), 1, true);
  LaplacianSettings s;
  s.featureEdgeSmoothing = true;
  s.featureAngle = s.edgeAngle = 180;
  const std::vector<std::array<double, 3>> corners = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};
  auto twice = corners;
  twice.push_back(corners[3]);
  auto signedZero = corners;
  signedZero[0] = {{-0.0, 0, 0}};
  signedZero.push_back({{0.0, 0, 0}});
  struct Case {
    const char* name;
    vtkSmartPointer<vtkPolyData> mesh;
    bool unchanged;
  };
  const std::vector<Case> cases = {
      {"smoothed label surface", SmoothTriangles(surface, s), true},
      {"tetrahedron", Triangles(corners, {{{0, 1, 2}}, {{0, 3, 1}}, {{0, 2, 3}}, {{1, 3, 2}}}), true},
      {"a point written twice", Triangles(twice, {{{0, 1, 2}}, {{0, 3, 1}}, {{0, 2, 4}}, {{1, 3, 2}}}), false},
      {"minus and plus zero", Triangles(signedZero, {{{0, 1, 2}}, {{0, 3, 1}}, {{4, 2, 3}}, {{1, 3, 2}}}), false},
      {"a point no cell uses", Triangles(twice, {{{0, 1, 2}}, {{0, 3, 1}}, {{0, 2, 3}}, {{1, 3, 2}}}), false},
      {"points out of first-use order", Triangles(corners, {{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}}), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.mesh) << c.name;
    EXPECT_EQ(CleanLeavesUnchanged(c.mesh), c.unchanged) << c.name;
    auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
    clean->SetInputData(c.mesh);
    clean->SetTolerance(0.0);
    clean->PieceInvariantOn();
    clean->PointMergingOn();
    clean->Update();
    vtkPolyData* cleaned = clean->GetOutput();
    bool same = cleaned->GetNumberOfPoints() == c.mesh->GetNumberOfPoints() &&
                cleaned->GetNumberOfCells() == c.mesh->GetNumberOfCells();
    auto a = vtkSmartPointer<vtkIdList>::New(), b = vtkSmartPointer<vtkIdList>::New();
    same = same && LargestMove(c.mesh, cleaned) == 0;
    for (vtkIdType cell = 0; same && cell < cleaned->GetNumberOfCells(); ++cell) {
      cleaned->GetCellPoints(cell, a);
      c.mesh->GetCellPoints(cell, b);
      for (vtkIdType k = 0; same && k < a->GetNumberOfIds(); ++k)
        same = a->GetId(k) == b->GetId(k);
    }
    EXPECT_EQ(same, c.unchanged) << c.name << ": the cleaning filter " << (same ? "changed nothing" : "changed it");
  }
}

TEST(LabelSurfaceSteps, NormalsAreTheFiltersUnsplitNormals)
{
  LaplacianSettings s;
  s.iterations = 3;
  for (const Meshes& m : TestMeshes()) {
    const auto smoothed = SmoothTriangles(m.mesh, s);
    auto filter = vtkSmartPointer<vtkPolyDataNormals>::New();
    filter->SetInputData(smoothed);
    filter->ConsistencyOff();
    filter->SplittingOff();
    filter->AutoOrientNormalsOff();
    filter->ComputePointNormalsOn();
    filter->ComputeCellNormalsOff();
    filter->NonManifoldTraversalOn();
    filter->SetFeatureAngle(180);
    filter->Update();
    const auto withNormals = UnsplitTriangleNormals(smoothed);
    ASSERT_TRUE(withNormals) << m.name;
    ExpectSamePoints(filter->GetOutput(), withNormals, m.name);
    ExpectSameCells(filter->GetOutput(), withNormals, m.name);
    vtkDataArray* expected = filter->GetOutput()->GetPointData()->GetNormals();
    vtkDataArray* actual = withNormals->GetPointData()->GetNormals();
    ASSERT_TRUE(expected != nullptr && actual != nullptr) << m.name;
    ASSERT_EQ(actual->GetNumberOfTuples(), expected->GetNumberOfTuples()) << m.name;
    for (vtkIdType i = 0; i < expected->GetNumberOfTuples(); ++i)
      for (int d = 0; d < 3; ++d)
        ASSERT_NEAR(actual->GetComponent(i, d), expected->GetComponent(i, d), 1e-6) << m.name << " point " << i;
    // The input keeps its own point data.
    EXPECT_EQ(smoothed->GetPointData()->GetNormals(), nullptr) << m.name;
  }
}

// The extraction in slabs gives the toolkit's discrete marching cubes point
// for point: on every cube case of a three-valued noise grid, on a hollow
// label that runs into the grid's border, on one-voxel plates and rods, and
// with slab seams in between as well as on one thread.
TEST(LabelSurfaceSteps, ExtractionGivesTheDiscreteMarchingCubes)
{
  std::mt19937 random(11);
  std::uniform_int_distribution<int> value(0, 2);
  auto noise = MakeMask({{17, 13, 19}});
  for (std::size_t i = 0; i < noise->GetBufferedRegion().GetNumberOfPixels(); ++i)
    noise->GetBufferPointer()[i] = static_cast<unsigned char>(value(random));
  auto thin = MakeMask({{12, 10, 14}});
  Box(thin, {{0, 0, 4}}, {{11, 9, 4}}, 5);  // a plate one voxel thick across the grid
  Box(thin, {{6, 3, 0}}, {{6, 3, 13}}, 5);  // a rod one voxel wide
  struct Case {
    const char* name;
    Mask::Pointer mask;
    unsigned char label;
  };
  const std::vector<Case> cases = {
      {"noise, value 1", noise, 1}, {"noise, value 2", noise, 2}, {"hollow", HollowMask(), 1},
      {"thin plate and rod", thin, 5}, {"absent value", thin, 9}};
  const double origin[3] = {-3.3, 2.1, 7.7}, spacing[3] = {0.5, 0.75, 1.25};
  for (const Case& c : cases) {
    const auto size = c.mask->GetBufferedRegion().GetSize();
    const long dims[3] = {static_cast<long>(size[0]), static_cast<long>(size[1]), static_cast<long>(size[2])};
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(static_cast<int>(dims[0]), static_cast<int>(dims[1]), static_cast<int>(dims[2]));
    image->SetOrigin(origin);
    image->SetSpacing(spacing);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
    std::copy(c.mask->GetBufferPointer(), c.mask->GetBufferPointer() + c.mask->GetBufferedRegion().GetNumberOfPixels(),
              static_cast<unsigned char*>(image->GetScalarPointer()));
    auto cubes = vtkSmartPointer<vtkDiscreteMarchingCubes>::New();
    cubes->SetInputData(image);
    cubes->GenerateValues(1, c.label, c.label);
    cubes->ComputeNormalsOff();
    cubes->Update();
    vtkPolyData* expected = cubes->GetOutput();
    for (const unsigned threads : {1u, 5u}) {
      const std::string where = std::string(c.name) + ", threads " + std::to_string(threads);
      const auto actual = DiscreteLabelSurface(c.mask->GetBufferPointer(), dims, origin, spacing, c.label, threads);
      ASSERT_TRUE(actual) << where;
      ASSERT_EQ(actual->GetPoints()->GetDataType(), expected->GetPoints()->GetDataType()) << where;
      ExpectSamePoints(expected, actual, where, 0);
      ExpectSameCells(expected, actual, where);
      vtkDataArray* es = expected->GetCellData()->GetScalars();
      vtkDataArray* as = actual->GetCellData()->GetScalars();
      ASSERT_TRUE(es != nullptr && as != nullptr) << where;
      EXPECT_STREQ(as->GetClassName(), es->GetClassName()) << where;
      ASSERT_EQ(as->GetNumberOfTuples(), es->GetNumberOfTuples()) << where;
      for (vtkIdType t = 0; t < es->GetNumberOfTuples(); ++t)
        ASSERT_EQ(as->GetComponent(t, 0), es->GetComponent(t, 0)) << where;
    }
    // The same grid read where it lies as a block of a larger volume whose
    // other voxels all hold the label: a wrong row or slice step reads them.
    const std::size_t wide[3] = {static_cast<std::size_t>(dims[0]) + 5, static_cast<std::size_t>(dims[1]) + 3,
                                 static_cast<std::size_t>(dims[2]) + 4};
    std::vector<unsigned char> larger(wide[0] * wide[1] * wide[2], c.label);
    const std::size_t at = (3 * wide[1] + 1) * wide[0] + 2;  // the block starts at (2, 1, 3)
    for (long z = 0; z < dims[2]; ++z)
      for (long y = 0; y < dims[1]; ++y)
        for (long x = 0; x < dims[0]; ++x)
          larger[at + (static_cast<std::size_t>(z) * wide[1] + static_cast<std::size_t>(y)) * wide[0] +
                 static_cast<std::size_t>(x)] = c.mask->GetPixel({{x, y, z}});
    const std::size_t strides[2] = {wide[0], wide[0] * wide[1]};
    for (const unsigned threads : {1u, 5u}) {
      const std::string where = std::string(c.name) + ", in a block, threads " + std::to_string(threads);
      const auto actual = DiscreteLabelSurface(larger.data() + at, dims, origin, spacing, c.label, threads, strides);
      ASSERT_TRUE(actual) << where;
      ExpectSamePoints(expected, actual, where, 0);
      ExpectSameCells(expected, actual, where);
    }
  }
}

// Split at the filter's default angle, the points, their order, the copies'
// colours, the cells and the normals are the filter's; a surface whose
// triangles disagree in orientation is left to the filter, which turns them.
TEST(LabelSurfaceSteps, SplitNormalsAreTheFiltersNormals)
{
  LaplacianSettings s;
  s.iterations = 3;
  s.featureEdgeSmoothing = true;
  s.featureAngle = s.edgeAngle = 180;
  for (const Meshes& m : TestMeshes()) {
    const auto smoothed = SmoothTriangles(m.mesh, s);
    auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
    colours->SetName("Colors");
    colours->SetNumberOfComponents(3);
    colours->SetNumberOfTuples(smoothed->GetNumberOfPoints());
    for (vtkIdType i = 0; i < smoothed->GetNumberOfPoints(); ++i) {
      const unsigned char c[3] = {static_cast<unsigned char>(i % 251), static_cast<unsigned char>(i / 251 % 251), 7};
      colours->SetTypedTuple(i, c);
    }
    smoothed->GetPointData()->SetScalars(colours);
    auto filter = vtkSmartPointer<vtkPolyDataNormals>::New();
    filter->SetInputData(smoothed);
    filter->ConsistencyOn();
    filter->SplittingOn();
    filter->AutoOrientNormalsOff();
    filter->ComputePointNormalsOn();
    filter->ComputeCellNormalsOff();
    filter->NonManifoldTraversalOn();
    filter->Update();
    vtkPolyData* expected = filter->GetOutput();
    ASSERT_GT(expected->GetNumberOfPoints(), smoothed->GetNumberOfPoints()) << m.name << ": nothing split";
    for (const auto& [threads, own] : {std::pair<unsigned, bool>{1, false}, {4, false}, {4, true}}) {
      const std::string where = m.name + ", threads " + std::to_string(threads) + (own ? ", cells given up" : "");
      // Given up, the cells are rewritten where they are: a copy's.
      auto input = vtkSmartPointer<vtkPolyData>::New();
      input->DeepCopy(smoothed);
      const auto actual = SplitTriangleNormals(input, filter->GetFeatureAngle(), threads, own);
      ASSERT_TRUE(actual) << where;
      if (own && input->GetPolys()->IsStorage64Bit())
        EXPECT_EQ(actual->GetPolys(), input->GetPolys()) << where;
      else
        ExpectSameCells(smoothed, input, where + ", the input's cells");
      ExpectSamePoints(expected, actual, where, 0);
      ExpectSameCells(expected, actual, where);
      vtkDataArray* en = expected->GetPointData()->GetNormals();
      vtkDataArray* an = actual->GetPointData()->GetNormals();
      vtkDataArray* ec = expected->GetPointData()->GetScalars();
      vtkDataArray* ac = actual->GetPointData()->GetScalars();
      ASSERT_TRUE(en && an && ec && ac) << where;
      ASSERT_EQ(an->GetNumberOfTuples(), en->GetNumberOfTuples()) << where;
      ASSERT_EQ(ac->GetNumberOfTuples(), ec->GetNumberOfTuples()) << where;
      for (vtkIdType i = 0; i < en->GetNumberOfTuples(); ++i)
        for (int d = 0; d < 3; ++d) {
          ASSERT_NEAR(an->GetComponent(i, d), en->GetComponent(i, d), 1e-6) << where << " point " << i;
          ASSERT_EQ(ac->GetComponent(i, d), ec->GetComponent(i, d)) << where << " point " << i;
        }
      EXPECT_EQ(actual->GetCellData()->GetNumberOfArrays(), expected->GetCellData()->GetNumberOfArrays()) << where;
    }
  }
  // One triangle of a closed surface turned over.
  auto turned = vtkSmartPointer<vtkPolyData>::New();
  turned->DeepCopy(Extracted(HollowMask(), 1, true));
  vtkIdType first[3];
  auto ids = vtkSmartPointer<vtkIdList>::New();
  turned->GetCellPoints(0, ids);
  for (int k = 0; k < 3; ++k)
    first[k] = ids->GetId(2 - k);
  turned->GetPolys()->ReplaceCellAtId(0, 3, first);
  EXPECT_FALSE(SplitTriangleNormals(turned, 30, 2));
  EXPECT_TRUE(SplitTriangleNormals(Extracted(HollowMask(), 1, true), 30, 2));
  // Taken with its folds as borders, the turned surface keeps its cells'
  // corners where they were, nothing turned, and gets a unit normal at every point.
  const auto folded = SplitTriangleNormals(turned, 30, 2, false, true);
  ASSERT_TRUE(folded);
  ASSERT_EQ(folded->GetNumberOfCells(), turned->GetNumberOfCells());
  auto was = vtkSmartPointer<vtkIdList>::New(), now = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < turned->GetNumberOfCells(); ++c) {
    turned->GetCellPoints(c, was);
    folded->GetCellPoints(c, now);
    for (int k = 0; k < 3; ++k)
      for (int d = 0; d < 3; ++d)
        ASSERT_EQ(folded->GetPoint(now->GetId(k))[d], turned->GetPoint(was->GetId(k))[d]) << "cell " << c;
  }
  vtkDataArray* normals = folded->GetPointData()->GetNormals();
  ASSERT_NE(normals, nullptr);
  for (vtkIdType i = 0; i < normals->GetNumberOfTuples(); ++i) {
    double n[3];
    normals->GetTuple(i, n);
    ASSERT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6) << "point " << i;
  }
}

// The closed pieces of a surface, each turned to face out of what it
// encloses, and the unsplit normals: the filter's with auto-orientation, on
// a label with a closed cavity (whose wall faces into the cavity) and a
// second box on the grid's border, as extracted and with the outer piece
// turned inside out; the cells given up or not. An open surface, or one
// whose triangles disagree, has no closed pieces.
TEST(LabelSurfaceSteps, OutwardNormalsAreTheFiltersAutoOrientedNormals)
{
  auto mask = HollowMask();
  Box(mask, {{12, 0, 0}}, {{13, 3, 3}}, 1);
  const auto extracted = Extracted(mask, 1, true);
  LaplacianSettings s;
  s.iterations = 2;
  const auto smoothed = SmoothTriangles(extracted, s);
  // The same with every triangle of the piece of triangle 0 reversed.
  auto inverted = vtkSmartPointer<vtkPolyData>::New();
  inverted->DeepCopy(smoothed);
  const std::vector<std::int32_t> found = ClosedPieces(smoothed, 2);
  ASSERT_EQ(found.size(), static_cast<std::size_t>(smoothed->GetNumberOfCells()));
  // Three pieces: the label's outside, its cavity's wall and the box.
  EXPECT_EQ(*std::max_element(found.begin(), found.end()), 2);
  EXPECT_EQ(found.front(), 0);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < inverted->GetNumberOfCells(); ++c) {
    if (found[static_cast<std::size_t>(c)] != 0)
      continue;
    inverted->GetCellPoints(c, ids);
    const vtkIdType reversed[3] = {ids->GetId(2), ids->GetId(1), ids->GetId(0)};
    inverted->GetPolys()->ReplaceCellAtId(c, 3, reversed);
  }
  for (const auto& [name, mesh] : {std::pair<const char*, vtkPolyData*>{"as extracted", smoothed},
                                   {"outer piece inside out", inverted}}) {
    auto filter = vtkSmartPointer<vtkPolyDataNormals>::New();
    filter->SetInputData(mesh);
    filter->ConsistencyOn();
    filter->AutoOrientNormalsOn();
    filter->SplittingOff();
    filter->SetFeatureAngle(180);
    filter->ComputePointNormalsOn();
    filter->ComputeCellNormalsOff();
    filter->NonManifoldTraversalOn();
    filter->Update();
    vtkPolyData* expected = filter->GetOutput();
    const auto pieces = ClosedPieces(mesh, 3);
    EXPECT_EQ(pieces, found) << name;
    for (const bool own : {false, true}) {
      const std::string where = std::string(name) + (own ? ", cells given up" : "");
      auto input = vtkSmartPointer<vtkPolyData>::New();
      input->DeepCopy(mesh);
      const auto actual = OutwardTriangleNormals(input, pieces, own, 3);
      ASSERT_TRUE(actual) << where;
      ExpectSamePoints(expected, actual, where, 0);
      ExpectSameCells(expected, actual, where);
      if (!own)
        ExpectSameCells(mesh, input, where + ", the input's cells");
      vtkDataArray* en = expected->GetPointData()->GetNormals();
      vtkDataArray* an = actual->GetPointData()->GetNormals();
      ASSERT_TRUE(en && an) << where;
      ASSERT_EQ(an->GetNumberOfTuples(), en->GetNumberOfTuples()) << where;
      for (vtkIdType i = 0; i < en->GetNumberOfTuples(); ++i)
        for (int d = 0; d < 3; ++d)
          ASSERT_NEAR(an->GetComponent(i, d), en->GetComponent(i, d), 1e-6) << where << " point " << i;
    }
  }
  EXPECT_TRUE(ClosedPieces(Extracted(mask, 1, false), 2).empty());
  auto turned = vtkSmartPointer<vtkPolyData>::New();
  turned->DeepCopy(smoothed);
  turned->GetCellPoints(0, ids);
  const vtkIdType first[3] = {ids->GetId(2), ids->GetId(1), ids->GetId(0)};
  turned->GetPolys()->ReplaceCellAtId(0, 3, first);
  EXPECT_TRUE(ClosedPieces(turned, 2).empty());
  // With the folds as borders the turned triangle is a piece of its own.
  const auto folded = ClosedPieces(turned, 2, true);
  ASSERT_EQ(folded.size(), found.size());
  EXPECT_EQ(std::count(folded.begin(), folded.end(), folded[0]), 1);
  EXPECT_EQ(*std::max_element(folded.begin(), folded.end()), 3);
}
