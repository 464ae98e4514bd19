// The NUMBER operations against their word-by-word general paths: a million
// random pairs (fixed seed) of every length and scale, zero, negative zero,
// the largest digits and the values where the shorter routes end. Every
// result must be the same bytes, the same pending error, and the same when
// the result record is an operand.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "numhelp.h"
#include "numint.h"

namespace {

const int PAIRS = 1000000;

// Where the shorter routes stop: 10^8 as an integer part with and without a
// fraction, 2^32 units of 10^-8, whole divisors around 2^32, 2^64 units, the
// largest fraction and integer parts.
const char* const EDGES[] = {
    "0.00000001", "0.99999999", "1", "0.5", "10", "0.01", "12345.6789", "99999999.99999999", "100000000",
    "100000000.00000001", "42.94967294", "42.94967295", "42.94967296", "4294967295", "4294967296", "4294967297",
    "184467440737.09551615", "184467440737.09551616", "10000000000000", "99999999999999"};

NUMBER_T packed(const std::string& digits22, bool negative) {
  NUMBER_T n;
  for (int i = 0; i < NUM_DIGIT_BYTES; ++i)
    n.digits[i] = static_cast<uint8_t>((digits22[2 * i] - '0') << 4 | (digits22[2 * i + 1] - '0'));
  n.sign = negative ? NUM_SIGN_NEGATIVE : NUM_SIGN_POSITIVE;
  return n;
}

NUMBER_T randomNumber(std::mt19937& rng) {
  const bool negative = rng() & 1;
  std::string d(22, '0');
  switch (rng() % 16) {
    case 0: return packed(d, false);
    case 1: return packed(d, true);  // a negative zero as stored data may hold
    case 2: return packed(std::string(22, '9'), negative);
    case 3: {
      NUMBER_T n = numOf(EDGES[rng() % (sizeof EDGES / sizeof *EDGES)]);
      if (negative) numNegate(&n);
      return n;
    }
    default: break;
  }
  // Any count of integer digits (0 to 14) and of fraction digits (0 to 8).
  const int intDigits = static_cast<int>(rng() % 15), fracDigits = static_cast<int>(rng() % 9);
  for (int i = 14 - intDigits; i < 14 + fracDigits; ++i) d[static_cast<size_t>(i)] = static_cast<char>('0' + rng() % 10);
  return packed(d, negative);
}

using ARITH_FN = void (*)(const NUMBER_T*, const NUMBER_T*, NUMBER_T*);

struct PATHS_T {
  const char* name;
  ARITH_FN fast, general;
};

const PATHS_T ARITH[] = {{"+", numAdd, numAddGeneral},
                         {"-", numSub, numSubGeneral},
                         {"*", numMul, numMulGeneral},
                         {"/", numDiv, numDivGeneral}};

std::string bytesOf(const NUMBER_T& n) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 12; ++i) {
    const uint8_t b = reinterpret_cast<const uint8_t*>(&n)[i];
    s += HEX[b >> 4];
    s += HEX[b & 15];
  }
  return s;
}

bool same(const NUMBER_T& x, const NUMBER_T& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(NumberPaths, ShorterRoutesGiveTheGeneralBytes) {
  std::mt19937 rng(73020701u);
  for (int i = 0; i < PAIRS; ++i) {
    const NUMBER_T a = randomNumber(rng), b = randomNumber(rng);
    auto where = [&](const char* op) { return bytesOf(a) + " " + op + " " + bytesOf(b); };
    for (const PATHS_T& op : ARITH) {
      NUMBER_T expected, got;
      errClear();
      op.general(&a, &b, &expected);
      const int expectedError = takeError();
      op.fast(&a, &b, &got);
      ASSERT_TRUE(same(got, expected)) << where(op.name) << ": " << bytesOf(got) << " for " << bytesOf(expected);
      ASSERT_EQ(takeError(), expectedError) << where(op.name);
      NUMBER_T left = a, right = b;
      op.fast(&left, &b, &left);
      op.fast(&a, &right, &right);
      ASSERT_TRUE(same(left, expected)) << where(op.name) << " into the left operand";
      ASSERT_TRUE(same(right, expected)) << where(op.name) << " into the right operand";
    }
    ASSERT_EQ(numCompare(&a, &b), numCompareGeneral(&a, &b)) << where("compare");
  }
}

}  // namespace
