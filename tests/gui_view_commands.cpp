// Working in the views on the real main window: keys, playback and its timer,
// layout, standard and oblique views, strip toggles, colour scheme, Clear,
// snapshots, slice pictures and the two looks. Every test leaves the image
// set empty and the window as it found it.
#include "GuiHarness.h"

#include "About.h"
#include "ArtificialIntelligencePanel.h"
#include "CrossSection.h"
#include "DisplayGeometry.h"
#include "HandleMouse.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "InfoPanel.h"
#include "MeasurePanel.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageFocus.h"
#include "RegisterPanel.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "SliceMovieMaker.h"
#include "ViewFocus.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <wx/checkbox.h>

#include <itkCommand.h>

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkCallbackCommand.h>
#include <vtkImageData.h>
#include <vtkImageInterpolator.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageProperty.h>
#include <vtkImageSlice.h>
#include <vtkImageStack.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkPNGReader.h>
#include <vtkPlane.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkRenderWindow.h>
#include <vtkRendererCollection.h>
#include <vtkSphereSource.h>
#include <vtkUnsignedCharArray.h>

#include <wx/bmpcbox.h>
#include <wx/filename.h>
#include <wx/spinctrl.h>
#include <wx/stopwatch.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using Volume = MyFrame::ImageType;

// 12 x 10 x 5 voxels, bright in the corner x < 4, y < 3.
Volume::Pointer TestVolume()
{
  return gui::GreyVolume(12, 10, 5, [](unsigned x, unsigned y, unsigned) { return x < 4 && y < 3 ? 1000.0f : 0.0f; });
}

void Show(MyFrame*)
{
  gui::ShowGreyVolume(TestVolume(), 30);
}

// Counts the draws of the four views' render windows while it lives.
class DrawCounts {
public:
  explicit DrawCounts(MyFrame* f) : f(f)
  {
    count->SetClientData(this);
    count->SetCallback([](vtkObject* caller, unsigned long, void* data, void*) {
      auto* self = static_cast<DrawCounts*>(data);
      for (int w = 0; w < 4; ++w)
        if (self->f->renderWindow[w].GetPointer() == caller)
          ++self->drawn[w];
    });
    for (int v = 0; v < 4; ++v)
      tags[v] = f->renderWindow[v]->AddObserver(vtkCommand::StartEvent, count);
  }
  ~DrawCounts()
  {
    for (int v = 0; v < 4; ++v)
      f->renderWindow[v]->RemoveObserver(tags[v]);
  }
  DrawCounts(const DrawCounts&) = delete;
  DrawCounts& operator=(const DrawCounts&) = delete;

  std::array<int, 4> drawn{};

private:
  MyFrame* f;
  vtkNew<vtkCallbackCommand> count;
  std::array<unsigned long, 4> tags{};
};

// Clicks a strip control: a toggle flips first, as under the pointer.
void Click(wxWindow* control)
{
  ASSERT_NE(control, nullptr);
  wxEventType type = wxEVT_BUTTON;
  if (auto* toggle = dynamic_cast<wxToggleButtonBase*>(control)) {
    toggle->SetValue(!toggle->GetValue());
    type = wxEVT_TOGGLEBUTTON;
  }
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
}

// Resident memory of this process in bytes.
long ResidentBytes()
{
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Every pixel that view v shows (RGB, bottom row first).
std::vector<unsigned char> ViewPicture(MyFrame* f, int v)
{
  f->viewWindow[v]->Render();
  const int* size = f->renderWindow[v]->GetSize();
  auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
  f->renderWindow[v]->GetPixelData(0, 0, size[0] - 1, size[1] - 1, 0, pixels);
  const unsigned char* p = pixels->GetPointer(0);
  return std::vector<unsigned char>(p, p + pixels->GetNumberOfValues());
}

size_t DifferentBytes(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
  if (a.size() != b.size())
    return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    n += a[i] != b[i];
  return n;
}

// The oblique section shown in the 3D view, or null.
vtkImageStack* ShownSection(MyFrame* f)
{
  vtkImageStack* stack = f->crossSection ? f->crossSection->CurrentStack() : nullptr;
  return stack != nullptr && f->renderer[3]->HasViewProp(stack) ? stack : nullptr;
}

// Display position of view v's crosshair centre, and where the crosshair voxel lies on screen now.
Point2 CrosshairCentre(MyFrame* f, int v)
{
  auto* mapper = vtkPolyDataMapper2D::SafeDownCast(f->crosshairActor[v]->GetMapper());
  vtkPoints* points = mapper->GetInput()->GetPoints();
  double a[3], b[3];
  points->GetPoint(0, a);
  points->GetPoint(2, b);
  return {{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])}};
}
Point2 CrosshairVoxelOnScreen(MyFrame* f, int v)
{
  vtkRenderer* r = f->renderer[v];
  itk::Index<3> voxel;
  voxel[0] = f->slice[1], voxel[1] = f->slice[0], voxel[2] = f->slice[2];
  itk::Point<double, 3> p;
  f->image->TransformIndexToPhysicalPoint(voxel, p);
  r->SetWorldPoint(p[0], p[1], p[2], 1.0);
  r->WorldToDisplay();
  double d[3];
  r->GetDisplayPoint(d);
  return {{d[0], d[1]}};
}

int FilterKey(bool down, int keyCode)
{
  wxKeyEvent event(down ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
  event.m_keyCode = keyCode;
  return wxGetApp().FilterEvent(event);
}

class ViewCommands : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    ASSERT_NE(f, nullptr);
    level = f->viewPanel->windowLevelText->GetValue();
    width = f->viewPanel->windowWidthText->GetValue();
    dialogPath = f->lastDialogPath;
  }
  void TearDown() override
  {
    f->Minimalclear();
    for (MyScrollBar* bar : f->sliceScrollBar)
      bar->SetScrollbar(0, 1, 1, 10);
    f->strokeInProgress = false;
    f->standardViewIndex = 0;
    f->obliqueMode = 0;
    f->planes = true;
    if (f->planesToggle != nullptr)
      f->planesToggle->SetValue(true);
    f->fileQuestions = FileQuestions();
    f->viewToggle = 1;
    // Showing an image writes the window into the View page's fields.
    f->viewPanel->windowLevelText->ChangeValue(level);
    f->viewPanel->windowWidthText->ChangeValue(width);
    f->lastDialogPath = dialogPath;
    gui::Pump(30);
  }
  MyFrame* f = nullptr;
  wxString level, width, dialogPath;
};

TEST_F(ViewCommands, SliceKeysStepTheFocusedViewWithinItsAxis)
{
  Show(f);
  f->viewWindow[0]->SetFocus();
  gui::Pump(50);
  if (wxWindow::FindFocus() != f->viewWindow[0])
    GTEST_SKIP() << "the display gives no keyboard focus";
  f->sliceScrollBar[0]->SetThumbPositionInverse(7);  // y axis of 10 slices
  f->SetSlices1();
  EXPECT_EQ(FilterKey(true, WXK_PAGEUP), 1);
  EXPECT_EQ(f->sliceScrollBar[0]->GetThumbPositionInverse(), 9);
  EXPECT_EQ(f->slice[0], 9);
  EXPECT_EQ(f->viewWindow[0]->GetToolTipText(), "10 of 10");
  FilterKey(true, WXK_END);
  EXPECT_EQ(f->slice[0], 4);
  FilterKey(true, 'S');
  EXPECT_EQ(f->slice[0], 3);
  // While a stroke is under way the slice keys are ignored.
  f->strokeInProgress = true;
  FilterKey(true, WXK_UP);
  EXPECT_EQ(f->slice[0], 3);
  f->strokeInProgress = false;

  // Home and End step by five in each slice view, held to its axis: view 1
  // steps y (10 slices), view 2 x (12), view 3 z (5).
  const int slices[3] = {10, 12, 5};
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    f->viewWindow[v]->SetFocus();
    gui::Pump(30);
    ASSERT_EQ(wxWindow::FindFocus(), f->viewWindow[v]);
    const auto step = [&](int key, int expected) {
      EXPECT_EQ(FilterKey(true, key), 1);
      EXPECT_EQ(f->sliceScrollBar[v]->GetThumbPositionInverse(), expected);
      EXPECT_EQ(f->slice[v], expected);
    };
    f->sliceScrollBar[v]->SetThumbPositionInverse(2);
    f->SetAllSlices();
    step(WXK_HOME, 7 < slices[v] ? 7 : slices[v] - 1);
    const int top = f->slice[v];
    step(WXK_END, top - 5 > 0 ? top - 5 : 0);
    step(WXK_END, 0);
  }
  FilterKey(true, WXK_UP);
  FilterKey(true, WXK_DOWN);
  EXPECT_EQ(f->slice[2], 0);
}

// The Info page's read-only texts can hold the keyboard focus after start-up
// (when the Info page was the one shown last): they are not typed into, so
// a view the pointer enters takes the keys from them, as from any control
// but an editable field.
TEST_F(ViewCommands, AViewThePointerEntersTakesTheKeysFromTheInfoPagesText)
{
  Show(f);
  EXPECT_FALSE(KeepsFocusWhenPointerEnters(f->infoPanel->imageText));
  EXPECT_TRUE(KeepsFocusWhenPointerEnters(f->viewPanel->windowLevelText));
  const int shown = f->lowerNotebook->GetSelection();
  f->lowerNotebook->ChangeSelection(static_cast<size_t>(f->lowerNotebook->FindPage(f->infoPanel)));
  gui::Pump(50);
  f->infoPanel->imageText->SetFocus();
  gui::Pump(50);
  if (wxWindow::FindFocus() != f->infoPanel->imageText)
    GTEST_SKIP() << "the display gives no keyboard focus";
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  enter.SetEventObject(f->viewWindow[0]);
  enter.SetId(f->viewWindow[0]->GetId());
  f->viewWindow[0]->GetEventHandler()->ProcessEvent(enter);
  gui::Pump(30);
  EXPECT_EQ(wxWindow::FindFocus(), f->viewWindow[0]);
  f->sliceScrollBar[0]->SetThumbPositionInverse(3);
  f->SetSlices1();
  EXPECT_EQ(FilterKey(true, WXK_UP), 1);
  EXPECT_EQ(f->slice[0], 4);
  f->lowerNotebook->ChangeSelection(static_cast<size_t>(shown));
}

