// Maskwork: the edit-mask library. It parses dates with the same two-digit-
// year window as the runtime, which hands it over before every change.
#pragma once
#include <cstdint>

extern "C" {
// The two-digit-year window: the enable flag (the runtime's four-digit-year
// state) and the epoch (0 to 99) the library parses with; answers the epoch.
int32_t SendEpochToMaskwork(int32_t fourDigitState, int32_t epoch);
// The window last handed over (flag 0 and epoch 0 before any).
void MaskworkGetEpoch(int32_t* fourDigitState, int32_t* epoch);
// While the window is enabled, widens a year 0 to 99: below the epoch 20xx,
// else 19xx. Other years, and every year while disabled, stay unchanged.
int32_t MaskworkWidenYear(int32_t year);
// Registers the masked-entry window classes "HEdit" and "HEdit_SS" (global
// classes) unless they exist; 1 when both exist afterwards, 0 without a
// window system. The runtime calls it before it registers the classes
// derived from them.
int32_t MaskworkRegisterClasses();
}

// The date and time record every date and time storage is read into. A month
// or day of 0 means "empty".
struct DATETIME_PARTS {
  int16_t year;
  uint8_t month, day, hour, minute, second, reserved;
  uint16_t millisecond;
};

extern "C" {
// Formats the stored value by type letter, storage letter and mask into out
// (size at least 2, always terminated); answers the characters written, 0
// when nothing could be. *flag (may be null) is 0, or 1 for a false boolean.
// Edit mode lays numbers and dates out for typing.
int32_t FormatData(const void* value, int32_t type, int32_t storage, const char* mask, char* out, int32_t size,
                   int32_t* flag, int32_t editMode);
// Reads text into the stored value; 0 without fault, nonzero for an unknown
// type, a date or time part out of range (the corrected value is stored) or
// a value that cannot be stored. noCheck skips the range checks. Texts are
// copied up to VAL_STRING_CAPACITY bytes and a terminator.
int32_t ParseData(void* value, int32_t type, int32_t storage, const char* mask, const char* text, int32_t noCheck);
// Fills the three-word record with the version numbers 12, 0, 1.
int32_t* GetMaskworkInfo(int32_t* info);
// The character boundary of text nearest to pixel x in the rectangle
// (left, top, right, bottom), measured in the device context's font.
int32_t GetClosestChar(uint32_t dc, const int32_t* rect, const char* text, int32_t length, int32_t x,
                       int32_t rightAligned);

// The type and storage letter table.
int32_t IsTypeLetter(int32_t type);
int32_t IsSubtypeLetter(int32_t type, int32_t storage);
int32_t ValueSize(int32_t type, int32_t storage);  // 0 for a text or a bad pair
const char* DefaultMask(int32_t type, int32_t storage);

// Julian day numbers: Gregorian from 15 October 1582, Julian before.
int32_t DateToJulian(int32_t year, int32_t month, int32_t day);
void JulianToDate(int32_t julian, int32_t* year, int32_t* month, int32_t* day);

// Reads WIN.INI's "Intl" section again (it is read once, before the first
// value is formatted or read).
void MaskworkReadLocale();
}
