// The store's file: read and written whole under the lock of
// "metabase.lock" beside it.
#include "platform/metabase/mbstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/metabase/lighttpdconf.h"

namespace {
const char STORE_FILE[] = "metabase.txt";
// The lock has a file of its own because each write renames a new file over the store: a lock on
// the store itself would stay with the replaced inode.
const char LOCK_FILE[] = "metabase.lock";

// A descriptor closed on every path.
struct FD_T {
  int fd = -1;
  FD_T() = default;
  explicit FD_T(int f) : fd(f) {}
  // A copy would close the same descriptor number twice, the second time perhaps one opened since.
  FD_T(const FD_T&) = delete;
  FD_T& operator=(const FD_T&) = delete;
  ~FD_T() {
    if (fd >= 0) ::close(fd);
  }
};

HRESULT fromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return MB_E_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return MB_E_ACCESS_DENIED;
    default: return MB_E_CANT_WRITE;
  }
}

HRESULT openLock(const std::string& dir, bool create, FD_T& lock) {
  if (create && !mbMakeDirectory(dir)) return fromErrno(errno);
  // A flock belongs to the open file description, so without close-on-exec a program started
  // meanwhile would inherit the descriptor and keep the lock held.
  lock.fd = ::open((dir + "/" + LOCK_FILE).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  return lock.fd < 0 ? fromErrno(errno) : S_OK;
}

HRESULT load(const std::string& dir, MB_KEY_T& root) {
  root = MB_KEY_T();
  // Without waiting: a pipe or device in the store's place is refused below.
  FD_T f(::open((dir + "/" + STORE_FILE).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // Only a missing file counts as an empty store. Other failures are reported, or mbStoreChange
  // could write a nearly empty tree over a store it failed to read.
  if (f.fd < 0) return errno == ENOENT ? S_OK : fromErrno(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > MB_MAX_FILE) return MB_E_INVALID_DATA;
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fromErrno(errno);
    if (n == 0) break;
    text.append(buf, size_t(n));
    // Checked again because the file can grow after fstat.
    if (text.size() > MB_MAX_FILE) return MB_E_INVALID_DATA;
  }
  return mbParse(text, root) ? HRESULT(S_OK) : HRESULT(MB_E_INVALID_DATA);
}

// Writes the tree as the store; a text too large to be read back is not
// written, so that the store stays readable.
HRESULT store(const std::string& dir, const MB_KEY_T& root) {
  std::string text = mbFormat(root);
  if (text.size() > MB_MAX_FILE) return MB_E_CANT_WRITE;
  return mbWriteFileWhole(dir, STORE_FILE, text);
}
}  // namespace

bool mbMakeDirectory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.rfind('/');
  // Parents come first, by recursion: for /a/b/c this makes /a, then /a/b. EEXIST below covers
  // another process making the directory in between.
  if (slash != std::string::npos && slash > 0 && !mbMakeDirectory(dir.substr(0, slash))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string mbStoreDirectory() {
  if (const char* d = std::getenv("VX_WEBSERVER_DIR"); d && *d) return d;
  // A relative XDG_CONFIG_HOME is passed over; an empty variable counts as unset.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/morvex/webserver";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/morvex/webserver";
  return "";
}

HRESULT mbWriteFileWhole(const std::string& dir, const char* name, const std::string& text) {
  // Placed in the target's own directory, since rename works only within one file system.
  std::string tmpl = dir + "/." + name + ".XXXXXX";
  FD_T f(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (f.fd < 0) return fromErrno(errno);
  // The umask can be read only by setting it. mkostemp makes the file 0600 and fchmod ignores the
  // umask, so it is applied by hand: 022 gives 0644, 077 gives 0600.
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(f.fd, 0644 & ~mask) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(f.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // The data is synced before the rename, so that a crash does not leave the final name on a
  // half-written file.
  ok = ok && ::fsync(f.fd) == 0 && ::rename(tmpl.c_str(), (dir + "/" + name).c_str()) == 0;
  // Kept because unlink may change errno.
  int err = errno;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return fromErrno(err);
  }
  FD_T d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Makes the rename itself durable. A failure is ignored, as the new file is already in place.
  if (d.fd >= 0) ::fsync(d.fd);
  return S_OK;
}

HRESULT mbStoreRead(const std::function<HRESULT(const MB_KEY_T& root)>& read) {
  std::string dir = mbStoreDirectory();
  if (dir.empty()) return MB_E_PATH_NOT_FOUND;
  MB_KEY_T root;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return read(root);  // no store yet
  FD_T lock;
  HRESULT hr = openLock(dir, false, lock);
  if (FAILED(hr)) return hr;
  while (::flock(lock.fd, LOCK_SH) != 0)
    if (errno != EINTR) return fromErrno(errno);
  hr = load(dir, root);
  // The shared lock lasts until `lock` is destroyed, so it covers the callback. A callback that
  // called mbStoreChange or mbStoreSave would wait forever on it, since they lock through a
  // descriptor of their own.
  return FAILED(hr) ? hr : read(root);
}

HRESULT mbStoreChange(const std::function<HRESULT(MB_KEY_T& root, bool& changed)>& change) {
  std::string dir = mbStoreDirectory();
  if (dir.empty()) return MB_E_PATH_NOT_FOUND;
  FD_T lock;
  HRESULT hr = openLock(dir, true, lock);
  if (FAILED(hr)) return hr;
  while (::flock(lock.fd, LOCK_EX) != 0)
    if (errno != EINTR) return fromErrno(errno);
  MB_KEY_T root;
  hr = load(dir, root);
  if (FAILED(hr)) return hr;
  bool changed = false;
  hr = change(root, changed);
  if (FAILED(hr) || !changed) return hr;
  HRESULT written = store(dir, root);
  // The callback's own success code is handed on, not replaced by S_OK.
  return FAILED(written) ? written : hr;
}

HRESULT mbStoreSave() {
  std::string dir = mbStoreDirectory();
  if (dir.empty()) return MB_E_PATH_NOT_FOUND;
  FD_T lock;
  HRESULT hr = openLock(dir, true, lock);
  if (FAILED(hr)) return hr;
  while (::flock(lock.fd, LOCK_EX) != 0)
    if (errno != EINTR) return fromErrno(errno);
  MB_KEY_T root;
  hr = load(dir, root);
  // Rendering comes last and under the same lock, so the configuration matches the tree just
  // stored.
  if (SUCCEEDED(hr)) hr = store(dir, root);
  if (SUCCEEDED(hr)) hr = mbRenderLighttpd(root, dir);
  return hr;
}
