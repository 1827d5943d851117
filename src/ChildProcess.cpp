#include "ChildProcess.h"

#include <itkMacro.h>
#include <itkObject.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// Marks on the socket: a request (caller to reader), and a result, a toolkit
// error and the end of a job's answer (reader to caller).
enum : char { kRequest = 'Q', kResult = 'R', kToolkitError = 'E', kDone = 'D' };
// Where the reader finds its socket and its progress word.
constexpr int kSocketFd = 3, kProgressFd = 4;
constexpr const char* kReaderProgramName = "vexalo-reader";

// Moves `size` bytes in the steps `step` takes: step(done, left) moves up to
// `left` bytes after the first `done` and gives their count, 0 at an end or
// -1 with errno. False when the bytes stopped short.
template <typename Step>
bool EveryByte(size_t size, Step step)
{
  size_t done = 0;
  while (done < size) {
    const ssize_t n = step(done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size)
{
  const char* at = static_cast<const char*>(data);
  return EveryByte(size, [&](size_t done, size_t left) { return ::send(fd, at + done, left, MSG_NOSIGNAL); });
}

}  // namespace

void ChildStream::Bytes(const void* data, size_t size)
{
  if (!started_) {
    started_ = true;
    const char mark = kResult;
    Write(&mark, 1);
  }
  Write(data, size);
}

void ChildStream::Error(const std::string& text)
{
  started_ = true;
  const char mark = kToolkitError;
  Write(&mark, 1);
  const uint64_t size = text.size();
  Write(&size, sizeof size);
  Write(text.data(), text.size());
}

void ChildStream::Write(const void* data, size_t size)
{
  if (!WriteAll(fd_, data, size))
    ::_exit(3);
}

bool ParentStream::Bytes(void* data, size_t size)
{
  char* at = static_cast<char*>(data);
  return EveryByte(size, [&](size_t done, size_t left) { return ::read(fd_, at + done, left); });
}

bool ParentStream::Text(std::string& text, uint64_t limit)
{
  uint64_t size = 0;
  if (!Value(size) || size > limit)
    return false;
  text.resize(static_cast<size_t>(size));
  return Bytes(text.data(), text.size());
}

// Sealable, so that the caller can fix the block's size once it maps it.
SharedBlock::SharedBlock() : fd_(::memfd_create("vexalo-reader-result", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {}

SharedBlock::~SharedBlock()
{
  if (fd_ >= 0)
    ::close(fd_);
}

bool SharedBlock::Put(const void* data, size_t size)
{
  if (fd_ < 0)
    return false;
  const char* at = static_cast<const char*>(data);
  if (EveryByte(size, [&](size_t done, size_t left) {
        return ::pwrite(fd_, at + done, left, static_cast<off_t>(done));
      }))
    return true;
  // Out of memory for the block: give back what it holds.
  while (::ftruncate(fd_, 0) < 0 && errno == EINTR) {
  }
  return false;
}

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Brings in the pages of a mapping of the block, writable, on a few threads
// for a large one: each page is made and cleared once, and the time that
// takes is shared out. False when the memory cannot be had (or the system
// cannot bring pages in so).
bool PopulateMapping(void* at, size_t size)
{
  constexpr size_t kChunk = size_t(32) << 20;
  const size_t threads =
      std::max<size_t>(1, std::min<size_t>({8, std::thread::hardware_concurrency(), size / kChunk}));
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t step = (size / threads + page - 1) / page * page;
  std::atomic<bool> failed{false};
  auto populate = [&](size_t start) {
    const size_t length = std::min(step, size - start);
    if (::madvise(static_cast<char*>(at) + start, length, MADV_POPULATE_WRITE) != 0)
      failed = true;
  };
  std::vector<std::thread> pool;
  for (size_t start = step; start < size; start += step)
    pool.emplace_back(populate, start);
  populate(0);
  for (std::thread& thread : pool)
    thread.join();
  return !failed;
}

}  // namespace

void* SharedBlock::Room(size_t size)
{
  if (fd_ < 0 || size == 0 || size > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return nullptr;
  // Where the system can bring pages in on request, a shortage is told by
  // that request; else the block is taken up front, as one piece.
  if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) {
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (at != MAP_FAILED) {
      if (PopulateMapping(at, size))
        return at;
      ::munmap(at, size);
    }
    while (::ftruncate(fd_, 0) < 0 && errno == EINTR) {
    }
  }
  const int taken = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
  if (taken != 0) {
    errno = taken;
    return nullptr;
  }
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0);
  return at == MAP_FAILED ? nullptr : at;
}

bool SharedBlock::Take(void* data, size_t size) const
{
  if (fd_ < 0)
    return false;
  char* at = static_cast<char*>(data);
  return EveryByte(size, [&](size_t done, size_t left) {
    return ::pread(fd_, at + done, left, static_cast<off_t>(done));
  });
}

void* SharedBlock::Map(size_t size) const
{
  struct stat held {};
  if (fd_ < 0 || size == 0 || ::fstat(fd_, &held) != 0 || static_cast<uint64_t>(held.st_size) < size)
    return nullptr;
  // Room the reader took beyond what it sent (frames a video declared but
  // did not decode) is given back, and the block can change size no more:
  // a reader that shrank it later would fault the program on its pixels.
  if (static_cast<uint64_t>(held.st_size) > size) {
    while (::ftruncate(fd_, static_cast<off_t>(size)) < 0 && errno == EINTR) {
    }
  }
  ::fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0);
  return at == MAP_FAILED ? nullptr : at;
}

