// Flow, counting and compare commands run through the interpreter loop.
#include <cstring>
#include <string>
#include <vector>

#include "dbstubs.h"
#include "flow.h"
#include "mxrun_fixture.h"
#include "structarr.h"

namespace {
// Small programs are assembled line by line with ProgBuilder, loaded, and run by vmInterpret; the
// tests then read what is left in system integers, indicators and the vm, flow and errState
// globals. Errors reach the tests through the vmErrorDisplay hook, which notes each number in
// shownErrors and clears the error. Some tests set up the globals after loading and call the
// handlers or the dispatch steps directly, to reach states that a plain run would not. Those
// globals outlive a single case, so loops over cases unload the program and preset whatever they
// check.
enum : int16_t {
  END = 64, JUMP = 65, GOSUB = 66, RETURN = 67, RAISE = 71, OPTSET = 74, OPTCLEAR = 75,
  MOVEINT = 130, INC = 131, DEC = 135, SET_RETRY = 1224, GET_RETRY = 1225,
};
// Words the test programs write their results to, well away from the call stack in words 61 to 79.
enum : int32_t { SCRATCH = 200, SCRATCH2 = 201 };

std::vector<int> shownErrors;
// The number has to be read before errClear. Clearing lets a later error in the same run be
// recorded as an entry of its own, so the vector keeps the order in which errors were shown.
void recordDisplay() {
  shownErrors.push_back(errState.number);
  errClear();
}

// Builds a compare command: the compare number in the low six bits, the indicator to set from bit
// 6 up, and 0x2000 for negation. The compare number must stay below 64 or it would spill into the
// indicator. For example, indicator 5 with compare 22 negated gives 0x4000 + 0x2000 + 0x140 + 0x16
// = 0x6156.
int16_t compareCode(int indicator, int c, bool negate = false) {
  return int16_t(0x4000 | (indicator << 6) | c | (negate ? 0x2000 : 0));
}

class Flow : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    shownErrors.clear();
    vmErrorDisplay = recordDisplay;
  }
  // Loads and runs in one go, throwing away whatever the program prints. A failed assertion here
  // leaves only this method; the calling test carries on with its own checks.
  void run(ProgBuilder& b) {
    load(b);
    ASSERT_FALSE(errState.pending) << errState.number;
    testing::internal::CaptureStdout();
    vmInterpret();
    testing::internal::GetCapturedStdout();
  }
};

// Line i calls line i + 1; the last line counts a system integer and ends.
void callChain(ProgBuilder& b, int calls) {
  for (int i = 1; i <= calls; ++i) b.add(GOSUB, pbConst(i + 1));
  b.add(INC, pbSysint(SCRATCH), pbConst(0));
  b.add(END);
}

TEST_F(Flow, EighteenNestedCallsWork) {
  ProgBuilder b;
  callChain(b, 18);
  run(b);
  EXPECT_TRUE(shownErrors.empty());
  EXPECT_EQ(sysint.words[SI_DEPTH], 18);
  EXPECT_EQ(sysint.words[SCRATCH], 1);
  // The call on line d stores the line after it, so stack word d must hold d + 1.
  for (int d = 1; d <= 18; ++d) EXPECT_EQ(sysint.words[SI_DEPTH + d], d + 1) << d;
  EXPECT_EQ(sysint.words[SI_GOSUB_LINE], 18);
}

TEST_F(Flow, NineteenthCallRaises97AndStopsEvenWithATrapLine) {
  ProgBuilder b;
  callChain(b, 19);
  uint32_t trap = b.add(INC, pbSysint(SCRATCH2), pbConst(0));
  b.add(RETURN);
  b.setTrapLine(int32_t(trap));
  load(b);
  // This word follows the last return slot: a nineteenth push would land at 61 + 19 = 80. Its
  // value is taken between load and run, which is why the test does not use run().
  int32_t word80 = sysint.words[SI_MARK_80];
  testing::internal::CaptureStdout();
  vmInterpret();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(shownErrors, (std::vector<int>{ERR_GOSUB_FULL}));
  EXPECT_EQ(vm.stop, 1);
  EXPECT_EQ(sysint.words[SCRATCH], 0) << "the run stopped at the call";
  EXPECT_EQ(sysint.words[SCRATCH2], 0) << "the trap subroutine never ran";
  EXPECT_EQ(sysint.words[SI_DEPTH], FLOW_GOSUB_LIMIT);
  EXPECT_EQ(sysint.words[SI_MARK_80], word80);
}

