// The render-window bridge in a frame of its own: binding to the X11 window,
// drawing, resizing, timers and the translation of toolkit events into VTK's.
#include "GuiHarness.h"

#include "Vexalo.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <vtkActor2D.h>
#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCommand.h>
#include <vtkImageData.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty2D.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkWindowToImageFilter.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/evtloop.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// Counts the VTK events an object invokes and keeps what they carried.
class EventLog {
public:
  void Watch(vtkObject* object, unsigned long event)
  {
    auto command = vtkSmartPointer<vtkCallbackCommand>::New();
    command->SetClientData(this);
    command->SetCallback(&EventLog::Record);
    object->AddObserver(event, command);
  }
  int Count(unsigned long event) const
  {
    auto it = counts.find(event);
    return it == counts.end() ? 0 : it->second;
  }
  void Clear() { counts.clear(); }

  std::map<unsigned long, int> counts;
  int lastX = -1, lastY = -1;
  char lastKeyCode = -1;
  int lastTimerId = -1;
  std::string lastText;

private:
  static void Record(vtkObject* caller, unsigned long event, void* clientData, void* callData)
  {
    auto* log = static_cast<EventLog*>(clientData);
    ++log->counts[event];
    if (auto* interactor = vtkRenderWindowInteractor::SafeDownCast(caller)) {
      log->lastX = interactor->GetEventPosition()[0];
      log->lastY = interactor->GetEventPosition()[1];
      log->lastKeyCode = interactor->GetKeyCode();
    }
    if (event == vtkCommand::TimerEvent && callData != nullptr)
      log->lastTimerId = *static_cast<int*>(callData);
    if (event == vtkCommand::ErrorEvent && callData != nullptr)
      log->lastText = static_cast<const char*>(callData);
  }
};

const double kBackground[3] = {0.2, 0.6, 0.4};  // 51, 153, 102 in bytes

// A filled rectangle of one colour, from (x0, y0) to (x1, y1) in the window's
// pixels (counted from the bottom left).
vtkSmartPointer<vtkActor2D> Rectangle(double x0, double y0, double x1, double y1, const wxColour& colour)
{
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(x0, y0, 0);
  points->InsertNextPoint(x1, y0, 0);
  points->InsertNextPoint(x1, y1, 0);
  points->InsertNextPoint(x0, y1, 0);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType corners[4] = {0, 1, 2, 3};
  cells->InsertNextCell(4, corners);
  auto shape = vtkSmartPointer<vtkPolyData>::New();
  shape->SetPoints(points);
  shape->SetPolys(cells);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
  mapper->SetInputData(shape);
  auto actor = vtkSmartPointer<vtkActor2D>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetColor(colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0);
  return actor;
}

