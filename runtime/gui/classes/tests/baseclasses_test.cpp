/*
 * Drives the base GUI object handler with numbered messages and compares its answers with what
 * real windows show. SetUp registers two classes over MXUIWINDOWHANDLER: guiHandler logs each send
 * into spy() before passing it on, and containerHandler answers for the parent window, its units
 * and its client size out of spy(). A test steers the container by changing spy() and then sends
 * to an object made by gui() or withWindow(). The spy is emptied for each test, while global
 * switches are put back by the test that sets them.
 */
#include "runtime/gui/classes/guibase.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "argstack.h"
#include "envservices.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/user/controls/winctl.h"
#include "platform/user/userinput.h"
#include "sysui.h"
#include "runtime/gui/classes/tests/messagewatch.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/winfont.h"
#include "value.h"

namespace {
enum : int32_t {
  M_SET_POS = 6, M_SET_SIZE = 11, M_GET_SIZE = 12, M_GET_LABEL = 17, M_SET_LABEL = 18, M_CREATE_WINDOW = 220,
  M_SET_FACE = 471, M_GET_FACE = 472, M_SET_FONT_SIZE = 473, M_GET_PIXEL_POS = 501, M_SET_PIXEL_POS = 502,
  M_BACK_BITMAP = 562, M_ENUM_FONTS = 597, M_UNITS = 600, M_CELL = 604, M_SET_TEXT_COLOUR = 614,
  M_RECOMPUTE = 630, M_CAPTURE = 643, M_CAPTURE_HOLDER = 644, M_RELEASE = 645, M_GET_PIXEL_SIZE = 649,
  M_SET_PIXEL_SIZE = 650, M_WINDOW = 652, M_SEND_WINDOWS = 690, M_BITMAP_MODE = 880, M_BITMAP_WIDTH = 882,
  M_BITMAP_HEIGHT = 883, M_PRESS_KEY = 908, M_ANCHOR_TAKE = 1304, M_ANCHOR_FOLLOW = 1305, M_ANCHORS = 1306,
  M_SET_MIN = 1320, M_OEM = 834, M_CHILD_WINDOW = 580, M_PARENT_CLIENT = 1336,
  VK_RETURN_KEY = 0x0D, VK_SHIFT_KEY = 0x10,
  // Units count ten-thousandths of a pixel, vertical in the high word and horizontal in the low
  // one. With 10000 in both, a logical unit is one pixel and the two kinds of size have the same
  // numbers.
  UNITS_PIXELS = int32_t((10000u << 16) | 10000u),
};

// What the GUI objects under test were told, and what their container answers.
struct SPY_T {
  std::vector<SENT_T> sent;
  std::vector<int32_t> stacked;       // the integers pushed for the last 1190
  HWND containerWindow = 0;
  int32_t containerUnits = UNITS_PIXELS;
  int32_t containerClient = 0;
};
SPY_T& spy() {
  static SPY_T s;
  return s;
}

// Logging comes before forwarding, so a message that the base handler sends from inside stands
// behind the one that caused it. A call without an object is passed on unlogged.
int32_t guiHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (o) spy().sent.push_back({o->id, m, a1, a2});
  if (o && m == MSG_GUI_NOTIFY) {
    spy().stacked.clear();
    // The notification's three arguments are still on the stack at this point. Reading upwards to
    // the top gives them in the order they were pushed: style, flags, default.
    for (int32_t cell = argStack.top - 2; cell <= argStack.top; ++cell) spy().stacked.push_back(argStack.values[cell]);
  }
  return MXUIWINDOWHANDLER(o, m, a1, a2);
}
// A container: its children live in the test's window, in its units.
int32_t containerHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == M_CHILD_WINDOW) return int32_t(spy().containerWindow);
  if (m == MSG_OBJECT_UNITS) return spy().containerUnits;
  if (m == M_PARENT_CLIENT) return spy().containerClient;
  return MXUIWINDOWHANDLER(o, m, a1, a2);
}

