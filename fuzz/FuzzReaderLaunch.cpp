// Started by a fuzz target in place of the reader: hands its socket and
// progress word (descriptors 3 and 4) to the reader zygote named by
// VEXALO_FUZZ_ZYGOTE, which forks a reader that serves them, and ends as that
// reader ends, by the same signal or with the same status, so that the
// program's side sees what it would see of a reader of its own.
#include "FuzzDescriptors.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

int main()
{
  const char* path = std::getenv("VEXALO_FUZZ_ZYGOTE");
  if (path == nullptr)
    return 2;
  const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  if (connection < 0 || ::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return 2;
  const int fds[2] = {3, 4};
  if (!SendReaderDescriptors(connection, fds))
    return 2;
  // The caller must see the socket close when the reader ends, so no copy stays here.
  ::close(3);
  ::close(4);
  int status = 0;
  if (::recv(connection, &status, sizeof status, MSG_WAITALL) != sizeof status)
    return 2;
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
