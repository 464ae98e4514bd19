// The literal path of text evaluation: each target type filled from one
// literal, the literal's own type, and texts left to the compiler.
#include <cstring>
#include <string>

#include "convtestenv.h"

namespace {
using LiteralTest = ConvTest;

// Checks how `expEvalLiteral` turns a text holding a single literal into a value of a requested
// type in `valReg`. It returns 1 when it handled the text and 0 when the text is something else,
// in which case the register must be unchanged. `expEvalRestricted` is then run on those other
// texts, and the last test swaps in a compile hook to watch the restricted flag. Separate tests
// cover STRING targets, ADDRESS and the decimal separator.
struct LITERAL_CASE_T {
  const char* text;
  // The target type; -1 keeps the literal's own type, which `resultType` then names.
  int32_t type;
  const char* expected;   // the target's slot, as the fixture shows it
  int32_t resultType;
};

// Narrow targets keep the low bits: 300 as UCHAR is 300 - 256 = 44, and 40000 as SHORT is 40000 -
// 65536 = -25536. CURRENCY is scaled by 10000 and cut toward zero, so -1.23456 gives -12345. The
// long BIGINT and UBIGINT texts must come out exact, which a double could not hold.
const LITERAL_CASE_T LITERALS[] = {
    {"", TYPE_INTEGER, "0", TYPE_INTEGER},
    {" ", TYPE_INTEGER, "0", TYPE_INTEGER},
    {" 42 ", TYPE_INTEGER, "42", TYPE_INTEGER},
    {"1.9", TYPE_INTEGER, "1", TYPE_INTEGER},
    {"3000000000", TYPE_UINTEGER, "3000000000", TYPE_UINTEGER},
    {"1", TYPE_LOGICAL, "1", TYPE_LOGICAL},
    {"2", TYPE_LOGICAL, "0", TYPE_LOGICAL},
    {"0", TYPE_BOOLEAN, "0", TYPE_BOOLEAN},
    {"5", TYPE_BOOLEAN, "1", TYPE_BOOLEAN},
    {"300", TYPE_UCHAR, "44", TYPE_UCHAR},
    {"200", TYPE_CHAR, "-56", TYPE_CHAR},
    {"-1", TYPE_USHORT, "65535", TYPE_USHORT},
    {"40000", TYPE_SHORT, "-25536", TYPE_SHORT},
    {"7", TYPE_ADDRESS, "7", TYPE_ADDRESS},
    {"-5", TYPE_BIGINT, "-5", TYPE_BIGINT},
    {"12345678901234567", TYPE_BIGINT, "12345678901234567", TYPE_BIGINT},
    {"18446744073709551615", TYPE_UBIGINT, "18446744073709551615", TYPE_UBIGINT},
    {"12.5", TYPE_NUMBER, "12.5", TYPE_NUMBER},
    {"-0.25", TYPE_NUMBER, "-0.25", TYPE_NUMBER},
    {"", TYPE_NUMBER, "0", TYPE_NUMBER},
    {"1.5", TYPE_REAL, "1.5", TYPE_REAL},
    {"2.5E3", TYPE_REAL, "2500", TYPE_REAL},
    {"0.123456789", TYPE_FLOAT, "0.123457", TYPE_FLOAT},
    {"1.5", TYPE_CURRENCY, "15000", TYPE_CURRENCY},
    {"-0.00005", TYPE_CURRENCY, "0", TYPE_CURRENCY},
    {"-1.23456", TYPE_CURRENCY, "-12345", TYPE_CURRENCY},
    {"7", TYPE_CURRENCY, "70000", TYPE_CURRENCY},
    {"", TYPE_CURRENCY, "0", TYPE_CURRENCY},
    {"12.5", TYPE_DECIMAL, "12.5", TYPE_DECIMAL},
    {"1.123456789", TYPE_DECIMAL, "1.123456789", TYPE_DECIMAL},
    {"12/31/2006", TYPE_DATE, "2006-12-31", TYPE_DATE},
    {"12/31/2006", TYPE_INTEGER, "733056", TYPE_INTEGER},
    {"12/31/2006", TYPE_NUMBER, "733056", TYPE_NUMBER},
    {"693975", TYPE_DATE, "1900-1-1", TYPE_DATE},
    {"", TYPE_TIME, "0:0:0", TYPE_TIME},
    {"", TYPE_DATETIME, "0-0-0 0:0:0", TYPE_DATETIME},
    {"12/31/2006", -1, "2006-12-31", TYPE_DATE},
    {"12", -1, "12", TYPE_INTEGER},
    {"1.5", -1, "1.5", TYPE_NUMBER},
    {"1E2", -1, "100", TYPE_REAL},
    {"1.123456789", -1, "1.123456789", TYPE_DECIMAL},
};

TEST_F(LiteralTest, EachTypeFromOneLiteral) {
  for (const LITERAL_CASE_T& c : LITERALS) {
    SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.type));
    // Leftovers that make an empty literal prove it writes 0.
    valReg.integer = 99;
    valReg.big = 99;
    ASSERT_EQ(expEvalLiteral(c.text, c.type), 1);
    EXPECT_EQ(valReg.type, c.resultType);
    EXPECT_EQ(show(c.resultType), c.expected);
    EXPECT_EQ(pendingError(), 0);
  }
}

