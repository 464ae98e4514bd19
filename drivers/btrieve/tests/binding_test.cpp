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
  // The exported name is "btr" plus the driver's own name for the slot. Cutting the three letters
  // off again must give the runtime's name for the same slot, so both lists have to agree in
  // order, not just in content.
  for (int32_t slot = 0; slot < BTR_OPERATIONS; ++slot) {
    std::string name = std::string("btr") + mxbtrOperationName(slot);
    EXPECT_EQ(name.substr(3), drvOperationName(slot)) << "slot " << slot;
    EXPECT_NE(platModuleSymbol(library, name.c_str()), nullptr) << name;
  }
  // The two row-id operations are not exported, and their table entries checked below are null.
  // The runtime puts its own there when it loads the driver.
  EXPECT_EQ(platModuleSymbol(library, "btrFindByRowID"), nullptr);
  EXPECT_EQ(platModuleSymbol(library, "btrGetRowID"), nullptr);
  using TYPE_T = uint16_t (*)();
  EXPECT_EQ(reinterpret_cast<TYPE_T>(platModuleSymbol(library, "mxDLLGetModuleType"))(), 2);
  using GLOBALS_T = int16_t (*)(LOADER_GLOBALS_T*);
  EXPECT_EQ(reinterpret_cast<GLOBALS_T>(platModuleSymbol(library, "mxDLLSetLoaderGlobals"))(nullptr), -1);
  using TABLE_T = void (*)(DRIVER_TABLE_T**, char*);
  DRIVER_TABLE_T* table = nullptr;
  char prefix[8];
  // Filled with X so that the check can see where the driver stops writing: bytes 0 to 3 must
  // become the letters and their null, and byte 4 must still be X.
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

// SetUp has already handed the driver a valid table, so the refused null must leave exactly that
// one in force.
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
  // The driver itself has to stay loaded through this release, because the next call still goes
  // through its table.
  platFreeModule(library);
  EXPECT_EQ(table->GetServerName(0, nullptr, 0), 0);
  EXPECT_EQ(pending(), 0);
  Unload_Driver("TARNGATE");
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(drvFindByName("TARNGATE"), nullptr);
}

// The answer 0 comes with error 72 left pending. The load test above shows that no such error
// remains when the runtime is the one asking.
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
  // Number 0 and number 1 both answer 0 here, but only number 1 posts an error, so a caller has to
  // look at the pending error to tell them apart.
  char name[16] = "x";
  EXPECT_EQ(btrGetServerName(1, name, sizeof name), 0);
  EXPECT_EQ(pending(), BTRERR_BAD_ARGUMENT);
  EXPECT_EQ(pendingText(), "GetServerName");
  EXPECT_EQ(btrDeinitialize(), 0);
}

namespace {
// Answers 7 only for the expected text and kind 0. Wrong arguments give -1, which fails the
// callback case below.
int16_t answerSeven(const char* text, int16_t kind) { return std::string(text) == "Test Callback" && kind == 0 ? 7 : -1; }
}  // namespace

TEST_F(BtrTest, DriverFunctionsAnswerTheirSettingsVersionsAndCallback) {
  struct CASE_T {
    const char* name;
    int32_t file;
    int32_t number;
    void* progress;
    int32_t function;
    int32_t result;
    const char* text;   // the text buffer afterwards, null: not looked at
    uint16_t error;
    const char* errorText;
  };
  char version[32];
  mxbtrDriverVersionText(version, sizeof version);
  void* seven = reinterpret_cast<void*>(&answerSeven);
  // The rows run in order against one driver and depend on each other: function 20 sets the
  // transaction type that the following function 21 row reads back, and function 13 comes last so
  // that the owner list can be checked after the loop.
  const CASE_T cases[] = {
      {"engine version of a file not open", 9, 0, nullptr, 28, 0, "0.0.0", 0, ""},
      {"third version without a file", 0, 0, nullptr, 30, 0, "0.0.0", 0, ""},
      {"unknown function", 0, 0, nullptr, 31, BTRERR_BAD_FUNCTION, nullptr, BTRERR_BAD_FUNCTION, "Function: 31"},
      {"callback answer", 0, 0, seven, 999, 7, nullptr, 0, ""},
      {"callback without one", 0, 0, nullptr, 999, 0, nullptr, 0, ""},
      {"transaction type set", 0, BTR_TXN_CONCURRENT, nullptr, 20, 0, nullptr, 0, ""},
      {"transaction type read", 0, 0, nullptr, 21, BTR_TXN_CONCURRENT, nullptr, 0, ""},
      {"transaction type none", 0, BTR_TXN_NONE, nullptr, 20, 0, nullptr, 0, ""},
      {"transaction type read again", 0, 0, nullptr, 21, BTR_TXN_NONE, nullptr, 0, ""},
      {"explicit locking off", 0, 0, nullptr, 22, 0, nullptr, 0, ""},
      {"explicit locking read", 0, 0, nullptr, 23, 0, nullptr, 0, ""},
      {"sign check read", 0, 0, nullptr, 25, 1, nullptr, 0, ""},
      {"library version", 0, 0, nullptr, 26, 0, version, 0, ""},
      {"database mode", 0, 0, nullptr, 27, 0, nullptr, 0, ""},
      {"owner of a file not open", 9, 0, nullptr, 11, BTRERR_FILE_NOT_OPEN, nullptr, BTRERR_FILE_NOT_OPEN, "SetOwner"},
      {"owner list emptied", 0, 0, nullptr, 13, 0, nullptr, 0, ""},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled anew for each row, so text left by an earlier row cannot satisfy this one.
    char text[32] = "untouched";
    EXPECT_EQ(btrDriver(c.file, "TARNGATE", text, nullptr, c.number, c.progress, c.function), c.result);
    if (c.text) {
      EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(pending(), c.error);
    if (c.error) {
      EXPECT_EQ(pendingText(), c.errorText);
    }
    clearErrors();
  }
  EXPECT_EQ(config()->owners, nullptr);
}

TEST_F(BtrTest, TransactionsWithNoTableOpenDoNothing) {
  // Starting a transaction is enough to initialise the driver, even with no table open.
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
  // The result of the open is not checked and its error is cleared below; the call is here because
  // it initialises the driver, which reads the configuration.
  btrFileOpen(name, 0, &file);
  ASSERT_TRUE(mxbtrIsInitialized());
  EXPECT_EQ(mxbtrConfig()->lockDelay, 7);
  clearErrors();
  EXPECT_EQ(btrDeinitialize(), 0);
  EXPECT_FALSE(mxbtrIsInitialized());
  EXPECT_EQ(mxbtrDriverTable()->driverData, nullptr);
  // The file changes while the driver is down. A lockDelay still at 7 after the next open would
  // mean that settings outlived btrDeinitialize.
  writeConfig("LOCK_DELAY 9\r\n");
  btrFileOpen(name, 0, &file);
  ASSERT_TRUE(mxbtrIsInitialized());
  EXPECT_EQ(mxbtrConfig()->lockDelay, 9);
}
