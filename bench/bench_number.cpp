// NUMBER arithmetic and text conversion beside GCC's decimal floating point
// _Decimal64 (the standard peer) and a 64-bit fixed-point baseline (a count
// of 10^-8 units), each doing the same work through the same kind of
// out-of-line calls on records in memory.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/dec64peer.h"
#include "number.h"

namespace {

// Runs each operation on the same operands in every number format, so that the timings can be
// compared directly. Operands are prepared before the timed loop, except in the benchmarks that
// measure parsing, and each result goes to DoNotOptimize so that the work is not dropped. The
// fixed-point functions here are the baseline; the NUMBER and _Decimal64 ones are called from
// their headers.
const int64_t FIX_SCALE = 100000000;

struct FIXED_T {
  int64_t units;
};

// Both operands have the same scale, so the units add directly. noinline keeps a real call in the
// timing.
__attribute__((noinline)) void fixAdd(const FIXED_T* a, const FIXED_T* b, FIXED_T* r) { r->units = a->units + b->units; }

__attribute__((noinline)) int fixCompare(const FIXED_T* a, const FIXED_T* b) {
  // Gives 0 for less, 2 for equal and 4 for greater.
  return a->units < b->units ? 0 : (a->units == b->units ? 2 : 4);
}

// Split so that the product of the units does not overflow 64 bits.
__attribute__((noinline)) void fixMul(const FIXED_T* a, const FIXED_T* b, FIXED_T* r) {
  // With a = hi * 10^8 + lo, the result is hi * b + lo * b / 10^8. For 12345.6789 * 9.87654321, hi
  // is 12345 and lo is 67890000, giving 12192592592745 + 670518518 = 12193263111263 units, or
  // 121932.63111263. The full product of the units, about 1.2 * 10^21, would not fit in 64 bits.
  int64_t hi = a->units / FIX_SCALE, lo = a->units % FIX_SCALE;
  r->units = hi * b->units + lo * b->units / FIX_SCALE;
}

__attribute__((noinline)) void fixDiv(const FIXED_T* a, const FIXED_T* b, FIXED_T* r) {
  // A zero divisor gives zero instead of a trap.
  if (b->units == 0) {
    r->units = 0;
    return;
  }
  // The whole quotient and the remainder are scaled separately. For 12345.6789 / 9.87654321, q is
  // 1249 and rem 987643071, which adds 99998860 units: 1249.99998860, cut off and not rounded.
  int64_t q = a->units / b->units, rem = a->units % b->units;
  r->units = q * FIX_SCALE + rem * FIX_SCALE / b->units;
}

__attribute__((noinline)) void fixToText(const FIXED_T* a, char* buf) {
  char tmp[32];
  // Negating as unsigned also gives the right magnitude for the lowest int64_t, whose positive
  // value does not fit the signed type.
  uint64_t v = a->units < 0 ? 0u - static_cast<uint64_t>(a->units) : static_cast<uint64_t>(a->units);
  int n = 0;
  // Digits come out lowest first and are reversed at the end. There are always eight decimals, and
  // the do loop gives at least one digit before the point, so 5 units become "0.00000005". The
  // longest text takes 22 bytes with its terminator.
  for (int i = 0; i < 8; ++i, v /= 10) tmp[n++] = static_cast<char>('0' + v % 10);
  tmp[n++] = '.';
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (a->units < 0) tmp[n++] = '-';
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = 0;
}

__attribute__((noinline)) void fixFromText(const char* text, FIXED_T* r) {
  int64_t v = 0;
  // Counts the digits taken after the point, and is -1 until the point is met. Digits past the
  // eighth are dropped.
  int frac = -1;
  bool neg = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '-') neg = true;
    if (*p == '.') frac = 0;
    if (*p < '0' || *p > '9' || frac >= 8) continue;
    v = v * 10 + (*p - '0');
    if (frac >= 0) ++frac;
  }
  // Pads the decimals to eight: "12345.6789" leaves v at 123456789 and frac at 4, and four more
  // zeros make 1234567890000.
  for (; frac < 8; ++frac) v *= 10;
  r->units = neg ? -v : v;
}

const char* const A_TEXT = "12345.6789";
const char* const B_TEXT = "9.87654321";
const char* const LONG_TEXT = "-1234567.87654321";

void BM_NumberAdd(benchmark::State& state) {
  NUMBER_T a, b, r;
  numFromText(A_TEXT, &a);
  numFromText(B_TEXT, &b);
  for (auto _ : state) {
    numAdd(&a, &b, &r);
    benchmark::DoNotOptimize(r);
  }
}

void BM_FixedAdd(benchmark::State& state) {
  // A_TEXT and B_TEXT as counts of 10^-8 units.
  FIXED_T a{1234567890000}, b{987654321}, r;
  for (auto _ : state) {
    fixAdd(&a, &b, &r);
    benchmark::DoNotOptimize(r);
  }
}

void BM_NumberCompare(benchmark::State& state) {
  NUMBER_T a, b;
  numFromText(A_TEXT, &a);
  numFromText(B_TEXT, &b);
  for (auto _ : state) benchmark::DoNotOptimize(numCompare(&a, &b));
}

