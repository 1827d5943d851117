#pragma once
// Runs one work routine on the calling thread and on helper threads, for the
// volume measures that split their rows between threads. The routine takes
// its share itself (from a shared counter), so that any number of threads
// does the whole job: a helper that cannot be started leaves its rows to the
// others. Every started helper is joined before the call returns, also when
// the work throws on the calling thread.

#include "DetachedThread.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <new>
#include <thread>
#include <vector>

namespace measurethreads {

// Threads worth using: the cores this process may run on, at most `most`.
inline unsigned ThreadsFor(unsigned most)
{
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    cores = static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::max(1u, std::min(most, cores));
}

// Runs work() on `threads` threads in all, the calling one included; returns
// how many helpers could not be started (0 normally). The first exception a
// helper throws is thrown again here once every thread has stopped.
template <typename Work>
unsigned RunShared(unsigned threads, Work work)
{
  std::vector<std::thread> helpers;
  std::vector<std::exception_ptr> failures(threads > 0 ? threads - 1 : 0);
  JoinAllOnExit joinAll{helpers};
  unsigned notStarted = 0;
  try {
    helpers.reserve(failures.size());
  } catch (const std::bad_alloc&) {
    notStarted = static_cast<unsigned>(failures.size());
  }
  for (unsigned t = 0; notStarted == 0 && t + 1 < threads; ++t) {
    std::exception_ptr* failure = &failures[t];
    std::thread helper;
    const bool started = StartThread(
        [&work, failure] {
          try {
            work();
          } catch (...) {
            *failure = std::current_exception();
          }
        },
        &helper);
    if (!started) {
      notStarted = threads - 1 - t;
      break;
    }
    helpers.push_back(std::move(helper));
  }
  work();
  for (std::thread& t : helpers)
    t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure)
      std::rethrow_exception(failure);
  return notStarted;
}

}  // namespace measurethreads
