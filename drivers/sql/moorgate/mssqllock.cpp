// Moorgate's file locks: locking file number N locks byte N of the lock
// file that LOCKFILE names, so every program naming the same file excludes
// the others per file number. The lock is an open-file-description byte
// lock, which excludes only through a descriptor open for writing: the file
// is opened read-write (never created), once, and kept; a file that is
// missing or that this program cannot write turns locking off.

#include "mssql.h"
#include "drvclock.h"
#include "platform/fileio/platfile.h"

namespace {
struct LOCK_FILE_T {
  bool opened = false;  // the open was tried
  int fd = -1;          // -1: locking is off
};
LOCK_FILE_T lockFile;
}  // namespace

void drvMssqlFileLock(int32_t file) {
  int32_t timeout = ldrGetAttribute(0, 0, 0, MX_LOCK_TIMEOUT);
  int32_t delay = ldrGetAttribute(0, 0, 0, MX_LOCK_DELAY);
  if (delay <= 0) delay = 1;
  DRV_GLOBALS_T* g = drvGlobals();
  if (!g || !g->lockFile || !g->lockFile[0] || file < 0) return;
  if (!lockFile.opened) {
    lockFile.opened = true;
    // Every program that shares the file has it open for writing.
    lockFile.fd = platOpenFile(g->lockFile, PLAT_READ | PLAT_WRITE | PLAT_FILE_ONLY, PLAT_SHARE_ALL);
    if (lockFile.fd < 0) lockFile.fd = -1;
  }
  if (lockFile.fd < 0) return;
  int64_t slept = 0;
  bool locked = platLockRange(lockFile.fd, file, 1) == 0;
  while (!locked && slept <= timeout) {
    slept += delay;
    drvSleep(static_cast<uint32_t>(delay));
    locked = platLockRange(lockFile.fd, file, 1) == 0;
  }
  if (!locked) ldrPostError(DRVE_LOCK_CONFLICT, nullptr);
}

void drvMssqlFileUnlock(int32_t file) {
  if (lockFile.fd < 0 || file < 0) return;
  platUnlockRange(lockFile.fd, file, 1);
}

void drvMssqlLockFileClose() {
  if (lockFile.fd >= 0) platCloseFile(lockFile.fd);
  lockFile = LOCK_FILE_T{};
}
