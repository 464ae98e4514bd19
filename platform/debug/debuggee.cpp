// The traced program: start gate, seizure, event translation, suspension
// and memory access.
#include "platform/debug/debuggee.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/fileio/platfile.h"
#include "platform/pe/pefile.h"
#include "platform/process/winprocess.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

// The environment that start() passes on when the caller gives no block.
extern char** environ;

namespace {
const char VEXRUN_SETTING[] = "VX_VEXRUN";
// GATE_FD is the first descriptor after the standard three, so the child can close everything from
// 4 up in one call. SIGNAL_EXIT_BASE turns death by signal 9 into exit code 137.
enum : int { GATE_FD = 3, PAGE = 4096, TIMER_REPEAT_MS = 10, CHILD_FAILED = 127, SIGNAL_EXIT_BASE = 128 };
// TRACECLONE attaches new threads without a further call, and EXITKILL ends the program when its
// tracer goes. TRACEEXEC makes the exec an event stop, which translate() passes over.
const long SEIZE_OPTIONS = PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;

// A function rather than a constant, since SIGRTMIN is known only at run time.
int timerSignal() { return SIGRTMIN + 4; }
// Empty, but it has to be installed: an ignored signal would not interrupt waitid, and the default
// action would end the debugger.
void timerTick(int) {}

// The timed wait's alarm: a timer aimed at the waiting thread alone, whose
// signal interrupts waitid without ending anything.
struct WAIT_TIMER_T {
  timer_t id{};
  bool made = false;
  // The handler is installed once for the process, while each object makes a timer for the thread
  // that constructs it. That thread must be the one that waits.
  WAIT_TIMER_T() {
    static std::once_flag once;
    std::call_once(once, [] {
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_handler = timerTick;
      sigemptyset(&sa.sa_mask);
      sigaction(timerSignal(), &sa, nullptr);   // no SA_RESTART: the wait is cut
    });
    sigevent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = timerSignal();
    ev._sigev_un._tid = pid_t(gettid());
    made = timer_create(CLOCK_MONOTONIC, &ev, &id) == 0;
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, timerSignal());
    // A thread may have inherited a mask that blocks the signal, and then the tick would not cut
    // the wait short.
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
  }
  ~WAIT_TIMER_T() {
    if (made) timer_delete(id);
  }
  void arm(int ms) {
    if (!made) return;
    itimerspec t{};
    // Splits milliseconds into seconds and nanoseconds: 2500 becomes 2 s and 500000000 ns.
    t.it_value = {ms / 1000, long(ms % 1000) * 1000000};
    t.it_interval = {0, long(TIMER_REPEAT_MS) * 1000000};   // repeats in case a tick came before the wait
    timer_settime(id, 0, &t, nullptr);
  }
  // A zero time stops the timer. Left armed, it would go on interrupting this thread's other
  // system calls every 10 ms.
  void disarm() {
    if (!made) return;
    itimerspec t{};
    timer_settime(id, 0, &t, nullptr);
  }
};

// The monotonic clock keeps deadlines in place when the system time is changed.
int64_t nowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool fileExists(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutableFile(const std::string& path) { return fileExists(path) && access(path.c_str(), X_OK) == 0; }

// Counts a dot only after the last separator: "prog.exe" has an extension, "a.b\prog" has none.
bool hasExtension(const std::string& name) {
  size_t base = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  return dot != std::string::npos && (base == std::string::npos || dot > base);
}

// NOT_PE also covers a file that cannot be opened; start() then leaves the decision to the execute
// permission.
enum PROGRAM_KIND : int { NOT_PE = 0, PROGRAM_FILE = 1, OTHER_PE = 2 };
int programKind(const std::string& host);

// The host file of a program name: a name with a directory part is mapped
// once; a bare name is a program file of the current directory, as the
// launcher opens it (found without regard to case when it does not exist as
// written), or else is looked for along PATH (absolute entries only: no other
// executable is taken from the current directory). ".exe" is tried for a
// name without an extension.
bool resolveProgram(const std::string& name, std::string* host) {
  std::vector<std::string> candidates = {name};
  if (!hasExtension(name)) candidates.push_back(name + ".exe");
  bool bare = name.find_first_of("\\/:") == std::string::npos;
  if (bare)
    for (const std::string& c : candidates) {
      char mapped[PLAT_PATH_MAX];
      // When mapping fails, the name is tried as it was written.
      std::string file = platMapName(c.c_str(), mapped, sizeof mapped) == 0 ? mapped : c;
      if (fileExists(file) && programKind(file) == PROGRAM_FILE) {
        *host = file;
        return true;
      }
    }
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
    // Walks the entries between colons. For "/bin::usr" it tries "/bin" and skips the empty entry
    // and the relative "usr". After the last entry, start is one past the length, which ends the
    // loop.
    for (size_t start = 0; start <= dirs.size();) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty() && dir[0] == '/' && fileExists(dir + "/" + c)) {
        *host = dir + "/" + c;
        return true;
      }
      start = end + 1;
    }
  }
  return false;
}

