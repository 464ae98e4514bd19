// Transactions of the interpreter and their retry: the begin, end and abort
// that the commands and the data sets call, the retry state machine and the
// decision asked of the object that began the transaction.
#include <cstring>

#include "dbstubs.h"
#include "flow.h"
#include "mxbits.h"
#include "mxerror.h"
#include "mxinit.h"
#include "mxrun.h"
#include "uistubs.h"
#include "vmtran.h"

namespace {
// Runs the interpreter's transactions and decides what a failed command inside one may do next.
// The outermost begin arms the shared record tran with the begin object, two result lines and the
// levels it ran at. On an error, vmTranCheckRetry gives the decision, vmTranUnwind drops the
// subroutine levels opened since the begin, and vmTranPoll notices when the begin's own level is
// reached. Ending or aborting the outermost transaction clears both the record and the retry
// counter.
struct TRAN_ARMED_T {
  int32_t kind;
  int32_t beginObject;
  int32_t retryLine, giveUpLine;
  int32_t result;
  int32_t callLevel, depth;
};

// savedState is meaningful while suspended is set. The counter counts outermost begins since the
// last vmTranClearRetries, not failures.
struct TRAN_RETRY_T {
  int32_t state;
  TRAN_ARMED_T armed;
  uint8_t suspended;
  int32_t savedState;
  uint8_t deciding;
  int32_t counter;
};
TRAN_RETRY_T tran = {TRAN_IDLE, {}, 0, TRAN_IDLE, 0, 0};

int32_t sysintAt(uint32_t i) { return sysint.words && i < sysint.count ? sysint.words[i] : 0; }
void setSysint(uint32_t i, int32_t v) {
  if (sysint.words && i < sysint.count) sysint.words[i] = v;
}
bool outermost() { return Get_Attribute(0, 0, 0, MX_TRAN_COUNT) == 0; }

// Asks the begin object whether the transaction may run again, with the
// state machine suspended and a fresh error stack, so that the object's own
// database work neither counts nor disturbs the error being decided.
int32_t askBeginObject() {
  // The error goes into the system words first, because the object is then sent its message with a
  // fresh error stack.
  vmCopyErrorToSysint();
  vmTranSuspend();
  tran.deciding = 1;
  // This copy serves the case where apiPushErrorStack returns null: the errors are then cleared
  // and the copy is put back.
  ERROR_STATE_T kept = errState;
  ERROR_STACK_T* saved = apiPushErrorStack();
  int32_t request = sysintAt(SI_DATASET_REQUEST);
  setSysint(SI_DATASET_REQUEST, 0);
  int32_t answer = objSend(objFromId(tran.armed.beginObject), MSG_MAY_RETRY, 0, 0);
  vmTranResume();
  tran.deciding = 0;
  if (saved) {
    apiRestoreErrorStack(saved);
  } else {
    apiClearErrors();
    errState = kept;
  }
  setSysint(SI_DATASET_REQUEST, request);
  // An answer of 0 permits the retry; any other value gives up.
  return answer == 0 ? TRAN_RETRY : TRAN_GIVE_UP;
}
}  // namespace

// ---- Transaction operations ------------------------------------------------

void vmBeginTransaction(int32_t reread, int32_t kind, int32_t retryLine, int32_t giveUpLine) {
  // Must be read before the begin, which changes the transaction count it tests.
  bool first = outermost();
  if (reread) {
    Reread();
    vmMarkTouchedFiles();
  } else {
    Begin_Transaction();
  }
  if (first) {
    vmTranArm(kind, retryLine, giveUpLine);
    if (!tran.deciding) {
      setSysint(SI_TRANSACTION_LINE, vm.currentLine);
      // A retried begin passes here again. With a retry limit of 2 the counter is 1, 2 and 3 on
      // successive runs; vmTranRetryAllowed accepts 1 and 2 and refuses 3.
      ++tran.counter;
    }
  }
  dsSnapshotAll();
}

void vmEndTransaction() {
  End_Transaction();
  // Ending an inner transaction leaves the record armed for the outer one.
  if (!outermost()) return;
  vmTranReset();
  vmTranClearRetries();
  dsDropSnapshot();
}

void vmAbortTransaction() {
  Abort_Transaction();
  if (!outermost()) return;
  vmTranReset();
  vmTranClearRetries();
  dsRestoreSnapshot();
}

// ---- State machine ---------------------------------------------------------

