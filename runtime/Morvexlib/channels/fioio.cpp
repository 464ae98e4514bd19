// Transfers of the file layer: byte offsets and 128-byte blocks, with the
// range lock around each transfer when "NT_SHARED" was set at the open.
#include <time.h>

#include <cerrno>

#include "fileio.h"
#include "fiohost.h"
#include "mxerror.h"
#include "seqdev.h"
#include "sysfile.h"

namespace {
uint32_t writeCount;   // writes of this process through the file layer

uint32_t setResult(uint8_t* err, bool ok) {
  fioState.lastResult = ok ? FIO_OK : FIO_FAILED;
  if (err) *err = static_cast<uint8_t>(fioState.lastResult);
  return fioState.lastResult;
}

int64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int32_t readRetrying(int handle, void* buffer, uint32_t count, int64_t offset) {
  int32_t n = sysReadFileAt(handle, buffer, count, offset);
  if (n >= 0 || !sysErrorIsAccessDenied(sysLastError())) return n;
  // The clock is read only once a read has been refused.
  int64_t start = nowMs();
  while (nowMs() - start < FIO_READ_RETRY_MS) {
    timespec ts{0, 50 * 1000000L};
    nanosleep(&ts, nullptr);
    n = sysReadFileAt(handle, buffer, count, offset);
    if (n >= 0 || !sysErrorIsAccessDenied(sysLastError())) return n;
  }
  return n;
}

int32_t transfer(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, int64_t offset, bool write,
                 bool lockable) {
  if (!fioEnsureOpen(f) || offset < 0) {
    setResult(err, false);
    return 0;
  }
  bool locked = false;
  if (lockable && count > 0 && f->shared) {
    if (sysLockRange(f->handle, offset, count) == 0) {
      locked = true;
    } else if (errno == EACCES) {
      // Timed out (error 4106 is pending): nothing is transferred, so the
      // transfer never interleaves with the holder's.
      setResult(err, false);
      return 0;
    }
  }
  // Positioned transfers: no file layer caller depends on the handle's position.
  int32_t n = write ? sysWriteFileAt(f->handle, buffer, count, offset)
                    : readRetrying(f->handle, buffer, count, offset);
  if (locked) sysUnlockRange(f->handle, offset, count);
  if (write) ++writeCount;
  bool ok = n >= 0 && static_cast<uint32_t>(n) == count;
  if (write && n > 0) fioCommit(f);
  setResult(err, ok);
  return n < 0 ? 0 : n;
}
}  // namespace

int32_t fioReadAt(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, int64_t offset) {
  return transfer(f, buffer, err, count, offset, false, true);
}

int32_t fioWriteAt(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int64_t offset) {
  return transfer(f, const_cast<void*>(buffer), err, count, offset, true, true);
}

int32_t fioReadAtUnlocked(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, int64_t offset) {
  return transfer(f, buffer, err, count, offset, false, false);
}

int32_t fioWriteAtUnlocked(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int64_t offset) {
  return transfer(f, const_cast<void*>(buffer), err, count, offset, true, false);
}

int32_t fioReadBlocks(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, uint32_t block) {
  return fioReadAt(f, buffer, err, count * FIO_BLOCK_SIZE, static_cast<int64_t>(block) * FIO_BLOCK_SIZE);
}

int32_t fioWriteBlocks(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, uint32_t block) {
  return fioWriteAt(f, buffer, err, count * FIO_BLOCK_SIZE, static_cast<int64_t>(block) * FIO_BLOCK_SIZE);
}

int32_t fioReadBlocks2(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, uint32_t block) {
  return fioReadBlocks(f, buffer, err, count, block);
}

int32_t fioWriteBlocks2(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, uint32_t block) {
  return fioWriteBlocks(f, buffer, err, count, block);
}

namespace {
// The file's end in front of a final `endChar`; -1 when it cannot be told.
int64_t endBefore(FIO_FILE_T* f, int32_t endChar) {
  int64_t size = sysFileSeek(f->handle, 0, SYS_SEEK_END);
  if (size > 0 && endChar >= 0 && endChar <= 255) {
    uint8_t last = 0;
    if (sysReadFileAt(f->handle, &last, 1, size - 1) != 1) return -1;
    if (last == endChar) --size;
  }
  return size;
}
}  // namespace

int32_t fioAppend(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int32_t endChar, int64_t* at) {
  *at = 0;
  if (!fioEnsureOpen(f)) {
    setResult(err, false);
    return 0;
  }
  for (;;) {
    int64_t end = endBefore(f, endChar);
    if (end < 0) {
      setResult(err, false);
      return 0;
    }
    *at = end;
    if (count == 0) {
      setResult(err, true);
      return 0;
    }
    bool locked = sysLockRange(f->handle, end, count) == 0;
    if (!locked && errno == EACCES) {  // timed out: error 4106 is pending
      setResult(err, false);
      return 0;
    }
    // Another appender may have written between the first look and the lock.
    if (locked && endBefore(f, endChar) != end) {
      sysUnlockRange(f->handle, end, count);
      continue;
    }
    int32_t n = sysWriteFileAt(f->handle, buffer, count, end);
    if (locked) sysUnlockRange(f->handle, end, count);
    ++writeCount;
    if (n > 0) fioCommit(f);
    setResult(err, n >= 0 && static_cast<uint32_t>(n) == count);
    return n < 0 ? 0 : n;
  }
}

uint32_t fioWriteCount() { return writeCount; }

int64_t fioFileSize(FIO_FILE_T* f) {
  seqFlushPendingWrites();
  if (!fioEnsureOpen(f) || f->stream) return -1;
  return sysFileSeek(f->handle, 0, SYS_SEEK_END);
}
