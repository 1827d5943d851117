#include "wxVTKRenderWindowInteractor.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>
// Brings in Xlib, whose macros (None, Bool, Status, ...) break other VTK and
// toolkit headers: it comes after all of them.
#include <vtkXOpenGLRenderWindow.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace RenderBridge {

int ToDevicePixels(int logical, double scaleFactor)
{
  if (!(scaleFactor > 0.0))
    scaleFactor = 1.0;
  return static_cast<int>(std::lround(logical * scaleFactor));
}

int FlipEventY(int y, int storedHeight)
{
  return storedHeight - y - 1;
}

char VTKKeyCode(int toolkitKeyCode)
{
  if (toolkitKeyCode < 0 || toolkitKeyCode >= 256)
    return 0;
  return static_cast<char>(toolkitKeyCode);
}

bool IsWheelForward(int rotation)
{
  return rotation > 0;
}

wxEventType ReleaseTypeOfPress(wxEventType pressType)
{
  if (pressType == wxEVT_LEFT_DOWN)
    return wxEVT_LEFT_UP;
  if (pressType == wxEVT_MIDDLE_DOWN)
    return wxEVT_MIDDLE_UP;
  if (pressType == wxEVT_RIGHT_DOWN)
    return wxEVT_RIGHT_UP;
  return wxEVT_NULL;
}

bool IsReleaseOfActiveButton(wxEventType activeButton, wxEventType releaseType)
{
  return activeButton != wxEVT_NULL && ReleaseTypeOfPress(activeButton) == releaseType;
}

}  // namespace RenderBridge

namespace {

// Double buffering, RGBA colour and a 16-bit depth buffer.
const int kCanvasAttributes[] = {WX_GL_DOUBLEBUFFER, WX_GL_RGBA, WX_GL_DEPTH_SIZE, 16, 0};

// The X11 window behind a toolkit window, or 0 while GTK has not realised it
// (or when it is no X11 window at all, as on a Wayland display).
std::uintptr_t NativeXWindowOf(wxWindow* window)
{
  GtkWidget* widget = window->GetHandle();
  if (widget == nullptr)
    return 0;
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow))
    return 0;
  return static_cast<std::uintptr_t>(gdk_x11_window_get_xid(gdkWindow));
}

// VTK talks to the X server over a connection of its own, to the toolkit's
// display. It is not GTK's connection: GTK ends the program on any X error on
// its own connection, and ignores errors on others. The views share this one
// connection, and it stays open for the whole run: a render window that opened
// and owned its connection closes it on a window remap and then builds its new
// GL context from a configuration of the closed connection, which crashes.
void* SharedVTKDisplay()
{
  static Display* display = nullptr;
  if (display == nullptr) {
    GdkDisplay* toolkitDisplay = gdk_display_get_default();
    if (toolkitDisplay != nullptr && GDK_IS_X11_DISPLAY(toolkitDisplay))
      display = XOpenDisplay(gdk_display_get_name(toolkitDisplay));
  }
  return display;
}

// GTK may still hold the requests that create a freshly realised window in its
// output buffer; VTK's connection must not ask for that window before the server
// knows it.
void SyncToolkitDisplay(wxWindow* window)
{
  if (GtkWidget* widget = window->GetHandle())
    gdk_display_sync(gtk_widget_get_display(widget));
}

// A GL canvas of the toolkit needs a parent: created without one, it leaves a
// GTK signal hook behind that points at the canvas after the canvas is gone.
// Bridges made by the default constructor wait in this hidden frame until they
// are reparented; it never keeps the program from ending.
class ParkingFrame : public wxFrame {
public:
  ParkingFrame() : wxFrame(nullptr, wxID_ANY, "wxVTKRenderWindowInteractor") {}
  bool ShouldPreventAppExit() const override { return false; }
};

wxWindow* ParkingParent()
{
  static wxWeakRef<wxFrame> parking;
  if (!parking)
    parking = new ParkingFrame;
  return parking;
}

}  // namespace

vtkStandardNewMacro(wxVTKRenderWindowInteractor);

wxIMPLEMENT_DYNAMIC_CLASS(wxVTKRenderWindowInteractor, wxGLCanvas);

