// GUI menus and item-list objects driven through their class handlers with
// real windows: the item window records, the menu entries of items, the
// action bar as a dialog's menu bar and the pull-downs.
#include "runtime/gui/classes/menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"
#include "platform/user/usermenu.h"
#include "platform/user/usersyscmd.h"
#include "forms.h"
#include "mxlocale.h"
#include "platform/user/controls/winctl.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/winfont.h"
#include "sysui.h"

namespace {
enum : int32_t {
  MENU_LIST = 36, DIALOG = 32, PANEL = 33, ACTION_BAR = 54, PULLDOWN = 55, EDIT_PULLDOWN = 76, SYSTEM_MENU = 56,
  M_RECORD = 337, M_CREATE_WINDOW = 220, M_SET_PIXEL_SIZE = 650, M_APPEND = 57, M_INSERT = 56,
  M_SET_ITEM_VALUE = 63, M_RUN = 620, M_POPUP = 290, M_KIND_SET = 563, M_X_SET = 590, M_X_GET = 591,
  M_WIDTH_GET = 585, M_WIDTH_SET = 584, M_HEIGHT_SET = 586, M_COLOUR_SET = 537, M_COLOUR_GET = 538, PICKED = 1700, M_LAYOUT = 127,
};

// Messages a menu or action bar of the noting classes got, before the
// class body answered them: (message, first argument).
struct NOTED_T {
  std::vector<std::pair<int32_t, int32_t>> messages;
  std::string mask;   // the text of the last 829
  bool has(int32_t message, int32_t a1) const {
    return std::find(messages.begin(), messages.end(), std::make_pair(message, a1)) != messages.end();
  }
};
NOTED_T noted;
int32_t notingMenu(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  noted.messages.emplace_back(m, a1);
  if (m == 829 && a2) noted.mask = reinterpret_cast<const char*>(uintptr_t(uint32_t(a2)));
  return MXMENUHANDLER(o, m, a1, a2);
}
int32_t notingBar(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  noted.messages.emplace_back(m, a1);
  return MXACTIONBARHANDLER(o, m, a1, a2);
}

class Menus : public WindowLayer {
 protected:
  // A menu list starts with the empty item its first definition fills;
  // the tests append their items to an empty one.
  static OBJECT_T* make(int32_t cls, OBJECT_T* parent = nullptr) {
    OBJECT_T* o = objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, "", 1, 0, 0);
    if (cls == MENU_LIST) itemFreeAll(o);
    return o;
  }
  static void append(OBJECT_T* o, int32_t data, const char* text) {
    objSend(o, M_APPEND, data, int32_t(reinterpret_cast<uintptr_t>(text)));
  }
  // A top-level window to hold a menu bar.
  OBJECT_T* frame() {
    if (SETTINGS_FRAME_T* f = sysSettingsFrame()) f->unitMode = 0;
    OBJECT_T* panel = make(PANEL);
    objSend(panel, M_SET_PIXEL_SIZE, 300, 400);
    objSend(panel, M_CREATE_WINDOW, 1, 0);
    return panel;
  }
  // The item messages the object got.
  int32_t picks(OBJECT_T* o) const {
    std::vector<int32_t> got = messagesTo(o);
    return int32_t(std::count_if(got.begin(), got.end(), [](int32_t m) { return m >= PICKED && m < PICKED + 8; }));
  }
  static std::string entryText(HMENU_T menu, int position) {
    char text[128] = {0};
    GetMenuStringA(menu, UINT(position), text, sizeof text, MF_BYPOSITION);
    return text;
  }
};

TEST_F(Menus, RecordSizes) {
  EXPECT_EQ(objSend(make(MENU_LIST), M_RECORD, 0, 0), 384);
  EXPECT_EQ(objSend(make(ACTION_BAR), M_RECORD, 0, 0), 396);
}

// A menu list starts with one empty item of the defined-item data, not
// current; a list starts without items.
TEST_F(Menus, MenusStartWithTheItemTheirDefinitionFills) {
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  OBJECT_T* m = objCreate(desktop, objClassRecordSize(MENU_LIST), MENU_LIST, "", 1, 0, 0);
  ASSERT_EQ(itemList(m)->count, 1);
  EXPECT_EQ(itemGet(m, 0)->data, ITEM_DEFINED_DATA);
  EXPECT_TRUE(!itemGet(m, 0)->text || !*itemGet(m, 0)->text);
  EXPECT_EQ(itemList(m)->current, nullptr);
  OBJECT_T* bar = objCreate(desktop, objClassRecordSize(ACTION_BAR), ACTION_BAR, "", 1, 0, 0);
  EXPECT_EQ(itemList(bar)->count, 0);
}

// A menu object keeps its item list where windows keep their window words
// and units: it has neither, and its control and menu words lie at the
// offsets of every GUI record. Writing either side leaves the other.
TEST_F(Menus, ItemListAndGuiWordsKeepApart) {
  for (int32_t cls : {MENU_LIST, ACTION_BAR}) {
    SCOPED_TRACE(cls);
    OBJECT_T* m = make(cls);
    append(m, 0, "one");
    append(m, 0, "two");
    append(m, 0, "three");
    ITEM_LIST_T* l = itemList(m);
    ASSERT_NE(l, nullptr);
    l->current = itemGet(m, 1);
    EXPECT_EQ(guiWindowFields(m), nullptr);
    EXPECT_EQ(guiUnitsOf(m), nullptr);
    GUI_CONTROL_FIELDS_T* c = guiControlFields(m);
    GUI_MENU_FIELDS_T* f = guiMenuFields(m);
    ASSERT_TRUE(c && f);
    uint8_t* base = reinterpret_cast<uint8_t*>(m);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(c) - base, GUI_CONTROL_FIELDS_OFFSET);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(f) - base, 368);
    if (GUI_ACTIONBAR_FIELDS_T* b = guiActionBarFields(m)) {
      EXPECT_EQ(cls, ACTION_BAR);
      EXPECT_EQ(reinterpret_cast<uint8_t*>(b) - base, 384);
    }
    // The window layer's writes to the control words leave the items.
    ITEM_LIST_T before = *l;
    GUI_MENU_FIELDS_T menuBefore = *f;
    GUI_CONTROL_FIELDS_T controlBefore = *c;
    std::memset(c, 0x5A, sizeof *c);
    EXPECT_EQ(std::memcmp(l, &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(f, &menuBefore, sizeof menuBefore), 0);
    EXPECT_EQ(itemList(m)->count, 3);
    EXPECT_EQ(itemList(m)->current, itemGet(m, 1));
    EXPECT_STREQ(itemGet(m, 2)->text, "three");
    // The other way: the list grows, moves its current item and changes its
    // display flags; the control words stay.
    append(m, 0, "four");
    l->current = itemGet(m, 3);
    l->displayFlags = ~0u;
    EXPECT_EQ(l->count, 4);
    for (uint8_t byte : std::string(reinterpret_cast<const char*>(c), sizeof *c)) EXPECT_EQ(byte, 0x5A);
    l->displayFlags = before.displayFlags;
    *c = controlBefore;
  }
  // A plain GUI object keeps its words where they always were.
  OBJECT_T* d = make(DIALOG);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(guiWindowFields(d)) - reinterpret_cast<uint8_t*>(d), GUI_FIELDS_OFFSET);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(guiUnitsOf(d)) - reinterpret_cast<uint8_t*>(d), GUI_UNITS_OFFSET);
}

// The menu entry of an item: separators, states and the right-aligned key text.
TEST_F(Menus, MenuEntryOfItem) {
  struct CASE_T {
    const char* text;
    uint32_t flags;
    const char* entry;
    uint32_t expected;
  } cases[] = {
      {"Open\\aCtrl+O", 0, "Open \tCtrl+O", MF_STRING},
      {"", 0, "", MF_SEPARATOR},
      {"Save", ITEMF_SHADOWED, "Save", MF_GRAYED | MF_DISABLED},
      {"Wrap", ITEMF_MARKED, "Wrap", MF_CHECKED},
  };
  for (const CASE_T& c : cases) {
    ITEM_T item{};
    item.text = const_cast<char*>(c.text);
    item.flags = c.flags;
    char text[64];
    EXPECT_EQ(guiMenuEntry(&item, text, sizeof text), c.expected) << c.text;
    EXPECT_STREQ(text, c.entry);
  }
}

