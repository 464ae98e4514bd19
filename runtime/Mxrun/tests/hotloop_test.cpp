// Jumps, counts and integer compares that the interpreter loop runs inline
// give what their handlers give, and leave the line state as the handlers do.
#include "mxrun_fixture.h"

namespace {
enum : int16_t { COUNT_UP = 131 };
enum : int32_t { A = 200, B = 201, RESULT = 9 };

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
