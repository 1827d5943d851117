/*
 * Keeps a list of keyed holds and refuses the commands that they cover, naming the latest covering
 * hold as the reason. The first main-window hold opens a time span and the release of the last one
 * closes it, calls whenOpened and then hands on the work that WhenOpen put aside. Input stamps are
 * compared with those spans, while drops that queued during a step are refused by a count that
 * Admit uses up. Holds of the StackReaders scope refuse commands but neither open a span nor delay
 * work.
 */
#include "CommandGate.h"

#include <algorithm>

namespace {

// The pages whose controls start work on the stack, or change what it shows.
bool StackPage(const std::string& page)
{
  static const char* const pages[] = {"histology", "tiling", "process", "segment", "register", "measure"};
  return std::any_of(std::begin(pages), std::end(pages), [&](const char* p) { return page == p; });
}

}  // namespace

void CommandGate::Hold(const std::string& key, Scope scope, const std::string& reason)
{
  if (Held(key))
    return;
  const bool wasHeld = HeldForMainWindow();
  holds.push_back({key, scope, reason});
  // Overlapping main-window holds share one span: if A begins, B begins, A ends and B ends, it
  // runs from A's start to B's end.
  if (!wasHeld && HeldForMainWindow() && inputClock)
    heldSpans.push_back({inputClock(), 0, false});
}

void CommandGate::Release(const std::string& key)
{
  const bool wasHeld = HeldForMainWindow();
  holds.erase(std::remove_if(holds.begin(), holds.end(), [&](const HoldEntry& h) { return h.key == key; }),
              holds.end());
  // Goes on only when this call removed the last main-window hold; an unknown key or a remaining
  // hold ends here.
  if (!wasHeld || HeldForMainWindow())
    return;
  if (!heldSpans.empty() && !heldSpans.back().ended) {
    heldSpans.back().to = inputClock ? inputClock() : heldSpans.back().from;
    heldSpans.back().ended = true;
  }
  // The span is closed first, so that the callback can already ask ArrivedWhileHeld about it.
  // Waiting work comes last, and stays queued if the callback takes a new main-window hold.
  if (whenOpened)
    whenOpened();
  HandOverWaiting();
}

void CommandGate::WhenOpen(std::function<void()> work)
{
  // Even with the gate open, new work queues behind older work, which keeps the order of arrival.
  if (!HeldForMainWindow() && waiting.empty()) {
    work();
    return;
  }
  waiting.push_back(std::move(work));
  if (!HeldForMainWindow())
    HandOverWaiting();
}

void CommandGate::HandOverWaiting()
{
  if (waiting.empty() || handedOver)
    return;
  if (!later) {
    RunWaiting();
    return;
  }
  handedOver = true;
  // The queued call uses this gate, which must still exist when the call runs.
  later([this] { RunWaiting(); });
}

void CommandGate::RunWaiting()
{
  // Cleared before the loop, so that if a new hold stops it, the release of that hold can queue
  // another run.
  handedOver = false;
  // A hold taken by one piece of work (its question) keeps the rest waiting
  // until it ends.
  while (!waiting.empty() && !HeldForMainWindow()) {
    // Taken off the queue before it runs, because the work may itself call WhenOpen or release a
    // hold and so enter this loop again.
    std::function<void()> work = std::move(waiting.front());
    waiting.pop_front();
    work();
  }
}

bool CommandGate::ArrivedWhileHeld(std::uint32_t time) const
{
  // Differences of the wrapping clock, so that a span across its wrap counts.
  const auto notBefore = [](std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) >= 0; };
  // A span from 0xFFFFFFF0 holds the time 0x00000010, since the wrapped difference is 32. This
  // works for distances below 2^31 milliseconds, about 24 days. A span still open has no upper
  // end.
  return std::any_of(heldSpans.begin(), heldSpans.end(), [&](const Span& span) {
    return notBefore(time, span.from) && (!span.ended || notBefore(span.to, time));
  });
}

void CommandGate::ForgetHeldSpans()
{
  // A span still under way goes on.
  heldSpans.erase(std::remove_if(heldSpans.begin(), heldSpans.end(), [](const Span& span) { return span.ended; }),
                  heldSpans.end());
}

bool CommandGate::Held(const std::string& key) const
{
  return std::any_of(holds.begin(), holds.end(), [&](const HoldEntry& h) { return h.key == key; });
}

bool CommandGate::HeldForMainWindow() const
{
  return std::any_of(holds.begin(), holds.end(), [](const HoldEntry& h) { return h.scope == Scope::MainWindow; });
}

bool CommandGate::Covers(Scope scope, const CommandAsk& ask)
{
  if (!ask.fromMainWindow)
    return false;
  switch (scope) {
  // The status bar's own controls (the Cancel of a read) stay free.
  case Scope::MainWindow: return ask.page != "status";
  case Scope::StackReaders:
    return ask.reach == CommandReach::Drop || ask.reach == CommandReach::CommandLine || ask.menuTitle == "File" ||
           ask.menuTitle == "Edit" || StackPage(ask.page);
  }
  return false;
}

std::string CommandGate::Refusal(const CommandAsk& ask) const
{
  // The latest hold is the one the user last saw begin.
  for (auto h = holds.rbegin(); h != holds.rend(); ++h)
    if (Covers(h->scope, ask))
      return (ask.label.empty() ? std::string("The command") : "\"" + ask.label + "\"") + " is refused while " +
             h->reason + ".";
  return {};
}

void CommandGate::RefuseQueuedDrops(int count, Clock::time_point now)
{
  queuedDrops = count;
  dropsLapse = now + kQueuedDropsLapse;
}

bool CommandGate::DropsQueued(Clock::time_point now) const
{
  // A lapsed count is not reset; the time alone makes it void.
  return queuedDrops > 0 && now < dropsLapse;
}

std::string CommandGate::Admit(const CommandAsk& ask, Clock::time_point now)
{
  std::string refusal = Refusal(ask);
  // A drop that a hold already refuses does not use up the count. Asking is therefore not
  // repeatable: with a count of 2, two calls for drops are refused and the third passes.
  if (refusal.empty() && ask.reach == CommandReach::Drop && ask.fromMainWindow && DropsQueued(now)) {
    --queuedDrops;
    refusal = (ask.label.empty() ? std::string("The drop") : "\"" + ask.label + "\"") +
              " is refused: it came while a command was still working.";
  }
  return refusal;
}

// Only the object that found the key free owns the hold, so an inner Scoped with the same key
// leaves the outer one's hold in place when it ends. The test reads the member key, as the
// parameter has been moved from; key must stay declared before owner.
CommandGate::Scoped::Scoped(CommandGate& gate, std::string key, Scope scope, const std::string& reason)
    : gate(gate), key(std::move(key)), owner(!gate.Held(this->key))
{
  if (owner)
    gate.Hold(this->key, scope, reason);
}

CommandGate::Scoped::~Scoped()
{
  if (owner)
    gate.Release(key);
}