// A PE file whose ".rdata" section holds a program image is a program file
// of this system; another PE file cannot run here.
int programKind(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NOT_PE;
  std::vector<uint8_t> bytes;
  char magic[2] = {};
  // Looking at two bytes first avoids reading a large file that is no PE at all.
  if (::read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z') {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0 && uint64_t(st.st_size) <= UINT32_MAX) {
      bytes.resize(size_t(st.st_size));
      // Reads from offset 0 again, so the buffer holds the two magic bytes as well. A short read
      // empties it, and the file then counts as OTHER_PE.
      if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) bytes.clear();
    }
    close(fd);
    uint32_t offset, length;
    return !bytes.empty() && platPeFindRdata(bytes.data(), uint32_t(bytes.size()), &offset, &length) ? PROGRAM_FILE
                                                                                                    : OTHER_PE;
  }
  close(fd);
  return NOT_PE;
}

// The setting takes precedence and is returned as it stands; otherwise the launcher is expected
// beside the running executable. An empty result makes start() report ERROR_FILE_NOT_FOUND.
std::string vexrunPath() {
  if (const char* s = std::getenv(VEXRUN_SETTING)) return s;
  char exe[PLAT_PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string path(exe, size_t(n));
  size_t slash = path.rfind('/');
  std::string candidate = path.substr(0, slash) + "/vexrun";
  return isExecutableFile(candidate) ? candidate : "";
}

// The pointers lead into the strings themselves, so `texts` must outlive the result and stay
// unchanged. The null at the end is what execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> v;
  for (std::string& t : texts) v.push_back(t.data());
  v.push_back(nullptr);
  return v;
}

// True when the process has a handler of its own for `sig`.
bool catches(pid_t pid, int sig) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[256];
  unsigned long long mask = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "SigCgt:", 7) == 0) mask = std::strtoull(line + 7, nullptr, 16);
  std::fclose(f);
  // Signal n is bit n-1 of the mask: SIGSEGV, 11, is bit 10, or 0x400. An unreadable status file
  // counts as no handler.
  return (mask >> (sig - 1)) & 1;
}

// The three signals in the first switch return from it; what falls through is SIGFPE, since
// translate() passes no other, and its code names the arithmetic fault.
DWORD faultCode(int sig, int code) {
  switch (sig) {
    case SIGSEGV: return PLAT_EXC_ACCESS_VIOLATION;
    case SIGBUS: return code == BUS_ADRALN ? PLAT_EXC_DATATYPE_MISALIGNMENT : PLAT_EXC_IN_PAGE_ERROR;
    case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? PLAT_EXC_PRIV_INSTRUCTION : PLAT_EXC_ILLEGAL_INSTRUCTION;
    default: break;
  }
  switch (code) {
    case FPE_INTDIV: return PLAT_EXC_INT_DIVIDE_BY_ZERO;
    case FPE_INTOVF: return PLAT_EXC_INT_OVERFLOW;
    case FPE_FLTDIV: return PLAT_EXC_FLT_DIVIDE_BY_ZERO;
    case FPE_FLTOVF: return PLAT_EXC_FLT_OVERFLOW;
    case FPE_FLTUND: return PLAT_EXC_FLT_UNDERFLOW;
    case FPE_FLTRES: return PLAT_EXC_FLT_INEXACT_RESULT;
    default: return PLAT_EXC_FLT_INVALID_OPERATION;
  }
}

// All or nothing: a shorter count is a failure, and so is address 0, which is refused without a
// system call.
bool rawRead(pid_t pid, uint32_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(uintptr_t(address)), size};
  return address != 0 && process_vm_readv(pid, &local, 1, &remote, 1, 0) == ssize_t(size);
}
}  // namespace

