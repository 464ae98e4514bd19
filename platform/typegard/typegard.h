// Typegard: date-time, time-span and currency objects behind one entry,
// TypesProc. Built as the shared library libtypegard.so, which the runtime
// loads by name at start-up and binds by the entry's name "TypesProc".
//
// Call form. TypesProc takes eleven arguments of 32 bits each:
//   TypesProc(tag, context, op, kind, handle, v1, v2, v3, v4, v5, v6)
//   tag      a text naming the caller's object; the runtime passes "No object".
//            Not interpreted (may be null).
//   context  1000 or the caller's current program line. Not interpreted.
//   op       the operation (TG_OP_*), kind the object kind (TG_KIND_*).
//   handle   the object's handle; for TG_OP_CREATE the address of a TG_HANDLE_T
//            that receives the new handle; for TG_OP_ADD and TG_OP_SUBTRACT the
//            address of the date-time object's TG_HANDLE_T.
//   v1..v6   the operation's values, 0 where unused. Texts and destinations
//            are passed as addresses in these 32-bit values.
// The answer is a 32-bit value: a result (fields, day of week, day of year),
// TG_VALID/TG_INVALID/TG_EMPTY for the test, or TG_OK / a negative TG_ERR_*.
// A failing call changes nothing that it does not document.
//
// Handles. Objects live in one table of TG_MAX_OBJECTS slots inside the
// library; a handle is a slot number with a reuse count, never an address:
//   handle = (reuse count << 16) | (slot index + 1), reuse count 1 to 0x7FFF.
// 0 is never a handle. A released handle stays dead: the slot's reuse count
// moves on, so a stale handle answers TG_ERR_HANDLE rather than reaching a
// newer object. Callers create and release every object within one of their
// operations; TypesOpenObjects counts the live ones.
//
// Operations (kind; values; answer and effect):
//   0 create   1: year, month, day, hour, minute, second (all 0: an empty
//                 object). Year -32768..32767, the others 0..65535, held as
//                 given (no check of calendar ranges here; TG_OP_TEST does it).
//              2: days, hours, minutes, seconds, each 0..65535, held as given.
//              3: none (amount 0), or TG_AMOUNT_INTEGER and a signed 32-bit
//                 whole amount (7 gives 7.0000).
//              Writes the new handle and answers TG_OK. A value outside its
//              range, an unknown amount mode or a null address makes no
//              object: the address (when not null) receives 0 and the answer
//              is TG_ERR_ARGUMENT; a full table writes 0 and answers TG_ERR_FULL.
//   1 release  any kind: frees the object whatever kind the call names; answers
//              TG_OK, or TG_ERR_KIND when the object was of another kind (it is
//              freed all the same), TG_ERR_HANDLE for a dead handle.
//   2 test     1: TG_VALID when the object holds a valid date-time: year 1 to
//                 9999, month 1 to 12, day 1 to the month's length (Gregorian:
//                 February has 29 days when the year is divisible by 4 and not
//                 by 100, or by 400), hour 0-23, minute 0-59, second 0-59.
//                 TG_EMPTY when all six fields are 0, else TG_INVALID (also
//                 after a failed parse). A date of 0-0-0 is not valid.
//              2: TG_VALID when hours 0-23, minutes 0-59, seconds 0-59 (any
//                 number of days); TG_EMPTY when all four are 0; else TG_INVALID.
//              Validity is therefore the answer 0: truth value = (answer == TG_VALID).
//   4 now      1: values 0, format, 0, buffer, size, 0 (or all 0). The object
//                 takes the current local date and time (milliseconds 0); when
//                 buffer is not null the object is then formatted as TG_OP_FORMAT
//                 does with that format into the buffer. Answers TG_OK or the
//                 format's answer.
//   5 parse    3: text, flag (TG_PARSE_NUMBER_TEXT 1 or TG_PARSE_PROGRAM_TEXT 0).
//                 Currency text form, see "Currency texts" below. On success
//                 the object holds the amount and the answer is TG_OK; a text
//                 that is not an amount answers TG_ERR_SYNTAX, one beyond the
//                 64-bit range TG_ERR_RANGE, and the amount is unchanged.
//   7 amount   3: v1 the address of an int64_t that receives the amount in
//                 ten-thousandths (7.5 is 75000). Null answers TG_ERR_ARGUMENT.
//   8 parse    1: text, flag (TG_PARSE_TIME 1 or TG_PARSE_DATETIME 0); see
//                 "Date-time texts". On success the fields are set (a time text
//                 sets the date fields to 0; a date without a time gives
//                 00:00:00), milliseconds 0, answer TG_OK; an empty or blank text
//                 empties the object (TG_OK). A text of the wrong form answers
//                 TG_ERR_SYNTAX and one with a field out of range (month 13,
//                 30 February, hour 24) TG_ERR_RANGE; in both cases the object
//                 then holds no value: its field operations answer TG_NO_VALUE,
//                 TG_OP_TEST answers TG_INVALID, TG_OP_FORMAT writes "".
//   9 format   1: values 0, format (TG_FORMAT_DATETIME 0, TG_FORMAT_TIME 1,
//                 TG_FORMAT_DATE 2), 0, buffer, size, 0. Writes the fields as
//                 held (no validity check) and a NUL; an empty object writes "".
//                 A text longer than size - 1 is cut and answers TG_ERR_SPACE;
//                 an object without a value writes "" and answers TG_ERR_INVALID;
//                 an unknown format writes "" and answers TG_ERR_ARGUMENT; a null
//                 buffer or size below 1 writes nothing (TG_ERR_ARGUMENT).
//   9..12      2: totals. v1 the address of a double that receives the span's
//                 whole length (days*86400 + hours*3600 + minutes*60 + seconds
//                 seconds, computed exactly and then divided) in days (9),
//                 hours (10), minutes (11) or seconds (12). Null: TG_ERR_ARGUMENT.
//   11         1: day of the week, 1 Sunday to 7 Saturday.
//   12         1: day of the year, 1 to 366.
//              Both answer TG_NO_VALUE unless TG_OP_TEST answers TG_VALID.
//   13..18     1: day, month, year, hour, minute, second as held (the year
//                 sign-extended); TG_NO_VALUE when the object holds no value
//                 or the handle is dead.
//   19 add,    1: handle the address of the date-time's handle, v1 the span's
//   20 subtract   handle. Moves the date-time by the span's whole length in
//                 seconds (so no month ends arise: a day is 86400 seconds);
//                 the object changes in place and its handle stays the same;
//                 milliseconds are kept. The date-time must be valid
//                 (TG_ERR_INVALID otherwise), the result must lie in years 1 to
//                 9999 (TG_ERR_RANGE otherwise); either failure leaves it as it
//                 was. 2004-02-28 00:00:00 + 1 day is 2004-02-29 00:00:00.
//   Any other operation or kind answers TG_ERR_OPERATION; a handle that is not
//   live answers TG_ERR_HANDLE (TG_NO_VALUE for the field operations), one of
//   another kind TG_ERR_KIND.
//
// Date-time texts (fixed, independent of the locale):
//   format 0  "YYYY-MM-DD HH:MM:SS"   e.g. "2004-03-01 08:05:09"
//   format 1  "HH:MM:SS"              e.g. "08:05:09"
//   format 2  "YYYY-MM-DD"            e.g. "2004-03-01"
//   Every field is zero-padded: two digits, the year four (a negative year is
//   written with "-" and at least three digits, e.g. "-012").
//   Parsing, flag 0: optional blanks, a year of 1 to 4 digits, a separator
//   ("-", "/" or ".", the same one twice), a month and a day of 1 or 2 digits,
//   then optionally a blank run or "T" and a time as below, then optional
//   blanks. Flag 1: optional blanks, a time, optional blanks. A time is hours
//   of 1 or 2 digits, ":", minutes of 2 digits, optionally ":" and seconds of
//   2 digits. "2004-3-1", "2004/03/01 8:05" and "2004-03-01T08:05:09" parse.
//
// Currency texts (amounts are held in ten-thousandths, 4 decimal places):
//   Flag 1 (the NUMBER text form): an optional "-", digits, optionally one
//   decimal separator ("." or ",") followed by digits; nothing else.
//   Flag 0 (a program's text): the same, with blanks allowed around it and an
//   optional "+" or "-" first. Both flags: at least one digit; the empty or
//   all-blank text is the amount 0. Fraction digits beyond the fourth round
//   the amount half away from zero ("0.00005" is 0.0001, "-0.00005" -0.0001).
//   Examples: "12.5" 125000, "-0,25" -2500, "7" 70000, ".5" 5000.
//
// Time spans have no text in this library: the runtime writes and reads the
// span text "d:h:m:s" itself.
//
// One thread at a time: the library takes no lock.
#pragma once
#include <cstdint>