TEST_F(Flow, ReturnContinuesAfterTheCallOrAtItsLineOperand) {
  struct Case {
    int32_t operand;          // return line operand; 0: back after the call
    int32_t expectedScratch;  // lines 2 and 4 add 1 and 10
  };
  const Case cases[] = {{0, 1}, {4, 10}};
  for (const Case& c : cases) {
    ProgBuilder b;
    b.add(GOSUB, pbConst(6));                                    // 1
    b.add(MOVEINT, pbConst(1), pbSysint(SCRATCH));               // 2
    b.add(END);                                                  // 3
    b.add(MOVEINT, pbConst(10), pbSysint(SCRATCH));              // 4
    b.add(END);                                                  // 5
    b.add(RETURN, c.operand ? pbConst(c.operand) : pbNone());    // 6
    // The fixture is set up once per test, so the program of the previous case is still loaded
    // here.
    progUnload();
    run(b);
    EXPECT_EQ(sysint.words[SCRATCH], c.expectedScratch) << c.operand;
    EXPECT_EQ(sysint.words[SI_DEPTH], 0) << "one level popped either way";
  }
}

TEST_F(Flow, StackWordsOutside61To79AreNeverTouched) {
  // Whatever the depth word holds, a call and a return stay in 61..79.
  const int32_t depths[] = {-7, 0, 18, 19, 25, 100000, INT32_MIN};
  ProgBuilder b;
  b.add(END);
  load(b);
  for (int32_t d : depths) {
    // A distinct value in each word makes a stray write visible and shows which word it hit. The
    // fill covers the depth word too, so the depth has to be set after it.
    for (uint32_t i = 40; i < 100; ++i) sysint.words[i] = int32_t(1000 + i);
    sysint.words[SI_DEPTH] = d;
    vm.currentLine = 5;
    vm.nextLine = 6;
    vmGosub(9);
    // A call at a full stack leaves an error pending; it is dropped so that the returns start
    // without one.
    errClear();
    vm.op1 = pbNone();
    vmReturn();
    vmReturn();  // one more than was pushed
    for (uint32_t i = 40; i < 100; ++i)
      if (i < SI_DEPTH || i > uint32_t(FLOW_RETURN_LAST))
        EXPECT_EQ(sysint.words[i], int32_t(1000 + i)) << "depth " << d << " word " << i;
    // Even a wild starting depth such as INT32_MIN must end up inside the valid range.
    EXPECT_GE(sysint.words[SI_DEPTH], 0);
    EXPECT_LE(sysint.words[SI_DEPTH], FLOW_GOSUB_LIMIT);
  }
}

