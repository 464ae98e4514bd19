// The runtime's 48-bit pseudo-random generator: the linear congruential
// sequence of POSIX drand48 (X' = (0x5DEECE66D X + 11) mod 2^48, result
// X / 2^48 in [0, 1)). One process-wide state, seeded once by the expression
// engine's start-up; RANDOM and the array shuffle draw from it, so one seed
// gives them the same sequence as drand48 after srand48 with that seed.
#pragma once
#include <cstdint>

struct RAND48_STATE_T {
  uint64_t x;   // the low 48 bits are the state
};
extern RAND48_STATE_T rand48State;

// Seeds as srand48 does: X = seed (its low 32 bits) * 2^16 + 0x330E.
void rand48Seed(int32_t seed);
// The next value in [0, 1), as drand48 answers it.
double rand48Next();
// The next value times `range`, truncated toward zero: 0 for a range of 0,
// 0 to range - 1 for a positive range, range + 1 to 0 for a negative one.
int32_t rand48Range(int32_t range);