class BridgeInFrame : public ::testing::Test {
protected:
  void SetUp() override
  {
    // gui::Pump dispatches the toolkit's events (expose, size) only through an
    // active event loop.
    if (wxEventLoopBase::GetActive() == nullptr) {
      loop = std::make_unique<wxGUIEventLoop>();
      activator = std::make_unique<wxEventLoopActivator>(loop.get());
    }
    frame = new wxFrame(nullptr, wxID_ANY, "bridge test", wxPoint(40, 40), wxDefaultSize);
    bridge = new wxVTKRenderWindowInteractor(frame, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(bridge, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->SetClientSize(320, 300);
    renderer = vtkSmartPointer<vtkRenderer>::New();
    renderer->SetBackground(kBackground[0], kBackground[1], kBackground[2]);
    bridge->GetRenderWindow()->AddRenderer(renderer);
    frame->Show();
    WaitUntil([this] { return bridge->GetBoundHandle() != 0; });
    // The program's key filter hands keys to a main-window view that holds
    // the focus; the keys sent here are this bridge's own.
    if (MyFrame* main = gui::Frame(); main != nullptr && main->outputPane != nullptr)
      main->outputPane->SetFocus();
    gui::Pump(50);
  }
  void TearDown() override
  {
    if (frame != nullptr)
      frame->Destroy();
    gui::Pump(50);
    activator.reset();
    loop.reset();
  }

  template <class Condition>
  static bool WaitUntil(Condition condition, int ms = 3000)
  {
    for (int waited = 0; waited < ms; waited += 20) {
      if (condition())
        return true;
      gui::Pump(20);
    }
    return condition();
  }

  // The RGB colour that the render window shows at pixel (x, y), y counted from the bottom.
  wxColour PixelAt(int x, int y)
  {
    bridge->Render();
    auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
    grab->SetInput(bridge->GetRenderWindow());
    grab->ReadFrontBufferOff();
    grab->Update();
    vtkImageData* image = grab->GetOutput();
    auto* p = static_cast<unsigned char*>(image->GetScalarPointer(x, y, 0));
    return wxColour(p[0], p[1], p[2]);
  }

  static bool IsBackground(const wxColour& c)
  {
    return std::abs(c.Red() - 51) <= 2 && std::abs(c.Green() - 153) <= 2 && std::abs(c.Blue() - 102) <= 2;
  }

  static wxMouseEvent MouseEvent(wxEventType type, int x, int y)
  {
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, y));
    return event;
  }

  vtkRenderWindowInteractor* Vtk() { return bridge; }

  std::unique_ptr<wxGUIEventLoop> loop;
  std::unique_ptr<wxEventLoopActivator> activator;
  wxFrame* frame = nullptr;
  wxVTKRenderWindowInteractor* bridge = nullptr;
  vtkSmartPointer<vtkRenderer> renderer;
};

TEST_F(BridgeInFrame, BindsToTheCanvasWindowAndDrawsTheBackground)
{
  ASSERT_NE(bridge->GetBoundHandle(), 0u);
  EXPECT_EQ(bridge->GetBoundHandle(), bridge->GetHandleHack());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bridge->GetRenderWindow()->GetGenericWindowId()),
            bridge->GetBoundHandle());

  const int* size = bridge->GetRenderWindow()->GetSize();
  ASSERT_EQ(size[0], 320);
  ASSERT_EQ(size[1], 300);
  EXPECT_TRUE(IsBackground(PixelAt(160, 150)));
  EXPECT_TRUE(IsBackground(PixelAt(0, 0)));
  EXPECT_TRUE(IsBackground(PixelAt(319, 299)));
  // VTK has initialised the interactor on its first render.
  EXPECT_EQ(Vtk()->GetInitialized(), 1);
  EXPECT_EQ(Vtk()->GetEnabled(), 1);
}


TEST_F(BridgeInFrame, ResizingTheFrameResizesTheRenderWindow)
{
  frame->SetClientSize(400, 260);
  ASSERT_TRUE(WaitUntil([this] { return bridge->GetClientSize() == wxSize(400, 260); }));
  gui::Pump(50);
  const int* size = bridge->GetRenderWindow()->GetSize();
  EXPECT_EQ(size[0], 400);
  EXPECT_EQ(size[1], 260);
  EXPECT_EQ(Vtk()->GetSize()[0], 400);
  EXPECT_EQ(Vtk()->GetSize()[1], 260);
  // The new area is drawn too, up to the far corner.
  EXPECT_TRUE(IsBackground(PixelAt(399, 259)));
  EXPECT_TRUE(IsBackground(PixelAt(200, 130)));
}

