// Date-time arithmetic of rows 8 and 9: TIME, DATETIME and the TIMESPAN
// column (a DATETIME moved by a span through the date-time library), and the
// month lengths the rows share.
#include <cstdlib>

#include "datetime.h"
#include "oparith.h"
#include "typegard_load.h"
#include "vmstate.h"

namespace {

enum : int32_t {
  MONTHS = 12, HOURS = 24, MINUTES = 60, SECONDS = 60,
  SECONDS_PER_HOUR = 3600, SECONDS_PER_DAY = 86400,
  FEBRUARY = 2, FEBRUARY_DAYS = 28, LONG_MONTH = 31, SHORT_MONTH = 30,
  YEAR_DAYS = 365,
};
enum : int32_t { TYPES_CONTEXT = 1000 };   // the context of the create and apply calls

// A month number brought into 1 to 12.
int normalMonth(int month) { return ((month - 1) % MONTHS + MONTHS) % MONTHS + 1; }

// A span of total seconds (made non-negative) as a TIMESPAN record.
void spanOfSeconds(int64_t total, DATETIME_T* r) {
  if (total < 0) total = -total;
  *r = DATETIME_T{};
  r->second = uint16_t(total % SECONDS);
  r->minute = uint16_t(total / SECONDS % MINUTES);
  r->hour = uint16_t(total / SECONDS_PER_HOUR % HOURS);
  r->day = uint16_t(total / SECONDS_PER_DAY);
}

// Days from a fixed origin to a date of the proleptic Gregorian calendar; a
// day beyond its month's length simply counts on.
int64_t civilDays(int year, int month, int day) {
  enum : int { ERA_YEARS = 400, ERA_DAYS = 146097, MARCH_SHIFT = 9 };
  month = normalMonth(month);
  int64_t y = year - (month <= FEBRUARY ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - (ERA_YEARS - 1)) / ERA_YEARS;
  int64_t yearOfEra = y - era * ERA_YEARS;
  int64_t dayOfYear = (153 * ((month + MARCH_SHIFT) % MONTHS) + 2) / 5 + day - 1;   // from 1 March
  int64_t dayOfEra = yearOfEra * YEAR_DAYS + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * ERA_DAYS + dayOfEra;
}

}  // namespace

int opMonthLength(int year, int month) {
  switch (normalMonth(month)) {
    case FEBRUARY: return dateIsLeapYear(year) ? FEBRUARY_DAYS + 1 : FEBRUARY_DAYS;
    case 4: case 6: case 9: case 11: return SHORT_MONTH;
    default: return LONG_MONTH;
  }
}

// Fields added from the second upward, each carry taken once; the days then
// run through the month lengths from the left operand's month on.
void opDateTimeAdd(const DATETIME_T* a, const DATETIME_T* b, DATETIME_T* r) {
  int second = a->second + b->second, carry = 0;
  if (second >= SECONDS) second -= SECONDS, carry = 1;
  int minute = a->minute + b->minute + carry;
  carry = 0;
  if (minute >= MINUTES) minute -= MINUTES, carry = 1;
  int hour = a->hour + b->hour + carry;
  carry = 0;
  if (hour >= HOURS) hour -= HOURS, carry = 1;
  int day = a->day + b->day + carry;
  int months = a->month + b->month;
  int k = 0, y = 0;
  for (;;) {
    if (k > MONTHS) {
      ++y;
      k = (k - 1) % MONTHS + 1;
    }
    int month = normalMonth(months + k);
    int year = a->year + b->year + y + (months + k > MONTHS ? 1 : 0);
    int length = opMonthLength(year, month);
    if (day <= length) break;
    day -= length;
    ++k;
  }
  int month = months + k;
  if (month > MONTHS) {
    ++y;
    month = (month - 1) % MONTHS + 1;
  }
  *r = DATETIME_T{};
  r->year = int16_t(a->year + b->year + y);
  r->month = uint16_t(month);
  r->day = uint16_t(day);
  r->hour = uint16_t(hour);
  r->minute = uint16_t(minute);
  r->second = uint16_t(second);
}

