// Records of an open table over the real record manager: finds in the five
// modes by index and in physical order, saves, deletes, the record identity
// of field 0, the RECNUM methods, forced engine statuses and a record held by
// a second process.
#include <cstring>
#include <string>
#include <vector>

#include "btrddfdb.h"
#include "platform/recmgr/recmgr.h"
#include "platform/recmgr/tests/rmpeer.h"

namespace {
enum { FILE_NO = 5, F_ID = 1, F_DATE = 2, F_NAME = 3, IX_ID = 1, IX_NAME = 2 };

class RecordTest : public DdfTest {
 protected:
  void SetUp() override {
    DdfTest::SetUp();
    if (HasFatalFailure()) return;
    t_ = open("CUSTOMER", FILE_NO);
    ASSERT_NE(t_, nullptr) << pendingText();
  }
  void TearDown() override {
    recmgrTestControl(RM_TEST_CLEAR, 0, 0);
    DdfTest::TearDown();
  }
  void setId(int32_t id) {
    NUMBER_T n{};
    ldrLongToNumber(id, &n);
    btrFieldPutBCD(FILE_NO, F_ID, &n);
  }
  int32_t id() { return longOf(F_ID); }
  int32_t longOf(int32_t field) {
    NUMBER_T n{};
    btrFieldGetBCD(FILE_NO, field, &n);
    return ldrNumberToLong(&n);
  }
  std::string name() {
    char text[64] = {};
    btrFieldGetString(FILE_NO, F_NAME, text, 0, 0);
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Inserts records 0..count-1 named "N" + id / 10 (ten to a name).
  void fill(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      btrFileClear(FILE_NO);
      setId(i);
      char text[16];
      std::snprintf(text, sizeof text, "N%03d", i / 10);
      btrFieldPutString(FILE_NO, F_NAME, text, 0, 0, 0);
      btrRecordSave(FILE_NO);
      ASSERT_EQ(pending(), 0) << i << " " << pendingText();
    }
  }
  int32_t status() { return btrAttributeGetNumeric(FILE_NO, 0, 0, MX_FILE_STATUS, 0); }
  uint16_t find(int32_t index, int32_t mode) {
    clearErrors();
    btrRecordFind(FILE_NO, index, mode);
    return pending();
  }
  BTR_TABLE_T* t_ = nullptr;
};
}  // namespace

TEST_F(RecordTest, FindsInEveryModeOnAUniqueAndADuplicatesIndex) {
  fill(1000);
  struct CASE_T {
    int32_t key;
    int32_t mode;
    uint16_t error;
    int32_t found;  // -1: not positioned
  };
  const CASE_T cases[] = {
      {5000, BTR_FIND_GE, 0, 999},  // beyond the last key: the last record
      {999, BTR_FIND_GT, BTRERR_END_OF_FILE, -1},
      {-5, BTR_FIND_LT, BTRERR_BEGINNING_OF_FILE, -1},
      {12345, BTR_FIND_EQ, BTRERR_RECORD_NOT_FOUND, -1},
      {500, BTR_FIND_EQ, 0, 500},
      {500, BTR_FIND_LT, 0, 499},
      {500, BTR_FIND_LE, 0, 500},
      {500, BTR_FIND_GT, 0, 501},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " mode " + std::to_string(c.mode));
    btrFileClear(FILE_NO);
    setId(c.key);
    EXPECT_EQ(find(IX_ID, c.mode), c.error) << pendingText();
    if (c.found >= 0) {
      EXPECT_EQ(id(), c.found);
      EXPECT_EQ(status(), 1);
    } else {
      EXPECT_EQ(status(), 0);
      EXPECT_EQ(id(), c.key);  // the buffer stays as it was
    }
  }
  // Stepping on from a found record.
  btrFileClear(FILE_NO);
  setId(10);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  EXPECT_EQ(find(IX_ID, BTR_FIND_GT), 0);
  EXPECT_EQ(id(), 11);
  EXPECT_EQ(find(IX_ID, BTR_FIND_LT), 0);
  EXPECT_EQ(id(), 10);

  // The duplicates index: the key fields alone with GT give the first
  // record of that key.
  btrFileClear(FILE_NO);
  btrFieldPutString(FILE_NO, F_NAME, "N005", 0, 0, 0);
  ASSERT_EQ(find(IX_NAME, BTR_FIND_GT), 0) << pendingText();
  EXPECT_EQ(id(), 50);
  EXPECT_EQ(name(), "N005");
  // Field 0 set to a found identity steps from that very record.
  btrFileClear(FILE_NO);
  setId(53);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  NUMBER_T identity{};
  btrFieldGetBCD(FILE_NO, 0, &identity);
  btrFileClear(FILE_NO);
  btrFieldPutString(FILE_NO, F_NAME, "N005", 0, 0, 0);
  btrFieldPutBCD(FILE_NO, 0, &identity);
  ASSERT_EQ(find(IX_NAME, BTR_FIND_GT), 0) << pendingText();
  EXPECT_EQ(id(), 54);
  // An unknown name beyond every key with GE gives the index's last record.
  btrFileClear(FILE_NO);
  btrFieldPutString(FILE_NO, F_NAME, "ZZZ", 0, 0, 0);
  ASSERT_EQ(find(IX_NAME, BTR_FIND_GE), 0);
  EXPECT_EQ(name(), "N099");
  // No key value: GE is the first record.
  btrFileClear(FILE_NO);
  ASSERT_EQ(find(IX_ID, BTR_FIND_GE), 0);
  EXPECT_EQ(id(), 0);
}

