// Running services from the caller's side: the service directory, the PID
// file's trust, the control socket, starting a daemon.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/handles/handles.h"
#include "platform/process/winprocess.h"
#include "platform/registry/registry.h"
#include "platform/service/svcpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

// Carries service start, control and status calls from a client process to the daemon that runs
// the service. StartServiceW takes the image path from the registry, starts the program detached
// and then polls it through svcAsk until it answers. ControlService and QueryServiceStatus go to
// svcAsk directly, which finds the daemon by its PID file and talks to it over a Unix socket.
// Callers share nothing in memory but meet through the files in the service directory, so whether
// a daemon lives is worked out anew at each request. Failures reach the Win32 caller through the
// last error.
extern char** environ;

namespace {
constexpr int START_WAIT_MS = 30000;   // the daemon's time to reach its dispatcher
constexpr int ANSWER_WAIT_MS = 30000;  // a control's time to be answered

// Lets a BOOL call set the last error and return FALSE in one statement.
bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Creates the last path component only, so the parent must exist. An existing directory is
// accepted but goes through the same checks as a new one.
bool makePrivateDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the directory test. Any group or other
  // permission bit is refused: 0711 & 077 leaves 011, while 0700 leaves 0.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077))
    return false;
  return true;
}

// Fills exactly n bytes or returns false; on failure the buffer may already hold a part. One
// deadline covers the whole record: if the first piece takes 20 of 30 seconds, the rest has 10.
bool readAll(int fd, void* p, size_t n, int waitMs) {
  auto* b = static_cast<char*>(p);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (n) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    pollfd pf{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&pf, 1, left) <= 0) return false;
    ssize_t r = ::recv(fd, b, n, 0);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the peer closed before the record was complete.
    if (r <= 0) return false;
    b += r;
    n -= size_t(r);
  }
  return true;
}
}  // namespace

// Picks the directory by environment and user, creates it if needed, and copies its path with the
// terminating null. Returns -1 when it is relative, not private or does not fit in size.
int platServiceDirectory(char* out, uint32_t size) {
  std::string dir;
  if (const char* d = std::getenv("VX_SERVICE_DIR"); d && *d) {
    // A daemon runs in "/": a relative directory would name another one
    // there than its callers'.
    if (*d != '/') return -1;
    dir = d;
  } else if (::getuid() == 0) {
    dir = "/run/morvex-service";
  } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
    dir = std::string(x) + "/morvex-service";
  } else {
    dir = "/tmp/morvex-service-" + std::to_string(::getuid());
  }
  if (!makePrivateDirectory(dir) || dir.size() + 1 > size) return -1;
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return 0;
}

