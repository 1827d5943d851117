#include "WindowYield.h"

#include "CommandGateWindow.h"

#include <glib.h>

#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kWorkBetweenYields = std::chrono::milliseconds(200);
// Without the restyling of the windows a yield costs little: often enough
// that the window never waits a fifth of a second.
constexpr auto kWorkBetweenCheapYields = std::chrono::milliseconds(100);
// Only the window's own thread yields, so one clock serves every caller.
Clock::time_point lastYieldEnded{};
Clock::time_point lastTurn{};

// A source that never fires: the main loop asks it whether it is ready at
// the start of every turn, which is all that is wanted of it.
gboolean NoteTurn(GSource*, gint* timeout)
{
  lastTurn = Clock::now();
  *timeout = -1;
  return FALSE;
}

gboolean NeverDispatched(GSource*, GSourceFunc, gpointer)
{
  return G_SOURCE_CONTINUE;
}

GSourceFuncs turnWatch = {NoteTurn, nullptr, NeverDispatched, nullptr, nullptr, nullptr};

}  // namespace

void WatchEventLoopTurns()
{
  static bool watching = false;
  if (watching)
    return;
  watching = true;
  GSource* source = g_source_new(&turnWatch, sizeof(GSource));
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void YieldBetweenSteps(bool onlyIfNeeded)
{
  if (wxTheApp == nullptr || !wxIsMainThread())
    return;
  WatchEventLoopTurns();
  if (Clock::now() - std::max(lastYieldEnded, lastTurn) < kWorkBetweenYields)
    return;
  // The yield disables the windows, but keys through the application's key
  // filter, menu items and drops still arrive; the gate refuses their
  // commands, which would replace or edit what the work still reads.
  const CommandGate::Scoped hold(TheCommandGate(), "yield between steps", CommandGate::Scope::MainWindow,
                                 "a command is still working");
  wxSafeYield(nullptr, onlyIfNeeded);
  lastYieldEnded = Clock::now();
}

bool MainLoopWaits()
{
  if (wxTheApp == nullptr || !wxIsMainThread())
    return false;
  WatchEventLoopTurns();
  return Clock::now() - std::max(lastYieldEnded, lastTurn) >= kWorkBetweenCheapYields;
}

void YieldWithWindowsDisabled()
{
  if (!MainLoopWaits())
    return;
  const CommandGate::Scoped hold(TheCommandGate(), "yield between steps", CommandGate::Scope::MainWindow,
                                 "a command is still working");
  wxTheApp->Yield(true);
  lastYieldEnded = Clock::now();
}
