// Whole tables over the real record manager: transactions over several
// connections, table close and the locked-file list, creating files and
// indexes, the three ways of emptying a table, deleting a table's files and
// rows, owner names, the table .int writer, and a second process for locks
// and owner checks.
#include <filesystem>
#include <string>
#include <vector>

#include "btrddfdb.h"
#include "platform/recmgr/recmgr.h"
#include "platform/recmgr/tests/rmpeer.h"
#include "tests/support/testfiles.h"

namespace {
// Fields and indexes count from 1, while engine keys count from 0: IX_ID is key 0 and IX_NAME is
// key 1. Field 2 is the ORDER_DATE column, which has no index of its own.
enum { FILE_NO = 5, F_ID = 1, F_DATE = 2, F_NAME = 3, IX_ID = 1, IX_NAME = 2 };

// A running total, so a test takes it before and after a step and compares the difference. Reading
// it adds nothing to it; otherwise the steps expected to cost 0 calls would show 1.
int32_t engineCalls() { return recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0); }

// The records of an engine file, walked by a client of its own.
int32_t recordsIn(const std::string& file) {
  // The separate client id keeps this walk apart from the table under test, so its own open,
  // position and close leave the table's position block and transaction alone.
  uint8_t block[RM_POSITION_BLOCK] = {}, key[256] = {}, client[RM_CLIENT_ID] = {'T', 'S'};
  // The engine takes the file name of an Open in the key buffer. A path over 255 characters would
  // be cut here.
  std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", file.c_str());
  uint32_t length = 0;
  // No owner name is passed, so a file that demands one for reading gives -1. That is distinct
  // from 0, which means the file opened and is empty.
  if (BTRCALLID(RM_OP_OPEN, block, nullptr, &length, key, 255, 0, client) != 0) return -1;
  // Large enough for the table's 38-byte records many times over. A record that did not fit would
  // return a nonzero status and end the count early.
  std::vector<uint8_t> data(65535);
  int32_t n = 0;
  // Step operations walk the records in physical order and need no key. The counter rises after a
  // successful step, so the call that runs off the end is not counted: two records take three
  // calls and give 2. Any other error also ends the walk, with the count reached so far.
  for (uint16_t op = RM_OP_STEP_FIRST;; op = RM_OP_STEP_NEXT, ++n) {
    // The length is both input and output: the engine overwrites it with the size of the record
    // read, so it has to be set back to the buffer size before the next step.
    length = static_cast<uint32_t>(data.size());
    if (BTRCALLID(op, block, data.data(), &length, key, 255, 0, client) != 0) break;
  }
  BTRCALLID(RM_OP_CLOSE, block, nullptr, &length, nullptr, 0, 0, client);
  return n;
}

// What an open by a second process answers ("status=S"), the process
// left to end by itself.
std::string peerOpen(const std::string& file) {
  // The answer is read first and the process then waited for, so it no longer holds the file when
  // the test goes on to its next engine call.
  Peer peer({file, "open", "0"});
  std::string line = peer.line();
  peer.wait();
  return line;
}

// Progress reports a callback received: "kind:text" lines.
std::string reports;
// Returns 0 on every call. The text collects in a global that no fixture resets, so a test clears
// it before the operation it wants to watch.
int16_t collect(const char* text, int16_t kind) {
  reports += std::to_string(kind) + ":" + text + "\n";
  return 0;
}

class FileOpsTest : public DdfTest {
 protected:
  // Forced statuses live in the record manager and not in the fixture. They are cleared before the
  // base tear-down so that one left unused cannot fail a call made there or in the next test.
  void TearDown() override {
    recmgrTestControl(RM_TEST_CLEAR, 0, 0);
    DdfTest::TearDown();
  }
  // Changes the record buffer only. A save or a find has to follow for the value to reach the
  // engine.
  void setId(int32_t file, int32_t id) {
    NUMBER_T n{};
    ldrLongToNumber(id, &n);
    btrFieldPutBCD(file, F_ID, &n);
  }
  // The field comes back padded with spaces to its full width, so the padding is cut off to let
  // tests compare with plain literals such as "ALPHA".
  std::string name(int32_t file) {
    char text[64] = {};
    btrFieldGetString(file, F_NAME, text, 0, 0);
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Inserts records first..first+count-1 into the open table, all named `name`.
  void fill(int32_t file, int32_t first, int32_t count, const char* text = "SAME") {
    // The buffer is cleared before each record so that the save makes a new one and does not
    // change the record saved just before. fill(5, 1, 3) stores ids 1, 2 and 3.
    for (int32_t i = first; i < first + count; ++i) {
      btrFileClear(file);
      setId(file, i);
      btrFieldPutString(file, F_NAME, text, 0, 0, 0);
      btrRecordSave(file);
      // A failed assertion here leaves only this helper. The calling test runs on, with fewer
      // records than it asked for.
      ASSERT_EQ(pending(), 0) << i << " " << pendingText();
    }
  }
  // Answers the error of this find alone, because earlier errors are cleared first. A test that
  // wants to look at an earlier error must do so before calling this. On 0 the record found is the
  // current one in the buffer.
  uint16_t findId(int32_t file, int32_t id) {
    clearErrors();
    btrFileClear(file);
    setId(file, id);
    btrRecordFind(file, IX_ID, BTR_FIND_EQ);
    return pending();
  }
  // A database-mode database "H/<name>" holding the customer table, opened
  // as `file`.
  BTR_TABLE_T* openInDatabase(const std::string& database, int32_t file) {
    std::string folder = addDatabase("H/" + database);
    folders_.push_back(folder);
    // The steps depend on each other and run left to right: the dictionary, the table's rows in
    // it, then the data file. The first that fails answers null and nothing is opened. The record
    // length of 38 is the 8 bytes before NAME plus its 30 characters.
    if (ddfCreate(folder, BTR_DEFAULT_DDF_OWNER) || ddfAddTable(folder, BTR_DEFAULT_DDF_OWNER, customer_) ||
        rmCreateFile(folder + "/CUSTOMER.BTR", 38, keySegmentsOf(customer_)))
      return nullptr;
    return open("btrv://H/" + database + "?table=CUSTOMER", file);
  }
  // In the order the databases were made, so back() is the folder of the latest one.
  std::vector<std::string> folders_;
};
}  // namespace

// ---- Transactions ------------------------------------------------------------------

