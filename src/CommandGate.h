// The one place that decides whether a command may run now. Whatever brings a
// command (a menu, its accelerator, the application's key filter, a drop, a
// button, the command line) asks here first; the states that forbid commands
// (a pass or read that holds what it reads, a modal dialog of the program, an
// image being replaced) hold the gate while they last. A refused command gets
// one line that says why.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// What brings a command to the main window.
enum class CommandReach { Menu, Key, Drop, Button, CommandLine };

// One command that asks to run.
struct CommandAsk {
  CommandReach reach = CommandReach::Menu;
  int id = -1;
  std::string label;      // what the refusal names ("Open Image", a file name)
  std::string menuTitle;  // the top menu that holds the command, or ""
  std::string page;       // the settings page whose control sent it, or ""
  bool fromMainWindow = true;  // false: it comes from a dialog or tool window of its own
};

class CommandGate {
public:
  // Which commands a hold refuses.
  enum class Scope {
    // Every command of the main window; the dialog's or tool window's own, and
    // the status bar's Cancel, stay free.
    MainWindow,
    // The commands that read, replace or edit the histology stack: File and
    // Edit, drops, the command line and the controls of the locked pages.
    StackReaders,
  };

  // Holds the gate under this key until Release(key); holding a held key again
  // changes nothing.
  void Hold(const std::string& key, Scope scope, const std::string& reason);
  void Release(const std::string& key);
  bool Held(const std::string& key) const;
  bool HeldForMainWindow() const;
  // False when nothing holds the gate: then no command is refused.
  bool AnyHeld() const { return !holds.empty(); }

  // Empty when the command may run now; else the line that says why not.
  std::string Refusal(const CommandAsk& ask) const;

  // Called each time the last hold that refuses the main window's commands
  // ends: what the user pressed meanwhile waits in the toolkit's queue and is
  // to be discarded before the window takes input again.
  std::function<void()> whenOpened;

  // The clock of the toolkit's input events (milliseconds, wrapping), read as
  // the gate closes for the main window and as it opens again. Input that the
  // user made between the two arrived while commands were refused and is
  // discarded; what was pressed before the hold began, or after it ended,
  // is the user's next command and stays. Without a clock nothing is timed.
  std::function<std::uint32_t()> inputClock;
  // Whether input stamped `time` came while the gate was held for the main
  // window, in a span since ForgetHeldSpans (the ends count as within).
  bool ArrivedWhileHeld(std::uint32_t time) const;
  // Once the input of the spans so far has been looked at.
  void ForgetHeldSpans();

  // Work that changes the image set, the mask, the meshes or what the views
  // show and comes by another door than a command (a timer, a server's
  // reply, a worker's end, a queued call): it runs now while nothing holds
  // the gate for the main window, else it waits, in order, until the last
  // such hold has ended. What it was asked for may have changed meanwhile:
  // the work checks that again when it runs.
  void WhenOpen(std::function<void()> work);
  // How the waiting work is handed to the loop once the gate opens (the
  // window's queued calls); without it the work runs at the release itself.
  std::function<void(std::function<void()>)> later;
  std::size_t WorkWaiting() const { return waiting.size(); }

  // The drops that queued while the window's thread worked through a step
  // and whose files come only after it: as many drops are refused then,
  // which replaces the count of an earlier step. A drop's files come at
  // once after its start; a start that became no file drop (text, or a
  // drop on a text field) would refuse a later drop of the user's, so the
  // count lapses after a moment.
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQueuedDropsLapse{2000};
  void RefuseQueuedDrops(int count, Clock::time_point now = Clock::now());
  bool DropsQueued(Clock::time_point now = Clock::now()) const;
  // Refusal, and for a drop that queued during a step, which it uses up.
  std::string Admit(const CommandAsk& ask, Clock::time_point now = Clock::now());

  // A hold for the life of a scope.
  class Scoped {
  public:
    Scoped(CommandGate& gate, std::string key, Scope scope, const std::string& reason);
    ~Scoped();
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

  private:
    CommandGate& gate;
    std::string key;
    bool owner;
  };

private:
  struct HoldEntry {
    std::string key;
    Scope scope;
    std::string reason;
  };
  static bool Covers(Scope scope, const CommandAsk& ask);
  void HandOverWaiting();
  void RunWaiting();
  std::vector<HoldEntry> holds;
  struct Span {
    std::uint32_t from = 0, to = 0;
    bool ended = false;
  };
  std::vector<Span> heldSpans;
  int queuedDrops = 0;
  Clock::time_point dropsLapse{};
  std::deque<std::function<void()>> waiting;
  bool handedOver = false;  // a run of the waiting work is queued already
};
