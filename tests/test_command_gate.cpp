// Which commands each kind of hold refuses, and that holds end as they were taken.
#include "CommandGate.h"

#include <gtest/gtest.h>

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
