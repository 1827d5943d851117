// Which commands each kind of hold refuses, and that holds end as they were taken.
#include "CommandGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

CommandAsk Ask(CommandReach reach, const std::string& menuTitle, const std::string& page, bool mainWindow = true)
{
  CommandAsk ask;
  ask.reach = reach;
  ask.label = "X";
  ask.menuTitle = menuTitle;
  ask.page = page;
  ask.fromMainWindow = mainWindow;
  return ask;
}

}  // namespace

TEST(CommandGate, EachHoldRefusesWhatItCoversAndSaysWhy)
{
  const struct {
    CommandAsk ask;
    bool refusedByStack, refusedByDialog;
  } cases[] = {
      {Ask(CommandReach::Menu, "File", ""), true, true},
      {Ask(CommandReach::Key, "Edit", ""), true, true},
      {Ask(CommandReach::Menu, "View", ""), false, true},
      {Ask(CommandReach::Drop, "", ""), true, true},
      {Ask(CommandReach::CommandLine, "", ""), true, true},
      {Ask(CommandReach::Button, "", "histology"), true, true},
      // The tiling page's buttons reload sections into the stack too.
      {Ask(CommandReach::Button, "", "tiling"), true, true},
      {Ask(CommandReach::Button, "", "view"), false, true},
      // The Cancel of a read in the status bar, and a dialog's own buttons.
      {Ask(CommandReach::Button, "", "status"), false, false},
      {Ask(CommandReach::Button, "", "", false), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ask.menuTitle + "/" + c.ask.page);
    // Without a hold nothing is refused, so the event filter need not ask.
    CommandGate gate;
    EXPECT_FALSE(gate.AnyHeld());
    EXPECT_EQ(gate.Refusal(c.ask), "");
    gate.Hold("stack", CommandGate::Scope::StackReaders, "a pass runs");
    EXPECT_TRUE(gate.AnyHeld());
    EXPECT_EQ(gate.Refusal(c.ask), c.refusedByStack ? "\"X\" is refused while a pass runs." : "");
    gate.Release("stack");
    {
      const CommandGate::Scoped dialog(gate, "dialog", CommandGate::Scope::MainWindow, "a dialog waits");
      EXPECT_TRUE(gate.AnyHeld());
      EXPECT_EQ(gate.Refusal(c.ask), c.refusedByDialog ? "\"X\" is refused while a dialog waits." : "");
    }
    EXPECT_FALSE(gate.AnyHeld());
    EXPECT_EQ(gate.Refusal(c.ask), "");
  }
}

TEST(CommandGate, AHoldTakenTwiceOrNestedEndsOnceWithItsOwner)
{
  CommandGate gate;
  gate.Hold("stack", CommandGate::Scope::StackReaders, "a pass runs");
  gate.Hold("stack", CommandGate::Scope::StackReaders, "a pass runs");
  gate.Release("stack");
  EXPECT_FALSE(gate.Held("stack"));
  {
    const CommandGate::Scoped outer(gate, "replace", CommandGate::Scope::MainWindow, "an image is replaced");
    {
      // A replacement within a replacement leaves the outer one's hold.
      const CommandGate::Scoped inner(gate, "replace", CommandGate::Scope::MainWindow, "an image is replaced");
    }
    EXPECT_TRUE(gate.HeldForMainWindow());
  }
  EXPECT_FALSE(gate.HeldForMainWindow());
  // The latest hold is the one named.
  gate.Hold("stack", CommandGate::Scope::StackReaders, "a pass runs");
  gate.Hold("dialog", CommandGate::Scope::MainWindow, "a dialog waits");
  EXPECT_EQ(gate.Refusal(Ask(CommandReach::Menu, "File", "")), "\"X\" is refused while a dialog waits.");
}

