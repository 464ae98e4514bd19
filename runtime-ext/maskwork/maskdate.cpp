// Dates and times of the edit-mask library: the storage layouts, Julian day
// numbers, the locale's date and time layouts, and the date-time masks.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "maskpriv.h"

namespace {
// Counting 31 days to each month gives no real day number, but it keeps dates in order, which is
// all the calendar test in DateToJulian needs.
enum : int32_t {
  GREGORIAN_FROM = 588829,     // 15 October 1582 as year * 372 + month * 31 + day
  GREGORIAN_JULIAN = 2299161,  // its Julian day number
  JULIAN_1900 = 2415021,       // 1 January 1900
  JULIAN_1899 = 2415019,       // 30 December 1899
  MS_PER_DAY = 86400000,
};

// Copying bytes lets the value stand at any address; reading through a cast pointer would need it
// aligned.
template <typename T> T rd(const void* p, size_t at) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(p) + at, sizeof v);
  return v;
}
template <typename T> void wr(void* p, size_t at, T v) { std::memcpy(static_cast<uint8_t*>(p) + at, &v, sizeof v); }

// Expects 0 up to one day less a millisecond. 45296789 splits into 12:34:56 and 789 milliseconds.
void setTime(DATETIME_PARTS* r, int64_t ms) {
  r->hour = uint8_t(ms / 3600000);
  r->minute = uint8_t(ms / 60000 % 60);
  r->second = uint8_t(ms / 1000 % 60);
  r->millisecond = uint16_t(ms % 1000);
}
int32_t wholeSeconds(const DATETIME_PARTS* r) { return r->hour * 3600 + r->minute * 60 + r->second; }
void setDate(DATETIME_PARTS* r, int32_t julian) {
  int32_t y, m, d;
  JulianToDate(julian, &y, &m, &d);
  r->year = int16_t(y), r->month = uint8_t(m), r->day = uint8_t(d);
}
int32_t julianOf(const DATETIME_PARTS* r) { return DateToJulian(r->year, r->month, r->day); }
}  // namespace

// January and February count as months 13 and 14 of the year before, so the leap day falls at the
// end of the counted year. For 1 January 1900, jy is 1899 and jm 14: 693609 + 428 + 1 + 1720995 =
// 2415033, less 12 for the Gregorian calendar, gives 2415021.
extern "C" int32_t DateToJulian(int32_t year, int32_t month, int32_t day) {
  if (year == 0) year = 1992;
  // There is no year 0 in the calendar, so year -1 is calculated as 0; JulianToDate undoes this at
  // its end.
  if (year < 0) ++year;
  int32_t jy = year, jm = month + 1;
  if (month <= 2) jy = year - 1, jm = month + 13;
  int32_t julian = int32_t(std::floor(365.25 * jy) + std::floor(30.6001 * jm)) + day + 1720995;
  if (day + 31 * (month + 12 * year) >= GREGORIAN_FROM) {
    int32_t ja = int32_t(0.01 * jy);
    julian += 2 - ja + int32_t(0.25 * ja);
  }
  return julian;
}

// Undoes DateToJulian, first putting back the century days. 2415021 gives alpha 14 and ja 2415033,
// the sum before the Gregorian correction, and ends as 1 January 1900.
extern "C" void JulianToDate(int32_t julian, int32_t* year, int32_t* month, int32_t* day) {
  int32_t ja = julian;
  if (julian >= GREGORIAN_JULIAN) {
    int32_t alpha = int32_t((double(julian - 1867216) - 0.25) / 36524.25);
    ja = julian + 1 + alpha - int32_t(0.25 * alpha);
  }
  int32_t jb = ja + 1524;
  int32_t jc = int32_t(6680.0 + (double(jb - 2439870) - 122.1) / 365.25);
  int32_t jd = int32_t(365 * jc + (0.25 * jc));
  int32_t je = int32_t((jb - jd) / 30.6001);
  int32_t d = jb - jd - int32_t(30.6001 * je);
  int32_t m = je - 1;
  if (m > 12) m -= 12;
  int32_t y = jc - 4715;
  if (m > 2) --y;
  if (y <= 0) --y;
  *year = y, *month = m, *day = d;
}

// 0 is Sunday, the order of the day names. Day 2415021 gives 1, a Monday. The second remainder
// keeps negative day numbers in 0 to 6.
int mwWeekday(int32_t julian) { return int(((julian + 1) % 7 + 7) % 7); }