TEST_F(FileOpsTest, NestedTransactionsBeginAndEndOncePerConnection) {
  // The configuration is written before the first open of the test, so both tables are opened
  // under it.
  writeConfig("DATABASE_MODE 1\r\nUSE_CACHE 0\r\n");
  BTR_TABLE_T* a = openInDatabase("A", 5);
  ASSERT_NE(a, nullptr) << pendingText();
  BTR_TABLE_T* b = openInDatabase("B", 6);
  ASSERT_NE(b, nullptr) << pendingText();
  // The call counts below rest on this: had both tables shared a connection, the outer start and
  // commit would cost one engine call each instead of two.
  ASSERT_NE(a->connection, b->connection);
  struct STEP_T {
    const char* name;
    void (*run)();
    // Expected difference in the call counter for this step, and below it the configuration's
    // depth once the step is done.
    int32_t engineCalls;
    int32_t depth;
  };
  // Depth counts levels per connection. With two connections the outer start makes 2 and the inner
  // one 4; the inner commit goes back to 2 and the outer one to 0. The engine is called only where
  // the depth leaves or reaches 0, once per connection.
  const STEP_T steps[] = {
      {"outer start", [] { btrTransactionStart(); }, 2, 2},
      {"inner start", [] { btrTransactionStart(); }, 0, 4},
      {"inner commit", [] { btrTransactionCommit(); }, 0, 2},
      {"outer commit", [] { btrTransactionCommit(); }, 2, 0},
  };
  for (const STEP_T& s : steps) {
    SCOPED_TRACE(s.name);
    int32_t before = engineCalls();
    s.run();
    EXPECT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(engineCalls() - before, s.engineCalls);
    EXPECT_EQ(config()->transactionDepth, s.depth);
  }
  // The outer commit marks both tables as committed and takes the transaction flag away again.
  EXPECT_TRUE(a->committed);
  EXPECT_TRUE(b->committed);
  EXPECT_FALSE(a->inTransaction);
}

TEST_F(FileOpsTest, AnAbortPutsBackBothConnectionsTablesAndTypeNoneCallsNoEngine) {
  writeConfig("DATABASE_MODE 1\r\nUSE_CACHE 0\r\n");
  ASSERT_NE(openInDatabase("A", 5), nullptr) << pendingText();
  ASSERT_NE(openInDatabase("B", 6), nullptr) << pendingText();
  // Saved before any transaction starts, so an abort has stored values to go back to.
  fill(5, 1, 1, "ALPHA");
  fill(6, 1, 1, "BETA");
  // Under NONE the start and the abort make no engine call of their own:
  // the abort's calls are the two tables' repositions.
  struct CASE_T {
    int32_t type;
    int32_t startCalls, abortCalls;
  };
  // The concurrent type costs one begin per connection (2), then one abort per connection and one
  // reposition per table (2 + 2 = 4). NONE leaves just the repositions: 0 and 2.
  for (const CASE_T& c : {CASE_T{BTR_TXN_CONCURRENT, 2, 4}, CASE_T{BTR_TXN_NONE, 0, 2}}) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(mxbtrTransactionTypeSet(c.type), 0);
    // Each table needs a current record, since that is what the abort reads again. The round
    // before may also have left other states behind, and these finds set them back.
    ASSERT_EQ(findId(5, 1), 0) << pendingText();
    ASSERT_EQ(findId(6, 1), 0) << pendingText();
    int32_t before = engineCalls();
    btrTransactionStart();
    EXPECT_EQ(engineCalls() - before, c.startCalls);
    // The changes stay in the buffers and are not saved. That is why even NONE, which has no
    // engine transaction to undo, gives the old names back: the reposition reads the stored record
    // over the changed buffer.
    btrFieldPutString(5, F_NAME, "CHANGED", 0, 0, 0);
    btrFieldPutString(6, F_NAME, "CHANGED", 0, 0, 0);
    // Makes sure the flag was set at all, so that finding it clear after the abort proves
    // something.
    EXPECT_TRUE(mxbtrTableOf(5)->changed);
    before = engineCalls();
    btrTransactionAbort();
    EXPECT_EQ(engineCalls() - before, c.abortCalls);
    EXPECT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(name(5), "ALPHA");
    EXPECT_EQ(name(6), "BETA");
    for (int32_t file : {5, 6}) {
      BTR_TABLE_T* t = mxbtrTableOf(file);
      EXPECT_FALSE(t->changed);
      EXPECT_FALSE(t->inTransaction);
      EXPECT_FALSE(t->committed);
      // The abort leaves a current record in each table, so a program can go on editing without
      // another find.
      EXPECT_TRUE(t->active);
    }
  }
}

TEST_F(FileOpsTest, ARecordFoundInsideATransactionIsHeldAgainstAnotherProcess) {
  ASSERT_NE(open("CUSTOMER", FILE_NO), nullptr) << pendingText();
  fill(FILE_NO, 1, 3);
  ASSERT_EQ(mxbtrTransactionTypeSet(BTR_TXN_CONCURRENT), 0);
  btrTransactionStart();
  // The find comes after the start on purpose: it is a read inside the transaction that takes the
  // lock, and a record found earlier would not show this.
  ASSERT_EQ(findId(FILE_NO, 2), 0) << pendingText();
  {
    // The block ends the first peer before the commit, so the second one below starts afresh.
    // Status 84 is the engine's answer for a record held by someone else.
    Peer peer({path("CUSTOMER.BTR"), "lock", "2"});
    EXPECT_EQ(peer.line(), "locked=84\n");
  }
  // The commit releases the lock, and the same request from a new process then succeeds.
  EXPECT_EQ(btrTransactionCommit(), 0) << pendingText();
  Peer peer({path("CUSTOMER.BTR"), "lock", "2"});
  EXPECT_EQ(peer.line(), "locked=0\n");
}

// ---- Close and file locks ------------------------------------------------------------

TEST_F(FileOpsTest, CloseModesAndTheLockedFileList) {
  ASSERT_NE(open("CUSTOMER", FILE_NO), nullptr) << pendingText();
  // Mode 1 leaves the table registered and counted as open.
  EXPECT_EQ(btrFileClose(FILE_NO, 1), 0);
  ASSERT_NE(mxbtrTableOf(FILE_NO), nullptr);
  EXPECT_EQ(config()->openTables, 1);
  // Locking twice lists the file once, so a single unlock is enough to take it off. Unlocking a
  // number that is not in the list changes nothing and raises no count below zero.
  btrFileLock(FILE_NO);
  btrFileLock(FILE_NO);
  btrFileUnlock(99);
  ASSERT_EQ(config()->lockedCount, 1);
  EXPECT_EQ(config()->lockedFiles[0], FILE_NO);
  btrFileUnlock(FILE_NO);
  EXPECT_EQ(config()->lockedCount, 0);
  // Mode 0 closes the engine file and unregisters the table; the last
  // table's close logs the connection out.
  int32_t handles = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0);
  EXPECT_EQ(btrFileClose(FILE_NO, 0), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(mxbtrTableOf(FILE_NO), nullptr);
  EXPECT_EQ(ldrGetFileRecord(FILE_NO), nullptr);
  EXPECT_EQ(config()->openTables, 0);
  EXPECT_EQ(config()->firstConnection, nullptr);
  // Compared with "less than" because the test depends on the engine file having been let go, not
  // on how many handles the table used.
  EXPECT_LT(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), handles);
  // A second close reports the missing table and does not touch freed state.
  EXPECT_EQ(btrFileClose(FILE_NO, 0), BTRERR_FILE_NOT_OPEN);
}