// clang-format off
wxBEGIN_EVENT_TABLE(wxVTKRenderWindowInteractor, wxGLCanvas)
  EVT_PAINT(wxVTKRenderWindowInteractor::OnPaint)
  EVT_ERASE_BACKGROUND(wxVTKRenderWindowInteractor::OnEraseBackground)
  EVT_MOTION(wxVTKRenderWindowInteractor::OnMotion)
  EVT_LEFT_DOWN(wxVTKRenderWindowInteractor::OnButtonDown)
  EVT_MIDDLE_DOWN(wxVTKRenderWindowInteractor::OnButtonDown)
  EVT_RIGHT_DOWN(wxVTKRenderWindowInteractor::OnButtonDown)
  EVT_LEFT_UP(wxVTKRenderWindowInteractor::OnButtonUp)
  EVT_MIDDLE_UP(wxVTKRenderWindowInteractor::OnButtonUp)
  EVT_RIGHT_UP(wxVTKRenderWindowInteractor::OnButtonUp)
  EVT_ENTER_WINDOW(wxVTKRenderWindowInteractor::OnEnter)
  EVT_LEAVE_WINDOW(wxVTKRenderWindowInteractor::OnLeave)
  EVT_MOUSEWHEEL(wxVTKRenderWindowInteractor::OnMouseWheel)
  EVT_MOUSE_CAPTURE_LOST(wxVTKRenderWindowInteractor::OnMouseCaptureLost)
  EVT_KEY_DOWN(wxVTKRenderWindowInteractor::OnKeyDown)
  EVT_KEY_UP(wxVTKRenderWindowInteractor::OnKeyUp)
  EVT_CHAR(wxVTKRenderWindowInteractor::OnChar)
  EVT_TIMER(wxVTKRenderWindowInteractor::ID_wxVTKRenderWindowInteractor_TIMER, wxVTKRenderWindowInteractor::OnTimer)
  EVT_SIZE(wxVTKRenderWindowInteractor::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

wxVTKRenderWindowInteractor::wxVTKRenderWindowInteractor(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                                         const wxSize& size, long style, const wxString& name)
  : wxGLCanvas(parent, id, kCanvasAttributes, pos, size, style, name, wxNullPalette),
    timer(this, ID_wxVTKRenderWindowInteractor_TIMER)
{
  CreateRenderWindow();
  ApplyClientSize();
}

wxVTKRenderWindowInteractor::wxVTKRenderWindowInteractor()
  : wxGLCanvas(ParkingParent(), wxID_ANY, kCanvasAttributes, wxDefaultPosition, wxDefaultSize, 0,
               "wxVTKRenderWindowInteractor", wxNullPalette),
    timer(this, ID_wxVTKRenderWindowInteractor_TIMER)
{
  CreateRenderWindow();
}

wxVTKRenderWindowInteractor::~wxVTKRenderWindowInteractor()
{
  if (vtkRenderWindow* window = RenderWindow) {
    // Others may keep the render window alive (the main window holds every
    // view's): release its GL context while the X11 window still exists, and
    // forget that window, which dies with the canvas.
    if (Handle != 0) {
      window->Finalize();
      window->SetWindowId(nullptr);
    }
    // The render window holds a reference back to this interactor; drop it
    // first so that it never points at a destroyed object.
    window->SetInteractor(nullptr);
    if (frameObserver != 0)
      window->RemoveObserver(frameObserver);
  }
  SetRenderWindow(nullptr);
  SetInteractorStyle(nullptr);
  timer.Stop();
  // The toolkit, not VTK's reference count, decides when a window dies; the
  // creation reference is still counted and would be reported as a leak.
  ReferenceCount = 0;
}

void wxVTKRenderWindowInteractor::CreateRenderWindow()
{
  vtkRenderWindow* window = vtkRenderWindow::New();
  SetRenderWindow(window);
  auto remember = vtkSmartPointer<vtkCallbackCommand>::New();
  remember->SetCallback(&wxVTKRenderWindowInteractor::RememberFrame);
  remember->SetClientData(this);
  frameObserver = window->AddObserver(vtkCommand::EndEvent, remember);
  window->Delete();
  // From the start, so that the render window never opens a connection of its
  // own, whoever renders it first.
  UseSharedDisplay();
}

void wxVTKRenderWindowInteractor::ApplyClientSize()
{
  int width = 0, height = 0;
  GetClientSize(&width, &height);
  const double scale = GetContentScaleFactor();
  UpdateSize(RenderBridge::ToDevicePixels(width, scale), RenderBridge::ToDevicePixels(height, scale));
}

void wxVTKRenderWindowInteractor::PrintSelf(ostream& os, vtkIndent indent)
{
  vtkRenderWindowInteractor::PrintSelf(os, indent);
}

bool wxVTKRenderWindowInteractor::Enable(bool enable)
{
  return wxGLCanvas::Enable(enable);
}

void wxVTKRenderWindowInteractor::Initialize()
{
  if (RenderWindow == nullptr)
    return;
  const int* size = RenderWindow->GetSize();
  const int width = size[0], height = size[1];
  Enable();
  Size[0] = width;
  Size[1] = height;
  Initialized = 1;
}

void wxVTKRenderWindowInteractor::Enable()
{
  if (Enabled)
    return;
  Enabled = 1;
  Modified();
}

void wxVTKRenderWindowInteractor::Disable()
{
  if (!Enabled)
    return;
  Enabled = 0;
  Modified();
}

void wxVTKRenderWindowInteractor::Start()
{
  vtkErrorMacro(<< "wxVTKRenderWindowInteractor::Start() interactor cannot control event loop.");
}

void wxVTKRenderWindowInteractor::UpdateSize(int width, int height)
{
  if (RenderWindow == nullptr || (width == Size[0] && height == Size[1]))
    return;
  Size[0] = width;
  Size[1] = height;
  // The toolkit owns the X11 window and has already given it its size; a plain
  // SetSize would resize it once more behind GTK's back.
  if (auto* xWindow = vtkXOpenGLRenderWindow::SafeDownCast(RenderWindow))
    xWindow->SetSizeNoXResize(width, height);
  else
    RenderWindow->SetSize(width, height);
}

int wxVTKRenderWindowInteractor::CreateTimer(int /*timerType*/)
{
  return timer.Start(10, wxTIMER_ONE_SHOT) ? 1 : 0;
}

int wxVTKRenderWindowInteractor::InternalCreateTimer(int /*timerId*/, int timerType, unsigned long duration)
{
  // The toolkit's timer takes a positive int of milliseconds.
  const int milliseconds = static_cast<int>(std::min<unsigned long>(std::max<unsigned long>(duration, 1), INT_MAX));
  const bool started = timer.Start(milliseconds, timerType == OneShotTimer ? wxTIMER_ONE_SHOT : wxTIMER_CONTINUOUS);
  return started ? ID_wxVTKRenderWindowInteractor_TIMER : 0;
}

int wxVTKRenderWindowInteractor::DestroyTimer()
{
  timer.Stop();
  return 1;
}

int wxVTKRenderWindowInteractor::InternalDestroyTimer(int /*platformTimerId*/)
{
  timer.Stop();
  return 1;
}

void wxVTKRenderWindowInteractor::TerminateApp()
{
}

std::uintptr_t wxVTKRenderWindowInteractor::GetHandleHack()
{
  return NativeXWindowOf(this);
}

void wxVTKRenderWindowInteractor::RememberFrame(vtkObject* caller, unsigned long, void* clientData, void*)
{
  auto* self = static_cast<wxVTKRenderWindowInteractor*>(clientData);
  auto* window = static_cast<vtkRenderWindow*>(caller);
  self->currentFrameOf = window;
  const int* size = window->GetSize();
  self->currentFrameSize[0] = size[0];
  self->currentFrameSize[1] = size[1];
}

void wxVTKRenderWindowInteractor::Refresh(bool eraseBackground, const wxRect* rect)
{
  currentFrameOf = nullptr;
  wxGLCanvas::Refresh(eraseBackground, rect);
}

bool wxVTKRenderWindowInteractor::FrameIsCurrent() const
{
  if (RenderWindow == nullptr || currentFrameOf != RenderWindow || Handle == 0 ||
      Handle != NativeXWindowOf(const_cast<wxVTKRenderWindowInteractor*>(this)))
    return false;
  const int* size = RenderWindow->GetSize();
  return size[0] == currentFrameSize[0] && size[1] == currentFrameSize[1];
}

void wxVTKRenderWindowInteractor::OnPaint(wxPaintEvent& /*event*/)
{
  wxPaintDC dc(this);
  if (RenderWindow == nullptr)
    return;
  // The toolkit repaints every view whenever a control beside them changes
  // (a scroll bar's thumb re-lays out the notebook that holds the views):
  // when nothing asked for a new frame, the last one is shown again, which
  // costs a copy instead of a draw of every prop.
  if (FrameIsCurrent()) {
    RenderWindow->Frame();
    return;
  }
  // A render window that VTK has already mapped was rendered before the first
  // paint and drew into a window of its own; Render moves it onto the canvas.
  if (Handle == 0 && !RenderWindow->GetMapped()) {
    Handle = NativeXWindowOf(this);
    if (Handle != 0) {
      SyncToolkitDisplay(this);
      RenderWindow->SetWindowId(reinterpret_cast<void*>(Handle));
      RenderWindow->SetDisplayId(RenderWindow->GetGenericDisplayId());
    }
  }
  Render();
}

void wxVTKRenderWindowInteractor::EndContext()
{
  // Only a window bound to the canvas has a context here (VTK never counts the
  // toolkit's X11 window as one it mapped).
  if (RenderWindow == nullptr || Handle == 0)
    return;
  currentFrameOf = nullptr;
  RenderWindow->Finalize();
  // VTK unmaps a window it did not make when it ends its context; the window
  // is the toolkit's, which still counts it as shown, so it is mapped again
  // here, or nothing drawn later would reach the screen. A hidden view (one
  // beside a maximised view) stays unmapped until the toolkit shows it: mapped
  // now, it would lie over the shown view and take its pointer events.
  if (!IsShownOnScreen())
    return;
  if (auto* display = static_cast<Display*>(SharedVTKDisplay())) {
    XMapWindow(display, static_cast<Window>(Handle));
    XSync(display, False);
  }
}

void wxVTKRenderWindowInteractor::UseSharedDisplay()
{
  if (RenderWindow->GetGenericDisplayId() == nullptr)
    RenderWindow->SetDisplayId(SharedVTKDisplay());
}

void wxVTKRenderWindowInteractor::OnEraseBackground(wxEraseEvent& /*event*/)
{
  // Not skipped: VTK paints every pixel, and an erased background would flicker.
}

void wxVTKRenderWindowInteractor::Render()
{
  if (IsFrozen())
    return;
  if (!RenderWhenDisabled) {
    wxWindow* topLevel = wxGetTopLevelParent(this);
    if (topLevel != nullptr && !topLevel->IsEnabled())
      return;
  }
  if (RenderWindow == nullptr)
    return;
  const std::uintptr_t current = NativeXWindowOf(this);
  if (current == 0)
    return;
  if (Handle != 0 && Handle == current) {
    if (drawInTurns && drawInTurns())
      return;
    RenderWindow->Render();
    return;
  }
  // Not bound yet, or the canvas got a new native window (after reparenting).
  // A hidden canvas shows nothing: it binds once it is on screen.
  if (!IsShownOnScreen())
    return;
  Handle = current;
  SyncToolkitDisplay(this);
  RenderWindow->SetNextWindowId(reinterpret_cast<void*>(current));
  RenderWindow->WindowRemap();
  RenderWindow->Render();
}

void wxVTKRenderWindowInteractor::SetEventInformationFrom(int x, int y, bool control, bool shift, char keyCode)
{
  const double scale = GetContentScaleFactor();
  const int vtkX = RenderBridge::ToDevicePixels(x, scale);
  const int vtkY = RenderBridge::FlipEventY(RenderBridge::ToDevicePixels(y, scale), Size[1]);
  SetEventInformation(vtkX, vtkY, control ? 1 : 0, shift ? 1 : 0, keyCode, 0, nullptr, 0);
}

void wxVTKRenderWindowInteractor::SetEventInformationFrom(const wxMouseEvent& event)
{
  SetEventInformationFrom(event.GetX(), event.GetY(), event.ControlDown(), event.ShiftDown(), 0);
}

void wxVTKRenderWindowInteractor::OnMotion(wxMouseEvent& event)
{
  if (!Enabled)
    return;
  SetEventInformationFrom(event);
  MouseMoveEvent();
}

void wxVTKRenderWindowInteractor::OnButtonDown(wxMouseEvent& event)
{
  if (!Enabled || ActiveButton != wxEVT_NULL)
    return;
  ActiveButton = event.GetEventType();
  SetFocus();
  SetEventInformationFrom(event);
  if (ActiveButton == wxEVT_LEFT_DOWN)
    LeftButtonPressEvent();
  else if (ActiveButton == wxEVT_MIDDLE_DOWN)
    MiddleButtonPressEvent();
  else if (ActiveButton == wxEVT_RIGHT_DOWN)
    RightButtonPressEvent();
  // An observer may have ended the press (for instance by losing the capture).
  if (ActiveButton != wxEVT_NULL && UseCaptureMouse && !HasCapture())
    CaptureMouse();
}

void wxVTKRenderWindowInteractor::OnButtonUp(wxMouseEvent& event)
{
  if (!Enabled || !RenderBridge::IsReleaseOfActiveButton(ActiveButton, event.GetEventType()))
    return;
  SetFocus();
  SetEventInformationFrom(event);
  if (ActiveButton == wxEVT_LEFT_DOWN)
    LeftButtonReleaseEvent();
  else if (ActiveButton == wxEVT_MIDDLE_DOWN)
    MiddleButtonReleaseEvent();
  else if (ActiveButton == wxEVT_RIGHT_DOWN)
    RightButtonReleaseEvent();
  if (ActiveButton != wxEVT_NULL && UseCaptureMouse && HasCapture())
    ReleaseMouse();
  ActiveButton = wxEVT_NULL;
}

void wxVTKRenderWindowInteractor::OnEnter(wxMouseEvent& event)
{
  if (!Enabled)
    return;
  SetEventInformationFrom(event);
  EnterEvent();
}

void wxVTKRenderWindowInteractor::OnLeave(wxMouseEvent& event)
{
  if (!Enabled)
    return;
  SetEventInformationFrom(event);
  LeaveEvent();
}

void wxVTKRenderWindowInteractor::OnMouseWheel(wxMouseEvent& event)
{
  SetEventInformationFrom(event);
  // Invoked directly: VTK's own wheel methods do nothing until it has enabled
  // the interactor, and the wheel works before that.
  if (RenderBridge::IsWheelForward(event.GetWheelRotation()))
    InvokeEvent(vtkCommand::MouseWheelForwardEvent, nullptr);
  else
    InvokeEvent(vtkCommand::MouseWheelBackwardEvent, nullptr);
}

void wxVTKRenderWindowInteractor::OnMouseCaptureLost(wxMouseCaptureLostEvent& /*event*/)
{
  ActiveButton = wxEVT_NULL;
}

namespace {
// Keys held with Alt or Control are the application's menu keys: they go on
// to the accelerators, and the toolkit's own key bindings (some of which end
// the interaction) never get them.
bool MenuKey(const wxKeyEvent& event)
{
  return (event.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL)) != 0;
}
}  // namespace