class BaseClasses : public WindowLayer, protected MessageWatch {
 protected:
  // spy() is emptied before containerWindow is set, or the new handle would be lost, and the
  // window exists before top_ so that children asking with M_CHILD_WINDOW find a parent.
  void SetUp() override {
    WindowLayer::SetUp();
    spy() = SPY_T{};
    watchedMessages().clear();
    gui_ = clsAddClass(guiHandler, 2, 0, 0, 0, -1);
    container_ = clsAddClass(containerHandler, 2, 0, 0, 0, -1);
    spy().containerWindow = window(nullptr);
    top_ = objCreate(objFromId(OBJ_ID_DESKTOP), GUI_OBJECT_RECORD_SIZE, container_, "", 1, 0, 0);
  }
  void TearDown() override {
    stopWatching();
    fontFreeTables();
    WindowLayer::TearDown();
  }
  OBJECT_T* gui() { return objCreate(top_, GUI_OBJECT_RECORD_SIZE, gui_, "", 1, 0, 0); }
  // A GUI object with a window at (y 5, x 10), 30 high and 80 wide.
  OBJECT_T* withWindow() {
    OBJECT_T* o = gui();
    objSend(o, M_SET_PIXEL_SIZE, 30, 80);
    objSend(o, M_SET_PIXEL_POS, 5, 10);
    objSend(o, M_CREATE_WINDOW, 1, 0);
    return o;
  }
  // The log also holds the sends made during creation; a test that wants only later ones clears
  // spy().sent first.
  int32_t sentCount(OBJECT_T* o, int32_t message) const {
    int32_t n = 0;
    for (const SENT_T& s : spy().sent) n += s.id == o->id && s.message == message;
    return n;
  }
  // GetWindowRect answers in screen coordinates, while a child's position is relative to its
  // parent's client area. Only the corner is converted and the size is added to it: withWindow()
  // gives 10, 5, 90, 35.
  static RECT placement(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    POINT p{r.left, r.top};
    ScreenToClient(GetParent(w), &p);
    return RECT{p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
  }
  int32_t gui_ = 0, container_ = 0;
  OBJECT_T* top_ = nullptr;
};

// A new GUI object: its record size, the window part's start and the GUI
// default and notification of the environment's switches.
TEST_F(BaseClasses, CreationSetsTheWindowPartDefaults) {
  // Both switches act while an object is created, so they are set before gui() and put back
  // straight after it; the second object below must not be notified.
  sysSetWindowDefault(7);
  sysSetNotifyFlag(1);
  OBJECT_T* o = gui();
  sysSetNotifyFlag(0);
  sysSetWindowDefault(-1);
  WINDOW_PART_T* p = guiWindowPart(o);
  EXPECT_EQ(objSend(o, MSG_RECORD_SIZE, 0, 0), 380);
  EXPECT_EQ(p->style, 0x50840000u);
  EXPECT_EQ(p->flags, 64u);
  EXPECT_EQ(objSend(o, M_OEM, 0, 0), 1);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(o) + GUI_DEFAULT_OFFSET), 7);
  EXPECT_EQ(sentCount(o, MSG_GUI_NOTIFY), 1);
  EXPECT_EQ(spy().stacked, (std::vector<int32_t>{0x50840000, 64, 7}));
  EXPECT_EQ(sentCount(gui(), MSG_GUI_NOTIFY), 0) << "the switch is off again";
  // Negative logical sizes become 0.
  objSend(o, M_SET_SIZE, -3, -4);
  EXPECT_EQ(objSend(o, M_GET_SIZE, 0, 0), 0);
  EXPECT_EQ(p->unitHeight, 0);
  EXPECT_EQ(p->unitWidth, 0);
}

// 220 makes a visible "MXWinClass" child of the container's window at the
// stored pixels; the title goes through the OEM translation both ways.
TEST_F(BaseClasses, TheWindowIsMadeWhereThePartSays) {
  OBJECT_T* o = withWindow();
  HWND w = HWND(uint32_t(objSend(o, M_WINDOW, 0, 0)));
  ASSERT_TRUE(IsWindow(w));
  char name[32] = {};
  GetClassNameA(w, name, sizeof name);
  EXPECT_STREQ(name, "MXWinClass");
  EXPECT_EQ(GetParent(w), spy().containerWindow);
  EXPECT_TRUE(IsWindowVisible(w));
  RECT r = placement(w);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right - r.left, 80);
  EXPECT_EQ(r.bottom - r.top, 30);
  const char oem[] = "gr\x81n";   // u with diaeresis in the OEM code page
  objSend(o, M_SET_LABEL, 0, int32_t(uintptr_t(oem)));
  char text[32] = {};
  GetWindowTextA(w, text, sizeof text);
  EXPECT_STREQ(text, "gr\xFCn");
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(o, M_GET_LABEL, 0, 0)))), oem);
}

// 502 moves only for a new position, and only stores while the runtime
// itself moves the window; 650 keeps to the minimum size of a window to be.
TEST_F(BaseClasses, PixelPositionsAndTheMinimumSize) {
  OBJECT_T* o = withWindow();
  HWND w = guiWindowPart(o)->window;
  int32_t stored = objSend(o, M_GET_PIXEL_POS, 0, 0);
  // Watching starts once the window stands, so moves during its creation are not counted. The
  // stored pair unpacks to top 5 from the high word and left 10 from the low one, and sending it
  // back must move nothing.
  watch(w);
  objSend(o, M_SET_PIXEL_POS, guiHigh(stored), guiLow(stored));
  EXPECT_EQ(std::count(seen().begin(), seen().end(), UINT(WM_MOVE)), 0);
  objSend(o, M_SET_PIXEL_POS, 6, 12);
  EXPECT_EQ(std::count(seen().begin(), seen().end(), UINT(WM_MOVE)), 1);
  EXPECT_EQ(placement(w).left, 12);
  // With this flag set, 20, 40 reaches the window part alone and the window stays at left 12.
  guiWindowPart(o)->flags |= WINF_NO_MOVE_REPORT;
  objSend(o, M_SET_PIXEL_POS, 20, 40);
  guiWindowPart(o)->flags &= ~WINF_NO_MOVE_REPORT;
  EXPECT_EQ(objSend(o, M_GET_PIXEL_POS, 0, 0), guiPack(20, 40));
  EXPECT_EQ(placement(w).left, 12) << "only stored";

  OBJECT_T* bare = gui();
  objSend(bare, M_SET_MIN, 40, 60);
  objSend(bare, M_SET_PIXEL_SIZE, 10, 10);
  EXPECT_EQ(objSend(bare, M_GET_PIXEL_SIZE, 0, 0), guiPack(40, 60));
}

