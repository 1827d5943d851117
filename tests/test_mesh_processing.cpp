#include "CrossSection.h"
#include "MeshProcessing.h"
#include "VectorCalculus.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <itkTriangleCell.h>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkFeatureEdges.h>
#include <vtkDiscreteMarchingCubes.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkIdList.h>
#include <vtkImageStack.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkPropCollection.h>
#include <vtkSphereSource.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <map>

using fixtures::Box;
using fixtures::MakeMask;

namespace {

vtkSmartPointer<vtkPolyData> MeshOf(fixtures::Mask* mask, int label, bool boundary)
{
  MeshProcessing processing;
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  processing.Mesh(mask, mesh, label, boundary);
  return mesh;
}

vtkIdType OpenEdges(vtkPolyData* mesh)
{
  auto edges = vtkSmartPointer<vtkFeatureEdges>::New();
  edges->SetInputData(mesh);
  edges->BoundaryEdgesOn();
  edges->FeatureEdgesOff();
  edges->ManifoldEdgesOff();
  edges->NonManifoldEdgesOff();
  edges->Update();
  return edges->GetOutput()->GetNumberOfLines();
}

// One triangle per row of `corners`, over the points given.
vtkSmartPointer<vtkPolyData> Triangles(const std::vector<std::array<double, 3>>& points,
                                       const std::vector<std::array<vtkIdType, 3>>& corners)
{
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points)
    pts->InsertNextPoint(p.data());
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& c : corners)
    cells->InsertNextCell(3, c.data());
  mesh->SetPoints(pts);
  mesh->SetPolys(cells);
  return mesh;
}

void Colour(vtkPolyData* mesh, const std::vector<std::array<unsigned char, 3>>& colours)
{
  auto array = vtkSmartPointer<vtkUnsignedCharArray>::New();
  array->SetName("Colors");
  array->SetNumberOfComponents(3);
  for (const auto& c : colours)
    array->InsertNextTypedTuple(c.data());
  mesh->GetPointData()->SetScalars(array);
}

}  // namespace

TEST(MeshProcessing, BorderLabelIsClosedOnlyWithTheBoundary)
{
  auto mask = MakeMask({{8, 8, 8}}, {{0.5, 1.0, 2.0}}, {{-3, 4, 10}});
  Box(mask, {{0, 2, 2}}, {{3, 5, 5}}, 1);  // reaches the x = 0 face
  auto closed = MeshOf(mask, 1, true);
  auto open = MeshOf(mask, 1, false);
  ASSERT_GT(closed->GetNumberOfCells(), 0);
  ASSERT_GT(open->GetNumberOfCells(), 0);
  EXPECT_EQ(OpenEdges(closed), 0);
  EXPECT_GT(OpenEdges(open), 0);
  // Away from the border both surfaces run through the same world positions.
  double closedBounds[6], openBounds[6];
  closed->GetBounds(closedBounds);
  open->GetBounds(openBounds);
  EXPECT_NEAR(closedBounds[1], openBounds[1], 1e-9);  // max x: half-way between voxel 3 and 4
  EXPECT_NEAR(closedBounds[1], -3 + 3.5 * 0.5, 1e-9);
  EXPECT_NEAR(closedBounds[2], 4 + 1.5, 1e-9);
  EXPECT_NEAR(closedBounds[5], 10 + 5.5 * 2.0, 1e-9);
  // Closed at the border: half a voxel beyond the first voxel centre.
  EXPECT_NEAR(closedBounds[0], -3 - 0.25, 1e-9);
  EXPECT_NEAR(openBounds[0], -3, 1e-9);
}

TEST(MeshProcessing, InteriorLabelGivesTheSameSurfaceWithAndWithoutBoundary)
{
  auto mask = MakeMask({{9, 9, 9}});
  Box(mask, {{2, 3, 2}}, {{6, 5, 4}}, 7);
  auto a = MeshOf(mask, 7, true);
  auto b = MeshOf(mask, 7, false);
  ASSERT_EQ(a->GetNumberOfPoints(), b->GetNumberOfPoints());
  EXPECT_EQ(a->GetNumberOfCells(), b->GetNumberOfCells());
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i)
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(a->GetPoint(i)[d], b->GetPoint(i)[d], 1e-9);
}