// The distance is counted through the calendar: whole days between the two
// dates (Gregorian leap years), then the difference of the times of day.
void opDateTimeDistance(const DATETIME_T* a, const DATETIME_T* b, DATETIME_T* r) {
  int c = dateTimeCompare(b, a);
  if (c == 0) {
    *r = DATETIME_T{};
    return;
  }
  const DATETIME_T* early = c < 0 ? b : a;
  const DATETIME_T* late = c < 0 ? a : b;
  int64_t days = civilDays(late->year, late->month, late->day) - civilDays(early->year, early->month, early->day);
  int64_t total = ((days * HOURS - early->hour + late->hour) * MINUTES - early->minute + late->minute) *
                      SECONDS - early->second + late->second;
  spanOfSeconds(total, r);
}

void opTimeDistance(const TIME_OF_DAY_T* a, const TIME_OF_DAY_T* b, DATETIME_T* r) {
  int64_t seconds = (int64_t(b->hour) - a->hour) * SECONDS_PER_HOUR +
                    (int64_t(b->minute) - a->minute) * SECONDS + (int64_t(b->second) - a->second);
  spanOfSeconds(seconds, r);
}

void opTimeAdd(const TIME_OF_DAY_T* a, const TIME_OF_DAY_T* b, TIME_OF_DAY_T* r) {
  int64_t seconds = (int64_t(a->hour) + b->hour) * SECONDS_PER_HOUR +
                    (int64_t(a->minute) + b->minute) * SECONDS + a->second + b->second;
  seconds %= SECONDS_PER_DAY;
  r->hour = uint16_t(seconds / SECONDS_PER_HOUR);
  r->minute = uint16_t(seconds / SECONDS % MINUTES);
  r->second = uint16_t(seconds % SECONDS);
}

// ---- Cells --------------------------------------------------------------------

void opTimeAddCell() {
  TIME_OF_DAY_T l, r, res;
  if (!opPopPair(&l, &r)) return;
  opTimeAdd(&l, &r, &res);
  opPush(res);
}

// Two 6-byte operands give a 16-byte result.
void opTimeSubCell() {
  TIME_OF_DAY_T l, r;
  if (!opPopPair(&l, &r)) return;
  DATETIME_T span;
  opTimeDistance(&l, &r, &span);
  opPush(span);
}

void opDateTimeAddCell() {
  DATETIME_T l, r, res;
  if (!opPopPair(&l, &r)) return;
  opDateTimeAdd(&l, &r, &res);
  opPush(res);
}

void opDateTimeSubCell() {
  DATETIME_T l, r, res;
  if (!opPopPair(&l, &r)) return;
  opDateTimeDistance(&l, &r, &res);
  opPush(res);
}

namespace {
// The left DATETIME moved by the right TIMESPAN through the date-time library;
// the fields it answers go into the register's datetime slot, whose
// millisecond field is kept, and the slot is the result.
void applySpan(int32_t operation) {
  DATETIME_T l, r;
  if (!opPopPair(&l, &r)) return;
  TG_HANDLE_T moment = 0, span = 0;
  sysTypesCall(TYPES_CONTEXT, TG_OP_CREATE, TG_KIND_DATETIME, TG_ARG_T(&moment), l.year, l.month, l.day,
               l.hour, l.minute, l.second);
  sysTypesCall(TYPES_CONTEXT, TG_OP_CREATE, TG_KIND_SPAN, TG_ARG_T(&span), r.day, r.hour, r.minute,
               r.second);
  sysTypesCall(TYPES_CONTEXT, operation, TG_KIND_DATETIME, TG_ARG_T(&moment), span);
  int32_t line = vm.currentLine;
  auto field = [&](int32_t op) { return uint16_t(sysTypesCall(line, op, TG_KIND_DATETIME, moment)); };
  DATETIME_T& slot = valReg.datetime;
  slot.year = int16_t(field(TG_OP_YEAR));
  slot.month = field(TG_OP_MONTH);
  slot.day = field(TG_OP_DAY);
  slot.hour = field(TG_OP_HOUR);
  slot.minute = field(TG_OP_MINUTE);
  slot.second = field(TG_OP_SECOND);
  sysTypesCall(line, TG_OP_RELEASE, TG_KIND_DATETIME, moment);
  sysTypesCall(line, TG_OP_RELEASE, TG_KIND_SPAN, span);
  opPush(slot);
}
}  // namespace

void opSpanAddCell() { applySpan(TG_OP_ADD); }
void opSpanSubCell() { applySpan(TG_OP_SUBTRACT); }
