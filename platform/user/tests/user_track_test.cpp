// Menu tracking: pop-up menus chosen through the test interface and through
// the loop by keys and mouse, the owner's notices, the menu bar loop, and
// menu item records.
#include <cstring>

#include "platform/user/tests/userfixture.h"

namespace {
constexpr UINT OPEN = 101, SAVE = 102, EXIT = 103, DEEP = 201;

// Gives each test an owner window and a pop-up of five positions: 0 Open, 1 separator, 2 Save, 3
// Exit (grayed), 4 More, which opens a second pop-up holding only Deep. The tests depend on this
// order, since they address items by position, by key steps and by pixel offsets.
class Track : public UserTest {
 protected:
  // The base set-up comes first because it registers the spy class that make() needs. The final
  // pump lets messages posted by creation and activation arrive before the log is cleared, so a
  // test sees only what it caused.
  void SetUp() override {
    UserTest::SetUp();
    owner_ = make(WS_POPUP | WS_VISIBLE, 0, 0, 0, 400, 300);
    SetActiveWindow(owner_);
    SetFocus(owner_);
    more_ = CreatePopupMenu();
    AppendMenuA(more_, MF_STRING, DEEP, "&Deep");
    menu_ = CreatePopupMenu();
    AppendMenuA(menu_, MF_STRING, OPEN, "&Open");
    AppendMenuA(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu_, MF_STRING, SAVE, "&Save\tCtrl+S");
    AppendMenuA(menu_, MF_STRING | MF_GRAYED, EXIT, "E&xit");
    AppendMenuA(menu_, MF_POPUP, more_, "&More");
    platUserPump();
    clearLog();
  }
  void clearLog() {
    std::lock_guard<std::mutex> g(spy().lock);
    spy().log.clear();
  }
  // Queues a press and a release for each key without running the queue. A test can thus line up a
  // whole sequence in advance; the menu loop reads it once TrackPopupMenu or platUserPump starts
  // it.
  void keys(const std::vector<UINT>& vks) {
    for (UINT vk : vks) {
      platUserKey(vk, true);
      platUserKey(vk, false);
    }
  }
  // Posted commands, once the queue has run.
  std::vector<WPARAM> commands() {
    // Without TPM_RETURNCMD the choice is posted, so it reaches the log only after a pump. The
    // result covers everything since the last clearLog(), so a test that checks twice has to clear
    // in between.
    platUserPump();
    std::vector<WPARAM> out;
    for (const SPY_T& s : spyOf(WM_COMMAND)) out.push_back(s.wParam);
    return out;
  }
  std::vector<UINT> selectedIds() {
    std::vector<UINT> out;
    for (const SPY_T& s : spyOf(WM_MENUSELECT))
      if (s.lParam) out.push_back(LOWORD(DWORD(s.wParam)));
    return out;
  }
  HWND owner_ = 0;
  HMENU menu_ = 0, more_ = 0;
};

TEST_F(Track, TheTestInterfaceChoosesWithoutALoop) {
  // With TPM_RETURNCMD the answer is the chosen id and nothing is posted; without it the answer is
  // TRUE or FALSE and the id arrives as WM_COMMAND. So OPEN with flags 0 gives TRUE and one posted
  // OPEN, while TPM_NONOTIFY still gives TRUE but posts nothing.
  struct CASE_T {
    UINT preset, flags;
    BOOL answer;
    std::vector<WPARAM> posted;
  } cases[] = {
      {SAVE, TPM_RETURNCMD, SAVE, {}},
      {DEEP, TPM_RETURNCMD, DEEP, {}},
      {0, TPM_RETURNCMD, 0, {}},
      {EXIT, TPM_RETURNCMD, 0, {}},        // grayed
      {999, TPM_RETURNCMD, 0, {}},         // not in the menu
      {OPEN, 0, TRUE, {OPEN}},
      {0, 0, FALSE, {}},
      {OPEN, TPM_NONOTIFY, TRUE, {}},
      {SAVE, TPM_RETURNCMD | TPM_NONOTIFY, SAVE, {}},
  };
  for (const CASE_T& c : cases) {
    clearLog();
    platUserMenuChoose(c.preset);
    EXPECT_EQ(TrackPopupMenu(menu_, c.flags, 50, 50, 0, owner_, nullptr), c.answer) << c.preset << " " << c.flags;
    EXPECT_EQ(commands(), c.posted) << c.preset << " " << c.flags;
    // commands() has already pumped, so the log is complete here. The order matters: loop entry,
    // the menu, its pop-up, then loop exit. TPM_NONOTIFY silences all four.
    std::vector<UINT> notices = spyMessages(owner_, {WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP});
    if (c.flags & TPM_NONOTIFY) EXPECT_TRUE(notices.empty());
    else EXPECT_EQ(notices, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP}));
  }
  EXPECT_TRUE(platUserOpenPopups().empty());
}

