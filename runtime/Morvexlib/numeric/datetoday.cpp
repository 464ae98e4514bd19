// The system date and time of day.
#include <ctime>

#include "datetime.h"
#include "numdate.h"

namespace {
// Turns the system's local time into a day number and time of day. Without a four-digit setting
// the year stays counted from 1900, so 2024 is stored as 124.
const int TM_YEAR_BASE = 1900;
const int DAYS_PER_CENTURY_X100 = 36525;  // as in the day numbering
const int NEW_YEAR_ROUND = 75;
}

void dateFromLocalTime(const struct tm* t, NUMBER_T* dest, int* hour, int* minute, int* second, int* hundredths,
                       bool forceFourDigit) {
  int year = t->tm_year;
  if (forceFourDigit || dateSettings.fourDigit || dateSettings.sysDateFourDigit) year += TM_YEAR_BASE;
  // tm_yday starts at 0 and already includes any leap day, so adding 75 matches dateDayNumber's
  // day times 100 less 25.
  int32_t n = (t->tm_yday * 100 + year * DAYS_PER_CENTURY_X100 + NEW_YEAR_ROUND) / 100;
  numFromInt(n, dest);
  *hour = t->tm_hour;
  *minute = t->tm_min;
  *second = t->tm_sec;
  *hundredths = 0;
}

void dateGetToday(NUMBER_T* dest, int* hour, int* minute, int* second, int* hundredths, bool forceFourDigit) {
  std::time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  dateFromLocalTime(&local, dest, hour, minute, second, hundredths, forceFourDigit);
}