// Builds a 24-bit bitmap file by hand: 54 bytes of headers, then rows padded to a multiple of 4
// bytes. For 4 by 3 pixels the stride is (12 + 3) & ~3 = 12 and the file has 54 + 36 = 90 bytes; a
// width of 3 would need 9 bytes and also take 12. Pixels are stored blue, green, red. The answer
// is empty when the file cannot be opened.
std::string writeBmp(const std::string& path, int width, int height, COLORREF colour) {
  int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> file(54 + stride * height, 0);
  // The format wants the low byte first, so copying the word as it lies in memory relies on a
  // little-endian machine.
  auto put32 = [&](int at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, uint32_t(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &file[54 + y * stride + x * 3];
      px[0] = GetBValue(colour);
      px[1] = GetGValue(colour);
      px[2] = GetRValue(colour);
    }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  return path;
}

TEST_F(BaseClasses, BackgroundBitmaps) {
  OBJECT_T* o = withWindow();
  EXPECT_EQ(objSend(o, M_BITMAP_WIDTH, 0, 0), 0);
  EXPECT_EQ(objSend(o, M_BITMAP_HEIGHT, 0, 0), 0);
  // The process id in the name keeps test processes that run side by side from removing each
  // other's files.
  std::string dir = testing::TempDir() + "vxbase" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string file = writeBmp(dir + "/back.bmp", 4, 3, RGB(0, 0, 200));
  objSend(o, M_BACK_BITMAP, int32_t(uintptr_t(file.c_str())), 0);
  EXPECT_EQ(objSend(o, M_BITMAP_WIDTH, 0, 0), 4);
  EXPECT_EQ(objSend(o, M_BITMAP_HEIGHT, 0, 0), 3);
  objSend(o, M_BITMAP_MODE, 1, 0);
  HWND w = guiWindowPart(o)->window;
  RECT client{};
  GetClientRect(w, &client);
  HDC dc = GetDC(w);
  // A 4 by 3 bitmap drawn once at the origin would not reach this corner, so the colour found here
  // proves the stretching.
  EXPECT_EQ(GetPixel(dc, client.right - 2, client.bottom - 2), RGB(0, 0, 200)) << "stretched over the client area";
  ReleaseDC(w, dc);
  objSend(o, M_BACK_BITMAP, int32_t(uintptr_t("")), 0);
  EXPECT_EQ(objSend(o, M_BITMAP_WIDTH, 0, 0), 0);
  std::filesystem::remove_all(dir);
}

// Following the parent: left and right anchoring stretch the width, which
// keeps to the minimum and is never below 1.
TEST_F(BaseClasses, AnchoringKeepsTheLimits) {
  struct CASE_T {
    int32_t minWidth, newParentWidth, width;
  } cases[] = {
      {80, 150, 80},   // 10 wide by the gap, the minimum wins
      {0, 150, 1},     // a width of 0 becomes 1
      {0, 100, 1},     // so does a negative one
      {0, 260, 110},
  };
  for (const CASE_T& c : cases) {
    OBJECT_T* o = gui();
    objSend(o, M_SET_PIXEL_SIZE, 30, 50);
    objSend(o, M_SET_PIXEL_POS, 10, 10);
    // M_ANCHOR_TAKE is sent without a size, so the parent's 100 by 200 comes from here and must be
    // set first.
    spy().containerClient = guiPack(100, 200);
    objSend(o, M_ANCHOR_TAKE, 0, 0);
    objSend(o, M_ANCHORS, 4 | 8, 0);
    objSend(o, M_SET_MIN, 0, c.minWidth);
    // The object spans 10 to 60 of 200, which leaves a gap of 140 on the right. The new width is
    // the parent's less 10 and 140: 260 gives 110, while 100 gives -50, which the lower limit
    // turns into 1.
    objSend(o, M_ANCHOR_FOLLOW, guiPack(100, c.newParentWidth), UNITS_PIXELS);
    EXPECT_EQ(objSend(o, M_GET_PIXEL_SIZE, 0, 0), guiPack(30, c.width)) << c.newParentWidth << " " << c.minWidth;
    EXPECT_EQ(objSend(o, M_GET_PIXEL_POS, 0, 0), guiPack(10, 10));
  }
}

TEST_F(BaseClasses, FontsOfTheObject) {
  std::strcpy(settingsFrame.typeface, "MS SANS SERIF");
  LOGFONTA lf{};
  lf.lfHeight = -12;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  // The container carries a font so that its children have one in reach without owning it. It is
  // taken back at the end, before TearDown frees the tables it refers to.
  guiWindowPart(top_)->font = fontTableAddFont(fontCreate(0, &lf));
  OBJECT_T* o = gui();
  spy().sent.clear();
  objSend(o, M_ENUM_FONTS, int32_t(uintptr_t("DejaVu Sans")), 0);
  EXPECT_EQ(sentCount(o, MSG_FONT_ENUM), 1) << "a scalable face is told once";

  objSend(o, M_SET_FACE, int32_t(uintptr_t("MS Sans Serif")), 0);
  EXPECT_NE(guiWindowPart(o)->font, 0) << "an own font";
  const char* face = reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(o, M_GET_FACE, 0, 0))));
  EXPECT_EQ(strcasecmp(face, "MS Sans Serif"), 0) << face;
  objSend(o, M_SET_PIXEL_SIZE, 50, 100);
  int32_t widthBefore = 0, heightBefore = 0;
  fontTableSize(guiWindowPart(o)->font, &widthBefore, &heightBefore);
  // The height comes first, then the width. The part's font word is read again for the second
  // measurement, as the change may have put another table entry there.
  objSend(o, M_SET_FONT_SIZE, 16, 0);
  int32_t widthAfter = 0, heightAfter = 0;
  fontTableSize(guiWindowPart(o)->font, &widthAfter, &heightAfter);
  EXPECT_EQ(heightAfter, 16);
  EXPECT_EQ(widthAfter, widthBefore) << "a width of 0 keeps the width";
  EXPECT_EQ(objSend(o, M_GET_PIXEL_SIZE, 0, 0), guiPack(50, 100)) << "placed in pixels, the size stays";
  int32_t w = 0, h = 0;
  fontTableCellSize(guiWindowPart(o)->font, &w, &h);
  EXPECT_GT(h, 0);
  EXPECT_EQ(objSend(o, M_CELL, 0, 0), guiPack(h, w));
  guiWindowPart(top_)->font = 0;
}