TEST_F(Track, KeysMoveThroughTheItemsAndChooseOrDismiss) {
  // The keys run first, then the typed letters. Nothing is selected at the start, so Down goes to
  // Open, a second Down skips the separator to Save, and Up wraps to More. In "md" the m opens
  // More and the d chooses Deep inside it.
  struct CASE_T {
    std::vector<UINT> keys;
    const char* typed;
    UINT answer;
  } cases[] = {
      {{VK_DOWN, VK_DOWN, VK_RETURN}, "", SAVE},              // the separator is passed over
      {{VK_UP, VK_RETURN}, "", 0},                            // wraps to "More", which only opens
      {{VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, "", DEEP},
      {{VK_UP, VK_RIGHT, VK_LEFT, VK_ESCAPE}, "", 0},
      {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, "", 0},   // grayed: Enter does nothing
      {{}, "s", SAVE},
      {{}, "md", DEEP},
      {{}, "x", 0},                                           // the grayed item's mnemonic
      {{VK_ESCAPE}, "", 0},
  };
  for (const CASE_T& c : cases) {
    keys(c.keys);
    platUserType(c.typed);
    if (c.answer == 0) keys({VK_ESCAPE, VK_ESCAPE});   // ends the loop whatever is left open
    EXPECT_EQ(TrackPopupMenuEx(menu_, TPM_RETURNCMD, 20, 20, owner_, nullptr), BOOL(c.answer)) << c.typed;
    EXPECT_TRUE(platUserOpenPopups().empty());
    EXPECT_EQ(GetCapture(), 0u);
    // Escapes that the loop did not need are still queued; running them off here keeps them out of
    // the next case.
    platUserPump();
  }
  clearLog();
  keys({VK_DOWN, VK_DOWN, VK_RETURN});
  EXPECT_TRUE(TrackPopupMenu(menu_, 0, 20, 20, 0, owner_, nullptr));
  EXPECT_EQ(selectedIds(), (std::vector<UINT>{OPEN, SAVE}));
  EXPECT_EQ(commands(), std::vector<WPARAM>{SAVE});
  // selectedIds() drops the closing notice because its menu handle is null, so the raw log is
  // checked here: that notice has to be the last WM_MENUSELECT.
  std::vector<SPY_T> ends = spyOf(WM_MENUSELECT);
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(HIWORD(DWORD(ends.back().wParam)), 0xFFFF) << "the loop's end is told";
  EXPECT_EQ(ends.back().lParam, 0);
}

TEST_F(Track, TheMouseChoosesAnItemAndAPressOutsideDismisses) {
  // Used below to find the middle of an item, with a correction for the lower separator. If itemH
  // were 19, item 3 would be centred at 100 + 1 + 57 - 11 + 9 = 156, with two full items and 8
  // pixels above it.
  const int itemH = GetSystemMetrics(SM_CYMENU);
  // The pop-up's client area starts inside its one-pixel border; the
  // separator (item 1) is eight pixels high.
  auto at = [&](int item) { return POINT{130, 100 + 1 + item * itemH - (item > 1 ? itemH - 8 : 0) + itemH / 2}; };
  struct CASE_T {
    UINT button, flags;
    int item;       // -1: a press outside the menu
    UINT answer;
  } cases[] = {
      {VK_LBUTTON, 0, 0, OPEN},
      {VK_LBUTTON, 0, 3, 0},                         // grayed
      {VK_LBUTTON, 0, -1, 0},
      {VK_RBUTTON, TPM_RIGHTBUTTON, 0, OPEN},
      {VK_RBUTTON, 0, 0, 0},                          // the right button does not choose
  };
  for (const CASE_T& c : cases) {
    POINT p = c.item < 0 ? POINT{350, 250} : at(c.item);
    platUserMouse(p.x, p.y, 0, false);
    platUserMouse(p.x, p.y, c.button, true);
    platUserMouse(p.x, p.y, c.button, false);
    // A grayed item or an ignored button leaves the menu open, and without these Escapes the loop
    // would wait for input that does not come.
    if (c.answer == 0) keys({VK_ESCAPE, VK_ESCAPE});
    EXPECT_EQ(TrackPopupMenuEx(menu_, TPM_RETURNCMD | c.flags, 120, 100, owner_, nullptr), BOOL(c.answer))
        << c.button << " " << c.item;
    platUserPump();
  }
}

TEST_F(Track, AlignmentFlagsPlaceThePopupAroundThePoint) {
  RECT seen{};
  // The pop-up's window exists only while the loop runs, so its rectangle is taken from inside a
  // WM_MENUSELECT. A right edge of 0 means nothing was recorded yet, which keeps the first
  // reading. Returning false lets the default handling go on.
  spy().answer = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_MENUSELECT && seen.right == 0) {
      auto open = platUserOpenPopups();
      if (!open.empty()) GetWindowRect(open.front(), &seen);
    }
    return false;
  };
  struct CASE_T {
    UINT flags;
    bool right, bottom;   // the point is the pop-up's right / bottom edge
  } cases[] = {
      {TPM_LEFTALIGN | TPM_TOPALIGN, false, false},
      {TPM_RIGHTALIGN, true, false},
      {TPM_RIGHTALIGN | TPM_BOTTOMALIGN, true, true},
  };
  for (const CASE_T& c : cases) {
    seen = RECT{};
    // Down causes the selection notice that takes the reading; Escape then ends the loop.
    keys({VK_DOWN, VK_ESCAPE});
    TrackPopupMenuEx(menu_, TPM_RETURNCMD | c.flags, 300, 250, owner_, nullptr);
    EXPECT_EQ(c.right ? seen.right : seen.left, 300) << c.flags;
    EXPECT_EQ(c.bottom ? seen.bottom : seen.top, 250) << c.flags;
  }
}

