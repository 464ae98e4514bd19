// Program methods and routines run by the interpreter, the send command,
// and errors handed to the program's error object.
#include <cstring>

#include "argstack.h"
#include "dbglink.h"
#include "expr.h"
#include "mxerror.h"
#include "mxinit.h"
#include "mxrun.h"
#include "objects.h"
#include "sysstubs.h"
#include "uistubs.h"
#include "value.h"

namespace {
int32_t getSysint(uint32_t index) { return sysint.words && index < sysint.count ? sysint.words[index] : 0; }
void setSysint(uint32_t index, int32_t value) {
  if (sysint.words && index < sysint.count) sysint.words[index] = value;
}

enum : int32_t { TRAP_OFF = 1, TRAP_ON = 2 };

// What a method run changes of the interpreter's registers and of a
// running expression; put back when the method has returned.
struct RUN_SAVE_T {
  // restoreRun puts this first group back after every run. The expression engine's registers at
  // the end go back only when the run began inside an expression.
  int32_t nextLine, currentLine, errorLine, code;
  uint32_t group;
  COMMAND_T* current;
  OPERAND_T op1, op2;
  // True when an expression was being evaluated as the run started. It is a copy, so the restore
  // does not depend on what expressionCall holds after the method has run.
  bool expression;
  const uint8_t* codeOrigin;
  uint32_t ip, codeEnd, floor, top;
};

RUN_SAVE_T saveRun() {
  // The initialiser is positional and has to follow the member order of RUN_SAVE_T. Neighbours
  // such as ip and codeEnd share a type, so swapping them would still compile and would restore
  // the wrong registers.
  RUN_SAVE_T s{vm.nextLine, vm.currentLine, vm.errorLine, vm.code, vm.group, vm.current, vm.op1, vm.op2,
               expEngine.expressionCall != 0, expEngine.codeOrigin, expEngine.ip, expEngine.codeEnd,
               expEngine.floor, expEngine.top};
  return s;
}

void restoreRun(const RUN_SAVE_T& s) {
  vm.nextLine = s.nextLine;
  vm.currentLine = s.currentLine;
  vm.errorLine = s.errorLine;
  vm.code = s.code;
  vm.group = s.group;
  vm.current = s.current;
  vm.op1 = s.op1;
  vm.op2 = s.op2;
  if (s.expression) {
    expEngine.codeOrigin = s.codeOrigin;
    expEngine.ip = s.ip;
    expEngine.codeEnd = s.codeEnd;
    expEngine.floor = s.floor;
    expEngine.top = s.top;
  }
}
}  // namespace

// Runs the interpreter from the target's program line and leaves the returned value in valReg,
// where the callers pick it up. With newFrame false the method runs in the frame already in place.
void objRunMethod(int32_t message, int32_t target, bool newFrame) {
  // With an error pending, a method starts only in state TRAN_IDLE. Otherwise nothing runs and
  // valReg keeps what it held.
  if (errState.pending && vmTranGetState() != TRAN_IDLE) return;
  uint8_t stop = vm.stop;
  // Cleared so that the value tested after vmInterpret comes from this run. The caller's value
  // goes back only when the run ends with 2; a 1 stays set for objCallRoutine and the dispatcher
  // to see.
  vm.stop = 0;
  int32_t savedMessage = getSysint(SI_CURRENT_MESSAGE);
  // Message 0, as objCallRoutine passes, leaves the caller's current message in place.
  if (message) setSysint(SI_CURRENT_MESSAGE, message);
  RUN_SAVE_T saved = saveRun();
  vm.nextLine = target < 0 ? -target : target;
  if (newFrame) {
    vmPushFrame(0);
    dbgSetFrameLocals();
  }
  int32_t trap = getSysint(SI_METHOD_TRAP);
  int32_t trapLine = getSysint(SI_TRAP_LINE);
  // During the run the trap line is -1 for TRAP_OFF and 0 for TRAP_ON. With any other setting it
  // is neither changed here nor put back afterwards.
  if (trap == TRAP_OFF) setSysint(SI_TRAP_LINE, -1);
  else if (trap == TRAP_ON) setSysint(SI_TRAP_LINE, 0);
  vmInterpret();
  if (trap == TRAP_OFF || trap == TRAP_ON) setSysint(SI_TRAP_LINE, trapLine);
  if (vm.stop == 2) {
    // The slots are emptied before the return operand is fetched. In the other order a returned
    // struct, array or variant would be wiped.
    valClearSlot(TYPE_VARIANT);
    valClearSlot(TYPE_STRUCT);
    valClearSlot(TYPE_ARRAY);
    bool unwinding = vmTranGetState() == TRAN_UNWINDING;
    vm.stop = stop;
    // The returned value is the return command's first operand.
    if (!unwinding && vm.op1.opClass != OPERAND_NONE) valFetchType(&vm.op1);
  }
  // This has to follow the fetch, because it overwrites vm.op1, the operand that describes the
  // returned value. The frame is popped later still, so the operand is read while the method's
  // frame exists.
  restoreRun(saved);
  if (newFrame) vmPopFrame();
  setSysint(SI_CURRENT_MESSAGE, savedMessage);
}

