// Locale information. One locale is known: US English (0x409), which also
// stands for the user and system default locales.
#pragma once
#include "platform/wintypes/wintypes.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;

enum : DWORD {
  LOCALE_US_ENGLISH = 0x409,
  LOCALE_SYSTEM_DEFAULT = 0x800,
  LOCALE_USER_DEFAULT = 0x400,
  LOCALE_SDECIMAL = 0x0e,           // "."
  LOCALE_STHOUSAND = 0x0f,          // ","
  LOCALE_SDAYNAME1 = 0x2a,          // Monday; 1 to 7 run Monday to Sunday
  LOCALE_SABBREVDAYNAME1 = 0x31,
  LOCALE_SMONTHNAME1 = 0x38,        // 1 to 12
  LOCALE_SABBREVMONTHNAME1 = 0x44,  // 1 to 12
};

// Copies the item's text and its NUL into data (size in bytes); answers the
// bytes copied, or with size 0 the bytes needed. 0 with ERROR_INVALID_PARAMETER
// for another locale or an unknown item, ERROR_INSUFFICIENT_BUFFER when size
// is too small.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);
