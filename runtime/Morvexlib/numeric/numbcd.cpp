// Packed NUMBER fields of native data-file records.
//
// Field byte i is NUMBER digit byte i + 7 + fractionBytes - length (aligned on
// the units byte). The high nibble of the first field byte holds the top digit
// plus one for zero and positive values, and 0 for negative ones.
#include "mxerror.h"
#include "number.h"
#include "numint.h"

namespace {
const uint8_t SIGN_NIBBLE_STEP = 0x10;

bool shapeFits(int length, int fractionBytes) {
  return length > 0 && fractionBytes >= 0 && fractionBytes <= NUM_FRAC_BYTES && length >= fractionBytes &&
         length - fractionBytes <= NUM_INT_BYTES;
}

bool validPair(uint8_t b) { return (b >> 4) <= 9 && (b & 15) <= 9; }
}  // namespace

void numFromBCD(const uint8_t* field, int length, int fractionBytes, NUMBER_T* r) {
  numClear(r);
  if (!shapeFits(length, fractionBytes)) {
    error(NUM_ERR_FIELD);
    return;
  }
  const int at = NUM_INT_BYTES + fractionBytes - length;
  uint8_t first = field[0];
  bool negative = first < SIGN_NIBBLE_STEP;
  if (!negative) first = static_cast<uint8_t>(first - SIGN_NIBBLE_STEP);
  // A file's bytes are outside input: a nibble above 9 would corrupt every
  // later operation, so such a field reads as an error and a zero value.
  if (!validPair(first)) {
    error(NUM_ERR_FIELD);
    return;
  }
  for (int i = 1; i < length; ++i) {
    if (!validPair(field[i])) {
      error(NUM_ERR_FIELD);
      return;
    }
  }
  r->digits[at] = first;
  for (int i = 1; i < length; ++i) r->digits[at + i] = field[i];
  r->sign = (negative && !numIsZero(r)) ? NUM_SIGN_NEGATIVE : NUM_SIGN_POSITIVE;
}

void numToBCD(uint8_t* field, const NUMBER_T* a, int length, int fractionBytes) {
  if (!shapeFits(length, fractionBytes)) {
    error(NUM_ERR_FIELD);
    return;
  }
  const int at = NUM_INT_BYTES + fractionBytes - length;
  for (int i = 0; i < at; ++i)
    if (a->digits[i]) error(NUM_ERR_FIELD);
  for (int i = 0; i < length; ++i) field[i] = a->digits[at + i];
  if (a->sign == NUM_SIGN_NEGATIVE && !numIsZero(a)) {
    if (field[0] >> 4) error(NUM_ERR_FIELD);
  } else {
    field[0] = static_cast<uint8_t>(field[0] + SIGN_NIBBLE_STEP);
  }
}
