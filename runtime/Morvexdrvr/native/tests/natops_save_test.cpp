// Saves and deletes with the upkeep of every index: which files a change
// rewrites, refused saves that change nothing, failures that take their
// index changes back, and deletes that never leave keys without a record.
#include "natopsfixture.h"

namespace {

const std::vector<EmpRow> ROWS = {
    {"smith", "PARIS", 120}, {"adams", "OSLO", -40}, {"Brown", "PARIS", 75}, {"jones", "LIMA", 300},
};

std::vector<int>* hookLog = nullptr;
void logHook(int32_t, int kind) { hookLog->push_back(kind); }

TEST_F(NatOpsTest, KeyChangeRewritesOnlyTheIndexFilesOfItsFields) {
  openEmp();
  addAll(ROWS);
  struct Case {
    uint32_t field;
    const char* value;          // for AMOUNT a number
    std::vector<int> rewritten; // index files that change
  } cases[] = {
      {EMP_CITY, "ROME", {2}},
      {EMP_AMOUNT, "999", {3}},
      {EMP_NAME, "zed", {1, 3}},
      {EMP_CITY, "ROME", {}},     // the same value again: no key changes
  };
  for (const Case& c : cases) {
    ASSERT_EQ(findNumber(2), 0);
    std::vector<std::string> before = snapshot();
    if (c.field == EMP_AMOUNT) setAmount(std::atoi(c.value));
    else setText(c.field, c.value);
    ASSERT_FALSE(dmSave(EMP_FILE)) << errState.number << " " << errState.extra;
    std::vector<std::string> after = snapshot();
    for (int i = 1; i <= 3; ++i) {
      bool changed = std::find(c.rewritten.begin(), c.rewritten.end(), i) != c.rewritten.end();
      EXPECT_EQ(before[size_t(i)] != after[size_t(i)], changed) << c.value << " index " << i;
    }
    EXPECT_TRUE(file()->recordActive);
    EXPECT_FALSE(file()->recordChanged);
  }
  // The moved entries are found under their new keys only.
  EXPECT_EQ(findBy(1, EMP_NAME, "ZED", NAT_FIND_EQ), 0);
  EXPECT_EQ(file()->currentRecord, 2u);
  EXPECT_EQ(findBy(1, EMP_NAME, "adams", NAT_FIND_EQ), NATERR_NOT_FOUND);
  EXPECT_EQ(findBy(2, EMP_CITY, "ROME", NAT_FIND_GE), 0);
  EXPECT_EQ(file()->currentRecord, 2u);
  EXPECT_EQ(findBy(2, EMP_CITY, "OSLO", NAT_FIND_GE), 0);
  EXPECT_NE(file()->currentRecord, 2u);
  dmClearRecord(EMP_FILE);
  ASSERT_FALSE(dmFind(EMP_FILE, 3, NAT_FIND_GE));  // the highest amount first
  EXPECT_EQ(amount(), 999);
}

TEST_F(NatOpsTest, DuplicateKeyChangesNoFile) {
  openEmp();
  addAll(ROWS);
  std::vector<std::string> before = snapshot();
  // A new record whose name is taken.
  dmClearRecord(EMP_FILE);
  setText(EMP_NAME, "ADAMS");
  setText(EMP_CITY, "BERN");
  EXPECT_TRUE(dmSave(EMP_FILE));
  EXPECT_EQ(errState.number, NATERR_DUPLICATE);
  EXPECT_EQ(std::string(errState.extra), emp());
  apiClearErrors();
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(file()->recordActive);
  EXPECT_TRUE(file()->recordChanged);
  EXPECT_EQ(text(EMP_CITY), "BERN");  // the buffer keeps what was to be saved
  // A stored record changed to a name that is taken, and to another city.
  ASSERT_EQ(findNumber(4), 0);
  setText(EMP_CITY, "BERN");
  setText(EMP_NAME, "smith");
  EXPECT_TRUE(dmSave(EMP_FILE));
  EXPECT_EQ(pending(), NATERR_DUPLICATE);
  EXPECT_EQ(snapshot(), before);
  ASSERT_EQ(findBy(2, EMP_CITY, "LIMA", NAT_FIND_GE), 0);
  EXPECT_EQ(file()->currentRecord, 4u);
  ASSERT_EQ(findNumber(4), 0);
  EXPECT_EQ(text(EMP_NAME), "jones");
  EXPECT_EQ(text(EMP_CITY), "LIMA");
}

TEST_F(NatOpsTest, FailedKeyWriteTakesTheSaveBack) {
  openEmp();
  addAll(ROWS);
  natFailingSuffix = ".k3";
  isIo = &natFailingIo;
  uint32_t used = natGet32(file()->header, HDR_USED);
  // New record: its keys in indexes 1 and 2 come out again, the record too.
  dmClearRecord(EMP_FILE);
  setText(EMP_NAME, "new");
  setText(EMP_CITY, "AAAA");
  EXPECT_TRUE(dmSave(EMP_FILE));
  EXPECT_EQ(pending(), IS_ERR_WRITE);
  EXPECT_EQ(natGet32(file()->header, HDR_USED), used);
  EXPECT_EQ(findBy(1, EMP_NAME, "new", NAT_FIND_EQ), NATERR_NOT_FOUND);
  EXPECT_EQ(findBy(2, EMP_CITY, "AAAA", NAT_FIND_GE), 0);
  EXPECT_EQ(text(EMP_CITY), "LIMA");
  // Changed record: the name moves in index 1, then index 3 fails.
  ASSERT_EQ(findNumber(1), 0);
  setText(EMP_NAME, "renamed");
  EXPECT_TRUE(dmSave(EMP_FILE));
  EXPECT_EQ(pending(), IS_ERR_WRITE);
  EXPECT_EQ(text(EMP_NAME), "smith");  // the stored record is read back
  isIo = &isFileIo;
  EXPECT_EQ(findBy(1, EMP_NAME, "renamed", NAT_FIND_EQ), NATERR_NOT_FOUND);
  EXPECT_EQ(findBy(1, EMP_NAME, "smith", NAT_FIND_EQ), 0);
  EXPECT_EQ(file()->currentRecord, 1u);
  ASSERT_EQ(findNumber(1), 0);
  EXPECT_EQ(text(EMP_NAME), "smith");
}

TEST_F(NatOpsTest, DeleteRemovesTheRecordAndEveryKey) {
  openEmp();
  addAll(ROWS);
  ASSERT_EQ(findBy(1, EMP_NAME, "brown", NAT_FIND_EQ), 0);  // a key-only buffer
  ASSERT_FALSE(dmDelete(EMP_FILE));
  EXPECT_FALSE(file()->recordActive);
  EXPECT_EQ(findNumber(3), NATERR_NOT_FOUND);
  EXPECT_EQ(findBy(1, EMP_NAME, "brown", NAT_FIND_EQ), NATERR_NOT_FOUND);
  dmClearRecord(EMP_FILE);
  std::vector<uint32_t> order;
  for (int mode = NAT_FIND_GE; !dmFind(EMP_FILE, 2, mode); mode = NAT_FIND_GT) order.push_back(file()->currentRecord);
  apiClearErrors();
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 2, 1}));
  dmClearRecord(EMP_FILE);
  order.clear();
  for (int mode = NAT_FIND_GE; !dmFind(EMP_FILE, 3, mode); mode = NAT_FIND_GT) order.push_back(file()->currentRecord);
  apiClearErrors();
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 1, 2}));
}