// A slice key answers in its view before the 3D view is drawn, which can take
// seconds with a large mesh; the 3D view follows once the keys are handled.
TEST_F(ViewCommands, SliceKeysShowTheSliceBeforeTheThreeDViewIsDrawn)
{
  Show(f);
  f->sliceScrollBar[0]->SetThumbPositionInverse(5);  // y axis of 10 slices
  f->SetSlices1();
  // With or without the keyboard focus, the keys below are for view 1.
  f->viewWindow[0]->SetFocus();
  gui::Pump(30);
  const DrawCounts counts(f);
  const std::array<int, 4>& drawn = counts.drawn;
  for (int step = 1; step <= 3; ++step) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_UP;
    key.SetEventObject(f->viewWindow[0]);
    f->viewWindow[0]->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(f->slice[0], 5 + step);
    EXPECT_EQ(drawn[0], step);
    EXPECT_EQ(drawn[3], 0) << step;
  }
  // Then the 3D view catches up.
  gui::Pump(50);
  EXPECT_GE(drawn[3], 1);
}

// The scroll bar (a click on it sends its step and then its change), the wheel
// with Shift and the 3D view's own slice keys answer in the slice view as
// the slice keys do: the 3D view is drawn once, after the steps are handled.
TEST_F(ViewCommands, ScrollBarWheelAndThreeDViewKeysShowTheSliceBeforeTheThreeDViewIsDrawn)
{
  Show(f);
  MyFrame::MouseState& mouse = f->Mouse();
  const auto keyDown = mouse.keyDown;
  mouse.keyDown = [](wxKeyCode key) { return key == WXK_SHIFT; };
  MyScrollBar* bar = f->sliceScrollBar[0];
  wxWindow* view1 = f->viewWindow[0];
  const auto send = [](wxWindow* to, wxEvent& event) {
    event.SetEventObject(to);
    event.SetId(to->GetId());
    to->GetEventHandler()->ProcessEvent(event);
  };
  const struct {
    const char* road;
    wxWindow* focus;
    std::function<void()> step;
  } roads[] = {
      {"scroll bar", view1,
       [&] {
         bar->SetThumbPositionInverse(bar->GetThumbPositionInverse() + 1);
         for (wxEventType type : {wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_CHANGED}) {
           wxScrollEvent event(type, bar->GetId(), bar->GetThumbPosition(), wxVERTICAL);
           send(bar, event);
         }
       }},
      {"wheel", view1,
       [&] {
         wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
         wheel.SetPosition(wxPoint(10, 10));
         wheel.m_wheelRotation = 120;
         wheel.m_wheelDelta = 120;
         wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
         send(view1, wheel);
       }},
      {"3D view key", f->viewWindow[3],
       [&] {
         wxKeyEvent key(wxEVT_KEY_DOWN);
         key.m_keyCode = 'G';  // the next slice of view 1
         send(f->viewWindow[3], key);
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    bar->SetThumbPositionInverse(2);  // y axis of 10 slices
    f->SetSlices1();
    road.focus->SetFocus();
    gui::Pump(50);
    const DrawCounts counts(f);
    for (int step = 1; step <= 2; ++step) {
      const int before = f->slice[0];
      road.step();
      EXPECT_GT(f->slice[0], before) << step;
      EXPECT_GE(counts.drawn[0], step);
      EXPECT_EQ(counts.drawn[3], 0) << step;
    }
    gui::Pump(50);
    EXPECT_GE(counts.drawn[3], 1);
  }
  mouse.keyDown = keyDown;
}

// A slice step with a mesh shown leaves the 3D view as it was drawn when
// nothing in it follows the slice: the mesh, which can take seconds to draw,
// is not drawn again. With the slice planes shown the 3D view is drawn after
// the step, with the plane at the new slice.
TEST_F(ViewCommands, SliceStepsDrawTheMeshOnlyWhenTheThreeDViewFollowsThem)
{
  Show(f);
  vtkNew<vtkSphereSource> sphere;
  sphere->SetCenter(6, 5, 2);
  sphere->SetRadius(2.5);
  sphere->Update();
  vtkSmartPointer<vtkPolyData> mesh = sphere->GetOutput();
  f->UpdateShape(mesh);
  gui::Pump(30);
  ASSERT_TRUE(f->shapeActor[0]);
  int meshDraws = 0;
  vtkNew<vtkCallbackCommand> countDraw;
  countDraw->SetClientData(&meshDraws);
  countDraw->SetCallback([](vtkObject*, unsigned long, void* data, void*) { ++*static_cast<int*>(data); });
  vtkMapper* meshMapper = f->shapeActor[0]->GetMapper();
  ASSERT_NE(meshMapper, nullptr);
  const unsigned long tag = meshMapper->AddObserver(vtkCommand::StartEvent, countDraw);
  MyScrollBar* bar = f->sliceScrollBar[2];
  for (const bool planesShown : {false, true}) {
    SCOPED_TRACE(planesShown ? "slice planes shown" : "slice planes hidden");
    if (f->planesToggle->GetValue() != planesShown)
      Click(f->planesToggle);
    ASSERT_EQ(f->planes, planesShown);
    bar->SetThumbPositionInverse(1);
    f->Scroll3();
    gui::Pump(50);
    // The toolkit lays the window out again when a scroll bar's thumb moves,
    // and may repaint every view then; that happens before the count, which
    // is of what the step itself draws.
    bar->SetThumbPositionInverse(3);
    gui::Pump(50);
    meshDraws = 0;
    const DrawCounts counts(f);
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, bar->GetId(), bar->GetThumbPosition(), wxVERTICAL);
    event.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(event);
    gui::Pump(50);
    ASSERT_EQ(f->slice[2], 3);
    EXPECT_GE(counts.drawn[2], 1);
    if (planesShown) {
      EXPECT_GE(counts.drawn[3], 1);
      EXPECT_GE(meshDraws, 1);
      ASSERT_TRUE(f->planeActor[2]);
      EXPECT_TRUE(f->renderer[3]->HasViewProp(f->planeActor[2]));
      EXPECT_DOUBLE_EQ(f->slicePlane[2]->GetOrigin()[2], 3.0);  // unit spacing, origin 0
    } else {
      EXPECT_EQ(counts.drawn[3], 0);
      EXPECT_EQ(meshDraws, 0);
    }
  }
  meshMapper->RemoveObserver(tag);
  f->ClearMesh();
  gui::Pump(20);
}

// Screen position of the centre of view window v.
wxPoint ViewCentre(MyFrame* f, int v)
{
  const wxRect r = f->viewWindow[v]->GetScreenRect();
  return {r.x + r.width / 2, r.y + r.height / 2};
}

// Keys typed on the display act in the view under the pointer, without a
// click first: the pointer moving into a view gives it the keys, and moving on
// into another view takes them along. A field being typed into keeps them.
TEST_F(ViewCommands, KeysGoToTheViewUnderThePointer)
{
  Show(f);
  // Nothing clicked yet: a strip button holds the focus, as after start-up.
  f->obliqueButton->SetFocus();
  gui::MovePointerTo(f->obliqueButton->GetScreenRect().GetTopLeft() + wxPoint(3, 3));
  gui::Pump(50);
  if (wxWindow::FindFocus() != f->obliqueButton)
    GTEST_SKIP() << "the display gives no keyboard focus";
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int k = 0; k < 50 && !done(); ++k)
      gui::Pump(20);
    return done();
  };
  f->sliceScrollBar[0]->SetThumbPositionInverse(2);
  f->SetSlices1();
  f->sliceScrollBar[2]->SetThumbPositionInverse(2);
  f->SetSlices3();
  wxUIActionSimulator keyboard;

  gui::MovePointerTo(ViewCentre(f, 0));
  EXPECT_TRUE(waitFor([this] { return wxWindow::FindFocus() == f->viewWindow[0]; }));
  keyboard.Char(WXK_UP);
  EXPECT_TRUE(waitFor([this] { return f->slice[0] == 3; })) << "the up arrow stepped view 1";
  EXPECT_EQ(f->slice[2], 2);

  // The keys follow the pointer into view 3; view 1, which had them, keeps its slice.
  gui::MovePointerTo(ViewCentre(f, 2));
  EXPECT_TRUE(waitFor([this] { return wxWindow::FindFocus() == f->viewWindow[2]; }));
  keyboard.Char(WXK_UP);
  EXPECT_TRUE(waitFor([this] { return f->slice[2] == 3; })) << "the up arrow stepped view 3";
  EXPECT_EQ(f->slice[0], 3);

  // Typing into the Level field goes on while the pointer crosses a view.
  wxTextCtrl* level = f->viewPanel->windowLevelText;
  const int label = f->currentLabel;
  level->SetFocus();
  level->ChangeValue("");
  gui::MovePointerTo(ViewCentre(f, 0));
  gui::Pump(100);
  EXPECT_EQ(wxWindow::FindFocus(), level);
  keyboard.Char('4');
  EXPECT_TRUE(waitFor([level] { return level->GetValue() == "4"; })) << level->GetValue();
  EXPECT_EQ(f->currentLabel, label) << "the digit was typed, not taken for a label";

  // The view under the pointer when the views' events were connected gets the keys too.
  f->obliqueButton->SetFocus();
  gui::Pump(30);
  FocusViewUnderPointer(*f);
  EXPECT_EQ(wxWindow::FindFocus(), f->viewWindow[0]);
}

// Tab in the Level field, clicked into after the pointer crossed the page,
// moves on to Width and applies the Level typed, with the Width shown; the
// Width typed then applies on Enter.
TEST_F(ViewCommands, TabMovesFromLevelToWidth)
{
  Show(f);
  wxTextCtrl* level = f->viewPanel->windowLevelText;
  wxTextCtrl* width = f->viewPanel->windowWidthText;
  MyNotebook* book = f->lowerNotebook;
  const int shownPage = book->GetSelection();
  book->ChangeSelection(book->FindPage(f->viewPanel));
  gui::Pump(30);
  // Clicked into, as a user would.
  gui::MovePointerTo(level->GetScreenRect().GetTopLeft() + wxPoint(level->GetSize().x / 2, level->GetSize().y / 2));
  gui::Pump(30);
  gui::PointerButton(1, true);
  gui::PointerButton(1, false);
  gui::Pump(50);
  if (wxWindow::FindFocus() != level)
    GTEST_SKIP() << "the display gives no keyboard focus";
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int k = 0; k < 50 && !done(); ++k)
      gui::Pump(20);
    return done();
  };
  double before[2] = {0, 0};
  f->lookupTable->GetTableRange(before);
  level->SelectAll();
  wxUIActionSimulator keyboard;
  keyboard.Text("300");
  keyboard.Char(WXK_TAB);
  EXPECT_TRUE(waitFor([width] { return wxWindow::FindFocus() == width; })) << "Tab reached the Width field";
  double range[2] = {0, 0};
  f->lookupTable->GetTableRange(range);
  const double shownWidth = before[1] - before[0];
  EXPECT_EQ(range[0], 300 - shownWidth / 2);
  EXPECT_EQ(range[1], 300 + shownWidth / 2);
  width->SelectAll();
  keyboard.Text("100");
  keyboard.Char(WXK_RETURN);
  EXPECT_TRUE(waitFor([this, &range] {
    f->lookupTable->GetTableRange(range);
    return range[0] == 250.0;
  }));
  EXPECT_EQ(range[0], 250.0);
  EXPECT_EQ(range[1], 350.0);
  book->ChangeSelection(shownPage);
}