// A label away from the border is meshed where it lies in the mask: the
// toolkit's discrete marching cubes over the whole mask gives the same points
// in the same order and the same triangles, for a hollow label, for the label
// inside it and for one whose neighbours touch its box, on an anisotropic
// grid away from the origin, with the boundary and without.
TEST(MeshProcessing, InteriorLabelsAreTheToolkitsSurfaceOverTheWholeMask)
{
  auto mask = MakeMask({{11, 9, 8}}, {{0.5, 1.0, 2.0}}, {{-3, 4, 10}});
  Box(mask, {{2, 2, 2}}, {{6, 6, 5}}, 3);
  Box(mask, {{3, 3, 3}}, {{5, 5, 4}}, 0);  // hollow
  Box(mask, {{4, 4, 3}}, {{4, 4, 4}}, 4);  // inside the hole
  Box(mask, {{7, 1, 1}}, {{7, 7, 6}}, 5);  // against label 3's box
  Box(mask, {{8, 2, 2}}, {{8, 6, 5}}, 3);  // label 3 again, past label 5
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(11, 9, 8);
  image->SetSpacing(0.5, 1.0, 2.0);
  image->SetOrigin(-3, 4, 10);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
  std::copy(mask->GetBufferPointer(), mask->GetBufferPointer() + 11 * 9 * 8,
            static_cast<unsigned char*>(image->GetScalarPointer()));
  for (int label : {3, 4, 5}) {
    auto cubes = vtkSmartPointer<vtkDiscreteMarchingCubes>::New();
    cubes->SetInputData(image);
    cubes->GenerateValues(1, label, label);
    cubes->ComputeNormalsOff();
    cubes->Update();
    vtkPolyData* expected = cubes->GetOutput();
    ASSERT_GT(expected->GetNumberOfCells(), 0) << label;
    for (bool boundary : {true, false}) {
      auto mesh = MeshOf(mask, label, boundary);
      ASSERT_EQ(mesh->GetNumberOfPoints(), expected->GetNumberOfPoints()) << label << " " << boundary;
      ASSERT_EQ(mesh->GetNumberOfCells(), expected->GetNumberOfCells()) << label << " " << boundary;
      for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
        for (int d = 0; d < 3; ++d)
          ASSERT_NEAR(mesh->GetPoint(i)[d], expected->GetPoint(i)[d], 1e-5) << label << " point " << i;
      auto a = vtkSmartPointer<vtkIdList>::New(), b = vtkSmartPointer<vtkIdList>::New();
      for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
        mesh->GetCellPoints(c, a);
        expected->GetCellPoints(c, b);
        ASSERT_EQ(a->GetNumberOfIds(), b->GetNumberOfIds()) << label << " cell " << c;
        for (vtkIdType k = 0; k < a->GetNumberOfIds(); ++k)
          ASSERT_EQ(a->GetId(k), b->GetId(k)) << label << " cell " << c;
      }
    }
  }
}

TEST(MeshProcessing, BackgroundSurfaceOfABinaryMaskFollowsTheSameInterface)
{
  auto mask = MakeMask({{9, 9, 9}});
  Box(mask, {{2, 2, 2}}, {{6, 6, 6}}, 1);
  for (bool boundary : {true, false}) {
    auto background = MeshOf(mask, 0, boundary);
    auto foreground = MeshOf(mask, 1, boundary);
    ASSERT_GT(background->GetNumberOfCells(), 0);
    EXPECT_EQ(background->GetNumberOfPoints(), foreground->GetNumberOfPoints());
    double bg[6], fg[6];
    background->GetBounds(bg);
    foreground->GetBounds(fg);
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(bg[k], fg[k], 1e-9);
    EXPECT_NEAR(fg[0], 1.5, 1e-9);
    EXPECT_NEAR(fg[1], 6.5, 1e-9);
  }
}

