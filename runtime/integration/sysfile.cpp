// File services over the platform file layer.
#include "sysfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fileio.h"
#include "mxerror.h"
#include "platform/fileio/platfile.h"

namespace {
// Turns open, share, read, write, seek and delete requests into calls on the platform layer, with
// -1 as the failure result. Those paths fail through fail(), which copies errno into the single
// shared sysFile.lastError. A success leaves that value alone, so sysLastError() says something
// about a call only when that call has just failed. Opening first translates the mode and share
// words into platform flags, and it may also raise an exclusive-access error itself.
struct SYS_FILE_STATE_T {
  int lastError;
};
SYS_FILE_STATE_T sysFile;

int fail() {
  sysFile.lastError = errno;
  return -1;
}

uint32_t platFlags(uint32_t mode) {
  uint32_t f = 0;
  // The access bits form one field, not independent flags: a value other than write-only or
  // read-write opens for reading.
  switch (mode & SYS_O_ACCESS) {
    case SYS_O_WRONLY: f = PLAT_WRITE; break;
    case SYS_O_RDWR: f = PLAT_READ | PLAT_WRITE; break;
    default: f = PLAT_READ; break;
  }
  if (mode & SYS_O_CREAT) f |= PLAT_CREATE;
  if (mode & SYS_O_TRUNC) f |= PLAT_TRUNCATE;
  if (mode & SYS_O_EXCL) f |= PLAT_EXCLUSIVE;
  if (mode & SYS_O_FILE_ONLY) f |= PLAT_FILE_ONLY;
  return f;
}

uint32_t platShare(uint32_t share) {
  switch (share & 0x70) {
    case SYS_SH_DENYRW: return PLAT_SHARE_NONE;
    case SYS_SH_DENYWR: return PLAT_SHARE_READ;
    case SYS_SH_DENYRD: return PLAT_SHARE_WRITE;
    default: return PLAT_SHARE_ALL;
  }
}

int openOnce(const char* name, uint32_t mode, uint32_t share) {
  int fd = platOpenFile(name, platFlags(mode), platShare(share));
  return fd < 0 ? fail() : fd;
}
}  // namespace

int sysFileOpenShared(const char* name, uint32_t mode, uint32_t share) {
  bool denyAll = (share & 0x70) == SYS_SH_DENYRW;
  int fd;
  // Deny-all is granted only to a binary read-write open; other combinations fail with EACCES
  // before the file is touched.
  if (denyAll && (mode & (SYS_O_ACCESS | SYS_O_BINARY)) != (SYS_O_RDWR | SYS_O_BINARY)) {
    errno = EACCES;
    fd = fail();
  } else {
    fd = openOnce(name, mode, share);
    if (fd >= 0 && std::getenv("NT_SHARED") && platCanSeek(fd)) {
      // Opened again so that the share mode is checked against the final
      // state (not a FIFO: its other end would see the first close as the end).
      platCloseFile(fd);
      // The first open has already created or emptied the file, so an exclusive create would now
      // fail on the program's own file.
      fd = openOnce(name, mode & ~(SYS_O_TRUNC | SYS_O_EXCL), share);
    }
  }
  if (fd < 0 && sysFile.lastError == EACCES) {
    bool withoutReadWrite = (mode & SYS_O_RDWR) == 0;
    // A refused deny-all open is reported in every case. Otherwise the name must be an existing
    // readable file and the mode not read-write, so a missing read permission is not announced as
    // a sharing conflict.
    if (denyAll || (withoutReadWrite && platFileKind(name) == PLAT_KIND_FILE && platIsReadable(name))) {
      errorWithText(ERR_EXCLUSIVE_ACCESS, name);
      // The checks and the error report may have changed errno, so the caller is given EACCES
      // again.
      errno = EACCES;
    }
  }
  return fd;
}

int sysCloseFile(int handle) { return platCloseFile(handle) == 0 ? 0 : fail(); }

int32_t sysReadFile(int handle, void* buffer, uint32_t count) {
  int32_t n = platReadFile(handle, buffer, count);
  return n < 0 ? fail() : n;
}

int32_t sysWriteFile(int handle, const void* bytes, uint32_t count) {
  int32_t n = platWriteFile(handle, bytes, count);
  return n < 0 ? fail() : n;
}

int32_t sysReadFileAt(int handle, void* buffer, uint32_t count, int64_t offset) {
  int32_t n = platReadFileAt(handle, buffer, count, offset);
  return n < 0 ? fail() : n;
}

int32_t sysWriteFileAt(int handle, const void* bytes, uint32_t count, int64_t offset) {
  int32_t n = platWriteFileAt(handle, bytes, count, offset);
  return n < 0 ? fail() : n;
}

int64_t sysFileSeek(int handle, int64_t offset, int origin) {
  int64_t r = platSeekFile(handle, offset, origin);
  return r < 0 ? fail() : r;
}

bool sysFileCanSeek(int handle) { return platCanSeek(handle); }

int sysLastError() { return sysFile.lastError; }
bool sysErrorIsAccessDenied(int number) { return number == EACCES || number == EPERM; }
bool sysErrorIsTooManyFiles(int number) { return number == EMFILE || number == ENFILE; }
bool sysErrorIsReadOnlyMedium(int number) { return number == EROFS; }
bool sysErrorIsBrokenPipe(int number) { return number == EPIPE; }

int sysDeleteFile(const char* name) { return platDeleteFile(name) == 0 ? 0 : fail(); }

// Looks at no more than the first SYS_NAME_CHECK_MAX characters; an empty name counts as bare.
bool sysPathIsBareName(const char* name) {
  for (uint32_t i = 0; i < SYS_NAME_CHECK_MAX && name[i]; ++i)
    if (name[i] == ':' || name[i] == '/' || name[i] == '\\') return false;
  return true;
}

int sysIsDeviceName(const char*) { return 0; }