// A table opened later under the number is not taken for a locked one.
TEST_F(FileOpsTest, AClosedTableLeavesTheLockedFileList) {
  ASSERT_NE(open("CUSTOMER", FILE_NO), nullptr) << pendingText();
  // The lock is left in place on purpose: the close itself has to take the number off the list.
  btrFileLock(FILE_NO);
  ASSERT_EQ(config()->lockedCount, 1);
  EXPECT_EQ(btrFileClose(FILE_NO, 0), 0) << pendingText();
  EXPECT_EQ(config()->lockedCount, 0);
}

// ---- Creating files and indexes --------------------------------------------------------

TEST_F(FileOpsTest, CreateRefusesAnExistingFileAndOverwritesOnRequest) {
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  fill(FILE_NO, 1, 2);
  // Without the overwrite flag an existing file stops the creation before anything is written, so
  // the two records are still there afterwards.
  EXPECT_EQ(mxbtrFileCreate(t, BTR_CREATE_INDEXES, nullptr), BTRERR_FILE_EXISTS);
  EXPECT_EQ(pendingText(), found("CUSTOMER.BTR"));
  EXPECT_EQ(recordsIn(path("CUSTOMER.BTR")), 2);
  clearErrors();
  // A file under another name, with the indexes: the engine keeps the keys.
  reports.clear();
  // The path given here is used instead of the table's own, so CUSTOMER.BTR stays open and
  // untouched while its definition serves for the second file.
  ASSERT_EQ(mxbtrFileCreateAt(t, BTR_CREATE_INDEXES, collect, path("OTHER.BTR").c_str()), 0) << pendingText();
  EXPECT_EQ(reports, "0:Creating table\n");
  uint8_t block[RM_POSITION_BLOCK] = {}, key[256] = {};
  std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", path("OTHER.BTR").c_str());
  uint32_t length = 0;
  ASSERT_EQ(BTRCALLID(RM_OP_OPEN, block, nullptr, &length, key, 255, 0, nullptr), 0);
  std::vector<uint8_t> stat(1920);
  length = static_cast<uint32_t>(stat.size());
  ASSERT_EQ(BTRCALLID(RM_OP_STAT, block, stat.data(), &length, key, 255, -1, nullptr), 0);
  BTRCALLID(RM_OP_CLOSE, block, nullptr, &length, nullptr, 0, 0, nullptr);
  // The Stat answer is 16 bytes about the file followed by 16 for each key, so key 0 starts at 16
  // and key 1 at 32. Within a key the position is at +0, the flags at +4 and the key number at
  // +14, which gives 32, 36 and 46 for key 1. Words have the low byte first.
  EXPECT_EQ(stat[0] | stat[1] << 8, 38);
  ASSERT_EQ(stat[4], 2);  // two keys
  // Key 1 (NAME) allows duplicates and sits at offset 8 + 1.
  EXPECT_EQ(stat[32] | stat[33] << 8, 9);
  // Masked because other flag bits may be set beside the one tested.
  EXPECT_EQ((stat[36] | stat[37] << 8) & BTR_KEY_DUPLICATES, BTR_KEY_DUPLICATES);
  EXPECT_EQ(stat[46], 1);
  // Inside a transaction nothing is created.
  Set_Attribute(0, 0, 0, MX_TRAN_COUNT, 1);
  // The overwrite flag does not get past the transaction check, and the records prove that the
  // file was not replaced first. The count goes back to 0 so the tear-down does not run as if
  // inside a transaction.
  if (Get_Attribute(0, 0, 0, MX_TRAN_COUNT) == 1) {
    EXPECT_EQ(mxbtrFileCreate(t, BTR_CREATE_OVERWRITE | BTR_CREATE_INDEXES, nullptr), BTRERR_IN_TRANSACTION);
    EXPECT_EQ(recordsIn(path("CUSTOMER.BTR")), 2);
    Set_Attribute(0, 0, 0, MX_TRAN_COUNT, 0);
  }
}

TEST_F(FileOpsTest, CreateSendsTheConfiguredCollatingTableForStringKeys) {
  // A collating table is a signature byte 0xAC, a name of 8 characters and 256 weights, one for
  // each character code. The weights start at offset 9.
  std::string acs(BTR_ACS_SIZE, '\0');
  acs[0] = static_cast<char>(0xAC);
  // The space pads the name to exactly 8 characters. A shorter text would move everything behind
  // it and change the size of the string.
  acs.replace(1, 8, "REVERSE ");
  // Weight 255 - i turns the order round: 'A' (65) weighs 190 and 'B' (66) weighs 189, so B sorts
  // before A.
  for (int i = 0; i < 256; ++i) acs[9 + i] = static_cast<char>(255 - i);
  writeFile("REVERSE.ALT", acs);
  writeConfig("ACS REVERSE.ALT\r\n");
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  ASSERT_EQ(mxbtrFileCreateAt(t, BTR_CREATE_INDEXES, nullptr, path("OTHER.BTR").c_str()), 0) << pendingText();
  uint8_t block[RM_POSITION_BLOCK] = {}, key[256] = {};
  std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", path("OTHER.BTR").c_str());
  uint32_t length = 0;
  ASSERT_EQ(BTRCALLID(RM_OP_OPEN, block, nullptr, &length, key, 255, 0, nullptr), 0);
  std::vector<uint8_t> stat(1920);
  length = static_cast<uint32_t>(stat.size());
  ASSERT_EQ(BTRCALLID(RM_OP_STAT, block, stat.data(), &length, key, 255, -1, nullptr), 0);
  BTRCALLID(RM_OP_CLOSE, block, nullptr, &length, nullptr, 0, 0, nullptr);
  // The integer key has no table, the string key the configured one.
  ASSERT_EQ(length, 16u + 2 * 16u + BTR_ACS_SIZE);
  EXPECT_EQ((stat[20] | stat[21] << 8) & BTR_KEY_ALTERNATE, 0);
  EXPECT_EQ((stat[36] | stat[37] << 8) & BTR_KEY_ALTERNATE, BTR_KEY_ALTERNATE);
  // The last byte of a key's 16 is the number of its collating table, counted from 0, so the
  // string key points at the first and only one.
  EXPECT_EQ(stat[47], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stat.data()) + 48, BTR_ACS_SIZE), acs);
  // The creation also sets the flag in the definition in memory, so that it agrees with the file
  // just made.
  EXPECT_EQ(t->def.indexes[IX_NAME].segments[1].keyFlags & BTR_KEY_ALTERNATE, BTR_KEY_ALTERNATE);
}

