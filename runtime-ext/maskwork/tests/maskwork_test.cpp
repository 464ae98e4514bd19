// The window handed to the edit-mask library decides how it widens years.
#include <gtest/gtest.h>

#include "runtime-ext/maskwork/maskwork.h"

TEST(Maskwork, WidensTwoDigitYearsByTheWindowHandedOver) {
  int32_t state = -1, epoch = -1;
  MaskworkGetEpoch(&state, &epoch);
  EXPECT_EQ(state, 0);  // disabled with epoch 0 until the runtime sends one
  EXPECT_EQ(epoch, 0);
  EXPECT_EQ(MaskworkWidenYear(29), 29);
  EXPECT_EQ(SendEpochToMaskwork(1, 50), 50);
  MaskworkGetEpoch(&state, &epoch);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(epoch, 50);
  EXPECT_EQ(MaskworkWidenYear(49), 2049);
  EXPECT_EQ(MaskworkWidenYear(50), 1950);
  EXPECT_EQ(MaskworkWidenYear(2024), 2024);
  SendEpochToMaskwork(0, 50);
  EXPECT_EQ(MaskworkWidenYear(49), 49);  // disabled: kept as typed
  SendEpochToMaskwork(0, 0);
}