// Keys typed on the display reach the menus' accelerators while a view has the
// focus: Ctrl-Z undoes, Alt-X asks the window to close, and neither is taken
// for the erase or axis key.
TEST_F(ViewCommands, MenuAcceleratorsWorkWhileAViewHasTheFocus)
{
  Show(f);
  f->viewWindow[0]->SetFocus();
  gui::Pump(50);
  if (wxWindow::FindFocus() != f->viewWindow[0])
    GTEST_SKIP() << "the display gives no keyboard focus";
  // Without a window manager the keys go to the window under the pointer.
  f->viewWindow[0]->WarpPointer(20, 20);
  gui::Pump(50);
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int k = 0; k < 100 && !done(); ++k)
      gui::Pump(20);
    return done();
  };
  wxUIActionSimulator keyboard;

  f->MakeEmptyMask();
  f->OpenImageMask();
  f->ClearUndo();
  f->SaveForUndo(false, false, true, false, false);
  f->mask->SetPixel({{1, 1, 1}}, 7);
  keyboard.Char('z', wxMOD_CONTROL);
  EXPECT_TRUE(waitFor([this] { return f->UndoCount() == 0; })) << "Ctrl-Z reached the undo command";
  EXPECT_EQ(f->mask->GetPixel({{1, 1, 1}}), 0);
  EXPECT_FALSE(f->heldErase);

  // The close request is caught before the close handler, so the window stays.
  bool closeRequested = false;
  const auto keepOpen = [&closeRequested](wxCloseEvent& event) {
    closeRequested = true;
    event.Veto();
  };
  const bool axis = f->viewPanel->axisCheck->GetValue();
  f->Bind(wxEVT_CLOSE_WINDOW, keepOpen);
  keyboard.Char('x', wxMOD_ALT);
  EXPECT_TRUE(waitFor([&closeRequested] { return closeRequested; })) << "Alt-X reached the quit command";
  f->Unbind(wxEVT_CLOSE_WINDOW, keepOpen);
  EXPECT_EQ(f->viewPanel->axisCheck->GetValue(), axis);
  f->ClearUndo();
}

// Ctrl-F1, the About item's accelerator, opens the About window wherever the
// focus lies in the main window: a view, the tool page tabs or a button.
TEST_F(ViewCommands, AboutAcceleratorWorksWhereverTheFocusLies)
{
  ASSERT_NE(f->about, nullptr);
  wxWindow* targets[] = {f->viewWindow[1], f->upperNotebook, f->obliqueButton};
  wxUIActionSimulator keyboard;
  for (wxWindow* target : targets) {
    SCOPED_TRACE(target->GetClassInfo()->GetClassName());
    f->about->Hide();
    target->SetFocus();
    gui::Pump(50);
    if (wxWindow::FindFocus() != target)
      GTEST_SKIP() << "the display gives no keyboard focus";
    // Without a window manager the keys go to the window under the pointer.
    target->WarpPointer(5, 5);
    gui::Pump(50);
    keyboard.Char(WXK_F1, wxMOD_CONTROL);
    for (int k = 0; k < 50 && !f->about->IsShown(); ++k)
      gui::Pump(20);
    EXPECT_TRUE(f->about->IsShown());
  }
  f->about->Hide();
  f->Raise();
  gui::Pump(50);
}

TEST_F(ViewCommands, GlobalKeysPickLabelsAndBrushUnlessTypingInAField)
{
  Show(f);
  f->viewWindow[1]->SetFocus();
  gui::Pump(30);
  wxBitmapComboBox* labels = f->segmentPanel->labelCombo;
  const int savedSelection = labels->GetSelection();
  EXPECT_EQ(FilterKey(true, '0'), 1);
  EXPECT_EQ(labels->GetSelection(), 9);
  EXPECT_EQ(f->currentLabel, 10);
  // The tool cursors are drawn anew, in the colour of the label now chosen.
  const wxCursor brush = f->brushCursor, fill = f->fillCursor, outline = f->outlineCursor;
  FilterKey(true, '3');
  EXPECT_EQ(f->currentLabel, 3);
  EXPECT_FALSE(f->brushCursor.IsSameAs(brush));
  EXPECT_FALSE(f->fillCursor.IsSameAs(fill));
  EXPECT_FALSE(f->outlineCursor.IsSameAs(outline));

  f->painting = true;
  f->brushSize = 20;
  FilterKey(true, ']');
  FilterKey(true, ']');
  EXPECT_EQ(f->brushSize, 21);
  EXPECT_EQ(FilterKey(true, '['), -1);
  EXPECT_EQ(f->brushSize, 20);
  f->painting = false;
  FilterKey(true, ']');
  EXPECT_EQ(f->brushSize, 20);

  EXPECT_EQ(FilterKey(true, 'Z'), 1);
  EXPECT_TRUE(f->heldErase);
  FilterKey(false, 'Z');
  EXPECT_FALSE(f->heldErase);

  // In an editable text field digits and brackets are text.
  wxTextCtrl* field = f->viewPanel->windowLevelText;
  field->SetFocus();
  gui::Pump(50);
  if (wxWindow::FindFocus() == field) {
    EXPECT_EQ(FilterKey(true, '5'), -1);
    EXPECT_EQ(f->currentLabel, 3);
    EXPECT_EQ(FilterKey(true, ']'), -1);
  }

  labels->SetSelection(savedSelection);
  f->currentLabel = savedSelection + 1;
  f->brushSize = 15;
  f->viewWindow[3]->SetFocus();
  gui::Pump(30);
}

TEST_F(ViewCommands, ThreeDKeysMoveTheCameraAndTheSlices)
{
  Show(f);
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  double p0[3], p1[3];
  camera->GetPosition(p0);
  f->View3DKeyPressed('W');
  camera->GetPosition(p1);
  EXPECT_NEAR(std::sqrt(vtkMath::Distance2BetweenPoints(p0, p1)), 50.0, 1e-6);

  // 'G' at the last y slice leaves the slices alone but keeps the view-up upright.
  f->sliceScrollBar[0]->SetThumbPositionInverse(9);
  f->SetAllSlices();
  camera->SetViewUp(0.2, 0.1, 1);
  f->View3DKeyPressed('G');
  EXPECT_EQ(f->sliceScrollBar[0]->GetThumbPositionInverse(), 9);
  EXPECT_NEAR(vtkMath::Dot(camera->GetViewUp(), camera->GetDirectionOfProjection()), 0.0, 1e-9);
  f->View3DKeyPressed('T');
  EXPECT_EQ(f->slice[0], 8);

  f->sliceScrollBar[0]->SetThumbPositionInverse(3);
  f->sliceScrollBar[1]->SetThumbPositionInverse(9);  // two below the last x slice
  f->SetAllSlices();
  f->View3DKeyPressed('I');
  EXPECT_EQ(f->slice[0], 0);
  EXPECT_EQ(f->slice[1], 11);
}

TEST_F(ViewCommands, SlicePlaybackSharesTheTimerAndRotationEndsIt)
{
  // Without an image the toggles spring back.
  Click(f->slicePlayToggle[0]);
  EXPECT_FALSE(f->slicePlayToggle[0]->GetValue());
  EXPECT_FALSE(f->scrollSlices[0]);
  Click(f->timePlayToggle);
  EXPECT_FALSE(f->timePlayToggle->GetValue());

  Show(f);
  VolPanel* speeds = f->settings->volPanel;
  speeds->sliceScrollSpeed->ChangeValue("25");
  Click(f->slicePlayToggle[1]);
  EXPECT_TRUE(f->scrollSlices[1]);
  EXPECT_TRUE(f->animationTimer->IsRunning());
  EXPECT_EQ(f->animationTimer->GetInterval(), 40);
  EXPECT_EQ(f->slicePlayToggle[1]->GetToolTipText(), "Stop");
  speeds->sliceScrollSpeed->ChangeValue("0");  // read only when a timer starts
  Click(f->slicePlayToggle[0]);
  EXPECT_EQ(f->animationTimer->GetInterval(), 40);
  Click(f->slicePlayToggle[1]);
  EXPECT_TRUE(f->animationTimer->IsRunning());
  EXPECT_EQ(f->slicePlayToggle[1]->GetToolTipText(), "Scroll through slices");
  Click(f->slicePlayToggle[0]);
  EXPECT_FALSE(f->animationTimer->IsRunning());
  // A typed 0 is clamped to one frame per second.
  Click(f->slicePlayToggle[2]);
  EXPECT_EQ(f->animationTimer->GetInterval(), 1000);

  Click(f->rotateToggle);
  EXPECT_TRUE(f->rotating);
  EXPECT_FALSE(f->scrollSlices[2]);
  EXPECT_FALSE(f->slicePlayToggle[2]->GetValue());
  EXPECT_EQ(f->slicePlayToggle[2]->GetToolTipText(), "Scroll through slices");
  EXPECT_EQ(f->animationTimer->GetInterval(), 33);

  speeds->timeScrollSpeed->ChangeValue("24");
  Click(f->timePlayToggle);
  EXPECT_EQ(f->animationTimer->GetInterval(), 41);
  Click(f->timePlayToggle);
  EXPECT_TRUE(f->rotating);
  EXPECT_TRUE(f->animationTimer->IsRunning());
  Click(f->rotateToggle);
  EXPECT_FALSE(f->animationTimer->IsRunning());
  speeds->sliceScrollSpeed->ChangeValue("10");
}

// Ending one animation leaves the others at their own pace: the end of time
// playback brings the timer back to the slices' period, and the volume toggle
// ends time playback but not the slice playback.
TEST_F(ViewCommands, EndingOneAnimationKeepsTheTimerForTheOthers)
{
  Show(f);
  VolPanel* speeds = f->settings->volPanel;
  speeds->sliceScrollSpeed->ChangeValue("10");
  speeds->timeScrollSpeed->ChangeValue("24");
  Click(f->slicePlayToggle[0]);
  Click(f->timePlayToggle);
  EXPECT_EQ(f->animationTimer->GetInterval(), 41);
  Click(f->timePlayToggle);
  EXPECT_TRUE(f->scrollSlices[0]);
  EXPECT_TRUE(f->animationTimer->IsRunning());
  EXPECT_EQ(f->animationTimer->GetInterval(), 100);

  Click(f->timePlayToggle);
  Click(f->volumeToggle);
  EXPECT_FALSE(f->scrollTime);
  EXPECT_FALSE(f->timePlayToggle->GetValue());
  EXPECT_TRUE(f->scrollSlices[0]);
  EXPECT_TRUE(f->slicePlayToggle[0]->GetValue());
  EXPECT_TRUE(f->animationTimer->IsRunning());
  EXPECT_EQ(f->animationTimer->GetInterval(), 100);
  Click(f->volumeToggle);
  Click(f->slicePlayToggle[0]);
  EXPECT_FALSE(f->animationTimer->IsRunning());
}

