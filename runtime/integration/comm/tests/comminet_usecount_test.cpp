// The library's use count in process: every FTP or HTTP object holds the
// library, the last one to go unloads it, and the next one loads it afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/module/winmodule.h"
#include "runtime/Ui/objects/tests/ui_fixture.h"
#include "argstack.h"
#include "runtime/integration/comm/comminet.h"
#include "value.h"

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
// What the data method of a transfer object found on the argument stack:
// the two topmost cells, the block below the content type.
struct DATA_SEEN_T {
  int calls = 0;
  int32_t blockType = 0, typeType = 0;
  std::string block, contentType;
};
DATA_SEEN_T dataSeen;
int32_t dataNoting(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m != HTTP_MSG_DATA) return HTTPTRANSFER_HANDLER(o, m, a1, a2);
  ++dataSeen.calls;
  int32_t top = argStack.top;
  valLoadCell(top - 1);
  dataSeen.blockType = valReg.type;
  dataSeen.block.assign(valReg.text, size_t(valReg.textLength));
  valLoadCell(top);
  dataSeen.typeType = valReg.type;
  dataSeen.contentType.assign(valReg.text, size_t(valReg.textLength));
  return 7;
}

// The data callback pushes the block and the content type as strings in a
// frame of its own, an empty block included, and leaves the stack as it was.
TEST_F(InetUseCount, TheDataCallbackPushesBlockAndTypeInAFrameOfItsOwn) {
  loadEmpty();
  // Transfer objects are told apart from the system's own by their id.
  int32_t cls = clsAddClass(dataNoting, 1, 0, 0, 0, -1);
  std::vector<OBJECT_T*> made{make(cls)};
  while (made.back()->id <= OBJ_ID_DESKTOP) made.push_back(make(cls));
  OBJECT_T* http = made.back();
  ASSERT_NE(reinterpret_cast<INET_RECORD_T*>(http)->transfer, nullptr);
  struct CASE_T {
    const char* data;
    uint32_t count;
    const char* expected;
  } cases[] = {{"abc\0def", 7, nullptr}, {"", 0, ""}, {nullptr, 5, ""}};
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(k.count);
    dataSeen = DATA_SEEN_T{};
    int32_t top = argStack.top, base = argStack.frameBase;
    EXPECT_EQ(commInetOnData(http->id, "text/plain", k.data, k.count), 7);
    EXPECT_EQ(dataSeen.calls, 1);
    EXPECT_EQ(dataSeen.blockType, TYPE_STRING);
    EXPECT_EQ(dataSeen.typeType, TYPE_STRING);
    EXPECT_EQ(dataSeen.block, k.expected ? std::string(k.expected) : std::string(k.data, k.count));
    EXPECT_EQ(dataSeen.contentType, "text/plain");
    EXPECT_EQ(argStack.top, top);
    EXPECT_EQ(argStack.frameBase, base);
    EXPECT_FALSE(errState.pending);
  }
  // An object that is gone gets nothing.
  EXPECT_EQ(commInetOnData(9999, "text/plain", "x", 1), 0);
  for (OBJECT_T* o : made) objSend(o, MSG_DESTROY, 0, 0);
}
}  // namespace
