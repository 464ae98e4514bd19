/*
 * Checks the date routines: parsing and formatting under different settings, day numbers, century
 * widening and the system date. Days travel as NUMBER values and are compared as integers through
 * numToInt and numFromInt. The routines read the global dateSettings and report through a pending
 * error, so the fixture saves and restores the first and clears the second around each of its
 * tests. The expected numbers count days from 0 at the start of year 0 with every fourth year a
 * leap year, which puts 01/01/1900 at 1900 * 365.25 = 693975.
 */
#include <gtest/gtest.h>

#include <string>

#include "datetime.h"
#include "numdate.h"
#include "numhelp.h"
#include "value.h"  // the value model and these headers share the records

namespace {

class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = dateSettings;
    errClear();
  }
  void TearDown() override {
    dateSettings = saved;
    errClear();
  }
  // n starts uninitialised, so dateFromText has to write it even when it fails; the failing rows
  // expect 0.
  static int32_t parse(const char* text) {
    NUMBER_T n;
    dateFromText(text, &n);
    return numToInt(&n);
  }
  static std::string format(int32_t day, bool shortYear = false) {
    NUMBER_T n;
    numFromInt(day, &n);
    char buf[DATE_TEXT_SIZE];
    if (shortYear)
      dateToTextShortYear(&n, buf);
    else
      dateToText(&n, buf);
    return buf;
  }
  DATE_SETTINGS_T saved;
};

// Each row sets all four parsing settings, so no row depends on the one before. Without strict,
// 02/30/2000 runs on into 03/01/2000 and both give 730560; with strict it is an error. A year of
// 99 stays 99 unless fourDigit is set, and with epoch 30 the year 29 then becomes 2029.
TEST_F(DateTest, ParseUnderFormatsAndWidening) {
  struct Case {
    uint8_t format, fourDigit, epoch, strict;
    const char* text;
    int32_t day;
    int error;
  } cases[] = {
      {0, 0, 30, 0, "12/31/1999", 730499, 0},
      {0, 0, 30, 0, "123199", 36524, 0},  // year 99 as stored
      {0, 1, 30, 0, "123199", 730499, 0},
      {0, 1, 30, 0, "123129", dateDayNumber(2029, 12, 31), 0},
      {0, 0, 30, 0, "  12-31-1999  ", 730499, 0},
      {1, 0, 30, 0, "31.12.1999", 730499, 0},
      {2, 0, 30, 0, "991231", 36524, 0},
      {2, 0, 30, 0, "19991231", 730499, 0},
      {2, 0, 30, 0, "1999/12/31   ", 730499, 0},
      {0, 0, 30, 0, "02/29/1900", 694034, 0},
      {0, 0, 30, 0, "02/30/2000", 730560, 0},
      {0, 0, 30, 0, "03/01/2000", 730560, 0},
      {0, 0, 30, 1, "02/30/2000", 0, DATE_ERR_INVALID},
      {0, 0, 30, 1, "02/29/2000", dateDayNumber(2000, 2, 29), 0},
      {0, 0, 30, 1, "02/29/1900", 694034, 0},  // every fourth year is a leap year here
      {0, 0, 30, 1, "02/29/2001", 0, DATE_ERR_INVALID},
      {0, 0, 30, 1, "04/31/2000", 0, DATE_ERR_INVALID},
      {0, 0, 30, 1, "12/31/2000", dateDayNumber(2000, 12, 31), 0},
      {0, 0, 30, 0, "00/00/0000", 0, 0},
      {0, 0, 30, 0, "", 0, 0},
      {0, 0, 30, 0, "01/00/2000", 0, DATE_ERR_INVALID},
      {0, 0, 30, 0, "13/01/2000", 0, DATE_ERR_INVALID},
      {0, 0, 30, 0, "01/32/2000", 0, DATE_ERR_INVALID},
      {0, 0, 30, 0, "01/01/2501", 0, DATE_ERR_INVALID},
      {0, 0, 30, 0, "01/01/2500", dateDayNumber(2500, 1, 1), 0},
      {3, 0, 30, 0, "01/01/2000", 0, DATE_ERR_INVALID},
  };
  for (const Case& c : cases) {
    dateSettings.format = c.format;
    dateSettings.fourDigit = c.fourDigit;
    dateSettings.epoch = c.epoch;
    dateSettings.strict = c.strict;
    // The cast makes the stream print a number, since a uint8_t would come out as a character.
    EXPECT_EQ(parse(c.text), c.day) << '"' << c.text << "\" format " << int(c.format);
    // Taken for every row, so an unexpected error is reported against the text that caused it.
    EXPECT_EQ(takeError(), c.error) << c.text;
  }
}

