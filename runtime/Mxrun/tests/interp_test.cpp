/*
 * Runs small built programs through the interpreter loop with recording stubs in place of the real
 * handlers, so a test reads off which lines ran and which handler was entered. The fixtures
 * install the stubs before a program is loaded; a test's action then runs inside the group-1
 * handler and changes the interpreter's state in the middle of a line, as a command would. The
 * stubs are plain function pointers and cannot capture, so results go to file-level records that
 * each set-up resets. The chain tests instead start programs from files through the full run
 * entry.
 */
#include <string>
#include <vector>

#include "console.h"
#include "dbstubs.h"
#include "mxrun_fixture.h"

namespace {
enum : int16_t { CODE_RECORD = 64 };  // group 1: the test's recording handler

struct LoopRecord {
  std::vector<int32_t> lines;   // lines whose group-1 command ran
  std::vector<std::string> entries;
  void (*action)() = nullptr;
};
LoopRecord rec;

// The line is noted before the action runs, so it is on record even when the action posts an error
// or changes where the run goes next.
void recordGroup() {
  rec.lines.push_back(vm.currentLine);
  rec.entries.push_back("group1");
  if (rec.action) rec.action();
}

class Loop : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    rec = LoopRecord();
    vmGroupTable[1] = recordGroup;
    vmWindowFieldEntry = [] { rec.entries.push_back("window"); };
    vmCompareEntry = [] { rec.entries.push_back("compare"); };
  }
  // For programs that must load without an error. A failed ASSERT returns from this helper only:
  // the interpreter is not started, but the calling test goes on to its own checks.
  void run(ProgBuilder& b) {
    load(b);
    ASSERT_FALSE(errState.pending) << errState.number;
    vmInterpret();
  }
};

TEST_F(Loop, IndicatorTests) {
  struct TestCase {
    std::vector<uint8_t> tests;
    bool runs;
  };
  // Indicator 5 is on, 6 is off.
  const TestCase cases[] = {
      {{}, true},
      {{0, 0x06, 0x05}, true},  // a first byte of 0 ends the tests
      {{0x85}, false},
      {{0x86}, true},           // bit 7: the indicator must be off
      {{0x05}, true},
      {{0x06}, false},
      {{0x05, 0x86, 0x06}, false},
      {{0x05, 0x86, 0}, true},
  };
  ProgBuilder b;
  // One command per case makes case i line i + 1, so the recorded lines name the cases that ran.
  // All tests of a command must hold: {0x05, 0x86, 0x06} passes on 5 and on 6 being off, then
  // fails on 6 being on, and its line is missing.
  for (const TestCase& c : cases) b.add(CODE_RECORD, pbNone(), pbNone(), c.tests);
  load(b);
  vm.indicators[5] = 1;
  vmInterpret();
  std::vector<int32_t> expected;
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].runs) expected.push_back(static_cast<int32_t>(i + 1));
  EXPECT_EQ(rec.lines, expected);
  EXPECT_EQ(vm.stop, 1);
  EXPECT_FALSE(errState.pending);
}

// The three tests lie in bytes 5, 0 and 2 of the operand, not side by side. With byte 2 zeroed
// there is no third test, and the AND of the other two holds.
TEST_F(Loop, TestsPackedIntoAnOperand) {
  vm.indicators[5] = 1;
  OPERAND_T op{};
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&op);
  bytes[5] = 0x05;
  bytes[0] = 0x86;
  bytes[2] = 0x06;
  EXPECT_EQ(vmTestIndicators3(&op, 1), 0);  // AND: the third test fails
  EXPECT_EQ(vmTestIndicators3(&op, 0), 1);  // OR: the first test passes
  bytes[2] = 0;
  EXPECT_EQ(vmTestIndicators3(&op, 1), 1);
}

TEST_F(Loop, DispatchByCode) {
  struct CodeCase {
    int16_t code;
    const char* entry;
  };
  const CodeCase cases[] = {
      {0, ""},
      {960, ""},                                       // group 15
      {64, "group1"},
      {127, "group1"},
      {static_cast<int16_t>(0x8000 | 64), "window"},   // negative: window field
      {static_cast<int16_t>(0xC000), "window"},        // bit 15 before bit 14
      {static_cast<int16_t>(0x4000 | (5 << 6)), "compare"},
      {23 * 64, ""},                                   // no handler, no flag bit
  };
  for (const CodeCase& c : cases) {
    rec.entries.clear();
    vm.code = c.code;
    // vmDispatch is called without the loop, so the group has to be set here. The mask keeps ten
    // bits, flag bits included: 0x8000 | 64 gives 513 and 23 * 64 gives 23.
    vm.group = (static_cast<uint32_t>(vm.code) >> 6) & 0x3FF;
    vmDispatch();
    EXPECT_EQ(rec.entries.empty() ? "" : rec.entries[0], std::string(c.entry)) << c.code;
  }
}

