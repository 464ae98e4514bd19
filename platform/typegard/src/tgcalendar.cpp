// Calendar questions of date-time and span objects (proleptic Gregorian).
#include "tgint.h"

namespace {
// Converts between calendar dates and a count of days from 1970-01-01, and builds the weekday, the
// day of the year and moves by seconds on that count. Both conversions number months from March,
// so they must use the same formulas to stay inverse. They do not check their input: dates should
// pass the validity test first. No state is kept between calls.
enum : int32_t {
  TG_YEAR_MIN = 1, TG_YEAR_MAX = 9999, TG_HOURS = 24, TG_MINUTES = 60, TG_SECONDS = 60,
  TG_SECONDS_PER_DAY = 86400, TG_SECONDS_PER_HOUR = 3600, TG_SECONDS_PER_MINUTE = 60,
  TG_DAYS_PER_ERA = 146097, TG_YEARS_PER_ERA = 400,
  TG_WEEKDAY_OF_DAY0 = 4,  // 1970-01-01 was a Thursday (0 Sunday)
};
// Index 0 is a filler so that the month number is the index; tgMonthLength adds the leap day.
const int32_t TG_MONTH_DAYS[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Rounds down where plain division rounds toward zero: -1 by 86400 gives -1, not 0. `b` must be
// positive.
int64_t tgFloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

bool tgIsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t tgMonthLength(int32_t year, int32_t month) {
  if (month < 1 || month > 12) return 0;
  return month == 2 && tgIsLeapYear(year) ? 29 : TG_MONTH_DAYS[month];
}

// All zeros is tested first, as year 0 would otherwise count as invalid. A time without a date is
// invalid. A month outside 1..12 has length 0, so the day test refuses it.
int32_t tgTestDateTime(const TG_OBJECT_T* object) {
  if (!object->hasValue) return TG_INVALID;
  const TG_DATETIME_T* d = &object->dt;
  if (d->year == 0 && d->month == 0 && d->day == 0 && d->hour == 0 && d->minute == 0 && d->second == 0)
    return TG_EMPTY;
  if (d->year < TG_YEAR_MIN || d->year > TG_YEAR_MAX || d->day < 1 || d->day > tgMonthLength(d->year, d->month) ||
      d->hour >= TG_HOURS || d->minute >= TG_MINUTES || d->second >= TG_SECONDS)
    return TG_INVALID;
  return TG_VALID;
}

int32_t tgTestSpan(const TG_OBJECT_T* object) {
  const TG_DATETIME_T* s = &object->dt;
  if (s->day == 0 && s->hour == 0 && s->minute == 0 && s->second == 0) return TG_EMPTY;
  if (s->hour >= TG_HOURS || s->minute >= TG_MINUTES || s->second >= TG_SECONDS) return TG_INVALID;
  return TG_VALID;
}

// Days since 1970-01-01 by eras of 400 years (146097 days each), the year
// starting in March so that the leap day ends it.
int64_t tgDaysFromCivil(int32_t year, int32_t month, int32_t day) {
  int64_t y = (int64_t)year - (month <= 2 ? 1 : 0);
  int64_t era = tgFloorDiv(y, TG_YEARS_PER_ERA);
  int64_t yoe = y - era * TG_YEARS_PER_ERA;
  int64_t mp = (month + 9) % 12;
  // (153 * mp + 2) / 5 is the number of days before month mp, with March as 0: April (1) gives 31,
  // May (2) gives 61.
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the count from 0000-03-01 to 1970-01-01. For that date era is 4, yoe 369, doy 306
  // and doe 135080; 584388 + 135080 - 719468 is 0.
  return era * TG_DAYS_PER_ERA + doe - 719468;
}

void tgCivilFromDays(int64_t days, int32_t* year, int32_t* month, int32_t* day) {
  int64_t z = days + 719468;
  int64_t era = tgFloorDiv(z, TG_DAYS_PER_ERA);
  int64_t doe = z - era * TG_DAYS_PER_ERA;
  // Takes out the leap days before dividing, so the last day of an era stays in it: 146096 becomes
  // 145999, which gives year 399, not 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula: doy 30 gives 0 (March), doy 31 gives 1 (April).
  int64_t mp = (5 * doy + 2) / 153;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *day = (int32_t)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int32_t)m;
  *year = (int32_t)(yoe + era * TG_YEARS_PER_ERA + (m <= 2 ? 1 : 0));
}

int32_t tgDayOfWeek(const TG_DATETIME_T* dt) {
  // Day 0 gives 4 + 1 = 5, Thursday. Rounding down keeps earlier days in 1..7: day -5 gives 7,
  // Saturday.
  int64_t days = tgDaysFromCivil(dt->year, dt->month, dt->day) + TG_WEEKDAY_OF_DAY0;
  return (int32_t)(days - tgFloorDiv(days, 7) * 7) + 1;
}

int32_t tgDayOfYear(const TG_DATETIME_T* dt) {
  return (int32_t)(tgDaysFromCivil(dt->year, dt->month, dt->day) - tgDaysFromCivil(dt->year, 1, 1) + 1);
}

int64_t tgSpanSeconds(const TG_DATETIME_T* span) {
  // Widened before multiplying, because 24856 days in seconds already exceed 32 bits.
  return (int64_t)span->day * TG_SECONDS_PER_DAY + (int64_t)span->hour * TG_SECONDS_PER_HOUR +
         (int64_t)span->minute * TG_SECONDS_PER_MINUTE + span->second;
}

int32_t tgMoveBySpan(TG_DATETIME_T* dt, int64_t seconds) {
  int64_t at = tgDaysFromCivil(dt->year, dt->month, dt->day) * TG_SECONDS_PER_DAY +
               (int64_t)dt->hour * TG_SECONDS_PER_HOUR + (int64_t)dt->minute * TG_SECONDS_PER_MINUTE + dt->second;
  at += seconds;
  // Rounding down keeps `rest` in 0..86399 before 1970 as well: -1 becomes day -1 at 23:59:59.
  int64_t days = tgFloorDiv(at, TG_SECONDS_PER_DAY);
  int64_t rest = at - days * TG_SECONDS_PER_DAY;
  int32_t year, month, day;
  tgCivilFromDays(days, &year, &month, &day);
  // Checked before the first write, so a refused move leaves `dt` as it was.
  if (year < TG_YEAR_MIN || year > TG_YEAR_MAX) return TG_ERR_RANGE;
  dt->year = (int16_t)year;
  dt->month = (uint16_t)month;
  dt->day = (uint16_t)day;
  dt->hour = (uint16_t)(rest / TG_SECONDS_PER_HOUR);
  dt->minute = (uint16_t)(rest % TG_SECONDS_PER_HOUR / TG_SECONDS_PER_MINUTE);
  dt->second = (uint16_t)(rest % TG_SECONDS_PER_MINUTE);
  return TG_OK;
}
