// The interpreter loop: one command record per line, its indicator tests,
// the trace, the debugger hooks and the dispatch to its group's handler.
#include <cstdio>

#include "dbglink.h"
#include "mxerror.h"
#include "mxinit.h"
#include "mxrun.h"
#include "termstubs.h"
#include "uistubs.h"

namespace {
enum : uint8_t { TEST_NEGATE = 0x80, TEST_INDICATOR = 0x7F };
enum : int32_t { CODE_WINDOW_FIELD = 0x8000, CODE_COMPARE = 0x4000 };
enum : uint32_t { GROUP_MASK = 0x3FF };

bool lineInProgram(int32_t line) {
  return line >= 0 && line <= vm.lastLine && static_cast<uint32_t>(line) < prog.commandCount;
}

// A record runs unless one of its tests fails; a 0 byte ends the tests.
bool recordPasses(const COMMAND_T* record) {
  for (uint8_t t : record->test) {
    if (t == 0) return true;
    bool on = vm.indicators[t & TEST_INDICATOR] != 0;
    if ((t & TEST_NEGATE) ? on : !on) return false;
  }
  return true;
}

void writeTrace() {
  if (objTraceActive) {
    TRACE_HANDLER(objCurrent, MSG_TRACE_LINE, 0, 0);
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "[%ld]", static_cast<long>(vm.currentLine));
  termWriteText(text);
}
}  // namespace

VM_GROUP_HANDLER_T vmGroupTable[VM_GROUP_COUNT] = {
    nullptr,          vmCmdFlow,      vmCmdGroup2,     vmCmdDatabase,   vmCmdSequential, vmCmdConsole,
    vmCmdGroup6,      vmCmdGroup7,    vmCmdPrint,      vmCmdString,     vmCmdEntryBlock, vmCmdSystem,
    vmCmdGroup12,     vmCmdRelate,    vmCmdGraphics,   nullptr,         nullptr,         vmObjectCommands,
    nullptr,          vmCmdGroup19,   vmCmdDbApi,      vmCmdEnvironment, vmCmdFileSystem,
};

VM_GROUP_HANDLER_T vmWindowFieldEntry = vmCmdWindowField;
VM_GROUP_HANDLER_T vmCompareEntry = vmCmdCompare;

void vmDispatch() {
  if (vm.group < VM_GROUP_COUNT) {
    if (vmGroupTable[vm.group]) vmGroupTable[vm.group]();
  } else if (vm.code & CODE_WINDOW_FIELD) {
    if (vmWindowFieldEntry) vmWindowFieldEntry();
  } else if (vm.code & CODE_COMPARE) {
    if (vmCompareEntry) vmCompareEntry();
  }
}

void vmLoadCommandOperands() {
  vm.code = vm.current->code;
  vm.op1 = vm.current->op1;
  vm.op2 = vm.current->op2;
}

uint8_t vmTestIndicator(uint8_t test) {
  vm.lastTest[0] = test;
  if (test) {
    uint8_t on = vm.indicators[test & TEST_INDICATOR] ? 1 : 0;
    vm.lastTest[1] = (test & TEST_NEGATE) ? !on : on;
  }
  return vm.lastTest[1];
}

uint8_t vmTestIndicators3(const OPERAND_T* operand, uint8_t expected) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(operand);
  const int order[3] = {5, 0, 2};
  uint8_t result = expected;
  for (int i : order) {
    if (bytes[i] == 0) break;
    result = vmTestIndicator(bytes[i]);
    if (result != expected) break;
  }
  return result;
}

void vmStepLine() {
  int32_t line = vm.nextLine;
  vm.currentLine = vm.errorLine = line;
  vm.nextLine = line + 1;
  if (!lineInProgram(line)) {
    vm.stop |= 1;
    return;
  }
  if (!vm.stop) vm.current = &prog.commands[line];
}

void vmInterpret() {
  for (;;) {
    int32_t line = vm.nextLine;
    vm.errorLine = line;
    vm.nextLine = line + 1;
    vm.currentLine = line;
    if (!lineInProgram(line)) {
      if (!vm.stop) vm.stop = 1;
      return;
    }
    vm.current = &prog.commands[line];
    if (recordPasses(vm.current)) {
      vmLoadCommandOperands();
      if (vm.trace) writeTrace();
      vm.group = (static_cast<uint32_t>(vm.code) >> 6) & GROUP_MASK;
      if (dbgShared) dbgBeforeCommand();  // one test per command without the link
      vmDispatch();
      if (dbgShared) dbgAfterCommand();
      if (errState.pending) vmHandleCommandError();
    }
    if (vm.stop) return;
  }
}
