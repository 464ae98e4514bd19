// NUMBER and DECIMAL arithmetic against an exact wide-integer model: random
// operands (fixed seed) of every length, the exact result truncated toward
// zero and reduced to the type's digits.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "numhelp.h"

namespace {

// 256-bit unsigned integer, binary limbs least significant first.
struct WIDE_T {
  // Wide enough for the largest intermediate: two 32-digit operands multiply to less than 10^64,
  // which is below 2^213.
  uint32_t w[8] = {};
};

// Computes x * m + add in place. The sum in t cannot exceed 64 bits, and a carry out of the top
// limb is dropped.
void wideMulSmall(WIDE_T& x, uint32_t m, uint32_t add) {
  uint64_t c = add;
  for (uint32_t& limb : x.w) {
    uint64_t t = static_cast<uint64_t>(limb) * m + c;
    limb = static_cast<uint32_t>(t);
    c = t >> 32;
  }
}

// Divides in place from the top limb down and returns the remainder. Since r stays below d, each
// partial quotient fits one limb; d must not be zero.
uint32_t wideDivSmall(WIDE_T& x, uint32_t d) {
  uint64_t r = 0;
  for (int i = 7; i >= 0; --i) {
    uint64_t cur = (r << 32) | x.w[i];
    x.w[i] = static_cast<uint32_t>(cur / d);
    r = cur % d;
  }
  return static_cast<uint32_t>(r);
}

// Builds the value digit by digit: "12" becomes 0 * 10 + 1, then 1 * 10 + 2. Characters other than
// digits are not checked for.
WIDE_T wideFromDigits(const std::string& digits) {
  WIDE_T x;
  for (char c : digits) wideMulSmall(x, 10, static_cast<uint32_t>(c - '0'));
  return x;
}

// The lowest n decimal digits.
std::string wideToDigits(WIDE_T x, int n) {
  // Filled from the right, because each division by 10 yields the lowest remaining digit. Digits
  // above n are dropped silently.
  std::string s(static_cast<size_t>(n), '0');
  for (int i = n - 1; i >= 0; --i) s[static_cast<size_t>(i)] = static_cast<char>('0' + wideDivSmall(x, 10));
  return s;
}

int wideCompare(const WIDE_T& a, const WIDE_T& b) {
  for (int i = 7; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

WIDE_T wideAdd(const WIDE_T& a, const WIDE_T& b) {
  WIDE_T r;
  uint64_t c = 0;
  for (int i = 0; i < 8; ++i) {
    uint64_t t = static_cast<uint64_t>(a.w[i]) + b.w[i] + c;
    r.w[i] = static_cast<uint32_t>(t);
    c = t >> 32;
  }
  return r;
}

WIDE_T wideSub(const WIDE_T& a, const WIDE_T& b) {  // a >= b
  WIDE_T r;
  int64_t borrow = 0;
  for (int i = 0; i < 8; ++i) {
    int64_t t = static_cast<int64_t>(a.w[i]) - b.w[i] - borrow;
    borrow = t < 0;
    // A negative difference gets 2^32 added back and one borrowed from the next limb: 3 - 5 stores
    // 4294967294 with borrow 1.
    r.w[i] = static_cast<uint32_t>(t + (borrow << 32));
  }
  return r;
}

// Schoolbook multiplication that keeps only the low 256 bits. Adding both the old limb and the
// carry to a full product still fits 64 bits exactly.
WIDE_T wideMul(const WIDE_T& a, const WIDE_T& b) {
  WIDE_T r;
  for (int i = 0; i < 8; ++i) {
    uint64_t c = 0;
    for (int j = 0; i + j < 8; ++j) {
      uint64_t t = static_cast<uint64_t>(a.w[i]) * b.w[j] + r.w[i + j] + c;
      r.w[i + j] = static_cast<uint32_t>(t);
      c = t >> 32;
    }
  }
  return r;
}

bool wideBit(const WIDE_T& x, int bit) { return (x.w[bit / 32] >> (bit % 32)) & 1; }

WIDE_T wideDiv(const WIDE_T& a, const WIDE_T& b) {  // shift and subtract
  WIDE_T q, r;
  for (int bit = 255; bit >= 0; --bit) {
    // Shifts the remainder left and brings in the next bit of a. Subtracting whenever possible
    // keeps r below b, so each step yields one quotient bit; a zero b would break this, and model
    // avoids it.
    wideMulSmall(r, 2, wideBit(a, bit));
    if (wideCompare(r, b) >= 0) {
      r = wideSub(r, b);
      q.w[bit / 32] |= 1u << (bit % 32);
    }
  }
  return q;
}

bool wideIsZero(const WIDE_T& x) {
  for (uint32_t limb : x.w)
    if (limb) return false;
  return true;
}

// The order matters: the tests loop from ADD to DIV and use the value as an index into OP_NAMES.
enum Op { ADD, SUB, MUL, DIV };

struct SHAPE_T {
  int intDigits, fracDigits;
};

// An operand: sign and all digits (integer then fraction), no separator.
struct OPERAND_T {
  bool negative;
  std::string digits;
};

// Three in eight operands are deliberate extremes; the sign is drawn for all, so negative zero
// occurs too. Adding or reordering draws changes every later case of the fixed-seed sequence.
OPERAND_T randomOperand(std::mt19937& rng, SHAPE_T s) {
  const int total = s.intDigits + s.fracDigits;
  OPERAND_T v{rng() % 2 == 0, std::string(static_cast<size_t>(total), '0')};
  switch (rng() % 8) {
    case 0: v.digits.assign(static_cast<size_t>(total), '9'); return v;  // largest value
    case 1: v.digits.back() = '1'; return v;                            // one unit
    case 2: return v;                                                   // zero
    default: break;
  }
  // Fills a random run of digits at a random place, giving numbers of any length with zeros on
  // either side. The + 1 terms let the run be empty or reach the last digit.
  int len = static_cast<int>(rng() % static_cast<uint32_t>(total + 1));
  int start = static_cast<int>(rng() % static_cast<uint32_t>(total - len + 1));
  for (int i = start; i < start + len; ++i) v.digits[static_cast<size_t>(i)] = static_cast<char>('0' + rng() % 10);
  return v;
}

std::string asText(const OPERAND_T& v, SHAPE_T s) {
  return (v.negative ? "-" : "") + v.digits.substr(0, static_cast<size_t>(s.intDigits)) + "." +
         v.digits.substr(static_cast<size_t>(s.intDigits));
}

struct MODEL_RESULT_T {
  std::string text;  // expected numToText/decToText
  bool overflow;     // integer digits lost by an addition or multiplication
};

// Works on whole numbers equal to the value times 10^fracDigits. It follows the rules the types
// must obey: truncate, keep the low digits, never return a negative zero.
MODEL_RESULT_T model(Op op, const OPERAND_T& a, const OPERAND_T& b, SHAPE_T s) {
  const int total = s.intDigits + s.fracDigits;
  WIDE_T x = wideFromDigits(a.digits), y = wideFromDigits(b.digits), scale = wideFromDigits("1");
  for (int i = 0; i < s.fracDigits; ++i) wideMulSmall(scale, 10, 0);
  WIDE_T r;
  bool neg = false, overflow = false;
  // Turns subtraction into addition of the opposite sign: 3 - 5 becomes 3 + -5, the larger
  // magnitude 5 supplies the sign, and the result is -2.
  bool nb = b.negative != (op == SUB);
  switch (op) {
    case ADD:
    case SUB:
      if (a.negative == nb) {
        r = wideAdd(x, y);
        neg = a.negative;
      } else if (wideCompare(x, y) >= 0) {
        r = wideSub(x, y);
        neg = a.negative;
      } else {
        r = wideSub(y, x);
        neg = nb;
      }
      break;
    case MUL:
      // The product carries the scale twice, so one is divided out. Division loses the scale and
      // multiplies it in first: for 8 fraction digits, 1 / 3 gives 10^16 / (3 * 10^8) = 33333333.
      r = wideDiv(wideMul(x, y), scale);
      neg = a.negative != b.negative;
      break;
    case DIV:
      if (!wideIsZero(y)) r = wideDiv(wideMul(x, scale), y);
      neg = a.negative != b.negative;
      break;
  }
  // A 256-bit value has at most 78 decimal digits, so 80 places show every digit that the
  // reduction drops.
  std::string wide = wideToDigits(r, 80);
  std::string kept = wide.substr(wide.size() - static_cast<size_t>(total));
  // True when a non-zero digit lies above the kept ones. For a zero result the search returns
  // npos, which is never smaller. Division is left out because its lost digits raise no error.
  overflow = op != DIV && wide.find_first_not_of('0') < wide.size() - static_cast<size_t>(total);
  // Must follow the reduction, since truncation or wrapping may be what made the digits zero.
  if (kept.find_first_not_of('0') == std::string::npos) neg = false;
  std::string ip = kept.substr(0, static_cast<size_t>(s.intDigits));
  size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? "0" : ip.substr(nz);
  return {(neg ? "-" : "") + ip + "." + kept.substr(static_cast<size_t>(s.intDigits)), overflow};
}

const char* OP_NAMES[] = {"+", "-", "*", "/"};
const int CASES_PER_OP = 3000;

TEST(NumberCrossCheck, AgainstWideModel) {
  const SHAPE_T shape = {14, 8};
  // mt19937 gives the same sequence for a seed on every standard library, so a failing case can be
  // repeated.
  std::mt19937 rng(20240611u);
  for (int op = ADD; op <= DIV; ++op) {
    for (int i = 0; i < CASES_PER_OP; ++i) {
      OPERAND_T a = randomOperand(rng, shape), b = randomOperand(rng, shape);
      std::string ta = asText(a, shape), tb = asText(b, shape);
      NUMBER_T x = numOf(ta.c_str()), y = numOf(tb.c_str()), r;
      errClear();
      switch (op) {
        case ADD: numAdd(&x, &y, &r); break;
        case SUB: numSub(&x, &y, &r); break;
        case MUL: numMul(&x, &y, &r); break;
        case DIV: numDiv(&x, &y, &r); break;
      }
      ASSERT_EQ(textOf(r), model(static_cast<Op>(op), a, b, shape).text) << ta << " " << OP_NAMES[op] << " " << tb;
      // The model's overflow flag is ignored on purpose in this comparison: NUMBER_T wraps without
      // reporting it.
      ASSERT_EQ(takeError(), 0);
    }
  }
}

TEST(DecimalCrossCheck, AgainstWideModel) {
  const SHAPE_T shape = {16, 16};
  std::mt19937 rng(19990101u);
  for (int op = ADD; op <= DIV; ++op) {
    for (int i = 0; i < CASES_PER_OP; ++i) {
      OPERAND_T a = randomOperand(rng, shape), b = randomOperand(rng, shape);
      std::string ta = asText(a, shape), tb = asText(b, shape);
      DECIMAL_T x = decOf(ta.c_str()), y = decOf(tb.c_str()), r;
      // Cleared after parsing, so the error compared below comes from the operation alone.
      errClear();
      switch (op) {
        case ADD: decAdd(&x, &y, &r); break;
        case SUB: decSub(&x, &y, &r); break;
        case MUL: decMul(&x, &y, &r); break;
        case DIV: decDiv(&x, &y, &r); break;
      }
      MODEL_RESULT_T m = model(static_cast<Op>(op), a, b, shape);
      ASSERT_EQ(textOf(r), m.text) << ta << " " << OP_NAMES[op] << " " << tb;
      // Overflow must be reported exactly when the model lost integer digits, so both a missing
      // and a spurious error fail.
      ASSERT_EQ(takeError(), m.overflow ? NUM_ERR_DECIMAL_OVERFLOW : 0) << ta << " " << OP_NAMES[op] << " " << tb;
    }
  }
}

}  // namespace