// The gate tells once that it has opened to the main window's commands: when
// the last hold that refused them ends, not when an inner one or a hold of
// the stack's readers does.
TEST(CommandGate, ItTellsItOpenedWhenTheLastMainWindowHoldEnds)
{
  CommandGate gate;
  int opened = 0;
  gate.whenOpened = [&opened] { ++opened; };
  gate.Hold("stack", CommandGate::Scope::StackReaders, "a pass runs");
  gate.Hold("dialog", CommandGate::Scope::MainWindow, "a dialog waits");
  {
    const CommandGate::Scoped progress(gate, "progress", CommandGate::Scope::MainWindow, "a command works");
  }
  EXPECT_EQ(opened, 0);
  gate.Release("dialog");
  EXPECT_EQ(opened, 1);
  gate.Release("stack");
  gate.Release("dialog");
  EXPECT_EQ(opened, 1);
  {
    const CommandGate::Scoped progress(gate, "progress", CommandGate::Scope::MainWindow, "a command works");
  }
  EXPECT_EQ(opened, 2);
}

// A drop that queued while a step worked is refused once its files come,
// each such drop once; other commands and a dialog's own drops are let be,
// and a later step's count replaces an earlier one's.
TEST(CommandGate, DropsThatQueuedDuringAStepAreRefusedOnceEach)
{
  CommandGate gate;
  gate.RefuseQueuedDrops(2);
  EXPECT_EQ(gate.Admit(Ask(CommandReach::Menu, "File", "")), "");
  EXPECT_EQ(gate.Admit(Ask(CommandReach::Drop, "", "", false)), "");
  EXPECT_EQ(gate.Admit(Ask(CommandReach::Drop, "", "")), "\"X\" is refused: it came while a command was still working.");
  EXPECT_TRUE(gate.DropsQueued());
  EXPECT_NE(gate.Admit(Ask(CommandReach::Drop, "", "")), "");
  EXPECT_FALSE(gate.DropsQueued());
  EXPECT_EQ(gate.Admit(Ask(CommandReach::Drop, "", "")), "");
  gate.RefuseQueuedDrops(3);
  gate.RefuseQueuedDrops(0);
  EXPECT_EQ(gate.Admit(Ask(CommandReach::Drop, "", "")), "");
  // A hold's refusal comes first and leaves the queued drop for later.
  gate.RefuseQueuedDrops(1);
  gate.Hold("dialog", CommandGate::Scope::MainWindow, "a dialog waits");
  EXPECT_EQ(gate.Admit(Ask(CommandReach::Drop, "", "")), "\"X\" is refused while a dialog waits.");
  gate.Release("dialog");
  EXPECT_NE(gate.Admit(Ask(CommandReach::Drop, "", "")), "");
}

// A drop start that became no file drop (dragged text, a drop on a text
// field) does not refuse the user's next drop for good: the count lapses a
// moment after the step, while a drop whose files come at once is refused.
TEST(CommandGate, ADropStartThatBecameNoDropLapses)
{
  using namespace std::chrono_literals;
  CommandGate gate;
  const CommandGate::Clock::time_point ended{};
  gate.RefuseQueuedDrops(1, ended);
  EXPECT_TRUE(gate.DropsQueued(ended + 100ms));
  EXPECT_FALSE(gate.DropsQueued(ended + CommandGate::kQueuedDropsLapse));
  EXPECT_EQ(gate.Admit(Ask(CommandReach::Drop, "", ""), ended + 1min), "");
  gate.RefuseQueuedDrops(1, ended);
  EXPECT_NE(gate.Admit(Ask(CommandReach::Drop, "", ""), ended + 100ms), "");
  EXPECT_EQ(gate.Admit(Ask(CommandReach::Drop, "", ""), ended + 200ms), "");
}

