#include "FreedMemory.h"

#include <itkThreadPool.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

// Above the size from which a free makes the allocator trim the end of its
// arena (64 KiB), below the program's threshold for blocks straight from the
// system (AllocatorSettings.h), so that it comes from the thread's arena.
constexpr std::size_t kTrimmingBlock = std::size_t(1) << 20;

void FreeOneLargeBlock()
{
  if (void* block = std::malloc(kTrimmingBlock)) {
    static_cast<volatile unsigned char*>(block)[0] = 0;
    std::free(block);
  }
}

}  // namespace

void GiveBackFreedMemory()
{
  malloc_trim(0);
  FreeOneLargeBlock();
  // One job for each pool thread; each job waits (a moment at most) until
  // every job has begun, so that no thread takes two and every one takes one.
  const auto pool = itk::ThreadPool::GetInstance();
  const unsigned threads = pool->GetMaximumNumberOfThreads();
  std::atomic<unsigned> begun{0};
  std::vector<std::future<void>> jobs;
  jobs.reserve(threads);
  for (unsigned k = 0; k < threads; ++k)
    jobs.push_back(pool->AddWork([&begun, threads] {
      ++begun;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (begun.load() < threads && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      FreeOneLargeBlock();
    }));
  for (auto& job : jobs)
    job.wait();
}
