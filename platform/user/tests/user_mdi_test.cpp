// The MDI client: children made, activated in turn, arranged, maximised and
// destroyed; the window list and the frame menu; the default procedures and
// the MDI keys.
#include <string>

#include "platform/user/tests/userfixture.h"

namespace {
// Handed to the client at its creation. Child identifiers and window list items both count up from
// here: the first child is 500, the second 501.
constexpr UINT FIRST_ID = 500;

// The children have a window class of their own, so their messages are collected here and not in
// the spy log. The list outlives a test, which is why SetUp clears it.
std::vector<SPY_T>& kidLog() {
  static std::vector<SPY_T> log;
  return log;
}
// Logs before calling the default procedure, so a message that sends others from inside its
// handling stands ahead of them in the log.
LRESULT kidProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  kidLog().push_back({h, m, wp, lp});
  return DefMDIChildProcA(h, m, wp, lp);
}

// Builds a frame with a File and a Window menu and an MDI client inside it. Tests create children
// through the client and then look at the activation, the menus and the child log.
class Mdi : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    kidLog().clear();
    WNDCLASSA wc{0, kidProc, 0, 0, INST, 0, IDC_ARROW_ID, 0, nullptr, "MdiKid"};
    // Registering a name twice fails, so the class must be gone again before the next test sets
    // up.
    ASSERT_TRUE(RegisterClassA(&wc));
    bar_ = CreateMenu();
    file_ = CreatePopupMenu();
    window_ = CreatePopupMenu();
    AppendMenuA(file_, MF_STRING, 1, "&New");
    AppendMenuA(window_, MF_STRING, 2, "&Tile");
    // File is at position 0 of the bar; later checks use that position to see whether a child's
    // system menu has been put in front of it.
    AppendMenuA(bar_, MF_POPUP, file_, "&File");
    AppendMenuA(bar_, MF_POPUP, window_, "&Window");
    frame_ = CreateWindowExA(0, SPY, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, 0, bar_, INST, nullptr);
    SetActiveWindow(frame_);
    // Names the menu that receives the list of children and the identifier of its first item.
    CLIENTCREATESTRUCT ccs{window_, FIRST_ID};
    client_ = CreateWindowExA(0, "MDICLIENT", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 600, 400, frame_,
                              HMENU(9), INST, &ccs);
    ASSERT_NE(client_, 0u);
  }
  // Creates a child the way an application does, by asking the client. The position is left to the
  // client, but the size is fixed at 200 by 150, and the maximise test relies on that width after
  // restoring.
  HWND child(const char* title) {
    MDICREATESTRUCTA mc{"MdiKid", title, HANDLE(INST), int(CW_USEDEFAULT), int(CW_USEDEFAULT), 200, 150, 0, 0};
    return HWND(SendMessageA(client_, WM_MDICREATE, 0, LPARAM(uintptr_t(&mc))));
  }
  // Returns the active child, or 0 if there is none; maxed, if given, receives whether it is
  // maximised.
  HWND active(BOOL* maxed = nullptr) {
    return HWND(SendMessageA(client_, WM_MDIGETACTIVE, 0, LPARAM(uintptr_t(maxed))));
  }
  // WM_MDIACTIVATE as the children heard it: (window, deactivated, activated).
  std::vector<std::vector<HWND>> activations() {
    std::vector<std::vector<HWND>> out;
    for (const SPY_T& s : kidLog())
      if (s.message == WM_MDIACTIVATE) out.push_back({s.hwnd, HWND(s.wParam), HWND(s.lParam)});
    return out;
  }
  // Converts both corners of the window rectangle, so the result includes the child's borders and
  // can be compared with the tiling tables.
  RECT inClient(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(client_, &a);
    ScreenToClient(client_, &b);
    return RECT{a.x, a.y, b.x, b.y};
  }
  std::vector<std::string> menuTexts(HMENU m) {
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(m); i++) {
      char t[64] = "";
      GetMenuStringA(m, UINT(i), t, sizeof t, MF_BYPOSITION);
      // A separator has no text of its own and is shown as a dash, so its place in the menu can be
      // checked too.
      out.push_back(GetMenuState(m, UINT(i), MF_BYPOSITION) & MF_SEPARATOR ? "-" : t);
    }
    return out;
  }
  HWND frame_ = 0, client_ = 0;
  HMENU bar_ = 0, file_ = 0, window_ = 0;
};

