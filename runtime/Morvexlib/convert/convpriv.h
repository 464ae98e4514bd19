// Helpers shared by the conversion modules and the literal path: Typegard
// objects that live for one conversion step, explicit real-to-integer
// results, integer texts and the register's string buffer.
#pragma once
#include <cstdint>

#include "typegard_load.h"
#include "value.h"

enum : int32_t { CONV_CONTEXT = 1000 };   // context number of conversion calls

// ---- Typegard --------------------------------------------------------------
// A date-time object (kind 1) with the six fields; 0 when none could be made.
TG_HANDLE_T convTgDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                           int32_t second, int32_t context = CONV_CONTEXT);
// A time span (kind 2) of days, hours, minutes, seconds.
TG_HANDLE_T convTgSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds);
void convTgRelease(TG_HANDLE_T handle, int32_t kind, int32_t context = CONV_CONTEXT);
// Field operation 13 to 18 of a date-time: its low 16 bits; "no value" (-1)
// reads as 0.
uint16_t convTgField(TG_HANDLE_T handle, int32_t op, int32_t context = CONV_CONTEXT);
// The truth value of the validity test: only a valid object is true.
int32_t convTgValid(TG_HANDLE_T handle, int32_t kind);
// Formats a date-time object into buf (size bytes, NUL-terminated; "" when
// the object gives nothing).
void convTgFormat(TG_HANDLE_T handle, int32_t format, char* buf, uint32_t size);
// Currency amounts in ten-thousandths: from a whole 32-bit amount (signed or
// unsigned), from a text (flag TG_PARSE_*); 0 when the library gives none.
int64_t convTgAmountFromInt(int32_t whole);
int64_t convTgAmountFromUInt(uint32_t whole);
int64_t convTgAmountFromText(const char* text, int32_t flag);
// TIME and DATETIME read from a text through a date-time object.
void convTgReadTime(const char* text, TIME_OF_DAY_T* time, int32_t context);
void convTgReadDateTime(const char* text, DATETIME_T* datetime);

// ---- Reals and integers ------------------------------------------------------
// The x86 "integer indefinite" result of a real that has no 64-bit integer.
constexpr int64_t CONV_INTEGER_INDEFINITE = INT64_MIN;
// Truncated toward zero; not-a-number and values outside the signed 64-bit
// range give CONV_INTEGER_INDEFINITE.
int64_t convRealToInt64(double v);
// Truncated toward zero into 64 bits read as unsigned: 0 to 2^64 - 1 exactly,
// negative values above -2^63 as their signed bits, else the indefinite value.
uint64_t convRealToUInt64(double v);
// A single-precision value for v without an undefined cast (see valRoundFloat).
float convRealToSingle(double v);

// Decimal digits of a text as a C library reader takes them: blanks, an
// optional sign, digits; wraps modulo 2^64.
uint64_t convTextToUInt64(const char* text);

// ---- The string buffer ------------------------------------------------------
// Copies a NUL-terminated text into the register's string buffer (cut to the
// maximum length) and sets the length.
void convSetText(const char* text);
// The decimal separator in force.
char convDecimalSeparator();

// ---- The conversion families ---------------------------------------------------
// Each converts from its source types to `to` and answers true, or answers
// false without changing anything when the pair does not convert.
bool convToText(int32_t from);                   // text forms (target STRING)
bool convFromText(int32_t to);                   // from STRING
bool convFromInt32(int32_t from, int32_t to);    // INTEGER ... BOOLEAN
bool convFromInt64(int32_t from, int32_t to);    // BIGINT, UBIGINT, CURRENCY
bool convFromReal(int32_t from, int32_t to);     // REAL, FLOAT
bool convFromNumber(int32_t from, int32_t to);   // NUMBER, DATE
bool convFromDecimal(int32_t to);
bool convFromAddress(int32_t to);
bool convFromTime(int32_t from, int32_t to);     // TIME, DATETIME, TIMESPAN

// Range test of v: outside lo..hi posts VAL_ERR_OUT_OF_RANGE. With
// `skipMaxWhenPending` the maximum is not tested while an error is pending
// (the conversion that produced v has already failed).
void convRange(int64_t v, int64_t lo, int64_t hi, bool skipMaxWhenPending = false);
// The range of CHAR, UCHAR, SHORT or USHORT (any other type: USHORT's).
void convSmallRange(int32_t to, int64_t* lo, int64_t* hi);
// The text now in the string buffer evaluated as `to` (restricted mode);
// valReg.type is kept.
void convViaText(int32_t to);
// Converts the text form of `from` as `to`: convToText, then convViaText.
void convThroughText(int32_t from, int32_t to);
// The small integer types: v into the integer slot narrowed by type (8 or 16
// bits, sign- or zero-extended), BOOLEAN as v != 0, others as they are.
void convSetSmall(int32_t to, int64_t v);
