// The millisecond clock.
#include "platform/clock/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
// The largest 64-bit value stands for a deadline that never comes.
constexpr uint64_t NO_DEADLINE = ~uint64_t(0);

std::atomic<bool> manualMode{false};
std::atomic<uint64_t> manualNow{0};
std::atomic<bool> wallManual{false};
std::atomic<int64_t> wallNow{0};

uint64_t realNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}
}  // namespace

uint64_t platClockNow() { return manualMode ? manualNow.load() : realNow(); }

bool platClockIsManual() { return manualMode; }

void platClockSetManual(bool manual, uint64_t startMs) {
  // The time is stored before the flag, so a thread that sees manual mode switched on does not
  // read the earlier manual time.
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
  // The cap keeps a finite wait from reading as INFINITE, which the caller would take as no
  // time-out at all.
  return left >= INFINITE ? INFINITE - 1 : DWORD(left);
}

// Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return DWORD(platClockNow()); }

ULONGLONG GetTickCount64() { return platClockNow(); }

void Sleep(DWORD ms) {
  if (manualMode) {
    // An endless sleep in manual time returns at once and leaves the clock where it is.
    if (ms != INFINITE) platClockAdvance(ms);
    return;
  }
  // Never left when `ms` is INFINITE: the thread sleeps an hour at a time.
  while (ms == INFINITE) {
    timespec t{3600, 0};
    nanosleep(&t, nullptr);
  }
  // 1500 ms becomes 1 second and 500000000 nanoseconds.
  timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000};
  // A signal cuts nanosleep short and leaves the unslept rest in `t`, so the retry sleeps only
  // that.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

namespace {
// The time a test's file holds: its first line, a decimal number of seconds.
bool fileWallClock(int64_t* out) {
  const char* path = std::getenv("VX_WALL_CLOCK_FILE");
  if (!path || !*path) return false;
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[32] = {};
  bool ok = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!ok) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(line, &end, 10);
  // Only a line end may follow the digits: "86400" passes, "12 o'clock" does not. A number beyond
  // 64 bits sets ERANGE.
  if (end == line || errno == ERANGE || (*end && *end != '\n' && *end != '\r')) return false;
  *out = v;
  return true;
}
}  // namespace

int64_t platWallClockNow() {
  // Manual time wins over the file, and the file over the system's clock.
  if (wallManual) return wallNow.load();
  int64_t fromFile;
  if (fileWallClock(&fromFile)) return fromFile;
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec);
}

bool platWallClockIsManual() { return wallManual; }

void platWallClockSetManual(bool manual, int64_t startSeconds) {
  wallNow = startSeconds;
  wallManual = manual;
}

void platWallClockAdvance(int64_t seconds) { wallNow += seconds; }
