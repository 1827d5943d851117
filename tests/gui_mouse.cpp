// Mouse gestures in the slice views of the real main window: events are sent
// to the view windows with the pointer warped to the same place (the handlers
// read the pointer from the system, as the program does), and the modifier
// keys and buttons come from the handlers' replaceable readers. Every test
// leaves the image set empty and the tool modes off.
#include "GuiHarness.h"

#include "DataLoader.h"
#include "ImageWriters.h"

#include "HandleMouse.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <wx/bmpcbox.h>

#include <vtkCamera.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace {

using Volume = MyFrame::ImageType;

constexpr unsigned kNx = 40, kNy = 30, kNz = 20;

// Voxel (x, y, z) holds x + 100 y + 10000 z, so a read-out names its voxel.
Volume::Pointer CountingVolume()
{
  return gui::GreyVolume(kNx, kNy, kNz,
                         [](unsigned x, unsigned y, unsigned z) { return static_cast<float>(x + 100 * y + 10000 * z); });
}

class Mouse : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    levelText = frame->viewPanel->windowLevelText->GetValue();
    widthText = frame->viewPanel->windowWidthText->GetValue();
    label = frame->currentLabel;
    labelEntry = frame->segmentPanel->labelCombo->GetSelection();
    MyFrame::MouseState& state = frame->Mouse();
    state.keyDown = [this](wxKeyCode key) { return keys.count(key) > 0; };
    state.buttons = [this] { return buttons; };

    gui::ShowGreyVolume(CountingVolume(), 0);
    frame->FitAll();
    gui::Pump(50);

    // The handlers take the pointer from the system; skip where it cannot be moved.
    Warp(2, 20, 20);
    const wxPoint inView = wxGetMousePosition() - frame->viewWindow[2]->GetScreenPosition();
    if (inView != wxPoint(20, 20))
      GTEST_SKIP() << "the pointer cannot be warped on this display";
  }

  void TearDown() override
  {
    if (frame == nullptr)
      return;
    MyFrame::MouseState& state = frame->Mouse();
    state.keyDown = [](wxKeyCode key) { return wxGetKeyState(key); };
    state.buttons = [] { return wxGetMouseState(); };
    state.edgeGrabs.fill(false);
    state.outlineInProgress = false;
    frame->magnify = frame->delineating = frame->painting = false;
    frame->currentLabel = label;
    frame->segmentPanel->labelCombo->SetSelection(labelEntry);
    frame->crosshair = {{false, false, false}};
    frame->cropBoxShown = false;
    frame->Minimalclear();
    frame->ClearUndo();
    frame->viewPanel->windowLevelText->ChangeValue(levelText);
    frame->viewPanel->windowWidthText->ChangeValue(widthText);
    gui::ClearImageSet();
    gui::Pump(30);
  }

  // Moves the pointer; the events the display sends for the move see no buttons and no keys.
  void Warp(int v, int x, int y)
  {
    const auto heldKeys = keys;
    const wxMouseState heldButtons = buttons;
    keys.clear();
    buttons = wxMouseState();
    frame->viewWindow[v]->WarpPointer(x, y);
    gui::Pump(20);
    keys = heldKeys;
    buttons = heldButtons;
  }

  // Sends one mouse event to view v at window position (x, y), the pointer there too.
  void Send(int v, wxEventType type, int x, int y, int wheel = 0)
  {
    Warp(v, x, y);
    Deliver(v, type, x, y, wheel);
  }

  // The event alone, with no event processing before it.
  void Deliver(int v, wxEventType type, int x, int y, int wheel = 0)
  {
    wxMouseEvent event(type);
    event.SetEventObject(frame->viewWindow[v]);
    event.SetId(frame->viewWindow[v]->GetId());
    event.SetPosition(wxPoint(x, y));
    if (type == wxEVT_MOUSEWHEEL) {
      event.m_wheelRotation = wheel;
      event.m_wheelDelta = 120;
      event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    }
    frame->viewWindow[v]->GetEventHandler()->ProcessEvent(event);
  }

  // Window position in view v of a world point.
  wxPoint WindowPoint(int v, const std::array<double, 3>& world)
  {
    vtkRenderer* r = frame->renderer[v];
    r->SetWorldPoint(world[0], world[1], world[2], 1);
    r->WorldToDisplay();
    double d[3];
    r->GetDisplayPoint(d);
    return wxPoint(static_cast<int>(std::lround(d[0])), r->GetSize()[1] - static_cast<int>(std::lround(d[1])));
  }

  // World units per display pixel in view v.
  double PerPixel(int v) { return 2.0 * frame->sliceCamera[v]->GetParallelScale() / frame->renderer[v]->GetSize()[1]; }

  void Press(bool left, bool middle, bool right)
  {
    buttons.SetLeftDown(left);
    buttons.SetMiddleDown(middle);
    buttons.SetRightDown(right);
  }

  MyFrame* frame = nullptr;
  std::set<wxKeyCode> keys;
  wxMouseState buttons;
  wxString levelText, widthText;
  int label = 1, labelEntry = 0;
};

