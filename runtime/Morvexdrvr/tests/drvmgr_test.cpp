// Loading and binding of driver libraries, the driver list, the layer's
// start and end, start-up options and the driver-wide operations.
#include <cstring>

#include "drvfixture.h"

namespace {
// One row of LoadOutcomes. The rows run in order against one driver list with no unload between
// them, so what an earlier row loaded is still there for the next ones.
struct LOAD_CASE_T {
  const char* name;
  bool listed;     // the driver is in the list afterwards
  uint16_t error;  // pending afterwards
};

// Walks a table of library names through Load_Driver and checks three things after each: the
// pending error, the text kept with it, and whether the driver can be found by its bare name.
TEST_F(DriverTest, LoadOutcomes) {
  const LOAD_CASE_T cases[] = {
      {"TDGOOD", true, 0},
      {"tdgood.DLL", true, 0},           // the same library: nothing more
      {"TDMISSING", false, DRVERR_CANT_LOAD},
      {"TDTYPE3", false, DRVERR_CANT_LOAD},
      {"TDREFUSE", false, DRVERR_CANT_LOAD},
      {"TDNOTYPE", false, 0},            // not a module of this runtime
      {"TDABSENT", false, DRVERR_CANT_LOAD},
      {"../tdgood", false, DRVERR_CANT_LOAD},
      {"/tmp/tdgood", false, DRVERR_CANT_LOAD},
      {"a\\tdgood", false, DRVERR_CANT_LOAD},
      {"td:good", false, DRVERR_CANT_LOAD},
      {"TDGOOD_ABCDEF", false, DRVERR_CANT_LOAD},  // 13 characters
      {"", false, DBERR_BAD_ARGUMENT},
  };
  for (const LOAD_CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    apiClearErrors();
    Load_Driver(c.name);
    // The number counts only while pending is set, so a 0 in the table stands for no pending
    // error.
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error);
    // The refused name is kept as it was passed, path characters included, so the message can show
    // what the caller asked for.
    if (c.error == DRVERR_CANT_LOAD) {
      EXPECT_STREQ(errState.extra, c.name);
    }
    char plain[32];
    std::snprintf(plain, sizeof plain, "%s", c.name);
    // The lookup wants the name without its extension: "tdgood.DLL" is cut to "tdgood" and finds
    // the driver loaded as TDGOOD by the first row. "../tdgood" is cut to an empty name, which
    // must find nothing.
    if (char* dot = std::strchr(plain, '.')) *dot = 0;
    EXPECT_EQ(drvFindByName(plain) != nullptr, c.listed);
  }
  EXPECT_EQ(drvCount(), 1);  // loading twice is one load
}

// Compares each bound slot of the driver table with the symbol that the library itself exports
// under the prefix TD.
TEST_F(DriverTest, GoodDriverIsBoundByItsPrefix) {
  Load_Driver("TDGOOD");
  ASSERT_FALSE(errState.pending);
  DRIVER_TABLE_T* t = drvFindByName("tdgood");
  ASSERT_NE(t, nullptr);
  void* library = nullptr;
  ASSERT_EQ(drvFindModule("TDGOOD", &library), 1);
  ASSERT_NE(library, nullptr);
  // The operations are read as an array that starts at Deinitialize. This needs
  // DRV_BOUND_OPERATIONS slots in a row there, in the same order as drvOperationName: slot 0 is
  // compared with the symbol "TD" plus drvOperationName(0), and so on. A member added in between
  // would shift the later slots.
  DRV_OP_T* slots = &t->Deinitialize;
  for (int32_t i = 0; i < DRV_BOUND_OPERATIONS; ++i) {
    void* address = nullptr;
    ASSERT_EQ(sysLibraryProc(library, (std::string("TD") + drvOperationName(i)).c_str(), &address), 0);
    EXPECT_EQ(reinterpret_cast<void*>(slots[i]), address) << drvOperationName(i);
  }
  EXPECT_EQ(drvFindBySuffix("tdx"), t);
  EXPECT_EQ(drvFindBySuffix("DAT"), nullptr);
  // A conformant driver keeps its own table and attribute operations.
  EXPECT_EQ(t->AttributeGetNumeric(0, 0, 0, MX_DRIVER_CONFORMANCE, 0), 1);
  EXPECT_FALSE(compatKnowsDriver("TDGOOD"));
}

