// Rows 8 to 11: + - * / over the numeric type columns. Strings, times and
// VARIANTs are handled in their own files; every column not named holds
// expInvalidOp.
#include <cstdint>
#include <cstring>

#include "number.h"
#include "oparith.h"

namespace {

// ---- 32-bit cells ---------------------------------------------------------------

// The small integer columns compute in 64 bits and check the true result
// against the column's range before it is cut back to the cell.
EXP_CELL_BODY int32_t checkedSmall(int32_t t, int64_t v) {
  // The range test does not replace the result: the error is reported and the value is then cut to
  // the cell. CHAR 100 + 100 gives 200, which reports out of range and is stored as 0xC8, read
  // back as -56.
  switch (t) {
    case TYPE_CHAR:
      if (v < INT8_MIN || v > INT8_MAX) opOverflow();
      return opByteCell(int32_t(v));
    case TYPE_UCHAR:
      if (v < 0 || v > UINT8_MAX) opOverflow();
      return opByteCell(int32_t(v));
    case TYPE_SHORT:
      if (v < INT16_MIN || v > INT16_MAX) opOverflow();
      return opHalfCell(int32_t(v));
    default:   // USHORT
      if (v < 0 || v > UINT16_MAX) opOverflow();
      return opHalfCell(int32_t(v));
  }
}

// The reading of a small cell for + - *: signed or unsigned by column.
EXP_CELL_BODY int64_t readSmall(int32_t t, int32_t cell) {
  // Bits above the column's width are ignored, so a cell with low byte 0xFF reads as -1 for CHAR
  // and 255 for UCHAR. The 64-bit return type makes the caller's arithmetic exact.
  switch (t) {
    case TYPE_CHAR: return opSignedByte(cell);
    case TYPE_UCHAR: return opUnsignedByte(cell);
    case TYPE_SHORT: return opSignedHalf(cell);
    default: return opUnsignedHalf(cell);
  }
}

// Arithmetic is done on unsigned values because signed overflow is undefined in C++; this
// conversion back keeps the bit pattern.
int32_t wrap(uint32_t v) { return int32_t(v); }

// When the operand pair is missing, opPopPair has already ended the run, so the routine returns
// without pushing. The other popping routines here follow the same rule.
EXP_CELL_BODY void add32(int32_t t) {
  int32_t l, r;
  if (!opPopPair(&l, &r)) return;
  int32_t res;
  if (opIsSmall(t)) {
    res = checkedSmall(t, readSmall(t, l) + readSmall(t, r));
  } else if (t == TYPE_UINTEGER) {
    // The 64-bit sum keeps the carry that the test needs: 4294967295 + 1 gives 4294967296, reports
    // out of range and pushes 0.
    uint64_t s = uint64_t(uint32_t(l)) + uint32_t(r);
    if (s > UINT32_MAX) opOverflow();
    res = wrap(uint32_t(s));
  } else {   // INTEGER, LOGICAL, ADDRESS wrap silently
    res = wrap(uint32_t(l) + uint32_t(r));
    // An ADDRESS result is kept in the value register as well as on the stack, so both must be set
    // from the same wrapped value.
    if (t == TYPE_ADDRESS) valReg.address = uint32_t(res);
  }
  opPush(res);
}

EXP_CELL_BODY void sub32(int32_t t) {
  int32_t l, r;
  if (!opPopPair(&l, &r)) return;
  int32_t res;
  // This test has to come before opIsSmall, which is also true for USHORT and would send it
  // through the range check. Here 3 - 5 gives 65534 without an error.
  if (t == TYPE_USHORT) {
    res = opHalfCell(opUnsignedHalf(l) - opUnsignedHalf(r));   // modulo 65536, no error
  } else if (opIsSmall(t)) {
    res = checkedSmall(t, readSmall(t, l) - readSmall(t, r));
  } else if (t == TYPE_UINTEGER) {
    // A borrow is detected by comparing the operands, since the unsigned difference wraps: 3 - 5
    // reports out of range and leaves 4294967294.
    if (uint32_t(r) > uint32_t(l)) opOverflow();
    res = wrap(uint32_t(l) - uint32_t(r));
  } else {
    res = wrap(uint32_t(l) - uint32_t(r));
    if (t == TYPE_ADDRESS) valReg.address = uint32_t(res);
  }
  opPush(res);
}

EXP_CELL_BODY void mul32(int32_t t) {
  int32_t l, r;
  if (!opPopPair(&l, &r)) return;
  int32_t res;
  if (opIsSmall(t)) {
    // The 64-bit readings matter most here: USHORT 65535 * 65535 is 4294836225, which would not
    // fit a signed 32-bit product.
    res = checkedSmall(t, readSmall(t, l) * readSmall(t, r));
  } else if (t == TYPE_UINTEGER) {
    // The full product is needed for the test: 65536 * 65536 is 4294967296, whose low 32 bits are
    // 0 and would look valid by themselves.
    uint64_t p = uint64_t(uint32_t(l)) * uint32_t(r);
    if (p > UINT32_MAX) opOverflow();
    res = wrap(uint32_t(p));
  } else {   // INTEGER
    res = wrap(uint32_t(l) * uint32_t(r));
  }
  opPush(res);
}

// Division never traps: a zero divisor gives 0 in every 32-bit column, and
// the one quotient that does not fit (-2147483648 / -1) stays -2147483648.
EXP_CELL_BODY void div32(int32_t t) {
  int32_t l, r;
  if (!opPopPair(&l, &r)) return;
  int32_t res = 0;
  switch (t) {
    case TYPE_INTEGER:
      // A divisor of -1 becomes a wrapping negation, because dividing the most negative value by
      // -1 is undefined in C++. Other values take the same route with the ordinary result: 7 / -1
      // gives -7.
      if (r == -1)
        res = wrap(0u - uint32_t(l));
      else if (r != 0)
        res = l / r;
      break;
    case TYPE_UINTEGER:
      if (r != 0) res = wrap(uint32_t(l) / uint32_t(r));
      break;
    case TYPE_CHAR: case TYPE_UCHAR: {   // both read signed
      // The bytes are widened to int before dividing, so -128 / -1 is a harmless 128 that
      // opByteCell turns back into -128.
      int32_t a = opSignedByte(l), b = opSignedByte(r);
      if (b != 0) res = opByteCell(a / b);
      break;
    }
    default: {   // SHORT, USHORT: both read signed
      // As with bytes, the division runs in int; the quotient is then zero-extended, so -6 / 2 is
      // stored as 65533, which reads as -3 when signed.
      int32_t a = opSignedHalf(l), b = opSignedHalf(r);
      if (b != 0) res = opHalfCell(a / b);
      break;
    }
  }
  opPush(res);
}

// ---- 64-bit integers ------------------------------------------------------------

enum : int64_t { CURRENCY_UNIT = 10000 };   // CURRENCY counts ten-thousandths

// The type is not needed, as the three 64-bit columns share one addition. CURRENCY needs no
// rescaling because both operands count the same unit: 1.5 + 2.25 is 15000 + 22500 = 37500.
EXP_CELL_BODY void add64(int32_t) {
  int64_t l, r, res;
  if (!opPopPair(&l, &r)) return;
  bigAdd(&l, &r, &res);
  opPush(res);
}

// The difference of two CURRENCY counts is again a count, so this column needs no separate branch
// either.
EXP_CELL_BODY void sub64(int32_t) {
  int64_t l, r, res;
  if (!opPopPair(&l, &r)) return;
  bigSub(&l, &r, &res);
  opPush(res);
}

EXP_CELL_BODY void mul64(int32_t t) {
  int64_t l, r, res;
  if (!opPopPair(&l, &r)) return;
  if (t == TYPE_UBIGINT) {
    uint64_t a = uint64_t(l), b = uint64_t(r), p;
    ubigMulChecked(&a, &b, &p);
    res = int64_t(p);
  } else if (t == TYPE_CURRENCY) {
    // Multiplying two counts applies the factor 10000 twice, so one is divided out: 2 * 3 is 20000
    // * 30000 = 600000000, then 60000, which is 6.0000. The undivided product also has to fit 64
    // bits. The remainder is dropped.
    int64_t product, rest, unit = CURRENCY_UNIT;
    bigMul(&l, &r, &product);
    bigDivMod(&product, &unit, &res, &rest);
  } else {
    bigMul(&l, &r, &res);
  }
  opPush(res);
}

EXP_CELL_BODY void div64(int32_t t) {
  int64_t l, r, res, rest;
  if (!opPopPair(&l, &r)) return;
  if (t == TYPE_UBIGINT) {
    // Unsigned copies are used so that a cell with its top bit set divides as a large positive
    // value; the remainder is discarded.
    uint64_t a = uint64_t(l), b = uint64_t(r), q, m;
    ubigDivMod(&a, &b, &q, &m);
    res = int64_t(q);
  } else if (t == TYPE_CURRENCY) {
    // The quotient of the counts is in whole units.
    int64_t units, unit = CURRENCY_UNIT;
    // The factor 10000 cancels in the quotient and has to be put back: 10 / 4 is 100000 / 40000 =
    // 2, stored as 20000. The remainder is discarded, so the result has no fractional part.
    bigDivMod(&l, &r, &units, &rest);
    bigMul(&units, &unit, &res);
  } else {
    bigDivMod(&l, &r, &res, &rest);
  }
  opPush(res);
}

// ---- Reals ------------------------------------------------------------------

enum OPER { OPER_ADD, OPER_SUB, OPER_MUL, OPER_DIV };

EXP_CELL_BODY double realOp(OPER o, double a, double b) {
  switch (o) {
    case OPER_ADD: return a + b;
    case OPER_SUB: return a - b;
    case OPER_MUL: return a * b;
    default: return a / b;
  }
}

EXP_CELL_BODY void realCell(OPER o) {
  double l, r;
  if (!opPopPair(&l, &r)) return;
  // Negative zero also compares equal to 0.0, so both zero divisors give 0.0 instead of an
  // infinity or NaN.
  if (o == OPER_DIV && r == 0.0)
    opPush(0.0);
  else
    opPush(realOp(o, l, r));
}

// FLOAT: in double, rounded to single; the divisor is not tested.
EXP_CELL_BODY void floatCell(OPER o) {
  float l, r;
  if (!opPopPair(&l, &r)) return;
  opPush(float(realOp(o, double(l), double(r))));
}

// ---- NUMBER, DATE and DECIMAL ------------------------------------------------------

// The operands are read where they lie (byte records, no alignment) and the
// result is written over the left one: the number operations allow a result
// record that is an operand's. (Copying a result record written in parts
// stalls the loads that read it back.)
template <class V>
EXP_CELL_BODY void exactCell(void (*fn)(const V*, const V*, V*)) {
  // The record pointers are formed directly from a byte address on the value stack, which is valid
  // only for types without an alignment requirement.
  static_assert(alignof(V) == 1);
  uint8_t* p = expStackTop(2 * sizeof(V));
  if (!p) return;
  V* left = reinterpret_cast<V*>(p);
  fn(left, reinterpret_cast<const V*>(p + sizeof(V)), left);
  // The top drops by one record, not two, because the result occupies the left operand's place.
  // This comes after the call, while the right operand still counts as part of the stack.
  expEngine.top -= sizeof(V);
}

// ---- The rows -------------------------------------------------------------------

EXP_CELL_BODY bool is32(int32_t t) {
  return t == TYPE_INTEGER || t == TYPE_UINTEGER || opIsSmall(t);
}
EXP_CELL_BODY bool is64(int32_t t) { return t == TYPE_BIGINT || t == TYPE_UBIGINT || t == TYPE_CURRENCY; }

EXP_CELL_BODY void add(int32_t t) {
  // LOGICAL and ADDRESS are named here instead of in is32 because they can be added and subtracted
  // but not multiplied or divided.
  if (is32(t) || t == TYPE_LOGICAL || t == TYPE_ADDRESS) return add32(t);
  if (is64(t)) return add64(t);
  switch (t) {
    case TYPE_STRING: opConcat(); break;
    // DATE shares the NUMBER record and its operations in all four rows.
    case TYPE_NUMBER: case TYPE_DATE: exactCell<NUMBER_T>(numAdd); break;
    case TYPE_DECIMAL: exactCell<DECIMAL_T>(decAdd); break;
    case TYPE_REAL: realCell(OPER_ADD); break;
    case TYPE_FLOAT: floatCell(OPER_ADD); break;
    case TYPE_TIME: opTimeAddCell(); break;
    case TYPE_DATETIME: opDateTimeAddCell(); break;
    case TYPE_TIMESPAN: opSpanAddCell(); break;
    case TYPE_VARIANT: opVariantArith(EXP_ROW_ADD); break;
    default: expInvalidOp(); break;
  }
}

EXP_CELL_BODY void subtract(int32_t t) {
  if (is32(t) || t == TYPE_LOGICAL || t == TYPE_ADDRESS) return sub32(t);
  if (is64(t)) return sub64(t);
  switch (t) {
    // For strings the operator joins the operands without the white space between them, so this
    // column does not compute anything numeric.
    case TYPE_STRING: opStringTrimJoin(); break;
    case TYPE_NUMBER: case TYPE_DATE: exactCell<NUMBER_T>(numSub); break;
    case TYPE_DECIMAL: exactCell<DECIMAL_T>(decSub); break;
    case TYPE_REAL: realCell(OPER_SUB); break;
    case TYPE_FLOAT: floatCell(OPER_SUB); break;
    case TYPE_TIME: opTimeSubCell(); break;
    case TYPE_DATETIME: opDateTimeSubCell(); break;
    case TYPE_TIMESPAN: opSpanSubCell(); break;
    case TYPE_VARIANT: opVariantArith(EXP_ROW_SUBTRACT); break;
    default: expInvalidOp(); break;
  }
}

EXP_CELL_BODY void multiply(int32_t t) {
  if (is32(t)) return mul32(t);
  if (is64(t)) return mul64(t);
  // LOGICAL, ADDRESS, TIME, DATETIME and TIMESPAN have no case here and fall to expInvalidOp.
  switch (t) {
    case TYPE_STRING: opStringBlankJoin(); break;
    case TYPE_NUMBER: case TYPE_DATE: exactCell<NUMBER_T>(numMul); break;
    case TYPE_DECIMAL: exactCell<DECIMAL_T>(decMul); break;
    case TYPE_REAL: realCell(OPER_MUL); break;
    case TYPE_FLOAT: floatCell(OPER_MUL); break;
    case TYPE_VARIANT: opVariantArith(EXP_ROW_MULTIPLY); break;
    default: expInvalidOp(); break;
  }
}

EXP_CELL_BODY void divide(int32_t t) {
  if (is32(t)) return div32(t);
  if (is64(t)) return div64(t);
  switch (t) {
    // The STRING column has a handler of its own because it reports a specific error and leaves an
    // empty string, unlike the default case.
    case TYPE_STRING: opStringDivide(); break;
    case TYPE_NUMBER: case TYPE_DATE: exactCell<NUMBER_T>(numDiv); break;
    case TYPE_DECIMAL: exactCell<DECIMAL_T>(decDiv); break;
    case TYPE_REAL: realCell(OPER_DIV); break;
    case TYPE_FLOAT: floatCell(OPER_DIV); break;
    case TYPE_VARIANT: opVariantArith(EXP_ROW_DIVIDE); break;
    default: expInvalidOp(); break;
  }
}

// STRING and VARIANT are included because all four operators have a case for them. This set must
// stay in step with the switches above when a column is added.
constexpr bool numericColumn(int32_t t) {
  switch (t) {
    case TYPE_NUMBER: case TYPE_DATE: case TYPE_INTEGER: case TYPE_UINTEGER: case TYPE_CHAR:
    case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT: case TYPE_BIGINT: case TYPE_UBIGINT:
    case TYPE_CURRENCY: case TYPE_REAL: case TYPE_FLOAT: case TYPE_DECIMAL: case TYPE_VARIANT:
    case TYPE_STRING:
      return true;
    default: return false;
  }
}
constexpr bool hasAdd(int32_t t) {
  return numericColumn(t) || t == TYPE_LOGICAL || t == TYPE_ADDRESS || t == TYPE_TIME ||
         t == TYPE_DATETIME || t == TYPE_TIMESPAN;
}
// Division accepts the same columns, so opDivideRow uses this predicate too.
constexpr bool hasMultiply(int32_t t) { return numericColumn(t); }

// A handler takes no arguments, so the column's type is fixed as a template parameter; each
// instance passes it on as a constant.
template <int32_t T> void addCell() { add(T); }
template <int32_t T> void subtractCell() { subtract(T); }
template <int32_t T> void multiplyCell() { multiply(T); }
template <int32_t T> void divideCell() { divide(T); }

}  // namespace

const EXP_HANDLER_T opAddRow[EXP_COLUMNS] = EXP_ROW_CELLS(addCell, hasAdd);
// Subtraction reuses hasAdd because both switches cover the same columns.
const EXP_HANDLER_T opSubtractRow[EXP_COLUMNS] = EXP_ROW_CELLS(subtractCell, hasAdd);
const EXP_HANDLER_T opMultiplyRow[EXP_COLUMNS] = EXP_ROW_CELLS(multiplyCell, hasMultiply);
const EXP_HANDLER_T opDivideRow[EXP_COLUMNS] = EXP_ROW_CELLS(divideCell, hasMultiply);