TEST(MeshProcessing, AbsentLabelGivesAnEmptyMesh)
{
  auto mask = MakeMask({{4, 3, 2}});
  Box(mask, {{0, 0, 0}}, {{1, 1, 1}}, 2);
  auto mesh = MeshOf(mask, 5, true);
  EXPECT_EQ(mesh->GetNumberOfPoints(), 0);
  EXPECT_EQ(mesh->GetNumberOfCells(), 0);
}

// A label's region is its box grown by one voxel and cut at the image's
// border, on a grid that does not start at index 0; the background takes the
// whole image, and a label's high bytes are not read.
TEST(MeshProcessing, LabelRegionGrowsTheBoxByOneVoxelWithinTheImage)
{
  auto mask = MakeMask({{7, 6, 5}}, {{0.5, 1.5, 2}}, {{-2, 1, 3}});
  itk::ImageRegion<3> shifted = mask->GetLargestPossibleRegion();
  shifted.SetIndex({{2, -1, 4}});
  mask->SetRegions(shifted);
  mask->Allocate(true);
  // Index offsets from the region's start, as the fixture's boxes are written.
  auto at = [](long x, long y, long z) { return std::array<long, 3>{{2 + x, -1 + y, 4 + z}}; };
  Box(mask, at(2, 1, 2), at(3, 3, 2), 3);  // inside
  Box(mask, at(0, 4, 3), at(1, 5, 4), 2);  // against the low x, high y and high z faces
  Box(mask, at(6, 0, 0), at(6, 0, 0), 9);  // one voxel in a corner
  struct Case {
    int label;
    std::array<long, 3> low, size;  // index and size of the expected region
  } const cases[] = {
      {0, {{2, -1, 4}}, {{7, 6, 5}}},
      {3, {{2 + 1, -1 + 0, 4 + 1}}, {{4, 5, 3}}},
      {2, {{2 + 0, -1 + 3, 4 + 2}}, {{3, 3, 3}}},
      {9, {{2 + 5, -1 + 0, 4 + 0}}, {{2, 2, 2}}},
      {2 + 256, {{2 + 0, -1 + 3, 4 + 2}}, {{3, 3, 3}}},
      {7, {{0, 0, 0}}, {{0, 0, 0}}},
  };
  for (const Case& c : cases) {
    const itk::ImageRegion<3> region = LabelRegion(mask, c.label);
    if (c.size[0] == 0) {
      EXPECT_EQ(region.GetNumberOfPixels(), 0u) << c.label;
      continue;
    }
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_EQ(region.GetIndex(d), c.low[d]) << c.label << " axis " << d;
      EXPECT_EQ(region.GetSize(d), static_cast<itk::SizeValueType>(c.size[d])) << c.label << " axis " << d;
    }
  }
}

TEST(MeshProcessing, SurfaceAreaWholeAndByColour)
{
  // Right triangles with legs 2 and 3: area 3 each.
  auto mesh = Triangles({{{0, 0, 0}}, {{2, 0, 0}}, {{0, 3, 0}}, {{2, 3, 0}}, {{4, 0, 0}}, {{4, 3, 0}}},
                        {{{0, 1, 2}}, {{1, 3, 2}}, {{1, 4, 3}}, {{4, 5, 3}}});
  const unsigned char red[3] = {200, 0, 0};
  const unsigned char grey[3] = {9, 9, 9};
  MeshProcessing processing;
  EXPECT_NEAR(processing.GetSurfaceArea(mesh, nullptr, false, red), 12.0, 1e-5);  // no "Colors" at all
  Colour(mesh, {{{200, 0, 0}}, {{200, 0, 0}}, {{200, 0, 0}}, {{9, 9, 9}}, {{9, 9, 9}}, {{9, 9, 9}}});
  // Triangle 0 has three red corners, 1 two, 2 one, 3 none.
  EXPECT_NEAR(processing.GetSurfaceArea(mesh, nullptr, true, red), 3.0 * (1.0 + 0.75 + 0.25), 1e-5);
  EXPECT_NEAR(processing.GetSurfaceArea(mesh, nullptr, true, grey), 3.0 * (0.25 + 0.75 + 1.0), 1e-5);
  EXPECT_NEAR(processing.GetSurfaceArea(mesh, nullptr, false, red), 12.0, 1e-5);

  auto empty = vtkSmartPointer<vtkPolyData>::New();
  EXPECT_EQ(processing.GetSurfaceArea(empty, nullptr, false, red), 0.0);
  EXPECT_EQ(processing.GetSurfaceArea(empty, nullptr, true, red), 0.0);
}

