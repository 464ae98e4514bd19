// Time-span and currency objects.
#include <cmath>
#include <string>
#include "tgcall.h"

// Days may go up to 65535, the most the field holds, while hours, minutes and seconds must stay
// within 23, 59 and 59. All zeros is TG_EMPTY and not a valid span of no length.
TEST_F(TypegardTest, ValidityOfSpans) {
  struct Case {
    int d, h, m, s;
    int32_t answer;
  } cases[] = {
      {0, 0, 0, 0, TG_EMPTY},   {1, 2, 3, 4, TG_VALID},    {65535, 23, 59, 59, TG_VALID}, {0, 0, 0, 1, TG_VALID},
      {0, 24, 0, 0, TG_INVALID}, {0, 0, 60, 0, TG_INVALID}, {0, 0, 0, 60, TG_INVALID},
  };
  for (const Case& c : cases) {
    TG_HANDLE_T span = tgNewSpan(c.d, c.h, c.m, c.s);
    EXPECT_EQ(tgCall(TG_OP_TEST, TG_KIND_SPAN, span), c.answer) << c.d << ":" << c.h << ":" << c.m << ":" << c.s;
    tgRelease(TG_KIND_SPAN, span);
  }
}

// Totals are given even for spans that TG_OP_TEST calls invalid, such as 36 hours. The last row is
// 65535 * (86400 + 3600 + 60 + 1) = 5902147635 seconds, more than 32 bits can hold.
TEST_F(TypegardTest, SpanTotals) {
  struct Case {
    int d, h, m, s;
    double seconds;
  } cases[] = {
      {1, 2, 3, 4, 93784.0}, {0, 0, 0, 0, 0.0}, {0, 36, 0, 0, 129600.0}, {65535, 65535, 65535, 65535, 5902147635.0},
  };
  for (const Case& c : cases) {
    TG_HANDLE_T span = tgNewSpan(c.d, c.h, c.m, c.s);
    // Starts at -1, which no total can be, so a destination that was not written is noticed.
    double total[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(tgCall(TG_OP_TOTAL_DAYS + i, TG_KIND_SPAN, span, (TG_ARG_T)&total[i]), TG_OK);
    EXPECT_DOUBLE_EQ(total[0], c.seconds / 86400.0);
    EXPECT_DOUBLE_EQ(total[1], c.seconds / 3600.0);
    EXPECT_DOUBLE_EQ(total[2], c.seconds / 60.0);
    // Compared exactly, because whole seconds divided by 1.0 lose nothing in a double.
    EXPECT_EQ(total[3], c.seconds);
    EXPECT_EQ(tgCall(TG_OP_TOTAL_SECONDS, TG_KIND_SPAN, span, 0), TG_ERR_ARGUMENT) << "null destination";
    tgRelease(TG_KIND_SPAN, span);
  }
}

namespace {
// The starting -777 would show up in the comparison if the call reported success without writing
// the amount.
TG_AMOUNT_T amountOf(TG_HANDLE_T cur) {
  TG_AMOUNT_T a = -777;
  EXPECT_EQ(tgCall(TG_OP_AMOUNT, TG_KIND_CURRENCY, cur, (TG_ARG_T)&a), TG_OK);
  return a;
}
}  // namespace

// Mode 0 ignores the value, so 99 still gives 0. With TG_AMOUNT_INTEGER, 7 becomes 70000
// ten-thousandths. The INT32 limits check that the multiplication is done in the wider type.
TEST_F(TypegardTest, CurrencyCreatedWithAWholeAmount) {
  struct Case {
    TG_ARG_T mode, value;
    TG_AMOUNT_T amount;
  } cases[] = {
      {0, 0, 0}, {0, 99, 0}, {TG_AMOUNT_INTEGER, 7, 70000}, {TG_AMOUNT_INTEGER, -5, -50000},
      {TG_AMOUNT_INTEGER, 1, 10000}, {TG_AMOUNT_INTEGER, INT32_MIN, (TG_AMOUNT_T)INT32_MIN * 10000},
      {TG_AMOUNT_INTEGER, INT32_MAX, (TG_AMOUNT_T)INT32_MAX * 10000},
  };
  for (const Case& c : cases) {
    TG_HANDLE_T cur = 0;
    ASSERT_EQ(tgCall(TG_OP_CREATE, TG_KIND_CURRENCY, (TG_ARG_T)&cur, c.mode, c.value), TG_OK);
    EXPECT_EQ(amountOf(cur), c.amount) << c.mode << " " << c.value;
    tgRelease(TG_KIND_CURRENCY, cur);
  }
}

// Digits past the fourth decimal round to nearest, with halves going away from zero: 0.00005 gives
// 1, -0.00005 gives -1 and 0.00004999 gives 0. Rounding comes before the range check, so
// 922337203685477.58075 rounds up past INT64_MAX and is refused. The program form allows blanks
// around the number and a leading plus; the number form refuses both.
TEST_F(TypegardTest, CurrencyTexts) {
  const int32_t N = TG_PARSE_NUMBER_TEXT, P = TG_PARSE_PROGRAM_TEXT;
  struct Case {
    const char* text;
    int32_t flag, answer;
    TG_AMOUNT_T amount;  // -777: unchanged (the object starts at 1.0000)
  } cases[] = {
      {"12.5", N, TG_OK, 125000},      {"-0,25", N, TG_OK, -2500},    {"7", N, TG_OK, 70000},
      {".5", P, TG_OK, 5000},          {"-0.0001", N, TG_OK, -1},     {"0.00005", N, TG_OK, 1},
      {"-0.00005", N, TG_OK, -1},      {"0.00004999", P, TG_OK, 0},   {"1.23456", N, TG_OK, 12346},
      {"2.99995", N, TG_OK, 30000},    {"", N, TG_OK, 0},             {"   ", P, TG_OK, 0},
      {"  +12.5  ", P, TG_OK, 125000}, {" -3 ", P, TG_OK, -30000},    {"5.", N, TG_OK, 50000},
      {"922337203685477.5807", N, TG_OK, INT64_MAX},
      {"-922337203685477.5808", N, TG_OK, INT64_MIN},
      {"922337203685477.5808", N, TG_ERR_RANGE, -777},
      {"922337203685477.58075", N, TG_ERR_RANGE, -777},
      {"-922337203685477.58085", N, TG_ERR_RANGE, -777},
      {"99999999999999999999", P, TG_ERR_RANGE, -777},
      {" 12", N, TG_ERR_SYNTAX, -777}, {"12 ", N, TG_ERR_SYNTAX, -777}, {"+3", N, TG_ERR_SYNTAX, -777},
      {"-", P, TG_ERR_SYNTAX, -777},   {".", N, TG_ERR_SYNTAX, -777},   {"1.2.3", N, TG_ERR_SYNTAX, -777},
      {"1,000.5", P, TG_ERR_SYNTAX, -777}, {"12a", P, TG_ERR_SYNTAX, -777}, {"- 1", P, TG_ERR_SYNTAX, -777},
      {"1e3", N, TG_ERR_SYNTAX, -777},
  };
  for (const Case& c : cases) {
    TG_HANDLE_T cur = 0;
    // Starts at 1.0000 and not at zero, so a refused text that cleared the amount would be seen.
    ASSERT_EQ(tgCall(TG_OP_CREATE, TG_KIND_CURRENCY, (TG_ARG_T)&cur, TG_AMOUNT_INTEGER, 1), TG_OK);
    EXPECT_EQ(tgCall(TG_OP_PARSE_AMOUNT, TG_KIND_CURRENCY, cur, (TG_ARG_T)c.text, c.flag), c.answer)
        << '"' << c.text << '"';
    // On refusal the old 10000 must still be there, which is what the marker -777 in a row stands
    // for.
    EXPECT_EQ(amountOf(cur), c.amount == -777 ? 10000 : c.amount) << '"' << c.text << '"';
    tgRelease(TG_KIND_CURRENCY, cur);
  }
}

TEST_F(TypegardTest, CurrencyRefusesNullAddresses) {
  TG_HANDLE_T cur = 0;
  ASSERT_EQ(tgCall(TG_OP_CREATE, TG_KIND_CURRENCY, (TG_ARG_T)&cur), TG_OK);
  EXPECT_EQ(tgCall(TG_OP_PARSE_AMOUNT, TG_KIND_CURRENCY, cur, 0, 0), TG_ERR_ARGUMENT);
  EXPECT_EQ(tgCall(TG_OP_AMOUNT, TG_KIND_CURRENCY, cur, 0), TG_ERR_ARGUMENT);
  // Currency knows only parsing and reading its amount, so even the validity test that the other
  // two kinds offer is refused.
  EXPECT_EQ(tgCall(TG_OP_TEST, TG_KIND_CURRENCY, cur), TG_ERR_OPERATION);
  tgRelease(TG_KIND_CURRENCY, cur);
}
