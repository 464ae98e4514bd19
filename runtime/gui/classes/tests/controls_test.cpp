// The child controls driven through their class handlers with real windows:
// the control base and its remembered texts, the buttons, the button bar,
// the line, the group box and the image list.
#include "runtime/gui/classes/controls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"
#include "runtime/gui/classes/tests/desktopask.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/gui/tests/window_fixture.h"
#include "sysui.h"

namespace {
enum : int32_t {
  CONTROL = 35, PUSH = 38, CHECK = 40, RADIO = 41, THREE_STATE = 42, GROUP = 57, IMAGES = 70, BAR = 72,
  LINE = 77, PANEL = 33,
  M_RECORD = 337, M_CREATE_WINDOW = 220, M_SET_PIXEL_SIZE = 650, M_SET_PIXEL_POS = 502, M_APPEND = 57,
  M_SHADOW = 35, M_IS_SELECTED = 37, M_SELECT = 38, PICKED = 1700,
  M_ITEM_WIDTH = 584, M_ITEM_HEIGHT = 586, M_ITEM_Y = 588, M_ITEM_X = 590,
};

int32_t word(const void* p) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p))); }

class Controls : public WindowLayer {
 protected:
  // The objects made go as a program's do: each is destroyed and gives
  // back what it holds.
  void TearDown() override {
    for (auto id = made_.rbegin(); id != made_.rend(); ++id)
      if (OBJECT_T* o = ctlSilentFromId(*id)) objSend(o, MSG_DESTROY, 0, 0);
    WindowLayer::TearDown();
  }
  OBJECT_T* make(int32_t cls, OBJECT_T* parent = nullptr, const char* label = "") {
    OBJECT_T* o = objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, label, 1, 0, 0);
    EXPECT_NE(o, nullptr);
    if (o) made_.push_back(o->id);
    return o;
  }
  std::vector<int32_t> made_;
  static void append(OBJECT_T* o, int32_t data, const char* text) { objSend(o, M_APPEND, data, word(text)); }
  // Places item n at (x, 0), 80 x 24 pixels.
  static void placeItem(OBJECT_T* o, int32_t n, int32_t x) {
    objSend(o, M_ITEM_X, n, x);
    objSend(o, M_ITEM_Y, n, 0);
    objSend(o, M_ITEM_WIDTH, n, 80);
    objSend(o, M_ITEM_HEIGHT, n, 24);
  }
  // A shown panel at (100, 100), 300 x 400, to hold the controls.
  OBJECT_T* dialog() {
    if (SETTINGS_FRAME_T* f = sysSettingsFrame()) f->unitMode = 0;
    OBJECT_T* d = make(PANEL);
    objSend(d, M_SET_PIXEL_POS, 100, 100);
    objSend(d, M_SET_PIXEL_SIZE, 300, 400);
    objSend(d, M_CREATE_WINDOW, 1, 0);
    return d;
  }
  // A control of class `cls` in `parent` at (10, 10), `height` x `width`, with its window.
  OBJECT_T* placed(int32_t cls, OBJECT_T* parent, int32_t height, int32_t width, const char* label = "") {
    OBJECT_T* o = make(cls, parent, label);
    objSend(o, M_SET_PIXEL_POS, 10, 10);
    objSend(o, M_SET_PIXEL_SIZE, height, width);
    return o;
  }
  static HWND windowOf(OBJECT_T* o) { return guiWindowPart(o)->window; }
  static void clickCentre(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    platUserMouse(x, y, VK_LBUTTON, true);
    platUserMouse(x, y, VK_LBUTTON, false);
    platUserPump();
  }
  static std::vector<std::string> blockNames(const char* block) {
    std::vector<std::string> names;
    if (!block) return names;
    uint32_t length = 0;
    std::memcpy(&length, block, 4);
    for (const char* at = block + 4; at < block + 4 + length; at += std::strlen(at) + 1) names.emplace_back(at);
    return names;
  }
};

TEST_F(Controls, RecordSizes) {
  struct CASE_T {
    int32_t cls, size;
  } cases[] = {{IMAGES, 328}, {LINE, 312}, {BAR, 404}};
  for (const CASE_T& k : cases) EXPECT_EQ(objSend(make(k.cls), M_RECORD, 0, 0), k.size) << k.cls;
}