TEST(MeshProcessing, SurfaceAreaKeepsSmallTrianglesOfALargeSurface)
{
  // One triangle of 1e8 (legs 1e4 and 2e4) and 1000 of 1 (legs 1 and 2),
  // all of one colour: near 1e8 a single-precision sum steps by 8, so each
  // small triangle would add nothing.
  std::vector<std::array<double, 3>> points = {{{0, 0, 0}}, {{1e4, 0, 0}}, {{0, 2e4, 0}}};
  std::vector<std::array<vtkIdType, 3>> cells = {{{0, 1, 2}}};
  for (int k = 0; k < 1000; ++k) {
    const double z = 1.0 + k;
    const auto first = static_cast<vtkIdType>(points.size());
    points.push_back({{0, 0, z}});
    points.push_back({{1, 0, z}});
    points.push_back({{0, 2, z}});
    cells.push_back({{first, first + 1, first + 2}});
  }
  auto mesh = Triangles(points, cells);
  Colour(mesh, std::vector<std::array<unsigned char, 3>>(points.size(), {{200, 0, 0}}));
  const unsigned char red[3] = {200, 0, 0};
  MeshProcessing processing;
  EXPECT_NEAR(processing.GetSurfaceArea(mesh, nullptr, false, red), 1e8 + 1000, 1e-3);
  EXPECT_NEAR(processing.GetSurfaceArea(mesh, nullptr, true, red), 1e8 + 1000, 1e-3);
}

TEST(MeshProcessing, GrowSurfaceMovesAlongTheNormals)
{
  auto mask = MakeMask({{9, 9, 9}});
  Box(mask, {{2, 2, 2}}, {{6, 6, 6}}, 1);
  auto mesh = MeshOf(mask, 1, false);
  auto before = vtkSmartPointer<vtkPolyData>::New();
  before->DeepCopy(mesh);
  MeshProcessing processing;
  processing.GrowSurface(mesh, 0.0);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
    for (int d = 0; d < 3; ++d)
      EXPECT_DOUBLE_EQ(mesh->GetPoint(i)[d], before->GetPoint(i)[d]);

  double boundsBefore[6], boundsAfter[6];
  before->GetBounds(boundsBefore);
  processing.GrowSurface(mesh, -0.5);
  mesh->GetBounds(boundsAfter);
  // Outward normals: a negative distance shrinks the box.
  EXPECT_GT(boundsAfter[0], boundsBefore[0]);
  EXPECT_LT(boundsAfter[1], boundsBefore[1]);
}

TEST(MeshProcessing, GrowSurfaceMovesCornersAlongTheMeanNormalOfTheirFaces)
{
  // A unit cube of eight shared corners (corner i at x = bit 0, y = bit 1, z = bit 2), faces outward.
  std::vector<std::array<double, 3>> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back({{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}});
  auto cube = Triangles(corners, {{{0, 2, 3}}, {{0, 3, 1}}, {{4, 5, 7}}, {{4, 7, 6}}, {{0, 1, 5}}, {{0, 5, 4}},
                                  {{2, 6, 7}}, {{2, 7, 3}}, {{0, 4, 6}}, {{0, 6, 2}}, {{1, 3, 7}}, {{1, 7, 5}}});
  MeshProcessing processing;
  processing.GrowSurface(cube, 0.3);
  // Corners 0 and 7 meet two triangles of each of their three faces: they move along the diagonal,
  // not along the normal of one face (as points split at the cube's edges would).
  const double step = 0.3 / std::sqrt(3.0);
  for (int d = 0; d < 3; ++d) {
    EXPECT_NEAR(cube->GetPoint(0)[d], -step, 1e-6) << d;
    EXPECT_NEAR(cube->GetPoint(7)[d], 1.0 + step, 1e-6) << d;
  }
}

