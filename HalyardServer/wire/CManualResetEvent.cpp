/*
 * Keeps the event's state in an eventfd counter, where nonzero means set. Set adds one, Reset
 * takes the whole count in one read, and IsSet polls without waiting or consuming anything.
 */
#include "HalyardServer/wire/CManualResetEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

CManualResetEvent::CManualResetEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_.IsValid()) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void CManualResetEvent::Set() {
  // The counter only has to be nonzero; a full counter is set already.
  uint64_t one = 1;
  while (::write(fd_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void CManualResetEvent::Reset() {
  uint64_t count;
  // The descriptor is non-blocking, so resetting an unset event fails with EAGAIN and returns.
  while (::read(fd_.Get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

bool CManualResetEvent::IsSet() const {
  pollfd p{fd_.Get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}