TEST_F(Track, TheMenuBarLoopRunsOnF10AltAndClicks) {
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), edit = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, OPEN, "&Open");
  AppendMenuA(edit, MF_STRING, 301, "&Copy");
  AppendMenuA(edit, MF_STRING, 302, "&Paste");
  AppendMenuA(bar, MF_POPUP, file, "&File");
  AppendMenuA(bar, MF_POPUP, edit, "&Edit");
  HWND w = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 20, 20, 300, 200);
  ASSERT_TRUE(SetMenu(w, bar));
  SetActiveWindow(w);
  SetFocus(w);
  platUserPump();
  clearLog();

  // F10 enters the bar on File, Right moves to Edit, the first Down opens Edit on Copy, the second
  // reaches Paste (302) and Enter chooses it. File is passed while closed, which is why a single
  // WM_INITMENUPOPUP is expected below.
  keys({VK_F10, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN});
  EXPECT_EQ(commands(), std::vector<WPARAM>{302});
  std::vector<SPY_T> popups = spyOf(WM_INITMENUPOPUP);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(HMENU(popups[0].wParam), edit);
  EXPECT_EQ(HMENU(spyOf(WM_INITMENU).at(0).wParam), bar);

  clearLog();
  platUserKey(VK_MENU, true);
  keys({'F'});
  platUserKey(VK_MENU, false);
  keys({VK_RETURN});
  EXPECT_EQ(commands(), std::vector<WPARAM>{OPEN}) << "Alt+F opens File on its first item";

  // Alt alone selects the bar once it comes up (so the keys for the loop
  // come as it starts); Down opens the first item.
  clearLog();
  spy().answer = [this](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_ENTERMENULOOP) keys({VK_DOWN, VK_RETURN});
    return false;
  };
  keys({VK_MENU});
  EXPECT_EQ(commands(), std::vector<WPARAM>{OPEN});
  // Removed before the next F10, since it would feed Down and Enter into that loop as well.
  spy().answer = nullptr;

  clearLog();
  keys({VK_F10, VK_ESCAPE});
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(spyMessages(w, {WM_ENTERMENULOOP, WM_EXITMENULOOP}),
            (std::vector<UINT>{WM_ENTERMENULOOP, WM_EXITMENULOOP}));

  // A press on the bar opens the item under it; a click on an item chooses it.
  clearLog();
  RECT wr;
  GetWindowRect(w, &wr);
  // The bar lies below the frame and the caption, so half a menu height further down hits its
  // middle; 8 pixels in from the frame falls on File, the first item.
  int f = GetSystemMetrics(SM_CXFRAME), cap = GetSystemMetrics(SM_CYCAPTION), mh = GetSystemMetrics(SM_CYMENU);
  POINT onFile{wr.left + f + 8, wr.top + f + cap + mh / 2};
  platUserMouse(onFile.x, onFile.y, VK_LBUTTON, true);
  platUserMouse(onFile.x, onFile.y, VK_LBUTTON, false);
  // The opened pop-up hangs directly below the bar, and the extra pixel is its border, so this is
  // the middle of its first item.
  POINT onOpen{onFile.x, wr.top + f + cap + mh + 1 + mh / 2};
  platUserMouse(onOpen.x, onOpen.y, VK_LBUTTON, true);
  platUserMouse(onOpen.x, onOpen.y, VK_LBUTTON, false);
  EXPECT_EQ(commands(), std::vector<WPARAM>{OPEN});

  clearLog();
  platUserMenuChoose(301);
  keys({VK_F10});
  EXPECT_EQ(commands(), std::vector<WPARAM>{301}) << "the test interface answers for the bar too";
}

