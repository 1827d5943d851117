#include "DetachedThread.h"

#include <gtest/gtest.h>

#include <itkMultiThreaderBase.h>
#include <itkPoolMultiThreader.h>
#include <itkThreadPool.h>
#include <vtkSMPTools.h>

#include <sched.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace {

int NicenessOfThisThread()
{
  errno = 0;
  const int niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  return errno == 0 ? niceness : -100;
}

// A started thread yields the cores to the thread that started it, and so do
// the threads it starts in turn; the starting thread keeps its own priority.
TEST(ThreadStart, StartedThreadsRunBelowTheThreadThatStartsThem)
{
  const int starter = NicenessOfThisThread();
  ASSERT_NE(starter, -100);
  // Five steps down from the usual priority of 0, never above where the starter already is.
  const int expected = starter < 5 ? 5 : starter;
  int worker = -100, grandchild = -100;
  std::thread held;
  ASSERT_TRUE(StartThread(
      [&] {
        worker = NicenessOfThisThread();
        std::thread inner([&] { grandchild = NicenessOfThisThread(); });
        inner.join();
      },
      &held));
  held.join();
  EXPECT_EQ(worker, expected);
  EXPECT_EQ(grandchild, expected);
  EXPECT_EQ(NicenessOfThisThread(), starter);

  int beside = -100;
  RunBeside([&] { beside = NicenessOfThisThread(); }, {}, std::chrono::milliseconds(10));
  EXPECT_EQ(beside, expected);
  EXPECT_EQ(NicenessOfThisThread(), starter);
}

// The toolkit's pool is made here by a thread of the usual priority, as the
// window's thread makes it in the program; once lowered, every pool thread
// that takes a share of a filter's work runs below the thread that asked for
// it, which keeps its own priority.
TEST(ThreadStart, ToolkitPoolThreadsRunBelowTheThreadThatMadeThePool)
{
  const int starter = NicenessOfThisThread();
  ASSERT_NE(starter, -100);
  // Already at 5 or more, the pool's threads would be there with or without the lowering.
  if (starter >= 5)
    GTEST_SKIP() << "the tests run at niceness " << starter << ", where the lowering cannot be told apart";
  const int expected = 5;
  LowerToolkitPoolPriority();
  EXPECT_EQ(NicenessOfThisThread(), starter);

  const auto self = static_cast<long>(syscall(SYS_gettid));
  std::mutex lock;
  std::map<long, int> nicenessOfThread;
  auto threader = itk::PoolMultiThreader::New();
  threader->SetNumberOfWorkUnits(4 * threader->GetMaximumNumberOfThreads());
  // Enough work per index that the pool's threads take some of it.
  threader->ParallelizeArray(
      0, 1000,
      [&](itk::SizeValueType) {
        const int niceness = NicenessOfThisThread();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const std::lock_guard<std::mutex> hold(lock);
        nicenessOfThread[static_cast<long>(syscall(SYS_gettid))] = niceness;
      },
      nullptr);
  nicenessOfThread.erase(self);
  ASSERT_FALSE(nicenessOfThread.empty()) << "no pool thread took a share of the work";
  for (const auto& [thread, niceness] : nicenessOfThread)
    EXPECT_EQ(niceness, expected) << "pool thread " << thread;
  EXPECT_EQ(NicenessOfThisThread(), starter);
}

// On one allowed core of a larger machine (as under taskset or a container's
// share), the toolkits' pools are sized for that core, not for the machine.
TEST(ThreadStart, ToolkitThreadsFitTheCoresThisProcessMayRunOn)
{
  if (std::getenv("ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS") != nullptr || std::getenv("ITK_NUMBER_OF_THREADS") != nullptr)
    GTEST_SKIP() << "the toolkit's thread count is set in the environment";
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (std::thread::hardware_concurrency() < 2 || CPU_COUNT(&before) < 2)
    GTEST_SKIP() << "one core only: nothing to fit";
  int first = 0;
  while (!CPU_ISSET(first, &before))
    ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  const itk::ThreadIdType itkBefore = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  FitToolkitThreadsToAllowedCores();
  const itk::ThreadIdType itkThreads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  const int vtkThreads = vtkSMPTools::GetEstimatedNumberOfThreads();
  sched_setaffinity(0, sizeof before, &before);
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(itkBefore);
  vtkSMPTools::Initialize(0);
  EXPECT_EQ(itkThreads, 1u);
  EXPECT_EQ(vtkThreads, 1);
}

}  // namespace
