// Overlays of the views: crosshairs, crop box, axis markers, legends, surface
// outlines, AI prompt markers, landmarks and the measurement overlay. Each
// redraw replaces the overlay's actor; the geometry comes from DisplayGeometry.

#include "DisplayGeometry.h"
#include "DisplayHelpers.h"
#include "FileGrid.h"
#include "GuiUtils.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "Messages.h"
#include "MyClasses.h"
#include "QCTPanel.h"
#include "RegionSizeFields.h"
#include "RegisterPanel.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "ShapeOutline.h"
#include "ViewPanel.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <wx/spinctrl.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCoordinate.h>
#include <vtkCubeSource.h>
#include <vtkLineSource.h>
#include <vtkPoints.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty.h>
#include <vtkProperty2D.h>
#include <vtkSphereSource.h>
#include <vtkTextProperty.h>
#include <vtkTransform.h>
#include <vtkUnsignedCharArray.h>

#include <wx/bmpcbox.h>
#include <wx/notebook.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

namespace {

// "Line thickness:" of the settings window, read at every redraw; 2 without the window.
int LineThickness(const MyFrame& f)
{
  // The chain is tested from left to right, so no link is followed before it is known to be set; a
  // settings window without this panel or field also gives 2.
  if (f.settings == nullptr || f.settings->segPanel == nullptr || f.settings->segPanel->lineThickness == nullptr)
    return 2;
  return f.settings->segPanel->lineThickness->GetValue();
}

// The point goes through the renderer's present camera and window size, with w = 1 as a plain
// position, and the depth is dropped. The pixels returned hold until the camera moves or the
// window is resized, so an overlay built from them has to be built again after either.
Point2 WorldToDisplay(vtkRenderer* r, const std::array<double, 3>& p)
{
  r->SetWorldPoint(p[0], p[1], p[2], 1.0);
  r->WorldToDisplay();
  double d[3];
  r->GetDisplayPoint(d);
  return {d[0], d[1]};
}

// A 2D actor of line cells in display pixels, one colour per cell.
vtkSmartPointer<vtkActor2D> LinesActor(const std::vector<Point2>& points,
                                       const std::vector<std::pair<int, int>>& lines,
                                       const std::vector<std::array<unsigned char, 3>>& colours)
{
  // The pairs in `lines` are indices into `points`, so the points must go in unchanged and in
  // order. Both indices of a pair must be below points.size(); nothing here checks them.
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points)
    pts->InsertNextPoint(p[0], p[1], 0);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  auto scalars = vtkSmartPointer<vtkUnsignedCharArray>::New();
  scalars->SetNumberOfComponents(3);
  for (size_t i = 0; i < lines.size(); ++i) {
    vtkIdType ids[2] = {lines[i].first, lines[i].second};
    cells->InsertNextCell(2, ids);
    const auto& c = colours[std::min(i, colours.size() - 1)];
    scalars->InsertNextTypedTuple(c.data());
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetLines(cells);
  // The colours are cell data, one tuple per line in the order the cells were inserted. Three
  // unsigned char components are drawn as RGB directly, without a lookup table, and take
  // precedence over the colour of the actor's property.
  poly->GetCellData()->SetScalars(scalars);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
  mapper->SetInputData(poly);
  auto actor = vtkSmartPointer<vtkActor2D>::New();
  actor->SetMapper(mapper);
  return actor;
}

// Labels outside 0 to 255 take the colour at the nearer end of that range, and without a table the
// result is white. Components are cut, not rounded, to bytes: 0.5 gives 127.
std::array<unsigned char, 3> LabelColour(vtkLookupTable* table, int label)
{
  double rgba[4] = {1, 1, 1, 1};
  if (table != nullptr)
    table->GetTableValue(std::clamp(label, 0, 255), rgba);
  return {{static_cast<unsigned char>(rgba[0] * 255), static_cast<unsigned char>(rgba[1] * 255),
           static_cast<unsigned char>(rgba[2] * 255)}};
}

// Without a time scroll bar the timepoint is 0, which is what prompts are compared with when they
// are drawn or removed.
int CurrentTimepoint(const MyFrame& f)
{
  return f.timeScrollBar != nullptr ? f.timeScrollBar->GetThumbPosition() : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Crosshairs

void MyFrame::DrawCrosshairs()
{
  if (!image || !renderer[3])
    return;
  // The old lines go before the test of the three switches, so turning the last crosshair off
  // still clears it from its view.
  for (int v = 0; v < 3; ++v)
    if (crosshairActor[v])
      renderer[v]->RemoveActor(crosshairActor[v]);
  if (!crosshair[0] && !crosshair[1] && !crosshair[2])
    return;
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  // The first two slices are swapped because view 0 steps along axis 1 and view 1 along axis 0.
  // With slice = {30, 12, 7} the crossing point is voxel (12, 30, 7).
  const auto p = WorldOfIndex(volume, slice[1], slice[0], slice[2]);
  double q[3];
  // The position of the 3D view's camera is projected into the slice views too, as the second
  // point from which CrosshairPoints lays out the lines. The crosshair therefore depends on that
  // camera as well as on the slices.
  renderer[3]->GetActiveCamera()->GetPosition(q);
  for (int v = 0; v < 3; ++v) {
    const Point2 c = WorldToDisplay(renderer[v], p);
    const Point2 d = WorldToDisplay(renderer[v], {{q[0], q[1], q[2]}});
    const auto points = CrosshairPoints(c, d);
    // Eight points make four separate segments. The first is red and the other three share the
    // second colour, as LinesActor repeats its last one.
    crosshairActor[v] = LinesActor({points.begin(), points.end()}, {{0, 1}, {2, 3}, {4, 5}, {6, 7}},
                                   {{{250, 0, 0}}, {{0, 200, 200}}});
    // The actor is built for all three views but added just where the crosshair is switched on.
    // Removing an actor that was not added does nothing, so the removal at the next redraw needs
    // no record of which were.
    crosshairActor[v]->GetProperty()->SetLineWidth(overlayLineWidth);
    if (crosshair[v])
      renderer[v]->AddActor2D(crosshairActor[v]);
  }
}

// ---------------------------------------------------------------------------
// Crop box

void MyFrame::DrawBoxOf(int v)
{
  // The old box is taken away before the volume is looked up, so a view without a volume is left
  // without a box.
  if (boxActor[v])
    renderer[v]->RemoveActor(boxActor[v]);
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  if (volume == nullptr)
    return;
  // Normal axis of the view and the index of its slice.
  const int axis = v == 0 ? 1 : (v == 1 ? 0 : 2);
  // A copy is flattened below, so the box being edited keeps its extent along the normal axis.
  double bounds[6];
  for (int i = 0; i < 6; ++i)
    bounds[i] = cropBoxEdit[i];
  // Both bounds along the normal become the image's lower bound, which turns the cube into a flat
  // rectangle. For view 2 the axis is 2, so bounds[4] and bounds[5] both become imageBounds[4].
  bounds[2 * axis] = bounds[2 * axis + 1] = imageBounds[2 * axis];
  auto cube = vtkSmartPointer<vtkCubeSource>::New();
  cube->SetBounds(bounds);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(cube->GetOutputPort());
  boxActor[v] = vtkSmartPointer<vtkActor>::New();
  boxActor[v]->SetMapper(mapper);
  boxActor[v]->GetProperty()->SetRepresentationToWireframe();
  boxActor[v]->GetProperty()->SetColor(1, 0, 0);
  boxActor[v]->GetProperty()->SetLineWidth(overlayLineWidth);
  boxActor[v]->GetProperty()->LightingOff();
  // The other two indices stay 0, as just the coordinate along the normal axis is read from the
  // result.
  std::array<double, 3> index{{0, 0, 0}};
  index[axis] = slice[v];
  const double position = WorldOfIndex(volume, index[0], index[1], index[2])[axis];
  // Blue tells that the slice on view lies outside the box, red that it lies within. A slice
  // exactly on a face counts as within, since both comparisons are strict.
  if (position < cropBoxEdit[2 * axis] || position > cropBoxEdit[2 * axis + 1])
    boxActor[v]->GetProperty()->SetColor(0, 0, 1);
  // The shift runs along the flattened axis alone, so the rectangle keeps the in-plane extent of
  // the crop box. View 1 moves by the width of the image: 512 voxels of 0.5 mm give 256 mm.
  auto shift = vtkSmartPointer<vtkTransform>::New();
  if (v == 0)
    shift->Translate(0, -10, 0);
  else if (v == 1)
    shift->Translate(static_cast<float>(volume->GetLargestPossibleRegion().GetSize()[0]) *
                         static_cast<float>(volume->GetSpacing()[0]),
                     0, 0);
  else
    shift->Translate(0, 0, -10);
  boxActor[v]->SetUserTransform(shift);
  renderer[v]->AddActor(boxActor[v]);
  // The shifted rectangle may lie outside the depth range the camera had before, where it would be
  // clipped away, so the range is worked out again once the actor is in.
  renderer[v]->ResetCameraClippingRange();
  // Inside a render batch the view is not drawn here, which spares a drawing per box when several
  // overlays change together.
  if (!RenderBatch::Active() && viewWindow[v] != nullptr)
    viewWindow[v]->Render();
}

void MyFrame::DrawBoxTopLeft() { DrawBoxOf(0); }
void MyFrame::DrawBoxTopRight() { DrawBoxOf(1); }
void MyFrame::DrawBoxBottomLeft() { DrawBoxOf(2); }

void MyFrame::DrawBoxBottomRight()
{
  if (boxActor[3])
    renderer[3]->RemoveActor(boxActor[3]);
  // The test follows the removal, so switching the outline toggle off makes the next call clear
  // the 3D box and draw none.
  if (outlineToggle == nullptr || !outlineToggle->GetValue())
    return;
  auto cube = vtkSmartPointer<vtkCubeSource>::New();
  // The 3D view takes the edited box as it stands, neither flattened nor shifted as in the slice
  // views.
  cube->SetBounds(cropBoxEdit.data());
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(cube->GetOutputPort());
  boxActor[3] = vtkSmartPointer<vtkActor>::New();
  boxActor[3]->SetMapper(mapper);
  boxActor[3]->GetProperty()->SetRepresentationToWireframe();
  boxActor[3]->GetProperty()->SetColor(1, 0, 0);
  boxActor[3]->GetProperty()->SetLineWidth(overlayLineWidth);
  boxActor[3]->GetProperty()->LightingOff();
  renderer[3]->AddActor(boxActor[3]);
  renderer[3]->ResetCameraClippingRange();
  if (!RenderBatch::Active() && viewWindow[3] != nullptr)
    viewWindow[3]->Render();
}

// The region comes from cropBox, while the drawn boxes come from cropBoxEdit; the two must be kept
// in step for the region to match what is seen. ShowRegionSize calls this after checking that
// there is a volume with voxels.
itk::ImageRegion<3> MyFrame::GetBoxRegion()
{
  return BoxRegion(ShownVolume(*this), cropBox);
}

void ShowRegionSize(MyFrame& f)
{
  // A fixed region size belongs to the user, so the box must not overwrite the fields then.
  if (f.fixRegionSize || f.processPanel == nullptr)
    return;
  const itk::ImageBase<3>* shown = ShownVolume(f);
  // An empty volume counts as none, so no region is worked out from a grid without voxels.
  const bool box = f.imageShown && shown != nullptr && shown->GetLargestPossibleRegion().GetNumberOfPixels() > 0;
  const itk::ImageRegion<3> region = box ? f.GetBoxRegion() : itk::ImageRegion<3>();
  // The fields are written with ChangeValue, which sends no text event, so filling them in does
  // not look like typing to a handler of theirs.
  wxTextCtrl* fields[3] = {f.processPanel->regionSizeXText, f.processPanel->regionSizeYText,
                           f.processPanel->regionSizeZText};
  // Without an image there is no box, and the fields read as at start-up.
  for (int k = 0; k < 3; ++k)
    if (fields[k] != nullptr)
      fields[k]->ChangeValue(box ? wxString::Format("%lu", static_cast<unsigned long>(region.GetSize()[k]))
                                 : wxString("512"));
}

void MyFrame::SetBox()
{
  // The size fields follow the box even while it is hidden, hence this comes before the test of
  // the toggle.
  ShowRegionSize(*this);
  if (processPanel == nullptr || processPanel->showBoxToggle == nullptr || !processPanel->showBoxToggle->GetValue())
    return;
  cropBoxShown = true;
  DrawBoxTopRight();
  DrawBoxBottomLeft();
  DrawBoxTopLeft();
  DrawBoxBottomRight();
  // The surface outline gives way to the box while the box is shown; ShowBox brings it back when
  // the box goes.
  if (outlineActor)
    outlineActor->SetVisibility(false);
  Render();
  Refresh();
  for (int v : {2, 0, 1})
    renderer[v]->ResetCameraClippingRange();
  std::ostringstream text;
  // The message lists cropBox as lower and upper bound per axis: x, x, y, y, z, z.
  text << "[" << cropBox[0] << ", " << cropBox[1] << ", " << cropBox[2] << ", " << cropBox[3] << ", " << cropBox[4]
       << ", " << cropBox[5] << "]";
  Print("", text.str(), "", -1);
  // The slice cameras are put in place after the first drawing, so the second Render below is what
  // shows the views through them.
  for (int v = 0; v < 3; ++v)
    if (sliceCamera[v])
      PlaceSliceCamera(*this, sliceCamera[v], v, viewCenter[v]);
  Render();
  Refresh();
}

// A switch: cropBoxShown, not the state of either button, decides whether the box is put up or
// taken down. Both ways set the buttons of the two panels alike and reset the box to the whole
// image.
void MyFrame::ShowBox()
{
  // Colour and greyscale images reach VTK through different connectors. Without the connector in
  // question data is null, and the box then keeps its bounds.
  vtkImageData* data = colorImage ? (connectorRGB ? connectorRGB->GetOutput() : nullptr)
                                  : (connector ? connector->GetOutput() : nullptr);
  // Both panels have a button for the box, and either may be missing. SetValue on a toggle button
  // sends no event, so this does not call the handlers again.
  auto setToggles = [this](bool pressed) {
    if (processPanel != nullptr && processPanel->showBoxToggle != nullptr)
      processPanel->showBoxToggle->SetValue(pressed);
    if (viewPanel->showBoxToggle != nullptr)
      viewPanel->showBoxToggle->SetValue(pressed);
  };
  // cropBox and cropBoxEdit are set together, so that the region worked out from one and the box
  // drawn from the other agree.
  auto boxToImage = [&] {
    if (data == nullptr)
      return;
    double bounds[6];
    data->GetBounds(bounds);
    for (int i = 0; i < 6; ++i)
      cropBox[i] = cropBoxEdit[i] = bounds[i];
  };
  if (!cropBoxShown) {
    // The order matters: SetBox returns early unless the button of the process panel is pressed,
    // and it draws and reports the bounds it finds. The buttons and the bounds must therefore be
    // set before it.
    setToggles(true);
    boxToImage();
    SetBox();
    return;
  }
  setToggles(false);
  if (boxActor[3])
    boxActor[3]->SetVisibility(false);
  // The actors leave their renderers but the pointers stay set; DrawBoxOf and DrawBoxBottomRight
  // replace them when the box is next drawn.
  for (int v : {2, 3, 0, 1})
    if (boxActor[v])
      renderer[v]->RemoveActor(boxActor[v]);
  // SetBox hid the outline, so it returns here, provided its own toggle is still on.
  if (outlineToggle != nullptr && outlineToggle->GetValue() && outlineActor)
    outlineActor->SetVisibility(true);
  Render();
  cropBoxShown = false;
  // Hiding the box gives up the crop. The bounds go back to the whole image first, as
  // ShowRegionSize reads its sizes from them.
  boxToImage();
  ShowRegionSize(*this);
  // The volume rendering is set up again last, when the bounds are those of the whole image.
  if (volumeRendering)
    ResetVolumeRendering();
}

void MyFrame::ShowPixelValues(itk::Index<3> index)
{
  // An index of a second scan's grid names no voxel of the main image.
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  if (volume == nullptr || !ViewedGridIsMain(*this) || !volume->GetLargestPossibleRegion().IsInside(index))
    return;
  // The voxel as the file has it: its index there and its true place, whatever grid the views show.
  const FileVoxel voxel = FileVoxelOf(sourceGrid, volume, index);
  std::ostringstream text;
  text << "position = [" << voxel.index[0] << "," << voxel.index[1] << "," << voxel.index[2]
       << "]  location (LPS mm) = [" << voxel.point[0] << "," << voxel.point[1] << "," << voxel.point[2] << "]  ";
  // The mask is tested against its own region, since an index inside the image need not lie inside
  // the mask.
  const bool withLabel = maskPresent && mask && mask->GetLargestPossibleRegion().IsInside(index);
  if (colorImage) {
    const auto value = imageRGB->GetPixel(index);
    // The components are cast to int because a stream would otherwise print byte-sized values as
    // characters: 65 would appear as A.
    text << "value = [" << int(value[0]) << "," << int(value[1]) << "," << int(value[2]) << "]";
    if (withLabel)
      text << "  label = " << int(mask->GetPixel(index));
  } else {
    text << "value = " << image->GetPixel(index);
    if (withLabel)
      text << ",  label = " << int(mask->GetPixel(index));
  }
  Print("", text.str(), "", -1);
}

void MyFrame::OnSetMagnifyCursor(wxCommandEvent&)
{
  wxToggleButtonBase* toggle = viewPanel->magnifierToggle;
  // The wanted state is read before the other mouse modes are stopped and the button is released.
  // What follows relies on this copy, so nothing those calls do to the button can change the
  // outcome.
  const bool on = toggle != nullptr && toggle->GetValue();
  StopRotateAndScroll();
  StopPaint();
  magnify = false;
  if (toggle != nullptr)
    toggle->SetValue(false);
  if (on) {
    if (toggle != nullptr)
      toggle->SetValue(true);
    magnify = true;
  }
  // wxNullCursor gives the window its default cursor back.
  for (int v : {0, 1, 2, 3})
    if (viewWindow[v] != nullptr)
      viewWindow[v]->SetCursor(on ? wxCursor(wxCURSOR_MAGNIFIER) : wxNullCursor);
}

// ---------------------------------------------------------------------------
// Axes

void MyFrame::MakeAxis2D()
{
  // All twelve old actors are removed before new ones are made, as the pointers are overwritten
  // below and the old actors could then no longer be found in their renderers.
  for (int v = 0; v < 3; ++v)
    for (int arm = 0; arm < 2; ++arm) {
      if (axisLabel[v][arm])
        renderer[v]->RemoveActor(axisLabel[v][arm]);
      if (axisLine[v][arm])
        renderer[v]->RemoveActor(axisLine[v][arm]);
    }
  const double red[3] = {1, 0, 0}, green[3] = {0, 0.8, 0}, blue[3] = {0, 0, 1};
  // The colour belongs to the axis, not to the arm: x is red, y green and z blue in all views.
  // View 0 shows x and z, view 1 y and z, view 2 x and y; the first of each pair is the horizontal
  // arm.
  const double* colours[3][2] = {{red, blue}, {green, blue}, {red, green}};
  const char* names[3][2] = {{"x", "z"}, {"y", "z"}, {"x", "y"}};
  for (int v = 0; v < 3; ++v) {
    // The layout depends on the height of the view at this moment, so markers made before a resize
    // stand where the old height put them.
    const int height = renderer[v]->GetSize()[1];
    // AxisMarkerPositions is given views numbered from 1, hence v + 1 here and the 3 for view 2 in
    // UpdateAxis.
    const AxisMarkerLayout layout = AxisMarkerPositions(v + 1, height);
    // Both arms start at (10, 10) and run for 40 pixels, one to the right and one upwards.
    // SetPosition below moves the whole arm from there.
    const Point2 ends[2][2] = {{{10, 10}, {50, 10}}, {{10, 10}, {10, 50}}};
    for (int arm = 0; arm < 2; ++arm) {
      auto pts = vtkSmartPointer<vtkPoints>::New();
      pts->InsertNextPoint(ends[arm][0][0], ends[arm][0][1], 0);
      pts->InsertNextPoint(ends[arm][1][0], ends[arm][1][1], 0);
      auto cells = vtkSmartPointer<vtkCellArray>::New();
      vtkIdType ids[2] = {0, 1};
      cells->InsertNextCell(2, ids);
      auto poly = vtkSmartPointer<vtkPolyData>::New();
      poly->SetPoints(pts);
      poly->SetLines(cells);
      auto coordinate = vtkSmartPointer<vtkCoordinate>::New();
      coordinate->SetCoordinateSystemToDisplay();
      auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
      mapper->SetInputData(poly);
      mapper->SetTransformCoordinate(coordinate);
      // The poly data carries no scalars, so the arm takes the colour of its property although
      // scalars are switched on.
      mapper->ScalarVisibilityOn();
      mapper->SetScalarModeToUsePointData();
      axisLine[v][arm] = vtkSmartPointer<vtkActor2D>::New();
      axisLine[v][arm]->SetMapper(mapper);
      axisLine[v][arm]->GetProperty()->SetLineWidth(axisLineWidth);
      axisLine[v][arm]->GetProperty()->SetColor(colours[v][arm][0], colours[v][arm][1], colours[v][arm][2]);
      const Point2& at = arm == 0 ? layout.horizontalArm : layout.verticalArm;
      axisLine[v][arm]->SetPosition(at[0], at[1]);

      axisLabel[v][arm] = vtkSmartPointer<vtkTextActor>::New();
      axisLabel[v][arm]->SetInput(names[v][arm]);
      axisLabel[v][arm]->GetTextProperty()->SetFontSize(12);
      axisLabel[v][arm]->GetTextProperty()->SetColor(colours[v][arm][0], colours[v][arm][1], colours[v][arm][2]);
      // Without scaling, the letter keeps its font size of 12 whatever the size of the window.
      axisLabel[v][arm]->SetTextScaleModeToNone();
      const Point2& label = arm == 0 ? layout.horizontalLabel : layout.verticalLabel;
      axisLabel[v][arm]->SetDisplayPosition(static_cast<int>(label[0]), static_cast<int>(label[1]));
    }
  }
  for (int v : {2, 0, 1})
    for (int arm = 0; arm < 2; ++arm)
      renderer[v]->AddActor2D(axisLabel[v][arm]);
  for (int v : {2, 0, 1})
    for (int arm = 0; arm < 2; ++arm)
      renderer[v]->AddActor2D(axisLine[v][arm]);
}

void MyFrame::UpdateAxis()
{
  // One arm is enough to test: MakeAxis2D makes all the arms and labels in one go.
  if (!axisShown || !axisLine[2][0])
    return;
  const AxisMarkerLayout layout = AxisMarkerPositions(3, renderer[2]->GetSize()[1]);
  axisLine[2][0]->SetPosition(layout.horizontalArm[0], layout.horizontalArm[1]);
  axisLine[2][1]->SetPosition(layout.verticalArm[0], layout.verticalArm[1]);
  axisLabel[2][0]->SetDisplayPosition(static_cast<int>(layout.horizontalLabel[0]),
                                      static_cast<int>(layout.horizontalLabel[1]));
  axisLabel[2][1]->SetDisplayPosition(static_cast<int>(layout.verticalLabel[0]),
                                      static_cast<int>(layout.verticalLabel[1]));
  // Re-adding view 2's arms modifies its renderer, which calls this again: guard the re-entry.
  static bool updating = false;
  // The positions above are set on a nested call too; just the removing and adding is held back,
  // as that is what would call this again without end.
  if (updating)
    return;
  updating = true;
  for (auto& arm : axisLine[1])
    if (arm) {
      renderer[1]->RemoveActor2D(arm);
      renderer[1]->AddActor2D(arm);
    }
  updating = false;
}

void MyFrame::MakeAxis3D()
{
  // The old axes go even when there is no volume to draw new ones for.
  for (auto& a : axis3D)
    if (a)
      renderer[3]->RemoveActor(a);
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  if (volume == nullptr)
    return;
  const auto n = volume->GetLargestPossibleRegion().GetSize();
  const double size[3] = {double(n[0]), double(n[1]), double(n[2])};
  const double s[3] = {volume->GetSpacing()[0], volume->GetSpacing()[1], volume->GetSpacing()[2]};
  const float length = AxisLength3D(size, s);
  const auto origin = volume->GetOrigin();
  auto shift = vtkSmartPointer<vtkTransform>::New();
  // The common start lies a third of the length before the image origin along x, y and z. With a
  // length of 90 the arms begin 30 before the origin and reach 60 past it.
  shift->Translate(origin[0] - length / 3, origin[1] - length / 3, origin[2] - length / 3);
  const double colours[3][3] = {{1, 0, 0}, {0, 0.8, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a) {
    auto line = vtkSmartPointer<vtkLineSource>::New();
    line->SetPoint1(0, 0, 0);
    double end[3] = {0, 0, 0};
    end[a] = length;
    line->SetPoint2(end);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(line->GetOutputPort());
    axis3D[a] = vtkSmartPointer<vtkActor>::New();
    axis3D[a]->SetMapper(mapper);
    axis3D[a]->GetProperty()->SetLineWidth(axisLineWidth);
    axis3D[a]->GetProperty()->SetColor(colours[a][0], colours[a][1], colours[a][2]);
    // The three actors share one transform, so a change to it would move all the arms together.
    axis3D[a]->SetUserTransform(shift);
    renderer[3]->AddActor(axis3D[a]);
  }
}

// ---------------------------------------------------------------------------
// Legends

void MyFrame::SetColorLegend()
{
  // Removal comes before the tests, so clearing the check box and calling this again takes the
  // legend away.
  if (colorLegend)
    renderer[3]->RemoveActor2D(colorLegend);
  if (viewPanel->colorLegendCheck == nullptr || !viewPanel->colorLegendCheck->GetValue() || !lookupTable)
    return;
  colorLegend = vtkSmartPointer<vtkScalarBarActor>::New();
  colorLegend->SetLookupTable(lookupTable);
  colorLegend->SetMaximumNumberOfColors(256);
  auto text = vtkSmartPointer<vtkTextProperty>::New();
  text->SetFontSize(12);
  text->SetFontFamilyAsString("Arial");
  text->ShadowOff();
  text->SetColor(0, 0, 0);
  text->SetJustificationToCentered();
  colorLegend->SetTitleTextProperty(text);
  colorLegend->SetLabelTextProperty(text);
  // Position and size are fractions of the view: the bar spans 0.85 to 0.95 of the width and 0.1
  // to 0.9 of the height, and so follows a resize by itself.
  colorLegend->SetPosition(0.85, 0.1);
  colorLegend->SetWidth(0.1);
  colorLegend->SetHeight(0.8);
  colorLegend->SetNumberOfLabels(5);
  colorLegend->DrawTickLabelsOn();
  // Four significant digits, so 0.123456 reads 0.1235.
  colorLegend->SetLabelFormat("%.4g");
  renderer[3]->AddActor2D(colorLegend);
}

void MyFrame::SetScaleLegend()
{
  if (scaleBar)
    renderer[3]->RemoveActor(scaleBar);
  if (scaleText)
    renderer[3]->RemoveActor(scaleText);
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  if (volume == nullptr)
    return;
  const auto o = WorldOfIndex(volume, 0, 0, 0);
  wxTextCtrl* units = viewPanel->scaleUnitsText;
  wxTextCtrl* label = viewPanel->scaleLabelText;
  // The units text goes to ScaleLegend as typed, and the label is drawn as typed; nothing here
  // makes the two agree. The fallbacks serve when the panel lacks the fields.
  const std::string unitsText = units != nullptr ? units->GetValue().ToStdString() : "250";
  const wxString labelText = label != nullptr ? label->GetValue() : wxString("25 mm");
  const ScaleLegendGeometry g = ScaleLegend(o.data(), unitsText);

  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : g.points)
    pts->InsertNextPoint(p.data());
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetNumberOfComponents(3);
  for (int k = 0; k < 5; ++k) {
    // The points are read as two rows of six, with point k + 6 opposite point k. The first quad is
    // 0, 1, 7, 6 and the last 4, 5, 11, 10, so ScaleLegend must give at least twelve points in
    // this order.
    vtkIdType quad[4] = {k, k + 1, k + 7, k + 6};
    cells->InsertNextCell(4, quad);
    // Even quads are black and odd ones white, so the bar of five begins and ends in black.
    const unsigned char c = k % 2 == 0 ? 0 : 255;
    const unsigned char rgb[3] = {c, c, c};
    colours->InsertNextTypedTuple(rgb);
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetPolys(cells);
  poly->GetCellData()->SetScalars(colours);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(poly);
  scaleBar = vtkSmartPointer<vtkActor>::New();
  scaleBar->SetMapper(mapper);
  // The black edges keep the white quads visible on a light background, and with lighting off
  // black and white do not change as the camera turns.
  scaleBar->GetProperty()->SetEdgeColor(0, 0, 0);
  scaleBar->GetProperty()->EdgeVisibilityOn();
  scaleBar->GetProperty()->LightingOff();

  scaleText = vtkSmartPointer<vtkTextActor3D>::New();
  scaleText->SetInput(labelText.utf8_str());
  scaleText->GetTextProperty()->SetFontSize(60);
  scaleText->GetTextProperty()->SetColor(0, 0, 0);
  scaleText->SetPosition(g.textPosition[0], g.textPosition[1], g.textPosition[2]);
  scaleText->SetScale(g.textScale, g.textScale, g.textScale);
  // Text of this kind lies in the xy plane; a quarter turn about x stands it up in the xz plane.
  scaleText->RotateX(90);
  renderer[3]->AddActor(scaleBar);
  renderer[3]->AddActor(scaleText);
}

// ---------------------------------------------------------------------------
// Surface outlines

void MyFrame::ShapeOutlineOf(int v, vtkPolyData* mesh)
{
  // These tests come before anything is removed, so returning here leaves an outline drawn earlier
  // as it is.
  if (!imageShown || !shapePresent || shapeToggle[v] == nullptr || !shapeToggle[v]->GetValue() || mesh == nullptr)
    return;
  const int thickness = LineThickness(*this);
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  const int axis = v == 0 ? 1 : (v == 1 ? 0 : 2);
  std::array<double, 3> index{{0, 0, 0}};
  // Just the normal axis gets the slice number, which places the cutting plane; the point's other
  // two coordinates have no effect on a plane square to that axis.
  index[axis] = slice[v];
  auto point = WorldOfIndex(volume, index[0], index[1], index[2]);
  // The first slice's cut lies just inside the image, not on its boundary.
  if (slice[v] == 0)
    point[axis] += volume->GetSpacing()[axis] / 1000.0;
  // A surface of more than a few hundred thousand triangles is cut beside
  // the window, which meanwhile repaints: the cut reads every triangle, a
  // tenth of a second for three million on two cores, and a new mesh has its
  // three views cut one after the other. Held, as the shape may be replaced
  // then. A rebuild of this view meanwhile (playback moves the slice) has
  // drawn the newer outline.
  const vtkSmartPointer<vtkPolyData> held = mesh;
  // The slice is remembered because the member can change while the window goes on working during
  // the cut.
  const int cutSlice = slice[v];
  vtkSmartPointer<vtkPolyData> lines;
  constexpr vtkIdType kCellsCutBesideWindow = 250000;
  if (held->GetNumberOfCells() > kCellsCutBesideWindow)
    WorkBesideWindow([&] { lines = CutShapeOutline(held, axis, point[axis]); });
  else
    lines = CutShapeOutline(held, axis, point[axis]);
  // Lines cut for a slice that has since been left, or from a shape that has been removed, are
  // dropped. Drawn, they would show the outline of another slice or put back a shape that is gone.
  if (slice[v] != cutSlice || !shapePresent)
    return;
  // The old outline stays on view until the new lines are ready, so a long cut leaves no gap
  // without one.
  if (shapeOutline[v])
    renderer[v]->RemoveActor(shapeOutline[v]);
  // The plane is kept beside the outline with the same origin and normal as the cut; the lines
  // themselves have already been made by CutShapeOutline.
  outlineCutPlane[v] = vtkSmartPointer<vtkPlane>::New();
  outlineCutPlane[v]->SetOrigin(point.data());
  double normal[3] = {0, 0, 0};
  normal[axis] = 1;
  outlineCutPlane[v]->SetNormal(normal);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(lines);
  mapper->ScalarVisibilityOn();
  shapeOutline[v] = vtkSmartPointer<vtkActor>::New();
  shapeOutline[v]->SetMapper(mapper);
  shapeOutline[v]->GetProperty()->LightingOff();
  shapeOutline[v]->GetProperty()->SetLineWidth(thickness);
  shapeOutline[v]->GetProperty()->SetDiffuseColor(1.0, 0.95, 0.85);
  // View 1 has its outline moved across the image's width in x, the same shift DrawBoxOf gives the
  // crop box there.
  if (v == 1) {
    auto across = vtkSmartPointer<vtkTransform>::New();
    across->Translate(volume->GetLargestPossibleRegion().GetSize()[0] * volume->GetSpacing()[0], 0, 0);
    shapeOutline[v]->SetUserTransform(across);
  }
  renderer[v]->AddActor(shapeOutline[v]);
  renderer[v]->ResetCameraClippingRange();
  Render();
}

void MyFrame::updateShapeOutlines1(vtkSmartPointer<vtkPolyData> mesh) { ShapeOutlineOf(0, mesh); }
void MyFrame::updateShapeOutlines2(vtkSmartPointer<vtkPolyData> mesh) { ShapeOutlineOf(1, mesh); }
void MyFrame::updateShapeOutlines3(vtkSmartPointer<vtkPolyData> mesh) { ShapeOutlineOf(2, mesh); }

// ---------------------------------------------------------------------------
// AI prompt markers (view 3 only)

namespace {

// A circle of radius 10 pixels with a plus (positive) or minus sign of half-length w.
vtkSmartPointer<vtkActor2D> PromptMarker(const Point2& c, bool positive, double w,
                                         const std::array<unsigned char, 3>& colour)
{
  // The indices below count on 49 points from CirclePoints, 0 to 48 for 48 segments. The ends of
  // the horizontal stroke then become 49 and 50, and those of the vertical one 51 and 52. A change
  // of 48 has to be carried through to all of them.
  std::vector<Point2> points = CirclePoints(c[0], c[1], 10.0f, 48);
  std::vector<std::pair<int, int>> lines;
  for (int i = 1; i <= 48; ++i)
    lines.push_back({i - 1, i});
  points.push_back({c[0] - w, c[1]});
  points.push_back({c[0] + w, c[1]});
  lines.push_back({49, 50});
  if (positive) {
    points.push_back({c[0], c[1] - w});
    points.push_back({c[0], c[1] + w});
    lines.push_back({51, 52});
  }
  return LinesActor(points, lines, {colour});
}

}  // namespace

// The point is half a slice spacing below the voxel's centre in z: 1 mm for slices 2 mm apart.
// There must be a shown volume, which RenderPoints and RenderRectangles check before they call
// this.
Point2 MyFrame::PromptDisplayPoint(const itk::Index<3>& index)
{
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  auto p = WorldOfIndex(volume, index[0], index[1], index[2]);
  p[2] -= 0.5 * volume->GetSpacing()[2];
  return WorldToDisplay(renderer[2], p);
}

void MyFrame::RenderPoints()
{
  // Just the actors are removed here, not the prompts they are rebuilt from. The markers are in
  // display pixels, so they have to be made afresh rather than moved.
  RemoveAllPoints();
  const int t = CurrentTimepoint(*this);
  if (ShownVolume(*this) != nullptr && ViewedGridIsMain(*this))
    for (const PointData& prompt : promptPoints) {
      // A prompt shows on its own slice and timepoint alone; the others stay in the list and
      // appear when the view gets there.
      if (prompt.index[2] != slice[2] || prompt.timepoint != t)
        continue;
      const int thickness = LineThickness(*this);
      const Point2 c = PromptDisplayPoint(prompt.index);
      // The black halo is 2 pixels wider, its sign reaches 6 pixels instead of 5, and it is added
      // first, so it lies under the marker and sets it off from the image.
      auto halo = PromptMarker(c, prompt.positive, 6, {{0, 0, 0}});
      halo->GetProperty()->SetLineWidth(thickness + 2);
      halo->GetProperty()->SetOpacity(0.8);
      auto marker = PromptMarker(c, prompt.positive, 5, LabelColour(lookupTableMask, prompt.label));
      marker->GetProperty()->SetLineWidth(thickness);
      marker->GetProperty()->SetOpacity(1.0);
      for (auto& actor : {halo, marker}) {
        renderer[2]->AddActor2D(actor);
        promptPointActors.push_back(actor);
      }
    }
  // Drawn even when no prompt matched, so that the markers just removed vanish from the view.
  Render();
}

void MyFrame::RenderRectangles()
{
  RemoveAllRectangles();
  const int t = CurrentTimepoint(*this);
  if (ShownVolume(*this) != nullptr && ViewedGridIsMain(*this))
    for (const RectangleData& prompt : promptBoxes) {
      // Just the first corner's slice is compared, so a box counts as lying on the slice where it
      // was begun.
      if (prompt.first[2] != slice[2] || prompt.timepoint != t)
        continue;
      const int thickness = LineThickness(*this);
      const Point2 a = PromptDisplayPoint(prompt.first), b = PromptDisplayPoint(prompt.second);
      // The two given corners are opposite ones, in either order. From a = (10, 20) and b = (50,
      // 40) come (10, 20), (50, 20), (50, 40) and (10, 40), joined round and back to the first.
      const std::vector<Point2> corners = {{a[0], a[1]}, {b[0], a[1]}, {b[0], b[1]}, {a[0], b[1]}};
      const std::vector<std::pair<int, int>> sides = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
      auto halo = LinesActor(corners, sides, {{{0, 0, 0}}});
      halo->GetProperty()->SetLineWidth(thickness + 2);
      auto box = LinesActor(corners, sides, {LabelColour(lookupTableMask, prompt.label)});
      box->GetProperty()->SetLineWidth(thickness);
      for (auto& actor : {halo, box}) {
        renderer[2]->AddActor2D(actor);
        promptBoxActors.push_back(actor);
      }
    }
  Render();
}

void MyFrame::RemoveAllPoints()
{
  // The renderer may not exist yet; the list is emptied in any case.
  for (auto& actor : promptPointActors)
    if (renderer[2])
      renderer[2]->RemoveActor2D(actor);
  promptPointActors.clear();
}

void MyFrame::RemoveAllRectangles()
{
  for (auto& actor : promptBoxActors)
    if (renderer[2])
      renderer[2]->RemoveActor2D(actor);
  promptBoxActors.clear();
}

void MyFrame::ClearPoints()
{
  // Unlike RemoveAllPoints this forgets the prompts themselves, so a later RenderPoints does not
  // bring them back.
  promptPoints.clear();
  RemoveAllPoints();
  Render();
}

void MyFrame::ClearRectangles()
{
  promptBoxes.clear();
  RemoveAllRectangles();
  Render();
}

void MyFrame::removeRectangle()
{
  const int t = CurrentTimepoint(*this);
  const int label = currentLabel;
  promptBoxes.erase(std::remove_if(promptBoxes.begin(), promptBoxes.end(),
                                   [&](const RectangleData& r) {
                                     // All boxes of the current label on this slice and timepoint
                                     // go at once, not just the last one drawn. Boxes of other
                                     // labels, slices or timepoints stay.
                                     return r.first[2] == slice[2] && r.timepoint == t && r.label == label;
                                   }),
                    promptBoxes.end());
  // The list alone was changed above; drawing it again removes the actors of the erased boxes.
  RenderRectangles();
}

// ---------------------------------------------------------------------------
// Landmarks

namespace {
// One colour per landmark slot, so the number of rows must not fall below the ten slots
// DrawLandmarks fills.
const double kLandmarkColours[10][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {1.0, 1.0, 0.0},
                                        {0.5, 0.0, 1.0}, {0.0, 1.0, 1.0}, {1.0, 0.5, 0.0}, {0.8, 0.2, 0.6},
                                        {0.2, 0.6, 0.8}, {0.6, 0.8, 0.2}};
}  // namespace

void MyFrame::SetCircle(vtkActor2D* actor, float x, float y, float z, vtkRenderer* target, unsigned char r,
                        unsigned char g, unsigned char b)
{
  // The centre is projected once, so the circle keeps a radius of 5 pixels at any zoom but has to
  // be set again when the camera of `target` moves.
  const Point2 c = WorldToDisplay(target, {{x, y, z}});
  const std::vector<Point2> points = CirclePoints(c[0], c[1], 5.0f, 24);
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points)
    pts->InsertNextPoint(p[0], p[1], 0);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetNumberOfComponents(3);
  const unsigned char rgb[3] = {r, g, b};
  // The 24 segments use points 0 to 24, so CirclePoints must give 25 points for a count of 24.
  for (vtkIdType k = 1; k <= 24; ++k) {
    vtkIdType ids[2] = {k - 1, k};
    cells->InsertNextCell(2, ids);
    colours->InsertNextTypedTuple(rgb);
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetLines(cells);
  poly->GetCellData()->SetScalars(colours);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
  mapper->SetInputData(poly);
  actor->SetMapper(mapper);
  // The caller makes and keeps the actor; this fills and adds it. The circle it replaces must have
  // been removed beforehand, as RemoveLandmarks does for DrawLandmarks.
  target->AddViewProp(actor);
}

void MyFrame::RemoveLandmarks()
{
  // All three lists are cleared, not just that of the selected page, as the markers on view may
  // belong to the page just left. The pointers stay set, and removing the same actor a second time
  // does nothing.
  for (int list = 0; list < 3; ++list)
    for (int slot = 0; slot < 10; ++slot) {
      if (landmarkSphere[list][slot])
        renderer[3]->RemoveActor(landmarkSphere[list][slot]);
      for (int v = 0; v < 3; ++v)
        if (landmarkCircle[list][v][slot])
          renderer[v]->RemoveActor2D(landmarkCircle[list][v][slot]);
    }
  // The circles of an alignment centre go with the landmarks (a page change).
  for (int v = 0; v < 3; ++v)
    if (alignCenterCircle[v] && renderer[v]) {
      renderer[v]->RemoveActor2D(alignCenterCircle[v]);
      alignCenterCircle[v] = nullptr;
    }
}

void MyFrame::DrawLandmarks()
{
  // With all three lists empty the function ends here, so the centre of an alignment is not drawn
  // either.
  if (landmarks.empty() && landmarksSecond.empty() && landmarksResampled.empty())
    return;
  if (registerPanel != nullptr && registerPanel->showLandmarksCheck != nullptr &&
      !registerPanel->showLandmarksCheck->GetValue())
    return;
  if (!image)
    return;
  const auto s = image->GetSpacing();
  // The radius in the 3D view follows the finest spacing of the main image, whichever page is
  // selected: spacings of 0.7, 0.7 and 3 mm give 3.5 mm.
  const float radius = 5.0f * static_cast<float>(std::min({s[0], s[1], s[2]}));
  // Also takes the previous centre circles away: the centre of an axis
  // alignment keeps one set of circles, replaced on every pass.
  RemoveLandmarks();
  // A centre of exactly (0, 0, 0) stands for none; one non-zero coordinate is enough to have it
  // drawn.
  if (alignCenter[0] != 0 || alignCenter[1] != 0 || alignCenter[2] != 0)
    for (int v = 0; v < 3; ++v) {
      alignCenterCircle[v] = vtkSmartPointer<vtkActor2D>::New();
      SetCircle(alignCenterCircle[v], alignCenter[0], alignCenter[1], alignCenter[2], renderer[v], 255, 0, 0);
    }
  const wxString page = SelectedPageTitle(imageNotebook, "Main");
  // On a page with none of the three titles this stays null: the old markers are gone and no
  // landmark is drawn, though an alignment centre still is.
  const std::vector<itk::Point<double, 3>>* picked = nullptr;
  int list = 0;
  if (page == "Main") {
    picked = &landmarks;
    list = 0;
  } else if (page == "Secondary") {
    picked = &landmarksSecond;
    list = 1;
  } else if (page == "Resampled") {
    picked = &landmarksResampled;
    list = 2;
  }
  if (picked != nullptr)
    for (size_t i = 0; i < picked->size() && i < 10; ++i) {
      // The same index picks the landmark, its colour and its slot. The loop stops at ten, the
      // size of the slots and of the colour table, so an eleventh landmark gets no marker.
      const auto& p = (*picked)[i];
      const double* c = kLandmarkColours[i];
      auto sphere = vtkSmartPointer<vtkSphereSource>::New();
      sphere->SetRadius(radius);
      sphere->SetPhiResolution(32);
      sphere->SetThetaResolution(32);
      sphere->SetCenter(p[0], p[1], p[2]);
      auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      mapper->SetInputConnection(sphere->GetOutputPort());
      landmarkSphere[list][i] = vtkSmartPointer<vtkActor>::New();
      landmarkSphere[list][i]->SetMapper(mapper);
      landmarkSphere[list][i]->GetProperty()->SetColor(c[0], c[1], c[2]);
      renderer[3]->AddActor(landmarkSphere[list][i]);
      for (int v = 0; v < 3; ++v) {
        landmarkCircle[list][v][i] = vtkSmartPointer<vtkActor2D>::New();
        // The colour fractions are cut to bytes, so 0.5 becomes 127; the sphere takes the
        // fractions themselves.
        SetCircle(landmarkCircle[list][v][i], static_cast<float>(p[0]), static_cast<float>(p[1]),
                  static_cast<float>(p[2]), renderer[v], static_cast<unsigned char>(c[0] * 255),
                  static_cast<unsigned char>(c[1] * 255), static_cast<unsigned char>(c[2] * 255));
      }
    }
  Render();
  if (!RenderBatch::Active())
    Refresh();
}

// ---------------------------------------------------------------------------
// Measurement overlay of the 3D view

void MyFrame::RenderMeasurements()
{
  if (!measurementShown)
    return;
  // The two lines are removed here, while the old circle is removed by DrawCircle when it makes
  // the new one.
  for (auto* actor : {&measureLine1Actor, &measureLine2Actor})
    if (*actor)
      renderer[3]->RemoveActor2D(*actor);
  const Point2 centre = WorldToDisplay(renderer[3], measureCenter);
  // The radius is the greatest distance in pixels from the centre to a projected contour point:
  // distances of 30, 42 and 38 give 42. The circle thus follows the zoom. Without a contour it
  // stays 0 and the circle shrinks to a point.
  double radius = 0;
  if (measureContourSource) {
    measureContourSource->Update();
    // A source with empty output may have no points object at all, which the loop's condition
    // allows for.
    vtkPoints* pts = measureContourSource->GetOutput()->GetPoints();
    for (vtkIdType i = 0; pts != nullptr && i < pts->GetNumberOfPoints(); ++i) {
      double p[3];
      pts->GetPoint(i, p);
      const Point2 d = WorldToDisplay(renderer[3], {{p[0], p[1], p[2]}});
      radius = std::max(radius, std::hypot(d[0] - centre[0], d[1] - centre[1]));
    }
  }
  // Makes the line, adds it to the 3D view and hands the actor back, so that the member can find
  // it for removal at the next call.
  auto line = [&](const Point2& a, const Point2& b) {
    auto actor = LinesActor({a, b}, {{0, 1}}, {{{255, 0, 0}}});
    actor->GetProperty()->SetColor(1, 0, 0);
    actor->GetProperty()->SetLineWidth(1);
    renderer[3]->AddActor2D(actor);
    return actor;
  };
  measureLine1Actor = line(WorldToDisplay(renderer[3], measureLine1End), centre);
  measureLine2Actor = line(WorldToDisplay(renderer[3], measureLine2[0]), WorldToDisplay(renderer[3], measureLine2[1]));
  DrawCircle(centre[0], centre[1], radius);
  Render();
}

void MyFrame::RemoveMeasurements()
{
  if (renderer[3]) {
    for (auto* actor : {&measureLine1Actor, &measureLine2Actor, &measureCircleActor})
      if (*actor)
        renderer[3]->RemoveActor2D(*actor);
    for (auto& actor : measureActor3D)
      if (actor)
        renderer[3]->RemoveActor(actor);
  }
  // Clearing the flag keeps RenderMeasurements from putting the overlay back at the next redraw.
  // It is cleared even when there is no 3D renderer.
  measurementShown = false;
}

void MyFrame::DrawCircle(double cx, double cy, double radius)
{
  auto pts = vtkSmartPointer<vtkPoints>::New();
  // The angle grows by 3.6 degrees a step: i = 25 gives (cx, cy + radius). i = 100 would repeat
  // the first point, so the loop stops before it.
  for (int i = 0; i < 100; ++i)
    pts->InsertNextPoint(cx + radius * std::cos(2 * M_PI * i / 100), cy + radius * std::sin(2 * M_PI * i / 100), 0);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  // The cell is announced with 101 points, and exactly that many must follow: the 100 on the
  // circle and point 0 once more to close it.
  cells->InsertNextCell(101);
  for (int i = 0; i < 100; ++i)
    cells->InsertCellPoint(i);
  cells->InsertCellPoint(0);
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetLines(cells);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
  mapper->SetInputData(poly);
  // The old circle is taken out just before its pointer is replaced, so repeated calls leave one
  // circle in the view.
  if (measureCircleActor)
    renderer[3]->RemoveActor2D(measureCircleActor);
  measureCircleActor = vtkSmartPointer<vtkActor2D>::New();
  measureCircleActor->SetMapper(mapper);
  measureCircleActor->GetProperty()->SetColor(1, 0, 0);
  measureCircleActor->GetProperty()->SetLineWidth(1);
  renderer[3]->AddActor2D(measureCircleActor);
}
