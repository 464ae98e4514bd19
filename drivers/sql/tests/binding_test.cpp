// The library as the runtime binds it: exports, the operation table, the
// callback stubs' slot order, and loading and unloading through the
// runtime's driver manager.
#include <cstring>
#include <string>

#include "drvmgr.h"
#include "drvops.h"
#include "platform/module/module.h"
#include "sqlfixture.h"

namespace {
// The runtime's slot name as the stub family spells it: "api"/"tx" off,
// underscores out, "ldr" in front ("Copy_Records" -> "ldrCopyRecords").
std::string stubNameOf(const char* runtimeName) {
  std::string name = runtimeName;
  // Searching backwards from position 0 can only match at the start. At most one of the two
  // prefixes is taken off.
  if (name.rfind("api", 0) == 0) name = name.substr(3);
  else if (name.rfind("tx", 0) == 0) name = name.substr(2);
  std::string out = "ldr";
  for (char c : name)
    if (c != '_') out += c;
  // Position 3 is the first letter after "ldr". It is raised because a runtime name may go on in
  // lower case after its prefix.
  out[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[3])));
  return out;
}

// LDR_SLOTS expands this once for each slot. Only the number and the name are kept, so the table
// below follows the same list as the stubs.
#define LDR_NAME(number, result, name, params, args) {number, #name},
struct STUB_T {
  int32_t slot;
  const char* name;
};
const STUB_T stubs[] = {LDR_SLOTS(LDR_NAME)};
#undef LDR_NAME

// A callback table whose slots record what they were called with.
struct RECORDED_T {
  // The count is not reset between calls, so a test that checks it must add up all the calls made
  // so far.
  int32_t calls = 0;
  int32_t number = 0;
  const void* pointer = nullptr;
} recorded;
int16_t recordPost(uint16_t number, const char* text) {
  ++recorded.calls;
  recorded.number = number;
  recorded.pointer = text;
  // An arbitrary result, there only to be recognised when the stub hands it back.
  return 7;
}
FILE_RECORD_T* recordGetFile(int32_t handle) {
  ++recorded.calls;
  recorded.number = handle;
  // The pointer is only compared and never followed.
  return reinterpret_cast<FILE_RECORD_T*>(0x1234);
}
}  // namespace

extern "C" int32_t ODBCDriver(int32_t, const char*, char*, char*, int32_t, void*, int32_t);

TEST_F(SqlTest, StubsFollowTheRuntimesSlotOrder) {
  // The counts are compared first, because the loop walks the stubs' own list and would not notice
  // a runtime slot that has no stub.
  ASSERT_EQ(sizeof stubs / sizeof stubs[0], static_cast<size_t>(API_CALLBACK_SLOTS));
  for (const STUB_T& s : stubs) EXPECT_EQ(stubNameOf(cbSlotName(s.slot)), s.name) << "slot " << s.slot;
}

TEST_F(SqlTest, StubsPassArgumentsAndResultsThrough) {
  // Only two slots are filled. Until the runtime's table is put back, no other callback may be
  // used.
  LOADER_GLOBALS_T table{};
  table.slot[LG_API_POST_ERROR] = reinterpret_cast<DRV_OP_T>(&recordPost);
  table.slot[LG_API_GET_FILE_RECORD] = reinterpret_cast<DRV_OP_T>(&recordGetFile);
  ASSERT_EQ(mxDLLSetLoaderGlobals(&table), 0);
  EXPECT_EQ(ldrPostError(12289, nullptr), 7);
  EXPECT_EQ(recorded.number, 12289);
  EXPECT_EQ(recorded.pointer, nullptr);
  EXPECT_EQ(ldrGetFileRecord(-5), reinterpret_cast<FILE_RECORD_T*>(0x1234));
  EXPECT_EQ(recorded.number, -5);
  // A null table is refused and the one stored before stays in force.
  EXPECT_EQ(mxDLLSetLoaderGlobals(nullptr), -1);
  EXPECT_EQ(ldrGlobals(), &table);
  ldrPostError(4099, "x");
  // Two calls came before the refused null table and one after it, so the third shows that the
  // stored table still answers.
  EXPECT_EQ(recorded.calls, 3);
  // The test's table is a local, so the stubs must be pointed back at the runtime's table before
  // the test ends.
  ASSERT_EQ(mxDLLSetLoaderGlobals(apiLoaderGlobals()), 0);
}