TEST_F(BridgeInFrame, ButtonPressesAndReleasesPairUp)
{
  EventLog log;
  for (unsigned long e : {vtkCommand::LeftButtonPressEvent, vtkCommand::LeftButtonReleaseEvent,
                          vtkCommand::RightButtonPressEvent, vtkCommand::RightButtonReleaseEvent})
    log.Watch(bridge, e);
  bridge->UseCaptureMouseOff();
  // VTK's default style grabs the events of a press for itself.
  bridge->SetInteractorStyle(nullptr);

  wxMouseEvent rightDown = MouseEvent(wxEVT_RIGHT_DOWN, 10, 0);
  EXPECT_TRUE(bridge->ProcessWindowEvent(rightDown));
  EXPECT_EQ(bridge->GetActiveButton(), wxEVT_RIGHT_DOWN);
  EXPECT_EQ(log.Count(vtkCommand::RightButtonPressEvent), 1);
  // Canvas row 0 of a view 300 high is VTK's row 299.
  EXPECT_EQ(log.lastX, 10);
  EXPECT_EQ(log.lastY, 299);

  wxMouseEvent leftDown = MouseEvent(wxEVT_LEFT_DOWN, 20, 20);
  bridge->ProcessWindowEvent(leftDown);
  EXPECT_EQ(log.Count(vtkCommand::LeftButtonPressEvent), 0);
  EXPECT_EQ(bridge->GetActiveButton(), wxEVT_RIGHT_DOWN);

  wxMouseEvent rightUp = MouseEvent(wxEVT_RIGHT_UP, 30, 299);
  bridge->ProcessWindowEvent(rightUp);
  EXPECT_EQ(log.Count(vtkCommand::RightButtonReleaseEvent), 1);
  EXPECT_EQ(log.lastY, 0);
  EXPECT_EQ(bridge->GetActiveButton(), wxEVT_NULL);

  wxMouseEvent leftUp = MouseEvent(wxEVT_LEFT_UP, 20, 20);
  bridge->ProcessWindowEvent(leftUp);
  EXPECT_EQ(log.Count(vtkCommand::LeftButtonReleaseEvent), 0);

  // A lost capture ends the press: the release that follows is ignored.
  bridge->ProcessWindowEvent(leftDown);
  EXPECT_EQ(log.Count(vtkCommand::LeftButtonPressEvent), 1);
  wxMouseCaptureLostEvent lost(bridge->GetId());
  lost.SetEventObject(bridge);
  bridge->ProcessWindowEvent(lost);
  EXPECT_EQ(bridge->GetActiveButton(), wxEVT_NULL);
  bridge->ProcessWindowEvent(leftUp);
  EXPECT_EQ(log.Count(vtkCommand::LeftButtonReleaseEvent), 0);
}

TEST_F(BridgeInFrame, PressCapturesTheMouseUntilTheRelease)
{
  wxMouseEvent down = MouseEvent(wxEVT_MIDDLE_DOWN, 5, 5);
  bridge->ProcessWindowEvent(down);
  EXPECT_TRUE(bridge->HasCapture());
  wxMouseEvent up = MouseEvent(wxEVT_MIDDLE_UP, 5, 5);
  bridge->ProcessWindowEvent(up);
  EXPECT_FALSE(bridge->HasCapture());
  EXPECT_EQ(bridge->GetActiveButton(), wxEVT_NULL);
}

