// Command group 1 (codes 64 to 86): end of the run, jumps, subroutines,
// chaining, the nested run, raised errors, the transaction retry commands,
// the abort and the debugger's break record.
#include <cstring>

#include "dbglink.h"
#include "dbstubs.h"
#include "flow.h"
#include "runtime/gui/guistubs.h"
#include "mxerror.h"
#include "mxinit.h"
#include "mxrun.h"
#include "platform/dbgout/dbgout.h"
#include "termstubs.h"
#include "uistubs.h"
#include "value.h"

// Runs commands 64 to 86: vmCmdFlow uses the code as an index into a handler table, and the
// handlers read their operands from vm. Most do not move the run themselves but leave it
// instructions, such as nextLine, stop and runMode. The flow record here holds the nesting level
// and retry limit. Ending, chaining and nesting first test flowInTransaction, because none of them
// may go ahead normally inside an open transaction.
FLOW_STATE_T flow = {0, 0, FLOW_RETRY_LIMIT_AT_LOAD, {}, {}};

namespace {
enum : int32_t { FLOW_FIRST_CODE = 64, FLOW_LAST_CODE = 86, OPTION_BIT_MASK = 31 };
enum : int32_t { TRAN_KIND_COMMAND = 1 };


int32_t op1Int() { return flowGetInt(&vm.op1); }
int32_t op2Int() { return flowGetInt(&vm.op2); }

// An open transaction is rolled back before its error is raised, and the run stops all the same.
// Only the outermost level clears runMode, so ending a nested run leaves the outer mode alone.
void cmdEnd() {
  if (flowInTransaction()) {
    Abort_Transaction();
    error(ERR_FLOW_END_IN_TRANSACTION);
  }
  vm.stop = 1;
  if (flow.nestLevel == 0) vm.runMode = 0;
}

void cmdJump() { vm.nextLine = op1Int(); }
void cmdGosub() { vmGosub(op1Int()); }

void cmdReturn() {
  vmReturn();
  if (vmTranGetState() != TRAN_IDLE) vmTranPoll();
}

void cmdTrace() { vm.trace = !vm.trace; }

void cmdChain() {
  if (flowInTransaction()) {
    error(ERR_FLOW_CHAIN_IN_TRANSACTION);
    return;
  }
  static char text[VM_ARG_BUFFER_SIZE + 1];
  flowOperandText(&vm.op1, text, VM_ARG_BUFFER_SIZE);
  // Both operands are fetched before the pending test, so a failed fetch leaves the arguments, run
  // mode and stop flag untouched.
  uint32_t mode = static_cast<uint32_t>(op2Int());
  if (errState.pending) return;
  vmSetArguments(text);
  vm.runMode |= mode;
  vm.stop = 1;
}

void cmdKeyCheck() { vm.indicators[IND_KEY_CHECK] = termCheckKey() ? 1 : 0; }

void cmdRaise() {
  int32_t number = op1Int();
  static char extra[FLOW_EXTRA_MAX + 1];
  flowOperandText(&vm.op2, extra, FLOW_EXTRA_MAX);
  errClear();
  errorWithText(number, extra);
}

void cmdErrorOff() { vm.indicators[IND_ERROR] = 0; }

void cmdNested() {
  if (flowInTransaction()) {
    error(ERR_FLOW_CHAIN_IN_TRANSACTION);
    return;
  }
  int32_t level = flow.nestLevel + 1;
  winSetModalLevel(level);
  vmLoadCommandOperands();
  // Local, not static like the other text buffers, because a nested run may reach this command
  // again while the outer call is still active.
  char text[FLOW_NESTED_TEXT_MAX + 1];
  flowOperandText(&vm.op1, text, FLOW_NESTED_TEXT_MAX);
  int32_t flags = op2Int();
  if (!errState.pending) vmRunNested(text, flags);
  winSetModalLevel(-level);
  OBJECT_T* focus = objFocusObject();
  WINDOW_PART_T* part = guiWindowPart(focus);
  if (part && part->window && focus != objCurrent) winFocusWindow(0, part->window);
}

// The mask keeps the shift within 0 to 31, since shifting by 32 or more is undefined; operand 33
// sets bit 1.
void cmdOptionSet() { vm.formOptions |= 1u << (op1Int() & OPTION_BIT_MASK); }
void cmdOptionClear() { vm.formOptions &= ~(1u << (op1Int() & OPTION_BIT_MASK)); }

void cmdTrap() {
  if (errState.pending) vmTrapError(op1Int());
}

void cmdEvaluate() { op1Int(); }
void cmdRetryArm() {
  // Read into a local first, because C++ leaves the evaluation order of call arguments open.
  int32_t retryLine = op1Int();
  vmTranArm(TRAN_KIND_COMMAND, retryLine, op2Int());
}
void cmdRetryReset() { vmTranReset(); }

void cmdRetryState() {
  valReg.integer = vmTranGetState();
  valStore(&vm.op1, TYPE_INTEGER);
}

void cmdUnwind() { vmTranUnwind(op1Int()); }

void cmdRetryPoll() {
  if (vmTranGetState() != TRAN_IDLE) vmTranPoll();
}

void cmdRaiseAndRollBack() {
  int32_t number = op1Int();
  static char extra[FLOW_EXTRA_MAX + 1];
  flowOperandText(&vm.op2, extra, FLOW_EXTRA_MAX);
  error(number);
  errSetExtraText(extra);
  Abort_Transaction();
}

void cmdAbort() { errAbortCode(op1Int()); }

void cmdBreakRecord() {
  dbgReposition();
  vm.nextLine = vm.currentLine;
}

void cmdOutOfBand() {
  if (platDebuggerPresent()) return;
  static char text[VM_ARG_BUFFER_SIZE + 1];
  flowOperandText(&vm.op1, text, VM_ARG_BUFFER_SIZE);
  errSendToServerPipe(text);
}

// The 23 table slots follow the codes, so 73 takes slot 9, cmdNested; a dropped entry would shift
// later commands and leave a null pointer last.
typedef void (*FLOW_HANDLER_T)();
// Codes 64 to 86 in order.
const FLOW_HANDLER_T FLOW_TABLE[FLOW_LAST_CODE - FLOW_FIRST_CODE + 1] = {
    cmdEnd,        cmdJump,        cmdGosub,      cmdReturn,   cmdTrace,      cmdChain,
    cmdKeyCheck,   cmdRaise,       cmdErrorOff,   cmdNested,   cmdOptionSet,  cmdOptionClear,
    cmdTrap,       cmdEvaluate,    cmdRetryArm,   cmdRetryReset, cmdRetryState, cmdUnwind,
    cmdRetryPoll,  cmdRaiseAndRollBack, cmdAbort, cmdBreakRecord, cmdOutOfBand,
};
}  // namespace

bool flowInTransaction() { return Get_Attribute(0, 0, 0, MX_TRAN_COUNT) != 0; }

void vmCmdFlow() {
  int32_t code = vm.code;
  if (code >= FLOW_FIRST_CODE && code <= FLOW_LAST_CODE) FLOW_TABLE[code - FLOW_FIRST_CODE]();
}

// The caller must give out max + 1 bytes. Longer text is cut, null or negative-length text becomes
// empty, and a fetch error stays pending for the caller to test.
void flowOperandText(const OPERAND_T* op, char* out, uint32_t max) {
  valFetchAs(op, TYPE_STRING);
  uint32_t n = valReg.text && valReg.textLength > 0 ? static_cast<uint32_t>(valReg.textLength) : 0;
  if (n > max) n = max;
  if (n) std::memcpy(out, valReg.text, n);
  out[n] = 0;
}
