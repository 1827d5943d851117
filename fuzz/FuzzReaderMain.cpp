// The fuzz build's reader program. Started as the program starts its reader,
// it is that reader. Started with "--zygote SOCKET", it loads and sets up
// once, then makes a reader for each request on that socket by forking
// itself: a reader that a toolkit ends costs a fork, not the start of a
// program whose libraries the sanitizers make slow to load. The request
// comes from vexalo-reader-launch (see FuzzReaderLaunch.cpp), which the
// fuzz targets start in place of the reader: it hands over its socket and
// progress word, and ends as the forked reader ended.
#include "ChildProcess.h"
#include "ColourFileReaders.h"
#include "DataLoader.h"
#include "DicomSeries.h"
#include "IOFactories.h"

#include <dcmtk/config/osconfig.h>
#include <itkMultiThreaderBase.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/oflog/oflog.h>
#include <dirent.h>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The two descriptors a launcher sends, or false.
bool ReceiveDescriptors(int connection, int fds[2])
{
  char mark = 0;
  iovec part{&mark, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (::recvmsg(connection, &message, 0) != 1)
    return false;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  if (c == nullptr || c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(2 * sizeof(int)))
    return false;
  std::memcpy(fds, CMSG_DATA(c), 2 * sizeof(int));
  return true;
}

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

int Zygote(const char* path)
{
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::signal(SIGPIPE, SIG_IGN);
  RegisterImageAndTransformIOFactories();
  Warm(std::string(path).substr(0, std::string(path).rfind('/')));
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  ::unlink(path);
  if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 4) != 0)
    return 2;
  for (;;) {
    const int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      continue;
    int fds[2] = {-1, -1};
    if (!ReceiveDescriptors(connection, fds)) {
      ::close(connection);
      continue;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(server);
      ::close(connection);
      ::dup2(fds[0], 3);
      ::dup2(fds[1], 4);
      if (fds[0] != 3 && fds[0] != 4)
        ::close(fds[0]);
      if (fds[1] != 3 && fds[1] != 4)
        ::close(fds[1]);
      ::_exit(ServeReadRequests(AllReaderJobs()));
    }
    ::close(fds[0]);
    ::close(fds[1]);
    int status = 0;
    if (child > 0)
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    else
      status = 2 << 8;
    ::send(connection, &status, sizeof status, MSG_NOSIGNAL);
    ::close(connection);
  }
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc == 3 && std::string(argv[1]) == "--zygote")
    return Zygote(argv[2]);
  return ServeReadRequests(AllReaderJobs());
}
