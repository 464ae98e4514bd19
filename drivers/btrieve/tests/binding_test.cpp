// The library as the runtime binds it: exports, the operation table, the
// runtime's driver manager loading it with conformance 0, the operations
// that later work fills, and the driver's life before, during and after
// initialisation.
#include <cstring>
#include <functional>
#include <string>

#include "btrfixture.h"
#include "drvmgr.h"
#include "platform/module/module.h"

TEST_F(BtrTest, LibraryExportsBindingAndTheThirtyEightOperations) {
  void* library = platLoadModule("TARNGATE");
  ASSERT_NE(library, nullptr);
  for (const char* name : {"mxDLLGetModuleType", "mxDLLSetLoaderGlobals", "mxDLLGetFuncTable"})
    EXPECT_NE(platModuleSymbol(library, name), nullptr) << name;
  for (int32_t slot = 0; slot < BTR_OPERATIONS; ++slot) {
    std::string name = std::string("btr") + mxbtrOperationName(slot);
    EXPECT_EQ(name.substr(3), drvOperationName(slot)) << "slot " << slot;
    EXPECT_NE(platModuleSymbol(library, name.c_str()), nullptr) << name;
  }
  EXPECT_EQ(platModuleSymbol(library, "btrFindByRowID"), nullptr);
  EXPECT_EQ(platModuleSymbol(library, "btrGetRowID"), nullptr);
  using TYPE_T = uint16_t (*)();
  EXPECT_EQ(reinterpret_cast<TYPE_T>(platModuleSymbol(library, "mxDLLGetModuleType"))(), 2);
  using GLOBALS_T = int16_t (*)(LOADER_GLOBALS_T*);
  EXPECT_EQ(reinterpret_cast<GLOBALS_T>(platModuleSymbol(library, "mxDLLSetLoaderGlobals"))(nullptr), -1);
  using TABLE_T = void (*)(DRIVER_TABLE_T**, char*);
  DRIVER_TABLE_T* table = nullptr;
  char prefix[8];
  std::memset(prefix, 'X', sizeof prefix);
  reinterpret_cast<TABLE_T>(platModuleSymbol(library, "mxDLLGetFuncTable"))(&table, prefix);
  EXPECT_EQ(std::string(prefix, 5), std::string("btr\0X", 5));
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->name, "TARNGATE");
  EXPECT_STREQ(table->suffix, "BTR");
  EXPECT_EQ(table->driverData, nullptr);
  EXPECT_EQ(table->Login, reinterpret_cast<DRV_OP_T>(platModuleSymbol(library, "btrLogin")));
  EXPECT_EQ(reinterpret_cast<void*>(table->GetServerName), platModuleSymbol(library, "btrGetServerName"));
  EXPECT_EQ(table->FindByRowID, nullptr);
  EXPECT_EQ(table->GetRowID, nullptr);
  platFreeModule(library);
}

TEST_F(BtrTest, NullLoaderGlobalsAreRefusedAndTheTableInForceStays) {
  EXPECT_EQ(mxDLLSetLoaderGlobals(nullptr), -1);
  EXPECT_EQ(ldrGlobals(), apiLoaderGlobals());
}

TEST_F(BtrTest, RuntimeLoadsTheDriverWithConformanceZero) {
  Load_Driver("TARNGATE");
  ASSERT_EQ(pending(), 0) << pendingText();
  DRIVER_TABLE_T* table = drvFindByName("TARNGATE");
  ASSERT_NE(table, nullptr);
  // The driver answered 72 and 0: the runtime keeps its copy with its own
  // row-id operations in the last two slots, and no error is left.
  EXPECT_TRUE(compatKnowsDriver("TARNGATE"));
  EXPECT_EQ(table->FindByRowID, reinterpret_cast<DRV_OP_T>(&compatFindByRowID));
  EXPECT_EQ(table->GetRowID, reinterpret_cast<DRV_OP_T>(&compatGetRowID));
  EXPECT_STREQ(table->name, "TARNGATE");
  // The bound operations are the library's own; asking for the server
  // names initialises nothing.
  void* library = platLoadModule("TARNGATE");
  EXPECT_EQ(table->Login, reinterpret_cast<DRV_OP_T>(platModuleSymbol(library, "btrLogin")));
  platFreeModule(library);
  EXPECT_EQ(table->GetServerName(0, nullptr, 0), 0);
  EXPECT_EQ(pending(), 0);
  Unload_Driver("TARNGATE");
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(drvFindByName("TARNGATE"), nullptr);
}