TEST_F(Mdi, ChildrenActivateInTurnAndTellBothSides) {
  HWND a = child("Alpha");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(GetParent(a), client_);
  EXPECT_EQ(GetDlgCtrlID(a), int(FIRST_ID));
  EXPECT_TRUE(GetWindowLongA(a, GWL_EXSTYLE) & WS_EX_MDICHILD);
  HWND b = child("Beta");
  EXPECT_EQ(GetDlgCtrlID(b), int(FIRST_ID + 1));
  EXPECT_EQ(active(), b);
  using V = std::vector<std::vector<HWND>>;
  // The first child has nobody to replace, so it alone hears the message, with 0 as the
  // deactivated window. For the second, both sides get the same pair: a hears (a, b), then b hears
  // (a, b).
  EXPECT_EQ(activations(), (V{{a, 0, a}, {a, a, b}, {b, a, b}})) << "the old child first, then the new";
  bool childActivate = false;
  for (const SPY_T& s : kidLog()) childActivate = childActivate || (s.hwnd == b && s.message == WM_CHILDACTIVATE);
  EXPECT_TRUE(childActivate);

  kidLog().clear();
  // With wParam 0 the step starts from the active child; an lParam of 0 goes forwards and 1
  // backwards.
  SendMessageA(client_, WM_MDINEXT, 0, 0);
  EXPECT_EQ(active(), a);
  EXPECT_EQ(activations(), (V{{b, b, a}, {a, b, a}}));
  SendMessageA(client_, WM_MDINEXT, 0, 0);
  EXPECT_EQ(active(), b) << "and round again";
  SendMessageA(client_, WM_MDINEXT, 0, 1);
  EXPECT_EQ(active(), a) << "backwards";

  SendMessageA(client_, WM_MDIACTIVATE, WPARAM(b), 0);
  EXPECT_EQ(active(), b);
  // The list is numbered in the order of creation, not of activation: Beta is active but stays
  // second and is only marked with a check.
  EXPECT_EQ(menuTexts(window_), (std::vector<std::string>{"&Tile", "-", "&1 Alpha", "&2 Beta"}));
  EXPECT_EQ(GetMenuState(window_, FIRST_ID + 1, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED)) << "the active one";
  EXPECT_EQ(GetMenuState(window_, FIRST_ID, MF_BYCOMMAND) & MF_CHECKED, 0u);

  // Choosing a child in the window list activates it.
  EXPECT_EQ(DefFrameProcA(frame_, client_, WM_COMMAND, FIRST_ID, 0), 0);
  EXPECT_EQ(active(), a);

  kidLog().clear();
  SendMessageA(client_, WM_MDIDESTROY, WPARAM(a), 0);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(active(), b) << "the other comes up";
  // The child being destroyed still hears its own deactivation, so the handover has to happen
  // while its window exists.
  EXPECT_EQ(activations(), (V{{a, a, b}, {b, a, b}}));
  EXPECT_EQ(menuTexts(window_), (std::vector<std::string>{"&Tile", "-", "&1 Beta"}));
  EXPECT_EQ(GetDlgCtrlID(b), int(FIRST_ID)) << "identifiers follow the list";
  SendMessageA(client_, WM_MDIDESTROY, WPARAM(b), 0);
  EXPECT_EQ(active(), 0u);
  // The separator belongs to the list and disappears with the last child.
  EXPECT_EQ(menuTexts(window_), std::vector<std::string>{"&Tile"});
}

