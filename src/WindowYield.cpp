#include "WindowYield.h"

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
  wxSafeYield(nullptr, onlyIfNeeded);
  lastYieldEnded = Clock::now();
}
