// The server process's lock count and the idle shutdown of a local server:
// the monitor posts the quit message to the server's thread once the count
// has stayed 0 for the idle time-out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/com/local/comlocal.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"

namespace {
struct IDLE_T {
  std::mutex lock;
  std::condition_variable changed;
  uint32_t locks = 0;
  // Lets the monitor notice a count that went 0, 1, 0 during its wait: `seen` 4 against 6 now
  // restarts the full time-out, though `locks` reads 0 both times.
  uint64_t generation = 0;   // every change of the count
  bool stop = false;
  std::thread monitor;
};
IDLE_T& idle() {
  static IDLE_T s;
  return s;
}
std::atomic<void (*)()> idleHook{nullptr};

void monitor(DWORD thread, DWORD idleMs) {
  IDLE_T& s = idle();
  std::unique_lock<std::mutex> hold(s.lock);
  while (!s.stop) {
    if (s.locks > 0) {
      s.changed.wait(hold);
      continue;
    }
    uint64_t seen = s.generation;
    if (s.changed.wait_for(hold, std::chrono::milliseconds(idleMs), [&] { return s.stop || s.generation != seen; }))
      continue;
    hold.unlock();
    PostThreadMessageA(thread, WM_QUIT, 0, 0);
    return;
  }
}
}  // namespace

uint32_t CoAddRefServerProcess() {
  IDLE_T& s = idle();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.generation;
  s.changed.notify_all();
  return ++s.locks;
}

uint32_t CoReleaseServerProcess() {
  IDLE_T& s = idle();
  uint32_t left;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // A release too many leaves the count at 0 instead of wrapping, yet still restarts the idle
    // time-out and runs the hook.
    if (s.locks > 0) --s.locks;
    left = s.locks;
    ++s.generation;
    s.changed.notify_all();
  }
  // The hook runs after the lock is dropped, so it may itself call these functions; the mutex is
  // not recursive.
  if (left == 0)
    if (auto hook = idleHook.load()) hook();
  return left;
}

void comLocalSetIdleHook(void (*hook)()) { idleHook = hook; }

bool comLocalStartIdleMonitor(DWORD thread, DWORD idleMs) {
  IDLE_T& s = idle();
  std::lock_guard<std::mutex> hold(s.lock);
  // A monitor that has already posted its quit message stays joinable, so a new one starts only
  // after comLocalStopIdleMonitor.
  if (s.monitor.joinable()) return false;
  s.stop = false;
  s.monitor = std::thread(monitor, thread, idleMs);
  return true;
}

void comLocalStopIdleMonitor() {
  IDLE_T& s = idle();
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.stop = true;
    s.changed.notify_all();
    // Taken out under the lock but joined after it: the monitor needs the lock to see `stop`, so
    // joining while holding it would deadlock.
    t.swap(s.monitor);
  }
  if (t.joinable()) t.join();
}
