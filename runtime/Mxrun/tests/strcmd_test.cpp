// String commands: positions and lengths in system integers 12 and 13.
#include <string>
#include <vector>

#include "cmd_fixture.h"
#include "mxerror.h"
#include "seqdev.h"
#include "valhooks.h"

namespace {
enum : int32_t {
  PAD = 576, LEFT = 577, RIGHT = 578, APPEND = 579, FIND = 580, MID = 581, LENGTH = 582,
  CODE = 583, CHAR = 584, UPPER = 585, TOKEN = 586, TRIM = 587, INSERT = 588, REMOVE = 589,
  SET_SIZE = 590, GET_SIZE = 591,
};
enum : int32_t { OUT = 200 };

// Gives each test two string variables of 120 characters, which serve as operands 1 and 2 of the
// string commands.
class StringCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ProgBuilder b;
    a_ = b.addString(120);
    z_ = b.addString(120);
    load(b);
  }
  // Runs `code` on texts a (operand 1) and z (operand 2) with 12 and 13 set.
  void run(int32_t code, const std::string& a, const std::string& z = "", int32_t s12 = 0, int32_t s13 = 0) {
    setText(a_, a);
    setText(z_, z);
    sysint.words[SI_RESULT] = s12;
    sysint.words[SI_ARGUMENT] = s13;
    exec(vmCmdString, code, str(a_), str(z_));
  }
  uint32_t a_ = 0, z_ = 0;
};

// Each row lists both texts before and after, so a command that writes the wrong operand fails
// too. APPEND and INSERT change operand 1; the other codes here write operand 2.
TEST_F(StringCommands, TextsCutAndPadded) {
  struct Case { int32_t code; std::string a, z; int32_t s12, s13; std::string op1, op2; };
  // Positions count from 1: MID with 2 and 3 takes bcd out of abcdef, and position 0 gives an
  // empty text. Lengths beyond the text are cut to it, a negative PAD length empties the result,
  // and INSERT puts the text in front for 0 and at the end for 99.
  const std::vector<Case> cases = {
      {PAD, "ab", "", 5, 0, "ab", "ab   "},
      {PAD, "ab", "", 1, 0, "ab", "a"},
      {PAD, "ab", "", -3, 0, "ab", ""},
      {LEFT, "abcdef", "", 3, 0, "abcdef", "abc"},
      {LEFT, "ab", "", 5, 0, "ab", "ab"},
      {RIGHT, "abcdef", "", 0, 2, "abcdef", "ef"},
      {RIGHT, "ab", "", 0, 9, "ab", "ab"},
      {APPEND, "ab", "cd", 0, 0, "abcd", "cd"},
      {MID, "abcdef", "", 0, 4, "abcdef", ""},
      {MID, "abcdef", "", 2, 3, "abcdef", "bcd"},
      {MID, "abcdef", "", 5, 9, "abcdef", "ef"},
      {MID, "abc", "", 4, 1, "abc", ""},
      {UPPER, "abZ1", "", 0, 0, "abZ1", "ABZ1"},
      {TRIM, "  a b \t", "", 0, 0, "  a b \t", "a b"},
      {INSERT, "abc", "XY", 0, 0, "XYabc", "XY"},
      {INSERT, "abc", "XY", 2, 0, "aXYbc", "XY"},
      {INSERT, "abc", "XY", 99, 0, "abcXY", "XY"},
      {CHAR, "65", "", 0, 0, "65", "A"},
  };
  for (const Case& c : cases) {
    errClear();
    run(c.code, c.a, c.z, c.s12, c.s13);
    EXPECT_FALSE(errState.pending) << c.code;
    EXPECT_EQ(text(a_), c.op1) << c.code << " " << c.a;
    EXPECT_EQ(text(z_), c.op2) << c.code << " " << c.a;
  }
}

