// The library's use count in process: every FTP or HTTP object holds the
// library, the last one to go unloads it, and the next one loads it afresh.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/module/winmodule.h"
#include "runtime/Ui/objects/tests/ui_fixture.h"
#include "runtime/integration/comm/comminet.h"

namespace {
// This test program is the runtime: Wiretote is looked for in the build's
// library directory.
class InetUseCount : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    setenv("VX_LIBRARY_PATH", (tsBuildDir() + "/lib").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_LIBRARY_PATH");
    UiTest::TearDown();
  }
  OBJECT_T* make(int32_t cls) {
    return objCreate(nullptr, int32_t(sizeof(INET_RECORD_T)), cls, "", 1, 0, 0);
  }
};

TEST_F(InetUseCount, TheLastObjectToGoUnloadsTheLibrary) {
  loadEmpty();
  int32_t ftp = clsAddClass(FTPTRANSFER_HANDLER, 1, 0, 0, 0, -1);
  int32_t http = clsAddClass(HTTPTRANSFER_HANDLER, 1, 0, 0, 0, -1);
  OBJECT_T* first = make(ftp);
  OBJECT_T* second = make(ftp);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(platModuleLoadCount("WIRETOTE"), 1u);
  EXPECT_EQ(inetBridge.useCount, 2);
  EXPECT_NE(reinterpret_cast<INET_RECORD_T*>(first)->transfer, nullptr);
  EXPECT_EQ(objSend(first, MSG_RECORD_SIZE, 0, 0), int32_t(sizeof(INET_RECORD_T)));
  objSend(first, MSG_DESTROY, 0, 0);
  EXPECT_EQ(platModuleLoadCount("WIRETOTE"), 1u);
  EXPECT_EQ(objSend(second, INET_MSG_BUFFER, 0, 0), 8192);
  objSend(second, MSG_DESTROY, 0, 0);
  EXPECT_EQ(platModuleLoadCount("WIRETOTE"), 0u);
  EXPECT_EQ(inetBridge.useCount, 0);
  EXPECT_EQ(inetBridge.slot[INET_FTP_CREATE], nullptr);
  OBJECT_T* again = make(http);
  EXPECT_EQ(platModuleLoadCount("WIRETOTE"), 1u);
  EXPECT_EQ(objSend(again, INET_MSG_BUFFER, 0, 0), 1024);
  EXPECT_EQ(objSend(again, INET_MSG_PORT, 0, 0), 80);
  objSend(again, MSG_DESTROY, 0, 0);
  EXPECT_EQ(platModuleLoadCount("WIRETOTE"), 0u);
}
}  // namespace