TEST_F(NatOpsTest, DeleteWhoseKeyRemovalFailsLeavesTheRecord) {
  openEmp();
  addAll(ROWS);
  // Record 2 lost its entry in index 2: it has none to take out there, so
  // its delete goes through and leaves every other entry in place.
  ASSERT_EQ(findNumber(2), 0);
  uint8_t key[IS_KEY_BUFFER] = {};
  ASSERT_GT(dmBuildKey(file(), 2, file()->recordBuffer, key), 0);
  int32_t number = 2;
  ASSERT_EQ(dmIsam(file(), 2, key, &number, IS_OP_DELETE, IS_EQUAL), 0);
  ASSERT_EQ(findNumber(2), 0);
  EXPECT_FALSE(dmDelete(EMP_FILE));
  EXPECT_EQ(pending(), 0);
  EXPECT_NE(findNumber(2), 0);
  dmClearRecord(EMP_FILE);
  apiClearErrors();
  // Writes to index 3 fail: the delete is refused and record 4 stays whole.
  natFailingSuffix = ".k3";
  isIo = &natFailingIo;
  ASSERT_EQ(findNumber(4), 0);
  std::string name = text(EMP_NAME);
  EXPECT_TRUE(dmDelete(EMP_FILE));
  EXPECT_EQ(pending(), IS_ERR_WRITE);
  isIo = &isFileIo;
  EXPECT_EQ(findNumber(4), 0);
  EXPECT_EQ(findBy(1, EMP_NAME, name, NAT_FIND_EQ), 0);
  EXPECT_EQ(file()->currentRecord, 4u);
  dmClearRecord(EMP_FILE);
  setAmount(300);
  setText(EMP_NAME, name);
  dmFind(EMP_FILE, 3, NAT_FIND_EQ);
  EXPECT_EQ(pending(), 0);
}

TEST_F(NatOpsTest, UndoHookHearsSavesAndDeletes) {
  openEmp();
  std::vector<int> log;
  hookLog = &log;
  dmUndoHook = logHook;
  add(ROWS[0]);
  ASSERT_EQ(findNumber(1), 0);
  log.clear();
  setText(EMP_CITY, "NICE");  // a field change is reported by the driver's store, not here
  ASSERT_FALSE(dmSave(EMP_FILE));
  ASSERT_FALSE(dmDelete(EMP_FILE));
  EXPECT_EQ(log, (std::vector<int>{NAT_UNDO_REWRITTEN, NAT_UNDO_DELETED}));
  log.clear();
  add(ROWS[1]);
  EXPECT_EQ(log.back(), NAT_UNDO_ADDED);
  dmUndoHook = nullptr;
}

