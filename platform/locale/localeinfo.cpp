// Day and month names and the number separators of the one locale the
// platform knows.
#include "localeinfo.h"

#include <cstring>

#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
const char* const DAYS[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const DAYS_SHORT[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const MONTHS[12] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
const char* const MONTHS_SHORT[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* itemText(LCTYPE type) {
  if (type == LOCALE_SDECIMAL) return ".";
  if (type == LOCALE_STHOUSAND) return ",";
  if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7) return DAYS[type - LOCALE_SDAYNAME1];
  if (type >= LOCALE_SABBREVDAYNAME1 && type < LOCALE_SABBREVDAYNAME1 + 7) return DAYS_SHORT[type - LOCALE_SABBREVDAYNAME1];
  if (type >= LOCALE_SMONTHNAME1 && type < LOCALE_SMONTHNAME1 + 12) return MONTHS[type - LOCALE_SMONTHNAME1];
  if (type >= LOCALE_SABBREVMONTHNAME1 && type < LOCALE_SABBREVMONTHNAME1 + 12)
    return MONTHS_SHORT[type - LOCALE_SABBREVMONTHNAME1];
  return nullptr;
}
}  // namespace

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
  const char* text = itemText(type);
  bool known = locale == LOCALE_US_ENGLISH || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT;
  if (!known || !text || size < 0 || (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int need = int(std::strlen(text)) + 1;
  if (size == 0) return need;
  if (size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, text, size_t(need));
  return need;
}
