#include "runtime/gui/classes/hookclass.h"

#include <gtest/gtest.h>

#include <vector>

#include "argstack.h"
#include "runtime/gui/tests/window_fixture.h"
#include "value.h"

namespace {
enum : int32_t { JOURNAL_RECORD = 0 };  // a hook type with no procedure

struct HOOK_EVENT_T {
  int32_t id;
  int32_t stacked[3];               // the three cells below the send, lowest first
};
struct HOOK_SPY_T {
  std::vector<HOOK_EVENT_T> events;
  int32_t answer = 0;
  bool destroySelf = false;
};
HOOK_SPY_T& spy() {
  static HOOK_SPY_T s;
  return s;
}

// A hook class whose program "method" for the hook event records the
// stacked arguments and answers what the test asks.
int32_t spyingHookHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == HOOK_MSG_EVENT && o) {
    HOOK_EVENT_T e{o->id, {}};
    for (int32_t i = 0; i < 3; ++i) {
      int32_t cell = argStack.top - 2 + i;
      e.stacked[i] = argStack.types[cell] == TYPE_INTEGER ? argStack.values[cell] : -12345;
    }
    spy().events.push_back(e);
    if (spy().destroySelf) objSend(o, MSG_DESTROY, 0, 0);
    return spy().answer;
  }
  return WINDOWSMESSAGEHOOK_HANDLER(o, m, a1, a2);
}

class HookClass : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    spy() = HOOK_SPY_T{};
    hookClass_ = clsAddClass(spyingHookHandler, 2, 0, 0, 0, -1);
  }
  void TearDown() override {
    for (OBJECT_T* o : hooks_)
      if (objFromIdQuiet(o)) objSend(o, MSG_DESTROY, 0, 0);
    WindowLayer::TearDown();
  }
  OBJECT_T* objFromIdQuiet(OBJECT_T* o) {
    for (int32_t t = HOOK_FIRST_TYPE; t <= HOOK_LAST_TYPE; ++t)
      if (hookHolder(t) == o->id) return o;
    return nullptr;
  }
  OBJECT_T* hook() {
    OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), HOOK_RECORD_SIZE, hookClass_, "", 1, 0, 0);
    hooks_.push_back(o);
    return o;
  }
  HWND foreign() {
    HWND w = CreateWindowExA(0, "VxForeign", "", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, 0, 0, winClassInstance(), 0);
    if (w) windows_.push_back(w);
    return w;
  }
  int32_t hookClass_ = 0;
  std::vector<OBJECT_T*> hooks_;
};

TEST_F(HookClass, AnswersItsRecordSizeAndStartsWithoutAHook) {
  OBJECT_T* o = hook();
  EXPECT_EQ(objSend(o, MSG_RECORD_SIZE, 0, 0), HOOK_RECORD_SIZE);
  EXPECT_EQ(reinterpret_cast<HOOK_OBJECT_T*>(o)->hook, 0u);
  EXPECT_EQ(clsFindHandler("MXWINDOWSMESSAGEHOOKHANDLER"), WINDOWSMESSAGEHOOK_HANDLER);
}