TEST_F(FileOpsTest, EmptyingKeepsTheCollatingTableOfTheFile) {
  std::string acs(BTR_ACS_SIZE, '\0');
  acs[0] = static_cast<char>(0xAC);
  acs.replace(1, 8, "REVERSE ");
  for (int i = 0; i < 256; ++i) acs[9 + i] = static_cast<char>(255 - i);
  writeFile("REVERSE.ALT", acs);
  writeConfig("ACS REVERSE.ALT\r\nUSE_CACHE 0\r\n");
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  // Re-creating under the configured table is what puts it into the file. The next part of the
  // test needs a file that carries it.
  ASSERT_EQ(mxbtrZeroFileRecreate(t), 0) << pendingText();
  ASSERT_EQ(btrFileClose(FILE_NO, 0), 0) << pendingText();
  // The configuration in memory goes with this, so the next open reads the new text, which has no
  // ACS line.
  btrDeinitialize();
  // Without ACS configured the file's own table is kept by the next emptying.
  writeConfig("USE_CACHE 0\r\n");
  t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  // Comes from the file now, as the configuration names no table.
  ASSERT_EQ(t->def.acsCount, 1);
  ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
  // Reads the Stat answer again, so that the check sees the emptied file and not what was loaded
  // at the open.
  ASSERT_EQ(mxbtrFileReadInfo(t), 0) << pendingText();
  ASSERT_EQ(t->statLength, 16 + 2 * 16 + BTR_ACS_SIZE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t->stat) + 48, BTR_ACS_SIZE), acs);
}

TEST_F(FileOpsTest, AnIndexOverDuplicateKeysIsRefusedAndDropThenCreateWorks) {
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  // Two records with the same name, which a unique key on NAME cannot take.
  fill(FILE_NO, 1, 2, "TWIN");
  // A unique index on NAME beside the file's two keys.
  ASSERT_EQ(mxbtrIndexAppend(t), 0);
  // Indexes count from 1, so the new count is also the number of the appended index: 3 here, which
  // becomes engine key 2.
  const int32_t added = t->def.indexCount;
  ASSERT_EQ(mxbtrSegmentAdd(t, added, 1), 0);
  t->def.indexes[added].segments[1].field = F_NAME;
  t->def.indexes[added].duplicates = 0;
  reports.clear();
  EXPECT_EQ(mxbtrIndexCreate(t, added, collect), BTRERR_INDEX_CREATE);
  const std::string refused = "Cannot create index " + std::to_string(added) + ": Duplicates.";
  EXPECT_EQ(pendingText(), refused);
  // Kind 0 is a step being started and kind 9 the error text, so the callback hears of the failure
  // as well as the caller.
  EXPECT_EQ(reports, "0:Creating index " + std::to_string(added) + "\n9:" + refused + "\n");
  // The index stays in the definition after the refusal but is not marked as existing, so it can
  // be changed and tried again.
  EXPECT_FALSE(t->def.indexes[added].exists);
  clearErrors();
  t->def.indexes[added].duplicates = 1;
  // The second round shows that the drop frees the key number: the same index is created again and
  // gets the same key.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(mxbtrIndexCreate(t, added, nullptr), 0) << pendingText();
    EXPECT_TRUE(t->def.indexes[added].exists);
    EXPECT_EQ(t->def.indexes[added].keyNumber, added - 1);
    // The new key finds the records.
    btrFileClear(FILE_NO);
    btrFieldPutString(FILE_NO, F_NAME, "TWIN", 0, 0, 0);
    btrRecordFind(FILE_NO, added, BTR_FIND_GE);
    EXPECT_EQ(pending(), 0) << pendingText();
    ASSERT_EQ(mxbtrIndexDrop(t, added, nullptr), 0) << pendingText();
    EXPECT_FALSE(t->def.indexes[added].exists);
  }
  // A key the file was created with stays.
  EXPECT_EQ(mxbtrIndexDrop(t, IX_NAME, nullptr), BTR_STATUS_BASE + int32_t{BST_BAD_KEY});
}

// ---- Emptying ----------------------------------------------------------------------

namespace {
class ZeroFileTest : public FileOpsTest {
 protected:
  // The table holds records 1..4 (file mode, or database mode in the
  // database "H/Z"); answered is its data file.
  std::string prepare(const std::string& config, bool database) {
    writeConfig(config);
    BTR_TABLE_T* t = database ? openInDatabase("Z", FILE_NO) : open("CUSTOMER", FILE_NO);
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded here and an empty path returned.
    EXPECT_NE(t, nullptr) << pendingText();
    if (!t) return "";
    fill(FILE_NO, 1, 4);
    return (database ? folders_.back() : dir_) + "/CUSTOMER.BTR";
  }
  // The table is open under its number, empty, and takes a new record.
  void expectEmptyAndOpen(const std::string& file) {
    EXPECT_EQ(pending(), 0) << pendingText();
    ASSERT_NE(mxbtrTableOf(FILE_NO), nullptr);
    EXPECT_EQ(recordsIn(file), 0);
    // Record 2 was one of the four, so finding it would mean that the index still holds old
    // entries. Counting the records alone would not show that.
    EXPECT_EQ(findId(FILE_NO, 2), BTRERR_RECORD_NOT_FOUND);
    clearErrors();
    // Id 7 lies outside 1..4, so the record found next can only be the new one.
    fill(FILE_NO, 7, 1);
    EXPECT_EQ(findId(FILE_NO, 7), 0) << pendingText();
    EXPECT_EQ(recordsIn(file), 1);
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
      const std::string name = entry.path().filename().string();
      // Searching backwards from position 0 matches only at the start, so this tests for a prefix.
      // These prefixes belong to the temporary names used while the files are exchanged.
      EXPECT_NE(name.rfind("BNEW", 0), 0u) << name;
      EXPECT_NE(name.rfind("BOLD", 0), 0u) << name;
    }
  }
  // Refuses the re-creation (the next Create) and, in database mode, the
  // rename of the table's file (the third Create: after the new file's).
  void refuseRecreateAndRename() {
    recmgrTestControl(RM_TEST_FORCE_STATUS_LATER, BOP_CREATE, BST_INCOMPATIBLE_OPEN);
    // The multiple of 256 is the number of calls let through first: 256 * 2 passes two Creates and
    // refuses the third.
    recmgrTestControl(RM_TEST_FORCE_STATUS_LATER, BOP_CREATE + 256 * 2, BST_INCOMPATIBLE_OPEN);
  }
};
}  // namespace