// Puts a built-in driver and two libraries in the list, then unloads by name and watches the
// driver's own counters and the positions that are left.
TEST_F(DriverTest, UnloadDeinitialisesOnceAndRenumbers) {
  DRIVER_TABLE_T builtin{};
  std::strcpy(builtin.name, "MORVEX");
  // Appended with no library, which is what marks it as built in. It takes position 1, ahead of
  // the two loaded drivers.
  drvAppend(&builtin, nullptr);
  Load_Driver("TDGOOD");
  Load_Driver("TDOLD");
  ASSERT_EQ(drvCount(), 3);
  // The counters are fetched while the driver is loaded and then set to 0, so that only calls made
  // by the unload are counted.
  int* deinit = counter("TDGOOD", "tdDeinitializeCalls");
  int* logouts = counter("TDGOOD", "tdLogoutCalls");
  ASSERT_TRUE(deinit && logouts);
  *deinit = *logouts = 0;
  Unload_Driver("MORVEX");  // the built-in driver stays
  Unload_Driver("NOSUCH");
  EXPECT_EQ(drvCount(), 3);
  Unload_Driver("tdgood");
  EXPECT_EQ(*deinit, 1);
  EXPECT_EQ(*logouts, 1);
  EXPECT_EQ(drvCount(), 2);
  // TDOLD moves from position 3 to 2, so a position must not be kept across an unload.
  EXPECT_STREQ(drvAt(2)->name, "TDOLD");
  Unload_Driver("TDOLD");
  EXPECT_FALSE(compatKnowsDriver("TDOLD"));
  EXPECT_EQ(drvCount(), 1);
}

// Before the start, options are only queued; apiInitialize works through the queue and
// apiTerminate undoes it all.
TEST_F(DriverTest, InitialiseLoadsTheQueueAndTerminateUnloadsAll) {
  DRIVER_TABLE_T builtin{};
  std::strcpy(builtin.name, "MORVEX");
  drvSetBuiltinTable(&builtin);
  // A queued option answers with its place in the queue. The absent driver gets place 2 like the
  // others, because its library is not looked for until the start.
  EXPECT_EQ(apiSetStartupOption("TDGOOD", DRV_OPTION_DRIVER, 0), 1);
  EXPECT_EQ(apiSetStartupOption("TDABSENT", DRV_OPTION_DRIVER, 0), 2);  // skipped silently
  EXPECT_EQ(apiSetStartupOption("TDOLD", DRV_OPTION_DRIVER, 0), 3);
  EXPECT_EQ(apiSetStartupOption("x", 20, 0), 4);
  // An engine text is stored under its number and takes no place in the queue, hence 0. Number 3
  // is accepted and read back below; 16 is out of range and gives -1 with an error.
  EXPECT_EQ(apiSetStartupOption("Copying", DRV_OPTION_ENGINE_TEXT, 3), 0);
  EXPECT_EQ(apiSetStartupOption("Copying", DRV_OPTION_ENGINE_TEXT, 16), -1);
  EXPECT_EQ(errState.number, DBERR_BAD_ARGUMENT);
  apiClearErrors();

  ASSERT_EQ(apiInitialize(nullptr, nullptr), 0);
  EXPECT_FALSE(errState.pending);
  // Three, not four: the built-in driver comes first, then the queued ones in their order, and the
  // absent one leaves no gap.
  ASSERT_EQ(drvCount(), 3);
  EXPECT_STREQ(drvAt(1)->name, "MORVEX");
  EXPECT_STREQ(drvAt(2)->name, "TDGOOD");
  EXPECT_STREQ(drvAt(3)->name, "TDOLD");
  EXPECT_TRUE(compatKnowsDriver("MORVEX"));
  EXPECT_STREQ(drvEngineText(3), "Copying");
  EXPECT_EQ(drvEngineText(4), nullptr);
  EXPECT_EQ(apiInitialize(nullptr, nullptr), 0);  // once only
  EXPECT_EQ(drvCount(), 3);

  // After the start a driver option loads at once.
  EXPECT_EQ(apiSetStartupOption("TDGOOD", DRV_OPTION_DRIVER, 0), 0);
  // TDGOOD was in the list already, so loading it at once adds nothing.
  EXPECT_EQ(drvCount(), 3);

  int* deinit = counter("TDGOOD", "tdDeinitializeCalls");
  ASSERT_NE(deinit, nullptr);
  *deinit = 0;
  apiTerminate();
  EXPECT_FALSE(apiIsInitialized());
  // Here the built-in driver goes as well, although Unload_Driver leaves it in place.
  EXPECT_EQ(drvCount(), 0);
  EXPECT_EQ(*deinit, 1);
  EXPECT_FALSE(compatKnowsDriver("MORVEX"));
  EXPECT_EQ(drvEngineText(3), nullptr);
  EXPECT_EQ(apiCurrentErrorStack(), nullptr);
}