// The remembered texts: sorted by byte value, none twice, read from 0.
TEST_F(Controls, HistoryKeepsSortedTextsOnce) {
  OBJECT_T* c = make(CONTROL);
  for (const char* t : {"b", "a", "c", "a"}) objSend(c, MSG_CTL_HISTORY_ADD, word(t), 0);
  EXPECT_EQ(objSend(c, MSG_CTL_HISTORY_COUNT, 0, 0), 3);
  const char* expected[] = {"a", "b", "c", ""};
  for (int32_t n = 0; n < 4; ++n) {
    const char* name = reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(c, MSG_CTL_HISTORY_NAME, n, 0))));
    EXPECT_STREQ(name, expected[n]) << n;
  }
  objSend(c, MSG_CTL_HISTORY_ON, 5, 0);
  EXPECT_EQ(objSend(c, MSG_CTL_HISTORY_IS_ON, 0, 0), 1);
}

// The names near a text with a window of three: before the list, at a
// name, between names and after the list; nothing for a window not below
// the count.
TEST_F(Controls, HistoryNamesNearAText) {
  OBJECT_T* c = make(CONTROL);
  for (const char* t : {"e", "d", "c", "b", "a"}) objSend(c, MSG_CTL_HISTORY_ADD, word(t), 0);
  objSend(c, MSG_CTL_HISTORY_WINDOW_SET, 3, 0);
  struct CASE_T {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"0", {"a", "b", "c"}},
      {"c", {"b", "c", "d"}},
      {"bb", {"a", "b", "c"}},
      {"z", {"c", "d", "e"}},
  };
  for (const CASE_T& k : cases) {
    const char* block = reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(c, MSG_CTL_HISTORY_NEAR, word(k.text), 0))));
    EXPECT_EQ(blockNames(block), k.names) << k.text;
  }
  EXPECT_EQ(objSend(c, MSG_CTL_HISTORY_NEAR, word(""), 0), 0);
  objSend(c, MSG_CTL_HISTORY_WINDOW_SET, 5, 0);
  EXPECT_EQ(objSend(c, MSG_CTL_HISTORY_NEAR, word("c"), 0), 0);
  // A block set as the history text is what 1331 reads, from 0.
  objSend(c, MSG_CTL_HISTORY_WINDOW_SET, 2, 0);
  std::string kept(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(c, MSG_CTL_HISTORY_NEAR, word("z"), 0)))), 4 + 4);
  objSend(c, MSG_CTL_HISTORY_TEXT, word(kept.data()), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(c, MSG_CTL_HISTORY_NAME, 0, 0)))), "d");
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(c, MSG_CTL_HISTORY_NAME, 1, 0)))), "e");
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(c, MSG_CTL_HISTORY_NAME, 2, 0)))), "");
}

// Border styles read back; 3 and values above 6 leave no frame at all.
TEST_F(Controls, BorderStyles) {
  OBJECT_T* c = make(CONTROL);
  for (int32_t v : {1, 2, 4, 5, 6}) {
    EXPECT_EQ(objSend(c, MSG_BORDER_SET, v, 0), 1) << v;
    EXPECT_EQ(objSend(c, MSG_BORDER_GET, 0, 0), v) << v;
  }
  for (int32_t v : {3, 0, 7}) {
    objSend(c, MSG_BORDER_SET, 1, 0);
    objSend(c, MSG_BORDER_SET, 2, 0);
    EXPECT_EQ(objSend(c, MSG_BORDER_SET, v, 0), v == 7 ? 0 : 1) << v;
    EXPECT_EQ(objSend(c, MSG_BORDER_GET, 0, 0), 0) << v;
    EXPECT_EQ(guiWindowPart(c)->style & 0xC40000u, 0u) << v;
    EXPECT_EQ(guiWindowPart(c)->exStyle & 0x20301u, 0u) << v;
  }
  EXPECT_EQ(guiWindowPart(c)->style, uint32_t(GUI_CONTROL_STYLE));
}