TEST_F(Mouse, ClickMovesTheOtherViewsWithCrosshairsOrShiftOnly)
{
  // A click in view 2 (y across, z up) on voxel y = 12, z = 7.
  const std::array<int, 3> before = frame->slice;
  const wxPoint at = WindowPoint(1, {{static_cast<double>(before[1]), 12, 7}});
  Send(1, wxEVT_LEFT_DOWN, at.x, at.y);
  Send(1, wxEVT_LEFT_UP, at.x, at.y);
  EXPECT_EQ(frame->slice, before) << "crosshairs hidden, no Shift: no slice moves";

  frame->crosshair[1] = true;
  Send(1, wxEVT_LEFT_DOWN, at.x, at.y);
  Send(1, wxEVT_LEFT_UP, at.x, at.y);
  EXPECT_EQ(frame->sliceScrollBar[0]->GetThumbPositionInverse(), 12);
  EXPECT_EQ(frame->sliceScrollBar[2]->GetThumbPositionInverse(), 7);
  EXPECT_EQ(frame->slice[1], before[1]) << "the clicked view keeps its slice";

  frame->crosshair[1] = false;
  keys = {WXK_SHIFT};
  const wxPoint other = WindowPoint(1, {{static_cast<double>(before[1]), 3, 15}});
  Send(1, wxEVT_LEFT_DOWN, other.x, other.y);
  Send(1, wxEVT_LEFT_UP, other.x, other.y);
  EXPECT_EQ(frame->slice[0], 3);
  EXPECT_EQ(frame->slice[2], 15);
}

TEST_F(Mouse, WheelNotchesBeforeTheQueueRunsZoomOnce)
{
  const double scale = frame->parallelScale[2];
  const wxPoint centre(frame->viewWindow[2]->GetSize().x / 2, frame->viewWindow[2]->GetSize().y / 2);
  Warp(2, centre.x, centre.y);
  for (int i = 0; i < 3; ++i)
    Deliver(2, wxEVT_MOUSEWHEEL, centre.x, centre.y, 120);
  EXPECT_DOUBLE_EQ(frame->parallelScale[2], scale) << "nothing applied before the queue runs";
  EXPECT_FLOAT_EQ(frame->Mouse().pendingZoom[2], 360.0f);
  gui::Pump(50);
  EXPECT_NEAR(frame->parallelScale[2], scale * std::pow(0.9999, 20.0 * 360.0), 1e-6 * scale);
  EXPECT_FLOAT_EQ(frame->Mouse().pendingZoom[2], 0.0f);
  EXPECT_FALSE(frame->Mouse().zoomQueued[2]);

  // A wheel event of view 1 while the pointer is over view 3 does nothing.
  Warp(2, centre.x, centre.y);
  wxMouseEvent stray(wxEVT_MOUSEWHEEL);
  stray.SetEventObject(frame->viewWindow[0]);
  stray.SetPosition(frame->viewWindow[0]->ScreenToClient(wxGetMousePosition()));
  stray.m_wheelRotation = 120;
  frame->viewWindow[0]->GetEventHandler()->ProcessEvent(stray);
  EXPECT_FLOAT_EQ(frame->Mouse().pendingZoom[0], 0.0f);
}