TEST_F(RecordTest, FieldsAndIndexesThatCannotBeFoundOn) {
  fill(3);
  btrFileClear(FILE_NO);
  EXPECT_EQ(find(-F_DATE, BTR_FIND_EQ), BTRERR_NO_MAIN_INDEX);
  EXPECT_EQ(pendingText(), "ORDER_DATE");
  EXPECT_EQ(find(-F_NAME, BTR_FIND_GE), 0);  // a field's main index
  EXPECT_EQ(find(-9, BTR_FIND_GE), BTRERR_FIELD_NUMBER);
  EXPECT_EQ(find(IX_ID, 7), BTRERR_BAD_ARGUMENT);
  BTR_INDEX_T& x = t_->def.indexes[IX_NAME];
  int32_t segments = x.segmentCount;
  x.segmentCount = 0;
  EXPECT_EQ(find(IX_NAME, BTR_FIND_GE), BTRERR_INDEX_NO_SEGMENTS);
  EXPECT_EQ(pendingText(), "CUSTOMER");
  x.segmentCount = segments;
}

TEST_F(RecordTest, PhysicalOrderWithoutRecnumSupport) {
  fill(5);
  btrFileClear(FILE_NO);
  ASSERT_EQ(find(0, BTR_FIND_GE), 0);
  EXPECT_EQ(id(), 0);
  std::vector<int32_t> walked{id()}, identities{longOf(0)};
  while (find(0, BTR_FIND_GT) == 0) {
    walked.push_back(id());
    identities.push_back(longOf(0));
  }
  EXPECT_EQ(pending(), BTRERR_END_OF_FILE);
  EXPECT_EQ(walked, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // EQ is a Get Direct at the record position field 0 names.
  btrFileClear(FILE_NO);
  NUMBER_T n{};
  ldrLongToNumber(identities[3], &n);
  btrFieldPutBCD(FILE_NO, 0, &n);
  ASSERT_EQ(find(0, BTR_FIND_EQ), 0) << pendingText();
  EXPECT_EQ(id(), 3);
  ASSERT_EQ(find(0, BTR_FIND_LT), 0);
  EXPECT_EQ(id(), 2);
  btrFileClear(FILE_NO);
  ASSERT_EQ(find(0, BTR_FIND_LE), 0);  // no position: the last record
  EXPECT_EQ(id(), 4);
  // Reread finds the record at its position again.
  setId(77);
  btrFileReread(FILE_NO);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(id(), 4);
}

TEST_F(RecordTest, SavesUpdatesAndDeletes) {
  fill(2);
  EXPECT_EQ(btrAttributeGetNumeric(FILE_NO, 0, 0, MX_FILE_RECORDS_USED, 0), 2);
  int32_t calls = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0);
  btrRecordSave(FILE_NO);  // unchanged: nothing is written
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0), calls);
  EXPECT_EQ(pending(), 0);
  // A changed found record outside a transaction.
  btrFileClear(FILE_NO);
  setId(1);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  btrFieldPutString(FILE_NO, F_NAME, "CHANGED", 0, 0, 0);
  EXPECT_EQ(status(), 2);
  btrRecordSave(FILE_NO);
  EXPECT_EQ(pending(), BTRERR_UNLOCKED_UPDATE);
  EXPECT_EQ(pendingText(), "CUSTOMER");
  EXPECT_EQ(name(), "CHANGED");  // the buffer is kept
  clearErrors();
  config()->allowUnlockedUpdates = 1;
  btrRecordSave(FILE_NO);
  EXPECT_EQ(pending(), 0) << pendingText();
  btrFileClear(FILE_NO);
  setId(1);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  EXPECT_EQ(name(), "CHANGED");
  // A duplicate key (an ID of 0 would be no change of the cleared buffer).
  btrFileClear(FILE_NO);
  setId(1);
  btrRecordSave(FILE_NO);
  EXPECT_EQ(pending(), BTRERR_DUPLICATE_KEY);
  EXPECT_EQ(pendingText(), "CUSTOMER");
  clearErrors();
  // Delete: without an active record 71; after a delete a save inserts again.
  btrFileClear(FILE_NO);
  btrRecordDelete(FILE_NO);
  EXPECT_EQ(pending(), BTRERR_NO_ACTIVE_RECORD);
  clearErrors();
  setId(1);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  btrRecordDelete(FILE_NO);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(btrAttributeGetNumeric(FILE_NO, 0, 0, MX_FILE_RECORDS_USED, 0), 1);
  EXPECT_EQ(longOf(0), 0);
  btrRecordDelete(FILE_NO);
  EXPECT_EQ(pending(), BTRERR_NO_ACTIVE_RECORD);
  clearErrors();
  EXPECT_EQ(find(IX_ID, BTR_FIND_EQ), BTRERR_RECORD_NOT_FOUND);
  clearErrors();
  setId(1);
  btrRecordSave(FILE_NO);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  EXPECT_EQ(name(), "CHANGED");
  // File-mode bits skip the write.
  btrAttributeSetNumeric(FILE_NO, 0, 0, MX_FILE_MODE, BTR_FMODE_NO_INSERT, 0);
  btrFileClear(FILE_NO);
  setId(9);
  calls = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0);
  btrRecordSave(FILE_NO);
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0), calls);
}