TEST_F(ZeroFileTest, FallbackRecreatesTheFile) {
  // No method is configured, so the emptying may go from one way to the next: re-creation, then
  // renaming, then deleting the records.
  std::string file = prepare("", false);
  ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
  expectEmptyAndOpen(file);
}

TEST_F(ZeroFileTest, FallbackRenamesWhenTheRecreationIsRefused) {
  std::string file = prepare("", false);
  // Only the next Create is refused. The one that makes the new file for the rename goes through,
  // so the second way succeeds.
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_CREATE, BST_INCOMPATIBLE_OPEN);
  ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
  expectEmptyAndOpen(file);
}

TEST_F(ZeroFileTest, FallbackDeletesRecordByRecordWhenRecreationAndRenameAreRefused) {
  std::string file = prepare("DATABASE_MODE 1\r\nUSE_CACHE 0\r\nRENAME_RETRY_COUNT 1\r\n", true);
  refuseRecreateAndRename();
  // Both failed attempts close and open files on the way. An equal count afterwards shows that
  // each handle was given back and the table is open again.
  int32_t handles = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0);
  ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), handles);
  expectEmptyAndOpen(file);
}

TEST_F(ZeroFileTest, CreateStopsWithTheErrorAndKeepsTheRecords) {
  // CREATE allows the re-creation and the rename but not the record loop, so with both refused the
  // call fails where the test above went on to delete.
  std::string file = prepare("DATABASE_MODE 1\r\nUSE_CACHE 0\r\nRENAME_RETRY_COUNT 1\r\nZEROFILE_METHOD CREATE\r\n", true);
  refuseRecreateAndRename();
  EXPECT_EQ(btrFileDeleteAllRecords(FILE_NO), BTRERR_CANNOT_RENAME);
  ASSERT_NE(mxbtrTableOf(FILE_NO), nullptr);
  // The failed exchange has put the old file back in place with its four records, and the table is
  // still usable under its number.
  EXPECT_EQ(recordsIn(file), 4);
  EXPECT_EQ(findId(FILE_NO, 2), 0) << pendingText();
}

TEST_F(ZeroFileTest, DeleteGoesStraightToTheRecordLoop) {
  std::string file = prepare("ZEROFILE_METHOD DELETE\r\n", false);
  // A forced Create status that the emptying never meets stays for the next Create.
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_CREATE, BST_INCOMPATIBLE_OPEN);
  ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
  // Uses up the forced status, and in doing so proves that the emptying made no Create. Had it
  // made one, the status would be gone and this file would be created.
  EXPECT_EQ(createFile(path("PROBE.BTR")), BST_INCOMPATIBLE_OPEN);
  expectEmptyAndOpen(file);
}

TEST_F(ZeroFileTest, AFailedRecordLoopBringsTheDeletedRecordsBack) {
  std::string file = prepare("ZEROFILE_METHOD DELETE\r\n", false);
  // Two deletes succeed and the third meets a locked record. Four records afterwards mean that the
  // first two deletes were undone, so the loop empties the table completely or leaves it whole.
  recmgrTestControl(RM_TEST_FORCE_STATUS_LATER, BOP_DELETE + 256 * 2, BST_RECORD_LOCKED);
  EXPECT_EQ(btrFileDeleteAllRecords(FILE_NO), BTR_STATUS_BASE + int32_t{BST_RECORD_LOCKED});
  EXPECT_EQ(pendingText(), "FileDeleteAllRecords (CUSTOMER)");
  ASSERT_NE(mxbtrTableOf(FILE_NO), nullptr);
  EXPECT_EQ(recordsIn(file), 4);
  EXPECT_EQ(findId(FILE_NO, 1), 0) << pendingText();
}

TEST_F(ZeroFileTest, EmptyingKeepsTheOwnerName) {
  std::string file = prepare("", false);
  ASSERT_EQ(mxbtrFileOwnerSet(FILE_NO, "guard1", 0), 0) << pendingText();
  ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
  // Status 51 is the engine's refusal for a missing or wrong owner name, so the file that took the
  // old one's place asks for it too.
  EXPECT_EQ(peerOpen(file), "status=51\n");
  EXPECT_EQ(findId(FILE_NO, 2), BTRERR_RECORD_NOT_FOUND);
}

TEST_F(ZeroFileTest, TheRecordLoopEmptiesRecordsLongerThanTheBuffer) {
  std::string file = prepare("ZEROFILE_METHOD DELETE\r\n", false);
  // As when the variable part of a stored record is longer than the buffer.
  BTR_TABLE_DEF_T& d = mxbtrTableOf(FILE_NO)->def;
  const int32_t length = d.bufferLength;
  // Shorter than the 38 bytes stored, so reading a record in the loop cannot return it whole. The
  // loop has to accept that, since it needs only the position to delete.
  d.bufferLength = 20;
  ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
  // Set back before the check, which saves and finds a record through the same buffer.
  d.bufferLength = length;
  expectEmptyAndOpen(file);
}

// A file without an owner name admits the first configured name; neither
// the re-created nor the renamed file is given it.
TEST_F(ZeroFileTest, EmptyingGivesNoOwnerNameToAFileThatHadNone) {
  // The second round starts from the file the first one emptied, so ids 1 to 4 can be saved again
  // without meeting duplicates.
  for (bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed" : "re-created");
    std::string file = prepare("OWNER listed1\r\n", false);
    // The table remembers the configured name although the file has none. The name in memory
    // therefore does not tell whether the file is owned, and the emptying must not go by it.
    ASSERT_STREQ(mxbtrTableOf(FILE_NO)->owner, "listed1");
    if (renamed) recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_CREATE, BST_INCOMPATIBLE_OPEN);
    ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
    // The peer gives no name, so status 0 shows that the file is still without an owner.
    EXPECT_EQ(peerOpen(file), "status=0\n");
    EXPECT_EQ(findId(FILE_NO, 2), BTRERR_RECORD_NOT_FOUND);
    btrFileClose(FILE_NO, 0);
    clearErrors();
  }
}

// The new file takes the old one's owner mode: one that lets an open
// without the name read still does.
TEST_F(ZeroFileTest, EmptyingKeepsTheOwnerMode) {
  for (bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed" : "re-created");
    std::string file = prepare("", false);
    // Mode 1 asks for the name to write but not to read, while mode 0 asks for it in both cases.
    ASSERT_EQ(mxbtrFileOwnerSet(FILE_NO, "guard1", 1), 0) << pendingText();
    if (renamed) recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_CREATE, BST_INCOMPATIBLE_OPEN);
    ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
    EXPECT_EQ(peerOpen(file), "status=0\n");
    EXPECT_EQ(recordsIn(file), 0);
    // The name is removed so that the next round, which opens without one, is able to save its
    // records.
    ASSERT_EQ(mxbtrFileOwnerSet(FILE_NO, "", 0), 0) << pendingText();
    btrFileClose(FILE_NO, 0);
    clearErrors();
  }
}

