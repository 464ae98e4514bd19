// Debug output over ptrace: the tracer sees a queued SIGTRAP carrying the
// address of the text.
#include "platform/dbgout/dbgout.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

char platDebugOutputText[PLAT_DEBUG_TEXT_SIZE];

namespace {
enum : int { STATUS_LINE = 256 };
const char TRACER_KEY[] = "TracerPid:";

// A tracer that passes the signal on must not end the process.
void ignoreTrap(int) {}

void installTrapHandler() {
  static bool installed;
  if (installed) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = ignoreTrap;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTRAP, &sa, nullptr);
  installed = true;
}
}  // namespace

bool platDebuggerPresent() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[STATUS_LINE];
  long tracer = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, TRACER_KEY, sizeof TRACER_KEY - 1) == 0) {
      tracer = std::strtol(line + sizeof TRACER_KEY - 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return tracer != 0;
}

void platDebugOutput(const char* text) {
  if (!platDebuggerPresent()) return;
  std::snprintf(platDebugOutputText, sizeof platDebugOutputText, "%s", text ? text : "");
  installTrapHandler();
  sigval value;
  value.sival_ptr = platDebugOutputText;
  pthread_sigqueue(pthread_self(), SIGTRAP, value);
}