TEST_F(RecordTest, RecnumMethodsSettleOnTheFirstRecord) {
  fill(2);
  EXPECT_EQ(t_->recnumMethod, BTR_RECNUM_POSITION_BLOCK);  // settled by the first save
  // A block that does not carry the engine's position.
  t_->recnumMethod = BTR_RECNUM_AUTO_CONFIG;
  ASSERT_EQ(find(IX_ID, BTR_FIND_GE), 0);
  uint32_t position = t_->recordPosition;
  t_->positionBlock[41] ^= 0x5A;
  t_->recnumMethod = BTR_RECNUM_AUTO_CONFIG;
  EXPECT_EQ(mxbtrRecordMarkActive(t_), 0);
  EXPECT_EQ(t_->recnumMethod, BTR_RECNUM_GET_POSITION);
  EXPECT_EQ(t_->recordPosition, position);
  t_->recnumMethod = BTR_RECNUM_DOUBLE_CHECK;
  EXPECT_EQ(mxbtrRecordMarkActive(t_), BTRERR_POSITION_MISMATCH);
  EXPECT_EQ(pendingText(), "CUSTOMER");
}

TEST_F(RecordTest, ForcedDeadlockAndVanishedRecords) {
  fill(2);
  btrFileClear(FILE_NO);
  setId(1);
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_GET_EQUAL, BST_DEADLOCK);
  EXPECT_EQ(find(IX_ID, BTR_FIND_EQ), BTRERR_DEADLOCK);
  EXPECT_EQ(pendingText(), "CUSTOMER");
  EXPECT_EQ(status(), 0);
  // A record gone while it is marked active is read again.
  t_->recnumMethod = BTR_RECNUM_GET_POSITION;
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_GET_POSITION, BST_RECORD_GONE);
  EXPECT_EQ(find(IX_ID, BTR_FIND_EQ), 0) << pendingText();
  EXPECT_EQ(id(), 1);
  // Other statuses name the operation and the table.
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_GET_EQUAL, 2);
  EXPECT_EQ(find(IX_ID, BTR_FIND_EQ), BTR_STATUS_BASE + 2);
  EXPECT_EQ(pendingText(), "mxbtrRecordFind (CUSTOMER)");
}

