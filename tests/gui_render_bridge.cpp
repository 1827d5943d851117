// The render-window bridge in a frame of its own: binding to the X11 window,
// drawing, resizing, timers and the translation of toolkit events into VTK's.
#include "GuiHarness.h"

#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkImageData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowToImageFilter.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/evtloop.h>

#include <cstdlib>
#include <map>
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

class RenderBridge : public ::testing::Test {
protected:
  void SetUp() override
  {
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
    gui::Pump(50);
  }
  void TearDown() override
  {
    if (frame != nullptr)
      frame->Destroy();
    gui::Pump(50);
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

  wxFrame* frame = nullptr;
  wxVTKRenderWindowInteractor* bridge = nullptr;
  vtkSmartPointer<vtkRenderer> renderer;
};

TEST_F(RenderBridge, BindsToTheCanvasWindowAndDrawsTheBackground)
{
  fprintf(stderr, "DEBUG loop=%p\n", (void*)wxEventLoopBase::GetActive());
  fprintf(stderr, "DEBUG shown=%d hack=%lu client=%dx%d frameshown=%d\n", (int)bridge->IsShownOnScreen(), (unsigned long)bridge->GetHandleHack(), bridge->GetClientSize().x, bridge->GetClientSize().y, (int)frame->IsShownOnScreen());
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

}  // namespace
