// Keys, characters, the mouse, focus, capture, enabling, hooks and dialogs.
#include <tuple>

#include "platform/user/tests/userfixture.h"

namespace {
using Input = UserTest;

// One logged message cut down to its number and wParam, so that a whole sequence compares with a
// single EXPECT_EQ. The window is left out because seen() has already filtered by it.
struct SEEN_T {
  UINT message;
  WPARAM wParam;
  bool operator==(const SEEN_T& o) const { return message == o.message && wParam == o.wParam; }
};
// Keeps log order, so a test on its result also checks the sequence. It takes the log's lock
// itself, and std::mutex is not recursive: call it without holding spy().lock.
std::vector<SEEN_T> seen(HWND h, const std::vector<UINT>& kinds) {
  std::vector<SEEN_T> out;
  std::lock_guard<std::mutex> g(spy().lock);
  for (const SPY_T& e : spy().log)
    if (e.hwnd == h && std::find(kinds.begin(), kinds.end(), e.message) != kinds.end()) out.push_back({e.message, e.wParam});
  return out;
}
// Messages outside this list, such as those for painting or focus, do not disturb the key
// comparisons. WM_SYSCOMMAND belongs here because an Alt press can end in SC_KEYMENU.
const std::vector<UINT> KEYS = {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR, WM_SYSCOMMAND};

// Gives each test a visible top-level window covering 0,0 to 400,300 and a log that starts empty.
class InputWindow : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    top = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 400, 300);
    // Pumping comes before clearing: messages still queued from the creation would otherwise turn
    // up later in the log of the test.
    platUserPump();
    std::lock_guard<std::mutex> g(spy().lock);
    spy().log.clear();
  }
  HWND top = 0;
};

TEST_F(InputWindow, KeysTranslateToCharacters) {
  // Each pair in keys is a virtual key and whether it goes down; want is the complete, ordered
  // list of key messages that top must receive.
  struct CASE_T {
    const char* what;
    std::vector<std::pair<UINT, bool>> keys;
    std::vector<SEEN_T> want;
  };
  const CASE_T cases[] = {
      {"Shift+A",
       {{VK_SHIFT, true}, {'A', true}, {'A', false}, {VK_SHIFT, false}},
       {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT}}},
      {"a alone", {{'A', true}, {'A', false}}, {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}},
      {"Ctrl+C", {{VK_CONTROL, true}, {'C', true}, {'C', false}, {VK_CONTROL, false}},
       {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'C'}, {WM_CHAR, 3}, {WM_KEYUP, 'C'}, {WM_KEYUP, VK_CONTROL}}},
      {"Alt+F",
       {{VK_MENU, true}, {'F', true}, {'F', false}, {VK_MENU, false}},
       {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'F'}, {WM_SYSCHAR, 'f'}, {WM_SYSCOMMAND, SC_KEYMENU},
        {WM_SYSKEYUP, 'F'}, {WM_KEYUP, VK_MENU}}},
      {"Alt alone",
       {{VK_MENU, true}, {VK_MENU, false}},
       {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}, {WM_SYSCOMMAND, SC_KEYMENU}}},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner block gives the lock back before the pump runs, and clearing here keeps the
      // messages of one case out of the next.
      std::lock_guard<std::mutex> g(spy().lock);
      spy().log.clear();
    }
    // All transitions are queued before any is taken. For Shift+A, Shift is already up again when
    // the pump handles 'A', and yet the character must be 'A' and not 'a', so translation has to
    // use the key state that goes with each message.
    for (auto& [vk, down] : c.keys) platUserKey(vk, down);
    platUserPump();
    EXPECT_EQ(seen(top, KEYS), c.want);
  }
  // The log still holds the last case only, so this check depends on "Alt alone" staying at the
  // end of the table. Its lParam is zero, where a menu opened by Alt and a letter would carry the
  // character.
  auto cmd = spyOf(WM_SYSCOMMAND);
  ASSERT_EQ(cmd.size(), 1u);
  EXPECT_EQ(cmd[0].lParam, 0);   // Alt alone: no character
  EXPECT_EQ(MapVirtualKeyA('A', MAPVK_VK_TO_VSC), 0x1Eu);
  EXPECT_EQ(MapVirtualKeyA(0x1E, MAPVK_VSC_TO_VK), UINT('A'));
  EXPECT_EQ(MapVirtualKeyA(VK_OEM_2, MAPVK_VK_TO_CHAR), UINT('/'));
}