bool wxVTKRenderWindowInteractor::SetKeyEventInformation(const wxKeyEvent& event)
{
  if (!Enabled)
    return false;
  // Key events carry no usable position: take where the mouse is now.
  const wxPoint mouse = ScreenToClient(wxGetMousePosition());
  SetEventInformationFrom(mouse.x, mouse.y, event.ControlDown(), event.ShiftDown(),
                          RenderBridge::VTKKeyCode(event.GetKeyCode()));
  return true;
}

void wxVTKRenderWindowInteractor::OnKeyDown(wxKeyEvent& event)
{
  if (MenuKey(event)) {
    event.Skip();
    return;
  }
  if (!SetKeyEventInformation(event))
    return;
  KeyPressEvent();
  event.Skip();
}

void wxVTKRenderWindowInteractor::OnKeyUp(wxKeyEvent& event)
{
  if (MenuKey(event)) {
    event.Skip();
    return;
  }
  if (!SetKeyEventInformation(event))
    return;
  KeyReleaseEvent();
  event.Skip();
}

void wxVTKRenderWindowInteractor::OnChar(wxKeyEvent& event)
{
  if (MenuKey(event)) {
    event.Skip();
    return;
  }
  if (!SetKeyEventInformation(event))
    return;
  CharEvent();
  event.Skip();
}