TEST_F(Mouse, ModifiedWheelStepsSlicesWithinTheVolume)
{
  const wxPoint centre(frame->viewWindow[2]->GetSize().x / 2, frame->viewWindow[2]->GetSize().y / 2);
  frame->sliceScrollBar[2]->SetThumbPositionInverse(12);
  keys = {WXK_CONTROL};
  Send(2, wxEVT_MOUSEWHEEL, centre.x, centre.y, 120);
  EXPECT_EQ(frame->slice[2], 17);
  Send(2, wxEVT_MOUSEWHEEL, centre.x, centre.y, 120);
  EXPECT_EQ(frame->slice[2], static_cast<int>(kNz) - 1) << "not beyond the last slice";
  keys = {WXK_SHIFT, WXK_CONTROL};
  Send(2, wxEVT_MOUSEWHEEL, centre.x, centre.y, -120);
  EXPECT_EQ(frame->slice[2], static_cast<int>(kNz) - 2) << "Shift steps by one";
  EXPECT_EQ(frame->sliceScrollBar[2]->GetThumbPositionInverse(), static_cast<int>(kNz) - 2);

  // Smooth scrolling: thirds of a notch step once the third arrives.
  keys = {WXK_SHIFT};
  frame->sliceScrollBar[2]->SetThumbPositionInverse(5);
  for (int part = 0; part < 2; ++part) {
    Send(2, wxEVT_MOUSEWHEEL, centre.x, centre.y, 40);
    EXPECT_EQ(frame->sliceScrollBar[2]->GetThumbPositionInverse(), 5) << part;
  }
  Send(2, wxEVT_MOUSEWHEEL, centre.x, centre.y, 40);
  EXPECT_EQ(frame->slice[2], 6);
  // Two notches in one event step twice.
  Send(2, wxEVT_MOUSEWHEEL, centre.x, centre.y, 240);
  EXPECT_EQ(frame->slice[2], 8);
}

TEST_F(Mouse, MagnifierClicksAndRightDoubleClickZoom)
{
  frame->magnify = true;
  const wxPoint centre(frame->viewWindow[0]->GetSize().x / 2, frame->viewWindow[0]->GetSize().y / 2);
  double scale = frame->parallelScale[0];
  Send(0, wxEVT_LEFT_DOWN, centre.x, centre.y);
  EXPECT_NEAR(frame->parallelScale[0], scale * std::pow(0.9999, 20.0 * 100), 1e-6 * scale);
  scale = frame->parallelScale[0];
  Send(0, wxEVT_RIGHT_DCLICK, centre.x, centre.y);
  EXPECT_NEAR(frame->parallelScale[0], scale * std::pow(0.9999, 20.0 * -200), 1e-6 * scale);
  EXPECT_FALSE(frame->Mouse().pressed[0]) << "a magnifier press starts no gesture";
  frame->magnify = false;
  scale = frame->parallelScale[0];
  Send(0, wxEVT_RIGHT_DCLICK, centre.x, centre.y);
  EXPECT_DOUBLE_EQ(frame->parallelScale[0], scale);
}

TEST_F(Mouse, RightDragMovesTheGreyWindowAndTheReleaseSettlesIt)
{
  const auto range = frame->lookupTable->GetTableRange();
  const double lower = range[0], upper = range[1];
  const double step = (frame->fullRange[1] - frame->fullRange[0]) / 1000.0;
  Press(false, false, true);
  Send(2, wxEVT_RIGHT_DOWN, 50, 50);
  Send(2, wxEVT_MOTION, 60, 50);
  EXPECT_NEAR(frame->lookupTable->GetTableRange()[0], lower - 10 * step, 0.5);
  EXPECT_NEAR(frame->lookupTable->GetTableRange()[1], upper - 10 * step, 0.5);
  Send(2, wxEVT_MOTION, 60, 55);  // down narrows
  EXPECT_NEAR(frame->lookupTable->GetTableRange()[0], lower - 5 * step, 0.5);
  EXPECT_NEAR(frame->lookupTable->GetTableRange()[1], upper - 15 * step, 0.5);
  Press(false, false, false);
  Send(2, wxEVT_RIGHT_UP, 60, 55);
  EXPECT_NEAR(frame->windowStored[0], lower - 5 * step, 0.5);
  EXPECT_NEAR(frame->windowStored[1], upper - 15 * step, 0.5);
  const double width = (upper - 15 * step) - (lower - 5 * step);
  double shown = 0;
  ASSERT_TRUE(frame->viewPanel->windowWidthText->GetValue().ToCDouble(&shown));
  EXPECT_NEAR(shown, width, 1e-3 * width);
  EXPECT_EQ(frame->lastMouseX, -1);
}