TEST_F(NatOpsTest, RefusalsByFileModeAndReread) {
  openEmp();
  addAll(ROWS);
  struct Case {
    uint8_t modeBit;
    bool stored;  // change a stored record (else a new one)
    bool remove;
    int error;
  } cases[] = {
      {NAT_MODE_NO_NEW, false, false, NATERR_NO_NEW},
      {NAT_MODE_NO_CHANGE, true, false, NATERR_NO_CHANGE},
      {NAT_MODE_NO_DELETE, true, true, NATERR_NO_DELETE},
  };
  for (const Case& c : cases) {
    DM_FILE_T* cf = file();
    uint8_t mode = cf->header[HDR_MODE];
    std::vector<std::string> before = snapshot();
    if (c.stored) ASSERT_EQ(findNumber(1), 0);
    else dmClearRecord(EMP_FILE);
    cf->header[HDR_MODE] |= c.modeBit;
    if (c.remove) {
      EXPECT_TRUE(dmDelete(EMP_FILE));
    } else {
      setText(EMP_CITY, "BERN");
      EXPECT_TRUE(dmSave(EMP_FILE));
    }
    EXPECT_EQ(pending(), c.error);
    cf->header[HDR_MODE] = mode;
    EXPECT_EQ(snapshot(), before);
  }
  // No active record to delete.
  dmClearRecord(EMP_FILE);
  EXPECT_TRUE(dmDelete(EMP_FILE));
  EXPECT_EQ(pending(), NATERR_NO_DELETE);
  // Rereads required: a record read outside a transaction cannot change,
  // unless the table needs no reread.
  localeFormats.rereadRequired = 1;
  ASSERT_EQ(findNumber(1), 0);
  setText(EMP_CITY, "BERN");
  EXPECT_TRUE(dmSave(EMP_FILE));
  EXPECT_EQ(pending(), NATERR_NOT_REREAD);
  file()->header[HDR_TRANSACTION] = 1;
  ASSERT_EQ(findNumber(1), 0);
  setText(EMP_CITY, "BERN");
  EXPECT_FALSE(dmSave(EMP_FILE)) << errState.number;
}

TEST_F(NatOpsTest, DeleteAfterAnotherProcessDeletedIsNotFound) {
  openEmp(1);
  addAll(ROWS);
  optSetLocking(1);
  const int32_t other = EMP_FILE + 1;
  ASSERT_FALSE(dmOpen(other, emp().c_str()));
  ASSERT_FALSE(dmOpenIndexes(dmFileFor(other), nullptr, 0, IS_MAX_LEVELS, IS_MAX_LEVELS));
  ASSERT_EQ(findNumber(2), 0);
  dmSelect(other, 0);
  dmFileFor(other)->currentRecord = 2;
  ASSERT_FALSE(dmFind(other, 0, NAT_FIND_EQ));
  ASSERT_FALSE(dmDelete(other));
  EXPECT_TRUE(dmDelete(EMP_FILE));
  EXPECT_EQ(pending(), NATERR_NOT_FOUND);
  EXPECT_EQ(dmRecordStatus(EMP_FILE), NAT_STATUS_NONE);
  EXPECT_EQ(findBy(1, EMP_NAME, "jones", NAT_FIND_EQ), 0);  // the other keys are untouched
  dmClose(other);
}

TEST_F(NatOpsTest, DetachedRecordIsSavedAsANewOne) {
  openEmp();
  addAll(ROWS);
  ASSERT_EQ(findBy(1, EMP_NAME, "jones", NAT_FIND_EQ), 0);
  dmDetach(EMP_FILE);
  EXPECT_FALSE(file()->keyOnly);
  EXPECT_EQ(text(EMP_CITY), "LIMA");  // completed before it was detached
  setText(EMP_NAME, "jones2");
  ASSERT_FALSE(dmSave(EMP_FILE)) << errState.number;
  EXPECT_EQ(file()->currentRecord, 5u);
  EXPECT_EQ(findBy(1, EMP_NAME, "jones", NAT_FIND_EQ), 0);
  EXPECT_EQ(file()->currentRecord, 4u);
  std::vector<uint32_t> lima;
  dmClearRecord(EMP_FILE);
  setText(EMP_CITY, "LIMA");
  for (int mode = NAT_FIND_GE; !dmFind(EMP_FILE, 2, mode) && text(EMP_CITY) == "LIMA"; mode = NAT_FIND_GT)
    lima.push_back(file()->currentRecord);
  apiClearErrors();
  EXPECT_EQ(lima, (std::vector<uint32_t>{4, 5}));
}

}  // namespace