// An action bar on a dialog is its menu bar; the chosen entry runs the
// item's message on the item's bound object; an insert renumbers the ids.
TEST_F(Menus, ActionBarOnDialog) {
  OBJECT_T* d = frame();
  HWND w = guiWindowPart(d)->window;
  ASSERT_TRUE(IsWindow(w));
  OBJECT_T* bar = make(ACTION_BAR, d);
  OBJECT_T* target = object();
  append(bar, PICKED, "&File");
  append(bar, PICKED + 1, "&Edit");
  append(bar, PICKED + 2, "&Help\\aF1");
  for (int32_t i = 0; i < 3; ++i) objSend(bar, M_SET_ITEM_VALUE, i, target->id);
  for (int32_t i = 0; i < 3; ++i) itemGet(bar, i)->flags |= ITEMF_BOUND;
  objSend(bar, M_CREATE_WINDOW, 1, 0);
  HMENU_T menu = GetMenu(uint32_t(w));
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(guiContainerOf(d)->menuObject, bar->id);
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  EXPECT_EQ(entryText(menu, 2), "&Help \tF1");
  EXPECT_EQ(GetMenuItemID(menu, 1), 2u);

  platUserMenuChoose(2);
  SendMessageA(w, WM_SYSCOMMAND, SC_KEYMENU, 0);
  platUserPump();
  std::vector<int32_t> got = messagesTo(target);
  EXPECT_EQ(std::count(got.begin(), got.end(), PICKED + 1), 1);
  EXPECT_EQ(picks(target), 1);

  objSend(bar, M_INSERT, guiPack(0, PICKED + 3), int32_t(reinterpret_cast<uintptr_t>("&New")));
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(entryText(menu, 0), "&New");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetMenuItemID(menu, i), UINT(i + 1));

  objSend(bar, M_CREATE_WINDOW + 1, 0, 0);
  EXPECT_EQ(GetMenu(uint32_t(w)), 0u);
  EXPECT_EQ(guiContainerOf(d)->menuObject, 0);
}

// A bar destroyed while it is its window's menu takes the menu with it.
TEST_F(Menus, DestroyedBarLeavesItsWindow) {
  OBJECT_T* d = frame();
  HWND w = guiWindowPart(d)->window;
  OBJECT_T* bar = make(ACTION_BAR, d);
  append(bar, PICKED, "&File");
  objSend(bar, M_CREATE_WINDOW, 1, 0);
  HMENU_T menu = GetMenu(uint32_t(w));
  ASSERT_NE(menu, 0u);
  objSend(bar, MSG_DESTROY, 0, 0);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(GetMenu(uint32_t(w)), 0u);
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_EQ(guiContainerOf(d)->menuObject, 0);
}

// An item that opens a pull-down is a popup entry; running it does nothing.
TEST_F(Menus, PulldownEntries) {
  OBJECT_T* d = frame();
  OBJECT_T* bar = make(ACTION_BAR, d);
  OBJECT_T* pull = make(PULLDOWN, d);
  OBJECT_T* target = object();
  append(pull, PICKED, "Cut");
  append(bar, 0, "&Edit");
  objSend(bar, M_SET_ITEM_VALUE, 0, pull->id);
  objSend(bar, M_CREATE_WINDOW, 1, 0);
  HMENU_T menu = GetMenu(uint32_t(guiWindowPart(d)->window));
  ASSERT_NE(menu, 0u);
  EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_POPUP);
  EXPECT_EQ(GetSubMenu(menu, 0), HMENU_T(guiWindowPart(pull)->reserved1));
  objUi.focus = target;
  objSend(bar, 14, 0, 0);
  objSend(bar, M_RUN, 0, 0);
  EXPECT_EQ(picks(target), 0);
  objUi.focus = nullptr;

  // Popped up with nothing chosen, the pull-down sends nothing.
  platUserMenuChoose(0);
  winMouse.lastObject = target;
  winMouse.lastWindow = guiWindowPart(d)->window;
  objSend(pull, M_POPUP, 0, 0);
  EXPECT_EQ(picks(target), 0);
  // Chosen, the unbound item's message goes to the object of the last mouse event.
  platUserMenuChoose(1);
  objSend(pull, M_POPUP, 0, 0);
  EXPECT_EQ(picks(target), 1);
  winMouse.lastObject = nullptr;
  winMouse.lastWindow = 0;
}

// The edit pull-down takes its texts from the system's edit menu and its
// states from the focused edit control.
TEST_F(Menus, EditPulldown) {
  OBJECT_T* d = frame();
  HWND w = guiWindowPart(d)->window;
  OBJECT_T* pull = make(EDIT_PULLDOWN, d);
  struct CASE_T {
    const char* text;
    int32_t message;
    bool shadowed;
  } cases[] = {{"&Undo", 760, true},  {"", 0, false},       {"Cu&t", 90, true},  {"&Copy", 91, true},
               {"&Paste", 89, false}, {"&Delete", 761, true}, {"", 0, false}, {"Select &All", 856, false}};
  ASSERT_EQ(itemList(pull)->count, 8);
  HWND edit = CreateWindowExA(0, "EDIT", "text", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, w, 0, 0, nullptr);
  ASSERT_TRUE(IsWindow(edit));
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, 0);
  platUserMenuChoose(0);
  winMouse.lastWindow = w;
  objSend(pull, M_POPUP, 0, 0);
  winMouse.lastWindow = 0;
  HMENU_T menu = HMENU_T(guiWindowPart(pull)->reserved1);
  ASSERT_NE(menu, 0u);
  for (int32_t i = 0; i < 8; ++i) {
    const CASE_T& c = cases[i];
    ITEM_T* item = itemGet(pull, i);
    EXPECT_STREQ(item->text ? item->text : "", c.text);
    EXPECT_EQ(item->data, c.message) << c.text;
    EXPECT_EQ((item->flags & ITEMF_SHADOWED) != 0, c.shadowed) << c.text;
    if (c.message) EXPECT_EQ((GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_GRAYED) != 0, c.shadowed) << c.text;
  }
  DestroyWindow(edit);
}

// More than one row: an owner-drawn list box without stored strings.
TEST_F(Menus, ThreeRowsAreAnOwnerDrawnList) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 90, 120);
  for (const char* t : {"one", "two", "three"}) append(m, 0, t);
  objSend(m, M_LAYOUT, 1, 3);
  objSend(m, M_CREATE_WINDOW, 1, 0);
  HWND list = guiWindowPart(m)->window;
  ASSERT_TRUE(IsWindow(list));
  char name[32] = {0};
  GetClassNameA(list, name, sizeof name);
  EXPECT_STREQ(name, "MXlistbox");
  EXPECT_EQ(uint32_t(GetWindowLongA(list, GWL_STYLE)) & 0x2011u, 0x2011u);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
  int32_t itemHeight = int32_t(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(itemHeight, 0);
  EXPECT_EQ(guiItemWindow(m, 0)->height, itemHeight);
  EXPECT_TRUE(guiItemWindow(m, 0)->kind & ITEMW_OWNER_PAINTED);
  // Rows from the window height when the second argument is 0.
  objSend(m, M_LAYOUT, 1, 0);
  EXPECT_EQ(itemList(m)->rows, 90 / itemHeight);
  EXPECT_FALSE(guiMenuFields(m)->mode & GUI_MENU_FIXED_ROWS);
  // The caret follows the current item in one column only.
  objSend(m, 14, 2, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCARETINDEX, 0, 0), 2);
  itemList(m)->columns = 2;
  objSend(m, 14, 0, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCARETINDEX, 0, 0), 2);
}

