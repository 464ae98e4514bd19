// NUMBER and DECIMAL arithmetic and comparison.
//
// Addition and subtraction run on the packed digits directly (nibble-parallel
// BCD words); multiplication and division convert the magnitudes to base-10^8
// limbs, compute exactly and truncate toward zero. NUMBER overflow wraps the
// integer part silently; DECIMAL addition and multiplication post
// NUM_ERR_DECIMAL_OVERFLOW and still store the wrapped or truncated value.
#include "mxerror.h"
#include "number.h"
#include "numint.h"

namespace {

// Word layout of each type: NUMBER's top word holds 6 digits, its 7th nibble
// takes the carry; one fraction limb for NUMBER, two for DECIMAL.
template <int N>
struct WORDS_T {
  static constexpr bool SHORT_TOP = (N == NUM_WORDS);
  static constexpr int FRAC_LIMBS = (N == NUM_WORDS) ? 1 : 2;
};

template <int N>
inline int magCompare(const uint32_t* a, const uint32_t* b) {
  for (int i = N - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

template <int N>
inline bool magIsZero(const uint32_t* a) {
  uint32_t any = 0;
  for (int i = 0; i < N; ++i) any |= a[i];
  return any == 0;
}

// r = |a| + |b|; returns the carry out of the highest digit.
template <int N>
inline uint32_t magAdd(const uint32_t* a, const uint32_t* b, uint32_t* r) {
  uint32_t c = 0;
  for (int i = 0; i < N; ++i) r[i] = bcdAddWord(a[i], b[i], c, &c);
  if (WORDS_T<N>::SHORT_TOP) {
    c = r[N - 1] >> 24;
    r[N - 1] &= 0x00FFFFFFu;
  }
  return c;
}

// r = |a| - |b| for |a| >= |b|: a plus the nines' complement of b plus one.
template <int N>
inline void magSub(const uint32_t* a, const uint32_t* b, uint32_t* r) {
  uint32_t c = 1;
  for (int i = 0; i < N; ++i) r[i] = bcdAddWord(a[i], 0x99999999u - b[i], c, &c);
}

// r = a + b on signed magnitudes (na, nb: negative). Returns true when the
// magnitude sum overflowed (the wrapped value is in r).
template <int N>
inline bool signedAdd(const uint32_t* a, bool na, const uint32_t* b, bool nb, uint32_t* r, bool* nr) {
  if (na == nb) {
    *nr = na;
    return magAdd<N>(a, b, r) != 0;
  }
  if (magCompare<N>(a, b) >= 0) {
    magSub<N>(a, b, r);
    *nr = na;
  } else {
    magSub<N>(b, a, r);
    *nr = nb;
  }
  return false;
}

template <int N>
inline int signedCompare(const uint32_t* a, bool na, const uint32_t* b, bool nb) {
  if (na && magIsZero<N>(a)) na = false;
  if (nb && magIsZero<N>(b)) nb = false;
  if (na != nb) return na ? 0 : 4;
  int c = magCompare<N>(a, b);
  if (c == 0) return 2;
  if (na) c = -c;
  return c < 0 ? 0 : 4;
}

// Exact product of two magnitudes truncated to the type's fraction digits;
// returns true when integer digits were lost.
template <int N>
inline bool magMul(const uint32_t* aw, const uint32_t* bw, uint32_t* rw) {
  constexpr int S = WORDS_T<N>::FRAC_LIMBS;
  uint32_t a[N], b[N], pos[2 * N];
  for (int i = 0; i < N; ++i) {
    a[i] = bcdToBin(aw[i]);
    b[i] = bcdToBin(bw[i]);
  }
  uint32_t carry = 0;
  for (int k = 0; k < 2 * N - 1; ++k) {
    uint64_t s = carry;
    int lo = k < N ? 0 : k - N + 1, hi = k < N ? k : N - 1;
    for (int i = lo; i <= hi; ++i) s += static_cast<uint64_t>(a[i]) * b[k - i];
    carry = limbDiv64(s, LIMB_BASE, &pos[k]);
  }
  pos[2 * N - 1] = carry;
  bool lost = false;
  for (int k = S + N; k < 2 * N; ++k) lost |= pos[k] != 0;
  if (WORDS_T<N>::SHORT_TOP) {
    lost |= pos[S + N - 1] >= NUM_TOP_LIMB;
    pos[S + N - 1] %= NUM_TOP_LIMB;
  }
  for (int i = 0; i < N; ++i) rw[i] = bcdFromBin(pos[S + i]);
  return lost;
}

// Exact quotient truncated to the type's fraction digits, integer digits past
// the type dropped; a zero divisor gives 0.
template <int N>
inline void magDiv(const uint32_t* aw, const uint32_t* bw, uint32_t* rw) {
  constexpr int S = WORDS_T<N>::FRAC_LIMBS;
  uint32_t u[N + S], v[N], q[N + S];
  for (int i = 0; i < N; ++i) {
    v[i] = bcdToBin(bw[i]);
    u[S + i] = bcdToBin(aw[i]);
  }
  for (int i = 0; i < S; ++i) u[i] = 0;
  limbsCarry(v, N);
  limbsCarry(u + S, N);
  int n = 0;
  for (int i = 0; i < N; ++i)
    if (v[i]) n = i + 1;
  if (n == 0) {
    for (int i = 0; i < N; ++i) rw[i] = 0;
    return;
  }
  limbDivide(u, N + S, v, n, q);
  if (WORDS_T<N>::SHORT_TOP) q[N - 1] %= NUM_TOP_LIMB;
  for (int i = 0; i < N; ++i) rw[i] = bcdFromBin(q[i]);
}

inline bool isNeg(uint8_t sign) { return sign == NUM_SIGN_NEGATIVE; }

inline uint8_t signOf(bool negative, const uint32_t* w, int n) {
  uint32_t any = 0;
  for (int i = 0; i < n; ++i) any |= w[i];
  return (negative && any) ? NUM_SIGN_NEGATIVE : NUM_SIGN_POSITIVE;
}

// NUMBER record as three big-endian words: w0 the top 8 digits, w1 the next
// 8, w2 the last 6 digits over the sign byte. Loads and stores are whole
// words, and BCD words order as unsigned integers.
struct NUM_MAG_T {
  uint32_t w0, w1, w2;  // w2's low byte is zero
};

enum : uint32_t { W2_DIGITS = 0xFFFFFF00u, SIGN_BYTE = 0xFFu };

inline NUM_MAG_T numLoadMag(const NUMBER_T* a) {
  return {bcdLoadBe32(a->digits), bcdLoadBe32(a->digits + 4), bcdLoadBe32(a->digits + 8) & W2_DIGITS};
}

inline void numStoreMag(NUMBER_T* r, NUM_MAG_T m, bool negative) {
  const bool any = (m.w0 | m.w1 | m.w2) != 0;
  bcdStoreBe32(r->digits, m.w0);
  bcdStoreBe32(r->digits + 4, m.w1);
  bcdStoreBe32(r->digits + 8, m.w2 | ((negative && any) ? NUM_SIGN_NEGATIVE : NUM_SIGN_POSITIVE));
}

// s2:s1:s0 += n2:n1:n0 as one 96-bit integer; returns the carry out.
inline uint32_t add96(uint32_t* s2, uint32_t* s1, uint32_t* s0, uint32_t n2, uint32_t n1, uint32_t n0) {
#if defined(__i386__)
  // The carry comes out as 0 or all ones in a whole register: a flag stored
  // as one byte and read back as a word would stall the load.
  uint32_t c;
  __asm__("addl %[n2], %[s2]\n\tadcl %[n1], %[s1]\n\tadcl %[n0], %[s0]\n\tsbbl %[c], %[c]"
          : [s2] "+r"(*s2), [s1] "+r"(*s1), [s0] "+r"(*s0), [c] "=r"(c)
          : [n2] "g"(n2), [n1] "g"(n1), [n0] "g"(n0)
          : "cc");
  return c & 1u;
#else
  uint64_t t = static_cast<uint64_t>(*s2) + n2;
  *s2 = static_cast<uint32_t>(t);
  t = static_cast<uint64_t>(*s1) + n1 + (t >> 32);
  *s1 = static_cast<uint32_t>(t);
  t = static_cast<uint64_t>(*s0) + n0 + (t >> 32);
  *s0 = static_cast<uint32_t>(t);
  return static_cast<uint32_t>(t >> 32);
#endif
}

// lo shifted down by 3, topped with hi's low bits.
inline uint32_t shiftIn3(uint32_t lo, uint32_t hi) { return (lo >> 3) | (hi << 29); }

// m + n + carry over the 22 digits; returns the carry out of the top digit.
// Each digit of m is biased by 6 so that it carries at 10, and the three
// words add as one 96-bit integer; a digit that carried shows as a set bit
// above it in sum ^ biased ^ n, and for the others the 6 is taken back. The
// carry in enters through the zero sign byte: biased to 0xFF there, it
// ripples into the lowest digit.
inline uint32_t numMagAddC(NUM_MAG_T m, NUM_MAG_T n, uint32_t carry, NUM_MAG_T* r) {
  const uint32_t b2 = m.w2 + 0x666666FFu, b1 = m.w1 + 0x66666666u, b0 = m.w0 + 0x66666666u;
  const uint32_t n2 = n.w2 | carry;
  uint32_t s2 = b2, s1 = b1, s0 = b0;
  const uint32_t c = add96(&s2, &s1, &s0, n2, n.w1, n.w0);
  // Bit 4k set where digit k - 1 carried (bit 0 of a word: the word below).
  const uint32_t x2 = (s2 ^ b2 ^ n2) & 0x11111000u, x1 = (s1 ^ b1 ^ n.w1) & 0x11111111u,
                 x0 = (s0 ^ b0 ^ n.w0) & 0x11111111u;
  // Shifted down by 3 and times 3: the 6 each carried digit keeps.
  const uint32_t k2 = shiftIn3(x2, x1) * 3u, k1 = shiftIn3(x1, x0) * 3u, k0 = shiftIn3(x0, c) * 3u;
  r->w2 = (s2 + k2 - 0x66666600u) & W2_DIGITS;
  r->w1 = s1 + k1 - 0x66666666u;
  r->w0 = s0 + k0 - 0x66666666u;
  return c;
}

inline NUM_MAG_T numMagNines(NUM_MAG_T m) { return {0x99999999u - m.w0, 0x99999999u - m.w1, 0x99999900u - m.w2}; }

// 10^22 - m: the magnitude of a difference that came out negative.
__attribute__((noinline)) NUM_MAG_T numMagComplement(NUM_MAG_T m) {
  NUM_MAG_T r;
  numMagAddC(numMagNines(m), NUM_MAG_T{0, 0, 0}, 1, &r);
  return r;
}

// |a| + |b| with the given sign; the carry out is dropped (the integer part
// wraps).
inline void numAddMagnitudes(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r, bool negative) {
  NUM_MAG_T rm;
  numMagAddC(numLoadMag(a), numLoadMag(b), 0, &rm);
  numStoreMag(r, rm, negative);
}

// |a| - |b| signed as a: a plus the nines' complement of b plus one, whose
// carry out tells |a| >= |b|; otherwise the result is complemented and the
// sign flips.
inline void numSubMagnitudes(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r, bool negative) {
  NUM_MAG_T rm;
  if (numMagAddC(numLoadMag(a), numMagNines(numLoadMag(b)), 1, &rm))
    numStoreMag(r, rm, negative);
  else
    numStoreMag(r, numMagComplement(rm), !negative);
}

inline void numAddSigned(const NUMBER_T* a, const NUMBER_T* b, bool flipB, NUMBER_T* r) {
  const bool na = isNeg(a->sign), nb = isNeg(b->sign) != flipB;
  if (na == nb)
    numAddMagnitudes(a, b, r, na);
  else
    numSubMagnitudes(a, b, r, na);
}

void numAddSignedGeneral(const NUMBER_T* a, const NUMBER_T* b, bool flipB, NUMBER_T* r) {
  uint32_t aw[NUM_WORDS], bw[NUM_WORDS], rw[NUM_WORDS];
  numLoadWords(a, aw);
  numLoadWords(b, bw);
  bool nr;
  signedAdd<NUM_WORDS>(aw, isNeg(a->sign), bw, isNeg(b->sign) != flipB, rw, &nr);
  numStoreWords(r, rw);
  r->sign = signOf(nr, rw, NUM_WORDS);
}

void decAddSigned(const DECIMAL_T* a, const DECIMAL_T* b, bool flipB, DECIMAL_T* r) {
  uint32_t aw[DEC_WORDS], bw[DEC_WORDS], rw[DEC_WORDS];
  decLoadWords(a, aw);
  decLoadWords(b, bw);
  bool nr;
  bool over = signedAdd<DEC_WORDS>(aw, isNeg(a->sign), bw, isNeg(b->sign) != flipB, rw, &nr);
  decStoreWords(r, rw);
  r->sign = signOf(nr, rw, DEC_WORDS);
  if (over) error(NUM_ERR_DECIMAL_OVERFLOW);
}

// ---- NUMBER multiplication and division of the usual operands ----

// 8 BCD digits as two binary limbs of base 10^4.
inline void bcdSplit4(uint32_t w, uint32_t* lo, uint32_t* hi) {
  w = (w & 0x0F0F0F0Fu) + ((w >> 4) & 0x0F0F0F0Fu) * 10u;
  w = (w & 0x00FF00FFu) + ((w >> 8) & 0x00FF00FFu) * 100u;
  *lo = w & 0xFFFFu;
  *hi = w >> 16;
}

// Two limbs of base 10^4 as 8 BCD digits.
inline uint32_t bcdJoin4(uint32_t lo, uint32_t hi) {
  const uint32_t lh = lo / 100u, hh = hi / 100u;
  return static_cast<uint32_t>(BCD_PAIR.byte[hh]) << 24 | static_cast<uint32_t>(BCD_PAIR.byte[hi - hh * 100u]) << 16 |
         static_cast<uint32_t>(BCD_PAIR.byte[lh]) << 8 | BCD_PAIR.byte[lo - lh * 100u];
}

// a * b when both integer parts are below 10^8 (16 digits each): base 10^4
// limbs, whose products and column sums of at most four products stay below
// 2^32, so the whole product runs in 32-bit arithmetic and every carry is a
// division by a constant. Truncation and the wrap of the integer part are the
// general path's.
inline void numMulShort(const uint32_t* aw, const uint32_t* bw, uint32_t* rw) {
  uint32_t x0, x1, x2, x3, y0, y1, y2, y3;
  bcdSplit4(aw[0], &x0, &x1);
  bcdSplit4(aw[1], &x2, &x3);
  bcdSplit4(bw[0], &y0, &y1);
  bcdSplit4(bw[1], &y2, &y3);
  // Columns 0 and 1 are the fraction digits past the eighth: only their
  // carries are kept.
  uint32_t c = x0 * y0 / 10000u;
  c = (x0 * y1 + x1 * y0 + c) / 10000u;
  uint32_t s = x0 * y2 + x1 * y1 + x2 * y0 + c;
  c = s / 10000u;
  const uint32_t r0 = s - c * 10000u;
  s = x0 * y3 + x1 * y2 + x2 * y1 + x3 * y0 + c;
  c = s / 10000u;
  const uint32_t r1 = s - c * 10000u;
  s = x1 * y3 + x2 * y2 + x3 * y1 + c;
  c = s / 10000u;
  const uint32_t r2 = s - c * 10000u;
  s = x2 * y3 + x3 * y2 + c;
  c = s / 10000u;
  const uint32_t r3 = s - c * 10000u;
  s = x3 * y3 + c;
  c = s / 10000u;
  const uint32_t r4 = s - c * 10000u;
  rw[0] = bcdJoin4(r0, r1);
  rw[1] = bcdJoin4(r2, r3);
  rw[2] = bcdJoin4(r4, c % 100u);  // integer digits past 14 dropped
}

// A divisor of 2^32 to 2^64 as the long division in base 2^32 sees it:
// shifted until its top bit is set, then its top and bottom words.
struct NUM_WIDE_DIVISOR_T {
  uint64_t value;
  uint32_t top, bottom;
  int shift;
};

inline NUM_WIDE_DIVISOR_T numWideDivisor(uint64_t v) {
  const int shift = __builtin_clz(static_cast<uint32_t>(v >> 32));
  const uint64_t n = v << shift;
  return {v, static_cast<uint32_t>(n >> 32), static_cast<uint32_t>(n), shift};
}

// One base-10^8 limb of a quotient by a wide divisor: q = (rem * 10^8 + u) /
// divisor, *rem becoming the remainder (rem < divisor on entry, so q < 10^8).
// The three words of the shifted dividend over the divisor's top word give q
// or a little more (one hardware divide); the next word settles it exactly,
// as a two-word divisor allows.
inline uint32_t numWideDivStep(const NUM_WIDE_DIVISOR_T& d, uint64_t* rem, uint32_t u) {
  const uint64_t lo = static_cast<uint64_t>(static_cast<uint32_t>(*rem)) * LIMB_BASE + u;
  const uint64_t hi = static_cast<uint64_t>(static_cast<uint32_t>(*rem >> 32)) * LIMB_BASE + (lo >> 32);
  uint32_t n0 = static_cast<uint32_t>(lo), n1 = static_cast<uint32_t>(hi), n2 = static_cast<uint32_t>(hi >> 32);
  if (d.shift) {
    n2 = n2 << d.shift | n1 >> (32 - d.shift);
    n1 = n1 << d.shift | n0 >> (32 - d.shift);
    n0 <<= d.shift;
  }
  // n2:n1 / top is at most 10^8: the quotient fits a word.
  uint32_t rhat;
  uint32_t q = limbDiv64(static_cast<uint64_t>(n2) << 32 | n1, d.top, &rhat);
  while (static_cast<uint64_t>(q) * d.bottom > (static_cast<uint64_t>(rhat) << 32 | n0)) {
    --q;
    const uint32_t before = rhat;
    rhat += d.top;
    if (rhat < before) break;  // past a word: q is no longer too large
  }
  *rem = (hi << 32 | static_cast<uint32_t>(lo)) - static_cast<uint64_t>(q) * d.value;
  return q;
}

// a / b by the divisor's value in units of 10^-8 when that fits 64 bits, or
// by that value over 10^8 when the divisor's fraction limb is zero (the
// dividend's own zero limb cancels it): short division of the base-10^8
// limbs, by a word with one hardware divide a limb, by two words with one
// divide and a correction a limb. False, and nothing written, for a divisor
// with both an integer part from 10^8 and a fraction, or zero, or for digits
// that are not decimal.
inline bool numDivShort(const uint32_t* aw, const uint32_t* bw, uint32_t* rw) {
  const uint32_t v0 = bcdToBin(bw[0]), v1 = bcdToBin(bw[1]), v2 = bcdToBin(bw[2]);
  const uint32_t a0 = bcdToBin(aw[0]), a1 = bcdToBin(aw[1]);
  // Nibbles above 9 made a limb of 10^8 or more: the general path carries it.
  if (__builtin_expect((v0 >= LIMB_BASE) | (v1 >= LIMB_BASE) | (a0 >= LIMB_BASE) | (a1 >= LIMB_BASE), 0)) return false;
  uint64_t divisor;
  bool cancelled;
  if (v0 == 0) {
    divisor = static_cast<uint64_t>(v2) * LIMB_BASE + v1;
    cancelled = true;
  } else {
    if (v2 != 0) return false;
    divisor = static_cast<uint64_t>(v1) * LIMB_BASE + v0;
    cancelled = false;
  }
  if (divisor == 0) return false;
  // Dividend limbs, most significant first: the integer limbs, the fraction
  // limb, the zero limb. Of four quotient limbs the top one is integer digits
  // past the type, dropped whole: only its remainder goes on. With the zero
  // limb cancelled the three quotient limbs are all kept.
  const uint32_t u[4] = {bcdToBin(aw[2]), a1, a0, 0};
  const int first = cancelled ? 0 : 1;
  uint32_t q[3];
  if (divisor <= 0xFFFFFFFFu) {
    const uint32_t d = static_cast<uint32_t>(divisor);
    uint32_t rem = cancelled ? 0 : (u[0] < d ? u[0] : u[0] % d);
    for (int i = 0; i < 3; ++i) q[i] = limbDiv64(static_cast<uint64_t>(rem) * LIMB_BASE + u[i + first], d, &rem);
  } else {
    const NUM_WIDE_DIVISOR_T d = numWideDivisor(divisor);
    uint64_t rem = cancelled ? 0 : u[0];  // the top limb is below 10^6, so below the divisor
    for (int i = 0; i < 3; ++i) q[i] = numWideDivStep(d, &rem, u[i + first]);
  }
  rw[0] = bcdFromBin(q[2]);
  rw[1] = bcdFromBin(q[1]);
  rw[2] = bcdFromBin(q[0] % NUM_TOP_LIMB);
  return true;
}

// The frame of NUMBER multiplication and division: `magnitude` makes the
// result's words from the operands' words; the sign is that of the product
// of the signs (taken before `r`, which may be an operand, is written).
template <class MAGNITUDE>
inline void numSignedProduct(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r, MAGNITUDE magnitude) {
  uint32_t aw[NUM_WORDS], bw[NUM_WORDS], rw[NUM_WORDS];
  numLoadWords(a, aw);
  numLoadWords(b, bw);
  const bool neg = isNeg(a->sign) != isNeg(b->sign);
  magnitude(aw, bw, rw);
  numStoreWords(r, rw);
  r->sign = signOf(neg, rw, NUM_WORDS);
}

}  // namespace

// Base-10^8 long division with normalisation (the divisor's top limb is
// scaled to at least half the base, so each trial digit is at most 2 high).
void limbDivide(const uint32_t* u, int m, const uint32_t* v, int n, uint32_t* q) {
  for (int i = 0; i < m; ++i) q[i] = 0;
  if (n == 1) {
    uint32_t rem = 0;
    for (int i = m - 1; i >= 0; --i)
      q[i] = limbDiv64(static_cast<uint64_t>(rem) * LIMB_BASE + u[i], v[0], &rem);
    return;
  }
  uint32_t un[2 * MAX_WORDS + 1], vn[MAX_WORDS];
  uint32_t d = LIMB_BASE / (v[n - 1] + 1), c = 0, rem;
  for (int i = 0; i < n; ++i) {
    c = limbDiv64(static_cast<uint64_t>(v[i]) * d + c, LIMB_BASE, &rem);
    vn[i] = rem;
  }
  c = 0;
  for (int i = 0; i < m; ++i) {
    c = limbDiv64(static_cast<uint64_t>(u[i]) * d + c, LIMB_BASE, &rem);
    un[i] = rem;
  }
  un[m] = c;
  const uint32_t vTop = vn[n - 1], vNext = vn[n - 2];
  for (int j = m - n; j >= 0; --j) {
    uint64_t num = static_cast<uint64_t>(un[j + n]) * LIMB_BASE + un[j + n - 1];
    uint32_t rhat;
    uint32_t qhat = limbDiv64(num, vTop, &rhat);
    while (qhat >= LIMB_BASE ||
           static_cast<uint64_t>(qhat) * vNext > static_cast<uint64_t>(rhat) * LIMB_BASE + un[j + n - 2]) {
      --qhat;
      rhat += vTop;
      if (rhat >= LIMB_BASE) break;
    }
    uint32_t carry = 0;
    int32_t borrow = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t plo;
      carry = limbDiv64(static_cast<uint64_t>(qhat) * vn[i] + carry, LIMB_BASE, &plo);
      int32_t t = static_cast<int32_t>(un[i + j]) - static_cast<int32_t>(plo) - borrow;
      borrow = t < 0;
      un[i + j] = static_cast<uint32_t>(t < 0 ? t + static_cast<int32_t>(LIMB_BASE) : t);
    }
    int32_t top = static_cast<int32_t>(un[j + n]) - static_cast<int32_t>(carry) - borrow;
    if (top < 0) {  // trial digit one too high: add the divisor back
      --qhat;
      uint32_t cc = 0;
      for (int i = 0; i < n; ++i) {
        uint32_t s = un[i + j] + vn[i] + cc;
        cc = s >= LIMB_BASE;
        un[i + j] = cc ? s - LIMB_BASE : s;
      }
      top += static_cast<int32_t>(cc);
    }
    un[j + n] = static_cast<uint32_t>(top < 0 ? 0 : top);
    q[j] = qhat;
  }
}

// ---- NUMBER ----

void numClear(NUMBER_T* r) { std::memset(r, 0, sizeof *r); }

bool numIsZero(const NUMBER_T* a) { return bcdIsZero(a->digits, NUM_DIGIT_BYTES); }

void numNegate(NUMBER_T* a) {
  if (numIsZero(a))
    a->sign = NUM_SIGN_POSITIVE;
  else
    a->sign = isNeg(a->sign) ? NUM_SIGN_POSITIVE : NUM_SIGN_NEGATIVE;
}

void numAdd(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) { numAddSigned(a, b, false, r); }

void numSub(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) { numAddSigned(a, b, true, r); }

void numAddGeneral(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) { numAddSignedGeneral(a, b, false, r); }

void numSubGeneral(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) { numAddSignedGeneral(a, b, true, r); }

void numMulGeneral(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) {
  numSignedProduct(a, b, r,
                   [](const uint32_t* aw, const uint32_t* bw, uint32_t* rw) { magMul<NUM_WORDS>(aw, bw, rw); });
}

void numDivGeneral(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) {
  numSignedProduct(a, b, r,
                   [](const uint32_t* aw, const uint32_t* bw, uint32_t* rw) { magDiv<NUM_WORDS>(aw, bw, rw); });
}

int numCompareGeneral(const NUMBER_T* a, const NUMBER_T* b) {
  uint32_t aw[NUM_WORDS], bw[NUM_WORDS];
  numLoadWords(a, aw);
  numLoadWords(b, bw);
  return signedCompare<NUM_WORDS>(aw, isNeg(a->sign), bw, isNeg(b->sign));
}

void numMul(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) {
  numSignedProduct(a, b, r, [](const uint32_t* aw, const uint32_t* bw, uint32_t* rw) {
    if ((aw[2] | bw[2]) == 0)
      numMulShort(aw, bw, rw);
    else
      magMul<NUM_WORDS>(aw, bw, rw);
  });
}

void numDiv(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) {
  numSignedProduct(a, b, r, [](const uint32_t* aw, const uint32_t* bw, uint32_t* rw) {
    if (!numDivShort(aw, bw, rw)) magDiv<NUM_WORDS>(aw, bw, rw);
  });
}

int numCompare(const NUMBER_T* a, const NUMBER_T* b) {
  const NUM_MAG_T am = numLoadMag(a), bm = numLoadMag(b);
  // A negative zero orders as zero.
  const bool na = isNeg(a->sign) && (am.w0 | am.w1 | am.w2), nb = isNeg(b->sign) && (bm.w0 | bm.w1 | bm.w2);
  if (na != nb) return na ? 0 : 4;
  if (am.w0 == bm.w0 && am.w1 == bm.w1 && am.w2 == bm.w2) return 2;
  const bool less = am.w0 != bm.w0 ? am.w0 < bm.w0 : (am.w1 != bm.w1 ? am.w1 < bm.w1 : am.w2 < bm.w2);
  return less != na ? 0 : 4;
}

int numCompareReal(const NUMBER_T* a, const NUMBER_T* b) {
  double x = numToReal(a), y = numToReal(b);
  if (x == y) return 0;
  return x < y ? -1 : 1;
}

// ---- DECIMAL ----

void decClear(DECIMAL_T* r) { std::memset(r, 0, sizeof *r); }

void decNegate(DECIMAL_T* a) {
  if (bcdIsZero(a->digits, DEC_DIGIT_BYTES))
    a->sign = NUM_SIGN_POSITIVE;
  else
    a->sign = isNeg(a->sign) ? NUM_SIGN_POSITIVE : NUM_SIGN_NEGATIVE;
}

void decAdd(const DECIMAL_T* a, const DECIMAL_T* b, DECIMAL_T* r) { decAddSigned(a, b, false, r); }

void decSub(const DECIMAL_T* a, const DECIMAL_T* b, DECIMAL_T* r) { decAddSigned(a, b, true, r); }

void decMul(const DECIMAL_T* a, const DECIMAL_T* b, DECIMAL_T* r) {
  uint32_t aw[DEC_WORDS], bw[DEC_WORDS], rw[DEC_WORDS];
  decLoadWords(a, aw);
  decLoadWords(b, bw);
  bool neg = isNeg(a->sign) != isNeg(b->sign);
  bool lost = magMul<DEC_WORDS>(aw, bw, rw);
  decStoreWords(r, rw);
  r->sign = signOf(neg, rw, DEC_WORDS);
  if (lost) error(NUM_ERR_DECIMAL_OVERFLOW);
}

void decDiv(const DECIMAL_T* a, const DECIMAL_T* b, DECIMAL_T* r) {
  uint32_t aw[DEC_WORDS], bw[DEC_WORDS], rw[DEC_WORDS];
  decLoadWords(a, aw);
  decLoadWords(b, bw);
  bool neg = isNeg(a->sign) != isNeg(b->sign);
  magDiv<DEC_WORDS>(aw, bw, rw);
  decStoreWords(r, rw);
  r->sign = signOf(neg, rw, DEC_WORDS);
}

int decCompare(const DECIMAL_T* a, const DECIMAL_T* b) {
  if (std::memcmp(a, b, sizeof *a) == 0) return 2;
  uint32_t aw[DEC_WORDS], bw[DEC_WORDS];
  decLoadWords(a, aw);
  decLoadWords(b, bw);
  return signedCompare<DEC_WORDS>(aw, isNeg(a->sign), bw, isNeg(b->sign));
}
