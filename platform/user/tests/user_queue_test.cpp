// Message order, timers, waits and sending across threads.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/event/winevent.h"
#include "platform/handles/handles.h"
#include "platform/process/winprocess.h"
#include "platform/user/tests/userfixture.h"

namespace {
using Queue = UserTest;

// Checks which message a queue yields next, what ends a wait, how sends cross threads and how
// update areas shrink and get painted. The helper drain removes and dispatches messages, returning
// their numbers in order; it stops at WM_QUIT without dispatching it, so whatever ranks behind the
// quit is left for the next call. The fixture's spy logs what window procedures receive, and its
// answer function can reply in their place. The timer test moves the clock by hand, while the
// tests that wait in real time or use a second thread first switch the manual clock off.
std::vector<UINT> drain(HWND filter = 0) {
  std::vector<UINT> got;
  MSG m;
  while (PeekMessageA(&m, filter, 0, 0, PM_REMOVE)) {
    got.push_back(m.message);
    if (m.message == WM_QUIT) break;
    DispatchMessageA(&m);
  }
  return got;
}

TEST_F(Queue, OrderPostedInputQuitPaint) {
  HWND h = make(WS_POPUP | WS_VISIBLE);   // shown: its update area waits for WM_PAINT
  // Clears what showing the window queued, so the lists below hold only what the test causes.
  drain();
  InvalidateRect(h, nullptr, TRUE);
  // Key input goes to the focus window, so the focus is set before the key is pressed.
  SetFocus(h);
  platUserKey('A', true);
  PostMessageA(h, WM_USER, 0, 0);
  PostQuitMessage(3);
  PostMessageA(h, WM_USER + 1, 0, 0);
  // Posted messages come first, even the one posted after PostQuitMessage, then input, then the
  // quit. The paint ranks last and is left for the next drain. No WM_CHAR appears because drain
  // does not translate keys.
  EXPECT_EQ(drain(), (std::vector<UINT>{WM_USER, WM_USER + 1, WM_KEYDOWN, WM_QUIT}));
  EXPECT_EQ(drain(), (std::vector<UINT>{WM_PAINT}));   // validated by the default procedure
  EXPECT_EQ(drain(), std::vector<UINT>{});
}

TEST_F(Queue, FiltersAndGetMessageQuit) {
  HWND a = make(WS_POPUP), b = make(WS_POPUP);
  PostMessageA(a, WM_USER, 0, 0);
  PostMessageA(b, WM_USER + 5, 0, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
  MSG m;
  // The filter passes over the older message for a, and PM_NOREMOVE leaves both queued for the
  // gets further down.
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 5u);
  ASSERT_TRUE(PeekMessageA(&m, 0, WM_APP, WM_APP, PM_REMOVE));
  // A message posted to a thread belongs to no window.
  EXPECT_EQ(m.hwnd, 0u);
  PostQuitMessage(7);
  EXPECT_TRUE(GetMessageA(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 0u);
  // This takes the WM_USER + 5 that was only peeked at; with no posted message left, the next get
  // meets the quit and returns 0.
  EXPECT_TRUE(GetMessageA(&m, 0, 0, 0));
  EXPECT_FALSE(GetMessageA(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT + 0u);
  EXPECT_EQ(m.wParam, 7u);
  UINT r1 = RegisterWindowMessageA("VxPing"), r2 = RegisterWindowMessageA("VXPING");
  // Names that differ only in case share one number, and registered numbers start at 0xC000.
  EXPECT_EQ(r1, r2);
  EXPECT_GE(r1, 0xC000u);
  EXPECT_NE(RegisterWindowMessageA("VxPong"), r1);
}

TEST_F(Queue, QuitPassesEveryRange) {
  HWND h = make(WS_POPUP);
  PostMessageA(h, WM_USER, 0, 0);
  PostQuitMessage(4);
  MSG m;
  // A peek of another range sees the quit and leaves the posted message.
  ASSERT_TRUE(PeekMessageA(&m, 0, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_QUIT + 0u);
  // A ranged get takes it at once instead of waiting for a key.
  EXPECT_EQ(GetMessageA(&m, 0, WM_MOUSEFIRST, WM_MOUSELAST), 0);
  EXPECT_EQ(m.message, WM_QUIT + 0u);
  EXPECT_EQ(m.wParam, 4u);
  // The get above used up the quit, so this range is empty now. WM_USER was never in the ranges
  // asked for, which is why it did not hold the quit back.
  EXPECT_FALSE(PeekMessageA(&m, 0, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 0u);
}

TEST_F(Queue, TimerFiresOncePerDueAndNeverAfterKill) {
  HWND h = make(WS_POPUP);
  ASSERT_EQ(SetTimer(h, 9, 100, nullptr), 9u);
  platClockAdvance(50);
  EXPECT_TRUE(spyOf(WM_TIMER).empty() && drain().empty());
  platClockAdvance(300);   // 350 ms in all: one message, not three
  EXPECT_EQ(drain(), std::vector<UINT>{WM_TIMER});
  auto t = spyOf(WM_TIMER);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].wParam, 9u);
  EXPECT_TRUE(KillTimer(h, 9));
  platClockAdvance(1000);
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(KillTimer(h, 9));
  // A thread timer calls its procedure.
  static int fired;
  fired = 0;
  // Without a window the id passed in is not used; the returned one is needed to kill the timer.
  UINT id = SetTimer(0, 0, 20, [](HWND, UINT, UINT, DWORD) { fired++; });
  ASSERT_NE(id, 0u);
  platClockAdvance(25);
  // The procedure runs when the timer's message is dispatched, not when the clock moves.
  drain();
  EXPECT_EQ(fired, 1);
  KillTimer(0, id);
}

TEST_F(Queue, MsgWaitTimesOutOnEmptyQueue) {
  // The 10 ms must pass in real time, as nothing advances the clock here.
  platClockSetManual(false);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_EQ(WAIT_TIMEOUT, 258u);
  HANDLE ev = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 10, QS_ALLINPUT), WAIT_OBJECT_0);
  ResetEvent(ev);
  PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
  // Queue input is reported as the index one past the last handle: with one handle, WAIT_OBJECT_0
  // + 1.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 10, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  CloseHandle(ev);
}

// Atomic because the waiting thread counts while the helper thread reads.
std::atomic<int> idleCalls{0};
LRESULT countIdle(int, WPARAM, LPARAM) {
  ++idleCalls;
  return 0;
}

// A message that a filtered look passes over stays queued but is no longer
// new: neither the wait nor a filtered GetMessage wakes for it again, and a
// new message ends both.
TEST_F(Queue, AMessageAFilteredLookPassedOverEndsNoWait) {
  platClockSetManual(false);
  HWND a = make(WS_POPUP), b = make(WS_POPUP);
  PostMessageA(a, WM_USER, 0, 0);
  MSG m;
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_OBJECT_0) << "not looked at yet";
  ASSERT_FALSE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
  PostMessageA(b, WM_USER + 1, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_OBJECT_0);
  // Takes b's message away, so only the one for a, already looked at, is queued when the get below
  // starts.
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));

  // The waiting GetMessage runs its idle hook once per wake: a wait that
  // looked again and again at the message for a would run it without end.
  idleCalls = 0;
  HHOOK idle = SetWindowsHookExA(WH_FOREGROUNDIDLE, countIdle, 0, GetCurrentThreadId());
  ASSERT_NE(idle, HHOOK(0));
  // Holds back until the hook has run, which shows the get found nothing for b. The 100 ms give a
  // spinning wait time to push the count far past 10 before the message arrives.
  std::thread other([&] {
    while (idleCalls.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PostMessageA(b, WM_USER + 2, 0, 0);
  });
  ASSERT_TRUE(GetMessageA(&m, b, 0, 0));
  other.join();
  UnhookWindowsHookEx(idle);
  EXPECT_EQ(m.message, WM_USER + 2u);
  EXPECT_LT(idleCalls.load(), 10);
  ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a) << "the message passed over is still there";
}

