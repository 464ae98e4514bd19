// The engine's four manual-reset events (stop, run, update views, job),
// sharing one condition variable so the paused wait can wait for any.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dbg {
enum EngineSignal : unsigned { SIG_STOP = 1, SIG_RUN = 2, SIG_UPDATE = 4, SIG_JOB = 8 };

class EngineSignals {
 public:
  explicit EngineSignals(unsigned initiallySet) : set_(initiallySet) {}
  void Set(unsigned which) {
    std::lock_guard<std::mutex> g(m_);
    set_ |= which;
    cv_.notify_all();
  }
  void Reset(unsigned which) {
    std::lock_guard<std::mutex> g(m_);
    set_ &= ~which;
  }
  bool IsSet(unsigned which) {
    std::lock_guard<std::mutex> g(m_);
    return (set_ & which) != 0;
  }
  // Waits until one of `which` is set; the set ones among them.
  unsigned WaitAny(unsigned which) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return (set_ & which) != 0; });
    return set_ & which;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  unsigned set_;
};
}  // namespace dbg