TEST_F(Mouse, LeavingDuringARightDragSettlesTheWindow)
{
  Press(false, false, true);
  Send(0, wxEVT_RIGHT_DOWN, 40, 40);
  Send(0, wxEVT_MOTION, 30, 40);
  const float dragged = static_cast<float>(frame->lookupTable->GetTableRange()[0]);
  Send(0, wxEVT_LEAVE_WINDOW, 30, 40);
  EXPECT_FLOAT_EQ(frame->windowStored[0], dragged);
  EXPECT_EQ(frame->lastMouseX, -1);
  Press(false, false, false);
}

TEST_F(Mouse, VectorAdjustmentDragSteersTheColourVector)
{
  HistologyPanel* page = frame->histologyPanel;
  const std::array<wxString, 3> saved = {page->vectorRedText->GetValue(), page->vectorGreenText->GetValue(),
                                         page->vectorBlueText->GetValue()};
  page->vectorTheta = 1.0;
  page->vectorPhi = 0.5;
  frame->vectorAdjustMode = true;
  const auto range = frame->lookupTable->GetTableRange();
  const double lower = range[0];
  Press(false, false, true);
  Send(2, wxEVT_RIGHT_DOWN, 50, 50);
  Send(2, wxEVT_MOTION, 60, 45);  // 0.01 rad per pixel: polar + 0.1, azimuth - 0.05
  EXPECT_NEAR(page->vectorTheta, 1.1, 1e-12);
  EXPECT_NEAR(page->vectorPhi, 0.45, 1e-12);
  EXPECT_EQ(page->vectorRedText->GetValue(), wxString::Format("%0.4f", std::sin(1.1) * std::cos(0.45)));
  EXPECT_EQ(page->vectorGreenText->GetValue(), wxString::Format("%0.4f", std::sin(1.1) * std::sin(0.45)));
  EXPECT_EQ(page->vectorBlueText->GetValue(), wxString::Format("%0.4f", std::cos(1.1)));
  // The grey window stays where it was.
  EXPECT_DOUBLE_EQ(frame->lookupTable->GetTableRange()[0], lower);
  Press(false, false, false);
  Send(2, wxEVT_RIGHT_UP, 60, 45);
  frame->vectorAdjustMode = false;
  page->vectorRedText->SetValue(saved[0]);
  page->vectorGreenText->SetValue(saved[1]);
  page->vectorBlueText->SetValue(saved[2]);
}

TEST_F(Mouse, MiddleDragPansTheGrabbedPointWithThePointer)
{
  const double focusX = frame->sliceCamera[2]->GetFocalPoint()[0];
  const double perPixel = PerPixel(2);
  Press(false, true, false);
  Send(2, wxEVT_MIDDLE_DOWN, 50, 60);
  EXPECT_TRUE(frame->Mouse().anchored[2]);
  Send(2, wxEVT_MOTION, 70, 60);
  EXPECT_NEAR(frame->sliceCamera[2]->GetFocalPoint()[0], focusX - 20 * perPixel, 1e-3);
  Press(false, false, false);
  Send(2, wxEVT_MIDDLE_UP, 70, 60);
  EXPECT_NEAR(frame->viewCenter[2][0], focusX - 20 * perPixel, 1e-3) << "the release keeps the panned camera";
}

