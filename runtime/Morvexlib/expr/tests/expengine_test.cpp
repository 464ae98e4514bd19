// The code area, the evaluator loop, the table layout, jumps, argument
// operations and CONVERT.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "argstack.h"
#include "exptestenv.h"
#include "runtime/Morvexlib/expr/expprivate.h"
#include "valconv.h"

namespace {

// Conversions the tests need beyond the value model's basic ones.
void testConvert(int32_t from, int32_t to) {
  if (from == TYPE_INTEGER && to == TYPE_REAL) {
    valReg.real = valReg.integer;
  } else if (from == TYPE_INTEGER && to == TYPE_STRING) {
    // maxLength does not count the terminating 0, hence the + 1 for the buffer size.
    valReg.textLength = std::snprintf(valReg.text, valReg.maxLength + 1, "%d", valReg.integer);
  } else if (from == TYPE_STRING && to == TYPE_INTEGER) {
    valReg.integer = std::atoi(valReg.text);
  } else {
    valConvert(from, to);
  }
}

// A code word plus EXP_TABLE_BIAS is the index of its operation. These checks tie the word
// functions to the table's layout, so a change to one without the other fails here.
TEST_F(ExprTest, TableSlotsFollowTheWordLayout) {
  for (int32_t t = 0; t < TYPE_COUNT; ++t) {
    EXPECT_EQ(expOpTable[expPushWord(t) + EXP_TABLE_BIAS], t == TYPE_UNASSIGNED ? expInvalidOp : expPushEntries[t]);
    EXPECT_EQ(expOpTable[expPopWord(t) + EXP_TABLE_BIAS], t == TYPE_UNASSIGNED ? expInvalidOp : expPopEntries[t]);
  }
  for (int32_t c = 0; c < EXP_COLUMNS; ++c) {
    // Row words are row * 32 + column, so row 0, column 0 is the word 0 that ends a run. Its slot
    // holds expInvalidOp as well, so the loop has to stop on 0 before it uses the table.
    EXPECT_EQ(expOpTable[expRowWord(0, c) + EXP_TABLE_BIAS], expInvalidOp) << c;
    EXPECT_EQ(expOpTable[expRowWord(EXP_ROW_CONSTANT, c) + EXP_TABLE_BIAS], expConstantRow[c]) << c;
    EXPECT_EQ(expOpTable[expRowWord(EXP_ROW_OUTPUT, c) + EXP_TABLE_BIAS], expOutputRow[c]) << c;
    EXPECT_EQ(expOpTable[expRowWord(EXP_ROW_LENGTH, c) + EXP_TABLE_BIAS], expLengthRow[c]) << c;
  }
  EXPECT_NE(expLengthRow[TYPE_STRING], expInvalidOp);
  EXPECT_EQ(expOpTable[expOpWord(EXP_OP_JUMP) + EXP_TABLE_BIAS], expOpJump);
  EXPECT_EQ(expOpTable[expOpWord(EXP_OP_CONVERT) + EXP_TABLE_BIAS], expOpConvert);
  // The highest built-in lands exactly on the last slot, so a new built-in past it needs a larger
  // table.
  EXPECT_EQ(expOpWord(EXP_BUILTIN_LAST) + EXP_TABLE_BIAS, EXP_TABLE_SIZE - 1);
  for (int32_t n : {63, 64, 65, 66, 67, 72, 152, 171})
    EXPECT_EQ(expOpTable[expOpWord(n) + EXP_TABLE_BIAS], expInvalidOp) << n;
}

TEST_F(ExprTest, PromotionRanks) {
  // Ranks are classes, not a strict order: INTEGER, BOOLEAN and ARRAY share 3, and TIME, DECIMAL
  // and TIMESPAN share 7. Equal ranks therefore do not mean equal types.
  struct { int32_t type; uint8_t rank; } cases[] = {
      {TYPE_ROWID, 0}, {TYPE_UNASSIGNED, 0}, {TYPE_STRING, 1}, {TYPE_DATE, 2}, {TYPE_STRUCT, 2},
      {TYPE_INTEGER, 3}, {TYPE_BOOLEAN, 3}, {TYPE_ARRAY, 3}, {TYPE_NUMBER, 4}, {TYPE_REAL, 5},
      {TYPE_FLOAT, 5}, {TYPE_BIGINT, 6}, {TYPE_CURRENCY, 6}, {TYPE_TIME, 7}, {TYPE_DECIMAL, 7},
      {TYPE_TIMESPAN, 7}, {TYPE_VARIANT, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(expTypeRank[c.type], c.rank) << c.type;
}

TEST_F(ExprTest, ZeroWordLeavesTheRegisterUnchanged) {
  // Type, text and integer are all set beforehand, so that a write to any of them by an empty run
  // would show.
  setText("keep");
  valReg.type = TYPE_STRING;
  valReg.integer = 77;
  uint32_t top = expEngine.top;
  run("");
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.type, TYPE_STRING);
  EXPECT_EQ(text(), "keep");
  EXPECT_EQ(valReg.integer, 77);
  EXPECT_EQ(expEngine.top, top);
  EXPECT_EQ(expEngine.depth, 0);
}

TEST_F(ExprTest, CellWithoutOperationPostsFiftyAndEndsTheRun) {
  // Each word has no operation behind it, for a different reason. The last one lies one past the
  // table's end, so the loop must check the range before it reads a slot.
  const int16_t words[] = {
      expRowWord(0, TYPE_INTEGER),                    // row 0
      expRowWord(EXP_ROW_ADD, TYPE_BOOLEAN),          // operator cell that has no handler
      expRowWord(EXP_ROW_CONSTANT, TYPE_STRUCT),      // unsupported column
      expRowWord(EXP_ROW_LENGTH, TYPE_INTEGER),
      expRowWord(EXP_ROW_OUTPUT, 26),                 // column past the types
      expPushWord(TYPE_UNASSIGNED), expPopWord(TYPE_UNASSIGNED),
      expOpWord(63), expOpWord(EXP_OP_NOTHING),
      int16_t(EXP_PUSH_BASE - 1), int16_t(expOpWord(EXP_BUILTIN_LAST) + 1),
  };
  for (int16_t w : words) {
    errClear();
    valReg.integer = 0;
    uint32_t top = expEngine.top;
    ExprAsm a;
    // The bad word stands between two constants. Had the run gone on, the OUTPUT would have
    // replaced the 0 put in the register above.
    a.constInt(TYPE_INTEGER, 5).word(w).constInt(TYPE_INTEGER, 6).output(TYPE_INTEGER);
    runCode(a);
    EXPECT_EQ(pendingError(), EXP_ERR_INVALID) << w;
    // A stack error has the same number, EXP_ERR_INVALID, and differs in the extra text alone. The
    // 5 left behind by the stopped run must not be reported as one.
    EXPECT_STRNE(errState.extra, EXP_STACK_TEXT) << w;
    EXPECT_EQ(valReg.integer, 0) << "the run went on after word " << w;
    EXPECT_EQ(expEngine.top, top) << w;
  }
}

TEST_F(ExprTest, ExtraValueIsAStackError) {
  // A count other than 0 shows that a run ending in a stack error leaves the caller's pending
  // arguments as they were.
  argStack.pending = 4;
  run("CONST INTEGER 1; CONST INTEGER 2; OUTPUT INTEGER");
  EXPECT_EQ(pendingError(), EXP_ERR_INVALID);
  EXPECT_STREQ(errState.extra, EXP_STACK_TEXT);
  EXPECT_EQ(argStack.pending, 4);
  // OUTPUT took the upper value, 2, before the leftover 1 was noticed: the stack check comes at
  // the end of the run and does not undo the result.
  EXPECT_EQ(valReg.integer, 2);

  // Another error pending: that one stands, no stack error.
  errClear();
  run("FIELD INTEGER 1 1; CONST INTEGER 2; OUTPUT INTEGER");
  EXPECT_EQ(pendingError(), 72);
  EXPECT_STRNE(errState.extra, EXP_STACK_TEXT);

  // A stopping interpreter does not report it either.
  errClear();
  vm.stop = 1;
  run("CONST INTEGER 1; CONST INTEGER 2; OUTPUT INTEGER");
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(ExprTest, GrowCodeKeepsMoreThanSlackFree) {
  // The limit is the size less 2. With 4096 bytes, a need of 3093 leaves 4094 - 3093 = 1001 free
  // and nothing grows; 3094 leaves 1000, which is not enough. The new size is then top + need +
  // 2050: 3094 + 2050 = 5144, 3096 + 2050 = 5146 and 1000 + 10000 + 2050 = 13050.
  struct { uint32_t top, need, size; } cases[] = {
      {0, 0, 4096}, {0, 3093, 4096}, {0, 3094, 5144}, {3096, 0, 5146}, {1000, 10000, 13050},
  };
  for (const auto& c : cases) {
    // Shutting down first gives each case a new area of the starting size; otherwise the growth of
    // one case would carry over to the next.
    expShutdown();
    expGrowCode(0);
    // Code indexes count 16-bit words, while top, limit and size count bytes, hence the division
    // by 2.
    expSetCodeTop(int32_t(c.top / 2));
    std::memset(expEngine.base, 0x5A, c.top);
    EXPECT_EQ(expGrowCode(c.need), 0);
    EXPECT_EQ(expEngine.size, c.size) << c.top << " " << c.need;
    EXPECT_EQ(expEngine.limit, c.size - 2);
    EXPECT_EQ(expEngine.top, c.top);
    // The bytes below the top must survive the move. ASSERT stops at the first wrong byte instead
    // of reporting thousands.
    for (uint32_t i = 0; i < c.top; ++i) ASSERT_EQ(expEngine.base[i], 0x5A) << "moved code at " << i;
  }
}

TEST_F(ExprTest, RunOnANearlyFullAreaGrowsItFirst) {
  // Leaves 998 bytes below the limit, the same room as the 3096 case above, so the run has to grow
  // the area before it starts.
  expSetCodeTop(int32_t((expEngine.limit - 998) / 2));
  uint32_t before = expEngine.size;
  run("CONST INTEGER 3; OUTPUT INTEGER");
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.integer, 3);
  EXPECT_GT(expEngine.size, before);
  EXPECT_GT(expEngine.limit - expEngine.top, uint32_t(EXP_AREA_SLACK));
}

TEST_F(ExprTest, EmitAndIndexOperations) {
  int32_t start = expCodeIndex();
  expEngine.emitted = 0;
  // expEmit returns the number of words emitted so far, counted from the 0 set above.
  EXPECT_EQ(expEmit(expOpWord(EXP_OP_JUMP)), 1u);
  int32_t offsetAt = expCodeIndex();
  EXPECT_EQ(expEmit(0), 2u);
  expEmit(expRowWord(EXP_ROW_CONSTANT, TYPE_INTEGER));
  expPatchJump(offsetAt);
  // A jump offset counts words from the offset word itself: that word and the constant's row word
  // make 2.
  EXPECT_EQ(*expCodeAddress(offsetAt), 2);
  EXPECT_EQ(*expCodeAddress(start), expOpWord(EXP_OP_JUMP));

  int32_t reserved = expReserve(3);
  EXPECT_EQ(reserved, expCodeIndex() - 4);   // 8 bytes for 3
  // Lowering the top gives back the jump, the constant and the reserved words in one step.
  expSetCodeTop(start);
  EXPECT_EQ(expCodeIndex(), start);

  // At the limit nothing is written.
  expSetCodeTop(int32_t(expEngine.limit / 2));
  uint32_t emitted = expEngine.emitted;
  expEmit(1);
  EXPECT_EQ(pendingError(), EXP_ERR_NO_ROOM);
  // The refused word must not be counted either, or the count would no longer match what is
  // stored.
  EXPECT_EQ(expEngine.emitted, emitted);
  EXPECT_EQ(expEngine.top, expEngine.limit);
}

// Long strings spill past the area's room; the area may not grow past its
// bound: the run ends with error 10 and nothing is written past the area.
TEST_F(ExprTest, FailedGrowthEndsTheRunWithErrorTen) {
  expEngine.maxSize = 8192;
  std::string chunk(1500, 'x');
  ExprAsm a;
  // Each new string pushes the one before it out of the register into the area. Eight of 1500
  // bytes come to 12000, more than the 8192 allowed, so a growth must fail partway.
  for (int i = 0; i < 8; ++i) a.constString(chunk);
  a.constInt(TYPE_INTEGER, 9).output(TYPE_INTEGER);
  uint32_t top = expEngine.top;
  runCode(a);
  EXPECT_EQ(pendingError(), EXP_ERR_NO_MEMORY);
  EXPECT_LE(expEngine.size, 8192u);
  // The failed run leaves an empty STRING in the register, not a half-finished value, and the 9 at
  // the end of the code is never output.
  EXPECT_EQ(valReg.type, TYPE_STRING);
  EXPECT_EQ(valReg.textLength, 0);
  EXPECT_NE(valReg.integer, 9);
  EXPECT_EQ(expEngine.top, top);
  // The strings already spilled are released although the run stopped before using them.
  EXPECT_EQ(expEngine.liveStrings, 0);
  EXPECT_STRNE(errState.extra, EXP_STACK_TEXT);
}

// Code compiled into the area keeps running when a spill moves the area.
TEST_F(ExprTest, GrowthDuringARunInTheArea) {
  ExprAsm a;
  // The second constant spills the 3000 characters into the area that also holds the running code,
  // and that spill forces the growth.
  a.constString(std::string(3000, 'a')).constString("bcdefghij").row(EXP_ROW_LENGTH, TYPE_STRING);
  a.output(TYPE_INTEGER);
  std::vector<int16_t> words = a.code();
  // expEmit posts an error at the limit instead of growing, so room for the whole code is made
  // first. The need is in bytes, two for each word.
  expGrowCode(uint32_t(words.size() * 2));
  int32_t mark = expCodeIndex();
  for (int16_t w : words) expEmit(w);
  uint32_t before = expEngine.size;
  // This address is good until the area moves. The run must carry its position over to the new
  // memory, which is why the test keeps an index and takes the address after the last emit.
  expRun(expCodeAddress(mark));
  EXPECT_GT(expEngine.size, before);   // a growth always moves the area
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.integer, 9);
  EXPECT_EQ(text(), std::string(3000, 'a'));   // the spilled string came back
}

// A nested run compiled above an active run moves the area; both runs go on.
TEST_F(ExprTest, GrowthDuringANestedRun) {
  // The hook makes room for its own code while the outer run is active, so the outer code and its
  // spilled strings can move as well.
  expHooks.compileText = [](const char*, int32_t type, int) -> int32_t {
    ExprAsm inner;
    inner.constString(std::string(5000, 'z')).constString("12").row(EXP_ROW_LENGTH, TYPE_STRING);
    // The first LENGTH gives 2 for "12", which is popped; the 5000 characters are then back on top
    // and the second LENGTH gives 5000.
    inner.pop(TYPE_INTEGER).row(EXP_ROW_LENGTH, TYPE_STRING).output(TYPE_INTEGER);
    std::vector<int16_t> w = inner.code();
    expGrowCode(uint32_t(w.size() * 2));
    for (int16_t x : w) expEmit(x);
    return type;
  };
  ExprAsm outer;
  // Converting the string "1+1" to INTEGER evaluates it as a text, which calls the hook and starts
  // the nested run. "head" waits beneath it, spilled.
  outer.constString("head").constString("1+1").row(EXP_ROW_INTEGER, TYPE_STRING);
  // The first OUTPUT stores the 0 and the second replaces it with the nested result below, so 5000
  // at the end proves that the outer stack outlived the moves.
  outer.constInt(TYPE_INTEGER, 0).row(EXP_ROW_OUTPUT, TYPE_INTEGER).row(EXP_ROW_OUTPUT, TYPE_INTEGER);
  std::vector<int16_t> words = outer.code();
  expGrowCode(uint32_t(words.size() * 2));
  int32_t mark = expCodeIndex();
  for (int16_t w : words) expEmit(w);
  uint32_t top = expEngine.top;
  uint32_t before = expEngine.size;
  expRun(expCodeAddress(mark));
  EXPECT_GT(expEngine.size, before);   // a growth always moves the area
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(valReg.integer, 5000);   // the inner value after the outer run went on
  EXPECT_EQ(text(), "head");
  EXPECT_EQ(expEngine.top, top);
}

TEST_F(ExprTest, CodeRunningOffItsMemoryIsBadCode) {
  ExprAsm full;
  full.constInt(TYPE_INTEGER, 5).output(TYPE_INTEGER);
  std::vector<uint8_t> bytes = full.bytes();
  // Dropping the last two bytes removes the closing 0. Keeping 3 or 4 ends the memory inside the
  // constant's value, once in the middle of a word and once between two words.
  struct { size_t keep; } cases[] = {{bytes.size() - 2}, {3}, {4}};   // no 0 word; cut inline value
  for (const auto& c : cases) {
    errClear();
    DataLayout d;
    uint32_t at = d.addBytes(bytes.data(), uint32_t(c.keep));
    d.install();
    // addBytes gives an offset that counts from 1, hence the - 1.
    expRun(reinterpret_cast<const int16_t*>(prog.data + at - 1));
    EXPECT_EQ(pendingError(), EXP_ERR_BAD_CODE) << c.keep;
    // The nesting depth must return to 0 on this way out too, as later runs start from it.
    EXPECT_EQ(expEngine.depth, 0);
  }
}

TEST_F(ExprTest, Jumps) {
  // ANDJUMP keeps a 0 and jumps, but drops any other value and goes on to the second operand;
  // ORJUMP does the reverse. The deciding operand stays as it is, so 5 or 7 gives 5, not 1.
  // FALSEJUMP removes its value on both paths; one left over would be a stack error.
  struct { const char* code; int32_t value; } cases[] = {
      {"CONST INTEGER 0; ANDJUMP done; CONST INTEGER 7; done: OUTPUT INTEGER", 0},
      {"CONST INTEGER 5; ANDJUMP done; CONST INTEGER 7; done: OUTPUT INTEGER", 7},
      {"CONST INTEGER 0; ORJUMP done; CONST INTEGER 7; done: OUTPUT INTEGER", 7},
      {"CONST INTEGER 5; ORJUMP done; CONST INTEGER 7; done: OUTPUT INTEGER", 5},
      {"CONST INTEGER 0; FALSEJUMP no; CONST INTEGER 1; OUTPUT INTEGER; JUMP end; no: CONST INTEGER 2; OUTPUT INTEGER; end:", 2},
      {"CONST INTEGER 3; FALSEJUMP no; CONST INTEGER 1; OUTPUT INTEGER; JUMP end; no: CONST INTEGER 2; OUTPUT INTEGER; end:", 1},
  };
  for (const auto& c : cases) {
    errClear();
    run(c.code);
    EXPECT_EQ(pendingError(), 0) << c.code;
    EXPECT_EQ(valReg.integer, c.value) << c.code;
  }
  // A jump before the code's start inside the data area is bad code.
  errClear();
  ExprAsm back;
  // The code is placed at the very start of the data area, so an offset of -100 words points 200
  // bytes back, before the area begins.
  back.op(EXP_OP_JUMP).word(-100);
  std::vector<uint8_t> bytes = back.bytes();
  data.addBytes(bytes.data(), uint32_t(bytes.size()));
  data.install();
  expRun(reinterpret_cast<const int16_t*>(prog.data));
  EXPECT_EQ(pendingError(), EXP_ERR_BAD_CODE);
}

TEST_F(ExprTest, ArgumentOperations) {
  valReg.type = TYPE_INTEGER;
  for (int i = 0; i < 3; ++i) valPushRegister();
  ASSERT_EQ(argStack.pending, 3);
  // Saving the count sets the caller's three pending arguments aside while the expression pushes
  // two of its own. Restoring it brings back 3, yet the new cells stay on the stack, so the top is
  // 3 + 2 = 5.
  run("OP save-argument-count; CONST INTEGER 8; OUTPUT INTEGER; OP push-argument;"
      "CONST STRING \"abc\"; OP push-string-argument; OP restore-argument-count");
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(argStack.top, 5);
  EXPECT_EQ(argStack.pending, 3);
  // Cells are numbered from 1: 4 holds the pushed INTEGER and 5 the STRING.
  EXPECT_EQ(argStack.types[4], TYPE_INTEGER);
  EXPECT_EQ(argStack.types[5], TYPE_STRING);
  EXPECT_EQ(expEngine.liveStrings, 0);
  // Loading the cell brings the string back into the register, which shows that its characters
  // reached the argument stack and not just its type.
  valLoadCell(5);
  EXPECT_EQ(text(), "abc");
}

TEST_F(ExprTest, ConvertSequence) {
  valHooks.convert = testConvert;
  struct { const char* code; int32_t type; int32_t integer; double real; const char* text; } cases[] = {
      {"CONST INTEGER 7; CONVERT INTEGER INTEGER; OUTPUT INTEGER", TYPE_INTEGER, 7, 0, ""},
      {"CONST INTEGER 7; CONVERT INTEGER REAL; OUTPUT REAL", TYPE_REAL, 0, 7.0, ""},
      {"CONST INTEGER 5; CONVERT INTEGER STRING; OUTPUT STRING", TYPE_STRING, 0, 0, "5"},
      // The source string is dropped and the one below comes back.
      {"CONST STRING \"ab\"; CONST STRING \"12\"; CONVERT STRING INTEGER; OUTPUT INTEGER", TYPE_INTEGER, 12, 0, "ab"},
  };
  for (const auto& c : cases) {
    errClear();
    // The register's slots outlast a run. Without clearing them, a value from the previous case
    // could make this one pass.
    valReg.integer = 0;
    valReg.real = 0;
    setText("");
    run(c.code);
    EXPECT_EQ(pendingError(), 0) << c.code;
    EXPECT_EQ(valReg.type, c.type) << c.code;
    if (c.type == TYPE_INTEGER) {
      EXPECT_EQ(valReg.integer, c.integer) << c.code;
    }
    if (c.type == TYPE_REAL) {
      EXPECT_EQ(valReg.real, c.real) << c.code;
    }
    // The numeric cases expect an empty text, so a conversion that wrote to the text slot by
    // mistake would fail here.
    EXPECT_EQ(text(), c.text) << c.code;
  }
}

}  // namespace