// The program does not outlive the object that debugs it.
PlatDebuggee::~PlatDebuggee() { kill(); }

// Finds the program, builds its arguments and environment, forks, and seizes the child while it
// waits at the gate. On success it returns 0 with the program not yet running; resume() lets it
// go. On failure it returns a Windows error and leaves the object without a program.
DWORD PlatDebuggee::start(const std::string& commandLine, const char* environmentBlock) {
  // One program at a time; after kill() the object can start another.
  if (pid_ > 0) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> args = platSplitWindowsCommandLine(commandLine.c_str());
  if (args.empty() || args[0].empty()) return ERROR_INVALID_PARAMETER;
  std::string host;
  if (!resolveProgram(args[0], &host)) return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> argv;
  std::string file;
  int kind = programKind(host);
  if (kind == OTHER_PE) return ERROR_BAD_EXE_FORMAT;
  if (kind == PROGRAM_FILE) {
    file = vexrunPath();
    if (file.empty()) return ERROR_FILE_NOT_FOUND;
    // A program file runs under the launcher, with its host path as the first argument: "prog a b"
    // becomes the launcher, the host path of prog, a, b.
    argv = {file, host};
  } else {
    if (!isExecutableFile(host)) return ERROR_ACCESS_DENIED;
    file = host;
    argv = {host};
  }
  argv.insert(argv.end(), args.begin() + 1, args.end());
  std::vector<std::string> env;
  if (environmentBlock) {
    // The block is a run of terminated strings closed by an empty one, so "A=1", "B=2" and "" give
    // two entries.
    for (const char* p = environmentBlock; *p; p += std::strlen(p) + 1) env.push_back(p);
  } else {
    for (char** e = environ; e && *e; ++e) env.push_back(*e);
  }
  // Built before the fork, since the child may not allocate, and after the last change to argv and
  // env, which could move the strings.
  std::vector<char*> argp = pointers(argv), envp = pointers(env);

  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) return platWinErrorFromErrno(errno);
  pid_t child = fork();
  if (child < 0) {
    // Saved first, because close may change errno.
    int err = errno;
    close(gate[0]);
    close(gate[1]);
    return platWinErrorFromErrno(err);
  }
  if (child == 0) {
    // Only async-signal-safe calls from here to the exec.
    if (gate[0] != GATE_FD) dup2(gate[0], GATE_FD);
    // This also closes the child's own copy of the gate's write end. With that copy open, the read
    // below would not see the end of the pipe when the debugger closes its side.
    syscall(SYS_close_range, GATE_FD + 1, ~0U, 0);
    // A blocked mask and ignored signals survive an exec, so both are put back to their defaults
    // here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; s++)
      if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
    char go = 0;
    ssize_t n;
    do {
      // Blocks until resume() writes 'g'. If the write end closes instead, read returns 0 and the
      // child exits with 127 without running the program.
      n = ::read(GATE_FD, &go, 1);
    } while (n < 0 && errno == EINTR);
    close(GATE_FD);
    if (n == 1 && go == 'g') execve(file.c_str(), argp.data(), envp.data());
    _exit(CHILD_FAILED);
  }
  close(gate[0]);
  // Seized while still at the gate, so that the program is traced from its first instruction.
  if (ptrace(PTRACE_SEIZE, child, nullptr, reinterpret_cast<void*>(SEIZE_OPTIONS)) != 0) {
    int err = errno;
    close(gate[1]);
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, __WALL);
    return platWinErrorFromErrno(err);
  }
  pid_ = child;
  gate_ = gate[1];
  exitReported_ = false;
  threads_.clear();
  // The main thread is marked by hand: a seizure does not stop it, so no first stop would do so,
  // and suspendAll() passes over threads that have not started.
  threads_[child].started = true;
  kept_.clear();
  syncHeld();
  return 0;
}

void PlatDebuggee::resume() {
  // Also makes a second call harmless, as the gate is gone after the first.
  if (gate_ < 0) return;
  ssize_t n;
  do {
    n = ::write(gate_, "g", 1);
  } while (n < 0 && errno == EINTR);
  close(gate_);
  gate_ = -1;
}

