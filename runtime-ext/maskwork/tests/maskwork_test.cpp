// The window handed to the edit-mask library decides how it widens years.
#include <gtest/gtest.h>

#include "runtime-ext/maskwork/maskwork.h"

TEST(Maskwork, WidensTwoDigitYearsByTheWindowHandedOver) {
  SendEpochToMaskwork(1, 50);
  int32_t state = 0, epoch = 0;
  MaskworkGetEpoch(&state, &epoch);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(epoch, 50);
  EXPECT_EQ(MaskworkWidenYear(49), 2049);
  EXPECT_EQ(MaskworkWidenYear(50), 1950);
  EXPECT_EQ(MaskworkWidenYear(2024), 2024);
  SendEpochToMaskwork(0, 30);
}
