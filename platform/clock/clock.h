// The platform's one millisecond clock. GetTickCount, Sleep and every time-out
// of the platform layers read it. It runs on the system's monotonic clock
// unless a test switches it to manual: then it stands still, moves only when
// the test advances it or a Sleep passes, and waits that would block give up
// at once as if their time-out had passed.
//
// Beside it, the wall clock: the time of day in seconds since 1970-01-01
// UTC, for what is due at a time of day or date. It reads the system's time
// unless a test holds it: in its own process with platWallClockSetManual, in
// a process it starts with the setting VX_WALL_CLOCK_FILE (tests only), a
// file whose first line is the time in seconds, read anew at each call.
#pragma once
#include <cstdint>

#include "platform/wintypes/wintypes.h"

// Milliseconds on the clock (manual or real).
uint64_t platClockNow();
bool platClockIsManual();
// Switches to manual time starting at `startMs`, or back to real time.
void platClockSetManual(bool manual, uint64_t startMs = 0);
void platClockAdvance(uint64_t ms);

// A deadline `timeoutMs` from now (INFINITE: none), and what is left of it:
// INFINITE for none, 0 once passed.
uint64_t platClockDeadline(DWORD timeoutMs);
DWORD platClockRemaining(uint64_t deadline);

DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Suspends the thread for `ms` milliseconds (advances manual time instead).
void Sleep(DWORD ms);

// Seconds since 1970-01-01 UTC: the system's time, the manual time, or the
// time in the file of VX_WALL_CLOCK_FILE (the system's time when that file
// cannot be read or holds no number).
int64_t platWallClockNow();
bool platWallClockIsManual();
// Holds the wall clock at `startSeconds`, or lets it run again.
void platWallClockSetManual(bool manual, int64_t startSeconds = 0);
void platWallClockAdvance(int64_t seconds);