// INC sets the indicator when the new value is above the limit, DEC when it is below; reaching the
// limit exactly leaves it off. With limit 10, INC from 9 gives 10 and off, from 10 gives 11 and
// on. Counting up from INT32_MAX wraps to INT32_MIN, which is below the limit 0, so the indicator
// stays off.
TEST_F(Flow, CountingSetsIndicator122PastTheLimit) {
  struct Case {
    int16_t code;
    int32_t start, limit, value;
    uint8_t indicator;
  };
  const Case cases[] = {
      {INC, 9, 10, 10, 0}, {INC, 10, 10, 11, 1}, {DEC, 11, 10, 10, 0}, {DEC, 10, 10, 9, 1},
      {INC, -1, -5, 0, 1}, {INC, INT32_MAX, 0, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    ProgBuilder b;
    b.add(c.code, pbSysint(SCRATCH), pbConst(c.limit));
    progUnload();
    load(b);
    sysint.words[SCRATCH] = c.start;
    vmInterpret();
    EXPECT_EQ(sysint.words[SCRATCH], c.value) << c.start;
    EXPECT_EQ(flow.counter, c.value);
    EXPECT_EQ(vm.indicators[IND_COUNTER], c.indicator) << c.code << " from " << c.start;
  }
}

TEST_F(Flow, CountingASystemIntegerOutsideTheBlockIsAnError) {
  ProgBuilder b;
  // The index lies far beyond the system integers, so the count has to be refused before the word
  // is touched.
  b.add(INC, pbOperand(PB_CLASS_SYSINT, 0x7FFFFFF, PB_INTEGER), pbConst(0));
  run(b);
  EXPECT_EQ(shownErrors, (std::vector<int>{ERR_FLOW_BAD_IMAGE}));
}

TEST_F(Flow, LoopWithACounterAndAnIndicatorTest) {
  ProgBuilder b;
  b.add(INC, pbSysint(SCRATCH), pbConst(4));             // 1
  // Jumps back while the indicator is off. Counts 1 to 4 do not pass the limit 4; the fifth does,
  // the jump is skipped and the counter stays at 5.
  b.add(JUMP, pbConst(1), pbNone(), {pbOff(IND_COUNTER)}); // 2
  b.add(END);                                            // 3
  run(b);
  EXPECT_EQ(sysint.words[SCRATCH], 5);
}

// For the pattern compares, a is the pattern and b the text; for compare 48, a is the text looked
// for inside b.
struct CompareCase {
  int c;
  std::string a, b;
  bool expected;
};

// In the pattern cases * stands for any run of characters, even an empty one, and ? for exactly
// one; the whole text must match, so "ABC" does not match "ABCD". An empty search text is not
// found by 48, and the trailing blank in "A " does not make it differ from "A" under 8.
TEST_F(Flow, CompareCodesOnTexts) {
  const CompareCase cases[] = {
      {49, "AB*", "ABCD", true},  {49, "AB*", "AB", true},   {49, "AB*", "AXCD", false},
      {49, "AB*", "A", false},    {49, "A?C", "ABC", true},  {55, "A?C", "AXC", true},
      {49, "A?C", "ABD", false},  {49, "ABC", "ABC", true},  {49, "ABC", "ABCD", false},
      {49, "*", "anything", true},
      {48, "BC", "ABCD", true},   {48, "XY", "ABCD", false}, {48, "", "ABCD", false},
      {48, "ABCDE", "ABCD", false},
      {0, "A", "B", true},        {8, "A", "A ", true},      {16, "B", "A", true},
      {20, "A", "A", false},      {24, "A", "A", false},
  };
  for (const CompareCase& c : cases) {
    ProgBuilder b;
    uint32_t a = b.addString(40, c.a);
    uint32_t t = b.addString(40, c.b);
    b.add(compareCode(7, c.c), pbData(a, PB_STRING), pbData(t, PB_STRING));
    progUnload();
    load(b);
    // Starts from the opposite answer, so a compare that sets nothing fails the test.
    vm.indicators[7] = !c.expected;
    vmInterpret();
    EXPECT_EQ(vm.indicators[7], c.expected ? 1 : 0) << c.c << " '" << c.a << "' '" << c.b << "'";
  }
}

TEST_F(Flow, CompareCodesOnNumbersAndIndicators) {
  struct Case {
    int16_t code;
    OPERAND_T a, b;
    uint8_t indicator;
    bool expected;
  };
  ProgBuilder b;
  uint32_t r1 = b.addReal(1.5), r2 = b.addReal(2.5);
  OPERAND_T tests{};  // indicator test bytes packed into an operand: 5 on
  reinterpret_cast<uint8_t*>(&tests)[5] = 5;
  OPERAND_T testOff{};
  reinterpret_cast<uint8_t*>(&testOff)[5] = 6;
  const Case cases[] = {
      {compareCode(5, 10), pbConst(3), pbConst(3), 5, true},        // equal integers
      {compareCode(5, 22, true), pbConst(3), pbConst(3), 5, true},  // not equal, negated
      {compareCode(5, 22), pbConst(3), pbConst(3), 5, false},
      {compareCode(9, 2), pbConst(-4), pbConst(3), 9, true},        // less
      {compareCode(9, 6), pbConst(3), pbConst(3), 9, true},         // less or equal
      {compareCode(9, 14), pbConst(2), pbConst(3), 9, false},       // greater or equal
      {compareCode(9, 3), pbData(r1, PB_REAL), pbData(r2, PB_REAL), 9, true},
      {compareCode(9, 19), pbData(r1, PB_REAL), pbData(r2, PB_REAL), 9, false},
      {compareCode(9, 37), tests, testOff, 9, false},  // 5 on AND 6 on
      {compareCode(9, 36), tests, testOff, 9, true},   // 5 on OR 6 on
      {compareCode(9, 40), pbConst(1), pbNone(), 9, false},
  };
  // All cases share one program: case i is line i + 1, which the loop selects through nextLine.
  for (const Case& c : cases) b.add(c.code, c.a, c.b);
  load(b);
  vm.indicators[5] = 1;
  for (size_t i = 0; i < std::size(cases); ++i) {
    vm.nextLine = int32_t(i + 1);
    vm.indicators[cases[i].indicator] = !cases[i].expected;
    // The first three cases write indicator 5, while the AND and OR cases read it as on, so it is
    // restored unless it is the one under test.
    if (cases[i].indicator != 5) vm.indicators[5] = 1;
    vm.stop = 0;
    vmStepLine();
    vmLoadCommandOperands();
    vm.group = 0x3FF;
    vmDispatch();
    EXPECT_FALSE(errState.pending) << i;
    errClear();
    EXPECT_EQ(vm.indicators[cases[i].indicator], cases[i].expected ? 1 : 0) << "case " << i;
  }
}

TEST_F(Flow, FileWithoutACurrentRecord) {
  for (bool negate : {false, true}) {
    ProgBuilder b;
    b.add(compareCode(9, 41, negate), pbConst(1));
    progUnload();
    load(b);
    // The plain compare must answer 0 and the negated one 1; the preset is the reverse of each.
    vm.indicators[9] = !negate;
    vmInterpret();
    errClear();  // the file is not open: the database layer says so
    EXPECT_EQ(vm.indicators[9], negate ? 1 : 0);
  }
}

TEST_F(Flow, EndChainAndNestedRunInsideATransaction) {
  // The chain and the nested run are refused; the end that follows rolls back.
  struct Case {
    int16_t code;
    std::vector<int> errors;
  };
  const Case cases[] = {{END, {ERR_FLOW_END_IN_TRANSACTION}},
                        {69, {ERR_FLOW_CHAIN_IN_TRANSACTION, ERR_FLOW_END_IN_TRANSACTION}},
                        {73, {ERR_FLOW_CHAIN_IN_TRANSACTION, ERR_FLOW_END_IN_TRANSACTION}}};
  for (const Case& c : cases) {
    ProgBuilder b;
    uint32_t name = b.addString(20, "other.exe");
    b.add(c.code, pbData(name, PB_STRING), pbConst(0));
    // Reached only when the command before it was refused. That is why the cases for 69 and 73
    // expect two errors and the END case one.
    b.add(END);
    progUnload();
    shownErrors.clear();
    load(b);
    Begin_Transaction();
    ASSERT_EQ(txNestingCount(), 1);
    // A nonzero mode, so that the clearing done by the end of the run can be seen.
    vm.runMode = 7;
    testing::internal::CaptureStdout();
    vmInterpret();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(shownErrors, c.errors) << c.code;
    EXPECT_EQ(txNestingCount(), 0) << c.code;
    EXPECT_EQ(vm.code, END) << "no chain was made";
    EXPECT_EQ(vm.runMode, 0u) << "the end of the outermost run clears the run mode";
    // If a case fails to roll back, this keeps its transaction from raising the nesting count of
    // the next case.
    Abort_Transaction();
  }
}

// Command 136 gets the array and the offset of a word list in the argument-list area. A good list
// replaces the descriptor: {2, TYPE_INTEGER, 3, 4} gives two dimensions, the last of size 4. A
// refused list must leave the initial one-dimensional descriptor in place, hence dims 1 in the
// error cases.
TEST_F(Flow, ArrayVariableGetsANewDescriptor) {
  struct Case {
    std::vector<int32_t> list;   // dimensions, element type, [struct id,] sizes
    int expectedError;
    uint32_t dims;
  };
  const Case cases[] = {
      {{2, TYPE_INTEGER, 3, 4}, 0, 2},
      {{1, TYPE_STRING, 0}, 0, 1},
      {{3, TYPE_INTEGER, 1, 2}, ERR_FLOW_BAD_IMAGE, 1},     // a size past the argument-list area
      {{100, TYPE_INTEGER}, ERR_FLOW_BAD_IMAGE, 1},         // more dimensions than an array has
  };
  for (const Case& c : cases) {
    ProgBuilder b;
    const uint32_t initial[5] = {TYPE_INTEGER, 0xFFFFFFFFu, 0, 1, 5};
    uint32_t desc = b.addBytes(initial, sizeof initial);
    uint32_t var = b.addArray(desc);
    uint32_t list = b.addArgWords(c.list);
    b.add(136, pbData(var, PB_ARRAY), pbConst(int32_t(list)));
    b.add(END);
    progUnload();
    shownErrors.clear();
    run(b);
    EXPECT_EQ(shownErrors, c.expectedError ? std::vector<int>{c.expectedError} : std::vector<int>{});
    ELEMENT_ACCESSOR_T acc{};
    ASSERT_EQ(arrBindOperand(&acc, OPERAND_DATA, int32_t(var), desc, 0), 1);
    ARRAY_VALUE_T* value = static_cast<ARRAY_VALUE_T*>(acc.record);
    ASSERT_NE(value->descriptor, nullptr);
    EXPECT_EQ(arrDimCount(value->descriptor), c.dims) << c.list.size();
    if (!c.expectedError) {
      EXPECT_EQ(arrElemType(value->descriptor), c.list[1]);
      EXPECT_EQ(arrDim(value->descriptor, c.dims - 1), uint32_t(c.list.back()));
    }
    elemArrayRelease(value);  // the data area does not release its values
  }
}

TEST_F(Flow, RetryLimitKeepsItsLowEightBits) {
  ProgBuilder b;
  b.add(SET_RETRY, pbConst(300));
  b.add(GET_RETRY, pbSysint(SCRATCH));
  b.add(END);
  run(b);
  // 300 is 256 + 44, so the low eight bits leave 44.
  EXPECT_EQ(flow.retryLimit, 44);
  EXPECT_EQ(sysint.words[SCRATCH], 44);
  // The limit is a global that this test changed; it goes back to its load value for the tests
  // that follow.
  flow.retryLimit = FLOW_RETRY_LIMIT_AT_LOAD;
}

TEST_F(Flow, RaisedErrorReplacesThePendingOneAndOptionBitsToggle) {
  ProgBuilder b;
  uint32_t text = b.addString(20, "detail");
  // The bit number is taken modulo 32: 33 - 32 = 1.
  b.add(OPTSET, pbConst(33));                             // bit 1
  b.add(OPTCLEAR, pbConst(10));
  b.add(RAISE, pbConst(4321), pbData(text, PB_STRING));
  b.add(END);
  load(b);
  testing::internal::CaptureStdout();
  // Static because the display hook takes a lambda without captures, which cannot reach an
  // ordinary local.
  static std::string extra;
  vmErrorDisplay = [] {
    // Copied first, since recordDisplay clears the error.
    extra = errState.extra;
    recordDisplay();
  };
  vmInterpret();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(shownErrors, (std::vector<int>{4321}));
  EXPECT_EQ(extra, "detail");
  EXPECT_NE(vm.formOptions & 2u, 0u);
  EXPECT_EQ(vm.formOptions & (1u << 10), 0u);
}
}  // namespace
