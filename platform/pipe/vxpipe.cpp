/*
 * Carries named pipes over Unix stream sockets in two variants. The private calls resolve a
 * directory closed to others, and a client keeps a connection only if the peer has its own user
 * id; the endpoint calls use a public directory and compare the peer with that directory's owner.
 * In both, pipeNamePart checks the name, fillAddress turns the path into an address, and the
 * resulting descriptor goes to the shared accept, read, write and close calls. The process-wide
 * session descriptor is only remembered here, and storing another one does not close it.
 */
#include "platform/pipe/vxpipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/clock/clock.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
const char PIPE_PREFIX[] = "\\\\.\\pipe\\";

// Uses lstat, so a symbolic link is judged as a link and refused even if it leads to a private
// directory. A single group or other bit fails the test: 0700 passes, 0750 does not.
bool isPrivateDir(const char* dir) {
  struct stat st;
  if (::lstat(dir, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool fillAddress(const char* path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  size_t n = std::strlen(path);
  // The terminating NUL needs a place too, so a 108-byte field takes at most 107 characters.
  if (n >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path, n + 1);
  return true;
}

// The NAME of "\\.\pipe\NAME", or null when it is no plain name.
const char* pipeNamePart(const char* pipeName) {
  // Leaves out the terminating NUL of the array, so nine characters are compared.
  size_t prefix = sizeof PIPE_PREFIX - 1;
  if (!pipeName || strncasecmp(pipeName, PIPE_PREFIX, prefix) != 0) return nullptr;
  const char* name = pipeName + prefix;
  // A separator would let the name leave the pipe directory, and the two dot names are directories
  // themselves.
  if (!*name || std::strpbrk(name, "/\\") || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return nullptr;
  return name;
}

// Only builds the text and creates nothing, so a client can call it as well. The first choice that
// is set decides; if it does not fit, the call fails instead of trying the next one.
bool endpointDirectoryName(const char* directory, char* out, uint32_t size) {
  int n;
  if (directory && *directory) {
    n = std::snprintf(out, size, "%s", directory);
  } else if (const char* d = std::getenv("VX_ENDPOINT_DIR"); d && *d) {
    n = std::snprintf(out, size, "%s", d);
  } else if (::geteuid() == 0) {
    n = std::snprintf(out, size, "/run/morvex-endpoint");
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    n = std::snprintf(out, size, "%s/morvex-endpoint", xdg);
  } else {
    n = std::snprintf(out, size, "/tmp/morvex-endpoint-%u", static_cast<unsigned>(::geteuid()));
  }
  return n >= 0 && static_cast<uint32_t>(n) < size;
}

bool endpointPath(const char* pipeName, const char* dir, char* out, uint32_t size) {
  const char* name = pipeNamePart(pipeName);
  if (!name) return false;
  int n = std::snprintf(out, size, "%s/%s", dir, name);
  // Both limits count: `out` may be larger than a socket address, yet the path must still fit into
  // one.
  return n >= 0 && static_cast<uint32_t>(n) < size && n < PIPE_PATH_SIZE;
}

bool peerIsSameUser(int fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::geteuid();
}
}  // namespace

int platPipeDirectory(const char* directory, char* out, uint32_t size) {
  int n;
  if (directory && *directory) {
    n = std::snprintf(out, size, "%s", directory);
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    n = std::snprintf(out, size, "%s/morvex", xdg);
  } else {
    n = std::snprintf(out, size, "/tmp/morvex-%u", static_cast<unsigned>(::geteuid()));
  }
  // snprintf returns the length it wanted to write, so a cut path is caught here, before mkdir
  // could create a directory under the shortened name.
  if (n < 0 || static_cast<uint32_t>(n) >= size) return -1;
  // Only the last path component is created. An existing entry is no failure yet; isPrivateDir
  // decides whether it will do.
  if (::mkdir(out, 0700) != 0 && errno != EEXIST) return -1;
  return isPrivateDir(out) ? 0 : -1;
}

int platPipePath(const char* pipeName, const char* directory, char* out, uint32_t size) {
  // The name is checked first, so a bad one fails before any directory is created.
  const char* name = pipeNamePart(pipeName);
  if (!name) return -1;
  char dir[PIPE_PATH_SIZE];
  if (platPipeDirectory(directory, dir, sizeof dir) != 0) return -1;
  int n = std::snprintf(out, size, "%s/%s", dir, name);
  if (n < 0 || static_cast<uint32_t>(n) >= size || n >= PIPE_PATH_SIZE) return -1;
  return 0;
}

int platPipeOpen(const char* pipeName, const char* directory) {
  char path[PIPE_PATH_SIZE];
  sockaddr_un addr;
  if (platPipePath(pipeName, directory, path, sizeof path) != 0 || !fillAddress(path, &addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The peer's user is known only after connecting, so the check comes here, before the caller can
  // send a byte.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !peerIsSameUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int platPipeListen(const char* pipeName, const char* directory) {
  char path[PIPE_PATH_SIZE];
  sockaddr_un addr;
  if (platPipePath(pipeName, directory, path, sizeof path) != 0 || !fillAddress(path, &addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path);
  // bind fails on an existing file even when nobody listens on it, hence the unlink just before.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int platPipeAccept(int listenFd) {
  // The close-on-exec flag is not inherited from the listener and has to be asked for again.
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? -1 : fd;
}

int platPipeWrite(int fd, const void* data, uint32_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    // A stream may take only part of the data: if 4 of 10 bytes go out, the loop sends the other
    // 6. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    size -= static_cast<uint32_t>(n);
  }
  return 0;
}

int platPipeRead(int fd, void* data, uint32_t size) {
  for (;;) {
    // Returns after one successful receive, which may hold fewer bytes than asked for; a caller
    // that needs a fixed length must loop.
    ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

namespace {
// The value -1 stands for no connection. The atomic protects the number only and does not keep the
// descriptor open.
std::atomic<int> sessionConnection{-1};
}

void platPipeSetSessionConnection(int fd) { sessionConnection.store(fd); }

int platPipeSessionConnection() { return sessionConnection.load(); }

void platPipeClose(int fd) {
  // Accepts the -1 of a failed open, so callers need not test first.
  if (fd >= 0) ::close(fd);
}

int platPipePeer(int fd, PLAT_PIPE_PEER_T* peer) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
  peer->pid = cred.pid;
  peer->uid = cred.uid;
  peer->gid = cred.gid;
  return 0;
}

int platEndpointDirectory(const char* directory, char* out, uint32_t size) {
  if (!endpointDirectoryName(directory, out, size)) return -1;
  if (::mkdir(out, 0755) != 0 && errno != EEXIST) return -1;
  struct stat st;
  // Owner and write bits are checked before the mode is changed, so a directory of another user is
  // left alone. One at 0775 is refused, while one at 0700, as a strict umask leaves it, is widened
  // to 0755 below.
  if (::lstat(out, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022)) return -1;
  // Every account must reach the socket, whatever the umask left.
  if ((st.st_mode & 0777) != 0755 && ::chmod(out, 0755) != 0) return -1;
  return 0;
}

int platEndpointListen(const char* pipeName, const char* directory) {
  char dir[PIPE_PATH_SIZE], path[PIPE_PATH_SIZE];
  sockaddr_un addr;
  if (platEndpointDirectory(directory, dir, sizeof dir) != 0 || !endpointPath(pipeName, dir, path, sizeof path) ||
      !fillAddress(path, &addr))
    return -1;
  // Only a stale socket of ours is replaced.
  struct stat st;
  if (::lstat(path, &st) == 0 && (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())) return -1;
  // The socket is made listening under a name of its own and then renamed
  // into place, so a client never finds the name before it takes calls.
  char temp[PIPE_PATH_SIZE];
  sockaddr_un tempAddr;
  int n = std::snprintf(temp, sizeof temp, "%s.%d.new", path, int(::getpid()));
  // Staging needs room for the suffix: a path of 100 characters with ".4711.new" comes to 109 and
  // does not fit, so the socket is then bound directly at its final path.
  bool staged = n > 0 && size_t(n) < sizeof temp && fillAddress(temp, &tempAddr);
  const char* bound = staged ? temp : path;
  // A leftover from an earlier process with the same id would make bind fail.
  if (staged) ::unlink(temp);
  else ::unlink(path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un* at = staged ? &tempAddr : &addr;
  // The order matters: bind creates the file, chmod undoes what the umask took away, listen opens
  // the queue, and only then does rename replace the old name in one step. The socket stays bound
  // through the rename.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(at), sizeof *at) != 0 || ::chmod(bound, 0666) != 0 ||
      ::listen(fd, 64) != 0 || (staged && ::rename(temp, path) != 0)) {
    if (staged) ::unlink(temp);
    ::close(fd);
    return -1;
  }
  return fd;
}

int platEndpointOpen(const char* pipeName, const char* directory, DWORD waitMs) {
  char dir[PIPE_PATH_SIZE], path[PIPE_PATH_SIZE];
  sockaddr_un addr;
  if (!endpointDirectoryName(directory, dir, sizeof dir) || !endpointPath(pipeName, dir, path, sizeof path) ||
      !fillAddress(path, &addr)) {
    SetLastError(ERROR_INVALID_NAME);
    return -1;
  }
  struct stat st;
  // The client never creates the directory. `st` is kept, because its owner is compared with the
  // server's user after connecting.
  if (::stat(dir, &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  // A client with user id 1000 accepts a directory owned by 0 or 1000 and no other.
  if (!S_ISDIR(st.st_mode) || (st.st_mode & 022) || (st.st_uid != 0 && st.st_uid != ::geteuid())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  // Non-blocking, so that a full backlog returns EAGAIN at once and the loop below controls the
  // waiting time.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    platSetLastErrorFromErrno(errno);
    return -1;
  }
  // Taken once before the loop, so that all retries share one wait. With `waitMs` 0 the first busy
  // answer is final.
  uint64_t deadline = platClockDeadline(waitMs);
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    DWORD code = err == EAGAIN                            ? DWORD(ERROR_PIPE_BUSY)
                 : (err == ENOENT || err == ECONNREFUSED) ? DWORD(ERROR_FILE_NOT_FOUND)
                                                          : platWinErrorFromErrno(err);
    if (code == ERROR_PIPE_BUSY && platClockRemaining(deadline) > 0) {
      Sleep(50);
      continue;
    }
    ::close(fd);
    SetLastError(code);
    return -1;
  }
  PLAT_PIPE_PEER_T peer;
  int flags = ::fcntl(fd, F_GETFL);
  // Blocking mode is restored, since platPipeRead would otherwise return -1 whenever no data is
  // there yet. Any failure in this group, not just a wrong owner, is reported as access denied.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || platPipePeer(fd, &peer) != 0 ||
      peer.uid != st.st_uid) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return fd;
}
