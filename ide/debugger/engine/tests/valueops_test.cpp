// The numeric code's services and the date-time and pattern operations.
#include <gtest/gtest.h>

#include <thread>

#include "datetime.h"
#include "engine/ValueOperations.h"
#include "number.h"

namespace {
// Midnight is the default time, and the fraction is set to 0; a case that needs another fraction
// sets it afterwards.
expr::DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return expr::DateTime{int16_t(y), uint16_t(mo), uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s), 0};
}
// Years and months stay 0, so the day count carries the whole length: span(365 + 31) is 396 days,
// not a year and a month.
expr::TimeSpan span(int d, int h = 0, int mi = 0, int s = 0) {
  return expr::TimeSpan{0, 0, uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s), 0};
}
// Puts all seven fields into one string, so that one comparison covers them and a failure prints a
// readable value.
std::string text(const expr::DateTime& t) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u/%u", t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.fraction);
  return b;
}
std::string text(const expr::TimeSpan& t) {
  char b[40];
  std::snprintf(b, sizeof b, "%d/%u %ud %02u:%02u:%02u/%u", t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.fraction);
  return b;
}
}  // namespace

// Attribute 3 is the refused case: it answers 0 and leaves 1 in the error slot. Attribute 4 also
// answers 0 but leaves the slot at 0, so the answer alone can't tell success from failure.
TEST(NumShim, SettingsAndTheErrorSlot) {
  struct Case {
    int32_t attribute, answer, slot;
  } cases[] = {{4, 0, 0}, {5, 47, 0}, {6, 46, 0}, {7, 44, 0}, {24, 1, 0}, {25, 30, 0}, {3, 0, 1}};
  for (const Case& c : cases) {
    // Without the reset, an error left by an earlier case would be taken for this one's.
    dbg::NumShimClearError();
    EXPECT_EQ(dbg::NumShimGetSetting(9, 9, 9, c.attribute), c.answer) << c.attribute;
    EXPECT_EQ(dbg::NumShimGetError(), c.slot) << c.attribute;
  }
  // The slot belongs to its thread.
  dbg::NumShimSetError(5);
  // Starts at -1 so that the 0 expected below must have come from the thread.
  int32_t other = -1;
  std::thread([&] { other = dbg::NumShimGetError(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(dbg::NumShimGetError(), 5);
}

TEST(NumShim, TheNumericCodeReportsIntoTheSlotAndReadsTheFixedSettings) {
  dbg::NumShimInit();
  NUMBER_T n;
  dbg::NumShimClearError();
  numFromText("1234567890123456", &n);   // more integer digits than a NUMBER holds
  EXPECT_EQ(dbg::NumShimGetError(), int32_t(NUM_ERR_TEXT));
  dbg::NumShimClearError();
  numFromText("12.5", &n);
  EXPECT_EQ(dbg::NumShimGetError(), 0);
  dateFromText("12/31/1999", &n);   // month, day, year
  int y = 0, m = 0, d = 0;
  dateSplit(&n, &y, &m, &d);
  EXPECT_EQ(dbg::NumShimGetError(), 0);
  // Packs the date into one number to compare it at once: 1999 * 10000 + 12 * 100 + 31 = 19991231.
  EXPECT_EQ(y * 10000 + m * 100 + d, 19991231);
}

// The result is the distance within one day, whatever the order of the arguments: 23:00 and 1:00
// are 22 hours apart, not 2 across midnight.
TEST(ValueOperations, TimeDifference) {
  struct Case {
    dbg::TIME_STRUCT a, b;
    const char* span;
  } cases[] = {
      {{10, 0, 0}, {9, 59, 30}, "0/0 0d 00:00:30/0"},
      {{9, 59, 30}, {10, 0, 0}, "0/0 0d 00:00:30/0"},
      {{23, 0, 0}, {1, 0, 0}, "0/0 0d 22:00:00/0"},
      {{1, 0, 0}, {23, 0, 0}, "0/0 0d 22:00:00/0"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(expr::TimeDifference(c.a, c.b)), c.span);
}

// The span is given in days and smaller units, with year and month left 0. From 2003-02-01 to
// 2004-03-01 that is 365 days to the next February plus 29 for the leap month, 394. The year 1900
// is no leap year but 2000 is, hence 28 and 29 days.
TEST(ValueOperations, DateTimeDifference) {
  expr::DateTime t = at(2004, 5, 6, 7, 8, 9);
  // Equal fractions must cancel: t against itself gives a fraction of 0.
  t.fraction = 77;
  struct Case {
    expr::DateTime a, b;
    const char* span;
  } cases[] = {
      {t, t, "0/0 0d 00:00:00/0"},
      {at(2000, 3, 1), at(2000, 2, 1), "0/0 29d 00:00:00/0"},
      {at(2000, 2, 1), at(2000, 3, 1), "0/0 29d 00:00:00/0"},   // swapped: the same span
      {at(1900, 3, 1), at(1900, 2, 1), "0/0 28d 00:00:00/0"},
      {at(2004, 3, 1), at(2004, 2, 1), "0/0 29d 00:00:00/0"},
      {at(2000, 1, 2, 1), at(2000, 1, 1, 23), "0/0 0d 02:00:00/0"},
      // Across a borrowed month and across years, counted exactly.
      {at(2001, 3, 1), at(2001, 1, 31), "0/0 29d 00:00:00/0"},
      {at(2004, 3, 1), at(2003, 2, 1), "0/0 394d 00:00:00/0"},
      {at(2001, 3, 1), at(2000, 3, 1), "0/0 365d 00:00:00/0"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(expr::DateTimeDifference(c.a, c.b)), c.span) << text(c.a);
}

// The carry runs from seconds up to years. Noon on 28 February plus 1 day 12 hours is midnight on
// 1 March in 2004, which has a 29 February, and on 2 March in 2003.
TEST(ValueOperations, DateTimeAddSpan) {
  struct Case {
    expr::DateTime a;
    expr::TimeSpan b;
    const char* result;
  } cases[] = {
      {at(2004, 2, 28, 12), span(1, 12), "2004-03-01 00:00:00/0"},
      {at(2003, 2, 28, 12), span(1, 12), "2003-03-02 00:00:00/0"},
      {at(1999, 12, 31), span(1), "2000-01-01 00:00:00/0"},
      {at(2000, 1, 1, 23, 59, 59), span(0, 0, 0, 1), "2000-01-02 00:00:00/0"},
      {at(2001, 1, 1), span(365 + 31), "2002-02-01 00:00:00/0"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(expr::DateTimeAddSpan(c.a, c.b)), c.result) << text(c.a);
}

// What follows a star in the pattern is not compared, so "A*X" matches "ABC" and even "A". Blanks
// at the end of the text don't count, so "ABC  " matches "A?C" and three blanks match the empty
// pattern. Case does count.
TEST(ValueOperations, MatchesPattern) {
  struct Case {
    const char *text, *pattern;
    bool match;
  } cases[] = {
      {"ABC", "A*X", true},   {"A", "A*X", true},     {"BCD", "A*X", false}, {"ABC", "A?C", true},
      {"ABC  ", "A?C", true}, {"ABCD", "A?C", false}, {"", "", true},        {"   ", "", true},
      {"x", "", false},       {"AB", "ABC", false},   {"abc", "ABC", false}, {"AB", "AB*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(expr::MatchesPattern(c.text, c.pattern), c.match) << c.text << " " << c.pattern;
}
