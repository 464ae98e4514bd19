// The 48-bit linear congruential generator of drand48.
#include "rand48.h"

namespace {
constexpr uint64_t RAND48_MULTIPLIER = 0x5DEECE66DULL;
constexpr uint64_t RAND48_ADDEND = 11;
constexpr uint64_t RAND48_MASK = (uint64_t(1) << 48) - 1;
constexpr uint64_t RAND48_SEED_LOW = 0x330E;
}  // namespace

RAND48_STATE_T rand48State = {uint64_t(0x1234ABCD330EULL)};   // srand48's state before any seed

void rand48Seed(int32_t seed) { rand48State.x = (uint64_t(uint32_t(seed)) << 16 | RAND48_SEED_LOW) & RAND48_MASK; }

double rand48Next() {
  rand48State.x = (RAND48_MULTIPLIER * rand48State.x + RAND48_ADDEND) & RAND48_MASK;
  // 2^48 values map exactly onto doubles in [0, 1).
  return double(rand48State.x) / double(uint64_t(1) << 48);
}

int32_t rand48Range(int32_t range) {
  double r = rand48Next();
  return int32_t(r * double(range));   // truncation toward zero
}
