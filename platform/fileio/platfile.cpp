// Host side of the platform file layer (see platfile.h).
#define _FILE_OFFSET_BITS 64
#include "platform/fileio/platfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Reserved bytes of the share-mode announcements, far past any data offset.
const off_t SHARE_BASE = 0x7000000000000000LL;
// Offsets from SHARE_BASE, one byte for each thing an open can announce: two for the access it
// uses, two for what it denies to others.
enum : off_t { SHARE_READ_ACCESS = 0, SHARE_WRITE_ACCESS = 1, SHARE_DENY_READ = 2, SHARE_DENY_WRITE = 3 };

// Uses lstat, so a symbolic link counts as existing even when its target is gone. A failure of any
// kind counts as missing.
bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Finds `component` in directory `dir` without regard to case.
bool findNoCase(const std::string& dir, const std::string& component, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    // With several names that differ only in case, the first one readdir returns wins, and that
    // order is not defined.
    if (strcasecmp(e->d_name, component.c_str()) == 0) {
      *found = e->d_name;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

// Resolves a host path component by component when it does not exist as written.
std::string resolveCase(const std::string& path) {
  // The exact spelling goes first, so of two names that differ only in case the one asked for is
  // found.
  if (path.empty() || exists(path)) return path;
  // The usual miss, a file looked for that is not there: when its directory
  // exists as written only the last component can differ in case, and the
  // walk below would find each directory as written, one lstat at a time.
  size_t slash = path.rfind('/');
  std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // A trailing slash, a dot component or a doubled slash does not split cleanly into directory and
  // name; those paths take the full walk.
  if (!last.empty() && last != "." && last != ".." && path.find("//") == std::string::npos) {
    std::string dir = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
    if (dir.empty() || exists(dir)) {
      std::string match;
      // No match in any case: the path stays as written, so a file created from it gets the
      // caller's spelling.
      if (!findNoCase(dir.empty() ? "." : dir, last, &match)) return path;
      return dir.empty() ? match : dir == "/" ? "/" + match : dir + "/" + match;
    }
  }
  // Full walk: each component is looked up in the part already resolved. With "/Data/Log" on disk,
  // "/DATA/log/New.txt" becomes "/Data/Log/New.txt"; New.txt is not found and stays as given.
  std::string out;
  size_t i = 0;
  if (path[0] == '/') {
    out = "/";
    i = 1;
  }
  bool lost = false;  // a component was not found: keep the rest as written
  // The bound includes size() so that the last component, which has no slash after it, gets its
  // turn; i then becomes size() + 1 and ends the loop.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    if (!comp.empty()) {
      std::string next = out + comp;
      if (!lost && !exists(next) && comp != "." && comp != "..") {
        std::string match;
        if (findNoCase(out.empty() ? "." : out, comp, &match)) next = out + match;
        else lost = true;
      }
      out = next;
      // Empty components add nothing, so doubled slashes shrink to one, while a slash at the end
      // is kept.
      if (j < path.size()) out += '/';
    }
    i = j + 1;
  }
  return out;
}

// Sets or clears a lock on one reserved byte. The zeroed structure matters, because the F_OFD
// commands require l_pid to be 0.
int lockByte(int fd, short type, off_t at, int cmd) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = SHARE_BASE + at;
  fl.l_len = 1;
  return fcntl(fd, cmd, &fl);
}

// True when another open holds a lock on the reserved byte.
bool heldByOther(int fd, off_t at) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  // Asking for a write lock makes even shared locks count as conflicts. Locks of this same open
  // never conflict with it, so its own announcement is not reported. A failed query counts as not
  // held.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = SHARE_BASE + at;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Announces this open's access and denials, then checks the other opens.
// Announcing first means two racing opens can both fail, never both succeed.
bool claimShare(int fd, uint32_t flags, uint32_t share) {
  // The announcements are read locks, so many opens can hold the same byte, but the descriptor
  // must be readable. On false, locks already set stay until the caller closes the descriptor.
  bool rd = flags & PLAT_READ, wr = flags & PLAT_WRITE;
  bool denyRead = !(share & PLAT_SHARE_READ), denyWrite = !(share & PLAT_SHARE_WRITE);
  if ((rd && lockByte(fd, F_RDLCK, SHARE_READ_ACCESS, F_OFD_SETLK) != 0) ||
      (wr && lockByte(fd, F_RDLCK, SHARE_WRITE_ACCESS, F_OFD_SETLK) != 0) ||
      (denyRead && lockByte(fd, F_RDLCK, SHARE_DENY_READ, F_OFD_SETLK) != 0) ||
      (denyWrite && lockByte(fd, F_RDLCK, SHARE_DENY_WRITE, F_OFD_SETLK) != 0))
    return false;
  // Each access is checked against the others' denials, and each denial against their access. If
  // one open denies writing, it holds byte 3; a later writing open finds that byte held and is
  // refused, whatever it shares itself.
  if (rd && heldByOther(fd, SHARE_DENY_READ)) return false;
  if (wr && heldByOther(fd, SHARE_DENY_WRITE)) return false;
  if (denyRead && heldByOther(fd, SHARE_READ_ACCESS)) return false;
  if (denyWrite && heldByOther(fd, SHARE_WRITE_ACCESS)) return false;
  return true;
}