TEST_F(RecordTest, ARecordHeldByAnotherProcessTimesOut) {
  fill(3);
  config()->lockTimeout = 1500;
  config()->lockDelay = 50;
  config()->allowUnlockedUpdates = 1;
  Peer peer({path("CUSTOMER.BTR"), "lock", "2"});
  ASSERT_EQ(peer.line(), "locked=0\n");
  btrFileClear(FILE_NO);
  setId(2);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0) << pendingText();
  btrFieldPutString(FILE_NO, F_NAME, "MINE", 0, 0, 0);
  btrRecordSave(FILE_NO);
  EXPECT_EQ(pending(), BTRERR_LOCK_TIMEOUT);
  EXPECT_EQ(pendingText(), "Btrieve");
  EXPECT_EQ(name(), "MINE");
  // Once the other process is gone the save goes through.
  peer.killNow();
  clearErrors();
  btrRecordSave(FILE_NO);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(RecordTest, ARecordLongerThanTheBufferGrowsItOnce) {
  fill(2);
  // As when the variable part of a record grew beyond the buffer.
  t_->def.bufferLength = 20;
  btrFileClear(FILE_NO);
  setId(1);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0) << pendingText();
  EXPECT_EQ(t_->def.bufferLength, 65535);
  EXPECT_EQ(name(), "N000");
}

TEST_F(RecordTest, ATransactionAfterTheBufferGrewCopiesTheWholeBuffer) {
  fill(2);
  t_->def.bufferLength = 20;
  btrTransactionStart();
  ASSERT_EQ(btrTransactionCommit(), 0) << pendingText();
  btrFileClear(FILE_NO);
  setId(1);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0) << pendingText();
  ASSERT_EQ(t_->def.bufferLength, 65535);
  btrTransactionStart();
  ASSERT_EQ(pending(), 0) << pendingText();
  btrFieldPutString(FILE_NO, F_NAME, "INSIDE", 0, 0, 0);
  btrTransactionAbort();
  EXPECT_EQ(name(), "N000");
}

TEST_F(RecordTest, AFindThatFailsWhileMarkingActiveKeepsTheEditedRecord) {
  fill(2);
  btrFileClear(FILE_NO);
  setId(1);
  btrFieldPutString(FILE_NO, F_NAME, "EDITED", 0, 0, 0);
  t_->recnumMethod = BTR_RECNUM_GET_POSITION;
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_GET_POSITION, 2);
  EXPECT_EQ(find(IX_ID, BTR_FIND_EQ), BTR_STATUS_BASE + 2);
  EXPECT_EQ(name(), "EDITED");
  EXPECT_TRUE(t_->changed);
  EXPECT_TRUE(t_->def.fields[F_NAME].assigned);
  EXPECT_FALSE(t_->active);
}

TEST_F(RecordTest, ALockedEmptyTableStartsATransaction) {
  mxbtrExplicitLockingSet(1);
  btrFileLock(FILE_NO);
  btrTransactionStart();
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_TRUE(t_->inTransaction);
  EXPECT_EQ(btrTransactionCommit(), 0) << pendingText();
  fill(1);
  btrTransactionStart();
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(btrTransactionCommit(), 0) << pendingText();
  btrFileUnlock(FILE_NO);
  mxbtrExplicitLockingSet(0);
}

TEST_F(RecordTest, TransactionsLetUpdatesThroughAndAnAbortPutsTheStateBack) {
  fill(2);
  btrFileClear(FILE_NO);
  setId(1);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  btrTransactionStart();
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_TRUE(t_->inTransaction);
  btrFieldPutString(FILE_NO, F_NAME, "INSIDE", 0, 0, 0);
  btrRecordSave(FILE_NO);
  EXPECT_EQ(pending(), 0) << pendingText();
  btrTransactionAbort();
  EXPECT_FALSE(t_->inTransaction);
  EXPECT_EQ(name(), "N000");  // the buffer as it was at the start
  EXPECT_EQ(status(), 1);
  btrFileClear(FILE_NO);
  setId(1);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  EXPECT_EQ(name(), "N000");  // the engine undid the update
  btrTransactionStart();
  btrFieldPutString(FILE_NO, F_NAME, "KEPT", 0, 0, 0);
  btrRecordSave(FILE_NO);
  EXPECT_EQ(btrTransactionCommit(), 0);
  EXPECT_TRUE(t_->committed);
  btrFileClear(FILE_NO);
  setId(1);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  EXPECT_EQ(name(), "KEPT");
}

