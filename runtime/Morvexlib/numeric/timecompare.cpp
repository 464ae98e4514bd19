// Field-by-field order of TIME and DATETIME values, shared by the runtime's
// comparison rows and the debugger's watch expressions.
#include "datetime.h"

namespace {
template <class V>
int order(V a, V b) { return a > b ? 1 : (a < b ? -1 : 0); }
}  // namespace

int timeCompare(const TIME_OF_DAY_T* a, const TIME_OF_DAY_T* b) {
  if (int c = order(a->hour, b->hour)) return c;
  if (int c = order(a->minute, b->minute)) return c;
  return order(a->second, b->second);
}

int dateTimeCompare(const DATETIME_T* a, const DATETIME_T* b) {
  if (int c = order(a->year, b->year)) return c;
  if (int c = order(a->month, b->month)) return c;
  if (int c = order(a->day, b->day)) return c;
  if (int c = order(a->hour, b->hour)) return c;
  if (int c = order(a->minute, b->minute)) return c;
  return order(a->second, b->second);
}
