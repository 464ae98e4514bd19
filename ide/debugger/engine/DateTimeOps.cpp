// Date-time arithmetic and the wildcard match of the watch expressions.
#include <cstdlib>
#include <cstring>

#include "datetime.h"
#include "engine/ValueOperations.h"

namespace expr {
namespace {
// A month outside 1 to 12 counts as 31 days, which keeps the table index in range.
int monthLength(int month, int year) {
  static const int LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && dateIsLeapYear(year)) return 29;
  return month >= 1 && month <= 12 ? LENGTHS[month - 1] : 31;
}

// Days from a fixed origin (proleptic Gregorian calendar).
int64_t dayNumber(int64_t year, int64_t month, int64_t day) {
  // An invalid month is read as January instead of failing.
  if (month < 1 || month > 12) month = 1;
  // The year is made to begin in March, which puts the leap day at its end; January and February
  // belong to the year before.
  year -= month <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down.
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yoe = year - era * 400;
  // For April the month term is (153 * 1 + 2) / 5 = 31, the days of March.
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// Drops the sign and leaves year and month at zero: 90061 seconds become 1 day, 1 hour, 1 minute
// and 1 second.
TimeSpan split(int64_t seconds) {
  if (seconds < 0) seconds = -seconds;
  TimeSpan r{};
  r.second = uint16_t(seconds % 60);
  r.minute = uint16_t(seconds / 60 % 60);
  r.hour = uint16_t(seconds / 3600 % 24);
  r.day = uint16_t(seconds / 86400);
  return r;
}

// The runtime's order of date-times: the fraction plays no part.
int compare(const DateTime& a, const DateTime& b) {
  DATETIME_T x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return dateTimeCompare(&x, &y);
}
}  // namespace

TimeSpan TimeDifference(const dbg::TIME_STRUCT& a, const dbg::TIME_STRUCT& b) {
  int64_t s = ((int64_t(b.hour) - a.hour) * 60 - a.minute + b.minute) * 60 - a.second + b.second;
  return split(s);
}

TimeSpan DateTimeDifference(const DateTime& a, const DateTime& b) {
  int c = compare(a, b);
  if (c == 0) return TimeSpan{};
  // The swapped call finds `a` later, so the recursion goes one level deep.
  if (c < 0) return DateTimeDifference(b, a);
  // The whole days between the two dates, counted exactly, then the times.
  int64_t days = dayNumber(a.year, a.month, a.day) - dayNumber(b.year, b.month, b.day);
  int64_t s = ((days * 24 + a.hour - b.hour) * 60 + a.minute - b.minute) * 60 + a.second - b.second;
  return split(s);
}

DateTime DateTimeAddSpan(const DateTime& a, const TimeSpan& b) {
  int64_t second = int64_t(a.second) + b.second, carry = 0;
  // One carry suffices as long as both times are in their normal ranges; the minute and hour steps
  // rely on the same.
  if (second > 59) second -= 60, carry = 1;
  int64_t minute = int64_t(a.minute) + b.minute + carry;
  carry = 0;
  if (minute > 59) minute -= 60, carry = 1;
  int64_t hour = int64_t(a.hour) + b.hour + carry;
  carry = 0;
  if (hour > 23) hour -= 24, carry = 1;
  int64_t day = int64_t(a.day) + b.day + carry;
  int64_t months = int64_t(a.month) + b.month, k = 0, y = 0;
  // Years and months are added first, then whole months are taken off the days. 31 January 2023
  // plus 30 days starts with day 61, loses 31 and 28, and ends as 2 March.
  for (;;) {
    if (k > 12) y++, k = (k - 1) % 12 + 1;
    int64_t m = ((months + k - 1) % 12 + 12) % 12 + 1;
    int64_t year = int64_t(a.year) + b.year + y + (months + k > 12 ? 1 : 0);
    int length = monthLength(int(m), int(year));
    if (day <= length) break;
    day -= length;
    k++;
  }
  int64_t month = months + k;
  if (month > 12) y++, month = (month - 1) % 12 + 1;
  DateTime r{};
  r.year = int16_t(int64_t(a.year) + b.year + y);
  r.month = uint16_t(month);
  r.day = uint16_t(day);
  r.hour = uint16_t(hour);
  r.minute = uint16_t(minute);
  r.second = uint16_t(second);
  return r;
}

bool MatchesPattern(const std::string& text, const std::string& pattern) {
  size_t n = text.size() < pattern.size() ? text.size() : pattern.size();
  for (size_t i = 0; i < n; i++) {
    // The first star accepts the rest of the text, whatever follows it in the pattern.
    if (pattern[i] == '*') return true;
    if (pattern[i] != '?' && pattern[i] != text[i]) return false;
  }
  // The text ran out first: "AB" fits "AB*" but not "AB?".
  if (n < pattern.size()) return pattern[n] == '*';
  // Trailing blanks of the text are ignored.
  return text.find_first_not_of(' ', n) == std::string::npos;
}
}  // namespace expr
