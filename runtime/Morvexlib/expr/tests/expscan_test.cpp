// The literal scanner: types by digit counts, separators and exponents,
// dates in both forms, and what is left of the text.
#include <string>

#include "convtestenv.h"

namespace {
using ScanTest = ConvTest;

// Feeds texts to `expScanLiteral` and checks the type it chose, the token it kept, where it left
// the text pointer and the error it posted. The first test walks a table under the fixture's
// separators, the second sets its own decimal and date separators for each case, and the last
// passes the token's size limit. Errors are cleared between table entries, so each case stands
// alone.
struct SCAN_CASE_T {
  const char* text;
  int32_t type;
  // The literal as kept, with a hexadecimal exponent rewritten in decimal: "1e$A" gives "1e10".
  const char* token;
  const char* rest;   // after expScanLiteral (blanks after the literal skipped)
  int error;
};

// Whole numbers up to 8 digits are INTEGER, up to 14 NUMBER, up to 16 DECIMAL, and longer ones
// REAL. Decimals count too: 8 stay NUMBER, 9 make DECIMAL. An incomplete form falls back to the
// shorter literal and leaves the rest, so "31/12" gives 31 and "/12".
const SCAN_CASE_T SCANS[] = {
    {"12", TYPE_INTEGER, "12", "", 0},
    {"  12  ", TYPE_INTEGER, "12", "", 0},
    {"-5", TYPE_INTEGER, "-5", "", 0},
    {"12345678", TYPE_INTEGER, "12345678", "", 0},
    {"123456789", TYPE_NUMBER, "123456789", "", 0},
    {"12345678901234", TYPE_NUMBER, "12345678901234", "", 0},
    {"123456789012345", TYPE_DECIMAL, "123456789012345", "", 0},
    {"1234567890123456", TYPE_DECIMAL, "1234567890123456", "", 0},
    {"12345678901234567", TYPE_REAL, "12345678901234567", "", 0},
    {"1.5", TYPE_NUMBER, "1.5", "", 0},
    {"12.", TYPE_NUMBER, "12.", "", 0},
    {".5", TYPE_NUMBER, ".5", "", 0},
    {"1.12345678", TYPE_NUMBER, "1.12345678", "", 0},
    {"1.123456789", TYPE_DECIMAL, "1.123456789", "", 0},
    {"123456789012345.5", TYPE_DECIMAL, "123456789012345.5", "", 0},
    {"1.12345678901234567", TYPE_REAL, "1.12345678901234567", "", 0},
    {"12345678901234567.5", TYPE_REAL, "12345678901234567.5", "", 0},
    {"1E5", TYPE_REAL, "1E5", "", 0},
    {"1e-5", TYPE_REAL, "1e-5", "", 0},
    {"1.5E+10", TYPE_REAL, "1.5E+10", "", 0},
    {"1.5E400", TYPE_REAL, "1.5E400", "", VAL_ERR_OUT_OF_RANGE},
    {"1.5E-400", TYPE_REAL, "1.5E-400", "", VAL_ERR_OUT_OF_RANGE},
    {"1E400", TYPE_REAL, "1E400", "", 0},
    {"1e$A", TYPE_REAL, "1e10", "", 0},
    {"2E-$10", TYPE_REAL, "2E-16", "", 0},
    {"12E", TYPE_INTEGER, "12", "E", 0},
    {"12 EQ 3", TYPE_INTEGER, "12", "EQ 3", 0},
    {"12/31/2006", TYPE_DATE, "12/31/2006", "", 0},
    {"1/2/3", TYPE_DATE, "1/2/3", "", 0},
    {"31/12", TYPE_INTEGER, "31", "/12", 0},
    {"31/123/2006", TYPE_INTEGER, "31", "/123/2006", 0},
    {"12345/1/1", TYPE_INTEGER, "12345", "/1/1", 0},
    {"1/2/12345", TYPE_INTEGER, "1", "/2/12345", 0},
    {"31.12.2006", TYPE_DATE, "31.12.2006", "", 0},
    {"31.12.", TYPE_DATE, "31.12.", "", EXP_ERR_EXPECTED},
    {"1.123.4", TYPE_NUMBER, "1.123", ".4", 0},
    {"-", TYPE_STRING, "-", "", 0},
    {"- 5", TYPE_STRING, "-", "5", 0},
    {"abc", TYPE_STRING, "", "abc", 0},
    {"", TYPE_STRING, "", "", 0},
    {"   ", TYPE_STRING, "", "", 0},
    {"1+2", TYPE_INTEGER, "1", "+2", 0},
    {"$1F", TYPE_STRING, "", "$1F", 0},
};

TEST_F(ScanTest, LiteralsByTheirForm) {
  for (const SCAN_CASE_T& c : SCANS) {
    SCOPED_TRACE(c.text);
    // A copy, since the scanner moves the pointer past the literal.
    const char* text = c.text;
    // Not a type the table expects, so a type left unset would show.
    int32_t type = -1;
    std::string token = expScanLiteral(&text, &type);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(expScan.literalType, c.type);
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(expScan.tokenLength, int32_t(token.size()));
    EXPECT_STREQ(text, c.rest);
    EXPECT_EQ(pendingError(), c.error);
    errClear();
  }
}

// The separators in force shape the literals.
TEST_F(ScanTest, SeparatorsInForce) {
  struct CASE_T {
    char decimal, date;
    const char* text;
    int32_t type;
    const char* rest;
  };
  // With a period for both separators, the count decides: one makes a number, two a date. A comma
  // as decimal separator ends "1.5" after the 1, yet "31,12,2006" is still a date.
  const CASE_T cases[] = {
      {',', '/', "1,5", TYPE_NUMBER, ""},
      {',', '/', "1.5", TYPE_INTEGER, ".5"},
      {',', '.', "31.12.2006", TYPE_DATE, ""},
      {',', '.', "31,12,2006", TYPE_DATE, ""},
      {'.', '-', "2004-03-01", TYPE_DATE, ""},
      {'.', '-', "2004-3", TYPE_INTEGER, "-3"},
      {'.', '.', "31.12.2006", TYPE_DATE, ""},
      {'.', '.', "3.25", TYPE_NUMBER, ""},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.text);
    // Both must be set before the scan, which reads the separators in force.
    numSetDecimalSeparator(c.decimal);
    dateSetSeparator(c.date);
    const char* text = c.text;
    int32_t type = -1;
    expScanLiteral(&text, &type);
    EXPECT_EQ(type, c.type);
    EXPECT_STREQ(text, c.rest);
  }
}

// A literal longer than a token posts 54; the token stays bounded.
TEST_F(ScanTest, OverlongLiteralIsRefused) {
  // All 300 digits are consumed, although the token stops at `EXP_TOKEN_MAX`; the digit count
  // still makes the type REAL.
  std::string digits(300, '7');
  const char* text = digits.c_str();
  int32_t type = -1;
  const char* token = expScanLiteral(&text, &type);
  EXPECT_EQ(pendingError(), EXP_ERR_SYNTAX);
  EXPECT_EQ(std::strlen(token), size_t(EXP_TOKEN_MAX));
  EXPECT_EQ(type, TYPE_REAL);
  EXPECT_STREQ(text, "");
}
}  // namespace