// A click on a control first asks the desktop to activate it: a desktop
// that takes it ends the click with the handled mark as it was.
TEST_F(Controls, AClickFirstAsksTheDesktop) {
  OBJECT_T* c = make(CONTROL);
  DESKTOP_ASK_T desktop;
  ASSERT_NE(desktop.desktopClass, nullptr);
  for (int32_t answer : {1, 0}) {
    DESKTOP_ASK_T::answer = answer;
    DESKTOP_ASK_T::asked.clear();
    guiWindowPart(c)->flags |= WINF_HANDLED;
    objSend(c, MSG_LBUTTON_DOWN, 0, 0);
    EXPECT_EQ(DESKTOP_ASK_T::asked, std::vector<int32_t>{c->id}) << answer;
    EXPECT_EQ((guiWindowPart(c)->flags & WINF_HANDLED) != 0, answer != 0) << answer;
  }
}

// A plain control's window is of the Windows class its label names.
TEST_F(Controls, PlainControlTakesTheClassOfItsLabel) {
  OBJECT_T* d = dialog();
  ASSERT_TRUE(IsWindow(windowOf(d)));
  OBJECT_T* c = placed(CONTROL, d, 20, 60, "MXstatic");
  objSend(c, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(c)));
  char name[32] = {};
  GetClassNameA(windowOf(c), name, sizeof name);
  EXPECT_STREQ(name, "MXstatic");
  EXPECT_EQ(GetParent(windowOf(c)), windowOf(d));
}

// A push-button item bound to an object sends its message there when
// clicked; an unbound one to the button object.
TEST_F(Controls, PushButtonItemsRunTheirMessages) {
  OBJECT_T* d = dialog();
  OBJECT_T* target = object(d);
  OBJECT_T* b = placed(PUSH, d, 30, 200);
  append(b, PICKED, "Bound");
  append(b, PICKED + 1, "Own");
  placeItem(b, 0, 0);
  placeItem(b, 1, 90);
  ITEM_T* bound = itemFind(b, 0);
  bound->value = target->id;
  bound->flags |= ITEMF_BOUND;
  objSend(b, M_CREATE_WINDOW, 1, 0);
  HWND first = HWND(objSend(b, 786, 0, 0)), second = HWND(objSend(b, 786, 1, 0));
  ASSERT_TRUE(IsWindow(first));
  ASSERT_TRUE(IsWindow(second));
  char name[32] = {};
  GetClassNameA(first, name, sizeof name);
  EXPECT_STREQ(name, "MXbutton");
  clickCentre(first);
  std::vector<int32_t> got = messagesTo(target);
  EXPECT_EQ(std::count(got.begin(), got.end(), int32_t(PICKED)), 1);
  // The own item's message goes to the button object (a program method
  // would take it; the class answers 0), and other notices run nothing.
  EXPECT_EQ(objSend(b, MSG_WIN_COMMAND, 1, 0), 0);
  EXPECT_EQ(objSend(b, MSG_WIN_COMMAND, int32_t(1u << 16), 0), 0);
  got = messagesTo(target);
  EXPECT_EQ(std::count(got.begin(), got.end(), int32_t(PICKED)), 1);
  // A shadowed item's button is disabled; a missing item answers 1.
  objSend(b, M_SHADOW, 1, 1);
  EXPECT_FALSE(IsWindowEnabled(second));
  objSend(b, M_SHADOW, 1, 0);
  EXPECT_TRUE(IsWindowEnabled(second));
  EXPECT_EQ(objSend(b, M_SHADOW, 9, 1), 1);
}

