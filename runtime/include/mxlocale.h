// The locale-dependent format settings of the runtime: date order and
// separator, decimal and thousands separators, two-digit-year epoch and the
// four-digit-year flags, lock timing, reread and high-data-integrity options.
// Each is also a database attribute of file 0 (MX_DATE_FORMAT ...).
#pragma once
#include <cstdint>

enum DATE_ORDER : uint8_t { DATE_MDY = 0, DATE_DMY = 1, DATE_YMD = 2 };
enum : uint8_t {
  FORMAT_DATE_ORDER_MASK = 0x03,  // bits 0-1 of the format byte
  FORMAT_HIGH_INTEGRITY = 0x80,   // commit every write of a database file
};

struct LOCALE_FORMATS_T {
  int32_t lockDelay;        // MX_LOCK_DELAY: ms between lock attempts (0)
  int32_t lockTimeout;      // MX_LOCK_TIMEOUT: ms before a lock gives up (60000)
  uint8_t formatByte;       // date order and high-data-integrity bit
  char dateSeparator;       // MX_DATE_SEPARATOR ("/")
  char decimalSeparator;    // MX_DECIMAL_SEPARATOR (".")
  char thousandsSeparator;  // MX_THOUSANDS_SEPARATOR (",")
  uint8_t rereadRequired;   // MX_REREAD_REQUIRED (1)
  uint8_t date4State;       // MX_DATE_4_STATE: four-digit years in dates (0)
  uint8_t sysDate4State;    // MX_SYSDATE_4_STATE: four-digit system date (0)
  int32_t epoch;            // MX_EPOCH_VALUE: two-digit-year epoch (30)
  bool localeRead;          // dateInitLocaleFormats has run
};
extern LOCALE_FORMATS_T localeFormats;

// Date order (bits 0-1 of the format byte).
inline int dateGetFormat() { return localeFormats.formatByte & FORMAT_DATE_ORDER_MASK; }
// Replaces bits 0-1 of the format byte with `order`.
void dateSetFormat(int order);
void dateSetSeparator(char c);
void dateSetFourDigit(uint8_t on);
void dateSetSysDateFourDigit(uint8_t on);
// Two-digit-year epoch, 0 to 99.
void dateSetEpoch(int32_t epoch);
// Copies these settings into the number and date code's own records.
void localeSync();
void numSetDecimalSeparator(char c);
void numSetThousandsSeparator(char c);
void fioSetLockDelay(int32_t milliseconds);
void fioSetLockTimeout(int32_t milliseconds);
// Sets or clears the high-data-integrity bit.
void fioSetCommitWrites(bool on);
// Reads the user's locale once (separators and date order), clears the
// high-data-integrity bit and sets reread required; returns 0.
int dateInitLocaleFormats();