TEST_F(Queue, SendFromAnotherThreadRunsInsideGetMessage) {
  platClockSetManual(false);
  HWND h = make(WS_POPUP);
  DWORD owner = GetCurrentThreadId();
  std::atomic<DWORD> ranOn{0};
  // Returning true makes *r the answer; returning false leaves the message to the usual handling.
  spy().answer = [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
    if (m != WM_USER + 1) return false;
    ranOn = GetCurrentThreadId();
    *r = LRESULT(wp * 2);
    return true;
  };
  LRESULT answer = 0;
  // SendMessageA blocks until the owner of h looks at its queue, so WM_USER + 2 is posted only
  // after the answer, 21 * 2 = 42, is back. The get handles the send inside itself and returns
  // just the posted message.
  std::thread other([&] {
    answer = SendMessageA(h, WM_USER + 1, 21, 0);
    PostMessageA(h, WM_USER + 2, 0, 0);
  });
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 2u);
  other.join();
  // Read only after the join, which orders it behind the other thread's write.
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ranOn.load(), owner);
}

TEST_F(Queue, TwoThreadsSendingToEachOtherBothFinish) {
  platClockSetManual(false);
  HWND mine = make(WS_POPUP);
  std::atomic<HWND> theirs{0};
  std::atomic<bool> go{false};
  // Called on both threads, each for its own window. The base tells who answered: 1 sent to mine
  // gives 1001, 2 sent to theirs gives 2002.
  spy().answer = [&](HWND h, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
    if (m != WM_USER + 3) return false;
    *r = LRESULT(wp + (h == mine ? 1000 : 2000));
    return true;
  };
  LRESULT fromMine = 0;
  std::thread other([&] {
    theirs = make(WS_POPUP);
    while (!go) std::this_thread::yield();
    // Both threads may now be waiting for an answer at once. Each must serve the other's send
    // while it waits, or neither would finish.
    fromMine = SendMessageA(mine, WM_USER + 3, 1, 0);
    MSG m;
    while (GetMessageA(&m, 0, 0, 0)) DispatchMessageA(&m);
    DestroyWindow(theirs);
  });
  while (!theirs) std::this_thread::yield();
  go = true;
  LRESULT fromTheirs = SendMessageA(theirs, WM_USER + 3, 2, 0);
  EXPECT_EQ(fromTheirs, 2002);
  DWORD otherId = GetWindowThreadProcessId(theirs, nullptr);
  // The other thread's send may still be pending; peeking is what lets it run here.
  while (fromMine == 0) {
    MSG m;
    if (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    std::this_thread::yield();
  }
  EXPECT_EQ(fromMine, 1001);
  // Ends the other thread's message loop, after which it destroys the window it owns.
  PostThreadMessageA(otherId, WM_QUIT, 0, 0);
  other.join();
}

TEST_F(Queue, PaintParentsFirstUntilValidated) {
  HWND top = make(WS_POPUP | WS_VISIBLE);
  HWND child = make(WS_CHILD | WS_VISIBLE, top, 0, 0, 20, 20);
  drain();
  // The child is invalidated first to show that paint order follows the window tree, not the order
  // of invalidation.
  InvalidateRect(child, nullptr, TRUE);
  InvalidateRect(top, nullptr, TRUE);
  spy().log.clear();
  drain();
  std::vector<HWND> order;
  for (const SPY_T& e : spyOf(WM_PAINT)) order.push_back(e.hwnd);
  EXPECT_EQ(order, (std::vector<HWND>{top, child}));
  RECT r{2, 3, 5, 6}, u;
  InvalidateRect(top, &r, FALSE);
  EXPECT_TRUE(GetUpdateRect(top, &u, FALSE));
  EXPECT_EQ(u.right, 5);
  ValidateRect(top, nullptr);
  EXPECT_FALSE(GetUpdateRect(top, &u, FALSE));
}
TEST_F(Queue, ValidateRectTakesWholeBandsOffTheUpdateArea) {
  struct CASE_T {
    const char* what;
    RECT validated;
    bool left;      // an update area is left
    RECT update;    // then this one
  };
  // The area starts as 10,10 to 50,50. A validated rectangle trims it only where it spans the full
  // width or height and reaches an edge: 0,0,60,20 covers the whole width, so the top moves from
  // 10 to 20. The corner 0,0,30,30 spans neither, so the reported rectangle stays whole.
  const CASE_T cases[] = {
      {"top band", {0, 0, 60, 20}, true, {10, 20, 50, 50}},
      {"bottom band", {0, 40, 60, 60}, true, {10, 10, 50, 40}},
      {"left band", {0, 0, 30, 60}, true, {30, 10, 50, 50}},
      {"right band", {30, 5, 60, 50}, true, {10, 10, 30, 50}},
      {"a hole keeps the bounding rectangle", {20, 20, 30, 30}, true, {10, 10, 50, 50}},
      {"a corner keeps it too", {0, 0, 30, 30}, true, {10, 10, 50, 50}},
      {"beside it", {0, 60, 60, 70}, true, {10, 10, 50, 50}},
      {"all of it", {10, 10, 50, 50}, false, {0, 0, 0, 0}},
  };
  HWND h = make(WS_POPUP | WS_VISIBLE);
  drain();
  for (const CASE_T& c : cases) {
    RECT bad{10, 10, 50, 50}, u{};
    InvalidateRect(h, &bad, FALSE);
    EXPECT_TRUE(ValidateRect(h, &c.validated));
    EXPECT_EQ(GetUpdateRect(h, &u, FALSE), BOOL(c.left)) << c.what;
    EXPECT_TRUE(u.left == c.update.left && u.top == c.update.top && u.right == c.update.right && u.bottom == c.update.bottom)
        << c.what << ": " << u.left << "," << u.top << "," << u.right << "," << u.bottom;
    // Invalid areas add up, so the remainder is cleared before the next case.
    ValidateRect(h, nullptr);
  }
}

TEST_F(Queue, UpdateWindowPaintsWaitingChildrenBeforeItReturns) {
  HWND top = make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  HWND child = make(WS_CHILD | WS_VISIBLE, top, 0, 0, 50, 50);
  HWND grandchild = make(WS_CHILD | WS_VISIBLE, child, 0, 0, 20, 20);
  // Created without WS_VISIBLE, so it must not show up among the painted windows although it is
  // invalidated too.
  HWND hidden = make(WS_CHILD, top, 60, 0, 20, 20);
  drain();
  InvalidateRect(grandchild, nullptr, TRUE);
  InvalidateRect(hidden, nullptr, TRUE);
  InvalidateRect(child, nullptr, TRUE);
  spy().log.clear();
  // top has no update area of its own; the call must still reach down to its descendants. No drain
  // follows, so the paints logged were sent during this call.
  EXPECT_TRUE(UpdateWindow(top));
  std::vector<HWND> painted;
  for (const SPY_T& e : spyOf(WM_PAINT)) painted.push_back(e.hwnd);
  EXPECT_EQ(painted, (std::vector<HWND>{child, grandchild}));
  RECT u;
  EXPECT_FALSE(GetUpdateRect(grandchild, &u, FALSE));
  EXPECT_FALSE(UpdateWindow(0x7FFF1234));
}
}  // namespace
