#pragma once

// Long work on the window's thread yields between its steps, so that the
// window repaints and the output pane shows its lines while no command can
// start. Each wxSafeYield disables every window and enables it again, and the
// toolkit then restyles and redraws the whole main window, the four views
// included: a tenth of a second or more per call on a software renderer. Steps
// that come faster than that yield only when a fifth of a second of work has
// passed since the last such yield ended or the main loop last turned (work
// shorter than that never yields); nothing happens without a running
// application.
void YieldBetweenSteps(bool onlyIfNeeded = false);

// Times every turn of the main loop from now on, so that work that began a
// moment ago does not yield at once; the application starts it, and the first
// yield does if nothing has.
void WatchEventLoopTurns();

// For work that keeps every window disabled for its whole run (the work of a
// progress window): whether a tenth of a second has passed since the main
// loop last turned, and the yield that then lets the window's events through
// without disabling and enabling the windows again. The yield holds the
// command gate, as above.
bool MainLoopWaits();
void YieldWithWindowsDisabled();