// The down flag is the top bit of the returned SHORT, so a held key reads as negative and a
// released one as zero or more. GetKeyState changes when the message is taken from the queue,
// GetAsyncKeyState as soon as the key moves.
TEST_F(InputWindow, KeyStateFollowsTakenMessages) {
  platUserKey(VK_SHIFT, true);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);   // not taken yet
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  platUserPump();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  platUserKey(VK_SHIFT, false);
  platUserPump();
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  BYTE keys[256] = {};
  // The low bit is the toggle state and 0x80 would mean held down, so Caps Lock is switched on
  // here without being pressed. The typed 'b' then has to arrive as 'B'.
  keys[VK_CAPITAL] = 1;
  SetKeyboardState(keys);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  platUserType("b");
  platUserPump();
  EXPECT_EQ(seen(top, {WM_CHAR}), (std::vector<SEEN_T>{{WM_CHAR, 'B'}}));   // Caps Lock
}

TEST_F(InputWindow, KeyboardHooksNewestFirstAndSwallow) {
  // Statics, because a lambda converts to a plain hook procedure only if it captures nothing. They
  // outlive the test body, hence the clear() before use.
  static std::vector<int> order;
  static HHOOK first, second;
  order.clear();
  // A nonzero result without a call to CallNextHookEx swallows the key; for a keyboard hook wp is
  // the virtual key.
  first = SetWindowsHookExA(WH_KEYBOARD, [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
    order.push_back(1);
    return wp == 'Q' ? 1 : CallNextHookEx(first, code, wp, lp);
  }, 0, 0);
  second = SetWindowsHookExA(WH_KEYBOARD, [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
    order.push_back(2);
    return CallNextHookEx(second, code, wp, lp);
  }, 0, 0);
  ASSERT_TRUE(first && second);
  platUserKey('Q', true);
  platUserKey('W', true);
  platUserPump();
  // Both keys run through 2 and then 1, so the order alone does not tell them apart. Q stops at
  // the first hook, which returns 1, and only W reaches the window.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 2, 1}));
  EXPECT_EQ(seen(top, {WM_KEYDOWN}), (std::vector<SEEN_T>{{WM_KEYDOWN, 'W'}}));
  EXPECT_TRUE(UnhookWindowsHookEx(first));
  // The handle is used up by the first removal, so removing it again must report failure.
  EXPECT_FALSE(UnhookWindowsHookEx(first));
  // Type 6 must be refused with a null handle even though the procedure itself is valid.
  EXPECT_EQ(SetWindowsHookExA(6, [](int, WPARAM, LPARAM) -> LRESULT { return 0; }, 0, 0), 0u);
}

TEST_F(InputWindow, SetFocusKillsThenSets) {
  HWND a = make(WS_CHILD | WS_VISIBLE, top, 0, 0, 10, 10, 1);
  HWND b = make(WS_CHILD | WS_VISIBLE, top, 20, 0, 10, 10, 2);
  SetFocus(a);
  {
    // Drops the messages of the first SetFocus, so that only the change from a to b is compared.
    std::lock_guard<std::mutex> g(spy().lock);
    spy().log.clear();
  }
  EXPECT_EQ(SetFocus(b), a);
  // Two windows take part, so the window goes into the tuple; seen() would show one side only and
  // lose the order between them. Each message names the opposite window in wParam.
  std::vector<std::tuple<HWND, UINT, WPARAM>> got;
  for (const SPY_T& e : spy().log)
    if (e.message == WM_KILLFOCUS || e.message == WM_SETFOCUS) got.push_back({e.hwnd, e.message, e.wParam});
  EXPECT_EQ(got, (std::vector<std::tuple<HWND, UINT, WPARAM>>{{a, WM_KILLFOCUS, b}, {b, WM_SETFOCUS, a}}));
  EXPECT_EQ(GetFocus(), b);
}

