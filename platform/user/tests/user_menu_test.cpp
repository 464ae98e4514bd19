// Menus: building, look-up by position and command, templates, the system
// menu, window menus; and the USER32 exports.
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/user/tests/userfixture.h"

namespace {
using Menu = UserTest;

// Menus are checked along three ways of coming into being: built item by item, handed out by a
// window, and parsed from a binary template. The tests read back counts, ids and state bits, and
// use IsMenu on a handle to see whether it ended with its owner. Two further tests leave menus:
// one compares addresses found by export name with the functions linked in here, the other records
// which hook types run while a window is created, sent a message and destroyed.
TEST_F(Menu, BuildFindAndDelete) {
  HMENU bar = CreateMenu(), file = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(file, MF_STRING, 101, "&Open"));
  ASSERT_TRUE(AppendMenuA(file, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(file, MF_STRING | MF_GRAYED, 103, "E&xit"));
  // Inserting before position 1 gives the order 101, 102, separator, 103, which the count of 4 and
  // the id at position 1 below rely on.
  ASSERT_TRUE(InsertMenuA(file, 1, MF_BYPOSITION | MF_STRING, 102, "&Save"));
  ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, file, "&File"));
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemID(file, 1), 102u);
  // An item that opens a pop-up has no command id to give, so the answer is all ones.
  EXPECT_EQ(GetMenuItemID(bar, 0), 0xFFFFFFFFu);
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  // By command the search goes into pop-ups.
  EXPECT_EQ(GetMenuState(bar, 103, MF_BYCOMMAND), UINT(MF_GRAYED));
  // For a pop-up item the high byte carries the number of items in the pop-up: its four items give
  // 0x0400, with the flags in the low byte.
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), (4u << 8) | MF_POPUP);
  EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
  char text[16];
  // The length counts the ampersand but not the terminating zero.
  EXPECT_EQ(GetMenuStringA(bar, 102, text, sizeof text, MF_BYCOMMAND), 5);
  EXPECT_STREQ(text, "&Save");
  // EnableMenuItem and CheckMenuItem return the state before the change, hence grayed here and 0
  // on the next line.
  EXPECT_EQ(EnableMenuItem(bar, 103, MF_ENABLED), UINT(MF_GRAYED));
  EXPECT_EQ(CheckMenuItem(bar, 101, MF_CHECKED), 0u);
  EXPECT_EQ(GetMenuState(file, 101, MF_BYCOMMAND), UINT(MF_CHECKED));
  EXPECT_TRUE(DeleteMenu(file, 102, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_FALSE(DeleteMenu(file, 102, MF_BYCOMMAND));
  // Deleting the pop-up's item destroys the pop-up; removing would not.
  EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(bar));
  // -1 tells a dead handle from an empty menu, which would give 0.
  EXPECT_EQ(GetMenuItemCount(bar), -1);
}

TEST_F(Menu, SystemMenuAndWindowMenus) {
  HWND h = make(WS_OVERLAPPEDWINDOW, 0, 0, 0, 300, 200);
  HMENU sys = GetSystemMenu(h, FALSE);
  ASSERT_TRUE(sys);
  EXPECT_EQ(GetSystemMenu(h, FALSE), sys);   // the window's own copy, once
  // The 0 at index 5 is the separator, which has no command.
  const UINT ids[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE};
  ASSERT_EQ(GetMenuItemCount(sys), 7);
  for (int i = 0; i < 7; i++) EXPECT_EQ(GetMenuItemID(sys, i), ids[i]) << i;
  char text[32];
  GetMenuStringA(sys, SC_CLOSE, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&Close\tAlt+F4");
  // Changing one window's system menu leaves another's alone.
  DeleteMenu(sys, SC_SIZE, MF_BYCOMMAND);
  HWND g = make(WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(GetMenuItemCount(GetSystemMenu(g, FALSE)), 7);
  // TRUE drops the window's changed copy and returns no handle, so sys must not be used after this
  // call.
  EXPECT_EQ(GetSystemMenu(h, TRUE), 0u);
  EXPECT_FALSE(IsMenu(sys));

  RECT before, after;
  // The window keeps its outer size, so the bar's one row must come out of the client height.
  GetClientRect(h, &before);
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_STRING, 1, "&Go");
  ASSERT_TRUE(SetMenu(h, bar));
  EXPECT_EQ(GetMenu(h), bar);
  GetClientRect(h, &after);
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
  DrawMenuBar(h);
  EXPECT_EQ(platUserMenuBarsDrawn(), std::vector<HWND>{h});
  HWND child = make(WS_CHILD, h);
  // A child window cannot carry a menu bar, so bar stays with h alone and ends with it below.
  EXPECT_FALSE(SetMenu(child, bar));
  DestroyWindow(h);
  EXPECT_FALSE(IsMenu(bar));   // a window's menu goes with it
}

TEST_F(Menu, TemplatesGoodAndBad) {
  // version, offset; "&A" popup with item 7 "X" and a separator; item 8 "B" last.
  auto w = [](std::vector<uint8_t>& t, uint16_t v) { t.push_back(uint8_t(v)); t.push_back(uint8_t(v >> 8)); };
  std::vector<uint8_t> t;
  w(t, 0); w(t, 0);
  // A pop-up entry has flags and text but no id word; its own items follow directly.
  w(t, MF_POPUP); w(t, '&'); w(t, 'A'); w(t, 0);
  w(t, 0); w(t, 7); w(t, 'X'); w(t, 0);
  // The first MF_END closes the pop-up's level, so the next entry belongs to the top level again,
  // and that entry's MF_END closes the menu.
  w(t, MF_END); w(t, 0); w(t, 0);
  w(t, MF_END); w(t, 8); w(t, 'B'); w(t, 0);
  HMENU m = LoadMenuIndirectA(t.data());
  ASSERT_TRUE(m);
  EXPECT_EQ(GetMenuItemCount(m), 2);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(m, 0)), 2);
  // MF_BYCOMMAND is 0, so this looks up by position and finds "B".
  EXPECT_EQ(GetMenuState(m, 1, MF_BYPOSITION | MF_BYCOMMAND) & MF_SEPARATOR, 0u);
  // The template gave this entry only MF_END; its zero id and empty text made it a separator.
  EXPECT_EQ(GetMenuState(GetSubMenu(m, 0), 1, MF_BYPOSITION), UINT(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemID(m, 1), 8u);
  DestroyMenu(m);
  HMODULE prog = GetModuleHandleA(nullptr);
  ASSERT_TRUE(platModuleAddResource(prog, RT_MENU, MAKEINTRESOURCEA(77), 0, t.data(), DWORD(t.size())));
  m = LoadMenuA(prog, MAKEINTRESOURCEA(77));
  EXPECT_EQ(GetMenuItemCount(m), 2);
  DestroyMenu(m);
  // Cut short, the template is refused and nothing is left behind.
  std::vector<uint8_t> cut(t.begin(), t.begin() + 14);
  // 14 bytes are 7 words: the header, the pop-up's flags and text, and the flags of "X". The data
  // ends just before id 7.
  ASSERT_TRUE(platModuleAddResource(prog, RT_MENU, MAKEINTRESOURCEA(78), 0, cut.data(), DWORD(cut.size())));
  EXPECT_EQ(LoadMenuA(prog, MAKEINTRESOURCEA(78)), 0u);
  EXPECT_EQ(LoadMenuA(prog, MAKEINTRESOURCEA(79)), 0u);
}

