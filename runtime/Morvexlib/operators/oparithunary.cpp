// Rows 14 and 15 (MIN, MAX), row 16 (unary minus; its LOGICAL column is NOT)
// and row 23 (ABS).
#include <cmath>

#include "number.h"
#include "oparith.h"
#include "valconv.h"

namespace {

// ---- MIN and MAX: the left operand only when it is strictly smaller (larger) --------

// Orders of the columns: -1, 0 or 1 for left against right.
template <class V>
int plainOrder(const V& a, const V& b) { return a < b ? -1 : (b < a ? 1 : 0); }   // unordered: 0
int fromAnswer(int answer) { return (answer - 2) / 2; }                            // 0/2/4 to -1/0/1

template <class V>
void choose(bool max, int (*order)(const V*, const V*)) {
  // Ties take the right operand, and so do unordered reals, whose order is 0: MIN of NaN and 1
  // gives 1, while MIN of 1 and NaN gives NaN.
  V l, r;
  if (!opPopPair(&l, &r)) return;
  int c = order(&l, &r);
  opPush((max ? c > 0 : c < 0) ? l : r);
}

// The comparison answers 0, 2 or 4, so it must be converted first; used directly, it would never
// be negative and MIN would never choose the left operand.
int numberOrder(const NUMBER_T* a, const NUMBER_T* b) { return fromAnswer(numCompare(a, b)); }
int decimalOrder(const DECIMAL_T* a, const DECIMAL_T* b) { return fromAnswer(decCompare(a, b)); }
int realOrder(const double* a, const double* b) { return plainOrder(*a, *b); }
int floatOrder(const float* a, const float* b) { return plainOrder(double(*a), double(*b)); }
int bigOrder(const int64_t* a, const int64_t* b) { return bigCompare(a, b); }
// The cells are popped as signed 64-bit values but ordered as unsigned: a cell of all one bits is
// the largest value here, not -1.
int ubigOrder(const int64_t* a, const int64_t* b) {
  uint64_t x = uint64_t(*a), y = uint64_t(*b);
  return ubigCompare(&x, &y);
}

// The operands are compared through their column's reading, so stray upper bits in a small cell do
// not affect the choice.
void choose32(int32_t t, bool max) {
  int32_t l, r;
  if (!opPopPair(&l, &r)) return;
  int c;
  switch (t) {
    case TYPE_INTEGER: c = plainOrder(l, r); break;
    case TYPE_UINTEGER: c = plainOrder(uint32_t(l), uint32_t(r)); break;
    case TYPE_CHAR: c = plainOrder(opSignedByte(l), opSignedByte(r)); break;
    case TYPE_UCHAR: c = plainOrder(opUnsignedByte(l), opUnsignedByte(r)); break;
    case TYPE_SHORT: c = plainOrder(opSignedHalf(l), opSignedHalf(r)); break;
    default: c = plainOrder(opUnsignedHalf(l), opUnsignedHalf(r)); break;   // USHORT
  }
  int32_t chosen = (max ? c > 0 : c < 0) ? l : r;
  // The chosen cell is still the raw operand and is brought to the stored form: bytes
  // sign-extended, halves zero-extended. A SHORT -1 held as 0xFFFFFFFF becomes 0x0000FFFF.
  if (t == TYPE_CHAR || t == TYPE_UCHAR) chosen = opByteCell(chosen);
  if (t == TYPE_SHORT || t == TYPE_USHORT) chosen = opHalfCell(chosen);
  opPush(chosen);
}

void minMax(int32_t t, bool max) {
  switch (t) {
    case TYPE_INTEGER: case TYPE_UINTEGER: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT:
    case TYPE_USHORT:
      choose32(t, max);
      break;
    case TYPE_NUMBER: case TYPE_DATE: choose<NUMBER_T>(max, numberOrder); break;
    case TYPE_DECIMAL: choose<DECIMAL_T>(max, decimalOrder); break;
    case TYPE_BIGINT: case TYPE_CURRENCY: choose<int64_t>(max, bigOrder); break;
    // The stack cell has the same size as BIGINT's; only the order function makes this column
    // unsigned.
    case TYPE_UBIGINT: choose<int64_t>(max, ubigOrder); break;
    case TYPE_REAL: choose<double>(max, realOrder); break;
    case TYPE_FLOAT: choose<float>(max, floatOrder); break;
    case TYPE_TIME: choose<TIME_OF_DAY_T>(max, timeCompare); break;
    case TYPE_DATETIME: choose<DATETIME_T>(max, dateTimeCompare); break;
    default: expInvalidOp(); break;
  }
}

// Lists the same columns as the switch in minMax, and the two must change together.
constexpr bool hasMinMax(int32_t t) {
  switch (t) {
    case TYPE_NUMBER: case TYPE_DATE: case TYPE_INTEGER: case TYPE_UINTEGER: case TYPE_CHAR:
    case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT: case TYPE_BIGINT: case TYPE_CURRENCY:
    case TYPE_UBIGINT: case TYPE_REAL: case TYPE_FLOAT: case TYPE_TIME: case TYPE_DATETIME:
    case TYPE_DECIMAL:
      return true;
    default: return false;
  }
}

// ---- Unary minus and ABS: the top value replaced -----------------------------------

template <class V>
void replaceTop(V (*fn)(V)) {
  // The result has the operand's type and size, so the stack depth is unchanged. If the operand is
  // missing, nothing is pushed and fn is not called.
  V v;
  if (!opPopOne(&v)) return;
  opPush(fn(v));
}

// Unsigned subtraction lets -2147483648 negate to itself without signed overflow.
int32_t negate32(int32_t v) { return int32_t(0u - uint32_t(v)); }
int32_t negateChar(int32_t v) { return 0 - opSignedByte(v); }   // -128 gives 128 in the cell
// The result is cut to 16 bits and zero-extended: 5 becomes 65531, which reads as -5 when signed.
int32_t negateShort(int32_t v) { return opHalfCell(0 - v); }
double negateReal(double v) { return -v; }
int64_t negate64(int64_t v) {
  int64_t r;
  bigNegate(&v, &r);
  return r;
}
// The value is a by-value copy, so negating it in place leaves replaceTop's own variable
// untouched.
NUMBER_T negateNumber(NUMBER_T v) {
  numNegate(&v);
  return v;
}
DECIMAL_T negateDecimal(DECIMAL_T v) {
  decNegate(&v);
  return v;
}

void negate(int32_t t) {
  switch (t) {
    // Strings are trimmed in the value register, not on the stack, so this case does not go
    // through replaceTop.
    case TYPE_STRING: opTrimRight(); break;
    case TYPE_NUMBER: case TYPE_DATE: replaceTop(negateNumber); break;
    case TYPE_INTEGER: replaceTop(negate32); break;
    case TYPE_BIGINT: case TYPE_CURRENCY: replaceTop(negate64); break;
    case TYPE_REAL: replaceTop(negateReal); break;
    case TYPE_CHAR: replaceTop(negateChar); break;
    case TYPE_SHORT: replaceTop(negateShort); break;
    case TYPE_DECIMAL: replaceTop(negateDecimal); break;
    case TYPE_LOGICAL: opNot(); break;
    default: expInvalidOp(); break;
  }
}

// FLOAT and the unsigned integer columns are absent, matching the cases of negate.
constexpr bool hasNegate(int32_t t) {
  switch (t) {
    case TYPE_STRING: case TYPE_NUMBER: case TYPE_DATE: case TYPE_INTEGER: case TYPE_BIGINT:
    case TYPE_CURRENCY: case TYPE_REAL: case TYPE_CHAR: case TYPE_SHORT: case TYPE_DECIMAL:
    case TYPE_LOGICAL:
      return true;
    default: return false;
  }
}

// The most negative values stay as they are.
int32_t abs32(int32_t v) { return v < 0 ? negate32(v) : v; }
// The absolute value is taken in int, so -128 gives 128 without overflow; its low byte is still
// 0x80.
int32_t absByte(int32_t v) { return std::abs(opSignedByte(v)); }
int32_t absHalf(int32_t v) { return std::abs(opSignedHalf(v)); }
// The subtraction runs in 64 unsigned bits, since 0u is widened to match the other operand; the
// most negative value maps to itself.
int64_t abs64(int64_t v) { return v < 0 ? int64_t(0u - uint64_t(v)) : v; }
double absReal(double v) { return std::fabs(v); }
float absFloat(float v) { return float(std::fabs(valFloatToReal(v))); }
NUMBER_T absNumber(NUMBER_T v) {
  // This comparison is tested by sign, unlike numCompare, whose 0, 2 or 4 goes through fromAnswer.
  if (numCompareReal(&v, &expEngine.numberZero) < 0) numNegate(&v);
  return v;
}
DECIMAL_T absDecimal(DECIMAL_T v) {
  // An answer of 0 means less than zero here, not equal: decCompare uses the 0, 2, 4 scale that
  // fromAnswer decodes. A zero operand answers 2 and is left alone.
  if (decCompare(&v, &expEngine.decimalZero) == 0) decNegate(&v);
  return v;
}

void absolute(int32_t t) {
  switch (t) {
    case TYPE_NUMBER: case TYPE_DATE: replaceTop(absNumber); break;
    // LOGICAL shares the 32-bit integer routine here, while in unary minus it has the separate
    // meaning of NOT.
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_UINTEGER: replaceTop(abs32); break;
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: replaceTop(abs64); break;
    case TYPE_REAL: replaceTop(absReal); break;
    case TYPE_FLOAT: replaceTop(absFloat); break;
    case TYPE_CHAR: case TYPE_UCHAR: replaceTop(absByte); break;
    case TYPE_SHORT: case TYPE_USHORT: replaceTop(absHalf); break;
    case TYPE_DECIMAL: replaceTop(absDecimal); break;
    default: expInvalidOp(); break;
  }
}

// Mirrors the cases of absolute; FLOAT is present here although unary minus has no case for it.
constexpr bool hasAbs(int32_t t) {
  switch (t) {
    case TYPE_NUMBER: case TYPE_DATE: case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_UINTEGER:
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: case TYPE_REAL: case TYPE_FLOAT:
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT: case TYPE_DECIMAL:
      return true;
    default: return false;
  }
}

// MIN and MAX share one body and differ only in the flag, so a change to minMax affects both rows.
template <int32_t T> void minCell() { minMax(T, false); }
template <int32_t T> void maxCell() { minMax(T, true); }
template <int32_t T> void negateCell() { negate(T); }
template <int32_t T> void absCell() { absolute(T); }

}  // namespace

// Both rows use hasMinMax, so a column cannot gain one operator without the other.
const EXP_HANDLER_T opMinRow[EXP_COLUMNS] = EXP_ROW_CELLS(minCell, hasMinMax);
const EXP_HANDLER_T opMaxRow[EXP_COLUMNS] = EXP_ROW_CELLS(maxCell, hasMinMax);
const EXP_HANDLER_T opNegateRow[EXP_COLUMNS] = EXP_ROW_CELLS(negateCell, hasNegate);
const EXP_HANDLER_T opAbsRow[EXP_COLUMNS] = EXP_ROW_CELLS(absCell, hasAbs);