TEST_F(InputWindow, MouseHitsCaptureAndActivation) {
  // Shown last, so it takes the activation from top. It covers x 500 to 600 and top ends at 400,
  // so the x position alone decides which of them the mouse hits.
  HWND other = make(WS_POPUP | WS_VISIBLE, 0, 500, 0, 100, 100);
  platUserPump();
  EXPECT_EQ(GetActiveWindow(), other);
  // A click on the inactive window activates it first.
  platUserMouse(50, 100, VK_LBUTTON, true);
  platUserMouse(50, 100, VK_LBUTTON, false);
  platUserPump();
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_FALSE(spyOf(WM_MOUSEACTIVATE).empty());
  EXPECT_FALSE(spyOf(WM_SETCURSOR).empty());
  auto downs = spyOf(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  // platUserMouse takes screen positions, while the lParam of WM_LBUTTONDOWN is relative to the
  // client area, so the expected point has to be converted first.
  POINT client{50, 100};
  ScreenToClient(top, &client);
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), client.x);
  // The caption is not client area.
  platUserMouse(100, 10, 0, false);
  platUserPump();
  // For nonclient mouse messages wParam carries the hit-test code, not the button flags.
  auto nc = spyOf(WM_NCMOUSEMOVE);
  ASSERT_EQ(nc.size(), 1u);
  EXPECT_EQ(nc[0].wParam, WPARAM(HTCAPTION));
  // Captured, a move over the other window goes to the capture window.
  SetCapture(top);
  // The point lies inside the other window, which spans 500 to 600 by 0 to 100, so only the
  // capture can bring this move to top.
  platUserMouse(550, 50, 0, false);
  platUserPump();
  auto moves = spyOf(WM_MOUSEMOVE);
  ASSERT_FALSE(moves.empty());
  // Just the last move is examined, since the log has not been cleared since the clicks above.
  EXPECT_EQ(moves.back().hwnd, top);
  EXPECT_TRUE(seen(other, {WM_MOUSEMOVE}).empty());
  ReleaseCapture();
  // The same point again, now without capture: this time the window under the mouse gets the move,
  // and exactly one.
  platUserMouse(550, 50, 0, false);
  platUserPump();
  EXPECT_EQ(seen(other, {WM_MOUSEMOVE}).size(), 1u);
}

TEST_F(Input, DoubleClicksNeedTheClassStyle) {
  // dx is how many pixels the second click is shifted, waitMs the time between the two clicks, and
  // dbl whether they must count as a double click.
  struct CASE_T {
    const char* cls;
    int dx;
    int waitMs;
    bool dbl;
  };
  // The rows mark out the limits: 500 ms still pairs but 501 does not, one pixel is tolerated but
  // three are not. The same quick clicks on one spot pair for SPYDBL and not for SPY.
  const CASE_T cases[] = {
      {SPYDBL, 0, 100, true}, {SPY, 0, 100, false}, {SPYDBL, 1, 500, true},
      {SPYDBL, 0, 501, false}, {SPYDBL, 3, 100, false},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " dx " + std::to_string(c.dx) + " wait " + std::to_string(c.waitMs));
    HWND h = CreateWindowExA(0, c.cls, "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, INST, nullptr);
    platUserPump();
    {
      std::lock_guard<std::mutex> g(spy().lock);
      spy().log.clear();
    }
    platUserMouse(10, 10, VK_LBUTTON, true);
    platUserMouse(10, 10, VK_LBUTTON, false);
    // The test moves the clock itself, so the gap is exact to the millisecond and nothing has to
    // sleep.
    platClockAdvance(c.waitMs);
    platUserMouse(10 + c.dx, 10, VK_LBUTTON, true);
    platUserMouse(10 + c.dx, 10, VK_LBUTTON, false);
    platUserPump();
    EXPECT_EQ(spyOf(WM_LBUTTONDBLCLK).size(), c.dbl ? 1u : 0u);
    // The double click replaces the second WM_LBUTTONDOWN: a pair logs one down and one double
    // click, an unpaired couple logs two downs.
    EXPECT_EQ(spyOf(WM_LBUTTONDOWN).size(), c.dbl ? 1u : 2u);
    DestroyWindow(h);
    // A full second is beyond the 500 ms limit, so the first click of the next case cannot pair
    // with the last one here.
    platClockAdvance(1000);
  }
}