TEST_F(ZeroFileTest, AnOwnerModeTheEngineDoesNotTellIsTheStrictest) {
  std::string file = prepare("", false);
  ASSERT_EQ(mxbtrFileOwnerSet(FILE_NO, "guard1", 1), 0) << pendingText();
  // The emptying asks for the owner mode with this operation. When it fails the mode is unknown,
  // and the call still succeeds but gives the new file the mode that refuses most.
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_STAT_EXTENDED, 2);
  ASSERT_EQ(btrFileDeleteAllRecords(FILE_NO), 0) << pendingText();
  EXPECT_EQ(pending(), 0) << pendingText();
  // Under the original mode 1 this open would have answered 0.
  EXPECT_EQ(peerOpen(file), "status=51\n");
  EXPECT_EQ(findId(FILE_NO, 2), BTRERR_RECORD_NOT_FOUND);
}

// An open without the owner name that may only read does not empty the
// file by putting an empty one without the owner name in its place.
TEST_F(ZeroFileTest, AReadOnlyOpenDoesNotEmptyTheFile) {
  std::string file = prepare("", false);
  ASSERT_EQ(mxbtrFileOwnerSet(FILE_NO, "guard1", 1), 0) << pendingText();
  // The table has to be opened again without the name. The handle that set the owner would still
  // be allowed to write.
  btrFileClose(FILE_NO, 0);
  ASSERT_NE(open("CUSTOMER", FILE_NO), nullptr) << pendingText();
  ASSERT_STREQ(mxbtrTableOf(FILE_NO)->owner, "");
  // Any error will do. What counts is that the records are kept and the table is open for reading
  // afterwards.
  EXPECT_NE(btrFileDeleteAllRecords(FILE_NO), 0);
  ASSERT_NE(mxbtrTableOf(FILE_NO), nullptr);
  EXPECT_EQ(recordsIn(file), 4);
  clearErrors();
  EXPECT_EQ(findId(FILE_NO, 2), 0) << pendingText();
}

// ---- Owner names --------------------------------------------------------------------

TEST_F(FileOpsTest, OwnerNamesAreSetCheckedAndCleared) {
  ASSERT_NE(open("CUSTOMER", FILE_NO), nullptr) << pendingText();
  struct CASE_T {
    const char* owner;
    int32_t mode;
    uint16_t error;
  };
  // A name has at most 8 characters and "ninechars" has 9. The second name is good, but its mode
  // lies above the highest one, 3.
  const CASE_T refused[] = {{"ninechars", 0, BTRERR_OWNER_TOO_LONG}, {"guard1", 4, BTRERR_OWNER_MODE}};
  for (const CASE_T& c : refused) {
    SCOPED_TRACE(c.owner);
    EXPECT_EQ(mxbtrFileOwnerSet(FILE_NO, c.owner, c.mode), c.error);
    EXPECT_EQ(pendingText(), "SetOwner");
    clearErrors();
    // The refusal comes before the engine is called, so the file still opens without a name.
    EXPECT_EQ(peerOpen(path("CUSTOMER.BTR")), "status=0\n");
  }
  EXPECT_EQ(mxbtrFileOwnerSet(77, "guard1", 0), BTRERR_FILE_NOT_OPEN);
  clearErrors();
  ASSERT_EQ(mxbtrFileOwnerSet(FILE_NO, "guard1", 0), 0) << pendingText();
  // The table keeps the name because later opens of the same file, such as those during an
  // emptying, have to give it.
  EXPECT_STREQ(mxbtrTableOf(FILE_NO)->owner, "guard1");
  EXPECT_EQ(peerOpen(path("CUSTOMER.BTR")), "status=51\n");
  // An empty name removes the owner instead of setting one.
  ASSERT_EQ(mxbtrFileOwnerSet(FILE_NO, "", 0), 0) << pendingText();
  EXPECT_EQ(peerOpen(path("CUSTOMER.BTR")), "status=0\n");
}

// ---- Deleting -------------------------------------------------------------------------

TEST_F(FileOpsTest, DeleteRemovesTheRowsAndEveryFileOfTheTable) {
  writeFile("CUSTOMER.INT", "DRIVER_NAME TARNGATE\r\n");
  writeFile("CUSTOMER.FD", "fields");
  writeFile("CUSTOMER.^01", "extension");
  // One letter longer than the table's name. A search that matched on the beginning alone would
  // delete this file as well.
  writeFile("CUSTOMERS.^01", "another table's");
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  // The delete finds the .int file through this path, so it must have been set at the open.
  ASSERT_NE(t->intPath, nullptr);
  EXPECT_NE(fileRows().find("CUSTOMER"), std::string::npos);
  EXPECT_EQ(btrFileDelete(FILE_NO), 0) << pendingText();
  EXPECT_EQ(mxbtrTableOf(FILE_NO), nullptr);
  EXPECT_EQ(fileRows(), "");
  for (const char* gone : {"CUSTOMER.BTR", "CUSTOMER.INT", "CUSTOMER.FD", "CUSTOMER.^01"})
    EXPECT_FALSE(std::filesystem::exists(path(gone))) << gone;
  EXPECT_TRUE(std::filesystem::exists(path("CUSTOMERS.^01")));
  EXPECT_EQ(btrFileDelete(FILE_NO), BTRERR_FILE_NOT_OPEN);
}

TEST_F(FileOpsTest, ARefusedDeleteKeepsTheDefinitionAndClosesTheTable) {
  ASSERT_NE(open("CUSTOMER", FILE_NO), nullptr) << pendingText();
  // The close comes before any deletion. When it fails the delete stops there, so the rows and the
  // data file stay, though the number is given up.
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_CLOSE, 2);
  EXPECT_EQ(btrFileDelete(FILE_NO), BTRERR_CANT_CLOSE);
  EXPECT_EQ(pendingText(), "BTR:2");
  EXPECT_EQ(mxbtrTableOf(FILE_NO), nullptr);
  EXPECT_NE(fileRows().find("CUSTOMER"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(path("CUSTOMER.BTR")));
}

