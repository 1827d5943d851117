// While the reader process reads a file, the main window keeps running its
// event loop from the first wait on: it repaints, and after half a second the
// status bar's gauge follows the read and a "Cancel" button beside it ends the
// read. Meanwhile the window's controls take none of the user's input but that
// Cancel, the menus are disabled, the tool windows take no input, and the
// timers and handed-over work wait (a busy operation), so the image set stays
// as it was until the read is in. The main window's controls are not disabled:
// disabling them, and enabling them again after the read, made the toolkit
// restyle and redraw the whole window, the four views included, a long turn
// each time; the user's clicks and keys are held back from them instead.
#include "Vexalo.h"
#include "CommandGateWindow.h"

#include "AccessibleNames.h"
#include "ChildProcess.h"
#include "DetachedThread.h"
#include "MyClasses.h"
#include "WindowYield.h"

#include <wx/eventfilter.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The presses, motions and wheel turns of the pointer.
bool IsPointerInput(wxEventType type)
{
  return type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP || type == wxEVT_LEFT_DCLICK || type == wxEVT_MIDDLE_DOWN ||
         type == wxEVT_MIDDLE_UP || type == wxEVT_MIDDLE_DCLICK || type == wxEVT_RIGHT_DOWN ||
         type == wxEVT_RIGHT_UP || type == wxEVT_RIGHT_DCLICK || type == wxEVT_AUX1_DOWN || type == wxEVT_AUX1_UP ||
         type == wxEVT_AUX1_DCLICK || type == wxEVT_AUX2_DOWN || type == wxEVT_AUX2_UP ||
         type == wxEVT_AUX2_DCLICK || type == wxEVT_MOTION || type == wxEVT_MOUSEWHEEL || type == wxEVT_MAGNIFY ||
         type == wxEVT_CONTEXT_MENU;
}

// The reads of the thread that built this window wait through it.
MyFrame* waitingFrame = nullptr;

class WindowReadWaiting : public ReadWaiting, public wxEventFilter {
public:
  explicit WindowReadWaiting(MyFrame& frame) : frame(frame), working(frame) {}

  ~WindowReadWaiting() override
  {
    if (!blocked)
      return;
    wxEvtHandler::RemoveFilter(this);
    frame.Unbind(wxEVT_CLOSE_WINDOW, &WindowReadWaiting::OnClose, this);
    if (cancelButton)
      cancelButton->Destroy();
    if (wxMenuBar* menus = frame.GetMenuBar())
      for (size_t i : disabledMenus)
        if (i < menus->GetMenuCount())
          menus->EnableTop(i, true);
    if (frame.statusBar != nullptr)
      frame.statusBar->SetGaugeValue(0);
    // The close asked for during the read comes now, once the read has let
    // go of the reader and the window.
    if (closeAsked) {
      MyFrame* window = &frame;
      const bool force = closeForced;
      frame.CallAfter([window, force] { window->Close(force); });
    }
  }

  bool Going(double share, double seconds) override
  {
    // No input reaches the window from the first event round on, so that no
    // command starts while the one that reads waits.
    if (!blocked)
      Block();
    if (!shown && seconds >= 0.5)
      Show();
    if (shown && frame.statusBar != nullptr && frame.statusBar->GetGauge() != nullptr) {
      if (share >= 0)
        frame.statusBar->SetGaugeValue(static_cast<int>(share * 100));
      else
        frame.statusBar->GetGauge()->Pulse();
    }
    wxTheApp->Yield(true);
    return !cancelled;
  }

  int FilterEvent(wxEvent& event) override
  {
    const wxEventType type = event.GetEventType();
    if (IsKeyInput(type)) {
      // Escape ends the read, at its hook or at the key-down that follows an
      // unhandled hook.
      if ((type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_DOWN) &&
          static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE) {
        cancelled = true;
        return Event_Processed;
      }
      // Any other key is held back as during a step's yield: refused in
      // words on the status bar, where the user looks.
      return HoldBackKey(event);
    }
    if (!IsPointerInput(type))
      return Event_Skip;
    // The status bar's Cancel takes its clicks.
    for (auto* window = wxDynamicCast(event.GetEventObject(), wxWindow); window != nullptr;
         window = window->GetParent())
      if (window == frame.statusBar)
        return Event_Skip;
    // Counted as handled, so that the toolkit's own widgets (a text field, a
    // scroll bar, a view's interactor) do not act on it either.
    return Event_Processed;
  }

private:
  void Block()
  {
    blocked = true;
    // Only the button that ends the read will take input: the filter holds
    // the user's input back from the main window's controls.
    if (wxMenuBar* menus = frame.GetMenuBar())
      for (size_t i = 0; i < menus->GetMenuCount(); ++i)
        if (menus->IsEnabledTop(i)) {
          menus->EnableTop(i, false);
          disabledMenus.push_back(i);
        }
    otherWindows = std::make_unique<wxWindowDisabler>(&frame);
    reading.emplace(TheCommandGate(), "read", CommandGate::Scope::MainWindow, "a file is being read");
    wxEvtHandler::AddFilter(this);
    frame.Bind(wxEVT_CLOSE_WINDOW, &WindowReadWaiting::OnClose, this);
  }

  // After half a second: the gauge follows the read, and "Cancel" ends it.
  void Show()
  {
    shown = true;
    if (frame.statusBar != nullptr) {
      wxRect field;
      frame.statusBar->GetFieldRect(1, field);
      const int width = std::min(field.width, frame.statusBar->FromDIP(80));
      cancelButton = new wxButton(frame.statusBar, wxID_ANY, "Cancel", wxPoint(field.GetRight() - width, field.y),
                                  wxSize(width, field.height), 0, wxDefaultValidator, "cancelRead");
      SetAccessibleName(cancelButton, "Cancel reading");
      cancelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancelled = true; });
      frame.statusBar->SetGaugeValue(0);
    }
  }

  // Closing the window while a read waits ends the read first, and closes
  // the window after it. The window's own close (which asks about unsaved
  // work, waits for workers and destroys the window) must not run inside
  // the read's wait: the read still uses the window, and a worker may wait
  // for the reader this read holds.
  void OnClose(wxCloseEvent& event)
  {
    cancelled = true;
    closeAsked = true;
    closeForced = closeForced || !event.CanVeto();
    if (event.CanVeto())
      event.Veto();
  }

  MyFrame& frame;
  MyFrame::BusyOperation working;
  bool blocked = false;
  bool shown = false;
  bool cancelled = false;
  bool closeAsked = false, closeForced = false;
  wxWeakRef<wxButton> cancelButton;
  std::vector<size_t> disabledMenus;
  std::unique_ptr<wxWindowDisabler> otherWindows;
  std::optional<CommandGate::Scoped> reading;
};

}  // namespace

void MyFrame::WaitForReadsThroughTheWindow()
{
  waitingFrame = this;
  SetReadWaiting([this](const ChildReader&) -> std::unique_ptr<ReadWaiting> {
    return std::make_unique<WindowReadWaiting>(*this);
  });
  // Started now, before the window holds any image, and kept for the run;
  // beside the window, which need not wait for the reader to load. A read
  // meanwhile waits for it through the window.
  auto start = [] {
    std::string error;
    if (!StartReader(&error))
      std::cerr << "The file reader did not start: " << error << std::endl;
  };
  if (!StartDetachedThread(start))
    start();
}

void MyFrame::StopWaitingForReads()
{
  if (waitingFrame != this)
    return;
  waitingFrame = nullptr;
  SetReadWaiting({});
}