void BM_FixedCompare(benchmark::State& state) {
  FIXED_T a{1234567890000}, b{987654321};
  for (auto _ : state) benchmark::DoNotOptimize(fixCompare(&a, &b));
}

void BM_NumberMultiply(benchmark::State& state) {
  NUMBER_T a, b, r;
  numFromText(A_TEXT, &a);
  numFromText(B_TEXT, &b);
  for (auto _ : state) {
    numMul(&a, &b, &r);
    benchmark::DoNotOptimize(r);
  }
}

void BM_FixedMultiply(benchmark::State& state) {
  FIXED_T a{1234567890000}, b{987654321}, r;
  for (auto _ : state) {
    fixMul(&a, &b, &r);
    benchmark::DoNotOptimize(r);
  }
}

void BM_NumberDivide(benchmark::State& state) {
  NUMBER_T a, b, r;
  numFromText(A_TEXT, &a);
  numFromText(B_TEXT, &b);
  for (auto _ : state) {
    numDiv(&a, &b, &r);
    benchmark::DoNotOptimize(r);
  }
}

void BM_FixedDivide(benchmark::State& state) {
  FIXED_T a{1234567890000}, b{987654321}, r;
  for (auto _ : state) {
    fixDiv(&a, &b, &r);
    benchmark::DoNotOptimize(r);
  }
}

void BM_NumberToText(benchmark::State& state) {
  NUMBER_T a;
  numFromText(LONG_TEXT, &a);
  char buf[NUM_TEXT_SIZE];
  for (auto _ : state) {
    numToText(&a, buf, -1, 0);
    benchmark::DoNotOptimize(buf);
  }
}

void BM_FixedToText(benchmark::State& state) {
  // The value of LONG_TEXT in units, so both formats print the same number.
  FIXED_T a{-123456787654321};
  char buf[32];
  for (auto _ : state) {
    fixToText(&a, buf);
    benchmark::DoNotOptimize(buf);
  }
}

void BM_NumberFromText(benchmark::State& state) {
  NUMBER_T r;
  for (auto _ : state) {
    numFromText(LONG_TEXT, &r);
    benchmark::DoNotOptimize(r);
  }
}

void BM_FixedFromText(benchmark::State& state) {
  FIXED_T r;
  for (auto _ : state) {
    fixFromText(LONG_TEXT, &r);
    benchmark::DoNotOptimize(r);
  }
}


void BM_NumberSubtract(benchmark::State& state) {
  NUMBER_T a, b, r;
  numFromText(A_TEXT, &a);
  numFromText(B_TEXT, &b);
  for (auto _ : state) {
    numSub(&a, &b, &r);
    benchmark::DoNotOptimize(r);
  }
}

// The same operations on _Decimal64.
template <void (*OP)(const DEC64_T*, const DEC64_T*, DEC64_T*)>
void BM_Decimal64(benchmark::State& state) {
  // OP is a template argument, so one body serves four operations and each call names its function
  // directly instead of going through a run-time pointer.
  DEC64_T a, b, r;
  dec64FromText(A_TEXT, &a);
  dec64FromText(B_TEXT, &b);
  for (auto _ : state) {
    OP(&a, &b, &r);
    benchmark::DoNotOptimize(r);
  }
}

void BM_Decimal64Compare(benchmark::State& state) {
  DEC64_T a, b;
  dec64FromText(A_TEXT, &a);
  dec64FromText(B_TEXT, &b);
  for (auto _ : state) benchmark::DoNotOptimize(dec64Compare(&a, &b));
}

void BM_Decimal64ToText(benchmark::State& state) {
  DEC64_T a;
  dec64FromText(LONG_TEXT, &a);
  char buf[32];
  for (auto _ : state) {
    dec64ToText(&a, buf);
    benchmark::DoNotOptimize(buf);
  }
}

void BM_Decimal64FromText(benchmark::State& state) {
  DEC64_T r;
  for (auto _ : state) {
    dec64FromText(LONG_TEXT, &r);
    benchmark::DoNotOptimize(r);
  }
}
}  // namespace

BENCHMARK(BM_NumberAdd);
BENCHMARK(BM_FixedAdd);
BENCHMARK(BM_NumberCompare);
BENCHMARK(BM_FixedCompare);
BENCHMARK(BM_NumberMultiply);
BENCHMARK(BM_FixedMultiply);
BENCHMARK(BM_NumberDivide);
BENCHMARK(BM_FixedDivide);
BENCHMARK(BM_NumberToText);
BENCHMARK(BM_FixedToText);
BENCHMARK(BM_NumberFromText);
BENCHMARK(BM_FixedFromText);
BENCHMARK(BM_NumberSubtract);
// Name gives the report a plain label in place of the template's spelling.
BENCHMARK_TEMPLATE(BM_Decimal64, dec64Add)->Name("BM_Decimal64Add");
BENCHMARK_TEMPLATE(BM_Decimal64, dec64Sub)->Name("BM_Decimal64Subtract");
BENCHMARK_TEMPLATE(BM_Decimal64, dec64Mul)->Name("BM_Decimal64Multiply");
BENCHMARK_TEMPLATE(BM_Decimal64, dec64Div)->Name("BM_Decimal64Divide");
BENCHMARK(BM_Decimal64Compare);
BENCHMARK(BM_Decimal64ToText);
BENCHMARK(BM_Decimal64FromText);