TEST(MeshProcessing, DeletePointsRemovesTheirCellsAndKeepsThePoints)
{
  auto mesh = Triangles({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}, {{2, 0, 0}}},
                        {{{0, 1, 2}}, {{1, 3, 2}}, {{1, 4, 3}}});
  MeshProcessing processing;
  std::vector<int> none;
  processing.DeletePoints(mesh, &none);
  EXPECT_EQ(mesh->GetNumberOfCells(), 3);
  EXPECT_TRUE(none.empty());

  std::vector<int> ids = {4, 4};
  processing.DeletePoints(mesh, &ids);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(mesh->GetNumberOfCells(), 2);
  EXPECT_EQ(mesh->GetNumberOfPoints(), 5);

  ids = {0};
  processing.DeletePoints(mesh, &ids);
  ASSERT_EQ(mesh->GetNumberOfCells(), 1);
  auto cell = vtkSmartPointer<vtkIdList>::New();
  mesh->GetCellPoints(0, cell);
  EXPECT_EQ(cell->GetId(0), 1);
  EXPECT_EQ(cell->GetId(1), 3);
}

TEST(VectorCalculus, CrossAndDot)
{
  VectorCalculus vc;
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, v[3] = {2, -3, 5};
  double out[3];
  vc.CrossProduct(x, y, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0, 0, 1}));
  vc.CrossProduct(v, v, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0, 0, 0}));
  EXPECT_DOUBLE_EQ(vc.DotProduct(v, x), 2.0);
  EXPECT_DOUBLE_EQ(vc.DotProduct(v, v), 38.0);
}

TEST(CrossSection, KeepsOnePropInTheRenderer)
{
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(4, 3, 2);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  CrossSection section;
  EXPECT_EQ(section.CurrentStack(), nullptr);
  section.Show(image, 1, 1, 0.5, 0, 0, 1, renderer, nullptr);
  EXPECT_EQ(renderer->GetViewProps()->GetNumberOfItems(), 1);
  vtkSmartPointer<vtkImageStack> first = section.CurrentStack();
  section.Show(image, 1, 1, 0.5, 1, 1, 0, renderer, nullptr);
  ASSERT_EQ(renderer->GetViewProps()->GetNumberOfItems(), 1);
  EXPECT_NE(section.CurrentStack(), first.GetPointer());
  EXPECT_NE(renderer->GetViewProps()->IsItemPresent(section.CurrentStack()), 0);
  EXPECT_EQ(renderer->GetViewProps()->IsItemPresent(first), 0);
}

