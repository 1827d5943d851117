// The mouse handlers of slice views 1 to 3: presses start a gesture, motions
// carry it one step, releases (or the pointer leaving the view) complete it;
// the wheel zooms or steps slices, double clicks zoom or fill a region.
// Each numbered handler forwards to one routine of its kind with the view
// (0, 1, 2 for views 1, 2, 3); the arithmetic lives in MouseGestures.

#include "HandleMouse.h"

#include "ArtificialIntelligencePanel.h"
#include "DisplayGeometry.h"
#include "DisplayHelpers.h"
#include "GuiUtils.h"
#include "HistologyPanel.h"
#include "Messages.h"
#include "PageFocus.h"
#include "MyClasses.h"
#include "QCTPanel.h"
#include "RegionSizeFields.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "Utils.h"
#include "ViewPanel.h"
#include "VoxelPieces.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCoordinate.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty2D.h>
#include <vtkUnsignedCharArray.h>

#include <wx/bmpcbox.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

using gesture::kHorizontalAxis;
using gesture::kNormalAxis;
using gesture::kVerticalAxis;
using gesture::Point2;

// The delete needs the complete type, so it stands here, where MouseState is defined; the pointer
// that owns the state can then be declared where the type is only named.
void MyFrame::MouseStateDeleter::operator()(MouseState* state) const { delete state; }

// Creates the gesture state on first use, so handlers can call this without a null check. The one
// object carries a gesture from its press through the motions to its release and is shared by the
// three views.
MyFrame::MouseState& MyFrame::Mouse()
{
  if (!mouseState)
    mouseState.reset(new MouseState);
  return *mouseState;
}

namespace {

bool ImageLoaded(const MyFrame& f) { return f.imageShown || f.colorImage; }

bool Down(wxToggleButtonBase* toggle) { return toggle != nullptr && toggle->GetValue(); }

bool Checked(const wxCheckBox* box) { return box != nullptr && box->GetValue(); }

// A greyed prompt tool places nothing, even when it was left pressed.
bool BoxPromptArmed(const MyFrame& f)
{
  return f.aiPanel != nullptr && Down(f.aiPanel->boxToggle) && f.aiPanel->boxToggle->IsEnabled();
}

bool PointPromptArmed(const MyFrame& f)
{
  return f.aiPanel != nullptr && Down(f.aiPanel->pointToggle) && f.aiPanel->pointToggle->IsEnabled();
}

bool SeedSelection(const MyFrame& f) { return f.segmentPanel != nullptr && f.segmentPanel->seedSelectionActive; }

// The histology page's "Adjust" command switches the colour-to-grey vector drag on.
bool VectorAdjusting(const MyFrame& f) { return f.histologyPanel != nullptr && f.vectorAdjustMode; }

// Read at a press and kept in the state for the whole drag, so editing the setting during a drag
// changes nothing until the next press. The value 20 applies while the settings or the field are
// missing.
float ZoomSpeed(const MyFrame& f)
{
  if (f.settings == nullptr || f.settings->volPanel == nullptr || f.settings->volPanel->zoomSpeed == nullptr)
    return 20.0f;
  return static_cast<float>(SettingDecimal(f.settings->volPanel->zoomSpeed->GetValue()));
}

int LineThickness(const MyFrame& f)
{
  if (f.settings == nullptr || f.settings->segPanel == nullptr || f.settings->segPanel->lineThickness == nullptr)
    return 2;
  return f.settings->segPanel->lineThickness->GetValue();
}

int OutlineSmoothing(const MyFrame& f)
{
  if (f.settings == nullptr || f.settings->segPanel == nullptr || f.settings->segPanel->delineateSmoothing == nullptr)
    return 2;
  return f.settings->segPanel->delineateSmoothing->GetValue();
}

int RendererHeight(const MyFrame& f, int v)
{
  return f.renderer[v] ? f.renderer[v]->GetSize()[1] : 0;
}

// The pointer relative to the view window's top-left corner.
wxPoint PointerInView(const MyFrame& f, int v)
{
  // This is the live pointer, not the position stored in an event: a handler that runs late gets
  // where the pointer is now. The view window must exist, which callers ensure by testing it
  // first.
  return wxGetMousePosition() - f.viewWindow[v]->GetScreenPosition();
}

// A brush press in view v begins a stroke there, where the press happened:
// handled late, the pointer may have moved on.
void StartStroke(MyFrame& f, int v, const wxMouseEvent& event, bool left)
{
  // Only the pressed view takes part in the stroke, and -1 says that there is no earlier brush
  // position in it. Clearing strokeSnapshotTaken lets CommitPaintPlane take one undo step for this
  // stroke.
  f.strokeView = {{v == 0, v == 1, v == 2}};
  f.lastBrushIndex = {{-1, -1, -1}};
  f.strokeInProgress = true;
  f.Mouse().strokeSnapshotTaken = false;
  f.Mouse().strokeEnding = false;
  if (f.snapshotInProgress || f.viewWindow[v] == nullptr)
    return;
  // A fresh mouse state is filled from the button that was pressed, because the live state may
  // already show it released by the time this runs. Exactly one of the two buttons is set.
  wxMouseState pressed;
  pressed.SetLeftDown(left);
  pressed.SetRightDown(!left);
  f.PaintAt(f.viewWindow[v]->GetScreenPosition() + event.GetPosition(), pressed);
}

// The renderer's display point of (x, y), given in the view window's logical
// pixels from its top-left corner. The toolkit measures in logical pixels, the
// renderer in device pixels; they differ on scaled (HiDPI) screens.
Point2 DisplayPoint(const MyFrame& f, int v, int x, int y)
{
  const double scale = f.viewWindow[v] != nullptr ? f.viewWindow[v]->GetContentScaleFactor() : 1.0;
  return ViewDisplayPoint(x, y, RendererHeight(f, v), scale);
}

Point2 PointerDisplayPoint(const MyFrame& f, int v)
{
  const wxPoint pointer = PointerInView(f, v);
  return DisplayPoint(f, v, pointer.x, pointer.y);
}

// Rounds halves away from zero, so 10.5 becomes 11; a plain cast would cut even 10.9 to 10.
std::pair<int, int> RoundedPixel(const Point2& p)
{
  return {static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1]))};
}

// The display depth of 0 need not lie on the shown slice, so callers that need the slice replace
// the component along the view axis. The world point comes back homogeneous: (8, 4, 2, 2) stands
// for (4, 2, 1). A fourth component of 0 cannot be divided by and leaves the other three as they
// are.
std::array<double, 3> DisplayToWorld(vtkRenderer* r, double x, double y)
{
  r->SetDisplayPoint(x, y, 0);
  r->DisplayToView();
  r->ViewToWorld();
  double w[4];
  r->GetWorldPoint(w);
  if (w[3] != 0 && w[3] != 1)
    for (int i = 0; i < 3; ++i)
      w[i] /= w[3];
  return {{w[0], w[1], w[2]}};
}

Point2 WorldToDisplay(vtkRenderer* r, const double* p)
{
  r->SetWorldPoint(p[0], p[1], p[2], 1.0);
  r->WorldToView();
  r->ViewToDisplay();
  double d[3];
  r->GetDisplayPoint(d);
  return {{d[0], d[1]}};
}

itk::Point<double, 3> ItkPoint(const double* p)
{
  itk::Point<double, 3> q;
  for (int i = 0; i < 3; ++i)
    q[i] = p[i];
  return q;
}

// The voxel of the shown volume nearest to a world point (no bounds check).
itk::Index<3> IndexOf(const itk::ImageBase<3>* volume, const double* p)
{
  return volume->TransformPhysicalPointToIndex(ItkPoint(p));
}

bool Inside(const itk::ImageBase<3>* volume, const itk::Index<3>& index)
{
  return volume != nullptr && volume->GetLargestPossibleRegion().IsInside(index);
}

// Judges by the volume's extent alone, not by its pixel pointer; a volume with a zero dimension
// counts as empty. Callers test this, or MaskReady for the mask, before IndexOf, which
// dereferences the volume without a check.
bool HasBuffer(const itk::ImageBase<3>* volume)
{
  if (volume == nullptr)
    return false;
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  return size[0] > 0 && size[1] > 0 && size[2] > 0;
}