// Gets the next raw stop or end: those set aside in kept_ first, then the kernel's. A negative
// timeout waits without limit, 0 only looks, and a positive one is kept by the timer. False means
// that nothing came or the wait failed.
bool PlatDebuggee::waitRaw(pid_t* tid, int* code, int* status, int timeoutMs) {
  if (!kept_.empty()) {
    RAW_STOP_T s = kept_.front();
    kept_.pop_front();
    *tid = s.tid;
    *code = s.code;
    *status = s.status;
    return true;
  }
  // One timer for each thread, because its signal is aimed at the thread that made it.
  static thread_local WAIT_TIMER_T timer;
  // __WALL takes in threads made by clone. __WNOTHREAD keeps to the children and tracees of the
  // calling thread, the one that ptrace accepts requests from.
  int flags = WEXITED | WSTOPPED | __WALL | __WNOTHREAD;
  if (timeoutMs == 0) flags |= WNOHANG;
  int64_t deadline = nowMs() + (timeoutMs > 0 ? timeoutMs : 0);
  if (timeoutMs > 0) timer.arm(timeoutMs);
  for (;;) {
    siginfo_t si;
    std::memset(&si, 0, sizeof si);
    if (waitid(P_ALL, 0, &si, flags) == 0) {
      if (timeoutMs > 0) timer.disarm();
      // With WNOHANG, success and a pid still at 0 mean that nothing was waiting.
      if (si.si_pid == 0) return false;
      *tid = si.si_pid;
      *code = si.si_code;
      *status = si.si_status;
      return true;
    }
    // An interruption before the deadline, by an early tick or another signal, goes back to
    // waiting. Other errors, such as having no child left, end the wait.
    if (errno == EINTR && (timeoutMs < 0 || nowMs() < deadline)) continue;
    if (timeoutMs > 0) timer.disarm();
    return false;
  }
}

// Continues a stopped thread and delivers `signal` to it, or none for 0. A thread that is unknown
// or already running is left alone.
void PlatDebuggee::resumeThread(pid_t tid, int signal) {
  auto it = threads_.find(tid);
  if (it == threads_.end() || !it->second.stopped) return;
  it->second.stopped = false;
  it->second.suspended = false;
  ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
  syncHeld();
}

// Turns a raw stop into an event and returns true, or deals with it here and returns false. After
// a true result the thread stays stopped until continueEvent(), except for a new thread, whose
// parent is continued at once.
bool PlatDebuggee::translate(pid_t tid, int code, int status, PLAT_DEBUG_EVENT_T* event) {
  *event = PLAT_DEBUG_EVENT_T{};
  event->tid = tid;
  if (code == CLD_EXITED || code == CLD_KILLED || code == CLD_DUMPED) {
    if (tid == pid_) {
      event->kind = PLAT_DEBUG_EXIT_PROCESS;
      event->exitCode = code == CLD_EXITED ? DWORD(status) : DWORD(SIGNAL_EXIT_BASE + status);
      exitReported_ = true;
      threads_.clear();
      return true;
    }
    // The end of a thread not on record gives no event.
    if (!threads_.erase(tid)) return false;
    event->kind = PLAT_DEBUG_EXIT_THREAD;
    return true;
  }
  if (code != CLD_TRAPPED) return false;
  // May create the entry: a new thread's first stop can arrive before its parent's clone event.
  THREAD_STATE_T& t = threads_[tid];
  t.stopped = true;
  // The low byte is the signal and the rest the ptrace event: 0x8005 is SIGTRAP, 5, with
  // PTRACE_EVENT_STOP, 128.
  int sig = status & 0xff, ptraceEvent = status >> 8;
  if (ptraceEvent == PTRACE_EVENT_CLONE) {
    unsigned long child = 0;
    // The new thread's id can be asked for only while the parent is stopped, so this comes before
    // resumeThread().
    ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child);
    resumeThread(tid, 0);
    threads_[pid_t(child)];   // its first stop comes on its own
    event->kind = PLAT_DEBUG_CREATE_THREAD;
    event->tid = pid_t(child);
    return true;
  }
  if (ptraceEvent == PTRACE_EVENT_STOP) {
    t.started = true;   // a new thread's first stop, a late interrupt or a group stop
    // A thread stopped by suspendAll() stays held until resumeAll().
    if (!t.suspended) resumeThread(tid, 0);
    return false;
  }
  if (ptraceEvent != 0) {   // the exec and anything else not asked for
    resumeThread(tid, 0);
    return false;
  }
  siginfo_t si;
  std::memset(&si, 0, sizeof si);
  ptrace(PTRACE_GETSIGINFO, tid, nullptr, &si);
  if (sig == SIGTRAP) {
    // A SIGTRAP that the program queued to itself carries the address of a text to output; other
    // SIGTRAPs are reported as breakpoints.
    if (si.si_code == SI_QUEUE && si.si_pid == pid_) {
      event->kind = PLAT_DEBUG_OUTPUT_STRING;
      event->textAddress = uint32_t(uintptr_t(si.si_value.sival_ptr));
    } else {
      event->kind = PLAT_DEBUG_EXCEPTION;
      event->exceptionCode = PLAT_EXC_BREAKPOINT;
      event->firstChance = true;
      event->signal = SIGTRAP;
    }
    return true;
  }
  bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
  if (!fault || si.si_code <= 0) {   // other signals, and fault signals sent by someone: passed on
    resumeThread(tid, sig);
    return false;
  }
  user_regs_struct regs;
  std::memset(&regs, 0, sizeof regs);
  ptrace(PTRACE_GETREGS, tid, nullptr, &regs);
  event->kind = PLAT_DEBUG_EXCEPTION;
  event->signal = sig;
  event->exceptionCode = faultCode(sig, si.si_code);
  event->exceptionAddress = uint32_t(regs.eip);
  // Handlers are shared by the whole process, so the main thread's status answers for each thread.
  event->firstChance = catches(pid_, sig);
  if (sig == SIGSEGV) {
    uint8_t insn[16] = {};
    bool got = rawRead(tid, event->exceptionAddress, insn, sizeof insn);
    // Parameter 0 is 1 for a write and 0 for a read, which is also the answer when the instruction
    // could not be fetched. Parameter 1 is the address that was touched.
    event->parameters[0] = got && platInstructionWrites(insn, sizeof insn) ? 1 : 0;
    event->parameters[1] = uint32_t(uintptr_t(si.si_addr));
  }
  return true;
}

