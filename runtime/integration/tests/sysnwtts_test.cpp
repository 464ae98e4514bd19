/*
 * Checks server-side transactions and the transactional file attribute against a fake
 * calwin32.dll. The fixture loads the fake itself and reads its call counts and file attributes
 * through its exports, while the tests drive the runtime's sysNw functions. The library path has
 * to be set before the load, and the runtime is reset around each test because its connection
 * table outlives a single call. Tests that need the client absent give up the fixture's handle
 * first and load the fake again at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "builtin.h"
#include "mxerror.h"
#include "mxlocale.h"
#include "natfile.h"
#include "platform/module/winmodule.h"
#include "sysnwtts.h"

namespace {
// A table's root name; the tests append .dat, .vld or .k with an index number.
const char TTS_TABLE[] = "\\\\TTS\\VOL\\ORDERS";

// Tests against the stand-in client of lib/testnw, with multi-user
// operation on; the fake's own state is reached through its exports.
class SysNwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("VX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    setenv("VX_LIBRARY_PATH", (std::string(build) + "/lib/testnw").c_str(), 1);
    saved_ = localeFormats;
    localeFormats.rereadRequired = 1;
    sysNwReset();
    fake_ = LoadLibraryA("calwin32.dll");
    ASSERT_NE(fake_, 0u);
    // Clears what an earlier test left in the fake, so that call counts start from zero.
    fn<void (*)()>("fakeNwReset")();
    errClear();
  }
  void TearDown() override {
    sysNwReset();
    FreeLibrary(fake_);
    localeFormats = saved_;
    unsetenv("VX_LIBRARY_PATH");
    errClear();
  }
  template <class F>
  F fn(const char* name) {
    // Nothing checks F against the export, so the caller must give its exact signature.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(fake_, name)));
  }
  // Counts are kept under a label that can include arguments, as in "thresholds255,255".
  int calls(const char* what) {
    return fn<int (*)(const char*)>("fakeNwCalls")(what);
  }
  void addFile(const std::string& path, uint8_t attributes) {
    fn<void (*)(const char*, uint8_t)>("fakeNwAddFile")(path.c_str(), attributes);
  }
  int attributes(const std::string& path) {
    return fn<int (*)(const char*)>("fakeNwAttributes")(path.c_str());
  }

  // An open native table on the data file's path with the given index
  // definition bytes and stored transaction kind.
  struct Table {
    // The record points into this block, so the Table must stay alive while its record is in use.
    std::unique_ptr<DM_FILE_T> cf = std::make_unique<DM_FILE_T>();
    NATIVE_FILE_RECORD_T record{};
  };
  std::unique_ptr<Table> table(const std::string& dataFile, uint8_t kind, std::initializer_list<uint8_t> indexes = {}) {
    auto t = std::make_unique<Table>();
    std::snprintf(t->cf->dataFile.name, sizeof t->cf->dataFile.name, "%s", dataFile.c_str());
    t->cf->header[HDR_TRANSACTION] = kind;
    int i = 0;
    // Only the first byte of each index description is set. The list {0x01, 0x81, 0x00} lands at
    // HDR_INDEXES and then one and two description sizes further on.
    for (uint8_t definition : indexes) t->cf->header[HDR_INDEXES + NAT_INDEX_DESC_SIZE * i++] = definition;
    t->record.cfile = t->cf.get();
    return t;
  }

  LOCALE_FORMATS_T saved_;
  HMODULE fake_ = 0;
};

TEST_F(SysNwTest, SingleUserLoadsNothing) {
  localeFormats.rereadRequired = 0;
  // The fixture's own handle has to go, or the module would still be found below whatever the
  // runtime did.
  FreeLibrary(fake_);
  fake_ = 0;
  EXPECT_EQ(sysNwInit(), 0);
  EXPECT_EQ(sysNwIsTransactional("\\\\TTS\\VOL\\A.DAT"), 0);
  EXPECT_EQ(sysNwSetByName("\\\\TTS\\VOL\\A.DAT", 1), 0);
  EXPECT_EQ(GetModuleHandleA("calwin32.dll"), 0u);
  // Loaded again because TearDown frees this handle.
  fake_ = LoadLibraryA("calwin32.dll");
}

// Multi-user operation stays on here, so the client is wanted but cannot be found. Even a table of
// kind 2 then gets 0 from the begin, with no error raised.
TEST_F(SysNwTest, WithoutTheClientNothingIsAvailable) {
  FreeLibrary(fake_);
  setenv("VX_LIBRARY_PATH", "/nonexistent", 1);
  EXPECT_EQ(sysNwInit(), 0);
  EXPECT_EQ(sysNwFileConnection("\\\\TTS\\VOL\\A.DAT"), 0);
  auto t = table("\\\\TTS\\VOL\\A.DAT", 2);
  EXPECT_EQ(sysNwBeginFile(&t->record), 0);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(GetModuleHandleA("calwin32.dll"), 0u);
  unsetenv("VX_LIBRARY_PATH");
  sysNwReset();
  setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib/testnw").c_str(), 1);
  fake_ = LoadLibraryA("calwin32.dll");
}

TEST_F(SysNwTest, ConnectionsAndServerTransactions) {
  ASSERT_NE(sysNwInit(), 0);
  EXPECT_EQ(calls("init"), 1);
  // Entry 0 is the answer for a local file, so real connections are numbered from 1.
  EXPECT_EQ(sysNwFileConnection("C:\\DATA\\LOCAL.DAT"), 0);
  EXPECT_EQ(sysNwEntryState(0), NW_STATE_UNTRACKED);
  int32_t tracked = sysNwFileConnection("\\\\TTS\\VOL\\A.DAT");
  int32_t plain = sysNwFileConnection("\\\\PLAIN\\VOL\\B.DAT");
  EXPECT_EQ(tracked, 1);
  EXPECT_EQ(plain, 2);
  EXPECT_EQ(sysNwFileConnection("\\\\TTS\\VOL\\OTHER.DAT"), tracked);   // one entry per connection
  EXPECT_EQ(sysNwEntryState(tracked), NW_STATE_TRACKED);
  EXPECT_EQ(sysNwEntryState(plain), NW_STATE_UNTRACKED);
  EXPECT_EQ(calls("flags0"), 1);             // no implicit transactions
  EXPECT_EQ(calls("thresholds255,255"), 1);
  EXPECT_NE(sysNwServerHasTts("\\\\TTS\\VOL\\A.DAT"), 0);
  EXPECT_EQ(sysNwServerHasTts("\\\\PLAIN\\VOL\\B.DAT"), 0);

  auto a = table("\\\\TTS\\VOL\\A.DAT", 2);
  auto b = table("\\\\PLAIN\\VOL\\B.DAT", 2);
  auto local = table("C:\\DATA\\LOCAL.DAT", 2);
  auto ordinary = table("\\\\TTS\\VOL\\C.DAT", 1);
  // A result of 1 does not prove that a transaction began: a table of kind 1 gets it with nwState
  // left at 0. Kind 2 gets 0 on a local path or on a server without tracking.
  EXPECT_EQ(sysNwBeginFile(&ordinary->record), 1);   // not a server-transaction file
  EXPECT_EQ(ordinary->record.nwState, 0u);
  EXPECT_EQ(sysNwBeginFile(&local->record), 0);
  EXPECT_EQ(sysNwBeginFile(&b->record), 0);
  EXPECT_EQ(sysNwEntryState(plain), NW_STATE_UNTRACKED);

  struct Step {
    void (*end)();
    const char* call;
  };
  const Step steps[] = {{sysNwCommit, "end7"}, {sysNwAbort, "abort7"}};
  // The fake's counts run on through both steps, so begin7 reaches 1 and then 2, while end7 and
  // abort7 reach 1 each.
  int begins = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(sysNwBeginFile(&a->record), 1);
    EXPECT_EQ(sysNwBeginFile(&a->record), 1);   // already open: no second begin
    EXPECT_EQ(calls("begin7"), ++begins);
    EXPECT_EQ(sysNwEntryState(tracked), NW_STATE_IN_TRANSACTION);
    s.end();
    EXPECT_EQ(calls(s.call), 1);
    EXPECT_EQ(sysNwEntryState(tracked), NW_STATE_TRACKED);
  }
  sysNwCommit();   // nothing open: nothing ended
  EXPECT_EQ(calls("end7"), 1);

  // Past the table's last entry a connection answers as a local file.
  for (int n = 1; sysNwFileConnection(("\\\\S" + std::to_string(n) + "\\VOL\\F").c_str()) != 0; ++n)
    ASSERT_LT(n, NW_CONNECTIONS_MAX);
  // With entry 0 kept for local files, the last connection that fits has index NW_CONNECTIONS_MAX
  // - 1.
  EXPECT_EQ(sysNwEntryState(NW_CONNECTIONS_MAX - 1), NW_STATE_TRACKED);
  EXPECT_EQ(sysNwFileConnection("\\\\S99\\VOL\\F"), 0);
  EXPECT_FALSE(errState.pending);
}

TEST_F(SysNwTest, TableAttributeByName) {
  std::string root = TTS_TABLE;
  addFile(root + ".dat", 0x01);
  addFile(root + ".vld", 0);
  addFile(root + ".k1", 0);
  // There is no .k2, yet .k3 is still reached: its attribute is cleared in the second pass. As it
  // already has the bit, the first pass writes only .dat, .vld and .k1.
  addFile(root + ".k3", NW_ATTR_TRANSACTIONAL);
  EXPECT_EQ(sysNwIsTransactional((root + ".dat").c_str()), 0);
  EXPECT_NE(sysNwSetTableTransactional(root.c_str(), 1), 0);
  EXPECT_EQ(attributes(root + ".dat"), 0x11);   // other bits kept
  EXPECT_EQ(attributes(root + ".vld"), 0x10);
  EXPECT_EQ(attributes(root + ".k1"), 0x10);
  EXPECT_EQ(attributes(root + ".k3"), 0x10);
  EXPECT_EQ(calls("set"), 3);                   // an unchanged value is not written
  EXPECT_NE(sysNwIsTransactional((root + ".dat").c_str()), 0);
  EXPECT_NE(sysNwSetTableTransactional(root.c_str(), 0), 0);
  EXPECT_EQ(attributes(root + ".dat"), 0x01);
  EXPECT_EQ(attributes(root + ".k3"), 0);
  EXPECT_EQ(sysNwIsTransactional((root + ".dat").c_str()), 0);

  // Without its data file the table refuses and nothing else is set.
  addFile("\\\\TTS\\VOL\\NODAT.vld", 0);
  EXPECT_EQ(sysNwSetTableTransactional("\\\\TTS\\VOL\\NODAT", 1), 0);
  EXPECT_EQ(attributes("\\\\TTS\\VOL\\NODAT.vld"), 0);
  EXPECT_EQ(sysNwSetByName("C:\\LOCAL.DAT", 1), 0);
}

// Here the index definitions in the open table's header decide which key files must exist, whereas
// the call by root name passes over a missing one.
TEST_F(SysNwTest, OpenTableFilesThatCount) {
  std::string root = TTS_TABLE;
  addFile(root + ".dat", 0);
  addFile(root + ".k1", 0);
  // Index 1 counts, index 2 (top bit) does not and is missing, index 3 is not defined.
  auto t = table(root + ".dat", 2, {0x01, 0x81, 0x00});
  EXPECT_NE(sysNwSetFileTransactional(&t->record, 1), 0);
  EXPECT_EQ(attributes(root + ".dat"), 0x10);
  EXPECT_EQ(attributes(root + ".k1"), 0x10);

  auto strict = table(root + ".dat", 2, {0x01, 0x01});   // index 2 counts now, and is missing
  // Failure does not undo earlier work: the data file has already gone from 0x10 to 0 when the
  // missing .k2 makes the result 0.
  EXPECT_EQ(sysNwSetFileTransactional(&strict->record, 0), 0);
  EXPECT_EQ(attributes(root + ".dat"), 0);

  addFile("\\\\PLAIN\\VOL\\P.dat", 0);
  auto plain = table("\\\\PLAIN\\VOL\\P.dat", 2);
  EXPECT_EQ(sysNwSetFileTransactional(&plain->record, 1), 0);   // the server has no tracking
  EXPECT_EQ(attributes("\\\\PLAIN\\VOL\\P.dat"), 0);
}
}  // namespace