// Owner-drawn items: the focus rectangle of a check-box item surrounds its
// text only, a selected item takes the highlight colours and the split
// kinds draw the part after "\a" right-aligned.
TEST_F(Menus, DrawnItems) {
  platGdiSetFixedFonts(true);
  OBJECT_T* holder = object();
  HWND w = window(holder);
  UpdateWindow(w);
  ValidateRect(w, nullptr);
  OBJECT_T* m = make(MENU_LIST);
  HDC dc = GetDC(w);
  RECT all{0, 0, 300, 200};
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  const COLORREF back = GetSysColor(COLOR_WINDOW);
  SIZE text{};
  GetTextExtentPoint32A(dc, "Save", 4, &text);
  ASSERT_GT(text.cx, 0);

  DRAWITEMSTRUCT d{};
  d.hDC = uint32_t(dc);
  d.rcItem = RECT{10, 10, 190, 40};
  EXPECT_EQ(guiDrawItem(m, &d, ITEMW_KIND_CHECK, 1, 0, 0, "Save", nullptr), 1);
  int top = 10 + (30 - text.cy) / 2 - 1, right = 10 + text.cx + 2;
  int onEdge = 0, beyond = 0;
  for (int x = 10; x < right; ++x) onEdge += GetPixel(dc, x, top) != back;
  for (int x = right + 2; x < 190; ++x) beyond += GetPixel(dc, x, top) != back;
  EXPECT_GT(onEdge, 0);
  EXPECT_EQ(beyond, 0);
  EXPECT_EQ(GetPixel(dc, 100, 11), back) << "nothing above the text's rectangle";

  d.rcItem = RECT{10, 50, 190, 80};
  EXPECT_EQ(guiDrawItem(m, &d, ITEMW_KIND_CHECK, 0, 1, 0, "Open", nullptr), 1);
  EXPECT_EQ(GetPixel(dc, 180, 52), GetSysColor(COLOR_HIGHLIGHT));

  // A class of kind 5 splits the text at "\a".
  int32_t split = clsAddClass(MXMENUHANDLER, MENU_LIST, 0, 0, 0, KIND_ITEMS);
  OBJECT_T* form = objCreate(objFromId(OBJ_ID_DESKTOP), objClassRecordSize(split), split, "", 1, 0, 0);
  d.rcItem = RECT{10, 90, 250, 120};
  EXPECT_EQ(guiDrawItem(form, &d, ITEMW_KIND_STATIC, 0, 0, 0, "Save\\aCtrl+S", nullptr), 1);
  SIZE key{};
  GetTextExtentPoint32A(dc, "Ctrl+S", 6, &key);
  int leftInk = 0, gapInk = 0, rightInk = 0;
  for (int y = 90; y < 120; ++y) {
    for (int x = 10; x < 10 + text.cx; ++x) leftInk += GetPixel(dc, x, y) != back;
    for (int x = 10 + text.cx + 4; x < 250 - key.cx - 4; ++x) gapInk += GetPixel(dc, x, y) != back;
    for (int x = 250 - key.cx; x < 250; ++x) rightInk += GetPixel(dc, x, y) != back;
  }
  EXPECT_GT(leftInk, 0);
  EXPECT_EQ(gapInk, 0);
  EXPECT_GT(rightInk, 0);
  ReleaseDC(w, dc);
  const char* source = std::getenv("VX_SOURCE_DIR");
  std::string path = std::string(source ? source : ".") + "/runtime/gui/classes/tests/golden/drawnitems.png";
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(w, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(w, path.c_str(), &differing)) << differing << " pixels differ from " << path;
  platGdiSetFixedFonts(false);
}

// An item without a font of its own is drawn in the font the object shows,
// which may be its parent's: a focused item's rectangle fits the text in
// that font.
TEST_F(Menus, DrawnItemsInTheParentsFont) {
  OBJECT_T* holder = object();
  HWND w = window(holder);
  UpdateWindow(w);
  ValidateRect(w, nullptr);
  HFONT big = CreateFontA(40, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  ASSERT_TRUE(big);
  guiWindowPart(holder)->font = fontTableAddFont(big);
  DeleteObject(big);
  ASSERT_TRUE(guiWindowPart(holder)->font);
  OBJECT_T* m = make(MENU_LIST, holder);
  ASSERT_EQ(guiWindowPart(m)->font, 0);
  HDC dc = GetDC(w);
  RECT all{0, 0, 300, 200};
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  const COLORREF back = GetSysColor(COLOR_WINDOW);
  SIZE small{}, large{};
  GetTextExtentPoint32A(dc, "Save", 4, &small);
  HGDIOBJ old = SelectObject(dc, fontTableHandle(guiWindowPart(holder)->font));
  GetTextExtentPoint32A(dc, "Save", 4, &large);
  SelectObject(dc, old);
  ASSERT_GT(large.cx, small.cx + 8);
  DRAWITEMSTRUCT d{};
  d.hDC = uint32_t(dc);
  d.rcItem = RECT{10, 10, 290, 110};
  EXPECT_EQ(guiDrawItem(m, &d, ITEMW_KIND_CHECK, 1, 0, 0, "Save", nullptr), 1);
  int top = 10 + (100 - large.cy) / 2 - 1;
  int edge = 0;
  for (int x = 10 + small.cx + 4; x < 10 + large.cx; ++x) edge += GetPixel(dc, x, top) != back;
  EXPECT_GT(edge, 0);
  ReleaseDC(w, dc);
}

// The system menu lists the entries of its parent's system menu.
TEST_F(Menus, SystemMenuItems) {
  OBJECT_T* d = frame();
  OBJECT_T* sys = make(SYSTEM_MENU, d);
  objSend(sys, M_CREATE_WINDOW, 1, 0);
  HMENU_T menu = GetSystemMenu(uint32_t(guiWindowPart(d)->window), FALSE);
  ASSERT_NE(menu, 0u);
  ASSERT_EQ(itemList(sys)->count, GetMenuItemCount(menu));
  for (int32_t i = 0; i < itemList(sys)->count; ++i) {
    UINT id = GetMenuItemID(menu, i);
    EXPECT_EQ(itemGet(sys, i)->data, id == 0xFFFFFFFFu ? 0 : int32_t(id));
  }
  EXPECT_EQ(itemGet(sys, 0)->data, int32_t(SC_RESTORE));
}

// One row: every item is a control of its own, in step with the item's text.
TEST_F(Menus, OneRowItemControls) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 60, 120);
  append(m, 0, "first");
  append(m, 0, "second");
  objSend(m, M_KIND_SET, 0, ITEMW_KIND_ENTRY);
  guiResizeItemWindows(m, 2);
  objSend(m, M_CREATE_WINDOW, 1, 0);
  char name[32] = {0};
  GetClassNameA(guiWindowPart(m)->window, name, sizeof name);
  EXPECT_STREQ(name, "MXmenu");
  HWND first = HWND(objSend(m, 786, 0, 0)), second = HWND(objSend(m, 786, 1, 0));
  ASSERT_TRUE(IsWindow(first));
  ASSERT_TRUE(IsWindow(second));
  EXPECT_EQ(objSend(m, 786, 2, 0), 0);
  itemList(m)->current = itemGet(m, 1);
  EXPECT_EQ(HWND(objSend(m, 786, ITEM_CURRENT, 0)), second) << "-99 names the current item";
  char entryName[32] = {0};
  EXPECT_GT(GetClassNameA(first, entryName, sizeof entryName), 0);
  EXPECT_STREQ(entryName, "MXentry");
  char text[32] = {0};
  GetWindowTextA(second, text, sizeof text);
  EXPECT_STREQ(text, "second");
  objSend(m, 18, 1, int32_t(reinterpret_cast<uintptr_t>("changed")));
  GetWindowTextA(second, text, sizeof text);
  EXPECT_STREQ(text, "changed");
  SetWindowTextA(first, "typed");
  objSend(m, 17, 0, 0);
  EXPECT_STREQ(itemGet(m, 0)->text, "typed");
  const std::string longText(3000, 'x');
  SetWindowTextA(first, longText.c_str());
  objSend(m, 17, 0, 0);
  EXPECT_EQ(std::string(itemGet(m, 0)->text), longText);
}

// Item records: index = count is record 0, growth in layout mode 0 stacks
// the records with the previous width, an explicit x is kept.
TEST_F(Menus, ItemRecords) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 20, 80);
  EXPECT_EQ(guiItemWindowCount(m), 1);
  EXPECT_EQ(guiItemWindow(m, 1), guiItemWindow(m, 0));
  EXPECT_EQ(guiItemWindow(m, -1), guiItemWindow(m, 0));
  guiSetLayoutMode(m, 0);
  ITEM_WINDOW_T* r0 = guiItemWindow(m, 0);
  r0->width = 80, r0->height = 20, r0->y = 5;
  guiResizeItemWindows(m, 2);
  objSend(m, M_X_SET, 1, 33);
  guiResizeItemWindows(m, 3);
  ASSERT_EQ(guiItemWindowCount(m), 3);
  EXPECT_EQ(guiItemWindow(m, 3), guiItemWindow(m, 0));
  EXPECT_EQ(guiItemWindow(m, 1)->y, 25);
  EXPECT_EQ(guiItemWindow(m, 2)->y, 45);
  EXPECT_EQ(objSend(m, M_WIDTH_GET, 2, 0), 80);
  EXPECT_EQ(objSend(m, M_X_GET, 1, 0), 33);
  EXPECT_EQ(objSend(m, M_X_GET, 2, 0), 33);   // inherited from record 1
  objSend(m, M_COLOUR_SET, 2, 0x123456);
  EXPECT_EQ(objSend(m, M_COLOUR_GET, 2, 0), 0x123456);
  EXPECT_TRUE(guiItemWindow(m, 2)->setFlags & ITEMW_COLOR);
  // Without records the item messages do nothing.
  guiFreeItemWindows(m);
  EXPECT_EQ(guiItemWindow(m, 0), nullptr);
  EXPECT_EQ(objSend(m, M_X_SET, 0, 7), 0);
  EXPECT_EQ(objSend(m, M_X_GET, 0, 0), 0);
}

