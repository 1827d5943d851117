// The fuzz build's reader program. Started as the program starts its reader,
// it is that reader. Started with "--zygote SOCKET", it loads and sets up
// once, then makes a reader for each request on that socket by forking
// itself: a reader that a toolkit ends costs a fork, not the start of a
// program whose libraries the sanitizers make slow to load, and the fork is
// made ahead, by one of a few zygotes while another serves. The request
// comes from vexalo-reader-launch (see FuzzReaderLaunch.cpp), which the fuzz
// targets start in place of the reader: it hands over its socket and
// progress word, and ends as the forked reader ended; the reader ends when
// it does.
#include "ChildProcess.h"
#include "ColourFileReaders.h"
#include "DataLoader.h"
#include "DicomSeries.h"
#include "FuzzDescriptors.h"
#include "IOFactories.h"

#include <dcmtk/config/osconfig.h>
#include <itkMultiThreaderBase.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/oflog/oflog.h>
#include <dirent.h>
#include <fcntl.h>
#include <link.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

// The sanitizer's own operator new ends the process on an allocation larger
// than it was allowed, where the program's reader gets std::bad_alloc and
// refuses the file ("The reader ran out of memory."). A lying length in a
// file of a few kilobytes asks for that often: here, as in the program, it
// is a refusal, not a reader to replace. The allocations still go through
// the sanitizer's malloc, which checks every access to them.
void* operator new(std::size_t size)
{
  if (void* at = std::malloc(size != 0 ? size : 1))
    return at;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
  return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* at) noexcept
{
  std::free(at);
}
void operator delete[](void* at) noexcept
{
  std::free(at);
}
void operator delete(void* at, std::size_t) noexcept
{
  std::free(at);
}
void operator delete[](void* at, std::size_t) noexcept
{
  std::free(at);
}
void operator delete(void* at, const std::nothrow_t&) noexcept
{
  std::free(at);
}
void operator delete[](void* at, const std::nothrow_t&) noexcept
{
  std::free(at);
}

