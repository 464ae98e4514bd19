// Painting windows: update areas, erasing, clipping of children and
// siblings, the frame, the screen overlay and the golden picture.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/gdi/tests/gdifixture.h"

namespace {
// VX_UPDATE_GOLDEN=1 writes the pictures anew (look at them before committing).
std::string golden(const char* name) { return std::string(VX_GDI_GOLDEN_DIR) + "/" + name; }
}  // namespace

// Clearing the log between steps is what ties the counted messages to a single InvalidateRect and
// UpdateWindow pair.
TEST_F(GdiTest, UpdateWindowErasesThenPaintsTheInvalidRectangleOnce) {
  HWND h = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 10, 10, 200, 150);
  UpdateWindow(h);
  // Creating and showing the window leaves paint work behind; it is done here so that nothing old
  // is counted after log.clear().
  platUserPump();
  RECT painted{};
  int paints = 0;
  proc = [&](HWND w, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    BeginPaint(w, &ps);
    painted = ps.rcPaint;
    paints++;
    EndPaint(w, &ps);
    *r = 0;
    return true;
  };
  log.clear();
  // The rectangle lies well inside the client area of the 200 by 150 window, so rcPaint has to
  // equal it without any clipping.
  RECT bad{20, 30, 60, 50};
  InvalidateRect(h, &bad, TRUE);
  UpdateWindow(h);
  std::vector<UINT> drawing;
  // WM_NCPAINT is let through the filter on purpose: if the frame were painted again for a client
  // rectangle, the comparison below would fail.
  for (UINT m : log)
    if (m == WM_ERASEBKGND || m == WM_PAINT || m == WM_NCPAINT) drawing.push_back(m);
  EXPECT_EQ(drawing, (std::vector<UINT>{WM_ERASEBKGND, WM_PAINT}));
  EXPECT_EQ(paints, 1);
  EXPECT_TRUE(EqualRect(&painted, &bad));
  // BeginPaint has made the rectangle valid, so this time the whole unfiltered log has to stay
  // empty.
  log.clear();
  UpdateWindow(h);
  EXPECT_TRUE(log.empty()) << "a second update has nothing to paint";
  // Without erasing: WM_PAINT alone, and BeginPaint erases nothing.
  InvalidateRect(h, &bad, FALSE);
  UpdateWindow(h);
  EXPECT_EQ(log, std::vector<UINT>{WM_PAINT});
}