TEST_F(BridgeInFrame, MouseAndKeysNeedAnEnabledInteractorButTheWheelDoesNot)
{
  EventLog log;
  for (unsigned long e : {vtkCommand::MouseMoveEvent, vtkCommand::LeftButtonPressEvent, vtkCommand::KeyPressEvent,
                          vtkCommand::MouseWheelForwardEvent, vtkCommand::MouseWheelBackwardEvent})
    log.Watch(bridge, e);
  bridge->Disable();
  EXPECT_EQ(Vtk()->GetEnabled(), 0);

  wxMouseEvent motion = MouseEvent(wxEVT_MOTION, 3, 4);
  bridge->ProcessWindowEvent(motion);
  wxMouseEvent down = MouseEvent(wxEVT_LEFT_DOWN, 3, 4);
  bridge->ProcessWindowEvent(down);
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = 'a';
  EXPECT_TRUE(bridge->ProcessWindowEvent(key));  // consumed, not passed on
  EXPECT_EQ(log.Count(vtkCommand::MouseMoveEvent), 0);
  EXPECT_EQ(log.Count(vtkCommand::LeftButtonPressEvent), 0);
  EXPECT_EQ(log.Count(vtkCommand::KeyPressEvent), 0);
  EXPECT_EQ(bridge->GetActiveButton(), wxEVT_NULL);

  struct WheelCase {
    int rotation;
    unsigned long expected;
  };
  for (const WheelCase& c : {WheelCase{120, vtkCommand::MouseWheelForwardEvent},
                             WheelCase{-120, vtkCommand::MouseWheelBackwardEvent},
                             WheelCase{0, vtkCommand::MouseWheelBackwardEvent}}) {
    SCOPED_TRACE(c.rotation);
    log.Clear();
    wxMouseEvent wheel = MouseEvent(wxEVT_MOUSEWHEEL, 7, 8);
    wheel.m_wheelRotation = c.rotation;
    bridge->ProcessWindowEvent(wheel);
    EXPECT_EQ(log.Count(c.expected), 1);
    EXPECT_EQ(log.Count(vtkCommand::MouseWheelForwardEvent) + log.Count(vtkCommand::MouseWheelBackwardEvent), 1);
  }

  bridge->Enable();
  bridge->ProcessWindowEvent(motion);
  EXPECT_EQ(log.Count(vtkCommand::MouseMoveEvent), 1);
  EXPECT_EQ(log.lastX, 3);
  EXPECT_EQ(log.lastY, 300 - 4 - 1);
}

TEST_F(BridgeInFrame, KeysReachVTKAndPropagate)
{
  EventLog log;
  for (unsigned long e : {vtkCommand::KeyPressEvent, vtkCommand::KeyReleaseEvent, vtkCommand::CharEvent})
    log.Watch(bridge, e);
  struct KeyCase {
    wxEventType type;
    int code;
    unsigned long expected;
    char vtkCode;
  };
  const KeyCase cases[] = {
      {wxEVT_KEY_DOWN, WXK_RIGHT, vtkCommand::KeyPressEvent, 0},
      {wxEVT_KEY_UP, 'r', vtkCommand::KeyReleaseEvent, 'r'},
      {wxEVT_CHAR, 'q', vtkCommand::CharEvent, 'q'},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.code);
    log.Clear();
    wxKeyEvent key(c.type);
    key.m_keyCode = c.code;
    key.SetEventObject(bridge);
    // Skipped by the bridge, so the toolkit's processing goes on.
    EXPECT_FALSE(bridge->ProcessWindowEvent(key));
    EXPECT_EQ(log.Count(c.expected), 1);
    EXPECT_EQ(log.lastKeyCode, c.vtkCode);
  }

  // Keys held with Alt or Control are the menus': VTK's bindings ('e' ends the
  // interaction) never see them, and they go on to the accelerators.
  log.Clear();
  for (wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR, wxEVT_KEY_UP}) {
    wxKeyEvent key(type);
    key.m_keyCode = 'e';
    key.m_altDown = true;
    key.SetEventObject(bridge);
    EXPECT_FALSE(bridge->ProcessWindowEvent(key));
    key.m_altDown = false;
    key.m_controlDown = true;
    EXPECT_FALSE(bridge->ProcessWindowEvent(key));
  }
  EXPECT_EQ(log.Count(vtkCommand::KeyPressEvent) + log.Count(vtkCommand::KeyReleaseEvent) +
                log.Count(vtkCommand::CharEvent),
            0);
}

