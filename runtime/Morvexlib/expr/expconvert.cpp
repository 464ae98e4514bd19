// Conversion rows: STRING (24), DATE (25), INTEGER (26), NUMBER (27),
// REAL (28), ROUND (29) and LENGTH (30). The column is the operand's type;
// each handler replaces the operand on the stack by its converted value.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datetime.h"
#include "expprivate.h"
#include "mxerror.h"
#include "number.h"

namespace {
// Each handler swaps an operand for its converted value: a STRING operand is read from the
// register's text, any other is popped as bytes from the stack. Conversions to STRING pop first
// and then fill the register's text after expPushString; the other rows push their result back as
// bytes. The one-line cell templates bind a column's type to its row's handler, and the `has`
// predicates tell the row tables at the end which columns have a handler. A predicate and the
// switch of its handler must therefore list the same types.
template <class T>
T popValue() {
  T v{};
  expPopBytes(&v, sizeof v);
  return v;
}
template <class T>
void pushValue(const T& v) { expPushBytes(&v, sizeof v); }

// The scan is bounded by maxLength + 1 bytes, the same size toString gives snprintf for this
// buffer.
void setLengthFromText() { valReg.textLength = int32_t(strnlen(valReg.text, valReg.maxLength + 1)); }

// Pop, convert, push: the operand through the register into `to`.
void popConvertPush(int32_t from, int32_t to) {
  // The register's type is set only after expConvert, so a push never carries the source type's
  // name for the new value.
  expPopToRegister(from);
  expConvert(from, to);
  valReg.type = to;
  expPushFromRegister(to);
}

// The STRING cells of INTEGER, NUMBER and REAL evaluate the text.
void evalString(int32_t to) {
  // The text is evaluated while it is still in the register; popString may only drop it
  // afterwards. The value must outlive that pop, because the push reads it from the register.
  expEvalTextAs(valReg.text, to);
  popString();
  expPushFromRegister(to);
  // Checked after the push, so a failing text has also been replaced by one value of type `to`
  // before the run is stopped.
  if (errState.pending) expErrorStop();
}

// ---- Row 24 ------------------------------------------------------------------

void toString(int32_t t) {
  switch (t) {
    case TYPE_NUMBER: case TYPE_DECIMAL:
      // The pop comes first because the operand's value has to be in the register before
      // expPushString and the conversion into text. If expPushString fails, the operand is already
      // gone and the register's type is left as it was.
      expPopToRegister(t);
      if (!expPushString()) return;
      expConvert(t, TYPE_STRING);
      break;
    case TYPE_DATE:
      expPopToRegister(TYPE_DATE);
      if (!expPushString()) return;
      dateToText(&valReg.number, valReg.text);
      setLengthFromText();
      break;
    case TYPE_INTEGER: case TYPE_LOGICAL:
      // LOGICAL shares the 32-bit form of INTEGER, so both are popped and printed alike.
      expPopToRegister(TYPE_INTEGER);
      if (!expPushString()) return;
      expConvert(TYPE_INTEGER, TYPE_STRING);
      setLengthFromText();
      break;
    case TYPE_REAL:
      expPopToRegister(TYPE_REAL);
      if (!expPushString()) return;
      // %lg keeps six significant digits: 1234567.0 becomes 1.23457e+06. The length is measured
      // from the buffer afterwards, since snprintf returns the untruncated length.
      std::snprintf(valReg.text, valReg.maxLength + 1, "%lg", valReg.real);
      setLengthFromText();
      break;
    case TYPE_CHAR: case TYPE_UCHAR:
      // CHAR is popped and converted as UCHAR, so its sign plays no part.
      expPopToRegister(TYPE_UCHAR);
      if (!expPushString()) return;
      expConvert(TYPE_UCHAR, TYPE_STRING);
      break;
    case TYPE_TIME: case TYPE_DATETIME: case TYPE_FLOAT: case TYPE_SHORT: case TYPE_USHORT:
    case TYPE_UINTEGER: case TYPE_UBIGINT:
      expPopToRegister(t);
      if (!expPushString()) return;
      expConvert(t, TYPE_STRING);
      break;
    default: expInvalidOp(); return;
  }
  valReg.type = TYPE_STRING;
}

// ---- Row 25 ------------------------------------------------------------------

void toDate(int32_t t) {
  NUMBER_T day{};
  switch (t) {
    case TYPE_STRING:
      // The date is parked in valReg.number, apart from the text, so that popString can drop the
      // string before the push.
      dateFromText(valReg.text, &valReg.number);
      popString();
      pushValue(valReg.number);
      return;
    // A DATE is held as a NUMBER_T day number, so integer 5 becomes day 5 with no calendar step.
    case TYPE_INTEGER: case TYPE_LOGICAL: numFromInt(popValue<int32_t>(), &day); break;
    case TYPE_REAL: numFromReal(popValue<double>(), &day); break;
    case TYPE_DATETIME: popConvertPush(TYPE_DATETIME, TYPE_DATE); return;
    case TYPE_BIGINT: case TYPE_FLOAT: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT:
    case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_UBIGINT:
      popConvertPush(t, TYPE_NUMBER);   // the day number is the number
      return;
    default: expInvalidOp(); return;
  }
  pushValue(day);
}

// ---- Rows 26 to 28 ---------------------------------------------------------------

void toInteger(int32_t t) {
  switch (t) {
    case TYPE_STRING: evalString(TYPE_INTEGER); return;
    // A DATE has the same NUMBER_T form as a NUMBER, so it yields its day number.
    case TYPE_NUMBER: case TYPE_DATE: {
      NUMBER_T n = popValue<NUMBER_T>();
      pushValue(numToInt(&n));
      return;
    }
    case TYPE_REAL: pushValue(realToInt(popValue<double>())); return;
    case TYPE_DECIMAL: {
      DECIMAL_T d = popValue<DECIMAL_T>();
      pushValue(decToInt(&d));
      return;
    }
    default: expInvalidOp(); return;
  }
}

void toNumber(int32_t t) {
  NUMBER_T n{};
  switch (t) {
    case TYPE_STRING: evalString(TYPE_NUMBER); return;
    case TYPE_INTEGER: case TYPE_LOGICAL: numFromInt(popValue<int32_t>(), &n); break;
    case TYPE_REAL: numFromReal(popValue<double>(), &n); break;
    case TYPE_BIGINT: case TYPE_FLOAT: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT:
    case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_UBIGINT:
      popConvertPush(t, TYPE_NUMBER);
      return;
    default: expInvalidOp(); return;
  }
  pushValue(n);
}

void toReal(int32_t t) {
  switch (t) {
    case TYPE_STRING: evalString(TYPE_REAL); return;
    case TYPE_NUMBER: case TYPE_DATE: {
      NUMBER_T n = popValue<NUMBER_T>();
      pushValue(numToReal(&n));
      return;
    }
    case TYPE_INTEGER: case TYPE_LOGICAL: pushValue(double(popValue<int32_t>())); return;
    case TYPE_DECIMAL: {
      DECIMAL_T d = popValue<DECIMAL_T>();
      pushValue(decToReal(&d));
      return;
    }
    default: expInvalidOp(); return;
  }
}

// ---- Rows 29 and 30 --------------------------------------------------------------

// Half a unit away from zero, truncated to 64 bits, low 32 bits kept. Values
// outside the 64-bit range (and NaN) truncate to the 64-bit integer
// indefinite value, whose low half is 0.
int32_t roundReal(double x) {
  // 2.5 moves to 3.0 and gives 3; -2.5 moves to -3.0 and gives -3. Zero takes the second branch,
  // moves to -0.5 and truncates to 0.
  double moved = x > 0 ? x + 0.5 : x - 0.5;
  const double LIMIT = 9223372036854775808.0;   // 2^63
  int64_t whole = INT64_MIN;
  // The range is tested before the cast because casting a NaN or an out-of-range double to int64_t
  // is undefined. NaN fails both comparisons and keeps INT64_MIN.
  if (moved > -LIMIT && moved < LIMIT) whole = int64_t(std::trunc(moved));
  // Results beyond 32 bits wrap: 3000000000.0 gives -1294967296, and 4294967297.0 gives 1. Going
  // through unsigned types keeps the bits unchanged.
  return int32_t(uint32_t(uint64_t(whole)));
}

void round(int32_t) { pushValue(roundReal(popValue<double>())); }

void length(int32_t) {
  // The length is copied out before popString, which replaces the register's string.
  int32_t n = valReg.textLength;
  popString();
  pushValue(n);
}

// The type is a template argument because the evaluator calls its handlers without arguments.
template <int32_t T> void stringCell() { toString(T); }
template <int32_t T> void dateCell() { toDate(T); }
template <int32_t T> void integerCell() { toInteger(T); }
template <int32_t T> void numberCell() { toNumber(T); }
template <int32_t T> void realCell() { toReal(T); }
template <int32_t T> void roundCell() { round(T); }
template <int32_t T> void lengthCell() { length(T); }

// STRING and BIGINT have no cell here, as toString has no case for them. A type added only to this
// list would reach expInvalidOp.
constexpr bool hasString(int32_t t) {
  return t == TYPE_NUMBER || t == TYPE_DATE || t == TYPE_INTEGER || t == TYPE_LOGICAL ||
         t == TYPE_REAL || t == TYPE_DECIMAL || t == TYPE_TIME || t == TYPE_DATETIME ||
         t == TYPE_FLOAT || t == TYPE_SHORT || t == TYPE_USHORT || t == TYPE_UINTEGER ||
         t == TYPE_UBIGINT || t == TYPE_CHAR || t == TYPE_UCHAR;
}
constexpr bool isNarrowToNumber(int32_t t) {
  return t == TYPE_BIGINT || t == TYPE_FLOAT || t == TYPE_CHAR || t == TYPE_UCHAR ||
         t == TYPE_SHORT || t == TYPE_USHORT || t == TYPE_UINTEGER || t == TYPE_UBIGINT;
}
constexpr bool hasDate(int32_t t) {
  return t == TYPE_STRING || t == TYPE_INTEGER || t == TYPE_LOGICAL || t == TYPE_REAL ||
         t == TYPE_DATETIME || isNarrowToNumber(t);
}
constexpr bool hasInteger(int32_t t) {
  return t == TYPE_STRING || t == TYPE_NUMBER || t == TYPE_DATE || t == TYPE_REAL || t == TYPE_DECIMAL;
}
// DATE is absent because it already has the form of a NUMBER; expEmitCoerce writes no conversion
// between the two.
constexpr bool hasNumber(int32_t t) {
  return t == TYPE_STRING || t == TYPE_INTEGER || t == TYPE_LOGICAL || t == TYPE_REAL ||
         isNarrowToNumber(t);
}
constexpr bool hasReal(int32_t t) {
  return t == TYPE_STRING || t == TYPE_NUMBER || t == TYPE_DATE || t == TYPE_INTEGER ||
         t == TYPE_LOGICAL || t == TYPE_DECIMAL;
}
constexpr bool hasRound(int32_t t) { return t == TYPE_REAL; }
constexpr bool hasLength(int32_t t) { return t == TYPE_STRING; }
}  // namespace

// Each row must pair its cell template with its own predicate; the column index is the operand's
// type.
const EXP_HANDLER_T expStringRow[EXP_COLUMNS] = EXP_ROW_CELLS(stringCell, hasString);
const EXP_HANDLER_T expDateRow[EXP_COLUMNS] = EXP_ROW_CELLS(dateCell, hasDate);
const EXP_HANDLER_T expIntegerRow[EXP_COLUMNS] = EXP_ROW_CELLS(integerCell, hasInteger);
const EXP_HANDLER_T expNumberRow[EXP_COLUMNS] = EXP_ROW_CELLS(numberCell, hasNumber);
const EXP_HANDLER_T expRealRow[EXP_COLUMNS] = EXP_ROW_CELLS(realCell, hasReal);
const EXP_HANDLER_T expRoundRow[EXP_COLUMNS] = EXP_ROW_CELLS(roundCell, hasRound);
const EXP_HANDLER_T expLengthRow[EXP_COLUMNS] = EXP_ROW_CELLS(lengthCell, hasLength);
