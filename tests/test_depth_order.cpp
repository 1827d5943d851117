#include "DepthOrder.h"

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDepthSortPolyData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

using Cell = std::vector<vtkIdType>;

// Triangles and quads at random places (each with points of its own), a
// value per point, in 64-bit or 32-bit cell storage.
vtkSmartPointer<vtkPolyData> ScatteredCells(int count, bool storage32, unsigned seed = 7)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(-10, 10), corner(-0.4, 0.4);
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  if (storage32)
    polys->Use32BitStorage();
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetName("value");
  for (int c = 0; c < count; ++c) {
    const double x = place(random), y = place(random), z = place(random);
    const int corners = c % 3 == 0 ? 4 : 3;
    polys->InsertNextCell(corners);
    for (int k = 0; k < corners; ++k) {
      polys->InsertCellPoint(points->InsertNextPoint(x + corner(random), y + corner(random), z + corner(random)));
      values->InsertNextValue(static_cast<float>(c));
    }
  }
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(polys);
  mesh->GetPointData()->SetScalars(values);
  return mesh;
}

std::vector<Cell> CellsOf(vtkPolyData* mesh)
{
  std::vector<Cell> cells;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkCellArray* polys = mesh->GetPolys();
  for (vtkIdType c = 0; c < polys->GetNumberOfCells(); ++c) {
    polys->GetCellAtId(c, ids);
    cells.emplace_back(ids->begin(), ids->end());
  }
  return cells;
}

// The depth of a cell's centre (the mean of its points, moved by `matrix`)
// along `direction`.
double Depth(vtkPolyData* mesh, const Cell& cell, const std::array<double, 3>& direction,
             const double (*matrix)[3] = nullptr)
{
  double centre[3] = {0, 0, 0};
  for (vtkIdType id : cell)
    for (int d = 0; d < 3; ++d)
      centre[d] += mesh->GetPoint(id)[d] / static_cast<double>(cell.size());
  double moved[3] = {centre[0], centre[1], centre[2]};
  if (matrix != nullptr)
    for (int i = 0; i < 3; ++i)
      moved[i] = matrix[i][0] * centre[0] + matrix[i][1] * centre[1] + matrix[i][2] * centre[2];
  return moved[0] * direction[0] + moved[1] * direction[1] + moved[2] * direction[2];
}

}  // namespace

// Whatever the storage and the direction, the output holds every cell of the
// mesh once, point ids as they were, farthest first along the direction.
TEST(DepthOrder, CellsComeFarthestFirstAlongTheDirection)
{
  for (const bool storage32 : {false, true}) {
    const auto mesh = ScatteredCells(3000, storage32);
    const std::vector<Cell> cells = CellsOf(mesh);
    DepthOrder order(mesh);
    EXPECT_EQ(order.Output()->GetPoints(), mesh->GetPoints());
    EXPECT_EQ(order.Output()->GetPointData()->GetScalars(), mesh->GetPointData()->GetScalars());
    for (const std::array<double, 3> direction :
         {std::array<double, 3>{{0, 0, -1}}, {{1, 0, 0}}, {{0.3, -2, 0.7}}, {{-1, -1, -1}}}) {
      SCOPED_TRACE(::testing::Message() << storage32 << " " << direction[0] << " " << direction[1] << " "
                                        << direction[2]);
      ASSERT_TRUE(order.FollowDirection(direction));
      const std::vector<Cell> sorted = CellsOf(order.Output());
      ASSERT_EQ(sorted.size(), cells.size());
      std::vector<Cell> a = cells, b = sorted;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b);
      for (size_t k = 1; k < sorted.size(); ++k)
        ASSERT_GE(Depth(mesh, sorted[k - 1], direction) + 1e-4, Depth(mesh, sorted[k], direction)) << k;
    }
  }
}

// The order follows the direction alone: the same direction at another
// length (a zoom) or from another place (a pan) keeps the cells as they are,
// and another direction sorts them again.
TEST(DepthOrder, OnlyATurnOfTheCameraSortsAgain)
{
  const auto mesh = ScatteredCells(500, false);
  DepthOrder order(mesh);
  auto camera = vtkSmartPointer<vtkCamera>::New();
  camera->SetPosition(3, 4, 40);
  camera->SetFocalPoint(3, 4, 0);
  ASSERT_TRUE(order.Follow(camera, nullptr));
  vtkCellArray* first = order.Output()->GetPolys();
  const vtkMTimeType changed = order.Output()->GetMTime();
  camera->SetPosition(3, 4, 25);  // nearer
  EXPECT_FALSE(order.Follow(camera, nullptr));
  camera->SetPosition(-2, 9, 25);
  camera->SetFocalPoint(-2, 9, -15);  // moved sideways
  EXPECT_FALSE(order.Follow(camera, nullptr));
  EXPECT_EQ(order.Output()->GetPolys(), first);
  EXPECT_EQ(order.Output()->GetMTime(), changed);
  camera->Azimuth(30);
  EXPECT_TRUE(order.Follow(camera, nullptr));
  EXPECT_GT(order.Output()->GetMTime(), changed);
  // A direction of no length orders nothing.
  EXPECT_FALSE(order.FollowDirection({{0, 0, 0}}));
}

