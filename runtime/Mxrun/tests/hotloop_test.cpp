// Jumps, counts and integer compares that the interpreter loop runs inline
// give what their handlers give, and leave the line state as the handlers do.
#include "flow.h"
#include "mxrun_fixture.h"

namespace {
enum : int16_t { COUNT_UP = 131 };
enum : int32_t { A = 200, B = 201, C = 202, RESULT = 9 };

int16_t compareCode(int c, bool negate) { return int16_t(0x4000 | (RESULT << 6) | c | (negate ? 0x2000 : 0)); }

class HotLoop : public RuntimeTest {};

// Every integer comparison, negated or not, on each order of its operands:
// the loop's result against the compare handler's.
TEST_F(HotLoop, IntegerComparesMatchTheHandler) {
  const int pairs[][2] = {{-4, 3}, {3, 3}, {7, 3}};
  for (int c = 2; c <= 22; c += 4)
    for (bool negate : {false, true})
      for (const auto& p : pairs) {
        ProgBuilder b;
        b.add(compareCode(c, negate), pbSysint(A), pbConst(p[1]));
        load(b);
        sysint.words[A] = p[0];
        vm.indicators[RESULT] = 2;
        vm.nextLine = 1;
        vm.stop = 0;
        vmInterpret();
        uint8_t inLoop = vm.indicators[RESULT];
        vm.indicators[RESULT] = 2;
        vmCmdCompare();
        EXPECT_EQ(inLoop, vm.indicators[RESULT]) << c << " " << negate << " " << p[0];
        EXPECT_FALSE(errState.pending);
        progUnload();
      }
}

// A count whose limit is the counted word reads the limit after counting; the
// run then goes off the end with the last command's state in place.
TEST_F(HotLoop, CountReadsItsLimitAfterCountingAndLeavesTheLineState) {
  ProgBuilder b;
  b.add(COUNT_UP, pbSysint(A), pbSysint(A));
  load(b);
  sysint.words[A] = 5;
  vm.indicators[IND_COUNTER] = 1;
  vm.nextLine = 1;
  vm.stop = 0;
  vmInterpret();
  EXPECT_EQ(sysint.words[A], 6);
  EXPECT_EQ(vm.indicators[IND_COUNTER], 0);
  EXPECT_EQ(vm.code, COUNT_UP);
  EXPECT_EQ(int32_t(vm.op1.value), A);
  EXPECT_EQ(int32_t(vm.op2.value), A);
  EXPECT_EQ(vm.current, &prog.commands[1]);
  EXPECT_EQ(vm.currentLine, 2);
  EXPECT_EQ(vm.nextLine, 3);
  EXPECT_EQ(vm.stop, 1);
}
}  // namespace