// Check boxes and radio buttons show the item's state; a radio button
// reads its state from the button.
TEST_F(Controls, CheckAndRadioStates) {
  OBJECT_T* d = dialog();
  for (int32_t cls : {CHECK, RADIO}) {
    SCOPED_TRACE(cls);
    OBJECT_T* c = placed(cls, d, 30, 200);
    append(c, 0, "one");
    append(c, 0, "two");
    objSend(c, M_CREATE_WINDOW, 1, 0);
    HWND second = HWND(objSend(c, 786, 1, 0));
    ASSERT_TRUE(IsWindow(second));
    objSend(c, M_SELECT, 1, 1);
    EXPECT_EQ(SendMessageA(second, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(objSend(c, M_IS_SELECTED, 1, 0), 1);
    // A check box clears its own item; a radio button is cleared by
    // choosing another of its group.
    if (cls == CHECK) objSend(c, M_SELECT, 1, 0);
    else objSend(c, M_SELECT, 0, 1);
    EXPECT_EQ(SendMessageA(second, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(objSend(c, M_IS_SELECTED, 1, 0), 0);
  }
}

// A three-state box shows 0, 1 and, for a shadowed item, 2.
TEST_F(Controls, ThreeStateBoxShowsTheIndeterminateState) {
  OBJECT_T* d = dialog();
  OBJECT_T* c = placed(THREE_STATE, d, 30, 200);
  append(c, 0, "maybe");
  objSend(c, M_CREATE_WINDOW, 1, 0);
  HWND box = HWND(objSend(c, 786, 0, 0));
  ASSERT_TRUE(IsWindow(box));
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  objSend(c, M_SELECT, 0, 1);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  objSend(c, M_SHADOW, 0, 1);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
  EXPECT_TRUE(IsWindowEnabled(box));
}

// Clicks turn a check box over and take a three-state box round its three
// states, each running the item's message.
TEST_F(Controls, ClicksChangeTheBoxes) {
  OBJECT_T* d = dialog();
  OBJECT_T* target = object(d);
  OBJECT_T* check = placed(CHECK, d, 30, 200);
  OBJECT_T* three = placed(THREE_STATE, d, 30, 200);
  objSend(three, M_SET_PIXEL_POS, 50, 10);
  for (OBJECT_T* o : {check, three}) {
    append(o, PICKED, "box");
    placeItem(o, 0, 0);
    ITEM_T* item = itemFind(o, 0);
    item->value = target->id;
    item->flags |= ITEMF_BOUND;
    objSend(o, M_CREATE_WINDOW, 1, 0);
  }
  HWND checkBox = HWND(objSend(check, 786, 0, 0)), threeBox = HWND(objSend(three, 786, 0, 0));
  ASSERT_TRUE(IsWindow(checkBox));
  ASSERT_TRUE(IsWindow(threeBox));
  for (LRESULT expected : {BST_CHECKED, BST_UNCHECKED}) {
    clickCentre(checkBox);
    EXPECT_EQ(SendMessageA(checkBox, BM_GETCHECK, 0, 0), expected);
  }
  EXPECT_EQ(objSend(check, M_IS_SELECTED, 0, 0), 0);
  for (LRESULT expected : {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED, BST_CHECKED}) {
    clickCentre(threeBox);
    EXPECT_EQ(SendMessageA(threeBox, BM_GETCHECK, 0, 0), expected);
  }
  std::vector<int32_t> got = messagesTo(target);
  EXPECT_EQ(std::count(got.begin(), got.end(), int32_t(PICKED)), 6);
}

// The line: the styles set both colours, other values only the style;
// style 1 paints colour 20 on the first row and 16 on the second.
TEST_F(Controls, LineStylesAndTheirColours) {
  OBJECT_T* d = dialog();
  OBJECT_T* l = placed(LINE, d, 10, 100);
  EXPECT_EQ(objSend(l, MSG_LINE_COLOUR1, 0, 0), 16);
  EXPECT_EQ(objSend(l, MSG_LINE_COLOUR2, 0, 0), 20);
  EXPECT_EQ(objSend(l, MSG_LINE_HORIZONTAL, 0, 0), 1);
  EXPECT_EQ(objSend(l, MSG_LINE_WIDTH, 0, 0), 1);
  struct CASE_T {
    int32_t style, first, second;
  } cases[] = {{1, 20, 16}, {2, 18, 0}, {3, 18, 0}, {0, 16, 20}};
  for (const CASE_T& k : cases) {
    objSend(l, MSG_LINE_STYLE_SET, k.style, 0);
    EXPECT_EQ(objSend(l, MSG_LINE_STYLE, 0, 0), k.style);
    EXPECT_EQ(objSend(l, MSG_LINE_COLOUR1, 0, 0), k.first) << k.style;
    EXPECT_EQ(objSend(l, MSG_LINE_COLOUR2, 0, 0), k.second) << k.style;
  }
  objSend(l, MSG_LINE_WORD_SET, 42, 0);
  EXPECT_EQ(objSend(l, MSG_LINE_WORD, 0, 0), 42);
  objSend(l, MSG_LINE_STYLE_SET, 1, 0);
  objSend(l, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(l);
  ASSERT_TRUE(IsWindow(w));
  char name[32] = {};
  GetClassNameA(w, name, sizeof name);
  EXPECT_STREQ(name, "MXline");
  UpdateWindow(windowOf(d));
  UpdateWindow(w);
  platUserPump();
  HDC dc = GetDC(w);
  EXPECT_EQ(GetPixel(dc, 50, 0), GetSysColor(20));
  EXPECT_EQ(GetPixel(dc, 50, 1), GetSysColor(16));
  ReleaseDC(w, dc);
}

// A line keeps no window words or units of its own: in a container it is
// placed by the program, follows a move made by Windows and paints there,
// and the words of its neighbours in memory stay its own.
TEST_F(Controls, ALineInAContainerMovesAndPaints) {
  OBJECT_T* d = dialog();
  OBJECT_T* l = placed(LINE, d, 10, 100);
  OBJECT_T* after = placed(LINE, d, 10, 100);
  objSend(l, MSG_LINE_WIDTH_SET, 2, 0);
  objSend(l, MSG_LINE_HORIZONTAL_SET, 0, 0);
  objSend(l, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(l);
  ASSERT_TRUE(IsWindow(w));
  auto origin = [&] {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(0, windowOf(d), reinterpret_cast<POINT*>(&r), 2);
    return std::make_pair(int(r.left), int(r.top));
  };
  objSend(l, M_SET_PIXEL_POS, 40, 30);
  EXPECT_EQ(origin(), std::make_pair(30, 40));
  MoveWindow(w, 5, 6, 100, 10, TRUE);
  platUserPump();
  EXPECT_EQ(guiWindowPart(l)->x, 5);
  EXPECT_EQ(guiWindowPart(l)->y, 6);
  EXPECT_EQ(origin(), std::make_pair(5, 6));
  UpdateWindow(windowOf(d));
  UpdateWindow(w);
  platUserPump();
  HDC dc = GetDC(w);
  // Vertical, two pixels wide: the pens are centred on x = 0 and x = 2,
  // so column 0 shows colour 16 and columns 1 and 2 colour 20.
  EXPECT_EQ(GetPixel(dc, 0, 5), GetSysColor(16));
  EXPECT_EQ(GetPixel(dc, 1, 5), GetSysColor(20));
  EXPECT_EQ(GetPixel(dc, 2, 5), GetSysColor(20));
  ReleaseDC(w, dc);
  EXPECT_EQ(objSend(l, MSG_LINE_WIDTH, 0, 0), 2);
  EXPECT_EQ(objSend(l, MSG_LINE_HORIZONTAL, 0, 0), 0);
  EXPECT_EQ(objSend(l, MSG_LINE_COLOUR1, 0, 0), 16);
  EXPECT_EQ(objSend(l, MSG_LINE_COLOUR2, 0, 0), 20);
  EXPECT_EQ(objSend(after, MSG_LINE_WIDTH, 0, 0), 1);
  EXPECT_EQ(objSend(after, MSG_LINE_HORIZONTAL, 0, 0), 1);
}

// The group box: an "MXgroup" window with the label as its text and no
// border styles.
TEST_F(Controls, GroupBoxShowsItsLabel) {
  OBJECT_T* d = dialog();
  OBJECT_T* g = placed(GROUP, d, 100, 200, "Options");
  EXPECT_EQ(guiWindowPart(g)->style & 0xFu, uint32_t(GUI_GROUP_BUTTON_STYLE));
  EXPECT_EQ(objSend(g, MSG_BORDER_SET, 1, 0), 0);
  objSend(g, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(g)));
  char name[32] = {}, text[32] = {};
  GetClassNameA(windowOf(g), name, sizeof name);
  GetWindowTextA(windowOf(g), text, sizeof text);
  EXPECT_STREQ(name, "MXgroup");
  EXPECT_STREQ(text, "Options");
  // A text given with 18 becomes the caption.
  objSend(g, 18, 0, word("Choices"));
  GetWindowTextA(windowOf(g), text, sizeof text);
  EXPECT_STREQ(text, "Choices");
}
// The button bar: one tool-bar button per item, a separator for an item
// with neither text nor bitmap, the strings block from a blank text, the
// check state read as TB_GETSTATE exactly 1, and a button's command
// running its item's message on the bound object.
TEST_F(Controls, ButtonBarButtons) {
  OBJECT_T* d = dialog();
  OBJECT_T* target = object(d);
  OBJECT_T* bar = placed(BAR, d, 30, 300);
  EXPECT_EQ(objSend(bar, M_RECORD, 0, 0), 404);
  EXPECT_EQ(objSend(bar, MSG_BAR_STD, 0, 0), 3);
  EXPECT_EQ(guiWindowPart(bar)->style & 0x120u, 0x120u);
  append(bar, PICKED, "Open");
  append(bar, 0, "");
  append(bar, PICKED + 2, "");
  append(bar, PICKED + 3, "Save");
  objSend(bar, MSG_BAR_BITMAP_SET, 2, 6);
  EXPECT_EQ(objSend(bar, MSG_BAR_BITMAP, 2, 0), 6);
  objSend(bar, MSG_BAR_STYLE_SET, 3, TBSTYLE_CHECK);
  objSend(bar, MSG_BAR_TIP_SET, 3, word("Save the file"));
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(bar, MSG_BAR_TIP, 3, 0)))), "Save the file");
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(bar, MSG_BAR_TIP, 9, 0)))), "");
  ITEM_T* bound = itemFind(bar, 2);
  bound->value = target->id;
  bound->flags |= ITEMF_BOUND;
  itemFind(bar, 0)->flags |= ITEMF_SHADOWED;
  objSend(bar, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(bar);
  ASSERT_TRUE(IsWindow(w));
  char name[40] = {};
  GetClassNameA(w, name, sizeof name);
  EXPECT_STREQ(name, "MXToolBarWindow32");
  ASSERT_EQ(SendMessageA(w, TB_BUTTONCOUNT, 0, 0), 4);
  TBBUTTON b[4] = {};
  for (int i = 0; i < 4; ++i) SendMessageA(w, TB_GETBUTTON, WPARAM(i), LPARAM(&b[i]));
  EXPECT_EQ(b[1].fsStyle, TBSTYLE_SEP);
  EXPECT_NE(b[2].fsStyle, TBSTYLE_SEP);
  EXPECT_EQ(b[2].iBitmap, 6);
  EXPECT_EQ(b[0].iString, 1);
  EXPECT_EQ(b[3].iString, 2);
  EXPECT_EQ(b[2].iString, 0);
  EXPECT_EQ(b[0].fsState & TBSTATE_ENABLED, 0);
  EXPECT_EQ(b[3].fsStyle, TBSTYLE_CHECK);
  // 37 is 1 only for the state exactly TBSTATE_CHECKED.
  SendMessageA(w, TB_SETSTATE, 3, TBSTATE_CHECKED);
  EXPECT_EQ(objSend(bar, M_IS_SELECTED, 3, 0), 1);
  SendMessageA(w, TB_SETSTATE, 3, TBSTATE_CHECKED | TBSTATE_ENABLED);
  EXPECT_EQ(objSend(bar, M_IS_SELECTED, 3, 0), 0);
  // The command of button 2 runs item 2's message on its bound object.
  SendMessageA(windowOf(d), WM_COMMAND, 2, LPARAM(w));
  std::vector<int32_t> got = messagesTo(target);
  EXPECT_EQ(std::count(got.begin(), got.end(), int32_t(PICKED + 2)), 1);
  EXPECT_EQ(objSend(bar, MSG_WIN_COMMAND, 1, 0), 0);
  // A tool tip asks the bar for the text of the button at its identifier.
  NMTTDISPINFOA tip{};
  tip.hdr.hwndFrom = HWND(SendMessageA(w, TB_GETTOOLTIPS, 0, 0));
  if (!tip.hdr.hwndFrom) tip.hdr.hwndFrom = w;
  tip.hdr.idFrom = 3;
  tip.hdr.code = TTN_GETDISPINFOA;
  SendMessageA(w, WM_NOTIFY, 3, LPARAM(&tip));
  ASSERT_NE(tip.lpszText, nullptr);
  EXPECT_STREQ(tip.lpszText, "Save the file");
  NMTTDISPINFOW wide{};
  wide.hdr = tip.hdr;
  wide.hdr.code = TTN_GETDISPINFOW;
  SendMessageA(w, WM_NOTIFY, 3, LPARAM(&wide));
  ASSERT_NE(wide.lpszText, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.lpszText)), u"Save the file");
  // A wide tip is cut to its first 129 characters.
  const std::string longTip(200, 'w');
  objSend(bar, MSG_BAR_TIP_SET, 3, word(longTip.c_str()));
  wide.lpszText = nullptr;
  SendMessageA(w, WM_NOTIFY, 3, LPARAM(&wide));
  ASSERT_NE(wide.lpszText, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.lpszText)), std::u16string(129, u'w'));
  objSend(bar, MSG_BAR_TIP_SET, 3, word("Save the file"));
  // Tool-bar notices: insertion and deletion are allowed, button info is
  // filled for an item below the count.
  NMHDR query{w, 0, TBN_QUERYDELETE};
  EXPECT_EQ(objSend(bar, MSG_BAR_NOTIFY, 0, word(&query)), 1);
  char text[32] = {};
  NMTOOLBARA info{};
  info.hdr = NMHDR{w, 0, TBN_GETBUTTONINFOA};
  info.iItem = 3;
  info.pszText = text;
  info.cchText = sizeof text;
  EXPECT_EQ(objSend(bar, MSG_BAR_NOTIFY, 0, word(&info)), 1);
  EXPECT_EQ(info.tbButton.idCommand, 3);
  EXPECT_STREQ(text, "Save the file");
  info.iItem = 4;
  EXPECT_EQ(objSend(bar, MSG_BAR_NOTIFY, 0, word(&info)), 0);
  // A program's send with an address that names no memory answers 0.
  for (int32_t bad : {0, 16, -4}) EXPECT_EQ(objSend(bar, MSG_BAR_NOTIFY, 0, bad), 0) << bad;
}

