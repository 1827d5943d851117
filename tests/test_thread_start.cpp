#include "DetachedThread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace
