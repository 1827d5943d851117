#include "WindowYield.h"

#include "CommandGateWindow.h"
#include "DetachedThread.h"

#include <glib.h>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kWorkBetweenYields = std::chrono::milliseconds(100);
// The work that may come before a long step without a yield.
constexpr auto kWorkBeforeLongStep = std::chrono::milliseconds(30);
// How long a wait for a worker lets pass between its yields.
constexpr auto kWaitBetweenYields = std::chrono::milliseconds(30);
// Only the window's own thread yields, so one clock serves every caller.
Clock::time_point lastYieldEnded{};
Clock::time_point lastTurn{};

const char kGateKey[] = "yield between steps";
const char kGateReason[] = "a command is still working";

bool IsUserInput(wxEventType type)
{
  return IsKeyInput(type) || type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP || type == wxEVT_LEFT_DCLICK ||
         type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_UP || type == wxEVT_MIDDLE_DCLICK ||
         type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_UP || type == wxEVT_RIGHT_DCLICK ||
         type == wxEVT_AUX1_DOWN || type == wxEVT_AUX1_UP || type == wxEVT_AUX1_DCLICK || type == wxEVT_AUX2_DOWN ||
         type == wxEVT_AUX2_UP || type == wxEVT_AUX2_DCLICK || type == wxEVT_MOTION || type == wxEVT_MOUSEWHEEL ||
         type == wxEVT_MAGNIFY || type == wxEVT_CONTEXT_MENU;
}

// What the application's key filter answers to a key: a key's hook event
// is shown to it as the key-down the toolkit sends once a hook was left
// unhandled, which the filter reads the menus' keys from.
int AnswerOfTheKeyFilter(wxEvent& event)
{
  if (event.GetEventType() != wxEVT_CHAR_HOOK)
    return wxTheApp->FilterEvent(event);
  wxKeyEvent down(static_cast<const wxKeyEvent&>(event));
  down.SetEventType(wxEVT_KEY_DOWN);
  return wxTheApp->FilterEvent(down);
}

bool IsModifierKey(int code)
{
  return code == WXK_SHIFT || code == WXK_ALT || code == WXK_CONTROL || code == WXK_RAW_CONTROL ||
         code == WXK_WINDOWS_LEFT || code == WXK_WINDOWS_RIGHT || code == WXK_WINDOWS_MENU;
}

// A key pressed on the main window that the key filter left to the window,
// which would have acted on it: the gate's refusal, named by the key, goes on
// the status bar as a refused command's does, so that no key is lost unsaid.
void SayKeyRefused(const wxEvent& event)
{
  if (event.GetEventType() != wxEVT_CHAR_HOOK && event.GetEventType() != wxEVT_KEY_DOWN)
    return;
  const auto& key = static_cast<const wxKeyEvent&>(event);
  auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
  auto* frame = window != nullptr ? dynamic_cast<MyFrame*>(wxGetTopLevelParent(window)) : nullptr;
  if (frame == nullptr || IsModifierKey(key.GetKeyCode()))
    return;
  const int flags = key.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL | wxMOD_SHIFT);
  CommandAsk ask;
  ask.reach = CommandReach::Key;
  ask.label = wxAcceleratorEntry(flags, key.GetKeyCode()).ToString().utf8_string();
  MayRunCommand(*frame, ask);
}

// For the life of a yield the user's input reaches no window but those of a
// progress window, whose Cancel must stay in reach; what a handler of the
// work sends itself (a command event, a paint) passes.
class InputHeldBack : public wxEventFilter {
public:
  InputHeldBack() { wxEvtHandler::AddFilter(this); }
  ~InputHeldBack() override { wxEvtHandler::RemoveFilter(this); }
  InputHeldBack(const InputHeldBack&) = delete;
  InputHeldBack& operator=(const InputHeldBack&) = delete;

  int FilterEvent(wxEvent& event) override
  {
    if (!IsUserInput(event.GetEventType()))
      return Event_Skip;
    if (auto* window = wxDynamicCast(event.GetEventObject(), wxWindow))
      if (wxDynamicCast(wxGetTopLevelParent(window), wxGenericProgressDialog) != nullptr)
        return Event_Skip;
    if (IsKeyInput(event.GetEventType()))
      return HoldBackKey(event);
    // Counted as handled, so that the toolkit's own widgets (a text field, a
    // scroll bar) do not act on it either.
    return Event_Processed;
  }
};

