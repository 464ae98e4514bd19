// A started runtime with its window classes, the recording command-bar
// library first on the library path, and spy classes derived from the
// command-bar classes that log what they are sent.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "argstack.h"
#include "platform/module/winmodule.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/integration/cbar/cbar.h"
#include "tests/support/cbarrec/cbarrec.h"
#include "tests/support/testfiles.h"
#include "value.h"

struct SPY_ARG_T {
  int32_t type;
  std::string text;
  int32_t integer;
};
struct SPY_LOG_T {
  std::vector<SENT_T> sent;
  std::vector<SPY_ARG_T> gridArgs;      // the five stacked arguments of the last 1601
  int32_t answerBase = 0;               // nonzero: 1581 answers base + a1 * 100 + a2, 632 base + 1
  HWND childWindow = 0;                 // what the plain spies answer to 580
};
inline SPY_LOG_T& spyLog() {
  static SPY_LOG_T s;
  return s;
}

// Logs every message, answers 1581 by its arguments, reads 1601's stacked
// arguments, and passes the rest on to `body`.
template <CLASS_HANDLER body>
int32_t spyHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == CBAR_MSG_RECORD_SIZE) return body(o, m, a1, a2) + 64;
  if (!o) return 0;
  spyLog().sent.push_back({o->id, m, a1, a2});
  if (m == CBAR_MSG_EVENT && spyLog().answerBase) return spyLog().answerBase + a1 * 100 + a2;
  if (m == CBAR_MSG_END_SESSION && spyLog().answerBase) return spyLog().answerBase + 1;
  if (m == CBAR_MSG_GRID_EVENT) {
    spyLog().gridArgs.clear();
    for (int32_t n = 1; n <= 5; ++n) {
      valLoadLocal(-(n + 1));
      spyLog().gridArgs.push_back({valReg.type, valReg.type == TYPE_STRING ? std::string(valReg.text) : "",
                                   valReg.integer});
    }
    return 1601;
  }
  return body(o, m, a1, a2);
}
enum : int32_t { GUI_OBJECT_CLASS = 28, M_OEM_SET = 833, SPY_PANE_ID = 42, SPY_CHILD_WINDOW = 580 };
// The body of the spies of classes whose handlers are not here: 1555
// answers a pane or bar id, 580 the window their children live in.
inline int32_t plainBody(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == CBAR_MSG_GET_ID) return SPY_PANE_ID;
  if (m == SPY_CHILD_WINDOW) return int32_t(spyLog().childWindow);
  return MXOBJECTHANDLER(o, m, a1, a2);
}

class CommandBars : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    static void* library = dlopen((tsBuildDir() + "/lib/cbarrec/libbarwright.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    reset_ = reinterpret_cast<decltype(reset_)>(dlsym(library, "cbarrecReset"));
    answer_ = reinterpret_cast<decltype(answer_)>(dlsym(library, "cbarrecAnswer"));
    hook_ = reinterpret_cast<decltype(hook_)>(dlsym(library, "cbarrecSetHook"));
    count_ = reinterpret_cast<decltype(count_)>(dlsym(library, "cbarrecCount"));
    call_ = reinterpret_cast<decltype(call_)>(dlsym(library, "cbarrecCall"));
    initialized_ = reinterpret_cast<decltype(initialized_)>(dlsym(library, "cbarrecInitialized"));
    callback_ = reinterpret_cast<decltype(callback_)>(dlsym(library, "cbarrecCallback"));
    ASSERT_TRUE(reset_ && answer_ && hook_ && count_ && call_ && initialized_ && callback_);
    usePath("cbarrec");
    reset_();
    spyLog() = SPY_LOG_T{};
    ASSERT_EQ(cbarBinding.useCount, 0);
    spyFrame_ = clsAddClass(spyHandler<CVMXFRAMEWNDHANDLER>, CBAR_CLASS_FRAME, 0, 0, 0, -1);
    spyBar_ = clsAddClass(spyHandler<CVMXMENUBARHANDLER>, CBAR_CLASS_MENU_BAR, 0, 0, 0, -1);
    spyItem_ = clsAddClass(spyHandler<CVMXMENUITEMHANDLER>, CBAR_CLASS_MENU_ITEM, 0, 0, 0, -1);
    spyToolBar_ = clsAddClass(spyHandler<plainBody>, CBAR_CLASS_TOOL_BAR, 0, 0, 0, -1);
    spyDocking_ = clsAddClass(spyHandler<plainBody>, CBAR_CLASS_DOCKING_PANEL, 0, 0, 0, -1);
    spyStatus_ = clsAddClass(spyHandler<plainBody>, CBAR_CLASS_STATUS_BAR, 0, 0, 0, -1);
    spyMdi_ = clsAddClass(spyHandler<plainBody>, CBAR_CLASS_MDI_CLIENT, 0, 0, 0, -1);
    spyHolder_ = clsAddClass(spyHandler<plainBody>, GUI_OBJECT_CLASS, 0, 0, 0, -1);
  }
  void TearDown() override {
    hook_(nullptr);
    platModuleSetAbsent("Barwright.dll", false);
    // The run's end frees what the objects left hold, the library with it.
    WindowLayer::TearDown();
    EXPECT_EQ(cbarBinding.module, 0u);
    EXPECT_EQ(cbarBinding.useCount, 0);
    EXPECT_EQ(platModuleLoadCount("Barwright.dll"), 0u);
  }
  static void usePath(const char* dir) { setenv("VX_LIBRARY_PATH", (tsBuildDir() + "/lib/" + dir).c_str(), 1); }

  // An object of the class (its record as its handler sizes it).
  OBJECT_T* make(int32_t cls, OBJECT_T* parent = nullptr) {
    return objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, "", 1, 0, 0);
  }
  static int32_t word(const void* p) { return int32_t(uintptr_t(p)); }

  // The recorded calls of one slot (all slots for -1), from `from` on.
  std::vector<CBARREC_CALL_T> calls(int32_t slot = -1, int32_t from = 0) const {
    std::vector<CBARREC_CALL_T> v;
    for (int32_t i = from; i < count_(); ++i)
      if (slot < 0 || call_(i)->slot == slot) v.push_back(*call_(i));
    return v;
  }
  std::vector<int32_t> slotsCalled(int32_t from = 0) const {
    std::vector<int32_t> v;
    for (int32_t i = from; i < count_(); ++i) v.push_back(call_(i)->slot);
    return v;
  }
  std::vector<int32_t> messagesSeen(OBJECT_T* o) const {
    std::vector<int32_t> v;
    for (const SENT_T& s : spyLog().sent)
      if (s.id == o->id) v.push_back(s.message);
    return v;
  }

  void (*reset_)() = nullptr;
  void (*answer_)(int32_t, int32_t) = nullptr;
  void (*hook_)(CBARREC_HOOK_T) = nullptr;
  int32_t (*count_)() = nullptr;
  const CBARREC_CALL_T* (*call_)(int32_t) = nullptr;
  int32_t (*initialized_)() = nullptr;
  CBARREC_CALLBACK_T (*callback_)() = nullptr;
  int32_t spyFrame_ = 0, spyBar_ = 0, spyItem_ = 0, spyToolBar_ = 0, spyDocking_ = 0, spyStatus_ = 0, spyMdi_ = 0, spyHolder_ = 0;
};