namespace {

// The threads of this process; a fork takes only the one calling it.
int Threads()
{
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

// Reads a small file of each kind the readers read most, here in the zygote,
// so that what the toolkits load and set up on their first read (the DICOM
// dictionary, the image formats, the picture and video libraries' codecs and
// back ends, the slide library's types) is there in every reader it forks
// instead of being done again in each. The files are seeds of the targets,
// less the byte that picks their name there.
void Warm(const std::string& folder)
{
  // The image toolkit's pool of threads stops them before each fork and
  // starts them again on both sides, which would cost each reader more than
  // most of its reads; its threads made for each run, as a reader without
  // a pool makes them, end with the run.
  itk::MultiThreaderBase::SetGlobalDefaultThreader(itk::MultiThreaderBase::ThreaderEnum::Platform);
  dcmDataDict.rdlock();
  dcmDataDict.rdunlock();
  // The DICOM parser's warnings about damaged files would fill the fuzzer's log.
  OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
  const std::string corpus = VEXALO_FUZZ_CORPUS;
  auto seed = [&](const std::string& target, const std::string& name, const std::string& as) {
    std::ifstream in(corpus + "/" + target + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string path = folder + "/" + as;
    std::ofstream(path, std::ios::binary) << bytes.str().substr(std::min<size_t>(1, bytes.str().size()));
    return path;
  };
  std::ostringstream log;
  std::vector<std::string> entries;
  ImageFileInfo info;
  std::string error;
  try {
    ReadDicomSingleFile(seed("fuzz_dicom", "tiny.dcm", "warm.dcm"));
    ProbeImageFileHere(seed("fuzz_image_open", "volume.nii", "warm.nii"), info, error);
    ReadPicture(seed("fuzz_picture", "picture.png", "warm.png"));
    ReadVideo(seed("fuzz_video", "frames.y4m", "warm.y4m"));
    ListSlideLevels(seed("fuzz_slide", "tiled.tif", "warm.tif"), entries, log);
  } catch (const std::exception& e) {
    std::cerr << "The reader zygote could not read its warming files: " << e.what() << std::endl;
  }
  for (const char* name : {"warm.dcm", "warm.nii", "warm.png", "warm.y4m", "warm.tif"})
    std::remove((folder + "/" + name).c_str());
  // A thread running at a fork is missing in the child, with whatever it
  // held (a lock, a pool's queue): the readers would hang on it.
  if (Threads() != 1)
    std::cerr << "The reader zygote runs " << Threads() - 1 << " threads besides its own after warming: the "
              << "readers it forks may hang." << std::endl;
}

// Waits for the forked reader to end and returns how it ended. The program's
// side ends a reader it gives up on (a stall, a cancel) by killing the
// launcher it started; the reader forked here must then end too, or it would
// go on reading and hold this zygote, which serves one launcher at a time,
// from making the next reader: every later input would wait on it. A reader
// that a toolkit ends says so on `channel` first (see EndBySignal), and its
// end is told at once: `dying` is then set, and the reader is still to be
// waited for.
int AwaitReaderOrLauncher(pid_t child, int connection, int channel, bool& dying)
{
  dying = false;
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  bool killed = false;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) {
      if (watch >= 0)
        ::close(watch);
      return ended == child ? status : 2 << 8;
    }
    if (killed) {
      pollfd gone{watch, POLLIN, 0};
      ::poll(&gone, watch >= 0 ? 1 : 0, watch >= 0 ? -1 : 2);
      continue;
    }
    // The launcher's end of the connection closes only when it ends; it
    // sends nothing after its descriptors.
    pollfd any[3] = {{connection, POLLIN | POLLRDHUP, 0}, {channel, POLLIN, 0}, {watch, POLLIN, 0}};
    const int ready = ::poll(any, watch >= 0 ? 3 : 2, watch >= 0 ? -1 : 2);
    if (ready > 0 && any[0].revents != 0) {
      // The reader leads a group of its own once it serves: all of it ends.
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      killed = true;
    } else if (ready > 0 && (any[1].revents & POLLIN) != 0) {
      unsigned char signal = 0;
      if (::read(channel, &signal, 1) == 1 && signal > 0 && signal < 0x7f) {
        if (watch >= 0)
          ::close(watch);
        dying = true;
        return signal;  // as waitpid tells a process ended by that signal, without a core
      }
      // The reader's end closed as it ended: its status follows.
      channel = -1;
    } else if (ready > 0 && any[1].revents != 0) {
      channel = -1;
    }
  }
}

// In a reader, for the signals a toolkit ends it by, which the reader's loop
// has left to end it plainly (a failed assertion, a fault, a trap): tells
// the zygote, on descriptor 0, which signal ends the reader, and closes the
// reader's socket, so that its caller and launcher learn of the end now. The end itself, the system taking back
// the mappings of every library and of the sanitizers' shadow, takes about
// as long as the rest of the reader's life, and no one waits for it.
void EndBySignal(int signal)
{
  const unsigned char number = static_cast<unsigned char>(signal);
  if (::write(STDIN_FILENO, &number, 1) == 1) {
    ::close(3);
    ::close(4);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
}

// The faults whose place may be this program's own code, and the handlers
// the sanitizers had set for them, kept in the zygote before the reader's
// loop sets them to end it plainly. A fault there goes to the sanitizer,
// whose report, with its stack, tells the target whether the code is this
// program's (and the target stops) or a toolkit's inlined in it (a refused
// file, as in the program).
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE};
struct sigaction sanitizerOnFault[sizeof kFaults / sizeof *kFaults];

// The address ranges of the reader program's own machine code (this
// program's units, the toolkits' templates they instantiate, the
// sanitizers' runtime); the toolkits' libraries lie elsewhere.
struct CodeRange {
  uintptr_t from = 0, to = 0;
};
CodeRange ownCode[8];

void KeepSanitizerFaultHandlers()
{
  for (size_t i = 0; i < sizeof kFaults / sizeof *kFaults; ++i)
    ::sigaction(kFaults[i], nullptr, &sanitizerOnFault[i]);
  // The program itself is the first object listed.
  dl_iterate_phdr(
      [](dl_phdr_info* object, size_t, void*) {
        size_t kept = 0;
        for (int h = 0; h < object->dlpi_phnum && kept < sizeof ownCode / sizeof *ownCode; ++h) {
          const ElfW(Phdr)& header = object->dlpi_phdr[h];
          if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0)
            ownCode[kept++] = {object->dlpi_addr + header.p_vaddr, object->dlpi_addr + header.p_vaddr + header.p_memsz};
        }
        return 1;
      },
      nullptr);
}

bool InOwnCode(uintptr_t at)
{
  for (const CodeRange& range : ownCode)
    if (at >= range.from && at < range.to)
      return true;
  return false;
}

void OnFault(int signal, siginfo_t* info, void* context)
{
  const auto* state = static_cast<const ucontext_t*>(context);
  const uintptr_t at = static_cast<uintptr_t>(state->uc_mcontext.gregs[REG_RIP]);
  for (size_t i = 0; i < sizeof kFaults / sizeof *kFaults; ++i) {
    const struct sigaction& sanitizer = sanitizerOnFault[i];
    if (kFaults[i] == signal && (sanitizer.sa_flags & SA_SIGINFO) != 0 && sanitizer.sa_sigaction != nullptr &&
        InOwnCode(at)) {
      // The sanitizer reports and ends the reader.
      ::sigaction(signal, &sanitizer, nullptr);
      sanitizer.sa_sigaction(signal, info, context);
    }
  }
  EndBySignal(signal);
}

// Before each job, as ServeReadRequests has set its signals to end the
// reader plainly.
void TellEndsEarly()
{
  static bool set = false;
  if (set)
    return;
  set = true;
  struct sigaction tell {};
  tell.sa_handler = EndBySignal;
  sigemptyset(&tell.sa_mask);
  for (int signal : {SIGABRT, SIGILL})
    ::sigaction(signal, &tell, nullptr);
  struct sigaction fault {};
  fault.sa_sigaction = OnFault;
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&fault.sa_mask);
  for (int signal : kFaults)
    ::sigaction(signal, &fault, nullptr);
}

