// Built-in functions over numbers, the 48-bit generator and the key codes.
#include <cmath>
#include <cstdlib>

#include "functestenv.h"
#include "mxini.h"
#include "rand48.h"

namespace {

// Takes text so that a test controls the exact digits; std::to_string would keep six decimals.
std::string realConst(const std::string& v) { return "CONST REAL " + v; }

TEST_F(FuncTest, RealFunctions) {
  // LOG of zero or a negative number gives 0 and SQRT works on the magnitude, so -9 gives 3;
  // realOf also requires that no error is posted. For power the base is pushed before the
  // exponent.
  struct RealCase {
    std::string code;
    double want;
  } const cases[] = {
      {realConst("0") + "; OP LOG", 0.0},
      {realConst("-1") + "; OP LOG", 0.0},
      {realConst("1") + "; OP EXP", std::exp(1.0)},
      {realConst("7.38905609893065") + "; OP LOG", 2.0},
      {realConst("-9") + "; OP SQRT", 3.0},
      {realConst("16") + "; OP SQRT", 4.0},
      {realConst("0") + "; " + realConst("2") + "; OP power", 0.0},
      {realConst("2") + "; " + realConst("10") + "; OP power", 1024.0},
      {realConst("2") + "; " + realConst("-1") + "; OP power", 0.5},
      {realConst("0.5") + "; OP SIN", std::sin(0.5)},
      {realConst("0.5") + "; OP COS", std::cos(0.5)},
      {realConst("0.5") + "; OP TAN", std::tan(0.5)},
      {realConst("0.5") + "; OP ASIN", std::asin(0.5)},
      {realConst("0.5") + "; OP ACOS", std::acos(0.5)},
      {realConst("0.5") + "; OP ATAN", std::atan(0.5)},
  };
  for (const auto& c : cases) EXPECT_NEAR(realOf(c.code), c.want, 1e-12) << c.code;
}

TEST_F(FuncTest, ZeroToThePowerZeroPosts59) {
  // Uses runFresh directly because realOf would fail on the expected error; the result is still
  // set to 0.
  EXPECT_EQ(runFresh(realConst("0") + "; " + realConst("0") + "; OP power; OUTPUT REAL"), FN_ERR_POWER_ZERO);
  EXPECT_EQ(valReg.real, 0.0);
}

TEST_F(FuncTest, IntegerFunctions) {
  // 65537 is 0x10001, so both halves are 1, and the halves of -1 are unsigned. MOD takes the sign
  // of the dividend and answers 0 for a zero divisor. INT32_MIN with -1 is listed because that
  // quotient does not fit in 32 bits.
  struct IntCase {
    std::string code;
    int32_t want;
  } const cases[] = {
      {num(65537) + "; OP HI", 1},
      {num(-1) + "; OP HI", 65535},
      {num(-1) + "; OP LOW", 65535},
      {num(65537) + "; OP LOW", 1},
      {num(7) + "; " + num(0) + "; OP MOD", 0},
      {num(-7) + "; " + num(2) + "; OP MOD", -1},
      {num(7) + "; " + num(-2) + "; OP MOD", 1},
      {num(INT32_MIN) + "; " + num(-1) + "; OP MOD", 0},   // no trap
      {num(0) + "; OP RANDOM", 0},
      {num(0) + "; OP NOT", 1},
      {num(5) + "; OP NOT", 0},
      {num(259) + "; OP KEY_PHYSICAL", keyToCode(259)},
      {num(700) + "; OP KEY_LOGICAL", keyFromCode(700)},
  };
  for (const auto& c : cases) EXPECT_EQ(intOf(c.code), c.want) << c.code;
}

// One seed gives drand48's sequence: RANDOM draws from it, and so does any
// other user of the generator.
TEST_F(FuncTest, RandomFollowsDrand48) {
  for (int32_t range : {1000, -1000, 7}) {
    rand48Seed(12345);
    srand48(12345);
    for (int i = 0; i < 20; ++i) {
      // The cast cuts toward zero, so range 1000 gives 0 to 999 and range -1000 gives -999 to 0.
      // RANDOM must take exactly one draw per call, or the two sequences would drift apart.
      int32_t want = int32_t(drand48() * range);
      EXPECT_EQ(intOf(num(range) + "; OP RANDOM"), want) << range << " draw " << i;
      if (range > 0) {
        EXPECT_GE(valReg.integer, 0);
        EXPECT_LT(valReg.integer, range);
      } else {
        EXPECT_GT(valReg.integer, range);
        EXPECT_LE(valReg.integer, 0);
      }
    }
  }
  rand48Seed(-7);
  srand48(-7);
  // Compared exactly, without a tolerance: the generators must agree to the last bit, for a
  // negative seed as well.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rand48Next(), drand48());
}

// The engine's start-up seeds the generator with the time in seconds as
// srand48 does.
TEST_F(FuncTest, StartUpSeedsWithTheTime) {
  expShutdown();
  // Overwrites the old state, so that a match below must come from the seeding in expInit.
  rand48State.x = 0;
  time_t before = time(nullptr);
  expInit();
  time_t after = time(nullptr);
  uint64_t state = rand48State.x;
  bool seeded = false;
  // The clock may tick during expInit, so a seed from any second between the two readings is
  // accepted. The state was saved beforehand because rand48Seed overwrites it here.
  for (time_t t = before; t <= after; ++t) {
    rand48Seed(int32_t(t));
    seeded = seeded || rand48State.x == state;
  }
  EXPECT_TRUE(seeded);
}

}  // namespace
