// Conversion rows and expEvalTextAs.
#include <cstdio>
#include <cstring>

#include "datetime.h"
#include "exptestenv.h"
#include "number.h"

namespace {

// Halves round away from zero: 2.5 gives 3 and -0.5 gives -1. A value too large for an INTEGER is
// cut down without an error, unlike the INTEGER row, which posts NUM_ERR_REAL_RANGE for 3e9.
TEST_F(ExprTest, Round) {
  struct { double x; int32_t rounded; } cases[] = {
      {2.5, 3}, {-2.5, -3}, {0.49, 0}, {-0.5, -1}, {0.0, 0}, {1.4999, 1},
      {4294967297.2, 1},   // the low 32 bits of the 64-bit truncation
      {1e300, 0}, {-1e300, 0},   // the 64-bit indefinite value's low half
  };
  for (const auto& c : cases) {
    ExprAsm a;
    a.constReal(c.x).row(EXP_ROW_ROUND, TYPE_REAL).output(TYPE_INTEGER);
    runCode(a);
    EXPECT_EQ(valReg.integer, c.rounded) << c.x;
    EXPECT_EQ(pendingError(), 0) << c.x;
  }
}

// The text has the form of printf's %g: six significant digits, so 1234567 becomes 1.23457e+06,
// and no point or trailing zeros for a whole value such as -3.
TEST_F(ExprTest, StringOfReal) {
  struct { double x; const char* text; } cases[] = {{1234567.0, "1.23457e+06"}, {0.5, "0.5"}, {-3.0, "-3"}};
  for (const auto& c : cases) {
    ExprAsm a;
    a.constReal(c.x).row(EXP_ROW_STRING, TYPE_REAL).output(TYPE_STRING);
    runCode(a);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(valReg.type, TYPE_STRING);
  }
}

TEST_F(ExprTest, StringOfOtherTypes) {
  // The value register's conversion does the text; here a recording one.
  static int32_t lastFrom;
  // The hook records the source type that the STRING row hands over, which is how the loop below
  // sees CHAR arrive as UCHAR and LOGICAL as INTEGER. lastFrom is static so that a lambda without
  // captures can write it.
  valHooks.convert = [](int32_t from, int32_t to) {
    lastFrom = from;
    if (to == TYPE_STRING) {
      // Just the low byte of a UCHAR counts, so the -1 pushed as CHAR shows as 255; SHORT takes
      // the other branch and keeps its sign.
      int32_t v = from == TYPE_UCHAR ? int32_t(uint8_t(valReg.integer)) : valReg.integer;
      valReg.textLength = std::snprintf(valReg.text, 32, "%d", v);
    }
  };
  struct { const char* code; int32_t from; const char* text; } cases[] = {
      {"CONST CHAR -1; STRING CHAR; OUTPUT STRING", TYPE_UCHAR, "255"},   // CHAR converts as UCHAR
      {"CONST SHORT -1; STRING SHORT; OUTPUT STRING", TYPE_SHORT, "-1"},
      {"CONST LOGICAL 1; STRING LOGICAL; OUTPUT STRING", TYPE_INTEGER, "1"},
  };
  for (const auto& c : cases) {
    run(c.code);
    EXPECT_EQ(lastFrom, c.from) << c.code;
    EXPECT_EQ(text(), c.text) << c.code;
  }
  // A DATE is formatted by the date module.
  NUMBER_T day;
  // A DATE value is a NUMBER holding the day number. The expected text is made by dateToText from
  // the same number, so the check does not depend on the date format in force.
  numFromInt(dateDayNumber(2024, 5, 17), &day);
  ExprAsm a;
  a.constRecord(TYPE_DATE, &day, sizeof day).row(EXP_ROW_STRING, TYPE_DATE).output(TYPE_STRING);
  runCode(a);
  char expected[DATE_TEXT_SIZE];
  dateToText(&day, expected);
  EXPECT_EQ(text(), expected);
  EXPECT_EQ(pendingError(), 0);
}

// INTEGER rows cut toward zero, so 12.75 gives 12 and -7.9 gives -7, where the ROUND row would
// give 13 and -8.
TEST_F(ExprTest, NumericConversionRows) {
  struct { const char* code; int32_t integer; } integers[] = {
      {"CONST NUMBER 12.75; INTEGER NUMBER; OUTPUT INTEGER", 12},
      {"CONST REAL -7.9; INTEGER REAL; OUTPUT INTEGER", -7},
      {"CONST DECIMAL 44.5; INTEGER DECIMAL; OUTPUT INTEGER", 44},
      {"CONST STRING \"250\"; INTEGER STRING; OUTPUT INTEGER", 250},
      {"CONST STRING \"\"; LENGTH STRING; OUTPUT INTEGER", 0},
      {"CONST STRING \"four\"; LENGTH STRING; OUTPUT INTEGER", 4},
  };
  for (const auto& c : integers) {
    run(c.code);
    EXPECT_EQ(valReg.integer, c.integer) << c.code;
    // A row that consumes a STRING must also release it; a count above 0 after the run would be a
    // leaked string.
    EXPECT_EQ(expEngine.liveStrings, 0) << c.code;
  }
  struct { const char* code; double real; } reals[] = {
      {"CONST INTEGER -3; REAL INTEGER; OUTPUT REAL", -3.0},
      {"CONST NUMBER 2.25; REAL NUMBER; OUTPUT REAL", 2.25},
      {"CONST DECIMAL 0.125; REAL DECIMAL; OUTPUT REAL", 0.125},
      {"CONST STRING \"1.5\"; REAL STRING; OUTPUT REAL", 1.5},
  };
  for (const auto& c : reals) {
    run(c.code);
    // The values compared are exact in binary (2.25, 0.125, 1.5), so plain equality holds.
    EXPECT_EQ(valReg.real, c.real) << c.code;
  }
  run("CONST INTEGER 41; NUMBER INTEGER; OUTPUT NUMBER");
  EXPECT_EQ(numToInt(&valReg.number), 41);
  run("CONST REAL 2.5; NUMBER REAL; OUTPUT NUMBER");
  EXPECT_EQ(numToReal(&valReg.number), 2.5);
  run("CONST INTEGER 730000; DATE INTEGER; OUTPUT NUMBER");
  EXPECT_EQ(numToInt(&valReg.number), 730000);
  EXPECT_EQ(pendingError(), 0);

  // Integer range errors come from the numeric module; the run goes on.
  run("CONST REAL 3e9; INTEGER REAL; POP INTEGER; CONST INTEGER 1; OUTPUT INTEGER");
  // 3e9 is above 2147483647, the largest INTEGER. The failed row still leaves a value for POP
  // INTEGER to remove, and the 1 output afterwards shows that this error does not end the run.
  EXPECT_EQ(pendingError(), NUM_ERR_REAL_RANGE);
  EXPECT_EQ(valReg.integer, 1);

  // Cells without a handler.
  DATETIME_T dt{};
  ExprAsm noNumber, noReal, noRound;
  noNumber.constRecord(TYPE_DATETIME, &dt, sizeof dt).row(EXP_ROW_NUMBER, TYPE_DATETIME).output(TYPE_NUMBER);
  // No operand is pushed here: the cell for ARRAY posts its error without needing one.
  noReal.row(EXP_ROW_REAL, TYPE_ARRAY).output(TYPE_REAL);
  noRound.constInt(TYPE_INTEGER, 1).row(EXP_ROW_ROUND, TYPE_INTEGER).output(TYPE_INTEGER);
  for (ExprAsm* a : {&noNumber, &noReal, &noRound}) {
    errClear();
    runCode(*a);
    EXPECT_EQ(pendingError(), EXP_ERR_INVALID);
  }
}

TEST_F(ExprTest, DateOfString) {
  // The date format is shared state that other tests read too, so it is saved, set to month first
  // for these texts and put back at the end.
  DATE_SETTINGS_T saved = dateSettings;
  dateSettings.format = DATE_FORMAT_MDY;
  run("CONST STRING \"05/17/2024\"; DATE STRING; OUTPUT NUMBER");
  EXPECT_EQ(numToInt(&valReg.number), dateDayNumber(2024, 5, 17));
  EXPECT_EQ(expEngine.liveStrings, 0);
  run("CONST STRING \"13/40/2024\"; DATE STRING; OUTPUT NUMBER");
  EXPECT_EQ(pendingError(), DATE_ERR_INVALID);
  // A failed EXPECT does not leave the function, so the settings come back even then; an ASSERT
  // above would skip this line.
  dateSettings = saved;
}

// LOGICAL is true for a leading integer of exactly 1, so "2" gives 0 while "1.5" gives 1. CURRENCY
// counts ten-thousandths: expReadCurrency reads the digits of "1.5" as 15, then multiplies by 10
// for the three missing fraction digits, giving 15000.
TEST_F(ExprTest, EvalTextAsLiterals) {
  struct { const char* text; int32_t integer, logical; int64_t currency; } cases[] = {
      {"", 0, 0, 0},
      {"1", 1, 1, 10000},
      {"2", 2, 0, 20000},
      {"1.5", 1, 1, 15000},
      {"-0.00005", 0, 0, 0},   // the fifth fraction digit is not read
  };
  for (const auto& c : cases) {
    expEvalTextAs(c.text, TYPE_INTEGER);
    EXPECT_EQ(valReg.type, TYPE_INTEGER) << c.text;
    EXPECT_EQ(valReg.integer, c.integer) << c.text;
    expEvalTextAs(c.text, TYPE_LOGICAL);
    EXPECT_EQ(valReg.type, TYPE_LOGICAL) << c.text;
    EXPECT_EQ(valReg.integer, c.logical) << c.text;
    expEvalTextAs(c.text, TYPE_CURRENCY);
    EXPECT_EQ(valReg.big, c.currency) << c.text;
    EXPECT_EQ(pendingError(), 0) << c.text;
  }
  struct { const char* text; int32_t type; } own[] = {
      {" 12 ", TYPE_INTEGER}, {"123456789", TYPE_NUMBER}, {"1.123456789", TYPE_DECIMAL},
      {"12345678901234567", TYPE_REAL}, {"1e5", TYPE_REAL}, {"-", TYPE_STRING}, {"", TYPE_STRING},
      {"3/4/2001", TYPE_DATE},
  };
  // With type -1 the literal keeps the type its scan finds. The number of digits matters as well
  // as the form: 12 is INTEGER, 123456789 NUMBER and 12345678901234567 REAL.
  for (const auto& c : own) {
    expEvalTextAs(c.text, -1);
    EXPECT_EQ(valReg.type, c.type) << c.text;
  }
  // A DATE target keeps the day number in the number slot; for other targets expEvalLiteral
  // converts it from NUMBER.
  expEvalTextAs("3/4/2001", TYPE_DATE);
  EXPECT_EQ(numToInt(&valReg.number), dateDayNumber(2001, 3, 4));
  expEvalTextAs("-42.25", TYPE_NUMBER);
  EXPECT_EQ(numToReal(&valReg.number), -42.25);
  // The value needs more than 32 bits. BIGINT keeps the full 64-bit result, where INTEGER would
  // keep its low half.
  expEvalTextAs("-9000000000", TYPE_BIGINT);
  EXPECT_EQ(valReg.big, -9000000000LL);
  // Narrowing to one byte drops the high bits without an error: 300 - 256 = 44.
  expEvalTextAs("300", TYPE_UCHAR);
  EXPECT_EQ(valReg.integer, 44);
  EXPECT_EQ(pendingError(), 0);
}

// Other texts are compiled into the area and run there; the top is the same after.
TEST_F(ExprTest, EvalTextAsCompiles) {
  static int restrictedSeen;
  // The hook takes the compiler's place. It ignores the text, emits a program that outputs 3 and
  // returns the wanted type; expEvalTextAs then has to run those words and give their room back.
  expHooks.compileText = [](const char*, int32_t type, int restricted) -> int32_t {
    restrictedSeen = restricted;
    NUMBER_T three;
    numFromInt(3, &three);
    ExprAsm a;
    a.constRecord(TYPE_NUMBER, &three, sizeof three).output(TYPE_NUMBER);
    std::vector<int16_t> w = a.code();   // 9 words: one more 0 keeps the count even
    for (int16_t x : w) expEmit(x);
    return type;
  };
  expEngine.restricted = 1;
  int32_t top = expCodeIndex();
  expEvalTextAs("1+2", TYPE_NUMBER);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_EQ(numToInt(&valReg.number), 3);
  EXPECT_EQ(valReg.type, TYPE_NUMBER);
  EXPECT_EQ(restrictedSeen, 1);
  EXPECT_EQ(expCodeIndex(), top);

  // Without a compiler the text is not convertible and the value is empty.
  expHooksReset();
  // A value other than 0, so that the 0 expected below proves the slot was cleared and not merely
  // left alone.
  valReg.integer = 5;
  expEvalTextAs("A+B", TYPE_INTEGER);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(valReg.integer, 0);
  EXPECT_EQ(expCodeIndex(), top);
}

}  // namespace