// A reader forked ahead of its launcher, and the channel its descriptors
// will come by.
struct Spare {
  pid_t pid = -1;
  int channel = -1;
  std::string scratch;  // its private temporary folder, as the program's readers have
};

// A private temporary folder for a reader about to be forked, named as the
// program names its readers' ones; empty when none can be made.
std::string MakeReaderScratch()
{
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexalo-reader-temp-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Ends what a reader that ended left: the processes of its group, and its
// temporary folder with what its libraries put there.
void EndWhatReaderLeft(pid_t reader, const std::string& scratch)
{
  if (reader > 0)
    ::kill(-reader, SIGKILL);
  if (!scratch.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
}

// Forks a reader that waits for a launcher's descriptors, then serves them
// as the launcher's reader; it ends without them when the zygote does. It
// keeps none of the zygote's sockets (`connection`: the launcher's being
// served, or -1).
Spare ForkSpare(int server, int connection)
{
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return {};
  const std::string scratch = MakeReaderScratch();
  const pid_t child = ::fork();
  if (child == 0) {
    if (!scratch.empty())
      for (const char* variable : {"TMPDIR", "TMP", "TEMP", "OPENCV_TEMP_PATH"})
        ::setenv(variable, scratch.c_str(), 1);
    ::close(server);
    if (connection >= 0)
      ::close(connection);
    ::close(pair[0]);
    int fds[2] = {-1, -1};
    if (!ReceiveReaderDescriptors(pair[1], fds))
      ::_exit(2);
    // The channel stays as standard input, where the reader tells how it
    // ends; read there, it is empty, as the program's reader's is.
    if (::dup2(pair[1], STDIN_FILENO) != STDIN_FILENO || ::shutdown(STDIN_FILENO, SHUT_RD) != 0)
      ::_exit(2);
    ::close(pair[1]);
    // The reader serves descriptors 3 and 4, whichever numbers they came as.
    const int socket = ::fcntl(fds[0], F_DUPFD, 10), progress = ::fcntl(fds[1], F_DUPFD, 10);
    ::close(fds[0]);
    ::close(fds[1]);
    if (socket < 0 || progress < 0 || ::dup2(socket, 3) != 3 || ::dup2(progress, 4) != 4)
      ::_exit(2);
    ::close(socket);
    ::close(progress);
    // What the toolkits print of the files they refuse, thousands of lines
    // a second, would fill the fuzzer's log, whose size is bounded with the
    // readers' files; what the sanitizers report goes to files of its own.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) {
      ::dup2(quiet, STDERR_FILENO);
      ::close(quiet);
    }
    ::_exit(ServeReadRequests(AllReaderJobs(), TellEndsEarly));
  }
  ::close(pair[1]);
  if (child < 0) {
    ::close(pair[0]);
    EndWhatReaderLeft(-1, scratch);
    return {};
  }
  return {child, pair[0], scratch};
}

// Zygotes that take launchers from one socket. A zygote forks its next
// reader after it has told its launcher how the last one ended, not before:
// a reader that a toolkit ends within milliseconds, as most that end do,
// would otherwise wait for that fork, about as long as its whole read, to
// be told ended. Meanwhile the next launcher is taken by another zygote,
// whose reader is forked already.
constexpr int kZygotes = 3;

int Zygote(const char* path)
{
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::signal(SIGPIPE, SIG_IGN);
  RegisterImageAndTransformIOFactories();
  KeepSanitizerFaultHandlers();
  Warm(std::string(path).substr(0, std::string(path).rfind('/')));
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  ::unlink(path);
  if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 4) != 0)
    return 2;
  // The other zygotes are forks of this one, warm as it is, and end with it.
  const pid_t first = ::getpid();
  for (int made = 1; made < kZygotes; ++made) {
    const pid_t sibling = ::fork();
    if (sibling == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != first)
        ::_exit(0);
      break;
    }
  }
  Spare spare = ForkSpare(server, -1);
  for (;;) {
    const int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      continue;
    int fds[2] = {-1, -1};
    if (!ReceiveReaderDescriptors(connection, fds)) {
      ::close(connection);
      continue;
    }
    if (spare.pid <= 0)
      spare = ForkSpare(server, connection);
    const pid_t child = spare.pid;
    const bool handed = child > 0 && SendReaderDescriptors(spare.channel, fds);
    ::close(fds[0]);
    ::close(fds[1]);
    int status = 2 << 8;
    bool dying = false;
    if (handed)
      status = AwaitReaderOrLauncher(child, connection, spare.channel, dying);
    else if (child > 0)
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    if (spare.channel >= 0)
      ::close(spare.channel);
    const std::string scratch = spare.scratch;
    spare = Spare();
    ::send(connection, &status, sizeof status, MSG_NOSIGNAL);
    ::close(connection);
    spare = ForkSpare(server, -1);
    int ended = 0;
    if (dying)
      while (::waitpid(child, &ended, 0) < 0 && errno == EINTR) {
      }
    EndWhatReaderLeft(child, scratch);
  }
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc == 3 && std::string(argv[1]) == "--zygote")
    return Zygote(argv[2]);
  return ServeReadRequests(AllReaderJobs());
}
