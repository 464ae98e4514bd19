// Conversions of NUMBER and DECIMAL to and from integers and reals, and the
// real and integer text helpers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mxerror.h"
#include "number.h"
#include "numint.h"

// realToText writes this separator and realFromText reads it, as does the text code in
// numtext.cpp. numFromReal passes through such text, so writer and reader must see the same value.
NUM_FORMAT_T numFormat = {'.'};

namespace {
const uint32_t INT_LIMIT_STEP = 21474836u;  // above this another base-100 digit may overflow
const uint32_t INT_MAX_MAGNITUDE = 2147483647u;
const uint32_t INT_MIN_MAGNITUDE = 2147483648u;
// Lifts a real that falls just short of a whole number before realToInt cuts the fraction: 0.29 *
// 100 is 28.999999999999996 and gives 29, not 28.
const double REAL_INT_NUDGE = 1.00000000000003;
const int REAL_TEXT_WIDTH_DEFAULT = 18;
const int REAL_TEXT_FIXED_LIMIT = 39;
const int NUM_REAL_TEXT_WIDTH = 24;
const int REAL_TEXT_MAX = 400;  // wider than any "%f" of a double

char numTextShared[32];  // the shared number-text buffer of strFormatInt/Long
}  // namespace

// Reads integer bytes only, so the fraction is dropped: -12.75 gives -12. A value out of range
// raises NUM_ERR_INT_RANGE and returns 0.
int32_t bcdToInt(const uint8_t* digits, uint8_t sign, int intBytes) {
  uint32_t v = 0;
  bool neg = sign == NUM_SIGN_NEGATIVE;
  for (int i = 0; i < intBytes; ++i) {
    // Tested before multiplying, because v would wrap at 32 bits. The largest value let through
    // gives at most 21474836 * 100 + 99 = 2147483699, which still fits and is left to the check
    // after the loop.
    if (v > INT_LIMIT_STEP) {
      error(NUM_ERR_INT_RANGE);
      return 0;
    }
    v = v * 100u + static_cast<uint32_t>(bcdPairValue(digits[i]));
  }
  if (v > (neg ? INT_MIN_MAGNITUDE : INT_MAX_MAGNITUDE)) {
    error(NUM_ERR_INT_RANGE);
    return 0;
  }
  // Negating as unsigned keeps -2147483648 reachable, since its magnitude does not fit int32_t.
  return neg ? static_cast<int32_t>(0u - v) : static_cast<int32_t>(v);
}

// Takes no sign, so -5 yields 5.
uint32_t bcdToUInt(const uint8_t* digits, int intBytes) {
  uint64_t v = 0;
  for (int i = 0; i < intBytes; ++i) {
    v = v * 100u + static_cast<uint64_t>(bcdPairValue(digits[i]));
    if (v > 0xFFFFFFFFull) {
      error(NUM_ERR_INT_RANGE);
      return 0;
    }
  }
  return static_cast<uint32_t>(v);
}

// Fills from the units byte upward: 1234 puts 0x34 in the last integer byte and 0x12 in the one
// before. The shape needs five integer bytes to hold any uint32_t.
void bcdFromMagnitude(uint32_t magnitude, bool negative, uint8_t* digits, uint8_t* sign, NUM_SHAPE_T shape) {
  std::memset(digits, 0, static_cast<size_t>(shape.intBytes + shape.fracBytes));
  *sign = (negative && magnitude) ? NUM_SIGN_NEGATIVE : NUM_SIGN_POSITIVE;
  for (int i = shape.intBytes - 1; i >= 0 && magnitude; --i) {
    digits[i] = BCD_PAIR.byte[magnitude % 100u];
    magnitude /= 100u;
  }
}

// "-", integer digits without leading zero bytes, ".", every fraction digit.
double bcdToReal(const uint8_t* digits, uint8_t sign, NUM_SHAPE_T shape) {
  char text[2 * (DEC_DIGIT_BYTES + 2)];
  char* p = text;
  if (sign == NUM_SIGN_NEGATIVE) *p++ = '-';
  int i = 0;
  while (i < shape.intBytes && digits[i] == 0) ++i;
  if (i == shape.intBytes) *p++ = '0';
  for (; i < shape.intBytes + shape.fracBytes; ++i) {
    // A fixed point, whatever numFormat holds, because strtod reads this text and not
    // realFromText.
    if (i == shape.intBytes) *p++ = '.';
    *p++ = static_cast<char>('0' + (digits[i] >> 4));
    *p++ = static_cast<char>('0' + (digits[i] & 15));
  }
  *p = 0;
  return std::strtod(text, nullptr);
}

void numFromInt(int32_t v, NUMBER_T* r) {
  uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  bcdFromMagnitude(mag, v < 0, r->digits, &r->sign, NUM_SHAPE);
}

void numFromUInt(uint32_t v, NUMBER_T* r) { bcdFromMagnitude(v, false, r->digits, &r->sign, NUM_SHAPE); }

int32_t numToInt(const NUMBER_T* a) { return bcdToInt(a->digits, a->sign, NUM_INT_BYTES); }