TEST_F(RecordTest, TheDuplicatesIndexRewritesModesByTheIdentity) {
  fill(100);
  btrFileClear(FILE_NO);
  setId(53);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  NUMBER_T identity{};
  btrFieldGetBCD(FILE_NO, 0, &identity);
  struct CASE_T {
    const char* name;
    bool withIdentity;
    int32_t mode;
    int32_t found;
  };
  const CASE_T cases[] = {
      {"N005", false, BTR_FIND_GE, 50},  // the first record of the key
      {"N005", false, BTR_FIND_GT, 50},  // GT becomes GE
      {"N005", false, BTR_FIND_LT, 49},  // before the key's first record
      {"N005", false, BTR_FIND_LE, 49},  // no record position: LE becomes LT
      {"N005", true, BTR_FIND_GT, 54},   // from record 53
      {"N005", true, BTR_FIND_LT, 52},
      {"N005", true, BTR_FIND_LE, 53},   // a reread of record 53
      {"N005", true, BTR_FIND_GE, 53},
      {"N004", true, BTR_FIND_GT, 40},   // the identity names another key: a key search
      {"N004", true, BTR_FIND_LT, 49},   // where LT with field 0 set becomes LE
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.withIdentity ? " identity" : "") + " mode " + std::to_string(c.mode));
    btrFileClear(FILE_NO);
    btrFieldPutString(FILE_NO, F_NAME, c.name, 0, 0, 0);
    if (c.withIdentity) btrFieldPutBCD(FILE_NO, 0, &identity);
    ASSERT_EQ(find(IX_NAME, c.mode), 0) << pendingText();
    EXPECT_EQ(id(), c.found);
  }
}

TEST_F(RecordTest, FieldZeroOfAnOldFileHasItsHalvesExchanged) {
  fill(3);
  btrFileClear(FILE_NO);
  setId(1);
  ASSERT_EQ(find(IX_ID, BTR_FIND_EQ), 0);
  uint32_t position = t_->recordPosition;
  ASSERT_NE(position, 0u);
  t_->oldFile = 1;
  uint32_t exchanged = position >> 16 | position << 16;
  EXPECT_EQ(static_cast<uint32_t>(longOf(0)), exchanged);
  char text[32] = {};
  btrFieldGetString(FILE_NO, 0, text, 0, 0);
  EXPECT_EQ(std::string(text), std::to_string(static_cast<int32_t>(exchanged)));
  // Written back, the identity names the same record.
  btrFileClear(FILE_NO);
  NUMBER_T n{};
  ldrLongToNumber(static_cast<int32_t>(exchanged), &n);
  btrFieldPutBCD(FILE_NO, 0, &n);
  EXPECT_EQ(t_->recordPosition, position);
  ASSERT_EQ(find(0, BTR_FIND_EQ), 0) << pendingText();
  EXPECT_EQ(id(), 1);
}

TEST_F(RecordTest, AnInsertCopiesTheSecondRecnumFieldIntoTheFirst) {
  DdfTable m{2, "M", "M.BTR",
             {{201, "NAME", 0, 0, 10}, {202, "MORVEX_RECNUM_ONE", 1, 10, 4}, {203, "MORVEX_RECNUM_TWO", 1, 14, 4}},
             {{203, 0, 0, 0}}};
  ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, m), 0);
  ASSERT_EQ(rmCreateFile(path("M.BTR"), 18, keySegmentsOf(m)), 0);
  writeFile("M.INT", "MORVEX_FOR_BTRIEVE 1\r\n");
  const int32_t file = 6;
  ASSERT_NE(open("M", file), nullptr) << pendingText();
  auto number = [&](int32_t field) {
    NUMBER_T n{};
    btrFieldGetBCD(file, field, &n);
    return ldrNumberToLong(&n);
  };
  btrFileClear(file);
  btrFieldPutString(file, 1, "FIRST", 0, 0, 0);
  NUMBER_T n{};
  ldrLongToNumber(4321, &n);
  btrFieldPutBCD(file, 3, &n);
  btrRecordSave(file);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(number(2), 4321);
  // The copy is in the file: a find reads it back.
  btrFileClear(file);
  btrFieldPutBCD(file, 3, &n);
  clearErrors();
  btrRecordFind(file, 0, BTR_FIND_EQ);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(number(2), 4321);
  EXPECT_EQ(number(0), 4321);  // field 0 is the identity field
  btrFileClose(file, 0);
}
