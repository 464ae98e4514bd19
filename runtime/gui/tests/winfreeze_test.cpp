/*
 * Checks how modal levels freeze and thaw runtime windows, and how the windows owned by a main
 * window are disabled and given back. The freeze tests pass winSetModalLevel a positive level to
 * begin it and the negated level to end it, then tell frozen from live by the binding record, the
 * object lookup and the hit test. The owned-window tests call winDisableOwnedWindows with 0 to
 * disable and 1 to give back, and read IsWindowEnabled. Both kinds of call nest and are undone
 * innermost first.
 */
#include "platform/gdi/wingdi.h"
#include "platform/user/usersyscmd.h"
#include "runtime/gui/winfreeze.h"
#include "window_fixture.h"

namespace {
class Freezing : public WindowLayer {
 protected:
  // Ends a level that is still set before the base class tears down; with level 2 over level 1 the
  // loop passes -2, then -1.
  void TearDown() override {
    while (winModalLevel()) winSetModalLevel(-winModalLevel());
    WindowLayer::TearDown();
  }
  // The 40 by 40 square at the client origin covers the point (5, 5) that pixel reads back.
  static void fill(HWND w, COLORREF colour) {
    HDC dc = GetDC(w);
    RECT r{0, 0, 40, 40};
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(w, dc);
  }
  static COLORREF pixel(HWND w) {
    HDC dc = GetDC(w);
    COLORREF c = GetPixel(dc, 5, 5);
    ReleaseDC(w, dc);
    return c;
  }
  int32_t ncActivates(HWND w, WPARAM active) const {
    int32_t n = 0;
    for (const BASE_CALL_T& b : winRecord().base) n += b.window == w && b.message == WM_NCACTIVATE && b.wParam == active;
    return n;
  }
  // The recorded level matters as much as the frozen state, because it decides which negative
  // level thaws the window.
  static bool frozenAt(HWND w, int32_t level) {
    WINDOW_BINDING_T* r = winBindingRecord(w);
    return winIsFrozen(w) && r && r->modalLevel == level && !winObjectFromWindow(w) &&
           SendMessageA(w, WM_NCHITTEST, 0, 0) == HTERROR;
  }
  // A thawed window keeps its binding record; the level in it goes back to 0 and the object can be
  // found again.
  static bool live(HWND w, OBJECT_T* o) {
    WINDOW_BINDING_T* r = winBindingRecord(w);
    return !winIsFrozen(w) && r && r->modalLevel == 0 && winObjectFromWindow(w) == o;
  }
};

TEST_F(Freezing, ALevelFreezesEveryRuntimeWindowWithItsChildrenAndPaintsTheSnapshot) {
  OBJECT_T* top = object();
  HWND w = window(top);
  OBJECT_T* inner = object(top);
  HWND child = window(inner, "VxTestTop", w);
  // The red must be drawn before the level begins, so that the snapshot holds it and the later
  // blue does not.
  fill(w, RGB(200, 0, 0));
  winSetModalLevel(1);
  EXPECT_EQ(winModalLevel(), 1);
  EXPECT_TRUE(frozenAt(w, 1));
  EXPECT_TRUE(frozenAt(child, 1));
  EXPECT_GE(ncActivates(w, FALSE), 1);
  // Whatever draws over it, a repaint shows the pixels of before.
  fill(w, RGB(0, 0, 200));
  InvalidateRect(w, nullptr, TRUE);
  // Forces the WM_PAINT now, without a message pump, so the pixel is read after the repaint.
  UpdateWindow(w);
  EXPECT_EQ(pixel(w), RGB(200, 0, 0));
  int32_t paints = baseCalls(WM_PAINT);
  winSetModalLevel(-1);
  EXPECT_EQ(winModalLevel(), 0);
  EXPECT_TRUE(live(w, top));
  EXPECT_TRUE(live(child, inner));
  // Thawed windows are repainted at once, nothing is left to paint.
  EXPECT_GT(baseCalls(WM_PAINT), paints);
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
  EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
}

TEST_F(Freezing, EndingALevelThawsOnlyTheWindowsItFroze) {
  OBJECT_T* first = object();
  HWND outer = window(first);
  winSetModalLevel(1);
  OBJECT_T* second = object();
  HWND middle = window(second);
  // The outer window is already frozen and keeps level 1; just the middle one takes level 2.
  winSetModalLevel(2);
  EXPECT_TRUE(frozenAt(outer, 1));
  EXPECT_TRUE(frozenAt(middle, 2));
  winSetModalLevel(-3);             // a level never frozen thaws nothing
  EXPECT_TRUE(frozenAt(outer, 1));
  EXPECT_TRUE(frozenAt(middle, 2));
  EXPECT_EQ(winModalLevel(), 2);
  winSetModalLevel(-2);
  EXPECT_TRUE(live(middle, second));
  EXPECT_TRUE(frozenAt(outer, 1));
  EXPECT_EQ(winModalLevel(), 1);
  winSetModalLevel(-1);
  EXPECT_TRUE(live(outer, first));
}

TEST_F(Freezing, AHiddenWindowIsFrozenWithoutBeingDrawnInactive) {
  OBJECT_T* o = object();
  // The style leaves out WS_VISIBLE, which is what keeps this window hidden.
  HWND w = window(o, "VxTestTop", 0, WS_OVERLAPPEDWINDOW);
  winSetModalLevel(1);
  EXPECT_TRUE(winBindingRecord(w) && winBindingRecord(w)->modalLevel == 1);
  EXPECT_EQ(ncActivates(w, FALSE), 0);
  winSetModalLevel(-1);
  EXPECT_TRUE(live(w, o));
}

TEST_F(Freezing, DisablingAMainWindowDisablesItsEnabledOwnedRuntimeWindowsAndEnablingGivesThemBack) {
  const DWORD popup = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  HWND main = window(object());
  HWND owned = window(object(), "VxTestTop", main, popup);
  HWND wasOff = window(object(), "VxTestTop", main, popup);
  HWND other = window(object());
  HWND foreignOwned = window(nullptr, "VxForeign", main, popup);
  // Disabled before the main window's call, so it is not among the windows that call turns off and
  // the enabling must leave it off.
  EnableWindow(wasOff, FALSE);
  winDisableOwnedWindows(0, main);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_FALSE(IsWindowEnabled(owned));
  EXPECT_TRUE(IsWindowEnabled(other));
  EXPECT_TRUE(IsWindowEnabled(foreignOwned));
  // A nested disabling of the other window, then both undone innermost first.
  HWND ownedByOther = window(object(), "VxTestTop", other, popup);
  winDisableOwnedWindows(0, other);
  EXPECT_FALSE(IsWindowEnabled(ownedByOther));
  winDisableOwnedWindows(1, other);
  EXPECT_TRUE(IsWindowEnabled(ownedByOther));
  EXPECT_FALSE(IsWindowEnabled(owned));
  winDisableOwnedWindows(1, main);
  EXPECT_TRUE(IsWindowEnabled(owned));
  EXPECT_FALSE(IsWindowEnabled(wasOff));
  winDisableOwnedWindows(1, main);  // nothing left to give back
  EXPECT_FALSE(IsWindowEnabled(wasOff));
}
// An owned window whose enabling change disables its own owned windows
// in turn: the inner call finds the guard set and does nothing, so the
// matching enabling gives back exactly the windows of the outer call.
LRESULT reentrantProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // WM_ENABLE carries 0 in wParam when a window is disabled and 1 when it is enabled, the same
  // values winDisableOwnedWindows takes.
  if (m == WM_ENABLE) winDisableOwnedWindows(int32_t(wp), w);
  return testTopProc(w, m, wp, lp);
}

TEST_F(Freezing, ADisablingDuringADisablingDoesNothing) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = reentrantProc;
  wc.cbWndExtra = WIN_WINDOW_EXTRA;
  wc.hInstance = winClassInstance();
  wc.lpszClassName = "VxReentrantOwned";
  ASSERT_NE(RegisterClassA(&wc), 0);
  const DWORD popup = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  HWND main = window(object());
  HWND owned = window(object(), "VxReentrantOwned", main, popup);
  // A chain of owners: main owns this one's owner, so a nested call that did run would disable it.
  HWND ownedByOwned = window(object(), "VxTestTop", owned, popup);
  winDisableOwnedWindows(0, main);
  EXPECT_FALSE(IsWindowEnabled(owned));
  EXPECT_TRUE(IsWindowEnabled(ownedByOwned));
  winDisableOwnedWindows(1, main);
  EXPECT_TRUE(IsWindowEnabled(owned));
  EXPECT_TRUE(IsWindowEnabled(ownedByOwned));
}
}  // namespace
