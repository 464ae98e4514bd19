// The millisecond clock.
#include "platform/clock/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace {
constexpr uint64_t NO_DEADLINE = ~uint64_t(0);

std::atomic<bool> manualMode{false};
std::atomic<uint64_t> manualNow{0};

uint64_t realNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}
}  // namespace

uint64_t platClockNow() { return manualMode ? manualNow.load() : realNow(); }

bool platClockIsManual() { return manualMode; }

void platClockSetManual(bool manual, uint64_t startMs) {
  manualNow = startMs;
  manualMode = manual;
}

void platClockAdvance(uint64_t ms) { manualNow += ms; }

uint64_t platClockDeadline(DWORD timeoutMs) {
  return timeoutMs == INFINITE ? NO_DEADLINE : platClockNow() + timeoutMs;
}

DWORD platClockRemaining(uint64_t deadline) {
  if (deadline == NO_DEADLINE) return INFINITE;
  uint64_t now = platClockNow();
  if (now >= deadline) return 0;
  uint64_t left = deadline - now;
  return left >= INFINITE ? INFINITE - 1 : DWORD(left);
}

DWORD GetTickCount() { return DWORD(platClockNow()); }

ULONGLONG GetTickCount64() { return platClockNow(); }

void Sleep(DWORD ms) {
  if (manualMode) {
    if (ms != INFINITE) platClockAdvance(ms);
    return;
  }
  while (ms == INFINITE) {
    timespec t{3600, 0};
    nanosleep(&t, nullptr);
  }
  timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}
