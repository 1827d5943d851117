#pragma once
// Every thread of the program starts here, so that a refusal never escapes:
// the system may decline a new thread (too many threads, no memory for a
// stack), and an exception from std::thread must not cross an event handler
// or an audio callback, where it would end the process. A start that is
// refused leaves nothing behind: the work has not run, and the caller's
// flags are its to put back.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// While this is set and returns true, every start is refused as the system
// refuses one; tests stand in for a system at its limit with it.
inline std::function<bool()>& ThreadStartRefusal()
{
  static std::function<bool()> refusal;
  return refusal;
}

// How far below the window's thread every started thread runs. On a machine
// of few cores the workers (and the threads they start, which inherit it)
// would otherwise take the window's share while it waits for them, and the
// window would repaint late; the workers still get every core left idle.
constexpr int kWorkerNiceness = 5;

// Only this thread's own niceness changes (on Linux a thread id names one
// thread). A refusal leaves the thread at its priority, which is harmless.
inline void LowerThisThreadsPriority() noexcept
{
  const auto self = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno == 0 && now < kWorkerNiceness)
    setpriority(PRIO_PROCESS, self, kWorkerNiceness);
}

// The toolkit's shared pool of threads (ITK's, which its filters split their
// work over) is started by whichever thread first uses it, and its threads
// keep that thread's priority: made by the window's thread, they would take
// the window's share as no worker may. This makes the pool now if it is not
// made yet and lowers each of its threads as StartThread lowers its threads.
// The application calls it once at start, before any filter runs; a thread
// the pool adds later keeps the priority of the thread that adds it.
void LowerToolkitPoolPriority();

// The toolkits size their shared pools by the machine's cores, not by those
// this process may run on (a container's share, a taskset): on two allowed
// cores of a large machine, every filter would then split its work over as
// many threads as the machine has, which take turns on the two. This sizes
// the toolkit's pool (ITK's) and the mesh library's (VTK's) by the allowed
// cores, unless the user set ITK's own thread-count variable, and leaves them
// be where the allowed cores are all the machine has. Called once at start,
// before either pool is made.
void FitToolkitThreadsToAllowedCores();

// Runs work on a new thread, held in `into` (which must hold none), or
// detached when `into` is null. False when no thread could be started; `why`
// then holds the system's reason.
inline bool StartThread(std::function<void()> work, std::thread* into, std::string* why = nullptr) noexcept
{
  try {
    if (ThreadStartRefusal() && ThreadStartRefusal()())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread started([work = std::move(work)] {
      LowerThisThreadsPriority();
      work();
    });
    if (into != nullptr)
      *into = std::move(started);
    else
      started.detach();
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

inline bool StartDetachedThread(std::function<void()> work, std::string* why = nullptr) noexcept
{
  return StartThread(std::move(work), nullptr, why);
}

// Joins every joinable thread of `threads` when it goes out of scope, whatever
// leaves the scope: a joinable thread left behind would end the program.
struct JoinAllOnExit {
  std::vector<std::thread>& threads;
  ~JoinAllOnExit()
  {
    for (std::thread& t : threads)
      if (t.joinable())
        t.join();
  }
};

// Runs `work` on a new thread while this thread waits for it, calling
// `meanwhile` (when set) each time `period` passes before the work has ended.
// When the system refuses the thread, the work runs here and `meanwhile` is
// not called; false then. Whatever `meanwhile` throws, the worker ends before
// it leaves; `work` must not throw.
inline bool RunBeside(const std::function<void()>& work, const std::function<void()>& meanwhile,
                      std::chrono::milliseconds period)
{
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
  std::vector<std::thread> worker(1);
  const bool started = StartThread(
      [&] {
        work();
        const std::lock_guard<std::mutex> hold(lock);
        finished = true;
        ended.notify_one();
      },
      &worker.front());
  if (!started) {
    work();
    return false;
  }
  const JoinAllOnExit joinAll{worker};
  for (;;) {
    {
      std::unique_lock<std::mutex> wait(lock);
      if (ended.wait_for(wait, period, [&] { return finished; }))
        break;
    }
    if (meanwhile)
      meanwhile();
  }
  return true;
}

// Runs work(0) .. work(count - 1) on up to `threads` threads (at least one:
// this one), each number once. A thread the system refuses leaves its share
// to the threads that run. The first that throws stops the numbers not yet
// begun; once all have stopped, the error of the lowest number that failed
// is thrown.
inline void ForEachOnThreads(size_t count, unsigned threads, const std::function<void(size_t)>& work)
{
  std::atomic<size_t> next{0};
  std::mutex failureLock;
  size_t failedAt = count;
  std::exception_ptr failure;
  auto run = [&] {
    for (size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failureLock);
        if (i < failedAt) {
          failedAt = i;
          failure = std::current_exception();
        }
        next = count;
      }
    }
  };
  std::vector<std::thread> pool;
  {
    const JoinAllOnExit joinAll{pool};
    try {
      const size_t helpers = threads > 1 ? std::min<size_t>(threads, count) - 1 : 0;
      pool.reserve(helpers);
      for (size_t t = 0; t < helpers; ++t) {
        pool.emplace_back();
        if (!StartThread(run, &pool.back())) {
          pool.pop_back();
          break;
        }
      }
    } catch (const std::bad_alloc&) {
    }
    run();
  }
  if (failure)
    std::rethrow_exception(failure);
}