// With the display's own pointer and buttons: a press in a slice view ends
// slice playback, as every press does, and time playback goes on, over a
// crosshair click and over a brush stroke. Under a stroke time waits for the
// release, so that the stroke stays on the frame it began on.
TEST_F(ViewCommands, APressEndsSlicePlaybackAndTimePlaybackGoesOn)
{
  Show(f);
  const auto pump = gui::PumpWhileTicking;
  const auto centre = [&](int v) {
    const wxSize size = f->viewWindow[v]->GetClientSize();
    return f->viewWindow[v]->ClientToScreen(wxPoint(size.x / 2, size.y / 2));
  };
  const auto button = [&](bool down) {
    gui::PointerButton(1, down);
    pump(100);
  };
  gui::MovePointerTo(centre(0));
  pump(100);
  if (wxGetMousePosition() != centre(0))
    GTEST_SKIP() << "the pointer cannot be moved on this display";

  f->timeScrollBar->SetScrollbar(0, 1, 3, 1);  // three time points to step through
  wxTimerEvent tick(*f->animationTimer);
  const auto startBoth = [&]() {
    Click(f->slicePlayToggle[1]);
    Click(f->timePlayToggle);
    ASSERT_TRUE(f->scrollSlices[1]);
    ASSERT_TRUE(f->scrollTime);
    // Ticks far apart, so that the pointer's events do not wait behind them;
    // the test steps time itself.
    f->animationTimer->Start(1500);
  };
  const auto expectOnlyTimePlays = [&]() {
    EXPECT_FALSE(f->scrollSlices[1]);
    EXPECT_FALSE(f->slicePlayToggle[1]->GetValue());
    EXPECT_EQ(f->slicePlayToggle[1]->GetToolTipText(), "Scroll through slices");
    EXPECT_TRUE(f->scrollTime);
    EXPECT_TRUE(f->timePlayToggle->GetValue());
    EXPECT_EQ(f->timePlayToggle->GetToolTipText(), "Stop");
    EXPECT_TRUE(f->animationTimer->IsRunning());
  };

  // A crosshair click in view 1.
  f->crosshair[0] = true;
  startBoth();
  f->lastMouseX = -1;
  gui::PointerButton(1, true);
  for (int waited = 0; waited < 3000 && f->lastMouseX < 0; waited += 20)
    pump(20);
  EXPECT_GE(f->lastMouseX, 0) << "the press reached view 1";
  expectOnlyTimePlays();
  button(false);
  expectOnlyTimePlays();
  f->crosshair[0] = false;
  f->StopRotateAndScroll();

  // A brush stroke in view 3.
  wxCommandEvent paint(wxEVT_TOGGLEBUTTON, ID_PAINT);
  f->OnPaint(paint);
  ASSERT_TRUE(f->painting);
  startBoth();
  gui::MovePointerTo(centre(2));
  pump(100);
  gui::PointerButton(1, true);
  for (int waited = 0; waited < 3000 && !f->strokeInProgress; waited += 20)
    pump(20);
  EXPECT_TRUE(f->strokeInProgress);
  expectOnlyTimePlays();
  const int t = f->timeScrollBar->GetThumbPosition();
  f->OnTimer(tick);
  EXPECT_EQ(f->timeScrollBar->GetThumbPosition(), t) << "time waits under a stroke";
  gui::PointerButton(1, false);
  for (int waited = 0; waited < 3000 && f->strokeInProgress; waited += 20)
    pump(20);
  EXPECT_FALSE(f->strokeInProgress);
  // Time playback runs on the animation timer at its own period, so the step
  // after the release comes from the timer itself.
  for (int waited = 0; waited < 3000 && f->timeScrollBar->GetThumbPosition() == t; waited += 20)
    pump(20);
  EXPECT_NE(f->timeScrollBar->GetThumbPosition(), t) << "and steps after it";
  EXPECT_TRUE(f->scrollTime);

  f->StopRotateAndScroll();
  f->OnPaint(paint);
  EXPECT_FALSE(f->painting);
  f->timeScrollBar->SetScrollbar(0, 1, 1, 1);
}

// Makes every draw of the four views' render windows take `ms` longer while it
// lives, as a software renderer does with a large frame.
class SlowDraws {
public:
  SlowDraws(MyFrame* f, int ms) : f(f)
  {
    wait->SetClientData(reinterpret_cast<void*>(static_cast<intptr_t>(ms)));
    wait->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
      std::this_thread::sleep_for(std::chrono::milliseconds(reinterpret_cast<intptr_t>(data)));
    });
    for (int v = 0; v < 4; ++v)
      tags[v] = f->renderWindow[v]->AddObserver(vtkCommand::StartEvent, wait);
  }
  ~SlowDraws()
  {
    for (int v = 0; v < 4; ++v)
      f->renderWindow[v]->RemoveObserver(tags[v]);
  }
  SlowDraws(const SlowDraws&) = delete;
  SlowDraws& operator=(const SlowDraws&) = delete;

private:
  MyFrame* f;
  vtkNew<vtkCallbackCommand> wait;
  std::array<unsigned long, 4> tags{};
};

// Time playback of frames that take several periods to draw: the frames go
// on, and a click on the Stop toggle with the display's own pointer, or
// Escape, ends it at once, while the ticks would otherwise be due all the
// time and hold every click, key and repaint back.
TEST_F(ViewCommands, PlaybackOfSlowFramesStopsAtOnceByClickAndByEscape)
{
  const unsigned frames = 4;
  const bool stripShown = gui::ShowRampSeriesWithTimeStrip(12, 10, 5, frames);
  const auto pump = gui::PumpWhileTicking;
  const wxSize size = f->timePlayToggle->GetClientSize();
  const wxPoint toggleCentre = f->timePlayToggle->ClientToScreen(wxPoint(size.x / 2, size.y / 2));
  gui::MovePointerTo(toggleCentre);
  pump(100);
  if (wxGetMousePosition() != toggleCentre || !f->timePlayToggle->IsShownOnScreen())
    GTEST_SKIP() << "the pointer cannot be moved on this display";
  // Without a window manager a tooltip shown under the pointer would take the click.
  wxToolTip::Enable(false);
  f->settings->volPanel->timeScrollSpeed->ChangeValue("24");  // a period of 41 ms

  // Each view takes 20 ms more to draw: a frame of four views takes several periods.
  SlowDraws slow(f, 20);
  const struct {
    const char* how;
    std::function<void()> stop;
  } ways[] = {
      {"a click on Stop",
       [&] {
         // The hand comes onto the toggle and clicks, as a user's does.
         gui::MovePointerTo(toggleCentre + wxPoint(0, 40));
         gui::MovePointerTo(toggleCentre);
         gui::PointerButton(1, true);
         gui::PointerButton(1, false);
       }},
      {"Escape",
       [this] {
         f->viewWindow[0]->SetFocus();
         gui::QueueKeyPress(GDK_KEY_Escape);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    Click(f->timePlayToggle);
    ASSERT_TRUE(f->scrollTime);
    const int start = f->timeScrollBar->GetThumbPosition();
    std::vector<int> shown;
    for (wxStopWatch watch; watch.Time() < 2000 && shown.size() < 3;) {
      pump(20);
      const int t = f->timeScrollBar->GetThumbPosition();
      if (t != (shown.empty() ? start : shown.back()))
        shown.push_back(t);
    }
    ASSERT_GE(shown.size(), 2u) << "the frames play";
    EXPECT_EQ(shown[0], (start + 1) % static_cast<int>(frames));
    EXPECT_EQ(shown[1], (start + 2) % static_cast<int>(frames));
    EXPECT_GT(f->animationTimer->GetInterval(), 41) << "the ticks follow the draws";

    way.stop();
    // Half a second; on a machine so loaded that a frame takes longer, the
    // frame under way ends first: one and a half frames.
    const long limit = std::max(500L, static_cast<long>(1.5 * f->frameDrawMs));
    wxStopWatch watch;
    while (f->scrollTime && watch.Time() < limit)
      pump(10);
    EXPECT_FALSE(f->scrollTime) << "still playing after " << watch.Time() << " ms";
    EXPECT_FALSE(f->timePlayToggle->GetValue());
    EXPECT_FALSE(f->animationTimer->IsRunning());
    // Stopped means stopped: no frame follows.
    const int at = f->timeScrollBar->GetThumbPosition();
    pump(300);
    EXPECT_EQ(f->timeScrollBar->GetThumbPosition(), at);
    f->StopRotateAndScroll();
  }
  wxToolTip::Enable(true);
  f->timeScrollBar->SetScrollbar(0, 1, 1, 1);
  f->timeStrip->Show(stripShown);
  gui::ClearImageSet();
}

TEST_F(ViewCommands, TicksPlaySlicesBackAndForthAndAreNeverReentered)
{
  Show(f);
  f->sliceScrollBar[2]->SetThumbPositionInverse(0);  // z axis of 5 slices
  f->SetAllSlices();
  f->scrollDirection[2] = true;
  f->scrollEndPause[2] = 0;
  f->scrollSlices[2] = true;
  wxTimerEvent tick(*f->animationTimer);
  std::vector<int> shown;
  for (int i = 0; i < 13; ++i) {
    f->OnTimer(tick);
    shown.push_back(f->slice[2]);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2}));
  f->inTimerTick = true;
  f->OnTimer(tick);
  EXPECT_EQ(f->slice[2], 2);
  f->inTimerTick = false;
  // Nor does a tick step while a command that lets the event loop run works.
  {
    MyFrame::BusyOperation working(*f);
    f->OnTimer(tick);
    EXPECT_EQ(f->slice[2], 2);
  }
  f->OnTimer(tick);
  EXPECT_EQ(f->slice[2], 1);
  f->scrollSlices[2] = false;
  f->scrollDirection[2] = true;
  f->scrollEndPause[2] = 0;
}

TEST_F(ViewCommands, TimedRecordingPastItsLimitAlwaysEnds)
{
  wxSpinCtrl* length = f->settings->gptPanel->recordingLength;
  const int savedLength = length->GetValue();
  length->SetValue(0);  // clamped to one second
  f->timedRecording = true;
  f->aiPanel->recordingStartTime = std::chrono::steady_clock::now() - std::chrono::seconds(5);
  f->animationTimer->Start(100);
  wxTimerEvent tick(*f->animationTimer);
  f->OnTimer(tick);
  EXPECT_FALSE(f->timedRecording);
  EXPECT_FALSE(f->animationTimer->IsRunning());
  EXPECT_EQ(f->statusBar->GetGauge()->GetValue(), 0);
  length->SetValue(savedLength);
}