TEST_F(Mdi, TilingAndCascadingPlaceTheChildren) {
  RECT area;
  GetClientRect(client_, &area);
  // Measured and not assumed, so the expected tiles follow the real client area.
  const int W = area.right, H = area.bottom;
  struct CASE_T {
    // With an area of 600 by 400, three vertical tiles end at 200, 400 and 600. Five make two
    // columns: two children of height 200 on the left and three on the right, divided at 133 and
    // 266, with the last one reaching 400. Four horizontal tiles form a two by two grid filled row
    // by row.
    int children;
    WPARAM how;
    std::vector<RECT> want;   // in the order the children were made
  } cases[] = {
      {2, MDITILE_VERTICAL, {{0, 0, W / 2, H}, {W / 2, 0, W, H}}},
      {2, MDITILE_HORIZONTAL, {{0, 0, W, H / 2}, {0, H / 2, W, H}}},
      {3, MDITILE_VERTICAL, {{0, 0, W / 3, H}, {W / 3, 0, 2 * W / 3, H}, {2 * W / 3, 0, W, H}}},
      {4, MDITILE_HORIZONTAL, {{0, 0, W / 2, H / 2}, {W / 2, 0, W, H / 2}, {0, H / 2, W / 2, H}, {W / 2, H / 2, W, H}}},
      {5, MDITILE_VERTICAL,
       {{0, 0, W / 2, H / 2}, {0, H / 2, W / 2, H}, {W / 2, 0, W, H / 3}, {W / 2, H / 3, W, 2 * H / 3},
        {W / 2, 2 * H / 3, W, H}}},
  };
  for (const CASE_T& c : cases) {
    std::vector<HWND> kids;
    // The temporary title lives only until this statement ends, which is long enough because
    // WM_MDICREATE is sent and not posted.
    for (int i = 0; i < c.children; i++) kids.push_back(child(("Doc " + std::to_string(i)).c_str()));
    EXPECT_TRUE(SendMessageA(client_, WM_MDITILE, c.how, 0));
    for (size_t i = 0; i < kids.size(); i++) {
      RECT r = inClient(kids[i]);
      EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                (std::vector<LONG>{c.want[i].left, c.want[i].top, c.want[i].right, c.want[i].bottom}))
          << c.children << " " << c.how << " child " << i;
    }
    // Clears the client, as tiling would otherwise divide the area among the children of the
    // previous case as well.
    for (HWND k : kids) SendMessageA(client_, WM_MDIDESTROY, WPARAM(k), 0);
  }

  HWND a = child("A"), b = child("B"), c = child("C");
  // Raises a above the others, so the cascade runs b, c, a, at offsets of 0, 1 and 2 steps.
  SendMessageA(client_, WM_MDIACTIVATE, WPARAM(a), 0);
  EXPECT_TRUE(SendMessageA(client_, WM_MDICASCADE, 0, 0));
  int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  EXPECT_EQ(inClient(b).left, 0);
  EXPECT_EQ(inClient(c).top, step);
  EXPECT_EQ(inClient(a).left, 2 * step) << "the active child ends on top, last";
  // GW_CHILD gives the topmost child, so this checks the stacking order and not only the position.
  EXPECT_EQ(GetWindow(client_, GW_CHILD), a);
}

