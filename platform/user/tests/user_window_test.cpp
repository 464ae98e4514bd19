// Classes, window creation and destruction, handles, text, props, positions.
#include <algorithm>

#include "platform/handles/slottable.h"
#include "platform/user/tests/userfixture.h"
#include "platform/user/usererror.h"
#include "platform/wintypes/lasterror.h"

namespace {
using Window = UserTest;
LPARAM P(const void* p) { return LPARAM(reinterpret_cast<uintptr_t>(p)); }

TEST_F(Window, ClassErrorsAndLookUp) {
  // The fixture registered the same name as "UserSpy" for INST, so this one clashes although the
  // case differs. Its class and window extra bytes are both 4, which tells it apart from the
  // fixture's 0 and 8 in the checks below.
  WNDCLASSA wc{0, CALLBACK_spyProc, 4, 4, INST, 0, 0, 0, nullptr, "userspy"};
  EXPECT_EQ(RegisterClassA(&wc), 0);   // names are compared without case
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  wc.hInstance = 0x999;
  EXPECT_NE(RegisterClassA(&wc), 0);   // another module may have its own
  WNDCLASSA info{};
  EXPECT_TRUE(GetClassInfoA(0, "BUTTON", &info));          // system classes need no instance
  EXPECT_TRUE(GetClassInfoA(INST, "MDICLIENT", &info));
  EXPECT_FALSE(GetClassInfoA(0x777, "UserSpy", &info));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  EXPECT_TRUE(GetClassInfoA(0x999, "UserSpy", &info));
  EXPECT_EQ(info.cbClsExtra, 4);
  EXPECT_FALSE(GetClassInfoA(0, "RICHEDIT20A", &info));
  platUserRegisterRichEdit();
  EXPECT_TRUE(GetClassInfoA(0, "RICHEDIT20A", &info));

  HWND h = make(WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(h);
  // A class cannot go while a window of it lives; after DestroyWindow the same call succeeds.
  EXPECT_FALSE(UnregisterClassA(SPY, INST));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  // Window extra bytes are 8: the long at 4 fits, at 5 it does not.
  EXPECT_EQ(SetWindowLongA(h, 4, 77), 0);
  EXPECT_EQ(GetWindowLongA(h, 4), 77);
  // 0 is also a valid stored value, so the failure shows only in the last error, which is cleared
  // first.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongA(h, 5), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  EXPECT_EQ(GetClassLongA(h, GCL_CBWNDEXTRA), 8u);
  EXPECT_EQ(GetClassLongA(h, GCL_HCURSOR), IDC_ARROW_ID);
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_TRUE(UnregisterClassA(SPY, INST));
}

TEST_F(Window, CreationOrderAndWritableCreateParams) {
  int param = 5, other = 9;
  // The change made to the create structure in WM_NCCREATE has to be visible in WM_CREATE.
  // Returning false still passes each message on to DefWindowProcA.
  spy().answer = [&](HWND, UINT m, WPARAM, LPARAM lp, LRESULT*) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(uintptr_t(lp));
    if (m == WM_NCCREATE) cs->lpCreateParams = &other;
    if (m == WM_CREATE) EXPECT_EQ(cs->lpCreateParams, &other);
    return false;
  };
  HWND top = CreateWindowExA(0, SPY, "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, 0, 0, INST, &param);
  ASSERT_TRUE(top);
  std::vector<UINT> want = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
                            WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE,
                            WM_SETFOCUS};
  std::vector<UINT> got = spyMessages(top, want);
  // unique() merges only neighbours; the loop below drops the later repeats too. The check is
  // therefore on the order in which the kinds of message first appear, not on how often they come.
  got.erase(std::unique(got.begin(), got.end()), got.end());
  // WM_WINDOWPOSCHANGED repeats WM_MOVE and WM_SIZE; keep the first of each.
  std::vector<UINT> firsts;
  for (UINT m : got)
    if (std::find(firsts.begin(), firsts.end(), m) == firsts.end()) firsts.push_back(m);
  EXPECT_EQ(firsts, want);
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), top);

  spy().log.clear();
  HWND child = make(WS_CHILD | WS_VISIBLE, top, 5, 5, 50, 20, 42);
  ASSERT_TRUE(child);
  // WM_GETMINMAXINFO is asked for but has to be absent: the top-level window above gets it, this
  // plain child does not.
  EXPECT_EQ(spyMessages(child, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}),
            (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
  auto notes = spyOf(WM_PARENTNOTIFY);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].hwnd, top);
  EXPECT_EQ(notes[0].wParam, MAKELONG(WM_CREATE, 42));
  EXPECT_EQ(HWND(notes[0].lParam), child);
}