TEST_F(FileOpsTest, ADataPathWithWildcardsIsNotDeleted) {
  writeFile("CUSTOMER.^01", "extension");
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  // A search for the extension files of this name would match others.
  ASSERT_TRUE(mxbtrStrReplace(&t->path, path("CUST*.BTR").c_str()));
  EXPECT_EQ(btrFileDelete(FILE_NO), BTRERR_CANNOT_DELETE);
  EXPECT_EQ(mxbtrTableOf(FILE_NO), nullptr);
  EXPECT_TRUE(std::filesystem::exists(path("CUSTOMER.BTR")));
  EXPECT_TRUE(std::filesystem::exists(path("CUSTOMER.^01")));
  EXPECT_NE(fileRows().find("CUSTOMER"), std::string::npos);
}

TEST_F(FileOpsTest, DeleteInDatabaseModeGoesByTheAddress) {
  writeConfig("DATABASE_MODE 1\r\nUSE_CACHE 0\r\n");
  ASSERT_NE(openInDatabase("D", FILE_NO), nullptr) << pendingText();
  // Guards the check after the delete, which would also hold if the file had never been there.
  ASSERT_TRUE(std::filesystem::exists(folders_.back() + "/CUSTOMER.BTR"));
  EXPECT_EQ(btrFileDelete(FILE_NO), 0) << pendingText();
  EXPECT_FALSE(std::filesystem::exists(folders_.back() + "/CUSTOMER.BTR"));
  EXPECT_EQ(mxbtrTableOf(FILE_NO), nullptr);
}

// ---- Physical names ------------------------------------------------------------------

TEST_F(FileOpsTest, PhysicalNameOfARestructureCopy) {
  struct CASE_T {
    const char* given;
    const char* table;
    const char* location;
    const char* path;
  };
  // The driver prefix is cut off, an .INT name stands for the data file and becomes .BTR, and
  // another extension such as .DAT is kept. The location is the path without its folder.
  const CASE_T cases[] = {
      {"TARNGATE:ORDERS", "ORDERS", "ORDERS.BTR", "ORDERS.BTR"},
      {"/data/ORDERS.INT", "ORDERS", "ORDERS.BTR", "/data/ORDERS.BTR"},
      {"/data/ORDERS.DAT", "ORDERS", "ORDERS.DAT", "/data/ORDERS.DAT"},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.given);
    // Zeroed so that the string pointers are null before the call sets them. The copy is not
    // registered anywhere, so the test frees the strings itself.
    BTR_TABLE_T copy{};
    ASSERT_EQ(mxbtrPhysicalNameSet(&copy, c.given), 0);
    EXPECT_STREQ(copy.def.name, c.table);
    EXPECT_STREQ(copy.dataFile, c.location);
    EXPECT_STREQ(copy.path, c.path);
    mxbtrFree(&copy.def.name);
    mxbtrFree(&copy.dataFile);
    mxbtrFree(&copy.path);
  }
}

// ---- The table .int writer ---------------------------------------------------------------

TEST_F(FileOpsTest, IntWriterLinesAndTheirEdgeCases) {
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  const std::string comment = "\r\n; Data after this point is read after the DDF's have been read\r\n\r\n";
  struct CASE_T {
    const char* name;
    void (*edit)(BTR_TABLE_T*);
    std::string expected;
  };
  // The cases build on each other, as the edits are made to the same table and not undone: the
  // third still has the name, owner, relation and system file of the second.
  const CASE_T cases[] = {
      {"the dictionary name is the file's", [](BTR_TABLE_T*) {},
       "DRIVER_NAME TARNGATE\r\n" + comment + "\r\n; ID\r\nFIELD_NUMBER 1\r\nFIELD_INDEX 1\r\n\r\n; NAME\r\n"
       "FIELD_NUMBER 3\r\nFIELD_INDEX 2\r\n\r\n"},
      {"another name, owner, RECNUM support, system file, relation, text",
       [](BTR_TABLE_T* t) {
         mxbtrStrReplace(&t->def.name, "Clients");
         mxbtrStrReplace(&t->owner, "guard1");
         t->recnumSupport = 1;
         t->systemFile = 1;
         // Without a main index the ID field has nothing to say that differs from the dictionary,
         // so its whole section is left out.
         t->def.fields[F_ID].mainIndex = 0;
         t->def.fields[F_DATE].relatedFile = 9;
         t->def.fields[F_DATE].relatedField = 2;
         t->def.fields[F_NAME].mxType = MXT_TEXT;
       },
       "DRIVER_NAME TARNGATE\r\nDDF_NAME \"Clients\"\r\nOWNER guard1\r\nRECNUM_SUPPORT 1\r\n" + comment +
           "SYSTEM_FILE 1\r\n\r\n; ORDER_DATE\r\nFIELD_NUMBER 2\r\nFIELD_RELATED_FILE 9\r\nFIELD_RELATED_FIELD 2\r\n"
           "\r\n; NAME\r\nFIELD_NUMBER 3\r\nFIELD_TYPE TEXT\r\nFIELD_INDEX 2\r\n\r\n"},
      {"MORVEX_FOR_BTRIEVE, a TEXT of 300 as ZSTRING, a long variable",
       [](BTR_TABLE_T* t) {
         // recnumSupport is still 1 from the case before, yet RECNUM_SUPPORT is no longer written:
         // this line takes its place.
         t->morvexForBtrieve = 1;
         // The field is still of type TEXT, but as a ZSTRING of 300 the type follows from the
         // dictionary and the FIELD_TYPE line is dropped.
         t->def.fields[F_NAME].size = 300;
         t->def.fields[F_NAME].btrType = BT_ZSTRING;
         t->def.fields[F_DATE].btrType = BT_LONGVAR;
         // The length of a long variable field is written out, while the other fields get no
         // FIELD_LENGTH line.
         t->def.fields[F_DATE].size = 5000;
       },
       "DRIVER_NAME TARNGATE\r\nDDF_NAME \"Clients\"\r\nOWNER guard1\r\nMORVEX_FOR_BTRIEVE 1\r\n" + comment +
           "SYSTEM_FILE 1\r\n\r\n; ORDER_DATE\r\nFIELD_NUMBER 2\r\nFIELD_LENGTH 5000\r\nFIELD_RELATED_FILE 9\r\n"
           "FIELD_RELATED_FIELD 2\r\n\r\n; NAME\r\nFIELD_NUMBER 3\r\nFIELD_INDEX 2\r\n\r\n"},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit(t);
    ASSERT_EQ(mxbtrFileIntWrite(t), 0) << pendingText();
    // The first write makes the path, without a folder, and the later ones keep it.
    EXPECT_STREQ(t->intPath, "CUSTOMER.INT");
    EXPECT_EQ(tsReadFile(path("CUSTOMER.INT")), c.expected);
    std::filesystem::remove(path("CUSTOMER.INT"));
  }
  // With USE_INT_FILE off nothing is written and no path made.
  mxbtrFree(&t->intPath);
  config()->useIntFile = 0;
  EXPECT_EQ(mxbtrFileIntWrite(t), 0);
  EXPECT_EQ(t->intPath, nullptr);
  EXPECT_FALSE(std::filesystem::exists(path("CUSTOMER.INT")));
}

