// Hooks: which messages the procedure hooks see, and the CBT codes with
// their vetoes.
#include <algorithm>

#include "platform/user/tests/userfixture.h"
#include "platform/user/usersyscmd.h"

namespace {
using Hook = UserTest;

TEST_F(Hook, CallWndProcSeesSentMessagesOnly) {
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
}  // namespace