TEST_F(Loop, TraceWritesTheLineNumber) {
  ProgBuilder b;
  b.add(0);
  b.add(0);
  load(b);
  vm.trace = 1;
  termUseVscreen();
  vmInterpret();
  EXPECT_STREQ(vscreenTranscript(), "[1][2]");
}

TEST_F(Loop, LineOutsideTheProgramStopsWithoutAnError) {
  ProgBuilder b;
  b.add(CODE_RECORD);
  // The handler itself sends the run to a negative line; the loop has to notice this before it
  // uses the number as an index into the commands.
  rec.action = [] { vm.nextLine = -3; };
  run(b);
  EXPECT_EQ(rec.lines, (std::vector<int32_t>{1}));
  EXPECT_EQ(vm.stop, 1);
  EXPECT_FALSE(errState.pending);
}

// The error path: the trap subroutine, the display and the stop rules.
struct Shown {
  std::vector<int> numbers;
};
Shown shown;
// Stands in for the error display. It clears the error after noting its number, so none is pending
// when control returns to the loop.
void recordDisplay() {
  shown.numbers.push_back(errState.number);
  errClear();
}

class ErrorPath : public Loop {
 protected:
  void SetUp() override {
    Loop::SetUp();
    shown = Shown();
    vmErrorDisplay = recordDisplay;
  }
};

TEST_F(ErrorPath, TrapSubroutineTakesTheError) {
  ProgBuilder b;
  b.add(CODE_RECORD);           // 1: posts error 25
  b.add(0);                     // 2: skipped by the jump to the trap
  b.add(CODE_RECORD);           // 3: the trap subroutine posts 41 while it runs
  b.setTrapLine(3);
  static int32_t seen[2];
  rec.action = [] {
    if (vm.currentLine == 3) {
      seen[0] = sysint.words[SI_ERROR_NUMBER];
      seen[1] = sysint.words[SI_ERROR_LINE];
    }
    error(vm.currentLine == 1 ? 25 : 41);
  };
  run(b);
  EXPECT_EQ(rec.lines, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(seen[0], 25);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(sysint.words[SI_DEPTH], 1);
  EXPECT_EQ(sysint.words[SI_DEPTH + 1], 2);  // return line
  EXPECT_EQ(vm.trapDepth, 1);
  EXPECT_EQ(shown.numbers, (std::vector<int>{41}));  // not trapped again
  EXPECT_EQ(vm.indicators[IND_ERROR], 1);
}

TEST_F(ErrorPath, WithoutTrapTheErrorIsShownAndTheRunGoesOn) {
  ProgBuilder b;
  b.add(CODE_RECORD);
  b.add(CODE_RECORD);
  rec.action = [] { if (vm.currentLine == 1) error(25); };
  run(b);
  EXPECT_EQ(rec.lines, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(shown.numbers, (std::vector<int>{25}));
  EXPECT_EQ(vm.fatalReported, 0);
}

TEST_F(ErrorPath, FatalErrorStopsTheRunAndTheChain) {
  ProgBuilder b;
  b.add(CODE_RECORD);
  b.add(CODE_RECORD);
  b.setTrapLine(2);
  rec.action = [] { error(10); sysint.words[SI_CHAIN] = 4; };
  testing::internal::CaptureStdout();
  run(b);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rec.lines, (std::vector<int32_t>{1}));
  EXPECT_EQ(shown.numbers, (std::vector<int>{10}));
  EXPECT_EQ(vm.fatalReported, 1);
  EXPECT_EQ(vm.stop, 1);
}

TEST_F(ErrorPath, SubroutineStackFullStopsEvenWithATrap) {
  ProgBuilder b;
  b.add(CODE_RECORD);
  b.add(CODE_RECORD);
  b.setTrapLine(2);
  rec.action = [] { sysint.words[SI_DEPTH] = 18; error(25); };
  testing::internal::CaptureStdout();
  run(b);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rec.lines, (std::vector<int32_t>{1}));
  EXPECT_EQ(shown.numbers, (std::vector<int>{97}));
  EXPECT_EQ(sysint.words[SI_CHAIN], -1);
}