bool MaskReady(const MyFrame& f)
{
  return f.mask && f.mask->GetBufferPointer() != nullptr;
}

// Places a slice camera on its focal point, far enough back along the view axis.
void PlaceCamera(MyFrame& f, int v, const std::array<double, 3>& focal)
{
  vtkCamera* camera = f.sliceCamera[v] ? f.sliceCamera[v].GetPointer() : f.renderer[v]->GetActiveCamera();
  PlaceSliceCamera(f, camera, v, focal);
}

// Overlays that follow a slice camera; the view itself is rendered by the caller.
void RedrawCameraOverlays(MyFrame& f, int v)
{
  // The batch lives to the end of the function and so spans all the redraws below. Prompt points
  // and boxes are placed in view 3 only, so the other views skip them.
  RenderBatch batch;
  f.DrawCrosshairs();
  f.DrawLandmarks();
  if (v == 2) {
    f.RenderPoints();
    f.RenderRectangles();
  }
}

std::array<unsigned char, 3> CurrentLabelColour(const MyFrame& f)
{
  // Without a mask table the colour is red. Table values run from 0 to 1, and the cast cuts the
  // fraction: 0.5 gives 127.5 and so 127. The label is clamped to 0 to 255 before the lookup.
  double rgba[4] = {1, 0, 0, 1};
  if (f.lookupTableMask)
    f.lookupTableMask->GetTableValue(std::clamp(f.currentLabel, 0, 255), rgba);
  return {{static_cast<unsigned char>(rgba[0] * 255), static_cast<unsigned char>(rgba[1] * 255),
           static_cast<unsigned char>(rgba[2] * 255)}};
}

// A 2D actor of the polyline (closed when asked) through display points, one colour.
vtkSmartPointer<vtkActor2D> PolylineActor(const std::vector<Point2>& points, bool closed,
                                          const std::array<unsigned char, 3>& colour, int width)
{
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points)
    pts->InsertNextPoint(p[0], p[1], 0);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  auto scalars = vtkSmartPointer<vtkUnsignedCharArray>::New();
  scalars->SetNumberOfComponents(3);
  // Each cell needs its own colour tuple in the same order, so every insertion into cells is
  // paired with one into scalars. Four closed points give the segments 0-1, 1-2, 2-3 and 3-0; two
  // closed points stay one segment, because the closing one would only retrace it. A single point
  // becomes a vertex cell, since a line needs two.
  const vtkIdType n = static_cast<vtkIdType>(points.size());
  if (n == 1) {
    vtkIdType id = 0;
    cells->InsertNextCell(1, &id);
    scalars->InsertNextTypedTuple(colour.data());
  }
  for (vtkIdType i = 1; i < n; ++i) {
    vtkIdType ids[2] = {i - 1, i};
    cells->InsertNextCell(2, ids);
    scalars->InsertNextTypedTuple(colour.data());
  }
  if (closed && n > 2) {
    vtkIdType ids[2] = {n - 1, 0};
    cells->InsertNextCell(2, ids);
    scalars->InsertNextTypedTuple(colour.data());
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  if (n == 1)
    poly->SetVerts(cells);
  else
    poly->SetLines(cells);
  poly->GetCellData()->SetScalars(scalars);
  // The points are read as display pixels, so the drawing keeps its place on the screen when the
  // camera moves instead of following the image.
  auto coordinate = vtkSmartPointer<vtkCoordinate>::New();
  coordinate->SetCoordinateSystemToDisplay();
  auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
  mapper->SetInputData(poly);
  mapper->SetTransformCoordinate(coordinate);
  mapper->ScalarVisibilityOn();
  auto actor = vtkSmartPointer<vtkActor2D>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetLineWidth(static_cast<float>(width));
  return actor;
}

void RemoveOutlineActor(MyFrame& f, MyFrame::MouseState& s)
{
  // The actor is taken out of the view it was added to, which outlineView remembers, since the
  // next outline may start in another view. An index below 0 means that there is no such view.
  if (s.outlineActor && s.outlineView >= 0 && f.renderer[s.outlineView])
    f.renderer[s.outlineView]->RemoveActor2D(s.outlineActor);
  s.outlineActor = nullptr;
}

void RemovePromptBox(MyFrame& f, MyFrame::MouseState& s, bool renderEach)
{
  for (auto& actor : s.promptBoxActor)
    if (actor) {
      f.renderer[2]->RemoveActor2D(actor);
      actor = vtkSmartPointer<vtkActor2D>::New();
      if (renderEach)
        f.Render();
    }
}

void SetViewField(wxTextCtrl* field, double value)
{
  // ChangeValue sets the text without sending a text event, so showing a value here does not set
  // off a handler of the field. SetValue, as used in ShowBound, does send one.
  if (field != nullptr)
    field->ChangeValue(DefaultFormat(value));
}

void ShowBound(wxTextCtrl* field, float value)
{
  if (field == nullptr)
    return;
  field->SetValue(fix(value, 4));
  field->Update();
}

using MaskUpdate = void (MyFrame::*)(bool);
constexpr MaskUpdate kPaintPlaneToMask[3] = {&MyFrame::PaintPlaneToMask1, &MyFrame::PaintPlaneToMask2,
                                             &MyFrame::PaintPlaneToMask3};
using ZoomFlush = void (MyFrame::*)();
constexpr ZoomFlush kFlushZoom[3] = {&MyFrame::FlushZoom1, &MyFrame::FlushZoom2, &MyFrame::FlushZoom3};

// Start of a button press in view v: no drag goes on and no tooltip stays
// up; the view takes the focus. False when there is nothing to press on.
bool BeginPress(MyFrame& f, int v)
{
  MyFrame::MouseState& s = f.Mouse();
  // Flags left from a press whose release never arrived would let a motion zoom or pan from an old
  // anchor. They are cleared before the image check, so that a refused press clears them too.
  s.pressed.fill(false);
  s.anchored.fill(false);
  for (int w = 0; w < 3; ++w)
    if (f.viewWindow[w] != nullptr)
      f.viewWindow[w]->UnsetToolTip();
  if (!ImageLoaded(f) || f.viewWindow[v] == nullptr)
    return false;
  f.viewWindow[v]->SetFocus();
  return true;
}

}  // namespace

long long CountGreyBetween(const MyFrame::ImageType* image, float a, float b)
{
  if (image == nullptr || image->GetBufferPointer() == nullptr)
    return 0;
  return static_cast<long long>(ResultBesideWindow([&] {
    return CountStrictlyBetween(image->GetBufferPointer(), image->GetLargestPossibleRegion().GetNumberOfPixels(), a,
                                b);
  }));
}

// ---------------------------------------------------------------------------
// Presses

