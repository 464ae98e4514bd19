// The wall time and the sleeps of the driver, kept apart from the ODBC headers (whose
// Windows type names clash with the platform's).
#pragma once
#include <cstdint>

// Seconds since 1970: the platform clock's manual time when a test has set
// one (its milliseconds / 1000), else the system's time.
uint32_t drvSecondsNow();
// Suspends the driver for `ms` milliseconds (manual time: advances it).
void drvSleep(uint32_t ms);
// Called after every drvSleep; tests use it to act while the driver waits.
// Null by default.
extern void (*drvSleepHook)(uint32_t ms);
