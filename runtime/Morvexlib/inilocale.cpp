// The locale format settings.
#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "mxlocale.h"

// Holds the one shared record of format and lock settings, which starts with built-in defaults and
// is then adjusted through the setters. The first call of dateInitLocaleFormats overwrites the
// separators and date order with what the user's locale supplies, so a setter's value for these is
// sure to last only if it is set afterwards.
LOCALE_FORMATS_T localeFormats = {0, 60000, DATE_MDY, '/', '.', ',', 1, 0, 0, 30, false};

void dateSetFormat(int order) {
  // The same byte also carries FORMAT_HIGH_INTEGRITY, so only the order bits are replaced.
  localeFormats.formatByte = static_cast<uint8_t>((localeFormats.formatByte & ~FORMAT_DATE_ORDER_MASK) |
                                                  (order & FORMAT_DATE_ORDER_MASK));
}
void dateSetSeparator(char c) { localeFormats.dateSeparator = c; }
void numSetDecimalSeparator(char c) { localeFormats.decimalSeparator = c; }
void numSetThousandsSeparator(char c) { localeFormats.thousandsSeparator = c; }
void fioSetLockDelay(int32_t milliseconds) { localeFormats.lockDelay = milliseconds; }
void fioSetLockTimeout(int32_t milliseconds) { localeFormats.lockTimeout = milliseconds; }

void fioSetCommitWrites(bool on) {
  if (on)
    localeFormats.formatByte |= FORMAT_HIGH_INTEGRITY;
  else
    localeFormats.formatByte &= static_cast<uint8_t>(~FORMAT_HIGH_INTEGRITY);
}

namespace {
// Order of day, month and year in a date format text such as "%d.%m.%Y",
// and the first separator between its fields.
void readDateFormat(const char* format) {
  const char* d = std::strstr(format, "%d");
  const char* m = std::strstr(format, "%m");
  const char* y = std::strstr(format, "%y");
  if (!y) y = std::strstr(format, "%Y");
  if (d && m && y) {
    // For "%d.%m.%Y" the positions are 0, 3 and 6, so day before month gives DATE_DMY.
    if (y < m && m < d)
      dateSetFormat(DATE_YMD);
    else if (d < m)
      dateSetFormat(DATE_DMY);
    else
      dateSetFormat(DATE_MDY);
  }
  for (const char* p = format; *p; ++p) {
    if (*p == '%') {
      if (p[1]) ++p;
      continue;
    }
    dateSetSeparator(*p);
    break;
  }
}
}  // namespace

int dateInitLocaleFormats() {
  if (localeFormats.localeRead) return 0;
  // Set before the locale is opened, so a failed attempt is not repeated and the defaults stay.
  localeFormats.localeRead = true;
  locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (user) {
    const char* thousands = nl_langinfo_l(THOUSEP, user);
    const char* decimal = nl_langinfo_l(RADIXCHAR, user);
    // An empty separator in the locale keeps the current one.
    if (thousands && *thousands) numSetThousandsSeparator(*thousands);
    if (decimal && *decimal) numSetDecimalSeparator(*decimal);
    readDateFormat(nl_langinfo_l(D_FMT, user));
    freelocale(user);
  }
  fioSetCommitWrites(false);
  localeFormats.rereadRequired = 1;
  return 0;
}
