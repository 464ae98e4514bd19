#include "runtime/gui/winpump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "dbglink.h"
#include "mxerror.h"
#include "objtimer.h"
#include "platform/clock/clock.h"
#include "platform/keyqueue/keyqueue.h"
#include "platform/user/usermsg.h"
#include "window_fixture.h"

namespace {
const HWND SOME_WINDOW = HWND(0x1234);

MSG message(UINT kind, int32_t x = 0, int32_t y = 0, HWND w = SOME_WINDOW) {
  MSG m{};
  m.hwnd = w;
  m.message = kind;
  m.pt = {x, y};
  return m;
}

TEST(IdleActivity, KindsOfMessage) {
  winResetIdleActivity();
  struct {
    MSG msg;
    int32_t activity;
  } const cases[] = {
      {message(WM_KEYDOWN), 1},
      {message(WM_LBUTTONDOWN, 3, 4), 1},
      {message(WM_KEYDOWN, 0, 0, 0), 0},   // a thread message
      {message(WM_PAINT), 0},
      {message(WM_SYSTIMER), 0},
      {message(WM_IDLE_NOTICE), 0},
      {message(WM_MOUSEMOVE, 10, 20), 1},
      {message(WM_MOUSEMOVE, 10, 20), 0},  // the same point again
      {message(WM_NCMOUSEMOVE, 10, 20), 1},  // another kind at the same point
      {message(WM_NCMOUSEMOVE, 10, 20), 0},
      {message(WM_PAINT), 0},
      {message(WM_NCMOUSEMOVE, 10, 20), 0},  // a repaint between keeps the last move
      {message(WM_NCMOUSEMOVE, 11, 20), 1},
      {message(WM_MOUSEMOVE, 11, 21), 1},
  };
  int32_t step = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(step++);
    EXPECT_EQ(winIsIdleActivity(&c.msg), c.activity);
  }
  EXPECT_EQ(winIsIdleActivity(nullptr), 0);
}

// What the spies of the pump saw, in order.
struct PUMP_SPY_T {
  std::vector<std::string> steps;            // accelerator, pretranslate, idle, dispatch:<message>
  std::vector<DWORD> waits;                  // the time-outs of the idle waits
  std::vector<MSG> dispatched;               // messages the spy windows got, sent or dispatched
  int32_t acceleratorAnswer = 0, pretranslateAnswer = 0;
  std::vector<int32_t> keysRouted;           // the pump's thread keys that reached the focus object
};
PUMP_SPY_T& pumpSpy() {
  static PUMP_SPY_T s;
  return s;
}

enum : UINT { WM_SCRIPT = WM_APP + 7, WM_SCRIPT_SENT = WM_APP + 8, WM_NESTED = WM_APP + 9 };

struct NESTED_T {
  HWND window;
  bool changeState;
};
NESTED_T& nested() {
  static NESTED_T n;
  return n;
}

