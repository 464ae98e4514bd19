// The interpreter loop: one command record per line, its indicator tests,
// the trace, the debugger hooks and the dispatch to its group's handler.
#include <cstdio>

#include "dbglink.h"
#include "flow.h"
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

void vmSyncRegisters() {}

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
// The three-way order of a and b (0 less, 1 equal, 2 greater) against the
// comparisons in code order: <, <=, =, >=, >, <>; three bits each.
constexpr uint32_t COMPARE_OUTCOMES = 0b001u | 0b011u << 3 | 0b010u << 6 | 0b110u << 9 | 0b100u << 12 | 0b101u << 15;

[[gnu::always_inline]] inline bool decodedPasses(const HOT_OP_T& op, const uint8_t* indicators) {
  const uint8_t* t = op.test;
  if (t[0] == 0) return true;
  if ((indicators[t[0] & TEST_INDICATOR] != 0) == bool(t[0] & TEST_NEGATE)) return false;
  if (t[1] == 0) return true;
  if ((indicators[t[1] & TEST_INDICATOR] != 0) == bool(t[1] & TEST_NEGATE)) return false;
  return t[2] == 0 || (indicators[t[2] & TEST_INDICATOR] != 0) != bool(t[2] & TEST_NEGATE);
}

// Runs lines from `next` on while each is skipped by its tests or is a
// decoded loop command, and answers the line after them. Only the current
// line is written per line (a signal report reads it); the rest of the line
// state is written once at the end, as the last of those lines left it.
int32_t runHotStretch(int32_t next) {
  const HOT_OP_T* ops = prog.hotOps;
  int32_t* words = sysint.words;
  if (!ops || !words || sysint.count < prog.hotSysintCount) return next;
  // A decoded command runs inline only while its group's handler is the
  // built-in one (or, for a no-op, while its group still has none).
  uint32_t inlineKinds = 0;
  if ((hotGroupsWithoutHandler() & prog.hotNoHandler) == prog.hotNoHandler) inlineKinds |= 1u << HOT_NOP;
  if (vmGroupTable[1] == vmCmdFlow) inlineKinds |= 1u << HOT_JUMP;
  if (vmGroupTable[2] == vmCmdGroup2) inlineKinds |= 1u << HOT_COUNT_UP | 1u << HOT_COUNT_DOWN;
  if (vmCompareEntry == vmCmdCompare) inlineKinds |= 1u << HOT_COMPARE;
  uint8_t* indicators = vm.indicators;
  // The last line a stretch may run (the program's last line, inside the
  // command table); commandCount is below 2^31.
  int32_t last = vm.lastLine;
  if (last < 0 || uint32_t(last) >= prog.commandCount) last = int32_t(prog.commandCount) - 1;
  if (vm.lastLine < 0) last = -1;
  int32_t ran = -1, line = -1;
  for (;;) {
    if (uint32_t(next) > uint32_t(last)) break;  // also a negative line; none when last is -1
    const HOT_OP_T& op = ops[next];
    int32_t after = next + 1;
    if (decodedPasses(op, indicators)) {
      if (!((inlineKinds >> op.kind) & 1)) break;
      switch (op.kind) {
        case HOT_NOP:
          break;
        case HOT_JUMP:
          after = (op.flags & HOT_A_CONST) ? op.a : words[op.a];
          break;
        case HOT_COUNT_UP:
        case HOT_COUNT_DOWN: {
          int32_t v = static_cast<int32_t>(static_cast<uint32_t>(words[op.a]) +
                                           (op.kind == HOT_COUNT_UP ? 1u : 0xFFFFFFFFu));
          words[op.a] = v;  // the limit is read after the count: it may be the same word
          int32_t limit = (op.flags & HOT_B_CONST) ? op.b : words[op.b];
          flow.counter = v;
          indicators[IND_COUNTER] = (op.kind == HOT_COUNT_UP ? v > limit : v < limit) ? 1 : 0;
          break;
        }
        case HOT_COMPARE: {
          int32_t a = (op.flags & HOT_A_CONST) ? op.a : words[op.a];
          int32_t b = (op.flags & HOT_B_CONST) ? op.b : words[op.b];
          uint32_t order = a < b ? 0 : a == b ? 1 : 2;
          bool result = (COMPARE_OUTCOMES >> (3 * uint32_t(op.compare) + order)) & 1;
          indicators[op.indicator] = result != bool(op.flags & HOT_NEGATE);
          break;
        }
        default:
          goto done;
      }
      ran = next;
    }
    line = next;
    vm.currentLine = line;
    next = after;
  }
done:
  if (line >= 0) {
    vm.errorLine = line;
    vm.nextLine = next;
    vm.current = &prog.commands[line];
  }
  if (ran >= 0) {
    const COMMAND_T* r = &prog.commands[ran];
    vm.code = r->code;
    vm.op1 = r->op1;
    vm.op2 = r->op2;
    vm.group = (static_cast<uint32_t>(vm.code) >> 6) & GROUP_MASK;
  }
  return next;
}

// Tests the current record's indicators and, when they pass, takes its code
// and operands.
[[gnu::always_inline]] inline bool fetchRecord() {
  if (!recordPasses(vm.current)) return false;
  vmLoadCommandOperands();
  return true;
}

int16_t codeNow() { return *static_cast<const volatile int16_t*>(&vm.current->code); }

// A debugger rewrites a record (a breakpoint set or taken away) while this
// thread is stopped at any instruction, so the fields read before the stop
// may belong to the old record and those after it to the new one. The code
// differs between the two, so the record is read again until the code is
// the same before and after the reading.
bool fetchUnderDebugger() {
  for (;;) {
    int16_t code = codeNow();
    bool passes = fetchRecord();
    if (codeNow() == code) return passes;
  }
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
    if (dbgShared ? fetchUnderDebugger() : fetchRecord()) {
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
