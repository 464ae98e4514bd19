// fakedebugger [OPTIONS] -- PROGRAM [ARGS...]: starts PROGRAM traced and
// follows it through the debugger link the way a debugger does: on each
// debug-output signal it reads the state code from the shared block, logs
// it, acts on it, and continues the program.
//
// Options:
//   --log FILE     event log, one line per event (default: standard error)
//   --break N      break line, set when the link opens
//   --stop         stop request, set when the link opens
//   --expr TEXT    at the first stop, ask for TEXT to be evaluated
//   --steps K      stay stopped (stop request kept) for K stops
//
// Log lines: "state S line L", "loaded NAME", "result TYPE FAILED TEXT",
// "exit CODE", "signal SIG".
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbglink.h"
#include "platform/dbgout/dbgout.h"
#include "platform/shm/vxshm.h"

namespace {
struct OPTIONS_T {
  const char* log = nullptr;
  int32_t breakLine = 0;
  bool stop = false;
  const char* expr = nullptr;
  int steps = 0;
};

struct SESSION_T {
  OPTIONS_T opt;
  FILE* log = stderr;
  pid_t child = 0;
  PLAT_SHM_T shm{};
  DBG_SHARED_T* block = nullptr;
  bool asked = false;
  int stops = 0;
};

bool readChild(const SESSION_T& s, uint32_t address, void* out, size_t size) {
  if (!address) return false;
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), size};
  return process_vm_readv(s.child, &local, 1, &remote, 1, 0) == ssize_t(size);
}

void letRun(SESSION_T& s) {
  s.block->stopRequest = 0;
  s.block->breakLine = 0;
}

void onSignal(SESSION_T& s) {
  if (!s.block) {
    char name[32];
    std::snprintf(name, sizeof name, "VMXCTX%08X", unsigned(s.child));
    if (platShmOpen(name, DBG_SHARED_SIZE, &s.shm) != PLAT_SHM_OK) {
      std::fprintf(s.log, "no block\n");
      return;
    }
    s.block = static_cast<DBG_SHARED_T*>(s.shm.view);
  }
  DBG_SHARED_T* b = s.block;
  int32_t line = 0;
  readChild(s, b->currentLineAddress, &line, sizeof line);
  std::fprintf(s.log, "state %d line %d\n", b->state, line);
  switch (b->state) {
    case DBG_STATE_OPENED:
      b->attached = 1;
      b->breakLine = s.opt.breakLine;
      b->stopRequest = s.opt.stop ? 1 : 0;
      break;
    case DBG_STATE_LOADED:
      std::fprintf(s.log, "loaded %s\n", b->programName);
      break;
    case DBG_STATE_STOPPED:
      ++s.stops;
      if (s.opt.expr && !s.asked) {
        std::snprintf(b->expressionText, sizeof b->expressionText, "%s", s.opt.expr);
        b->expressionRequest = 1;
        s.asked = true;
      } else if (s.stops > s.opt.steps) {
        letRun(s);
      }
      break;
    case DBG_STATE_RESULT:
      std::fprintf(s.log, "result %d %d %s\n", b->resultType, b->evaluationFailed, b->resultText);
      if (s.stops > s.opt.steps) letRun(s);
      break;
    default: break;
  }
  std::fflush(s.log);
}

int follow(SESSION_T& s) {
  for (;;) {
    int status = 0;
    if (waitpid(s.child, &status, 0) < 0) return 1;
    if (WIFEXITED(status)) {
      std::fprintf(s.log, "exit %d\n", WEXITSTATUS(status));
      return 0;
    }
    if (WIFSIGNALED(status)) {
      std::fprintf(s.log, "signal %d\n", WTERMSIG(status));
      return 0;
    }
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    int deliver = sig;
    if (sig == SIGTRAP) {
      deliver = 0;
      siginfo_t info;
      if (ptrace(PTRACE_GETSIGINFO, s.child, nullptr, &info) == 0 && info.si_code == SI_QUEUE) {
        char text[PLAT_DEBUG_TEXT_SIZE] = {};
        uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.si_value.sival_ptr));
        if (readChild(s, at, text, sizeof text - 1) && std::strcmp(text, "INT03") == 0) onSignal(s);
      }
    }
    ptrace(PTRACE_CONT, s.child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
  }
}
}  // namespace

int main(int argc, char** argv) {
  SESSION_T s;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc && a != "--stop") return std::fprintf(stderr, "missing value of %s\n", argv[i]), 2;
    if (a == "--log") s.opt.log = argv[++i];
    else if (a == "--break") s.opt.breakLine = std::atoi(argv[++i]);
    else if (a == "--stop") s.opt.stop = true;
    else if (a == "--expr") s.opt.expr = argv[++i];
    else if (a == "--steps") s.opt.steps = std::atoi(argv[++i]);
    else return std::fprintf(stderr, "unknown option %s\n", argv[i]), 2;
  }
  if (i >= argc) return std::fprintf(stderr, "usage: fakedebugger [OPTIONS] -- PROGRAM [ARGS...]\n"), 2;
  if (s.opt.log && !(s.log = std::fopen(s.opt.log, "w"))) return 2;
  s.child = fork();
  if (s.child < 0) return 2;
  if (s.child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[i], argv + i);
    _exit(127);
  }
  int rc = follow(s);
  platShmClose(&s.shm);
  if (s.log != stderr) std::fclose(s.log);
  return rc;
}
