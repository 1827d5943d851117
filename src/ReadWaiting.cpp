// While the reader process reads a file, the main window keeps running its
// event loop: it repaints, and after half a second the status bar's gauge
// follows the read and a "Cancel" button beside it ends the read. Meanwhile
// the rest of the window and the tool windows take no input (from the first
// event round, a tenth of a second in), and the timers and handed-over work
// wait (a busy operation), so the image set stays as it was until the read is in.
#include "Vexalo.h"
#include "CommandGateWindow.h"

#include "AccessibleNames.h"
#include "ChildProcess.h"
#include "DetachedThread.h"
#include "MyClasses.h"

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
    for (const wxWeakRef<wxWindow>& window : disabled)
      if (window)
        window->Enable();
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
    // A short read is over before anyone could see the window stand still.
    if (seconds < 0.1)
      return !cancelled;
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
    if (type != wxEVT_KEY_DOWN && type != wxEVT_KEY_UP && type != wxEVT_CHAR && type != wxEVT_CHAR_HOOK)
      return Event_Skip;
    if (type == wxEVT_KEY_DOWN && static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE)
      cancelled = true;
    return Event_Ignore;
  }

private:
  void Block()
  {
    blocked = true;
    // Only the button that ends the read will take input.
    for (wxWindow* child : frame.GetChildren())
      if (child != frame.statusBar && !child->IsTopLevel() && child->IsEnabled()) {
        child->Disable();
        disabled.emplace_back(child);
      }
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
  std::vector<wxWeakRef<wxWindow>> disabled;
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
