#include "platform/pipe/vxpipe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
const char PIPE_PREFIX[] = "\\\\.\\pipe\\";

bool isPrivateDir(const char* dir) {
  struct stat st;
  if (::lstat(dir, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool fillAddress(const char* path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  size_t n = std::strlen(path);
  if (n >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path, n + 1);
  return true;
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
  if (n < 0 || static_cast<uint32_t>(n) >= size) return -1;
  if (::mkdir(out, 0700) != 0 && errno != EEXIST) return -1;
  return isPrivateDir(out) ? 0 : -1;
}

int platPipePath(const char* pipeName, const char* directory, char* out, uint32_t size) {
  size_t prefix = sizeof PIPE_PREFIX - 1;
  if (!pipeName || strncasecmp(pipeName, PIPE_PREFIX, prefix) != 0) return -1;
  const char* name = pipeName + prefix;
  if (!*name || std::strpbrk(name, "/\\") || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
    return -1;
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
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int platPipeAccept(int listenFd) {
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? -1 : fd;
}

int platPipeWrite(int fd, const void* data, uint32_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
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
    ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

void platPipeClose(int fd) {
  if (fd >= 0) ::close(fd);
}
