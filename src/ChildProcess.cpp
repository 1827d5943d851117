#include "ChildProcess.h"

#include <itkMacro.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
enum : char { kResult = 'R', kToolkitError = 'E' };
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
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, at, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      ::_exit(3);
    at += n;
    size -= static_cast<size_t>(n);
  }
}

bool ParentStream::Bytes(void* data, size_t size)
{
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd_, at, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ParentStream::Text(std::string& text, uint64_t limit)
{
  uint64_t size = 0;
  if (!Value(size) || size > limit)
    return false;
  text.resize(static_cast<size_t>(size));
  return Bytes(text.data(), text.size());
}

SharedBlock::SharedBlock() : fd_(::memfd_create("vexalo-child-result", MFD_CLOEXEC)) {}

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
  off_t offset = 0;
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, at, size, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // Out of memory for the block: give back what it holds.
      while (::ftruncate(fd_, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    at += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void* SharedBlock::Room(size_t size)
{
  if (fd_ < 0 || size == 0 || size > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return nullptr;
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
  off_t offset = 0;
  while (size > 0) {
    const ssize_t n = ::pread(fd_, at, size, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    at += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void* SharedBlock::Map(size_t size) const
{
  struct stat held {};
  if (fd_ < 0 || size == 0 || ::fstat(fd_, &held) != 0 || static_cast<uint64_t>(held.st_size) < size)
    return nullptr;
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0);
  return at == MAP_FAILED ? nullptr : at;
}

bool RunInChild(const std::function<void(ChildStream&, std::atomic<long>&)>& work,
                const std::function<bool(ParentStream&)>& collect, const std::vector<std::string>& names,
                const ChildReader& reader, ChildFailure& failure)
{
  void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    failure.text = "Cannot start the " + reader.name + ": " + std::strerror(errno);
    return false;
  }
  auto* progress = new (shared) std::atomic<long>(-1);
  int fds[2];
  if (::pipe(fds) != 0) {
    failure.text = "Cannot start the " + reader.name + ": " + std::strerror(errno);
    ::munmap(shared, sizeof(std::atomic<long>));
    return false;
  }
  // What is buffered now would otherwise be written twice, once by each process.
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = ::fork();
  if (pid < 0) {
    failure.text = "Cannot start the " + reader.name + ": " + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    ::munmap(shared, sizeof(std::atomic<long>));
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // A crash here ends only this copy, quietly: no inherited handler runs and no core file is left.
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
      std::signal(sig, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Standard output may be bound to a window of the parent; the copy must not touch it.
    std::ostringstream swallowed;
    std::cout.rdbuf(swallowed.rdbuf());
    ChildStream out(fds[1]);
    try {
      work(out, *progress);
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
    ::close(fds[1]);
    ::_exit(0);
  }

  ::close(fds[1]);
  ParentStream in(fds[0]);
  char kind = 0;
  bool received = in.Value(kind);
  std::string error;
  if (received && kind == kResult)
    received = collect(in);
  else if (received && kind == kToolkitError)
    received = in.Text(error);
  else
    received = false;
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const long reading = progress->load();
  ::munmap(shared, sizeof(std::atomic<long>));

  const bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (received && exitedCleanly && kind == kResult)
    return true;
  if (received && exitedCleanly) {
    failure.text = error;
    return false;
  }
  failure.crashed = true;
  std::string file = reader.data;
  if (reading >= 0 && static_cast<size_t>(reading) < names.size())
    file = names[static_cast<size_t>(reading)];
  const std::string how = WIFSIGNALED(status) ? std::string(strsignal(WTERMSIG(status))) : "it stopped";
  failure.text = "The " + reader.name + " failed on " + file + " (" + how +
                 "). The file is damaged or of a kind the reader cannot handle; nothing was opened.";
  return false;
}