// A foreign window that records what reaches it. WM_SCRIPT with lParam 1
// sends WM_SCRIPT_SENT to the other spy window; WM_TIMER ends its timer;
// WM_PAINT validates.
LRESULT spyProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SCRIPT || m == WM_SCRIPT_SENT || m == WM_TIMER || m == WM_PAINT || m == WM_KEYDOWN ||
      m == WM_CHAR || m == WM_KEYUP) {
    MSG rec{};
    rec.hwnd = w;
    rec.message = m;
    rec.wParam = wp;
    rec.lParam = lp;
    pumpSpy().dispatched.push_back(rec);
    pumpSpy().steps.push_back("dispatch:" + std::to_string(m));
  }
  switch (m) {
    case WM_SCRIPT:
      if (lp) SendMessageA(HWND(lp), WM_SCRIPT_SENT, wp, 0);
      return 0;
    case WM_TIMER: KillTimer(w, UINT(wp)); return 0;
    case WM_PAINT: ValidateRect(w, nullptr); return 0;
    case WM_NESTED:
      // A handler that runs program code: it changes what the interpreter
      // keeps between commands, and pumps once more itself.
      if (nested().changeState) {
        EXPECT_EQ(vm.reentered, 1);
        valReg.type = TYPE_REAL;
        termSetTextColor(termGetTextColor() + 3);
        vm.code = 4242;
        vm.reentered = 0;
        std::strcpy(valReg.text, "changed by the handler");
        valReg.textLength = 22;
        std::strcpy(valReg.scratch, "scratch changed");
        MSG inner;
        PostMessageA(w, WM_SCRIPT, 99, 0);
        if (winGetMessage(&inner, 0, 0, 0, 0) == 1) winProcessMessage(&inner);
      }
      return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

int32_t spyAccelerator(MSG* m) {
  pumpSpy().steps.push_back("accelerator:" + std::to_string(m->message));
  return pumpSpy().acceleratorAnswer;
}
int32_t spyPretranslate(MSG* m) {
  pumpSpy().steps.push_back("pretranslate:" + std::to_string(m->message));
  return pumpSpy().pretranslateAnswer;
}
void spyIdle() { pumpSpy().steps.push_back("idle"); }

// The idle wait on a manual clock: each time-out passes at once; a wait
// without one (the pump would block for good) ends the run with WM_QUIT.
DWORD spyWait(DWORD timeout) {
  pumpSpy().waits.push_back(timeout);
  if (timeout == INFINITE) {
    PostQuitMessage(0);
    return WAIT_OBJECT_0;
  }
  platClockAdvance(timeout);
  return WAIT_TIMEOUT;
}

class Pump : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    platClockSetManual(true, 1000);
    platKeyClear();
    pumpSpy() = PUMP_SPY_T{};
    nested() = NESTED_T{};
    winResetIdleActivity();
    bars_ = CBAR_FUNCS_T{};
    winSetCommandBarFuncs(&bars_);
    winSetPumpWait(spyWait);
    WNDCLASSA wc{};
    wc.lpfnWndProc = spyProc;
    wc.hInstance = winClassInstance();
    wc.lpszClassName = "VxPumpSpy";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override {
    winSetCommandBarFuncs(nullptr);
    winSetPumpWait(nullptr);
    winSetAcceleratorHook(nullptr);
    winSetConsoleDialog(0);
    timerFreeAll();
    platKeyClear();
    platClockSetManual(false);
    WindowLayer::TearDown();
  }
  HWND spyWindow(int x) {
    HWND w = CreateWindowExA(0, "VxPumpSpy", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 0, 100, 100, 0, 0,
                             winClassInstance(), 0);
    windows_.push_back(w);
    return w;
  }
  // Runs the pump until it answers quit; the number of messages handled.
  static int32_t pumpAll(bool pump) {
    int32_t n = 0;
    MSG m;
    if (pump) {
      while (winGetMessage(&m, 0, 0, 0, 1) == 1) {
        winProcessMessage(&m);
        ++n;
      }
    } else {
      while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++n;
      }
    }
    return n;
  }
  CBAR_FUNCS_T bars_;
};

// One script of posted, sent, typed, paint and timer messages over two
// windows, run once through the window system's own loop and once through
// the pump: the pump hands on every message once, in the same order.
TEST_F(Pump, EveryMessageIsDispatchedOnceInTheWindowSystemsOrder) {
  HWND a = spyWindow(0), b = spyWindow(200);
  auto script = [&](std::vector<int32_t>* expected) {
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    int32_t posted = 0, sent = 0, keys = 0, timers = 0;
    UINT timerId = 1;
    for (int32_t i = 0; i < 1000; ++i) {
      HWND to = next() & 1 ? a : b, other = to == a ? b : a;
      switch (next() % 5) {
        case 0: PostMessageA(to, WM_SCRIPT, WPARAM(i), 0); ++posted; break;
        case 1: PostMessageA(to, WM_SCRIPT, WPARAM(i), LPARAM(other)); ++posted; ++sent; break;
        case 2: SetFocus(to); platUserKey('A' + i % 26, true); platUserKey('A' + i % 26, false); ++keys; break;
        case 3: InvalidateRect(to, nullptr, TRUE); break;
        case 4: SetTimer(to, timerId++, 1, nullptr); ++timers; break;
      }
    }
    platClockAdvance(100);   // every timer is due
    *expected = {posted, sent, keys, timers};
  };
  auto counts = [](const std::vector<MSG>& got) {
    std::vector<int32_t> n(4, 0);
    for (const MSG& m : got) {
      n[0] += m.message == WM_SCRIPT;
      n[1] += m.message == WM_SCRIPT_SENT;
      n[2] += m.message == WM_KEYDOWN;
      n[3] += m.message == WM_TIMER;
    }
    return n;
  };
  std::vector<int32_t> expected;
  script(&expected);
  pumpAll(false);
  std::vector<MSG> reference = pumpSpy().dispatched;
  ASSERT_EQ(counts(reference), expected);
  pumpSpy() = PUMP_SPY_T{};
  script(&expected);
  pumpAll(true);
  const std::vector<MSG>& got = pumpSpy().dispatched;
  EXPECT_EQ(counts(got), expected);
  ASSERT_EQ(got.size(), reference.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].hwnd, reference[i].hwnd);
    EXPECT_EQ(got[i].message, reference[i].message);
    EXPECT_EQ(got[i].wParam, reference[i].wParam);
  }
  // Each script message came once.
  std::vector<int32_t> seen(1000, 0);
  for (const MSG& m : got)
    if (m.message == WM_SCRIPT) ++seen[m.wParam];
  for (int32_t n : seen) EXPECT_LE(n, 1);
}

