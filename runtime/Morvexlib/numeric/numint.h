// Internals shared by the NUMBER and DECIMAL code.
//
// A magnitude is handled as BCD words of 8 digits, word 0 the least
// significant, aligned on the decimal point: NUMBER has 3 words (the top one
// of 6 digits), DECIMAL 4. BCD words add with nibble-parallel carries and
// compare as plain unsigned integers. For multiplication and division each
// word becomes a binary limb of base 10^8.
#pragma once
#include <cstdint>
#include <cstring>

#include "number.h"

enum : uint32_t { LIMB_BASE = 100000000u, NUM_TOP_LIMB = 1000000u };
enum : int { NUM_WORDS = 3, DEC_WORDS = 4, MAX_WORDS = 4 };

inline uint32_t bcdLoadBe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

inline void bcdStoreBe32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline void numLoadWords(const NUMBER_T* a, uint32_t* w) {
  w[0] = bcdLoadBe32(a->digits + 7);
  w[1] = bcdLoadBe32(a->digits + 3);
  w[2] = bcdLoadBe32(a->digits) >> 8;
}

inline void numStoreWords(NUMBER_T* r, const uint32_t* w) {
  bcdStoreBe32(r->digits + 7, w[0]);
  bcdStoreBe32(r->digits + 3, w[1]);
  r->digits[0] = static_cast<uint8_t>(w[2] >> 16);
  r->digits[1] = static_cast<uint8_t>(w[2] >> 8);
  r->digits[2] = static_cast<uint8_t>(w[2]);
}

inline void decLoadWords(const DECIMAL_T* a, uint32_t* w) {
  w[0] = bcdLoadBe32(a->digits + 12);
  w[1] = bcdLoadBe32(a->digits + 8);
  w[2] = bcdLoadBe32(a->digits + 4);
  w[3] = bcdLoadBe32(a->digits);
}

inline void decStoreWords(DECIMAL_T* r, const uint32_t* w) {
  bcdStoreBe32(r->digits + 12, w[0]);
  bcdStoreBe32(r->digits + 8, w[1]);
  bcdStoreBe32(r->digits + 4, w[2]);
  bcdStoreBe32(r->digits, w[3]);
}

// a + b + carryIn on 8 BCD digits; *carryOut is the decimal carry out.
inline uint32_t bcdAddWord(uint32_t a, uint32_t b, uint32_t carryIn, uint32_t* carryOut) {
  uint32_t t1 = a + 0x66666666u;  // every nibble now carries at 10
  uint32_t t2 = t1 + b;
  uint32_t co = t2 < t1;
  uint32_t t3 = t2 + carryIn;
  co |= t3 < t2;
  uint32_t carries = t3 ^ t1 ^ b;  // bit 4k set: carry into nibble k
  uint32_t noCarry = ~carries & 0x11111110u;
  uint32_t fix = (noCarry >> 2) | (noCarry >> 3) | ((co - 1u) & 0x60000000u);
  *carryOut = co;
  return t3 - fix;  // take the 6 back where a nibble did not carry
}

// 8 BCD digits to binary and back.
inline uint32_t bcdToBin(uint32_t x) {
  x = (x & 0x0F0F0F0Fu) + ((x >> 4) & 0x0F0F0F0Fu) * 10u;
  x = (x & 0x00FF00FFu) + ((x >> 8) & 0x00FF00FFu) * 100u;
  return (x & 0xFFFFu) + (x >> 16) * 10000u;
}

struct BCD_PAIR_TABLE_T {
  uint8_t byte[100];
  constexpr BCD_PAIR_TABLE_T() : byte() {
    for (int i = 0; i < 100; ++i) byte[i] = static_cast<uint8_t>((i / 10) << 4 | (i % 10));
  }
};
inline constexpr BCD_PAIR_TABLE_T BCD_PAIR{};

inline uint32_t bcdFromBin(uint32_t v) {
  uint32_t hi = v / 10000u, lo = v - hi * 10000u;
  uint32_t a = hi / 100u, b = hi - a * 100u, c = lo / 100u, d = lo - c * 100u;
  return static_cast<uint32_t>(BCD_PAIR.byte[a]) << 24 | static_cast<uint32_t>(BCD_PAIR.byte[b]) << 16 |
         static_cast<uint32_t>(BCD_PAIR.byte[c]) << 8 | BCD_PAIR.byte[d];
}

// Unsigned quotient of a 64-bit value by a 32-bit divisor when the quotient
// fits 32 bits (the hardware divide, without the library call).
inline uint32_t limbDiv64(uint64_t n, uint32_t d, uint32_t* rem) {
#if defined(__i386__)
  uint32_t q, r;
  __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(static_cast<uint32_t>(n)), "d"(static_cast<uint32_t>(n >> 32)), "rm"(d));
  *rem = r;
  return q;
#else
  *rem = static_cast<uint32_t>(n % d);
  return static_cast<uint32_t>(n / d);
#endif
}

// q = u / v in base 10^8 limbs, least significant first: u has m limbs, v has
// n limbs with v[n-1] != 0 and n <= m; q receives m limbs (the quotient,
// padded with zeros).
void limbDivide(const uint32_t* u, int m, const uint32_t* v, int n, uint32_t* q);

// The word-by-word paths of the NUMBER operations, for every operand. numAdd,
// numSub, numMul, numDiv and numCompare take shorter routes where the operands
// allow and give the same bytes as these.
void numAddGeneral(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r);
void numSubGeneral(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r);
void numMulGeneral(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r);
void numDivGeneral(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r);
int numCompareGeneral(const NUMBER_T* a, const NUMBER_T* b);

// Digit layout of a type for the text and integer conversions.
struct NUM_SHAPE_T {
  int intBytes;
  int fracBytes;
};
inline constexpr NUM_SHAPE_T NUM_SHAPE = {NUM_INT_BYTES, NUM_FRAC_BYTES};
inline constexpr NUM_SHAPE_T DEC_SHAPE = {DEC_INT_BYTES, DEC_FRAC_BYTES};

inline bool bcdIsZero(const uint8_t* digits, int count) {
  for (int i = 0; i < count; ++i)
    if (digits[i]) return false;
  return true;
}

inline int bcdPairValue(uint8_t b) { return (b >> 4) * 10 + (b & 15); }
inline uint8_t bcdPairByte(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// Shared by numToInt and decToInt, numToUInt and decToUInt.
int32_t bcdToInt(const uint8_t* digits, uint8_t sign, int intBytes);
uint32_t bcdToUInt(const uint8_t* digits, int intBytes);
void bcdFromMagnitude(uint32_t magnitude, bool negative, uint8_t* digits, uint8_t* sign, NUM_SHAPE_T shape);
double bcdToReal(const uint8_t* digits, uint8_t sign, NUM_SHAPE_T shape);
