// Number text, number checks and the date and buffer callbacks for drivers.
#include <string>

#include "dbfixture.h"

namespace {
// Checks the driver callbacks against fixed examples: number text in and out, arithmetic, dates
// and hex buffers. Values go in as text, pass through a callback and are compared as text or plain
// numbers. The failing inputs also check what is left in the result and in the error state, since
// drivers see both.
class ValueCallbacksTest : public DbTest {
 protected:
  NUMBER_T number(const char* text) {
    NUMBER_T n;
    apiTextToNumber(text, &n);
    return n;
  }
};

TEST_F(ValueCallbacksTest, NumberToTextWidths) {
  // A width of 0 gives the text without padding, and decimals of 0 drop trailing zeros. The
  // rejected rows still expect "0", because the output is set before the arguments are checked.
  struct CASE_T { const char* value; int32_t width, decimals; const char* text; uint16_t error; } cases[] = {
      {"12.5", 0, 0, "12.5", 0},
      {"12.5", 6, 2, " 12.50", 0},
      {"12.5", 6, 0, "  12.5", 0},
      {"12.5", 3, 2, "12.", 0},
      {"100", 0, 0, "100", 0},
      {"0", 0, 0, "0", 0},
      {"-0.5", 0, 1, "-0.5", 0},
      {"12.5", 300, 2, "0", DBERR_BAD_ARGUMENT},
      {"12.5", 256, 2, "0", DBERR_BAD_ARGUMENT},
      {"12.5", 10, 9, "0", DBERR_BAD_ARGUMENT},
      {"7", 255, 0, nullptr, 0},
  };
  for (const CASE_T& c : cases) {
    // Without this the error of a rejected row would still be there when the next row is checked.
    errClear();
    NUMBER_T n = number(c.value);
    char text[300];
    apiNumberToText(&n, text, c.width, c.decimals);
    // The row without a text uses 255, the largest width accepted: the 7 stands after 254 blanks.
    if (c.text) EXPECT_STREQ(text, c.text) << c.value << " " << c.width << " " << c.decimals;
    else EXPECT_EQ(std::string(text), std::string(254, ' ') + "7");
    EXPECT_EQ(apiLastError(), c.error) << c.value << " " << c.width;
  }
}

TEST_F(ValueCallbacksTest, CheckNumberText) {
  struct CASE_T { const char* text; int16_t answer; } cases[] = {
      {"", 0}, {"   ", 0}, {" -12.5  ", 0}, {"+7", 0}, {"\t42", 0}, {"3.", 0},
      {"1.2.3", -1}, {"12-", -1}, {"1 2", -1}, {"12a", -1}, {"--1", -1},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(apiCheckNumberText(c.text), c.answer) << '"' << c.text << '"';
}

TEST_F(ValueCallbacksTest, BadNumberTextGivesZeroAndError14) {
  // Starting from 5 shows that refused text overwrites the old value with zero.
  NUMBER_T n = number("5");
  apiTextToNumber("1.2.3", &n);
  EXPECT_TRUE(apiNumberIsZero(&n));
  EXPECT_EQ(apiLastError(), DBERR_BAD_NUMBER_TEXT);
  EXPECT_EQ(pendingText(), "");
}

TEST_F(ValueCallbacksTest, NumberArithmeticAndIntegers) {
  NUMBER_T a = number("7.5"), b = number("2.5"), r;
  apiNumberAdd(&a, &b, &r);
  EXPECT_EQ(apiNumberToLong(&r), 10);
  apiNumberMultiply(&a, &b, &r);
  EXPECT_DOUBLE_EQ(apiNumberToDouble(&r), 18.75);
  EXPECT_EQ(apiNumberCompare(&a, &b), 1);
  apiLongToNumber(-3, &r);
  EXPECT_EQ(apiNumberToLong(&r), -3);
  // 3000000000 is above 2147483647, the largest int32_t, so the result is 0 with an error.
  NUMBER_T big = number("3000000000");
  EXPECT_EQ(apiNumberToLong(&big), 0);
  EXPECT_EQ(apiLastError(), DBERR_NUMBER_OVERFLOW);
}

TEST_F(ValueCallbacksTest, DatesRoundTrip) {
  char text[32];
  apiDateToText(730499, text);
  EXPECT_STREQ(text, "12/31/1999");
  EXPECT_EQ(apiTextToDate("12/31/1999"), 730499);
  EXPECT_EQ(apiTextToDate("13/40/1999"), 0);
  EXPECT_EQ(errState.pending, 1);
}

TEST_F(ValueCallbacksTest, BufferHexRoundTrip) {
  BUFFER_T b{};
  EXPECT_EQ(apiBufFromHex(&b, "0aff"), 1);
  ASSERT_EQ(b.length, 2u);
  char text[8];
  EXPECT_EQ(apiBufToHex(&b, text), 4);
  EXPECT_STREQ(text, "0aff");
  BUFFER_T c{};
  apiBufCopy(&c, &b);
  EXPECT_TRUE(apiBufEqual(&b, &c));
  apiBufFree(&b);
  apiBufFree(&c);
  EXPECT_TRUE(apiBufIsEmpty(&b));
}
}  // namespace