TEST_F(StringCommands, FindSetsPositionRestAndIndicator) {
  struct Case { std::string needle; int32_t pos, rest; uint8_t failed; };
  // The needle is operand 1 and the searched text operand 2. The rest is length minus position
  // plus 1: bc is found at 2 in the five characters, so 5 - 2 + 1 = 4, and a miss gives 5 - 0 + 1
  // = 6. An empty needle counts as a miss.
  for (const Case& c : std::vector<Case>{{"bc", 2, 4, 0}, {"x", 0, 6, 1}, {"", 0, 6, 1}}) {
    run(FIND, c.needle, "abcbc");
    EXPECT_EQ(sysint.words[SI_RESULT], c.pos) << c.needle;
    EXPECT_EQ(sysint.words[SI_ARGUMENT], c.rest) << c.needle;
    EXPECT_EQ(vm.indicators[IND_FIND_FAILED], c.failed) << c.needle;
  }
}

TEST_F(StringCommands, RemoveThenInsertPutsTheNewTextInPlace) {
  run(REMOVE, "abcb", "b");
  EXPECT_EQ(text(a_), "acb");
  EXPECT_EQ(sysint.words[SI_RESULT], 2);
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 0);
  setText(z_, "XY");
  // Calls exec directly because run would reset SI_RESULT. The 2 left by REMOVE is the insert
  // position, so XY lands where the b was.
  exec(vmCmdString, INSERT, str(a_), str(z_));
  EXPECT_EQ(text(a_), "aXYcb");

  // SI_RESULT starts at 7, so the 0 below must come from the command.
  run(REMOVE, "abcb", "", 7);
  EXPECT_EQ(text(a_), "abcb");
  EXPECT_EQ(sysint.words[SI_RESULT], 0);
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1);
}

TEST_F(StringCommands, LengthAndCodeAreIntegers) {
  setText(a_, "hello");
  exec(vmCmdString, LENGTH, str(a_), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 5);
  // The code is the unsigned byte value: 0xE9 is 233, where a sign-extended char would give -23.
  setText(a_, "\xE9x");
  exec(vmCmdString, CODE, str(a_), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 0xE9);
  setText(a_, "");
  exec(vmCmdString, CODE, str(a_), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 0);
}

TEST_F(StringCommands, TokensKeepCommasInsideQuotes) {
  // Both the comma and the space separate tokens, and the quotes are dropped from the result. Each
  // call goes on where the last one stopped; the fourth finds nothing left and gives an empty
  // text.
  vmSetArguments("a,\"b,c\" d");
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) {
    exec(vmCmdString, TOKEN, str(a_));
    got.push_back(text(a_));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b,c", "d", ""}));
}

TEST_F(StringCommands, MaximumStringLength) {
  // A size of 100 is refused with 4126 and the old capacity stays in force, while 1000 is
  // accepted.
  exec(vmCmdString, SET_SIZE, pbConst(100));
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, 4126);
  EXPECT_EQ(valReg.maxLength, VAL_STRING_CAPACITY);
  errClear();
  exec(vmCmdString, SET_SIZE, pbConst(1000));
  EXPECT_FALSE(errState.pending);
  exec(vmCmdString, GET_SIZE, pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 1000);
  run(PAD, "ab", "", 5000);
  EXPECT_EQ(text(z_).size(), 120u) << "cut to the variable, the pad to 1000";
}
}  // namespace

namespace {
TEST_F(RuntimeTest, SystemValuesByCategoryAndItem) {
  // Sets bit 15, puts the category at bit 12 and the item in the low bits: category 4 with item 4
  // gives 0xC004.
  auto code = [](int category, int item) { return int32_t(0x8000 | (category << 12) | item); };
  struct Case { int32_t code; int32_t value; bool error; };
  // A refused code also answers 0, so only the error tells it from a valid 0 such as category 2,
  // item 1.
  const std::vector<Case> cases = {
      {code(4, 4), int32_t(valReg.maxLength), false},
      {code(3, 4), int32_t(valReg.maxLength), false},
      {code(2, 5), seqChannels.lastSelectedInput, false},
      {code(4, 6), seqChannels.currentOutput, false},
      {code(3, 6), seqChannels.currentOutput, false},
      {code(2, 1), 0, false},
      {code(6, 0), 0, true},
      {code(4, 8), 0, true},
      {code(3, 0), 0, true},
  };
  for (const Case& c : cases) {
    errClear();
    EXPECT_EQ(vmSystemValue(c.code), c.value) << std::hex << c.code;
    EXPECT_EQ(errState.pending != 0, c.error) << std::hex << c.code;
    if (c.error) {
      EXPECT_EQ(errState.number, 4156);
    }
  }
  errClear();
}
}  // namespace
