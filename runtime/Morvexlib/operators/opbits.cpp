// Rows 12 and 13: IAND and IOR, bitwise over the integer columns. The
// LOGICAL column of IOR gives a normalised truth value.
#include "number.h"
#include "oparith.h"

namespace {

// Both rows meet in one dispatcher: a cell template fixes the column type and the operator, and
// the type picks a 32-bit, a 64-bit or a VARIANT path. The first two pop a pair and push one
// result, stopping without a push if the pop fails. The VARIANT path promotes its operands and
// then runs the same row's handler for their common type.
void bits32(int32_t t, bool orBits) {
  int32_t l, r;
  if (!opPopPair(&l, &r)) return;
  int32_t res = orBits ? (l | r) : (l & r);
  switch (t) {
    case TYPE_LOGICAL:
      // For OR, 4 and 2 give 1 rather than 6; AND stays bitwise, so 4 and 2 give 0.
      if (orBits) res = (l != 0 || r != 0) ? 1 : 0;
      break;
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_BOOLEAN: res = opByteCell(res); break;
    case TYPE_SHORT: case TYPE_USHORT: res = opHalfCell(res); break;
    default: break;   // INTEGER, UINTEGER
  }
  opPush(res);
}

void bits64(bool orBits) {
  int64_t l, r, res;
  if (!opPopPair(&l, &r)) return;
  if (orBits)
    bigOr(&l, &r, &res);
  else
    bigAnd(&l, &r, &res);
  opPush(res);
}

void bits(int32_t t, bool orBits) {
  switch (t) {
    case TYPE_INTEGER: case TYPE_UINTEGER: case TYPE_LOGICAL: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_BOOLEAN: case TYPE_SHORT: case TYPE_USHORT:
      bits32(t, orBits);
      break;
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: bits64(orBits); break;
    case TYPE_VARIANT: opVariantArith(orBits ? EXP_ROW_IOR : EXP_ROW_IAND); break;
    default: expInvalidOp(); break;
  }
}

// These types mirror the cases of bits(); keep both lists in step.
constexpr bool hasBits(int32_t t) {
  switch (t) {
    case TYPE_INTEGER: case TYPE_UINTEGER: case TYPE_LOGICAL: case TYPE_CHAR: case TYPE_UCHAR:
    case TYPE_BOOLEAN: case TYPE_SHORT: case TYPE_USHORT: case TYPE_BIGINT: case TYPE_UBIGINT:
    case TYPE_CURRENCY: case TYPE_VARIANT:
      return true;
    default: return false;
  }
}

template <int32_t T> void iandCell() { bits(T, false); }
template <int32_t T> void iorCell() { bits(T, true); }

}  // namespace

const EXP_HANDLER_T opIandRow[EXP_COLUMNS] = EXP_ROW_CELLS(iandCell, hasBits);
const EXP_HANDLER_T opIorRow[EXP_COLUMNS] = EXP_ROW_CELLS(iorCell, hasBits);