// Item numbers and counts at the ends of their range stay inside the records.
TEST_F(Menus, ItemArgumentsAtTheLimits) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 20, 80);
  guiResizeItemWindows(m, 3);
  ASSERT_EQ(guiItemWindowCount(m), 3);
  ITEM_WINDOW_T* first = guiItemWindow(m, 0);
  for (int32_t item : {INT32_MIN, INT32_MIN + 1, INT32_MAX, -98, -100}) {
    ITEM_WINDOW_T* r = guiItemWindow(m, item);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r >= first && r < first + 3) << item;
  }
  EXPECT_EQ(objSend(m, M_X_SET, INT32_MIN, 9), 0);
  // A count whose records cannot be held leaves the records as they were.
  objSend(m, M_LAYOUT, int32_t(SIZE_MAX / sizeof(ITEM_WINDOW_T) + 2), 1);
  EXPECT_EQ(guiItemWindowCount(m), 3);
}

// The control of an item by kind and data type.
TEST_F(Menus, ItemControlSpecs) {
  OBJECT_T* m = make(MENU_LIST);
  struct CASE_T {
    uint8_t kind;
    uint32_t dataType, password, options, border;
    const char* windowClass;
    uint32_t style, exStyle;
    const char* text;
  } cases[] = {
      {0, 255, 0, 0, 0, "MXstatic", 0x50000000u, 0, ""},
      {1, 255, 0, 0, 0, "MXbutton", 0x50000000u, 0, ""},
      {2, 255, 0, 0, 1, "MXbutton", 0x50800002u, 0, ""},
      {3, 255, 0, 0, 0, "MXbutton", 0x50020004u, 0, ""},
      {4, 255, 0, 0, 0, "MXbutton", 0x50000005u, 0, ""},
      {7, 255, 0, 0, 4, "MXentry", 0x50000080u, 0x200, ""},
      {7, 4096, 1, 1u << 19, 0, "MXentry", 0x500000A8u, 0, "%dl"},
      {7, 2048, 0, 0, 6, "MXentry", 0x50000882u, 0x20000, "%cd"},
      {7, 2, 0, 0, 5, "MXentry", 0x50000882u, 0x100, ""},
      {7, 512, 0, 0, 0, "MXentry", 0x50000080u, 0, "%bh"},
      {5, 255, 0, 0, 0, nullptr, 0, 0, ""},
      {8, 255, 0, 0, 0, nullptr, 0, 0, ""},
      {0x81, 255, 0, 0, 0, nullptr, 0, 0, ""},
  };
  for (const CASE_T& c : cases) {
    ITEM_WINDOW_T r{};
    r.kind = c.kind, r.dataType = c.dataType, r.password = c.password, r.options = c.options, r.border = c.border;
    ITEM_CONTROL_SPEC_T s = guiItemControlSpec(m, &r);
    SCOPED_TRACE(int(c.kind));
    SCOPED_TRACE(c.dataType);
    if (!c.windowClass) {
      EXPECT_EQ(s.windowClass, nullptr);
      continue;
    }
    ASSERT_NE(s.windowClass, nullptr);
    EXPECT_STREQ(s.windowClass, c.windowClass);
    EXPECT_EQ(s.style, c.style);
    EXPECT_EQ(s.exStyle, c.exStyle);
    EXPECT_STREQ(s.text, c.text);
  }
}

TEST_F(Menus, DefaultDateMask) {
  struct CASE_T {
    const char* pattern;
    const char* mask;
  } cases[] = {
      {"MM/dd/yyyy", "MM/dd/yyyy"},
      {"dd.MM.yyyy HH:mm", "dd.MM.yyyy"},
      {"yyyy-MM-dd", "yyyy-MM-dd"},
      {"dd//MM/yy", "dd/MM/yy"},
  };
  for (const CASE_T& c : cases) {
    char mask[32];
    guiDefaultDateMask(c.pattern, mask, sizeof mask);
    EXPECT_STREQ(mask, c.mask) << c.pattern;
  }
}
}  // namespace

namespace {
int32_t textWord(const char* text) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(text))); }

// Item fonts: every change makes or changes the item's own font, which the
// control gets; the record owns it, so replacing it, shrinking the records
// and destroying the object each give it back.
TEST_F(Menus, ItemFontsBelongToTheirRecords) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 60, 120);
  append(m, 0, "first");
  append(m, 0, "second");
  objSend(m, M_KIND_SET, 0, ITEMW_KIND_BUTTON);
  guiResizeItemWindows(m, 2);
  objSend(m, M_CREATE_WINDOW, 1, 0);
  const int32_t before = fontTableCount();
  objSend(m, 555, 1, 700);
  EXPECT_EQ(fontTableCount(), before + 1);
  EXPECT_EQ(objSend(m, 556, 1, 0), 700);
  EXPECT_NE(objSend(m, 556, 0, 0), 700) << "item 0 keeps the object's font";
  objSend(m, 557, 1, 1);
  objSend(m, 559, 1, 1);
  objSend(m, 553, 1, guiPack(20, 0));
  EXPECT_EQ(fontTableCount(), before + 1) << "later changes go to the same own font";
  EXPECT_EQ(objSend(m, 558, 1, 0), 1);
  EXPECT_EQ(objSend(m, 560, 1, 0), 1);
  EXPECT_EQ(objSend(m, 556, 1, 0), 700);
  EXPECT_EQ(guiHigh(objSend(m, 554, 1, 0)), 20);
  EXPECT_STRNE(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(m, 552, 1, 0)))), "");
  ITEM_WINDOW_T* r1 = guiItemWindow(m, 1);
  ASSERT_TRUE(r1->setFlags & ITEMW_FONT);
  EXPECT_EQ(objSend(m, 544, 1, 0), int32_t(r1->font));
  HWND control = HWND(objSend(m, 786, 1, 0));
  EXPECT_EQ(uint32_t(SendMessageA(control, WM_GETFONT, 0, 0)), uint32_t(fontTableHandle(int32_t(r1->font))));

  // 543 takes a reference of its own and gives back the font it replaces.
  int32_t given = fontTableAddFont(fontTableHandle(int32_t(r1->font)));
  ASSERT_NE(given, 0);
  objSend(m, 543, 1, given);
  EXPECT_EQ(fontTableCount(), before + 2);
  fontTableFree(given);
  EXPECT_EQ(fontTableCount(), before + 1);
  EXPECT_NE(fontTableHandle(objSend(m, 544, 1, 0)), 0u);
  objSend(m, 543, 1, 0);
  EXPECT_EQ(fontTableCount(), before);
  EXPECT_FALSE(r1->setFlags & ITEMW_FONT);

  // Shrinking the records gives back the fonts of the records that go.
  objSend(m, 555, 1, 700);
  EXPECT_EQ(fontTableCount(), before + 1);
  guiResizeItemWindows(m, 1);
  EXPECT_EQ(fontTableCount(), before);
  // A record that took its font from the one before it does not keep the
  // font once that record gives it back.
  objSend(m, 555, 0, 700);
  EXPECT_EQ(fontTableCount(), before + 1);
  guiResizeItemWindows(m, 2);
  uint32_t inherited = guiItemWindow(m, 1)->font;
  EXPECT_EQ(inherited, guiItemWindow(m, 0)->font);
  objSend(m, 543, 0, 0);
  EXPECT_NE(guiItemWindow(m, 1)->font, inherited);
  EXPECT_EQ(fontTableCount(), before);
  // Destroying the object gives back the rest.
  objSend(m, 555, 0, 700);
  EXPECT_EQ(fontTableCount(), before + 1);
  objSend(m, MSG_DESTROY, 0, 0);
  EXPECT_EQ(fontTableCount(), before);
}