// 630 with units of 0 (no container answer) keeps the logical values.
TEST_F(BaseClasses, RecomputingWithoutUnitsKeepsTheLogicalSize) {
  OBJECT_T* o = gui();
  objSend(o, M_SET_SIZE, 300, 400);
  objSend(o, M_SET_POS, 20, 30);
  spy().containerUnits = 0;
  EXPECT_EQ(objSend(o, M_UNITS, 1, 0), 0);
  EXPECT_EQ(objSend(o, M_RECOMPUTE, 0, 0), 0);
  EXPECT_EQ(objSend(o, M_GET_SIZE, 0, 0), guiPack(300, 400));
  spy().containerUnits = int32_t((20000u << 16) | 20000u);
  objSend(o, M_RECOMPUTE, 0, 0);
  WINDOW_PART_T* p = guiWindowPart(o);
  // The expected value is built from whatever height the part now holds. The division drops the
  // rest after 9999 is added: at 20000, 300 pixels give 3009999 / 20000 = 150, and 301 would still
  // give 150.
  EXPECT_EQ(p->unitHeight, (p->height * 10000 + 9999) / 20000);
}

// 908 presses the key with Shift held; the capture names its object.
TEST_F(BaseClasses, KeyPressesAndTheMouseCapture) {
  OBJECT_T* o = withWindow();
  HWND w = guiWindowPart(o)->window;
  struct KEY_T {
    UINT message;
    WPARAM key;
    bool shift;
  };
  // The hook takes a plain function pointer, so the lambda cannot capture and reaches its log
  // through static storage. That storage outlives the test, hence the clearing.
  static std::vector<KEY_T> keys;
  keys.clear();
  watchedWindow() = w;
  // This kind of hook runs when a message is sent, before the window gets it, so the Shift state
  // is read at the moment of delivery.
  HHOOK hook = SetWindowsHookExA(
      WH_CALLWNDPROC,
      [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
        const CWPSTRUCT* c = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code >= 0 && c->hwnd == watchedWindow() && (c->message == WM_KEYDOWN || c->message == WM_KEYUP))
          keys.push_back({c->message, c->wParam, (GetKeyState(VK_SHIFT_KEY) & 0x8000) != 0});
        return CallNextHookEx(0, code, wParam, lParam);
      },
      0, GetCurrentThreadId());
  objSend(o, M_PRESS_KEY, VK_RETURN_KEY, 1);
  UnhookWindowsHookEx(hook);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].message, UINT(WM_KEYDOWN));
  EXPECT_EQ(keys[1].message, UINT(WM_KEYUP));
  EXPECT_EQ(keys[0].key, WPARAM(VK_RETURN_KEY));
  EXPECT_TRUE(keys[0].shift);
  EXPECT_FALSE(GetKeyState(VK_SHIFT_KEY) & 0x8000) << "the keyboard state comes back";

  objSend(o, M_CAPTURE, 0, 0);
  EXPECT_EQ(objSend(o, M_CAPTURE_HOLDER, 0, 0), o->id);
  objSend(o, M_RELEASE, 0, 0);
  EXPECT_EQ(objSend(o, M_CAPTURE_HOLDER, 0, 0), 0);
}