TEST_F(BridgeInFrame, TimersShareTheOnePlatformTimer)
{
  EventLog log;
  log.Watch(bridge, vtkCommand::TimerEvent);
  EXPECT_EQ(bridge->InternalCreateTimer(7, vtkRenderWindowInteractor::OneShotTimer, 20), 1001);
  ASSERT_TRUE(WaitUntil([&] { return log.Count(vtkCommand::TimerEvent) >= 1; }, 2000));
  gui::Pump(150);
  EXPECT_EQ(log.Count(vtkCommand::TimerEvent), 1);  // one shot

  log.Clear();
  EXPECT_EQ(bridge->InternalCreateTimer(8, vtkRenderWindowInteractor::RepeatingTimer, 10), 1001);
  ASSERT_TRUE(WaitUntil([&] { return log.Count(vtkCommand::TimerEvent) >= 3; }, 2000));
  EXPECT_EQ(bridge->InternalDestroyTimer(1001), 1);
  gui::Pump(30);
  const int afterStop = log.Count(vtkCommand::TimerEvent);
  gui::Pump(150);
  EXPECT_EQ(log.Count(vtkCommand::TimerEvent), afterStop);

  // VTK's own timer calls reach the same timer; the event carries VTK's timer id.
  log.Clear();
  const int vtkId = bridge->CreateOneShotTimer(15);
  EXPECT_GT(vtkId, 0);
  ASSERT_TRUE(WaitUntil([&] { return log.Count(vtkCommand::TimerEvent) >= 1; }, 2000));
  EXPECT_EQ(log.lastTimerId, vtkId);
  EXPECT_EQ(bridge->CreateTimer(VTKI_TIMER_FIRST), 1);
  EXPECT_EQ(bridge->DestroyTimer(), 1);
}

TEST_F(BridgeInFrame, RendersOnlyWhenAllowed)
{
  EventLog log;
  log.Watch(bridge->GetRenderWindow(), vtkCommand::EndEvent);

  bridge->Render();
  EXPECT_EQ(log.Count(vtkCommand::EndEvent), 1);

  frame->Freeze();
  bridge->Render();
  frame->Thaw();
  EXPECT_EQ(log.Count(vtkCommand::EndEvent), 1);

  // A disabled top-level window: rendered while RenderWhenDisabled is 1.
  frame->Enable(false);
  bridge->Render();
  EXPECT_EQ(log.Count(vtkCommand::EndEvent), 2);
  bridge->SetRenderWhenDisabled(5);
  EXPECT_EQ(bridge->GetRenderWhenDisabled(), 1);
  bridge->SetRenderWhenDisabled(0);
  bridge->Render();
  EXPECT_EQ(log.Count(vtkCommand::EndEvent), 2);
  frame->Enable(true);
  bridge->Render();
  EXPECT_EQ(log.Count(vtkCommand::EndEvent), 3);
}

TEST_F(BridgeInFrame, ANewNativeWindowIsBoundOnTheNextRender)
{
  // Reparenting gives the canvas a new X11 window.
  auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(420, 40), wxDefaultSize);
  other->SetSizer(new wxBoxSizer(wxVERTICAL));
  bridge->Reparent(other);
  frame->GetSizer()->Detach(bridge);
  other->GetSizer()->Add(bridge, 1, wxEXPAND);
  other->SetClientSize(320, 300);
  other->Show();
  frame->Destroy();
  frame = other;
  ASSERT_TRUE(WaitUntil([this] { return bridge->IsShownOnScreen() && bridge->GetHandleHack() != 0; }));
  gui::Pump(50);
  bridge->Render();
  EXPECT_EQ(bridge->GetBoundHandle(), bridge->GetHandleHack());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bridge->GetRenderWindow()->GetGenericWindowId()),
            bridge->GetBoundHandle());
  EXPECT_TRUE(IsBackground(PixelAt(160, 150)));
}

