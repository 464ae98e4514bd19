// Comparison rows LT LE EQ GE GT NE: every type family, texts, NaN and VARIANT.
#include <limits>

#include "collate.h"
#include "optestenv.h"

namespace {

// ROWS, ROW_NAMES and the digits of PairCase::truths share one index, so a change of order has to
// be made in all of them and in every truths string.
const int32_t ROWS[] = {EXP_ROW_LT, EXP_ROW_LE, EXP_ROW_EQ, EXP_ROW_GE, EXP_ROW_GT, EXP_ROW_NE};
const char* const ROW_NAMES[] = {"LT", "LE", "EQ", "GE", "GT", "NE"};

// The six answers for a pair, LT LE EQ GE GT NE, as 0/1 digits.
struct PairCase {
  const char* type;
  const char* left;
  const char* right;
  // Three patterns cover ordered pairs: 110001 for less (LT, LE, NE), 011100 for equal (LE, EQ,
  // GE) and 000111 for greater (GE, GT, NE). A '?' marks a row that is not checked, which only the
  // text test allows for.
  const char* truths;
};

TEST_F(OpTest, ComparisonsByColumn) {
  // The same constants change order with the type: -1 against 1 is less as INTEGER but greater as
  // UINTEGER, where -1 is 0xFFFFFFFF. CHAR 200 equals -56 because 200 - 256 = -56.
  const PairCase cases[] = {
      {"INTEGER", "-1", "1", "110001"},
      {"INTEGER", "7", "7", "011100"},
      {"LOGICAL", "1", "0", "000111"},
      {"UINTEGER", "-1", "1", "000111"},   // unsigned
      {"ADDRESS", "-1", "1", "000111"},
      {"CHAR", "-56", "100", "110001"},
      {"CHAR", "200", "-56", "011100"},    // the same low byte
      {"UCHAR", "200", "100", "000111"},   // the low bytes unsigned
      {"SHORT", "-1", "1", "110001"},
      {"USHORT", "65535", "1", "000111"},
      {"BOOLEAN", "1", "0", "000111"},
      {"BIGINT", "-1", "1", "110001"},
      {"UBIGINT", "-1", "1", "000111"},
      {"CURRENCY", "15000", "15000", "011100"},
      {"REAL", "-0.5", "0.25", "110001"},
      {"FLOAT", "2.5", "2.5", "011100"},
      {"NUMBER", "1.5", "1.50", "011100"},
      {"NUMBER", "-2", "1", "110001"},
      {"DATE", "700000", "699999", "000111"},
      {"DECIMAL", "1.25", "1.5", "110001"},
      {"DECIMAL", "-0", "0", "011100"},
  };
  for (const PairCase& c : cases) {
    for (int i = 0; i < 6; ++i) {
      std::string code = binary(c.type, c.left, ROW_NAMES[i], c.right);
      uint32_t top = expEngine.top;
      EXPECT_EQ(runFresh(code), 0) << code;
      EXPECT_EQ(valReg.integer, c.truths[i] - '0') << code;
      EXPECT_EQ(expEngine.top, top) << code;
    }
  }
}

// BOOLEAN cells from other producers: EQ takes them as truth values, NE as 32 bits.
TEST_F(OpTest, BooleanCellsOfOtherProducers) {
  // The constants are pushed as INTEGER so that a cell of 2 reaches the BOOLEAN rows. For 2 and 1
  // both EQ and NE answer 1: both cells are true, yet their bits differ. So NE must not be derived
  // by negating EQ.
  EXPECT_EQ(runFresh("CONST INTEGER 2; CONST INTEGER 1; EQ BOOLEAN; OUTPUT INTEGER"), 0);
  EXPECT_EQ(valReg.integer, 1);
  EXPECT_EQ(runFresh("CONST INTEGER 2; CONST INTEGER 1; NE BOOLEAN; OUTPUT INTEGER"), 0);
  EXPECT_EQ(valReg.integer, 1);
  EXPECT_EQ(runFresh("CONST INTEGER 0; CONST INTEGER 1; EQ BOOLEAN; OUTPUT INTEGER"), 0);
  EXPECT_EQ(valReg.integer, 0);
}

// A NaN makes every ordered comparison and EQ false, so GE cannot be computed as "not LT". The NaN
// stands on the right for REAL and on the left for FLOAT, which covers both operand positions.
TEST_F(OpTest, UnorderedRealsOnlySatisfyNe) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 6; ++i) {
    ExprAsm real, single;
    real.constReal(1.0).constReal(nan).row(ROWS[i], TYPE_REAL).output(TYPE_INTEGER);
    single.constFloat(float(nan)).constFloat(1.0f).row(ROWS[i], TYPE_FLOAT).output(TYPE_INTEGER);
    int want = ROWS[i] == EXP_ROW_NE ? 1 : 0;
    runFresh(real);
    EXPECT_EQ(valReg.integer, want) << ROW_NAMES[i];
    runFresh(single);
    EXPECT_EQ(valReg.integer, want) << ROW_NAMES[i];
  }
}

