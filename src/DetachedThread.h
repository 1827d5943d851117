#pragma once
// Starting a detached worker thread without letting a refusal escape: the
// system may decline a new thread (too many threads, no memory for a stack),
// and an exception from std::thread must not cross an event handler or an
// audio callback, where it would end the process.

#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <thread>

// Runs work on a new detached thread. False when no thread could be started;
// why then holds the system's reason, and work has not run.
inline bool StartDetachedThread(std::function<void()> work, std::string* why = nullptr) noexcept
{
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error& e) {
    if (why != nullptr)
      *why = e.what();
  } catch (const std::bad_alloc&) {
    if (why != nullptr)
      *why = "out of memory";
  }
  return false;
}
