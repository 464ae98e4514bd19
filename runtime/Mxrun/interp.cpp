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
// What a run of decoded commands answers once it ran a handler: the line
// registers are then exact and the run goes on at vm.nextLine.
constexpr int32_t HOT_HANDLED = INT32_MIN;

// The decoded record that is running, or null outside a run of them: the one
// register a run keeps in memory as it goes (a signal may look at any time).
// The line registers are derived from it when someone looks.
const HOT_OP_T* volatile hotRunning;

// The tests of a record that has at least one.
[[gnu::always_inline]] inline bool decodedPasses(const HOT_OP_T& op, const uint8_t* indicators) {
  const uint8_t* t = op.test;
  if ((indicators[t[0] & TEST_INDICATOR] != 0) == bool(t[0] & TEST_NEGATE)) return false;
  if (t[1] == 0) return true;
  if ((indicators[t[1] & TEST_INDICATOR] != 0) == bool(t[1] & TEST_NEGATE)) return false;
  return t[2] == 0 || (indicators[t[2] & TEST_INDICATOR] != 0) != bool(t[2] & TEST_NEGATE);
}

[[gnu::always_inline]] inline void takeOperands(const COMMAND_T* r) {
  vm.code = r->code;
  vm.op1 = r->op1;
  vm.op2 = r->op2;
  vm.group = (static_cast<uint32_t>(vm.code) >> 6) & GROUP_MASK;
}

// The line registers as the per-line path leaves them once `line` was the
// last line looked at, going on at `next`.
[[gnu::always_inline]] inline void settleLine(int32_t line, int32_t next) {
  vm.currentLine = vm.errorLine = line;
  vm.nextLine = next;
  vm.current = &prog.commands[line];
}

// Which decoded kinds run inline: a command only while its group's handler is
// the built-in one (a no-op while its group still has none); a fused pair
// only while both of its commands do, else the first alone.
uint32_t inlineKinds() {
  uint32_t kinds = 0;
  if ((hotGroupsWithoutHandler() & prog.hotNoHandler) == prog.hotNoHandler) kinds |= 1u << HOT_NOP;
  if (vmGroupTable[1] == vmCmdFlow) kinds |= 1u << HOT_JUMP;
  if (vmGroupTable[2] == vmCmdGroup2) kinds |= 1u << HOT_COUNT_UP | 1u << HOT_COUNT_DOWN | 1u << HOT_MOVE;
  if (vmCompareEntry == vmCmdCompare) kinds |= 1u << HOT_COMPARE;
  return kinds;
}

