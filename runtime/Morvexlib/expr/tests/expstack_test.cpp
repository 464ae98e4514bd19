// The string discipline and the push and pop entries.
#include <cstring>

#include "exptestenv.h"

namespace {

TEST_F(ExprTest, SpillSizes) {
  const uint32_t padded[17] = {0, 2, 2, 8, 8, 10, 10, 8, 8, 10, 10, 16, 16, 18, 18, 16, 16};
  for (uint32_t n = 0; n <= 16; ++n) {
    EXPECT_EQ(expSpillSize(n), padded[n]) << n;
    // Two strings pushed in a row: the first is spilled with its padded length.
    expEngine.floor = expEngine.top = 0;
    expEngine.liveStrings = 0;
    setText(std::string(n, 'q').c_str());
    expPushString();
    EXPECT_EQ(expEngine.top, 0u);
    expPushString();
    EXPECT_EQ(expEngine.top, padded[n] + 4) << n;
    uint32_t length;
    std::memcpy(&length, expEngine.base + padded[n], 4);
    EXPECT_EQ(length, n);
    setText("top");
    popString();
    EXPECT_EQ(text(), std::string(n, 'q'));
    EXPECT_EQ(valReg.text[n], 0);
    EXPECT_EQ(expEngine.top, 0u);
    EXPECT_EQ(expEngine.liveStrings, 1);
  }
}

TEST_F(ExprTest, PopStringForms) {
  // popString without a live string posts 50.
  popString();
  EXPECT_EQ(pendingError(), EXP_ERR_INVALID);
  errClear();

  // Pop entry 0 without a live string only notes the register's length.
  setText("abcd");
  run("POP STRING");
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(expEngine.poppedLength, 4u);

  // In place: the spilled string stays above the new top.
  expEngine.floor = expEngine.top = 0;
  expEngine.liveStrings = 0;
  setText("left");
  expPushString();
  expPushString();   // spills "left"
  setText("right!");
  char* left = popStringInPlace();
  EXPECT_STREQ(left, "left");
  EXPECT_EQ(expEngine.poppedLength, 4u);
  EXPECT_EQ(expEngine.top, 0u);
  EXPECT_EQ(expEngine.liveStrings, 1);
  EXPECT_EQ(text(), "right!");
  char* last = popStringInPlace();
  EXPECT_EQ(last, valReg.text);
  EXPECT_EQ(expEngine.poppedLength, 6u);
  EXPECT_EQ(expEngine.liveStrings, 0);
}

// A code that pops more than it pushed ends with 50 instead of reading
// below its own values.
TEST_F(ExprTest, PopBelowTheRunsValues) {
  struct { const char* code; } cases[] = {
      {"POP INTEGER; CONST INTEGER 1; OUTPUT INTEGER"},
      {"CONST INTEGER 1; OUTPUT NUMBER"},
      {"CONST STRING \"a\"; CONST STRING \"b\"; CONST INTEGER 99999; POP STRING; OUTPUT INTEGER"},
  };
  for (const auto& c : cases) {
    errClear();
    valReg.integer = 0;
    run(c.code);
    EXPECT_EQ(pendingError(), EXP_ERR_INVALID) << c.code;
    EXPECT_EQ(valReg.integer, 0) << c.code;
  }
}

TEST_F(ExprTest, PushAndPopEntriesRoundTrip) {
  struct { int32_t type; int32_t in; int32_t out; } small[] = {
      {TYPE_INTEGER, -7, -7}, {TYPE_UINTEGER, -1, -1}, {TYPE_CHAR, 0x1FF, -1},
      {TYPE_UCHAR, 200, -56}, {TYPE_SHORT, 0x18000, -32768}, {TYPE_USHORT, 65535, -1},
      {TYPE_BOOLEAN, 6, 0}, {TYPE_BOOLEAN, 3, 1},
  };
  for (const auto& c : small) {
    valReg.integer = c.in;
    ExprAsm a;
    a.push(c.type).pop(c.type);
    runCode(a);
    EXPECT_EQ(valReg.integer, c.out) << c.type << " " << c.in;
  }
  valReg.real = 0.1234567891;
  run("PUSH FLOAT; POP FLOAT");
  EXPECT_EQ(valReg.real, 0.123457);   // six significant digits when widened

  valReg.datetime = DATETIME_T{2024, 2, 29, 13, 14, 15, 16};
  run("PUSH DATETIME; CONST INTEGER 0; POP INTEGER; POP TIMESPAN");
  EXPECT_EQ(valReg.datetime.minute, 14);
  uint32_t millisecond = valReg.datetime.millisecond;   // a packed record's field
  EXPECT_EQ(millisecond, 16u);

  uint8_t bytes[3] = {1, 2, 3};
  bufAllocZero(&valReg.rowid, 3);
  std::memcpy(valReg.rowid.bytes, bytes, 3);
  run("PUSH ROWID; CONST INTEGER 0; POP INTEGER; POP ROWID");
  ASSERT_EQ(valReg.rowid.length, 3u);
  EXPECT_EQ(std::memcmp(valReg.rowid.bytes, bytes, 3), 0);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ExprTest, StructAndArrayMoveByExchange) {
  int32_t count = 1;
  uint8_t storage[4] = {};
  valReg.arrayValue = ARRAY_VALUE_T{&count, 4, 4, storage, &count};
  expEngine.floor = expEngine.top = 0;
  expPushFromRegister(TYPE_ARRAY);
  EXPECT_EQ(valReg.arrayValue.data, nullptr);   // the value moved to the stack
  EXPECT_EQ(expEngine.top, sizeof(ARRAY_VALUE_T));
  expPopToRegister(TYPE_ARRAY);
  EXPECT_EQ(valReg.arrayValue.data, storage);
  EXPECT_EQ(expEngine.top, 0u);
  valReg.arrayValue = ARRAY_VALUE_T{};
}

}  // namespace