void MyFrame::LeftMouseDownOf(int v, wxMouseEvent& event)
{
  // The first tool that claims the press ends the routine: magnifier, brush, label region,
  // outline, and only then navigation. The prompt box is the exception: it notes its starting
  // corner and lets the press go on.
  MouseState& s = Mouse();
  if (!BeginPress(*this, v))
    return;
  if (magnify) {
    ZoomView(v, 100);
    return;
  }
  EndAnimation(*this, Animation::SlicePlayback);  // time playback goes on under a click or a stroke
  // Two references are kept for the drag: panAnchor is what Pan holds under the pointer, while
  // pressPointer and pickedPoint pair a screen position with the world point it showed, which
  // DragZoom brings back to that position after each change of scale.
  MouseWorldPosition(v, s.panAnchor.data());
  s.zoomSpeed = ZoomSpeed(*this);
  const wxPoint pointer = PointerInView(*this, v);
  s.pressPointer = {{pointer.x, pointer.y}};
  const Point2 picked = DisplayPoint(*this, v, pointer.x, pointer.y);
  s.pickedPoint = DisplayToWorld(renderer[v], picked[0], picked[1]);

  lastMouseX = event.GetX();
  lastMouseY = event.GetY();
  s.pressed[v] = s.anchored[v] = true;
  const bool shift = s.keyDown(WXK_SHIFT);

  if (v == 2 && BoxPromptArmed(*this)) {
    s.promptBoxMoved = false;
    s.promptBoxDrawing = true;
    boxDragStart = RoundedPixel(DisplayPoint(*this, 2, lastMouseX, lastMouseY));
  }

  if (painting && !shift) {
    StartStroke(*this, v, event, true);
    return;
  }

  if (labelRegionMode) {
    if (colorImage && HasBuffer(imageRGB)) {
      const auto index = IndexOf(imageRGB, s.panAnchor.data());
      if (Inside(imageRGB, index))
        SetLabelInRegionRGB(imageRGB->GetPixel(index));
    } else if (HasBuffer(image)) {
      const auto index = IndexOf(image, s.panAnchor.data());
      if (Inside(image, index))
        SetLabelInRegion(image->GetPixel(index));
    }
    if (segmentPanel != nullptr && segmentPanel->switchLabelButton != nullptr)
      segmentPanel->switchLabelButton->SetValue(false);
    // The mode lasts for one click, also when that click fell outside the volume; the button and
    // the flag are reset together.
    labelRegionMode = false;
    Print("", " ", "", -1);
    return;
  }

  if (SeedSelection(*this) || delineating) {
    StartOutline(v);
    return;
  }

  // Navigation click: read out the voxel and, with the crosshairs or Shift, move the other views to it.
  // The slices count in the viewed volume's grid.
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  if (HasBuffer(volume)) {
    itk::Index<3> index = IndexOf(volume, s.panAnchor.data());
    // The click's own depth is replaced by the slice on show, so the values read belong to the
    // picture clicked. The bounds test comes afterwards, on the index that is really used.
    index[kNormalAxis[v]] = sliceScrollBar[v]->GetThumbPositionInverse();
    if (Inside(volume, index)) {
      ShowPixelValues(index);
      if (v == 2 && PointPromptArmed(*this))
        AddPoint(index, true);
      if (crosshair[v] || shift) {
        // Each other view moves to the slice through the clicked voxel. For a click on voxel (30,
        // 40, 12) in the view normal to the third axis, the views normal to the first and second
        // axes go to slices 30 and 40.
        for (int w = 0; w < 3; ++w)
          if (w != v)
            sliceScrollBar[w]->SetThumbPositionInverse(static_cast<int>(index[kNormalAxis[w]]));
        SetAllSlices();
        SetScrollbarToolTips(false);
        if (volumeRendering && ClipsVolumeAtObliqueCut())
          ResetVolumeRendering();
      }
    }
  }
  PlaceLandmarks(s.panAnchor.data());
  GrabCropBoxEdges(v);
}

void MyFrame::GrabCropBoxEdges(int v)
{
  if (crosshair[v] || !cropBoxShown)
    return;
  MouseState& s = Mouse();
  double w[3];
  MouseWorldPosition(v, w);
  // cropBox holds low and high for each axis in turn, so its even entries make one corner and its
  // odd ones the opposite corner. Grabs are judged in display coordinates, hence the three
  // conversions.
  const double a[3] = {cropBox[0], cropBox[2], cropBox[4]};
  const double b[3] = {cropBox[1], cropBox[3], cropBox[5]};
  const auto grabs = gesture::GrabCropBoxEdges(v, WorldToDisplay(renderer[v], a), WorldToDisplay(renderer[v], b),
                                               WorldToDisplay(renderer[v], w));
  // Earlier grabs stay until the release or the leave clears them.
  for (int i = 0; i < 6; ++i)
    s.edgeGrabs[i] = s.edgeGrabs[i] || grabs[i];
  // The edit copy starts from the settled box; motions change only the copy, and MouseUpOf adopts
  // it.
  cropBoxEdit = cropBox;
}

void MyFrame::StartOutline(int v)
{
  MouseState& s = Mouse();
  RemoveOutlineActor(*this, s);
  s.outlineInProgress = true;
  const Point2 start = PointerDisplayPoint(*this, v);
  // The outline is kept twice, as display points for drawing and as world coordinates for filling
  // the mask. TraceOutlineStep appends the same points to both, so all lists have to start with
  // this one.
  s.outline = {start};
  s.outlineView = v;
  const auto world = DisplayToWorld(renderer[v], start[0], start[1]);
  s.outlineWorldX = {static_cast<float>(world[0])};
  s.outlineWorldY = {static_cast<float>(world[1])};
  s.outlineWorldZ = {static_cast<float>(world[2])};
}

void MyFrame::RightMouseDownOf(int v, wxMouseEvent& event)
{
  MouseState& s = Mouse();
  if (!BeginPress(*this, v))
    return;
  const wxMouseState buttons = s.buttons();
  if (magnify) {
    ZoomView(v, -100);
    return;
  }
  EndAnimation(*this, Animation::SlicePlayback);  // time playback goes on under a click or a stroke
  const bool shift = s.keyDown(WXK_SHIFT), ctrl = s.keyDown(WXK_CONTROL);
  if (painting && !shift && !ctrl) {
    StartStroke(*this, v, event, false);
    return;
  }
  MouseWorldPosition(v, s.panAnchor.data());
  s.zoomSpeed = ZoomSpeed(*this);
  const wxPoint pointer = PointerInView(*this, v);
  s.pressPointer = {{pointer.x, pointer.y}};
  const Point2 picked = DisplayPoint(*this, v, pointer.x, pointer.y);
  s.pickedPoint = DisplayToWorld(renderer[v], picked[0], picked[1]);
  s.pressed[v] = true;

  if (SeedSelection(*this) || delineating) {
    StartOutline(v);
    return;
  }
  // A window drag works on from the values in force at the press: greys from the table's own
  // range, colours from the current window and level. If the button has come up again before this
  // runs, no starting values are taken.
  if (!painting && !s.outlineInProgress && !floodFilling && buttons.RightIsDown()) {
    if (lookupTable) {
      const double* range = lookupTable->GetTableRange();
      windowBounds = {{static_cast<float>(range[0]), static_cast<float>(range[1])}};
    }
    s.colourAtPress.window = colorWindow;
    s.colourAtPress.level = colorLevel;
    // The slice mappers stream one slice from the shared colour map, so the
    // drag needs no extracted slab: changing the table and rendering this view
    // recomputes that slice only.
  }
  const wxString page = SelectedPageTitle(imageNotebook, "Main");
  s.windowLevelTarget = page == "Main" ? 0 : (page == "Secondary" ? 1 : 2);
  lastMouseX = event.GetX();
  lastMouseY = event.GetY();

  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  if (!HasBuffer(volume))
    return;
  itk::Index<3> index = IndexOf(volume, s.panAnchor.data());
  if (v == 2)
    index[2] = sliceScrollBar[2]->GetThumbPositionInverse();
  if (Inside(volume, index)) {
    ShowPixelValues(index);
    if (v == 2 && PointPromptArmed(*this))
      AddPoint(index, false);
  }
}

// Sets the anchor but not the pressed flag, so this press lets a motion pan and does not by itself
// enable the drag zoom.
void MyFrame::MiddleMouseDownOf(int v)
{
  if (!ImageLoaded(*this))
    return;
  MouseState& s = Mouse();
  MouseWorldPosition(v, s.panAnchor.data());
  s.anchored = {{v == 0, v == 1, v == 2}};
}

// ---------------------------------------------------------------------------
// Wheel and right double click

