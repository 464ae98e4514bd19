// The error path after a command: transaction retry, the program's
// error-trap subroutine, its error object and the error display.
#include "dbstubs.h"
#include "mxerror.h"
#include "mxinit.h"
#include "mxrun.h"
#include "termstubs.h"
#include "uistubs.h"

namespace {
// Takes a failed command either back into its transaction or on to the program's own error
// handling. vmHandleCommandError asks vmTranCheckRetry first and compares the answer with these
// values, so they must match the TRAN_ results. Without a retry, vmTrapError tries the trap
// subroutine, and whatever is still pending reaches vmDispatchError, which picks the error object
// or the display.
enum : int { RETRY_NONE = 0, RETRY_AGAIN = 1, RETRY_GIVE_UP = 2 };
}  // namespace

void errSetReportArgsSplit(uint8_t flag) { vm.splitArgs = flag; }
uint8_t errGetReportArgsSplit() { return vm.splitArgs; }

void vmCopyErrorToSysint() {
  if (!errState.pending) return;
  sysint.words[SI_ERROR_NUMBER] = errState.number;
  sysint.words[SI_ERROR_LINE] = errState.line;
  sysint.words[SI_ERROR_WORD1] = errState.word1;
  sysint.words[SI_ERROR_WORD2] = errState.word2;
  vm.indicators[IND_ERROR] = 1;
}

void vmReportError() {
  bool fatal = errState.pending && errIsFatal(errState.number);
  if (fatal) vm.fatalReported = 1;
  if (vm.stop || fatal) {
    vm.stop = 1;
    termPutChar();
  } else {
    vm.stop = 0;
  }
  if (vmErrorDisplay) vmErrorDisplay();
  // Tested again because the display hook may have changed vm.stop.
  if (vm.stop) termPutChar();
}

void vmDispatchError() {
  if (!errState.pending) return;
  vm.indicators[IND_ERROR] = 1;
  if (dbgIsAttached() || sysint.words[SI_ERROR_OBJECT] == 0 || errState.number == ERR_NO_MEMORY) {
    vmReportError();
    return;
  }
  uint8_t stop = vm.stop;
  // Cleared so that the stop flag does not affect the object's own code; a nonzero value from
  // before or during the send survives the merge below.
  vm.stop = 0;
  objSendFromVm(sysint.words[SI_ERROR_OBJECT], errState.number, errState.line);
  vm.stop = static_cast<uint8_t>(stop | vm.stop);
}

void vmTrapError(int32_t trapLine) {
  bool guarded = false;
  if (!vm.copyGuard) {
    uint8_t indicator = vm.indicators[IND_ERROR];
    vmCopyErrorToSysint();
    // vmCopyErrorToSysint sets IND_ERROR. Without putting the old value back, the test below would
    // take this error for one raised while the indicator was already on, and the trap would not
    // run.
    vm.indicators[IND_ERROR] = indicator;
    vm.copyGuard = 1;
    guarded = true;
  }
  if (trapLine < 0) {
    vm.indicators[IND_ERROR] = 1;
  } else {
    vm.pageWasCurrent = vm.currentPage != 0;
    vm.skipFlag = 0;
    // A fatal error is never trapped by the program: it goes on to the report.
    if (trapLine > 0 && !vm.indicators[IND_ERROR] && vm.trapDepth == 0 && !errIsFatal(errState.number)) {
      // Kept because vmGosub can replace the error; a full gosub stack counts whether it was the
      // original error or came from this call.
      int number = errState.number;
      vmGosub(trapLine);
      vm.trapDepth = sysint.words[SI_DEPTH];
      vm.stop = (vm.stop || number == ERR_GOSUB_FULL || errState.number == ERR_GOSUB_FULL) ? 1 : 0;
      // With the trap entered and no stop, pending becomes 0 and vmDispatchError returns at once.
      errState.pending = vm.stop;
      vm.indicators[IND_ERROR] = 1;
    }
  }
  if (guarded) vm.copyGuard = 0;
  vmDispatchError();
  if (vm.stop == 1) sysint.words[SI_CHAIN] = -1;
}

void vmHandleCommandError() {
  int decision = vmTranCheckRetry();
  if (decision == RETRY_NONE) {
    vmTranReset();
    vmTranClearRetries();
    if (Get_Attribute(0, 0, 0, MX_TRANABORT_ONERROR) == 1) Abort_Transaction();
    vmTrapError(sysint.words[SI_TRAP_LINE]);
    return;
  }
  if (vmTranGetState() == TRAN_ARMED) {
    vmTranUnwind(decision);
    vmTranPoll();
  }
  if (vmTranGetState() == TRAN_UNWINDING) {
    // Outer levels still have to be left. The next call finds the state unwinding or resolved and
    // goes on from there.
    vm.stop = 2;
    return;
  }
  if (vmTranGetState() != TRAN_RESOLVED) return;
  // The result and its line must be read before vmTranReset empties the record.
  int32_t result = vmTranGetResult();
  if (vm.stop != 1) vm.stop = 0;
  vm.nextLine = vmTranResultLine();
  vmTranReset();
  if (result == RETRY_AGAIN) {
    errClear();
    vm.indicators[IND_ERROR] = 0;
    // vmAbortTransaction is not used here: it would clear the retry counter, and the limit would
    // never be reached.
    Abort_Transaction();
    dsRestoreSnapshot();
  } else {
    // Giving up ends the transaction: the next one starts with its own
    // retries, not with the count this one used up.
    Abort_Transaction();
    dsRestoreSnapshot();
    vmTranClearRetries();
    vmTrapError(sysint.words[SI_TRAP_LINE]);
  }
}