TEST_F(InputWindow, DisabledWindowsGetNoInput) {
  HWND child = make(WS_CHILD | WS_VISIBLE, top, 10, 30, 50, 50);
  SetFocus(child);
  // The result tells whether the window was disabled before the call, not whether the call worked:
  // false the first time, true the second.
  EXPECT_FALSE(EnableWindow(child, FALSE));
  EXPECT_TRUE(EnableWindow(child, FALSE));   // already disabled
  {
    std::lock_guard<std::mutex> g(spy().lock);
    spy().log.clear();
  }
  // The point is converted to screen coordinates once and used for both halves of the test, as the
  // child does not move.
  POINT p{5, 5};
  ClientToScreen(child, &p);
  platUserMouse(p.x, p.y, VK_LBUTTON, true);
  platUserMouse(p.x, p.y, VK_LBUTTON, false);
  platUserKey('A', true);
  platUserPump();
  EXPECT_TRUE(seen(child, {WM_LBUTTONDOWN, WM_KEYDOWN, WM_CHAR}).empty());
  // Under a disabled top-level window an enabled child gets nothing either.
  EnableWindow(child, TRUE);
  EnableWindow(top, FALSE);
  // Asking for the focus must not open a way in for the keyboard while the parent is disabled. The
  // log is not cleared in between, so the check below covers both halves.
  SetFocus(child);
  platUserMouse(p.x, p.y, VK_LBUTTON, true);
  platUserKey('B', true);
  platUserPump();
  EXPECT_TRUE(seen(child, {WM_LBUTTONDOWN, WM_KEYDOWN}).empty());
  // The log was cleared after the child had been disabled, so these notices come from the two
  // EnableWindow calls just above.
  EXPECT_FALSE(spyOf(WM_ENABLE).empty());
}