TEST_F(ErrorPath, RollbackOnErrorBeforeTheTrap) {
  ProgBuilder b;
  b.add(CODE_RECORD);
  rec.action = [] { error(25); };
  for (int32_t onError : {0, 1}) {
    Set_Attribute(0, 0, 0, MX_TRANABORT_ONERROR, onError);
    progUnload();
    Begin_Transaction();
    run(b);
    EXPECT_EQ(txNestingCount(), onError ? 0 : 1) << onError;
    EXPECT_EQ(Get_Attribute(0, 0, 0, MX_TRANSACTION_ABORT), onError) << onError;
    Abort_Transaction();
  }
  // The attribute outlives a program, as the passes above rely on, so it is put back to 0 here.
  Set_Attribute(0, 0, 0, MX_TRANABORT_ONERROR, 0);
}

using Globals = RuntimeTest;

TEST_F(Globals, PushAndPopRestoreTheInterpreterState) {
  ProgBuilder b;
  b.setText("SAVED,x");
  b.add(0);
  load(b);
  vm.nextLine = 7;
  vm.currentLine = 6;
  vm.indicators[12] = 1;
  sysint.words[300] = 42;
  void* g = vmPushGlobals();
  ASSERT_NE(g, nullptr);
  prog.header.bytes[0] = 'X';
  vm.nextLine = 1;
  vm.currentLine = 99;
  vm.indicators[12] = 0;
  // Indicator 13 and word 5 were 0 at the push. Changing them too shows that the pop also brings
  // back zeros, not just the values set above.
  vm.indicators[13] = 1;
  sysint.words[300] = 0;
  sysint.words[5] = 8;
  EXPECT_EQ(vmPopGlobals(g), 1);
  EXPECT_EQ(prog.header.bytes[0], 'S');
  EXPECT_EQ(vm.nextLine, 7);
  EXPECT_EQ(vm.currentLine, 6);
  EXPECT_EQ(vm.indicators[12], 1);
  EXPECT_EQ(vm.indicators[13], 0);
  EXPECT_EQ(sysint.words[300], 42);
  EXPECT_EQ(sysint.words[5], 0);
}

// The chain: programs read from files, driven by the recording handler.
struct ChainState {
  std::vector<std::string> names;   // program run by each pass
  std::string next;                 // the program to chain to
  int mode = 0;                     // 1 chain command, 2 system integer 127
};
ChainState chain;

// The first pass names the next program and asks for a chain in the way the mode selects; mode 0
// asks for none. A later pass, or one with no next program, writes -1 so that the chain ends.
void chainGroup() {
  chain.names.push_back(prog.name);
  if (chain.names.size() > 1 || chain.next.empty()) {
    sysint.words[SI_CHAIN] = -1;
    return;
  }
  vmSetArguments(chain.next.c_str());
  if (chain.mode == 1) {
    // 69 is still a group-1 code (69 >> 6 is 1). Together with the stop flag it leaves the state
    // that a chain command would.
    vm.code = 69;
    vm.stop = 1;
  } else if (chain.mode == 2) {
    sysint.words[SI_CHAIN] = 1;
  }
}

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    platMessageSetEcho(false);
    // This fixture does not derive from RuntimeTest, so it saves the table slot and restores it
    // itself.
    saved_ = vmGroupTable[1];
    vmGroupTable[1] = chainGroup;
    sysSetTypesLibraryDir((tsBuildDir() + "/lib").c_str());   // this test program is the runtime; Typegard is the build's
    chain = ChainState();
    ProgBuilder b;
    b.add(CODE_RECORD);
    // Both files hold the same bytes; only the name in prog.name tells which of them ran.
    first_ = dir_.file("first.exe", b.peFile());
    second_ = dir_.file("second.exe", b.peFile());
  }
  void TearDown() override { vmGroupTable[1] = saved_; }
  TempDir dir_;
  std::string first_, second_;
  VM_GROUP_HANDLER_T saved_;
};

TEST_F(Chain, RepeatsWhileAChainIsPending) {
  struct ChainCase {
    int mode;
    size_t runs;
  };
  for (ChainCase c : {ChainCase{0, 1}, ChainCase{1, 2}, ChainCase{2, 2}}) {
    chain = ChainState();
    chain.next = second_;
    chain.mode = c.mode;
    platSetCommandLine(first_.c_str());
    EXPECT_EQ(MorvexRunProgramEx(nullptr), 0) << c.mode;
    // Has to be an ASSERT: the lines below index names by position.
    ASSERT_EQ(chain.names.size(), c.runs) << c.mode;
    EXPECT_EQ(chain.names[0], first_);
    if (c.runs > 1) {
      EXPECT_EQ(chain.names[1], second_);
    }
  }
}
}  // namespace
