// Day and month names of the one locale the platform knows, and the user's
// number separators.
#include "localeinfo.h"

#include <cstring>
#include <string>

#include "platform/registry/registry.h"

#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Starts with Monday, as the day items do; the item's distance from the first one is the index.
const char* const DAYS[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const DAYS_SHORT[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const MONTHS[12] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
const char* const MONTHS_SHORT[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The four name ranges follow each other without a gap (0x2a, 0x31, 0x38, 0x44), so each upper
// bound keeps an item out of the wrong table. Item 0x2c is DAYS[2], "Wednesday"; 0x31 is already
// "Mon". Null means an unknown item.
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

// A separator of the user's locale: the control panel's value when it is a
// text, else the US English one.
std::string userSeparator(LCTYPE type) {
  const char* name = type == LOCALE_SDECIMAL ? "sDecimal" : "sThousand";
  std::string text = type == LOCALE_SDECIMAL ? "." : ",";
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return text;
  char data[16];
  DWORD kind = 0, size = sizeof data;
  // The default stays unless the value is read and is a text. strnlen ends at the NUL or at the
  // stored size, as a registry text may lack its NUL. An empty text is kept and means no
  // separator.
  if (RegQueryValueExA(key, name, nullptr, &kind, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
      kind == REG_SZ)
    text.assign(data, strnlen(data, size));
  RegCloseKey(key);
  return text;
}
}  // namespace

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
  // Declared out here because text may point into it until the copy at the end.
  std::string separator;
  const char* text = itemText(type);
  // Only the user's default locale asks the registry; US English and the system default keep the
  // built-in separators.
  if ((type == LOCALE_SDECIMAL || type == LOCALE_STHOUSAND) && locale == LOCALE_USER_DEFAULT) {
    separator = userSeparator(type);
    text = separator.c_str();
  }
  bool known = locale == LOCALE_US_ENGLISH || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT;
  if (!known || !text || size < 0 || (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With the NUL: "Monday" needs 7.
  int need = int(std::strlen(text)) + 1;
  // A size query, for which data may be null. Bad arguments have been refused by now.
  if (size == 0) return need;
  // Nothing is written when the text does not fit; it is not cut.
  if (size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, text, size_t(need));
  return need;
}