TEST_F(LiteralTest, AddressFillsBothSlots) {
  expEvalLiteral("1234", TYPE_ADDRESS);
  EXPECT_EQ(valReg.address, 1234u);
  EXPECT_EQ(valReg.integer, 1234);
}

// A STRING target keeps the text (the callers pass the register's own
// buffer); a date literal becomes its day number in every target but DATE,
// STRING included.
TEST_F(LiteralTest, StringTargetKeepsTheText) {
  const std::pair<const char*, const char*> cases[] = {
      {"12", "12"}, {"", ""}, {"1.50", "1.50"}, {"12/31/2006", "733056"}, {" 1/1/1900 ", "693975"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    setText(text);
    // Source and target are the same buffer here, so the date case replaces the very text it was
    // read from, and the length must follow: "12/31/2006" shrinks from 10 characters to 6.
    ASSERT_EQ(expEvalLiteral(valReg.text, TYPE_STRING), 1);
    EXPECT_STREQ(valReg.text, expected);
    EXPECT_EQ(valReg.textLength, int32_t(std::strlen(expected)));
    EXPECT_EQ(valReg.type, TYPE_STRING);
  }
}

TEST_F(LiteralTest, CurrencyReadsTheDecimalSeparator) {
  numSetDecimalSeparator(',');
  ASSERT_EQ(expEvalLiteral("1,5", TYPE_CURRENCY), 1);
  EXPECT_EQ(valReg.big, 15000);
}

// Anything but one literal is left to the compiler (the register untouched
// by the literal path); in restricted mode the compiler takes literal
// arithmetic only.
TEST_F(LiteralTest, OtherTextsAreNotLiterals) {
  struct Case {
    const char* text;
    // The error expected from the restricted evaluation; `value` is compared only when this is 0.
    int error;
    int32_t value;
  };
  // "$1F" is 31 but counts as an expression, so the compiler evaluates it. Two literals in a row,
  // names and calls are refused in restricted mode.
  const Case cases[] = {
      {"1+2", 0, 3}, {"$1F", 0, 31}, {"x", VAL_ERR_NOT_CONVERTIBLE, 0}, {"|VI5", VAL_ERR_NOT_CONVERTIBLE, 0},
      {"ABS(1)", VAL_ERR_NOT_CONVERTIBLE, 0}, {"12 13", VAL_ERR_NOT_CONVERTIBLE, 0},
      {"12:30:00", VAL_ERR_NOT_CONVERTIBLE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Type and value are set to something the literal path would change, so the checks after the
    // call show it wrote nothing.
    valReg.type = TYPE_REAL;
    valReg.integer = 99;
    EXPECT_EQ(expEvalLiteral(c.text, TYPE_INTEGER), 0);
    EXPECT_EQ(valReg.type, TYPE_REAL);
    EXPECT_EQ(valReg.integer, 99);
    expEvalRestricted(c.text, TYPE_INTEGER);
    EXPECT_EQ(pendingError(), c.error);
    if (!c.error) EXPECT_EQ(valReg.integer, c.value);
    errClear();
  }
}

TEST_F(LiteralTest, RestrictedModeIsRestoredAfterward) {
  // Static, so the lambda can reach it without a capture. It starts at 2, which is neither flag
  // value, so a 1 proves that the hook ran.
  static int seen = 2;
  expHooks.compileText = [](const char*, int32_t type, int restricted) -> int32_t {
    seen = restricted;
    return type;
  };
  expEngine.restricted = 0;
  expEvalRestricted("1+1", TYPE_INTEGER);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(expEngine.restricted, 0);
  // Repeated with the flag already set: the old value has to be put back, not simply cleared to 0.
  expEngine.restricted = 1;
  expEvalRestricted("1+1", TYPE_INTEGER);
  EXPECT_EQ(expEngine.restricted, 1);
}
}  // namespace
