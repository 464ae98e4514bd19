// Child processes: spawning, suspension, waits and exit codes.
#include "platform/process/winprocess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/fileio/platfile.h"
#include "platform/handles/handles.h"
#include "platform/user/windir.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

extern char** environ;

namespace {
const char VEXRUN_SETTING[] = "VX_VEXRUN";
const char SHELL[] = "/bin/sh";
// Run by the shell of a suspended child: wait for "go" on descriptor 3, then
// close it and become the program ($0 with its arguments).
const char SUSPEND_SCRIPT[] = "IFS= read -r go <&3 && [ \"$go\" = go ] || exit 1; exec 3<&-; exec \"$0\" \"$@\"";
const char RESUME_WORD[] = "go\n";
enum : int { SUSPEND_FD = 3, SIGNAL_EXIT_BASE = 128 };

struct PROCESS_T {
  std::mutex lock;
  pid_t pid = -1;
  int pidfd = -1;
  int resumeFd = -1;          // write end of the suspended child's pipe
  bool reaped = false;
  DWORD exitCode = STILL_ACTIVE;
  bool terminated = false;    // TerminateProcess sent the kill
  DWORD terminateCode = 0;
  std::string idleMark;       // the child's input idle mark ("" without a window directory)
  bool opened = false;        // opened by id: only watched, never reaped here
  DWORD access = 0;
  ~PROCESS_T();
};

struct THREAD_T {
  std::shared_ptr<PROCESS_T> process;
};

// Children whose handles were closed while they still ran: reaped later.
std::mutex orphanLock;
std::vector<pid_t> orphans;

void reapOrphans() {
  std::lock_guard<std::mutex> g(orphanLock);
  for (size_t i = 0; i < orphans.size();) {
    if (waitpid(orphans[i], nullptr, WNOHANG) != 0) {
      orphans[i] = orphans.back();
      orphans.pop_back();
    } else {
      i++;
    }
  }
}

PROCESS_T::~PROCESS_T() {
  if (resumeFd >= 0) close(resumeFd);   // a child never resumed ends without running
  if (pidfd >= 0) close(pidfd);
  if (!idleMark.empty()) unlink(idleMark.c_str());
  if (!reaped && !opened && pid > 0) {
    std::lock_guard<std::mutex> g(orphanLock);
    orphans.push_back(pid);
  }
}

// Collects the child's end without waiting; true once it has ended.
bool reap(PROCESS_T& p) {
  std::lock_guard<std::mutex> g(p.lock);
  if (p.reaped) return true;
  if (p.opened) {
    // Another handle (or no one here) owns the child's end: look without
    // collecting it. A process that is not our child ends with an exit code
    // nobody here can know; it reads as 0.
    pollfd fd{p.pidfd, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return false;
    siginfo_t info{};
    p.reaped = true;
    p.exitCode = 0;
    if (waitid(P_PIDFD, id_t(p.pidfd), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
      p.exitCode = info.si_code == CLD_EXITED ? DWORD(info.si_status) : DWORD(SIGNAL_EXIT_BASE + info.si_status);
    return true;
  }
  siginfo_t info{};
  if (waitid(P_PID, id_t(p.pid), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) return false;
  p.reaped = true;
  if (p.terminated) p.exitCode = p.terminateCode;
  else if (info.si_code == CLD_EXITED) p.exitCode = DWORD(info.si_status);
  else p.exitCode = DWORD(SIGNAL_EXIT_BASE + info.si_status);
  return true;
}

DWORD waitProcess(PROCESS_T& p, DWORD timeoutMs) {
  uint64_t deadline = platClockDeadline(timeoutMs);
  for (;;) {
    if (reap(p)) return WAIT_OBJECT_0;
    DWORD left = platClockRemaining(deadline);
    if (left == 0) return WAIT_TIMEOUT;
    if (platClockIsManual() && left != INFINITE) {
      platClockAdvance(left);   // manual time: the time-out passes at once
      return reap(p) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    int slice = left == INFINITE ? -1 : int(left);
    if (p.pidfd >= 0) {
      pollfd fd{p.pidfd, POLLIN, 0};
      poll(&fd, 1, slice);
    } else {
      Sleep(slice < 0 || slice > 10 ? 10 : DWORD(slice));
    }
  }
}

DWORD waitProcessObject(const std::shared_ptr<void>& object, DWORD timeoutMs) {
  return waitProcess(*std::static_pointer_cast<PROCESS_T>(object), timeoutMs);
}

DWORD waitThreadObject(const std::shared_ptr<void>& object, DWORD timeoutMs) {
  return waitProcess(*std::static_pointer_cast<THREAD_T>(object)->process, timeoutMs);
}

// Directory of the library or program this code was linked into.
std::string ownDirectory() {
  Dl_info info;
  std::string path;
  if (dladdr(reinterpret_cast<void*>(&platSplitWindowsCommandLine), &info) && info.dli_fname) path = info.dli_fname;
  if (path.empty() || path[0] != '/') {   // the main program is named as it was started
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    path = n > 0 ? std::string(exe, size_t(n)) : "";
  }
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string vexrunPath() {
  if (const char* s = std::getenv(VEXRUN_SETTING)) return s;
  std::string dir = ownDirectory();
  for (const char* rel : {"/vexrun", "/../bin/vexrun"})
    if (!dir.empty() && isExecutableFile(dir + rel)) return dir + rel;
  return "";
}

bool hasExtension(const std::string& name) {
  size_t base = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  return dot != std::string::npos && (base == std::string::npos || dot > base);
}

bool fileExists(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The host file of the program name: a name with a directory part is mapped;
// a bare name is looked for along PATH (absolute entries only). ".exe" is
// tried for a name without an extension.
bool resolveProgram(const std::string& name, std::string* host) {
  std::vector<std::string> candidates = {name};
  if (!hasExtension(name)) candidates.push_back(name + ".exe");
  bool bare = name.find_first_of("\\/:") == std::string::npos;
  for (const std::string& c : candidates) {
    if (!bare) {
      char mapped[PLAT_PATH_MAX];
      if (platMapName(c.c_str(), mapped, sizeof mapped) == 0 && fileExists(mapped)) {
        *host = mapped;
        return true;
      }
      continue;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty() && dir[0] == '/') {
        std::string candidate = dir + "/" + c;
        if (fileExists(candidate)) {
          *host = candidate;
          return true;
        }
      }
      start = end + 1;
    }
  }
  return false;
}

bool isProgramFile(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[2] = {};
  bool pe = read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  close(fd);
  return pe;
}

std::vector<std::string> environmentOf(const char* block) {
  std::vector<std::string> env;
  if (!block) {
    for (char** e = environ; e && *e; ++e) env.push_back(*e);
    return env;
  }
  for (const char* p = block; *p; p += std::strlen(p) + 1) env.push_back(p);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> v;
  for (std::string& t : texts) v.push_back(t.data());
  v.push_back(nullptr);
  return v;
}

BOOL failWith(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Spawn attributes: default signal actions and an empty signal mask, so the
// child does not inherit what this process blocks or ignores.
struct SPAWN_ATTR_T {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SPAWN_ATTR_T() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SPAWN_ATTR_T() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};
}  // namespace

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation) {
  reapOrphans();
  if (!processInformation || (!applicationName && !commandLine)) return failWith(ERROR_INVALID_PARAMETER);
  if (creationFlags & (DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) return failWith(ERROR_NOT_SUPPORTED);
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) return failWith(ERROR_NOT_SUPPORTED);
  std::vector<std::string> args = platSplitWindowsCommandLine(commandLine ? commandLine : applicationName);
  std::string program = applicationName ? applicationName : (args.empty() ? "" : args[0]);
  if (program.empty()) return failWith(ERROR_INVALID_PARAMETER);
  if (args.empty()) args.push_back(program);

  std::string host;
  if (!resolveProgram(program, &host)) return failWith(ERROR_FILE_NOT_FOUND);
  std::vector<std::string> argv;
  std::string file;
  if (isProgramFile(host)) {
    file = vexrunPath();
    if (file.empty()) return failWith(ERROR_FILE_NOT_FOUND);
    argv = {file, host};
  } else {
    if (!isExecutableFile(host)) return failWith(access(host.c_str(), R_OK) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_ACCESS_DENIED);
    file = host;
    argv = {args[0]};
  }
  argv.insert(argv.end(), args.begin() + 1, args.end());

  SPAWN_ATTR_T spawn;
  std::string dir;
  if (currentDirectory) {
    char mapped[PLAT_PATH_MAX];
    if (platMapName(currentDirectory, mapped, sizeof mapped) != 0) return failWith(ERROR_PATH_NOT_FOUND);
    dir = mapped;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failWith(ERROR_DIRECTORY);
    posix_spawn_file_actions_addchdir_np(&spawn.actions, dir.c_str());
  }
  int pipeFds[2] = {-1, -1};
  bool suspended = creationFlags & CREATE_SUSPENDED;
  if (suspended) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      platSetLastErrorFromErrno(errno);
      return FALSE;
    }
    posix_spawn_file_actions_adddup2(&spawn.actions, pipeFds[0], SUSPEND_FD);   // dup2 clears close-on-exec
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, SUSPEND_FD + 1);
    std::vector<std::string> wrapped = {SHELL, "-c", SUSPEND_SCRIPT, file};
    wrapped.insert(wrapped.end(), argv.begin() + 1, argv.end());
    argv = wrapped;
    file = SHELL;
  } else {
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, SUSPEND_FD);
  }
  std::vector<std::string> env = environmentOf(static_cast<const char*>(environment));
  // The child's window system tells WaitForInputIdle through a mark of its own.
  std::string markDir, markName;
  if (platWindowDirectory(&markDir)) {
    static std::atomic<unsigned> serial{0};
    markName = "idle-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    std::string prefix = std::string(PLAT_INPUT_IDLE_MARK_SETTING) + "=";
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    env.push_back(prefix + markName);
    unlink((markDir + "/" + markName).c_str());
  }
  std::vector<char*> argp = pointers(argv), envp = pointers(env);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, file.c_str(), &spawn.actions, &spawn.attr, argp.data(), envp.data());
  if (pipeFds[0] >= 0) close(pipeFds[0]);
  if (rc != 0) {
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    platSetLastErrorFromErrno(rc);
    return FALSE;
  }
  auto process = std::make_shared<PROCESS_T>();
  process->pid = pid;
  process->pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (process->pidfd >= 0) fcntl(process->pidfd, F_SETFD, FD_CLOEXEC);
  process->resumeFd = pipeFds[1];
  if (!markName.empty()) process->idleMark = markDir + "/" + markName;
  auto thread = std::make_shared<THREAD_T>();
  thread->process = process;
  HANDLE hp = platHandleNew(PLAT_HK_PROCESS, process, waitProcessObject);
  HANDLE ht = hp ? platHandleNew(PLAT_HK_THREAD, thread, waitThreadObject) : 0;
  if (!ht) {
    if (hp) platHandleClose(hp, PLAT_HK_PROCESS);
    kill(pid, SIGKILL);
    return failWith(ERROR_NOT_ENOUGH_MEMORY);
  }
  processInformation->hProcess = hp;
  processInformation->hThread = ht;
  processInformation->dwProcessId = DWORD(pid);
  processInformation->dwThreadId = DWORD(pid);   // the main thread's id is the process id
  return TRUE;
}

DWORD ResumeThread(HANDLE thread) {
  auto t = platHandleGet<THREAD_T>(thread, PLAT_HK_THREAD);
  if (!t) return 0xFFFFFFFFu;
  PROCESS_T& p = *t->process;
  std::lock_guard<std::mutex> g(p.lock);
  if (p.resumeFd < 0) return 0;
  ssize_t n;
  do {
    n = write(p.resumeFd, RESUME_WORD, sizeof RESUME_WORD - 1);
  } while (n < 0 && errno == EINTR);
  close(p.resumeFd);
  p.resumeFd = -1;
  return 1;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto p = platHandleGet<PROCESS_T>(process, PLAT_HK_PROCESS);
  if (!p) return FALSE;
  if (!exitCode) return failWith(ERROR_INVALID_PARAMETER);
  *exitCode = reap(*p) ? p->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto p = platHandleGet<PROCESS_T>(process, PLAT_HK_PROCESS);
  if (!p) return FALSE;
  if (p->opened) return failWith(ERROR_ACCESS_DENIED);   // opened for watching only
  if (reap(*p)) return failWith(ERROR_ACCESS_DENIED);
  std::lock_guard<std::mutex> g(p->lock);
  p->terminated = true;
  p->terminateCode = exitCode;
  if (p->pidfd >= 0 ? syscall(SYS_pidfd_send_signal, p->pidfd, SIGKILL, nullptr, 0) != 0 : kill(p->pid, SIGKILL) != 0) {
    platSetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForInputIdle(HANDLE process, DWORD timeoutMs) {
  auto p = platHandleGet<PROCESS_T>(process, PLAT_HK_PROCESS);
  if (!p) return WAIT_FAILED;
  // A child that started a window system is waited for until a thread of it
  // first waits for input, the child ends or the time-out passes; one that
  // starts none within the limit (a suspended one included) times out then.
  DWORD limit = timeoutMs < PLAT_INPUT_IDLE_LIMIT_MS ? timeoutMs : DWORD(PLAT_INPUT_IDLE_LIMIT_MS);
  uint64_t start = platClockNow();
  uint64_t deadline = platClockDeadline(timeoutMs);
  for (;;) {
    bool suspended;
    {
      std::lock_guard<std::mutex> g(p->lock);
      suspended = p->resumeFd >= 0;
    }
    PLAT_INPUT_IDLE_STATE state = p->idleMark.empty() ? PLAT_IDLE_NONE : platInputIdleRead(p->idleMark);
    if (state == PLAT_IDLE_READY) return 0;
    if (!suspended && p->pidfd >= 0) {
      pollfd fd{p->pidfd, POLLIN, 0};
      if (poll(&fd, 1, 0) > 0) return 0;   // it ended
    }
    uint64_t now = platClockNow();
    bool pastLimit = now - start >= limit;
    if (state == PLAT_IDLE_NONE && pastLimit) return WAIT_TIMEOUT;
    DWORD left = platClockRemaining(deadline);
    if (left == 0) return WAIT_TIMEOUT;
    if (platClockIsManual()) {
      // Manual time moves only when a test moves it: the limit passes at once.
      if (state == PLAT_IDLE_NONE) {
        platClockAdvance(DWORD(limit - (now - start)));
        return WAIT_TIMEOUT;
      }
    }
    usleep(5000);
  }
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
  const DWORD allowed = SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION;
  if (processId == 0 || pid_t(processId) <= 0) {
    failWith(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (desiredAccess == 0 || (desiredAccess & ~allowed) != 0) {
    failWith(ERROR_ACCESS_DENIED);
    return 0;
  }
  int fd = int(syscall(SYS_pidfd_open, pid_t(processId), 0));
  if (fd < 0) {
    failWith(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return 0;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The owner is read after the descriptor pins the process, so a reused id
  // cannot slip in between.
  struct stat st;
  std::string proc = "/proc/" + std::to_string(processId);
  if (stat(proc.c_str(), &st) != 0) {
    close(fd);
    failWith(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (st.st_uid != geteuid()) {
    close(fd);
    failWith(ERROR_ACCESS_DENIED);
    return 0;
  }
  auto process = std::make_shared<PROCESS_T>();
  process->pid = pid_t(processId);
  process->pidfd = fd;
  process->opened = true;
  process->access = desiredAccess;
  return platHandleNew(PLAT_HK_PROCESS, process, waitProcessObject);
}

DWORD GetProcessId(HANDLE process) {
  auto p = platHandleGet<PROCESS_T>(process, PLAT_HK_PROCESS);
  return p ? DWORD(p->pid) : 0;
}

int platProcessDescriptor(HANDLE process) {
  auto p = platHandleGet<PROCESS_T>(process, PLAT_HK_PROCESS);
  return p ? p->pidfd : -1;
}

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

DWORD GetCurrentThreadId() { return DWORD(gettid()); }
