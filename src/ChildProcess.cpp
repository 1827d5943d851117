#include "ChildProcess.h"

#include "DetachedThread.h"
#include "DicomSeries.h"
#include "SystemMemory.h"

#include <itkMacro.h>
#include <itkObject.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// Where the reader finds its socket and its progress word.
constexpr int kSocketFd = 3, kProgressFd = 4;
constexpr const char* kReaderProgramName = "vexalo-reader";
// Raised whenever the requests or answers of a job change shape, so that a
// reader of another build is told apart before it is asked anything.
constexpr uint32_t kProtocolVersion = 2;
// The private temporary folder of each reader is made under the program's
// own temporary folder with this name and six letters.
constexpr const char* kScratchStem = "vexalo-reader-temp-";
// The variables by which the libraries the reader calls find a temporary
// folder (the C library's tempnam and tmpfile, DICOM codecs, OpenCV).
constexpr const char* kTemporaryFolderVariables[] = {"TMPDIR", "TMP", "TEMP", "OPENCV_TEMP_PATH"};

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

bool ReadAll(int fd, void* data, size_t size)
{
  char* at = static_cast<char*>(data);
  return EveryByte(size, [&](size_t done, size_t left) { return ::read(fd, at + done, left); });
}

bool SendFrame(int fd, uint32_t kind, uint64_t sequence, const std::string& body)
{
  const ReaderFrame header{kFrameMark, kind, sequence, body.size()};
  return WriteAll(fd, &header, sizeof header) && WriteAll(fd, body.data(), body.size());
}

// Whether `folder` is a reader's private temporary folder: named as one, a
// folder itself (not a link to one), and this user's.
bool IsScratchFolder(const std::string& folder)
{
  const std::string name = std::filesystem::path(folder).filename().string();
  struct stat held {};
  return name.compare(0, std::strlen(kScratchStem), kScratchStem) == 0 && ::lstat(folder.c_str(), &held) == 0 &&
         S_ISDIR(held.st_mode) && held.st_uid == ::getuid();
}