TEST_F(ViewCommands, MaximizeButtonsSwitchLayoutAndToolTip)
{
  Click(f->maximizeButton[2]);
  EXPECT_EQ(f->viewLayout, 3);
  EXPECT_EQ(f->maximizeButton[2]->GetToolTipText(), "Split screens");
  EXPECT_FALSE(f->viewCell[0]->IsShown());
  Click(f->maximizeButton[2]);
  EXPECT_EQ(f->viewLayout, 5);
  EXPECT_EQ(f->maximizeButton[2]->GetToolTipText(), "Maximize");
  EXPECT_TRUE(f->viewCell[0]->IsShown());
  Click(f->maximizeButton[3]);
  EXPECT_EQ(f->viewLayout, 4);
  Click(f->maximizeButton[3]);
  EXPECT_EQ(f->viewLayout, 5);
}

TEST_F(ViewCommands, ToggleViewCyclesTwelveDirectionsThenTheDefault)
{
  wxWindow* toggleView = gui::FindById(ID_TOGGLE_VIEW);
  Click(toggleView);  // nothing without an image
  EXPECT_EQ(f->standardViewIndex, 0);
  Show(f);
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  double focal[3];
  camera->GetFocalPoint(focal);
  const double up0[3] = {0, 0, 1};
  for (int click = 0; click < 12; ++click) {
    Click(toggleView);
    double p[3], d[3];
    camera->GetPosition(p);
    for (int i = 0; i < 3; ++i)
      d[i] = p[i] - focal[i];
    vtkMath::Normalize(d);
    // Every standard view looks along one image axis.
    EXPECT_NEAR(std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]), 1.0, 1e-6) << click;
    EXPECT_EQ(f->viewToggle, 0);
    if (click == 0) {
      EXPECT_NEAR(d[1], -1.0, 1e-6);
      EXPECT_NEAR(vtkMath::Dot(camera->GetViewUp(), up0), 1.0, 1e-6);
    }
  }
  EXPECT_EQ(f->standardViewIndex, 12);
  Click(toggleView);
  EXPECT_EQ(f->standardViewIndex, 0);
  EXPECT_EQ(f->viewToggle, 1);
  // The thirteenth click places the default view: from the front right, a little above, upright.
  {
    double p[3], fp[3], d[3];
    camera->GetPosition(p);
    camera->GetFocalPoint(fp);
    for (int i = 0; i < 3; ++i)
      d[i] = p[i] - fp[i];
    vtkMath::Normalize(d);
    double expected[3] = {1, -1, std::tan(vtkMath::RadiansFromDegrees(30.0))};
    vtkMath::Normalize(expected);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(d[i], expected[i], 1e-6) << i;
    EXPECT_NEAR(vtkMath::Dot(camera->GetViewUp(), d), 0.0, 1e-6);
    EXPECT_GT(camera->GetViewUp()[2], 0.9);
  }

  // "Isometric" keeps the parallel scale the camera had.
  f->settings->volPanel->projection->SetValue("Isometric");
  camera->SetParallelScale(7.5);
  Click(toggleView);
  EXPECT_TRUE(camera->GetParallelProjection());
  EXPECT_DOUBLE_EQ(camera->GetParallelScale(), 7.5);
  f->settings->volPanel->projection->SetValue("Perspective");
  Click(toggleView);
  EXPECT_FALSE(camera->GetParallelProjection());
}

TEST_F(ViewCommands, ObliqueButtonCyclesWithPicturesAndToolTips)
{
  Show(f);
  wxWindow* oblique = f->obliqueButton;
  EXPECT_EQ(ShownSection(f), nullptr);
  Click(oblique);
  EXPECT_EQ(f->obliqueMode, 1);
  EXPECT_EQ(oblique->GetToolTipText(), "Oblique view rotatable");
  EXPECT_FALSE(f->renderer[3]->HasViewProp(f->planeActor[2]));
  // The cut shows the section of the grey volume through the crosshair, in the grey table's colours.
  vtkImageStack* section = ShownSection(f);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(section->GetActiveImage(), nullptr);
  EXPECT_EQ(section->GetActiveImage()->GetProperty()->GetLookupTable(), f->lookupTable.GetPointer());
  // Hiding the planes takes the section away, showing them brings it back.
  Click(f->planesToggle);
  EXPECT_EQ(ShownSection(f), nullptr);
  Click(f->planesToggle);
  EXPECT_NE(ShownSection(f), nullptr);
  Click(oblique);
  EXPECT_EQ(f->obliqueMode, 2);
  EXPECT_EQ(oblique->GetToolTipText(), "Slices");
  EXPECT_NE(ShownSection(f), nullptr);
  Click(oblique);
  EXPECT_EQ(f->obliqueMode, 0);
  EXPECT_EQ(oblique->GetToolTipText(), "Oblique view");
  EXPECT_TRUE(f->renderer[3]->HasViewProp(f->planeActor[2]));
  EXPECT_EQ(ShownSection(f), nullptr);
  // With the planes hidden they stay hidden after the cycle.
  Click(f->planesToggle);
  EXPECT_FALSE(f->planes);
  EXPECT_FALSE(f->renderer[3]->HasViewProp(f->planeActor[2]));
  for (int i = 0; i < 3; ++i)
    Click(oblique);
  EXPECT_FALSE(f->renderer[3]->HasViewProp(f->planeActor[2]));
  Click(f->planesToggle);
  EXPECT_TRUE(f->renderer[3]->HasViewProp(f->planeActor[2]));
}

TEST_F(ViewCommands, StripTogglesActOnTheirOwnView)
{
  Show(f);
  Click(f->crosshairToggle[1]);
  EXPECT_TRUE(f->crosshair[1]);
  EXPECT_FALSE(f->crosshair[0]);
  ASSERT_TRUE(f->crosshairActor[1]);
  EXPECT_TRUE(f->renderer[1]->HasViewProp(f->crosshairActor[1]));
  Click(f->crosshairToggle[1]);
  EXPECT_FALSE(f->crosshair[1]);
  EXPECT_FALSE(f->renderer[1]->HasViewProp(f->crosshairActor[1]));

  // With a surface, the shape toggle of view 1 draws and removes the outline of view 1 only.
  vtkNew<vtkSphereSource> sphere;
  sphere->SetCenter(6, 5, 2);
  sphere->SetRadius(2);
  sphere->Update();
  f->shape = sphere->GetOutput();
  f->shapePresent = true;
  f->shapeToggle[1]->SetValue(true);
  f->ShapeOutlineOf(1, f->shape);
  ASSERT_TRUE(f->shapeOutline[1]);
  Click(f->shapeToggle[0]);
  ASSERT_TRUE(f->shapeOutline[0]);
  EXPECT_TRUE(f->renderer[0]->HasViewProp(f->shapeOutline[0]));
  Click(f->shapeToggle[0]);
  EXPECT_FALSE(f->renderer[0]->HasViewProp(f->shapeOutline[0]));
  EXPECT_TRUE(f->renderer[1]->HasViewProp(f->shapeOutline[1]));
  f->shapeToggle[1]->SetValue(false);

  Click(f->setCenterToggle);
  EXPECT_TRUE(f->setCenterMode);
  EXPECT_TRUE(f->setCenterToggle->GetValue());
  Click(f->setCenterToggle);
  EXPECT_FALSE(f->setCenterMode);
  EXPECT_FALSE(f->setCenterToggle->GetValue());
  f->volumeRendering = true;
  Click(f->setCenterToggle);
  EXPECT_FALSE(f->setCenterMode);
  f->volumeRendering = false;
  f->setCenterToggle->SetValue(false);

  // The fit button of view 1 fits view 1 only.
  f->sliceCamera[0]->SetParallelScale(123);
  f->sliceCamera[2]->SetParallelScale(321);
  Click(gui::FindById(ID_FIT2));
  EXPECT_NE(f->sliceCamera[0]->GetParallelScale(), 123);
  EXPECT_DOUBLE_EQ(f->sliceCamera[2]->GetParallelScale(), 321);
}

TEST_F(ViewCommands, ColourSchemeResetsTheWindowToTheWholeRange)
{
  Show(f);
  f->SetWindowLevel(100, 200);
  wxBitmapComboBox* schemes = f->viewPanel->colormapCombo;
  schemes->SetStringSelection("Viridis");
  wxCommandEvent chosen(wxEVT_COMBOBOX, ID_COLOR_MAP);
  chosen.SetEventObject(schemes);
  schemes->GetEventHandler()->ProcessEvent(chosen);
  double range[2];
  f->lookupTable->GetTableRange(range);
  EXPECT_DOUBLE_EQ(range[0], 0);
  EXPECT_DOUBLE_EQ(range[1], 1000);
  EXPECT_FLOAT_EQ(f->displayRangeMain[1], 1000);
  double colour[3];
  f->lookupTable->GetColor(0, colour);
  EXPECT_GT(colour[2], colour[1]);  // viridis starts dark violet, not black
  schemes->SetStringSelection("Grayscale");
  schemes->GetEventHandler()->ProcessEvent(chosen);
  f->lookupTable->GetColor(1000, colour);
  EXPECT_NEAR(colour[0], 1.0, 1e-6);

  // In the oblique view the cut section takes the new table.
  Click(f->obliqueButton);
  schemes->SetStringSelection("Inferno");
  schemes->GetEventHandler()->ProcessEvent(chosen);
  vtkImageStack* section = ShownSection(f);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->GetActiveImage()->GetProperty()->GetLookupTable(), f->lookupTable.GetPointer());
  schemes->SetStringSelection("Grayscale");
  schemes->GetEventHandler()->ProcessEvent(chosen);
}