TEST_F(InputWindow, DialogKeysMoveAndCommand) {
  HWND a = make(WS_CHILD | WS_VISIBLE | WS_TABSTOP, top, 0, 0, 10, 10, 11);
  // Lies between the two tab stops but has no WS_TABSTOP, so Tab from a has to pass over it and
  // land on c.
  HWND skip = make(WS_CHILD | WS_VISIBLE, top, 0, 20, 10, 10, 12);
  HWND c = make(WS_CHILD | WS_VISIBLE | WS_TABSTOP, top, 0, 40, 10, 10, 13);
  (void)skip;
  SetFocus(a);
  // Plays one keystroke through a message loop like that of an application. Shift, if wanted, goes
  // down before the key and up after it, so it is held while the key is translated.
  auto run = [&](UINT vk, bool shift = false) {
    if (shift) platUserKey(VK_SHIFT, true);
    platUserKey(vk, true);
    MSG m;
    // A message that IsDialogMessageA has taken must not be dispatched as well, or it would be
    // handled twice.
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE))
      if (!IsDialogMessageA(top, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    // The releases are drained before returning, so no key-up is left in the queue for the next
    // run() and Shift does not stay down.
    platUserKey(vk, false);
    if (shift) platUserKey(VK_SHIFT, false);
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) IsDialogMessageA(top, &m);
  };
  run(VK_TAB);
  EXPECT_EQ(GetFocus(), c);
  run(VK_TAB);
  EXPECT_EQ(GetFocus(), a);   // round again
  // From the first tab stop, going backwards wraps round to the last.
  run(VK_TAB, true);
  EXPECT_EQ(GetFocus(), c);
  {
    std::lock_guard<std::mutex> g(spy().lock);
    spy().log.clear();
  }
  run(VK_RETURN);
  run(VK_ESCAPE);
  auto cmds = seen(top, {WM_COMMAND});
  EXPECT_EQ(cmds, (std::vector<SEEN_T>{{WM_COMMAND, IDOK}, {WM_COMMAND, IDCANCEL}}));
  // A control that wants Tab keeps it.
  spy().answer = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
    // Only c's WM_GETDLGCODE is answered here; returning false leaves every other message to the
    // usual handling.
    if (h != c || m != WM_GETDLGCODE) return false;
    *r = DLGC_WANTTAB;
    return true;
  };
  run(VK_TAB);
  // Focus was already on c, and an ordinary Tab would have gone round to a, so staying put shows
  // that the key was not used for navigation.
  EXPECT_EQ(GetFocus(), c);
}

