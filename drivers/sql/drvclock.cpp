// The driver's wall time through the platform clock.
#include "drvclock.h"

#include <ctime>

#include "platform/clock/clock.h"

uint32_t drvSecondsNow() {
  if (platClockIsManual()) return static_cast<uint32_t>(platClockNow() / 1000);
  return static_cast<uint32_t>(std::time(nullptr));
}

void (*drvSleepHook)(uint32_t ms) = nullptr;

void drvSleep(uint32_t ms) {
  Sleep(ms);
  if (drvSleepHook) drvSleepHook(ms);
}