TEST_F(Window, CreationRefused) {
  // The refusals come at different depths. The hook stops creation before WM_NCCREATE, a FALSE
  // from WM_NCCREATE ends it with no WM_DESTROY, and -1 from WM_CREATE comes late enough that the
  // half-made window is sent WM_DESTROY.
  struct CASE_T {
    const char* what;
    int hookAnswer;
    UINT refuseMessage;
    LRESULT refuseWith;
    bool destroyed;   // WM_DESTROY reached it
  };
  const CASE_T cases[] = {
      {"CBT hook answers 1", 1, 0, 0, false},
      {"WM_NCCREATE answers FALSE", 0, WM_NCCREATE, FALSE, false},
      {"WM_CREATE answers -1", 0, WM_CREATE, -1, true},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    spy().log.clear();
    HHOOK hook = 0;
    // Static, because a lambda used as a hook procedure cannot capture; it is set anew for each
    // case.
    static int answer;
    answer = c.hookAnswer;
    if (c.hookAnswer)
      hook = SetWindowsHookExA(WH_CBT, [](int code, WPARAM, LPARAM) -> LRESULT { return code == HCBT_CREATEWND ? answer : 0; }, 0, 0);
    spy().answer = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (m != c.refuseMessage) return false;
      *r = c.refuseWith;
      return true;
    };
    HWND h = make(WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(spyOf(WM_NCCREATE).empty(), c.hookAnswer != 0);
    EXPECT_EQ(!spyOf(WM_DESTROY).empty(), c.destroyed);
    // make() returned 0, so the refused window's handle is known only from the log, which may be
    // empty when the hook refused.
    if (!spy().log.empty()) EXPECT_FALSE(IsWindow(spy().log.front().hwnd));
    if (hook) UnhookWindowsHookEx(hook);
  }
}