TEST_F(GdiTest, ClipChildrenKeepsTheParentOffItsChild) {
  // The same drawing runs with and without WS_CLIPCHILDREN; the pixel under the child is the one
  // expected to change.
  for (bool clip : {true, false}) {
    // A popup without caption or border has its client area at the window's corner, so the child
    // covers 10 to 29 both ways in the parent.
    HWND parent = make(WS_POPUP | WS_VISIBLE | (clip ? WS_CLIPCHILDREN : 0), 0, 0, 0, 100, 100);
    HWND child = make(WS_CHILD | WS_VISIBLE, parent, 10, 10, 20, 20);
    ASSERT_NE(child, 0u);
    platUserPump();
    HDC dc = GetDC(parent);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, red);
    ReleaseDC(parent, dc);
    DeleteObject(red);
    EXPECT_EQ(shot(parent, 5, 5), RGB(255, 0, 0));
    // Pixel 15,15 belongs to the child: with clipping it must not be red, without clipping it must
    // be, hence the comparison with !clip.
    EXPECT_EQ(shot(parent, 15, 15) == RGB(255, 0, 0), !clip) << (clip ? "clipped" : "drawn over");
    // The child draws only inside itself.
    HDC cd = GetDC(child);
    // This reaches past the child's 20 by 20 area on all four sides. In the parent's coordinates
    // the child ends before 30, so 29,29 turns black while 31,31 keeps the parent's red.
    RECT big{-10, -10, 50, 50};
    FillRect(cd, &big, HBRUSH(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(child, cd);
    EXPECT_EQ(shot(parent, 29, 29), RGB(0, 0, 0));
    EXPECT_EQ(shot(parent, 31, 31), RGB(255, 0, 0));
    // Destroying the parent takes the child with it, so the second round starts with new windows.
    DestroyWindow(parent);
  }
}

TEST_F(GdiTest, ClipSiblingsKeepsAWindowOffTheSiblingAboveIt) {
  HWND parent = make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 100, 100);
  HWND low = make(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, parent, 0, 0, 50, 50);
  HWND high = make(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, parent, 20, 20, 50, 50);
  // The order is set outright instead of resting on the order of creation. The two windows overlap
  // from 20 to 49 both ways, where the upper one has to win.
  SetWindowPos(high, HWND_TOP_VALUE, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  platUserPump();
  HDC dc = GetDC(low);
  RECT all{0, 0, 50, 50};
  FillRect(dc, &all, HBRUSH(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(low, dc);
  // 10,10 belongs to the lower window alone, while 30,30 lies in the overlap. There the test asks
  // just for "not black", as the upper window's own colour does not matter.
  EXPECT_EQ(shot(parent, 10, 10), RGB(0, 0, 0));
  EXPECT_NE(shot(parent, 30, 30), RGB(0, 0, 0)) << "under the sibling above";
}

// Window 0 stands for the screen, both for GetDC and for shot(). The rectangle covers 5 to 14, so
// 6,6 is inside it and 20,20 shows what lies below the overlay.
TEST_F(GdiTest, ScreenDcDrawsOnTheOverlay) {
  HDC dc = GetDC(0);
  RECT r{5, 5, 15, 15};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  ReleaseDC(0, dc);
  DeleteObject(red);
  EXPECT_EQ(shot(0, 6, 6), RGB(255, 0, 0));
  EXPECT_EQ(shot(0, 20, 20), GetSysColor(COLOR_DESKTOP));
  // A window comes between the desktop and the overlay.
  HWND h = make(WS_POPUP | WS_VISIBLE, 0, 0, 0, 40, 40);
  // The window covers both probed pixels. Red at 6,6 proves that the overlay stays above it, and
  // the window colour at 20,20 that the desktop is below it.
  platUserPump();
  EXPECT_EQ(shot(0, 6, 6), RGB(255, 0, 0));
  EXPECT_EQ(shot(0, 20, 20), GetSysColor(COLOR_WINDOW)) << "the class brush erased it";
  DestroyWindow(h);
  // No pump runs after DestroyWindow: the desktop has to show again at once.
  EXPECT_EQ(shot(0, 20, 20), GetSysColor(COLOR_DESKTOP));
}

TEST_F(GdiTest, WindowWithCaptionMenuAndChildMatchesItsGoldenPicture) {
  HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 1, "&File");
  AppendMenuA(menu, MF_STRING, 2, "&Edit");
  AppendMenuA(menu, MF_STRING | MF_GRAYED, 3, "&Help");
  // Made without WS_VISIBLE, so the caption, the child and the paint handler are all in place
  // before the first painting.
  HWND top = make(WS_OVERLAPPEDWINDOW, 0, 30, 20, 240, 160, menu);
  SetWindowTextA(top, "Golden");
  HWND child = make(WS_CHILD | WS_VISIBLE | WS_BORDER, top, 20, 16, 120, 60);
  // Just the child's WM_PAINT is handled here; returning false leaves the top window's messages to
  // the usual handling, which draws what surrounds the child.
  proc = [&](HWND w, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT || w != child) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT c;
    GetClientRect(w, &c);
    HBRUSH blue = CreateSolidBrush(RGB(0, 64, 160));
    FillRect(dc, &c, blue);
    // The brush was passed to FillRect and never selected into the DC, so it can be deleted at
    // once.
    DeleteObject(blue);
    SetTextColor(dc, RGB(255, 255, 0));
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, "Child", -1, &c, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    EndPaint(w, &ps);
    *r = 0;
    return true;
  };
  ShowWindow(top, SW_SHOW);
  UpdateWindow(top);
  platUserPump();
  const std::string path = golden("window.png");
  // When the picture is written anew, the comparison below reads that same file and proves little;
  // the new picture has to be judged by eye.
  if (std::getenv("VX_UPDATE_GOLDEN")) ASSERT_TRUE(platGdiSnapshot(top, path.c_str()));
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(top, path.c_str(), &differing)) << differing << " pixels differ from " << path;
  // The snapshot file is a PNG of the window's size.
  std::string out = temp("shot.png");
  ASSERT_TRUE(platGdiSnapshot(top, out.c_str()));
  std::ifstream f(out, std::ios::binary);
  // The zeroed buffer makes a missing or short file fail the comparison with the eight signature
  // bytes.
  char sig[8] = {};
  f.read(sig, 8);
  EXPECT_EQ(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0);
  // Reading back the picture just written tests the writer and the comparison against each other,
  // without the golden file.
  EXPECT_TRUE(platGdiMatchesPng(top, out.c_str(), &differing));
}

