/*
 * Gives control tests a visible parent whose procedure records commands, scrolls, owner drawing
 * and colour requests in notes_. Controls are created as its children and painted at once. Mouse
 * helpers turn client points into screen points, queue the input and pump it, so the notes can be
 * read as soon as they return.
 */
#include "platform/user/controls/tests/ctlfixture.h"

void CtlTest::SetUp() {
  GdiTest::SetUp();
  notes_.clear();
  // Installed before the parent is made, so the recorder is already in place for the parent's
  // first messages.
  proc = [this](HWND, UINT m, WPARAM wp, LPARAM lp, LRESULT*) {
    if (m == WM_COMMAND || m == WM_HSCROLL || m == WM_VSCROLL || m == WM_DRAWITEM || m == WM_CTLCOLORBTN ||
        m == WM_CTLCOLORSTATIC || m == WM_CTLCOLOREDIT)
      notes_.push_back(NOTE_T{m, wp, lp});
    return false;
  };
  parent_ = make(WS_POPUP | WS_VISIBLE, 0, 10, 10, 320, 240);
  ASSERT_NE(parent_, 0u);
  platUserPump();
}

HWND CtlTest::ctl(const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy, int id) {
  HWND h = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent_, HMENU(id), 0x1234,
                           nullptr);
  EXPECT_NE(h, 0u) << cls;
  UpdateWindow(parent_);
  platUserPump();
  return h;
}

std::vector<WORD> CtlTest::codes(HWND from) const {
  std::vector<WORD> out;
  for (const NOTE_T& n : notes_)
    if (n.message == WM_COMMAND && HWND(n.lParam) == from) out.push_back(HIWORD(n.wParam));
  return out;
}

void CtlTest::press(HWND h, int x, int y) {
  POINT p{x, y};
  ClientToScreen(h, &p);
  platUserMouse(p.x, p.y, VK_LBUTTON, true);
  platUserPump();
}

void CtlTest::release(HWND h, int x, int y) {
  POINT p{x, y};
  ClientToScreen(h, &p);
  // The move comes before the button goes up, so a drag is tracked to the point where it is let
  // go.
  platUserMouse(p.x, p.y, 0, false);
  platUserMouse(p.x, p.y, VK_LBUTTON, false);
  platUserPump();
}

std::string CtlTest::text(HWND h) {
  int n = GetWindowTextLengthA(h);
  // One extra byte takes the terminator that GetWindowTextA writes; it is cut off again
  // afterwards.
  std::string s(size_t(n) + 1, '\0');
  GetWindowTextA(h, s.data(), n + 1);
  s.resize(size_t(n));
  return s;
}

std::string CtlTest::golden(const char* name) const { return std::string(VX_CTL_GOLDEN_DIR) + "/" + name; }
