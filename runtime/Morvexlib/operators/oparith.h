// Internals shared by the operator rows: value-stack moves of operand pairs,
// the readings of the small integer cells and the VARIANT promotion.
#pragma once
#include <cstring>

#include "expprivate.h"
#include "exprops.h"
#include "mxerror.h"

// Takes the two operands of n bytes each (right on top) off the stack; false
// (error 50, run ended) when they are not there.
template <class V>
inline bool opPopPair(V* left, V* right) {
  uint8_t* p = expStackTop(2 * sizeof(V));
  if (!p) return false;
  std::memcpy(left, p, sizeof(V));
  std::memcpy(right, p + sizeof(V), sizeof(V));
  expEngine.top -= 2 * sizeof(V);
  return true;
}
template <class V>
inline bool opPopOne(V* value) {
  return expPopBytes(value, sizeof(V));
}
template <class V>
inline void opPush(const V& value) {
  expPushBytes(&value, sizeof(V));
}

enum : int32_t { OP_BYTE_MASK = 0xFF, OP_HALF_MASK = 0xFFFF };

// Readings of a 4-byte cell.
inline int32_t opSignedByte(int32_t cell) { return int8_t(cell & OP_BYTE_MASK); }
inline int32_t opUnsignedByte(int32_t cell) { return cell & OP_BYTE_MASK; }
inline int32_t opSignedHalf(int32_t cell) { return int16_t(cell & OP_HALF_MASK); }
inline int32_t opUnsignedHalf(int32_t cell) { return cell & OP_HALF_MASK; }
// Results written back: 8 bits sign-extended, 16 bits zero-extended.
inline int32_t opByteCell(int32_t v) { return int8_t(v & OP_BYTE_MASK); }
inline int32_t opHalfCell(int32_t v) { return v & OP_HALF_MASK; }

inline void opOverflow() { errQuiet(OPS_ERR_OUT_OF_RANGE); }

// The VARIANT operand promotion of a binary row: pops both VARIANTs, pushes
// them in the promoted type and runs the row's handler for that type, whose
// result is then on the stack (a STRING result in the register). Answers the
// promoted type, or -1 when the run was ended. The string that was live
// before stays saved below: the caller gives it back with popString.
int32_t opVariantPromote(int32_t row);
// The VARIANT column of the arithmetic and bitwise rows: the result is
// converted to a VARIANT and pushed as one.
void opVariantArith(int32_t row);
// The VARIANT column of the comparison rows: the result stays LOGICAL.
void opVariantCompare(int32_t row);

// Column sets.
constexpr bool opIsSmall(int32_t t) {
  return t == TYPE_CHAR || t == TYPE_UCHAR || t == TYPE_SHORT || t == TYPE_USHORT;
}

// Handlers of single columns that live beside their concern.
void opStringTrimJoin();   // row 9, STRING: trailing blanks of the left, leading white space of the right dropped
void opStringBlankJoin();  // row 10, STRING: as row 9 with one blank between
void opStringDivide();     // row 11, STRING: error 56
void opTimeAddCell();      // row 8, TIME
void opTimeSubCell();      // row 9, TIME (a TIMESPAN)
void opDateTimeAddCell();  // row 8, DATETIME
void opDateTimeSubCell();  // row 9, DATETIME (a TIMESPAN)
void opSpanAddCell();      // row 8, TIMESPAN column: DATETIME + TIMESPAN
void opSpanSubCell();      // row 9, TIMESPAN column: DATETIME - TIMESPAN