TEST_F(OpTest, TextComparisons) {
  // Chosen before any text row runs, since the expected LT, LE, GE and GT answers are stated for
  // the built-in collation.
  collateUseBuiltIn();
  // In the NUL cases only EQ and NE are pinned, the ordering rows being left open with '?'. In "ab
  // \t" the tab is the last character, so the blank before it is not trailing and EQ answers 0.
  const PairCase cases[] = {
      {"STRING", "\"ab\"", "\"ab  \"", "011100"},     // trailing blanks ignored in EQ
      {"STRING", "\"ab\"", "\"ab\\x00\"", "??1??0"},   // a trailing NUL too
      {"STRING", "\"ab\\x00\"", "\"ab\"", "??1??0"},
      {"STRING", "\"ab\"", "\"abx\"", "110001"},
      {"STRING", "\"\"", "\"   \"", "011100"},
      {"STRING", "\"Ab\"", "\"ab\"", "110001"},       // EQ is byte equality: case counts
      {"STRING", "\"b\"", "\"ab\"", "000111"},
      {"STRING", "\"ab \\t\"", "\"ab\"", "??0??1"},   // a tab is not a blank
  };
  for (const PairCase& c : cases) {
    for (int i = 0; i < 6; ++i) {
      if (c.truths[i] == '?') continue;
      std::string code = binary(c.type, c.left, ROW_NAMES[i], c.right);
      uint32_t top = expEngine.top;
      EXPECT_EQ(runFresh(code), 0) << code;
      EXPECT_EQ(valReg.integer, c.truths[i] - '0') << code;
      // Both operand strings must be released by the comparison itself, as only an integer is
      // output afterwards.
      EXPECT_EQ(expEngine.liveStrings, 0) << code;
      EXPECT_EQ(expEngine.top, top) << code;
    }
  }
  // The collating answer is also left in the integer slot, and a string live
  // below the operands comes back into the register.
  EXPECT_EQ(runFresh("CONST STRING \"keep\"; CONST STRING \"b\"; CONST STRING \"a\"; GT STRING; "
                     "FALSEJUMP done; done: OUTPUT STRING"), 0);
  // FALSEJUMP uses up the answer of GT, and its target is the row that follows anyway, so OUTPUT
  // STRING is reached whichever way the comparison went.
  EXPECT_EQ(text(), "keep");
  EXPECT_EQ(valReg.integer, COLLATE_GT);
}

TEST_F(OpTest, DateTimeComparisons) {
  // a and b differ only in the last field, 5 against 7, which is why they have to compare equal
  // below.
  DATETIME_T a{2004, 1, 1, 0, 0, 0, 5}, b{2004, 1, 1, 0, 0, 0, 7}, c{-1, 12, 31, 23, 59, 59, 0};
  TIME_OF_DAY_T early{8, 59, 59}, late{9, 0, 0};
  struct { const void* left; const void* right; int32_t type; const char* truths; } cases[] = {
      {&a, &b, TYPE_DATETIME, "011100"},   // milliseconds ignored
      {&c, &a, TYPE_DATETIME, "110001"},   // the year signed
      {&early, &late, TYPE_TIME, "110001"},
      {&late, &late, TYPE_TIME, "011100"},
  };
  for (const auto& k : cases) {
    uint32_t size = k.type == TYPE_TIME ? sizeof(TIME_OF_DAY_T) : sizeof(DATETIME_T);
    for (int i = 0; i < 6; ++i) {
      ExprAsm x;
      x.constRecord(k.type, k.left, size).constRecord(k.type, k.right, size).row(ROWS[i], k.type);
      x.output(TYPE_INTEGER);
      EXPECT_EQ(runFresh(x), 0);
      EXPECT_EQ(valReg.integer, k.truths[i] - '0') << k.type << " " << ROW_NAMES[i];
    }
  }
  ExprAsm span;
  // The DATETIME_T bytes only fill the operands here. What is tested is that EQ has no TIMESPAN
  // column, although DATETIME and TIME have one.
  span.constRecord(TYPE_TIMESPAN, &a, sizeof a).constRecord(TYPE_TIMESPAN, &b, sizeof b);
  span.row(EXP_ROW_EQ, TYPE_TIMESPAN).output(TYPE_INTEGER);
  EXPECT_EQ(runFresh(span), EXP_ERR_INVALID);
}

TEST_F(OpTest, VariantComparisonsAnswerLogical) {
  // Has to come before the first run: the VARIANT texts are indexes into FakeVariants::texts(),
  // which only these hooks can load, copy and clear.
  FakeVariants::install();
  using V = FakeVariants;
  // Converting one side is enough to change the answer: "10" GT 9 is 1 as integers, but "10" GT
  // "9" is 0 as texts, because '1' sorts before '9'.
  struct { VARIANT_T left; int32_t row; VARIANT_T right; int32_t truth; } cases[] = {
      {V::ofInt(2), EXP_ROW_EQ, V::ofText("2"), 1},   // the text converts to INTEGER
      {V::ofText("2"), EXP_ROW_EQ, V::ofInt(2), 1},
      {V::ofText("10"), EXP_ROW_GT, V::ofInt(9), 1},   // compared as integers
      {V::ofText("10"), EXP_ROW_GT, V::ofText("9"), 0},   // compared as texts
      {V::ofText("ab"), EXP_ROW_EQ, V::ofText("ab "), 1},
      {V::ofInt(3), EXP_ROW_NE, V::ofInt(3), 0},
  };
  for (const auto& c : cases) {
    // Each pair runs twice, alone and above a live string. Loading a text VARIANT overwrites the
    // text register, so the second run shows that "keep" is put back there.
    for (const char* below : {static_cast<const char*>(nullptr), "keep"}) {
      uint32_t top = expEngine.top;
      EXPECT_EQ(runVariants(c.left, c.row, c.right, TYPE_INTEGER, below), 0) << c.row;
      EXPECT_EQ(valReg.integer, c.truth) << c.row;
      EXPECT_EQ(expEngine.top, top);
      if (below) EXPECT_EQ(text(), below) << c.row;
    }
  }
}

}  // namespace