TEST_F(Mouse, CtrlLeftDragZoomsAboutThePressPoint)
{
  const double scale = frame->parallelScale[0];
  keys = {WXK_CONTROL};
  Press(true, false, false);
  Send(0, wxEVT_LEFT_DOWN, 60, 60);
  Send(0, wxEVT_MOTION, 60, 55);  // 5 pixels up zooms in
  EXPECT_NEAR(frame->parallelScale[0], scale * std::pow(0.9999, 5.0 * 20 * 5), 1e-6 * scale);
  Send(0, wxEVT_MOTION, 60, 55);
  EXPECT_NEAR(frame->parallelScale[0], scale * std::pow(0.9999, 5.0 * 20 * 5), 1e-6 * scale)
      << "no vertical motion, no change";
  Press(false, false, false);
  Send(0, wxEVT_LEFT_UP, 60, 55);
}

TEST_F(Mouse, CropBoxEdgeFollowsTheDragAndTheReleaseCommitsIt)
{
  frame->cropBox = frame->cropBoxEdit = {{5, 30, 4, 25, 0, 19}};
  frame->cropBoxShown = true;
  // Press 3 pixels right of the x-min edge, half-way between y-min and y-max, in view 3.
  wxPoint at = WindowPoint(2, {{5, 14.5, static_cast<double>(frame->slice[2])}});
  at.x += 3;
  Press(true, false, false);
  Send(2, wxEVT_LEFT_DOWN, at.x, at.y);
  EXPECT_TRUE(frame->Mouse().edgeGrabs[0]);
  EXPECT_FALSE(frame->Mouse().edgeGrabs[1]);
  const double perPixel = PerPixel(2);
  Send(2, wxEVT_MOTION, at.x + 8, at.y);
  EXPECT_NEAR(frame->cropBoxEdit[0], 5 + 8 * perPixel, 1e-3);
  EXPECT_DOUBLE_EQ(frame->cropBox[0], 5) << "committed only by the release";
  Press(false, false, false);
  Send(2, wxEVT_LEFT_UP, at.x + 8, at.y);
  EXPECT_NEAR(frame->cropBox[0], 5 + 8 * perPixel, 1e-3);
  EXPECT_FALSE(frame->Mouse().edgeGrabs[0]) << "the release lets the edge go";
}

TEST_F(Mouse, DelineatedOutlineFillsTheMaskOnRelease)
{
  frame->delineating = true;
  frame->currentLabel = 3;
  const int z = frame->slice[2];
  const std::array<std::array<double, 3>, 5> path = {
      {{{10, 5, 0}}, {{30, 5, 0}}, {{30, 20, 0}}, {{10, 20, 0}}, {{10, 5.5, 0}}}};
  Press(true, false, false);
  wxPoint at = WindowPoint(2, path[0]);
  Send(2, wxEVT_LEFT_DOWN, at.x, at.y);
  ASSERT_TRUE(frame->Mouse().outlineInProgress);
  for (size_t i = 1; i < path.size(); ++i) {
    // Several small steps per side, so the smoothing leaves the corners in place.
    for (int k = 1; k <= 4; ++k) {
      std::array<double, 3> p;
      for (int d = 0; d < 3; ++d)
        p[d] = path[i - 1][d] + (path[i][d] - path[i - 1][d]) * k / 4.0;
      at = WindowPoint(2, p);
      Send(2, wxEVT_MOTION, at.x, at.y);
    }
  }
  Press(false, false, false);
  Send(2, wxEVT_LEFT_UP, at.x, at.y);
  EXPECT_FALSE(frame->Mouse().outlineInProgress);
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(frame->mask->GetPixel({{20, 12, static_cast<long>(z)}}), 3) << "inside the outline";
  EXPECT_EQ(frame->mask->GetPixel({{35, 12, static_cast<long>(z)}}), 0) << "outside the outline";
  EXPECT_EQ(frame->mask->GetPixel({{20, 12, static_cast<long>(z == 0 ? 1 : z - 1)}}), 0) << "other slices";
}

