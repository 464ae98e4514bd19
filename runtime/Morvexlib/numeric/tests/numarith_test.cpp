/*
 * Checks NUMBER_T and DECIMAL_T arithmetic, comparison, negation and byte layout against literal
 * expected values. An arithmetic row is parsed from text, run through one operation and compared
 * as text, so a parsing or formatting fault also shows up here. The pending error is shared state:
 * the arithmetic tests clear it first and read it through takeError, which clears it again. The
 * types differ on lost integer digits: NUMBER_T wraps without an error, while DECIMAL_T addition,
 * subtraction and multiplication wrap and report NUM_ERR_DECIMAL_OVERFLOW.
 */
#include <gtest/gtest.h>

#include "numhelp.h"

namespace {

enum Op { ADD, SUB, MUL, DIV };

// Text keeps all 22 digits exact, which a double could not. The expected string needs exactly 8
// fraction digits and no padding, because it is compared character for character with textOf.
struct ArithCase {
  Op op;
  const char *a, *b, *expected;
};

// Dispatches on the row's operation so that one table serves all four. The result pointer may
// equal an operand pointer, and the test relies on that in its second call.
void apply(Op op, const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) {
  switch (op) {
    case ADD: numAdd(a, b, r); break;
    case SUB: numSub(a, b, r); break;
    case MUL: numMul(a, b, r); break;
    case DIV: numDiv(a, b, r); break;
  }
}

class NumberArith : public ::testing::TestWithParam<ArithCase> {};

TEST_P(NumberArith, ResultSignAndNoError) {
  const ArithCase& c = GetParam();
  // Cleared before parsing, so the later takeError check covers the operands' conversion as well
  // as the arithmetic.
  errClear();
  NUMBER_T a = numOf(c.a), b = numOf(c.b), r;
  apply(c.op, &a, &b, &r);
  EXPECT_EQ(textOf(r), c.expected) << c.a << " op " << c.b;
  // A zero result must carry the positive sign. Rows such as -5 + 5, -0.00000001 * 0.5 (truncated
  // to zero) and -5 / 0 reach this check.
  if (numIsZero(&r)) EXPECT_EQ(r.sign, NUM_SIGN_POSITIVE);
  // Neither wrapping nor division by zero counts as an error for NUMBER_T, so 5 / 0 must give zero
  // with nothing pending.
  EXPECT_EQ(takeError(), 0);
  // The result may be an operand.
  apply(c.op, &a, &b, &a);
  EXPECT_EQ(textOf(a), c.expected);
}

// Results keep the low 14 integer digits and cut the fraction at 8. The square of
// 99999999999999.99999999 is 10^28 - 2000000 plus a tiny fraction; its last 14 integer digits are
// 99999998000000. 10000000000000 / 1000000000000.00000001 lies just below 10 and must stay
// 9.99999999, not round up.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberArith,
    ::testing::Values(
        ArithCase{ADD, "99999999999999.99999999", "0.00000001", "0.00000000"},  // wraps to +0
        ArithCase{ADD, "-99999999999999.99999999", "-0.00000001", "0.00000000"},
        ArithCase{ADD, "99999999999999", "2", "1.00000000"},
        ArithCase{ADD, "-5", "5", "0.00000000"},
        ArithCase{ADD, "5", "-5", "0.00000000"},
        ArithCase{ADD, "-5", "3", "-2.00000000"},
        ArithCase{ADD, "5", "-3", "2.00000000"},
        ArithCase{ADD, "-2.5", "-0.75", "-3.25000000"},
        ArithCase{ADD, "0.99999999", "0.00000001", "1.00000000"},
        ArithCase{ADD, "12345678.87654321", "87654321.12345679", "100000000.00000000"},
        ArithCase{SUB, "3", "5", "-2.00000000"},
        ArithCase{SUB, "-3", "-5", "2.00000000"},
        ArithCase{SUB, "-5", "-3", "-2.00000000"},
        ArithCase{SUB, "5", "-3", "8.00000000"},
        ArithCase{SUB, "-5", "3", "-8.00000000"},
        ArithCase{SUB, "7", "7", "0.00000000"},
        ArithCase{SUB, "0", "0.00000001", "-0.00000001"},
        ArithCase{SUB, "100000000000", "0.00000001", "99999999999.99999999"},
        ArithCase{MUL, "0.00000001", "0.5", "0.00000000"},
        ArithCase{MUL, "-0.00000001", "0.5", "0.00000000"},
        ArithCase{MUL, "12345678.9", "0.1", "1234567.89000000"},
        ArithCase{MUL, "-3", "4", "-12.00000000"},
        ArithCase{MUL, "-3", "-4", "12.00000000"},
        ArithCase{MUL, "1.99999999", "1.99999999", "3.99999996"},  // 3.9999999600000001 truncated
        ArithCase{MUL, "10000000", "10000000", "0.00000000"},      // 10^14 wraps
        ArithCase{MUL, "99999999999999.99999999", "99999999999999.99999999", "99999998000000.00000000"},
        ArithCase{DIV, "1", "3", "0.33333333"},
        ArithCase{DIV, "2", "3", "0.66666666"},
        ArithCase{DIV, "-7", "2", "-3.50000000"},
        ArithCase{DIV, "7", "-2", "-3.50000000"},
        ArithCase{DIV, "-7", "-2", "3.50000000"},
        ArithCase{DIV, "5", "0", "0.00000000"},
        ArithCase{DIV, "-5", "0", "0.00000000"},
        ArithCase{DIV, "0.00000001", "3", "0.00000000"},
        ArithCase{DIV, "1", "0.00000001", "100000000.00000000"},
        ArithCase{DIV, "99999999999999.99999999", "0.00000003", "33333333333333.00000000"},  // integer digits dropped
        ArithCase{DIV, "10000000000000", "1000000000000.00000001", "9.99999999"},
        ArithCase{DIV, "98765432109876.54321098", "12345678901234.56789012", "8.00000007"},
        ArithCase{DIV, "1000000", "7.77", "128700.12870012"},
        // trial quotient digits one too high, corrected by adding the divisor back
        ArithCase{DIV, "4823433623547.07638204", "14089276397250.08470054", "0.34234785"},
        ArithCase{DIV, "45433271087669.06288509", "51950260329669.63383683", "0.87455328"}));

