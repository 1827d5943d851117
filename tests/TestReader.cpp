// A reader process for the tests of the protocol and of progress. Before each
// request it waits as VEXALO_TEST_READER_WAIT says: "work" keeps it busy for
// a second and a half without a read() call (it computes and pages a mapped
// file in), "sleep" sleeps as long, doing nothing, "spin" computes for ten
// seconds and does nothing else; unset, it does not wait.
// Its "test-answer" job ends an answer at a chosen step of the protocol; its
// "test-child" job starts a process of its own, as a library may, and then
// sleeps or dies.
#include "ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

// Busy on the processor alone, as a loop in a library is: no read, no page
// brought in, nothing made.
void ComputeOnly(double seconds)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  volatile unsigned sum = 0;
  while (std::chrono::steady_clock::now() < until)
    for (unsigned i = 0; i < 100000; ++i)
      sum = sum * 31 + i;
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
  } else if (step == "library-throws") {
    // As a library throws on a damaged file: a sentence on several lines.
    throw std::out_of_range("basic_string::substr: __pos (which is 9) > this->size() (which is 4)\n  in verify\n");
  } else {
    throw std::runtime_error("no such step: " + step);
  }
}

// The child a library might start: it allocates and touches 32 MiB, makes a
// temporary file where the library would, tries a mapping past its memory
// bound and the start of a program, writes what it met to the report file
// (its process number, its bound or 0 for none, whether the large mapping
// and the program were refused, its temporary file), and sleeps until it is
// ended. The job waits for the report, then sleeps long ("sleep") or dies
// ("die").
void TestChild(RequestArgs& args, ChildStream&, SharedBlock&, std::atomic<long>& progress)
{
  const std::string report = args.Text(), ending = args.Text();
  int told[2];
  if (::pipe(told) != 0)
    throw std::runtime_error("no pipe");
  const pid_t child = ::fork();
  if (child < 0)
    throw std::runtime_error("no child");
  if (child == 0) {
    ::close(told[0]);
    const size_t held = size_t(32) << 20;
    char* block = static_cast<char*>(std::malloc(held));
    if (block != nullptr)
      std::memset(block, 1, held);
    rlimit limit {};
    ::getrlimit(RLIMIT_DATA, &limit);
    const bool bounded = limit.rlim_cur != RLIM_INFINITY;
    bool overRefused = false;
    if (bounded) {
      const size_t over = static_cast<size_t>(limit.rlim_cur) + (size_t(256) << 20);
      void* at = ::mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      overRefused = at == MAP_FAILED && errno == ENOMEM;
      if (at != MAP_FAILED)
        ::munmap(at, over);
    }
    const char* folder = std::getenv("TMPDIR");
    std::string temporary = std::string(folder != nullptr ? folder : "/tmp") + "/child-XXXXXX";
    const int made = ::mkstemp(temporary.data());
    if (made >= 0)
      ::close(made);
    else
      temporary.clear();
    char* program[] = {const_cast<char*>("/bin/true"), nullptr};
    ::execv(program[0], program);
    const bool startRefused = true;  // only a refused start comes back here
    {
      std::ofstream out(report + ".part");
      out << ::getpid() << " " << (bounded ? static_cast<unsigned long long>(limit.rlim_cur) : 0ull) << " "
          << overRefused << " " << startRefused << " " << temporary << "\n";
    }
    std::rename((report + ".part").c_str(), report.c_str());
    char done = 1;
    if (::write(told[1], &done, 1) != 1)
      ::_exit(1);
    for (;;)
      ::pause();
  }
  ::close(told[1]);
  char done = 0;
  if (::read(told[0], &done, 1) != 1)
    throw std::runtime_error("the child said nothing");
  ::close(told[0]);
  progress = 0;
  if (ending == "die")
    std::abort();
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace

int main()
{
  std::vector<ReaderJobEntry> jobs = AllReaderJobs();
  jobs.push_back({"test-answer", TestAnswer});
  jobs.push_back({"test-child", TestChild});
  const char* wait = std::getenv("VEXALO_TEST_READER_WAIT");
  const std::string how = wait != nullptr ? wait : "";
  return ServeReadRequests(jobs, [how] {
    if (how == "work")
      WorkWithoutReading(1.5);
    else if (how == "spin")
      ComputeOnly(10);
    else if (how == "sleep")
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
}
