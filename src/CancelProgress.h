#pragma once
// The progress window of a long command on the window's thread: it shows
// once the command has run for a moment, with a Cancel button, and tells the
// command when Cancel was pressed. Until it shows, the window's events are let
// through between steps, so the program repaints; no window is disabled, but
// the user's input reaches none but the progress window's (WindowYield.h),
// and the windows keep their look. For its whole life the
// main window's commands are refused, whatever road they come by: the
// progress window is not a modal dialog the command gate hears of. Without a
// running application nothing is shown, held or cancelled.

#include "CommandGate.h"

#include <wx/string.h>

#include <functional>
#include <memory>

class wxProgressDialog;
class wxStopWatch;
class wxWindow;

class CancelProgress {
public:
  // `range` is the count of steps that Step is told; `delayMs` is how long the
  // command runs before the window shows. `parent`, the window the command
  // works for, is not disabled: the progress window stays above it without
  // being its child (which would disable it).
  CancelProgress(wxWindow* parent, const wxString& title, const wxString& message, int range, long delayMs = 500);
  ~CancelProgress();
  CancelProgress(const CancelProgress&) = delete;
  CancelProgress& operator=(const CancelProgress&) = delete;

  // Step `done` of the range, with `what` (when not empty) as the window's
  // text. False once Cancel has been pressed; every later call is false too.
  bool Step(int done, const wxString& what = wxString());
  bool Cancelled() const { return cancelled; }
  // A new count of steps, for a command that learns how many it has as it works.
  void SetRange(int steps);
  // Runs `work` with this window's Cancel reaching the toolkit filters and the
  // loops it watches (FilterAbort.h); their progress moves the bar from step
  // `from` to step `to` (the whole range when `to` is below `from`). False
  // when Cancel stopped it, now or before: undoing what the work had written
  // is the caller's part.
  bool Run(const std::function<void()>& work, int from = 0, int to = -1);
  // The same with the work on a worker thread (WorkBesideWindow), this
  // window answering and moving its bar every few hundredths of a second
  // while it runs, so that the window's thread never waits on a long piece of
  // it. The work must touch no window and nothing the views draw from but the
  // voxels it changes. False when Cancel stopped it or was pressed while it
  // ran, even to its end.
  bool RunBeside(const std::function<void()>& work, int from = 0, int to = -1);
  // Whether the window has shown, and its range.
  bool Shown() const { return dialog != nullptr; }
  int Range() const { return range; }

  // Asked at every step beside the window's Cancel button; true counts as a
  // press (tests press it this way, a modal window being out of their reach).
  static std::function<bool()> pressed;

private:
  wxWindow* parent;
  wxString title, message;
  int range;
  long delayMs;
  bool cancelled = false;
  std::unique_ptr<wxStopWatch> watch;
  std::unique_ptr<wxProgressDialog> dialog;
  std::unique_ptr<CommandGate::Scoped> hold;
};
