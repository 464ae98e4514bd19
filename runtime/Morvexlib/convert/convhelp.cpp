// Explicit real-to-integer and real-to-single results, integer texts and the
// string buffer, shared by the conversion modules.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "convpriv.h"
#include "number.h"
#include "valconv.h"

namespace {
// Supplies conversions with a defined result for every input, where a plain C++ cast of an
// out-of-range real would be undefined, along with the text and range helpers the conversion
// families share.
constexpr double TWO_63 = 9223372036854775808.0;
constexpr double TWO_64 = 18446744073709551616.0;
// Halfway between FLT_MAX and 2^128: from here on a single rounds to infinity.
const double SINGLE_OVERFLOW = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
}  // namespace

int64_t convRealToInt64(double v) {
  // Written as a negated test so that not-a-number, which fails both comparisons, is caught too.
  // The upper bound is strict because 2^63 itself does not fit, while -2^63 does.
  if (!(v >= -TWO_63 && v < TWO_63)) return CONV_INTEGER_INDEFINITE;
  return static_cast<int64_t>(v);
}

uint64_t convRealToUInt64(double v) {
  if (v >= 0.0 && v < TWO_64) return static_cast<uint64_t>(v);
  // Negative values take the signed route: -1.5 truncates to -1 and reads as 2^64 - 1.
  return static_cast<uint64_t>(convRealToInt64(v));
}

float convRealToSingle(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  double magnitude = std::fabs(v);
  // Values just above FLT_MAX round back to it; only from the halfway point on is the result
  // infinite.
  if (magnitude > FLT_MAX) {
    float edge = magnitude < SINGLE_OVERFLOW ? FLT_MAX : std::numeric_limits<float>::infinity();
    return v < 0 ? -edge : edge;
  }
  return static_cast<float>(v);
}

double valRoundFloat(double value) { return valFloatToReal(convRealToSingle(value)); }

uint64_t convTextToUInt64(const char* text) {
  const char* p = text ? text : "";
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t v = 0;
  // Stops at the first other character, so "12ab" gives 12 and a text without digits 0.
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + uint64_t(*p - '0');
  return negative ? 0 - v : v;
}

void convSetText(const char* text) { valSetText(text, uint32_t(std::strlen(text))); }

char convDecimalSeparator() { return numFormat.decimalSeparator; }

void convSmallRange(int32_t to, int64_t* lo, int64_t* hi) {
  switch (to) {
    case TYPE_CHAR: *lo = -128; *hi = 127; break;
    case TYPE_UCHAR: *lo = 0; *hi = 255; break;
    case TYPE_SHORT: *lo = -32768; *hi = 32767; break;
    default: *lo = 0; *hi = 65535; break;
  }
}
