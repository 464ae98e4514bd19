// Range locks with their wait, and committing a file's writes.
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fileio.h"
#include "mxerror.h"
#include "mxlocale.h"
#include "platform/clock/clock.h"
#include "platform/fileio/platfile.h"
#include "sysfile.h"

namespace {
enum : uint64_t { MS_PER_SECOND = 1000 };

uint64_t nowSeconds() { return platClockNow() / MS_PER_SECOND; }

// The pause between two attempts. Without a delay a real clock yields the
// processor; a manual clock moves a millisecond so that the time-out comes.
void pauseBetweenAttempts(int32_t delay) {
  if (delay > 0) Sleep(static_cast<DWORD>(delay));
  else if (platClockIsManual()) Sleep(1);
  else sched_yield();
}
}  // namespace

int sysLockRange(int handle, int64_t offset, int64_t length) {
  int32_t delay = localeFormats.lockDelay;
  int64_t timeout = localeFormats.lockTimeout < 0 ? 0 : localeFormats.lockTimeout;
  uint64_t last = nowSeconds() + static_cast<uint64_t>((timeout + 999) / 1000);
  for (;;) {
    if (platLockRange(handle, offset, length) == 0) return 0;
    if (errno != EACCES) return -1;
    if (nowSeconds() > last) {
      error(ERR_LOCK_TIMEOUT);
      errno = EACCES;
      return -1;
    }
    pauseBetweenAttempts(delay);
  }
}

int sysUnlockRange(int handle, int64_t offset, int64_t length) {
  return platUnlockRange(handle, offset, length) == 0 ? 0 : -1;
}

int sysLockFile(int handle, int64_t offset, int64_t length) {
  return platLockRange(handle, offset, length) == 0 ? 0 : -1;
}

int sysUnlockFile(int handle, int64_t offset, int64_t length) {
  return platUnlockRange(handle, offset, length) == 0 ? 0 : -1;
}

void sysFileCommit(FIO_FILE_T* file) {
  while (platCommitFile(file->handle) != 0) {
    if (errno != EMFILE && errno != ENFILE) {
      std::fprintf(stderr, "%s: %s\n", file->name, std::strerror(errno));
      return;
    }
    fioCloseOldest();
    if (errState.pending) return;
  }
}
