// Whether files exist, their read-only mode, temporary names and last-write
// times.
// Times past 2038 need the 64-bit time interfaces; no time_t leaves this file.
#define _TIME_BITS 64
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/fileio/platfile.h"
#include "sysfile.h"

namespace {
// Answers existence and read-only questions from file metadata, creates uniquely numbered files,
// and converts last-write times to and from local calendar fields. Mode changes read the current
// bits through statOf, adjust the write bits and store the result with setMode; both helpers map
// the name to a host path first. Result conventions differ: the mode setters return -1 on success
// and 0 on failure, while the existence, temporary-name and time functions return 0 on success and
// -1 on failure.
enum : uint32_t { TEMP_NUMBER_LAST = 9999998 };
enum : int32_t { YEAR_FULL_BELOW = 2100, YEAR_BASE = 1900 };
enum : mode_t { WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH };

bool hostName(const char* name, char* host) { return name && platMapName(name, host, PLAT_PATH_MAX) == 0; }

bool statOf(const char* name, struct stat* st) {
  char host[PLAT_PATH_MAX];
  return hostName(name, host) && stat(host, st) == 0;
}

// Sets the mode bits; -1 when set, 0 when not.
int32_t setMode(const char* name, mode_t mode) {
  char host[PLAT_PATH_MAX];
  return hostName(name, host) && chmod(host, mode) == 0 ? -1 : 0;
}

// The write bits a file gets back: those the umask allows, the owner's always.
mode_t writeBitsAllowed() {
  // The umask can be read only by setting it, so the old value goes straight back. With a umask of
  // 002 the result is 0220; with 022 it is 0200.
  mode_t mask = umask(0);
  umask(mask);
  return (WRITE_BITS & ~mask) | S_IWUSR;
}

int existsAt(const char* name) {
  if (!name || !*name) return -1;
  // Without wildcards a directory counts as existing too; with them, the first match settles the
  // answer.
  if (!std::strpbrk(name, "*?")) return platFileKind(name) != PLAT_KIND_NONE ? 0 : -1;
  PLAT_DIR_T* dir = platFindOpen(name);
  if (!dir) return -1;
  char found[SYS_FIND_NAME_MAX + 1];
  bool isDir;
  int n = platFindNext(dir, found, sizeof found, &isDir);
  platFindClose(dir);
  return n ? 0 : -1;
}
}  // namespace

int sysFileExists(const char* name) { return existsAt(name); }
int sysFileExistsAt(const char* name) { return existsAt(name); }

int32_t sysFileModeGet(const char* name) {
  struct stat st;
  // A file that cannot be examined, such as a missing one, is reported as read-only.
  if (!statOf(name, &st) || (st.st_mode & WRITE_BITS) == 0) return SYS_MODE_READ_ONLY;
  return SYS_MODE_READ_WRITE;
}

int32_t sysFileModeSet(const char* name, uint8_t permission) {
  struct stat st;
  if (!statOf(name, &st)) return 0;
  mode_t mode = st.st_mode & 07777;
  mode = (permission & SYS_PERMISSION_WRITE) ? (mode | writeBitsAllowed()) : (mode & ~WRITE_BITS);
  return setMode(name, mode);
}

int32_t sysFileReadOnlySet(const char* name, uint8_t permission) {
  struct stat st;
  if (!statOf(name, &st)) return 0;
  mode_t mode = st.st_mode & 07777;
  if (permission & SYS_PERMISSION_WRITE) mode &= ~WRITE_BITS;
  return setMode(name, mode);
}

int32_t sysFileAttrChange(const char* name, uint8_t) {
  struct stat st;
  return statOf(name, &st) ? -1 : 0;
}

int sysTempFileCreate(char* name, int size, const char* extension) {
  if (!name || size <= 0) return -1;
  name[0] = 0;
  const char* ext = extension ? extension : "";
  char candidate[PLAT_PATH_MAX];
  for (uint32_t n = 1; n <= TEMP_NUMBER_LAST; ++n) {
    int length = std::snprintf(candidate, sizeof candidate, "%u.%s", n, ext);
    // The length must leave room for the NUL. With size 6 and extension "tmp", "1.tmp" (5) fits,
    // but "10.tmp" (6) ends the search with ENAMETOOLONG.
    if (length < 0 || length >= size) {
      errno = ENAMETOOLONG;
      return -1;
    }
    // Exclusive creation tests and claims the name in one step, so two programs cannot both get
    // it. The empty file stays behind for the caller.
    int fd = platOpenFile(candidate, PLAT_WRITE | PLAT_CREATE | PLAT_EXCLUSIVE, PLAT_SHARE_NONE);
    if (fd >= 0) {
      platCloseFile(fd);
      std::memcpy(name, candidate, static_cast<size_t>(length) + 1);
      return 0;
    }
    // Only a taken name is worth another number; other errors would repeat.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int sysFileTimeGet(const char* name, SYS_FILE_TIME_T* time) {
  if (!time) return -1;
  int fd = platOpenFile(name, PLAT_READ, PLAT_SHARE_ALL);
  if (fd < 0) return -1;
  struct stat st;
  int rc = fstat(fd, &st);
  platCloseFile(fd);
  struct tm local;
  if (rc != 0 || !localtime_r(&st.st_mtime, &local)) return -1;
  // Years from 2100 on are returned as an offset from 1900: 2099 stays 2099, but 2100 becomes 200.
  // sysFileTimeSet accepts both forms.
  int32_t year = local.tm_year + YEAR_BASE;
  *time = SYS_FILE_TIME_T{local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon,
                          year < YEAR_FULL_BELOW ? year : local.tm_year, local.tm_wday, local.tm_yday};
  return 0;
}

int sysFileTimeSet(const char* name, const SYS_FILE_TIME_T* time) {
  if (!time) return -1;
  struct tm local {};
  local.tm_sec = time->second;
  local.tm_min = time->minute;
  local.tm_hour = time->hour;
  local.tm_mday = time->day;
  local.tm_mon = time->month;
  local.tm_year = time->year >= YEAR_BASE ? time->year - YEAR_BASE : time->year;
  // A negative value lets mktime decide whether daylight saving applies on that date.
  local.tm_isdst = -1;
  time_t when = mktime(&local);
  if (when == static_cast<time_t>(-1)) {
    errno = EINVAL;
    return -1;
  }
  // Shared for reading and writing: a channel of the program may hold the file.
  int fd = platOpenFile(name, PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
  if (fd < 0) return -1;
  // The access time is left as it is; only the last-write time changes.
  struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  int rc = futimens(fd, times);
  // Closing may change errno, so the result of futimens is kept across it.
  int saved = errno;
  platCloseFile(fd);
  errno = saved;
  return rc == 0 ? 0 : -1;
}
