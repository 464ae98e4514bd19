// The operator rows of the expression engine: arithmetic (+ - * / MIN MAX,
// unary minus, ABS), the six comparisons, IAND, IOR and the logical NOT.
//
// Each row is a table of 32 handlers by type column (the operation type the
// compiler gave the node); exptable.cpp lays the rows into expOpTable. A
// handler pops its operands from the value stack (the right one on top) and
// pushes exactly one result where the left one began; strings follow the
// engine's string discipline (the right or only string is the register's).
// Cells a row does not support hold expInvalidOp (error 50, run ended).
//
// Small integer cells are read and written as follows: CHAR and UCHAR by
// their low byte (results sign-extended), SHORT and USHORT by their low 16
// bits (results zero-extended). Overflow of the small and unsigned types
// posts 4382 through errQuiet and still pushes the wrapped result.
// Comparisons push a LOGICAL cell of 1 or 0.
#pragma once
#include <cstdint>

#include "datetime.h"
#include "expr.h"

enum : int32_t {
  OPS_ERR_OUT_OF_RANGE = 4382,      // overflow of a small or unsigned integer type
  OPS_ERR_NOT_CONVERTIBLE = VAL_ERR_NOT_CONVERTIBLE,   // a VARIANT without a COM layer
};

// The rows, by type column.
extern const EXP_HANDLER_T opAddRow[EXP_COLUMNS];        // row 8
extern const EXP_HANDLER_T opSubtractRow[EXP_COLUMNS];   // row 9
extern const EXP_HANDLER_T opMultiplyRow[EXP_COLUMNS];   // row 10
extern const EXP_HANDLER_T opDivideRow[EXP_COLUMNS];     // row 11
extern const EXP_HANDLER_T opIandRow[EXP_COLUMNS];       // row 12
extern const EXP_HANDLER_T opIorRow[EXP_COLUMNS];        // row 13
extern const EXP_HANDLER_T opMinRow[EXP_COLUMNS];        // row 14
extern const EXP_HANDLER_T opMaxRow[EXP_COLUMNS];        // row 15
extern const EXP_HANDLER_T opNegateRow[EXP_COLUMNS];     // row 16 (LOGICAL: NOT)
extern const EXP_HANDLER_T opLtRow[EXP_COLUMNS];         // rows 17 to 22
extern const EXP_HANDLER_T opLeRow[EXP_COLUMNS];
extern const EXP_HANDLER_T opEqRow[EXP_COLUMNS];
extern const EXP_HANDLER_T opGeRow[EXP_COLUMNS];
extern const EXP_HANDLER_T opGtRow[EXP_COLUMNS];
extern const EXP_HANDLER_T opNeRow[EXP_COLUMNS];
extern const EXP_HANDLER_T opAbsRow[EXP_COLUMNS];        // row 23

// Handlers that built-in functions share with the rows.
void opConcat();      // APPEND: left string followed by the register's, the right kept whole
void opTrimRight();   // RTRIM: the register's string without trailing white space and NULs
void opNot();         // NOT: the top cell becomes 1 when it is 0, else 0

// timeCompare and dateTimeCompare, the field-by-field orders of the rows,
// are in datetime.h.

// Date-time arithmetic of the rows (the results' milliseconds are 0).
// a + b field by field with carries through the month lengths.
void opDateTimeAdd(const DATETIME_T* a, const DATETIME_T* b, DATETIME_T* r);
// The distance between two date-times as a TIMESPAN, whichever is later,
// counted in Gregorian calendar days and the times of day.
void opDateTimeDistance(const DATETIME_T* a, const DATETIME_T* b, DATETIME_T* r);
// The distance between two times as a TIMESPAN.
void opTimeDistance(const TIME_OF_DAY_T* a, const TIME_OF_DAY_T* b, DATETIME_T* r);
// a + b modulo 24 hours.
void opTimeAdd(const TIME_OF_DAY_T* a, const TIME_OF_DAY_T* b, TIME_OF_DAY_T* r);
// Days of a month (a month outside 1 to 12 is taken modulo 12).
int opMonthLength(int year, int month);

// What the rows take from the COM layer: loading a VARIANT into the value
// register by its own type. The answer is the runtime type it was loaded as
// (a STRING into the register's text). Until the COM layer installs it, a
// VARIANT operand posts 4381 and loads as INTEGER 0.
struct OPS_HOOKS_T {
  int32_t (*variantToValue)(const VARIANT_T* v);
};
extern OPS_HOOKS_T opsHooks;
void opsHooksReset();
