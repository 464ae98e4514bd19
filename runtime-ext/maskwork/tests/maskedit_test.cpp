// The masked-entry classes need the runtime's window system: loaded without
// it, the library registers nothing and says so.
#include <gtest/gtest.h>

#include "runtime-ext/maskwork/maskwork.h"

TEST(MaskworkClasses, WithoutTheWindowSystemNothingIsRegistered) { EXPECT_EQ(MaskworkRegisterClasses(), 0); }