// Button bitmaps: by name on the item's control (bitmap style and image),
// taken off again with no name; one set before the window comes with the
// control. 562 on a one-item object names item 0's bitmap.
TEST_F(Menus, ButtonBitmapsOfItems) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 40, 120);
  append(m, 0, "OK");
  objSend(m, M_KIND_SET, 0, ITEMW_KIND_BUTTON);
  char name[] = "32512";
  objSend(m, 562, textWord(name), 0);
  ASSERT_NE(guiItemWindow(m, 0)->buttonBitmap, 0u);
  objSend(m, M_CREATE_WINDOW, 1, 0);
  HWND button = HWND(objSend(m, 786, 0, 0));
  ASSERT_TRUE(IsWindow(button));
  EXPECT_TRUE(GetWindowLongA(button, GWL_STYLE) & BS_BITMAP);
  EXPECT_EQ(uint32_t(SendMessageA(button, BM_GETIMAGE, IMAGE_BITMAP, 0)), guiItemWindow(m, 0)->buttonBitmap);
  objSend(m, 693, 0, 0);
  EXPECT_EQ(guiItemWindow(m, 0)->buttonBitmap, 0u);
  EXPECT_FALSE(GetWindowLongA(button, GWL_STYLE) & BS_BITMAP);
  char again[] = "32512";
  objSend(m, 693, 0, textWord(again));
  EXPECT_TRUE(GetWindowLongA(button, GWL_STYLE) & BS_BITMAP);
  char missing[] = "no-such-bitmap.bmp";
  objSend(m, 693, 0, textWord(missing));
  EXPECT_EQ(guiItemWindow(m, 0)->buttonBitmap, 0u);
  EXPECT_FALSE(GetWindowLongA(button, GWL_STYLE) & BS_BITMAP);
}

// What the item messages send: a date type hands the item the locale's
// short date pattern as its mask (829); a record setter on a displayed
// object redisplays it (220 with 2); the action bar sets itself up with
// 419, 249 and 307 at its creation.
TEST_F(Menus, MessagesTheItemMessagesSend) {
  noted = NOTED_T{};
  int32_t menuClass = clsAddClass(notingMenu, MENU_LIST, 0, 0, 0, KIND_MENU);
  OBJECT_T* d = frame();
  OBJECT_T* m = make(menuClass, d);
  objSend(m, M_SET_PIXEL_SIZE, 40, 120);
  append(m, 0, "date");
  objSend(m, 539, 0, ITEMW_TYPE_DATE);
  char pattern[128] = {0};
  guiShortDatePattern(pattern, sizeof pattern);
  EXPECT_TRUE(noted.has(829, 0));
  EXPECT_EQ(noted.mask, pattern);
  objSend(m, M_CREATE_WINDOW, 1, 0);
  objSend(m, 112, 0, 0);
  noted.messages.clear();
  objSend(m, M_X_SET, 0, 5);
  EXPECT_FALSE(noted.has(M_CREATE_WINDOW, 2)) << "no redisplay unless asked for";
  objSend(m, 112, 1, 0);
  objSend(m, M_X_SET, 0, 6);
  EXPECT_TRUE(noted.has(M_CREATE_WINDOW, 2));

  noted = NOTED_T{};
  int32_t barClass = clsAddClass(notingBar, ACTION_BAR, 0, 0, 0, KIND_MENU);
  make(barClass, d);
  for (int32_t sent : {419, 249, 307}) EXPECT_TRUE(noted.has(sent, 1)) << sent;
}

// A date item's control text that is no date in the runtime's date order
// comes back as an empty item text.
TEST_F(Menus, DateItemsReadBackOnlyDates) {
  int savedOrder = dateGetFormat();
  dateSetFormat(DATE_MDY);
  struct CASE_T {
    const char* typed;
    bool date;
  } cases[] = {
      {"12/31/2020", true}, {"2/29/2024", true}, {"", true},         {"   ", true},
      {"13/01/2020", false}, {"02/30/2020", false}, {"2/29/2023", false}, {"12/31", false},
      {"1/2/3/4", false},    {"ab", false},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(guiIsDateText(c.typed), c.date) << c.typed;

  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 40, 120);
  append(m, 0, "");
  objSend(m, 539, 0, ITEMW_TYPE_DATE);
  objSend(m, M_CREATE_WINDOW, 1, 0);
  HWND control = HWND(objSend(m, 786, 0, 0));
  ASSERT_TRUE(IsWindow(control));
  SetWindowTextA(control, "12/31/2020");
  objSend(m, 17, 0, 0);
  EXPECT_STREQ(itemGet(m, 0)->text, "12/31/2020");
  SetWindowTextA(control, "13/45/2020");
  objSend(m, 17, 0, 0);
  EXPECT_STREQ(itemGet(m, 0)->text, "");
  dateSetFormat(savedOrder);
}

// Text-mode colours and fonts reach every record that has not its own.
TEST_F(Menus, RecordsFollowTheObjectsColourAndFont) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 40, 120);
  guiResizeItemWindows(m, 2);
  objSend(m, M_COLOUR_SET, 1, 0x123456);
  guiItemWindow(m, 0)->color = 0x111111;
  objSend(m, 273, 0, 0);
  EXPECT_EQ(guiItemWindow(m, 0)->color, guiWindowPart(m)->textColour);
  EXPECT_EQ(guiItemWindow(m, 1)->color, 0x123456u);

  WINDOW_PART_T* p = guiWindowPart(m);
  ASSERT_EQ(p->font, 0);
  p->font = fontTableAddFont(HFONT(GetStockObject(SYSTEM_FONT)));
  objSend(m, 555, 1, 700);
  int32_t own = int32_t(guiItemWindow(m, 1)->font);
  objSend(m, 627, 0, 0);
  EXPECT_EQ(guiItemWindow(m, 0)->font, uint32_t(p->font));
  EXPECT_EQ(guiItemWindow(m, 1)->font, uint32_t(own));
}
}  // namespace

namespace {
// A menu laid out after a screen page: each record takes its field's place
// and width in character cells; a one-column page becomes one row.
TEST_F(Menus, ItemsLaidOutAfterAScreenPage) {
  objEndUi();
  ProgBuilder program;
  program.addTextPage("name____ code__ x___");
  program.addTextPage("____\n____\n____");
  PB_FIELD_T numbers;
  numbers.kind = 2;
  numbers.checkOffset = 7;
  numbers.flags = 0x24;
  numbers.spare[0] = 3;
  program.addTextPage("______ ___", numbers);
  for (int i = 0; i < 4; ++i) program.add(CODE_RETURN);
  load(program);
  formInitScreen();
  objStartUi();
  OBJECT_T* d = frame();
  struct CASE_T {
    int32_t page;
    int32_t columns;
    std::vector<std::array<int32_t, 3>> fields;   // row, column, length in cells
  } cases[] = {
      {1, 3, {{0, 4, 4}, {0, 13, 2}, {0, 17, 3}}},
      {2, 3, {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}}},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.page);
    OBJECT_T* m = make(MENU_LIST, d);
    objSend(m, M_SET_PIXEL_SIZE, 100, 300);
    objSend(m, 583, c.page, 0);
    EXPECT_EQ(itemList(m)->columns, c.columns);
    ASSERT_GE(guiItemWindowCount(m), int32_t(c.fields.size()));
    int32_t cw = 0, ch = 0;
    if (!fontTableCellSize(guiObjectFont(m), &cw, &ch)) fontCellSize(0, &cw, &ch);
    ASSERT_GT(cw * ch, 0);
    for (size_t i = 0; i < c.fields.size(); ++i) {
      ITEM_WINDOW_T* r = guiItemWindow(m, int32_t(i));
      EXPECT_EQ(r->y, c.fields[i][0] * ch) << i;
      EXPECT_EQ(r->x, c.fields[i][1] * cw) << i;
      EXPECT_EQ(r->width, c.fields[i][2] * cw + 5) << i;
      EXPECT_EQ(r->height, ch) << i;
      EXPECT_FALSE(r->kind & ITEMW_OWNER_PAINTED) << i;
    }
  }
  // The records take the fields' value types, lengths and fill characters,
  // and hold them, with the place and width, as their own; an entry item is
  // bound to its field's length, type and check record.
  for (int32_t cls : {int32_t(MENU_LIST), 44}) {
    SCOPED_TRACE(cls);
    OBJECT_T* m = make(cls, d);
    objSend(m, M_SET_PIXEL_SIZE, 100, 300);
    append(m, 0, "");
    if (cls == MENU_LIST) append(m, 0, "");
    for (int32_t page : {1, 3}) {
      objSend(m, 583, page, 0);
      for (int32_t i = 0; i < 2; ++i) {
        ITEM_WINDOW_T* r = guiItemWindow(m, i);
        EXPECT_EQ(r->dataType, page == 3 ? 2u : 255u) << i;
        EXPECT_EQ(r->options, page == 3 ? 0x24u : 0u) << i;
        EXPECT_EQ(r->textLimit, page == 3 ? (i == 0 ? 6u : 3u) : (i == 0 ? 4u : 2u)) << i;
        EXPECT_EQ(r->fillChar, page == 3 ? 3 : 0) << i;
        EXPECT_EQ(r->setFlags & (0xB72u | ITEMW_COLOR | ITEMW_HEIGHT), 0xB72u) << i;
      }
    }
    if (cls == 44) {
      ITEM_T* item = itemFind(m, 0);
      ASSERT_TRUE(item);
      EXPECT_EQ(item->words[5], (6 << 16) | 2);
      EXPECT_EQ(item->words[7], 7);
    }
  }
  // 0 names the object's own page; without one nothing changes.
  OBJECT_T* m = make(MENU_LIST, d);
  m->value = 2;
  objSend(m, 583, 0, 0);
  EXPECT_EQ(itemList(m)->columns, 3);
  OBJECT_T* none = make(MENU_LIST, d);
  none->value = 0;
  ITEM_WINDOW_T before = *guiItemWindow(none, 0);
  objSend(none, 583, 0, 0);
  EXPECT_EQ(std::memcmp(guiItemWindow(none, 0), &before, sizeof before), 0);
}
}  // namespace