// Runs lines from `next` on while each is skipped by its tests or is a
// decoded command, and answers the line after them (HOT_HANDLED once a
// handler ran and left the registers exact). Dispatch goes by the decoded
// kind through a table of labels; the line registers are left alone while
// the run goes and set once at its end, as the last of its lines left them.
int32_t runHotStretch(int32_t next) {
  const HOT_OP_T* const ops = prog.hotOps;
  int32_t* const words = sysint.words;
  if (!ops || !words || sysint.count < prog.hotSysintCount) return next;
  // The last line a run may reach (the program's last line, inside the
  // command table); commandCount is below 2^31.
  int32_t lastLine = vm.lastLine;
  if (lastLine < 0) return next;
  if (uint32_t(lastLine) >= prog.commandCount) lastLine = int32_t(prog.commandCount) - 1;
  const uint32_t last = uint32_t(lastLine);
  uint8_t* const indicators = vm.indicators;
  const int32_t lastAtEntry = vm.lastLine;

  static void* const LABELS[HOT_KIND_COUNT] = {
      &&leave, &&nop, &&jump, &&countUp, &&countDown, &&compare, &&move,
      &&countUpJump, &&countDownJump, &&compareJump, &&moveJump, &&tested,
  };
  void* table[HOT_KIND_COUNT];
  uint32_t kinds = inlineKinds();
  for (uint32_t k = 0; k < HOT_KIND_COUNT; ++k) {
    uint32_t first = hotFirstKind(uint8_t(k));
    if (k == HOT_TESTED)
      table[k] = LABELS[k];  // a record its tests skip is passed over whatever its kind
    else if (k != first)
      table[k] = !((kinds >> first) & 1) ? &&leave : ((kinds >> HOT_JUMP) & 1) ? LABELS[k] : LABELS[first];
    else
      table[k] = k != HOT_OTHER && ((kinds >> k) & 1) ? LABELS[k] : &&leave;
  }

  const HOT_OP_T* ran = nullptr;  // the last record that ran
  const HOT_OP_T* op;             // the record at `at`
  uint32_t at = uint32_t(next);
  // The record looked at last is kept in hotRunning: it is the running one
  // for a signal, and where the line registers come from at the end.
  hotRunning = nullptr;

// Goes on at line `line_`, or ends the run when it lies outside the program.
#define HOT_GO(line_)                                                       \
  do {                                                                      \
    at = uint32_t(line_);                                                   \
    if (at > last) goto leave;                                              \
    op = ops + at;                                                          \
    goto* table[op->dispatch];                                              \
  } while (0)
// The jump record after `op` as the second of a fused pair; `taken_` says
// whether its tests pass.
#define HOT_PAIRED_JUMP(taken_)                                             \
  do {                                                                      \
    if (at + 1 > last) HOT_GO(at + 1);                                      \
    bool taken = (taken_);                                                  \
    op = op + 1;                                                            \
    at = at + 1;                                                            \
    hotRunning = op;                                                        \
    if (!taken) HOT_GO(at + 1);                                             \
    ran = op;                                                               \
    HOT_GO((op->flags & HOT_A_CONST) ? op->a : words[op->a]);               \
  } while (0)
#define HOT_JUMP_TESTS_PASS() (op[1].test[0] == 0 || decodedPasses(op[1], indicators))
// Counts operand 1 by one up or down; the counter indicator says whether it
// passed the limit, read after the count (it may be the same word).
#define HOT_COUNT(step_, cmp_)                                              \
  hotRunning = ran = op;                                                    \
  int32_t v = int32_t(uint32_t(words[op->a]) + uint32_t(step_));            \
  words[op->a] = v;                                                         \
  int32_t limit = (op->flags & HOT_B_CONST) ? op->b : words[op->b];         \
  flow.counter = v;                                                         \
  bool passed = v cmp_ limit;                                               \
  indicators[IND_COUNTER] = passed ? 1 : 0
#define HOT_COMPARE()                                                       \
  hotRunning = ran = op;                                                    \
  int32_t a = (op->flags & HOT_A_CONST) ? op->a : words[op->a];             \
  int32_t b = (op->flags & HOT_B_CONST) ? op->b : words[op->b];             \
  uint32_t order = a < b ? 0 : a == b ? 1 : 2;                              \
  bool passed = (((COMPARE_OUTCOMES >> (3 * uint32_t(op->compare) + order)) & 1) != 0) != \
                bool(op->flags & HOT_NEGATE);                               \
  indicators[op->indicator] = passed
// A fused pair whose jump tests only the first record's result needs no
// indicator read.
#define HOT_PAIR_TAKEN()                                                    \
  ((op->flags & HOT_PAIR_ON_RESULT) ? passed != bool(op->flags & HOT_PAIR_OFF) : HOT_JUMP_TESTS_PASS())
// The move runs through its handler with the registers it reads in place, as
// the per-line path runs it; an error, a stop or a change of what this run
// relies on ends the run with the registers exact.
#define HOT_MOVE()                                                          \
  do {                                                                      \
    hotRunning = op;                                                        \
    int32_t line = int32_t(at);                                             \
    settleLine(line, line + 1);                                             \
    takeOperands(&prog.commands[line]);                                     \
    hotRunning = nullptr; /* the registers are exact while the handler runs */ \
    vmCmdGroup2();                                                          \
    if (errState.pending) vmHandleCommandError();                           \
    if (errState.pending || vm.stop || vm.trace || dbgWatching() || prog.hotOps != ops || \
        sysint.words != words || sysint.count < prog.hotSysintCount || vm.lastLine != lastAtEntry || \
        vm.nextLine != line + 1) {                                          \
      hotRunning = nullptr;                                                 \
      return HOT_HANDLED;                                                   \
    }                                                                       \
    hotRunning = ran = op;                                                  \
  } while (0)

  HOT_GO(at);

tested:
  if (!decodedPasses(*op, indicators)) {
    hotRunning = op;
    HOT_GO(at + 1);
  }
  goto* table[op->kind];
nop:
  hotRunning = ran = op;
  HOT_GO(at + 1);
jump:
  hotRunning = ran = op;
  HOT_GO((op->flags & HOT_A_CONST) ? op->a : words[op->a]);
countUp: {
  HOT_COUNT(1u, >);
  (void)passed;
  HOT_GO(at + 1);
}
countUpJump: {
  HOT_COUNT(1u, >);
  HOT_PAIRED_JUMP(HOT_PAIR_TAKEN());
}
countDown: {
  HOT_COUNT(0xFFFFFFFFu, <);
  (void)passed;
  HOT_GO(at + 1);
}
countDownJump: {
  HOT_COUNT(0xFFFFFFFFu, <);
  HOT_PAIRED_JUMP(HOT_PAIR_TAKEN());
}
compare: {
  HOT_COMPARE();
  (void)passed;
  HOT_GO(at + 1);
}
compareJump: {
  HOT_COMPARE();
  HOT_PAIRED_JUMP(HOT_PAIR_TAKEN());
}
move:
  HOT_MOVE();
  HOT_GO(at + 1);
moveJump:
  HOT_MOVE();
  HOT_PAIRED_JUMP(HOT_JUMP_TESTS_PASS());
#undef HOT_GO
#undef HOT_PAIRED_JUMP
#undef HOT_JUMP_TESTS_PASS
#undef HOT_COUNT
#undef HOT_COMPARE
#undef HOT_PAIR_TAKEN
#undef HOT_MOVE

leave: {
  const HOT_OP_T* seen = hotRunning;
  hotRunning = nullptr;
  next = int32_t(at);
  if (seen) settleLine(int32_t(seen - ops), next);
  if (ran) takeOperands(&prog.commands[ran - ops]);
  return next;
}
}

}  // namespace

void vmSyncRegisters() {
  const HOT_OP_T* running = hotRunning;
  if (!running || !prog.hotOps) return;
  int32_t line = int32_t(running - prog.hotOps);
  settleLine(line, line + 1);
  takeOperands(&prog.commands[line]);
}

namespace {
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
    if (!vm.trace && !vm.stop && !errState.pending && !dbgWatching()) {
      line = runHotStretch(line);
      if (line == HOT_HANDLED) {
        if (vm.stop) return;
        continue;
      }
    }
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
