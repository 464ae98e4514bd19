// The stand-in web-application session library: session state, the private
// socket and its thread, the browser and the log.
#include "rigwatch/rigwatch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
enum : int { PEER_WAIT_MS = 30000 };

struct RIGWATCH_STATE_T {
  std::mutex lock;           // the fields below; never held while a callback runs
  bool open = false;
  std::string name;
  uint32_t pid = 0;
  RIGWATCH_CALLBACKS_T table{};
  void* context = nullptr;
  std::string socketPath;
  int listenFd = -1;
  int wake[2] = {-1, -1};    // written to end the socket's thread
  std::thread thread;
  std::mutex logLock;
};
// Made on first use and never destroyed: the engine may end its session
// while the process exits, after this library's own statics are gone.
RIGWATCH_STATE_T& state() {
  static RIGWATCH_STATE_T* s = new RIGWATCH_STATE_T;
  return *s;
}

// A directory of ours that nobody else may enter; made when missing.
bool usableDirectory(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return false;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string directory() {
  if (const char* d = std::getenv("VX_RIGWATCH_DIR"); d && *d) return usableDirectory(d) ? d : "";
  std::string base;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) base = std::string(r) + "/rigwatch";
  else base = "/tmp/rigwatch-" + std::to_string(getuid());
  return usableDirectory(base) ? base : "";
}

void writeLog(const std::string& text) {
  std::string dir = directory();
  if (dir.empty()) return;
  std::lock_guard<std::mutex> g(state().logLock);
  int fd = open((dir + "/" RIGWATCH_LOG_NAME).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = text + "\n";
  ssize_t n = write(fd, line.data(), line.size());
  (void)n;
  close(fd);
}

// Printable text for the log: every byte outside printable ASCII becomes '?'.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return out;
}

// Answers a peer; false when it cannot be answered (it is gone, it has read
// nothing for too long or the session ends meanwhile).
bool sendText(int fd, int wake, const std::string& text) {
  std::string line = text + "\n";
  for (size_t off = 0; off < line.size();) {
    ssize_t n = send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    int r = poll(fds, 2, PEER_WAIT_MS);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
  return true;
}

// Serves one line of a peer; its answer.
std::string serveLine(const std::string& line) {
  RIGWATCH_CALLBACKS_T table;
  void* context;
  {
    std::lock_guard<std::mutex> g(state().lock);
    table = state().table;
    context = state().context;
  }
  // A NUL would cut the text short of what was sent.
  if (line.find('\0') != std::string::npos) {
    writeLog("dropped a line holding a NUL byte");
    return "dropped";
  }
  if (line == "accept") {
    int32_t answer = table.acceptSession ? table.acceptSession(context) : 0;
    writeLog("accept " + std::to_string(answer));
    return "accept " + std::to_string(answer);
  }
  if (line == "end") {
    writeLog("end of the web session");
    if (table.sessionEnded) table.sessionEnded(context);
    return "ok";
  }
  if (line.compare(0, 6, "error ") == 0) {
    if (table.fatalError) table.fatalError(context, line.c_str() + 6);
    return "ok";
  }
  if (line.compare(0, 4, "log ") == 0) {
    const char* p = line.c_str() + 4;
    char* end = nullptr;
    errno = 0;
    long long id = std::strtoll(p, &end, 10);
    if (end != p && errno == 0 && id >= INT32_MIN && id <= INT32_MAX && (*end == ' ' || *end == 0) &&
        (*p == '-' || (*p >= '0' && *p <= '9'))) {
      if (table.logEntry) table.logEntry(context, int32_t(id), *end ? end + 1 : end);
      return "ok";
    }
  }
  writeLog("dropped an unknown line: " + printable(line.substr(0, 80)));
  return "dropped";
}

// Reads the lines of one peer until it closes, the session ends, it stays
// silent too long or leaves its answers unread too long.
void servePeer(int fd, int wake) {
  std::string line;
  bool overlong = false;
  char buffer[1024];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int r = poll(fds, 2, PEER_WAIT_MS);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || fds[1].revents || (fds[0].revents & (POLLERR | POLLNVAL))) return;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; i++) {
      char c = buffer[i];
      if (c != '\n') {
        if (line.size() < RIGWATCH_LINE_MAX) line.push_back(c);
        else overlong = true;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bool answered;
      if (overlong) {
        writeLog("dropped a line over " + std::to_string(RIGWATCH_LINE_MAX) + " bytes");
        answered = sendText(fd, wake, "dropped");
      } else {
        answered = sendText(fd, wake, serveLine(line));
      }
      if (!answered) return;
      line.clear();
      overlong = false;
    }
  }
}