// ---- Whole programs ----------------------------------------------------------------------

namespace {
// Opens the table as file 5; commits ADA (1), aborts BEA (2), shows what a
// find of each gives; empties the table, saves CYD (3) and closes it.
std::string transactionProgram(const std::string& dir, const std::string& name) {
  // The lines marked [126] and [!126] depend on the find just before them, so a wrong outcome
  // leaves its line out of out.txt. In turn they report the aborted BEA, the committed ADA, and
  // ADA again after the emptying. CYD is saved but not shown; the test counts it in the file.
  return ".string name 200 \"" + name + "\"\n"
         ".string out 250 \"" + dir + "/out.txt\"\n"
         ".string ada 30 \"ADA\"\n"
         ".string bea 30 \"BEA\"\n"
         ".string cyd 30 \"CYD\"\n"
         ".string gone 20 \"not found\"\n"
         "        1293 const:5 data:name\n"
         "        257 data:out none\n"
         "        199 const:0 none\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:1 field:5.1/NUMBER\n"
         "        MOVESTR data:ada field:5.3\n"
         "        194 field:5.0 none\n"
         "        200 none none\n"
         "        199 const:0 none\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:2 field:5.1/NUMBER\n"
         "        MOVESTR data:bea field:5.3\n"
         "        194 field:5.0 none\n"
         "        235 none none\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:2 field:5.1/NUMBER\n"
         "        192 field:5.1 const:2\n"
         "        261 data:gone none [126]\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:1 field:5.1/NUMBER\n"
         "        192 field:5.1 const:2\n"
         "        261 field:5.3 none [!126]\n"
         "        776 const:5 none\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:1 field:5.1/NUMBER\n"
         "        192 field:5.1 const:2\n"
         "        261 data:gone none [126]\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:3 field:5.1/NUMBER\n"
         "        MOVESTR data:cyd field:5.3\n"
         "        194 field:5.0 none\n"
         "        1295 const:5 none\n"
         "        259 none none\n"
         "        END\n";
}

// Opens the table as file 5 and deletes it with Delete_DB, then writes "done".
std::string deleteProgram(const std::string& dir, const std::string& name) {
  // The output file is opened only after the delete, so "done" proves that the program came
  // through it. The file number is passed as the text "5".
  return ".string name 200 \"" + name + "\"\n"
         ".string five 4 \"5\"\n"
         ".string out 250 \"" + dir + "/out.txt\"\n"
         ".string msg 20 \"done\"\n"
         "        1293 const:5 data:name\n"
         "        226 data:five const:0\n"
         "        257 data:out none\n"
         "        261 data:msg none\n"
         "        259 none none\n"
         "        END\n";
}

// Opens the table, finds record 1 and writes its name.
std::string findProgram(const std::string& dir, const std::string& name) {
  // The name is written only if the find succeeds, so an empty output file means that the record
  // was not found.
  return ".string name 200 \"" + name + "\"\n"
         ".string out 250 \"" + dir + "/out.txt\"\n"
         "        1293 const:5 data:name\n"
         "        257 data:out none\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:1 field:5.1/NUMBER\n"
         "        192 field:5.1 const:2\n"
         "        261 field:5.3 none [!126]\n"
         "        259 none none\n"
         "        END\n";
}

// The name may have at most 30 characters, as the subtraction is unsigned. "ADA" gets 27 spaces
// and the line end.
std::string padded(const std::string& name) { return name + std::string(30 - name.size(), ' ') + "\r\n"; }
}  // namespace

TEST_F(FileOpsTest, ProgramCommitsAbortsEmptiesAndCloses) {
  // On -1 there is no run to judge, so the assembler's output is shown instead.
  ASSERT_NE(btrRunProgram(dir_, transactionProgram(dir_, "TARNGATE:CUSTOMER")), -1) << tsReadFile(path("asm.txt"));
  std::string shown = tsReadFile(path("stderr"));
  EXPECT_EQ(shown.find("TARNGATE."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
  // BEA missing shows the abort, ADA the commit, and the last line the emptying. A line too few or
  // in another order fails the comparison as well.
  EXPECT_EQ(tsReadFile(path("out.txt")), "not found\r\n" + padded("ADA") + "not found\r\n") << shown;
  // The emptied file holds the record saved after it; the closed table left
  // no engine file open behind it.
  EXPECT_EQ(recordsIn(path("CUSTOMER.BTR")), 1);
}

TEST_F(FileOpsTest, ProgramDeletesTheTable) {
  writeFile("CUSTOMER.INT", "DRIVER_NAME TARNGATE\r\n");
  ASSERT_NE(btrRunProgram(dir_, deleteProgram(dir_, "TARNGATE:CUSTOMER")), -1) << tsReadFile(path("asm.txt"));
  std::string shown = tsReadFile(path("stderr"));
  EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
  // Checked before the files, so that a program that stopped early is not taken for a delete that
  // left them behind.
  EXPECT_EQ(tsReadFile(path("out.txt")), "done\r\n");
  EXPECT_FALSE(std::filesystem::exists(path("CUSTOMER.BTR")));
  EXPECT_FALSE(std::filesystem::exists(path("CUSTOMER.INT")));
  EXPECT_EQ(fileRows(), "");
}

TEST_F(FileOpsTest, TheWrittenIntFileOpensTheTableInAProgram) {
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  // Saved before the definition is changed below, while NAME is still an ordinary text field.
  fill(FILE_NO, 1, 1, "ONLY");
  // Under a name of its own the file needs its DDF_NAME line.
  ASSERT_TRUE(mxbtrStrReplace(&t->intPath, path("CLIENTS.INT").c_str()));
  t->def.fields[F_NAME].mxType = MXT_TEXT;
  ASSERT_EQ(mxbtrFileIntWrite(t), 0) << pendingText();
  EXPECT_NE(tsReadFile(path("CLIENTS.INT")).find("DDF_NAME \"CUSTOMER\"\r\n"), std::string::npos);
  // The program is given the .int path instead of a table name, so it has only the written file to
  // lead it to the dictionary and the data.
  ASSERT_NE(btrRunProgram(dir_, findProgram(dir_, path("CLIENTS.INT"))), -1) << tsReadFile(path("asm.txt"));
  std::string shown = tsReadFile(path("stderr"));
  EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
  // Only the beginning is compared, because the field is now read as TEXT and the test does not
  // depend on how it is padded.
  EXPECT_EQ(tsReadFile(path("out.txt")).substr(0, 4), "ONLY") << shown;
}
