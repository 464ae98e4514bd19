// The exports: one run of the runtime inside the frame that turns the abort
// exception into the exit code and always runs the shutdown handlers.
#include <exception>

#include "mxerror.h"
#include "mxinit.h"
#include "mxrun.h"
#include "platform/abort/vxabort.h"
#include "platform/cmdline/cmdline.h"
#include "platform/module/module.h"
#include "platform/msgsink/msgsink.h"
#include "sysextern.h"
#include "sysstubs.h"

int32_t vmExitCode;

namespace {
int32_t vmCatchAll;

const char QUILLPRESS_LIBRARY[] = "QUILLPRESS.DLL";
const char DBG_NO_BLOCK_TEXT[] =
    "The debugger link's shared block could not be opened; the program is not run.";
const char DBG_NO_BLOCK_CAPTION[] = "Morvex Internal Error";

// Steps 2 to 5 of a run; an abort leaves through the exception.
void vmRunBody(const uint8_t* image) {
  vmSplitCommandLine(platGetCommandLine());
  if (image) vmSetGivenImage(image, UINT32_MAX);
  if (!dbgInit()) {
    platMessageBox(DBG_NO_BLOCK_TEXT, DBG_NO_BLOCK_CAPTION, MB_OK | MB_ICONHAND);
    vmExitCode = VM_EXIT_INTERNAL;
    return;
  }
  vmSetup();
  vmRunChain();
  dbgClose();
  if (errState.pending || vm.fatalReported) errAbort();
  extUnloadAll();
}

// The termination part: every handler runs even when one of them aborts.
void vmRunShutdown() {
  while (shutHandlerCount() > 0) {
    try {
      shutRunHandlers();
    } catch (const VX_ABORT_T& abort) {
      vmExceptionFilter(&abort);
    }
  }
}
}  // namespace

bool vmExceptionFilter(const VX_ABORT_T* abort) {
  if (abort && (abort->code == VM_ABORT_EXCEPTION || abort->code == VM_ABORT_EXCEPTION2)) {
    if (abort->hasArgument) vmExitCode = abort->exitCode;
    return true;
  }
  return vmCatchAll == 1;
}

void vmSetCatchAll(int32_t flag) { vmCatchAll = flag; }
int32_t vmGetCatchAll() { return vmCatchAll; }

extern "C" int32_t MorvexRunProgramEx(const uint8_t* image) {
  std::exception_ptr foreign;
  try {
    vmRunBody(image);
  } catch (const VX_ABORT_T& abort) {
    if (!vmExceptionFilter(&abort)) foreign = std::current_exception();
  } catch (...) {
    if (!vmExceptionFilter(nullptr)) foreign = std::current_exception();
  }
  vmSetGivenImage(nullptr, 0);
  progUnload();  // a run ended by an exception leaves its program loaded
  vmRunShutdown();
  if (foreign) std::rethrow_exception(foreign);
  return vmExitCode;
}

extern "C" int32_t MorvexRunProgx() {
  platFreeModule(platLoadModule(QUILLPRESS_LIBRARY));
  return 0;
}