TEST_F(ViewCommands, InterpolationSwitchesTheImageSlicesButNotThePaintPlane)
{
  wxCheckBox* check = f->viewPanel->interpolationCheck;
  wxCommandEvent toggled(wxEVT_CHECKBOX, ID_INTERPOLATION);
  toggled.SetEventObject(check);
  Show(f);
  f->MakeEmptyMask();
  f->MaskToPaintPlaneAll(true);
  ASSERT_TRUE(f->paintMapper3);
  const auto expect = [&](bool linear) {
    for (int v = 0; v < 3; ++v) {
      ASSERT_TRUE(f->sliceProperty[v] && f->sliceMapper[v] && f->planeMapper[v]) << v;
      EXPECT_EQ(f->sliceProperty[v]->GetInterpolationType(),
                linear ? VTK_LINEAR_INTERPOLATION : VTK_NEAREST_INTERPOLATION) << v;
      EXPECT_EQ(f->sliceMapper[v]->GetResampleToScreenPixels(), linear ? 1 : 0) << v;
      EXPECT_EQ(f->planeMapper[v]->GetResampleToScreenPixels(), linear ? 1 : 0) << v;
    }
    auto* paint = vtkImageInterpolator::SafeDownCast(f->paintMapper3->GetInterpolator());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint, f->paintInterpolator.GetPointer());
    EXPECT_EQ(paint->GetInterpolationMode(), VTK_NEAREST_INTERPOLATION);
    EXPECT_TRUE(paint->GetSlidingWindow());
  };
  check->SetValue(true);
  f->GetEventHandler()->ProcessEvent(toggled);
  expect(true);
  check->SetValue(false);
  f->GetEventHandler()->ProcessEvent(toggled);
  expect(false);
}

TEST_F(ViewCommands, LevelWidthResetAndMaskOpacityFromTheViewPage)
{
  Show(f);
  ViewPanel* page = f->viewPanel;
  const auto enter = [&](const char* level, const char* width) {
    page->windowLevelText->ChangeValue(level);
    page->windowWidthText->ChangeValue(width);
    wxCommandEvent event(wxEVT_TEXT_ENTER, ID_WIDTH);
    f->GetEventHandler()->ProcessEvent(event);
  };
  const auto tableRange = [&] {
    std::array<double, 2> range{};
    f->lookupTable->GetTableRange(range.data());
    return range;
  };
  // Level 300, width 200 gives the window 200 to 400; a negative width the same window.
  for (const char* width : {"200", "-200"}) {
    enter("300", width);
    EXPECT_DOUBLE_EQ(tableRange()[0], 200.0) << width;
    EXPECT_DOUBLE_EQ(tableRange()[1], 400.0) << width;
    EXPECT_FLOAT_EQ(f->windowStored[0], 200.0f) << width;
  }
  wxCommandEvent reset(wxEVT_BUTTON, ID_RESET_WINDOW);
  f->GetEventHandler()->ProcessEvent(reset);
  EXPECT_DOUBLE_EQ(tableRange()[0], 0.0);
  EXPECT_DOUBLE_EQ(tableRange()[1], 1000.0);
  EXPECT_DOUBLE_EQ(std::stod(page->windowLevelText->GetValue().ToStdString()), 500.0);
  EXPECT_DOUBLE_EQ(std::stod(page->windowWidthText->GetValue().ToStdString()), 1000.0);

  // The mask opacity bar sets the labels' alpha in hundredths.
  f->MakeEmptyMask();
  f->maskPresent = true;
  const int savedThumb = page->maskOpacityBar->GetThumbPosition();
  const float savedOpacity = f->maskOpacity;
  page->maskOpacityBar->SetThumbPosition(30);
  wxScrollEvent scrolled(wxEVT_SCROLL_THUMBTRACK, ID_MASK_OPACITY);
  f->GetEventHandler()->ProcessEvent(scrolled);
  EXPECT_FLOAT_EQ(f->maskOpacity, 0.3f);
  double rgba[4];
  f->lookupTableMask->GetTableValue(1, rgba);
  EXPECT_NEAR(rgba[3], 0.3, 1.0 / 255);  // the table holds bytes
  page->maskOpacityBar->SetThumbPosition(savedThumb);
  f->maskOpacity = savedOpacity;
  f->GenerateLookUpTableMaskAlpha();
  f->maskPresent = false;
}

TEST_F(ViewCommands, ClearRunsOnlyOnYesAndStopsPlaybackFirst)
{
  Show(f);
  Click(f->slicePlayToggle[0]);
  ASSERT_TRUE(f->scrollSlices[0]);
  const auto paneLength = [this] { return f->outputPane->GetValue().length(); };
  for (int answer : {wxID_NO, wxID_CANCEL}) {
    const size_t before = paneLength();
    f->ClearAfterAnswer(answer);
    EXPECT_EQ(paneLength(), before) << answer << ": nothing cleared, nothing said";
    EXPECT_TRUE(f->imageShown) << answer;
    EXPECT_TRUE(f->scrollSlices[0]);
    EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize()[0], 12u);
  }
  ASSERT_FALSE(f->infoPanel->imageText->GetValue().empty());
  f->colorImage = true;  // as after a colour image
  const size_t before = paneLength();
  f->ClearAfterAnswer(wxID_YES);
  EXPECT_EQ(f->outputPane->GetValue().Mid(before).Strip(wxString::both), "Removed all volumes and shapes.");
  EXPECT_TRUE(f->infoPanel->imageText->GetValue().empty()) << "the Info page describes no image";
  EXPECT_TRUE(f->infoPanel->meshText->GetValue().empty());
  EXPECT_FALSE(f->imageShown);
  EXPECT_FALSE(f->colorImage);
  EXPECT_FALSE(f->scrollSlices[0]);
  EXPECT_FALSE(f->slicePlayToggle[0]->GetValue());
  EXPECT_FALSE(f->animationTimer->IsRunning());
  EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize()[0], 0u);
  EXPECT_FALSE(f->connector);
  EXPECT_EQ(f->sliceScrollBar[1]->GetRange(), 1);
  EXPECT_FALSE(f->sliceScrollBar[1]->IsEnabled());
  EXPECT_FALSE(f->GetMenuBar()->IsEnabled(ID_SAVE_VOLUME));
  EXPECT_FALSE(f->renderer[0]->HasViewProp(f->sliceActor[0]));
  // The view commands now find nothing to act on.
  f->SliceViewKey(0, WXK_UP);
  f->View3DKeyPressed('G');
  EXPECT_FALSE(f->TakeSnapshotOf(3));
  // Clearing an empty window does not fail.
  f->ClearAfterAnswer(wxID_YES);
  EXPECT_FALSE(f->imageShown);
}

TEST_F(ViewCommands, ClearLeavesNoFileNameOrReadOutInTheStatusBar)
{
  Show(f);
  f->Print("/data/head.nii", "", "", -1);  // as an opener names its file
  // A real click in the middle of the first slice view reads out its voxel.
  const wxRect view = f->viewWindow[0]->GetScreenRect();
  const wxPoint middle = view.GetPosition() + wxPoint(view.width / 2, view.height / 2);
  gui::MovePointerTo(middle);
  gui::Pump(100);
  if (wxGetMousePosition() != middle)
    GTEST_SKIP() << "the pointer cannot be moved on this display";
  gui::PointerButton(1, true);
  gui::Pump(100);
  gui::PointerButton(1, false);
  gui::Pump(100);
  ASSERT_TRUE(f->statusBar->GetStatusText(1).Contains("value = ")) << f->statusBar->GetStatusText(1);
  ASSERT_EQ(f->statusBar->GetStatusText(0), "/data/head.nii");

  f->ClearAfterAnswer(wxID_YES);
  EXPECT_EQ(f->statusBar->GetStatusText(0).ToStdString(), "") << "no file is open";
  EXPECT_EQ(f->statusBar->GetStatusText(1).ToStdString(), "") << "no voxel is left to read out";
}

// Clear keeps the views' OpenGL contexts (new ones on a software driver hold
// the window for a tenth of a second each) and gives back what the old scene
// held in them. The views are then empty, and the next images are drawn in
// the same contexts just as before: slices, planes, the mask, a surface and
// the axes, pixel for pixel.
TEST_F(ViewCommands, ViewsDrawTheImagesOpenedAfterClearInTheContextsTheyHad)
{
  const bool axes = f->axisShown;
  const int label = f->segmentPanel->labelCombo->GetSelection();
  f->axisShown = true;
  // Slice z holds 100 z, or 100 z^2: the middle slice (z = 5) of the axial
  // view shows 500 of 0..1000 as mid grey, or 2500 of 0..10000 darker.
  auto open = [&](bool squared) {
    gui::ShowGreyVolume(gui::GreyVolume(24, 20, 11, [squared](unsigned, unsigned, unsigned z) {
      return static_cast<float>(squared ? 100 * z * z : 100 * z);
    }));
    f->sliceScrollBar[2]->SetThumbPositionInverse(5);
    f->OnScrollOf(2);
    // Label 1 in a block away from the views' centres, and its surface in the 3D view.
    auto mask = MyFrame::MaskType::New();
    mask->SetRegions(f->image->GetLargestPossibleRegion());
    mask->CopyInformation(f->image);
    mask->Allocate(true);
    for (unsigned z = 2; z < 9; ++z)
      for (unsigned y = 2; y < 7; ++y)
        for (unsigned x = 2; x < 8; ++x)
          mask->SetPixel({{x, y, z}}, 1);
    ASSERT_TRUE(f->FeedMask(mask));
    f->segmentPanel->labelCombo->SetSelection(0);
    wxCommandEvent add(wxEVT_BUTTON, ID_ADD_MESH);
    f->GetEventHandler()->ProcessEvent(add);
    ASSERT_TRUE(f->shapePresent);
    f->Render();
    gui::Pump(30);
  };
  auto pictures = [&] {
    std::array<std::vector<unsigned char>, 4> shown;
    for (int v = 0; v < 4; ++v)
      shown[v] = ViewPicture(f, v);
    return shown;
  };
  auto contextsMade = [&] {
    std::array<vtkMTimeType, 4> made{};
    for (int v = 0; v < 4; ++v) {
      auto* window = vtkOpenGLRenderWindow::SafeDownCast(f->renderWindow[v]);
      made[v] = window != nullptr ? window->GetContextCreationTime() : 0;
    }
    return made;
  };

  // Both scenes start from a cleared window.
  f->ClearAfterAnswer(wxID_YES);
  open(false);
  const auto first = pictures();
  const auto made = contextsMade();
  EXPECT_NEAR(gui::ViewCentreColour(2).Red(), 128, 3);

  f->ClearAfterAnswer(wxID_YES);
  gui::Pump(30);
  const auto remade = contextsMade();
  const wxColour background = f->viewPanel->backgroundColorPicker->GetColour();
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(remade[v], made[v]) << "view " << v + 1 << " made a new context";
    EXPECT_EQ(gui::ViewCentreColour(v), background) << "view " << v + 1;
    // What the emptied view draws reaches the screen.
    EXPECT_EQ(gui::ScreenCentreColour(v), background) << "view " << v + 1 << " on screen";
  }

  open(false);
  const auto second = pictures();
  for (int v = 0; v < 4; ++v) {
    ASSERT_FALSE(first[v].empty());
    EXPECT_EQ(DifferentBytes(first[v], second[v]), 0u) << "view " << v + 1;
  }
  const wxColour linear = gui::ScreenCentreColour(2);
  ASSERT_TRUE(linear.IsOk()) << "the axial view is not on screen";
  EXPECT_NEAR(linear.Red(), 128, 3);

  f->ClearAfterAnswer(wxID_YES);
  open(true);
  // 2500 of 0..10000 shows darker than 500 of 0..1000 did.
  const wxColour squared = gui::ScreenCentreColour(2);
  ASSERT_TRUE(squared.IsOk()) << "the axial view is not on screen";
  EXPECT_LT(squared.Red(), 118);
  EXPECT_GT(DifferentBytes(first[3], ViewPicture(f, 3)), 0u) << "the 3D view shows the new planes";

  f->axisShown = axes;
  f->segmentPanel->labelCombo->SetSelection(label);
}