// Ending the context leaves the window bound; the next draw is made in a new
// context, and shows what stood in the window throughout as well as what was
// taken out before the end and put back after it, next to a newcomer that may
// be given the names the old context had handed out.
TEST_F(BridgeInFrame, EndingTheContextDrawsOnInANewOne)
{
  auto* window = vtkOpenGLRenderWindow::SafeDownCast(bridge->GetRenderWindow());
  ASSERT_NE(window, nullptr);
  const wxColour red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255);
  auto standing = Rectangle(20, 20, 100, 100, red);
  auto taken = Rectangle(200, 20, 280, 100, blue);
  renderer->AddViewProp(standing);
  renderer->AddViewProp(taken);
  ASSERT_EQ(PixelAt(60, 60), red);
  ASSERT_EQ(PixelAt(240, 60), blue);
  renderer->RemoveViewProp(taken);
  ASSERT_TRUE(IsBackground(PixelAt(240, 60)));
  const vtkMTimeType made = window->GetContextCreationTime();

  bridge->EndContext();
  renderer->AddViewProp(Rectangle(20, 200, 100, 280, white));
  EXPECT_EQ(PixelAt(60, 60), red);
  // On screen too (counted from the top): the X window is still shown.
  EXPECT_EQ(gui::ScreenColour(bridge->GetRenderWindow(), 60, 300 - 1 - 60), red);
  EXPECT_GT(window->GetContextCreationTime(), made);
  EXPECT_EQ(bridge->GetBoundHandle(), bridge->GetHandleHack());
  renderer->AddViewProp(taken);
  EXPECT_EQ(PixelAt(240, 60), blue);
  EXPECT_EQ(PixelAt(60, 240), white);
  EXPECT_TRUE(IsBackground(PixelAt(160, 150)));
  EXPECT_TRUE(IsBackground(PixelAt(319, 299)));

  // Ended twice in a row, the window still comes back at its next draw.
  bridge->EndContext();
  bridge->EndContext();
  EXPECT_EQ(PixelAt(240, 60), blue);
  EXPECT_EQ(gui::ScreenColour(bridge->GetRenderWindow(), 240, 300 - 1 - 60), blue);
}

TEST(BridgeLifetime, StereoStaysCapableWhenSwitchedOff)
{
  // A stereo-capable window is asked for before the first render.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "stereo");
  auto* bridge = new wxVTKRenderWindowInteractor(frame, wxID_ANY);
  vtkRenderWindow* window = bridge->GetRenderWindow();
  EXPECT_EQ(bridge->GetStereo(), 0);
  bridge->StereoOn();
  EXPECT_EQ(bridge->GetStereo(), 1);
  bridge->StereoOff();
  EXPECT_EQ(bridge->GetStereo(), 0);
  EXPECT_EQ(window->GetStereoCapableWindow(), 1);
  EXPECT_EQ(window->GetStereoType(), VTK_STEREO_CRYSTAL_EYES);
  frame->Destroy();
  gui::Pump(20);
}

TEST_F(BridgeInFrame, SettersMarkModifiedOnlyOnChange)
{
  vtkMTimeType before = bridge->GetMTime();
  bridge->SetUseCaptureMouse(1);  // already 1
  bridge->Enable();               // already enabled by the first render
  EXPECT_EQ(bridge->GetMTime(), before);
  bridge->UseCaptureMouseOff();
  EXPECT_EQ(bridge->GetUseCaptureMouse(), 0);
  EXPECT_GT(bridge->GetMTime(), before);
  before = bridge->GetMTime();
  bridge->SetStereo(0);
  EXPECT_EQ(bridge->GetMTime(), before);
}

TEST_F(BridgeInFrame, StartOnlyReportsAnError)
{
  EventLog log;
  log.Watch(bridge, vtkCommand::ErrorEvent);
  // VTK reports errors only while its global warning display is on.
  const int display = vtkObject::GetGlobalWarningDisplay();
  vtkObject::GlobalWarningDisplayOn();
  bridge->Start();
  vtkObject::SetGlobalWarningDisplay(display);
  EXPECT_EQ(log.Count(vtkCommand::ErrorEvent), 1);
  EXPECT_NE(log.lastText.find("wxVTKRenderWindowInteractor::Start() interactor cannot control event loop."),
            std::string::npos);
  bridge->TerminateApp();
  EXPECT_TRUE(bridge->IsShown());
}

