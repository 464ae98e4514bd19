// The X11 display against a private Xvfb server: the window shows what the
// headless screen holds, and a click in it arrives at the window under it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/clock/clock.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/userinput.h"
#include "tests/support/xvfb.h"

namespace {
std::vector<UINT> messages;
std::vector<LPARAM> clicks;
// Paints a fixed picture, so that the comparison has known content, and records the raw LPARAM of
// each left click before handing the message on to the default procedure.
LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_LBUTTONDOWN) clicks.push_back(lp);
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c;
    GetClientRect(h, &c);
    HBRUSH b = CreateSolidBrush(RGB(30, 120, 60));
    FillRect(dc, &c, b);
    DeleteObject(b);
    Ellipse(dc, 10, 10, 60, 40);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

// Looks for the library's name in the process's own memory map, which lists every mapped file.
// This shows that the library is really loaded, however it came in.
bool libX11Loaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libX11") != std::string::npos) return true;
  return false;
}
}  // namespace

TEST(X11Display, ShowsTheScreenAndTurnsAClickIntoInput) {
  XVFB_T server;
  ASSERT_FALSE(server.display.empty()) << "Xvfb (installed by scripts/setup) did not start";
  setenv("DISPLAY", server.display.c_str(), 1);
  unsetenv("VX_DISPLAY");
  setenv("VX_LIBRARY_PATH", VX_X11_LIBDIR, 1);
  platGdiSetFixedFonts(true);
  ASSERT_TRUE(platGdiDisplayActive());
  EXPECT_TRUE(libX11Loaded()) << "through the display library";

  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
  wc.lpszClassName = "X11Test";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 1, "&File");
  HWND h = CreateWindowExA(0, "X11Test", "On X", WS_OVERLAPPEDWINDOW, 100, 80, 300, 200, 0, menu, 0, nullptr);
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  platUserPump();
  // Painting and pushing must both be finished before the comparison, hence the pump first and the
  // flush after it.
  platGdiFlushDisplay();

  std::vector<uint32_t> shown, headless;
  int w = 0, hh = 0;
  ASSERT_TRUE(platGdiDisplayReadBack(&shown));
  ASSERT_TRUE(platGdiCapture(0, &headless, &w, &hh));
  ASSERT_EQ(shown.size(), headless.size());
  long differing = 0;
  // Counts every pixel that differs, so a failure reports how far the two pictures are apart.
  for (size_t i = 0; i < shown.size(); i++) differing += shown[i] != headless[i];
  EXPECT_EQ(differing, 0);

  // A point in client coordinates. The click is sent in screen coordinates, and the window
  // procedure must get exactly (25, 17) back.
  POINT at{25, 17};
  ClientToScreen(h, &at);
  ASSERT_TRUE(platGdiDisplayClick(at.x, at.y));
  // The click travels through the X server and arrives some time later, so display and message
  // queue are polled in turn until it is recorded. The deadline of 5000 clock units keeps a lost
  // click from hanging the test.
  for (uint64_t end = platClockNow() + 5000; clicks.empty() && platClockNow() < end;) {
    platGdiPollDisplay();
    platUserPump();
    usleep(5000);
  }
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(clicks[0]), 25);
  EXPECT_EQ(GET_Y_LPARAM(clicks[0]), 17);
  DestroyWindow(h);
  platGdiDisplayStop();
}