// Waits until a stop is worth reporting, using up the remaining time over stops that translate()
// settles itself. Returns false on timeout, without a program, and once the program's end has been
// reported.
bool PlatDebuggee::waitEvent(PLAT_DEBUG_EVENT_T* event, int timeoutMs) {
  if (pid_ <= 0 || exitReported_) return false;
  int64_t deadline = nowMs() + (timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    int left = timeoutMs < 0 ? -1 : int(deadline - nowMs());
    // A passed deadline must become 0, as waitRaw() would take a negative number for no limit.
    if (timeoutMs >= 0 && left < 0) left = 0;
    pid_t tid;
    int code, status;
    if (!waitRaw(&tid, &code, &status, left)) return false;
    // A trapped thread not yet on record is let through, since it may be a new one whose clone
    // event is still to come.
    if (tid != pid_ && !threads_.count(tid) && code != CLD_TRAPPED) continue;   // not ours
    bool got = translate(tid, code, status, event);
    syncHeld();
    if (got) return true;
    if (timeoutMs >= 0 && nowMs() >= deadline) return false;
  }
}

void PlatDebuggee::continueEvent(const PLAT_DEBUG_EVENT_T& event, int how) {
  // These events leave no thread to continue: the ended ones are gone, and the parent of a new
  // thread already runs.
  if (event.kind == PLAT_DEBUG_EXIT_PROCESS || event.kind == PLAT_DEBUG_EXIT_THREAD ||
      event.kind == PLAT_DEBUG_CREATE_THREAD || event.kind == PLAT_DEBUG_NONE)
    return;
  // The program gets the signal only for an exception the debugger did not handle; SIGSEGV then
  // reaches its handler or ends it. Otherwise the signal is dropped.
  int sig = event.kind == PLAT_DEBUG_EXCEPTION && how == PLAT_CONTINUE_NOT_HANDLED ? event.signal : 0;
  resumeThread(event.tid, sig);
}

void PlatDebuggee::suspendAll() {
  if (pid_ <= 0 || exitReported_) return;
  std::vector<pid_t> waiting;
  for (auto& [tid, t] : threads_) {
    // A stopped thread is already held, and one that has not started has yet to make its first
    // stop.
    if (t.stopped || !t.started) continue;
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0) waiting.push_back(tid);
  }
  while (!waiting.empty()) {
    pid_t tid;
    int code, status;
    if (!waitRaw(&tid, &code, &status, -1)) break;
    auto w = std::find(waiting.begin(), waiting.end(), tid);
    bool interruptStop = code == CLD_TRAPPED && (status >> 8) == PTRACE_EVENT_STOP;
    if (interruptStop) {
      THREAD_STATE_T& t = threads_[tid];
      t.started = t.stopped = t.suspended = true;
    } else {
      // Another stop (or an end) came first: keep it for waitEvent; the
      // thread is held by it all the same.
      kept_.push_back({tid, code, status});
      if (code == CLD_TRAPPED) threads_[tid].stopped = true;
    }
    if (w != waiting.end()) waiting.erase(w);
    if (code == CLD_EXITED || code == CLD_KILLED || code == CLD_DUMPED) {
      if (tid == pid_) break;
    }
  }
  syncHeld();
}

