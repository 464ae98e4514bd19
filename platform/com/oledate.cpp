/*
 * Converts between calendar fields and OLE dates through a count of days from 1970-01-01, which
 * EPOCH shifts to and from the OLE day number. One direction checks the fields and then joins day
 * and time; the other splits the double, rounds the time to seconds and turns the day back into a
 * date.
 */
#include "platform/com/oledate.h"

#include <cmath>

namespace {
// Days from 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year: January 1970 becomes
  // month 10 of 1969.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = unsigned(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  // Rounds the 400-year era down for negative days too, which keeps doe within 0..146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

const int64_t EPOCH = -25569;  // 1899-12-30 in days from 1970-01-01
const double FIRST = -657434.0, LAST = 2958465.0;  // 0100-01-01, 9999-12-31

unsigned monthDays(int64_t y, unsigned m) {
  static const unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : DAYS[m - 1];
}
}  // namespace

int SystemTimeToVariantTime(const SYSTEMTIME* t, double* date) {
  if (!t || !date) return 0;
  if (t->wYear < 100 || t->wYear > 9999 || t->wMonth < 1 || t->wMonth > 12) return 0;
  if (t->wDay < 1 || t->wDay > monthDays(t->wYear, t->wMonth)) return 0;
  if (t->wHour > 23 || t->wMinute > 59 || t->wSecond > 59) return 0;
  // Day and time are joined by sign: 1899-12-28 18:00 has days -2 and frac 0.75 and gives -2.75,
  // not -1.25.
  int64_t days = daysFromCivil(t->wYear, t->wMonth, t->wDay) - EPOCH;
  double frac = (t->wHour * 3600.0 + t->wMinute * 60.0 + t->wSecond) / 86400.0;
  *date = days >= 0 ? double(days) + frac : double(days) - frac;
  return 1;
}

int VariantTimeToSystemTime(double date, SYSTEMTIME* t) {
  if (!t || !std::isfinite(date) || date < FIRST - 1 || date > LAST + 1) return 0;
  double whole = std::trunc(date);
  int64_t days = int64_t(whole);
  int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  // Adding a day is right before the epoch too: -1.999999 is 23:59:59.9 on day -1, which becomes
  // midnight of day 0.
  if (seconds >= 86400) {  // rounds up to the next midnight
    seconds -= 86400;
    days += 1;
  }
  if (double(days) < FIRST || double(days) > LAST) return 0;
  int64_t y;
  unsigned m, d;
  int64_t civil = days + EPOCH;
  civilFromDays(civil, &y, &m, &d);
  t->wYear = uint16_t(y);
  t->wMonth = uint16_t(m);
  t->wDay = uint16_t(d);
  t->wDayOfWeek = uint16_t(((civil % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  t->wHour = uint16_t(seconds / 3600);
  t->wMinute = uint16_t(seconds / 60 % 60);
  t->wSecond = uint16_t(seconds % 60);
  t->wMilliseconds = 0;
  return 1;
}
