#pragma once
// Work handed over from any thread and done one piece at a time, in the order
// given, on a single worker thread: against a slow server the pieces wait in
// line instead of each holding a thread and a connection of its own. The line
// is bounded; a piece that finds it full is refused, not queued. The worker
// thread exists only while there is work; dropping the owner drops the pieces
// still waiting and lets the one under way finish on its own.

#include "DetachedThread.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class SerialWorker {
public:
  explicit SerialWorker(std::size_t maxWaiting) : state(std::make_shared<State>()) { state->maxWaiting = maxWaiting; }
  ~SerialWorker()
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->closed = true;
    state->waiting.clear();
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Any thread; never waits for a piece to run. False, with the reason in
  // `why`, when the line is full or no worker thread could be started.
  bool Add(std::function<void()> work, std::string* why = nullptr)
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->waiting.size() >= state->maxWaiting) {
      if (why != nullptr)
        *why = std::to_string(state->waiting.size()) + " earlier ones are still waiting";
      return false;
    }
    const unsigned long long ticket = ++state->lastTicket;
    state->waiting.push_back({ticket, std::move(work)});
    if (state->working)
      return true;
    state->working = true;
    lock.unlock();
    if (StartDetachedThread([state = state]() { Drain(*state); }, why))
      return true;
    // Only this piece is refused: pieces that others added meanwhile were
    // told they are queued, and the next start takes them in order.
    lock.lock();
    state->working = false;
    for (auto piece = state->waiting.begin(); piece != state->waiting.end(); ++piece)
      if (piece->first == ticket) {
        state->waiting.erase(piece);
        break;
      }
    return false;
  }

  // Pieces queued and not yet begun.
  std::size_t Waiting() const
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->waiting.size();
  }

private:
  struct State {
    mutable std::mutex mutex;
    std::deque<std::pair<unsigned long long, std::function<void()>>> waiting;  // (ticket, piece)
    unsigned long long lastTicket = 0;
    std::size_t maxWaiting = 0;
    bool working = false;  // a worker thread is draining the line
    bool closed = false;   // the owner has gone
  };

  static void Drain(State& s)
  {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.waiting.empty() || s.closed) {
          s.working = false;
          return;
        }
        work = std::move(s.waiting.front().second);
        s.waiting.pop_front();
      }
      try {
        work();
      } catch (...) {
        // A piece that fails is its own loss; the line goes on.
      }
    }
  }

  std::shared_ptr<State> state;
};