// The value must hold as many bytes as the storage table gives for the letter. The record is
// cleared first, so fields a layout lacks stay 0: a date-only layout leaves the time at midnight.
bool mwValueToDateTime(const void* v, int storage, DATETIME_PARTS* r) {
  std::memset(r, 0, sizeof *r);
  switch (storage) {
  case 'A': {
    uint16_t w = rd<uint16_t>(v, 0);
    r->year = int16_t((w & 0x7f) + 1980), r->month = uint8_t(w >> 7 & 15), r->day = uint8_t(w >> 11);
    return true;
  }
  case 'I': {
    // The seconds have five bits and are kept halved, so only even seconds come back.
    uint16_t w = rd<uint16_t>(v, 0);
    r->hour = uint8_t(w & 31), r->minute = uint8_t(w >> 5 & 63), r->second = uint8_t((w >> 11) * 2);
    return true;
  }
  case 'a': r->day = rd<uint8_t>(v, 0), r->month = rd<uint8_t>(v, 1), r->year = rd<int16_t>(v, 2); return true;
  case 'd': r->year = rd<int16_t>(v, 0), r->month = uint8_t(rd<uint16_t>(v, 2)), r->day = uint8_t(rd<uint16_t>(v, 4)); return true;
  case 'l': {
    // The decimal digits are the fields: 20240315 is year 2024, month 3, day 15.
    int32_t n = rd<int32_t>(v, 0);
    r->year = int16_t(n / 10000), r->month = uint8_t(n / 100 % 100), r->day = uint8_t(n % 100);
    return true;
  }
  case 'i':
    r->hour = rd<uint8_t>(v, 0), r->minute = rd<uint8_t>(v, 1), r->second = rd<uint8_t>(v, 2);
    // The fourth byte counts hundredths of a second.
    r->millisecond = uint16_t(rd<uint8_t>(v, 3) * 10);
    return true;
  case 't': r->hour = uint8_t(rd<uint16_t>(v, 0)), r->minute = uint8_t(rd<uint16_t>(v, 2)), r->second = uint8_t(rd<uint16_t>(v, 4)); return true;
  case 'D': std::memcpy(r, v, sizeof *r); return true;
  case 's':
    r->year = rd<int16_t>(v, 0), r->month = uint8_t(rd<uint16_t>(v, 2)), r->day = uint8_t(rd<uint16_t>(v, 4));
    r->hour = uint8_t(rd<uint16_t>(v, 6)), r->minute = uint8_t(rd<uint16_t>(v, 8)), r->second = uint8_t(rd<uint16_t>(v, 10));
    r->millisecond = rd<uint16_t>(v, 12);
    return true;
  case 'Q': {
    // Days since 1 January 1900 come first, then milliseconds into the day. A count outside one
    // day is taken as midnight, and the date is kept.
    int32_t ms = rd<int32_t>(v, 4);
    if (ms < 0 || ms >= MS_PER_DAY) ms = 0;
    setDate(r, JULIAN_1900 + rd<int32_t>(v, 0));
    setTime(r, ms);
    return true;
  }
  case 'q': {
    uint16_t minutes = rd<uint16_t>(v, 2);
    setDate(r, JULIAN_1900 + rd<uint16_t>(v, 0));
    if (minutes < 1440) setTime(r, int64_t(minutes) * 60000);
    return true;
  }
  case 'u': {
    double d = rd<double>(v, 0);
    // Tested before the conversion to int32_t, which has no defined result for a NaN or a number
    // too large.
    if (!std::isfinite(d) || d < -2e6 || d > 2e6) return false;
    // Rounding down keeps the time of day positive before the base date as well: -1.25 is day -2
    // and 0.75 of a day, 18:00.
    double day = std::floor(d);
    int64_t ms = std::llround((d - day) * double(MS_PER_DAY));
    // Rounding can reach a full day just before midnight; the hour would then be 24.
    if (ms >= MS_PER_DAY) ms = MS_PER_DAY - 1;
    setDate(r, JULIAN_1899 + int32_t(day));
    setTime(r, ms);
    return true;
  }
  case 'T': {
    // Seconds since 1970, shown in the local time zone; writing goes back through mktime in the
    // same zone.
    time_t t = time_t(rd<int32_t>(v, 0));
    struct tm tm;
    if (!localtime_r(&t, &tm)) return false;
    r->year = int16_t(tm.tm_year + 1900), r->month = uint8_t(tm.tm_mon + 1), r->day = uint8_t(tm.tm_mday);
    r->hour = uint8_t(tm.tm_hour), r->minute = uint8_t(tm.tm_min), r->second = uint8_t(tm.tm_sec);
    return true;
  }
  case 'm': {
    // The nine integers follow struct tm: the month counts from 0 and the year from 1900. Weekday
    // and day of the year are not read, as the date determines them.
    int32_t f[9];
    std::memcpy(f, v, sizeof f);
    r->second = uint8_t(f[0]), r->minute = uint8_t(f[1]), r->hour = uint8_t(f[2]), r->day = uint8_t(f[3]);
    r->month = uint8_t(f[4] + 1), r->year = int16_t(f[5] + 1900);
    return true;
  }
  }
  return false;
}

