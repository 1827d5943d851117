#pragma once

#include <wx/event.h>

#include <functional>

// Long work on the window's thread yields between its steps, so that the
// window repaints and the output pane shows its lines while no command can
// start. A yield holds the command gate and keeps the user's clicks, keys and
// wheel turns from the windows (the progress window's Cancel excepted), but
// leaves every window enabled: disabling them made the toolkit restyle and
// redraw the whole main window, the four views included, at every yield,
// which took a second or more with a large mesh shown on a software renderer.
// Steps that come faster than a tenth of a second yield only when that much
// work has passed since the last such yield ended or the main loop last
// turned (shorter work never yields); nothing happens without a running
// application.
void YieldBetweenSteps(bool onlyIfNeeded = false);

// Before a step that on its own takes much of a tenth of a second (the draw
// of a view of a large volume on a software renderer): yields as between
// steps once a few hundredths of a second of work have passed, so that the
// work before it and the step itself do not hold the window for a fifth.
void YieldBeforeLongStep();

// Runs `turn`, something that lets the window's events through of itself (a
// progress window's update), under the same hold as a yield between steps:
// the gate refuses commands and the user's input reaches no window but a
// progress window's, so that no window needs disabling around it.
void YieldThrough(const std::function<void()>& turn);

// Whether the event is one of a key's (its hook, down, up or character).
bool IsKeyInput(wxEventType type);

// What a hold on the user's input during long work (a step's yield, a file's
// read) answers to one of the user's keys, as an event filter does: left to
// an open menu; else shown to the application's key filter, so that the gate
// refuses a menu's accelerator in words; else, when it is a key the main
// window would have acted on (an arrow, a page key, a label's digit), the
// gate's refusal naming the key goes on the status bar. Such a key is counted
// as handled, so that the toolkit's own widgets do not act on it either.
int HoldBackKey(wxEvent& event);

// Times every turn of the main loop from now on, so that work that began a
// moment ago does not yield at once; the application starts it, and the first
// yield does if nothing has.
void WatchEventLoopTurns();

// Whether a step now would yield: a tenth of a second has passed since the
// last yield ended or the main loop last turned, on the window's thread.
bool MainLoopWaits();

// Runs `work` on a worker thread while the window's thread waits for it,
// yielding as between steps every few hundredths of a second and calling
// `meanwhile` (when set) after each yield, where it may move a progress
// window or tell the work to stop. The work must touch nothing that the
// window's thread draws or changes meanwhile: no window, no VTK object that a
// view holds. Without a running application, off the window's thread, or
// when the system refuses a thread, the work runs on the calling thread and
// `meanwhile` is not called. Whatever the work throws is thrown here once the
// worker has ended.
void WorkBesideWindow(const std::function<void()>& work, const std::function<void()>& meanwhile = {});

// What `work` returns, worked out as WorkBesideWindow works: for a pass over
// a whole volume that only reads it (a range, a count, the highest label),
// which on a 2 GB volume and two cores takes longer than the window may wait.
template <typename Work>
auto ResultBesideWindow(Work work) -> decltype(work())
{
  decltype(work()) result{};
  WorkBesideWindow([&] { result = work(); });
  return result;
}
