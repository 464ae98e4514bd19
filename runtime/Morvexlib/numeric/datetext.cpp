// DATE day numbers and their text under the date settings.
#include <cstdio>
#include <cstring>

#include "datetime.h"
#include "mxerror.h"

// Converts between day numbers and date text, with order, separator and century handling taken
// from the shared dateSettings. Text is cut into fields, its year is widened, the fields are
// checked and dateDayNumber packs them; splitDays undoes that packing for output. Day numbers of 0
// or less count as no date and give empty text or zero fields.
DATE_SETTINGS_T dateSettings = {DATE_FORMAT_MDY, '/', 0, 30, 0, 0};

namespace {
// Days before each month in a common year; entry 13 ends the month searches.
const int DAYS_BEFORE[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 366};
const int DAYS_PER_CENTURY_X100 = 36525;  // days in 100 years of the every-4th-year rule
const int DATE_TEXT_LIMIT = 81;
const int FEBRUARY = 2, LEAP_DAY_OF_YEAR = 59;
const int CENTURY_WIDEN_LIMIT = 36524;  // 31 December 99

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads at most `width` digits after skipping non-digits; the non-digit that
// ends the field is consumed. No digits give 0.
int readField(const char** cursor, const char* end, int width) {
  const char* p = *cursor;
  while (p < end && !isDigit(*p)) ++p;
  int v = 0, n = 0;
  while (p < end && n < width && isDigit(*p)) {
    v = v * 10 + (*p++ - '0');
    ++n;
  }
  // A full field leaves its separator for the next call to skip, so "01022024" and "01/02/2024"
  // read alike.
  if (n < width && p < end && !isDigit(*p)) ++p;
  *cursor = p;
  return v;
}

// Splits day number n > 0 into the stored year, month and day.
void splitDays(int32_t n, int* year, int* month, int* day) {
  // 64 bits keep the multiplication by 100 from overflowing for large day numbers.
  int64_t n64 = n;
  int y = static_cast<int>(n64 * 100 / DAYS_PER_CENTURY_X100);
  int doy = static_cast<int>(n64 - (static_cast<int64_t>(y) * DAYS_PER_CENTURY_X100 - 25) / 100);
  // For year 0 the offset truncates to 0 instead of counting one day back, so day number 1 is 2
  // January.
  if (y == 0) ++doy;
  bool leap = false;
  if (y % 4 == 0 && doy > LEAP_DAY_OF_YEAR) {
    --doy;
    leap = true;
  }
  int m = 2;
  while (m < 13 && doy > DAYS_BEFORE[m]) ++m;
  --m;
  // Day 1520 is year 4, day 60. It was lowered to 59 to fit the common-year table, which finds
  // February, and goes back to 60 here, giving 29 February.
  if (leap && doy == LEAP_DAY_OF_YEAR) doy = LEAP_DAY_OF_YEAR + 1;
  *year = y;
  *month = m;
  *day = doy - DAYS_BEFORE[m];
}

void formatDate(const NUMBER_T* date, char* buf, bool shortYear) {
  buf[0] = 0;
  int32_t n = numToInt(date);
  if (n <= 0) return;
  int y, m, d;
  splitDays(n, &y, &m, &d);
  y = (shortYear && y > 100) ? y % 100 : dateYearFix(y);
  char sep = dateSettings.separator;
  int a, b, c;
  switch (dateSettings.format) {
    case DATE_FORMAT_MDY: a = m, b = d, c = y; break;
    case DATE_FORMAT_DMY: a = d, b = m, c = y; break;
    case DATE_FORMAT_YMD: a = y, b = m, c = d; break;
    default: return;
  }
  std::snprintf(buf, DATE_TEXT_SIZE, "%2d%c%2d%c%2d", a, sep, b, sep, c);
  for (char* p = buf; *p; ++p)
    if (*p == ' ') *p = '0';
}
}  // namespace

int32_t dateDayNumber(int year, int month, int day) {
  // 31 December 99 gives (36500 + 3615975 - 25) / 100 = 36524, and the next day, 1 January 100,
  // gives 36525.
  int32_t n = ((DAYS_BEFORE[month] + day) * 100 + year * DAYS_PER_CENTURY_X100 - 25) / 100;
  if (month > FEBRUARY && year % 4 == 0) ++n;
  return n;
}

int dateYearFix(int year) {
  if (!dateSettings.fourDigit) return year;
  if (year >= 100 && year <= 200) return 1900 + year;
  if (year > 200) return year;
  // With an epoch of 30, year 30 becomes 1930 and 29 becomes 2029.
  return year >= dateSettings.epoch ? 1900 + year : 2000 + year;
}

void dateFromText(const char* text, NUMBER_T* dest) {
  // Cleared first, so every error return leaves a zero date.
  numClear(dest);
  size_t len = std::strlen(text);
  if (len > static_cast<size_t>(DATE_TEXT_LIMIT)) len = DATE_TEXT_LIMIT;
  const char* end = text + len;
  size_t judged = len;
  while (judged > 0 && isBlank(text[judged - 1])) --judged;

  const char* p = text;
  int year, month, day;
  switch (dateSettings.format) {
    case DATE_FORMAT_MDY:
      month = readField(&p, end, 2);
      day = readField(&p, end, 2);
      year = readField(&p, end, 4);
      break;
    case DATE_FORMAT_DMY:
      day = readField(&p, end, 2);
      month = readField(&p, end, 2);
      year = readField(&p, end, 4);
      break;
    case DATE_FORMAT_YMD:
      // Trailing blanks do not count: "20240305" has a four-digit year, "240305" a two-digit one.
      year = readField(&p, end, judged > 7 ? 4 : 2);
      month = readField(&p, end, 2);
      day = readField(&p, end, 2);
      break;
    default:
      error(DATE_ERR_INVALID);
      return;
  }
  // Without this test, blank text would get year 2000 and be refused instead of giving the zero
  // date.
  if (month != 0) year = dateYearFix(year);
  if (year == 0 && month == 0 && day == 0) return;
  if (year == 0 || month == 0 || day == 0 || month > 12 || day > 31 || year > DATE_MAX_YEAR) {
    error(DATE_ERR_INVALID);
    return;
  }
  // When not strict, 31 April passes and gets the same day number as 1 May.
  if (dateSettings.strict) {
    // December comes out as 32 here, but days above 31 were already refused.
    int length = DAYS_BEFORE[month + 1] - DAYS_BEFORE[month];
    if (month == FEBRUARY && year % 4 == 0) length = 29;
    if (day > length) {
      error(DATE_ERR_INVALID);
      return;
    }
  }
  numFromInt(dateDayNumber(year, month, day), dest);
}

void dateToText(const NUMBER_T* date, char* buf) { formatDate(date, buf, false); }

void dateToTextShortYear(const NUMBER_T* date, char* buf) { formatDate(date, buf, true); }

void dateSplit(const NUMBER_T* date, int* year, int* month, int* day) {
  *year = *month = *day = 0;
  int32_t n = numToInt(date);
  if (n <= 0) return;
  splitDays(n, year, month, day);
  *year = dateYearFix(*year);
}

void dateFixCentury(NUMBER_T* date) {
  if (!dateSettings.fourDigit) return;
  int32_t n = numToInt(date);
  if (n < 1 || n > CENTURY_WIDEN_LIMIT) return;
  char text[DATE_TEXT_SIZE];
  // The text carries the widened year, so reading it back yields the day number in the full
  // century.
  dateToText(date, text);
  dateFromText(text, date);
}

// Unlike the day numbering, which has a 29 February in every fourth year, this applies the century
// rule: 1900 is not a leap year.
bool dateIsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
