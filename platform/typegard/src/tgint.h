// Typegard internals: the object table, the calendar and the text forms.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/typegard/typegard.h"

// One object. A date-time or span holds the 16-byte record; hasValue is 0
// after a failed parse (fields then answer TG_NO_VALUE).
struct TG_OBJECT_T {
  int32_t kind;            // 0 for a free slot
  uint16_t reuse;          // reuse count of the slot, part of its handle
  uint8_t hasValue;
  TG_DATETIME_T dt;        // kinds 1 and 2
  TG_AMOUNT_T amount;      // kind 3
};

// Table. tgObjectNew answers a handle (0 when full); tgObjectGet the live
// object of a handle or null; tgObjectFree frees it.
TG_HANDLE_T tgObjectNew(int32_t kind, TG_OBJECT_T** object);
TG_OBJECT_T* tgObjectGet(TG_HANDLE_T handle);
void tgObjectFree(TG_HANDLE_T handle);
int32_t tgObjectCount();

// Calendar (proleptic Gregorian).
bool tgIsLeapYear(int32_t year);
int32_t tgMonthLength(int32_t year, int32_t month);      // 0 for a month outside 1..12
int32_t tgTestDateTime(const TG_OBJECT_T* object);       // TG_VALID, TG_INVALID, TG_EMPTY
int32_t tgTestSpan(const TG_OBJECT_T* object);
int64_t tgDaysFromCivil(int32_t year, int32_t month, int32_t day);  // 1970-01-01 is 0
void tgCivilFromDays(int64_t days, int32_t* year, int32_t* month, int32_t* day);
int32_t tgDayOfWeek(const TG_DATETIME_T* dt);             // 1 Sunday .. 7 Saturday
int32_t tgDayOfYear(const TG_DATETIME_T* dt);             // 1 .. 366
int64_t tgSpanSeconds(const TG_DATETIME_T* span);
int32_t tgMoveBySpan(TG_DATETIME_T* dt, int64_t seconds); // TG_OK or TG_ERR_RANGE

// Texts.
int32_t tgParseDateTime(const char* text, int32_t flag, TG_DATETIME_T* out);  // TG_OK, TG_ERR_SYNTAX, TG_ERR_RANGE
int32_t tgFormatDateTime(const TG_OBJECT_T* object, int32_t format, char* buffer, int32_t size);
int32_t tgParseAmount(const char* text, int32_t flag, TG_AMOUNT_T* out);     // TG_OK, TG_ERR_SYNTAX, TG_ERR_RANGE