TEST_F(Track, TheSystemMenuPostsSystemCommandsAndTheOwnerAnswersUnknownLetters) {
  HMENU sys = GetSystemMenu(owner_, FALSE);
  ASSERT_TRUE(sys);
  platUserMenuChoose(SC_MINIMIZE);
  EXPECT_TRUE(TrackPopupMenu(sys, 0, 10, 10, 0, owner_, nullptr));
  platUserPump();
  std::vector<SPY_T> sc = spyOf(WM_SYSCOMMAND);
  ASSERT_FALSE(sc.empty());
  EXPECT_EQ(sc.back().wParam, WPARAM(SC_MINIMIZE));
  EXPECT_TRUE(spyOf(WM_COMMAND).empty());

  // Alt+Space on a window without a bar opens its system menu.
  clearLog();
  HWND bare = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 50, 50, 200, 150);
  SetActiveWindow(bare);
  SetFocus(bare);
  platUserPump();
  // The preset is set before Alt+Space because the loop that uses it starts inside the pump.
  platUserMenuChoose(SC_CLOSE);
  platUserKey(VK_MENU, true);
  keys({VK_SPACE});
  platUserKey(VK_MENU, false);
  platUserPump();
  EXPECT_FALSE(IsWindow(bare)) << "Close chose SC_CLOSE";

  // A letter that is no mnemonic goes to the owner as WM_MENUCHAR; answer 2 runs an item,
  // 3 only selects it.
  clearLog();
  // The low word of the answer is an item position and the high word the action. So q gives
  // position 2 with action 2 and runs Save, w selects Save and leaves the loop waiting, and other
  // letters give action 1, which closes the menu with 0.
  spy().answer = [](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
    if (m != WM_MENUCHAR) return false;
    WORD ch = LOWORD(wp);
    *r = ch == 'q' ? LRESULT(MAKELONG(2, 2)) : ch == 'w' ? LRESULT(MAKELONG(2, 3)) : LRESULT(MAKELONG(0, 1));
    return true;
  };
  platUserType("q");
  EXPECT_EQ(TrackPopupMenuEx(menu_, TPM_RETURNCMD, 20, 20, owner_, nullptr), BOOL(SAVE));
  platUserType("z");
  EXPECT_EQ(TrackPopupMenuEx(menu_, TPM_RETURNCMD, 20, 20, owner_, nullptr), 0);
  platUserType("w");
  keys({VK_UP, VK_RETURN, VK_ESCAPE, VK_ESCAPE});   // from Save (2) up past the separator to Open
  EXPECT_EQ(TrackPopupMenuEx(menu_, TPM_RETURNCMD, 20, 20, owner_, nullptr), BOOL(OPEN));
  EXPECT_EQ(spyOf(WM_MENUCHAR).size(), 3u);
  spy().answer = nullptr;
}

