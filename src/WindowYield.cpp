#include "WindowYield.h"

#include "CommandGateWindow.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kWorkBetweenYields = std::chrono::milliseconds(200);
// Only the window's own thread yields, so one clock serves every caller.
Clock::time_point lastYieldEnded{};
}  // namespace

void YieldBetweenSteps(bool onlyIfNeeded)
{
  if (wxTheApp == nullptr || !wxIsMainThread())
    return;
  if (Clock::now() - lastYieldEnded < kWorkBetweenYields)
    return;
  // The yield disables the windows, but keys through the application's key
  // filter, menu items and drops still arrive; the gate refuses their
  // commands, which would replace or edit what the work still reads.
  const CommandGate::Scoped hold(TheCommandGate(), "yield between steps", CommandGate::Scope::MainWindow,
                                 "a command is still working");
  wxSafeYield(nullptr, onlyIfNeeded);
  lastYieldEnded = Clock::now();
}