TEST_F(Input, MessageBoxBeepAndHelpAreRecorded) {
  // Empties the log first, so that the count of two below covers this test's boxes alone.
  platMessageLogClear();
  platMessageQueueAnswer(IDNO);
  EXPECT_EQ(MessageBoxA(0, "Save changes?", "Editor", MB_YESNO | MB_ICONQUESTION), IDNO);
  // The queued IDNO was used up by the first box; with nothing queued, an MB_OK box answers IDOK.
  EXPECT_EQ(MessageBoxA(0, "Done", "Editor", MB_OK), IDOK);
  ASSERT_EQ(platMessageLog().size(), 2u);
  EXPECT_EQ(platMessageLog()[0].text, "Save changes?");
  EXPECT_EQ(platMessageLog()[0].caption, "Editor");
  EXPECT_EQ(platMessageLog()[0].style, UINT(MB_YESNO | MB_ICONQUESTION));
  MessageBeep(MB_ICONEXCLAMATION);
  WinHelpA(0, "APP.HLP", 3, 7);
  EXPECT_EQ(platUserBeeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
  ASSERT_EQ(platUserHelpRequests().size(), 1u);
  EXPECT_EQ(platUserHelpRequests()[0].file, "APP.HLP");
}
// The focus and activation messages of the log as (window, message, wParam).
std::vector<std::tuple<HWND, UINT, WPARAM>> focusLog(const std::vector<UINT>& kinds = {WM_KILLFOCUS, WM_SETFOCUS}) {
  // Unlike seen(), this keeps the messages of all windows in one list, so the order between the
  // losing and the gaining window can be checked.
  std::vector<std::tuple<HWND, UINT, WPARAM>> got;
  std::lock_guard<std::mutex> g(spy().lock);
  for (const SPY_T& e : spy().log)
    if (std::find(kinds.begin(), kinds.end(), e.message) != kinds.end()) got.push_back({e.hwnd, e.message, e.wParam});
  return got;
}
// Takes the lock itself, so it must not be called with spy().lock held. Tests call it after their
// preparations and just before the step they measure.
void clearLog() {
  std::lock_guard<std::mutex> g(spy().lock);
  spy().log.clear();
}

TEST_F(InputWindow, AFocusedChildThatHidesOrGoesGivesTheFocusToItsParent) {
  for (bool destroy : {false, true}) {
    HWND edit = make(WS_CHILD | WS_VISIBLE, top, 0, 0, 50, 20, 1);
    SetFocus(edit);
    clearLog();
    if (destroy) DestroyWindow(edit);
    else ShowWindow(edit, SW_HIDE);
    using F = std::tuple<HWND, UINT, WPARAM>;
    // WM_DESTROY is listed too, which pins the order: the focus must have moved to the parent
    // before the child is told of its destruction.
    auto got = focusLog({WM_KILLFOCUS, WM_SETFOCUS, WM_DESTROY});
    std::vector<F> want = {{edit, WM_KILLFOCUS, top}, {top, WM_SETFOCUS, edit}};
    if (destroy) want.push_back({edit, WM_DESTROY, 0});
    EXPECT_EQ(got, want) << (destroy ? "destroyed" : "hidden");
    EXPECT_EQ(GetFocus(), top);
    // Keys go on to the parent as plain keys, not as system keys.
    clearLog();
    // With no focus window, Win32 sends keys to the active window as WM_SYSKEYDOWN. A plain
    // WM_KEYDOWN therefore proves that top really holds the focus.
    platUserKey('Q', true);
    platUserPump();
    EXPECT_EQ(seen(top, {WM_KEYDOWN, WM_SYSKEYDOWN}), (std::vector<SEEN_T>{{WM_KEYDOWN, 'Q'}}));
    platUserKey('Q', false);
    platUserPump();
    // In the hiding pass the child still exists and has to be removed before the next round.
    if (!destroy) DestroyWindow(edit);
  }
}

TEST_F(InputWindow, WhatALosingWindowDoesSeesTheNewFocus) {
  // An in-place editor over a grid closes when the focus leaves it: it
  // destroys itself, or hands the focus on, from its WM_KILLFOCUS.
  for (bool destroy : {true, false}) {
    HWND grid = make(WS_CHILD | WS_VISIBLE, top, 0, 0, 200, 100, 1);
    HWND other = make(WS_CHILD | WS_VISIBLE, top, 0, 120, 50, 20, 2);
    HWND third = make(WS_CHILD | WS_VISIBLE, top, 60, 120, 50, 20, 3);
    HWND editor = make(WS_CHILD | WS_VISIBLE, grid, 0, 0, 50, 20, 4);
    SetFocus(editor);
    HWND duringKill = 0;
    // Runs nested inside SetFocus(other), while the editor is handling its WM_KILLFOCUS. It
    // captures locals of this loop body by reference, so it is removed before they go out of
    // scope.
    spy().answer = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (h != editor || m != WM_KILLFOCUS) return false;
      duringKill = GetFocus();
      if (destroy) DestroyWindow(editor);
      else SetFocus(third);
      *r = 0;
      return true;
    };
    clearLog();
    // The previous focus is returned even though the editor may no longer exist when the call
    // comes back.
    EXPECT_EQ(SetFocus(other), editor);
    spy().answer = nullptr;
    using F = std::tuple<HWND, UINT, WPARAM>;
    // Handed on, the log reads: editor killed for other, other killed for third, third set from
    // other. The outer SetFocus must then notice that the focus has moved and send other no
    // WM_SETFOCUS.
    std::vector<F> want = {{editor, WM_KILLFOCUS, other}};
    if (destroy) want.push_back({other, WM_SETFOCUS, editor});
    else want.insert(want.end(), {{other, WM_KILLFOCUS, third}, {third, WM_SETFOCUS, other}});
    EXPECT_EQ(focusLog(), want) << (destroy ? "destroyed" : "handed on");
    EXPECT_EQ(duringKill, other);
    EXPECT_EQ(GetFocus(), destroy ? other : third);
    // The editor is a child of the grid, so in the second pass it goes with it.
    for (HWND h : {grid, other, third}) DestroyWindow(h);
  }
}