// numCompare answers 0 for less, 2 for equal and 4 for greater, whereas numCompareReal answers -1,
// 0 or 1, so the two results cannot be interchanged.
TEST(NumberCompare, ExactOrderWithSigns) {
  struct Case {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"1", "2", 0},  {"2", "1", 4},  {"2", "2", 2},   {"-1", "1", 0},
      {"1", "-1", 4}, {"-2", "-1", 0}, {"-1", "-2", 4}, {"0.00000001", "0", 4},
      {"-99999999999999.99999999", "0.00000001", 0},  // no wrap in the comparison
      {"12345678901234.5", "12345678901234.50000001", 0},
  };
  for (const Case& c : cases) {
    NUMBER_T a = numOf(c.a), b = numOf(c.b);
    EXPECT_EQ(numCompare(&a, &b), c.expected) << c.a << " vs " << c.b;
  }
  // Doubles near 1.2e13 are about 0.002 apart, so a difference of 0.00000001 vanishes and
  // numCompareReal reports equality.
  NUMBER_T x = numOf("12345678901234"), y = numOf("12345678901234.00000001");  // beyond a real's precision
  EXPECT_EQ(numCompareReal(&x, &y), 0);
  NUMBER_T p = numOf("0.5"), q = numOf("0.25");
  EXPECT_EQ(numCompareReal(&p, &q), 1);
  EXPECT_EQ(numCompareReal(&q, &p), -1);
}

TEST(NumberCompare, NegativeZeroEqualsZero) {
  NUMBER_T z, nz;
  numClear(&z);
  numClear(&nz);
  // The sign is set by hand because arithmetic is expected to yield only positive zeros;
  // comparison must still treat both forms as equal, in either order.
  nz.sign = NUM_SIGN_NEGATIVE;
  EXPECT_EQ(numCompare(&z, &nz), 2);
  EXPECT_EQ(numCompare(&nz, &z), 2);
}

TEST(NumberNegate, FlipsNonZeroOnly) {
  NUMBER_T a = numOf("2.5");
  numNegate(&a);
  EXPECT_EQ(textOf(a), "-2.50000000");
  numNegate(&a);
  EXPECT_EQ(a.sign, NUM_SIGN_POSITIVE);
  NUMBER_T z;
  numClear(&z);
  // Even a zero that starts with the negative sign must end up positive.
  z.sign = NUM_SIGN_NEGATIVE;
  numNegate(&z);
  EXPECT_EQ(z.sign, NUM_SIGN_POSITIVE);
  EXPECT_TRUE(numIsZero(&z));
}