namespace {

// One vertex at the origin whose point normal (from its flat fan of four
// triangles in the plane z = 0) is +z; the vertex is point 0.
vtkSmartPointer<vtkPolyData> FanAroundTheOrigin()
{
  return Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                   {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
}

double* Correct(const vtkSmartPointer<vtkPolyData>& first, const vtkSmartPointer<vtkPolyData>& second,
                const std::vector<int>& ids, double* out)
{
  MeshProcessing processing;
  out[0] = out[1] = out[2] = 99;
  processing.collisionCorrection(first, second, nullptr, out, ids);
  return out;
}

}  // namespace

TEST(MeshProcessing, CollisionCorrectionCountsFrontSidesBehindTheVertexOnly)
{
  const auto first = FanAroundTheOrigin();
  // A triangle in the plane z = d whose normal faces the vertex (-z) when `facing`.
  auto plane = [](double d, bool facing) {
    return facing ? Triangles({{-1, -1, d}, {0, 1, d}, {1, -1, d}}, {{0, 1, 2}})
                  : Triangles({{-1, -1, d}, {1, -1, d}, {0, 1, d}}, {{0, 1, 2}});
  };
  struct Case {
    const char* name;
    double depth;
    bool facing;
    double expectedZ;
  };
  const Case cases[] = {
      {"two units behind", -2, true, 2},
      {"back side towards the ray", -2, false, 0},
      {"20 units behind", -20, true, 0},
      {"just inside the window", -19.5, true, 19.5},
      {"in front of the vertex", 3, true, 0},
      {"through the vertex", 0, true, 0},
  };
  double out[3];
  for (const Case& c : cases) {
    Correct(first, plane(c.depth, c.facing), {0}, out);
    EXPECT_NEAR(out[0], 0.0, 1e-12) << c.name;
    EXPECT_NEAR(out[1], 0.0, 1e-12) << c.name;
    EXPECT_NEAR(out[2], c.expectedZ, 1e-9) << c.name;
  }
  Correct(first, plane(-2, true), {}, out);  // no listed vertex: nothing tested
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0, 0, 0}));

  // Two hits on one ray are averaged: (2 + 4) / 2.
  auto both = Triangles({{-1, -1, -2}, {0, 1, -2}, {1, -1, -2}, {-1, -1, -4}, {0, 1, -4}, {1, -1, -4}},
                        {{0, 1, 2}, {3, 4, 5}});
  Correct(first, both, {0}, out);
  EXPECT_NEAR(out[2], 3.0, 1e-9);
}

TEST(MeshProcessing, CollisionCorrectionAlongYMarksEveryHit)
{
  auto first = Triangles({{0, 5, 0}}, {});
  const auto second = Triangles({{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}}, {{0, 1, 2}});
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  MeshProcessing processing;
  double out[3] = {99, 99, 99};
  processing.collisionCorrectionY(first, second, renderer, out);
  EXPECT_NEAR(out[0], 0.0, 1e-12);
  EXPECT_NEAR(out[1], 5.0, 1e-9);
  EXPECT_NEAR(out[2], 0.0, 1e-12);
  ASSERT_EQ(renderer->GetViewProps()->GetNumberOfItems(), 1);
  ASSERT_TRUE(processing.actor);
  EXPECT_NE(renderer->GetViewProps()->IsItemPresent(processing.actor), 0);
  auto* sphere = vtkSphereSource::SafeDownCast(processing.actor->GetMapper()->GetInputAlgorithm());
  ASSERT_NE(sphere, nullptr);
  EXPECT_DOUBLE_EQ(sphere->GetRadius(), 3.0);
  EXPECT_NEAR(sphere->GetCenter()[1], 0.0, 1e-9);

  // A vertex below the triangle has it in front (t > 0): no hit, no marker.
  auto below = Triangles({{0, -5, 0}}, {});
  auto empty = vtkSmartPointer<vtkRenderer>::New();
  processing.collisionCorrectionY(below, second, empty, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(empty->GetViewProps()->GetNumberOfItems(), 0);
}

TEST(MeshProcessing, ToolkitMeshBecomesPolygonsInContainerOrder)
{
  using ITKMesh = MeshProcessing::ITKMeshType;
  MeshProcessing processing;
  EXPECT_EQ(processing.ConvertITKMeshToVTKPolyData1(ITKMesh::New())->GetNumberOfPoints(), 0);

  auto mesh = ITKMesh::New();
  const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.25f}, {1, 1, 0}};
  for (unsigned i = 0; i < 4; ++i)
    mesh->SetPoint(i, ITKMesh::PointType(corners[i]));
  using Triangle = itk::TriangleCell<ITKMesh::CellType>;
  const unsigned long cellIds[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (unsigned c = 0; c < 2; ++c) {
    ITKMesh::CellAutoPointer cell;
    cell.TakeOwnership(new Triangle);
    for (unsigned k = 0; k < 3; ++k)
      cell->SetPointId(k, cellIds[c][k]);
    mesh->SetCell(c, cell);
  }
  const auto polygons = processing.ConvertITKMeshToVTKPolyData1(mesh);
  ASSERT_EQ(polygons->GetNumberOfPoints(), 4);
  EXPECT_EQ(polygons->GetPoints()->GetDataType(), VTK_DOUBLE);
  EXPECT_DOUBLE_EQ(polygons->GetPoint(2)[2], 0.25);
  ASSERT_EQ(polygons->GetNumberOfPolys(), 2);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  polygons->GetCellPoints(1, ids);
  ASSERT_EQ(ids->GetNumberOfIds(), 3);
  EXPECT_EQ(ids->GetId(0), 2);
  EXPECT_EQ(ids->GetId(2), 3);
}