TEST_F(SqlTest, LibraryExportsBindingAndEveryOperation) {
  void* library = platLoadModule("RILLGATE");
  ASSERT_NE(library, nullptr);
  for (const char* name : {"mxDLLGetModuleType", "mxDLLSetLoaderGlobals", "mxDLLGetFuncTable"})
    EXPECT_NE(platModuleSymbol(library, name), nullptr) << name;
  for (int32_t slot = 0; slot < API_DRIVER_SLOTS; ++slot) {
    std::string name = std::string("ODBC") + drvOpName(slot);
    EXPECT_NE(platModuleSymbol(library, name.c_str()), nullptr) << name;
  }
  using TYPE_T = uint16_t (*)();
  EXPECT_EQ(reinterpret_cast<TYPE_T>(platModuleSymbol(library, "mxDLLGetModuleType"))(), 2);
  using TABLE_T = void (*)(DRIVER_TABLE_T**, char*);
  DRIVER_TABLE_T* table = nullptr;
  char prefix[8];
  // The filling shows how much is written: "ODBC" and its zero take five bytes, and the sixth must
  // still be X.
  std::memset(prefix, 'X', sizeof prefix);
  reinterpret_cast<TABLE_T>(platModuleSymbol(library, "mxDLLGetFuncTable"))(&table, prefix);
  EXPECT_EQ(std::string(prefix, 6), std::string("ODBC\0X", 6));
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->name, "RILLGATE");
  EXPECT_STREQ(table->suffix, "SFX");
  // The table must hold the very addresses the library exports, not merely working functions.
  EXPECT_EQ(table->FindByRowID, reinterpret_cast<DRV_OP_T>(platModuleSymbol(library, "ODBCFindByRowID")));
  EXPECT_EQ(table->GetRowID, reinterpret_cast<DRV_OP_T>(platModuleSymbol(library, "ODBCGetRowID")));
  platFreeModule(library);
}

TEST_F(SqlTest, StructureEndWithoutAHandlesRecordPosts72) {
  ODBCStructureEnd(3, 0, nullptr, nullptr);
  EXPECT_EQ(pending(), 72);
  EXPECT_EQ(pendingText(), "");
  clearErrors();
  EXPECT_EQ(ODBCAttributeGetNumeric(0, 0, 0, MX_DRIVER_CONFORMANCE, 0), 1);
  EXPECT_EQ(pending(), 0);
}

TEST_F(SqlTest, RuntimeLoadsLogsInAndUnloadsTheDriver) {
  Load_Driver("RILLGATE");
  ASSERT_EQ(pending(), 0) << pendingText();
  DRIVER_TABLE_T* table = drvFindByName("RILLGATE");
  ASSERT_NE(table, nullptr);
  // Conformance 1: the runtime uses the driver's own table, no compatibility copy.
  EXPECT_FALSE(compatKnowsDriver("RILLGATE"));
  std::string server = sqliteServer();
  // The table stores its operations under one general type, so each call casts back to the real
  // parameters.
  reinterpret_cast<void (*)(const char*, const char*, const char*)>(table->Login)(server.c_str(), "", "");
  ASSERT_EQ(pending(), 0) << pendingText();
  reinterpret_cast<void (*)(const char*, const char*, const char*)>(table->Login)("DSN=VXFAKE", "", "");
  ASSERT_EQ(pending(), 0) << pendingText();
  // Two logins were made above, one to SQLite and one to the scripted source.
  EXPECT_EQ(table->GetServerName(0, nullptr, 0), 2);
  EXPECT_NE(table->driverData, nullptr);
  Unload_Driver("RILLGATE");
  // Nothing logged out before, so this disconnect comes from the unload itself.
  EXPECT_EQ(fake->count("disconnect"), 1);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(drvFindByName("RILLGATE"), nullptr);
  // Unloading a driver that is already gone is no error.
  Unload_Driver("RILLGATE");
  EXPECT_EQ(pending(), 0);
}