TEST_F(GdiTest, WithoutADisplayLibX11IsNeverLoaded) {
  // The last argument 0 keeps a DISPLAY that is already set. Either way one is present, so
  // VX_DISPLAY=none has to be what keeps the display away.
  setenv("DISPLAY", ":99", 0);
  ASSERT_STREQ(std::getenv("VX_DISPLAY"), "none");
  HWND h = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 100, 80);
  UpdateWindow(h);
  platUserPump();
  // The display calls run before the check, as a library loaded on first use would otherwise go
  // unnoticed.
  platGdiFlushDisplay();
  platGdiPollDisplay();
  EXPECT_FALSE(platGdiDisplayActive());
  // Linux lists the files mapped into the process here, so a library opened at run time shows up
  // as well as a linked one.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) EXPECT_EQ(line.find("libX11"), std::string::npos) << line;
}

TEST_F(GdiTest, AChildThatHidesGivesItsPlaceBackToItsParent) {
  HWND parent = make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 100, 100);
  HWND child = make(WS_CHILD | WS_VISIBLE, parent, 10, 10, 20, 20);
  proc = [&](HWND w, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT || w != child) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    FillRect(dc, &ps.rcPaint, HBRUSH(GetStockObject(BLACK_BRUSH)));
    EndPaint(w, &ps);
    *r = 0;
    return true;
  };
  platUserPump();
  EXPECT_EQ(shot(parent, 15, 15), RGB(0, 0, 0));
  // The parent clips its children, so it has never drawn at this place. Hiding the child must make
  // the area invalid in the parent, or the black would stay.
  ShowWindow(child, SW_HIDE);
  platUserPump();
  EXPECT_EQ(shot(parent, 15, 15), GetSysColor(COLOR_WINDOW));
  // The child moves while hidden and covers 50 to 69 when shown again, so 55,55 turns black only
  // if it paints at the new place.
  MoveWindow(child, 50, 50, 20, 20, TRUE);
  ShowWindow(child, SW_SHOW);
  platUserPump();
  EXPECT_EQ(shot(parent, 55, 55), RGB(0, 0, 0));
}

TEST_F(GdiTest, AChildUnderAnInvalidRectangleRepaintsAfterItsParent) {
  HWND parent = make(WS_POPUP | WS_VISIBLE, 0, 0, 0, 100, 100);
  HWND child = make(WS_CHILD | WS_VISIBLE, parent, 10, 10, 20, 20);
  // Holds the rcPaint of the child's latest WM_PAINT, in the child's own coordinates.
  RECT childPaint{};
  proc = [&](HWND w, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT || w != child) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    childPaint = ps.rcPaint;
    RECT all{0, 0, 20, 20};
    FillRect(dc, &all, HBRUSH(GetStockObject(BLACK_BRUSH)));
    EndPaint(w, &ps);
    *r = 0;
    return true;
  };
  platUserPump();
  ASSERT_EQ(shot(parent, 12, 12), RGB(0, 0, 0));
  // The parent erases over its child (no WS_CLIPCHILDREN); the child gets
  // its own part of the rectangle and draws itself again.
  RECT over{0, 0, 15, 16};
  InvalidateRect(parent, &over, TRUE);
  platUserPump();
  EXPECT_EQ(shot(parent, 12, 12), RGB(0, 0, 0));
  EXPECT_EQ(shot(parent, 5, 5), GetSysColor(COLOR_WINDOW));
  // The child starts at 10,10 in the parent, so it shares 10 to 15 across and 10 to 16 down with
  // the rectangle. Less the child's origin that is 0,0,5,6.
  RECT part{0, 0, 5, 6};
  EXPECT_TRUE(EqualRect(&childPaint, &part));
  // A rectangle beside the child leaves it alone.
  childPaint = RECT{};
  RECT beside{50, 50, 60, 60};
  InvalidateRect(parent, &beside, TRUE);
  platUserPump();
  EXPECT_TRUE(IsRectEmpty(&childPaint));
}
