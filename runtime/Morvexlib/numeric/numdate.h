// Internal entry of the system-date code, apart from the clock.
#pragma once
#include <ctime>

#include "datetime.h"

// dateGetToday's work on a given local time.
void dateFromLocalTime(const struct tm* t, NUMBER_T* dest, int* hour, int* minute, int* second, int* hundredths,
                       bool forceFourDigit);
