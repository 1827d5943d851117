#include "CrossSection.h"
#include "MeshProcessing.h"
#include "VectorCalculus.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkFeatureEdges.h>
#include <vtkImageData.h>
#include <vtkImageStack.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>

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