// Work that comes by another door than a command waits while a hold refuses
// the main window's commands, and runs in the order it came once the last
// such hold ends; a hold of the stack's readers does not hold it. A hold
// taken by one piece of waiting work (its question) keeps the pieces after
// it waiting until it ends. With `later` set, the waiting work is handed to
// it and runs only when it is called, and only while the gate is open then.
TEST(CommandGate, WorkByOtherDoorsWaitsForTheGateAndKeepsItsOrder)
{
  CommandGate gate;
  std::vector<int> ran;
  gate.WhenOpen([&] { ran.push_back(0); });
  EXPECT_EQ(ran, (std::vector<int>{0}));
  gate.Hold("stack", CommandGate::Scope::StackReaders, "a pass runs");
  gate.WhenOpen([&] { ran.push_back(1); });
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
  gate.Hold("step", CommandGate::Scope::MainWindow, "a command works");
  gate.Hold("dialog", CommandGate::Scope::MainWindow, "a dialog waits");
  gate.WhenOpen([&] {
    ran.push_back(2);
    gate.Hold("question", CommandGate::Scope::MainWindow, "a question waits");
  });
  gate.WhenOpen([&] { ran.push_back(3); });
  gate.Release("dialog");
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
  EXPECT_EQ(gate.WorkWaiting(), 2u);
  gate.Release("step");
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  // Nothing overtakes what waits.
  gate.Release("stack");
  gate.WhenOpen([&] { ran.push_back(4); });
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  gate.Release("question");
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(gate.WorkWaiting(), 0u);

  std::vector<std::function<void()>> handedOver;
  gate.later = [&](std::function<void()> run) { handedOver.push_back(std::move(run)); };
  gate.Hold("step", CommandGate::Scope::MainWindow, "a command works");
  gate.WhenOpen([&] { ran.push_back(5); });
  gate.Release("step");
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(ran.back(), 4);
  // Held again before the loop got to it: it waits for that hold too.
  gate.Hold("step", CommandGate::Scope::MainWindow, "a command works");
  handedOver[0]();
  EXPECT_EQ(ran.back(), 4);
  gate.Release("step");
  ASSERT_EQ(handedOver.size(), 2u);
  handedOver[1]();
  EXPECT_EQ(ran.back(), 5);
}

// The gate times its holds for the main window on the input clock: a press
// stamped within a hold arrived while commands were refused, one stamped
// before the hold began or after it ended did not. Holds that only refuse the
// stack's readers, and holds nested in a held gate, make no span of their
// own; the clock's wrap falls inside a span as any other time.
TEST(CommandGate, OnlyInputThatArrivedWhileTheGateWasHeldCountsAsSo)
{
  std::uint32_t now = 0;
  CommandGate gate;
  gate.inputClock = [&now] { return now; };
  const auto hold = [&](std::uint32_t from, std::uint32_t to) {
    now = from;
    gate.Hold("step", CommandGate::Scope::MainWindow, "a command works");
    now = from + (to - from) / 2;
    gate.Hold("yield", CommandGate::Scope::MainWindow, "a command works");
    gate.Release("yield");
    now = to;
    gate.Release("step");
  };
  hold(1000, 2000);
  now = 2500;
  gate.Hold("stack", CommandGate::Scope::StackReaders, "a pass runs");
  now = 2800;
  gate.Release("stack");
  hold(3000, 3100);
  hold(0xFFFFFF00u, 0x100u);
  const struct {
    std::uint32_t time;
    bool whileHeld;
  } presses[] = {
      {999, false},         {1000, true},         {1500, true}, {2000, true},    {2001, false},
      {2600, false},        {3050, true},         {3101, false}, {0xFFFFFEFFu, false},
      {0xFFFFFFFFu, true},  {0, true},            {0x100u, true}, {0x101u, false},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(press.time);
    EXPECT_EQ(gate.ArrivedWhileHeld(press.time), press.whileHeld);
  }
  // A span still under way holds everything from its start; forgetting the
  // spans that ended keeps it.
  now = 5000;
  gate.Hold("step", CommandGate::Scope::MainWindow, "a command works");
  gate.ForgetHeldSpans();
  EXPECT_FALSE(gate.ArrivedWhileHeld(1500));
  EXPECT_FALSE(gate.ArrivedWhileHeld(4999));
  EXPECT_TRUE(gate.ArrivedWhileHeld(5000));
  EXPECT_TRUE(gate.ArrivedWhileHeld(90000));
  now = 6000;
  gate.Release("step");
  EXPECT_FALSE(gate.ArrivedWhileHeld(6001));
  gate.ForgetHeldSpans();
  EXPECT_FALSE(gate.ArrivedWhileHeld(5500));
}