TEST_F(Pump, ANestedDispatchLeavesTheInterpreterStateAsItWas) {
  HWND w = spyWindow(0);
  nested() = {w, true};
  std::strcpy(valReg.text, "kept text");
  valReg.textLength = 9;
  std::strcpy(valReg.scratch, "kept scratch");
  valReg.type = TYPE_INTEGER;
  termSetTextColor(5);
  int32_t colour = termGetTextColor();
  vm.code = 1099;
  vm.reentered = 0;
  PostMessageA(w, WM_NESTED, 0, 0);
  MSG m;
  ASSERT_EQ(winGetMessage(&m, 0, 0, 0, 1), 1);
  ASSERT_EQ(m.message, UINT(WM_NESTED));
  winProcessMessage(&m);
  // The handler's own pump ran.
  ASSERT_FALSE(pumpSpy().dispatched.empty());
  EXPECT_EQ(pumpSpy().dispatched.back().wParam, 99u);
  EXPECT_STREQ(valReg.text, "kept text");
  EXPECT_EQ(valReg.textLength, 9);
  EXPECT_STREQ(valReg.scratch, "kept scratch");
  EXPECT_EQ(valReg.type, TYPE_INTEGER);
  EXPECT_EQ(termGetTextColor(), colour);
  EXPECT_EQ(vm.code, 1099);
  EXPECT_EQ(vm.reentered, 0);
}

TEST_F(Pump, TheIdleUpdateRunsOnceAfterEachBurstOfActivity) {
  HWND w = window(object());        // a runtime window: the pump waits for its input
  bars_.slot[CBAR_SLOT_IDLE] = reinterpret_cast<void*>(spyIdle);
  auto idles = [] {
    int32_t n = 0;
    for (const std::string& s : pumpSpy().steps) n += s == "idle";
    return n;
  };
  // Handles what waits, then lets the pump wait until it would block.
  auto run = [&] {
    pumpSpy().waits.clear();
    pumpAll(true);
  };
  SetFocus(w);
  platUserKey('K', true);
  platUserKey('K', false);
  run();
  EXPECT_EQ(idles(), 1);
  // The 10 ms of quiet came first, then the wait for good.
  ASSERT_GE(pumpSpy().waits.size(), 2u);
  EXPECT_EQ(pumpSpy().waits.front(), DWORD(WIN_IDLE_QUIET_MS));
  EXPECT_EQ(pumpSpy().waits.back(), INFINITE);
  run();
  EXPECT_EQ(idles(), 1);            // no activity since
  PostMessageA(w, WM_MOUSEMOVE, 0, 0);
  run();
  EXPECT_EQ(idles(), 2);
  PostMessageA(w, WM_MOUSEMOVE, 0, 0);  // the same point again
  InvalidateRect(w, nullptr, TRUE);
  run();
  EXPECT_EQ(idles(), 2);
  // Without idle updates asked for, activity runs nothing.
  platUserKey('L', true);
  platUserKey('L', false);
  MSG m;
  while (winGetMessage(&m, 0, 0, 0, 0) == 1) winProcessMessage(&m);
  EXPECT_EQ(idles(), 2);
}

