// Declared external functions and the settings frames that hold them, called
// directly with arguments on the argument stack: the other calling
// convention, frames hiding and restoring declarations, and unloading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "argstack.h"
#include "mxerror.h"
#include "mxrun.h"
#include "platform/module/winmodule.h"
#include "sysextern.h"
#include "sysui.h"
#include "tests/support/testfiles.h"
#include "value.h"

namespace {
class ExternalFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VX_LIBRARY_PATH", (tsBuildDir() + "/lib/testext").c_str(), 1);
    ASSERT_TRUE(valSetStringBuffers(1000));
    ASSERT_TRUE(argInit(ARG_START_CELLS));
    errClear();
    ASSERT_EQ(sysPushSettings(), 1);
  }
  void TearDown() override {
    while (sysSettingsFrame()) sysPopSettings();
    argFree();
    errClear();
    unsetenv("VX_LIBRARY_PATH");
  }
  // Calls `id` with two INTEGER arguments (pushed last first).
  int32_t call(int32_t id, int32_t a, int32_t b) {
    for (int32_t v : {b, a}) {
      valReg.type = TYPE_INTEGER;
      valReg.integer = v;
      valPushRegister();
    }
    extCallFunction(id);
    return valReg.integer;
  }
};

TEST_F(ExternalFrames, ACallerPopsFunctionStillAnswersAndTheStackIsReported) {
  extDeclareFunction("EXTLIB.DLL", "extProduct", 1, EXT_LOAD_NOW, TYPE_INTEGER, 0);
  ASSERT_FALSE(errState.pending);
  EXPECT_EQ(call(1, 6, 7), 42);
  EXPECT_EQ(errState.number, EXT_ERR_STACK);
  EXPECT_STREQ(errState.extra, "EXTLIB.DLL");
  errClear();
  extDeclareFunction("EXTLIB.DLL", "extSum", 2, EXT_LOAD_NOW, TYPE_INTEGER, 0);
  EXPECT_EQ(call(2, 6, 7), 13);   // the stack is where it was: the next call is sound
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(argStack.top, 0);
}

TEST_F(ExternalFrames, APushedFrameHidesTheOuterDeclarations) {
  extDeclareFunction("EXTLIB.DLL", "extSum", 1, EXT_LOAD_NOW, TYPE_INTEGER, 0);
  ASSERT_EQ(sysPushSettings(), 1);
  EXPECT_EQ(call(1, 1, 2), 0);
  EXPECT_EQ(errState.number, EXT_ERR_NO_FUNCTION);
  EXPECT_STREQ(errState.extra, "");
  EXPECT_EQ(valReg.type, TYPE_INTEGER);
  EXPECT_EQ(argStack.top, 0);   // the arguments went with the call
  errClear();
  extDeclareFunction("EXTLIB.DLL", "extProduct", 1, EXT_LOAD_NOW, TYPE_INTEGER, 0);
  EXPECT_EQ(platModuleLoadCount("EXTLIB"), 2u);
  sysPopSettings();   // the inner declaration's library goes with its frame
  EXPECT_EQ(platModuleLoadCount("EXTLIB"), 1u);
  EXPECT_EQ(call(1, 1, 2), 3);
  EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
}

TEST_F(ExternalFrames, UnloadingAndRemovingForgetTheFunction) {
  struct CASE_T {
    int32_t flags, error;
  };
  const CASE_T cases[] = {{EXT_UNLOAD, EXT_ERR_NO_LIBRARY}, {EXT_REMOVE, EXT_ERR_NO_FUNCTION}};
  for (const CASE_T& c : cases) {
    extDeclareFunction("EXTLIB.DLL", "extSum", 3, EXT_LOAD_NOW, TYPE_INTEGER, 0);
    EXPECT_EQ(platModuleLoadCount("EXTLIB"), 1u);
    extDeclareFunction("", "", 3, c.flags, 0, 0);
    EXPECT_EQ(platModuleLoadCount("EXTLIB"), 0u);
    EXPECT_EQ(call(3, 1, 2), 0);
    EXPECT_EQ(errState.number, c.error) << c.flags;
    errClear();
  }
}

TEST_F(ExternalFrames, TheTableGrowsAndKeepsItsGaps) {
  for (int32_t id = 1; id <= 130; ++id) extDeclareFunction("EXTLIB.DLL", "extSum", id, 0, TYPE_INTEGER, 0);
  SETTINGS_FRAME_T* f = sysSettingsFrame();
  EXPECT_EQ(f->extCapacity, 160);
  EXPECT_EQ(f->extCount, 130);
  extDeclareFunction("", "", 5, EXT_REMOVE, 0, 0);
  extDeclareFunction("EXTLIB.DLL", "extSum", 500, 0, TYPE_INTEGER, 0);
  EXPECT_EQ(f->extTable[4].id, 0);   // the gap stays
  EXPECT_EQ(f->extTable[130].id, 500);
  EXPECT_EQ(call(130, 2, 2), 4);
}
}  // namespace
