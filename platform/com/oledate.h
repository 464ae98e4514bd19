// OLE dates: days since 1899-12-30 as a double; the fraction is the time
// of day, taken as a positive part even for dates before the epoch
// (-1.25 is 1899-12-29 06:00). Years 100 to 9999.
#pragma once
#include <cstdint>

struct SYSTEMTIME {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// 1 on success, 0 for a field out of range (month 0, day 31 of April, ...).
// Milliseconds are not kept.
int SystemTimeToVariantTime(const SYSTEMTIME* time, double* date);
// 1 on success, 0 outside the years 100..9999; rounded to the second.
int VariantTimeToSystemTime(double date, SYSTEMTIME* time);
