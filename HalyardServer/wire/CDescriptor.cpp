/*
 * Closes descriptors and hands them from owner to owner, with -1 marking an owner that holds none.
 */
#include "HalyardServer/wire/CDescriptor.h"

#include <sys/socket.h>
#include <unistd.h>

CDescriptor& CDescriptor::operator=(CDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void CDescriptor::Close() {
  // The field turns -1 before the close, so a repeated Close does nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool MakeSocketPair(CDescriptor& first, CDescriptor& second) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  first = CDescriptor(fds[0]);
  second = CDescriptor(fds[1]);
  return true;
}
