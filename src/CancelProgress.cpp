#include "CancelProgress.h"

#include "CommandGateWindow.h"
#include "FilterAbort.h"
#include "WindowYield.h"

#include <wx/app.h>
#include <wx/progdlg.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <algorithm>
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
    if (!MainLoopWaits())
      return true;
    if (!disabled)
      disabled = std::make_unique<wxWindowDisabler>();
    YieldBetweenSteps(true);
    return true;
  }
  if (!dialog)
    dialog = std::make_unique<wxProgressDialog>(title, what.empty() ? message : what, range, parent,
                                                wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
  // The window closes itself at its full range: the last step stays below it.
  if (!dialog->Update(std::clamp(done, 0, range - 1), what))
    cancelled = true;
  return !cancelled;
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
