/*
 * Runs each user test against a reset window system and records the messages its spy windows get.
 * CALLBACK_spyProc logs a message, offers it to the test's answer function and otherwise hands it
 * to DefWindowProcA; tests then read the log back by window or by message. Log and answer are
 * process-wide and share one lock. The clock is under manual control during a test and released
 * after it.
 */
#include "platform/user/tests/userfixture.h"

#include <algorithm>

SPY_LOG_T& spy() {
  static SPY_LOG_T s;
  return s;
}

LRESULT CALLBACK_spyProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  SPY_LOG_T& s = spy();
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> answer;
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.log.push_back({h, m, wp, lp});
    // Copied so that it runs with the lock free: an answer may read the log or send messages that
    // come back here, and the mutex is not recursive.
    answer = s.answer;
  }
  LRESULT r = 0;
  if (answer && answer(h, m, wp, lp, &r)) return r;
  return DefWindowProcA(h, m, wp, lp);
}

std::vector<UINT> spyMessages(HWND h, const std::vector<UINT>& interesting) {
  std::lock_guard<std::mutex> g(spy().lock);
  std::vector<UINT> out;
  for (const SPY_T& e : spy().log)
    if ((!h || e.hwnd == h) && std::find(interesting.begin(), interesting.end(), e.message) != interesting.end())
      out.push_back(e.message);
  return out;
}

std::vector<SPY_T> spyOf(UINT message) {
  std::lock_guard<std::mutex> g(spy().lock);
  std::vector<SPY_T> out;
  for (const SPY_T& e : spy().log)
    if (e.message == message) out.push_back(e);
  return out;
}

void UserTest::SetUp() {
  platClockSetManual(true, 100000);
  platMessageSetEcho(false);
  platUserReset();
  {
    std::lock_guard<std::mutex> g(spy().lock);
    spy().log.clear();
    spy().answer = nullptr;
  }
  WNDCLASSA wc{0, CALLBACK_spyProc, 0, 8, INST, 0, IDC_ARROW_ID, 0, nullptr, SPY};
  ASSERT_TRUE(RegisterClassA(&wc));
  wc.style = CS_DBLCLKS;
  wc.lpszClassName = SPYDBL;
  ASSERT_TRUE(RegisterClassA(&wc));
}

void UserTest::TearDown() {
  {
    // Dropped before the reset, as an answer may refer to locals of the test body that are gone by
    // now.
    std::lock_guard<std::mutex> g(spy().lock);
    spy().answer = nullptr;
  }
  platUserReset();
  platClockSetManual(false);
}

HWND UserTest::make(DWORD style, HWND parent, int x, int y, int cx, int cy, DWORD id, DWORD exStyle) {
  return CreateWindowExA(exStyle, SPY, "spy", style, x, y, cx, cy, parent, id, INST, nullptr);
}
