// From REAL and FLOAT (the real slot; a FLOAT already holds its rounded
// double). Reals outside an integer target's range never reach a bare cast:
// the explicit results of convpriv.h stand in for the processor's.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "convpriv.h"
#include "mxerror.h"
#include "number.h"
#include "valconv.h"

namespace {
constexpr double DECIMAL_HIGH = 1e17;
constexpr double DECIMAL_LOW = -1e16;

// realToInt, then the small target's range and its narrowing.
void toSmall(int32_t to, double v) {
  int64_t lo = 0, hi = 0;
  convSmallRange(to, &lo, &hi);
  int32_t i = realToInt(v);
  convRange(i, lo, hi, true);
  convSetSmall(to, i);
}

// "%lf" of v into the string buffer, the decimal separator in place of the
// point, then the DECIMAL reading of that text.
void toDecimal(double v) {
  if (!valReg.text) return;
  if (v >= DECIMAL_HIGH || v <= DECIMAL_LOW) errQuiet(VAL_ERR_OUT_OF_RANGE);
  std::snprintf(valReg.text, size_t(valReg.maxLength) + 1, "%lf", v);
  valSetTextLength();
  char separator = convDecimalSeparator();
  if (separator != '.')
    if (char* point = std::strchr(valReg.text, '.')) *point = separator;
  decFromText(valReg.text, &valReg.decimal);
}
}  // namespace

bool convFromReal(int32_t from, int32_t to) {
  const double v = valReg.real;
  switch (to) {
    case TYPE_NUMBER: case TYPE_DATE: numFromReal(v, &valReg.number); return true;
    case TYPE_INTEGER: valReg.integer = realToInt(v); return true;
    case TYPE_LOGICAL: valReg.integer = int32_t(uint32_t(uint64_t(convRealToInt64(v)))); return true;
    case TYPE_BIGINT: valReg.big = convRealToInt64(v); return true;
    case TYPE_UBIGINT: valReg.big = int64_t(convRealToUInt64(v)); return true;
    case TYPE_REAL: return true;   // a FLOAT is a double already
    case TYPE_FLOAT: {
      // Only a REAL reaches here: rounded, and a range error when that changed it.
      double rounded = valRoundFloat(v);
      bool same = rounded == v || (std::isnan(rounded) && std::isnan(v));
      valReg.real = rounded;
      if (!same) errQuiet(VAL_ERR_OUT_OF_RANGE);
      return true;
    }
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT: toSmall(to, v); return true;
    case TYPE_UINTEGER: {
      int32_t i = realToInt(v);
      if (i < 0 && !errState.pending) errQuiet(VAL_ERR_OUT_OF_RANGE);
      valReg.integer = i;
      return true;
    }
    case TYPE_BOOLEAN: valReg.integer = !(v == 0.0); return true;   // not-a-number counts as non-zero
    case TYPE_CURRENCY: valReg.big = convRealToInt64(v * 10000.0); return true;
    case TYPE_DECIMAL: toDecimal(v); return true;
    default:
      (void)from;
      return false;   // ADDRESS, TIME, DATETIME, TIMESPAN, struct, array, ROWID
  }
}