// However a brush stroke ends (the release, leaving its view, leaving the 3D
// view, a "Fill:" change on the way), it is one undo step taken from the slices
// as they were before it, and it counts as unsaved work.
TEST_F(Mouse, EveryEndOfABrushStrokeIsOneUndoStep)
{
  enum class End { Release, LeaveView, Leave3DView, FillChanged };
  const auto labelled = [this] {
    const unsigned char* m = frame->mask->GetBufferPointer();
    const size_t n = frame->mask->GetLargestPossibleRegion().GetNumberOfPixels();
    return n - static_cast<size_t>(std::count(m, m + n, 0));
  };
  const int z = frame->slice[2];
  const wxPoint at = WindowPoint(2, {{20, 15, static_cast<double>(z)}});
  for (End end : {End::Release, End::LeaveView, End::Leave3DView, End::FillChanged}) {
    SCOPED_TRACE(static_cast<int>(end));
    wxCommandEvent paint(wxEVT_TOGGLEBUTTON, ID_PAINT);
    frame->OnPaint(paint);
    ASSERT_TRUE(frame->painting);
    ASSERT_TRUE(frame->mask);
    ASSERT_EQ(labelled(), 0u);
    frame->ClearUndo();
    frame->unsavedMask = false;

    Press(true, false, false);
    Send(2, wxEVT_LEFT_DOWN, at.x, at.y);
    Send(2, wxEVT_MOTION, at.x + 10, at.y);
    if (end == End::LeaveView) {
      Send(2, wxEVT_LEAVE_WINDOW, at.x + 10, at.y);
    } else if (end == End::Leave3DView) {
      wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
      frame->OnMouseExit4(leave);
    } else if (end == End::FillChanged) {
      wxCommandEvent changed(wxEVT_COMBOBOX);
      frame->OnPaintValueChanged(changed);
    }
    Press(false, false, false);
    Send(2, wxEVT_LEFT_UP, at.x + 10, at.y);

    EXPECT_GT(labelled(), 0u) << "the stroke is in the mask";
    EXPECT_EQ(frame->mask->GetPixel({{20, 15, static_cast<long>(z)}}), frame->currentLabel);
    EXPECT_TRUE(frame->unsavedMask);
    EXPECT_EQ(frame->UndoCount(), 1);
    wxCommandEvent undo(wxEVT_MENU, ID_UNDO);
    frame->OnUndo(undo);
    EXPECT_EQ(labelled(), 0u) << "one undo takes the whole stroke back";
    frame->StopPaint();
  }
}

}  // namespace

// A press right after a fast jump of the pointer, so fast that the previous
// stroke's release is handled only once the pointer is at the new place with
// the button down again: the new stroke begins where the press is, and no
// line joins it to the previous stroke's end.
TEST_F(Mouse, APressAfterAPointerJumpStartsItsStrokeWhereItIs)
{
  wxCommandEvent paint(wxEVT_TOGGLEBUTTON, ID_PAINT);
  frame->OnPaint(paint);
  ASSERT_TRUE(frame->painting);
  ASSERT_TRUE(frame->mask);
  const long z = frame->slice[2];
  const wxPoint a = WindowPoint(2, {{6, 15, static_cast<double>(z)}});
  const wxPoint b = WindowPoint(2, {{34, 15, static_cast<double>(z)}});
  // The first stroke, a short one at a.
  Press(true, false, false);
  Send(2, wxEVT_LEFT_DOWN, a.x, a.y);
  Send(2, wxEVT_MOTION, a.x, a.y + 1);
  // The pointer is at b with the button down for the next stroke when the
  // first stroke's release, which came at a, and the next press are handled.
  Warp(2, b.x, b.y);
  Deliver(2, wxEVT_LEFT_UP, a.x, a.y + 1);
  Deliver(2, wxEVT_LEFT_DOWN, b.x, b.y);
  Press(false, false, false);
  Send(2, wxEVT_LEFT_UP, b.x, b.y);
  gui::Pump(30);

  EXPECT_EQ(frame->mask->GetPixel({{6, 15, z}}), frame->currentLabel) << "the first stroke";
  EXPECT_EQ(frame->mask->GetPixel({{34, 15, z}}), frame->currentLabel) << "the second stroke";
  // Halfway and at a third of the way from either end, far from both brushes, nothing.
  for (long x : {13L, 20L, 27L})
    EXPECT_EQ(frame->mask->GetPixel({{x, 15, z}}), 0) << "painted between the strokes at x = " << x;
  frame->OnPaint(paint);
  EXPECT_FALSE(frame->painting);
}

