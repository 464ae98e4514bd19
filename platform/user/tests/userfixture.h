// A spying window class and a clean window system for each test.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/msgsink/msgsink.h"
#include "platform/user/userinput.h"
#include "platform/user/winuser.h"

struct SPY_T {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Every message any spy window gets, in order; a test may answer some itself.
struct SPY_LOG_T {
  std::mutex lock;
  std::vector<SPY_T> log;
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> answer;
};
SPY_LOG_T& spy();
LRESULT CALLBACK_spyProc(HWND h, UINT m, WPARAM wp, LPARAM lp);

// The messages of the log (of one window, or all) among `interesting`.
std::vector<UINT> spyMessages(HWND h, const std::vector<UINT>& interesting);
std::vector<SPY_T> spyOf(UINT message);

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A window of the spy class.
  HWND make(DWORD style, HWND parent = 0, int x = 0, int y = 0, int cx = 200, int cy = 100, DWORD id = 0,
            DWORD exStyle = 0);
  static constexpr HINSTANCE INST = 0x1234;
  static constexpr const char* SPY = "UserSpy";
  static constexpr const char* SPYDBL = "UserSpyDbl";
};
