/*
 * Checks the millisecond clock, the wall clock and the Windows version the platform reports.
 * Manual time gives exact numbers to compare, while real time is compared with a margin. Both
 * clocks and the environment setting are shared by the whole process, so each test that changes
 * them puts them back before it ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "platform/clock/clock.h"
#include "platform/version/winversion.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
TEST(Clock, ManualTimeMovesOnlyWhenTold) {
  platClockSetManual(true, 1000);
  EXPECT_EQ(GetTickCount(), 1000u);
  // Manual time makes this return at once and adds the 250 ms to the clock.
  Sleep(250);
  EXPECT_EQ(GetTickCount(), 1250u);
  uint64_t deadline = platClockDeadline(100);
  EXPECT_EQ(platClockRemaining(deadline), 100u);
  platClockAdvance(60);
  // The deadline is 1250 + 100 = 1350 and the clock stands at 1310, so 40 is left.
  EXPECT_EQ(platClockRemaining(deadline), 40u);
  platClockAdvance(60);
  // At 1370 the deadline has passed, and the answer stays 0 instead of wrapping below it.
  EXPECT_EQ(platClockRemaining(deadline), 0u);
  EXPECT_EQ(platClockRemaining(platClockDeadline(INFINITE)), INFINITE);
  platClockSetManual(false);
  EXPECT_FALSE(platClockIsManual());
}

TEST(Clock, RealSleepPasses) {
  uint64_t start = GetTickCount64();
  Sleep(30);
  // Leaves one millisecond of slack below the 30 asked for.
  EXPECT_GE(GetTickCount64() - start, 29u);
}

TEST(WallClock, ManualTimeStandsStillUntilAdvanced) {
  int64_t real = platWallClockNow();
  // The two readings may fall on either side of a second's change, so a difference of 1 is
  // accepted.
  EXPECT_LE(std::abs(real - int64_t(std::time(nullptr))), 1);
  platWallClockSetManual(true, 1767239980);
  EXPECT_TRUE(platWallClockIsManual());
  EXPECT_EQ(platWallClockNow(), 1767239980);
  platWallClockAdvance(25);
  EXPECT_EQ(platWallClockNow(), 1767240005);
  platWallClockSetManual(false);
  EXPECT_FALSE(platWallClockIsManual());
  EXPECT_LE(std::abs(platWallClockNow() - int64_t(std::time(nullptr))), 1);
}

TEST(WallClock, ATestsFileHoldsTheTimeOfAnotherProcess) {
  char tmpl[] = "/tmp/wallclock-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  // Only the file's name is needed; each case below writes it anew.
  close(fd);
  setenv("VX_WALL_CLOCK_FILE", tmpl, 1);
  struct Case {
    const char* content;
    std::optional<int64_t> expected;   // none: the system's time
  } cases[] = {
      {"1767239980\n", 1767239980}, {"86400", 86400}, {"-5\n", -5},  {"", {}},
      {"soon\n", {}},               {"12 o'clock\n", {}}, {"99999999999999999999\n", {}},
  };
  // An empty file, a word, text after the number and a number too large for 64 bits all fall back
  // to the system's time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the clock reads it.
    std::ofstream(tmpl, std::ios::trunc) << c.content;
    if (c.expected) EXPECT_EQ(platWallClockNow(), *c.expected);
    else EXPECT_LE(std::abs(platWallClockNow() - int64_t(std::time(nullptr))), 1);
  }
  // The manual time of the process itself comes first.
  platWallClockSetManual(true, 42);
  EXPECT_EQ(platWallClockNow(), 42);
  platWallClockSetManual(false);
  // The setting still names the path, so the next reading meets a file that cannot be opened.
  unlink(tmpl);
  EXPECT_LE(std::abs(platWallClockNow() - int64_t(std::time(nullptr))), 1);   // a missing file
  unsetenv("VX_WALL_CLOCK_FILE");
}

TEST(Version, NtFiveOne) {
  OSVERSIONINFOEXA ex{};
  // The size field tells the call that the larger structure was passed, although the pointer type
  // is the smaller one's.
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 5u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  OSVERSIONINFOA small{};
  // Smaller than either version structure, so the call must refuse it.
  small.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&small));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The low byte holds the major version 5 and the next byte the minor version 1.
  EXPECT_EQ(GetVersion() & 0xFFFF, 0x0105u);
}
}  // namespace