// Each modifier of 908 as the window sees it: held during the press, Alt as
// the system key messages with the context bit on both, the window disabled
// while the keys go and left enabled or disabled as it was.
TEST_F(BaseClasses, KeyPressModifiers) {
  OBJECT_T* o = withWindow();
  HWND w = guiWindowPart(o)->window;
  struct SEEN_T {
    UINT message;
    LPARAM data;
    bool shift, ctrl, enabled;
  };
  static std::vector<SEEN_T> seen;
  watchedWindow() = w;
  HHOOK hook = SetWindowsHookExA(
      WH_CALLWNDPROC,
      [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
        const CWPSTRUCT* c = reinterpret_cast<const CWPSTRUCT*>(lParam);
        // The range also takes in the character messages between its ends; two entries for a press
        // therefore mean that just a down and an up were sent.
        if (code >= 0 && c->hwnd == watchedWindow() && c->message >= WM_KEYDOWN && c->message <= WM_SYSKEYUP)
          seen.push_back({c->message, c->lParam, (GetKeyState(VK_SHIFT_KEY) & 0x8000) != 0,
                          (GetKeyState(0x11) & 0x8000) != 0, IsWindowEnabled(c->hwnd) != 0});
        return CallNextHookEx(0, code, wParam, lParam);
      },
      0, GetCurrentThreadId());
  // Bit 29 of a key message's lParam is the context code, set while Alt is held.
  const LPARAM altBit = LPARAM(1) << 29;
  struct CASE_T {
    int32_t modifiers;
    bool disabledBefore;
    UINT down, up;
    bool shift, ctrl, alt;
  } cases[] = {
      {0, false, WM_KEYDOWN, WM_KEYUP, false, false, false},
      {2, false, WM_KEYDOWN, WM_KEYUP, false, true, false},
      {4, false, WM_SYSKEYDOWN, WM_SYSKEYUP, false, false, true},
      {1 | 4, true, WM_SYSKEYDOWN, WM_SYSKEYUP, true, false, true},
  };
  for (const CASE_T& c : cases) {
    seen.clear();
    // Each case sets its own starting state. With modifiers 1 | 4 the window is disabled
    // beforehand, must still receive both messages with Shift and the Alt bit, and must be left
    // disabled.
    EnableWindow(w, c.disabledBefore ? FALSE : TRUE);
    objSend(o, M_PRESS_KEY, VK_RETURN_KEY, c.modifiers);
    ASSERT_EQ(seen.size(), 2u) << c.modifiers;
    EXPECT_EQ(seen[0].message, c.down) << c.modifiers;
    EXPECT_EQ(seen[1].message, c.up) << c.modifiers;
    for (const SEEN_T& k : seen) {
      EXPECT_EQ((k.data & altBit) != 0, c.alt) << c.modifiers << " " << k.message;
      EXPECT_EQ(k.shift, c.shift) << c.modifiers;
      EXPECT_EQ(k.ctrl, c.ctrl) << c.modifiers;
      EXPECT_FALSE(k.enabled) << c.modifiers;
    }
    EXPECT_EQ(IsWindowEnabled(w) != 0, !c.disabledBefore) << c.modifiers;
    EXPECT_FALSE(GetKeyState(0x11) & 0x8000);
  }
  UnhookWindowsHookEx(hook);
}
}  // namespace