void MyFrame::MouseWheelOf(int v, wxMouseEvent& event)
{
  // A wheel event can be delivered to a window other than the one under the pointer, so its
  // position is turned into screen coordinates and tested against the view's rectangle; events
  // from outside it are dropped.
  auto* source = wxDynamicCast(event.GetEventObject(), wxWindow);
  if (source == nullptr || viewWindow[v] == nullptr)
    return;
  const wxPoint screen = source->ClientToScreen(event.GetPosition());
  if (!wxRect(viewWindow[v]->GetScreenPosition(), viewWindow[v]->GetSize()).Contains(screen))
    return;
  // Horizontal and zero-rotation events (touchpads, tilt wheels) neither zoom nor step.
  const int rotation = event.GetWheelRotation();
  if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL || rotation == 0)
    return;
  MouseState& s = Mouse();
  const bool shift = s.keyDown(WXK_SHIFT), ctrl = s.keyDown(WXK_CONTROL);
  if (!shift && !ctrl) {
    // Rotations are summed and one deferred call does the zoom: +120, +120 and -120 arriving
    // before it runs give a single ZoomView with 120. zoomQueued keeps the later events from
    // queueing a second call.
    s.pendingZoom[v] += static_cast<float>(rotation);
    if (s.zoomQueued[v])
      return;
    s.zoomQueued[v] = true;
    CallAfter(kFlushZoom[v]);
    return;
  }
  if (!ImageLoaded(*this))
    return;
  // A notch steps once; smooth scrolling gathers its fractions until they
  // make a notch.
  const int notches = gesture::WheelNotches(s.wheelSliceRemainder[v], rotation, event.GetWheelDelta());
  if (notches == 0)
    return;
  MyScrollBar* bar = sliceScrollBar[v];
  const int dimension = static_cast<int>(dimensions[kNormalAxis[v]]);
  // The position is read back from the bar, which may have been moved by other means since the
  // last wheel step. Notches are then taken one by one, each starting from the slice the one
  // before it reached.
  slice[v] = bar->GetThumbPositionInverse();
  for (int n = 0; n < std::abs(notches); ++n)
    slice[v] = gesture::WheelSliceStep(slice[v], notches, shift, dimension);
  bar->SetThumbPositionInverse(slice[v]);
  ScrollOf(v);
  SetScrollbarToolTips(true);
}

void MyFrame::FlushZoomOf(int v)
{
  MouseState& s = Mouse();
  const float amount = s.pendingZoom[v];
  // The flag and the sum are cleared before the zoom, so a wheel event handled during it starts a
  // new round instead of being lost. Opposite turns that cancel out to 0 zoom nothing.
  s.zoomQueued[v] = false;
  s.pendingZoom[v] = 0;
  if (amount != 0)
    ZoomView(v, amount);
}

void MyFrame::RightMouseDClickOf(int v)
{
  if (magnify)
    ZoomView(v, -200);
}

// ---------------------------------------------------------------------------
// Motion

void MyFrame::MouseMoveOf(int v, wxMouseEvent& event)
{
  MouseState& s = Mouse();
  const bool S = s.keyDown(WXK_SHIFT), C = s.keyDown(WXK_CONTROL), A = s.keyDown(WXK_ALT);
  const wxMouseState buttons = s.buttons();
  const bool L = buttons.LeftIsDown(), M = buttons.MiddleIsDown(), R = buttons.RightIsDown();

  if (v == 2 && BoxPromptArmed(*this) && s.promptBoxDrawing) {
    DrawPromptBox(event);
    return;
  }
  if (!ImageLoaded(*this) || magnify || viewWindow[v] == nullptr)
    return;
  const bool seeds = SeedSelection(*this);
  // Without Shift and Alt the brush comes first, then the right-button window drag (under Ctrl
  // when painting), then the Ctrl+left zoom. With Shift or Alt held, Shift+right and Ctrl+left
  // still zoom. The zooms also ask for the pressed flag, so a button pushed outside the view and
  // dragged into it starts none.
  if (!S && !A) {
    if (painting && !C && (L || R)) {
      Paint();
      return;
    }
    if (!s.outlineInProgress && !delineating && !seeds && !floodFilling && R && (!painting || C)) {
      RightDrag(v, event);
      return;
    }
    if (C && L && s.pressed[v]) {
      DragZoom(v, event);
      return;
    }
  } else if ((S && R && s.pressed[v]) || (C && L && s.pressed[v])) {
    DragZoom(v, event);
    return;
  }

  // A modifier held during an outline leaves the outline standing and lets the motion fall through
  // to panning or the crosshairs. The crop box branch returns in every case, with or without a
  // button down, so while it applies no motion reaches the pan or the crosshairs.
  if (s.outlineInProgress) {
    if (!S && !C && !A) {
      TraceOutlineStep(v);
      return;
    }
  } else if (cropBoxShown && !crosshair[v] && !painting && !floodFilling) {
    CropBoxMotion(v, L);
    return;
  }

  if ((M || (A && L)) && s.anchored[v]) {
    Pan(v);
    return;
  }
  if (floodFilling)
    return;
  if (L && (S || crosshair[v]))
    CrosshairDrag(v);
}

void MyFrame::DragZoom(int v, wxMouseEvent& event)
{
  MouseState& s = Mouse();
  const int dy = lastMouseY - event.GetY();
  lastMouseX = event.GetX();
  lastMouseY = event.GetY();
  const int h = kHorizontalAxis[v], u = kVerticalAxis[v];
  // The lower limit for the scale is the smaller voxel size of the view's two axes: 100 units over
  // 200 voxels give 0.5 and 90 over 90 give 1, so the limit is 0.5. Counting at least 1 voxel
  // avoids a division by zero.
  const float floor =
      std::min(static_cast<float>((imageBounds[2 * h + 1] - imageBounds[2 * h]) / std::max(1.0, dimensions[h])),
               static_cast<float>((imageBounds[2 * u + 1] - imageBounds[2 * u]) / std::max(1.0, dimensions[u])));
  parallelScale[v] = gesture::DragZoomScale(parallelScale[v], s.zoomSpeed, dy, floor);
  vtkCamera* camera = sliceCamera[v] ? sliceCamera[v].GetPointer() : renderer[v]->GetActiveCamera();
  camera->SetParallelScale(parallelScale[v]);
  // The scale has changed by now, so the press position shows another world point, p. Shifting the
  // centre by pickedPoint - p brings the pressed one back: if 40 was pressed and the same pixel
  // now reads 43, the centre moves by -3.
  const Point2 press = DisplayPoint(*this, v, s.pressPointer[0], s.pressPointer[1]);
  const auto p = DisplayToWorld(renderer[v], press[0], press[1]);
  viewCenter[v][h] += s.pickedPoint[h] - p[h];
  viewCenter[v][u] += s.pickedPoint[u] - p[u];
  PlaceCamera(*this, v, viewCenter[v]);
  SetPaintRadius();
  RedrawCameraOverlays(*this, v);
  RenderView(*this, v);
}

void MyFrame::Pan(int v)
{
  MouseState& s = Mouse();
  // The camera goes back to viewCenter first, so that the pointer is measured in the same frame as
  // the anchor; measuring with the camera still shifted by the last step would make the picture
  // jump. With anchor 10, pointer 14 and centre 50 the focal point becomes 46. viewCenter stays as
  // it is until MouseUpOf takes over the camera's focal point.
  PlaceCamera(*this, v, viewCenter[v]);
  double w[3];
  MouseWorldPosition(v, w);
  const int h = kHorizontalAxis[v], u = kVerticalAxis[v];
  std::array<double, 3> focal = viewCenter[v];
  focal[h] += static_cast<float>(s.panAnchor[h] - w[h]);
  focal[u] += static_cast<float>(s.panAnchor[u] - w[u]);
  PlaceCamera(*this, v, focal);
  RedrawCameraOverlays(*this, v);
  RenderView(*this, v);
}

void MyFrame::CrosshairDrag(int v)
{
  MouseState& s = Mouse();
  MouseWorldPosition(v, s.panAnchor.data());
  if (colorImage && !HasBuffer(imageRGB))
    return;
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  if (!HasBuffer(volume))
    return;
  const itk::Index<3> index = IndexOf(volume, s.panAnchor.data());
  if (!Inside(volume, index))
    return;
  ShowPixelValues(index);
  for (int w = 0; w < 3; ++w)
    if (w != v)
      sliceScrollBar[w]->SetThumbPositionInverse(static_cast<int>(index[kNormalAxis[w]]));
  SetAllSlices();
  if (volumeRendering && ClipsVolumeAtObliqueCut())
    ResetVolumeRendering();
}

