#pragma once
// A VTK render window inside a wxWidgets window: an OpenGL canvas of the toolkit
// that is at the same time VTK's interactor for the render window drawing into it.

#include <vtkRenderWindowInteractor.h>

#include <wx/event.h>
#include <wx/glcanvas.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>

// Decisions of the bridge that need no window, kept apart so that they can be
// checked without a display.
namespace RenderBridge {

// Converts a length in the toolkit's logical pixels into the device pixels that
// VTK renders (they differ on scaled, HiDPI screens).
int ToDevicePixels(int logical, double scaleFactor);

// VTK counts rows from the bottom of the window: row y of the toolkit is row
// storedHeight - y - 1 of VTK.
int FlipEventY(int y, int storedHeight);

// The key code VTK receives for a toolkit key code: function, arrow and other
// special keys (codes of 256 and above) have no character and become 0.
char VTKKeyCode(int toolkitKeyCode);

// A wheel rotation greater than 0 turns forward; 0 and below count as backward.
bool IsWheelForward(int rotation);

// The toolkit's release event type that ends a press of the given type
// (left, middle or right button down), or wxEVT_NULL for any other type.
wxEventType ReleaseTypeOfPress(wxEventType pressType);

// Whether a release of type releaseType ends the press stored in activeButton.
bool IsReleaseOfActiveButton(wxEventType activeButton, wxEventType releaseType);

}  // namespace RenderBridge

class wxVTKRenderWindowInteractor : public wxGLCanvas, public vtkRenderWindowInteractor {
public:
  // The one platform timer behind every VTK timer of an interactor.
  enum { ID_wxVTKRenderWindowInteractor_TIMER = 1001 };

  wxVTKRenderWindowInteractor(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                              const wxSize& size = wxDefaultSize, long style = wxWANTS_CHARS,
                              const wxString& name = "panel");
  wxVTKRenderWindowInteractor();
  ~wxVTKRenderWindowInteractor() override;

  static wxVTKRenderWindowInteractor* New();
  vtkTypeMacro(wxVTKRenderWindowInteractor, vtkRenderWindowInteractor);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  // Both bases have these names; on the bridge they mean the window's.
  using wxGLCanvas::GetSize;
  using wxGLCanvas::SetSize;

  // Toolkit side: enables or disables the window. No default argument, so that
  // Enable() without one names VTK's.
  bool Enable(bool enable) override;

  // VTK side.
  void Initialize() override;
  void Enable() override;
  void Disable() override;
  void Start() override;
  void UpdateSize(int width, int height) override;
  int CreateTimer(int timerType) override;
  int DestroyTimer() override;
  void TerminateApp() override;
  void Render() override;

  virtual int GetStereo() { return Stereo; }
  virtual void StereoOn();
  virtual void StereoOff();
  virtual void SetStereo(int capable);

  int GetUseCaptureMouse() const { return UseCaptureMouse; }
  virtual void SetUseCaptureMouse(int use);
  virtual void UseCaptureMouseOn();
  virtual void UseCaptureMouseOff();

  int GetRenderWhenDisabled() const { return RenderWhenDisabled; }
  void SetRenderWhenDisabled(int value);

  // The X11 window the canvas has now, or 0 while it has none.
  std::uintptr_t GetHandleHack();

  // VTK's timer hooks; public so that the one platform timer can be driven directly.
  int InternalCreateTimer(int timerId, int timerType, unsigned long duration) override;
  int InternalDestroyTimer(int platformTimerId) override;

  // The toolkit event type of the button whose press is in progress, or wxEVT_NULL.
  wxEventType GetActiveButton() const { return ActiveButton; }
  // The X11 window the render window was last bound to; 0 = not bound.
  std::uintptr_t GetBoundHandle() const { return Handle; }

  // Ends the render window's OpenGL context, and with it everything the driver
  // keeps for that context; the props of its renderers let go of what they
  // hold in it first. The window stays bound: the next Render makes a new
  // context on the same X11 window.
  void EndContext();

  // A draw that the view's owner spreads over turns of the main loop (the 3D
  // view with a large mesh): when set, Render asks it first on a bound window,
  // and draws nothing itself when it answers that it has taken the draw.
  std::function<bool()> drawInTurns;

  // Marks the last frame out of date, so that the paint the toolkit sends
  // next draws the scene again.
  void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;
  // Whether the last frame drawn is the one a paint now shows again without
  // drawing the scene (nothing asked for a new one, same render window and size).
  bool FrameIsCurrent() const;

  // Event handlers of the static event table.
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnButtonDown(wxMouseEvent& event);
  void OnButtonUp(wxMouseEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnSize(wxSizeEvent& event);

protected:
  wxTimer timer;
  wxEventType ActiveButton = wxEVT_NULL;
  int Stereo = 0;
  std::uintptr_t Handle = 0;
  int RenderWhenDisabled = 1;
  int UseCaptureMouse = 1;

private:
  void CreateRenderWindow();
  // The render window whose last frame is current, at the size it was drawn
  // at; none once a Refresh asked for a new one or the context ended.
  vtkRenderWindow* currentFrameOf = nullptr;
  int currentFrameSize[2] = {0, 0};
  unsigned long frameObserver = 0;
  static void RememberFrame(vtkObject* caller, unsigned long, void* clientData, void*);
  // Hands the render window the X connection that all views share, unless it has one.
  void UseSharedDisplay();
  void ApplyClientSize();
  // Sets VTK's event information from a toolkit position (logical pixels).
  void SetEventInformationFrom(int x, int y, bool control, bool shift, char keyCode);
  void SetEventInformationFrom(const wxMouseEvent& event);
  // Returns false when the key is not passed to VTK (interactor not enabled).
  bool SetKeyEventInformation(const wxKeyEvent& event);

  wxDECLARE_DYNAMIC_CLASS(wxVTKRenderWindowInteractor);
  wxDECLARE_EVENT_TABLE();
};