TEST(NumberLayout, PackedBytesOfAValue) {
  NUMBER_T n = numOf("-12345678901234.56789012");
  // Two decimal digits per byte, high digit first: seven bytes for the 14 integer digits, four for
  // the 8 fraction digits, then the sign byte, 0xFF for negative. The record must stay 12 bytes
  // long, since sizeof n sets how much of this array is compared.
  const uint8_t expected[12] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0xFF};
  EXPECT_EQ(0, std::memcmp(&n, expected, sizeof n));
}

// Carries an error column, unlike ArithCase, because a decimal operation can both store a wrapped
// result and report overflow.
struct DecCase {
  Op op;
  const char *a, *b, *expected;
  int error;
};

class DecimalArith : public ::testing::TestWithParam<DecCase> {};

TEST_P(DecimalArith, ResultAndOverflowError) {
  const DecCase& c = GetParam();
  errClear();
  DECIMAL_T a = decOf(c.a), b = decOf(c.b), r;
  switch (c.op) {
    case ADD: decAdd(&a, &b, &r); break;
    case SUB: decSub(&a, &b, &r); break;
    case MUL: decMul(&a, &b, &r); break;
    case DIV: decDiv(&a, &b, &r); break;
  }
  EXPECT_EQ(textOf(r), c.expected);
  EXPECT_EQ(takeError(), c.error);
}

// The largest magnitude, 16 integer and 16 fraction digits. Being a string literal macro, it lets
// "-" NINES32 join into one literal.
#define NINES32 "9999999999999999.9999999999999999"
#define ZERO16 "0.0000000000000000"
// 100000000 * 100000000 is 10^16, which needs 17 integer digits and overflows, while 99999999 *
// 100000000 just fits in 16. Division differs: 1 / 0.0000000000000001 is also 10^16, yet the lost
// digit raises no error.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalArith,
    ::testing::Values(
        DecCase{ADD, NINES32, "0.0000000000000001", ZERO16, NUM_ERR_DECIMAL_OVERFLOW},
        DecCase{SUB, NINES32, "-0.0000000000000001", ZERO16, NUM_ERR_DECIMAL_OVERFLOW},
        DecCase{SUB, "-" NINES32, "-" NINES32, ZERO16, 0},
        DecCase{ADD, "-5", "5", ZERO16, 0},
        DecCase{SUB, "3", "5", "-2.0000000000000000", 0},
        DecCase{ADD, "0.9999999999999999", "0.0000000000000001", "1.0000000000000000", 0},
        DecCase{MUL, "12345678.9", "0.1", "1234567.8900000000000000", 0},
        DecCase{MUL, "0.0000000000000001", "0.5", ZERO16, 0},
        DecCase{MUL, "100000000", "100000000", "0.0000000000000000", NUM_ERR_DECIMAL_OVERFLOW},
        DecCase{MUL, "99999999", "100000000", "9999999900000000.0000000000000000", 0},
        DecCase{MUL, "-1.5", "2", "-3.0000000000000000", 0},
        DecCase{DIV, "1", "3", "0.3333333333333333", 0},
        DecCase{DIV, "2", "3", "0.6666666666666666", 0},
        DecCase{DIV, "-7", "2", "-3.5000000000000000", 0},
        DecCase{DIV, "5", "0", ZERO16, 0},
        DecCase{DIV, "1", "0.0000000000000001", "0.0000000000000000", 0},  // 10^16 dropped
        DecCase{DIV, NINES32, "3333333333333333.3333333333333333", "3.0000000000000000", 0},
        DecCase{DIV, "10525292.4706081313784908", "2119703867293374.9703080302821373", "0.0000000049654541", 0}));

// Uses the same 0, 2 and 4 codes as numCompare.
TEST(DecimalCompare, OrderAndNegate) {
  DECIMAL_T a = decOf("-1.5"), b = decOf("1.25");
  EXPECT_EQ(decCompare(&a, &b), 0);
  EXPECT_EQ(decCompare(&b, &a), 4);
  EXPECT_EQ(decCompare(&a, &a), 2);
  decNegate(&a);
  EXPECT_EQ(textOf(a), "1.5000000000000000");
  DECIMAL_T z;
  decClear(&z);
  decNegate(&z);
  EXPECT_EQ(z.sign, NUM_SIGN_POSITIVE);
}

}  // namespace
