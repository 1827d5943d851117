#include "DetachedThread.h"

#include "MeasureThreads.h"

#include <itkMultiThreaderBase.h>
#include <itkThreadPool.h>
#include <vtkSMPTools.h>

#include <cstdlib>
#include <future>
#include <limits>

void FitToolkitThreadsToAllowedCores()
{
  const unsigned allowed = measurethreads::ThreadsFor(std::numeric_limits<unsigned>::max());
  const bool userSet =
      std::getenv("ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS") != nullptr || std::getenv("ITK_NUMBER_OF_THREADS") != nullptr;
  if (!userSet && allowed < itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads())
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(allowed);
  if (allowed < std::thread::hardware_concurrency())
    vtkSMPTools::Initialize(static_cast<int>(allowed));
}

void LowerToolkitPoolPriority()
{
  // One job per thread, each held until all have begun: no thread can take
  // a second job, so every thread of the pool runs exactly one. Should one
  // thread be busy elsewhere, the others stop waiting after a while rather
  // than hold the pool; the call still returns only once every job has run,
  // since each job uses what this frame holds.
  std::mutex lock;
  std::condition_variable allBegun;
  std::size_t begun = 0, queued = 0;
  bool allQueued = false;
  std::vector<std::future<void>> jobs;
  try {
    const itk::ThreadPool::Pointer pool = itk::ThreadPool::GetInstance();
    const auto threads = static_cast<std::size_t>(pool->GetMaximumNumberOfThreads());
    jobs.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      jobs.push_back(pool->AddWork([&] {
        LowerThisThreadsPriority();
        std::unique_lock<std::mutex> hold(lock);
        ++begun;
        allBegun.notify_all();
        allBegun.wait_for(hold, std::chrono::seconds(5), [&] { return allQueued && begun == queued; });
      }));
      const std::lock_guard<std::mutex> hold(lock);
      ++queued;
    }
  } catch (const std::exception&) {
    // No pool or no memory for a job: the threads there are keep their priority.
  }
  {
    const std::lock_guard<std::mutex> hold(lock);
    allQueued = true;
  }
  allBegun.notify_all();
  for (std::future<void>& job : jobs)
    job.wait();
}
