// Internals shared by the files of the edit-mask library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "maskwork.h"

struct MASK_LOCALE_T {
  bool ready;  // read from WIN.INI
  char thousand, decimal, dateSep, timeSep;
  char shortDate[24];   // reduced to d, m, yyyy and '/'
  char timeLayout[16];  // "h:mm:ss" or "hh:mm:ss", maybe " ap"
  const char* dayNames[7];
  const char* monthNames[12];
};
extern MASK_LOCALE_T maskLocale;

// The day of the week of a Julian day, 0 for Sunday (days before day 0 too).
int mwWeekday(int32_t julian);

bool mwValueToDateTime(const void* value, int storage, DATETIME_PARTS* rec);
bool mwDateTimeToValue(const DATETIME_PARTS* rec, int storage, void* value);
void mwCanonicalDateTimeMask(const char* mask, bool dateOn, bool timeOn, char* out, size_t size);
int mwFormatDateTime(const DATETIME_PARTS* rec, const char* mask, bool dateOn, bool timeOn, char* out, size_t size,
                     bool editMode);
void mwParseDateTime(DATETIME_PARTS* rec, const char* text, const char* mask);
bool mwCheckDate(DATETIME_PARTS* rec, bool year, bool month, bool day);
bool mwCheckTime(DATETIME_PARTS* rec, bool twelveHour, bool hour, bool minute, bool second);

bool mwNumberFromValue(const void* value, int storage, double* number);
bool mwNumberToValue(double number, int storage, void* value);
int mwFormatNumber(double number, const char* mask, char* out, size_t size, bool editMode);
double mwNumberFromText(const char* text);
// Whether character `c` fits the text-mask class `cls` (# digit, @ letter,
// & letter or digit, ! punctuation, * any printable); false for a literal.
bool mwFitsMaskClass(char cls, char c);
int mwApplyTextMask(const char* text, const char* mask, char* out, size_t size, bool readDirection, bool blank);
