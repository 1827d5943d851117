#pragma once
// The main window's side of the command gate (HandleCommandGate.cpp): what a
// command event asks for, the refusal line in the output pane, and the
// program's modal dialogs, which hold the gate while they wait.

#include "CommandGate.h"
#include "Vexalo.h"

#include <cstdint>
#include <optional>

// The one gate of the program's commands; the lock-outs, reads, image
// replacements and the program's modal dialogs hold it while they last.
CommandGate& TheCommandGate();

// True when the command may run now; else the gate's refusal is printed.
bool MayRunCommand(MyFrame& f, const CommandAsk& ask);

// Whether the menu item `id` is disabled only because its menu opened while
// the gate refused its command; it is enabled again as the gate opens.
bool DisabledForTheGate(int id);

// A toggle button or check box whose command the gate refused is shown as
// it was before the press.
void PutBackRefusedControl(const wxEvent& event);

// What a command event (a menu item or its accelerator, a drop, a button)
// asks for; nothing for other events.
std::optional<CommandAsk> CommandAskOf(const MyFrame& f, const wxEvent& event);

// What the control `id` asks for when it starts work by other means than its
// own event (a test, a script): a button of the page that holds it, named `label`.
CommandAsk ControlAsk(const MyFrame& f, int id, const std::string& label);

// Called as the main loop begins a turn. Once a step that held the gate has
// ended, the keys, clicks and wheel turns that the user made while the gate
// was held, and that queued while the window's thread worked, are discarded:
// they reach the window only after the step, when the gate no longer refuses
// them, and would act on what the step left (a label chosen, a view toggled,
// a file opened). Input made before the hold began or after it ended stays.
// The drops that queued meanwhile are refused when their files come.
void DiscardInputOfEndedSteps();

// The time the toolkit's input events are stamped with, now (milliseconds,
// wrapping): the X server's clock on an X display.
std::uint32_t InputClockNow();

// Whether a menu of the main window is open: the keys then go to the menu,
// whose refused items were disabled as it opened.
bool AMenuIsOpen();

// From then on the program's modal dialogs hold the gate, until the window goes.
void InstallCommandGate(MyFrame& f);
void RemoveCommandGate(MyFrame& f);
