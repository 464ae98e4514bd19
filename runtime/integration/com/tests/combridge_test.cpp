// Comlatch loaded by use: one load for any number of COM objects, COM on
// the runtime's thread following the count, the tables exchanged again
// after the last use went, and the run's end without the library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/comclass.h"
#include "platform/com/guidtext.h"
#include "platform/dbgout/debugstring.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "runtime/integration/com/combridge.h"
#include "tests/support/testfiles.h"

// The COM layer Comlatch takes from the program that loads it: this test
// program links it from the platform's archive, so it names what it must hold.
extern void* const comlatchHostExports[];
void* const comlatchHostExports[] = {
    reinterpret_cast<void*>(&OutputDebugStringA), reinterpret_cast<void*>(&OutputDebugStringW),
    reinterpret_cast<void*>(&StringFromIID), reinterpret_cast<void*>(&CoTaskMemFree)};

namespace {
class ComBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VX_LIBRARY_PATH", (tsBuildDir() + "/lib").c_str(), 1);
    ASSERT_EQ(comBridge.useCount, 0);
  }
  void TearDown() override {
    while (comBridge.useCount > 0) comUnloadBridge();
    unsetenv("VX_LIBRARY_PATH");
  }
  // Whether COM is initialised on this thread (asked without changing it).
  static bool comUp() {
    HRESULT hr = CoInitialize(nullptr);
    CoUninitialize();
    return hr == S_FALSE;
  }
  static bool tableFilled() {
    for (COM_BRIDGE_FN f : comBridge.table.slot)
      if (!f) return false;
    return true;
  }
};

TEST_F(ComBridge, UsesShareOneLoadAndCOMFollowsTheCount) {
  uint32_t loads = platModuleLoadCount("COMLATCH");
  EXPECT_FALSE(comUp());
  comLoadBridge();
  comLoadBridge();
  EXPECT_EQ(platModuleLoadCount("COMLATCH"), loads + 1);
  EXPECT_NE(comBridge.module, 0u);
  EXPECT_TRUE(tableFilled());
  EXPECT_TRUE(comUp());
  comUnloadBridge();
  EXPECT_TRUE(comUp());
  EXPECT_NE(comBridge.module, 0u);
  comUnloadBridge();
  EXPECT_FALSE(comUp());
  EXPECT_EQ(comBridge.module, 0u);
  EXPECT_TRUE(tableFilled());   // kept while unloaded

  // A new first use initialises COM and binds the library again.
  comBridge.table = COM_BRIDGE_T{};
  comLoadBridge();
  EXPECT_TRUE(comUp());
  EXPECT_TRUE(tableFilled());
  EXPECT_EQ(platModuleLoadCount("COMLATCH"), loads + 2);
  comUnloadBridge();
  EXPECT_FALSE(comUp());
  // A drop without a use leaves the count at 0.
  comUnloadBridge();
  EXPECT_EQ(comBridge.useCount, 0);
}

// The runtime's callbacks without an object to serve refuse and hand out
// nothing.
TEST_F(ComBridge, RuntimeCallbacksWithoutAnObjectGiveNothing) {
  COM_SITE_CALLBACKS_T c = comSiteCallbacks();
  const void* const* slots = reinterpret_cast<const void* const*>(&c);
  for (int32_t i = 0; i < COM_SITE_CALLBACK_SLOTS; ++i) EXPECT_NE(slots[i], nullptr) << i;
  void* out = &c;
  EXPECT_EQ(c.getContainer(0, &out), int32_t(E_FAIL));
  EXPECT_EQ(out, nullptr);
  out = &c;
  EXPECT_EQ(c.getFrame(0, &out), int32_t(E_FAIL));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(c.getWindow(0), 0u);
  EXPECT_EQ(c.requestEdit(0, 0, 5), 0);
}

// Without the library: the box, and the run's abort (a program's run ends
// there with 223; the vexrun test shows that); the use stays counted.
TEST_F(ComBridge, WithoutTheLibraryTheBoxShowsAndTheRunAborts) {
  platModuleSetAbsent("COMLATCH", true);
  platMessageSetEcho(false);
  platMessageLogClear();
  EXPECT_ANY_THROW(comLoadBridge());
  platModuleSetAbsent("COMLATCH", false);
  ASSERT_FALSE(platMessageLog().empty());
  EXPECT_EQ(platMessageLog().back().caption, "Failure");
  EXPECT_EQ(platMessageLog().back().text, "Cannot find COMLATCH.DLL");
  EXPECT_EQ(comBridge.useCount, 1);
  platMessageLogClear();
}
}  // namespace
