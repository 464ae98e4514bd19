/*
 * Does decimal arithmetic, comparison and text conversion on 8-byte records. Arithmetic and
 * comparison copy the bits into a _Decimal64 and let the compiler's decimal support work on them,
 * while the two text functions take the bit layout apart and build it by hand. No state is kept
 * between calls.
 */
#include "dec64peer.h"

#include <string.h>

// memcpy moves the bits without breaking the aliasing rules; a pointer cast would not.
static _Decimal64 get(const DEC64_T* p) {
  _Decimal64 v;
  memcpy(&v, &p->bits, sizeof v);
  return v;
}
static void put(DEC64_T* p, _Decimal64 v) { memcpy(&p->bits, &v, sizeof v); }

__attribute__((noinline)) void dec64Add(const DEC64_T* a, const DEC64_T* b, DEC64_T* r) { put(r, get(a) + get(b)); }
__attribute__((noinline)) void dec64Sub(const DEC64_T* a, const DEC64_T* b, DEC64_T* r) { put(r, get(a) - get(b)); }
__attribute__((noinline)) void dec64Mul(const DEC64_T* a, const DEC64_T* b, DEC64_T* r) { put(r, get(a) * get(b)); }
__attribute__((noinline)) void dec64Div(const DEC64_T* a, const DEC64_T* b, DEC64_T* r) { put(r, get(a) / get(b)); }

// Compares values, not bits: 1.0 and 1.00 differ in exponent but answer 2.
__attribute__((noinline)) int dec64Compare(const DEC64_T* a, const DEC64_T* b) {
  _Decimal64 x = get(a), y = get(b);
  return x < y ? 0 : (x == y ? 2 : 4);
}

// BID: sign in bit 63; for coefficients below 2^53 the biased exponent
// (bias 398) is in bits 53..62 and the coefficient in bits 0..52.
enum { BIAS = 398 };

__attribute__((noinline)) void dec64ToText(const DEC64_T* a, char* buf) {
  uint64_t bits = a->bits;
  int negative = (int)(bits >> 63);
  uint64_t coefficient;
  int exponent;
  if (((bits >> 61) & 3) == 3) {  // large-coefficient form
    exponent = (int)((bits >> 51) & 0x3FF) - BIAS;
    coefficient = (bits & ((1ull << 51) - 1)) | (1ull << 53);
  } else {
    exponent = (int)((bits >> 53) & 0x3FF) - BIAS;
    coefficient = bits & ((1ull << 53) - 1);
  }
  char digits[24];
  int n = 0;
  // Digits come out lowest first; the do loop gives a zero coefficient its one digit.
  do {
    digits[n++] = (char)('0' + coefficient % 10);
    coefficient /= 10;
  } while (coefficient);
  // Zeros are added until a digit stands before the point: coefficient 5 with exponent -2 becomes
  // 0.05.
  int fraction = exponent < 0 ? -exponent : 0;
  while (n <= fraction) digits[n++] = '0';
  int k = 0;
  if (negative) buf[k++] = '-';
  for (int i = n - 1; i >= 0; --i) {
    buf[k++] = digits[i];
    if (i == fraction && fraction) buf[k++] = '.';
  }
  for (int e = 0; e < exponent; ++e) buf[k++] = '0';
  buf[k] = 0;
}

__attribute__((noinline)) void dec64FromText(const char* text, DEC64_T* r) {
  uint64_t coefficient = 0;
  // fraction stays -1 until the point, then counts digits: -12.5 gives coefficient 125, exponent
  // -1, stored as 397.
  int fraction = -1, negative = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '-') negative = 1;
    else if (*p == '.') fraction = 0;
    else if (*p >= '0' && *p <= '9') {
      coefficient = coefficient * 10 + (uint64_t)(*p - '0');
      if (fraction >= 0) ++fraction;
    }
  }
  int exponent = fraction > 0 ? -fraction : 0;
  r->bits = ((uint64_t)negative << 63) | ((uint64_t)(exponent + BIAS) << 53) | coefficient;
}
