// The two-digit-year window of the edit-mask library.
#include "maskwork.h"

namespace {
int32_t windowState = 0;  // nonzero: two-digit years are widened
int32_t windowEpoch = 0;
}  // namespace

extern "C" {
int32_t SendEpochToMaskwork(int32_t fourDigitState, int32_t epoch) {
  windowState = fourDigitState;
  windowEpoch = epoch;
  return windowEpoch;
}

void MaskworkGetEpoch(int32_t* fourDigitState, int32_t* epoch) {
  if (fourDigitState) *fourDigitState = windowState;
  if (epoch) *epoch = windowEpoch;
}

int32_t MaskworkWidenYear(int32_t year) {
  if (!windowState || year < 0 || year > 99) return year;
  return year < windowEpoch ? 2000 + year : 1900 + year;
}
}