void vmTranArm(int32_t kind, int32_t retryLine, int32_t giveUpLine) {
  if (tran.suspended || tran.state != TRAN_IDLE) return;
  tran.armed = {kind, sysintAt(SI_OBJECT), retryLine, giveUpLine, TRAN_NO_RETRY, vm.callLevel,
                sysintAt(SI_DEPTH)};
  tran.state = TRAN_ARMED;
}

void vmTranReset() {
  if (tran.suspended) return;
  tran.armed = {};
  tran.state = TRAN_IDLE;
}

void vmTranPoll() {
  if (tran.suspended) return;
  int32_t depth = sysintAt(SI_DEPTH);
  if (tran.state == TRAN_ARMED || tran.state == TRAN_RESOLVED) {
    // A lower level means the code that began the transaction has been left, so its result lines
    // no longer apply. Armed at depth 3, a depth of 2 disarms and a depth of 4 does not.
    if (vm.callLevel < tran.armed.callLevel || depth < tran.armed.depth) tran.state = TRAN_IDLE;
  } else if (tran.state == TRAN_UNWINDING) {
    if (vm.callLevel == tran.armed.callLevel && depth == tran.armed.depth) tran.state = TRAN_RESOLVED;
  }
}

// The returns are the unwinding's own: the failing command's operand 1 is
// not a return line, so it is set aside while they run.
void vmTranUnwind(int32_t result) {
  if (tran.suspended || tran.state != TRAN_ARMED) return;
  OPERAND_T op1 = vm.op1;
  vm.op1 = OPERAND_T{};
  while (flowDepth() > tran.armed.depth && flowDepth() > 0) vmReturn();
  vm.op1 = op1;
  tran.armed.result = result;
  tran.state = TRAN_UNWINDING;
}

int32_t vmTranGetState() { return tran.suspended ? TRAN_IDLE : tran.state; }
int32_t vmTranGetResult() { return tran.armed.result; }

int32_t vmTranResultLine() {
  if (tran.armed.result == TRAN_RETRY) return tran.armed.retryLine;
  if (tran.armed.result == TRAN_GIVE_UP) return tran.armed.giveUpLine;
  return 0;
}

bool vmTranHasResultLine(int32_t result) {
  // A result line of 0 means that the begin gave none.
  if (vmTranGetState() == TRAN_IDLE) return false;
  if (result == TRAN_RETRY) return tran.armed.retryLine != 0;
  if (result == TRAN_GIVE_UP) return tran.armed.giveUpLine != 0;
  return false;
}

int32_t vmTranBeginObject() { return tran.armed.beginObject; }
int32_t vmTranKind() { return tran.armed.kind; }

void vmTranSuspend() {
  // Suspends do not nest: a second one must not overwrite savedState with the idle state, and a
  // single resume ends them.
  if (tran.suspended) return;
  tran.savedState = tran.state;
  tran.suspended = 1;
  tran.state = TRAN_IDLE;
}

void vmTranResume() {
  if (!tran.suspended) return;
  tran.suspended = 0;
  tran.state = tran.savedState;
}

// ---- Retry counter and the decision -------------------------------------------

void vmTranClearRetries() {
  if (tran.deciding) return;
  tran.counter = 0;
  setSysint(SI_TRANSACTION_LINE, 0);
}

bool vmTranRetryAllowed() {
  if (tran.deciding) return false;
  // Compared as unsigned, so a limit of -1 becomes 4294967295 and practically never refuses.
  return static_cast<uint32_t>(tran.counter) <= static_cast<uint32_t>(flow.retryLimit) &&
         errIsRetryError(apiLastError());
}

int32_t vmTranRetryCount() { return tran.counter; }
bool vmTranIsDeciding() { return tran.deciding != 0; }

int vmTranCheckRetry() {
  // A stop value of 2 passes, since vmHandleCommandError sets it while unwinding and needs the
  // same decision again.
  if (tran.deciding || (errState.pending && errIsFatal(errState.number)) || vm.stop == 1) return TRAN_NO_RETRY;
  switch (vmTranGetState()) {
    case TRAN_UNWINDING:
    case TRAN_RESOLVED: return tran.armed.result;
    case TRAN_ARMED: break;
    default: return TRAN_NO_RETRY;
  }
  int32_t decision = vmTranRetryAllowed() ? askBeginObject() : TRAN_GIVE_UP;
  // A decision without a line to go to is no decision: giving up with giveUpLine 0 returns
  // TRAN_NO_RETRY, and the error takes the ordinary trap path.
  return vmTranHasResultLine(decision) ? decision : TRAN_NO_RETRY;
}

void vmTranInit() {
  tran = TRAN_RETRY_T{TRAN_IDLE, {}, 0, TRAN_IDLE, 0, 0};
}
