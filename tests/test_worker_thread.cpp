// Worker threads stop at the next check of their body and are joined, never left running.
#include "WorkerThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Units of 1 ms until asked to stop.
class Looping : public WorkerThread {
public:
  Looping() : WorkerThread(nullptr) {}
  ~Looping() override { Stop(); }
  std::atomic<int> units{0};

protected:
  void Run() override
  {
    while (!StopRequested()) {
      std::this_thread::sleep_for(1ms);
      ++units;
    }
  }
};

class Throwing : public WorkerThread {
public:
  Throwing() : WorkerThread(nullptr) {}
  ~Throwing() override { Stop(); }

protected:
  void Run() override { throw std::runtime_error("pair failed"); }
};

TEST(WorkerThread, StopEndsARunningThread)
{
  Looping worker;
  worker.Start();
  while (worker.units < 3)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(worker.IsRunning());
  const auto start = std::chrono::steady_clock::now();
  worker.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(worker.IsRunning());
  worker.Stop();  // a second stop of an ended thread does nothing
}

TEST(WorkerThread, ThrowingBodyStillEnds)
{
  Throwing worker;
  worker.Start();
  worker.Stop();
  EXPECT_FALSE(worker.IsRunning());
}

TEST(WorkerThread, DestroyedWhileRunning)
{
  auto worker = std::make_unique<Looping>();
  worker->Start();
  worker.reset();  // joins; nothing is left to touch the freed object
  SUCCEED();
}

}  // namespace
