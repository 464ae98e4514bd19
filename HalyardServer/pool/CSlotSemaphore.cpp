/*
 * Passes returned units straight to the oldest queued waiters under one lock, counting only what
 * is left over.
 */
#include "HalyardServer/pool/CSlotSemaphore.h"

#include <algorithm>

CSlotSemaphore::CSlotSemaphore(int64_t initialCount) : count_(std::clamp<int64_t>(initialCount, 0, MAX_COUNT)) {}

void CSlotSemaphore::Acquire() {
  std::unique_lock<std::mutex> hold(lock_);
  if (count_ > 0) {
    count_--;
    return;
  }
  // Lives on this thread's stack; Release unqueues it before the wait can end, so no dangling
  // pointer stays queued.
  Waiter me;
  waiters_.push_back(&me);
  granted_.wait(hold, [&] { return me.granted; });
}

bool CSlotSemaphore::TryAcquire() {
  std::lock_guard<std::mutex> hold(lock_);
  if (count_ <= 0) return false;
  count_--;
  return true;
}

void CSlotSemaphore::Release(int64_t count) {
  if (count <= 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  bool woke = false;
  while (count > 0 && !waiters_.empty()) {
    waiters_.front()->granted = true;
    waiters_.pop_front();
    count--;
    woke = true;
  }
  count_ = std::min<int64_t>(count_ + count, MAX_COUNT);
  // The waiters share granted_, so notify_one could wake one whose flag is unset and leave the
  // granted one asleep.
  if (woke) granted_.notify_all();
}

int64_t CSlotSemaphore::FreeCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

size_t CSlotSemaphore::WaiterCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return waiters_.size();
}