TEST_F(HookClass, OneObjectPerTypeAndOnlyTypesWithAProcedure) {
  OBJECT_T* first = hook();
  OBJECT_T* second = hook();
  EXPECT_EQ(objSend(first, HOOK_MSG_INSTALL, WH_CBT, 0), 1);
  EXPECT_EQ(hookHolder(WH_CBT), first->id);
  EXPECT_EQ(objSend(second, HOOK_MSG_INSTALL, WH_CBT, 0), 0);
  struct {
    int32_t type;
    int32_t answer;
  } const cases[] = {
      {-2, 0}, {JOURNAL_RECORD, 0}, {1, 0}, {6, 0}, {8, 0}, {13, 0}, {14, 0},
      {WH_MSGFILTER, 1}, {WH_KEYBOARD, 1}, {WH_MOUSE, 1}, {WH_DEBUG, 1}, {WH_CALLWNDPROCRET, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(objSend(second, HOOK_MSG_INSTALL, c.type, 0), c.answer);
    if (c.answer) {
      EXPECT_EQ(hookHolder(c.type), second->id);
    }
    EXPECT_EQ(reinterpret_cast<HOOK_OBJECT_T*>(second)->hook != 0, c.answer == 1);
  }
  // Installing another type gave up the one held before.
  EXPECT_EQ(hookHolder(WH_MSGFILTER), 0);
  EXPECT_EQ(objSend(first, HOOK_MSG_REMOVE, 0, 0), 0);
  EXPECT_EQ(hookHolder(WH_CBT), 0);
  EXPECT_EQ(objSend(second, HOOK_MSG_INSTALL, WH_CBT, 0), 1);
}

TEST_F(HookClass, TheEventStacksCodeWParamAndLParamAsItsArguments) {
  OBJECT_T* o = hook();
  ASSERT_EQ(objSend(o, HOOK_MSG_INSTALL, WH_CBT, 0), 1);
  HWND w = foreign();
  ASSERT_NE(w, HWND(0));
  ASSERT_FALSE(spy().events.empty());
  const HOOK_EVENT_T& e = spy().events.front();
  EXPECT_EQ(e.id, o->id);
  // Pushed like the arguments of a window's mapped messages: the last
  // argument first, so the code lies on top.
  EXPECT_NE(e.stacked[0], 0);       // the creation record
  EXPECT_EQ(e.stacked[1], int32_t(w));
  EXPECT_EQ(e.stacked[2], HCBT_CREATEWND);
}

// A hook call comes in the middle of whatever command made the window-system
// call: the value register that command holds is as it was afterwards.
TEST_F(HookClass, AHookCallLeavesTheValueRegisterOfTheInterruptedCommand) {
  OBJECT_T* o = hook();
  ASSERT_EQ(objSend(o, HOOK_MSG_INSTALL, WH_CBT, 0), 1);
  valReg.type = TYPE_REAL;
  valReg.integer = 777;
  ASSERT_NE(foreign(), HWND(0));
  ASSERT_FALSE(spy().events.empty());
  EXPECT_EQ(valReg.type, TYPE_REAL);
  EXPECT_EQ(valReg.integer, 777);
}

TEST_F(HookClass, ACbtAnswerOfOneStopsTheWindowCreation) {
  OBJECT_T* o = hook();
  ASSERT_EQ(objSend(o, HOOK_MSG_INSTALL, WH_CBT, 0), 1);
  spy().answer = 1;
  EXPECT_EQ(foreign(), HWND(0));
  spy().answer = 0;
  EXPECT_NE(foreign(), HWND(0));
}

TEST_F(HookClass, DestroyingTheObjectRemovesItsHook) {
  OBJECT_T* o = hook();
  ASSERT_EQ(objSend(o, HOOK_MSG_INSTALL, WH_CBT, 0), 1);
  objSend(o, MSG_DESTROY, 0, 0);
  EXPECT_EQ(hookHolder(WH_CBT), 0);
  spy().answer = 1;
  EXPECT_NE(foreign(), HWND(0));
  EXPECT_TRUE(spy().events.empty());
}

TEST_F(HookClass, AnObjectDestroyedByItsOwnEventLeavesTheEntryFreeAndTheCallGoesOn) {
  OBJECT_T* o = hook();
  ASSERT_EQ(objSend(o, HOOK_MSG_INSTALL, WH_CBT, 0), 1);
  spy().destroySelf = true;
  spy().answer = 1;                 // the answer of a gone object counts for nothing
  EXPECT_NE(foreign(), HWND(0));
  EXPECT_EQ(spy().events.size(), 1u);
  EXPECT_EQ(hookHolder(WH_CBT), 0);
}
// What a hook call answers the window system: CBT and shell hooks the
// object's answer, the debug hook the object's answer unless it is 0, the
// others the next hook's; a negative code goes on to the next hook without
// an event.
LRESULT nextHookAnswer(int, WPARAM, LPARAM) { return 77; }
}  // namespace

// The window system's own call of a hook chain (its private interface).
LRESULT userCallHooks(int type, int code, WPARAM wParam, LPARAM lParam);

namespace {

TEST_F(HookClass, EachHookTypeAnswersTheObjectOrTheNextHook) {
  struct {
    int32_t type, code, answer;
    LRESULT expected;
    size_t events;
  } const cases[] = {
      {WH_CBT, HCBT_SYSCOMMAND, 5, 5, 1}, {WH_CBT, HCBT_SYSCOMMAND, 0, 0, 1},
      {WH_SHELL, HSHELL_WINDOWCREATED, 5, 5, 1}, {WH_DEBUG, HC_ACTION, 5, 5, 1},
      {WH_DEBUG, HC_ACTION, 0, 77, 1}, {WH_KEYBOARD, HC_ACTION, 5, 77, 1},
      {WH_GETMESSAGE, HC_ACTION, 5, 77, 1}, {WH_CBT, -1, 5, 77, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.code << " " << c.answer);
    HHOOK next = SetWindowsHookExA(c.type, nextHookAnswer, 0, GetCurrentThreadId());
    ASSERT_NE(next, 0u);
    OBJECT_T* o = hook();
    ASSERT_EQ(objSend(o, HOOK_MSG_INSTALL, c.type, 0), 1);
    spy() = HOOK_SPY_T{};
    spy().answer = c.answer;
    EXPECT_EQ(userCallHooks(c.type, c.code, 11, 22), c.expected);
    EXPECT_EQ(spy().events.size(), c.events);
    objSend(o, MSG_DESTROY, 0, 0);
    hooks_.pop_back();              // gone: the tear-down must not look at it
    UnhookWindowsHookEx(next);
  }
}
}  // namespace
