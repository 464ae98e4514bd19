// 64-bit integer operations of the BIGINT and UBIGINT operators. Signed
// arithmetic wraps in two's complement (done on unsigned values).
#include "mxerror.h"
#include "number.h"

// Carries out 64-bit integer operations through pointers, giving each result through an output
// pointer or, for comparisons, as -1, 0 or 1. The AND and OR routines also overwrite their left
// operand with the result, while the others take both operands as const.
void bigAnd(int64_t* a, const int64_t* b, int64_t* r) {
  int64_t v = *a & *b;
  *a = v;
  *r = v;
}

void bigOr(int64_t* a, const int64_t* b, int64_t* r) {
  int64_t v = *a | *b;
  *a = v;
  *r = v;
}

void bigAdd(const int64_t* a, const int64_t* b, int64_t* r) {
  *r = static_cast<int64_t>(static_cast<uint64_t>(*a) + static_cast<uint64_t>(*b));
}

void bigSub(const int64_t* a, const int64_t* b, int64_t* r) {
  *r = static_cast<int64_t>(static_cast<uint64_t>(*a) - static_cast<uint64_t>(*b));
}

void bigMul(const int64_t* a, const int64_t* b, int64_t* r) {
  *r = static_cast<int64_t>(static_cast<uint64_t>(*a) * static_cast<uint64_t>(*b));
}

void bigNegate(const int64_t* a, int64_t* r) { *r = static_cast<int64_t>(0u - static_cast<uint64_t>(*a)); }

void ubigMulChecked(const uint64_t* a, const uint64_t* b, uint64_t* r) {
  uint64_t x = *a, y = *b;
  uint64_t p = x * y;
  // Dividing the wrapped product back exposes an overflow: 2^32 times 2^32 wraps to 0, and 0 /
  // 2^32 is not 2^32. The wrapped value is stored even when the error is posted.
  bool over = x != 0 && p / x != y;
  *r = p;
  if (over) error(NUM_ERR_OUT_OF_RANGE);
}

void bigDivMod(const int64_t* a, const int64_t* b, int64_t* quotient, int64_t* remainder) {
  // Both operands are copied first, so an output may share storage with an operand.
  int64_t x = *a, y = *b;
  if (y == 0) {
    *quotient = 0;
    *remainder = 0;
  } else if (y == -1) {  // the most negative value would trap
    *quotient = static_cast<int64_t>(0u - static_cast<uint64_t>(x));
    *remainder = 0;
  } else {
    *quotient = x / y;
    *remainder = x % y;
  }
}

void ubigDivMod(const uint64_t* a, const uint64_t* b, uint64_t* quotient, uint64_t* remainder) {
  uint64_t x = *a, y = *b;
  *quotient = y ? x / y : 0;
  *remainder = y ? x % y : 0;
}

int bigCompare(const int64_t* a, const int64_t* b) { return *a < *b ? -1 : (*a > *b ? 1 : 0); }

int ubigCompare(const uint64_t* a, const uint64_t* b) { return *a < *b ? -1 : (*a > *b ? 1 : 0); }