TEST_F(BtrTest, ConformanceAskedWithFileZeroPosts72AndAnswersZero) {
  EXPECT_EQ(btrAttributeGetNumeric(0, 0, 0, MX_DRIVER_CONFORMANCE, 0), 0);
  EXPECT_EQ(pending(), 72);
}

TEST_F(BtrTest, LogoutAndServerNamesBeforeAnythingElseReportNoConnections) {
  ASSERT_FALSE(mxbtrIsInitialized());
  EXPECT_EQ(btrLogout(""), 0);
  EXPECT_EQ(btrLogout("srv"), 0);
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 0);
  EXPECT_EQ(pending(), 0);
  EXPECT_FALSE(mxbtrIsInitialized());
  char name[16] = "x";
  EXPECT_EQ(btrGetServerName(1, name, sizeof name), 0);
  EXPECT_EQ(pending(), BTRERR_BAD_ARGUMENT);
  EXPECT_EQ(pendingText(), "GetServerName");
  EXPECT_EQ(btrDeinitialize(), 0);
}

TEST_F(BtrTest, OperationsStillToComeRefuseWith4099NamingThemselves) {
  struct CASE_T {
    const char* name;
    std::function<void()> call;
    bool initialises;
  };
  char text[16] = "";
  int32_t file = 5;
  const CASE_T cases[] = {
      {"StructureStart", [&] { btrStructureStart(&file, "TARNGATE"); }, true},
      {"Driver", [&] { btrDriver(0, "TARNGATE", text, text, 0, nullptr, 26); }, true},
      {"FileSort", [&] { btrFileSort(5, "", 0, nullptr); }, false},
      {"StructureEnd", [&] { btrStructureEnd(-16389, 0, "", nullptr); }, false},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    btrDeinitialize();
    c.call();
    EXPECT_EQ(pending(), BTRERR_BAD_ARGUMENT);
    EXPECT_EQ(pendingText(), std::string("Source = TARNGATE.") + c.name);
    EXPECT_EQ(mxbtrIsInitialized(), c.initialises);
    clearErrors();
  }
}

TEST_F(BtrTest, TransactionsWithNoTableOpenDoNothing) {
  btrTransactionStart();
  EXPECT_TRUE(mxbtrIsInitialized());
  EXPECT_EQ(btrTransactionCommit(), 0);
  btrTransactionAbort();
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(BtrTest, DeinitializeThenAnOpenReadsTheConfigurationAgain) {
  writeConfig("LOCK_DELAY 7\r\n");
  int32_t file = 3;
  char name[] = "CUSTOMER";
  btrFileOpen(name, 0, &file);
  ASSERT_TRUE(mxbtrIsInitialized());
  EXPECT_EQ(mxbtrConfig()->lockDelay, 7);
  clearErrors();
  EXPECT_EQ(btrDeinitialize(), 0);
  EXPECT_FALSE(mxbtrIsInitialized());
  EXPECT_EQ(mxbtrDriverTable()->driverData, nullptr);
  writeConfig("LOCK_DELAY 9\r\n");
  btrFileOpen(name, 0, &file);
  ASSERT_TRUE(mxbtrIsInitialized());
  EXPECT_EQ(mxbtrConfig()->lockDelay, 9);
}
