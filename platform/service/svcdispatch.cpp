// The daemon's side of a service: the dispatcher that owns the PID file and
// the control socket, the control handler and the reported status.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/service/svcpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
constexpr SERVICE_STATUS_HANDLE STATUS_HANDLE = 0x53560001;   // the one service of the process
constexpr int PEER_WAIT_S = 2;   // a peer's time to send its request

// The dispatcher of this process.
struct SVC_DISPATCH_T {
  std::mutex lock;
  bool running = false;          // a dispatcher runs
  std::u16string name;
  LPHANDLER_FUNCTION handler = nullptr;
  SERVICE_STATUS status{};
  bool stopAsked = false;        // SIGTERM came before the service accepted stop
};
SVC_DISPATCH_T& dispatch() {
  static SVC_DISPATCH_T d;
  return d;
}

int wakePipe[2] = {-1, -1};   // SIGTERM ('t') and the end of the entry ('e')

void onTerm(int) {
  int saved = errno;
  char c = 't';
  (void)!::write(wakePipe[1], &c, 1);
  errno = saved;
}

bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Takes the PID file: made exclusively; a file of a process that is gone
// (or another process under a reused id) is replaced. Daemons take their
// files one at a time under a lock of the service directory, so that none
// takes a file another has just made and not yet written, or replaces a
// stale file that another has replaced already.
DWORD takePidFile(const std::string& path) {
  std::string dir = path.substr(0, path.rfind('/'));
  int dirFd = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return ERROR_ACCESS_DENIED;
  while (::flock(dirFd, LOCK_EX) != 0)
    if (errno != EINTR) {
      ::close(dirFd);
      return ERROR_ACCESS_DENIED;
    }
  struct UNLOCK_T {
    int fd;
    ~UNLOCK_T() { ::close(fd); }
  } unlock{dirFd};
  for (int tries = 0; tries < 8; ++tries) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      unsigned long long start = 0;
      svcProcessStartTime(int(::getpid()), &start);
      char line[64];
      int n = std::snprintf(line, sizeof line, "%d %llu\n", int(::getpid()), start);
      bool ok = ::write(fd, line, size_t(n)) == n;
      ::close(fd);
      if (!ok) {
        ::unlink(path.c_str());
        return ERROR_CANTWRITE;
      }
      return ERROR_SUCCESS;
    }
    if (errno != EEXIST) return ERROR_ACCESS_DENIED;
    int pid = 0;
    if (svcPidFileLive(path, &pid)) return ERROR_SERVICE_ALREADY_RUNNING;
    ::unlink(path.c_str());
  }
  return ERROR_SERVICE_ALREADY_RUNNING;
}

// Decides a control under the lock: 0 when the handler is to get it.
DWORD admit(const SERVICE_STATUS& s, DWORD control) {
  DWORD state = s.dwCurrentState;
  bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
  if (control == SERVICE_CONTROL_INTERROGATE || (control >= 128 && control <= 255)) return 0;
  DWORD bit = control == SERVICE_CONTROL_STOP                                         ? SERVICE_ACCEPT_STOP
              : control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE ? SERVICE_ACCEPT_PAUSE_CONTINUE
              : control == SERVICE_CONTROL_SHUTDOWN                                   ? SERVICE_ACCEPT_SHUTDOWN
                                                                                        : 0;
  if (pending && bit) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (!bit || !(s.dwControlsAccepted & bit)) return ERROR_INVALID_SERVICE_CONTROL;
  return 0;
}

// Runs a control through the handler on this thread; the status after it.
SVC_ANSWER_T control(DWORD code) {
  SVC_DISPATCH_T& d = dispatch();
  SVC_ANSWER_T a{};
  LPHANDLER_FUNCTION handler;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    a.error = admit(d.status, code);
    handler = d.handler;
    if (!a.error && !handler) a.error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (a.error) {
      a.status = d.status;
      return a;
    }
  }
  handler(code);
  std::lock_guard<std::mutex> hold(d.lock);
  a.status = d.status;
  return a;
}

// Answers one peer of the control socket.
void answerPeer(int listenFd) {
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || (peer.uid != 0 && peer.uid != ::getuid())) {
    ::close(fd);   // another account: refused unread
    return;
  }
  // A peer that sends less than a request, or reads no answer, holds the
  // dispatcher for the time-out at most.
  timeval limit{PEER_WAIT_S, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SVC_REQUEST_T request{};
  bool got = ::recv(fd, &request, sizeof request, MSG_WAITALL) == ssize_t(sizeof request);
  if (got && request.magic == SVC_MAGIC) {
    SVC_ANSWER_T a{};
    if (request.op == SVC_OP_CONTROL) {
      a = control(request.control);
    } else if (request.op == SVC_OP_QUERY) {
      std::lock_guard<std::mutex> hold(dispatch().lock);
      a.status = dispatch().status;
    } else {
      a.error = ERROR_INVALID_PARAMETER;
    }
    (void)!::send(fd, &a, sizeof a, MSG_NOSIGNAL);
  }
  ::close(fd);
}

