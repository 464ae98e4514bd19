// The example dialog program on a real display: a private Xvfb server (its
// display number picked by the server, no TCP), vexrun showing the screen
// in its X window. The window's pixels equal the screen the program's own
// session wrote headless at the same moment; X key and button events sent
// to the window reach the program's methods, and a click on "Close" ends
// it with exit code 0. The server is stopped by its process id.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/gui/dialogrun.h"
#include "tests/support/xvfb.h"

// After the test framework: Xlib's macros (None, Bool, Status) would spoil its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The shown windows the session listed: text -> screen rectangle.
std::map<std::string, std::vector<int>> windowsListed(const std::string& path) {
  std::map<std::string, std::vector<int>> found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string text;
    std::getline(fields, text, '\t');
    std::vector<int> r(4);
    for (int& v : r) fields >> v;
    if (!text.empty() && !found.count(text)) found[text] = r;
  }
  return found;
}

// The runtime's X window ("Visual Morvex"), 0 when not shown yet.
Window runtimeWindow(Display* d) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (std::string(name) == "Visual Morvex") found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

std::vector<uint32_t> readWindow(Display* d, Window w, int width, int height) {
  std::vector<uint32_t> px;
  XSync(d, False);
  XImage* img = XGetImage(d, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!img) return px;
  px.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) px[size_t(y) * width + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
  XDestroyImage(img);
  return px;
}

void sendClick(Display* d, Window w, int x, int y) {
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = d;
    e.xbutton.window = w;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.same_screen = True;
    e.xbutton.button = Button1;
    XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XSync(d, False);
}

void sendKey(Display* d, Window w, KeySym key) {
  for (int type : {KeyPress, KeyRelease}) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.keycode = XKeysymToKeycode(d, key);
    e.xkey.same_screen = True;
    XSendEvent(d, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }
  XSync(d, False);
}

// Waits until `done` holds, at most `limit`.
template <class F>
bool waitFor(F done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(DialogOnDisplay, TheXWindowShowsTheDialogAndItsInputReachesTheProgram) {
  XVFB_T server;
  ASSERT_FALSE(server.display.empty()) << "Xvfb (installed by scripts/setup) did not start";
  char pattern[] = "/tmp/vxdialogxXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::ofstream(dir + "/steps") << "snapshot " << dir << "/dialog.png\nscreen " << dir << "/screen.png\nwhere "
                                << dir << "/where.txt\n";
  std::vector<std::string> env = dialogEnv(dir);
  env.push_back("DISPLAY=" + server.display);
  env.push_back("VX_GUI_SCRIPT=" + dir + "/steps");
  DIALOG_CHILD_T child = dialogStart(dir, env);
  ASSERT_GT(child.pid, 0);
  struct KILL_T {
    pid_t pid;
    ~KILL_T() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } guard{child.pid};

  ASSERT_TRUE(waitFor([&] { return fs::exists(dir + "/where.txt") && fs::file_size(dir + "/where.txt") > 0; }, 60s))
      << tsReadFile(dir + "/child.err");
  std::map<std::string, std::vector<int>> shown = windowsListed(dir + "/where.txt");
  ASSERT_TRUE(shown.count("Remember me") && shown.count("Close") && shown.count("Dialog example")) << tsReadFile(dir + "/where.txt");

  Display* d = XOpenDisplay(server.display.c_str());
  ASSERT_NE(d, nullptr);
  Window w = 0;
  ASSERT_TRUE(waitFor([&] { return (w = runtimeWindow(d)) != 0; }, 30s));

  // The X window shows the screen the session wrote, and so the dialog as
  // its headless snapshot has it.
  std::vector<uint32_t> screen, dialog;
  int sw = 0, sh = 0, dw = 0, dh = 0;
  ASSERT_TRUE(dialogReadPng(dir + "/screen.png", &screen, &sw, &sh));
  ASSERT_TRUE(dialogReadPng(dir + "/dialog.png", &dialog, &dw, &dh));
  std::vector<uint32_t> onX;
  bool same = waitFor([&] { return (onX = readWindow(d, w, sw, sh)) == screen; }, 30s);
  long differing = 0;
  for (size_t i = 0; i < onX.size() && i < screen.size(); ++i) differing += onX[i] != screen[i];
  EXPECT_TRUE(same) << differing << " pixels differ";
  const std::vector<int>& frame = shown["Dialog example"];
  ASSERT_EQ(frame[2] - frame[0], dw);
  ASSERT_EQ(frame[3] - frame[1], dh);
  long inDialog = 0;
  for (int y = 0; y < dh && !onX.empty(); ++y)
    for (int x = 0; x < dw; ++x)
      inDialog += onX[size_t(frame[1] + y) * sw + size_t(frame[0] + x)] != dialog[size_t(y) * dw + x];
  EXPECT_EQ(inDialog, 0) << "the dialog's pixels differ from its headless snapshot";

  auto centre = [&](const std::string& text, int* x, int* y) {
    const std::vector<int>& r = shown[text];
    *x = (r[0] + r[2]) / 2;
    *y = (r[1] + r[3]) / 2;
  };
  int x = 0, y = 0;
  centre("Remember me", &x, &y);
  sendClick(d, w, x, y);
  ASSERT_TRUE(waitFor([&] { return tsReadFile(dir + "/child.out").find("remember 1") != std::string::npos; }, 30s));
  sendKey(d, w, XK_a);
  sendKey(d, w, XK_b);
  ASSERT_TRUE(waitFor([&] { return tsReadFile(dir + "/child.out").find("key 98") != std::string::npos; }, 30s))
      << tsReadFile(dir + "/child.out");
  centre("Close", &x, &y);
  sendClick(d, w, x, y);
  XCloseDisplay(d);

  int status = 0;
  ASSERT_TRUE(waitFor([&] { return waitpid(child.pid, &status, WNOHANG) == child.pid; }, 60s));
  guard.pid = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << tsReadFile(dir + "/child.err");
  EXPECT_EQ(tsReadFile(dir + "/child.out"),
            "dialog shown\r\nremember 1\r\nkey 97\r\nkey 98\r\nclose\r\ndialog closed\r\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
}
}  // namespace