TEST_F(InputWindow, DestroyingAVisibleWindowHidesItFirst) {
  HWND child = make(WS_CHILD | WS_VISIBLE, top, 0, 0, 50, 20, 1);
  // Made without WS_VISIBLE: it has nothing to hide, so only the two destruction messages may
  // appear.
  HWND quiet = make(WS_CHILD, top, 0, 0, 50, 20, 2);
  clearLog();
  DestroyWindow(child);
  DestroyWindow(quiet);
  // Serves both as the filter and as the expected result, so each message must occur exactly once
  // and in this order.
  std::vector<UINT> order = {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_DESTROY, WM_NCDESTROY};
  EXPECT_EQ(spyMessages(child, order), order);
  EXPECT_FALSE(spyOf(WM_SHOWWINDOW).empty() || spyOf(WM_SHOWWINDOW)[0].wParam != FALSE);
  EXPECT_EQ(spyMessages(quiet, order), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(InputWindow, CaptureEndsWithDisablingAndDestruction) {
  for (bool answerCancel : {false, true}) {
    // A procedure that handles WM_CANCELMODE itself still loses the capture.
    spy().answer = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
      // In the second pass the answer keeps WM_CANCELMODE from the default handling, so
      // EnableWindow has to end the capture on its own.
      if (m != WM_CANCELMODE || !answerCancel) return false;
      *r = 0;
      return true;
    };
    HWND h = make(WS_CHILD | WS_VISIBLE, top, 0, 0, 50, 20, 1);
    SetCapture(h);
    clearLog();
    EnableWindow(h, FALSE);
    EXPECT_EQ(spyMessages(h, {WM_CANCELMODE, WM_CAPTURECHANGED, WM_ENABLE}),
              (std::vector<UINT>{WM_CANCELMODE, WM_CAPTURECHANGED, WM_ENABLE}));
    EXPECT_EQ(GetCapture(), 0u);
    DestroyWindow(h);
  }
  spy().answer = nullptr;
  HWND h = make(WS_CHILD | WS_VISIBLE, top, 0, 0, 50, 20, 1);
  HWND inner = make(WS_CHILD | WS_VISIBLE, h, 0, 0, 10, 10, 2);
  // The capture sits one level below the window being destroyed; inner must lose it before its own
  // WM_DESTROY.
  SetCapture(inner);
  clearLog();
  DestroyWindow(h);
  EXPECT_EQ(spyMessages(inner, {WM_CAPTURECHANGED, WM_DESTROY}), (std::vector<UINT>{WM_CAPTURECHANGED, WM_DESTROY}));
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(InputWindow, ActivationMovesTheFocusWithOneKill) {
  HWND edit = make(WS_CHILD | WS_VISIBLE, top, 0, 0, 50, 20, 1);
  SetFocus(edit);
  clearLog();
  HWND other = make(WS_POPUP | WS_VISIBLE, 0, 500, 0, 100, 100);   // takes activation and focus
  using F = std::tuple<HWND, UINT, WPARAM>;
  auto got = focusLog({WM_KILLFOCUS, WM_SETFOCUS, WM_ACTIVATE});
  // The kill comes inside the new window's WM_ACTIVATE, naming the new focus.
  std::vector<F> want = {{top, WM_ACTIVATE, MAKELONG(WA_INACTIVE, 0)}, {other, WM_ACTIVATE, WA_ACTIVE},
                         {edit, WM_KILLFOCUS, other}, {other, WM_SETFOCUS, edit}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(GetFocus(), other);
  // A new window that takes no focus: the old focus is killed all the same.
  spy().answer = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
    // Answering WM_ACTIVATE keeps it from the default handling, which would have set the focus to
    // the newly active window.
    if (m != WM_ACTIVATE) return false;
    *r = 0;
    return true;
  };
  clearLog();
  SetActiveWindow(top);
  // The kill names no successor, so its wParam is 0, and no WM_SETFOCUS follows.
  EXPECT_EQ(focusLog(), (std::vector<F>{{other, WM_KILLFOCUS, 0}}));
  EXPECT_EQ(GetFocus(), 0u);
}
}  // namespace