// A stop asked by SIGTERM reaches the handler once the service accepts it.
void deliverAskedStop() {
  SVC_DISPATCH_T& d = dispatch();
  {
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.stopAsked || !d.handler || admit(d.status, SERVICE_CONTROL_STOP) != 0) return;
    d.stopAsked = false;
  }
  control(SERVICE_CONTROL_STOP);
}
}  // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
  if (!table || !table[0].lpServiceProc) return fail(ERROR_INVALID_PARAMETER);
  const char* envName = std::getenv("VX_SERVICE_NAME");
  if (!envName || !*envName) return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  SVC_DISPATCH_T& d = dispatch();
  std::u16string name = svcWide(envName);
  {
    std::lock_guard<std::mutex> hold(d.lock);
    if (d.running) return fail(ERROR_SERVICE_ALREADY_RUNNING);
    d.running = true;
    d.name = name;
    d.handler = nullptr;
    d.stopAsked = false;
    d.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
  }
  auto leave = [&](DWORD error) {
    std::lock_guard<std::mutex> hold(d.lock);
    d.running = false;
    return fail(error);
  };
  std::string pidFile, socketFile;
  if (!svcFilePaths(name, &pidFile, &socketFile)) return leave(ERROR_PATH_NOT_FOUND);
  DWORD rc = takePidFile(pidFile);
  if (rc != ERROR_SUCCESS) return leave(rc);
  // The PID file is ours: a socket left by a dead daemon goes.
  ::unlink(socketFile.c_str());
  int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketFile.c_str(), socketFile.size() + 1);
  if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd, 16) != 0 || ::pipe2(wakePipe, O_CLOEXEC) != 0) {
    if (listenFd >= 0) ::close(listenFd);
    ::unlink(socketFile.c_str());
    ::unlink(pidFile.c_str());
    return leave(ERROR_ACCESS_DENIED);
  }
  ::chmod(socketFile.c_str(), 0600);
  struct sigaction sa {}, oldTerm {};
  sa.sa_handler = onTerm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, &oldTerm);

  std::u16string entryName = name;
  LPSERVICE_MAIN_FUNCTIONW entry = table[0].lpServiceProc;
  std::thread serviceThread([entry, &entryName] {
    LPWSTR argv[1] = {reinterpret_cast<LPWSTR>(entryName.data())};
    entry(1, argv);
    char c = 'e';
    (void)!::write(wakePipe[1], &c, 1);
  });
  for (bool ended = false; !ended;) {
    pollfd p[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    int n = ::poll(p, 2, 100);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && (p[1].revents & POLLIN)) {
      char c = 0;
      if (::read(wakePipe[0], &c, 1) == 1) {
        if (c == 'e') ended = true;
        if (c == 't') {
          std::lock_guard<std::mutex> hold(d.lock);
          d.stopAsked = true;
        }
      }
    }
    if (n > 0 && (p[0].revents & POLLIN)) answerPeer(listenFd);
    deliverAskedStop();
  }
  serviceThread.join();
  ::unlink(socketFile.c_str());
  ::close(listenFd);
  ::unlink(pidFile.c_str());
  sigaction(SIGTERM, &oldTerm, nullptr);
  ::close(wakePipe[0]);
  ::close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    d.running = false;
    d.handler = nullptr;
    d.status.dwCurrentState = SERVICE_STOPPED;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler) {
  SVC_DISPATCH_T& d = dispatch();
  std::lock_guard<std::mutex> hold(d.lock);
  std::u16string name = serviceName ? std::u16string(reinterpret_cast<const char16_t*>(serviceName)) : u"";
  if (!d.running || !handler || !svcSameName(name, d.name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return 0;
  }
  d.handler = handler;
  return STATUS_HANDLE;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status) {
  SVC_DISPATCH_T& d = dispatch();
  std::lock_guard<std::mutex> hold(d.lock);
  if (handle != STATUS_HANDLE || !d.running) return fail(ERROR_INVALID_HANDLE);
  if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED)
    return fail(ERROR_INVALID_DATA);
  d.status = *status;
  return TRUE;
}