TEST_F(DriverTest, LoginLogoutAndCallDriver) {
  apiFreeErrorStack(apiPushErrorStack());
  Load_Driver("TDGOOD");
  int* logins = counter("TDGOOD", "tdLoginCalls");
  int* logouts = counter("TDGOOD", "tdLogoutCalls");
  // This is the library's own character buffer, so the one pointer shows the server name of each
  // later call.
  const char* server = static_cast<const char*>(platModuleSymbol(platLoadModule("TDGOOD"), "tdLastServer"));
  platFreeModule(platLoadModule("TDGOOD"));
  ASSERT_TRUE(logins && logouts && server);
  *logins = *logouts = 0;

  Login("srv1", "me", "pw", "");
  EXPECT_EQ(*logins, 1);
  EXPECT_STREQ(server, "srv1");
  Login("srv2", "me", "pw", "tdgood");
  EXPECT_EQ(*logins, 2);
  // Without a driver name the call still reaches TDGOOD, as the counter shows, but the answer is
  // 0. With the driver named it is 7.
  EXPECT_EQ(Logout("", ""), 0);
  EXPECT_EQ(*logouts, 1);
  EXPECT_STREQ(server, "");
  EXPECT_EQ(Logout("srv2", "TDGOOD"), 7);

  // The test driver answers last argument times 1000 plus the number argument: 3 * 1000 + 5 =
  // 3005. With an empty driver name the file number has to pick the driver, and file 9 is not open
  // yet.
  struct ROUTE_CASE_T { const char* driver; int32_t file; int32_t answer; uint16_t error; } routes[] = {
      {"TDGOOD", 0, 3005, 0},
      {"TDNOTYPE", 0, 0, DRVERR_NOT_FOUND},
      {"", 9, 0, DBERR_FILE_NOT_OPEN},
  };
  for (const ROUTE_CASE_T& r : routes) {
    SCOPED_TRACE(r.driver);
    apiClearErrors();
    EXPECT_EQ(Call_Driver(r.file, r.driver, nullptr, nullptr, 5, nullptr, 3), r.answer);
    EXPECT_EQ(errState.pending ? errState.number : 0, r.error);
  }
  apiClearErrors();
  EXPECT_EQ(Logout("", "NOSUCH"), -1);
  EXPECT_EQ(errState.number, DRVERR_NOT_FOUND);
  apiClearErrors();
  Login("s", "u", "p", "NOSUCH");  // the failed load first, then not found
  // errState keeps the first error of the call, while apiLastError gives the latest one.
  EXPECT_EQ(errState.number, DRVERR_CANT_LOAD);
  EXPECT_EQ(apiLastError(), DRVERR_NOT_FOUND);
  apiClearErrors();
  // While an error is pending nothing is called.
  errorWithText(DBERR_BAD_VALUE, "");
  EXPECT_EQ(Call_Driver(0, "TDGOOD", nullptr, nullptr, 5, nullptr, 3), 0);
  Login("s", "u", "p", "");
  // Still the two logins from above: neither the unknown driver nor the pending error let a call
  // through.
  EXPECT_EQ(*logins, 2);
}

TEST_F(DriverTest, OpenFileRoutesCallDriverToItsDriver) {
  Load_Driver("TDGOOD");
  DRIVER_TABLE_T* t = drvFindByName("TDGOOD");
  ASSERT_NE(t, nullptr);
  int32_t file = 9;
  // The slots share one general function type, so the call needs a cast to the real signature. The
  // driver's open is called directly and has to register file 9 itself.
  reinterpret_cast<void (*)(char*, int32_t, int32_t*)>(t->FileOpen)(nullptr, 0, &file);
  ASSERT_NE(apiGetFileRecord(9), nullptr);
  // The driver name is empty, so the record of file 9 leads to TDGOOD: 2 * 1000 + 1 = 2001.
  EXPECT_EQ(Call_Driver(9, "", nullptr, nullptr, 1, nullptr, 2), 2001);
  // The record has to go before TearDown unloads the driver whose table it refers to.
  apiUnregisterFile(9);
}
}  // namespace