namespace {

// A grey volume 20 x 20 x 20 (origin 0, spacing 1) whose value is value(x, y, z).
CorticalMeasurements::ImageType::Pointer Ramp(float (*value)(double, double, double))
{
  auto image = CorticalMeasurements::ImageType::New();
  image->SetRegions(itk::Size<3>{{20, 20, 20}});
  image->Allocate();
  for (unsigned z = 0; z < 20; ++z)
    for (unsigned y = 0; y < 20; ++y)
      for (unsigned x = 0; x < 20; ++x)
        image->SetPixel({{x, y, z}}, value(x, y, z));
  return image;
}

// One vertex at `p` with the point normal `n` (a single point with normals attached).
vtkSmartPointer<vtkPolyData> VertexWithNormal(std::array<double, 3> p, std::array<float, 3> n)
{
  auto mesh = Triangles({p}, {});
  auto normals = vtkSmartPointer<vtkFloatArray>::New();
  normals->SetNumberOfComponents(3);
  normals->InsertNextTypedTuple(n.data());
  mesh->GetPointData()->SetNormals(normals);
  return mesh;
}

float ValueAt(vtkPolyData* mesh, vtkIdType i)
{
  auto* values = vtkFloatArray::SafeDownCast(mesh->GetPointData()->GetScalars());
  EXPECT_NE(values, nullptr);
  EXPECT_STREQ(values->GetName(), "Colors");
  return values != nullptr ? values->GetValue(i) : -1.0f;
}

}  // namespace

TEST(CorticalMeasurements, HighestValueBeneathEachVertex)
{
  const auto zRamp = Ramp([](double, double, double z) { return static_cast<float>(z); });
  const auto negative = Ramp([](double, double, double) { return -7.0f; });
  struct Case {
    const char* name;
    CorticalMeasurements::ImageType* image;
    std::array<double, 3> p;
    std::array<float, 3> n;
    int mode;
    float expected;
  };
  const Case cases[] = {
      {"outward normal: samples z = 10 down to 5.5", zRamp, {5, 5, 10}, {0, 0, 1}, 1, 10.0f},
      {"inward normal: samples z = 10 up to 14.5", zRamp, {5, 5, 10}, {0, 0, -1}, 1, 14.5f},
      {"only the samples inside count", zRamp, {5, 5, 21}, {0, 0, 1}, 1, 19.0f},
      {"no sample inside", zRamp, {5, 5, 40}, {0, 0, 1}, 1, 0.0f},
      {"negative values give 0", negative, {5, 5, 10}, {0, 0, 1}, 1, 0.0f},
      {"mode 0", zRamp, {5, 5, 10}, {0, 0, -1}, 0, 0.0f},
  };
  CorticalMeasurements cortical;
  for (const Case& c : cases) {
    auto mesh = VertexWithNormal(c.p, c.n);
    cortical.SetCorticalMeasurements(mesh, c.image, c.mode);
    EXPECT_NEAR(ValueAt(mesh, 0), c.expected, 1e-4f) << c.name;
  }
}