// Removes a reader's private temporary folder with what its libraries left in it.
void RemoveScratch(const std::string& folder)
{
  if (folder.empty() || !IsScratchFolder(folder))
    return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

bool ParentStream::Bytes(void* data, size_t size)
{
  if (size > bytes_.size() - at_)
    return false;
  std::memcpy(data, bytes_.data() + at_, size);
  at_ += size;
  return true;
}

bool ParentStream::Text(std::string& text, uint64_t limit)
{
  uint64_t size = 0;
  if (!Value(size) || size > limit || size > bytes_.size() - at_)
    return false;
  text.assign(bytes_, at_, static_cast<size_t>(size));
  at_ += static_cast<size_t>(size);
  return true;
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
  ForEachOnThreads((size + step - 1) / step, static_cast<unsigned>(threads), [&](size_t part) {
    const size_t start = part * step;
    if (::madvise(static_cast<char*>(at) + start, std::min(step, size - start), MADV_POPULATE_WRITE) != 0)
      failed = true;
  });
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

void* SharedBlock::Grow(void* at, size_t held, size_t size)
{
  if (fd_ < 0 || size == 0 || size < held || size > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return nullptr;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    return nullptr;
  void* moved = at == nullptr ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0)
                              : ::mremap(at, held, size, MREMAP_MAYMOVE);
  if (moved != MAP_FAILED)
    return moved;
  while (::ftruncate(fd_, static_cast<off_t>(held)) < 0 && errno == EINTR) {
  }
  return nullptr;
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
  // The pages are the reader's, already made: bringing them into this
  // process is shared out over threads where the system can, as one piece
  // otherwise.
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (at != MAP_FAILED) {
    if (PopulateMapping(at, size))
      return at;
    ::munmap(at, size);
  }
  at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0);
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

std::string FirstLineOf(const std::string& text)
{
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos)
    return std::string();
  std::string line = text.substr(start, text.find_first_of("\r\n", start) - start);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

std::string DamagedFileText(const std::string& kind, const std::string& libraryText)
{
  const std::string line = FirstLineOf(libraryText);
  return "The " + kind + " file is damaged" + (line.empty() ? std::string(".") : " (" + line + ").");
}

std::string CancelledReadText(const std::string& what)
{
  return "Reading " + what + " was cancelled; nothing was opened.";
}

bool IsCancelledReadText(const std::string& text)
{
  static const std::string tail = " was cancelled; nothing was opened.";
  return text.compare(0, 8, "Reading ") == 0 && text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ---------------------------------------------------------------------------
// The reader's side

namespace {

// Whether the reader leads a process group of its own, which then holds
// every process it or a library it calls starts.
bool leadsGroup = false;

// Ends the reader with all it started: its private temporary folder is
// removed, then every process of its group ends, the reader among them.
[[noreturn]] void EndReaderGroup(int status)
{
  if (const char* scratch = std::getenv(kTemporaryFolderVariables[0]))
    RemoveScratch(scratch);
  if (leadsGroup)
    ::kill(0, SIGKILL);
  ::_exit(status);
}

// Empties the reader's private temporary folder: nothing a job's libraries
// left there is the next job's.
void ClearScratch()
{
  const char* scratch = std::getenv(kTemporaryFolderVariables[0]);
  if (scratch == nullptr || !IsScratchFolder(scratch))
    return;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(scratch, failed)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// No outside program runs from the reader: a library that would hand a file
// to another program (a decoder started through a shell, with the stream in
// a temporary file) is refused the start, and decodes what it can itself or
// refuses the file. False where the system has no such filter.
bool RefuseOutsidePrograms()
{
#if defined(__x86_64__)
  constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr uint32_t x32 = 0x40000000;  // the x32 calls on x86-64, among them another execve
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, x32, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#endif
}

#if defined(__SANITIZE_ADDRESS__)
#define VEXALO_READER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXALO_READER_SANITIZED 1
#endif
#endif

// The data the reader holds now, in bytes; 0 when that cannot be told.
uint64_t DataHeld()
{
  const long held = MeminfoKilobytes(ProcFileText("/proc/self/status"), "VmData");
  return held > 0 ? static_cast<uint64_t>(held) * 1024 : 0;
}

// Bounds the memory of the job about to run, and of every process it
// starts, which inherits the bound: the data it holds now and what the
// machine can still give, as the image checks reckon it. A job past it is
// refused memory (a toolkit's allocation fails, the job reports it) before
// the system has to end a process. Blocks shared with the program are not
// counted: they are checked before they are made. The sanitizers of a fuzz
// build reserve far more address space than any bound, and go unbounded.
void BoundMemoryOfJob()
{
#ifndef VEXALO_READER_SANITIZED
  const uint64_t available = AvailableMemoryBytes();
  if (available == 0)
    return;
  const uint64_t held = DataHeld();
  rlimit limit {};
  if (held == 0 || ::getrlimit(RLIMIT_DATA, &limit) != 0)
    return;
  const uint64_t bound = held + available;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? bound : std::min<uint64_t>(bound, limit.rlim_max);
  ::setrlimit(RLIMIT_DATA, &limit);
#endif
}

// One request off the socket: false when the caller has gone or does not
// speak this protocol.
bool ReceiveRequest(uint64_t& sequence, std::string& job, std::string& args, int& blockFd)
{
  blockFd = -1;
  ReaderFrame header{};
  iovec part{&header, sizeof header};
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
  if (n <= 0)
    return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
      std::memcpy(&blockFd, CMSG_DATA(c), sizeof(int));
  if (static_cast<size_t>(n) < sizeof header &&
      !ReadAll(kSocketFd, reinterpret_cast<char*>(&header) + n, sizeof header - static_cast<size_t>(n)))
    return false;
  if (header.mark != kFrameMark || header.kind != kFrameRequest || header.length > (uint64_t{1} << 32))
    return false;
  std::string body(static_cast<size_t>(header.length), '\0');
  if (!ReadAll(kSocketFd, body.data(), body.size()))
    return false;
  sequence = header.sequence;
  ParentStream in(body);
  return in.Text(job, 4096) && in.Text(args);
}

}  // namespace

void BoundMemoryOfJobTo(uint64_t bytes)
{
#ifndef VEXALO_READER_SANITIZED
  const uint64_t held = DataHeld();
  rlimit limit {};
  if (held == 0 || ::getrlimit(RLIMIT_DATA, &limit) != 0 || bytes > RLIM_INFINITY - held)
    return;
  const uint64_t bound = held + bytes;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bound)
    return;
  limit.rlim_cur = bound;
  ::setrlimit(RLIMIT_DATA, &limit);
#else
  (void)bytes;
#endif
}

void RunReaderJob(const std::vector<ReaderJobEntry>& jobs, const std::string& name, RequestArgs& args,
                  ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  ReaderJob job = nullptr;
  for (const ReaderJobEntry& entry : jobs)
    if (name == entry.name)
      job = entry.job;
  // What a job sent before it threw is dropped with the answer it began; a
  // library's exception is a refusal, in its first line.
  try {
    if (job == nullptr)
      throw std::runtime_error("The reader knows no request \"" + name + "\".");
    job(args, out, block, progress);
  } catch (const itk::ExceptionObject& e) {
    out.Error(FirstLineOf(e.GetDescription()));
  } catch (const std::bad_alloc&) {
    out.Error("The reader ran out of memory.");
  } catch (const std::exception& e) {
    out.Error(FirstLineOf(e.what()));
  } catch (...) {
    out.Error("The reader stopped on an unexpected error.");
  }
}

int ServeReadRequests(const std::vector<ReaderJobEntry>& jobs, const std::function<void()>& beforeJob)
{
  struct stat socketState {};
  if (::fstat(kSocketFd, &socketState) != 0 || !S_ISSOCK(socketState.st_mode) || ::fcntl(kProgressFd, F_GETFD) < 0) {
    std::cerr << kReaderProgramName << " reads files for Vexalo and is started by it." << std::endl;
    return 2;
  }
  // The reader goes with the program that started it, also in the middle of
  // a job: once the program's end of the socket closes (the program ended,
  // however it ended), the watcher ends the reader. Without the watcher the
  // reader could outlive the program, so it does not serve at all.
  // It leads a group of its own, so that it ends with whatever it started.
  leadsGroup = ::getpgrp() == ::getpid() || ::setpgid(0, 0) == 0;
  const bool watching = StartDetachedThread([] {
    pollfd hangUp{kSocketFd, POLLRDHUP, 0};
    while (::poll(&hangUp, 1, -1) < 0 && errno == EINTR) {
    }
    EndReaderGroup(0);
  });
  if (!watching)
    return 5;
  // A crash ends the reader quietly: no core file is left.
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
    std::signal(sig, SIG_DFL);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::close_range(kProgressFd + 1, ~0U, 0);
  RefuseOutsidePrograms();
  // When memory runs out, the reader is the process to end: the file it
  // reads is refused, and the program keeps its work.
  if (std::FILE* adjust = std::fopen("/proc/self/oom_score_adj", "w")) {
    std::fputs("1000", adjust);
    std::fclose(adjust);
  }
  void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED, kProgressFd, 0);
  if (shared == MAP_FAILED)
    return 2;
  auto* progress = static_cast<std::atomic<long>*>(shared);
  // The greeting says which protocol this reader speaks and which jobs it knows.
  {
    ChildStream hello;
    hello.Value(kProtocolVersion);
    std::vector<std::string> names;
    for (const ReaderJobEntry& entry : jobs)
      names.emplace_back(entry.name);
    hello.Texts(names);
    if (!SendFrame(kSocketFd, kFrameHello, 0, hello.Body()))
      return 3;
  }
  // The toolkits' warnings about odd files are no news to the user: the
  // caller reports what matters.
  itk::Object::SetGlobalWarningDisplay(false);
  for (;;) {
    uint64_t sequence = 0;
    std::string name, bytes;
    int blockFd = -1;
    if (!ReceiveRequest(sequence, name, bytes, blockFd))
      EndReaderGroup(0);
    SharedBlock block(blockFd);
    RequestArgs args(std::move(bytes));
    ChildStream out(sequence);
    BoundMemoryOfJob();
    if (beforeJob)
      beforeJob();
    RunReaderJob(jobs, name, args, out, block, *progress);
    ClearScratch();
    if (!SendFrame(kSocketFd, out.IsError() ? kFrameError : kFrameResult, sequence, out.Body()))
      EndReaderGroup(3);
  }
}

// ---------------------------------------------------------------------------
// The caller's side

namespace {

constexpr double kWorkerStallLimit = 600;
// How many stall limits a reader may compute without reading, paging in or
// making anything: a worker's read of a file with a loop in it ends.
constexpr double kComputingOnlyTimes = 6;

struct ReaderState {
  std::timed_mutex lock;  // one read at a time
  std::string program;  // as set; empty: found next to the running program
  std::string started;  // the program the running reader was started from
  std::atomic<pid_t> pid{-1};
  std::string scratch;  // the running reader's private temporary folder
  int socket = -1;
  bool greeted = false;  // the running reader's greeting was taken and is right
  uint64_t sequence = 0;  // of the last request sent
  int progressFd = -1;
  std::atomic<long>* progress = nullptr;
  std::atomic<double> stallLimit{kWorkerStallLimit};
  std::atomic<bool> here{false};  // jobs run in this process (fuzzing only)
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

std::string RunningProgram()
{
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? std::string() : self.string();
}

// Why `path` may not be started as the reader of a program owned by `owner`
// (empty: it may).
std::string ReaderProgramProblem(const std::string& path, uid_t owner)
{
  struct stat held {};
  if (::stat(path.c_str(), &held) != 0)
    return path + ": " + std::strerror(errno);
  if (!S_ISREG(held.st_mode) || ::access(path.c_str(), X_OK) != 0)
    return path + " is not a program";
  if (held.st_uid != owner)
    return path + " belongs to another user than the program";
  if ((held.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return path + " may be changed by other users";
  return std::string();
}

uid_t OwnerOf(const std::string& path)
{
  struct stat held {};
  return ::stat(path.c_str(), &held) == 0 ? held.st_uid : ::getuid();
}

// Waits up to `seconds` for the child `pid` to end: true with its status
// once it has; false when it has not by then, or is no child to wait for.
// The wait wakes as the child ends, where the system gives a descriptor of
// the process (a reader that dies is replaced as soon as its end is known),
// else it looks every 2 ms.
bool EndedWithin(pid_t pid, double seconds, int& status)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    const auto now = std::chrono::steady_clock::now();
    if (got == pid || (got < 0 && errno != EINTR) || now >= until) {
      if (watch >= 0)
        ::close(watch);
      return got == pid;
    }
    if (watch >= 0) {
      pollfd gone{watch, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
      ::poll(&gone, 1, static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max())));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// Ends every process left in the group a reader led: what it started lives
// no longer than it. Sent while the reader is not yet waited for (its number
// cannot be another's then), or just after, for what it left behind.
void EndGroupOf(pid_t reader)
{
  if (reader > 0)
    ::kill(-reader, SIGKILL);
}

// Waits up to `seconds` for the reader to end; kills it when it has not.
int Reap(pid_t pid, double seconds)
{
  int status = 0;
  if (EndedWithin(pid, seconds, status))
    return status;
  // Only a child that still runs is killed: the number of one waited for
  // already may be another process's now.
  status = 0;
  const pid_t got = ::waitpid(pid, &status, WNOHANG);
  if (got != 0)
    return got == pid ? status : 0;
  EndGroupOf(pid);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Ends the reader; its exit status. The socket is closed first, so that a
// reader still sending or waiting sees its caller gone and ends by itself.
int EndReader(ReaderState& r, bool kill)
{
  if (r.socket >= 0)
    ::close(r.socket);
  r.socket = -1;
  r.greeted = false;
  int status = 0;
  if (r.pid > 0) {
    if (kill)
      EndGroupOf(r.pid);
    status = Reap(r.pid, 1.0);
    EndGroupOf(r.pid);
  }
  r.pid = -1;
  RemoveScratch(r.scratch);
  r.scratch.clear();
  return status;
}

// A private temporary folder for a reader about to start, under the
// program's own; empty when none can be made.
std::string MakeScratch()
{
  const char* base = std::getenv(kTemporaryFolderVariables[0]);
  struct stat held {};
  std::string under = base != nullptr && *base != '\0' && ::stat(base, &held) == 0 && S_ISDIR(held.st_mode) ? base : "/tmp";
  std::string pattern = under + "/" + kScratchStem + "XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// The program's environment with every temporary folder the reader's
// libraries look for set to `scratch`.
std::vector<std::string> ReaderEnvironment(const std::string& scratch)
{
  std::vector<std::string> variables;
  for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
    const std::string variable = *at;
    bool temporary = false;
    for (const char* name : kTemporaryFolderVariables)
      temporary = temporary || variable.compare(0, std::strlen(name) + 1, std::string(name) + "=") == 0;
    if (!temporary || scratch.empty())
      variables.push_back(variable);
  }
  if (!scratch.empty())
    for (const char* name : kTemporaryFolderVariables)
      variables.push_back(std::string(name) + "=" + scratch);
  return variables;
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
  const std::string self = RunningProgram();
  std::string program = r.program;
  if (program.empty()) {
    program = ReaderProgramBeside(self, error);
    if (program.empty())
      return false;
  } else if (!(error = ReaderProgramProblem(program, OwnerOf(self))).empty()) {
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
  // The program's standard input and output (perhaps bound to one of its
  // windows) are not the reader's: a file that names them reads nothing.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The reader leads a process group of its own: whatever it starts ends
  // with it, by one signal to the group.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  std::string serve = "--serve";
  char* argv[] = {const_cast<char*>(program.c_str()), serve.data(), nullptr};
  // Its temporary files go to a folder of its own, removed when it ends.
  const std::string scratch = MakeScratch();
  std::vector<std::string> variables = ReaderEnvironment(scratch);
  std::vector<char*> envp;
  for (std::string& variable : variables)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(socketCopy);
  ::close(progressCopy);
  if (spawned != 0) {
    ::close(pair[0]);
    RemoveScratch(scratch);
    error = program + ": " + std::strerror(spawned);
    return false;
  }
  r.pid = pid;
  r.scratch = scratch;
  r.socket = pair[0];
  r.greeted = false;
  r.started = program;
  return true;
}

// Replaces the reader a read gave up on (its socket closed already): the old
// one, unless `reaped`, is killed and waited for, which for a reader that
// held a large image takes as long as the system needs to free it, and a new
// one is started for the next read. Off the caller's thread when a thread can
// be had (the caller holds the reader's lock now: the thread waits for it);
// the next read then waits for the new reader only if it is not there yet.
void ReplaceReader(ReaderState& r, pid_t old, bool reaped, const std::string& scratch)
{
  auto replace = [&r, old, reaped, scratch](bool locked) {
    if (!reaped && old > 0)
      Reap(old, 0);
    RemoveScratch(scratch);
    std::unique_lock<std::timed_mutex> hold(r.lock, std::defer_lock);
    if (!locked)
      hold.lock();
    std::string why;
    if (r.pid <= 0)
      SpawnReader(r, why);
  };
  if (!StartDetachedThread([replace] { replace(false); }))
    replace(true);
}

bool SendRequest(int socket, uint64_t sequence, const ReaderRequest& request, int blockFd)
{
  std::string body;
  const uint64_t jobSize = request.Job().size(), argsSize = request.Bytes().size();
  body.append(reinterpret_cast<const char*>(&jobSize), sizeof jobSize).append(request.Job());
  body.append(reinterpret_cast<const char*>(&argsSize), sizeof argsSize).append(request.Bytes());
  const ReaderFrame header{kFrameMark, kFrameRequest, sequence, body.size()};
  iovec part{const_cast<ReaderFrame*>(&header), sizeof header};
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
  if (n <= 0)
    return false;
  return WriteAll(socket, reinterpret_cast<const char*>(&header) + n, sizeof header - static_cast<size_t>(n)) &&
         WriteAll(socket, body.data(), body.size());
}

// Signs that the reader works: the CPU time it used, the pages it faulted
// in (a mapped file is read so), and the bytes it read from files.
struct ReaderWork {
  long long cpu = -1, faults = -1, bytes = -1, diskBytes = -1;
  bool operator!=(const ReaderWork& o) const
  {
    return cpu != o.cpu || faults != o.faults || bytes != o.bytes || diskBytes != o.diskBytes;
  }
};

ReaderWork WorkOf(pid_t pid)
{
  ReaderWork work;
  const std::string folder = "/proc/" + std::to_string(pid);
  {
    std::ifstream stat(folder + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the program's name, which may hold spaces: state is
    // the third field of the file, minflt the tenth, majflt the twelfth,
    // utime and stime the fourteenth and fifteenth.
    const size_t close = line.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(line.substr(close + 1));
      std::vector<std::string> f;
      for (std::string field; f.size() < 13 && fields >> field;)
        f.push_back(field);
      if (f.size() == 13) {
        work.faults = std::atoll(f[7].c_str()) + std::atoll(f[9].c_str());
        work.cpu = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
      }
    }
  }
  std::ifstream io(folder + "/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:")
      work.bytes = value;
    else if (key == "read_bytes:")
      work.diskBytes = value;
  return work;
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

// How waiting for one answer ended.
enum class Ending {
  Answer,     // the frame is in, whole
  Cancelled,  // the user ended the read
  Stalled,    // the reader showed no sign of work for the limit
  ComputedOnly,  // it only computed, for many times the limit
  Ended,      // the reader's end closed: it died
  Garbled,    // the bytes are not an answer to this request
  NoRoom,     // the answer is larger than this program can take
};

// Takes one frame from the reader: numbered `sequence` (0: its greeting), at
// most `largest` bytes long. The window stays live meanwhile and hears how
// far the read is; Cancel works until the last byte.
Ending AwaitFrame(ReaderState& r, uint64_t sequence, const std::vector<std::string>& names,
                  const std::vector<std::string>& measured, ReadWaiting* waiting,
                  std::chrono::steady_clock::time_point start, ReaderFrame& header, std::string& body)
{
  using Clock = std::chrono::steady_clock;
  const double limit = waiting != nullptr ? std::numeric_limits<double>::infinity() : r.stallLimit.load();
  size_t headerGot = 0, bodyGot = 0;
  bool headed = false;
  body.clear();
  auto lastLook = start, lastSign = start, lastOtherThanComputing = start;
  long lastIndex = r.progress->load();
  ReaderWork lastWork;
  // The gauge counts the bytes read from here on.
  long long bytesBefore = waiting != nullptr && !(names.size() > 1) ? WorkOf(r.pid).bytes : -1;
  const uint64_t total = names.size() > 1 ? 0 : FileBytes(measured.empty() ? names : measured);
  double share = -1;
  for (;;) {
    pollfd answer{r.socket, POLLIN, 0};
    const int ready = ::poll(&answer, 1, 20);
    if (ready > 0) {
      char* to = headed ? body.data() + bodyGot : reinterpret_cast<char*>(&header) + headerGot;
      const size_t want = headed ? std::min<size_t>(body.size() - bodyGot, size_t(16) << 20) : sizeof header - headerGot;
      const ssize_t n = ::recv(r.socket, to, want, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return Ending::Ended;
      if (n > 0) {
        lastSign = Clock::now();
        if (headed) {
          bodyGot += static_cast<size_t>(n);
        } else if ((headerGot += static_cast<size_t>(n)) == sizeof header) {
          headed = true;
          const bool hello = sequence == 0;
          if (header.mark != kFrameMark || header.sequence != sequence ||
              (hello ? header.kind != kFrameHello : header.kind != kFrameResult && header.kind != kFrameError))
            return Ending::Garbled;
          if (header.length > PhysicalMemoryBytes() || header.length > body.max_size())
            return Ending::NoRoom;
          try {
            body.resize(static_cast<size_t>(header.length));
          } catch (const std::bad_alloc&) {
            return Ending::NoRoom;
          }
        }
        if (headed && bodyGot == body.size())
          return Ending::Answer;
      }
    }
    const auto now = Clock::now();
    if (now - lastLook < std::chrono::milliseconds(20))
      continue;
    lastLook = now;
    const long index = r.progress->load();
    const ReaderWork work = WorkOf(r.pid);
    if (index != lastIndex || work != lastWork) {
      ReaderWork computedOnly = lastWork;
      computedOnly.cpu = work.cpu;
      if (index != lastIndex || work != computedOnly)
        lastOtherThanComputing = now;
      lastIndex = index;
      lastWork = work;
      lastSign = now;
    }
    // Computing alone is work for a while; a loop that reads, pages in and
    // makes nothing for many times the limit is no read that ends.
    if (std::chrono::duration<double>(now - lastSign).count() > limit)
      return Ending::Stalled;
    if (std::chrono::duration<double>(now - lastOtherThanComputing).count() > limit * kComputingOnlyTimes)
      return Ending::ComputedOnly;
    if (waiting == nullptr)
      continue;
    if (names.size() > 1 && index >= 0)
      share = std::min(1.0, static_cast<double>(index) / static_cast<double>(names.size()));
    else if (total > 0 && work.bytes >= 0 && bytesBefore >= 0)
      share = std::min(1.0, static_cast<double>(work.bytes - bytesBefore) / static_cast<double>(total));
    if (!waiting->Going(share, std::chrono::duration<double>(now - start).count()))
      return Ending::Cancelled;
  }
}

// The greeting of a reader that speaks this protocol and knows every job of
// this program.
bool GreetingIsRight(const std::string& body)
{
  ParentStream in(body);
  uint32_t version = 0;
  uint64_t count = 0;
  if (!in.Value(version) || version != kProtocolVersion || !in.Value(count) || count > 4096)
    return false;
  std::vector<std::string> known(static_cast<size_t>(count));
  for (std::string& name : known)
    if (!in.Text(name, 4096))
      return false;
  for (const ReaderJobEntry& entry : AllReaderJobs())
    if (std::find(known.begin(), known.end(), entry.name) == known.end())
      return false;
  return true;
}

std::string OutOfMemoryText(const std::string& what)
{
  return "The program ran out of memory taking the result of reading " + what + "; nothing was opened.";
}

// What ended a reader that died, in words.
std::string HowItEnded(int status)
{
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
    return "it was killed, most likely because memory ran out";
  if (WIFSIGNALED(status))
    return strsignal(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return "it stopped with status " + std::to_string(WEXITSTATUS(status));
  return "it stopped";
}

// Takes the greeting of a reader just started; a reader that does not greet
// as this program's reader does is ended, with the reason in `why`.
Ending TakeGreeting(ReaderState& r, const std::vector<std::string>& names, const std::vector<std::string>& measured,
                    ReadWaiting* waiting, std::chrono::steady_clock::time_point start, std::string& why)
{
  if (r.greeted)
    return Ending::Answer;
  ReaderFrame header{};
  std::string body;
  Ending ending = AwaitFrame(r, 0, names, measured, waiting, start, header, body);
  if (ending == Ending::Answer && !GreetingIsRight(body))
    ending = Ending::Garbled;
  if (ending == Ending::Answer) {
    r.greeted = true;
  } else if (ending == Ending::Garbled || ending == Ending::NoRoom || ending == Ending::Ended) {
    const std::string program = r.started;
    const int status = EndReader(r, true);
    why = program + (ending == Ending::Ended ? " ended at once (" + HowItEnded(status) + ")"
                                             : " is not the reader of this build of the program");
  }
  return ending;
}


// Takes an answer whole, as RunInReader does once its frame is in: an error
// answer is the failure; else `collect` reads it, and what it throws is told.
bool TakeAnswer(bool error, const std::string& body, const std::function<bool(ParentStream&)>& collect,
                const ChildReader& reader, const std::string& what, ChildFailure& failure)
{
  if (error) {
    failure.text = body;
    return false;
  }
  auto refused = [&](const std::string& how) {
    failure.text = "The program could not take what the " + reader.name + " sent for " + what + how +
                   "; nothing was opened.";
  };
  try {
    ParentStream in(body);
    if (collect(in))
      return true;
    refused("");
  } catch (const std::bad_alloc&) {
    failure.text = OutOfMemoryText(what);
  } catch (const std::exception& e) {
    refused(std::string(" (") + e.what() + ")");
  }
  return false;
}

// The request's job run in this process, on a copy of the block's
// descriptor, and its answer taken as the reader's would be.
bool RunHere(const ReaderRequest& request, const SharedBlock* block, const std::function<bool(ParentStream&)>& collect,
             const ChildReader& reader, const std::string& what, ChildFailure& failure)
{
  SharedBlock room(block != nullptr && block->Valid() ? ::fcntl(block->Descriptor(), F_DUPFD_CLOEXEC, 0) : -1);
  RequestArgs args(request.Bytes());
  ChildStream out(1);
  std::atomic<long> progress{-1};
  static const std::vector<ReaderJobEntry> jobs = AllReaderJobs();
  RunReaderJob(jobs, request.Job(), args, out, room, progress);
  return TakeAnswer(out.IsError(), out.Body(), collect, reader, what, failure);
}

}  // namespace

std::string ReaderProgramBeside(const std::string& program, std::string& why)
{
  if (program.empty()) {
    why = "the running program cannot be found";
    return std::string();
  }
  const std::string candidate = (std::filesystem::path(program).parent_path() / kReaderProgramName).string();
  why = ReaderProgramProblem(candidate, OwnerOf(program));
  if (!why.empty()) {
    why = std::string(kReaderProgramName) + " is not installed next to the program as it should be (" + why + ")";
    return std::string();
  }
  return candidate;
}

namespace {

// The waiting of the read whose answer this thread takes, while it takes it.
struct Handover {
  Handover(ReadWaiting* waiting, std::chrono::steady_clock::time_point start)
      : waiting(waiting), start(start), outer(current)
  {
    current = this;
  }
  ~Handover() { current = outer; }
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  ReadWaiting* waiting;
  std::chrono::steady_clock::time_point start;
  Handover* outer;
  mutable bool cancelled = false;
  static thread_local Handover* current;
};
thread_local Handover* Handover::current = nullptr;

}  // namespace

void WorkBesideTheRead(const std::function<void()>& work)
{
  const Handover* handover = Handover::current;
  if (handover == nullptr || handover->waiting == nullptr) {
    work();
    return;
  }
  std::exception_ptr failure;
  RunBeside(
      [&] {
        try {
          work();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      [&] {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - handover->start).count();
        if (!handover->waiting->Going(1.0, seconds))
          handover->cancelled = true;
      },
      std::chrono::milliseconds(20));
  if (failure)
    std::rethrow_exception(failure);
}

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
  const std::string what = names.size() == 1 ? names[0] : reader.data;
  if (r.here)
    return RunHere(request, block, collect, reader, what, failure);

  // The window's thread waits through the window, also while another
  // thread's read has the reader.
  std::unique_ptr<ReadWaiting> waiting;
  {
    std::lock_guard<std::mutex> holdWaiting(r.waitingLock);
    if (r.waiting && std::this_thread::get_id() == r.waitingThread)
      waiting = r.waiting(reader);
  }
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::timed_mutex> hold(r.lock, std::defer_lock);
  if (waiting == nullptr) {
    hold.lock();
  } else {
    while (!hold.try_lock_for(std::chrono::milliseconds(20)))
      if (!waiting->Going(-1, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count())) {
        failure.cancelled = true;
        failure.text = CancelledReadText(what);
        return false;
      }
  }

  const int blockFd = block != nullptr && block->Valid() ? block->Descriptor() : -1;
  std::string why;
  bool sent = false;
  const uint64_t sequence = ++r.sequence;
  // A reader that ended while idle is replaced once.
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    if (!SpawnReader(r, why))
      break;
    r.progress->store(-1);
    // A reader just started that closed its end before the request went in
    // ended at once, as one that closes it before greeting does.
    const bool justStarted = !r.greeted;
    const std::string program = r.started;
    sent = SendRequest(r.socket, sequence, request, blockFd);
    if (!sent) {
      // Only a reader just started is waited for, to say how it ended.
      const int status = EndReader(r, !justStarted);
      why = justStarted ? program + " ended at once (" + HowItEnded(status) + ")" : "it does not take requests";
    }
  }
  // A reader that cannot be had reads nothing: the sentence names what it would have read.
  const std::string cannotStart = "Cannot start the " + reader.name + " to read " + what + ": ";
  if (!sent) {
    failure.text = cannotStart + why + ".";
    return false;
  }

  Ending ending = TakeGreeting(r, names, reader.measured, waiting.get(), start, why);
  if (ending == Ending::Garbled || ending == Ending::NoRoom || ending == Ending::Ended) {
    failure.text = cannotStart + why + ".";
    return false;
  }
  ReaderFrame header{};
  std::string body;
  if (ending == Ending::Answer)
    ending = AwaitFrame(r, sequence, names, reader.measured, waiting.get(), start, header, body);

  // The answer is in whole: whatever taking it does, the socket holds
  // nothing more of it, and the reader waits for the next request. The
  // window goes on waiting while the long steps of taking it run beside it.
  if (ending == Ending::Answer) {
    const Handover handover{waiting.get(), start};
    const bool taken = TakeAnswer(header.kind == kFrameError, body, collect, reader, what, failure);
    const bool cancelled = handover.cancelled;
    waiting.reset();
    if (taken && cancelled) {
      failure.cancelled = true;
      failure.text = CancelledReadText(what);
      return false;
    }
    return taken;
  }
  waiting.reset();

  const long reading = r.progress->load();
  // A job that has not said what it reads yet reads its one name, if it has one.
  std::string file = what;
  if (reading >= 0 && static_cast<size_t>(reading) < names.size())
    file = names[static_cast<size_t>(reading)];
  // The socket is closed first, so that a reader still sending sees its
  // caller gone; one that died is asked how, one given up on is killed.
  const pid_t ended = r.pid;
  const std::string scratch = r.scratch;
  ::close(r.socket);
  r.socket = -1;
  r.greeted = false;
  r.pid = -1;
  r.scratch.clear();
  int status = 0;
  bool reaped = false;
  if (ending == Ending::Ended) {
    // A reader whose end of the socket closed has already given its memory
    // back (a process does so before it closes its files): it ends within
    // moments, and is waited for first, to tell how it ended.
    reaped = EndedWithin(ended, 0.25, status);
    EndGroupOf(ended);
  } else {
    EndGroupOf(ended);
  }
  ReplaceReader(r, ended, reaped, scratch);
  switch (ending) {
  case Ending::Cancelled:
    failure.cancelled = true;
    failure.text = CancelledReadText(file);
    return false;
  case Ending::NoRoom:
    failure.text = OutOfMemoryText(file);
    return false;
  case Ending::Garbled:
    failure.text = "The " + reader.name + " sent an answer that does not belong to the read of " + file +
                   "; the reader was restarted and nothing was opened.";
    return false;
  case Ending::Stalled: {
    std::ostringstream limit;
    limit << r.stallLimit.load();
    failure.crashed = true;
    failure.stalled = true;
    failure.text = "The " + reader.name + " failed on " + file + " (no progress for " + limit.str() +
                   " s: it read, computed and paged in nothing for that long); nothing was opened.";
    return false;
  }
  case Ending::ComputedOnly: {
    std::ostringstream limit;
    limit << r.stallLimit.load() * kComputingOnlyTimes;
    failure.crashed = true;
    failure.stalled = true;
    failure.text = "The " + reader.name + " failed on " + file + " (it computed for " + limit.str() +
                   " s without reading or paging in anything); nothing was opened.";
    return false;
  }
  default:
    failure.crashed = true;
    failure.text = "The " + reader.name + " failed on " + file + " (" + HowItEnded(status) +
                   " while reading it); nothing was opened.";
    return false;
  }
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
  std::string why;
  const std::string wanted = path.empty() ? ReaderProgramBeside(RunningProgram(), why) : path;
  if (r.pid > 0 && r.started != wanted)
    EndReader(r, true);
}

void RunReaderJobsHere(bool here)
{
  Reader().here = here;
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
  if (SpawnReader(r, why)) {
    const Ending ending = TakeGreeting(r, {}, {}, nullptr, std::chrono::steady_clock::now(), why);
    if (ending == Ending::Answer)
      return true;
    if (ending == Ending::Stalled || ending == Ending::ComputedOnly) {
      why = r.started + " did not answer";
      EndReader(r, true);
    }
  }
  if (error != nullptr)
    *error = why;
  return false;
}

long ReaderProcessId()
{
  return Reader().pid.load();
}