// The values that cross the entry.
typedef int32_t TG_HANDLE_T;   // an object handle (see above)
typedef intptr_t TG_ARG_T;     // one 32-bit argument: a number or an address
typedef int64_t TG_AMOUNT_T;   // a currency amount in ten-thousandths
typedef double TG_TOTAL_T;     // a span total (operations 9 to 12 of kind 2)
static_assert(sizeof(TG_HANDLE_T) == 4, "handle is 32 bits");
static_assert(sizeof(TG_ARG_T) == 4, "arguments are 32 bits on this target");
static_assert(sizeof(TG_AMOUNT_T) == 8, "amount is 64 bits");
static_assert(sizeof(TG_TOTAL_T) == 8, "total is a 64-bit real");

// The runtime's 16-byte date-time record, whose fields the create calls pass
// one per value (a time span uses it with year and month 0 and whole days).
struct TG_DATETIME_T {
  int16_t year;
  uint16_t month, day, hour, minute, second;
  uint32_t millisecond;
};
static_assert(sizeof(TG_DATETIME_T) == 16, "date-time record is 16 bytes");

enum : int32_t { TG_KIND_DATETIME = 1, TG_KIND_SPAN = 2, TG_KIND_CURRENCY = 3 };

enum : int32_t {
  TG_OP_CREATE = 0, TG_OP_RELEASE = 1, TG_OP_TEST = 2, TG_OP_NOW = 4,
  TG_OP_PARSE_AMOUNT = 5, TG_OP_AMOUNT = 7, TG_OP_PARSE = 8,
  TG_OP_FORMAT = 9,                                  // kind 1
  TG_OP_TOTAL_DAYS = 9, TG_OP_TOTAL_HOURS = 10,      // kind 2
  TG_OP_TOTAL_MINUTES = 11, TG_OP_TOTAL_SECONDS = 12,
  TG_OP_DAY_OF_WEEK = 11, TG_OP_DAY_OF_YEAR = 12,    // kind 1
  TG_OP_DAY = 13, TG_OP_MONTH = 14, TG_OP_YEAR = 15,
  TG_OP_HOUR = 16, TG_OP_MINUTE = 17, TG_OP_SECOND = 18,
  TG_OP_ADD = 19, TG_OP_SUBTRACT = 20,
};

