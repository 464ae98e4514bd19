// The two-digit-year window of the edit-mask library.
#include "maskwork.h"

namespace {
enum : int32_t { DEFAULT_EPOCH = 30 };
int32_t windowState = 0;
int32_t windowEpoch = DEFAULT_EPOCH;
}  // namespace

extern "C" {
void SendEpochToMaskwork(int32_t fourDigitState, int32_t epoch) {
  windowState = fourDigitState;
  windowEpoch = epoch;
}

void MaskworkGetEpoch(int32_t* fourDigitState, int32_t* epoch) {
  if (fourDigitState) *fourDigitState = windowState;
  if (epoch) *epoch = windowEpoch;
}

int32_t MaskworkWidenYear(int32_t year) {
  if (year < 0 || year > 99) return year;
  return year < windowEpoch ? 2000 + year : 1900 + year;
}
}