namespace {
// The handlers of the groups the loop runs inline, wrapped: with them in the
// table every line goes through the per-line path.
void wrappedFlow() { vmCmdFlow(); }
void wrappedGroup2() { vmCmdGroup2(); }
void wrappedCompare() { vmCmdCompare(); }

struct RUN_STATE_T {
  std::vector<int32_t> words;
  std::vector<uint8_t> indicators;
  int32_t currentLine, nextLine, errorLine, code, counter;
  uint32_t group;
  int32_t op1, op2;
  bool currentIsLine;
  bool operator==(const RUN_STATE_T&) const = default;
};

RUN_STATE_T runState() {
  RUN_STATE_T s;
  s.words.assign(sysint.words + A, sysint.words + A + 4);
  s.indicators.assign(vm.indicators, vm.indicators + INDICATOR_COUNT);
  s.currentLine = vm.currentLine, s.nextLine = vm.nextLine, s.errorLine = vm.errorLine;
  s.code = vm.code, s.group = vm.group, s.counter = flow.counter;
  s.op1 = vm.op1.value, s.op2 = vm.op2.value;
  s.currentIsLine = vm.current == &prog.commands[vm.currentLine];
  return s;
}

// Loops whose counts, compares and moves pair with the jump after them, with
// the jump's tests on the pair's own result, on another indicator, on two,
// skipped, and reached by a jump of its own: run inline and line by line,
// they leave the same words, indicators and line registers.
TEST_F(HotLoop, PairedLinesLeaveWhatTheHandlersLeave) {
  enum : int16_t { JUMP = 65, COUNT_DOWN = 135, END = 64, MOVEINT = 130 };
  enum : uint8_t { OTHER = 20 };
  struct Case {
    const char* what;
    std::vector<COMMAND_T> lines;
  };
  const Case cases[] = {
      {"count up, jump while the counter is off",
       {ProgBuilder::record(COUNT_UP, pbSysint(A), pbConst(5)),
        ProgBuilder::record(JUMP, pbConst(1), pbNone(), {pbOff(IND_COUNTER)})}},
      {"count down, jump while on, to a line past the end",
       {ProgBuilder::record(COUNT_DOWN, pbSysint(A), pbSysint(B)),
        ProgBuilder::record(JUMP, pbConst(99), pbNone(), {pbOn(IND_COUNTER)}),
        ProgBuilder::record(JUMP, pbConst(1))}},
      {"compare, jump on its result off",
       {ProgBuilder::record(COUNT_UP, pbSysint(A), pbConst(0)),
        ProgBuilder::record(compareCode(14, false), pbSysint(A), pbConst(4)),
        ProgBuilder::record(JUMP, pbConst(1), pbNone(), {pbOff(RESULT)})}},
      {"negated compare, jump on another indicator and the result",
       {ProgBuilder::record(COUNT_UP, pbSysint(A), pbConst(0)),
        ProgBuilder::record(compareCode(18, true), pbSysint(A), pbConst(3)),
        ProgBuilder::record(JUMP, pbConst(1), pbNone(), {pbOn(OTHER), pbOn(RESULT)})}},
      {"compare whose jump is itself a jump target",
       {ProgBuilder::record(JUMP, pbConst(4), pbNone(), {pbOn(OTHER)}),
        ProgBuilder::record(COUNT_UP, pbSysint(A), pbConst(0)),
        ProgBuilder::record(compareCode(2, false), pbSysint(A), pbConst(3)),
        ProgBuilder::record(JUMP, pbConst(2), pbNone(), {pbOn(RESULT)})}},
      {"move, then a jump on the counter",
       {ProgBuilder::record(COUNT_UP, pbSysint(A), pbConst(3)),
        ProgBuilder::record(MOVEINT, pbSysint(A), pbSysint(C)),
        ProgBuilder::record(JUMP, pbConst(1), pbNone(), {pbOff(IND_COUNTER)})}},
      {"a pair on the last line: the jump lies past the program's end",
       {ProgBuilder::record(COUNT_UP, pbSysint(A), pbConst(0))}},
      {"a skipped count before its jump",
       {ProgBuilder::record(COUNT_UP, pbSysint(A), pbConst(2), {pbOn(OTHER)}),
        ProgBuilder::record(COUNT_UP, pbSysint(B), pbConst(2)),
        ProgBuilder::record(JUMP, pbConst(1), pbNone(), {pbOff(IND_COUNTER)}),
        ProgBuilder::record(END)}},
  };
  for (const Case& c : cases)
    for (uint8_t other : {0, 1}) {
      RUN_STATE_T states[2];
      for (int wrapped = 0; wrapped < 2; ++wrapped) {
        vmGroupTable[1] = wrapped ? wrappedFlow : vmCmdFlow;
        vmGroupTable[2] = wrapped ? wrappedGroup2 : vmCmdGroup2;
        vmCompareEntry = wrapped ? wrappedCompare : vmCmdCompare;
        ProgBuilder b;
        for (const COMMAND_T& r : c.lines) b.at(b.add(0), r);
        load(b);
        sysint.words[A] = 0, sysint.words[B] = 2, sysint.words[C] = 7, sysint.words[C + 1] = 0;
        vm.indicators[OTHER] = other;
        vm.indicators[RESULT] = 0;
        vm.indicators[IND_COUNTER] = 0;
        flow.counter = -1;
        vm.nextLine = 1;
        vm.stop = 0;
        vmInterpret();
        EXPECT_FALSE(errState.pending) << c.what;
        states[wrapped] = runState();
        progUnload();
      }
      vmGroupTable[2] = vmCmdGroup2;
      EXPECT_TRUE(states[0] == states[1]) << c.what << " (indicator " << int(other) << ")";
    }
}
}  // namespace