void socketThread(int listenFd, int wake) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents || (fds[0].revents & (POLLERR | POLLNVAL))) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer || peer.uid != getuid()) {
      writeLog("refused a peer of user " + std::to_string(len == sizeof peer ? long(peer.uid) : -1L));
    } else {
      servePeer(fd, wake);
    }
    close(fd);
  }
}

// The listening socket at `path`; a socket left by a process that is gone
// is replaced, one that answers is not.
int listenAt(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    struct stat st;
    int probe = errno == EADDRINUSE && lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)
                    ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)
                    : -1;
    bool stale = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
                 errno == ECONNREFUSED;
    if (probe >= 0) close(probe);
    if (!stale || unlink(path.c_str()) != 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
  }
  if (chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  return fd;
}

// Splits the browser setting at blanks.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::string w;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ' || *p == '\t') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w.push_back(*p);
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}
}  // namespace

int32_t RIGWATCH_CALL StartHalyardDebugSession(const char* name, uint32_t pid, const RIGWATCH_CALLBACKS_T* table,
                                               void* context) {
  if (state().open) EndHalyardDebugSession();
  std::string dir = directory();
  std::string appName = name ? name : "";
  if (dir.empty() || !table) return -1;
  std::string path = dir + "/" RIGWATCH_SOCKET_NAME;
  int fd = listenAt(path);
  if (fd < 0) {
    writeLog("cannot listen at " + path + ": " + std::strerror(errno));
    return -1;
  }
  RIGWATCH_STATE_T& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (pipe2(s.wake, O_CLOEXEC) != 0) {
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  s.open = true;
  s.name = appName;
  s.pid = pid;
  s.table = *table;
  s.context = context;
  s.socketPath = path;
  s.listenFd = fd;
  s.thread = std::thread(socketThread, fd, s.wake[0]);
  writeLog("open " + printable(appName) + " " + std::to_string(pid));
  return 0;
}

int32_t RIGWATCH_CALL StartWebBrowser(const char* url) {
  std::string target = url ? url : "";
  const char* browser = std::getenv("VX_BROWSER");
  std::vector<std::string> argv = browser ? words(browser) : std::vector<std::string>();
  if (argv.empty()) {
    writeLog("browser: " + printable(target));
    return 0;
  }
  argv.push_back(target);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // The browser runs as a grandchild, so that the child is reaped at once
  // and nothing of this library waits for a browser that may run on; a
  // pipe closed by the exec tells whether it started.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    pid_t browserPid = fork();
    if (browserPid == 0) {
      execvp(args[0], args.data());
      int err = errno;
      ssize_t n = write(report[1], &err, sizeof err);
      (void)n;
      _exit(127);
    }
    _exit(browserPid < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0, err = 0;
  if (child > 0)
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  bool started = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (!started || n > 0) {
    writeLog("browser " + printable(argv[0]) + " cannot start: " + std::strerror(n > 0 ? err : ECHILD));
    return -1;
  }
  writeLog("browser started at " + printable(target));
  return 0;
}

int32_t RIGWATCH_CALL SetBrowserForegroundWindow() {
  writeLog("browser to the foreground");
  return 0;
}

int32_t RIGWATCH_CALL EndHalyardDebugSession() {
  RIGWATCH_STATE_T& s = state();
  std::thread thread;
  std::string path;
  int listenFd, wake[2];
  bool wasOpen;
  {
    std::lock_guard<std::mutex> g(s.lock);
    wasOpen = s.open;
    thread = std::move(s.thread);
    path = s.socketPath;
    listenFd = s.listenFd;
    wake[0] = s.wake[0], wake[1] = s.wake[1];
    s.open = false;
    s.listenFd = -1;
    s.wake[0] = s.wake[1] = -1;
  }
  if (wasOpen) {
    char c = 0;
    ssize_t n = write(wake[1], &c, 1);
    (void)n;
    // A callback running now on the socket's thread finishes first.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    else if (thread.joinable()) thread.detach();
    close(listenFd);
    unlink(path.c_str());
    close(wake[0]);
    close(wake[1]);
    std::lock_guard<std::mutex> g(s.lock);
    s.table = RIGWATCH_CALLBACKS_T{};
    s.context = nullptr;
  }
  writeLog(wasOpen ? "closed" : "closed (no session open)");
  return 0;
}

bool rigwatchDirectory(char* out, uint32_t size) {
  std::string dir = directory();
  if (dir.empty() || dir.size() >= size) return false;
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return true;
}