void wxVTKRenderWindowInteractor::OnTimer(wxTimerEvent& /*event*/)
{
  if (!Enabled)
    return;
  int timerId = GetCurrentTimerId();
  InvokeEvent(vtkCommand::TimerEvent, &timerId);
}

void wxVTKRenderWindowInteractor::OnSize(wxSizeEvent& event)
{
  ApplyClientSize();
  if (Enabled)
    ConfigureEvent();
  event.Skip();
}

void wxVTKRenderWindowInteractor::SetStereo(int capable)
{
  if (capable == Stereo)
    return;
  Stereo = capable;
  if (RenderWindow != nullptr) {
    RenderWindow->StereoCapableWindowOn();
    RenderWindow->SetStereoTypeToCrystalEyes();
  }
  Modified();
}

void wxVTKRenderWindowInteractor::StereoOn()
{
  SetStereo(1);
}

void wxVTKRenderWindowInteractor::StereoOff()
{
  SetStereo(0);
}

void wxVTKRenderWindowInteractor::SetUseCaptureMouse(int use)
{
  if (use == UseCaptureMouse)
    return;
  UseCaptureMouse = use;
  Modified();
}

void wxVTKRenderWindowInteractor::UseCaptureMouseOn()
{
  SetUseCaptureMouse(1);
}

void wxVTKRenderWindowInteractor::UseCaptureMouseOff()
{
  SetUseCaptureMouse(0);
}

void wxVTKRenderWindowInteractor::SetRenderWhenDisabled(int value)
{
  RenderWhenDisabled = value != 0 ? 1 : 0;
}
