#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/version/winversion.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
TEST(Clock, ManualTimeMovesOnlyWhenTold) {
  platClockSetManual(true, 1000);
  EXPECT_EQ(GetTickCount(), 1000u);
  Sleep(250);
  EXPECT_EQ(GetTickCount(), 1250u);
  uint64_t deadline = platClockDeadline(100);
  EXPECT_EQ(platClockRemaining(deadline), 100u);
  platClockAdvance(60);
  EXPECT_EQ(platClockRemaining(deadline), 40u);
  platClockAdvance(60);
  EXPECT_EQ(platClockRemaining(deadline), 0u);
  EXPECT_EQ(platClockRemaining(platClockDeadline(INFINITE)), INFINITE);
  platClockSetManual(false);
  EXPECT_FALSE(platClockIsManual());
}

TEST(Clock, RealSleepPasses) {
  uint64_t start = GetTickCount64();
  Sleep(30);
  EXPECT_GE(GetTickCount64() - start, 29u);
}

TEST(Version, NtFiveOne) {
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 5u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  OSVERSIONINFOA small{};
  small.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&small));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetVersion() & 0xFFFF, 0x0105u);
}
}  // namespace
