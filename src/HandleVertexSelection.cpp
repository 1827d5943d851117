// Selected vertices of the shape: their screen markers in the 3D view, the
// Delete key that removes their cells, picking and lasso selection, and the
// shape tools (smoothing, regularisation, size report).

#include "MeshState.h"

#include "HandleMouse.h"
#include "Identifiers.h"
#include "MeshProcessing.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "ShapeTools.h"

#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkPolyDataNormals.h>
#include <vtkPolygon.h>
#include <vtkProperty2D.h>
#include <vtkRenderer.h>
#include <vtkSmoothPolyDataFilter.h>

#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

namespace {

// In radians, rounded up a hair: acos(0) is 1.5707963267948966, just below this. A vertex seen
// exactly edge-on, or one whose normal is all zeros, therefore fails the "> kRightAngle" test and
// counts as facing away.
constexpr double kRightAngle = 1.570796326795;

// Point normals of the mesh, or normals computed for it when it carries none.
vtkSmartPointer<vtkDataArray> NormalsOf(vtkPolyData* mesh)
{
  vtkDataArray* own = mesh->GetPointData()->GetNormals();
  // Callers read the array by vertex id and GetTuple does not check its range, so an array shorter
  // than the point list is not used.
  if (own != nullptr && own->GetNumberOfTuples() >= mesh->GetNumberOfPoints())
    return own;
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(mesh);
  // Splitting would duplicate points along sharp edges, and the normals would no longer line up
  // with the mesh's own vertex ids.
  normals->SplittingOff();
  normals->ComputePointNormalsOn();
  normals->Update();
  return normals->GetOutput()->GetPointData()->GetNormals();
}

// The angle between a vertex normal and the line from the camera to it;
// above a right angle the vertex faces the camera.
double FacingAngle(const double* p, const double* normal, const double* camera)
{
  // Example: camera (0,0,10), vertex (0,0,0), normal (0,0,1). d is (0,0,-10), the cosine -1 and
  // the angle pi, so the vertex faces the camera.
  const double d[3] = {p[0] - camera[0], p[1] - camera[1], p[2] - camera[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A vertex at the camera has no direction; 0 avoids the division and counts it as facing away.
  if (length == 0)
    return 0;
  const double cosine = (normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2]) / length;
  // Rounding, or a normal that is not of unit length, can push the cosine past 1, where acos
  // returns NaN.
  return std::acos(std::clamp(cosine, -1.0, 1.0));
}

// Goes through the renderer's own world, view and display point slots, so the three steps must run
// in this order and overwrite what those slots held. Three values are written to display.
void ToDisplay(vtkRenderer* view, const double* p, double* display)
{
  view->SetWorldPoint(p[0], p[1], p[2], 1.0);
  view->WorldToView();
  view->ViewToDisplay();
  view->GetDisplayPoint(display);
}

// The 2D mapper takes the points as screen positions, not world ones. Markers therefore do not
// follow the camera; they stay put until ShowPoints builds them again.
vtkSmartPointer<vtkActor2D> MarkerActor(vtkPoints* points, vtkCellArray* cells, double opacity)
{
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetVerts(cells);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
  mapper->SetInputData(data);
  auto actor = vtkSmartPointer<vtkActor2D>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetColor(1, 0, 0);
  actor->GetProperty()->SetPointSize(3);
  actor->GetProperty()->SetOpacity(opacity);
  return actor;
}

}  // namespace

// Rebuilds the markers from selectedVertices for the present camera. The old ones go first, so a
// call with an empty selection just clears them, and then returns without a Render.
void MyFrame::ShowPoints(vtkPolyData* mesh)
{
  vtkRenderer* view = renderer[3];
  auto& markers = Meshes().selectedMarkers;
  for (auto& marker : markers)
    if (marker && view != nullptr)
      view->RemoveViewProp(marker);
  if (selectedVertices.empty() || mesh == nullptr || view == nullptr || mesh->GetNumberOfPoints() == 0)
    return;
  double camera[3] = {0, 0, 0};
  if (view->GetActiveCamera() != nullptr)
    view->GetActiveCamera()->GetPosition(camera);
  const auto normals = NormalsOf(mesh);
  auto backPoints = vtkSmartPointer<vtkPoints>::New(), frontPoints = vtkSmartPointer<vtkPoints>::New();
  auto backCells = vtkSmartPointer<vtkCellArray>::New(), frontCells = vtkSmartPointer<vtkCellArray>::New();
  for (int id : selectedVertices) {
    // The selection holds bare ids, which may date from a larger mesh: id 500 is skipped on a mesh
    // of 400 points instead of being read past the end.
    if (id < 0 || id >= mesh->GetNumberOfPoints())
      continue;
    double p[3], n[3] = {0, 0, 0}, display[3];
    mesh->GetPoint(id, p);
    if (normals)
      normals->GetTuple(id, n);
    ToDisplay(view, p, display);
    const bool front = FacingAngle(p, n, camera) > kRightAngle;
    vtkPoints* target = front ? frontPoints : backPoints;
    // The id returned is the position within the front or back set, not the mesh's: if vertex 57
    // is the first front one, its cell refers to point 0.
    const vtkIdType added = target->InsertNextPoint(display[0], display[1], 0);
    (front ? frontCells : backCells)->InsertNextCell(1, &added);
  }
  // Vertices facing away are drawn faintly, those facing the camera solid. Either set may be
  // empty.
  markers[0] = MarkerActor(backPoints, backCells, 0.2);
  markers[1] = MarkerActor(frontPoints, frontCells, 1.0);
  view->AddViewProp(markers[0]);
  view->AddViewProp(markers[1]);
  Render();
}

void MyFrame::Delete_pressed()
{
  // Nothing to delete before the first meshing run, after the shape was
  // cleared, or while no vertex is selected.
  if (!meshProcessor || !shape || shape->GetNumberOfPoints() == 0 || selectedVertices.empty())
    return;
  // A new object carries over nothing from the last run, so the output pane has to be handed to it
  // again.
  meshProcessor.reset(new MeshProcessing);
  meshProcessor->outputPane = outputPane;
  meshProcessor->DeletePoints(shape, &selectedVertices);
  UpdateShape(shape);
  // Needed even when no selection is left, to take the old markers away. ShowPoints then returns
  // before its own Render, hence the one below.
  ShowPoints(shape);
  Render();
}

// Switching off only hides the markers; selectedVertices stays, so switching on again brings the
// same selection back.
void MyFrame::OnSelectVertices(wxCommandEvent& event)
{
  Print("", "Select vertices", "", -1);
  // No page carries the check box of this id; its state comes with the event.
  Meshes().showSelection = event.IsChecked();
  if (Meshes().showSelection) {
    if (!selectedVertices.empty())
      ShowPoints(shape);
  } else if (renderer[3]) {
    for (auto& marker : Meshes().selectedMarkers)
      if (marker)
        renderer[3]->RemoveViewProp(marker);
  }
  Render();
  // wxWidgets asserts when an id missing from the bar is enabled, so the item is looked up first.
  if (wxMenuBar* bar = GetMenuBar())
    if (bar->FindItem(ID_SAVE_SELECTED_VERTICES) != nullptr)
      bar->Enable(ID_SAVE_SELECTED_VERTICES, true);
}

void MyFrame::OnSelectVertex(wxCommandEvent& /*event*/)
{
  if (Meshes().pickedMarker && renderer[3])
    renderer[3]->RemoveActor(Meshes().pickedMarker);
  Render();
}

void MyFrame::SelectPoint(double* position, vtkPolyData* mesh)
{
  const bool ctrl = wxGetKeyState(WXK_CONTROL);
  const bool alt = wxGetKeyState(WXK_ALT);
  if (Meshes().pickedMarker && renderer[3])
    renderer[3]->RemoveActor(Meshes().pickedMarker);
  // The index is found in mesh but marked on shape below, so both must number their vertices
  // alike.
  const int index = NearestVertex(mesh, position);
  std::ostringstream text;
  text << "picked point = " << index << "   " << "position = [" << position[0] << "," << position[1] << ","
       << position[2] << "]" << std::endl;
  Print("", wxString::FromUTF8(text.str().c_str()), "", -1);
  if (Meshes().addPickedVertex) {
    // A plain click starts a new selection; with Ctrl or Alt held the vertex is added to the
    // present one.
    if (!ctrl && !alt)
      selectedVertices.clear();
    selectedVertices.push_back(index);
    ShowPoints(shape);
  }
}

// Lasso selection: projects each vertex to the screen and tests it against the outline. A plain
// lasso replaces the selection, Shift adds to it and Alt removes from it; Alt wins when both are
// held.
void MyFrame::FindInsideVertices(vtkPolyData* mesh)
{
  if (mesh == nullptr || renderer[3] == nullptr)
    return;
  const bool shift = wxGetKeyState(WXK_SHIFT);
  const bool alt = wxGetKeyState(WXK_ALT);
  const vtkIdType n = mesh->GetNumberOfPoints();
  auto& flags = Meshes().vertexFlags;
  // Marks the vertices that some cell uses, so that stray points without a cell are never
  // selected. Only the first three corners of a cell are read, which suits a triangle mesh.
  flags.assign(static_cast<size_t>(n), false);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    for (vtkIdType k = 0; k < std::min<vtkIdType>(3, ids->GetNumberOfIds()); ++k)
      if (ids->GetId(k) >= 0 && ids->GetId(k) < n)
        flags[static_cast<size_t>(ids->GetId(k))] = true;
  }
  const auto& outline = Mouse().outline;
  // Fewer than three corners enclose nothing. Returning before the clear below keeps the
  // selection.
  if (outline.size() < 3)
    return;
  auto polygon = vtkSmartPointer<vtkPolygon>::New();
  for (const auto& p : outline)
    polygon->GetPoints()->InsertNextPoint(p[0], p[1], 0);
  const vtkIdType corners = polygon->GetPoints()->GetNumberOfPoints();
  polygon->GetPointIds()->SetNumberOfIds(corners);
  for (vtkIdType i = 0; i < corners; ++i)
    polygon->GetPointIds()->SetId(i, i);
  double normal[3], bounds[6];
  polygon->ComputeNormal(polygon->GetPoints(), normal);
  polygon->GetPoints()->GetBounds(bounds);
  if (!shift && !alt)
    selectedVertices.clear();
  double camera[3] = {0, 0, 0};
  if (renderer[3]->GetActiveCamera() != nullptr)
    renderer[3]->GetActiveCamera()->GetPosition(camera);
  const auto normals = NormalsOf(mesh);
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3], display[3];
    mesh->GetPoint(i, p);
    ToDisplay(renderer[3], p, display);
    // Depth is dropped to match the flat outline. Vertices hidden behind other parts of the
    // surface pass as well; only the facing test below sorts any out.
    double screen[3] = {display[0], display[1], 0};
    // The result can also be -1 for a degenerate polygon, hence the comparison with 1. The cast
    // relies on VTK cells storing their points as doubles.
    if (vtkPolygon::PointInPolygon(screen, static_cast<int>(corners),
                                   static_cast<double*>(polygon->GetPoints()->GetVoidPointer(0)), bounds,
                                   normal) != 1)
      continue;
    double vn[3] = {0, 0, 0};
    if (normals)
      normals->GetTuple(i, vn);
    // This comes before the Alt branch, so removal too passes over vertices facing away unless
    // includeBackFacing is set.
    if (FacingAngle(p, vn, camera) <= kRightAngle && !Meshes().includeBackFacing)
      continue;
    const int id = static_cast<int>(i);
    if (alt) {
      selectedVertices.erase(std::remove(selectedVertices.begin(), selectedVertices.end(), id),
                             selectedVertices.end());
      continue;
    }
    // Only Shift can meet an id already listed: a plain lasso starts empty and visits each vertex
    // once.
    if (shift && std::find(selectedVertices.begin(), selectedVertices.end(), id) != selectedVertices.end())
      continue;
    if (flags[static_cast<size_t>(i)])
      selectedVertices.push_back(id);
  }
  ShowPoints(shape);
}