void MyFrame::RightDrag(int v, wxMouseEvent& event)
{
  MouseState& s = Mouse();
  // This is the step since the last motion, not since the press, so the last position is updated
  // at the end of the call. The value -1, set by a release or a leave, means there is no last
  // position, and no window step is taken from it.
  const int dx = event.GetX() - lastMouseX, dy = event.GetY() - lastMouseY;
  if (VectorAdjusting(*this)) {
    ColourVectorStep(v, dx, dy);
  } else if (lastMouseX != -1 && lastMouseY != -1) {
    if (colorImage) {
      // The result is stored back into colourAtPress, so during a drag it holds the values of the
      // latest step and each motion adds only its own distance.
      s.colourAtPress = gesture::ColourWindowDrag(s.colourAtPress, dx, dy);
      colorLevel = s.colourAtPress.level;
      colorWindow = s.colourAtPress.window;
      for (auto& property : sliceProperty)
        if (property) {
          property->SetColorLevel(colorLevel);
          property->SetColorWindow(colorWindow);
        }
      Render();
    } else if (lookupTable) {
      windowBounds = gesture::GreyWindowDrag(windowBounds[0], windowBounds[1], dx, dy, fullRange[0], fullRange[1]);
      // The table changes for good here, but only the dragged view is drawn again;
      // SettleWindowLevel renders all views once the drag ends.
      lookupTable->SetTableRange(windowBounds[0], windowBounds[1]);
      RenderView(*this, v);
    }
  }
  if ((planes || volumeRendering) && (obliqueMode == 1 || obliqueMode == 2))
    Reslice();
  lastMouseX = event.GetX();
  lastMouseY = event.GetY();
}

void MyFrame::ColourVectorStep(int v, int dx, int dy)
{
  if (histologyPanel == nullptr)
    return;
  HistologyPanel* page = histologyPanel;
  page->vectorTheta += 0.01 * dx;
  page->vectorPhi += 0.01 * dy;
  const auto vector = gesture::ColourVector(page->vectorTheta, page->vectorPhi);
  wxTextCtrl* fields[3] = {page->vectorRedText, page->vectorGreenText, page->vectorBlueText};
  for (int i = 0; i < 3; ++i)
    if (fields[i] != nullptr)
      fields[i]->SetValue(wxString::Format("%0.4f", vector[i]));
  RenderView(*this, v);
}

void MyFrame::TraceOutlineStep(int v)
{
  MouseState& s = Mouse();
  const Point2 p = PointerDisplayPoint(*this, v);
  for (const Point2& added : gesture::TraceOutline(s.outline, p, OutlineSmoothing(*this))) {
    const auto world = DisplayToWorld(renderer[v], added[0], added[1]);
    s.outlineWorldX.push_back(static_cast<float>(world[0]));
    s.outlineWorldY.push_back(static_cast<float>(world[1]));
    s.outlineWorldZ.push_back(static_cast<float>(world[2]));
  }
  // The actor is built anew from the whole outline at each step. The old one has to go first,
  // otherwise the earlier stages would stay in the renderer.
  RemoveOutlineActor(*this, s);
  s.outlineActor = PolylineActor(s.outline, false, CurrentLabelColour(*this), LineThickness(*this));
  s.outlineView = v;
  renderer[v]->AddActor2D(s.outlineActor);
  RenderView(*this, v);
}

void MyFrame::CropBoxMotion(int v, bool leftDown)
{
  MouseState& s = Mouse();
  double w[3];
  MouseWorldPosition(v, w);
  const double a[3] = {cropBox[0], cropBox[2], cropBox[4]};
  const double b[3] = {cropBox[1], cropBox[3], cropBox[5]};
  const Point2 da = WorldToDisplay(renderer[v], a), db = WorldToDisplay(renderer[v], b),
               dm = WorldToDisplay(renderer[v], w);
  if (!leftDown) {
    switch (gesture::CropBoxHoverCursor(v, s.edgeGrabs, da[0], db[0], da[1], db[1], dm[0], dm[1])) {
    case gesture::HoverCursor::SizeWE: viewWindow[v]->SetCursor(wxCursor(wxCURSOR_SIZEWE)); break;
    case gesture::HoverCursor::SizeNS: viewWindow[v]->SetCursor(wxCursor(wxCURSOR_SIZENS)); break;
    case gesture::HoverCursor::SizeNWSE: viewWindow[v]->SetCursor(wxCursor(wxCURSOR_SIZENWSE)); break;
    case gesture::HoverCursor::SizeNESW: viewWindow[v]->SetCursor(wxCursor(wxCURSOR_SIZENESW)); break;
    case gesture::HoverCursor::Unchanged: break;
    }
    if (!allowBoxExpand)
      cropBoxEdit = gesture::ClampCropBox(cropBoxEdit, imageBounds);
    return;
  }
  gesture::CropBoxDrag options;
  options.fixedSize = fixRegionSize;
  options.allowExpand = allowBoxExpand;
  options.bounds = imageBounds;
  if (processPanel != nullptr) {
    wxTextCtrl* sizes[3] = {processPanel->regionSizeXText, processPanel->regionSizeYText,
                            processPanel->regionSizeZText};
    for (int i = 0; i < 3; ++i)
      if (sizes[i] != nullptr)
        options.regionSize[i] = SettingDecimal(sizes[i]->GetValue());
  }
  const itk::ImageBase<3>* spacingSource =
      imageRGB && imageRGB->GetBufferPointer() != nullptr ? static_cast<const itk::ImageBase<3>*>(imageRGB.GetPointer())
      : image && image->GetBufferPointer() != nullptr     ? static_cast<const itk::ImageBase<3>*>(image.GetPointer())
                                                          : nullptr;
  if (spacingSource != nullptr)
    for (int i = 0; i < 3; ++i)
      options.spacing[i] = spacingSource->GetSpacing()[i];
  // The shift is the whole way from the press, and it is applied to cropBox, which stands still
  // during the drag. Applying it to cropBoxEdit would count earlier motions again: a pointer at 2
  // and then at 5 would move an edge by 7.
  const std::array<double, 3> shift{{w[0] - s.panAnchor[0], w[1] - s.panAnchor[1], w[2] - s.panAnchor[2]}};
  cropBoxEdit = gesture::DragCropBox(v, cropBox, s.edgeGrabs, shift, options);
  if (std::none_of(s.edgeGrabs.begin(), s.edgeGrabs.end(), [](bool g) { return g; }))
    return;
  DrawBoxTopLeft();
  DrawBoxBottomLeft();
  DrawBoxTopRight();
  std::ostringstream text;
  text << "[" << cropBoxEdit[0] << ", " << cropBoxEdit[1] << ", " << cropBoxEdit[2] << ", " << cropBoxEdit[3] << ", "
       << cropBoxEdit[4] << ", " << cropBoxEdit[5] << "]";
  Print("", text.str(), "", -1);
}

void MyFrame::DrawPromptBox(wxMouseEvent& event)
{
  MouseState& s = Mouse();
  RemovePromptBox(*this, s, false);
  boxDragEnd = RoundedPixel(DisplayPoint(*this, 2, event.GetX(), event.GetY()));
  const double x0 = boxDragStart.first, y0 = boxDragStart.second, x1 = boxDragEnd.first, y1 = boxDragEnd.second;
  const std::vector<Point2> corners = {{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}};
  const int thickness = LineThickness(*this);
  s.promptBoxActor[0] = PolylineActor(corners, true, CurrentLabelColour(*this), thickness);
  // The black frame is two pixels wider and is added first, so the coloured one lies over it with
  // a dark rim: a thickness of 2 gives 4 below, one pixel on each side.
  s.promptBoxActor[1] = PolylineActor(corners, true, {{0, 0, 0}}, thickness + 2);
  renderer[2]->AddActor2D(s.promptBoxActor[1]);
  renderer[2]->AddActor2D(s.promptBoxActor[0]);
  Render();
  s.promptBoxMoved = true;
}

// ---------------------------------------------------------------------------
// Release