// The strings block of a bar: a blank text first, then the item texts,
// ending in two zero bytes.
TEST_F(Controls, ButtonBarStringsBlock) {
  OBJECT_T* d = dialog();
  OBJECT_T* bar = placed(BAR, d, 30, 300);
  append(bar, 0, "Cut");
  append(bar, 0, "Copy");
  EXPECT_EQ(guiBarStringsBlock(bar), std::string(" \0Cut\0Copy\0\0", 12));
  OBJECT_T* plain = placed(BAR, d, 30, 300);
  append(plain, 0, "");
  EXPECT_EQ(guiBarStringsBlock(plain), "");
}

// The image list: one Windows list however often 728 comes, names that do
// not load left out, and a drag over a target's window shown on the
// screen's overlay.
TEST_F(Controls, ImageListAndDrag) {
  char dir[] = "/tmp/vximagesXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string bmp = std::string(dir) + "/RED.BMP";
  {
    // A 16 x 16 red picture, 24 bits a pixel.
    std::vector<uint8_t> file(54 + 16 * 16 * 3, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 16);
    put32(22, 16);
    file[26] = 1;
    file[28] = 24;
    for (size_t p = 54; p < file.size(); p += 3) file[p + 2] = 0xFF;
    FILE* f = std::fopen(bmp.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  OBJECT_T* d = dialog();
  OBJECT_T* images = make(IMAGES);
  objSend(images, MSG_IMAGE_SIZE, 16, 16);
  objSend(images, MSG_IMAGE_GROWTH, 2, 2);
  objSend(images, MSG_IMAGE_FLAGS, ILC_COLOR24, 0);
  objSend(images, MSG_IMAGE_ADD_NAME, word(bmp.c_str()), 0);
  objSend(images, MSG_IMAGE_ADD_NAME, word("/no/such/picture.bmp"), 0);
  EXPECT_EQ(objArrayCount(images), 2);
  objSend(images, MSG_IMAGE_CREATE, 0, 0);
  int32_t list = objSend(images, MSG_IMAGE_LIST, 0, 0);
  ASSERT_NE(list, 0);
  objSend(images, MSG_IMAGE_CREATE, 0, 0);
  EXPECT_EQ(objSend(images, MSG_IMAGE_LIST, 0, 0), list);
  EXPECT_EQ(ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(uintptr_t(uint32_t(list)))), 1);

  objSend(images, MSG_DRAG_TARGET_SET, d->id, 0);
  EXPECT_EQ(objSend(images, MSG_DRAG_TARGET, 0, 0), d->id);
  UpdateWindow(windowOf(d));
  platUserPump();
  std::vector<uint32_t> before, during, after;
  int width = 0, height = 0;
  ASSERT_TRUE(platGdiCapture(0, &before, &width, &height));
  EXPECT_EQ(objSend(images, MSG_DRAG_BEGIN, 0, 0), 1);
  EXPECT_EQ(objSend(images, MSG_DRAG_ENTER, 20, 20), 1);
  EXPECT_EQ(objSend(images, MSG_DRAG_MOVE, 100, 60), 1);
  ASSERT_TRUE(platGdiCapture(0, &during, &width, &height));
  // Drag positions are relative to the target window's top left corner.
  RECT frame{};
  GetWindowRect(windowOf(d), &frame);
  POINT at{frame.left + 100 + 8, frame.top + 60 + 8};
  ASSERT_LT(size_t(at.y) * size_t(width) + size_t(at.x), during.size());
  EXPECT_EQ(during[size_t(at.y) * size_t(width) + size_t(at.x)], 0xFF0000u);
  EXPECT_EQ(objSend(images, MSG_DRAG_LEAVE, 0, 0), 1);
  objSend(images, MSG_DRAG_END, 0, 0);
  ASSERT_TRUE(platGdiCapture(0, &after, &width, &height));
  auto reds = [](const std::vector<uint32_t>& pixels) { return std::count(pixels.begin(), pixels.end(), 0xFF0000u); };
  EXPECT_EQ(reds(during), 16 * 16);
  EXPECT_EQ(reds(after), 0) << "the drag image is gone";
  // The screen shows again what it showed before the drag, over the
  // target's frame and client alike.
  EXPECT_TRUE(after == before) << "the drag left pixels behind";
  EXPECT_EQ(objSend(images, MSG_IMAGE_DESTROY, 0, 0), 1);
  EXPECT_EQ(objSend(images, MSG_IMAGE_DESTROY, 0, 0), 0);
  std::filesystem::remove_all(dir);
}
}  // namespace

