// The platform's one millisecond clock. GetTickCount, Sleep and every time-out
// of the platform layers read it. It runs on the system's monotonic clock
// unless a test switches it to manual: then it stands still, moves only when
// the test advances it or a Sleep passes, and waits that would block give up
// at once as if their time-out had passed.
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
