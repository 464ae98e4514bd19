// Dates and times. A DATE is a day number in a NUMBER_T with a zero fraction:
// every year divisible by 4 has 366 days (no century exception), 1 January of
// year 1 is day 366, 1 January 1900 day 693975; day 0 is the empty date.
// Texts of dates follow the date settings below. TIME, DATETIME and TIMESPAN
// values are the plain records defined here.
#pragma once
#include <cstdint>

#include "number.h"

enum : int {
  DATE_ERR_INVALID = 16,  // the text does not give a valid date
  DATE_TEXT_SIZE = 32,    // buffer for dateToText and dateToTextShortYear
  DATE_MAX_YEAR = 2500
};

// Field orders of date texts.
enum : uint8_t { DATE_FORMAT_MDY = 0, DATE_FORMAT_DMY = 1, DATE_FORMAT_YMD = 2 };

// The date settings this module reads; one process-wide record, written by the
// locale and database settings. Defaults: month-day-year, "/", epoch 30, both
// four-digit flags and the strict check off.
struct DATE_SETTINGS_T {
  uint8_t format;          // DATE_FORMAT_*; any other value is refused
  char separator;          // between the fields of a formatted date
  uint8_t fourDigit;       // non-zero: two-digit years widen by the epoch rule
  uint8_t epoch;           // 0 to 99: two-digit years from it on are 19xx
  uint8_t sysDateFourDigit;  // non-zero: the system date has a four-digit year
  uint8_t strict;          // non-zero: a day beyond its month's length is refused
};
extern DATE_SETTINGS_T dateSettings;

// TIME_OF_DAY_T (6 bytes: hour, minute, second) and DATETIME_T (16 bytes:
// signed year, month, day, hour, minute, second, then milliseconds; all zero
// is the empty DATETIME) are the value records of valrecords.h.
static_assert(sizeof(TIME_OF_DAY_T) == 6, "TIME_OF_DAY_T is 6 bytes");
static_assert(sizeof(DATETIME_T) == 16, "DATETIME_T is 16 bytes");

// TIMESPAN: the same record; day holds the whole days, hour, minute and second
// the remainder.
typedef DATETIME_T TIMESPAN_T;

// Parses a date text (fields of digits in the order of the date format,
// separated by any non-digits, or undelimited by their widths) into a day
// number. All fields 0 is the empty date. DATE_ERR_INVALID for a field that is
// 0, a month above 12, a day above 31, a year above 2500, an unknown format
// or, with the strict check, a day beyond the month; the destination is then 0.
void dateFromText(const char* text, NUMBER_T* dest);
// Formats a date, zero-padded with the separator, the year widened by
// dateYearFix; empty for day numbers of 0 or less.
void dateToText(const NUMBER_T* date, char* buf);
// As dateToText, with the year modulo 100 when it is above 100.
void dateToTextShortYear(const NUMBER_T* date, char* buf);
// Splits a day number (year through dateYearFix); all 0 for days <= 0.
void dateSplit(const NUMBER_T* date, int* year, int* month, int* day);
// The two-digit-year rule when widening is on: 100..200 -> 1900 + year,
// below 100 -> 19xx from the epoch on, else 20xx; otherwise unchanged.
int dateYearFix(int year);
// With widening on, moves a date of a year below 100 into 19xx/20xx.
void dateFixCentury(NUMBER_T* date);
// The current local date and time of day; hundredths are always 0. The year
// is four-digit with `forceFourDigit` or either four-digit setting, else the
// years since 1900.
void dateGetToday(NUMBER_T* dest, int* hour, int* minute, int* second, int* hundredths, bool forceFourDigit);
// Gregorian leap years (for DATETIME arithmetic; day numbers keep every 4th).
bool dateIsLeapYear(int year);
// Day number of a year, month and day (no checks).
int32_t dateDayNumber(int year, int month, int day);
// Field-by-field order of two times and two date-times (milliseconds
// ignored): 1 when a is later, -1 when earlier, 0 otherwise. Hours, minutes
// and seconds compare unsigned; the DATETIME year compares signed.
int timeCompare(const TIME_OF_DAY_T* a, const TIME_OF_DAY_T* b);
int dateTimeCompare(const DATETIME_T* a, const DATETIME_T* b);