TEST_F(Mdi, AMaximisedChildFillsTheClientAndMergesIntoTheMenuBar) {
  HWND a = child("Alpha"), b = child("Beta");
  // Counted before anything is merged, so the later checks do not depend on how many menus the
  // fixture has.
  const int items = GetMenuItemCount(bar_);
  SendMessageA(client_, WM_MDIMAXIMIZE, WPARAM(b), 0);
  BOOL maxed = FALSE;
  EXPECT_EQ(active(&maxed), b);
  EXPECT_TRUE(maxed);
  EXPECT_TRUE(IsZoomed(b));
  RECT cr, area;
  GetClientRect(b, &cr);
  GetClientRect(client_, &area);
  // The client area of the maximised child alone fills the MDI client, which leaves no room there
  // for its caption and borders.
  EXPECT_EQ(cr.right, area.right);
  EXPECT_EQ(cr.bottom, area.bottom);
  // One item goes in front and three at the end. With the two menus here, the system menu is at 0,
  // File and Window move to 1 and 2, and the buttons take 3 to 5.
  ASSERT_EQ(GetMenuItemCount(bar_), items + 4);
  EXPECT_EQ(GetSubMenu(bar_, 0), GetSystemMenu(b, FALSE)) << "the child's system menu first";
  EXPECT_EQ(GetMenuItemID(bar_, items + 1), UINT(SC_MINIMIZE));
  EXPECT_EQ(GetMenuItemID(bar_, items + 2), UINT(SC_RESTORE));
  EXPECT_EQ(GetMenuItemID(bar_, items + 3), UINT(SC_CLOSE));

  SendMessageA(client_, WM_MDINEXT, 0, 0);
  EXPECT_EQ(active(&maxed), a);
  EXPECT_TRUE(maxed) << "the maximised state goes with the activation";
  EXPECT_FALSE(IsZoomed(b));
  EXPECT_EQ(GetSubMenu(bar_, 0), GetSystemMenu(a, FALSE));
  // The items of the old child must be taken out before those of the new one go in; otherwise the
  // bar would grow with each switch.
  EXPECT_EQ(GetMenuItemCount(bar_), items + 4);

  // The merged buttons act on the child: restore, then close.
  DefFrameProcA(frame_, client_, WM_COMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(a));
  EXPECT_EQ(GetMenuItemCount(bar_), items);
  EXPECT_EQ(GetSubMenu(bar_, 0), file_);
  RECT r = inClient(a);
  EXPECT_EQ(r.right - r.left, 200) << "restored to its size";
  SendMessageA(client_, WM_MDIMAXIMIZE, WPARAM(a), 0);
  DefFrameProcA(frame_, client_, WM_COMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(active(), b);
  // Beta becomes active without inheriting the maximised state this time, so nothing is merged
  // into the bar.
  EXPECT_EQ(GetMenuItemCount(bar_), items);
}

TEST_F(Mdi, AChildDestroyedDirectlyLeavesNoTraceInTheMenusAndHandsOnTheActivation) {
  HWND a = child("Alpha"), b = child("Beta");
  const int items = GetMenuItemCount(bar_);
  SendMessageA(client_, WM_MDIMAXIMIZE, WPARAM(b), 0);
  ASSERT_EQ(GetMenuItemCount(bar_), items + 4);
  // Bypasses WM_MDIDESTROY, so the cleanup has to follow from the child's own destruction and not
  // from the client's message.
  DestroyWindow(b);
  EXPECT_EQ(GetMenuItemCount(bar_), items) << "the merged system menu and buttons go with it";
  EXPECT_EQ(GetSubMenu(bar_, 0), file_);
  EXPECT_EQ(active(), a) << "the other child comes up";
  EXPECT_EQ(menuTexts(window_), (std::vector<std::string>{"&Tile", "-", "&1 Alpha"}));
  DestroyWindow(a);
  EXPECT_EQ(active(), 0u);
  EXPECT_EQ(menuTexts(window_), std::vector<std::string>{"&Tile"});

  // A window that is not one of the client's children is left alone.
  HWND other = CreateWindowExA(0, SPY, "Other", WS_POPUP | WS_VISIBLE, 5, 5, 100, 80, 0, 0, INST, nullptr);
  // The window is a top-level one, not a child of the client. Its rectangle must stay at 5,5 to
  // 105,85, which is the position plus the size of 100 by 80.
  for (UINT m : {UINT(WM_MDIMAXIMIZE), UINT(WM_MDIRESTORE)}) {
    SendMessageA(client_, m, WPARAM(other), 0);
    RECT r;
    GetWindowRect(other, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{5, 5, 105, 85})) << m;
    EXPECT_FALSE(IsZoomed(other)) << m;
  }
  EXPECT_EQ(GetMenuItemCount(bar_), items);
}