namespace {
// One row of item controls as it shows: a button item with its bitmap
// beside a button item in a bold font of its own (golden PNG).
TEST_F(Menus, ItemFontAndButtonBitmapAsShown) {
  platGdiSetFixedFonts(true);
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 60, 200);
  append(m, 0, "OK");
  append(m, 0, "Bold text");
  objSend(m, M_KIND_SET, 0, ITEMW_KIND_BUTTON);
  guiResizeItemWindows(m, 2);
  objSend(m, M_WIDTH_SET, 0, 50);
  objSend(m, M_X_SET, 1, 60);
  objSend(m, M_WIDTH_SET, 1, 140);
  objSend(m, M_HEIGHT_SET, 1, 40);
  objSend(m, M_HEIGHT_SET, 0, 40);
  guiItemWindow(m, 1)->y = 0;
  char name[] = "32512";
  objSend(m, 693, 0, textWord(name));
  objSend(m, 555, 1, 700);
  objSend(m, M_CREATE_WINDOW, 1, 0);
  HWND w = guiWindowPart(d)->window;
  ASSERT_TRUE(IsWindow(w));
  RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  const char* source = std::getenv("VX_SOURCE_DIR");
  std::string path = std::string(source ? source : ".") + "/runtime/gui/classes/tests/golden/itemfontbitmap.png";
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(w, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(w, path.c_str(), &differing)) << differing << " pixels differ from " << path;
  platGdiSetFixedFonts(false);
}

// The combo painter draws the item of the list the combo names (574), in
// the highlight colours when selected; a combo without a list draws nothing.
int32_t comboListId = 0;
int32_t comboHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == 574) return comboListId;
  return MXMENUHANDLER(o, m, a1, a2);
}
TEST_F(Menus, ComboItemsComeFromTheirList) {
  OBJECT_T* holder = object();
  HWND w = window(holder);
  UpdateWindow(w);
  ValidateRect(w, nullptr);
  OBJECT_T* list = make(MENU_LIST);
  append(list, 0, "alpha");
  append(list, 0, "beta");
  OBJECT_T* combo = make(clsAddClass(comboHandler, MENU_LIST, 0, 0, 0, KIND_MENU));
  guiWindowPart(combo)->window = w;   // its brush comes from the holder's parent: none
  HDC dc = GetDC(w);
  RECT all{0, 0, 300, 200};
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  const COLORREF back = GetPixel(dc, 5, 5);
  DRAWITEMSTRUCT d{};
  d.hDC = uint32_t(dc);
  d.itemData = DWORD(combo->id);
  d.itemID = 1;
  d.itemState = 0x1;   // selected
  d.rcItem = RECT{10, 10, 190, 30};
  comboListId = 0;
  guiDrawComboItem(&d);
  EXPECT_EQ(GetPixel(dc, 180, 12), back) << "no list: nothing drawn";
  comboListId = list->id;
  guiDrawComboItem(&d);
  EXPECT_EQ(GetPixel(dc, 180, 12), GetSysColor(COLOR_HIGHLIGHT));
  int ink = 0;
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 60; ++x) ink += GetPixel(dc, x, y) != GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_GT(ink, 0) << "the item's text";
  d.itemID = 7;   // beyond the list
  d.rcItem = RECT{10, 40, 190, 60};
  guiDrawComboItem(&d);
  EXPECT_EQ(GetPixel(dc, 180, 42), back);
  ReleaseDC(w, dc);
  guiWindowPart(combo)->window = 0;
}
}  // namespace

namespace {
// Menu texts are OEM texts while the object keeps the OEM flag: the menu
// shows them converted to the window system's character set.
TEST_F(Menus, MenuTextsFromOemTexts) {
  char oem[] = "M\x84rz", ansi[sizeof oem] = {0};
  OemToCharA(oem, ansi);
  ASSERT_STRNE(ansi, oem) << "the code pages differ for this character";
  OBJECT_T* d = frame();
  OBJECT_T* bar = make(ACTION_BAR, d);
  append(bar, PICKED, oem);
  append(bar, PICKED + 1, "plain");
  objSend(bar, M_CREATE_WINDOW, 1, 0);
  HMENU_T menu = GetMenu(uint32_t(guiWindowPart(d)->window));
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(entryText(menu, 0), ansi);
  objSend(bar, 18, 1, textWord(oem));
  EXPECT_EQ(entryText(menu, 1), ansi);
  // Without the flag the texts go as they are.
  *guiOemFlag(bar) = 0;
  objSend(bar, 18, 1, textWord(oem));
  EXPECT_EQ(entryText(menu, 1), oem);
}
}  // namespace

namespace {
// 908 presses a key on the current item's control and on no other window.
WNDPROC keyedBase = nullptr;
HWND keyedWindow = 0;
int32_t keyDowns = 0, keyDownsElsewhere = 0;
LRESULT countingKeys(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) ++(w == keyedWindow ? keyDowns : keyDownsElsewhere);
  return CallWindowProcA(keyedBase, w, message, wParam, lParam);
}
TEST_F(Menus, KeysPressedOnTheCurrentItemsControl) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 40, 120);
  append(m, 0, "one");
  append(m, 0, "two");
  objSend(m, M_KIND_SET, 0, ITEMW_KIND_ENTRY);
  guiResizeItemWindows(m, 2);
  objSend(m, M_CREATE_WINDOW, 1, 0);
  HWND first = HWND(objSend(m, 786, 0, 0)), second = HWND(objSend(m, 786, 1, 0));
  ASSERT_TRUE(IsWindow(first) && IsWindow(second));
  keyedWindow = second;
  keyDowns = keyDownsElsewhere = 0;
  keyedBase = WNDPROC(uintptr_t(uint32_t(SetWindowLongA(second, GWL_WNDPROC, LONG(uintptr_t(countingKeys))))));
  SetWindowLongA(first, GWL_WNDPROC, LONG(uintptr_t(countingKeys)));
  itemList(m)->current = itemGet(m, 1);
  objSend(m, 908, VK_F2, 0);
  platUserPump();
  EXPECT_EQ(keyDowns, 1);
  EXPECT_EQ(keyDownsElsewhere, 0);
  SetWindowLongA(first, GWL_WNDPROC, LONG(uintptr_t(keyedBase)));
  SetWindowLongA(second, GWL_WNDPROC, LONG(uintptr_t(keyedBase)));
}
}  // namespace