TEST_F(Menu, CallsAreExportsOfUser32) {
  platUserRegisterExports();
  HMODULE user = GetModuleHandleA("USER32");
  struct CASE_T {
    const char* name;
    void* address;
  };
  // The lower-case "sendmessagea" must find SendMessageA, so names match without regard to case.
  const CASE_T cases[] = {{"CreateWindowExA", reinterpret_cast<void*>(&CreateWindowExA)},
                          {"sendmessagea", reinterpret_cast<void*>(&SendMessageA)},
                          {"GetSystemMenu", reinterpret_cast<void*>(&GetSystemMenu)},
                          {"MessageBoxA", reinterpret_cast<void*>(&MessageBoxA)},
                          {"TrackPopupMenu", reinterpret_cast<void*>(&TrackPopupMenu)},
                          {"DefMDIChildProcA", reinterpret_cast<void*>(&DefMDIChildProcA)}};
  for (const CASE_T& c : cases) EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(user, c.name)), c.address) << c.name;
  HMODULE shell = GetModuleHandleA("SHELL32");
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(shell, "DragQueryFileA")), reinterpret_cast<void*>(&DragQueryFileA));
}

TEST_F(Menu, OtherHooksSeeTheirEvents) {
  // Static, because a lambda used as a plain function pointer cannot capture locals.
  static std::vector<std::pair<int, int>> calls;   // type, code
  calls.clear();
  // A hook procedure is told the code but not the hook type, so each type gets its own lambda with
  // the type written in. The plus sign turns each into a function pointer, giving all the returns
  // one type.
  auto rec = [](int type) {
    switch (type) {
      case WH_CALLWNDPROC: return +[](int c, WPARAM, LPARAM) -> LRESULT { calls.push_back({WH_CALLWNDPROC, c}); return 0; };
      case WH_CALLWNDPROCRET: return +[](int c, WPARAM, LPARAM) -> LRESULT { calls.push_back({WH_CALLWNDPROCRET, c}); return 0; };
      case WH_GETMESSAGE: return +[](int c, WPARAM, LPARAM) -> LRESULT { calls.push_back({WH_GETMESSAGE, c}); return 0; };
      case WH_SHELL: return +[](int c, WPARAM, LPARAM) -> LRESULT { calls.push_back({WH_SHELL, c}); return 0; };
      case WH_CBT: return +[](int c, WPARAM, LPARAM) -> LRESULT { calls.push_back({WH_CBT, c}); return 0; };
    }
    return +[](int, WPARAM, LPARAM) -> LRESULT { return 0; };
  };
  std::vector<HHOOK> hooks;
  for (int t : {WH_CALLWNDPROC, WH_CALLWNDPROCRET, WH_GETMESSAGE, WH_SHELL, WH_CBT})
    hooks.push_back(SetWindowsHookExA(t, rec(t), 0, 0));
  HWND h = make(WS_OVERLAPPEDWINDOW);
  // WH_GETMESSAGE runs only when a message is retrieved, so one is posted and pumped.
  PostMessageA(h, WM_USER, 0, 0);
  platUserPump();
  DestroyWindow(h);
  for (HHOOK k : hooks) UnhookWindowsHookEx(k);
  // Looks for presence only; order and repeats are not checked.
  auto has = [](int type, int code) { return std::find(calls.begin(), calls.end(), std::make_pair(type, code)) != calls.end(); };
  EXPECT_TRUE(has(WH_CBT, HCBT_CREATEWND));
  EXPECT_TRUE(has(WH_CBT, HCBT_DESTROYWND));
  EXPECT_TRUE(has(WH_SHELL, HSHELL_WINDOWCREATED));
  EXPECT_TRUE(has(WH_SHELL, HSHELL_WINDOWDESTROYED));
  EXPECT_TRUE(has(WH_CALLWNDPROC, HC_ACTION));
  EXPECT_TRUE(has(WH_CALLWNDPROCRET, HC_ACTION));
  EXPECT_TRUE(has(WH_GETMESSAGE, HC_ACTION));
}
}  // namespace
