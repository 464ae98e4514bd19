#include "runtime/gui/winpump.h"

#include <gtest/gtest.h>

#include "platform/user/usermsg.h"

namespace {
const HWND SOME_WINDOW = HWND(0x1234);

MSG message(UINT kind, int32_t x = 0, int32_t y = 0, HWND w = SOME_WINDOW) {
  MSG m{};
  m.hwnd = w;
  m.message = kind;
  m.pt = {x, y};
  return m;
}

TEST(IdleActivity, KindsOfMessage) {
  winResetIdleActivity();
  struct {
    MSG msg;
    int32_t activity;
  } const cases[] = {
      {message(WM_KEYDOWN), 1},
      {message(WM_LBUTTONDOWN, 3, 4), 1},
      {message(WM_KEYDOWN, 0, 0, 0), 0},   // a thread message
      {message(WM_PAINT), 0},
      {message(WM_SYSTIMER), 0},
      {message(WM_IDLE_NOTICE), 0},
      {message(WM_MOUSEMOVE, 10, 20), 1},
      {message(WM_MOUSEMOVE, 10, 20), 0},  // the same point again
      {message(WM_NCMOUSEMOVE, 10, 20), 1},  // another kind at the same point
      {message(WM_NCMOUSEMOVE, 10, 20), 0},
      {message(WM_PAINT), 0},
      {message(WM_NCMOUSEMOVE, 10, 20), 0},  // a repaint between keeps the last move
      {message(WM_NCMOUSEMOVE, 11, 20), 1},
      {message(WM_MOUSEMOVE, 11, 21), 1},
  };
  int32_t step = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(step++);
    EXPECT_EQ(winIsIdleActivity(&c.msg), c.activity);
  }
  EXPECT_EQ(winIsIdleActivity(nullptr), 0);
}
}  // namespace