void MyFrame::SmoothMesh()
{
  StopRotateAndScroll();
  if (!shape)
    return;
  // Without the panel or the settings window the values stay 0, and the filter then moves no
  // point.
  int iterations = 0;
  if (segmentPanel != nullptr && segmentPanel->meshSmoothingSpin != nullptr)
    iterations = std::max(0, segmentPanel->meshSmoothingSpin->GetValue());
  double relaxation = 0;
  if (settings != nullptr && settings->segPanel != nullptr && settings->segPanel->relaxationFactor != nullptr)
    relaxation = SettingDecimal(settings->segPanel->relaxationFactor->GetValue());
  auto filter = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  filter->SetInputData(shape);
  filter->SetNumberOfIterations(iterations);
  filter->SetRelaxationFactor(relaxation);
  filter->Update();
  // Held here so that the filter outlives this method.
  Meshes().filters.smoothing = filter;
  UpdateShape(filter->GetOutput());
}

namespace {

// The shape of one label shares its points with the label's slot: moving
// them in place would move the slot's surface too.
void OwnPoints(vtkPolyData* shape)
{
  if (shape->GetPoints() == nullptr)
    return;
  // The undo step shares the shape's points in the same way (see TakeUndoStep), so fresh points
  // also keep that step unchanged.
  auto own = vtkSmartPointer<vtkPoints>::New();
  own->DeepCopy(shape->GetPoints());
  shape->SetPoints(own);
}

}  // namespace

