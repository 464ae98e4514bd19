// A counting semaphore whose waiters are served in the order they came: a
// unit that is given back goes straight to the longest waiter, so a free
// unit never stands beside a waiter and a later Acquire or TryAcquire can
// never take it first. The count is bounded by 2147483647, as the system's
// semaphores are.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class CSlotSemaphore {
 public:
  enum : int64_t { MAX_COUNT = 2147483647 };

  explicit CSlotSemaphore(int64_t initialCount);
  CSlotSemaphore(const CSlotSemaphore&) = delete;
  CSlotSemaphore& operator=(const CSlotSemaphore&) = delete;

  // Takes one unit, waiting without a time limit.
  void Acquire();
  // Takes one unit when one is free; never waits.
  bool TryAcquire();
  // Gives back `count` units, first to the waiters in their order; the free
  // count stops at MAX_COUNT.
  void Release(int64_t count = 1);

  int64_t FreeCount() const;
  size_t WaiterCount() const;

 private:
  struct Waiter {
    bool granted = false;
  };
  mutable std::mutex lock_;
  std::condition_variable granted_;
  int64_t count_;
  std::deque<Waiter*> waiters_;
};