void MyFrame::MouseUpOf(int v, bool left, bool right, const wxPoint* at)
{
  if (!ImageLoaded(*this))
    return;
  MouseState& s = Mouse();
  const bool S = s.keyDown(WXK_SHIFT), C = s.keyDown(WXK_CONTROL), A = s.keyDown(WXK_ALT);
  // What view 1's release runs writes to standard output goes to the output pane; the
  // redirection ends with the handler, whichever way it returns.
  std::unique_ptr<wxStreamToRichTextRedirector> redirect;
  if (v == 0 && outputPane != nullptr)
    redirect = std::make_unique<wxStreamToRichTextRedirector>(outputPane, std::cout);

  // The edit copy becomes the settled box at every release, not just after a crop drag, so
  // whatever changes cropBox elsewhere has to keep cropBoxEdit in step or this line undoes it.
  cropBox = cropBoxEdit;
  ShowRegionSize(*this);
  s.pressed.fill(false);
  s.anchored.fill(false);

  if (v == 2) {
    if (s.promptBoxDrawing && s.promptBoxMoved) {
      RemovePromptBox(*this, s, false);
      AddRectangle();
      RenderRectangles();
      Render();
    }
    s.promptBoxDrawing = false;
  }

  if (painting && !S && !C && !A) {
    // The stroke ends where its button came up; by the time the release is
    // handled the pointer may be far off, with a button down for the next stroke.
    if (at != nullptr && viewWindow[v] != nullptr) {
      wxMouseState released;
      released.SetLeftDown(left);
      released.SetRightDown(right);
      PaintAt(viewWindow[v]->GetScreenPosition() + *at, released);
    } else {
      PaintAt(wxGetMousePosition());
    }
    // The order matters: the last point is painted, the plane is committed to the mask, and only
    // then are the planes filled again from the mask. Refilling before the commit would lose the
    // stroke. strokeInProgress stays set until the end of the handler, because CommitPaintPlane
    // takes its undo step only while it is true.
    s.strokeEnding = true;
    Render();
    CommitPaintPlane(v);
    s.doubleClickSnapshot = false;
    MaskToPaintPlaneAll(false);
    lastBrushIndex = {{-1, -1, -1}};
    Render();
  }
  if (VectorAdjusting(*this))
    Render();
  MouseWorldPosition(v, s.panAnchor.data());

  // A fill seed outside the volume skips the fill only; the gesture still ends below.
  if (floodFilling && !S && !C && !A && (left || right)) {
    const itk::ImageBase<3>* volume = ShownVolume(*this);
    if (HasBuffer(volume)) {
      const itk::Index<3> seed = IndexOf(volume, s.panAnchor.data());
      if (Inside(volume, seed))
        FloodFillAt(v, seed, left);
    }
  }

  // Cleared only when an outline is in progress but neither seed selection nor delineating is on
  // to claim it; the window level and the crop box are then left alone.
  bool settle = true;
  if (s.outlineInProgress) {
    if (SeedSelection(*this))
      RegionThresholdUpdate(v, left, right);
    else if (delineating)
      OutlineFill(v, left, right);
    else
      settle = false;
  }
  // The window level is settled after a right release without painting or a Shift+left release.
  // Modes that give the buttons another meaning are left out, so that their clicks do not store
  // and apply a window.
  if (settle) {
    if (!VectorAdjusting(*this) && !delineating && !SeedSelection(*this) && !floodFilling && !labelRegionMode &&
        ((right && !painting) || (left && S)))
      SettleWindowLevel(true);
    if (!painting && cropBoxShown) {
      DrawBoxBottomRight();
      if (volumeRendering) {
        ResetVolumeRendering();
        Render();
      }
    }
  }

  s.edgeGrabs.fill(false);
  strokeInProgress = false;
  s.strokeEnding = false;
  lastMouseX = lastMouseY = -1;
  // The focal points that a pan left on the cameras become the new centres. Without this the next
  // pan, which starts by placing the camera on viewCenter, would jump back to where the last one
  // began.
  for (int w = 0; w < 3; ++w)
    if (renderer[w]) {
      double focal[3];
      renderer[w]->GetActiveCamera()->GetFocalPoint(focal);
      viewCenter[w] = {{focal[0], focal[1], focal[2]}};
    }
}

void MyFrame::CommitPaintPlane(int v)
{
  if (v < 0 || v > 2)
    return;
  MouseState& s = Mouse();
  // The mask still holds the stroke's slices as they were before it; the
  // double-click fill belongs to the step its first click took.
  if (strokeInProgress && !s.strokeSnapshotTaken && !s.doubleClickSnapshot) {
    SaveForUndo(false, false, false, false, true);
    s.strokeSnapshotTaken = true;
  }
  (this->*kPaintPlaneToMask[v])(false);
}

void MyFrame::SettleWindowLevel(bool reselectSlices)
{
  if (colorImage) {
    for (auto& property : sliceProperty)
      if (property) {
        property->SetColorLevel(colorLevel);
        property->SetColorWindow(colorWindow);
      }
    Render();
    if (viewPanel != nullptr) {
      SetViewField(viewPanel->windowLevelText, colorLevel);
      SetViewField(viewPanel->windowWidthText, colorWindow);
    }
    return;
  }
  // For grey images the table is the source: its range is copied to windowBounds, stored, and
  // applied through SetWindowLevel. Colour images have returned above, since their window and
  // level live in the slice properties instead.
  if (lookupTable) {
    const double* range = lookupTable->GetTableRange();
    windowBounds = {{static_cast<float>(range[0]), static_cast<float>(range[1])}};
  }
  windowStored = windowBounds;
  SetWindowLevel(windowBounds[0], windowBounds[1]);
  if (reselectSlices) {
    RenderBatch batch;
    for (int w = 0; w < 3; ++w)
      ShowMaskInView(w);
  }
  Render();
}

void MyFrame::OutlineFill(int v, bool /*left*/, bool right)
{
  MouseState& s = Mouse();
  s.outlineInProgress = false;
  if (!MaskReady(*this))
    MakeEmptyMask();
  if (!MaskReady(*this))
    return;
  // Fewer than three points enclose nothing, so they take no undo step. For a real outline the
  // step has to come before the fill, which changes the mask in place. Of the three world lists
  // only the two in the view's plane are used; the scrollbar's slice number gives the third
  // coordinate.
  if (s.outline.size() > 2) {
    SaveForUndo(false, false, false, false, true);
    const std::vector<float>* lists[3] = {&s.outlineWorldX, &s.outlineWorldY, &s.outlineWorldZ};
    gesture::FillOutlineInSlice(mask, v, sliceScrollBar[v]->GetThumbPositionInverse(), *lists[kHorizontalAxis[v]],
                                *lists[kVerticalAxis[v]], currentLabel, paintOver, heldErase || right);
    RemoveOutlineActor(*this, s);
  }
  PointMaskConnectorAtMask();
  OpenImageMask();
  Render();
  Refresh();
}