TEST(CorticalMeasurements, DistanceValuesAndFlatFacesMarked)
{
  const auto ramp = Ramp([](double x, double y, double z) { return static_cast<float>(x + 2 * y + 4 * z); });
  CorticalMeasurements cortical;
  // A tilted triangle keeps its sampled values; one in the plane z = 5 is marked.
  auto tilted = Triangles({{1, 2, 3}, {2, 3, 5}, {4, 1, 2}, {30, 1, 1}}, {{0, 1, 2}});
  cortical.SetDistanceMeasurements(tilted, ramp, 1);
  EXPECT_NEAR(ValueAt(tilted, 0), 1 + 4 + 12, 1e-4f);
  EXPECT_NEAR(ValueAt(tilted, 2), 4 + 2 + 8, 1e-4f);
  EXPECT_EQ(ValueAt(tilted, 3), 300.0f);  // outside the image
  auto flat = Triangles({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, {{0, 1, 2}});
  cortical.SetDistanceMeasurements(flat, ramp, 1);
  for (vtkIdType i = 0; i < 3; ++i)
    EXPECT_EQ(ValueAt(flat, i), 300.0f);
  cortical.SetDistanceMeasurements(tilted, ramp, 0);
  EXPECT_EQ(ValueAt(tilted, 0), 300.0f);
}

namespace {

// The plain reference: an edge is a rim when exactly one triangle holds it.
bool HasRimByCount(vtkPolyData* mesh)
{
  std::map<std::pair<vtkIdType, vtkIdType>, int> uses;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    for (int k = 0; k < 3; ++k) {
      const vtkIdType a = ids->GetId(k), b = ids->GetId((k + 1) % 3);
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  }
  for (const auto& use : uses)
    if (use.second == 1)
      return true;
  return false;
}

}  // namespace

TEST(MeshProcessing, HasRimOnlyWhereOneTriangleHoldsAnEdge)
{
  struct Case {
    const char* name;
    vtkSmartPointer<vtkPolyData> mesh;
    bool rim;
  };
  auto border = MakeMask({{8, 8, 8}}, {{0.5, 1.0, 2.0}}, {{-3, 4, 10}});
  Box(border, {{0, 2, 2}}, {{3, 5, 5}}, 1);  // reaches the x = 0 face
  // A shell around a cavity: two closed surfaces, no rim between them.
  auto hollow = MakeMask({{10, 10, 10}});
  Box(hollow, {{1, 1, 1}}, {{8, 8, 8}}, 2);
  Box(hollow, {{3, 4, 3}}, {{5, 6, 6}}, 0);
  // A bipyramid with three fins inside along its axis 0-1: every edge has
  // two or three triangles, an odd count no rim.
  const std::vector<std::array<double, 3>> bipyramid = {{{0, 0, -1}}, {{0, 0, 1}}, {{1, 0, 0}}, {{-0.5, 0.9, 0}},
                                                         {{-0.5, -0.9, 0}}};
  const std::vector<std::array<vtkIdType, 3>> finned = {{{0, 1, 2}}, {{0, 1, 3}}, {{0, 1, 4}}, {{0, 2, 3}},
                                                        {{1, 3, 2}}, {{0, 3, 4}}, {{1, 4, 3}}, {{0, 4, 2}},
                                                        {{1, 2, 4}}};
  auto torn = finned;
  torn.erase(torn.begin() + 3);  // one outer face gone: its edges (2,3) and (0,...) keep one triangle
  const Case cases[] = {
      {"closed at the border", MeshOf(border, 1, true), false},
      {"open at the border", MeshOf(border, 1, false), true},
      {"hollow", MeshOf(hollow, 2, false), false},
      {"finned", Triangles(bipyramid, finned), false},
      {"finned, one face torn off", Triangles(bipyramid, torn), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.mesh->GetNumberOfCells(), 0);
    ASSERT_EQ(HasRimByCount(c.mesh), c.rim);
    EXPECT_EQ(HasRim(c.mesh), c.rim);
  }
}
