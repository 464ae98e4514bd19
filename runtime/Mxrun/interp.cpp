// The interpreter loop: one command record per line, its indicator tests,
// the trace, the debugger hooks and the dispatch to its group's handler.
#include <cstdio>

#include "dbglink.h"
#include "hotcmd.h"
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
[[gnu::always_inline]] inline bool testPasses(uint8_t t) {
  bool on = vm.indicators[t & TEST_INDICATOR] != 0;
  return (t & TEST_NEGATE) ? !on : on;
}

[[gnu::always_inline]] inline bool recordPasses(const COMMAND_T* record) {
  const uint8_t* t = record->test;
  if (t[0] == 0) return true;
  if (!testPasses(t[0])) return false;
  if (t[1] == 0) return true;
  if (!testPasses(t[1])) return false;
  return t[2] == 0 || testPasses(t[2]);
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

namespace {
// Runs lines from `next` on while each is skipped by its tests or is an
// inline command, and answers the line after them. Only the current line is
// written per line (a signal report reads it); the rest of the line state is
// written once at the end, as the last of those lines left it.
int32_t runHotStretch(int32_t next) {
  HOT_CONTEXT_T c;
  hotContext(&c);
  COMMAND_T* commands = prog.commands;
  int32_t lastLine = vm.lastLine;
  uint32_t commandCount = prog.commandCount;
  const COMMAND_T* ran = nullptr;
  COMMAND_T* record = nullptr;
  int32_t line = 0;
  for (;;) {
    if (next < 0 || next > lastLine || static_cast<uint32_t>(next) >= commandCount) break;
    COMMAND_T* r = &commands[next];
    int32_t after = next + 1;
    if (recordPasses(r)) {
      if (!hotRun(&c, r, &after)) break;
      ran = r;
    }
    line = next;
    record = r;
    vm.currentLine = line;
    next = after;
  }
  if (record) {
    vm.errorLine = line;
    vm.nextLine = next;
    vm.current = record;
  }
  if (ran) {
    vm.code = ran->code;
    vm.op1 = ran->op1;
    vm.op2 = ran->op2;
    vm.group = (static_cast<uint32_t>(vm.code) >> 6) & GROUP_MASK;
  }
  return next;
}
}  // namespace

// Stretches of inline commands run without the per-line bookkeeping while no
// trace, debugger, stop or error can see it; every other line runs through
// its group's handler with the trace and the debugger hooks.
void vmInterpret() {
  for (;;) {
    int32_t line = vm.nextLine;
    if (!vm.trace && !dbgShared && !vm.stop && !errState.pending) line = runHotStretch(line);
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
