// The locale format settings.
#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "mxlocale.h"

#include "datetime.h"
#include "number.h"

LOCALE_FORMATS_T localeFormats = {0, 60000, DATE_MDY, '/', '.', ',', 1, 0, 0, 30, false};

// The number and date code keeps its own settings records (it links without
// the rest of the runtime); every change here is copied into them.
void localeSync() {
  numFormat.decimalSeparator = localeFormats.decimalSeparator;
  dateSettings.format = static_cast<uint8_t>(localeFormats.formatByte & FORMAT_DATE_ORDER_MASK);
  dateSettings.separator = localeFormats.dateSeparator;
  dateSettings.fourDigit = localeFormats.date4State;
  dateSettings.sysDateFourDigit = localeFormats.sysDate4State;
  dateSettings.epoch = static_cast<uint8_t>(localeFormats.epoch < 0 ? 0 : localeFormats.epoch > 99 ? 99 : localeFormats.epoch);
}

void dateSetFormat(int order) {
  localeFormats.formatByte = static_cast<uint8_t>((localeFormats.formatByte & ~FORMAT_DATE_ORDER_MASK) |
                                                  (order & FORMAT_DATE_ORDER_MASK));
  localeSync();
}
void dateSetSeparator(char c) {
  localeFormats.dateSeparator = c;
  localeSync();
}
void dateSetFourDigit(uint8_t on) {
  localeFormats.date4State = on;
  localeSync();
}
void dateSetSysDateFourDigit(uint8_t on) {
  localeFormats.sysDate4State = on;
  localeSync();
}
void dateSetEpoch(int32_t epoch) {
  localeFormats.epoch = epoch;
  localeSync();
}
void numSetDecimalSeparator(char c) {
  localeFormats.decimalSeparator = c;
  localeSync();
}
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
  localeFormats.localeRead = true;
  // Only the categories read below: the number separators and the date form.
  locale_t user = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user) {
    const char* thousands = nl_langinfo_l(THOUSEP, user);
    const char* decimal = nl_langinfo_l(RADIXCHAR, user);
    if (thousands && *thousands) numSetThousandsSeparator(*thousands);
    if (decimal && *decimal) numSetDecimalSeparator(*decimal);
    readDateFormat(nl_langinfo_l(D_FMT, user));
    freelocale(user);
  }
  fioSetCommitWrites(false);
  localeFormats.rereadRequired = 1;
  return 0;
}
