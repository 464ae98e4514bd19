// The index engine's block I/O: the file layer's body in use by default, the
// POSIX body beside it, and the engine's settings.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "btree.h"
#include "sysfile.h"

namespace {

// Supplies two interchangeable sets of file operations, one on plain POSIX calls and one on the
// file layer, and the isIo pointer through which the engine reaches the chosen set. In both, a
// handle of -1 marks a closed file, on which operations fail or do nothing, and a transfer
// succeeds only when the full length has moved.
bool posixOpen(IS_IO_T* io, const char* name, bool create) {
  std::snprintf(io->name, sizeof io->name, "%s", name ? name : "");
  int flags = O_RDWR | O_CLOEXEC | O_LARGEFILE;
  if (create) flags |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(io->name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  io->handle = fd;
  return fd >= 0;
}

bool posixClose(IS_IO_T* io) {
  if (io->handle < 0) return true;
  int rc = ::close(io->handle);
  // Cleared even when close fails, so a second call does nothing and answers true.
  io->handle = -1;
  return rc == 0;
}

bool posixReadAt(IS_IO_T* io, void* buffer, uint32_t length, int64_t offset) {
  if (io->handle < 0 || offset < 0) return false;
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = ::pread64(io->handle, p + done, length - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    // End of file counts as failure: if 600 of 1024 bytes remain, the first pass gets 600, the
    // next gets 0, and the result is false with the buffer partly filled.
    if (n <= 0) return false;
    done += uint32_t(n);
  }
  return true;
}

bool posixWriteAt(IS_IO_T* io, const void* buffer, uint32_t length, int64_t offset) {
  if (io->handle < 0 || offset < 0) return false;
  auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite64(io->handle, p + done, length - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += uint32_t(n);
  }
  return true;
}

// F_SETLK64 does not wait: a range held by another process gives false at once, unlike
// fileLockRange. A length of 0 would reach to the end of the file, however far it grows.
bool posixLock(IS_IO_T* io, int64_t offset, uint32_t length, short type) {
  if (io->handle < 0) return false;
  struct flock64 lk;
  std::memset(&lk, 0, sizeof lk);
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = offset;
  lk.l_len = length;
  int rc;
  do {
    rc = ::fcntl(io->handle, F_SETLK64, &lk);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

bool posixLockRange(IS_IO_T* io, int64_t offset, uint32_t length) { return posixLock(io, offset, length, F_WRLCK); }
bool posixUnlockRange(IS_IO_T* io, int64_t offset, uint32_t length) { return posixLock(io, offset, length, F_UNLCK); }

void posixCommit(IS_IO_T* io) {
  if (isEnv.commitWrites && io->handle >= 0) ::fsync(io->handle);
}

bool fileOpen(IS_IO_T* io, const char* name, bool create) {
  std::snprintf(io->name, sizeof io->name, "%s", name ? name : "");
  fioInitRecord(&io->fio, io->name);
  uint8_t err = FIO_OK;
  if (create) fioCreate(&io->fio, io->name, &err);
  else fioOpen(&io->fio, io->name, &err);
  // Here io->handle serves only as the open mark. Locks use io->fio.handle, because the file layer
  // may close and reopen the file under its open-file limit.
  io->handle = err == FIO_OK ? io->fio.handle : -1;
  return err == FIO_OK;
}

bool fileClose(IS_IO_T* io) {
  if (io->handle < 0) return true;
  uint8_t err = FIO_OK;
  isReleaseFile(&io->fio);
  fioClose(&io->fio, &err);
  io->handle = -1;
  return err == FIO_OK;
}

bool fileReadAt(IS_IO_T* io, void* buffer, uint32_t length, int64_t offset) {
  if (io->handle < 0) return false;
  uint8_t err = FIO_OK;
  int32_t n = isHeldReadAt(&io->fio, buffer, &err, length, offset);
  return err == FIO_OK && n == int32_t(length);
}

bool fileWriteAt(IS_IO_T* io, const void* buffer, uint32_t length, int64_t offset) {
  if (io->handle < 0) return false;
  uint8_t err = FIO_OK;
  int32_t n = isHeldWriteAt(&io->fio, buffer, &err, length, offset);
  return err == FIO_OK && n == int32_t(length);
}

// Waits for the range up to the lock time-out (error 4106 after it); the
// file stays pinned open so the lock is not lost to the open-file limit.
bool fileLockRange(IS_IO_T* io, int64_t offset, uint32_t length) {
  if (io->handle < 0) return false;
  fioSetPinned(&io->fio, 1);
  // A zero stamp means the record has no open descriptor at the moment, so there is nothing to
  // lock.
  return io->fio.stamp != 0 && sysLockRange(io->fio.handle, offset, length) == 0;
}

bool fileUnlockRange(IS_IO_T* io, int64_t offset, uint32_t length) {
  if (io->handle < 0 || io->fio.stamp == 0) return false;
  return sysUnlockRange(io->fio.handle, offset, length) == 0;
}

// Goes to the file layer regardless of isEnv.commitWrites, which only posixCommit tests here.
void fileCommit(IS_IO_T* io) {
  if (io->handle >= 0) fioCommit(&io->fio);
}

void sleepMilliseconds(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = long(ms % 1000) * 1000000L;
  // nanosleep puts the time left back into ts, so a sleep broken by a signal goes on with the rest
  // instead of starting over. 1500 ms begins as 1 s and 500000000 ns.
  while (::nanosleep(&ts, &ts) < 0 && errno == EINTR) {
  }
}

int64_t freeMemoryBytes() {
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it cannot tell; a fixed figure then stands in for the free memory.
  if (pages < 0 || size < 0) return INT32_MAX;
  return int64_t(pages) * size;
}

}  // namespace

const IS_IO_OPS_T isPosixIo = {posixOpen, posixClose, posixReadAt, posixWriteAt,
                               posixLockRange, posixUnlockRange, posixCommit};
const IS_IO_OPS_T isFileIo = {fileOpen, fileClose, fileReadAt, fileWriteAt,
                              fileLockRange, fileUnlockRange, fileCommit};
// An IS_IO_T must be used and closed through the table that opened it: posixOpen leaves fio unset,
// and the two bodies use handle differently.
const IS_IO_OPS_T* isIo = &isFileIo;

// Multi-user is off at the start, so isget reuses loaded blocks. sharedUse is null, which keeps
// the page cache out of use until a function is set.
IS_ENV_T isEnv = {false, 0, false, sleepMilliseconds, freeMemoryBytes, nullptr};