namespace {
void pushInteger(int32_t v) {
  valReg.type = TYPE_INTEGER;
  valReg.integer = v;
  valPushRegister();
}
// 690 as a program's method sends it: the message, wParam and lParam on the stack.
int32_t sendWindowsMessage(OBJECT_T* o, int32_t message, int32_t wParam, int32_t lParam) {
  // Arguments are pushed from last to first, so the message number ends on top with wParam and
  // lParam below it. The frame must enclose the send, and the answer is kept while the frame is
  // popped.
  pushInteger(lParam);
  pushInteger(wParam);
  pushInteger(message);
  vmPushFrame(0);
  int32_t answer = objSendStacked(o, M_SEND_WINDOWS);
  vmPopFrame();
  return answer;
}

// An address the window would read or write must be usable; other
// messages go as given.
TEST_F(BaseClasses, WindowsMessagesWithAddressesAreChecked) {
  OBJECT_T* o = withWindow();
  HWND w = guiWindowPart(o)->window;
  SetWindowTextA(w, "before");
  static const char good[] = "after";
  char text[32] = {};
  // The order of the cases matters, because each finds the text that the earlier ones left. The
  // three unusable addresses must answer 0 and leave "before"; after the good WM_SETTEXT the
  // answer 5 is the length of "after" without its terminator.
  struct CASE_T {
    int32_t message, wParam, lParam, answer;
    const char* text;
  } cases[] = {
      {WM_SETTEXT, 0, 1, 0, "before"},                              // unmapped
      {WM_SETTEXT, 0, 0, 0, "before"},                              // null
      {WM_GETTEXT, 32, 16, 0, "before"},                            // nowhere to write
      {WM_SETTEXT, 0, int32_t(uintptr_t(good)), 1, "after"},
      {WM_GETTEXT, int32_t(sizeof text), int32_t(uintptr_t(text)), 5, "after"},
      {WM_GETTEXTLENGTH, 0, 0, 5, "after"},
  };
  for (const CASE_T& c : cases) {
    EXPECT_EQ(sendWindowsMessage(o, c.message, c.wParam, c.lParam), c.answer) << c.message << " " << c.lParam;
    char now[32] = {};
    GetWindowTextA(w, now, sizeof now);
    EXPECT_STREQ(now, c.text);
  }
  EXPECT_STREQ(text, "after");
  OBJECT_T* bare = gui();
  EXPECT_EQ(sendWindowsMessage(bare, WM_GETTEXTLENGTH, 0, 0), 0) << "no window";
}

// A window of a class derived from the edit control takes messages whose
// addresses are optional, arrays counted by the wParam or buffers that carry
// their own length; an address that cannot hold what the window touches
// answers 0 and the window never sees it.
TEST_F(BaseClasses, EditMessagesWithAddressesAreChecked) {
  OBJECT_T* o = gui();
  objSend(o, 688, int32_t(uintptr_t("VxOwnEdit")), int32_t(uintptr_t("EDIT")));
  ASSERT_FALSE(errState.pending);
  objSend(o, M_SET_PIXEL_SIZE, 30, 80);
  objSend(o, M_CREATE_WINDOW, 1, 0);
  HWND w = guiWindowPart(o)->window;
  ASSERT_TRUE(w);
  SetWindowTextA(w, "hello");
  // Selects from 1 up to 3, which EM_GETSEL answers as (3 << 16) | 1 = 196609.
  SendMessageA(w, EM_SETSEL, 1, 3);

  // Two pages, the second unmapped: a buffer at the end of the first says
  // it is longer than what is there.
  long page = sysconf(_SC_PAGESIZE);
  char* pages = static_cast<char*>(mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + page, size_t(page), PROT_NONE), 0);
  // Just two bytes lie between here and the unmapped page. They hold the 100 that EM_GETLINE reads
  // as the buffer's size, so 98 of the claimed bytes cannot be touched.
  char* edge = pages + page - 2;
  const uint16_t claimed = 100;
  std::memcpy(edge, &claimed, sizeof claimed);
  char line[32] = {};
  // EM_GETLINE takes the capacity from the buffer's first word and writes no terminator, which is
  // why the text is later compared by its 5 characters.
  const uint16_t room = sizeof line;
  std::memcpy(line, &room, sizeof room);
  DWORD from = 0, to = 0;
  int32_t stops[2] = {16, 32};
  auto at = [](const void* a) { return int32_t(uintptr_t(a)); };
  // Two stops at pages + page - 4 need 8 bytes: the first stop is readable and the second is not,
  // so checking the start alone would miss it. A count of 0 has no array behind it, and the null
  // address must then be accepted.
  struct CASE_T {
    int32_t message, wParam, lParam, answer;
  } cases[] = {
      {EM_GETSEL, 16, 0, 0},                              // unmapped start
      {EM_GETSEL, at(&from), 16, 0},                      // unmapped end
      {EM_GETSEL, at(&from), at(&to), int32_t((3u << 16) | 1u)},
      {EM_GETSEL, 0, 0, int32_t((3u << 16) | 1u)},        // neither wanted
      {EM_GETLINE, 0, at(edge), 0},
      {EM_GETLINE, 0, 16, 0},
      {EM_GETLINE, 0, at(line), 5},
      {EM_SETTABSTOPS, 2, 16, 0},
      {EM_SETTABSTOPS, 2, at(pages + page - 4), 0},       // the second stop is unmapped
      {EM_SETTABSTOPS, 2, at(stops), 1},
      {EM_SETTABSTOPS, 0, 0, 1},                          // back to the default stops
  };
  for (const CASE_T& c : cases)
    EXPECT_EQ(sendWindowsMessage(o, c.message, c.wParam, c.lParam), c.answer) << c.message << " " << c.wParam;
  EXPECT_EQ(from, 1u);
  EXPECT_EQ(to, 3u);
  EXPECT_EQ(std::string(line, 5), "hello");
  munmap(pages, size_t(page) * 2);
}
}  // namespace

namespace {
// A captioned UI window with its title and colours, as drawn; a new text
// colour invalidates it without erasing.
TEST_F(BaseClasses, ATitledWindowInItsColours) {
  // The font choice is global: it is made before anything is drawn, so that the text matches the
  // stored picture, and undone at the end.
  platGdiSetFixedFonts(true);
  OBJECT_T* o = gui();
  objSend(o, 646, 0x00C00000, 1);   // caption
  objSend(o, M_SET_LABEL, 0, int32_t(uintptr_t("Colours")));
  objSend(o, 616, int32_t(RGB(255, 255, 160)), 0);
  objSend(o, M_SET_PIXEL_SIZE, 60, 120);
  objSend(o, M_SET_PIXEL_POS, 8, 8);
  objSend(o, M_CREATE_WINDOW, 1, 0);
  HWND w = guiWindowPart(o)->window;
  ASSERT_TRUE(IsWindow(w));
  // Outstanding painting is finished and the window validated, so the update region found below
  // can come only from the colour change.
  UpdateWindow(w);
  ValidateRect(w, nullptr);
  spy().sent.clear();
  objSend(o, M_SET_TEXT_COLOUR, int32_t(RGB(200, 0, 0)), 0);
  EXPECT_EQ(objSend(o, 615, 0, 0), int32_t(RGB(200, 0, 0)));
  RECT dirty{};
  EXPECT_TRUE(GetUpdateRect(w, &dirty, FALSE)) << "repainted";
  UpdateWindow(w);
  // The picture is looked for under VX_SOURCE_DIR, or under the working directory without it. With
  // VX_UPDATE_GOLDEN set it is written anew first, and the comparison below then runs against the
  // new picture.
  const char* source = std::getenv("VX_SOURCE_DIR");
  std::string path = std::string(source ? source : ".") + "/runtime/gui/classes/tests/golden/titled.png";
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(w, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(w, path.c_str(), &differing)) << differing << " pixels differ from " << path;
  platGdiSetFixedFonts(false);
}
}  // namespace

