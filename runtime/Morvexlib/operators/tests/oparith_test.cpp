// Arithmetic rows: + - * / MIN MAX, unary minus and ABS over every type family.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "number.h"
#include "optestenv.h"
#include "typegard_load.h"

namespace {

// Builds small postfix programs, runs them through the expression engine and checks the result
// register, the error code and often the engine's stack top. Simple operands are written as source
// text by binary() and unary(), while records and NaNs are pushed as values through an ExprAsm. A
// program's output type decides which field of valReg holds the answer. That register and the
// engine are shared by the tests, so limits and flags changed by a test are put back at its end,
// and some fields are preset to show what a run did or did not write.
struct CellCase {
  std::string code;
  int32_t cell;   // the raw 32-bit result cell
  // The code runFresh must return; 0 means the run reported no error.
  int error;
};

// Operands are written as signed cells, so UINTEGER "-1" stands for 4294967295. Byte results come
// back sign-extended and 16-bit ones zero-extended: CHAR 100 + 100 is 200, read as -56, while
// SHORT 30000 + 30000 stays 60000. Unary minus and ABS do not narrow a byte again, which is why
// CHAR -128 gives 128. An out-of-range product keeps its low bits: SHORT -200 * 200 is -40000, and
// adding 65536 gives 25536.
TEST_F(OpTest, ThirtyTwoBitCells) {
  const CellCase cases[] = {
      // + : INTEGER and LOGICAL wrap silently; the small and unsigned types check their range.
      {binary("INTEGER", "2147483647", "ADD", "1"), INT32_MIN, 0},
      {binary("LOGICAL", "1", "ADD", "1"), 2, 0},
      {binary("UINTEGER", "-1", "ADD", "1"), 0, 4382},
      {binary("UINTEGER", "-2", "ADD", "1"), -1, 0},
      {binary("CHAR", "100", "ADD", "100"), -56, 4382},
      {binary("CHAR", "-100", "ADD", "-28"), -128, 0},
      {binary("UCHAR", "200", "ADD", "50"), -6, 0},     // the byte 250
      {binary("UCHAR", "200", "ADD", "100"), 44, 4382},
      {binary("SHORT", "30000", "ADD", "30000"), 60000, 4382},
      {binary("SHORT", "-1", "ADD", "-1"), 65534, 0},   // -2, zero-extended
      {binary("USHORT", "65535", "ADD", "1"), 0, 4382},
      // -
      {binary("INTEGER", "-2147483648", "SUB", "1"), INT32_MAX, 0},
      {binary("UINTEGER", "1", "SUB", "2"), -1, 4382},
      {binary("UINTEGER", "-1", "SUB", "1"), -2, 0},
      {binary("CHAR", "-100", "SUB", "100"), 56, 4382},
      {binary("UCHAR", "5", "SUB", "6"), -1, 4382},
      {binary("UCHAR", "200", "SUB", "100"), 100, 0},
      {binary("SHORT", "-30000", "SUB", "30000"), 5536, 4382},
      {binary("USHORT", "1", "SUB", "2"), 65535, 0},    // modulo 65536, never an error
      // *
      {binary("INTEGER", "65536", "MUL", "65536"), 0, 0},
      {binary("UINTEGER", "5", "MUL", "0"), 0, 0},
      {binary("UINTEGER", "65536", "MUL", "65536"), 0, 4382},
      {binary("UINTEGER", "65535", "MUL", "65537"), -1, 0},
      {binary("CHAR", "-16", "MUL", "8"), -128, 0},
      {binary("CHAR", "16", "MUL", "8"), -128, 4382},
      {binary("UCHAR", "16", "MUL", "16"), 0, 4382},
      {binary("SHORT", "-200", "MUL", "200"), 25536, 4382},
      {binary("USHORT", "300", "MUL", "300"), 24464, 4382},
      {binary("USHORT", "255", "MUL", "257"), 65535, 0},
      // / : truncated toward zero; the small types read both operands signed.
      {binary("INTEGER", "-7", "DIV", "2"), -3, 0},
      {binary("INTEGER", "7", "DIV", "0"), 0, 0},
      {binary("INTEGER", "-2147483648", "DIV", "-1"), INT32_MIN, 0},
      {binary("INTEGER", "-2147483648", "DIV", "1"), INT32_MIN, 0},
      {binary("UINTEGER", "-1", "DIV", "2"), INT32_MAX, 0},
      {binary("UINTEGER", "5", "DIV", "0"), 0, 0},
      {binary("UCHAR", "200", "DIV", "2"), -28, 0},     // -56 / 2: the byte 228
      {binary("USHORT", "60000", "DIV", "2"), 62768, 0},  // -5536 / 2 = -2768
      {binary("CHAR", "-128", "DIV", "-1"), -128, 0},   // 128 kept as a byte
      {binary("SHORT", "-32768", "DIV", "-1"), 32768, 0},
      {binary("CHAR", "5", "DIV", "0"), 0, 0},
      {binary("UCHAR", "5", "DIV", "0"), 0, 0},
      {binary("SHORT", "5", "DIV", "0"), 0, 0},
      {binary("USHORT", "5", "DIV", "0"), 0, 0},
      // MIN and MAX
      {binary("INTEGER", "-1", "MIN", "1"), -1, 0},
      {binary("UINTEGER", "-1", "MAX", "1"), -1, 0},
      {binary("UINTEGER", "-1", "MIN", "1"), 1, 0},
      {binary("CHAR", "200", "MIN", "100"), -56, 0},
      {binary("UCHAR", "200", "MIN", "100"), 100, 0},
      {binary("UCHAR", "200", "MAX", "100"), -56, 0},   // written as a signed byte
      {binary("SHORT", "-1", "MAX", "1"), 1, 0},
      {binary("USHORT", "65535", "MAX", "1"), 65535, 0},
      // unary minus; LOGICAL is NOT
      {unary("INTEGER", "-2147483648", "NEG"), INT32_MIN, 0},
      {unary("INTEGER", "5", "NEG"), -5, 0},
      {unary("CHAR", "-128", "NEG"), 128, 0},
      {unary("SHORT", "1", "NEG"), 65535, 0},
      {unary("LOGICAL", "0", "NEG"), 1, 0},
      {unary("LOGICAL", "5", "NEG"), 0, 0},
      // ABS reads the signed value; the most negative INTEGER stays
      {unary("INTEGER", "-2147483648", "ABS"), INT32_MIN, 0},
      {unary("INTEGER", "-3", "ABS"), 3, 0},
      {unary("UINTEGER", "-1", "ABS"), 1, 0},
      {unary("LOGICAL", "-1", "ABS"), 1, 0},
      {unary("CHAR", "-128", "ABS"), 128, 0},
      {unary("UCHAR", "200", "ABS"), 56, 0},
      {unary("USHORT", "65535", "ABS"), 1, 0},
      {unary("SHORT", "-32768", "ABS"), 32768, 0},
  };
  for (const CellCase& c : cases) {
    // Taken before the run so that operands left behind, or popped once too often, show up as a
    // moved top, also when the run reports an error.
    uint32_t top = expEngine.top;
    EXPECT_EQ(runFresh(c.code), c.error) << c.code;
    // Checked for failing cases too: an overflow reports 4382 and still delivers the wrapped cell.
    EXPECT_EQ(valReg.integer, c.cell) << c.code;
    EXPECT_EQ(expEngine.top, top) << c.code;
  }
}

// Suppression silences the error but not the arithmetic: 4294967295 + 1 still wraps to 0.
TEST_F(OpTest, OverflowIsQuietWhenSuppressed) {
  errSetQuiet(true);
  EXPECT_EQ(runFresh(binary("UINTEGER", "-1", "ADD", "1")), 0);
  EXPECT_EQ(valReg.integer, 0);
  // A failed EXPECT does not leave the function, so this reset is reached and later tests see
  // errors again.
  errSetQuiet(false);
}

TEST_F(OpTest, AddressResultAlsoFillsTheAddressSlot) {
  // Cleared first, so that 4112 can only have come from this run.
  valReg.address = 0;
  EXPECT_EQ(runFresh(binary("ADDRESS", "4096", "ADD", "16", "INTEGER")), 0);
  EXPECT_EQ(valReg.integer, 4112);
  EXPECT_EQ(valReg.address, 4112u);
  // 4096 - 4097 wraps to the highest address without an error, whereas UINTEGER reports 4382 when
  // it goes below zero.
  EXPECT_EQ(runFresh(binary("ADDRESS", "4096", "SUB", "4097", "ADDRESS")), 0);
  EXPECT_EQ(valReg.address, 0xFFFFFFFFu);
}

// CURRENCY cells count ten-thousandths. The product 15000 * 20000 is therefore scaled down by
// 10000 to 30000, and 70000 / 20000 is cut to 3 whole units before it is scaled up to 30000.
// BIGINT wraps silently at its upper end, while the UBIGINT product of 2^64 leaves 0 and reports
// 4382.
TEST_F(OpTest, SixtyFourBitColumns) {
  struct { std::string code; int64_t value; int error; } cases[] = {
      {binary("BIGINT", "9223372036854775807", "ADD", "1", "BIGINT"), INT64_MIN, 0},
      {binary("BIGINT", "5", "SUB", "7", "BIGINT"), -2, 0},
      {binary("BIGINT", "-3", "MUL", "4", "BIGINT"), -12, 0},
      {binary("BIGINT", "-7", "DIV", "2", "BIGINT"), -3, 0},
      {binary("BIGINT", "7", "DIV", "0", "BIGINT"), 0, 0},
      {binary("UBIGINT", "-1", "DIV", "2", "UBIGINT"), INT64_MAX, 0},
      {binary("UBIGINT", "4294967296", "MUL", "4294967296", "UBIGINT"), 0, 4382},
      {binary("CURRENCY", "15000", "MUL", "20000", "CURRENCY"), 30000, 0},   // 1.5 * 2 = 3
      {binary("CURRENCY", "70000", "DIV", "20000", "CURRENCY"), 30000, 0},   // 7 / 2: whole units
      {binary("CURRENCY", "70000", "DIV", "0", "CURRENCY"), 0, 0},
      {binary("CURRENCY", "-5", "MAX", "3", "CURRENCY"), 3, 0},
      {binary("UBIGINT", "-1", "MAX", "3", "UBIGINT"), -1, 0},
      {binary("BIGINT", "-1", "MAX", "3", "BIGINT"), 3, 0},
      {unary("CURRENCY", "-15000", "NEG", "CURRENCY"), 15000, 0},
      {unary("BIGINT", "-9223372036854775807", "ABS", "BIGINT"), INT64_MAX, 0},
      {unary("UBIGINT", "-1", "ABS", "UBIGINT"), 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runFresh(c.code), c.error) << c.code;
    // BIGINT, UBIGINT and CURRENCY share this 64-bit field, so unsigned results are written here
    // as signed numbers: UBIGINT -1 is the largest value and wins MAX over 3.
    EXPECT_EQ(valReg.big, c.value) << c.code;
  }
}

// Division by zero differs between the two columns: REAL gives 0 and FLOAT gives infinity.
TEST_F(OpTest, RealAndFloatColumns) {
  struct { std::string code; double value; } cases[] = {
      {binary("REAL", "7.0", "DIV", "0.0", "REAL"), 0.0},
      {binary("REAL", "1.0", "DIV", "4.0", "REAL"), 0.25},
      {binary("REAL", "1.5", "MUL", "-2.0", "REAL"), -3.0},
      {binary("REAL", "1.5", "SUB", "2.0", "REAL"), -0.5},
      {binary("REAL", "2.0", "MIN", "-2.0", "REAL"), -2.0},
      {unary("REAL", "2.5", "NEG", "REAL"), -2.5},
      {unary("REAL", "-2.5", "ABS", "REAL"), 2.5},
      {binary("FLOAT", "0.5", "ADD", "0.25", "FLOAT"), 0.75},
      {binary("FLOAT", "1.0", "DIV", "0.0", "FLOAT"), std::numeric_limits<double>::infinity()},
      {unary("FLOAT", "-0.1", "ABS", "FLOAT"), 0.1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runFresh(c.code), 0) << c.code;
    // The comparison is exact, and FLOAT results are read as doubles too. The FLOAT case -0.1
    // expects the double 0.1 itself; plain widening of the float would give about 0.1000000015 and
    // fail.
    EXPECT_EQ(valReg.real, c.value) << c.code;
  }
  // An unordered pair gives the right operand.
  double nan = std::numeric_limits<double>::quiet_NaN();
  // The operands are mirrored: MIN of NaN and 1 gives 1, while MAX of 1 and NaN gives NaN, so the
  // right operand comes back whether or not it is the NaN.
  ExprAsm left, right;
  left.constReal(nan).constReal(1.0).row(EXP_ROW_MIN, TYPE_REAL).output(TYPE_REAL);
  right.constReal(1.0).constReal(nan).row(EXP_ROW_MAX, TYPE_REAL).output(TYPE_REAL);
  runFresh(left);
  EXPECT_EQ(valReg.real, 1.0);
  runFresh(right);
  // A NaN is unequal to itself, so EXPECT_EQ could not confirm it.
  EXPECT_TRUE(std::isnan(valReg.real));
}

// NUMBER, DATE and DECIMAL records compared with the records of decimal texts.
TEST_F(OpTest, ExactColumns) {
  // The type names the record format of the expected result, not the operand column: DATE minus
  // DATE is checked as a NUMBER.
  struct { std::string code; const char* type; const char* value; } cases[] = {
      {binary("NUMBER", "1.5", "ADD", "2.25", "NUMBER"), "NUMBER", "3.75"},
      {binary("NUMBER", "1", "DIV", "3", "NUMBER"), "NUMBER", "0.33333333"},
      {binary("NUMBER", "5", "DIV", "0", "NUMBER"), "NUMBER", "0"},
      {binary("NUMBER", "-1", "MAX", "-2", "NUMBER"), "NUMBER", "-1"},
      {binary("DATE", "10", "SUB", "3", "NUMBER"), "NUMBER", "7"},
      {unary("NUMBER", "0", "NEG", "NUMBER"), "NUMBER", "0"},   // a zero stays positive
      {unary("NUMBER", "-3.5", "ABS", "NUMBER"), "NUMBER", "3.5"},
      {unary("NUMBER", "3.5", "NEG", "NUMBER"), "NUMBER", "-3.5"},
      {binary("DECIMAL", "1.25", "MUL", "-4", "DECIMAL"), "DECIMAL", "-5"},
      {binary("DECIMAL", "7", "SUB", "9.5", "DECIMAL"), "DECIMAL", "-2.5"},
      {binary("DECIMAL", "2", "MIN", "-2", "DECIMAL"), "DECIMAL", "-2"},
      {unary("DECIMAL", "-2.5", "ABS", "DECIMAL"), "DECIMAL", "2.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runFresh(c.code), 0) << c.code;
    // The two families have their own register fields and record layouts, so both the expected
    // bytes and the address to read depend on this.
    bool decimal = std::strcmp(c.type, "DECIMAL") == 0;
    std::vector<uint8_t> want = exasmDecimalRecord(decimal ? TYPE_DECIMAL : TYPE_NUMBER, c.value);
    const void* got = decimal ? static_cast<const void*>(&valReg.decimal) : &valReg.number;
    // Comparing bytes is stricter than comparing values: a zero with a minus sign or a differently
    // scaled record would fail.
    EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0) << c.code;
  }
}

// Columns a row does not support end the run with 50.
TEST_F(OpTest, UnsupportedCells) {
  const char* codes[] = {
      "CONST LOGICAL 1; CONST LOGICAL 1; MUL LOGICAL; OUTPUT INTEGER",
      "CONST BOOLEAN 1; CONST BOOLEAN 1; ADD BOOLEAN; OUTPUT INTEGER",
      "CONST ADDRESS 1; CONST ADDRESS 1; DIV ADDRESS; OUTPUT INTEGER",
      "CONST UINTEGER 1; NEG UINTEGER; OUTPUT INTEGER",
      "CONST LOGICAL 1; CONST LOGICAL 1; MIN LOGICAL; OUTPUT INTEGER",
      "CONST STRING \"a\"; ABS STRING; OUTPUT STRING",
  };
  for (const char* code : codes) {
    valReg.integer = 99;
    EXPECT_EQ(runFresh(code), EXP_ERR_INVALID) << code;
    // Refuses a run that ended with the stack message, so a program short of operands cannot pass
    // as an unsupported column.
    EXPECT_STRNE(errState.extra, EXP_STACK_TEXT) << code;
  }
}

// ---- Strings ------------------------------------------------------------------

TEST_F(OpTest, StringRows) {
  // ADD joins the texts as they are. SUB drops blanks at the left's end and white space at the
  // right's start, so a tab ending the left text survives. MUL trims the same way and puts one
  // blank between, unless the left text is blank throughout. Unary minus strips trailing blanks,
  // tabs and NULs, and DIV fails with an empty result.
  struct { std::string code; const char* text; int error; } cases[] = {
      {binary("STRING", "\"AB\"", "ADD", "\"CD\"", "STRING"), "AB" "CD", 0},
      {binary("STRING", "\"\"", "ADD", "\"CD\"", "STRING"), "CD", 0},
      {binary("STRING", "\"ab  \"", "SUB", "\"  cd\"", "STRING"), "abcd", 0},
      {binary("STRING", "\"ab\\t \"", "SUB", "\"\\tcd\"", "STRING"), "ab\t" "cd", 0},   // only blanks at the left's end
      {binary("STRING", "\"ab  \"", "MUL", "\"  cd\"", "STRING"), "ab cd", 0},
      {binary("STRING", "\"   \"", "MUL", "\"cd\"", "STRING"), "cd", 0},
      {binary("STRING", "\"ab\"", "MUL", "\"\"", "STRING"), "ab ", 0},
      {unary("STRING", "\"ab \\t\\x00 \"", "NEG", "STRING"), "ab", 0},
      {binary("STRING", "\"ab\"", "DIV", "\"cd\"", "STRING"), "", EXP_ERR_STRING_DIVIDE},
      // A string live below the operands comes back unharmed.
      {"CONST STRING \"x\"; CONST STRING \"ab \"; CONST STRING \"cd\"; MUL STRING; ADD STRING; OUTPUT STRING",
       "x" "ab cd", 0},
  };
  for (const auto& c : cases) {
    uint32_t top = expEngine.top;
    EXPECT_EQ(runFresh(c.code), c.error) << c.code;
    EXPECT_EQ(text(), c.text) << c.code;
    // Checked after the failing DIV as well: an error must not leave a string slot in use.
    EXPECT_EQ(expEngine.liveStrings, 0) << c.code;
    EXPECT_EQ(expEngine.top, top) << c.code;
  }
}

TEST_F(OpTest, ConcatenationKeepsTheRightOperandWhole) {
  // With room for 5 characters the right operand's 3 are kept and the left one is cut to 2, giving
  // "ab" and "XYZ". For MUL the left part is "ab " with its joining blank, 3 characters, so the
  // same cut removes the blank.
  valReg.maxLength = 5;
  EXPECT_EQ(runFresh(binary("STRING", "\"abcd\"", "ADD", "\"XYZ\"", "STRING")), 0);
  EXPECT_EQ(text(), "abXYZ");
  EXPECT_EQ(runFresh(binary("STRING", "\"ab  \"", "MUL", "\"XYZ\"", "STRING")), 0);
  EXPECT_EQ(text(), "ab" "XYZ");   // the blank is cut with the left operand's end
  // The limit lives in the shared register and would shorten strings in later tests.
  valReg.maxLength = VAL_STRING_CAPACITY;
}

// ---- Date-time ------------------------------------------------------------------

DATETIME_T stamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
  // No field is checked, because the tests also build spans with it: stamp(0, 0, 1, 12) is one day
  // and twelve hours, with month and year 0.
  DATETIME_T d{};
  d.year = int16_t(year);
  d.month = uint16_t(month);
  d.day = uint16_t(day);
  d.hour = uint16_t(hour);
  d.minute = uint16_t(minute);
  d.second = uint16_t(second);
  d.millisecond = uint32_t(ms);
  return d;
}