TEST_F(Pump, WaitsForTheNextObjectTimerAndWakesWhenItFired) {
  OBJECT_T* o = object();
  winRecord().sent.clear();
  ASSERT_NE(timerSet(0, o->id, 4321, 30, TIMER_ONCE), 0);
  // 300 ms on, and the timer fires once that time is past.
  const DWORD wait = DWORD(timerNextDue() - platClockNow());
  EXPECT_EQ(wait, 301u);
  MSG m;
  ASSERT_EQ(winGetMessage(&m, 0, 0, 0, 1), 1);
  EXPECT_EQ(m.message, winPumpTickMessage());
  winProcessMessage(&m);
  EXPECT_EQ(pumpSpy().waits, std::vector<DWORD>{wait});
  EXPECT_EQ(messagesTo(o), std::vector<int32_t>{4321});
  // Nothing is left that could bring input: the pump answers quit at once.
  EXPECT_EQ(winGetMessage(&m, 0, 0, 0, 1), 0);
  EXPECT_EQ(pumpSpy().waits, std::vector<DWORD>{wait});
  EXPECT_EQ(messagesTo(o), std::vector<int32_t>{4321});
}

TEST_F(Pump, WithAVisibleWindowThePumpBlocksAndWithNoneItAnswersQuit) {
  MSG m;
  EXPECT_EQ(winGetMessage(&m, 0, 0, 0, 1), 0);
  EXPECT_TRUE(pumpSpy().waits.empty());
  HWND w = window(object());
  while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(winGetMessage(&m, 0, 0, 0, 1), 0);   // the spy's WM_QUIT
  EXPECT_EQ(pumpSpy().waits, std::vector<DWORD>{INFINITE});
  ShowWindow(w, SW_HIDE);
  pumpSpy().waits.clear();
  while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(winGetMessage(&m, 0, 0, 0, 1), 0);
  EXPECT_TRUE(pumpSpy().waits.empty());
}

TEST_F(Pump, HandlingGoesToTheConsoleDialogTheAcceleratorsThePretranslationAndThenTheWindow) {
  HWND w = spyWindow(0);
  MSG first;
  while (PeekMessageA(&first, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&first);
  winSetAcceleratorHook(spyAccelerator);
  bars_.slot[CBAR_SLOT_PRETRANSLATE] = reinterpret_cast<void*>(spyPretranslate);
  const std::string key = std::to_string(WM_KEYDOWN), chr = std::to_string(WM_CHAR);
  struct CASE_T {
    int32_t accelerator, pretranslate;
    std::vector<std::string> steps;
  };
  const CASE_T cases[] = {
      {0, 0, {"accelerator:" + key, "pretranslate:" + key, "dispatch:" + key,
              "accelerator:" + chr, "pretranslate:" + chr, "dispatch:" + chr}},
      {1, 0, {"accelerator:" + key}},
      {0, 1, {"accelerator:" + key, "pretranslate:" + key}},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.steps.size());
    pumpSpy().steps.clear();
    pumpSpy().acceleratorAnswer = c.accelerator;
    pumpSpy().pretranslateAnswer = c.pretranslate;
    PostMessageA(w, WM_KEYDOWN, 'A', 0x1E0001);
    MSG m;
    while (winPeekMessage(&m, 0, 0, 0, PM_REMOVE)) winProcessMessage(&m);
    EXPECT_EQ(pumpSpy().steps, c.steps);
  }
  // The console dialog's messages go to its keyboard interface alone, and
  // winDispatchMessage leaves them be.
  HWND dialog = spyWindow(300);
  while (PeekMessageA(&first, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&first);
  winSetConsoleDialog(dialog);
  pumpSpy().steps.clear();
  PostMessageA(dialog, WM_SCRIPT, 1, 0);
  MSG m;
  ASSERT_EQ(winPeekMessage(&m, 0, 0, 0, PM_REMOVE), 1);
  winProcessMessage(&m);
  EXPECT_EQ(pumpSpy().steps, std::vector<std::string>{"dispatch:" + std::to_string(WM_SCRIPT)});
  pumpSpy().steps.clear();
  EXPECT_EQ(winDispatchMessage(&m), 0);
  EXPECT_TRUE(pumpSpy().steps.empty());
}

// A scripted key with a runtime window focused is typed into it and
// reaches its object as a key; with none it goes to the focus object.
TEST_F(Pump, ScriptedKeysAreTypedIntoAFocusedRuntimeWindow) {
  OBJECT_T* o = object();
  HWND w = window(o);
  SetFocus(w);
  MSG m;
  while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  winRecord().sent.clear();
  platKeyPush('x');
  ASSERT_EQ(winGetMessage(&m, 0, 0, 0, 1), 1);
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
  winProcessMessage(&m);
  std::vector<int32_t> got = messagesTo(o);
  EXPECT_NE(std::find(got.begin(), got.end(), int32_t(MSG_KEY)), got.end());
  EXPECT_EQ(platKeyCount(), 0u);
}

TEST_F(Pump, ASavingThatCannotBeMadeFetchesNothing) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator aborts instead of failing";
#endif
  HWND w = spyWindow(0);
  PostMessageA(w, WM_SCRIPT, 1, 0);
  uint32_t saved = valReg.maxLength;
  valReg.maxLength = 0xFFFFFFF0u;   // no copy of that size can be had
  MSG m;
  std::memset(&m, 0x5A, sizeof m);
  int32_t got = winGetMessage(&m, 0, 0, 0, 1);
  bool pending = errState.pending && errState.number == 10;
  std::memset(&m, 0x5A, sizeof m);
  int32_t peeked = winPeekMessage(&m, 0, 0, 0, PM_REMOVE);
  valReg.maxLength = saved;
  EXPECT_EQ(got, -1);
  EXPECT_TRUE(pending);
  EXPECT_EQ(peeked, 0);
  EXPECT_EQ(m.hwnd, HWND(0));
  EXPECT_EQ(m.message, 0u);
  errClear();
  // The message is still there.
  ASSERT_EQ(winPeekMessage(&m, 0, 0, 0, PM_REMOVE), 1);
  EXPECT_EQ(m.message, UINT(WM_SCRIPT));
}
// The window system's own wait, counted.
std::atomic<int32_t> systemWaits{0};
DWORD countedSystemWait(DWORD timeout) {
  ++systemWaits;
  return MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, QS_ALLINPUT);
}