// A sort made apart (on another thread, while the view may draw the
// output) changes nothing until it is shown; shown, it puts the cells in
// order farthest first, and a sort for the direction shown has nothing to show.
TEST(DepthOrder, ASortMadeApartChangesTheOutputOnlyWhenShown)
{
  const auto mesh = ScatteredCells(2000, false);
  DepthOrder order(mesh);
  const std::array<double, 3> direction{{0.5, -1, 2}};
  vtkCellArray* before = order.Output()->GetPolys();
  const vtkMTimeType unchanged = order.Output()->GetMTime();
  DepthOrder::Sorted sorted;
  std::thread apart([&] { sorted = order.Sort(direction); });
  apart.join();
  ASSERT_TRUE(sorted.polygons);
  EXPECT_EQ(order.Output()->GetPolys(), before);
  EXPECT_EQ(order.Output()->GetMTime(), unchanged);
  EXPECT_TRUE(order.Show(sorted));
  EXPECT_EQ(order.Output()->GetPolys(), sorted.polygons.GetPointer());
  const std::vector<Cell> cells = CellsOf(order.Output());
  ASSERT_EQ(cells.size(), 2000u);
  for (size_t k = 1; k < cells.size(); ++k)
    ASSERT_GE(Depth(mesh, cells[k - 1], direction) + 1e-4, Depth(mesh, cells[k], direction)) << k;
  const DepthOrder::Sorted again = order.Sort({{1, -2, 4}});
  EXPECT_FALSE(again.polygons);
  EXPECT_FALSE(order.Show(again));
  EXPECT_EQ(order.Output()->GetPolys(), sorted.polygons.GetPointer());
}

// With the camera's direction the order is the toolkit's own back-to-front
// sort of the cells' centres, the one the 3D view used before; for a prop
// that is turned, it is that of the turned cells.
TEST(DepthOrder, MatchesTheToolkitSortForTheCameraAndFollowsTheProp)
{
  const auto mesh = ScatteredCells(800, false, 11);
  auto camera = vtkSmartPointer<vtkCamera>::New();
  camera->SetPosition(20, -30, 25);
  camera->SetFocalPoint(1, 2, -1);
  auto sort = vtkSmartPointer<vtkDepthSortPolyData>::New();
  sort->SetInputData(mesh);
  sort->SetDirectionToBackToFront();
  sort->SetCamera(camera);
  sort->SortScalarsOff();
  sort->SetDepthSortMode(vtkDepthSortPolyData::VTK_SORT_PARAMETRIC_CENTER);
  sort->Update();
  DepthOrder order(mesh);
  ASSERT_TRUE(order.Follow(camera, nullptr));
  EXPECT_EQ(CellsOf(order.Output()), CellsOf(sort->GetOutput()));

  // Turned a quarter about z and moved: x' = -y, y' = x.
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->RotateZ(90);
  actor->SetPosition(5, -3, 2);
  const double turn[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  ASSERT_TRUE(order.Follow(camera, actor));
  const std::array<double, 3> world{{1 - 20.0, 2 + 30.0, -1 - 25.0}};
  const std::vector<Cell> sorted = CellsOf(order.Output());
  for (size_t k = 1; k < sorted.size(); ++k)
    ASSERT_GE(Depth(mesh, sorted[k - 1], world, turn) + 5e-3, Depth(mesh, sorted[k], world, turn)) << k;
}

TEST(DepthOrder, HandlesPolygonsWithoutCellValuesOnly)
{
  EXPECT_FALSE(DepthOrder::Handles(nullptr));
  EXPECT_FALSE(DepthOrder::Handles(vtkSmartPointer<vtkPolyData>::New()));
  EXPECT_TRUE(DepthOrder::Handles(ScatteredCells(5, false)));
  auto withLines = ScatteredCells(5, false);
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType line[2] = {0, 1};
  lines->InsertNextCell(2, line);
  withLines->SetLines(lines);
  EXPECT_FALSE(DepthOrder::Handles(withLines));
  auto withCellValues = ScatteredCells(5, false);
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetName("per cell");
  values->SetNumberOfValues(5);
  values->Fill(1);
  withCellValues->GetCellData()->AddArray(values);
  EXPECT_FALSE(DepthOrder::Handles(withCellValues));
}
