#include "ShapeTools.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>

namespace {

vtkSmartPointer<vtkPolyData> Mesh(const std::vector<std::array<double, 3>>& points,
                                  const std::vector<std::array<vtkIdType, 3>>& cells)
{
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points)
    pts->InsertNextPoint(p.data());
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& c : cells)
    polys->InsertNextCell(3, c.data());
  mesh->SetPoints(pts);
  mesh->SetPolys(polys);
  return mesh;
}

double Distance(vtkPolyData* mesh, vtkIdType a, vtkIdType b)
{
  const double* p = mesh->GetPoint(a);
  double q[3];
  mesh->GetPoint(b, q);
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

}  // namespace

TEST(ShapeTools, NearestVertex)
{
  auto mesh = Mesh({{{5, 0, 0}}, {{1, 0, 0}}, {{-1, 0, 0}}, {{9, 9, 9}}}, {});
  const double origin[3] = {0, 0, 0};
  EXPECT_EQ(NearestVertex(mesh, origin), 1);  // the first of two equal distances
  const double near[3] = {8, 9, 9.5};
  EXPECT_EQ(NearestVertex(mesh, near), 3);
  const double far[3] = {1e9, 0, 0};
  EXPECT_EQ(NearestVertex(mesh, far), 0);
  auto empty = vtkSmartPointer<vtkPolyData>::New();
  EXPECT_EQ(NearestVertex(empty, origin), 0);
}

TEST(ShapeTools, EdgesOnceInCellOrder)
{
  auto mesh = Mesh({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}}, {{{0, 1, 2}}, {{1, 3, 2}}});
  const auto edges = MeshEdges(mesh);
  ASSERT_EQ(edges.size(), 5u);
  EXPECT_EQ(edges[0], std::make_pair(0LL, 1LL));
  EXPECT_EQ(edges[3], std::make_pair(1LL, 3LL));
}

TEST(ShapeTools, EdgeRegularisationEvensOutLengths)
{
  // A thin triangle: one short edge, two long ones.
  auto mesh = Mesh({{{0, 0, 0}}, {{4, 0, 0}}, {{4, 1, 0}}}, {{{0, 1, 2}}});
  const double spreadBefore = Distance(mesh, 0, 2) - Distance(mesh, 1, 2);
  RegularizeEdgeLengths(mesh, 3, 0.5);
  const double spreadAfter = Distance(mesh, 0, 2) - Distance(mesh, 1, 2);
  EXPECT_LT(spreadAfter, spreadBefore);
  // Zero iterations or zero weight move nothing.
  auto still = Mesh({{{0, 0, 0}}, {{4, 0, 0}}, {{4, 1, 0}}}, {{{0, 1, 2}}});
  RegularizeEdgeLengths(still, 0, 0.5);
  RegularizeEdgeLengths(still, 4, 0.0);
  EXPECT_EQ(still->GetPoint(2)[1], 1.0);
}

TEST(ShapeTools, AreaRegularisationLeavesTiedLongestEdgesAlone)
{
  // A large isosceles triangle (two equal longest edges) and a small one.
  auto mesh = Mesh({{{0, 0, 0}}, {{2, 0, 0}}, {{1, 6, 0}}, {{10, 0, 0}}, {{11, 0, 0}}, {{10, 0.5, 0}}},
                   {{{0, 1, 2}}, {{3, 4, 5}}});
  RegularizeTriangleAreas(mesh, 1, 0.5);
  for (vtkIdType i = 0; i < 3; ++i) {
    const double expected[3][3] = {{0, 0, 0}, {2, 0, 0}, {1, 6, 0}};
    for (int d = 0; d < 3; ++d)
      EXPECT_DOUBLE_EQ(mesh->GetPoint(i)[d], expected[i][d]);
  }
  // The small triangle's shortest edge runs from corner 5 to corner 3; the
  // other edge at 5 is the longer one, so corner 3 slides away from 5 by
  // f = (M - T) w / T = (3.125 - 0.25) 0.5 / 0.25 = 5.75 times the edge.
  EXPECT_NEAR(mesh->GetPoint(3)[0], 10.0, 1e-6);
  EXPECT_NEAR(mesh->GetPoint(3)[1], -2.875, 1e-5);
  EXPECT_NEAR(mesh->GetPoint(5)[1], 0.5, 1e-6);
}

TEST(ShapeTools, ShapeInfoReport)
{
  auto mesh = Mesh({{{0, 0, 0}}, {{3, 0, 0}}, {{0, 4, 0}}}, {{{0, 1, 2}}});
  EXPECT_EQ(ShapeInfoText(mesh),
            "\nnumber of points = 3\nnumber of triangles = 1\nnumber of edges = 3\naverage edge length = 4\n");
}