TEST_F(Window, DestructionOrder) {
  HWND parent = make(WS_OVERLAPPEDWINDOW);
  HWND a = make(WS_CHILD, parent, 0, 0, 10, 10, 1);
  HWND b = make(WS_CHILD, parent, 0, 0, 10, 10, 2);
  HWND owned = make(WS_POPUP, parent);
  spy().log.clear();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> got;
  for (const SPY_T& e : spy().log)
    if (e.message == WM_DESTROY || e.message == WM_NCDESTROY) got.push_back({e.hwnd, e.message});
  // The owned pop-up goes completely before the parent starts. Then WM_DESTROY runs from the
  // parent down and WM_NCDESTROY from the children up, so the parent is the last to finish.
  std::vector<std::pair<HWND, UINT>> want = {{owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {parent, WM_DESTROY},
                                             {a, WM_DESTROY},     {b, WM_DESTROY},       {a, WM_NCDESTROY},
                                             {b, WM_NCDESTROY},   {parent, WM_NCDESTROY}};
  EXPECT_EQ(got, want);
  for (HWND h : {parent, a, b, owned}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(Window, StaleHandleAfterReuse) {
  HWND old = make(WS_POPUP);
  ASSERT_TRUE(DestroyWindow(old));
  // The slot comes back once every other slot of the table has had its turn.
  HWND reused = 0;
  // Each window that lands in another slot is destroyed at once, so slots keep coming back; the
  // bound stops the loop should the old slot not return.
  for (uint32_t i = 0; i <= 2 * PLAT_SLOT_MASK && !reused; i++) {
    HWND h = make(WS_POPUP);
    if (platSlotIndex(h) == platSlotIndex(old)) reused = h;
    else DestroyWindow(h);
  }
  ASSERT_TRUE(reused);
  // Same slot, different handle: the part outside the slot index must have changed, which is what
  // lets the old handle be refused.
  EXPECT_NE(reused, old);
  EXPECT_FALSE(IsWindow(old));
  EXPECT_TRUE(IsWindow(reused));
  SetLastError(0);
  EXPECT_FALSE(SetWindowTextA(old, "x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Window, HandlesAreNotRevivedByManyCycles) {
  // Menus share the windows' table and are cheap to make.
  std::vector<uint32_t> seen;
  seen.reserve(1000000);
  for (int i = 0; i < 1000000; i++) {
    HMENU m = CreateMenu();
    ASSERT_NE(m, 0u);
    seen.push_back(m);
    ASSERT_TRUE(DestroyMenu(m));
  }
  // Windows, past the point where a short generation wrapped.
  for (int i = 0; i < 20000; i++) {
    HWND h = make(WS_POPUP);
    ASSERT_NE(h, 0u);
    seen.push_back(h);
    ASSERT_TRUE(DestroyWindow(h));
  }
  // Sorting brings equal values together, so one pass over neighbours finds a duplicate among all
  // 1,020,000 menu and window handles.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a freed handle named a new object";
  EXPECT_FALSE(IsWindow(HWND(seen.back())) || IsMenu(HMENU(seen.front())));
}

TEST_F(Window, TextPropsAndTree) {
  HWND top = make(WS_OVERLAPPEDWINDOW);
  HWND a = make(WS_CHILD, top, 0, 0, 10, 10, 7);
  HWND b = make(WS_CHILD, top, 0, 0, 10, 10, 8);
  ASSERT_TRUE(SetWindowTextA(top, "Hello"));
  char buf[4];
  // Four bytes hold three characters and the terminator, and the return value counts only the
  // characters copied.
  EXPECT_EQ(GetWindowTextA(top, buf, sizeof buf), 3);   // cut to fit
  EXPECT_STREQ(buf, "Hel");
  EXPECT_EQ(GetWindowTextLengthA(top), 5);
  EXPECT_TRUE(SetPropA(top, "Prop", 11));
  // Property names ignore case: set as Prop, read as PROP, removed as prop.
  EXPECT_EQ(GetPropA(top, "PROP"), 11u);
  EXPECT_EQ(RemovePropA(top, "prop"), 11u);
  EXPECT_EQ(GetPropA(top, "Prop"), 0u);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);   // children in creation order
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetDlgItem(top, 8), b);
  EXPECT_EQ(GetParent(a), top);
  EXPECT_TRUE(IsChild(top, b));
  EXPECT_EQ(FindWindowA(SPY, "Hello"), top);
  // An insert-after of 0 means the top, and the flags make the zero position and size be ignored.
  // Enumeration then follows the new order, b before a.
  ASSERT_TRUE(SetWindowPos(b, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));   // to the top
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);
  std::vector<HWND> seen;
  EnumChildWindows(top, [](HWND h, LPARAM p) { reinterpret_cast<std::vector<HWND>*>(uintptr_t(p))->push_back(h); return TRUE; }, P(&seen));
  EXPECT_EQ(seen, (std::vector<HWND>{b, a}));
}

TEST_F(Window, FramesAndCoordinates) {
  // The rows show what each part adds. A sizing frame takes 4 on each side and the caption 19, so
  // the top is -23; a menu adds 19 more for -42. A tool window has a frame of 3 and a caption of
  // 15, giving -18.
  struct CASE_T {
    DWORD style, exStyle;
    BOOL menu;
    RECT want;   // of the client rect 0,0,200,50
  };
  const CASE_T cases[] = {
      {WS_POPUP, 0, FALSE, {0, 0, 200, 50}},
      {WS_POPUP | WS_BORDER, 0, FALSE, {-1, -1, 201, 51}},
      {WS_OVERLAPPEDWINDOW, 0, FALSE, {-4, -23, 204, 54}},
      {WS_OVERLAPPEDWINDOW, 0, TRUE, {-4, -42, 204, 54}},
      {WS_CAPTION, WS_EX_TOOLWINDOW, FALSE, {-3, -18, 203, 53}},
      {WS_CHILD, WS_EX_CLIENTEDGE, FALSE, {-2, -2, 202, 52}},
  };
  for (const CASE_T& c : cases) {
    RECT r{0, 0, 200, 50};
    AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
    // A window of that style has that client area back.
    HWND h = make(c.style & ~WS_CHILD & ~WS_VISIBLE, 0, 0, 0, r.right - r.left, r.bottom - r.top, 0, c.exStyle);
    if (c.menu) SetMenu(h, CreateMenu());
    RECT client;
    GetClientRect(h, &client);
    // The WS_CHILD row is left out, because its window was made without that style and so does not
    // match the rectangle computed for it.
    if (!(c.style & WS_CHILD) && (c.style & WS_POPUP || c.style & WS_CAPTION)) {
      EXPECT_EQ(client.right, 200);
      EXPECT_EQ(client.bottom, 50);
    }
    DestroyWindow(h);
  }
  HWND top = make(WS_POPUP | WS_VISIBLE, 0, 100, 50, 300, 200);
  HWND child = make(WS_CHILD | WS_VISIBLE, top, 10, 20, 50, 50);
  // The child's client origin on the screen is 100 + 10, 50 + 20, so client point 1, 2 becomes
  // 111, 72.
  POINT p{1, 2};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 111);
  EXPECT_EQ(p.y, 72);
  RECT wr;
  GetWindowRect(child, &wr);
  EXPECT_EQ(wr.left, 110);
  EXPECT_EQ(WindowFromPoint(POINT{115, 75}), child);
  EXPECT_EQ(WindowFromPoint(POINT{105, 55}), top);
  // A transparent child lets the point through to its parent.
  spy().answer = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
    // Only the child's hit test is answered, so the search has to go on to the window below it.
    if (h != child || m != WM_NCHITTEST) return false;
    *r = HTTRANSPARENT;
    return true;
  };
  EXPECT_EQ(WindowFromPoint(POINT{115, 75}), top);
}

