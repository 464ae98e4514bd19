// The time of day of a daily task as the administration program stores it:
// "H:MM", "H:MM:SS", "HH:MM" or "HH:MM:SS" (the C and en_US forms), with an
// optional "AM" or "PM" (after blanks or none, any letter case) for the 12-hour clock. Hours 0 to 23
// (1 to 12 with AM or PM), minutes and seconds 0 to 59.
#pragma once
#include <string>

struct TIME_OF_DAY_T {
  int hour = 0, minute = 0, second = 0;
};

// True with the time when the text is one of the forms above; blanks around
// it are ignored.
bool ParseTimeOfDay(const std::u16string& text, TIME_OF_DAY_T* out);
