// Hooks: which messages the procedure hooks see, and the CBT codes with
// their vetoes.
#include <algorithm>

#include "platform/user/tests/userfixture.h"
#include "platform/user/usersyscmd.h"

namespace {
using Hook = UserTest;

TEST_F(Hook, CallWndProcSeesSentMessagesOnly) {
  // Hook procedures are plain function pointers, so these lambdas cannot capture, and the lists
  // have to be static. They are cleared because they would outlive a run of the test.
  static std::vector<UINT> before, after;
  before.clear();
  after.clear();
  HWND h = make(WS_POPUP);
  HHOOK a = SetWindowsHookExA(WH_CALLWNDPROC, [](int, WPARAM, LPARAM lp) -> LRESULT {
    before.push_back(reinterpret_cast<CWPSTRUCT*>(uintptr_t(lp))->message);
    return 0;
  }, 0, 0);
  HHOOK b = SetWindowsHookExA(WH_CALLWNDPROCRET, [](int, WPARAM, LPARAM lp) -> LRESULT {
    after.push_back(reinterpret_cast<CWPRETSTRUCT*>(uintptr_t(lp))->message);
    return 0;
  }, 0, 0);
  // Posted first but handled last: the sent message goes straight to the window, while this one
  // waits for the loop below. Both reach the window, yet the hooks count only the sent one.
  PostMessageA(h, WM_USER + 1, 0, 0);
  SendMessageA(h, WM_USER + 2, 0, 0);
  MSG m;
  while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  UnhookWindowsHookEx(a);
  UnhookWindowsHookEx(b);
  EXPECT_EQ(spyMessages(h, {WM_USER + 1, WM_USER + 2}), (std::vector<UINT>{WM_USER + 2, WM_USER + 1}));
  for (const auto* seen : {&before, &after}) {
    EXPECT_EQ(std::count(seen->begin(), seen->end(), WM_USER + 1u), 0);
    EXPECT_EQ(std::count(seen->begin(), seen->end(), WM_USER + 2u), 1);
  }
}
// A training hook that records each call and refuses the codes it is told to.
struct CBT_CALL_T {
  int code;
  WPARAM wParam;
  LPARAM lParam;
  RECT rect;              // HCBT_MOVESIZE
  MOUSEHOOKSTRUCT mouse;  // HCBT_CLICKSKIPPED
};
std::vector<CBT_CALL_T> cbtCalls;
std::vector<int> cbtRefused;
LRESULT cbtHook(int code, WPARAM wp, LPARAM lp) {
  // The structures behind lParam belong to the caller and are good only during the call, so they
  // are copied here for the test to look at later.
  CBT_CALL_T c{code, wp, lp, {}, {}};
  if (code == HCBT_MOVESIZE) c.rect = *reinterpret_cast<RECT*>(uintptr_t(lp));
  if (code == HCBT_CLICKSKIPPED) c.mouse = *reinterpret_cast<MOUSEHOOKSTRUCT*>(uintptr_t(lp));
  cbtCalls.push_back(c);
  // A result other than 0 is the veto for the codes that can be refused.
  return std::count(cbtRefused.begin(), cbtRefused.end(), code) ? 1 : 0;
}
std::vector<CBT_CALL_T> callsOf(int code) {
  std::vector<CBT_CALL_T> out;
  for (const CBT_CALL_T& c : cbtCalls)
    if (c.code == code) out.push_back(c);
  return out;
}

// The order of the questions shows in the counts. A refused system command stops before
// HCBT_MINMAX is asked, giving 0 calls, while a refused minimise has been asked once. ShowWindow
// skips the system command and meets only the second question.
TEST_F(Hook, TrainingHookMayRefuseSystemCommandsAndMinMax) {
  struct CASE_T {
    const char* what;
    std::vector<int> refused;
    bool viaSysCommand;   // else ShowWindow
    bool iconic;          // afterwards
    size_t minMaxCalls;
  };
  const CASE_T cases[] = {
      {"minimise", {}, true, true, 1},
      {"the system command refused", {HCBT_SYSCOMMAND}, true, false, 0},
      {"the minimise refused", {HCBT_MINMAX}, true, false, 1},
      {"ShowWindow refused", {HCBT_MINMAX}, false, false, 1},
      {"ShowWindow", {}, false, true, 1},
  };
  for (const CASE_T& c : cases) {
    HWND h = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 10, 10, 300, 200);
    cbtCalls.clear();
    cbtRefused = c.refused;
    spy().log.clear();
    // Hooked only after the window exists and the logs are empty, so that creating it adds no
    // calls or size messages to the counts.
    HHOOK k = SetWindowsHookExA(WH_CBT, cbtHook, 0, 0);
    if (c.viaSysCommand) SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else ShowWindow(h, SW_MINIMIZE);
    UnhookWindowsHookEx(k);
    EXPECT_EQ(bool(IsIconic(h)), c.iconic) << c.what;
    auto mm = callsOf(HCBT_MINMAX);
    ASSERT_EQ(mm.size(), c.minMaxCalls) << c.what;
    if (!mm.empty()) {
      EXPECT_EQ(HWND(mm[0].wParam), h);
      EXPECT_EQ(LOWORD(mm[0].lParam), SW_MINIMIZE);
    }
    // The veto comes before any work is done, so the window must not even hear that its position
    // is about to change.
    if (!c.iconic) EXPECT_TRUE(spyMessages(h, {WM_WINDOWPOSCHANGING, WM_SIZE}).empty()) << c.what;
    if (c.viaSysCommand) {
      auto sc = callsOf(HCBT_SYSCOMMAND);
      ASSERT_EQ(sc.size(), 1u);
      EXPECT_EQ(sc[0].wParam, WPARAM(SC_MINIMIZE));
    }
    DestroyWindow(h);
  }
  // A refused close keeps the window; a move tells the hook the window's rectangle.
  HWND h = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 10, 20, 300, 200);
  cbtCalls.clear();
  cbtRefused = {HCBT_SYSCOMMAND};
  HHOOK k = SetWindowsHookExA(WH_CBT, cbtHook, 0, 0);
  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(h));
  // The refusal is lifted so that the move can get past HCBT_SYSCOMMAND and reach HCBT_MOVESIZE.
  // The rectangle given there is in screen coordinates, with its bottom at 20 + 200 = 220.
  cbtRefused.clear();
  spy().log.clear();
  SendMessageA(h, WM_SYSCOMMAND, SC_MOVE, 0);
  UnhookWindowsHookEx(k);
  auto ms = callsOf(HCBT_MOVESIZE);
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(HWND(ms[0].wParam), h);
  EXPECT_EQ(ms[0].rect.left, 10);
  EXPECT_EQ(ms[0].rect.bottom, 220);
  EXPECT_EQ(spyMessages(h, {WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}), (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
}

TEST_F(Hook, TrainingHookHearsOfInputLeavingTheQueue) {
  HWND h = make(WS_POPUP | WS_VISIBLE, 0, 0, 0, 100, 100);
  platUserPump();
  cbtCalls.clear();
  cbtRefused = {HCBT_KEYSKIPPED, HCBT_CLICKSKIPPED};   // the answer does not count
  HHOOK k = SetWindowsHookExA(WH_CBT, cbtHook, 0, 0);
  platUserKey('K', true);
  platUserMouse(20, 30, VK_LBUTTON, true);
  MSG m;
  // A look without removing is not a removal.
  ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(callsOf(HCBT_KEYSKIPPED).empty());
  platUserPump();
  UnhookWindowsHookEx(k);
  auto keys = callsOf(HCBT_KEYSKIPPED);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].wParam, WPARAM('K'));
  auto clicks = callsOf(HCBT_CLICKSKIPPED);
  // Other mouse messages may be reported before the press, so only the last call is checked and
  // their number is left open.
  ASSERT_FALSE(clicks.empty());
  EXPECT_EQ(clicks.back().wParam, WPARAM(WM_LBUTTONDOWN));
  EXPECT_EQ(clicks.back().mouse.hwnd, h);
  EXPECT_EQ(clicks.back().mouse.pt.x, 20);
  // The hook answered 1 to both codes, yet the window still received the key and the click.
  EXPECT_EQ(spyMessages(h, {WM_KEYDOWN, WM_LBUTTONDOWN}), (std::vector<UINT>{WM_KEYDOWN, WM_LBUTTONDOWN}));
}
}  // namespace
