// A clean window system and screen for each test, the fixed-metrics fonts,
// a window class whose procedure a test sets, and memory DCs with bitmaps.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/userinput.h"

class GdiTest : public ::testing::Test {
 public:
  static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> proc;
  static std::vector<UINT> log;     // every message of the test class, in order

 protected:
  void SetUp() override;
  void TearDown() override;
  // A window of the test class; its messages go to `proc` first (answer
  // true to handle one), the rest to DefWindowProcA.
  HWND make(DWORD style, HWND parent, int x, int y, int cx, int cy, HMENU menu = 0, DWORD exStyle = 0);
  // A memory DC holding a new 32-bit bitmap of w x h pixels of one colour.
  HDC memDc(int w, int h, COLORREF fill);
  COLORREF px(HDC dc, int x, int y) { return GetPixel(dc, x, y); }
  // A pixel of the screen (hwnd 0) or a window's picture.
  COLORREF shot(HWND hwnd, int x, int y);
  std::string temp(const char* name);

  std::vector<HDC> dcs_;
  std::vector<HBITMAP> bitmaps_;
  std::string dir_;
};
