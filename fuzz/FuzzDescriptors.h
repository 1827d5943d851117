#pragma once
// The two descriptors a reader serves (its socket and its progress word),
// passed between the launcher, the reader zygote and the reader it forked
// ahead, with one byte of message.
#include <sys/socket.h>

#include <cstring>

// Sends `fds` over the socket `to`; false when they did not go.
inline bool SendReaderDescriptors(int to, const int fds[2])
{
  char mark = 'F';
  iovec part{&mark, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(2 * sizeof(int));
  std::memcpy(CMSG_DATA(c), fds, 2 * sizeof(int));
  return ::sendmsg(to, &message, MSG_NOSIGNAL) == 1;
}

// The two descriptors sent over the socket `from`, or false.
inline bool ReceiveReaderDescriptors(int from, int fds[2])
{
  char mark = 0;
  iovec part{&mark, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (::recvmsg(from, &message, 0) != 1)
    return false;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  if (c == nullptr || c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(2 * sizeof(int)))
    return false;
  std::memcpy(fds, CMSG_DATA(c), 2 * sizeof(int));
  return true;
}