// The pipette works on a fresh start: its button and one click in a view give
// the current label the clicked value's voxels, with the threshold window
// never opened.
TEST_F(Mouse, APipetteClickLabelsTheClickedValueWithoutTheThresholdWindow)
{
  gui::ShowGreyVolume(gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned, unsigned) { return float(x); }), 0);
  frame->FitAll();
  gui::Pump(30);
  frame->thresholdSet.fill(0);
  frame->segmentPanel->labelCombo->SetSelection(0);
  frame->currentLabel = 1;

  wxBitmapToggleButton* pipette = frame->segmentPanel->selectSeedButton;
  pipette->SetValue(true);
  wxCommandEvent pressed(wxEVT_TOGGLEBUTTON, ID_SELECT_SEED);
  pressed.SetEventObject(pipette);
  pressed.SetInt(1);
  pipette->GetEventHandler()->ProcessEvent(pressed);
  ASSERT_TRUE(frame->segmentPanel->seedSelectionActive);

  const int z = frame->slice[2];
  const wxPoint at = WindowPoint(2, {{12, 15, static_cast<double>(z)}});
  Press(true, false, false);
  Send(2, wxEVT_LEFT_DOWN, at.x, at.y);
  Press(false, false, false);
  Send(2, wxEVT_LEFT_UP, at.x, at.y);
  gui::Pump(20);

  ASSERT_TRUE(frame->mask);
  // Plain reference: every voxel of value 12 (column x = 12) is label 1, no other voxel is labelled.
  long wrong = 0;
  const auto size = frame->mask->GetLargestPossibleRegion().GetSize();
  for (unsigned zz = 0; zz < size[2]; ++zz)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x)
        wrong += frame->mask->GetPixel({{long(x), long(y), long(zz)}}) != (x == 12 ? 1 : 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_FLOAT_EQ(frame->greyLower[0], 12.0f);
  EXPECT_FLOAT_EQ(frame->greyUpper[0], 12.0f);

  pipette->SetValue(false);
  pressed.SetInt(0);
  pipette->GetEventHandler()->ProcessEvent(pressed);
  EXPECT_FALSE(frame->segmentPanel->seedSelectionActive);
  frame->thresholdSet.fill(0);
}

// A pipette range set inside another label's range gives the current label
// the voxels it covers; the other label keeps its own range and every voxel
// outside the new one, on both sides, then and after a later apply of all
// the ranges (Apply, closing the threshold window, a tool change).
TEST_F(Mouse, PipetteRangeInsideAnotherLabelTakesOnlyWhatItCovers)
{
  gui::ShowGreyVolume(gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned, unsigned) { return float(x); }), 0);
  frame->FitAll();
  gui::Pump(30);
  // Label 1 holds the voxels of values 5 to 35, as its range put them.
  frame->MakeEmptyMask();
  frame->maskPresent = true;
  frame->greyLower.fill(0);
  frame->greyUpper.fill(0);
  frame->thresholdSet.fill(0);
  frame->greyLower[0] = 5;
  frame->greyUpper[0] = 35;
  frame->thresholdSet[0] = 1;
  frame->segmentPanel->labelCombo->SetSelection(0);
  frame->ApplyThresholds();

  // Two pipette clicks, on values 15 and 25, give label 4 the range 15..25.
  frame->segmentPanel->labelCombo->SetSelection(3);
  frame->currentLabel = 4;
  wxBitmapToggleButton* pipette = frame->segmentPanel->selectSeedButton;
  pipette->SetValue(true);
  wxCommandEvent pressed(wxEVT_TOGGLEBUTTON, ID_SELECT_SEED);
  pressed.SetEventObject(pipette);
  pressed.SetInt(1);
  pipette->GetEventHandler()->ProcessEvent(pressed);
  ASSERT_TRUE(frame->segmentPanel->seedSelectionActive);
  const int z = frame->slice[2];
  for (double x : {15.0, 25.0}) {
    const wxPoint at = WindowPoint(2, {{x, 15, static_cast<double>(z)}});
    Press(true, false, false);
    Send(2, wxEVT_LEFT_DOWN, at.x, at.y);
    Press(false, false, false);
    Send(2, wxEVT_LEFT_UP, at.x, at.y);
    gui::Pump(20);
  }
  EXPECT_FLOAT_EQ(frame->greyLower[3], 15.0f);
  EXPECT_FLOAT_EQ(frame->greyUpper[3], 25.0f);
  EXPECT_FLOAT_EQ(frame->greyLower[0], 5.0f) << "label 1's range is its own";
  EXPECT_FLOAT_EQ(frame->greyUpper[0], 35.0f);

  // Plain reference: 4 inside [15, 25], 1 elsewhere in [5, 35], 0 outside.
  const auto wrongVoxels = [&] {
    long wrong = 0;
    const auto size = frame->mask->GetLargestPossibleRegion().GetSize();
    for (unsigned zz = 0; zz < size[2]; ++zz)
      for (unsigned y = 0; y < size[1]; ++y)
        for (unsigned x = 0; x < size[0]; ++x) {
          const int expected = (x >= 15 && x <= 25) ? 4 : (x >= 5 && x <= 35) ? 1 : 0;
          wrong += frame->mask->GetPixel({{long(x), long(y), long(zz)}}) != expected;
        }
    return wrong;
  };
  EXPECT_EQ(wrongVoxels(), 0) << "after the pipette";
  // The pipette tool ends, then all the ranges are applied again, as Apply does.
  pipette->SetValue(false);
  pressed.SetInt(0);
  pipette->GetEventHandler()->ProcessEvent(pressed);
  frame->ApplyThresholds();
  EXPECT_EQ(wrongVoxels(), 0) << "after a later apply of every range";
  frame->thresholdSet.fill(0);
}