uint32_t numToUInt(const NUMBER_T* a) { return bcdToUInt(a->digits, NUM_INT_BYTES); }

void numToBigInt(const NUMBER_T* a, int64_t* dest) {
  int64_t v = 0;
  // Fourteen digits at most, so int64_t cannot overflow and no range check is needed.
  for (int i = 0; i < NUM_INT_BYTES; ++i) v = v * 100 + bcdPairValue(a->digits[i]);
  *dest = a->sign == NUM_SIGN_NEGATIVE ? -v : v;
}

double numToReal(const NUMBER_T* a) { return bcdToReal(a->digits, a->sign, NUM_SHAPE); }

// Converts through text with eight decimals. If the value is too wide for the text, realToText has
// raised the error and r stays zero.
NUMBER_T* numFromReal(double v, NUMBER_T* r) {
  char text[NUM_REAL_TEXT_WIDTH + 1];
  numClear(r);
  realToText(v, text, NUM_REAL_TEXT_WIDTH, NUM_FRAC_BYTES * 2);
  if (!text[0]) return r;
  numFromText(text, r);
  return r;
}

void decFromInt(int32_t v, DECIMAL_T* r) {
  uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  bcdFromMagnitude(mag, v < 0, r->digits, &r->sign, DEC_SHAPE);
}

int32_t decToInt(const DECIMAL_T* a) { return bcdToInt(a->digits, a->sign, DEC_INT_BYTES); }

uint32_t decToUInt(const DECIMAL_T* a) { return bcdToUInt(a->digits, DEC_INT_BYTES); }

double decToReal(const DECIMAL_T* a) { return bcdToReal(a->digits, a->sign, DEC_SHAPE); }

// ---- reals and integers ----

int32_t realToInt(double v) {
  // The bounds apply to v before truncation, so 2147483647.5 is an error too.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) {  // also rejects NaN
    error(NUM_ERR_REAL_RANGE);
    return 0;
  }
  int64_t t = static_cast<int64_t>(v * REAL_INT_NUDGE);
  if (t > 2147483647) t = 2147483647;
  if (t < -2147483647 - 1) t = -2147483647 - 1;
  return static_cast<int32_t>(t);
}

// buf needs width + 1 bytes, or 19 when width is 0. Text longer than width raises NUM_ERR_TEXT and
// leaves buf empty.
void realToText(double v, char* buf, int width, int decimals) {
  char text[REAL_TEXT_MAX];
  if (width == 0) width = REAL_TEXT_WIDTH_DEFAULT;
  int n;
  // Width 24 with 8 decimals sums to 33 and prints as plain decimals; width 30 with 10 sums to 41
  // and takes the exponent form, which ignores decimals.
  if (width + decimals + 1 <= REAL_TEXT_FIXED_LIMIT)
    n = std::snprintf(text, sizeof text, "%*.*f", width - decimals - 2, decimals < 0 ? 0 : decimals, v);
  else
    n = std::snprintf(text, sizeof text, "%*e", width - 1, v);
  buf[0] = 0;
  if (n < 0 || n > width || n >= static_cast<int>(sizeof text)) {
    error(NUM_ERR_TEXT);
    return;
  }
  std::memcpy(buf, text, static_cast<size_t>(n) + 1);
  if (numFormat.decimalSeparator != '.') {
    char* dot = std::strchr(buf, '.');
    if (dot) *dot = numFormat.decimalSeparator;
  }
}

double realFromText(const char* text) {
  char sep = numFormat.decimalSeparator;
  if (sep == '.' || !std::strchr(text, sep)) return std::strtod(text, nullptr);
  char copy[REAL_TEXT_MAX];
  std::strncpy(copy, text, sizeof copy - 1);
  // strncpy adds no terminator when the text fills the copy. A separator beyond the cut is lost,
  // hence the null test below.
  copy[sizeof copy - 1] = 0;
  char* s = std::strchr(copy, sep);
  if (s) *s = '.';
  return std::strtod(copy, nullptr);
}

namespace {
// A plus sign is skipped, while a minus stops the scan even without a digit after it, so "a-b5"
// converts to 0.
const char* skipToNumber(const char* text) {
  while (*text && *text != '-' && (*text < '0' || *text > '9')) ++text;
  return text;
}
}  // namespace

int32_t strToInt(const char* text) {
  long v = std::strtol(skipToNumber(text), nullptr, 10);
  if (v > 2147483647L) v = 2147483647L;
  if (v < -2147483647L - 1) v = -2147483647L - 1;
  return static_cast<int32_t>(v);
}

long strToLong(const char* text) { return std::strtol(skipToNumber(text), nullptr, 10); }

// With a null buf the result lasts until the next such call here or in strFormatLong. The caller's
// own buffer must hold 12 bytes, as the size passed below is that of the shared one.
char* strFormatInt(int32_t v, char* buf) {
  if (!buf) buf = numTextShared;
  std::snprintf(buf, sizeof numTextShared, "%d", static_cast<int>(v));
  return buf;
}

char* strFormatLong(long v, char* buf) {
  if (!buf) buf = numTextShared;
  std::snprintf(buf, sizeof numTextShared, "%ld", v);
  return buf;
}