TEST_F(Track, MenuItemRecordsReadAndChangeWhatTheirMaskNames) {
  MENUITEMINFOA mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_STRING;
  mi.fState = MFS_CHECKED | MFS_GRAYED;
  mi.wID = 150;
  mi.dwItemData = 0xBEEF;
  mi.dwTypeData = const_cast<char*>("&Print");
  // The item is looked up by its id SAVE, and the record then gives it the id 150, so later lines
  // have to use 150. Its position stays 2.
  ASSERT_TRUE(SetMenuItemInfoA(menu_, SAVE, FALSE, &mi));
  EXPECT_EQ(GetMenuItemID(menu_, 2), 150u);
  EXPECT_EQ(GetMenuState(menu_, 150, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), UINT(MF_CHECKED | MF_GRAYED));

  // Room for three characters and the terminator, while "&Print" has six; cch goes in as the
  // buffer size and comes back as the full length.
  char buf[4];
  MENUITEMINFOA got{};
  got.cbSize = sizeof got;
  got.fMask = MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_STRING;
  got.dwTypeData = buf;
  got.cch = sizeof buf;
  ASSERT_TRUE(GetMenuItemInfoA(menu_, 2, TRUE, &got));
  EXPECT_EQ(got.wID, 150u);
  EXPECT_EQ(got.dwItemData, 0xBEEFu);
  EXPECT_EQ(got.fState & MFS_CHECKED, UINT(MFS_CHECKED));
  EXPECT_STREQ(buf, "&Pr") << "cut to the buffer";
  EXPECT_EQ(got.cch, 6u) << "the whole length";

  MENUITEMINFOA sub{};
  sub.cbSize = sizeof sub;
  sub.fMask = MIIM_SUBMENU;
  ASSERT_TRUE(GetMenuItemInfoA(menu_, 4, TRUE, &sub));
  EXPECT_EQ(sub.hSubMenu, more_);
  EXPECT_FALSE(GetMenuItemInfoA(menu_, 999, FALSE, &sub));
  EXPECT_FALSE(SetMenuItemInfoA(menu_, 9, TRUE, &mi));
  sub.cbSize = 4;
  EXPECT_FALSE(GetMenuItemInfoA(menu_, 0, TRUE, &sub)) << "a record too short";

  MENUITEMINFOA add{};
  add.cbSize = sizeof add;
  add.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
  add.fType = MFT_RADIOCHECK;
  add.wID = 160;
  add.dwTypeData = const_cast<char*>("&New");
  ASSERT_TRUE(InsertMenuItemA(menu_, 0, TRUE, &add));
  EXPECT_EQ(GetMenuItemID(menu_, 0), 160u);
  EXPECT_EQ(GetMenuItemID(menu_, 1), OPEN);

  EXPECT_EQ(CheckMenuItem(menu_, OPEN, MF_CHECKED), 0u);
  EXPECT_EQ(EnableMenuItem(menu_, OPEN, MF_GRAYED), UINT(MF_ENABLED));
  platUserMenuChoose(OPEN);
  EXPECT_EQ(TrackPopupMenuEx(menu_, TPM_RETURNCMD, 0, 0, owner_, nullptr), 0) << "a grayed item is not chosen";
  // The new flags replace the old state: MF_GRAYED is not among them, so the item can be chosen
  // again, now under id 170.
  EXPECT_TRUE(ModifyMenuA(menu_, OPEN, MF_BYCOMMAND | MF_STRING, 170, "&Reopen"));
  platUserMenuChoose(170);
  EXPECT_EQ(TrackPopupMenuEx(menu_, TPM_RETURNCMD, 0, 0, owner_, nullptr), 170);

  HMENU sys = GetSystemMenu(owner_, FALSE);
  ASSERT_TRUE(sys);
  // Asking again with FALSE gives the same handle. TRUE drops that copy and returns 0, after which
  // FALSE yields a usable menu once more.
  EXPECT_EQ(GetSystemMenu(owner_, FALSE), sys);
  EXPECT_EQ(GetSystemMenu(owner_, TRUE), 0u);
  EXPECT_FALSE(IsMenu(sys)) << "reverting drops the window's copy";
  EXPECT_NE(GetSystemMenu(owner_, FALSE), 0u);
}
}  // namespace
