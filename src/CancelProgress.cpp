#include "CancelProgress.h"

#include "CommandGateWindow.h"
#include "FilterAbort.h"
#include "WindowYield.h"

#include <wx/app.h>
#include <wx/progdlg.h>
#include <wx/stopwatch.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

CancelProgress::CancelProgress(wxWindow* parent, const wxString& title, const wxString& message, int range,
                               long delayMs)
    : parent(parent), title(title), message(message), range(std::max(range, 1)), delayMs(delayMs),
      watch(std::make_unique<wxStopWatch>())
{
  if (wxTheApp != nullptr)
    hold = std::make_unique<CommandGate::Scoped>(TheCommandGate(),
                                                 "progress " + std::to_string(reinterpret_cast<std::uintptr_t>(this)),
                                                 CommandGate::Scope::MainWindow, "a command works under its progress window");
}

CancelProgress::~CancelProgress() = default;

std::function<bool()> CancelProgress::pressed;

namespace {

// Keeps `window` above `owner`'s top-level window and centred on it, as a
// child window would be, without the toolkit disabling the owner: else a click
// on the main window would hide the progress window, and its Cancel, behind it.
void KeepAbove(wxWindow* window, wxWindow* owner)
{
  wxWindow* top = owner != nullptr ? wxGetTopLevelParent(owner) : nullptr;
  if (top == nullptr || top->GetHandle() == nullptr || window->GetHandle() == nullptr)
    return;
  gtk_window_set_transient_for(GTK_WINDOW(window->GetHandle()), GTK_WINDOW(top->GetHandle()));
  const wxRect over = top->GetScreenRect();
  window->Move(over.GetLeft() + (over.GetWidth() - window->GetSize().GetWidth()) / 2,
               over.GetTop() + (over.GetHeight() - window->GetSize().GetHeight()) / 2);
}

}  // namespace

bool CancelProgress::Step(int done, const wxString& what)
{
  if (cancelled)
    return false;
  if (pressed && pressed()) {
    cancelled = true;
    return false;
  }
  if (wxTheApp == nullptr)
    return true;
  if (!dialog && watch->Time() < delayMs) {
    YieldBetweenSteps(true);
    return true;
  }
  // The window lets the events through as it shows and at each update: under
  // a yield's hold, which keeps the user's input from every other window, so
  // that none is disabled. Disabling the main window (as a modal progress
  // window does, or one told of its parent) restyles and redraws all of it,
  // a fifth of a second on two cores, once as the window shows and again once
  // the command ends: the window is told of no parent.
  YieldThrough([&] {
    if (!dialog) {
      dialog = std::make_unique<wxProgressDialog>(title, what.empty() ? message : what, range, nullptr,
                                                  wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
      KeepAbove(dialog.get(), parent);
    }
    // The window closes itself at its full range: the last step stays below it.
    if (!dialog->Update(std::clamp(done, 0, range - 1), what))
      cancelled = true;
  });
  return !cancelled;
}

void CancelProgress::SetRange(int steps)
{
  range = std::max(steps, 1);
  if (dialog)
    dialog->SetRange(range);
}

bool CancelProgress::Run(const std::function<void()>& work, int from, int to)
{
  if (cancelled)
    return false;
  if (to < from)
    from = 0, to = range;
  const filterabort::Scope scope([this, from, to](double fraction) {
    return Step(from + static_cast<int>(std::clamp(fraction, 0.0, 1.0) * (to - from)));
  });
  try {
    work();
  } catch (const itk::ProcessAborted&) {
    cancelled = true;
  }
  return !cancelled;
}

bool CancelProgress::RunBeside(const std::function<void()>& work, int from, int to)
{
  if (cancelled)
    return false;
  if (to < from)
    from = 0, to = range;
  std::atomic<int> permille{0};
  std::atomic<bool> stop{false}, aborted{false};
  WorkBesideWindow(
      [&] {
        // The scope belongs to the worker: the filters and loops it watches report there.
        const filterabort::Scope scope([&](double fraction) {
          permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
          return !stop.load();
        });
        try {
          work();
        } catch (const itk::ProcessAborted&) {
          aborted = true;
        }
      },
      [&] {
        if (!stop && !Step(from + permille.load() * (to - from) / 1000))
          stop = true;
      });
  if (stop || aborted)
    cancelled = true;
  // A press while the last piece ran counts too: the work's caller undoes it.
  else if (!Step(to))
    cancelled = true;
  return !cancelled;
}