// A click on an item's control reaches the object once: one button-down
// (259), one button-up (253) and one notice (648), whether the object is a
// menu list, a form, a GUI list or a push button; only the push button runs
// the item's message, and once.
std::vector<int32_t> clickSeen;
CLASS_HANDLER clickBase = nullptr;
int32_t clickNoting(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  clickSeen.push_back(m);
  return clickBase(o, m, a1, a2);
}
TEST_F(Controls, AClickOnAnItemControlReachesItsObjectOnce) {
  struct CASE_T {
    int32_t base;
    bool setKind;
    int picks;
  } cases[] = {{36, true, 0}, {43, true, 0}, {46, true, 0}, {PUSH, false, 1}};
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(k.base);
    clickBase = clsRecord(k.base)->handler;
    int32_t cls = clsAddClass(clickNoting, k.base, 0, 0, 0, -1);
    OBJECT_T* d = dialog();
    OBJECT_T* target = object(d);
    OBJECT_T* m = placed(cls, d, 30, 200);
    append(m, PICKED, "Go");
    placeItem(m, 0, 0);
    if (k.setKind) objSend(m, 563, 0, ITEMW_KIND_BUTTON);
    ITEM_T* item = itemFind(m, 0);
    item->value = target->id;
    item->flags |= ITEMF_BOUND;
    objSend(m, M_CREATE_WINDOW, 1, 0);
    HWND button = HWND(objSend(m, 786, 0, 0));
    ASSERT_TRUE(IsWindow(button));
    clickSeen.clear();
    clickCentre(button);
    for (int32_t message : {259, 253, int32_t(MSG_WIN_COMMAND)})
      EXPECT_EQ(std::count(clickSeen.begin(), clickSeen.end(), message), 1) << message;
    std::vector<int32_t> got = messagesTo(target);
    EXPECT_EQ(std::count(got.begin(), got.end(), int32_t(PICKED)), k.picks);
  }
}