// A fetch for one window, with a message for another waiting: the pump
// waits until the caller's own message comes instead of looking at the
// other one again and again, and leaves that one queued.
TEST_F(Pump, AFilteredFetchWaitsForItsOwnMessageAndLeavesTheOthers) {
  HWND a = spyWindow(0), b = spyWindow(200);
  MSG m;
  while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  PostMessageA(a, WM_SCRIPT, 1, 0);
  // No runtime window: nothing the filter passes can ever come.
  EXPECT_EQ(winGetMessage(&m, b, 0, 0, 0), 0);
  EXPECT_EQ(winGetMessage(&m, 0, WM_SCRIPT_SENT, WM_SCRIPT_SENT, 0), 0);
  EXPECT_TRUE(pumpSpy().waits.empty());

  window(object());
  while (PeekMessageA(&m, b, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  winSetPumpWait(countedSystemWait);
  systemWaits = 0;
  std::thread other([&] {
    while (systemWaits.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PostMessageA(b, WM_SCRIPT, 2, 0);
  });
  int32_t got = winGetMessage(&m, b, 0, 0, 0);
  other.join();
  EXPECT_EQ(got, 1);
  EXPECT_EQ(m.hwnd, b);
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_LE(systemWaits.load(), 3);
  ASSERT_EQ(winPeekMessage(&m, a, 0, 0, PM_REMOVE), 1);
  EXPECT_EQ(m.wParam, 1u);
  // A handle that is no window is the window system's error, not a wait.
  HWND gone = spyWindow(400);
  DestroyWindow(gone);
  systemWaits = 0;
  EXPECT_EQ(winGetMessage(&m, gone, 0, 0, 0), -1);
  EXPECT_EQ(m.message, 0u);
  EXPECT_EQ(systemWaits.load(), 0);
}

// With a debugger attached the pump wakes for its break check however
// long nothing comes; the spy ends the run at the third wait.
DWORD threeWaits(DWORD timeout) {
  pumpSpy().waits.push_back(timeout);
  if (pumpSpy().waits.size() == 3) PostQuitMessage(0);
  else if (timeout != INFINITE) platClockAdvance(timeout);
  return WAIT_TIMEOUT;
}

TEST_F(Pump, WithADebuggerAttachedTheWaitWakesForTheBreakCheck) {
  window(object());
  MSG m;
  while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  static DBG_SHARED_T block;
  block = DBG_SHARED_T{};
  block.expressionRequest = 1;
  DBG_SHARED_T* saved = dbgShared;
  dbgShared = &block;
  winSetPumpWait(threeWaits);
  int32_t got = winGetMessage(&m, 0, 0, 0, 1);
  dbgShared = saved;
  EXPECT_EQ(got, 0);
  EXPECT_EQ(pumpSpy().waits, (std::vector<DWORD>{WIN_BREAK_CHECK_MS, WIN_BREAK_CHECK_MS, WIN_BREAK_CHECK_MS}));
}
}  // namespace