namespace {
// Showing, hiding and the display state; the window can be made again.
TEST_F(BaseClasses, ShowingHidingAndTheDisplayState) {
  OBJECT_T* o = withWindow();
  HWND w = guiWindowPart(o)->window;
  objSend(o, 29, 0, 0);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(objSend(o, 30, 0, 0), 0);
  spy().sent.clear();
  objSend(o, 29, 1, 0);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(objSend(o, 30, 0, 0), 1);
  EXPECT_EQ(sentCount(o, MSG_REPAINT_OBJECT), 1);
  // Message 4 with 0 takes the window away and with 1 makes another. Both handles must be cleared
  // with the old window, or later calls would use dead ones; the size lives in the part, so the
  // new window is 80 wide again.
  objSend(o, 4, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(guiWindowPart(o)->window, HWND(0));
  EXPECT_EQ(guiWindowPart(o)->backBrush, HBRUSH(0));
  objSend(o, 4, 1, 0);
  HWND again = guiWindowPart(o)->window;
  ASSERT_TRUE(IsWindow(again));
  EXPECT_EQ(placement(again).right - placement(again).left, 80) << "the settings outlive the window";
  objSend(o, 112, 1, 0);
  EXPECT_TRUE(o->flags & (1u << 10));
  EXPECT_EQ(objSend(o, 206, 0, 0), -1);
  // The handled mark and the key modifiers.
  objSend(o, 755, 1, 0);
  // The answer -1 stands for true; 755 sets the mark with 1 and clears it with 2.
  EXPECT_EQ(objSend(o, 756, 0, 0), -1);
  objSend(o, 755, 2, 0);
  EXPECT_EQ(objSend(o, 756, 0, 0), 0);
  guiWindowPart(o)->flags |= WINF_SHIFT | WINF_ALT;
  EXPECT_EQ(objSend(o, 1004, 0, 0), 1024 + 512);
}

// Help requests are recorded with the file, command and data asked for.
TEST_F(BaseClasses, HelpRequests) {
  OBJECT_T* o = gui();
  struct CASE_T {
    int32_t message;
    const char* file;
    int32_t data;
    UINT command;
  } cases[] = {
      {47, nullptr, 0, 4},
      {605, "app.hlp", 0, 4},
      {642, "app.hlp", 77, 1},
  };
  for (const CASE_T& c : cases) {
    // The recorder may hold earlier requests, so the count is compared with the one just before
    // the send.
    size_t before = platUserHelpRequests().size();
    objSend(o, c.message, c.file ? int32_t(uintptr_t(c.file)) : 0, c.data);
    ASSERT_EQ(platUserHelpRequests().size(), before + 1) << c.message;
    EXPECT_EQ(platUserHelpRequests().back().command, c.command) << c.message;
    EXPECT_EQ(platUserHelpRequests().back().file, c.file ? c.file : "") << c.message;
    if (c.message == 642) EXPECT_EQ(platUserHelpRequests().back().data, DWORD(c.data));
  }
  static const char key[] = "index";
  // A text as second argument changes the command of message 605 from 4 to 0x105.
  objSend(o, 605, int32_t(uintptr_t("app.hlp")), int32_t(uintptr_t(key)));
  EXPECT_EQ(platUserHelpRequests().back().command, UINT(0x105));
}

// A program-defined window class: the window is made in it; a base that
// does not exist raises 4383 and the standard class stays.
TEST_F(BaseClasses, AProgramDefinedWindowClass) {
  OBJECT_T* o = gui();
  objSend(o, 688, int32_t(uintptr_t("VxOwnClass")), int32_t(uintptr_t("MXWinClass")));
  EXPECT_FALSE(errState.pending);
  EXPECT_TRUE(guiWindowPart(o)->flags & WINF_CUSTOM_CLASS);
  objSend(o, M_SET_PIXEL_SIZE, 20, 20);
  objSend(o, M_CREATE_WINDOW, 1, 0);
  char name[32] = {};
  GetClassNameA(guiWindowPart(o)->window, name, sizeof name);
  EXPECT_STREQ(name, "VxOwnClass");

  OBJECT_T* other = gui();
  // An error stays pending until it is cleared, so errClear runs before the send that must fail
  // and again before the one that must not; an old error would otherwise be taken for a new one.
  errClear();
  objSend(other, 688, int32_t(uintptr_t("VxOther")), int32_t(uintptr_t("NoSuchBase")));
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, GUI_ERR_CUSTOM_CLASS);
  errClear();
  EXPECT_FALSE(guiWindowPart(other)->flags & WINF_CUSTOM_CLASS);
  objSend(other, 688, 0, int32_t(uintptr_t("MXWinClass")));
  EXPECT_FALSE(errState.pending) << "nothing without a name";
}
}  // namespace

