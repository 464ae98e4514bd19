// A parent window that records what its controls tell it, over the drawing
// layer's clean window system and fixed-metrics fonts.
#pragma once
#include <string>
#include <vector>

#include "platform/gdi/tests/gdifixture.h"
#include "platform/user/controls/winctl.h"

struct NOTE_T {
  UINT message;   // WM_COMMAND, WM_HSCROLL, WM_VSCROLL, WM_DRAWITEM, WM_CTLCOLOR...
  WPARAM wParam;
  LPARAM lParam;
};

class CtlTest : public GdiTest {
 protected:
  void SetUp() override;
  // A control of `cls` in the parent (client coordinates).
  HWND ctl(const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy, int id);
  // Notification codes of WM_COMMAND from the control `from`.
  std::vector<WORD> codes(HWND from) const;
  // Presses and releases the left button at client points of `h`.
  void press(HWND h, int x, int y);
  void release(HWND h, int x, int y);
  void click(HWND h, int x, int y) {
    press(h, x, y);
    release(h, x, y);
  }
  void key(UINT vk) {
    platUserKey(vk, true);
    platUserKey(vk, false);
    platUserPump();
  }
  std::string text(HWND h);
  std::string golden(const char* name) const;

  HWND parent_ = 0;
  std::vector<NOTE_T> notes_;
};
