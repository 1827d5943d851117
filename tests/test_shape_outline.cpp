// The outline of a surface on a slice is the cut of the whole surface: the
// cells across the plane alone give the same polylines, points and colours.
#include "ShapeOutline.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCutter.h>
#include <vtkIdList.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>
#include <vtkStripper.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkTriangleFilter.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The slice views' cut as the toolkit makes it of the whole surface.
vtkSmartPointer<vtkPolyData> WholeCut(vtkPolyData* mesh, int axis, double position)
{
  auto plane = vtkSmartPointer<vtkPlane>::New();
  double origin[3] = {3.5, -2.0, 7.25}, normal[3] = {0, 0, 0};
  origin[axis] = position;
  normal[axis] = 1;
  plane->SetOrigin(origin);
  plane->SetNormal(normal);
  auto cutter = vtkSmartPointer<vtkCutter>::New();
  cutter->SetInputData(mesh);
  cutter->SetCutFunction(plane);
  auto stripper = vtkSmartPointer<vtkStripper>::New();
  stripper->SetInputConnection(cutter->GetOutputPort());
  auto shift = vtkSmartPointer<vtkTransform>::New();
  double step[3] = {0, 0, 0};
  step[axis] = -1;
  shift->Translate(step);
  auto moved = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  moved->SetInputConnection(stripper->GetOutputPort());
  moved->SetTransform(shift);
  moved->Update();
  return moved->GetOutput();
}

// A tilted, squashed sphere of triangles (or of quads and triangles) off the
// origin, its points coloured by their place.
vtkSmartPointer<vtkPolyData> Surface(bool triangles)
{
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(4.3, -1.7, 9.1);
  sphere->SetRadius(6.0);
  sphere->SetThetaResolution(61);
  sphere->SetPhiResolution(47);
  sphere->LatLongTessellationOn();  // quads between the poles
  sphere->Update();
  vtkSmartPointer<vtkPolyData> mesh = sphere->GetOutput();
  if (triangles) {
    auto split = vtkSmartPointer<vtkTriangleFilter>::New();
    split->SetInputData(mesh);
    split->Update();
    mesh = split->GetOutput();
  }
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(mesh);
  vtkPoints* points = copy->GetPoints();
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(points->GetNumberOfPoints());
  for (vtkIdType p = 0; p < points->GetNumberOfPoints(); ++p) {
    double x[3];
    points->GetPoint(p, x);
    const double tilted[3] = {x[0] + 0.3 * x[2], 0.7 * x[1] - 0.2 * x[0], x[2] + 0.1 * x[1]};
    points->SetPoint(p, tilted);
    colours->SetTuple3(p, std::fmod(17.0 * p, 256.0), std::fmod(5.0 * p, 256.0), 200);
  }
  copy->GetPointData()->SetScalars(colours);
  return copy;
}

void ExpectSameLines(vtkPolyData* expected, vtkPolyData* got, const std::string& where)
{
  ASSERT_EQ(got->GetNumberOfPoints(), expected->GetNumberOfPoints()) << where;
  ASSERT_EQ(got->GetNumberOfLines(), expected->GetNumberOfLines()) << where;
  for (vtkIdType p = 0; p < expected->GetNumberOfPoints(); ++p)
    for (int d = 0; d < 3; ++d)
      ASSERT_EQ(got->GetPoint(p)[d], expected->GetPoint(p)[d]) << where << " point " << p;
  auto e = vtkSmartPointer<vtkIdList>::New(), g = vtkSmartPointer<vtkIdList>::New();
  vtkCellArray* el = expected->GetLines();
  vtkCellArray* gl = got->GetLines();
  for (vtkIdType c = 0; c < el->GetNumberOfCells(); ++c) {
    el->GetCellAtId(c, e);
    gl->GetCellAtId(c, g);
    ASSERT_EQ(g->GetNumberOfIds(), e->GetNumberOfIds()) << where << " line " << c;
    for (vtkIdType k = 0; k < e->GetNumberOfIds(); ++k)
      ASSERT_EQ(g->GetId(k), e->GetId(k)) << where << " line " << c;
  }
  if (expected->GetNumberOfPoints() == 0)
    return;  // a plane that misses the surface: no lines, no colours
  vtkDataArray* ec = expected->GetPointData()->GetScalars();
  vtkDataArray* gc = got->GetPointData()->GetScalars();
  ASSERT_NE(ec, nullptr) << where;
  ASSERT_NE(gc, nullptr) << where;
  for (vtkIdType p = 0; p < ec->GetNumberOfTuples(); ++p)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(gc->GetComponent(p, c), ec->GetComponent(p, c)) << where << " colour " << p;
}

}  // namespace

// Planes across each axis: through the middle, near the ends, through a
// point of the surface exactly (where cells touch the plane with a corner),
// and outside it; on triangles, and on quads with triangles.
TEST(ShapeOutline, CellsAcrossThePlaneCutAsTheWholeSurface)
{
  for (const bool triangles : {true, false}) {
    const auto mesh = Surface(triangles);
    double bounds[6];
    mesh->GetBounds(bounds);
    for (int axis = 0; axis < 3; ++axis) {
      const double low = bounds[2 * axis], high = bounds[2 * axis + 1];
      const double onPoint = mesh->GetPoint(mesh->GetNumberOfPoints() / 3)[axis];
      for (const double position : {0.5 * (low + high), low + 0.013 * (high - low), high - 0.2, onPoint, high + 1.0}) {
        const std::string where = std::string(triangles ? "triangles" : "quads") + ", axis " + std::to_string(axis) +
                                  " at " + std::to_string(position);
        const auto expected = WholeCut(mesh, axis, position);
        const auto subset = CellsAcrossPlane(mesh, axis, position);
        if (position < high)
          EXPECT_LT(subset->GetNumberOfCells(), mesh->GetNumberOfCells() / 4) << where;
        else
          EXPECT_EQ(subset->GetNumberOfCells(), 0) << where;
        ExpectSameLines(expected, CutShapeOutline(mesh, axis, position), where);
      }
    }
  }
}

// A surface of strips is cut whole.
TEST(ShapeOutline, StripsAreCutWhole)
{
  auto mesh = Surface(true);
  auto stripper = vtkSmartPointer<vtkStripper>::New();
  stripper->SetInputData(mesh);
  stripper->Update();
  vtkPolyData* strips = stripper->GetOutput();
  ASSERT_GT(strips->GetNumberOfStrips(), 0);
  EXPECT_EQ(CellsAcrossPlane(strips, 2, 9.0), strips);
  ExpectSameLines(WholeCut(strips, 2, 9.0), CutShapeOutline(strips, 2, 9.0), "strips");
}