namespace {
// The focused object's item controls show the item texts and leave them
// as they were (the control's creation text is never read back).
TEST_F(Menus, FocusedObjectsControlsKeepTheItemTexts) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 40, 120);
  append(m, 0, "12/31/2020");
  objSend(m, M_KIND_SET, 0, ITEMW_KIND_ENTRY);
  objSend(m, 539, 0, ITEMW_TYPE_DATE_LONG);
  objUi.focus = m;
  objSend(m, M_CREATE_WINDOW, 1, 0);
  objUi.focus = nullptr;
  EXPECT_STREQ(itemGet(m, 0)->text, "12/31/2020");
  HWND control = HWND(objSend(m, 786, 0, 0));
  ASSERT_TRUE(IsWindow(control));
  char text[32] = {0};
  GetWindowTextA(control, text, sizeof text);
  EXPECT_STRNE(text, "%aD");
}
}  // namespace

namespace {
// A size change (459) makes the first item current and gives a one-record
// object one record per item in one row; fonts (473, 627) reach every
// record without its own font.
TEST_F(Menus, SizeAndFontChangesReachTheRecords) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 40, 120);
  append(m, 0, "one");
  append(m, 0, "two");
  append(m, 0, "three");
  itemList(m)->current = itemGet(m, 2);
  ASSERT_EQ(guiItemWindowCount(m), 1);
  objSend(m, 459, 0, 0);
  EXPECT_EQ(itemList(m)->current, itemGet(m, 0));
  EXPECT_EQ(guiItemWindowCount(m), 3);
  EXPECT_EQ(itemList(m)->rows, 1);
  EXPECT_EQ(itemList(m)->columns, 3);

  WINDOW_PART_T* p = guiWindowPart(m);
  p->font = fontTableAddFont(HFONT(GetStockObject(SYSTEM_FONT)));
  objSend(m, 555, 2, 700);
  uint32_t own = guiItemWindow(m, 2)->font;
  objSend(m, 473, 12, 0);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(guiItemWindow(m, i)->font, uint32_t(guiObjectFont(m))) << i;
  EXPECT_EQ(guiItemWindow(m, 2)->font, own);
}
}  // namespace

namespace {
// An item without a font of its own answers the font it shows, which may be
// an ancestor's; destroying the object gives back the object's own font,
// with or without a window.
TEST_F(Menus, FontsOfTheObjectAndItsItems) {
  OBJECT_T* d = frame();
  WINDOW_PART_T* dp = guiWindowPart(d);
  dp->font = fontTableAddFont(HFONT(GetStockObject(SYSTEM_FONT)));
  OBJECT_T* m = make(MENU_LIST, d);
  objSend(m, M_SET_PIXEL_SIZE, 40, 120);
  append(m, 0, "one");
  ASSERT_EQ(guiWindowPart(m)->font, 0);
  EXPECT_EQ(objSend(m, 544, 0, 0), dp->font);
  for (bool withWindow : {true, false}) {
    SCOPED_TRACE(withWindow);
    OBJECT_T* f = make(MENU_LIST, d);
    guiWindowPart(f)->font = fontTableAddFont(HFONT(GetStockObject(SYSTEM_FONT)));
    if (withWindow) objSend(f, M_CREATE_WINDOW, 1, 0);
    const int32_t before = fontTableCount();
    objSend(f, MSG_DESTROY, 0, 0);
    EXPECT_EQ(fontTableCount(), before - 1);
  }
}

int childWindows(HWND w) {
  int n = 0;
  for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
  return n;
}

// The system menu shows in its parent's menu: it puts no window of its own
// into the dialog (one its menu handle would hide from it).
TEST_F(Menus, SystemMenuMakesNoWindowOfItsOwn) {
  OBJECT_T* d = frame();
  HWND dw = guiWindowPart(d)->window;
  const int before = childWindows(dw);
  OBJECT_T* sys = make(SYSTEM_MENU, d);
  objSend(sys, M_CREATE_WINDOW, 1, 0);
  EXPECT_GT(itemList(sys)->count, 0);
  EXPECT_EQ(childWindows(dw), before);
}

// An entry field of a GUI entry form shows its value as the entry forms
// format it; a plain menu shows the text itself.
TEST_F(Menus, EntryItemsShowFormattedTexts) {
  OBJECT_T* d = frame();
  struct CASE_T {
    int32_t cls;
    const char* shown;
  } cases[] = {{44, "1.50"}, {MENU_LIST, "1.5"}};
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.cls);
    OBJECT_T* e = make(c.cls, d);
    if (c.cls == MENU_LIST) append(e, 0, "");
    objSend(e, M_SET_PIXEL_SIZE, 30, 200);
    objSend(e, M_KIND_SET, 0, ITEMW_KIND_ENTRY);
    objSend(e, 539, 0, 2);
    objSend(e, M_WIDTH_SET, 0, 120);
    objSend(e, 18, 0, int32_t(reinterpret_cast<uintptr_t>("1.5")));
    std::string shown = guiItemDisplayText(e, 0);
    EXPECT_EQ(shown.substr(shown.find_first_not_of(' ')), c.shown);
    objSend(e, M_CREATE_WINDOW, 1, 0);
    char text[64] = {0};
    GetWindowTextA(HWND(objSend(e, 786, 0, 0)), text, sizeof text);
    EXPECT_EQ(std::string(text), shown);
  }
}

// 413 places the item controls of an object shown by its display flag,
// even while its window is hidden.
TEST_F(Menus, ControlsPlacedWhenTheListShows) {
  OBJECT_T* d = frame();
  OBJECT_T* h = make(MENU_LIST, d);
  objSend(h, M_SET_PIXEL_SIZE, 40, 120);
  append(h, 0, "one");
  objSend(h, M_KIND_SET, 0, ITEMW_KIND_BUTTON);
  objSend(h, M_CREATE_WINDOW, 1, 0);
  HWND w = guiWindowPart(h)->window;
  ShowWindow(w, SW_HIDE);
  HWND c0 = HWND(objSend(h, 786, 0, 0));
  ASSERT_TRUE(c0);
  auto xOf = [&] {
    RECT rc{};
    GetWindowRect(c0, &rc);
    POINT pt{rc.left, rc.top};
    ScreenToClient(w, &pt);
    return pt.x;
  };
  objSend(h, M_X_SET, 0, 17);
  objSend(h, 413, 0, 0);
  EXPECT_EQ(xOf(), 0) << "hidden and not shown by its list";
  itemList(h)->displayFlags |= 1u << 5;
  objSend(h, 413, 0, 0);
  EXPECT_EQ(xOf(), 17);
}
}  // namespace

namespace {
// A size change (650) reaches the item controls: the default layout gives
// a one-item object's control the new size; in coordinate mode 3 every
// record keeps its logical share of the client area.
TEST_F(Menus, ItemControlsFollowTheObjectsSize) {
  struct CASE_T {
    int32_t mode;
    int32_t items;
  } cases[] = {{0, 1}, {3, 2}};
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.mode);
    OBJECT_T* d = frame();
    guiUnitsOf(d)->mode = c.mode;
    OBJECT_T* m = make(MENU_LIST, d);
    objSend(m, M_SET_PIXEL_SIZE, 40, 120);
    for (int32_t i = 0; i < c.items; ++i) append(m, 0, "item");
    objSend(m, M_KIND_SET, 0, ITEMW_KIND_BUTTON);
    if (c.items > 1) {
      guiSetLayoutMode(m, 1);
      guiResizeItemWindows(m, c.items);
      for (int32_t i = 0; i < c.items; ++i) {
        objSend(m, 535, i, 10000 / c.items);
        objSend(m, 547, i, i * 10000 / c.items);
      }
    }
    objSend(m, M_CREATE_WINDOW, 1, 0);
    objSend(m, M_SET_PIXEL_SIZE, 60, 200);
    HWND w = guiWindowPart(m)->window;
    RECT client{};
    GetClientRect(w, &client);
    for (int32_t i = 0; i < c.items; ++i) {
      HWND control = HWND(objSend(m, 786, i, 0));
      ASSERT_TRUE(control) << i;
      RECT rc{};
      GetWindowRect(control, &rc);
      POINT pt{rc.left, rc.top};
      ScreenToClient(w, &pt);
      EXPECT_EQ(rc.right - rc.left, client.right / c.items) << i;
      EXPECT_EQ(pt.x, i * client.right / c.items) << i;
      if (c.items == 1) EXPECT_EQ(rc.bottom - rc.top, client.bottom) << i;
    }
  }
}
}  // namespace