// Answers.
enum : int32_t {
  TG_OK = 0,
  TG_VALID = 0, TG_INVALID = 1, TG_EMPTY = 2,        // TG_OP_TEST
  TG_NO_VALUE = -1,                                  // field, day-of-week/year
  TG_ERR_OPERATION = -2, TG_ERR_HANDLE = -3, TG_ERR_KIND = -4,
  TG_ERR_ARGUMENT = -5, TG_ERR_FULL = -6, TG_ERR_SYNTAX = -7,
  TG_ERR_RANGE = -8, TG_ERR_INVALID = -9, TG_ERR_SPACE = -10,
};

enum : int32_t { TG_AMOUNT_INTEGER = 2 };                       // create, kind 3
enum : int32_t { TG_PARSE_DATETIME = 0, TG_PARSE_TIME = 1 };    // op 8
enum : int32_t { TG_PARSE_PROGRAM_TEXT = 0, TG_PARSE_NUMBER_TEXT = 1 };  // op 5
enum : int32_t { TG_FORMAT_DATETIME = 0, TG_FORMAT_TIME = 1, TG_FORMAT_DATE = 2 };
enum : int32_t { TG_MAX_OBJECTS = 256 };

// The entry's type, as the loader binds it.
typedef int32_t (*TYPES_PROC_T)(const char* tag, int32_t context, int32_t op, int32_t kind,
                                TG_ARG_T handle, TG_ARG_T v1, TG_ARG_T v2, TG_ARG_T v3,
                                TG_ARG_T v4, TG_ARG_T v5, TG_ARG_T v6);

#define TG_EXPORT __attribute__((visibility("default")))
extern "C" {
TG_EXPORT int32_t TypesProc(const char* tag, int32_t context, int32_t op, int32_t kind, TG_ARG_T handle,
                  TG_ARG_T v1, TG_ARG_T v2, TG_ARG_T v3, TG_ARG_T v4, TG_ARG_T v5, TG_ARG_T v6);
// The number of live objects (for checks that no handle is left behind).
TG_EXPORT int32_t TypesOpenObjects();
}