TEST_F(Window, ShowMinimiseMaximiseClose) {
  HWND h = make(WS_OVERLAPPEDWINDOW, 0, 10, 10, 300, 200);
  // The answer tells whether the window was visible before, not whether the call worked.
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(h));
  SendMessageA(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(h));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
  auto sizes = spyOf(WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().wParam, SIZE_MAXIMIZED);
  SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 310);
  SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(h));
  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(Window, SubclassingChainsThroughCallWindowProc) {
  // Both are static since the window procedure is a captureless lambda; calls is cleared because
  // statics outlive one run of the test.
  static WNDPROC previous;
  static std::vector<int> calls;
  calls.clear();
  HWND h = make(WS_POPUP);
  WNDPROC sub = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER) calls.push_back(1);
    // Forwarding to the old procedure is what keeps the spy log and its default handling working
    // under the subclass.
    return CallWindowProcA(previous, w, m, wp, lp);
  };
  previous = reinterpret_cast<WNDPROC>(uintptr_t(SetWindowLongA(h, GWL_WNDPROC, LONG(reinterpret_cast<uintptr_t>(sub)))));
  EXPECT_EQ(previous, &CALLBACK_spyProc);
  SendMessageA(h, WM_USER, 0, 0);
  EXPECT_EQ(calls, std::vector<int>{1});
  EXPECT_EQ(spyOf(WM_USER).size(), 1u);
}
}  // namespace