TEST_F(BridgeInFrame, TypeInformationOfBothSides)
{
  EXPECT_STREQ(bridge->GetClassName(), "wxVTKRenderWindowInteractor");
  for (const char* name : {"wxVTKRenderWindowInteractor", "vtkRenderWindowInteractor", "vtkObject", "vtkObjectBase"})
    EXPECT_TRUE(bridge->IsA(name)) << name;
  EXPECT_EQ(bridge->GetNumberOfGenerationsFromBase("vtkRenderWindowInteractor"), 1);
  EXPECT_EQ(wxVTKRenderWindowInteractor::SafeDownCast(static_cast<vtkObject*>(bridge)), bridge);
  EXPECT_EQ(bridge->GetClassInfo()->GetClassName(), wxString("wxVTKRenderWindowInteractor"));
  EXPECT_TRUE(bridge->IsKindOf(wxCLASSINFO(wxGLCanvas)));
}

// The render window may outlive its view (the main window keeps every view's);
// destroying the view must leave it in a state that can be released safely.
TEST(BridgeLifetime, RenderWindowOutlivesTheView)
{
  std::unique_ptr<wxGUIEventLoop> loop;
  std::unique_ptr<wxEventLoopActivator> activator;
  if (wxEventLoopBase::GetActive() == nullptr) {
    loop = std::make_unique<wxGUIEventLoop>();
    activator = std::make_unique<wxEventLoopActivator>(loop.get());
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "lifetime");
  auto* bridge = new wxVTKRenderWindowInteractor(frame, wxID_ANY);
  frame->SetClientSize(200, 150);
  frame->Show();
  for (int i = 0; i < 100 && bridge->GetBoundHandle() == 0; ++i)
    gui::Pump(20);
  ASSERT_NE(bridge->GetBoundHandle(), 0u);
  vtkSmartPointer<vtkRenderWindow> window = bridge->GetRenderWindow();
  EXPECT_EQ(window->GetInteractor(), bridge);
  frame->Destroy();
  gui::Pump(100);
  EXPECT_EQ(window->GetInteractor(), nullptr);
  EXPECT_EQ(window->GetReferenceCount(), 1);
  window = nullptr;
  gui::Pump(20);
}

TEST(BridgeLifetime, ARenderBeforeTheFirstPaintMovesOntoTheCanvas)
{
  std::unique_ptr<wxGUIEventLoop> loop;
  std::unique_ptr<wxEventLoopActivator> activator;
  if (wxEventLoopBase::GetActive() == nullptr) {
    loop = std::make_unique<wxGUIEventLoop>();
    activator = std::make_unique<wxEventLoopActivator>(loop.get());
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "early render");
  auto* bridge = new wxVTKRenderWindowInteractor(frame, wxID_ANY);
  frame->SetClientSize(200, 150);
  // VTK opens a window of its own when rendered before the canvas is bound.
  bridge->GetRenderWindow()->Render();
  ASSERT_TRUE(bridge->GetRenderWindow()->GetMapped());
  frame->Show();
  for (int i = 0; i < 100 && bridge->GetBoundHandle() == 0; ++i)
    gui::Pump(20);
  ASSERT_NE(bridge->GetBoundHandle(), 0u);
  EXPECT_EQ(bridge->GetBoundHandle(), bridge->GetHandleHack());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bridge->GetRenderWindow()->GetGenericWindowId()),
            bridge->GetBoundHandle());
  frame->Destroy();
  gui::Pump(20);
}

TEST(BridgeLifetime, NewMakesABridgeWithARenderWindow)
{
  wxVTKRenderWindowInteractor* bridge = wxVTKRenderWindowInteractor::New();
  ASSERT_NE(bridge, nullptr);
  EXPECT_NE(bridge->GetRenderWindow(), nullptr);
  EXPECT_EQ(bridge->GetRenderWindow()->GetInteractor(), bridge);
  // Never drawn, it has no context to end.
  bridge->EndContext();
  EXPECT_FALSE(bridge->GetRenderWindow()->GetMapped());
  bridge->Delete();
}

}  // namespace
