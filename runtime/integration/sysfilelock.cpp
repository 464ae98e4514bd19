// Range locks with their wait, and committing a file's writes.
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fileio.h"
#include "mxerror.h"
#include "mxlocale.h"
#include "platform/fileio/platfile.h"
#include "sysfile.h"

namespace {
int64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int32_t ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}
}  // namespace

int sysLockRange(int handle, int64_t offset, int64_t length) {
  int64_t seconds = (static_cast<int64_t>(localeFormats.lockTimeout) + 999) / 1000;
  int64_t deadline = nowMs() + seconds * 1000;
  for (;;) {
    if (platLockRange(handle, offset, length) == 0) return 0;
    if (errno != EACCES) return -1;
    if (nowMs() > deadline) {
      error(ERR_LOCK_TIMEOUT);
      return -1;
    }
    if (localeFormats.lockDelay > 0) sleepMs(localeFormats.lockDelay);
    else sched_yield();
  }
}

int sysUnlockRange(int handle, int64_t offset, int64_t length) {
  return platUnlockRange(handle, offset, length) == 0 ? 0 : -1;
}

void sysCommitFile(FIO_FILE_T* file) {
  while (platCommitFile(file->handle) != 0) {
    if (errno != EMFILE && errno != ENFILE) {
      std::fprintf(stderr, "%s: %s\n", file->name, std::strerror(errno));
      return;
    }
    fioCloseOldest();
    if (errState.pending) return;
  }
}
