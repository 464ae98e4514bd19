// From the 64-bit family: BIGINT (signed), UBIGINT (unsigned) and CURRENCY
// (a signed count of ten-thousandths, whose whole part q truncates toward
// zero).
#include "convpriv.h"
#include "valconv.h"

namespace {
enum : int64_t { CURRENCY_UNIT = 10000 };
constexpr int64_t ANY = INT64_MAX;

int64_t low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// CHAR, UCHAR, SHORT, USHORT and their ranges.
void toSmall(int32_t from, int32_t to, int64_t v) {
  int64_t lo = 0, hi = 0;
  convSmallRange(to, &lo, &hi);
  if (from == TYPE_BIGINT)
    convRange(low32(v), lo, hi, true);
  else if (from == TYPE_CURRENCY)
    convRange(low32(v / CURRENCY_UNIT), lo, hi);
  convSetSmall(to, from == TYPE_CURRENCY ? v / CURRENCY_UNIT : v);
}
}  // namespace

bool convFromInt64(int32_t from, int32_t to) {
  const int64_t v = valReg.big;
  const uint64_t u = uint64_t(v);
  const int64_t q = v / CURRENCY_UNIT;
  const bool currency = from == TYPE_CURRENCY;
  switch (to) {
    case TYPE_NUMBER: case TYPE_DECIMAL:
      convThroughText(from, to);
      return true;
    case TYPE_INTEGER: case TYPE_LOGICAL:
      if (currency)
        convThroughText(from, TYPE_INTEGER);   // LOGICAL too: the whole part, not a truth value
      else
        valReg.integer = int32_t(low32(v));
      return true;
    case TYPE_UINTEGER:
      if (from == TYPE_BIGINT) convRange(v, 0, 4294967295LL);
      if (currency) convRange(q, 0, ANY);
      valReg.integer = int32_t(low32(currency ? q : v));
      return true;
    case TYPE_BIGINT: valReg.big = currency ? q : v; return true;
    case TYPE_UBIGINT:
      if (from == TYPE_BIGINT) convRange(v, 0, ANY);
      if (currency) {
        convRange(q, 0, ANY);
        valReg.big = q;
      }
      return true;
    case TYPE_REAL: case TYPE_FLOAT:
      if (currency) {
        convThroughText(from, to);
        return true;
      }
      if (from == TYPE_UBIGINT && v < 0) convRange(v, 0, ANY);   // 2^63 and above
      valReg.real = to == TYPE_FLOAT ? valRoundFloat(double(v)) : double(v);
      return true;
    case TYPE_ADDRESS:
      if (!currency) return false;
      convThroughText(from, to);
      return true;
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT:
      toSmall(from, to, v);
      return true;
    case TYPE_BOOLEAN: valReg.integer = v != 0; return true;
    case TYPE_CURRENCY: valReg.big = int64_t(u * uint64_t(CURRENCY_UNIT)); return true;
    default: return false;   // DATE, TIME, DATETIME, TIMESPAN, struct, array, ROWID
  }
}
