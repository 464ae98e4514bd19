// Directory searches, current directories of the process and of each drive,
// making and removing directories, drives and their free space.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fileio/platfile.h"
#include "sysfile.h"

namespace {
enum : int { DRIVE_COUNT = 26 };

// Each drive's current directory as a host path; empty means its root.
struct DRIVE_STATE_T {
  std::string current[DRIVE_COUNT];
};
DRIVE_STATE_T drives;

bool hasDrive(const char* path) {
  return path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

int driveIndex(char letter) { return std::toupper(static_cast<unsigned char>(letter)) - 'A'; }

// Drive C is there without any setting; another letter needs an environment variable, whose value
// is not looked at here. For 'd' the index is 3 and the name tested is VX_DRIVE_D. A character
// that is no letter falls outside 0 to 25 and is refused.
bool driveExists(char letter) {
  int i = driveIndex(letter);
  if (i < 0 || i >= DRIVE_COUNT) return false;
  if (i == 'C' - 'A') return true;
  char setting[] = "VX_DRIVE_X";
  // sizeof counts the closing NUL, so minus 2 lands on the final X, the placeholder for the
  // letter.
  setting[sizeof setting - 2] = static_cast<char>('A' + i);
  return std::getenv(setting) != nullptr;
}

// The host path of a drive's current directory; false for no such drive.
bool driveCurrent(char letter, std::string* out) {
  if (!driveExists(letter)) {
    errno = ENOENT;
    return false;
  }
  const std::string& kept = drives.current[driveIndex(letter)];
  if (!kept.empty()) {
    *out = kept;
    return true;
  }
  // No directory has been kept for this drive yet, so its root is mapped to a host path instead.
  char root[] = "X:\\";
  root[0] = letter;
  char host[PLAT_PATH_MAX];
  if (platMapName(root, host, sizeof host) != 0) return false;
  *out = host;
  return true;
}

// A path relative to a drive ("X:" or "X:name") made relative to that
// drive's current directory; every other path as it is.
bool resolveDrive(const char* path, std::string* out) {
  // hasDrive has already seen two characters, so reading path[2] meets the NUL at worst. A slash
  // there makes the path absolute on its drive, and the kept directory plays no part.
  if (!hasDrive(path) || path[2] == '\\' || path[2] == '/') {
    *out = path ? path : "";
    return true;
  }
  if (!driveCurrent(path[0], out)) return false;
  if (path[2]) {
    // With /srv/d kept for drive D, "D:sub" becomes /srv/d/sub, while "D:" alone stays /srv/d.
    if (out->empty() || out->back() != '/') out->push_back('/');
    out->append(path + 2);
  }
  return true;
}

const char* skipBlanks(const char* path) {
  while (path && *path == ' ') ++path;
  return path ? path : "";
}

// Changes the process's current directory; a path that names a drive makes
// the new directory that drive's current one as well.
int changeTo(const char* path) {
  std::string target;
  if (!resolveDrive(path, &target)) return -1;
  if (platSetCurrentDir(target.c_str()) != 0) return -1;
  // The directory is read back after the change, so what is kept is the platform's own answer and
  // not the caller's spelling. A path without a drive letter updates no drive's entry. If reading
  // back fails, the old entry stays and the change still counts as done.
  if (hasDrive(path)) {
    char now[PLAT_PATH_MAX];
    if (platGetCurrentDir(now, sizeof now) == 0) drives.current[driveIndex(path[0])] = now;
  }
  return 0;
}
}  // namespace

struct SYS_DIR_T {
  PLAT_DIR_T* dir;
  bool havePending;              // the first entry, read by sysDirOpen
  char pending[SYS_FIND_NAME_MAX + 1];
  bool pendingDir;
};

// Reads the first entry at once, so that a search without matches fails here with ENOENT and not
// at the first sysDirNext. On success the caller owns the search and must give it to sysDirClose;
// on failure *search is null.
int sysDirOpen(const char* path, SYS_DIR_T** search) {
  *search = nullptr;
  std::string p(path ? path : "");
  if (p.size() > SYS_DIR_PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::string pattern;
  if (!resolveDrive(p.c_str(), &pattern)) return -1;
  char last = pattern.empty() ? 0 : pattern.back();
  // A directory is searched for its contents: both "C:\data\" and an existing directory "C:\data"
  // end up as "C:\data\*.*", and an empty path searches "*.*". Anything else is taken as a pattern
  // or a single name.
  if (pattern.empty() || last == ':' || last == '\\' || last == '/') pattern += "*.*";
  else if (platFileKind(pattern.c_str()) == PLAT_KIND_DIR) pattern += "\\*.*";
  PLAT_DIR_T* dir = platFindOpen(pattern.c_str());
  if (!dir) return -1;
  SYS_DIR_T* s = new SYS_DIR_T{};
  s->dir = dir;
  if (!platFindNext(dir, s->pending, sizeof s->pending, &s->pendingDir)) {
    platFindClose(dir);
    delete s;
    errno = ENOENT;
    return -1;
  }
  s->havePending = true;
  *search = s;
  return 0;
}

// Hands out the entry kept by sysDirOpen first, then reads on; -1 marks the end. The name buffer
// must hold SYS_FIND_NAME_MAX + 1 bytes, as its size is not passed.
int sysDirNext(SYS_DIR_T* search, char* name, int* kind) {
  if (!search) return -1;
  bool isDir = false;
  if (search->havePending) {
    search->havePending = false;
    std::strcpy(name, search->pending);
    isDir = search->pendingDir;
  } else if (!platFindNext(search->dir, name, SYS_FIND_NAME_MAX + 1, &isDir)) {
    return -1;
  }
  *kind = isDir ? SYS_FIND_DIR : SYS_FIND_FILE;
  return 0;
}

int sysDirClose(SYS_DIR_T* search) {
  if (!search) return -1;
  platFindClose(search->dir);
  delete search;
  return 0;
}

int sysGetCurrentDir(char* buffer, int size) {
  if (!buffer || size <= 0) return -1;
  if (platGetCurrentDir(buffer, static_cast<size_t>(size)) != 0) {
    buffer[0] = 0;
    return -1;
  }
  return 0;
}

// Answers 1 for success and 0 for failure, the reverse of sysChangeDir, and does not skip leading
// blanks.
int sysSetCurrentDir(const char* path) { return changeTo(path ? path : "") == 0; }

int sysChangeDir(const char* path) { return changeTo(skipBlanks(path)); }

// mkdir is a host call, so the drive is resolved and the name mapped before it. The process's
// umask still narrows the 0777.
int sysMakeDir(const char* path) {
  std::string target;
  char host[PLAT_PATH_MAX];
  if (!resolveDrive(skipBlanks(path), &target) || platMapName(target.c_str(), host, sizeof host) != 0) return -1;
  return mkdir(host, 0777) == 0 ? 0 : -1;
}

int sysRemoveDir(const char* path) {
  std::string target;
  char host[PLAT_PATH_MAX];
  if (!resolveDrive(skipBlanks(path), &target) || platMapName(target.c_str(), host, sizeof host) != 0) return -1;
  return rmdir(host) == 0 ? 0 : -1;
}

// Without a drive this is the process's current directory. The buffer is emptied before the drive
// is looked up, so a failure from there on does not leave old text in it.
int sysDriveCurrentDir(char* buffer, int size, const char* drive) {
  if (!buffer || size <= 0) return -1;
  buffer[0] = 0;
  const char* d = skipBlanks(drive);
  if (!*d) return sysGetCurrentDir(buffer, size);
  std::string dir;
  if (!driveCurrent(d[0], &dir)) return -1;
  // A kept directory may have been removed since it was recorded, so it is checked again before it
  // is reported.
  if (platFileKind(dir.c_str()) != PLAT_KIND_DIR) {
    errno = ENOENT;
    return -1;
  }
  // Both tests use >= to leave room for the NUL: a size of 4 takes three characters at most.
  if (dir.size() >= SYS_DRIVE_DIR_MAX || dir.size() >= static_cast<size_t>(size)) {
    errno = ERANGE;
    return -1;
  }
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return 0;
}

int sysDriveExists(char letter) { return driveExists(letter) ? 0 : -1; }

// Only the letter in front of the first colon counts, and the rest of the path is ignored. Without
// a colon the file system of the current directory is measured. The answer is in bytes, or -1 with
// errno set.
int32_t sysDiskFree(const char* path) {
  std::string at = ".";
  const char* colon = path ? std::strchr(path, ':') : nullptr;
  if (colon) {
    if (colon == path) {
      errno = ENOENT;
      return -1;
    }
    char root[] = "X:\\";
    root[0] = colon[-1];
    if (!driveExists(root[0])) {
      errno = ENOENT;
      return -1;
    }
    char host[PLAT_PATH_MAX];
    if (platMapName(root, host, sizeof host) != 0) return -1;
    at = host;
  }
  struct statvfs fs;
  if (statvfs(at.c_str(), &fs) != 0) return -1;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize; f_bsize steps in
  // where that is zero.
  uint64_t blocks = fs.f_bavail, blockSize = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  // Capped before the product could pass the limit.
  if (blockSize && blocks > static_cast<uint64_t>(SYS_DISK_FREE_MAX) / blockSize) return SYS_DISK_FREE_MAX;
  // The cap above keeps the product within 32 bits: 1000 blocks of 4096 bytes give 4096000.
  return static_cast<int32_t>(blocks * blockSize);
}