bool mwDateTimeToValue(const DATETIME_PARTS* r, int storage, void* v) {
  // A date without a month or day is empty. Layouts that count days store day 0 for it instead of
  // calculating a Julian number from zeros.
  bool empty = r->month == 0 || r->day == 0;
  switch (storage) {
  case 'A': {
    // Seven bits hold the years 1980 to 2107; an empty date keeps year bits 0.
    int32_t y = r->year - 1980;
    if (y < 0 || y > 127) {
      if (!empty) return false;
      y = 0;
    }
    // For 15 March 2024 the parts are 44, 3 * 128 = 384 and 15 * 2048 = 30720, together 31148.
    wr<uint16_t>(v, 0, uint16_t(y | (r->month & 15) << 7 | (r->day & 31) << 11));
    return true;
  }
  case 'I': wr<uint16_t>(v, 0, uint16_t((r->hour & 31) | (r->minute & 63) << 5 | (r->second / 2 & 31) << 11)); return true;
  case 'a': wr<uint8_t>(v, 0, r->day), wr<uint8_t>(v, 1, r->month), wr<int16_t>(v, 2, r->year), wr<uint16_t>(v, 4, 0); return true;
  case 'd': wr<int16_t>(v, 0, r->year), wr<uint16_t>(v, 2, r->month), wr<uint16_t>(v, 4, r->day); return true;
  case 'l': wr<int32_t>(v, 0, r->year * 10000 + r->month * 100 + r->day); return true;
  case 'i':
    wr<uint8_t>(v, 0, r->hour), wr<uint8_t>(v, 1, r->minute), wr<uint8_t>(v, 2, r->second);
    wr<uint8_t>(v, 3, uint8_t(r->millisecond / 10));
    return true;
  case 't': wr<uint16_t>(v, 0, r->hour), wr<uint16_t>(v, 2, r->minute), wr<uint16_t>(v, 4, r->second); return true;
  case 'D': std::memcpy(v, r, sizeof *r); return true;
  case 's': {
    uint16_t w[8] = {uint16_t(r->year), r->month, r->day, r->hour, r->minute, r->second, r->millisecond, 0};
    std::memcpy(v, w, sizeof w);
    return true;
  }
  case 'Q':
    wr<int32_t>(v, 0, empty ? 0 : julianOf(r) - JULIAN_1900);
    wr<int32_t>(v, 4, wholeSeconds(r) * 1000);
    return true;
  case 'q':
    wr<uint16_t>(v, 0, uint16_t(empty ? 0 : julianOf(r) - JULIAN_1900));
    // Only whole minutes fit: 13:45:50 becomes 825.
    wr<uint16_t>(v, 2, uint16_t(r->hour * 60 + r->minute));
    return true;
  case 'u':
    // Noon on 1 January 1900 is 2.5: two days after 30 December 1899 and half a day.
    wr<double>(v, 0, double(empty ? 0 : julianOf(r) - JULIAN_1899) + wholeSeconds(r) * 1000.0 / double(MS_PER_DAY));
    return true;
  case 'T': {
    struct tm tm {};
    tm.tm_year = r->year - 1900, tm.tm_mon = r->month - 1, tm.tm_mday = r->day;
    // -1 leaves it to mktime to find out whether summer time applies on that date.
    tm.tm_hour = r->hour, tm.tm_min = r->minute, tm.tm_sec = r->second, tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    // -1 is mktime's failure result, and a time beyond 32 bits would lose its high part in the
    // value.
    if (t == time_t(-1) || int64_t(t) != int64_t(int32_t(t))) return false;
    wr<int32_t>(v, 0, int32_t(t));
    return true;
  }
  case 'm': {
    // Counts from 0, so 1 January is day 0, as struct tm has it.
    int32_t yday = empty ? 0 : julianOf(r) - DateToJulian(r->year, 1, 1);
    int32_t f[9] = {r->second, r->minute, r->hour, r->day, r->month - 1, r->year - 1900, empty ? 0 : mwWeekday(julianOf(r)), yday, 0};
    std::memcpy(v, f, sizeof f);
    return true;
  }
  }
  return false;
}