int32_t objCallRoutine(int32_t routine) {
  ++vm.callLevel;
  dbgEnterCall(nullptr, 0, true);
  if (routine < 1) objRunMethod(0, routine, true);
  else sysCallExternal(routine);
  // The answer is taken straight after the run. A stop of 1 answers with the address of the
  // register's text, whatever type the register has.
  int32_t answer = vm.stop == 1 ? int32_t(uint32_t(uintptr_t(valReg.text))) : objAnswerByType();
  --vm.callLevel;
  dbgLeaveCall();
  if (vmTranGetState() != TRAN_IDLE) vmTranPoll();
  return answer;
}

// Operand 1 is the object id and operand 2 the argument list, whose entry 0 is the message. The
// dispatcher gets the list number and the store flag in place of two C arguments, and commandArgs
// tells it to read them that way.
void objSendCommand(int32_t store) {
  int32_t id = valGetInt(&vm.op1);
  if (errState.pending) return;
  int32_t list = valGetInt(&vm.op2);
  if (errState.pending) return;
  int32_t count = objArgCount(list);
  if (errState.pending) return;
  if (count < 1) {
    error(OBJ_ERR_BAD_ARGLIST);
    return;
  }
  int32_t message = objArgFetch(list, 0);
  if (errState.pending) return;
  OBJECT_T* o = objFromId(id);
  if (errState.pending) return;
  objState.commandArgs = 1;
  int32_t options = getSysint(SI_SEND_OPTIONS);
  // The options serve one send only. They are zeroed before the dispatch so that a send command
  // run by the target does not inherit them.
  setSysint(SI_SEND_OPTIONS, 0);
  if (options & SEND_BROADCAST) {
    int32_t flags = ((options & SEND_BCAST_GO_ON) ? BCAST_GO_ON : 0) | ((options & SEND_BCAST_BEFORE) ? BCAST_BEFORE : 0) |
                    ((options & SEND_BCAST_AFTER) ? BCAST_AFTER : 0);
    if (options & SEND_BCAST_FOCUS) objBroadcastFocus(o, message, list, store, flags);
    else objBroadcast(o, message, list, store, flags);
    objState.commandArgs = 0;
    return;
  }
  objState.forward = (options & SEND_FORWARD) ? 1 : 0;
  objState.skip = (options & SEND_SKIP) ? 1 : 0;
  // The parent may be null; objSend then answers 0 without dispatching.
  if ((options & SEND_TO_PARENT) && o) o = o->parent;
  // The answer travels through valReg to reach objArgStoreTyped, so the type and integer the
  // target left there are kept and put back afterwards.
  int32_t savedType = valReg.type, savedInteger = valReg.integer;
  int32_t answer = objSend(o, message, list, store);
  valReg.integer = answer;
  valReg.type = TYPE_INTEGER;
  if (store && message > 0 && (message & MSG_ACCESS_BIT) && vmTranGetState() != TRAN_UNWINDING)
    objArgStoreTyped(list, count - 1, TYPE_INTEGER);
  valReg.type = savedType;
  valReg.integer = savedInteger;
  // objDispatch clears these flags too, but it returns before that for a null object. Left set,
  // they would change the meaning of the next send.
  objState.commandArgs = 0;
  objState.forward = 0;
  objState.skip = 0;
}

void objSendFromVm(int32_t id, int32_t number, int32_t line) {
  // Id -1 stands for the object that has the focus.
  OBJECT_T* o = id == -1 ? objFocusObject() : objFromId(id);
  if (!o || o->id == OBJ_ID_NULL) {
    vmReportError();
    return;
  }
  // The text is copied out before errClear and the error is cleared before the send, since
  // objRunMethod can refuse to start while one is pending.
  char extra[ERR_EXTRA_SIZE + 1];
  std::memcpy(extra, errState.extra, sizeof extra);
  extra[ERR_EXTRA_SIZE] = 0;
  errClear();
  int32_t packed = int32_t((uint32_t(number) << 16) + uint32_t(line));
  // The arguments go onto the argument stack, argument 1 on top (the pair,
  // or the number and then the line; the text last): a program method
  // takes them into its frame. A class handler has them as (pair, text).
  int32_t top = argStack.top;
  valSetText(extra, uint32_t(std::strlen(extra)));
  valReg.type = TYPE_STRING;
  valPushRegister();
  valReg.type = TYPE_INTEGER;
  if (errGetReportArgsSplit()) {
    valReg.integer = line;
    valPushRegister();
    valReg.integer = number;
    valPushRegister();
  } else {
    valReg.integer = packed;
    valPushRegister();
  }
  // The handler gets this buffer's address as a 32-bit word. It lives in this call's stack frame,
  // so the address is good only until objSend returns.
  char text[ERR_EXTRA_SIZE + 1];
  std::memcpy(text, extra, sizeof text);
  objSend(o, MSG_ERROR, packed, int32_t(uint32_t(uintptr_t(text))));
  // A handler leaves the pushed arguments behind.
  while (argStack.top > top && argStack.pending > 0) valPopCell();
}