TEST_F(ViewCommands, SnapshotsAreFourChannelPicturesOfTheWindowSize)
{
  Show(f);
  const wxString folder = wxFileName::CreateTempFileName("vexalo-snapshot");
  wxRemoveFile(folder);
  ASSERT_TRUE(wxMkdir(folder));
  wxString answer;
  f->fileQuestions.file = [&answer](const wxString& title, const wxString&, const wxString& wildcard, bool save) {
    EXPECT_EQ(title, "Save Snapshot");
    EXPECT_EQ(wildcard, "PNG Files (*.png)|*.png");
    EXPECT_TRUE(save);
    return answer;
  };
  answer = folder + "/shot";
  ASSERT_TRUE(f->TakeSnapshotOf(2));
  EXPECT_EQ(f->lastDialogPath, answer);
  vtkNew<vtkPNGReader> reader;
  reader->SetFileName((folder + "/shot.png").ToStdString().c_str());
  reader->Update();
  const int* size = f->renderWindow[2]->GetSize();
  int dims[3];
  reader->GetOutput()->GetDimensions(dims);
  EXPECT_EQ(dims[0], size[0]);
  EXPECT_EQ(dims[1], size[1]);
  EXPECT_EQ(reader->GetOutput()->GetNumberOfScalarComponents(), 4);

  answer = folder + "/upper.PNG";
  EXPECT_TRUE(f->TakeSnapshotOf(3));
  EXPECT_TRUE(wxFileExists(answer));
  answer = folder + "/other.jpg";
  EXPECT_FALSE(f->TakeSnapshotOf(0));
  EXPECT_FALSE(wxFileExists(answer));
  if (geteuid() != 0) {
    // A folder without write permission: reported, not written.
    const wxString locked = folder + "/locked";
    wxMkdir(locked, 0500);
    answer = locked + "/shot.png";
    EXPECT_FALSE(f->TakeSnapshotOf(0));
  }
  answer = folder + "/missing/shot.png";
  EXPECT_FALSE(f->TakeSnapshotOf(0));
  // A cancelled dialog keeps the current path.
  answer = "";
  f->lastDialogPath = "kept";
  EXPECT_FALSE(f->TakeSnapshotOf(1));
  EXPECT_EQ(f->lastDialogPath, "kept");
  wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

TEST_F(ViewCommands, SaveSliceCutsTheSliceShownByTheBar)
{
  Show(f);
  f->sliceScrollBar[2]->SetThumbPositionInverse(1);
  f->SetAllSlices();
  const MyFrame::ViewSlices slices = f->CutViewSlices(2);
  ASSERT_TRUE(slices.grey);
  EXPECT_FALSE(slices.colour);
  EXPECT_FALSE(slices.mask);
  EXPECT_EQ(slices.grey->GetLargestPossibleRegion().GetSize()[0], 12u);
  EXPECT_EQ(slices.grey->GetLargestPossibleRegion().GetSize()[1], 10u);
  EXPECT_FLOAT_EQ(slices.grey->GetPixel({{0, 0}}), 1000.0f);
}

TEST_F(ViewCommands, DarkAndLightLooks)
{
  const wxColour background = f->viewPanel->backgroundColorPicker->GetColour();
  const wxColour outline = f->viewPanel->outlineColorPicker->GetColour();
  wxTextCtrl* text = f->viewPanel->windowLevelText;
  MyCheckBox* myCheck = f->viewPanel->axisCheck;
  wxWindow* button = gui::FindById(ID_FIT1);
  wxCheckBox* plainCheck = f->segmentPanel->inverseCheck;
  const wxColour checkBefore = myCheck->GetBackgroundColour();
  const bool checkHadOwnColour = myCheck->UseBackgroundColour();

  wxCommandEvent command(wxEVT_MENU, ID_DARK_MODE);
  f->OnDarkMode(command);
  EXPECT_TRUE(f->darkMode);
  EXPECT_EQ(text->GetBackgroundColour(), wxColour(0, 0, 0));
  EXPECT_EQ(text->GetForegroundColour(), wxColour(255, 255, 255));
  EXPECT_EQ(button->GetBackgroundColour(), wxColour(150, 150, 150));
  EXPECT_EQ(f->viewPanel->backgroundColorPicker->GetSwatchButton()->GetBackgroundColour(),
            wxColour(150, 150, 150));
  // Untouched: a colour of its own stays, and none is given to it (what the
  // toolkit reports without one follows the parent's style).
  if (checkHadOwnColour)
    EXPECT_EQ(myCheck->GetBackgroundColour(), checkBefore);
  else
    EXPECT_FALSE(myCheck->UseBackgroundColour());
  if (dynamic_cast<MyCheckBox*>(plainCheck) == nullptr)
    EXPECT_EQ(plainCheck->GetBackgroundColour(), wxColour(50, 50, 50));
  EXPECT_EQ(f->viewPanel->backgroundColorPicker->GetColour(), wxColour(0, 0, 0));
  EXPECT_EQ(f->viewPanel->outlineColorPicker->GetColour(), wxColour(255, 255, 255));
  EXPECT_EQ(f->histologyPanel->texturedBox.OutlineColor(), (std::array<double, 3>{{1, 1, 1}}));
  EXPECT_EQ(f->mainPanel->GetBackgroundColour(), f->savedPanelColour);
  EXPECT_EQ(f->upperNotebook->GetBackgroundColour(), f->savedPanelColour);
  // Nothing loaded: the views take the panel colour.
  double rgb[3];
  f->renderer[0]->GetBackground(rgb);
  EXPECT_NEAR(rgb[0], f->savedPanelColour.Red() / 255.0, 1e-6);

  f->OnDarkMode(command);
  EXPECT_FALSE(f->darkMode);
  EXPECT_EQ(text->GetBackgroundColour(), f->savedTextBackground);
  EXPECT_EQ(text->GetForegroundColour(), f->savedTextForeground);
  EXPECT_EQ(myCheck->GetBackgroundColour(), f->savedOtherBackground);
  EXPECT_EQ(f->viewPanel->backgroundColorPicker->GetColour(), wxColour(255, 255, 255));
  EXPECT_EQ(f->viewPanel->outlineColorPicker->GetColour(), wxColour(0, 0, 0));
  EXPECT_EQ(f->histologyPanel->texturedBox.OutlineColor(), (std::array<double, 3>{{0, 0, 0}}));

  // With an image the views are black in the dark look and white in the light one.
  Show(f);
  f->OnDarkMode(command);
  f->renderer[3]->GetBackground(rgb);
  EXPECT_NEAR(rgb[0] + rgb[1] + rgb[2], 0.0, 1e-9);
  f->OnDarkMode(command);
  f->renderer[3]->GetBackground(rgb);
  EXPECT_NEAR(rgb[0] + rgb[1] + rgb[2], 3.0, 1e-9);

  f->viewPanel->backgroundColorPicker->SetColour(background);
  f->viewPanel->outlineColorPicker->SetColour(outline);
}

TEST_F(ViewCommands, CrosshairsFollowTheViewSizeWhenAViewIsMaximised)
{
  Show(f);
  Click(f->crosshairToggle[2]);
  const Point2 before = CrosshairCentre(f, 2);
  Click(f->maximizeButton[2]);
  gui::Pump(50);
  const Point2 maximised = CrosshairVoxelOnScreen(f, 2);
  ASSERT_GT(std::hypot(maximised[0] - before[0], maximised[1] - before[1]), 5.0) << "the view did not grow";
  EXPECT_NEAR(CrosshairCentre(f, 2)[0], maximised[0], 1.0);
  EXPECT_NEAR(CrosshairCentre(f, 2)[1], maximised[1], 1.0);
  Click(f->maximizeButton[2]);
  gui::Pump(50);
  const Point2 split = CrosshairVoxelOnScreen(f, 2);
  EXPECT_NEAR(CrosshairCentre(f, 2)[0], split[0], 1.0);
  EXPECT_NEAR(CrosshairCentre(f, 2)[1], split[1], 1.0);
  Click(f->crosshairToggle[2]);
}

TEST_F(ViewCommands, ClearGivesBackTheMemoryOfWhatWasShown)
{
  // A first image and Clear make what the views keep for good (pipelines, textures, fonts).
  Show(f);
  Click(f->obliqueButton);
  f->ShowSliceMovieMakerOf(2);
  f->sliceMovieMaker->Hide();
  f->Minimalclear();
  f->obliqueMode = 0;
  gui::Pump(30);
  const long before = ResidentBytes();

  constexpr unsigned n = 256;  // 64 MB of grey values and 16 MB of mask
  // The mask is kept here to count who else still holds it; the grey volume is
  // left to the window, so that its memory shows in the resident size.
  MyFrame::MaskType::Pointer mask = MyFrame::MaskType::New();
  {
    auto volume = Volume::New();
    Volume::RegionType region;
    region.SetSize({{n, n, n}});
    volume->SetRegions(region);
    volume->Allocate();
    float* voxel = volume->GetBufferPointer();
    for (size_t i = 0; i < size_t(n) * n * n; ++i)
      voxel[i] = static_cast<float>(i % 1000);
    gui::ShowGreyVolume(volume, 30);
    mask->SetRegions(region);
    mask->Allocate(true);
    f->mask = mask;
    f->connectorMask = std::make_unique<ImageConnector<MyFrame::MaskType>>();
    f->connectorMask->SetInput(f->mask);
    f->connectorMask->Update();
    f->OpenImageMask();
    Click(f->obliqueButton);  // the oblique working image and its section
    f->ShowSliceMovieMakerOf(2);
    f->sliceMovieMaker->Hide();
    f->Render();
    gui::Pump(30);
  }
  ASSERT_GT(ResidentBytes(), before + 60L * 1024 * 1024);
  ASSERT_GT(mask->GetReferenceCount(), 1);
  f->ClearAfterAnswer(wxID_YES);
  gui::Pump(30);
  EXPECT_LT(ResidentBytes(), before + 40L * 1024 * 1024);
  EXPECT_EQ(mask->GetReferenceCount(), 1);
  mask = nullptr;
  EXPECT_FALSE(f->obliqueImage);
  EXPECT_FALSE(f->sliceMovieMaker->volume);
  // The views go on working for the next image.
  Show(f);
  EXPECT_TRUE(f->renderer[0]->HasViewProp(f->sliceActor[0]));
}

// Clear draws no view until they are empty: a draw of the old slices (and
// their volume) on the way out costs seconds on a large one. The volume, the
// mask and the meshes go last, beside the window: handing gigabytes back to
// the system takes a second or more.
TEST_F(ViewCommands, ClearDrawsNoOldSliceAndFreesTheVolumesBesideTheWindow)
{
  gui::ShowGreyVolume(gui::GreyVolume(40, 30, 20, [](unsigned x, unsigned y, unsigned) { return float(x + y); }), 30);
  f->MakeEmptyMask();
  f->mask->GetBufferPointer()[7] = 2;
  f->OpenImageMask();
  f->SaveForUndo(false, false, true, false, false);
  {
    vtkNew<vtkSphereSource> sphere;
    sphere->SetCenter(20, 15, 10);
    sphere->SetRadius(5);
    sphere->Update();
    f->labelMesh[2] = sphere->GetOutput();
  }
  f->GenerateMesh();  // the slot, and the shape joined from it, drawn in the 3D view
  f->Render();
  gui::Pump(30);

  struct Freed {
    bool freed = false;
    std::thread::id on;
  };
  Freed image, mask;
  const auto watch = [](itk::Object* object, Freed& freed) {
    auto seen = itk::CStyleCommand::New();
    seen->SetClientData(&freed);
    seen->SetConstCallback([](const itk::Object*, const itk::EventObject&, void* data) {
      auto* f = static_cast<Freed*>(data);
      f->freed = true;
      f->on = std::this_thread::get_id();
    });
    object->AddObserver(itk::DeleteEvent(), seen);
  };
  watch(f->image, image);
  watch(f->mask, mask);
  std::array<Freed, 2> meshes;
  const auto watchData = [](vtkObject* object, Freed& freed) {
    vtkNew<vtkCallbackCommand> seen;
    seen->SetClientData(&freed);
    seen->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
      auto* f = static_cast<Freed*>(data);
      f->freed = true;
      f->on = std::this_thread::get_id();
    });
    object->AddObserver(vtkCommand::DeleteEvent, seen);
  };
  ASSERT_TRUE(f->shape);
  ASSERT_NE(f->shape.GetPointer(), f->labelMesh[2].GetPointer());
  watchData(f->labelMesh[2], meshes[0]);
  watchData(f->shape, meshes[1]);

  // Per view: drawn with its old slice still in it, and drawn at all (once:
  // a draw on the way is time lost, its graphics resources made anew).
  std::array<std::array<int, 2>, 3> draws{};
  std::array<unsigned long, 3> tags{};
  vtkNew<vtkCallbackCommand> counted;
  counted->SetClientData(&draws);
  counted->SetCallback([](vtkObject* caller, unsigned long, void* data, void*) {
    auto& d = *static_cast<std::array<std::array<int, 2>, 3>*>(data);
    MyFrame* frame = gui::Frame();
    for (int v = 0; v < 3; ++v)
      if (caller == frame->renderWindow[v]) {
        ++d[v][1];
        if (frame->sliceActor[v] && frame->renderer[v]->HasViewProp(frame->sliceActor[v]))
          ++d[v][0];
      }
  });
  for (int v = 0; v < 3; ++v) {
    ASSERT_TRUE(f->renderer[v]->HasViewProp(f->sliceActor[v]));
    tags[v] = f->renderWindow[v]->AddObserver(vtkCommand::StartEvent, counted);
  }
  f->Minimalclear();
  for (int v = 0; v < 3; ++v)
    f->renderWindow[v]->RemoveObserver(tags[v]);

  EXPECT_TRUE(image.freed);
  EXPECT_TRUE(mask.freed);
  EXPECT_NE(image.on, std::this_thread::get_id());
  EXPECT_NE(mask.on, std::this_thread::get_id());
  for (const Freed& mesh : meshes) {
    EXPECT_TRUE(mesh.freed);
    EXPECT_NE(mesh.on, std::this_thread::get_id());
  }
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(draws[v][0], 0) << "view " << v + 1 << " drew its old slice";
    EXPECT_EQ(draws[v][1], 1) << "view " << v + 1 << " is drawn emptied, once";
  }
  EXPECT_EQ(f->UndoCount(), 0);
}