// Milliseconds are left out, so callers that care about them must compare them separately.
bool sameFields(const DATETIME_T& a, const DATETIME_T& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

std::string show(const DATETIME_T& d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%u-%u %u:%u:%u", d.year, d.month, d.day, d.hour, d.minute, d.second);
  return buf;
}

TEST_F(OpTest, DateTimeRows) {
  // In the first case 10 + 14 hours give 0 and a carry, the day becomes 31 + 1 + 1 = 33, and
  // taking off January's 31 leaves 2 February. Adding 62 days to 30 November gives day 92, which
  // passes two month ends: less 30 and less 31 leaves 31 January. The 367 days run from 28
  // February 2004 over the leap day to 1 March, 2 days, and then 365 more.
  struct { DATETIME_T left; int32_t row; DATETIME_T right; int32_t outType; DATETIME_T want; } cases[] = {
      // + field by field with carries through the month lengths
      {stamp(2004, 1, 31, 10), EXP_ROW_ADD, stamp(0, 0, 1, 14), TYPE_DATETIME, stamp(2004, 2, 2)},
      {stamp(2004, 2, 28), EXP_ROW_ADD, stamp(0, 0, 1), TYPE_DATETIME, stamp(2004, 2, 29)},
      {stamp(2003, 2, 28), EXP_ROW_ADD, stamp(0, 0, 1), TYPE_DATETIME, stamp(2003, 3, 1)},
      {stamp(2000, 2, 28), EXP_ROW_ADD, stamp(0, 0, 1), TYPE_DATETIME, stamp(2000, 2, 29)},
      {stamp(1900, 2, 28), EXP_ROW_ADD, stamp(0, 0, 1), TYPE_DATETIME, stamp(1900, 3, 1)},
      {stamp(2004, 12, 31, 23, 59, 59), EXP_ROW_ADD, stamp(0, 0, 0, 0, 0, 1), TYPE_DATETIME, stamp(2005, 1, 1)},
      {stamp(2004, 11, 30), EXP_ROW_ADD, stamp(0, 0, 62), TYPE_DATETIME, stamp(2005, 1, 31)},
      // - the distance, whichever operand is later
      {stamp(2004, 3, 1), EXP_ROW_SUBTRACT, stamp(2004, 2, 28, 12), TYPE_TIMESPAN, stamp(0, 0, 1, 12)},
      {stamp(2004, 2, 28, 12), EXP_ROW_SUBTRACT, stamp(2004, 3, 1), TYPE_TIMESPAN, stamp(0, 0, 1, 12)},
      {stamp(2004, 5, 6, 7, 8, 9, 10), EXP_ROW_SUBTRACT, stamp(2004, 5, 6, 7, 8, 9, 99), TYPE_TIMESPAN,
       stamp(0, 0, 0)},
      {stamp(2005, 3, 1), EXP_ROW_SUBTRACT, stamp(2004, 3, 1), TYPE_TIMESPAN, stamp(0, 0, 365)},
      {stamp(2005, 3, 1), EXP_ROW_SUBTRACT, stamp(2004, 2, 28), TYPE_TIMESPAN, stamp(0, 0, 367)},
      {stamp(2004, 1, 1, 0, 0, 1), EXP_ROW_SUBTRACT, stamp(2003, 12, 31, 23, 59, 59), TYPE_TIMESPAN,
       stamp(0, 0, 0, 0, 0, 2)},
      // MIN of values that differ only in milliseconds: the right one, copied whole
      {stamp(2004, 1, 1, 0, 0, 0, 5), EXP_ROW_MIN, stamp(2004, 1, 1, 0, 0, 0, 7), TYPE_DATETIME,
       stamp(2004, 1, 1, 0, 0, 0, 7)},
      {stamp(2004, 1, 2), EXP_ROW_MAX, stamp(-1, 12, 31), TYPE_DATETIME, stamp(2004, 1, 2)},
  };
  for (const auto& c : cases) {
    ExprAsm a;
    a.constRecord(TYPE_DATETIME, &c.left, sizeof c.left).constRecord(TYPE_DATETIME, &c.right, sizeof c.right);
    // The output type is given apart from the column because subtracting two DATETIMEs yields a
    // TIMESPAN.
    a.row(c.row, TYPE_DATETIME).output(c.outType);
    std::string what = show(c.left) + " row " + std::to_string(c.row) + " " + show(c.right);
    EXPECT_EQ(runFresh(a), 0) << what;
    EXPECT_TRUE(sameFields(valReg.datetime, c.want)) << what << " gave " << show(valReg.datetime);
    // Subtraction must give 0 here even for operands of 10 and 99 milliseconds, while the MIN case
    // must bring back the right operand's 7.
    EXPECT_EQ(uint32_t(valReg.datetime.millisecond), uint32_t(c.want.millisecond)) << what;
  }
}

TEST_F(OpTest, TimeRows) {
  // The same pair in both orders: the result is the distance 2:30:15, without a sign.
  struct { TIME_OF_DAY_T left; int32_t row; TIME_OF_DAY_T right; } cases[] = {
      {{8, 0, 0}, EXP_ROW_SUBTRACT, {10, 30, 15}},
      {{10, 30, 15}, EXP_ROW_SUBTRACT, {8, 0, 0}},
  };
  for (const auto& c : cases) {
    ExprAsm a;
    a.constRecord(TYPE_TIME, &c.left, sizeof c.left).constRecord(TYPE_TIME, &c.right, sizeof c.right);
    a.row(c.row, TYPE_TIME).output(TYPE_TIMESPAN);
    uint32_t top = expEngine.top;
    EXPECT_EQ(runFresh(a), 0);
    EXPECT_TRUE(sameFields(valReg.datetime, stamp(0, 0, 0, 2, 30, 15))) << show(valReg.datetime);
    EXPECT_EQ(expEngine.top, top);
  }
  // + gives the sum modulo 24 hours as one TIME.
  struct { TIME_OF_DAY_T left, right, sum; } sums[] = {
      {{8, 45, 30}, {1, 20, 40}, {10, 6, 10}},
      {{23, 0, 0}, {2, 30, 0}, {1, 30, 0}},
  };
  // In the first sum 30 + 40 seconds leave 10 and carry, 45 + 20 + 1 minutes leave 6 and carry,
  // and the hours reach 10. The second reaches 25:30 and drops a whole day.
  for (const auto& s : sums) {
    ExprAsm a;
    a.constRecord(TYPE_TIME, &s.left, sizeof s.left).constRecord(TYPE_TIME, &s.right, sizeof s.right);
    a.row(EXP_ROW_ADD, TYPE_TIME).output(TYPE_TIME);
    EXPECT_EQ(runFresh(a), 0);
    TIME_OF_DAY_T got = valReg.time;
    EXPECT_EQ(int(got.hour), int(s.sum.hour));
    EXPECT_EQ(int(got.minute), int(s.sum.minute));
    EXPECT_EQ(int(got.second), int(s.sum.second));
  }
  // The two differ in the last field alone, so MAX has to compare down to the seconds to choose
  // correctly.
  TIME_OF_DAY_T early{9, 0, 0}, late{9, 0, 1};
  ExprAsm a;
  a.constRecord(TYPE_TIME, &early, sizeof early).constRecord(TYPE_TIME, &late, sizeof late);
  a.row(EXP_ROW_MAX, TYPE_TIME).output(TYPE_TIME);
  runFresh(a);
  EXPECT_EQ(int(valReg.time.second), 1);
}

// The first differing field decides: 1:02:03 is later than 0:59:59 despite its smaller minutes and
// seconds. For month lengths, 2100 is divisible by 100 but not by 400 and has no leap day, and
// month 14 counts as 2.
TEST(OpDateTime, FieldOrders) {
  TIME_OF_DAY_T a{1, 2, 3}, b{1, 2, 4}, c{0, 59, 59};
  EXPECT_EQ(timeCompare(&a, &b), -1);
  EXPECT_EQ(timeCompare(&b, &a), 1);
  EXPECT_EQ(timeCompare(&a, &c), 1);
  EXPECT_EQ(timeCompare(&a, &a), 0);
  DATETIME_T x = stamp(-5, 1, 1), y = stamp(3, 1, 1), z = stamp(3, 1, 1, 0, 0, 0, 999);
  EXPECT_EQ(dateTimeCompare(&x, &y), -1);   // the year compares signed
  EXPECT_EQ(dateTimeCompare(&y, &z), 0);    // milliseconds ignored
  EXPECT_EQ(opMonthLength(2004, 2), 29);
  EXPECT_EQ(opMonthLength(2100, 2), 28);
  EXPECT_EQ(opMonthLength(2004, 14), 29);   // taken modulo 12
}

}  // namespace