// The keys, menu items and drops that still arrive as commands would replace
// or edit what the work still reads: the gate refuses them.
void HoldWhile(const std::function<void()>& turn)
{
  const CommandGate::Scoped hold(TheCommandGate(), kGateKey, CommandGate::Scope::MainWindow, kGateReason);
  const InputHeldBack heldBack;
  turn();
  lastYieldEnded = Clock::now();
}

void YieldNow(bool onlyIfNeeded)
{
  HoldWhile([onlyIfNeeded] { wxTheApp->Yield(onlyIfNeeded); });
}

// A source that never fires: the main loop asks it whether it is ready at
// the start of every turn, which is all that is wanted of it.
gboolean NoteTurn(GSource*, gint* timeout)
{
  lastTurn = Clock::now();
  DiscardInputOfEndedSteps();
  *timeout = -1;
  return FALSE;
}

gboolean NeverDispatched(GSource*, GSourceFunc, gpointer)
{
  return G_SOURCE_CONTINUE;
}

GSourceFuncs turnWatch = {NoteTurn, nullptr, NeverDispatched, nullptr, nullptr, nullptr};

}  // namespace

bool IsKeyInput(wxEventType type)
{
  return type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP || type == wxEVT_CHAR || type == wxEVT_CHAR_HOOK;
}

int HoldBackKey(wxEvent& event)
{
  // An open menu takes the keys (Escape closes it, the arrows move in it):
  // they are left unhandled by every window, which the toolkit then hands
  // them on to the menu for. An item chosen is a command the gate refuses.
  if (AMenuIsOpen())
    return wxEventFilter::Event_Ignore;
  // A command's key still goes to the application's key filter, so that the
  // gate says why it does not run. A key comes first as a hook to its
  // top-level window, and as a key-down to the focused window only when the
  // hook was not handled: the hook is held back here, so the filter sees it
  // as the key-down that would have followed.
  if (wxTheApp != nullptr) {
    const int answer = AnswerOfTheKeyFilter(event);
    if (answer != wxEventFilter::Event_Skip)
      return answer;
    SayKeyRefused(event);
  }
  return wxEventFilter::Event_Processed;
}

void WatchEventLoopTurns()
{
  static bool watching = false;
  if (watching)
    return;
  watching = true;
  GSource* source = g_source_new(&turnWatch, sizeof(GSource));
  // Ahead of the toolkit's events, so that a turn that hands them out has
  // first discarded those that queued during a step.
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void YieldBetweenSteps(bool onlyIfNeeded)
{
  if (MainLoopWaits())
    YieldNow(onlyIfNeeded);
}

void YieldBeforeLongStep()
{
  if (wxTheApp == nullptr || !wxIsMainThread())
    return;
  WatchEventLoopTurns();
  if (Clock::now() - std::max(lastYieldEnded, lastTurn) >= kWorkBeforeLongStep)
    YieldNow(true);
}

void WorkBesideWindow(const std::function<void()>& work, const std::function<void()>& meanwhile)
{
  if (wxTheApp == nullptr || !wxIsMainThread()) {
    work();
    return;
  }
  std::exception_ptr failure;
  const auto caught = [&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  {
    const CommandGate::Scoped hold(TheCommandGate(), kGateKey, CommandGate::Scope::MainWindow, kGateReason);
    RunBeside(caught,
              [&] {
                YieldNow(true);
                if (meanwhile)
                  meanwhile();
              },
              kWaitBetweenYields);
  }
  if (failure)
    std::rethrow_exception(failure);
}

void YieldThrough(const std::function<void()>& turn)
{
  if (wxTheApp == nullptr || !wxIsMainThread()) {
    turn();
    return;
  }
  HoldWhile(turn);
}

bool MainLoopWaits()
{
  if (wxTheApp == nullptr || !wxIsMainThread())
    return false;
  WatchEventLoopTurns();
  return Clock::now() - std::max(lastYieldEnded, lastTurn) >= kWorkBetweenYields;
}