bool sameChar(char a, char b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the
  // casts.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Matches the whole name, with * for any run of characters and ? for exactly one.
bool matchChars(const char* p, const char* s, bool ignoreCase) {
  for (; *p; ++p, ++s) {
    if (*p == '*') {
      // Tries the rest of the pattern at each position, beginning with an empty run. For "a*c" and
      // "abcc" it fails at "bcc" and "cc" and succeeds at the last "c". The end of the name is
      // tried too, so a final * can match nothing.
      for (const char* t = s;; ++t) {
        if (matchChars(p + 1, t, ignoreCase)) return true;
        if (!*t) return false;
      }
    }
    if (!*s) return false;
    if (*p != '?' && !sameChar(*p, *s, ignoreCase)) return false;
  }
  return *s == 0;
}

// True for an empty string as well.
bool isBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// One read of a descriptor without a position: what the other end has
// written so far, waiting only while there is nothing.
int32_t readStream(int fd, void* buffer, uint32_t count) {
  // Only an interrupted call is repeated. A short count is returned as it is, and 0 means the
  // other end has closed.
  for (;;) {
    ssize_t n = read(fd, buffer, count);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) return -1;
  }
}

// Writes in order. SIGPIPE is held back meanwhile, so that a pipe whose
// reader has gone fails with EPIPE and the caller reports it.
int32_t writeStream(int fd, const void* bytes, uint32_t count) {
  sigset_t pipeSignal, old, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  // A SIGPIPE that was pending before the write belongs to someone else and must not be swallowed
  // below.
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  uint32_t done = 0;
  int failure = 0;
  while (done < count) {
    ssize_t n = write(fd, static_cast<const char*>(bytes) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += static_cast<uint32_t>(n);
  }
  // Takes the signal raised by this write off the queue without waiting; otherwise it would be
  // delivered as soon as the old mask is back.
  if (failure == EPIPE && !wasPending) {
    timespec none{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Bytes already written are reported as a short count instead of an error. errno is set last
  // because the signal calls above may change it.
  if (failure && !done) {
    errno = failure;
    return -1;
  }
  return static_cast<int32_t>(done);
}
}  // namespace

// Turns a Windows name into a host path: backslashes become slashes, a drive letter is replaced by
// its root, and the case is matched to what is on disk. Without VX_DRIVE_C, "c:\Temp\a.txt"
// becomes "/Temp/a.txt". On failure out is left alone and errno is set.
int platMapName(const char* name, char* out, size_t size) {
  std::string s(name ? name : "");
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
    char setting[] = "VX_DRIVE_X";
    // Index 9 is the X at the end of the setting's name, so drive d reads VX_DRIVE_D.
    setting[9] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    const char* root = std::getenv(setting);
    // Only C may go without a setting and then means the host root; any other drive is reported as
    // not found.
    if (!root && setting[9] != 'C') {
      errno = ENOENT;
      return -1;
    }
    std::string base(root ? root : "");
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string rest = s.substr(2);
    // A drive has no current directory here: "D:a.txt" means the same as "D:/a.txt".
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    s = base + rest;
  }
  s = resolveCase(s);
  if (s.size() + 1 > size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(out, s.c_str(), s.size() + 1);
  return 0;
}

// Opens a file under Windows rules. The order matters: open, refuse what is not acceptable, claim
// the share modes, and only then truncate. Each failure after the open closes the descriptor,
// which also gives up any share locks.
int platOpenFile(const char* name, uint32_t flags, uint32_t share) {
  char path[PLAT_PATH_MAX];
  if (platMapName(name, path, sizeof path) != 0) return -1;
  int oflags = O_CLOEXEC;
  bool rd = flags & PLAT_READ, wr = flags & PLAT_WRITE;
  if (flags & PLAT_CREATE) oflags |= O_CREAT;
  if ((flags & PLAT_EXCLUSIVE) && (flags & PLAT_CREATE)) oflags |= O_EXCL;
  if (flags & PLAT_APPEND) oflags |= O_APPEND;
  // PLAT_FILE_ONLY also opens without waiting, because a FIFO with nobody at the other end would
  // block before its kind could be checked.
  bool nowait = flags & (PLAT_NOWAIT | PLAT_FILE_ONLY);
  struct stat st;
  bool fifo = stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
  // A writing open truncates only once the share modes let it in: a refused
  // open must not empty the file of the open that denies it.
  bool truncateAfter = (flags & PLAT_TRUNCATE) && wr && !fifo;
  if ((flags & PLAT_TRUNCATE) && !truncateAfter) oflags |= O_TRUNC;
  int fd;
  bool announce = true;
  if (fifo) {
    // Share modes guard files, not pipes: a FIFO announces nothing.
    fd = open(path, oflags | (wr && !rd ? O_WRONLY : O_RDONLY) | (nowait ? O_NONBLOCK : 0), 0666);
    announce = false;
  } else {
    // A write-only open is made read-write when it may be, so that it can
    // hold its shared share-mode locks; otherwise it announces nothing.
    fd = open(path, oflags | (wr ? O_RDWR : O_RDONLY) | (nowait ? O_NONBLOCK : 0), 0666);
    // Without read permission the file can still be written, but a write-only descriptor cannot
    // hold the read locks that claimShare sets.
    if (fd < 0 && wr && !rd && errno == EACCES) {
      fd = open(path, oflags | O_WRONLY | (nowait ? O_NONBLOCK : 0), 0666);
      announce = false;
    }
  }
  if (fd < 0) return -1;
  // The host lets a directory be opened for reading, so it is refused here. The call also
  // refreshes st from the open descriptor, and the checks below rely on that.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  if ((flags & PLAT_FILE_ONLY) && !S_ISREG(st.st_mode)) {
    close(fd);
    errno = ENODEV;
    return -1;
  }
  // Not waiting applied to the open only; the transfers wait as usual.
  if (nowait) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (announce && !claimShare(fd, flags, share)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  if (truncateAfter && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    // close may overwrite errno, and the caller needs the reason the truncation failed.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int platCloseFile(int fd) { return close(fd); }

// Keeps reading until count bytes are there or the file ends, so a short count means the end or an
// error after some data. -1 is returned only when nothing was read.
int32_t platReadFile(int fd, void* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<int32_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// Repeats partial and interrupted writes. An error after some bytes is returned as a short count,
// so callers must compare the result with count.
int32_t platWriteFile(int fd, const void* bytes, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, static_cast<const char*>(bytes) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<int32_t>(done) : -1;
    }
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// Reads at an offset without moving the file position.
int32_t platReadFileAt(int fd, void* buffer, uint32_t count, int64_t offset) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
    // A pipe has no offsets and fails with ESPIPE; it is read in order instead, ignoring the
    // offset and returning what is available rather than filling the buffer.
    if (n < 0 && errno == ESPIPE && done == 0) return readStream(fd, buffer, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<int32_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// The writing counterpart of platReadFileAt; offset + done continues where a partial write
// stopped.
int32_t platWriteFileAt(int fd, const void* bytes, uint32_t count, int64_t offset) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(fd, static_cast<const char*>(bytes) + done, count - done, static_cast<off_t>(offset + done));
    // Pipes are written in order through writeStream, which also keeps a vanished reader from
    // ending the process by SIGPIPE.
    if (n < 0 && errno == ESPIPE && done == 0) return writeStream(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<int32_t>(done) : -1;
    }
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// Only ESPIPE means no. Any other failure, such as a bad descriptor, answers true and is left for
// the next real call to report.
bool platCanSeek(int fd) { return lseek(fd, 0, SEEK_CUR) >= 0 || errno != ESPIPE; }

// An unknown origin counts from the start. Returns the new position, or -1.
int64_t platSeekFile(int fd, int64_t offset, int origin) {
  int whence = origin == PLAT_SEEK_END ? SEEK_END : origin == PLAT_SEEK_CUR ? SEEK_CUR : SEEK_SET;
  return lseek(fd, static_cast<off_t>(offset), whence);
}

int64_t platFileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

// Some file systems report a failed write only on close. Closing a duplicate brings that out while
// the caller's descriptor stays open, and the share locks survive because they belong to the open
// they share.
int platCommitFile(int fd) {
  int dupFd = dup(fd);
  if (dupFd < 0) return -1;
  int rc = fdatasync(dupFd);
  int saved = errno;
  if (close(dupFd) != 0 && rc == 0) return -1;
  // The successful or secondary close must not hide the error of fdatasync.
  errno = saved;
  return rc;
}

// Locks without waiting. The range must stay below SHARE_BASE, or it would meet the share-mode
// bytes; a length of 0 reaches to the largest offset, as fcntl defines it.
int platLockRange(int fd, int64_t offset, int64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  int mode = fcntl(fd, F_GETFL);
  // A read-only descriptor cannot hold a write lock, so it takes a shared one, which still keeps
  // out writers that lock.
  fl.l_type = (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  // A conflict may come back as EAGAIN or EACCES; callers get to see just EACCES.
  if (errno == EAGAIN) errno = EACCES;
  return -1;
}

// The same limit as for platLockRange applies: a range that reaches the reserved bytes would drop
// this open's share announcements.
int platUnlockRange(int fd, int64_t offset, int64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

int platDeleteFile(const char* name) {
  char path[PLAT_PATH_MAX];
  if (platMapName(name, path, sizeof path) != 0) return -1;
  return unlink(path);
}

// A directory that exists in another case is mapped to its real name, so making it again fails
// with EEXIST.
int platMakeDir(const char* name) {
  char path[PLAT_PATH_MAX];
  if (platMapName(name, path, sizeof path) != 0) return -1;
  return mkdir(path, 0777);
}

// Called with the names as the caller gave them, once both could be mapped and before the rename
// is tried, so it also runs for a rename that then fails.
void (*platRenameHook)(const char* from, const char* to) = nullptr;

// An existing target is replaced, even when its name differs in case, and it keeps the spelling it
// has on disk.
int platRenameFile(const char* from, const char* to) {
  char source[PLAT_PATH_MAX], target[PLAT_PATH_MAX];
  if (platMapName(from, source, sizeof source) != 0 || platMapName(to, target, sizeof target) != 0) return -1;
  if (platRenameHook) platRenameHook(from, to);
  return rename(source, target);
}

// Follows symbolic links, so a link with no target is PLAT_KIND_NONE. Whatever else is not a
// directory, devices included, counts as a file.
int platFileKind(const char* name) {
  char path[PLAT_PATH_MAX];
  struct stat st;
  if (platMapName(name, path, sizeof path) != 0 || stat(path, &st) != 0) return PLAT_KIND_NONE;
  return S_ISDIR(st.st_mode) ? PLAT_KIND_DIR : PLAT_KIND_FILE;
}

bool platIsWritable(const char* name) {
  char path[PLAT_PATH_MAX];
  return platMapName(name, path, sizeof path) == 0 && access(path, W_OK) == 0;
}

bool platIsReadable(const char* name) {
  char path[PLAT_PATH_MAX];
  return platMapName(name, path, sizeof path) == 0 && access(path, R_OK) == 0;
}

// Clears the read-only state by giving back write permission as far as the umask allows, and to
// the owner in any case.
int platSetNormalAttributes(const char* name) {
  char path[PLAT_PATH_MAX];
  if (platMapName(name, path, sizeof path) != 0) return -1;
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  // The umask can be read only by setting it, so the old value is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // With umask 022 only the owner's bit remains and 0444 becomes 0644; with 002 the group gets it
  // too and the result is 0664.
  const mode_t write = ((S_IWUSR | S_IWGRP | S_IWOTH) & ~mask) | S_IWUSR;
  return chmod(path, (st.st_mode & 07777) | write);
}

// State of one search, made by platFindOpen and released by platFindClose. The directory is kept
// because each entry needs its full path for stat.
struct PLAT_DIR_T {
  DIR* dir;
  std::string directory;  // host directory with a trailing "/"
  std::string pattern;
};

// Length of the part before the file name, separator included: 7 for "C:\dir\*.txt", 2 for
// "C:*.txt", 0 for "*.txt".
size_t platPatternDirLength(const char* pattern) {
  if (!pattern) return 0;
  size_t n = std::strlen(pattern);
  for (size_t i = n; i > 0; --i)
    if (pattern[i - 1] == '\\' || pattern[i - 1] == '/') return i;
  if (n >= 2 && std::isalpha(static_cast<unsigned char>(pattern[0])) && pattern[1] == ':') return 2;
  return 0;
}

bool platMatchName(const char* pattern, const char* name, bool ignoreCase) {
  std::string p(pattern ? pattern : "");
  if (!name || isBlank(p)) return false;
  // By plain matching "*.*" would require a dot; here it finds names without one too.
  if (p == "*.*" || p == "*") return true;
  if (matchChars(p.c_str(), name, ignoreCase)) return true;
  // "name.*" also matches "name" without extension, as the Windows search does.
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0)
    return matchChars(p.substr(0, p.size() - 2).c_str(), name, ignoreCase);
  return false;
}

// Splits the pattern and maps only its directory, since the wildcards are matched later, entry by
// entry. Null when the directory cannot be mapped or opened.
PLAT_DIR_T* platFindOpen(const char* pattern) {
  std::string s(pattern ? pattern : "");
  size_t cut = platPatternDirLength(s.c_str());
  std::string dirPart = s.substr(0, cut), namePart = s.substr(cut);
  char path[PLAT_PATH_MAX];
  if (dirPart.empty()) std::strcpy(path, ".");
  else if (platMapName(dirPart.c_str(), path, sizeof path) != 0) return nullptr;
  DIR* d = opendir(path[0] ? path : "/");
  if (!d) return nullptr;
  // An empty or blank name part stays empty and finds nothing.
  PLAT_DIR_T* r = new PLAT_DIR_T{d, path, namePart};
  if (r->directory.empty() || r->directory.back() != '/') r->directory += '/';
  return r;
}

// Returns 1 with the next match, in whatever order the directory gives, or 0 at the end. size must
// be at least 1.
int platFindNext(PLAT_DIR_T* dir, char* name, size_t size, bool* isDir) {
  if (!dir) return 0;
  while (dirent* e = readdir(dir->dir)) {
    // Drops "." and ".." along with hidden files, before the pattern is looked at, so no pattern
    // can find them.
    if (e->d_name[0] == '.') continue;
    if (!platMatchName(dir->pattern.c_str(), e->d_name, true)) continue;
    struct stat st;
    std::string full = dir->directory + e->d_name;
    *isDir = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::strncpy(name, e->d_name, size - 1);
    // strncpy writes no terminator when the name fills the space; a longer name is cut.
    name[size - 1] = 0;
    return 1;
  }
  return 0;
}

void platFindClose(PLAT_DIR_T* dir) {
  if (!dir) return;
  closedir(dir->dir);
  delete dir;
}

// Renames only when no other entry has the new name in any case. Just the directory of the new
// name is mapped; the last part is taken as written, so changing "a.txt" to "A.TXT" works.
int platRenameNoReplace(const char* from, const char* to) {
  char source[PLAT_PATH_MAX], dirHost[PLAT_PATH_MAX];
  if (platMapName(from, source, sizeof source) != 0) return -1;
  std::string t(to ? to : "");
  size_t cut = platPatternDirLength(t.c_str());
  std::string dirPart = t.substr(0, cut), last = t.substr(cut);
  if (last.empty() || last == "." || last == "..") {
    errno = EINVAL;
    return -1;
  }
  if (dirPart.empty()) std::strcpy(dirHost, ".");
  else if (platMapName(dirPart.c_str(), dirHost, sizeof dirHost) != 0) return -1;
  std::string dir = dirHost[0] ? dirHost : "/";
  if (dir.back() != '/') dir += '/';
  struct stat from_st;
  if (lstat(source, &from_st) != 0) return -1;
  // Another entry under the new name in any case would be found in its place.
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  bool taken = false;
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (strcasecmp(e->d_name, last.c_str()) != 0 || lstat((dir + e->d_name).c_str(), &st) != 0) continue;
    // An entry with the device and inode of the source is the file itself, as in a change of case,
    // and does not block the rename.
    if (st.st_dev != from_st.st_dev || st.st_ino != from_st.st_ino) taken = true;
  }
  closedir(d);
  if (taken) {
    errno = EEXIST;
    return -1;
  }
  std::string target = dir + last;
  struct stat to_st;
  // The spelling is compared as well: when it is unchanged, the no-replace rename would fail with
  // EEXIST on the file's own name.
  if (lstat(target.c_str(), &to_st) == 0 && to_st.st_dev == from_st.st_dev && to_st.st_ino == from_st.st_ino &&
      std::strcmp(std::strrchr(source, '/') ? std::strrchr(source, '/') + 1 : source, last.c_str()) == 0)
    return 0;   // the name it has already
  // The kernel checks and renames in one step, so a file created under exactly this name since the
  // scan is not overwritten.
  if (renameat2(AT_FDCWD, source, AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace rename: link and unlink never replace either.
  if (link(source, target.c_str()) != 0) return -1;
  // The new name exists by now, so if this fails the file has both names and -1 is returned.
  return unlink(source);
}

int platGetCurrentDir(char* buffer, size_t size) { return getcwd(buffer, size) ? 0 : -1; }

// The current directory belongs to the process, so this changes where relative names lead in every
// thread.
int platSetCurrentDir(const char* name) {
  char path[PLAT_PATH_MAX];
  if (platMapName(name, path, sizeof path) != 0) return -1;
  return chdir(path);
}