void MyFrame::Regularize()
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  if (!shape)
    return;
  const int iterations = static_cast<int>(SettingWhole(Meshes().regularizeIterations));
  const double weight = SettingDecimal(Meshes().regularizeWeight);
  // Must precede the regularisation, which works on the shape itself.
  OwnPoints(shape);
  RegularizeEdgeLengths(shape, iterations, weight);
  // Merges coincident points and drops unused ones, so vertices may be numbered differently
  // afterwards.
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputData(shape);
  clean->Update();
  vtkSmartPointer<vtkPolyData> cleaned = clean->GetOutput();
  UpdateShape(cleaned);
}

// Uses the same iteration and weight settings as Regularize, but evens out areas rather than edge
// lengths and has no cleaning pass after it.
void MyFrame::Regularize2()
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  if (!shape)
    return;
  const int iterations = static_cast<int>(SettingWhole(Meshes().regularizeIterations));
  OwnPoints(shape);
  RegularizeTriangleAreas(shape, iterations, SettingDecimal(Meshes().regularizeWeight));
  UpdateShape(shape);
}

// The argument is ignored: the report is always on the member shape and goes to standard output.
void MyFrame::GetShapeInfo(vtkSmartPointer<vtkPolyData> /*unused*/)
{
  std::cout << ShapeInfoText(shape);
}