namespace {
// Words that a setter stores and its getter answers, with or without a window.
TEST_F(BaseClasses, SettersAndTheirGetters) {
  // The rows run in order on one object and later checks rely on what they leave: 614 and 616 the
  // two colours that 222 answers, 884 the 0x20 looked for in the extended style. For 647 and 823
  // getArg is a mask, so 0x300 brings back only the set bit 0x200. Pairs are packed with the
  // height first: 40 and 60 make 2621500.
  struct CASE_T {
    int32_t set, a1, a2, get, getArg, answer;
  } cases[] = {
      {646, 0x00010000, 1, 647, 0x00010000, 0x00010000},   // style bits set
      {646, 0x00800000, 0, 647, 0x00800000, 0},            // and cleared
      {822, 0x200, 1, 823, 0x300, 0x200},
      {884, 1, 0, 885, 0, 0x20},
      {614, 0x123456, 0, 615, 0, 0x123456},
      {616, 0x654321, 0, 617, 0, 0x654321},
      {880, 2, 0, 881, 0, 2},
      {1306, 5, 0, 1307, 0, 5},
      {1308, 1, 0, 1309, 0, 1},
      {1310, 9, 0, 1311, 0, 9},
      {1312, 11, 0, 1313, 0, 11},
      {1314, 12, 0, 1315, 0, 12},
      {1316, 13, 0, 1317, 0, 13},
      {1318, 14, 0, 1319, 0, 14},
      {1320, 40, 60, 1321, 0, (40 << 16) | 60},
      {1322, 400, 600, 1323, 0, (400 << 16) | 600},
      {833, 0, 0, 834, 0, 0},
      {625, 1, 0, 626, 0, -1},
  };
  for (bool made : {false, true}) {
    OBJECT_T* o = made ? withWindow() : gui();
    for (const CASE_T& c : cases) {
      objSend(o, c.set, c.a1, c.a2);
      EXPECT_EQ(objSend(o, c.get, c.getArg, 0), c.answer) << c.set << (made ? " with a window" : "");
    }
    // Messages 222 and 224 answer through two addresses; starting both words at -1 makes a missing
    // write visible. For positions the top comes first.
    int32_t words[2] = {-1, -1};
    objSend(o, 222, int32_t(uintptr_t(&words[0])), int32_t(uintptr_t(&words[1])));
    EXPECT_EQ(words[0], 0x123456);
    EXPECT_EQ(words[1], 0x654321);
    objSend(o, M_SET_PIXEL_POS, 7, 9);
    objSend(o, 224, int32_t(uintptr_t(&words[0])), int32_t(uintptr_t(&words[1])));
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[1], 9);
    if (made) {
      HWND w = guiWindowPart(o)->window;
      EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & 0x20) << "the transparent style reaches the window";
      RECT client{};
      GetClientRect(w, &client);
      EXPECT_EQ(objSend(o, 821, 0, 0), guiPack(client.bottom, client.right));
    }
  }
}
}  // namespace

namespace {
// Logical sizes and positions become pixels by the container's units, and
// 603 applies them again once the units changed.
TEST_F(BaseClasses, LogicalUnitsAndTheirReapplication) {
  OBJECT_T* o = withWindow();
  objSend(o, M_SET_SIZE, 40, 100);
  objSend(o, M_SET_POS, 4, 6);
  EXPECT_EQ(objSend(o, M_GET_PIXEL_SIZE, 0, 0), guiPack(40, 100));
  EXPECT_EQ(objSend(o, M_GET_PIXEL_POS, 0, 0), guiPack(4, 6));
  spy().containerUnits = int32_t((15000u << 16) | 20000u);   // vertical 1.5, horizontal 2 pixels a unit
  // New units leave the pixels already stored as they are until 603 converts again: vertically 40
  // * 1.5 = 60 and 4 * 1.5 = 6, horizontally 100 * 2 = 200 and 6 * 2 = 12.
  objSend(o, 603, 0, 0);
  EXPECT_EQ(objSend(o, M_GET_PIXEL_SIZE, 0, 0), guiPack(60, 200));
  EXPECT_EQ(objSend(o, M_GET_PIXEL_POS, 0, 0), guiPack(6, 12));
  RECT r = placement(guiWindowPart(o)->window);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 60);
  EXPECT_TRUE(IsWindowVisible(guiWindowPart(o)->window)) << "shown again";
  EXPECT_EQ(objSend(o, M_GET_SIZE, 0, 0), guiPack(40, 100)) << "the logical size stays";
  // Text extents need a font in reach.
  EXPECT_EQ(objSend(o, 641, int32_t(uintptr_t("Wide text")), 0), 0);
  LOGFONTA lf{};
  lf.lfHeight = -12;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  guiWindowPart(top_)->font = fontTableAddFont(fontCreate(0, &lf));
  // The extent is packed as height and width. Exact numbers depend on the font, so only relations
  // are tested: some height, and more width for the longer text.
  int32_t wide = objSend(o, 641, int32_t(uintptr_t("Wide text")), 0);
  int32_t narrow = objSend(o, 641, int32_t(uintptr_t("W")), 0);
  EXPECT_GT(guiHigh(wide), 0);
  EXPECT_GT(guiLow(wide), guiLow(narrow));
  guiWindowPart(top_)->font = 0;
}
}  // namespace