std::string svcNarrow(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A surrogate pair becomes one code point and takes two units: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes without failing: malformed input yields U+FFFD and at least one byte is consumed each
// round, so the loop ends.
std::u16string svcWide(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = text[i];
    uint32_t c = 0xFFFD;
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 1) {
      c = b;
    } else if (n && i + n <= text.size()) {
      // The mask strips the length bits of the lead byte. For E2 82 AC, 0xE2 & 0x0F is 2, and two
      // shifts by six bits give 0x20AC.
      c = b & (0x7F >> n);
      for (int k = 1; k < n; ++k) {
        unsigned char t = text[i + k];
        if ((t & 0xC0) != 0x80) {
          c = 0xFFFD;
          // Consumes only the bytes before the bad one, which is then decoded afresh: E2 41 42
          // gives U+FFFD, "A", "B".
          n = k;
          break;
        }
        c = (c << 6) | (t & 0x3F);
      }
    } else {
      n = 1;
    }
    i += size_t(n);
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// Either output may be null. Asking for the paths also creates the service directory, through
// platServiceDirectory.
bool svcFilePaths(const std::u16string& name, std::string* pidFile, std::string* socketFile) {
  char dir[4096];
  if (platServiceDirectory(dir, sizeof dir) != 0) return false;
  std::string file = svcNarrow(name);
  for (char& c : file)
    if (c == ' ') c = '_';
  std::string base = std::string(dir) + "/" + file;
  if (pidFile) *pidFile = base + ".pid";
  if (socketFile) *socketFile = base + ".ctl";
  // The socket path must fit sun_path with its null, which svcAsk relies on when it copies it. The
  // PID file has no such limit.
  return !socketFile || socketFile->size() < sizeof(sockaddr_un::sun_path);
}

// Writes *start only on success. A process ID can be reused, so the pair of ID and start time is
// what identifies a process.
bool svcProcessStartTime(int pid, unsigned long long* start) {
  if (pid <= 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[1024];
  size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  line[n] = 0;
  // The command name is in parentheses and may hold blanks: fields count
  // from the last ")". Callers on several threads read at once, so the
  // words are split with a state of this call's own.
  char* p = std::strrchr(line, ')');
  if (!p) return false;
  char state = 0;
  unsigned long long value = 0;
  // The ID and the name are fields 1 and 2, so the first word after the parenthesis is counted as
  // 3, the state.
  int field = 2;
  char* rest = nullptr;
  for (char* tok = ::strtok_r(p + 1, " ", &rest); tok; tok = ::strtok_r(nullptr, " ", &rest)) {
    ++field;
    if (field == 3) state = tok[0];
    if (field == 22) {
      value = std::strtoull(tok, nullptr, 10);
      break;
    }
  }
  // A line that ends before field 22 is refused. A zombie still has its /proc entry, hence the
  // check of the state.
  if (field != 22 || state == 'Z' || state == 'X') return false;
  *start = value;
  return true;
}

bool platServiceProcessAlive(int pid) {
  unsigned long long start;
  return svcProcessStartTime(pid, &start);
}

// Expects "PID START" and a newline. O_NOFOLLOW makes a symbolic link in the file's place fail to
// open.
bool svcPidFileLive(const std::string& pidFile, int* pid) {
  int fd = ::open(pidFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buf[64] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  long p = 0;
  unsigned long long start = 0, now = 0;
  char tail = 0;
  // The newline is the third conversion, so a file cut short, such as "12 345", yields two and is
  // refused. The upper bound keeps the cast to int exact.
  if (std::sscanf(buf, "%ld %llu%c", &p, &start, &tail) != 3 || tail != '\n' || p <= 0 || p > 0x3FFFFFFF)
    return false;
  // A different start time means the ID now belongs to another process and the file is stale.
  if (!svcProcessStartTime(int(p), &now) || now != start) return false;
  *pid = int(p);
  return true;
}

// Fills *answer in every case, so callers can use its status even after false. The PID file must
// name a live process before the socket is tried.
bool svcAsk(const std::u16string& name, uint32_t op, uint32_t control, SVC_ANSWER_T* answer) {
  *answer = SVC_ANSWER_T{};
  answer->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  answer->status.dwCurrentState = SERVICE_STOPPED;
  std::string pidFile, socketFile;
  int pid = 0;
  if (!svcFilePaths(name, &pidFile, &socketFile) || !svcPidFileLive(pidFile, &pid))
    return fail(ERROR_SERVICE_NOT_ACTIVE);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(ERROR_SERVICE_NOT_ACTIVE);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketFile.c_str(), socketFile.size() + 1);
  ucred peer{};
  socklen_t len = sizeof peer;
  // For a connected Unix socket SO_PEERCRED names the process that listened. It must be the one in
  // the PID file, and run as root or as this user.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.pid == pid &&
            (peer.uid == 0 || peer.uid == ::getuid());
  if (!ok) {
    ::close(fd);
    // A daemon that holds its PID file but has no socket yet is starting.
    if (platServiceProcessAlive(pid)) {
      answer->status.dwCurrentState = SERVICE_START_PENDING;
      return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    }
    return fail(ERROR_SERVICE_NOT_ACTIVE);
  }
  SVC_REQUEST_T request{SVC_MAGIC, op, control};
  ok = ::send(fd, &request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request) &&
       readAll(fd, answer, sizeof *answer, ANSWER_WAIT_MS);
  ::close(fd);
  // A failed read may have left part of a record in *answer, so it is reset to the stopped status.
  if (!ok) {
    *answer = SVC_ANSWER_T{};
    answer->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    answer->status.dwCurrentState = SERVICE_STOPPED;
    return fail(ERROR_SERVICE_NOT_ACTIVE);
  }
  // The daemon refused the control, but the status it sent along stays in *answer.
  if (answer->error) return fail(answer->error);
  return true;
}

// Starts argv[0] detached through two forks and returns a Windows error code. *pid stays 0 unless
// ERROR_SUCCESS is returned.
DWORD platServiceSpawnDaemon(char* const* argv, const char* extraEnv, int* pid) {
  *pid = 0;
  // The environment is built before the fork: the children only exec.
  std::vector<char*> env;
  std::string extraName;
  // The name keeps its "=", so "VX_SERVICE_NAME=" replaces that variable but not one whose name
  // merely begins the same way.
  if (extraEnv) extraName = std::string(extraEnv, std::strcspn(extraEnv, "=") + 1);
  for (char** e = environ; e && *e; ++e)
    if (extraName.empty() || std::strncmp(*e, extraName.c_str(), extraName.size()) != 0) env.push_back(*e);
  if (extraEnv) env.push_back(const_cast<char*>(extraEnv));
  env.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  pid_t first = ::fork();
  if (first < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (first == 0) {
    ::setsid();
    // The middle process exits at once and is reaped by the caller, so the daemon is no child of
    // the caller and leaves it no zombie. Not being the session leader, it also cannot gain a
    // controlling terminal by opening one.
    pid_t second = ::fork();
    if (second != 0) {
      int32_t sent = int32_t(second);
      (void)!::write(report[1], &sent, sizeof sent);
      _exit(second < 0 ? 1 : 0);
    }
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // Only the report pipe stays open past the standard descriptors, and it
    // closes at the exec.
    ::dup2(report[1], 3);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::close_range(4, ~0u, 0);
    // The signal mask and ignored signals survive an exec, so both are reset or the daemon would
    // inherit them from the caller.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP}) ::signal(s, SIG_DFL);
    // From here a relative argv[0] is looked up from the root, and execve does not search PATH.
    if (::chdir("/") != 0) _exit(127);
    ::execve(argv[0], argv, env.data());
    int32_t err = errno;
    (void)!::write(3, &err, sizeof err);
    _exit(127);
  }
  ::close(report[1]);
  ::waitpid(first, nullptr, 0);
  int32_t daemon = 0, err = 0;
  ssize_t got = ::read(report[0], &daemon, sizeof daemon);
  // A successful exec closes the pipe's write end, so this read returns 0; a full value is the
  // errno of a failed one. The read could not end while the caller kept its own write end open.
  ssize_t gotErr = got == ssize_t(sizeof daemon) ? ::read(report[0], &err, sizeof err) : 0;
  ::close(report[0]);
  if (got != ssize_t(sizeof daemon) || daemon <= 0) return ERROR_NOT_ENOUGH_MEMORY;
  if (gotErr == ssize_t(sizeof err))
    return err == ENOENT || err == ENOTDIR ? ERROR_FILE_NOT_FOUND
           : err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED
           : err == ENOEXEC                ? ERROR_BAD_EXE_FORMAT
                                           : ERROR_INVALID_PARAMETER;
  *pid = daemon;
  return ERROR_SUCCESS;
}

namespace {
// Resolves a handle and checks that it was opened with every bit of right. The shared pointer
// keeps the object alive during a long wait even if the handle is closed meanwhile.
std::shared_ptr<SVC_OBJECT_T> service(SC_HANDLE h, DWORD right) {
  auto o = platHandleGet<SVC_OBJECT_T>(h, SVC_HK_SERVICE);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((o->access & right) != right) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return o;
}

// The service's image path from its key, or empty with the last error set.
std::string imagePath(const std::u16string& name) {
  HKEY key = 0;
  std::u16string path = svcKeyPath(name);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(path.c_str()), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return {};
  }
  char16_t buf[1024] = {};
  // Two bytes are held back so that the zeroed buffer always ends in a null.
  DWORD type = 0, size = sizeof buf - 2;
  LSTATUS rc = RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(u"ImagePath"), nullptr, &type,
                                reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  return svcNarrow(std::u16string(buf));
}
}  // namespace

// Returns TRUE only after the daemon has answered a query, which may be before it reports running.
// The argument count and strings are not used.
BOOL StartServiceW(SC_HANDLE handle, DWORD, LPCWSTR*) {
  auto o = service(handle, SERVICE_START);
  if (!o) return FALSE;
  std::string image = imagePath(o->name);
  if (image.empty()) return FALSE;
  std::string pidFile, socketFile;
  if (!svcFilePaths(o->name, &pidFile, &socketFile)) return fail(ERROR_PATH_NOT_FOUND);
  int live = 0;
  if (svcPidFileLive(pidFile, &live)) return fail(ERROR_SERVICE_ALREADY_RUNNING);
  std::vector<std::string> words = platSplitWindowsCommandLine(image.c_str());
  if (words.empty() || words[0].empty()) return fail(ERROR_FILE_NOT_FOUND);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string env = "VX_SERVICE_NAME=" + svcNarrow(o->name);
  int pid = 0;
  DWORD rc = platServiceSpawnDaemon(argv.data(), env.c_str(), &pid);
  if (rc != ERROR_SUCCESS) return fail(rc);
  // Started once its dispatcher answers on the socket.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_WAIT_MS);
  // The deadline is checked between queries, and a single query can itself wait up to
  // ANSWER_WAIT_MS.
  while (std::chrono::steady_clock::now() < end) {
    SVC_ANSWER_T a;
    if (svcAsk(o->name, SVC_OP_QUERY, 0, &a)) return TRUE;
    // When several callers start the service together, this call's process may end because another
    // daemon holds the PID file. Only when neither lives has the start failed.
    if (!platServiceProcessAlive(pid) && !svcPidFileLive(pidFile, &live)) return fail(ERROR_PROCESS_ABORTED);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fail(ERROR_SERVICE_REQUEST_TIMEOUT);
}

// Maps the control to the access right it needs. A control outside the list, such as 17, maps to
// 0, which any service handle satisfies, and is left to the daemon to judge.
BOOL ControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS* status) {
  DWORD right = control == SERVICE_CONTROL_STOP                                     ? SERVICE_STOP
                : control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE ? SERVICE_PAUSE_CONTINUE
                : control == SERVICE_CONTROL_INTERROGATE                            ? SERVICE_INTERROGATE
                : control >= 128 && control <= 255                                 ? SERVICE_USER_DEFINED_CONTROL
                                                                                     : 0;
  auto o = service(handle, right);
  if (!o) return FALSE;
  if (!status) return fail(ERROR_INVALID_ADDRESS);
  SVC_ANSWER_T a;
  bool ok = svcAsk(o->name, SVC_OP_CONTROL, control, &a);
  *status = a.status;
  return ok ? TRUE : FALSE;
}

BOOL QueryServiceStatus(SC_HANDLE handle, SERVICE_STATUS* status) {
  auto o = service(handle, SERVICE_QUERY_STATUS);
  if (!o) return FALSE;
  if (!status) return fail(ERROR_INVALID_ADDRESS);
  SVC_ANSWER_T a;
  // The result is ignored because the status is filled in on failure too: stopped, or start
  // pending while the daemon has no socket yet.
  svcAsk(o->name, SVC_OP_QUERY, 0, &a);   // no daemon: stopped
  *status = a.status;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
