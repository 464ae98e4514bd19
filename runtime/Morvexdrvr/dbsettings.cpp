// Readers of the runtime's format settings for the database attributes that
// live there (lock timing, separators, high data integrity, reread, epoch).
#include "dbneeds.h"

int32_t fioGetLockDelay() { return localeFormats.lockDelay; }
int32_t fioGetLockTimeout() { return localeFormats.lockTimeout; }
bool fioGetCommitWrites() { return (localeFormats.formatByte & FORMAT_HIGH_INTEGRITY) != 0; }
char dateGetSeparator() { return localeFormats.dateSeparator; }
char numGetDecimalSeparator() { return localeFormats.decimalSeparator; }
char numGetThousandsSeparator() { return localeFormats.thousandsSeparator; }
int32_t dateGetEpoch() { return localeFormats.epoch; }
bool optGetReread() { return localeFormats.rereadRequired != 0; }