// Continues just the threads that suspendAll() stopped. One held by an event keeps waiting for
// continueEvent().
void PlatDebuggee::resumeAll() {
  for (auto& [tid, t] : threads_)
    if (t.suspended) {
      t.suspended = false;
      t.stopped = false;
      ptrace(PTRACE_CONT, tid, nullptr, nullptr);
    }
  syncHeld();
}

// The main thread comes first; without a program the list is empty.
std::vector<pid_t> PlatDebuggee::threads() const {
  std::vector<pid_t> out;
  if (pid_ <= 0) return out;
  out.push_back(pid_);
  for (auto& [tid, t] : threads_)
    if (tid != pid_) out.push_back(tid);
  return out;
}

// Brings held_ in line with the main thread's state, so that mainHeld() need not look into
// threads_. It must be called after each change to pid_, exitReported_ or a stopped flag.
void PlatDebuggee::syncHeld() {
  auto it = threads_.find(pid_);
  held_.store(pid_ > 0 && !exitReported_ && it != threads_.end() && it->second.stopped);
}

bool PlatDebuggee::mainHeld() const { return held_.load(); }

bool PlatDebuggee::read(uint32_t address, void* out, size_t size) const {
  if (mainHeld() && rawRead(pid_, address, out, size)) return true;
  // A failed read leaves zeros, so the caller does not work with stale bytes.
  std::memset(out, 0, size);
  return false;
}

// Like read(), works only while the main thread is held, and reports success only if every byte
// was written.
bool PlatDebuggee::write(uint32_t address, const void* data, size_t size) const {
  if (!mainHeld() || address == 0) return false;
  iovec local{const_cast<void*>(data), size};
  iovec remote{reinterpret_cast<void*>(uintptr_t(address)), size};
  return process_vm_writev(pid_, &local, 1, &remote, 1, 0) == ssize_t(size);
}

bool PlatDebuggee::readText(uint32_t address, std::string* text) const {
  text->clear();
  if (!mainHeld() || address == 0) return false;
  char buf[PLAT_DEBUG_TEXT_MAX];
  size_t have = 0;
  while (have < sizeof buf) {
    uint32_t at = address + uint32_t(have);
    // Reads up to the next page edge, so a text that ends just before an unmapped page is still
    // found. From 0x1FF0 the first piece is at most 16 bytes, later ones at most a page.
    size_t chunk = PAGE - (at % PAGE);
    if (chunk > sizeof buf - have) chunk = sizeof buf - have;
    if (!rawRead(pid_, at, buf + have, chunk)) return false;
    if (void* nul = std::memchr(buf + have, 0, chunk)) {
      text->assign(buf, size_t(static_cast<char*>(nul) - buf));
      return true;
    }
    have += chunk;
  }
  // No zero within PLAT_DEBUG_TEXT_MAX bytes: the text stays empty rather than cut.
  return false;
}

void PlatDebuggee::kill() {
  if (gate_ >= 0) {
    // Closing the gate unopened lets a child still waiting there see the end of the pipe.
    close(gate_);
    gate_ = -1;
  }
  if (pid_ <= 0) return;
  // Once its end has been reported the process is already reaped, and its number may belong to
  // another, so no signal is sent.
  if (!exitReported_) {
    ::kill(pid_, SIGKILL);
    for (;;) {
      siginfo_t si;
      std::memset(&si, 0, sizeof si);
      if (waitid(P_ALL, 0, &si, WEXITED | __WALL | __WNOTHREAD) != 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Ends of other threads may come first; the loop goes on until the main thread's end is
      // collected, so no zombie remains.
      if (si.si_pid == pid_) break;
    }
  }
  // Clears the record so that start() accepts a new program.
  pid_ = -1;
  exitReported_ = false;
  threads_.clear();
  kept_.clear();
  syncHeld();
}