void MyFrame::RegionThresholdUpdate(int v, bool left, bool right)
{
  MouseState& s = Mouse();
  s.outlineInProgress = false;
  if (!MaskReady(*this))
    MakeEmptyMask();
  RemoveOutlineActor(*this, s);
  Render();
  wxBusyCursor busy;
  SaveForUndo(false, false, true, false, false);

  // Label 0 has no threshold entry and is treated as label 1. Label 1 then uses entry 0 and label
  // 255 entry 254.
  const int label = std::clamp(currentLabel, 1, 255);
  const int entry = label - 1;  // the threshold table's entry i belongs to label i + 1
  const float step = colorThresholdTolerance;
  const int sliceIndex = sliceScrollBar[v]->GetThumbPositionInverse();
  const int n = static_cast<int>(s.outline.size());
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  const auto count = [this](float a, float b) { return CountGreyBetween(image, a, b); };

  auto finishGrey = [&](const gesture::GreyRange& range) {
    greyLower[entry] = range.lower;
    greyUpper[entry] = range.upper;
    thresholdSet[entry] = range.set ? 1 : 0;
    // Only this label's range changes; the others keep theirs, so that a
    // later apply of all ranges gives them back every voxel this one leaves.
    SetLabelOnTop(static_cast<unsigned char>(label));
    if (thresholds != nullptr) {
      ShowBound(thresholds->upperText, greyUpper[entry]);
      ShowBound(thresholds->lowerText, greyLower[entry]);
    }
    // Only the new range is written.
    ApplyCurrentGreyRange(*this);
  };
  const gesture::GreyRange current{greyLower[entry], greyUpper[entry], thresholdSet[entry] != 0};

  auto clickGrey = [&] {
    if (!HasBuffer(image))
      return;
    // The picked point need not lie on the shown slice: the click is on that slice.
    auto index = IndexOf(image, s.panAnchor.data());
    index[kNormalAxis[v]] = sliceIndex;
    if (!Inside(image, index))
      return;
    finishGrey(gesture::ClickGreyRange(current, image->GetPixel(index), left, right, step, count));
  };
  // One or two points on a grey image are a click and need no polygon. On a colour image they go
  // on: no voxel lies inside such a polygon, the hue bounds stay at -1, and the voxel under the
  // first outline point is used further down.
  if (n <= 2 && !colorImage) {
    clickGrey();
    return;
  }
  if (!HasBuffer(volume))
    return;

  std::vector<float> xs, ys;
  int minX = 1000000, minY = 1000000, maxX = 0, maxY = 0;
  for (const Point2& p : s.outline) {
    xs.push_back(static_cast<float>(p[0]));
    ys.push_back(static_cast<float>(p[1]));
    minX = std::min(minX, static_cast<int>(p[0]));
    minY = std::min(minY, static_cast<int>(p[1]));
    maxX = std::max(maxX, static_cast<int>(p[0]));
    maxY = std::max(maxY, static_cast<int>(p[1]));
  }
  const int h = kHorizontalAxis[v], u = kVerticalAxis[v], normal = kNormalAxis[v];
  // The outline's bounding box is turned into an index range, which spares testing the whole
  // slice. Only the two in-plane components are taken from the result; the slice number supplies
  // the one along the normal.
  auto cornerIndex = [&](int x, int y) {
    const auto world = DisplayToWorld(renderer[v], x, y);
    double inPlane[3] = {0, 0, 0};
    inPlane[h] = world[h];
    inPlane[u] = world[u];
    return IndexOf(volume, inPlane);
  };
  const itk::Index<3> a = cornerIndex(minX, minY), b = cornerIndex(maxX, maxY);
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  long first[3] = {0, 0, 0}, last[3] = {0, 0, 0};
  for (int axis : {h, u}) {
    // Index and display axes may run in opposite directions, so the two corners are put in order
    // on each axis and then cut to the volume: with 256 voxels, -5 to 300 becomes 0 to 255. A box
    // wholly outside leaves first above last, and the loops do not run.
    first[axis] = std::max<long>(0, std::min(a[axis], b[axis]));
    last[axis] = std::min<long>(static_cast<long>(size[axis]) - 1, std::max(a[axis], b[axis]));
  }

  // The bounds start crossed, with the lower above the upper, so the first voxel found sets both.
  // If they are still crossed after the loops, no voxel lay inside; the hue bounds show the same
  // by staying at -1.
  float regionMin = 1000000.0f, regionMax = -1000000.0f;
  float lightLow = 1000000.0f, lightHigh = -1000000.0f, hueLow = -1.0f, hueHigh = -1.0f;
  itk::Index<3> index;
  index[normal] = sliceIndex;
  itk::Point<double, 3> p;
  for (long i = first[h]; i <= last[h]; ++i)
    for (long j = first[u]; j <= last[u]; ++j) {
      index[h] = i;
      index[u] = j;
      volume->TransformIndexToPhysicalPoint(index, p);
      const double world[3] = {p[0], p[1], p[2]};
      // A voxel counts when its centre, carried to the screen, lies inside the outline as it was
      // drawn there.
      const Point2 d = WorldToDisplay(renderer[v], world);
      if (!pnpoly(n, xs, ys, static_cast<float>(d[0]), static_cast<float>(d[1])))
        continue;
      if (colorImage) {
        UpdateHueLightnessRange(index, lightLow, lightHigh, hueLow, hueHigh);
      } else {
        const float value = image->GetPixel(index);
        regionMin = std::min(regionMin, value);
        regionMax = std::max(regionMax, value);
      }
    }

  // The pointer moves a little under most clicks, which makes an outline
  // around no voxel: that is a click on the voxel pressed.
  if (colorImage) {
    if (hueLow == -1.0f || hueHigh == -1.0f) {
      const auto world = DisplayToWorld(renderer[v], s.outline[0][0], s.outline[0][1]);
      itk::Index<3> clicked = IndexOf(volume, world.data());
      clicked[normal] = sliceIndex;
      if (Inside(volume, clicked))
        UpdateHueLightnessRange(clicked, lightLow, lightHigh, hueLow, hueHigh);
    }
    if (hueLow == -1.0f || hueHigh == -1.0f)
      return;
    if (left)
      AddToRGBThresholds(label, hueLow, hueHigh, lightLow, lightHigh);
    else if (right)
      RemoveFromRGBThresholds(label, hueLow, hueHigh, lightLow, lightHigh);
    if (thresholdsRGB != nullptr) {
      ShowBound(thresholdsRGB->lightnessUpperText, lightUpper[entry]);
      ShowBound(thresholdsRGB->lightnessLowerText, lightLower[entry]);
      ShowBound(thresholdsRGB->hueUpperText, hueUpper[entry]);
      ShowBound(thresholdsRGB->hueLowerText, hueLower[entry]);
    }
    // Only this label's box changed: only it is written, as for a grey range.
    ApplyCurrentColourRange(*this);
    PointMaskConnectorAtMask();
    OpenImageMask();
    Render();
    Refresh();
    return;
  }
  if (regionMin > regionMax) {
    clickGrey();
    return;
  }
  // A right lasso that clears the range leaves both bounds at the image's lowest value (0 in view 2).
  const float clearValue = v == 1 ? 0.0f : std::floor(fullRange[0]);
  finishGrey(gesture::LassoGreyRange(current, regionMin, regionMax, left, right, step, clearValue, count));
}

// ---------------------------------------------------------------------------
// Double click, enter and leave

void MyFrame::LeftMouseDClickOf(int v)
{
  if (!imageShown && !colorImage)
    return;
  if (magnify) {
    ZoomView(v, 200);
    return;
  }
  if (!painting)
    return;
  MouseState& s = Mouse();
  // Tells CommitPaintPlane, at the release that follows, to take no undo step of its own.
  // MouseUpOf clears the flag after that commit, so the next stroke gets its step again.
  s.doubleClickSnapshot = true;
  MouseWorldPosition(v, s.panAnchor.data());
  if (!MaskReady(*this) || !paintPlane[v])
    return;
  const itk::Index<3> index = IndexOf(mask, s.panAnchor.data());
  if (!Inside(mask, index))
    return;
  const int h = kHorizontalAxis[v], u = kVerticalAxis[v];
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const int width = static_cast<int>(size[h]), height = static_cast<int>(size[u]);
  int dims[3];
  paintPlane[v]->GetDimensions(dims);
  // The bytes are copied below as width times height, so a smaller plane would be read past its
  // end, and another scalar type would not hold one label per byte.
  if (static_cast<long>(dims[0]) * dims[1] * dims[2] != static_cast<long>(width) * height ||
      paintPlane[v]->GetScalarType() != VTK_UNSIGNED_CHAR)
    return;
  auto* data = static_cast<unsigned char*>(paintPlane[v]->GetScalarPointer());
  // The fill works on a copy, so a refusal leaves the plane as it was. Only the paint plane
  // changes here; the mask receives it from CommitPaintPlane at the release. Modified has to be
  // called because VTK cannot notice pixels written through the raw pointer.
  std::vector<unsigned char> plane(data, data + static_cast<size_t>(width) * height);
  if (!gesture::FillLabelRegion(plane, width, height, static_cast<int>(index[h]), static_cast<int>(index[u]),
                                currentLabel, paintOver))
    return;
  std::copy(plane.begin(), plane.end(), data);
  paintPlane[v]->Modified();
  if (paintColorMap[v])
    paintColorMap[v]->Update();
  RenderView(*this, v);
}