namespace {

// ---- VARIANT promotion ----------------------------------------------------------

TEST_F(OpTest, VariantArithmeticPromotesAndAnswersAVariant) {
  // Puts working conversions in place of the default hook, which would answer every load with a
  // "not convertible" error.
  FakeVariants::install();
  using V = FakeVariants;
  // A text next to an integer is converted to INTEGER whichever side it is on, since the lower
  // rank gives way. Two texts have equal rank and stay strings, so "2" + "3" is "23" and not 5.
  struct { VARIANT_T left; int32_t row; VARIANT_T right; bool text; int32_t integer; const char* str; } cases[] = {
      {V::ofInt(2), EXP_ROW_ADD, V::ofText("3"), false, 5, ""},     // the text converts to INTEGER
      {V::ofText("7"), EXP_ROW_SUBTRACT, V::ofInt(2), false, 5, ""},  // ... also as the left operand
      {V::ofInt(7), EXP_ROW_DIVIDE, V::ofInt(0), false, 0, ""},
      {V::ofInt(12), EXP_ROW_IAND, V::ofInt(10), false, 8, ""},
      {V::ofInt(12), EXP_ROW_IOR, V::ofText("10"), false, 14, ""},
      {V::ofText("ab  "), EXP_ROW_MULTIPLY, V::ofText("cd"), true, 0, "ab cd"},
      {V::ofText("2"), EXP_ROW_ADD, V::ofText("3"), true, 0, "23"},
  };
  for (const auto& c : cases) {
    // Runs each case with no string live and then with "keep" below the operands, because
    // promotion must save a live string and restore it afterwards.
    for (const char* below : {static_cast<const char*>(nullptr), "keep"}) {
      uint32_t top = expEngine.top;
      ASSERT_EQ(runVariants(c.left, c.row, c.right, TYPE_VARIANT, below), 0) << c.row;
      EXPECT_EQ(expEngine.top, top);
      // This and the error check above are ASSERTs because the reads below depend on them: the tag
      // says whether the VARIANT holds a text or an integer.
      ASSERT_EQ(valReg.variant.vt, c.text ? VT_BSTR : VT_I4) << c.row;
      if (c.text)
        EXPECT_EQ(V::textOf(valReg.variant), c.str) << c.row;
      else
        EXPECT_EQ(V::intOf(valReg.variant), c.integer) << c.row;
      // The saved string returns to the text register before the VARIANT result is pushed, so both
      // can be checked after one run.
      if (below) EXPECT_EQ(text(), below) << "the string saved below comes back, row " << c.row;
    }
  }
}

// Needs the default hook, which reports the error and loads an INTEGER 0. The promotion therefore
// runs on to its normal end, and the saved string slot must be free again.
TEST_F(OpTest, VariantWithoutComLayerIsNotConvertible) {
  VARIANT_T v{};
  EXPECT_EQ(runVariants(v, EXP_ROW_ADD, v, TYPE_VARIANT), VAL_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(expEngine.liveStrings, 0);
}

// ---- TIMESPAN column: the date-time library moves the DATETIME -----------------------

using OpSpanTest = OpTypesTest;

// The first case carries twice: 12 + 13 hours give 1 and a carry, and day 28 + 1 + 1 = 30 passes
// February's 29, giving 1 March. The subtractions borrow the same way across a month end and a
// year end.
TEST_F(OpSpanTest, DateTimeMovedBySpan) {
  struct { DATETIME_T left; int32_t row; DATETIME_T span; DATETIME_T want; } cases[] = {
      {stamp(2004, 2, 28, 12), EXP_ROW_ADD, stamp(0, 0, 1, 13), stamp(2004, 3, 1, 1)},
      {stamp(2003, 12, 31, 23, 59, 30), EXP_ROW_ADD, stamp(0, 0, 0, 0, 0, 45), stamp(2004, 1, 1, 0, 0, 15)},
      {stamp(2004, 3, 1), EXP_ROW_SUBTRACT, stamp(0, 0, 1), stamp(2004, 2, 29)},
      {stamp(2005, 1, 1, 0, 30), EXP_ROW_SUBTRACT, stamp(0, 0, 0, 1), stamp(2004, 12, 31, 23, 30)},
  };
  for (const auto& c : cases) {
    // A marker the operands do not contain: both have 0 milliseconds, so 123 afterwards proves the
    // result left this field untouched.
    valReg.datetime.millisecond = 123;
    ExprAsm a;
    a.constRecord(TYPE_DATETIME, &c.left, sizeof c.left).constRecord(TYPE_TIMESPAN, &c.span, sizeof c.span);
    // The row is chosen by the right operand's type, TIMESPAN, while the result is a DATETIME.
    a.row(c.row, TYPE_TIMESPAN).output(TYPE_DATETIME);
    EXPECT_EQ(runFresh(a), 0);
    EXPECT_TRUE(sameFields(valReg.datetime, c.want)) << show(c.left) << " gave " << show(valReg.datetime);
    EXPECT_EQ(uint32_t(valReg.datetime.millisecond), 123u) << "the slot's milliseconds are kept";
    // Counted after each case, so an object left open is reported at the case that left it.
    EXPECT_EQ(openObjects(), 0) << "both objects are released";
  }
}

}  // namespace
