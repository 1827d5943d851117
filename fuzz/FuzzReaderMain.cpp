// The fuzz build's reader program. Started as the program starts its reader,
// it is that reader. Started with "--zygote SOCKET", it loads and sets up
// once, then makes a reader for each request on that socket by forking
// itself: a reader that a toolkit ends costs a fork, not the start of a
// program whose libraries the sanitizers make slow to load. The request
// comes from vexalo-reader-launch (see FuzzReaderLaunch.cpp), which the
// fuzz targets start in place of the reader: it hands over its socket and
// progress word, and ends as the forked reader ended.
#include "ChildProcess.h"
#include "IOFactories.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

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

int Zygote(const char* path)
{
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::signal(SIGPIPE, SIG_IGN);
  RegisterImageAndTransformIOFactories();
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