void MyFrame::MouseEnterOf(int v, wxMouseEvent& event)
{
  if (viewWindow[v] == nullptr)
    return;
  viewWindow[v]->UnsetToolTip();
  MouseState& s = Mouse();
  const bool modifierHeld = s.keyDown(WXK_SHIFT) || s.keyDown(WXK_CONTROL) || s.keyDown(WXK_ALT);
  // Also before an image is shown: one may open while the pointer stays here.
  if (ViewTakesFocusOnEntry(painting, modifierHeld, wxWindow::FindFocus()))
    viewWindow[v]->SetFocus();
  if (!ImageLoaded(*this))
    return;
  SetCursor();
  heldErase = false;
  if (painting && !modifierHeld)
    lastBrushIndex = {{-1, -1, -1}};
  MouseWorldPosition(v, s.panAnchor.data());
  // The exit handler has set these to -1; the entry position gives a right drag carried in from
  // outside a fresh point to step from.
  lastMouseX = event.GetX();
  lastMouseY = event.GetY();
}

void MyFrame::MouseExitOf(int v)
{
  wxSetCursor(wxCursor(wxCURSOR_ARROW));
  if (viewWindow[v] != nullptr)
    viewWindow[v]->UnsetToolTip();
  if (!ImageLoaded(*this))
    return;
  MouseState& s = Mouse();
  if (v == 2 && s.promptBoxDrawing) {
    RemovePromptBox(*this, s, true);
    s.promptBoxDrawing = false;
  }
  const bool S = s.keyDown(WXK_SHIFT), C = s.keyDown(WXK_CONTROL), A = s.keyDown(WXK_ALT);
  const bool modifier = S || C || A;
  const wxMouseState buttons = s.buttons();
  const bool L = buttons.LeftIsDown(), R = buttons.RightIsDown();
  // A stroke carried out of the view is committed here, while strokeInProgress is still true,
  // because CommitPaintPlane takes the undo step only then. The planes are filled again from the
  // mask after that, as at a release.
  if (painting && !modifier && (L || R)) {
    CommitPaintPlane(v);
    MaskToPaintPlaneAll(false);
  }
  strokeView.fill(false);
  strokeInProgress = false;

  bool keepOutline = false;
  if (s.outlineInProgress) {
    // Without a modifier the outline is given up, points and actor together. With one it is kept,
    // and the settling of the crop box and the window level below is skipped along with it.
    if (!modifier) {
      s.outlineInProgress = false;
      s.outline.clear();
      s.outlineWorldX.clear();
      s.outlineWorldY.clear();
      s.outlineWorldZ.clear();
      RemoveOutlineActor(*this, s);
    } else {
      keepOutline = true;
    }
  }
  if (!keepOutline) {
    if (!painting && !floodFilling && cropBoxShown) {
      DrawBoxBottomRight();
      if (volumeRendering) {
        ResetVolumeRendering();
        Render();
      }
      for (int w = 0; w < 3; ++w)
        if (viewWindow[w] != nullptr)
          viewWindow[w]->SetCursor(wxCursor(wxCURSOR_ARROW));
    }
    if (!VectorAdjusting(*this) && !SeedSelection(*this) && !floodFilling && !labelRegionMode &&
        ((!painting && R) || (S && L)))
      SettleWindowLevel(false);
  }
  wxSetCursor(wxCursor(wxCURSOR_ARROW));
  s.edgeGrabs.fill(false);
  lastMouseX = lastMouseY = -1;
  Render();
}

// ---------------------------------------------------------------------------
// The handlers of the three views

void MyFrame::OnLeftMouseDown1(wxMouseEvent& event) { LeftMouseDownOf(0, event); }
void MyFrame::OnLeftMouseDown2(wxMouseEvent& event) { LeftMouseDownOf(1, event); }
void MyFrame::OnLeftMouseDown3(wxMouseEvent& event) { LeftMouseDownOf(2, event); }
void MyFrame::OnRightMouseDown1(wxMouseEvent& event) { RightMouseDownOf(0, event); }
void MyFrame::OnRightMouseDown2(wxMouseEvent& event) { RightMouseDownOf(1, event); }
void MyFrame::OnRightMouseDown3(wxMouseEvent& event) { RightMouseDownOf(2, event); }
void MyFrame::OnMiddleMouseDown1(wxMouseEvent&) { MiddleMouseDownOf(0); }
void MyFrame::OnMiddleMouseDown2(wxMouseEvent&) { MiddleMouseDownOf(1); }
void MyFrame::OnMiddleMouseDown3(wxMouseEvent&) { MiddleMouseDownOf(2); }
void MyFrame::OnMouseWheel1(wxMouseEvent& event) { MouseWheelOf(0, event); }
void MyFrame::OnMouseWheel2(wxMouseEvent& event) { MouseWheelOf(1, event); }
void MyFrame::OnMouseWheel3(wxMouseEvent& event) { MouseWheelOf(2, event); }
void MyFrame::FlushZoom1() { FlushZoomOf(0); }
void MyFrame::FlushZoom2() { FlushZoomOf(1); }
void MyFrame::FlushZoom3() { FlushZoomOf(2); }
void MyFrame::OnMouseMove1(wxMouseEvent& event) { MouseMoveOf(0, event); }
void MyFrame::OnMouseMove2(wxMouseEvent& event) { MouseMoveOf(1, event); }
void MyFrame::OnMouseMove3(wxMouseEvent& event) { MouseMoveOf(2, event); }
void MyFrame::ReleasedAt(int v, bool left, bool right, const wxMouseEvent& event)
{
  // The local copy outlives the call, so passing its address is sound; MouseUpOf paints the
  // stroke's last point there. The handlers that take only the two flags pass no position, and the
  // live pointer is used instead.
  const wxPoint at = event.GetPosition();
  MouseUpOf(v, left, right, &at);
}
void MyFrame::OnMouseUp1(bool left, bool right) { MouseUpOf(0, left, right); }
void MyFrame::OnMouseUp2(bool left, bool right) { MouseUpOf(1, left, right); }
void MyFrame::OnMouseUp3(bool left, bool right) { MouseUpOf(2, left, right); }
void MyFrame::OnLeftMouseUp1(wxMouseEvent& event) { ReleasedAt(0, true, false, event); }
void MyFrame::OnLeftMouseUp2(wxMouseEvent& event) { ReleasedAt(1, true, false, event); }
void MyFrame::OnLeftMouseUp3(wxMouseEvent& event) { ReleasedAt(2, true, false, event); }
void MyFrame::OnRightMouseUp1(wxMouseEvent& event) { ReleasedAt(0, false, true, event); }
void MyFrame::OnRightMouseUp2(wxMouseEvent& event) { ReleasedAt(1, false, true, event); }
void MyFrame::OnRightMouseUp3(wxMouseEvent& event) { ReleasedAt(2, false, true, event); }
// A middle release names neither button, so it ends the gesture without starting a flood fill or
// settling the window level.
void MyFrame::OnMiddleMouseUp1(wxMouseEvent&) { OnMouseUp1(false, false); }
void MyFrame::OnMiddleMouseUp2(wxMouseEvent&) { OnMouseUp2(false, false); }
void MyFrame::OnMiddleMouseUp3(wxMouseEvent&) { OnMouseUp3(false, false); }
void MyFrame::OnLeftMouseDClick1(wxMouseEvent&) { LeftMouseDClickOf(0); }
void MyFrame::OnLeftMouseDClick2(wxMouseEvent&) { LeftMouseDClickOf(1); }
void MyFrame::OnLeftMouseDClick3(wxMouseEvent&) { LeftMouseDClickOf(2); }
void MyFrame::OnRightMouseDClick1(wxMouseEvent&) { RightMouseDClickOf(0); }
void MyFrame::OnRightMouseDClick2(wxMouseEvent&) { RightMouseDClickOf(1); }
void MyFrame::OnRightMouseDClick3(wxMouseEvent&) { RightMouseDClickOf(2); }
void MyFrame::OnMouseEnter1(wxMouseEvent& event) { MouseEnterOf(0, event); }
void MyFrame::OnMouseEnter2(wxMouseEvent& event) { MouseEnterOf(1, event); }
void MyFrame::OnMouseEnter3(wxMouseEvent& event) { MouseEnterOf(2, event); }
void MyFrame::OnMouseExit1(wxMouseEvent&) { MouseExitOf(0); }
void MyFrame::OnMouseExit2(wxMouseEvent&) { MouseExitOf(1); }
void MyFrame::OnMouseExit3(wxMouseEvent&) { MouseExitOf(2); }