// A stroke painted on a time series is a mask at once: Save Mask is enabled
// and the mask export writes the stroke into the shown frame's file while
// painting is still on.
TEST_F(Mouse, AStrokeOnATimeSeriesIsAMaskWhilePaintingGoesOn)
{
  char pattern[] = "/tmp/vexalo-gui-stroke-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  auto series = MyFrame::Image4DType::New();
  series->SetRegions(MyFrame::Image4DType::RegionType(MyFrame::Image4DType::SizeType{{kNx, kNy, kNz, 2}}));
  series->Allocate(true);
  std::string error;
  ASSERT_TRUE(WriteImageFile<MyFrame::Image4DType>(series, folder + "/series.nii", false, error)) << error;
  ASSERT_TRUE(frame->OpenImagePath(wxString(folder + "/series.nii")));
  ASSERT_TRUE(frame->is4D);
  frame->FitAll();
  gui::Pump(30);
  frame->fileMenu->Enable(ID_SAVE_MASK, false);

  wxCommandEvent paint(wxEVT_TOGGLEBUTTON, ID_PAINT);
  frame->OnPaint(paint);
  ASSERT_TRUE(frame->painting);
  const int z = frame->slice[2];
  const wxPoint at = WindowPoint(2, {{20, 15, static_cast<double>(z)}});
  Press(true, false, false);
  Send(2, wxEVT_LEFT_DOWN, at.x, at.y);
  Send(2, wxEVT_MOTION, at.x + 10, at.y);
  Press(false, false, false);
  Send(2, wxEVT_LEFT_UP, at.x + 10, at.y);
  ASSERT_TRUE(frame->painting);

  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_MASK));
  EXPECT_TRUE(frame->SaveTimeSequenceMask(wxString(folder), "m", "nii"));
  using LabelFrame = itk::Image<unsigned char, 3>;
  auto shown = ReadImageFile<LabelFrame>(folder + "/m_" + std::to_string(frame->currentTimepoint) + ".nii", error);
  ASSERT_TRUE(shown) << error;
  EXPECT_EQ(shown->GetPixel({{20, 15, static_cast<long>(z)}}), frame->currentLabel);
  auto other = ReadImageFile<LabelFrame>(folder + "/m_" + std::to_string(1 - frame->currentTimepoint) + ".nii", error);
  ASSERT_TRUE(other) << error;
  const unsigned char* v = other->GetBufferPointer();
  EXPECT_EQ(std::count(v, v + other->GetLargestPossibleRegion().GetNumberOfPixels(), 0),
            static_cast<long>(kNx * kNy * kNz));
  frame->StopPaint();
  std::filesystem::remove_all(folder);
}