TEST_F(Mdi, AClickOnAChildOrWhatItHoldsActivatesIt) {
  HWND a = CreateMDIWindowA("MdiKid", "Alpha", 0, 0, 0, 200, 150, client_, INST, 0);
  // Placed at x 300, clear of the first child, which ends at 200, so neither covers a point
  // clicked below.
  HWND b = CreateMDIWindowA("MdiKid", "Beta", 0, 300, 0, 200, 150, client_, INST, 0);
  // Belongs to the spy class, not the MDI child class, so a click in it must activate the MDI
  // child that contains it.
  HWND inner = CreateWindowExA(0, SPY, "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 30, a, HMENU(1), INST, nullptr);
  ASSERT_EQ(active(), b);
  // Beta starts out active and the rows alternate, so every click has to change the active child.
  struct CASE_T {
    HWND where;   // clicked in its client area
    HWND want;
  } cases[] = {{inner, a}, {b, b}, {a, a}};
  for (const CASE_T& c : cases) {
    // In Alpha this point is free, because the inner window starts at 10,10; that click lands on
    // the child itself.
    POINT p{5, 5};
    ClientToScreen(c.where, &p);
    platUserMouse(p.x, p.y, VK_LBUTTON, true);
    platUserMouse(p.x, p.y, VK_LBUTTON, false);
    platUserPump();
    EXPECT_EQ(active(), c.want);
  }
  // Its caption too.
  RECT r;
  GetWindowRect(b, &r);
  // Just below the sizing border and 40 pixels in from the left. The hit test that follows
  // confirms that this is caption before any click is made there.
  POINT caption{r.left + 40, r.top + GetSystemMetrics(SM_CYFRAME) + 3};
  EXPECT_EQ(SendMessageA(b, WM_NCHITTEST, 0, LPARAM(MAKELONG(caption.x, caption.y))), HTCAPTION);
  platUserMouse(caption.x, caption.y, VK_LBUTTON, true);
  platUserMouse(caption.x, caption.y, VK_LBUTTON, false);
  platUserPump();
  EXPECT_EQ(active(), b);
  // Forgets the earlier switches, so any WM_MDIACTIVATE logged from now on would come from the
  // repeated click.
  kidLog().clear();
  platUserMouse(caption.x, caption.y, VK_LBUTTON, true);
  platUserMouse(caption.x, caption.y, VK_LBUTTON, false);
  platUserPump();
  EXPECT_TRUE(activations().empty()) << "a click on the active child changes nothing";
}

TEST_F(Mdi, SettingTheMenuMovesTheWindowList) {
  HWND a = child("Alpha");
  child("Beta");
  HMENU bar2 = CreateMenu(), win2 = CreatePopupMenu();
  AppendMenuA(win2, MF_STRING, 7, "&Cascade");
  AppendMenuA(bar2, MF_POPUP, win2, "&Windows");
  // wParam is the new bar and lParam the menu that takes over the list; the result is the bar that
  // was replaced.
  EXPECT_EQ(HMENU(SendMessageA(client_, WM_MDISETMENU, WPARAM(bar2), LPARAM(win2))), bar_);
  EXPECT_EQ(GetMenu(frame_), bar2);
  EXPECT_EQ(menuTexts(win2), (std::vector<std::string>{"&Cascade", "-", "&1 Alpha", "&2 Beta"}));
  EXPECT_EQ(menuTexts(window_), std::vector<std::string>{"&Tile"}) << "the old window menu is left clean";
  SetWindowTextA(a, "Gamma");
  // The new title is expected in the list once the refresh has been asked for; the message returns
  // the bar in use.
  EXPECT_EQ(HMENU(SendMessageA(client_, WM_MDIREFRESHMENU, 0, 0)), bar2);
  EXPECT_EQ(menuTexts(win2)[2], "&1 Gamma");
  // An invalid handle must be refused with 0 and leave the present bar in place.
  EXPECT_EQ(SendMessageA(client_, WM_MDISETMENU, WPARAM(0xDEAD), 0), 0) << "not a menu";
  EXPECT_EQ(GetMenu(frame_), bar2);
}

TEST_F(Mdi, TheDefaultProceduresAndTheMdiKeysDriveTheClient) {
  HWND a = CreateMDIWindowA("MdiKid", "Alpha", 0, 10, 10, 150, 100, client_, INST, 0);
  HWND b = CreateMDIWindowA("MdiKid", "Beta", 0, 30, 30, 150, 100, client_, INST, 0);
  ASSERT_TRUE(a && b);
  RECT r = inClient(a);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right - r.left, 150);

  BYTE keys[256] = {};
  // 0x80 marks the key as held. The message itself says nothing about Ctrl, so the translation has
  // to read it from the keyboard state.
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  MSG next{b, WM_KEYDOWN, VK_F6, 0, 0, {0, 0}};
  EXPECT_TRUE(TranslateMDISysAccel(client_, &next));
  EXPECT_EQ(active(), a);
  MSG close{a, WM_KEYDOWN, VK_F4, 0, 0, {0, 0}};
  EXPECT_TRUE(TranslateMDISysAccel(client_, &close));
  EXPECT_FALSE(IsWindow(a)) << "Ctrl+F4 closes the active child";
  EXPECT_EQ(active(), b);
  MSG plain{b, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
  EXPECT_FALSE(TranslateMDISysAccel(client_, &plain));
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  // The very message that was accepted before is refused once Ctrl is up, so the key state alone
  // makes the difference.
  EXPECT_FALSE(TranslateMDISysAccel(client_, &next)) << "without Ctrl";

  // These commands go to the child and not to the client, so it is the child's default procedure
  // that has to carry them out.
  SendMessageA(b, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(b));
  SendMessageA(b, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(b));
  SendMessageA(b, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(active(), 0u);

  // The frame's default procedure keeps the client over its client area.
  MoveWindow(frame_, 0, 0, 500, 300, TRUE);
  // The frame is a spy window, so the test calls the default frame procedure itself. The size
  // passed is 0 by 0, so the client's new size must be taken from the frame's actual client area.
  DefFrameProcA(frame_, client_, WM_SIZE, 0, 0);
  RECT fc, cc;
  GetClientRect(frame_, &fc);
  GetClientRect(client_, &cc);
  EXPECT_EQ(cc.right, fc.right);
  EXPECT_EQ(cc.bottom, fc.bottom);
}
}  // namespace