// What a working session builds beside the shown volume (a mask, undo
// snapshots of it, a label's surface with its filters, the volume rendering's
// copy) goes with Clear as well: the resident size comes back to what it was
// before the image came.
TEST_F(ViewCommands, ClearGivesBackWhatASessionBuiltOnTheImage)
{
  // A first session and Clear make what the views keep for good.
  Show(f);
  f->SetVolumeRendering(true);
  f->Minimalclear();
  gui::Pump(30);
  const long before = ResidentBytes();
  {
    constexpr unsigned nx = 384, ny = 384, nz = 100;  // 59 MB of grey values
    auto volume = Volume::New();
    Volume::RegionType region;
    region.SetSize({{nx, ny, nz}});
    volume->SetRegions(region);
    volume->Allocate();
    float* voxel = volume->GetBufferPointer();
    for (size_t i = 0; i < size_t(nx) * ny * nz; ++i)
      voxel[i] = static_cast<float>(i % 1000);
    gui::ShowGreyVolume(volume, 30);
    f->MakeEmptyMask();
    f->OpenImageMask();
    f->ClearUndo();
    f->SaveForUndo(false, false, true, false, false);
    // A ball of label 1.
    unsigned char* label = f->mask->GetBufferPointer();
    for (size_t i = 0; i < size_t(nx) * ny * nz; ++i) {
      const double x = double(i % nx) - 192, y = double(i / nx % ny) - 192, z = 2.0 * (double(i / (nx * ny)) - 50);
      label[i] = x * x + y * y + z * z < 90.0 * 90.0 ? 1 : 0;
    }
    f->SaveForUndo(false, false, true, false, false);
    wxCommandEvent mesh(wxEVT_BUTTON, ID_ADD_MESH);
    f->GetEventHandler()->ProcessEvent(mesh);
    f->SetVolumeRendering(true);
    f->Render();
    gui::Pump(30);
  }
  // The session holds well over 100 MB (volume, mask, snapshots, mesh, rendering).
  ASSERT_GT(ResidentBytes(), before + 100L * 1024 * 1024);
  f->ClearAfterAnswer(wxID_YES);
  gui::Pump(30);
  EXPECT_LT(ResidentBytes(), before + 20L * 1024 * 1024);
  EXPECT_EQ(f->UndoCount(), 0);
}

TEST_F(ViewCommands, SlicesOfAHistologyStackHighlightTheirTableRow)
{
  HistologyPanel* page = f->histologyPanel;
  MyGrid* grid = page->sectionGrid;
  const int savedCount = page->sectionCount;
  const int savedSpin = page->sectionSpin->GetValue();
  Show(f);
  page->sectionCount = 5;
  f->histologyLoaded = true;
  auto rowColour = [&](int row) { return grid->GetCellBackgroundColour(row, 0); };

  // A contour of the Measure page belongs to the slice it was drawn on.
  auto contour = vtkSmartPointer<vtkActor>::New();
  f->measurePanel->boneContourActor = contour;
  f->renderer[2]->AddViewProp(contour);

  f->sliceScrollBar[2]->SetThumbPositionInverse(4);
  f->SetAllSlices();
  EXPECT_FALSE(f->renderer[2]->HasViewProp(contour));
  for (int row = 0; row < 5; ++row)
    EXPECT_EQ(rowColour(row), row == 4 ? *wxLIGHT_GREY : *wxWHITE) << row;
  // Dragging view 3's bar moves the highlight and the page's section number with it.
  f->sliceScrollBar[2]->SetThumbPositionInverse(2);
  f->OnScrollOf(2);
  EXPECT_EQ(page->sectionSpin->GetValue(), 2);
  EXPECT_EQ(rowColour(2), *wxLIGHT_GREY);
  EXPECT_EQ(rowColour(4), *wxWHITE);
  // Stepping view 1 leaves the row of the axial slice, and the contour drawn on it.
  f->renderer[2]->AddViewProp(contour);
  f->sliceScrollBar[0]->SetThumbPositionInverse(1);
  f->OnScrollOf(0);
  EXPECT_EQ(rowColour(2), *wxLIGHT_GREY);
  EXPECT_TRUE(f->renderer[2]->HasViewProp(contour));
  f->sliceScrollBar[2]->SetThumbPositionInverse(3);
  f->OnScrollOf(2);
  EXPECT_FALSE(f->renderer[2]->HasViewProp(contour));

  for (int row = 0; row < grid->GetNumberRows(); ++row)
    for (int c = 0; c < grid->GetNumberCols(); ++c)
      grid->SetCellBackgroundColour(row, c, *wxWHITE);
  f->measurePanel->boneContourActor = nullptr;
  page->sectionCount = savedCount;
  page->sectionSpin->SetValue(savedSpin);
  f->histologyLoaded = false;
}

TEST_F(ViewCommands, AlignmentCentreCirclesLeaveWithTheLandmarks)
{
  Show(f);
  MyCheckBox* show = f->registerPanel->showLandmarksCheck;
  const bool shown = show->GetValue();
  show->SetValue(true);
  itk::Point<double, 3> p;
  p[0] = 2, p[1] = 2, p[2] = 2;
  f->landmarks = {p};
  f->alignCenter = {{5, 5, 2}};
  f->DrawLandmarks();
  for (int v = 0; v < 3; ++v) {
    ASSERT_TRUE(f->alignCenterCircle[v]) << v;
    EXPECT_TRUE(f->renderer[v]->HasViewProp(f->alignCenterCircle[v])) << v;
  }
  // A second pass keeps one set of circles.
  vtkSmartPointer<vtkActor2D> first = f->alignCenterCircle[0];
  f->DrawLandmarks();
  EXPECT_FALSE(f->renderer[0]->HasViewProp(first));
  // A page change removes the landmarks, and the centre circles with them.
  std::array<vtkSmartPointer<vtkActor2D>, 3> circles;
  for (int v = 0; v < 3; ++v)
    circles[v] = f->alignCenterCircle[v];
  f->RemoveLandmarks();
  for (int v = 0; v < 3; ++v)
    EXPECT_FALSE(f->renderer[v]->HasViewProp(circles[v])) << v;
  f->landmarks.clear();
  f->alignCenter = {{0, 0, 0}};
  show->SetValue(shown);
}

}  // namespace
