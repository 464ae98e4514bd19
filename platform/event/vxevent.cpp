// The named event: word 0 of its block is 1 while set; waiters sleep on it
// with a shared futex.
#include "platform/event/vxevent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {
// Keeps a manual-reset event in one word that several processes can map. A set stores the word and
// wakes the sleepers; a wait checks the word, sleeps and checks again until it is set or the
// deadline has passed. Without a mapped view, set and reset do nothing and a wait fails at once.
enum : uint32_t { EVENT_BLOCK_SIZE = PLAT_EVENT_BLOCK_SIZE, EVENT_CLEAR = 0, EVENT_SET = 1 };

std::atomic<uint32_t>* word(const PLAT_EVENT_T* event) {
  return static_cast<std::atomic<uint32_t>*>(event->shm.view);
}

int64_t nowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
}  // namespace

int platEventOpen(const char* name, PLAT_EVENT_T* event) { return platShmOpen(name, EVENT_BLOCK_SIZE, &event->shm); }

void platEventClose(PLAT_EVENT_T* event) { platShmClose(&event->shm); }

void platEventSet(PLAT_EVENT_T* event) {
  if (!event->shm.view) return;
  // The store comes before the wake, or a woken waiter could read the old value and sleep again.
  word(event)->store(EVENT_SET);
  syscall(SYS_futex, event->shm.view, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

void platEventReset(PLAT_EVENT_T* event) {
  if (event->shm.view) word(event)->store(EVENT_CLEAR);
}

bool platEventIsSet(const PLAT_EVENT_T* event) { return event->shm.view && word(event)->load() == EVENT_SET; }

bool platEventWait(PLAT_EVENT_T* event, int32_t timeoutMs) {
  if (!event->shm.view) return false;
  int64_t deadline = timeoutMs < 0 ? 0 : nowMs() + timeoutMs;
  while (word(event)->load() != EVENT_SET) {
    timespec rest{};
    timespec* limit = nullptr;
    if (timeoutMs >= 0) {
      int64_t left = deadline - nowMs();
      if (left <= 0) return false;
      rest.tv_sec = time_t(left / 1000);
      rest.tv_nsec = long(left % 1000) * 1000000;
      limit = &rest;
    }
    // The kernel sleeps only if the word is still EVENT_CLEAR, so a set since the load is not
    // missed; early wakes just go round the loop.
    syscall(SYS_futex, event->shm.view, FUTEX_WAIT, EVENT_CLEAR, limit, nullptr, 0);
  }
  return true;
}
