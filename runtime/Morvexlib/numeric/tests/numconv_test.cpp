/*
 * Checks how NUMBER_T and DECIMAL_T convert to and from integers, doubles, text and packed decimal
 * fields, and also covers integer text helpers and 64-bit operations. Table rows usually pair an
 * input with both a value and an error number, since a failed conversion still stores or returns
 * something. The pending error outlives a call, so loops clear it before a row and consume it with
 * takeError. The separator in numFormat is shared as well: a test that sets a comma must put the
 * dot back, or later parsing and formatting would change meaning.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numhelp.h"

namespace {

TEST(NumberInt, ToIntRangeAndTruncation) {
  struct Case {
    const char* text;
    int32_t expected;
    int error;
  } cases[] = {
      {"2147483647.99", 2147483647, 0},
      {"-2147483648", -2147483647 - 1, 0},
      {"-2147483648.5", -2147483647 - 1, 0},
      {"2147483648", 0, NUM_ERR_INT_RANGE},
      {"-2147483649", 0, NUM_ERR_INT_RANGE},
      {"99999999999999", 0, NUM_ERR_INT_RANGE},
      {"-7.9", -7, 0},
      {"0.99999999", 0, 0},
  };
  for (const Case& c : cases) {
    errClear();
    NUMBER_T n = numOf(c.text);
    EXPECT_EQ(numToInt(&n), c.expected) << c.text;
    EXPECT_EQ(takeError(), c.error) << c.text;
    // The same row goes through DECIMAL_T. The takeError above has already cleared the state, so
    // an error seen below belongs to this conversion.
    DECIMAL_T d = decOf(c.text);
    EXPECT_EQ(decToInt(&d), c.expected) << c.text;
    EXPECT_EQ(takeError(), c.error) << c.text;
  }
}

// The magnitude alone is converted, so -12.5 gives 12 without an error; the limit is 4294967295
// after truncation.
TEST(NumberInt, ToUIntIgnoresSign) {
  struct Case {
    const char* text;
    uint32_t expected;
    int error;
  } cases[] = {
      {"4294967295.5", 4294967295u, 0},
      {"-12.5", 12u, 0},
      {"4294967296", 0, NUM_ERR_INT_RANGE},
  };
  for (const Case& c : cases) {
    errClear();
    NUMBER_T n = numOf(c.text);
    EXPECT_EQ(numToUInt(&n), c.expected) << c.text;
    EXPECT_EQ(takeError(), c.error) << c.text;
    DECIMAL_T d = decOf(c.text);
    EXPECT_EQ(decToUInt(&d), c.expected) << c.text;
    EXPECT_EQ(takeError(), c.error) << c.text;
  }
}

TEST(NumberInt, FromIntAndBigInt) {
  // The lowest int is written as a subtraction because 2147483648 does not fit an int literal. Its
  // magnitude has no positive int32_t counterpart either, so a conversion that simply negates the
  // value would overflow.
  const int32_t values[] = {0, 1, -1, 99, 100, 2147483647, -2147483647 - 1};
  for (int32_t v : values) {
    NUMBER_T n;
    numFromInt(v, &n);
    EXPECT_EQ(numToInt(&n), v);
    if (v == 0) EXPECT_EQ(n.sign, NUM_SIGN_POSITIVE);
    DECIMAL_T d;
    decFromInt(v, &d);
    EXPECT_EQ(decToInt(&d), v);
  }
  NUMBER_T n;
  numFromInt(-2147483647 - 1, &n);
  EXPECT_EQ(textOf(n), "-2147483648.00000000");
  numFromUInt(4294967295u, &n);
  EXPECT_EQ(textOf(n), "4294967295.00000000");
  int64_t big;
  // Fourteen integer digits need a 64-bit target; the fraction is cut toward zero, not rounded
  // down to -100000000000000.
  n = numOf("-99999999999999.99999999");
  numToBigInt(&n, &big);
  EXPECT_EQ(big, -99999999999999LL);
  // Nothing above clears the error state, so this one check covers the whole test and also needs
  // no error left pending by an earlier one.
  EXPECT_EQ(takeError(), 0);
}

// Conversion from a double rounds at the eighth fraction digit, while parsing text cuts there.
// 1e14 is the first whole value with 15 integer digits, one more than NUMBER_T holds, hence the
// error.
TEST(NumberReal, ToAndFromReal) {
  struct Case {
    double v;
    const char* expected;
    int error;
  } cases[] = {
      {12.5, "12.50000000", 0},
      {-0.25, "-0.25000000", 0},
      {0.123456789, "0.12345679", 0},  // rounded, not truncated
      {1.0 / 3.0, "0.33333333", 0},
      {99999999999999.0, "99999999999999.00000000", 0},
      {1e14, "0.00000000", NUM_ERR_TEXT},
      {-1e14, "0.00000000", NUM_ERR_TEXT},
  };
  for (const Case& c : cases) {
    errClear();
    NUMBER_T n;
    // The destination pointer is also the return value.
    EXPECT_EQ(numFromReal(c.v, &n), &n);
    EXPECT_EQ(textOf(n), c.expected) << c.v;
    EXPECT_EQ(takeError(), c.error) << c.v;
  }
  NUMBER_T n = numOf("-1234.5678");
  EXPECT_DOUBLE_EQ(numToReal(&n), -1234.5678);
  DECIMAL_T d = decOf("0.0000000000000001");
  EXPECT_DOUBLE_EQ(decToReal(&d), 1e-16);
}

// 2.9999999999999996 is the nearest double below 3; a plain cast would give 2, but realToInt must
// give 3 while still cutting -2.5 to -2. NaN needs care because every ordered comparison with it
// is false, so a test for "too small or too large" alone would let it through.
TEST(NumberReal, RealToIntNudgeAndRange) {
  struct Case {
    double v;
    int32_t expected;
    int error;
  } cases[] = {
      {2.9999999999999996, 3, 0},       {-2.5, -2, 0},
      {2147483647.0, 2147483647, 0},    {-2147483648.0, -2147483647 - 1, 0},
      {3000000000.0, 0, NUM_ERR_REAL_RANGE}, {-2147483649.0, 0, NUM_ERR_REAL_RANGE},
      {std::nan(""), 0, NUM_ERR_REAL_RANGE},
  };
  for (const Case& c : cases) {
    errClear();
    EXPECT_EQ(realToInt(c.v), c.expected) << c.v;
    EXPECT_EQ(takeError(), c.error) << c.v;
  }
}

TEST(NumberReal, RealTextWithSeparator) {
  char buf[64];
  errClear();
  realToText(3.25, buf, 0, 2);  // width 0 means 18
  EXPECT_STREQ(buf, "          3.25");  // field width 18 - 2 - 2
  // Six digits do not fit the width of 5, so the buffer must end up as an empty string with an
  // error, not as cut digits.
  realToText(123456.0, buf, 5, 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(takeError(), NUM_ERR_TEXT);
  // The comma stays in force until the dot is restored near the end. The checks between are
  // EXPECT, which do not return on failure, so the restore still runs. With width 8 and 1 decimal
  // the field is 8 - 1 - 2 = 5 characters.
  numFormat.decimalSeparator = ',';
  realToText(-1.5, buf, 8, 1);
  EXPECT_STREQ(buf, " -1,5");
  EXPECT_DOUBLE_EQ(realFromText("-2,75"), -2.75);
  NUMBER_T n;
  numFromReal(2.5, &n);
  EXPECT_EQ(textOf(n), "2,50000000");
  numFormat.decimalSeparator = '.';
  EXPECT_DOUBLE_EQ(realFromText("6.5e1"), 65.0);
}

// With a dot as separator, commas are skipped as grouping, and a minus may also follow the digits.
// A fifteenth integer digit pushes the first one out: 123456789012345 leaves 23456789012345, and
// the sign is lost on that error path.
TEST(NumberText, Parse) {
  struct Case {
    const char* text;
    const char* expected;
    int error;
  } cases[] = {
      {"  -1,234.567  ", "-1234.56700000", 0},
      {"1.123456789", "1.12345678", 0},  // cut past 8 fraction characters
      {"\t42\r\n", "42.00000000", 0},
      {"12-", "-12.00000000", 0},
      {"+7.5", "7.50000000", 0},
      {"-0.000", "0.00000000", 0},
      {"", "0.00000000", 0},
      {".5", "0.50000000", 0},
      {"99999999999999.99999999", "99999999999999.99999999", 0},
      {"123456789012345", "23456789012345.00000000", NUM_ERR_TEXT},  // digits so far kept
      {"-123456789012345", "23456789012345.00000000", NUM_ERR_TEXT},  // without sign
  };
  for (const Case& c : cases) {
    errClear();
    NUMBER_T n = numOf(c.text);
    EXPECT_EQ(textOf(n), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(takeError(), c.error) << c.text;
  }
}

TEST(NumberText, ParseDecimalKeepsBlanksAsNonDigits) {
  errClear();
  EXPECT_EQ(textOf(decOf(" -1,234.5678901234567891 ")), "-1234.5678901234567891");
  EXPECT_EQ(textOf(decOf("12345678901234567")), "2345678901234567.0000000000000000");
  EXPECT_EQ(takeError(), NUM_ERR_TEXT);
}

TEST(NumberText, ParseWithCommaSeparator) {
  // The comma applies only while parsing, where the dot becomes a skipped grouping character. The
  // dot is back before textOf runs, so 1.234,5 is printed as 1234.50000000.
  numFormat.decimalSeparator = ',';
  NUMBER_T n = numOf("1.234,5");
  numFormat.decimalSeparator = '.';
  EXPECT_EQ(textOf(n), "1234.50000000");
}

// Width -1 means all 8 decimals without padding, whatever the decimals argument says. Otherwise
// text is padded on the left or cut on the right: 12.5 with 2 decimals is "12.50", which width 8
// pads with three blanks and width 3 cuts to "12.". A cut raises no mark in the text, so a narrow
// width can lose digits.
TEST(NumberText, Format) {
  struct Case {
    const char* value;
    int width, decimals;
    const char* expected;
  } cases[] = {
      {"12.5", -1, 2, "12.50000000"},
      {"12.5", 8, 2, "   12.50"},
      {"12.5", 3, 2, "12."},
      {"0", 5, 0, "    0"},
      {"-0.5", 4, 1, "-0.5"},
      {"-0.5", 3, 1, "-0."},
      {"7.25", 11, 12, " 7.25000000"},          // above 8 keeps all digits
      {"7.25", 6, 12, "7.2500"},                 // then cut to the width
      {"1234.56789", 14, 300, " 1234.56789000"},  // decimals is a byte: 300 is 44
      {"99999999999999.99999999", 30, 8, "       99999999999999.99999999"},
      {"5", 0, 0, ""},
  };
  for (const Case& c : cases) {
    char buf[64];
    NUMBER_T n = numOf(c.value);
    numToText(&n, buf, c.width, c.decimals);
    EXPECT_STREQ(buf, c.expected) << c.value << " w" << c.width << " d" << c.decimals;
  }
  char buf[64];
  DECIMAL_T d = decOf("-3.5");
  decToText(&d, buf, 8, 3);
  EXPECT_STREQ(buf, "  -3.500");
}

// Length counts all bytes and fractionBytes those after the decimal point, at two digits a byte. A
// positive value adds 0x10 to the first byte: 123.45 packs as 01 23 45 and becomes 11 23 45, and
// 9923.45 starts with 0x99 + 0x10 = 0xA9. A negative value is stored as is, so its top digit must
// be 0.
TEST(NumberField, PackAndUnpack) {
  struct Case {
    const char* value;
    int length, fractionBytes;
    uint8_t bytes[4];
    int error;
  } cases[] = {
      {"123.45", 3, 1, {0x11, 0x23, 0x45}, 0},
      {"-123.45", 3, 1, {0x01, 0x23, 0x45}, 0},
      {"9923.45", 3, 1, {0xA9, 0x23, 0x45}, 0},
      {"0", 3, 1, {0x10, 0x00, 0x00}, 0},
      {"0.15", 2, 2, {0x25, 0x00}, 0},
      {"-0.05", 2, 2, {0x05, 0x00}, 0},
      {"-99999.5", 4, 1, {0x09, 0x99, 0x99, 0x50}, 0},
  };
  for (const Case& c : cases) {
    errClear();
    uint8_t field[4] = {};
    NUMBER_T n = numOf(c.value);
    numToBCD(field, &n, c.length, c.fractionBytes);
    EXPECT_EQ(takeError(), c.error) << c.value;
    EXPECT_EQ(0, std::memcmp(field, c.bytes, static_cast<size_t>(c.length))) << c.value;
    NUMBER_T back;
    numFromBCD(field, c.length, c.fractionBytes, &back);
    EXPECT_EQ(takeError(), 0);
    // Each value fits its field without losing digits, so unpacking must restore it exactly, sign
    // included.
    EXPECT_EQ(numCompare(&back, &n), 2) << c.value;
  }
}

TEST(NumberField, Errors) {
  uint8_t field[8] = {};
  NUMBER_T n = numOf("-1923.45");
  errClear();
  numToBCD(field, &n, 3, 1);  // no room for the sign
  EXPECT_EQ(takeError(), NUM_ERR_FIELD);
  n = numOf("12345.6");
  numToBCD(field, &n, 3, 1);  // too large: low-order bytes still written
  EXPECT_EQ(takeError(), NUM_ERR_FIELD);
  // 12345.6 needs digits 01 23 45 60 but only three bytes exist, so the leading 1 is lost and 23
  // gets the positive mark.
  EXPECT_EQ(field[0], 0x23 + 0x10);
  numToBCD(field, &n, 8, 0);
  EXPECT_EQ(takeError(), NUM_ERR_FIELD);

  // In turn: 16 integer digits where 14 fit, 10 fraction digits where 8 fit, more fraction bytes
  // than bytes, no bytes at all, and a negative count.
  struct Shape {
    int length, fractionBytes;
  } shapes[] = {{8, 0}, {5, 5}, {3, 4}, {0, 0}, {2, -1}};
  const uint8_t ones[8] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  for (const Shape& s : shapes) {
    // Starting from 5 makes it visible that a rejected shape still resets the destination to zero.
    NUMBER_T r = numOf("5");
    numFromBCD(ones, s.length, s.fractionBytes, &r);
    EXPECT_EQ(takeError(), NUM_ERR_FIELD) << s.length << "/" << s.fractionBytes;
    EXPECT_TRUE(numIsZero(&r));
  }
  const uint8_t badNibble[3] = {0x11, 0x2A, 0x00};
  NUMBER_T r;
  numFromBCD(badNibble, 3, 1, &r);
  EXPECT_EQ(takeError(), NUM_ERR_FIELD);
  EXPECT_TRUE(numIsZero(&r));
  // A top digit of 0 marks a negative value, so this is a packed negative zero, which must unpack
  // as positive.
  const uint8_t negZero[2] = {0x00, 0x00};
  numFromBCD(negZero, 2, 0, &r);
  EXPECT_EQ(r.sign, NUM_SIGN_POSITIVE);
  EXPECT_EQ(takeError(), 0);
}

// Text before the number is skipped and reading stops at the first character after it, so "  17
// 18" gives 17 and text without digits gives 0.
TEST(NumberText, IntegerHelpers) {
  EXPECT_EQ(strToInt("abc-42x"), -42);
  EXPECT_EQ(strToInt("  17 18"), 17);
  EXPECT_EQ(strToInt("none"), 0);
  EXPECT_EQ(strToLong("#123"), 123L);
  char buf[16];
  EXPECT_EQ(strFormatInt(-5, buf), buf);
  EXPECT_STREQ(buf, "-5");
  char* shared = strFormatLong(77L, nullptr);
  EXPECT_STREQ(shared, "77");
  // Compares pointers: with a null buffer both formatters use the same storage, so this call
  // overwrites the "77" and a caller must finish with one result before asking for the next.
  EXPECT_EQ(strFormatInt(8, nullptr), shared);
  EXPECT_STREQ(shared, "8");
}

TEST(BigInt, Operations) {
  errClear();
  int64_t a = 12, b = 10, r = 0;
  // The result goes into the first operand as well as r, so a must be reset before the next
  // operation.
  bigAnd(&a, &b, &r);
  EXPECT_EQ(a, 8);
  EXPECT_EQ(r, 8);
  a = 12;
  bigOr(&a, &b, &r);
  EXPECT_EQ(a, 14);
  EXPECT_EQ(r, 14);
  int64_t mx = INT64_MAX, one = 1;
  bigAdd(&mx, &one, &r);
  EXPECT_EQ(r, INT64_MIN);
  // 2^63 has no int64_t form, so negating the lowest value returns it unchanged; source and
  // destination are the same variable here.
  bigNegate(&r, &r);
  EXPECT_EQ(r, INT64_MIN);

  // Quotients are cut toward zero and the remainder takes the dividend's sign: -7 = 2 * -3 - 1. A
  // zero divisor gives zeros, and INT64_MIN / -1, whose true quotient does not fit, must wrap.
  struct DivCase {
    int64_t a, b, q, rem;
  } divs[] = {{-7, 2, -3, -1}, {7, -2, -3, 1}, {7, 0, 0, 0}, {INT64_MIN, -1, INT64_MIN, 0}};
  for (const DivCase& c : divs) {
    int64_t q, rem;
    bigDivMod(&c.a, &c.b, &q, &rem);
    EXPECT_EQ(q, c.q);
    EXPECT_EQ(rem, c.rem);
  }
  uint64_t ua = 7, ub = 0, uq, ur;
  ubigDivMod(&ua, &ub, &uq, &ur);
  EXPECT_EQ(uq, 0u);
  EXPECT_EQ(ur, 0u);

  uint64_t x = 5, y = 0, p;
  ubigMulChecked(&x, &y, &p);
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(takeError(), 0);
  // (2^32 + 1)^2 is 2^64 + 2^33 + 1; the low 64 bits keep 2^33 + 1.
  x = y = (1ull << 32) + 1;
  ubigMulChecked(&x, &y, &p);
  EXPECT_EQ(p, (2ull << 32) + 1);  // wrapped product stored
  EXPECT_EQ(takeError(), NUM_ERR_OUT_OF_RANGE);

  int64_t s1 = -1, s2 = 1;
  EXPECT_EQ(bigCompare(&s1, &s2), -1);
  // The same bits as s1, but read as unsigned they are the largest value, so the order reverses.
  uint64_t u1 = static_cast<uint64_t>(-1), u2 = 1;
  EXPECT_EQ(ubigCompare(&u1, &u2), 1);
  EXPECT_EQ(bigCompare(&s2, &s2), 0);
}

}  // namespace
