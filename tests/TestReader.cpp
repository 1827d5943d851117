// A reader process for the tests of the protocol and of progress. Before each
// request it waits as VEXALO_TEST_READER_WAIT says: "work" keeps it busy for
// a second and a half without a read() call (it computes and pages a mapped
// file in), "sleep" sleeps as long, doing nothing; unset, it does not wait.
// Its "test-answer" job ends an answer at a chosen step of the protocol.
#include "ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Busy without read(): every page of a mapped file is brought in, again and
// again, and its bytes summed.
void WorkWithoutReading(double seconds)
{
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  struct stat held {};
  ::fstat(fd, &held);
  const size_t size = static_cast<size_t>(held.st_size);
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  volatile unsigned sum = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (size_t i = 0; i < size; i += 4096)
      sum = sum + static_cast<const unsigned char*>(at)[i];
    ::madvise(at, size, MADV_DONTNEED);
  }
  ::munmap(at, size);
}

void WriteRaw(const void* data, size_t size)
{
  // The reader's socket is descriptor 3.
  if (::write(3, data, size) != static_cast<ssize_t>(size))
    ::_exit(7);
}

// Answers with three numbers, or breaks off at the step the request names.
void TestAnswer(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  const std::string step = args.Text();
  progress = 0;
  const ReaderFrame whole{kFrameMark, kFrameResult, out.Sequence(), 24};
  const char bytes[24] = {1, 2, 3};
  if (step == "answer") {
    out.Value<uint64_t>(1);
    out.Value<uint64_t>(2);
    out.Value<uint64_t>(3);
  } else if (step == "die-before-answer") {
    std::abort();
  } else if (step == "die-in-header") {
    WriteRaw(&whole, 10);
    std::abort();
  } else if (step == "die-in-body") {
    WriteRaw(&whole, sizeof whole);
    WriteRaw(bytes, 8);
    std::abort();
  } else if (step == "stall-in-body") {
    WriteRaw(&whole, sizeof whole);
    WriteRaw(bytes, 8);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::abort();
  } else if (step == "another-number" || step == "not-a-frame" || step == "too-large") {
    ReaderFrame wrong = whole;
    if (step == "another-number")
      wrong.sequence += 1;
    else if (step == "not-a-frame")
      wrong.mark = 0x12345678;
    else
      wrong.length = ~uint64_t{0} >> 1;
    WriteRaw(&wrong, sizeof wrong);
    WriteRaw(bytes, sizeof bytes);
    // The reader would send its own answer next: the caller must not take it.
    out.Value<uint64_t>(9);
  } else {
    throw std::runtime_error("no such step: " + step);
  }
}

}  // namespace

int main()
{
  std::vector<ReaderJobEntry> jobs = AllReaderJobs();
  jobs.push_back({"test-answer", TestAnswer});
  const char* wait = std::getenv("VEXALO_TEST_READER_WAIT");
  const std::string how = wait != nullptr ? wait : "";
  return ServeReadRequests(jobs, [how] {
    if (how == "work")
      WorkWithoutReading(1.5);
    else if (how == "sleep")
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
}
