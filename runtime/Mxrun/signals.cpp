// Signal hooks: the default handlers are handed to the operating-system
// service's hook, which installs nothing, as on the original platform.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "mxerror.h"
#include "mxini.h"
#include "mxinit.h"
#include "mxrun.h"
#include "platform/abort/vxabort.h"
#include "platform/msgsink/msgsink.h"
#include "sysstubs.h"
#include "termstubs.h"

uint8_t vmCoreDumpFlag;

namespace {
enum : int { SIG_ILLEGAL = 4, SIG_SEGV = 11, SIG_INTERRUPT = 2, SIG_BREAK = 21, SIG_TERMINATE = 15 };
enum : unsigned { SIGNAL_WAIT_MS = 3000 };
const char SIGNAL_CAPTION[] = "Morvex";

void vmSignalIgnore(int) {}

// usleep counts microseconds, hence the factor: 3000 ms become 3,000,000.
void vmSignalWait() { usleep(SIGNAL_WAIT_MS * 1000u); }
}  // namespace

// A null argument selects the default handler. Illegal instruction and segment violation share the
// abort handler; interrupt and break share one that by default does nothing.
void vmInitSignals(VM_SIGNAL_HANDLER_T abortHandler, VM_SIGNAL_HANDLER_T breakHandler,
                   VM_SIGNAL_HANDLER_T termHandler) {
  // Only the presence of the setting counts; its text is not looked at.
  if (iniGetSetting("MXCORE")) vmCoreDumpFlag = 1;
  VM_SIGNAL_HANDLER_T a = abortHandler ? abortHandler : vmSignalAbort;
  VM_SIGNAL_HANDLER_T b = breakHandler ? breakHandler : vmSignalIgnore;
  VM_SIGNAL_HANDLER_T t = termHandler ? termHandler : vmSignalTerminate;
  sysSignalHook(SIG_ILLEGAL, a);
  sysSignalHook(SIG_SEGV, a);
  sysSignalHook(SIG_INTERRUPT, b);
  sysSignalHook(SIG_BREAK, b);
  sysSignalHook(SIG_TERMINATE, t);
}

// The text is cut to `size` and stays terminated, as snprintf ensures for any size above 0.
void vmSignalText(int signal, char* text, size_t size) {
  vmSyncRegisters();
  std::snprintf(text, size, "Signal <%d> received at line %ld, program aborted!", signal,
                static_cast<long>(vm.currentLine));
}

// Reports the signal, waits three seconds and ends the run, either through std::abort or by
// raising the runtime's abort exception with the signal exit code.
void vmSignalAbort(int signal) {
  termInitConsoles(nullptr, nullptr);
  char text[128];
  vmSignalText(signal, text, sizeof text);
  platMessageBox(text, SIGNAL_CAPTION, MB_OK | MB_ICONHAND);
  if (vmCoreDumpFlag) {
    // The notice has to come before the abort, because std::abort does not return.
    platMessageBox("Core dumped to file 'core' in the current directory.", SIGNAL_CAPTION, MB_OK);
    vmSignalWait();
    std::abort();
  }
  vmSignalWait();
  platRaiseAbort(VM_ABORT_EXCEPTION, VM_EXIT_SIGNAL);
}

void vmSignalTerminate(int signal) { vmSignalAbort(signal); }