void RequestArgs::Take(void* data, size_t size)
{
  if (size > bytes_.size() - at_)
    throw std::runtime_error("The request to the reader is cut short.");
  std::memcpy(data, bytes_.data() + at_, size);
  at_ += size;
}

std::string RequestArgs::Text()
{
  const uint64_t size = Value<uint64_t>();
  if (size > bytes_.size() - at_)
    throw std::runtime_error("The request to the reader is cut short.");
  std::string text(bytes_, at_, static_cast<size_t>(size));
  at_ += static_cast<size_t>(size);
  return text;
}

std::vector<std::string> RequestArgs::Texts()
{
  const uint64_t count = Value<uint64_t>();
  if (count > bytes_.size() - at_)
    throw std::runtime_error("The request to the reader is cut short.");
  std::vector<std::string> texts(static_cast<size_t>(count));
  for (std::string& text : texts)
    text = Text();
  return texts;
}

// ---------------------------------------------------------------------------
// The reader's side

namespace {

// One request off the socket: false when the caller has gone.
bool ReceiveRequest(std::string& job, std::string& args, int& blockFd)
{
  blockFd = -1;
  char mark = 0;
  iovec part{&mark, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n = 0;
  do {
    n = ::recvmsg(kSocketFd, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0 || mark != kRequest)
    return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
      std::memcpy(&blockFd, CMSG_DATA(c), sizeof(int));
  ParentStream in(kSocketFd);
  return in.Text(job, 4096) && in.Text(args);
}

}  // namespace

int ServeReadRequests(const std::vector<ReaderJobEntry>& jobs, const std::function<void()>& beforeJob)
{
  struct stat socketState {};
  if (::fstat(kSocketFd, &socketState) != 0 || !S_ISSOCK(socketState.st_mode) || ::fcntl(kProgressFd, F_GETFD) < 0) {
    std::cerr << kReaderProgramName << " reads files for Vexalo and is started by it." << std::endl;
    return 2;
  }
  // The reader goes with the program that started it, also in the middle of
  // a job: once the program's end of the socket closes (the program ended,
  // however it ended), the watcher ends the reader. A parent-death signal
  // would not do: it comes when the thread that started the reader ends,
  // and any thread of the program may be the one that reads first.
  try {
    std::thread([] {
      pollfd hangUp{kSocketFd, POLLRDHUP, 0};
      while (::poll(&hangUp, 1, -1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the reader goes at least with the thread that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  }
  if (::getppid() == 1)
    return 0;
  // A crash ends the reader quietly: no core file is left.
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
    std::signal(sig, SIG_DFL);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // When memory runs out the reader goes first: what it holds is a read in
  // progress, the program's is the user's work.
  std::ofstream("/proc/self/oom_score_adj") << 1000;
  ::close_range(kProgressFd + 1, ~0U, 0);
  void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED, kProgressFd, 0);
  if (shared == MAP_FAILED)
    return 2;
  auto* progress = static_cast<std::atomic<long>*>(shared);
  // The toolkits' warnings about odd files are no news to the user: the
  // caller reports what matters.
  itk::Object::SetGlobalWarningDisplay(false);
  for (;;) {
    std::string name, bytes;
    int blockFd = -1;
    if (!ReceiveRequest(name, bytes, blockFd))
      return 0;
    SharedBlock block(blockFd);
    RequestArgs args(std::move(bytes));
    ChildStream out(kSocketFd);
    if (beforeJob)
      beforeJob();
    ReaderJob job = nullptr;
    for (const ReaderJobEntry& entry : jobs)
      if (name == entry.name)
        job = entry.job;
    try {
      if (job == nullptr)
        throw std::runtime_error("The reader knows no request \"" + name + "\".");
      job(args, out, block, *progress);
    } catch (const itk::ExceptionObject& e) {
      if (out.Started())
        ::_exit(4);
      std::ostringstream text;
      text << e;
      out.Error(text.str());
    } catch (const std::exception& e) {
      if (out.Started())
        ::_exit(4);
      out.Error(e.what());
    } catch (...) {
      ::_exit(4);
    }
    const char done = kDone;
    if (!WriteAll(kSocketFd, &done, 1))
      return 3;
  }
}

// ---------------------------------------------------------------------------
// The caller's side

namespace {

struct ReaderState {
  std::timed_mutex lock;  // one read at a time
  std::string program;  // as set; empty: found next to the running program
  std::string started;  // the program the running reader was started from
  std::atomic<pid_t> pid{-1};
  int socket = -1;
  int progressFd = -1;
  std::atomic<long>* progress = nullptr;
  std::atomic<double> stallLimit{60};
  // Set and read apart from `lock`, which a read holds while it waits.
  std::mutex waitingLock;
  ReadWaitingStart waiting;
  std::thread::id waitingThread;
};

// Never destroyed: the reader ends when the program's end closes the socket.
ReaderState& Reader()
{
  static ReaderState* state = new ReaderState;
  return *state;
}

std::string FindReaderProgram()
{
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed)
    return std::string();
  for (const std::filesystem::path& folder : {self.parent_path(), self.parent_path().parent_path()}) {
    const std::filesystem::path candidate = folder / kReaderProgramName;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return std::string();
}

// Waits up to `seconds` for the reader to end; kills it when it has not.
int Reap(pid_t pid, double seconds)
{
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid)
      return status;
    if (got < 0 && errno != EINTR)
      return 0;
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Ends the reader; its exit status.
int EndReader(ReaderState& r, bool kill)
{
  int status = 0;
  if (r.pid > 0) {
    if (kill)
      ::kill(r.pid, SIGKILL);
    status = Reap(r.pid, 1.0);
  }
  if (r.socket >= 0)
    ::close(r.socket);
  r.pid = -1;
  r.socket = -1;
  return status;
}

// The reader ends with the thread that started it, not only with the
// program: the parent-death signal follows the thread. A read on a worker
// thread may start a reader, so every reader is started from one thread that
// lives as long as the program.
int OnKeeperThread(const std::function<int()>& task)
{
  struct Job {
    const std::function<int()>* task;
    int result = 0;
    bool done = false;
  };
  struct Keeper {
    std::mutex lock;
    std::condition_variable changed;
    Job* job = nullptr;
    Keeper()
    {
      std::thread([this] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
          changed.wait(hold, [this] { return job != nullptr; });
          job->result = (*job->task)();
          job->done = true;
          job = nullptr;
          changed.notify_all();
        }
      }).detach();
    }
  };
  static Keeper* keeper = new Keeper;  // never destroyed, like its thread
  std::unique_lock<std::mutex> hold(keeper->lock);
  keeper->changed.wait(hold, [] { return keeper->job == nullptr; });
  // Each caller's result stays its own, whoever hands in the next task.
  Job mine{&task};
  keeper->job = &mine;
  keeper->changed.notify_all();
  keeper->changed.wait(hold, [&mine] { return mine.done; });
  return mine.result;
}

bool SpawnReader(ReaderState& r, std::string& error)
{
  if (r.pid > 0)
    return true;
  if (r.progress == nullptr) {
    r.progressFd = ::memfd_create("vexalo-reader-progress", MFD_CLOEXEC);
    if (r.progressFd < 0 || ::ftruncate(r.progressFd, sizeof(std::atomic<long>)) != 0) {
      error = std::strerror(errno);
      return false;
    }
    void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED, r.progressFd, 0);
    if (shared == MAP_FAILED) {
      error = std::strerror(errno);
      return false;
    }
    r.progress = new (shared) std::atomic<long>(-1);
  }
  const std::string program = r.program.empty() ? FindReaderProgram() : r.program;
  if (program.empty()) {
    error = std::string(kReaderProgramName) + " is not installed next to the program";
    return false;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // Copies above the reader's fixed descriptors, so that placing one does not overwrite the other.
  const int socketCopy = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
  const int progressCopy = ::fcntl(r.progressFd, F_DUPFD_CLOEXEC, 10);
  ::close(pair[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, socketCopy, kSocketFd);
  posix_spawn_file_actions_adddup2(&actions, progressCopy, kProgressFd);
  // Standard output may be bound to a window of the program; the reader's goes nowhere.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string serve = "--serve";
  char* argv[] = {const_cast<char*>(program.c_str()), serve.data(), nullptr};
  pid_t pid = -1;
  const int spawned = OnKeeperThread(
      [&] { return ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ); });
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(socketCopy);
  ::close(progressCopy);
  if (spawned != 0) {
    ::close(pair[0]);
    error = program + ": " + std::strerror(spawned);
    return false;
  }
  r.pid = pid;
  r.socket = pair[0];
  r.started = program;
  return true;
}

bool SendRequest(int socket, const ReaderRequest& request, int blockFd)
{
  char mark = kRequest;
  iovec part{&mark, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (blockFd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &blockFd, sizeof(int));
  }
  ssize_t n = 0;
  do {
    n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n != 1)
    return false;
  const uint64_t jobSize = request.Job().size(), argsSize = request.Bytes().size();
  return WriteAll(socket, &jobSize, sizeof jobSize) && WriteAll(socket, request.Job().data(), jobSize) &&
         WriteAll(socket, &argsSize, sizeof argsSize) && WriteAll(socket, request.Bytes().data(), argsSize);
}

// The bytes the reader has read from files so far (its "rchar"), or -1.
long long BytesReadBy(pid_t pid)
{
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:")
      return value;
  return -1;
}

uint64_t FileBytes(const std::vector<std::string>& names)
{
  uint64_t total = 0;
  for (const std::string& name : names) {
    struct stat held {};
    if (::stat(name.c_str(), &held) == 0 && S_ISREG(held.st_mode))
      total += static_cast<uint64_t>(held.st_size);
  }
  return total;
}

enum class Ending { Answer, Cancelled, Stalled };

// Waits for the reader's answer, telling the waiting how far the read is.
Ending AwaitAnswer(ReaderState& r, const std::vector<std::string>& names, ReadWaiting* waiting)
{
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto lastProgress = start;
  long lastIndex = -1;
  const long long bytesBefore = BytesReadBy(r.pid);
  long long lastBytes = bytesBefore;
  const uint64_t total = names.size() > 1 ? 0 : FileBytes(names);
  for (;;) {
    pollfd answer{r.socket, POLLIN, 0};
    const int ready = ::poll(&answer, 1, 20);
    if (ready > 0)
      return Ending::Answer;
    const auto now = Clock::now();
    const long index = r.progress->load();
    const long long bytes = BytesReadBy(r.pid);
    if (index != lastIndex || bytes != lastBytes) {
      lastIndex = index;
      lastBytes = bytes;
      lastProgress = now;
    }
    if (std::chrono::duration<double>(now - lastProgress).count() > r.stallLimit)
      return Ending::Stalled;
    if (waiting == nullptr)
      continue;
    double share = -1;
    if (names.size() > 1 && index >= 0)
      share = std::min(1.0, static_cast<double>(index) / static_cast<double>(names.size()));
    else if (total > 0 && bytes >= 0 && bytesBefore >= 0)
      share = std::min(1.0, static_cast<double>(bytes - bytesBefore) / static_cast<double>(total));
    if (!waiting->Going(share, std::chrono::duration<double>(now - start).count()))
      return Ending::Cancelled;
  }
}

std::string HowItEnded(int status)
{
  if (WIFSIGNALED(status))
    return strsignal(WTERMSIG(status));
  return "it stopped";
}

}  // namespace

bool RunInReader(const ReaderRequest& request, const SharedBlock* block,
                 const std::function<bool(ParentStream&)>& collect, const std::vector<std::string>& names,
                 const ChildReader& reader, ChildFailure& failure)
{
  failure = ChildFailure();
  ReaderState& r = Reader();
  // A read started while this thread waits for one (from an event handled
  // meanwhile) would wait for itself.
  thread_local bool readingHere = false;
  if (readingHere) {
    failure.text = "The " + reader.name + " is busy with another read.";
    return false;
  }
  readingHere = true;
  struct Release {
    ~Release() { readingHere = false; }
  } release;

  // The window's thread waits through the window, also while another
  // thread's read has the reader.
  std::unique_ptr<ReadWaiting> waiting;
  {
    std::lock_guard<std::mutex> holdWaiting(r.waitingLock);
    if (r.waiting && std::this_thread::get_id() == r.waitingThread)
      waiting = r.waiting(reader);
  }
  std::unique_lock<std::timed_mutex> hold(r.lock, std::defer_lock);
  if (waiting == nullptr) {
    hold.lock();
  } else {
    const auto start = std::chrono::steady_clock::now();
    while (!hold.try_lock_for(std::chrono::milliseconds(20)))
      if (!waiting->Going(-1, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count())) {
        failure.cancelled = true;
        failure.text = "Reading " + (names.size() == 1 ? names[0] : reader.data) +
                       " was cancelled while another read had the " + reader.name + "; nothing was opened.";
        return false;
      }
  }

  const int blockFd = block != nullptr && block->Valid() ? block->Descriptor() : -1;
  std::string why;
  bool sent = false;
  // A reader that ended while idle is replaced once.
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    if (!SpawnReader(r, why))
      break;
    r.progress->store(-1);
    sent = SendRequest(r.socket, request, blockFd);
    if (!sent) {
      EndReader(r, true);
      why = "it does not take requests";
    }
  }
  if (!sent) {
    failure.text = "Cannot start the " + reader.name + ": " + why;
    return false;
  }

  const Ending ending = AwaitAnswer(r, names, waiting.get());
  waiting.reset();

  bool received = false, answered = false;
  char kind = 0;
  std::string error;
  if (ending == Ending::Answer) {
    ParentStream in(r.socket);
    received = in.Value(kind);
    if (received && kind == kResult)
      received = collect(in);
    else if (received && kind == kToolkitError)
      received = in.Text(error);
    else
      received = false;
    char done = 0;
    answered = received && in.Value(done) && done == kDone;
  }
  if (answered && kind == kResult)
    return true;
  if (answered) {
    failure.text = error;
    return false;
  }

  const long reading = r.progress->load();
  // A job that has not said what it reads yet reads its one name, if it has one.
  std::string file = names.size() == 1 ? names[0] : reader.data;
  if (reading >= 0 && static_cast<size_t>(reading) < names.size())
    file = names[static_cast<size_t>(reading)];
  const int status = EndReader(r, ending != Ending::Answer);
  // The next read should not wait for a new reader to start.
  SpawnReader(r, why);
  if (ending == Ending::Cancelled) {
    failure.cancelled = true;
    failure.text = "Reading " + file + " was cancelled; nothing was opened.";
    return false;
  }
  failure.crashed = true;
  failure.stalled = ending == Ending::Stalled;
  std::ostringstream limit;
  limit << r.stallLimit.load();
  const std::string how = ending == Ending::Stalled ? "no progress for " + limit.str() + " s" : HowItEnded(status);
  failure.text = "The " + reader.name + " failed on " + file + " (" + how +
                 "). The file is damaged or of a kind the reader cannot handle; nothing was opened.";
  return false;
}

ReadWaitingStart SetReadWaiting(ReadWaitingStart start)
{
  ReaderState& r = Reader();
  std::lock_guard<std::mutex> hold(r.waitingLock);
  ReadWaitingStart before = std::move(r.waiting);
  r.waiting = std::move(start);
  r.waitingThread = std::this_thread::get_id();
  return before;
}

void SetReaderProgram(const std::string& path)
{
  ReaderState& r = Reader();
  std::lock_guard<std::timed_mutex> hold(r.lock);
  r.program = path;
  const std::string wanted = path.empty() ? FindReaderProgram() : path;
  if (r.pid > 0 && r.started != wanted)
    EndReader(r, true);
}

void SetReaderStallLimit(double seconds)
{
  Reader().stallLimit = seconds;
}

bool StartReader(std::string* error)
{
  ReaderState& r = Reader();
  std::lock_guard<std::timed_mutex> hold(r.lock);
  std::string why;
  if (SpawnReader(r, why))
    return true;
  if (error != nullptr)
    *error = why;
  return false;
}

long ReaderProcessId()
{
  return Reader().pid.load();
}