// Day 36524 lies in year 99 and prints two year digits even without the short form. Zero, a
// negative day and the unknown format 3 give an empty text.
TEST_F(DateTest, Format) {
  struct Case {
    uint8_t format;
    char separator;
    int32_t day;
    bool shortYear;
    const char* expected;
  } cases[] = {
      {0, '/', 693975, false, "01/01/1900"}, {2, '/', 693975, false, "1900/01/01"},
      {0, '/', 693975, true, "01/01/00"},    {1, '.', 730499, false, "31.12.1999"},
      {0, '/', 730499, false, "12/31/1999"}, {0, '/', dateDayNumber(2004, 3, 1), false, "03/01/2004"},
      {0, '-', 694034, false, "02-29-1900"}, {0, '/', 694035, false, "03/01/1900"},
      {0, '/', 36524, false, "12/31/99"},    {0, '/', 366, false, "01/01/01"},
      {0, '/', 0, false, ""},                {0, '/', -5, false, ""},
      {3, '/', 730499, false, ""},
  };
  for (const Case& c : cases) {
    dateSettings.format = c.format;
    dateSettings.separator = c.separator;
    EXPECT_EQ(format(c.day, c.shortYear), c.expected) << c.day;
  }
}

TEST_F(DateTest, EveryDayRoundTrips) {
  // Starts at 366, the first day of year 1, because year 0 is a leap year in this count and takes
  // 0 to 365.
  for (int32_t n = 366; n <= dateDayNumber(DATE_MAX_YEAR, 12, 31); ++n) {
    NUMBER_T d;
    numFromInt(n, &d);
    int y, m, day;
    dateSplit(&d, &y, &m, &day);
    ASSERT_EQ(dateDayNumber(y, m, day), n) << y << "-" << m << "-" << day;
    ASSERT_TRUE(m >= 1 && m <= 12 && day >= 1 && day <= 31) << n;
  }
  NUMBER_T z;
  numClear(&z);
  // Starting from ones shows that dateSplit writes all three parts for a zero date.
  int y = 1, m = 1, d = 1;
  dateSplit(&z, &y, &m, &d);
  EXPECT_EQ(y + m + d, 0);
}

// With epoch 50, year 49 becomes 2049 and 50 becomes 1950. dateYearFix also adds 1900 to years 100
// to 200, as the row for 150 shows, and leaves 201 alone.
TEST_F(DateTest, YearFixAndCentury) {
  dateSettings.fourDigit = 0;
  EXPECT_EQ(dateYearFix(49), 49);
  dateSettings.fourDigit = 1;
  dateSettings.epoch = 50;
  struct Case {
    int year, expected;
  } cases[] = {{49, 2049}, {50, 1950}, {0, 2000}, {99, 1999}, {100, 2000},
               {150, 2050}, {200, 2100}, {201, 201}, {1999, 1999}};
  for (const Case& c : cases) EXPECT_EQ(dateYearFix(c.year), c.expected) << c.year;

  dateSettings.epoch = 30;
  struct Fix {
    int32_t day, expected;
  } fixes[] = {{36524, 730499},
               {dateDayNumber(29, 6, 15), dateDayNumber(2029, 6, 15)},
               {dateDayNumber(30, 6, 15), dateDayNumber(1930, 6, 15)},
               {36525, 36525},
               {0, 0}};
  for (const Fix& f : fixes) {
    NUMBER_T d;
    numFromInt(f.day, &d);
    dateFixCentury(&d);
    EXPECT_EQ(numToInt(&d), f.expected) << f.day;
  }
  dateSettings.fourDigit = 0;
  NUMBER_T d;
  numFromInt(36524, &d);
  dateFixCentury(&d);
  EXPECT_EQ(numToInt(&d), 36524);
  EXPECT_EQ(takeError(), 0);
}

TEST_F(DateTest, TodayFromLocalTime) {
  struct tm t = {};
  t.tm_year = 126;  // 2026
  // Counted from 0, so 40 is February 10. The month and day of month stay zero, so the expected
  // date can only come from this field.
  t.tm_yday = 40;
  t.tm_hour = 13;
  t.tm_min = 5;
  t.tm_sec = 59;
  NUMBER_T d;
  // hs starts at -1 so that the check for 0 proves it was written.
  int h, mi, s, hs = -1;
  dateFromLocalTime(&t, &d, &h, &mi, &s, &hs, true);
  EXPECT_EQ(numToInt(&d), dateDayNumber(2026, 2, 10));
  EXPECT_EQ(h * 10000 + mi * 100 + s, 130559);
  EXPECT_EQ(hs, 0);
  dateFromLocalTime(&t, &d, &h, &mi, &s, &hs, false);  // years since 1900
  EXPECT_EQ(numToInt(&d), dateDayNumber(126, 2, 10));
  // This setting has the same effect as passing true for forceFourDigit.
  dateSettings.sysDateFourDigit = 1;
  dateFromLocalTime(&t, &d, &h, &mi, &s, &hs, false);
  EXPECT_EQ(numToInt(&d), dateDayNumber(2026, 2, 10));

  // Reads the real clock, so only loose bounds can be checked.
  dateGetToday(&d, &h, &mi, &s, &hs, true);
  int y, m, day;
  dateSplit(&d, &y, &m, &day);
  EXPECT_GE(y, 2024);
  EXPECT_TRUE(h >= 0 && h < 24);
}

// The leap-year test follows the calendar rule, where 1900 is no leap year, while the day numbers
// above do include 02/29/1900. The two must not be swapped for each other.
TEST(DateLeap, GregorianRule) {
  struct Case {
    int year;
    bool leap;
  } cases[] = {{1996, true}, {2000, true}, {1900, false}, {2100, false}, {2001, false}};
  for (const Case& c : cases) EXPECT_EQ(dateIsLeapYear(c.year), c.leap) << c.year;
}

}  // namespace
