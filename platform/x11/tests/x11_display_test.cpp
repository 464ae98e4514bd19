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

namespace {
// Starts Xvfb on a free display number it picks itself (-displayfd) and
// waits until its socket takes connections. The pipe stays open while the
// server runs: the server may write the number more than once.
struct XVFB_T {
  pid_t pid = -1;
  int pipeFd = -1;
  std::string display;
  XVFB_T() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    pipeFd = fds[0];
    pollfd p{pipeFd, POLLIN, 0};
    char buf[32] = {};
    if (poll(&p, 1, 20000) != 1 || read(pipeFd, buf, sizeof buf - 1) <= 0) return;
    int number = std::atoi(buf);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    for (int i = 0; i < 200; i++) {
      int s = socket(AF_UNIX, SOCK_STREAM, 0);
      bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      close(s);
      if (ok) {
        display = ":" + std::to_string(number);
        return;
      }
      usleep(50000);
    }
  }
  ~XVFB_T() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (pipeFd >= 0) close(pipeFd);
  }
};

std::vector<UINT> messages;
std::vector<LPARAM> clicks;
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
  platGdiFlushDisplay();

  std::vector<uint32_t> shown, headless;
  int w = 0, hh = 0;
  ASSERT_TRUE(platGdiDisplayReadBack(&shown));
  ASSERT_TRUE(platGdiCapture(0, &headless, &w, &hh));
  ASSERT_EQ(shown.size(), headless.size());
  long differing = 0;
  for (size_t i = 0; i < shown.size(); i++) differing += shown[i] != headless[i];
  EXPECT_EQ(differing, 0);

  POINT at{25, 17};
  ClientToScreen(h, &at);
  ASSERT_TRUE(platGdiDisplayClick(at.x, at.y));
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