namespace {
// A menu list takes its anchor distances when its window is made, so that
// it follows its parent's size changes like any control.
TEST_F(Menus, AnchoredMenusFollowTheirParent) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  append(m, 0, "one");
  objSend(m, M_SET_PIXEL_SIZE, 20, 30);
  objSend(m, 502, 60, 150);
  objSend(m, 1306, 2 | 8, 0);
  objSend(m, M_CREATE_WINDOW, 1, 0);
  HWND w = guiWindowPart(m)->window;
  ASSERT_TRUE(IsWindow(w));
  RECT before{};
  GetClientRect(guiWindowPart(d)->window, &before);
  objSend(d, M_SET_PIXEL_SIZE, 400, 600);
  RECT after{};
  GetClientRect(guiWindowPart(d)->window, &after);
  ASSERT_GT(after.right, before.right);
  RECT rc{};
  GetWindowRect(w, &rc);
  POINT pt{rc.left, rc.top};
  ScreenToClient(guiWindowPart(d)->window, &pt);
  EXPECT_EQ(pt.x, 150 + (after.right - before.right));
  EXPECT_EQ(pt.y, 60 + (after.bottom - before.bottom));
}
}  // namespace

namespace {
// In coordinate mode 3 a menu list keeps its logical share of its parent
// when the parent is rescaled (603).
TEST_F(Menus, MenusRescaleWithTheirParent) {
  OBJECT_T* d = frame();
  guiUnitsOf(d)->mode = 3;
  objSend(d, 603, d->id, 3);
  OBJECT_T* m = make(MENU_LIST, d);
  append(m, 0, "one");
  objSend(m, M_CREATE_WINDOW, 1, 0);
  objSend(m, 11, 5000, 5000);
  HWND w = guiWindowPart(m)->window;
  ASSERT_TRUE(IsWindow(w));
  objSend(d, M_SET_PIXEL_SIZE, 400, 600);
  objSend(d, 603, d->id, 3);
  RECT parent{}, rc{};
  GetClientRect(guiWindowPart(d)->window, &parent);
  GetWindowRect(w, &rc);
  EXPECT_EQ(rc.right - rc.left, parent.right / 2);
  EXPECT_EQ(rc.bottom - rc.top, parent.bottom / 2);
}
}  // namespace

namespace {
// The items' horizontal unit counts the vertical scroll bar back into the
// client width: items keep their width whether the bar shows or not.
TEST_F(Menus, ItemUnitsCountTheScrollBarIn) {
  OBJECT_T* d = frame();
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar);
    OBJECT_T* m = make(MENU_LIST, d);
    append(m, 0, "one");
    objSend(m, M_SET_PIXEL_SIZE, 100, 200);
    WINDOW_PART_T* p = guiWindowPart(m);
    p->unitWidth = 10000;
    p->unitHeight = 10000;
    if (bar) p->style |= WS_VSCROLL;
    objSend(m, M_CREATE_WINDOW, 1, 0);
    p = guiWindowPart(m);
    ASSERT_TRUE(IsWindow(p->window));
    RECT client{};
    GetClientRect(p->window, &client);
    const int32_t units = guiItemUnits(m);
    EXPECT_EQ(guiHigh(units), client.bottom);
    EXPECT_EQ(guiLow(units), client.right + (bar ? GetSystemMetrics(SM_CXVSCROLL) : 0));
  }
}
}  // namespace

namespace {
// A menu list of a program-defined window class is made in that class.
TEST_F(Menus, ProgramDefinedClassesMakeTheirOwnWindow) {
  OBJECT_T* d = frame();
  const int32_t index = winRegisterCustomClass("VxMenuListPad", "MXWinClass");
  ASSERT_GT(index, 0);
  OBJECT_T* m = make(MENU_LIST, d);
  append(m, 0, "one");
  objSend(m, M_SET_PIXEL_SIZE, 40, 120);
  guiWindowPart(m)->flags |= WINF_CUSTOM_CLASS;
  guiWindowPart(m)->customClass = index;
  objSend(m, M_CREATE_WINDOW, 1, 0);
  char name[32] = {0};
  ASSERT_GT(GetClassNameA(guiWindowPart(m)->window, name, sizeof name), 0);
  EXPECT_STREQ(name, "VxMenuListPad");
}
}  // namespace

namespace {
// The window messages of a menu object are the control base's: its border
// style is set and read there, on the window part's style words.
TEST_F(Menus, BorderStylesThroughTheControlBase) {
  OBJECT_T* d = frame();
  OBJECT_T* m = make(MENU_LIST, d);
  append(m, 0, "one");
  struct { int32_t border; uint32_t style, exStyle; } cases[] = {
      {1, 0x800000u, 0}, {4, 0, 0x200u}, {6, 0, 0x20000u}, {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.border);
    EXPECT_EQ(objSend(m, 506, c.border, 0), 1);
    EXPECT_EQ(objSend(m, 505, 0, 0), c.border);
    EXPECT_EQ(guiWindowPart(m)->style & 0xC40000u, c.style);
    EXPECT_EQ(guiWindowPart(m)->exStyle & 0x20301u, c.exStyle);
  }
}
}  // namespace

namespace {
// At creation a menu checks no items and its font follows the window size;
// a list checks its items (check style 1) and keeps its font.
TEST_F(Menus, CreationSetsTheCheckStyleAndFontFollowing) {
  struct { int32_t cls, checkStyle, follows; } cases[] = {{MENU_LIST, 0, -1}, {46, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    OBJECT_T* o = make(c.cls);
    EXPECT_EQ(objSend(o, 32, 0, 0), c.checkStyle);
    EXPECT_EQ(objSend(o, 626, 0, 0), c.follows);
  }
}
}  // namespace

namespace {
// A new menu or list is not drawn on the text screen and counts as made
// without a creation value.
TEST_F(Menus, CreatedOffTheTextScreen) {
  for (int32_t cls : {int32_t(MENU_LIST), 46}) {
    SCOPED_TRACE(cls);
    OBJECT_T* o = make(cls);
    EXPECT_NE(objSend(o, 416, 0, 0), 0);
    EXPECT_EQ(o->flags & (OBJF_NO_VALUE | OBJF_ZERO_VALUE), OBJF_NO_VALUE | OBJF_ZERO_VALUE);
  }
}
}  // namespace

namespace {
// A key or pointer event the list takes leaves the window's own handling
// to run: the handled flag is cleared first.
TEST_F(Menus, KeysAndPointerEventsClearTheHandledFlag) {
  OBJECT_T* m = make(MENU_LIST);
  append(m, 0, "one");
  append(m, 0, "two");
  for (int32_t message : {55, 253, 256, 259}) {
    SCOPED_TRACE(message);
    guiWindowPart(m)->flags |= WINF_HANDLED;
    objSend(m, message, message == 55 ? 300 : 1, 0);
    EXPECT_FALSE(guiWindowPart(m)->flags & WINF_HANDLED);
  }
}
}  // namespace

namespace {
// A chosen item bound to an object gets its message from the pull-down,
// and the current object is the one before the pop-up afterwards.
int32_t callerOfPick = -1;
int32_t callerNoting(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == PICKED) callerOfPick = objState.caller ? objState.caller->id : 0;
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}
TEST_F(Menus, BoundItemsSendFromThePulldown) {
  OBJECT_T* d = frame();
  OBJECT_T* pull = make(PULLDOWN, d);
  const int32_t noting = clsAddClass(callerNoting, cls_, 0, 0, 0, -1);
  OBJECT_T* target = objCreate(objFromId(OBJ_ID_DESKTOP), TEST_RECORD_SIZE, noting, "", 1, 0, 0);
  ASSERT_TRUE(target);
  append(pull, PICKED, "Cut");
  objSend(pull, M_SET_ITEM_VALUE, 0, target->id);
  OBJECT_T* before = objCurrent;
  winMouse.lastWindow = guiWindowPart(d)->window;
  platUserMenuChoose(1);
  objSend(pull, M_POPUP, 0, 0);
  EXPECT_EQ(callerOfPick, pull->id);
  EXPECT_EQ(objCurrent, before);
  winMouse.lastWindow = 0;
}
}  // namespace
