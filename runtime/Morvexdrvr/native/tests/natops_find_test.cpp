// Finds of the native engine: through an index from an empty buffer, from a
// key, continuing from the leaf, by record number, and the key-only buffer
// they leave.
#include "natopsfixture.h"

namespace {

const std::vector<EmpRow> ROWS = {
    {"smith", "PARIS", 120}, {"adams", "OSLO", -40}, {"Brown", "PARIS", 75}, {"jones", "LIMA", 300},
};

// Names in the order of each index, walking with `next` from an empty buffer.
std::vector<std::string> walk(int index, int first, int next) {
  std::vector<std::string> names;
  dmClearRecord(EMP_FILE);
  for (int mode = first; !dmFind(EMP_FILE, index, mode); mode = next) {
    DM_FILE_T* cf = dmFileFor(EMP_FILE);
    if (cf->fieldState[EMP_NAME] == NAT_FIELD_NOT_LOADED) dmCompleteForField(cf, EMP_NAME);
    NAT_FIELD_T d;
    dmGetField(dmFileFor(EMP_FILE), EMP_NAME, &d);
    std::string s(reinterpret_cast<char*>(dmFileFor(EMP_FILE)->recordBuffer), d.length);
    names.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
  }
  return names;
}

TEST_F(NatOpsTest, WalksEveryIndexFromAnEmptyBufferBothWays) {
  openEmp();
  addAll(ROWS);
  struct Case {
    int index;
    std::vector<std::string> ascending;
  } cases[] = {
      {1, {"ADAMS", "BROWN", "JONES", "SMITH"}},  // the key gives upper case
      {2, {"jones", "adams", "smith", "Brown"}},  // city, then record number
      {3, {"jones", "smith", "Brown", "adams"}},  // amount descending
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walk(c.index, NAT_FIND_GE, NAT_FIND_GT), c.ascending) << c.index;
    EXPECT_EQ(pending(), NATERR_NO_NEXT);
    std::vector<std::string> down(c.ascending.rbegin(), c.ascending.rend());
    EXPECT_EQ(walk(c.index, NAT_FIND_LT, NAT_FIND_LT), down) << c.index;
    EXPECT_EQ(pending(), NATERR_NOTHING_BEFORE);
  }
}

TEST_F(NatOpsTest, FindsFromAKeyInEveryMode) {
  openEmp();
  addAll(ROWS);
  struct Case {
    const char* key;
    int mode;
    int error;
    const char* found;
  } cases[] = {
      {"Jones", NAT_FIND_EQ, 0, "JONES"},   {"jonas", NAT_FIND_EQ, 25, ""},
      {"jonas", NAT_FIND_GE, 0, "JONES"},   {"jones", NAT_FIND_GT, 0, "SMITH"},
      {"jones", NAT_FIND_LT, 0, "BROWN"},   {"jones", NAT_FIND_LE, 0, "JONES"},
      {"aaa", NAT_FIND_LT, 41, ""},         {"smith", NAT_FIND_GT, 42, ""},
      {"zz", NAT_FIND_LE, 0, "SMITH"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findBy(1, EMP_NAME, c.key, c.mode), c.error) << c.key << " " << c.mode;
    if (c.error) {
      // The buffer keeps the key it was given and is not active.
      EXPECT_FALSE(file()->recordActive);
      EXPECT_TRUE(file()->recordChanged);
      EXPECT_EQ(text(EMP_NAME), c.key);
    } else {
      EXPECT_EQ(text(EMP_NAME), c.found) << c.key;
      EXPECT_TRUE(file()->recordActive);
    }
  }
  // A negative index finds through the field's main index.
  dmClearRecord(EMP_FILE);
  setText(EMP_CITY, "OSLO");
  ASSERT_FALSE(dmFind(EMP_FILE, -static_cast<int>(EMP_CITY), NAT_FIND_GE));
  dmComplete(file());
  EXPECT_EQ(text(EMP_NAME), "adams");
}

TEST_F(NatOpsTest, ConsecutiveGreaterFindsContinueFromTheLeaf) {
  openEmp();
  for (int i = 0; i < 200; ++i) add({("n" + std::to_string(1000 + i)).c_str(), "X", i});
  ASSERT_EQ(findBy(1, EMP_NAME, "n1100", NAT_FIND_EQ), 0);
  for (int i = 101; i < 200; ++i) {
    ASSERT_FALSE(dmFind(EMP_FILE, 1, NAT_FIND_GT)) << i;
    ASSERT_EQ(text(EMP_NAME), "N" + std::to_string(1000 + i));
    ASSERT_TRUE(file()->keyOnly);
  }
  EXPECT_TRUE(dmFind(EMP_FILE, 1, NAT_FIND_GT));
  EXPECT_EQ(pending(), NATERR_NO_NEXT);
}

TEST_F(NatOpsTest, KeyOnlyBufferReadsTheRecordWhenAFieldIsNeeded) {
  openEmp();
  addAll(ROWS);
  struct Case {
    int readMode;
    uint32_t field;
    bool reads;
  } cases[] = {
      {NAT_READ_ON_NEED, EMP_CITY, true},        // not in the key
      {NAT_READ_ON_NEED, EMP_NAME, true},        // only upper case in the key
      {NAT_READ_ACCEPT_UPPER, EMP_NAME, false},  // upper case accepted
      {NAT_READ_ON_NEED, 0, false},              // the record number is known
  };
  for (const Case& c : cases) {
    dmSetFindReadMode(c.readMode);
    ASSERT_EQ(findBy(1, EMP_NAME, "brown", NAT_FIND_EQ), 0);
    ASSERT_TRUE(file()->keyOnly);
    EXPECT_EQ(file()->fieldState[EMP_NAME], NAT_FIELD_UPPER);
    EXPECT_EQ(file()->fieldState[EMP_CITY], NAT_FIELD_NOT_LOADED);
    EXPECT_EQ(file()->currentRecord, 3u);
    dmCompleteForField(file(), c.field);
    EXPECT_EQ(file()->keyOnly, !c.reads) << c.readMode << " " << c.field;
    if (c.reads) {
      EXPECT_EQ(text(EMP_NAME), "Brown");
      EXPECT_EQ(text(EMP_CITY), "PARIS");
    }
  }
  // Find-read mode 3 reads the whole record at once.
  dmSetFindReadMode(NAT_READ_ALWAYS);
  ASSERT_EQ(findBy(1, EMP_NAME, "JONES", NAT_FIND_EQ), 0);
  EXPECT_FALSE(file()->keyOnly);
  EXPECT_EQ(text(EMP_CITY), "LIMA");
}

TEST_F(NatOpsTest, KeyGivesExactNumbersBackThroughADescendingSegment) {
  openEmp();
  addAll(ROWS);
  for (int wanted : {-40, 75, 300}) {
    dmClearRecord(EMP_FILE);
    setAmount(wanted);
    setText(EMP_NAME, "");
    ASSERT_FALSE(dmFind(EMP_FILE, 3, NAT_FIND_GE)) << wanted;  // the same amount, any name
    ASSERT_TRUE(file()->keyOnly);
    EXPECT_EQ(file()->fieldState[EMP_AMOUNT], NAT_FIELD_EXACT);
    EXPECT_EQ(amount(), wanted);
  }
}

TEST_F(NatOpsTest, FindsByRecordNumberSkipDeletedRecords) {
  openEmp();
  addAll(ROWS);  // records 1 to 4
  add({"extra", "ROME", 1});
  dmSelect(EMP_FILE, 0);
  file()->currentRecord = 2;
  ASSERT_FALSE(dmFind(EMP_FILE, 0, NAT_FIND_EQ));
  ASSERT_FALSE(dmDelete(EMP_FILE));
  file()->currentRecord = 5;
  ASSERT_FALSE(dmFind(EMP_FILE, 0, NAT_FIND_EQ));
  ASSERT_FALSE(dmDelete(EMP_FILE));
  struct Case {
    uint32_t from;
    int mode;
    int error;
    uint32_t found;
  } cases[] = {
      {2, NAT_FIND_EQ, 25, 0}, {1, NAT_FIND_GT, 0, 3}, {2, NAT_FIND_GE, 0, 3},
      {3, NAT_FIND_LT, 0, 1},  {4, NAT_FIND_GT, 42, 0}, {1, NAT_FIND_LT, 42, 0},
      {9, NAT_FIND_EQ, 42, 0}, {9, NAT_FIND_LE, 0, 4},  {0, NAT_FIND_GE, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findNumber(c.from, c.mode), c.error) << c.from << " " << c.mode;
    if (!c.error) EXPECT_EQ(file()->currentRecord, c.found) << c.from << " " << c.mode;
    else EXPECT_EQ(file()->currentRecord, c.from);  // the number from before stays
  }
  // From an empty buffer, less than starts after the highest record.
  dmClearRecord(EMP_FILE);
  ASSERT_FALSE(dmFind(EMP_FILE, 0, NAT_FIND_LT));
  EXPECT_EQ(file()->currentRecord, 4u);
  EXPECT_EQ(file()->lastIndex, 0);
  EXPECT_EQ(text(EMP_NAME), "jones");
}

TEST_F(NatOpsTest, FileModeAndMissingIndexesRefuseFinds) {
  openEmp();
  addAll(ROWS);
  dmClearRecord(EMP_FILE);
  EXPECT_TRUE(dmFind(EMP_FILE, 5, NAT_FIND_GE));  // no such index
  EXPECT_EQ(pending(), NATERR_NO_INDEX);
  EXPECT_TRUE(dmFind(EMP_FILE, -static_cast<int>(EMP_AMOUNT + 1), NAT_FIND_GE));
  EXPECT_EQ(pending(), NATERR_NO_INDEX);
  DM_FILE_T* cf = file();
  IS_FILE_T* h = static_cast<IS_FILE_T*>(cf->isfiles[1]);
  cf->isfiles[1] = nullptr;
  dmClearRecord(EMP_FILE);
  EXPECT_TRUE(dmFind(EMP_FILE, 2, NAT_FIND_GE));
  EXPECT_EQ(errState.number, NATERR_INDEX_NOT_OPEN);
  EXPECT_STREQ(errState.extra, "2");
  apiClearErrors();
  cf->isfiles[1] = h;
  cf->header[HDR_MODE] |= NAT_MODE_NO_FIND;
  EXPECT_TRUE(dmFind(EMP_FILE, 1, NAT_FIND_GE));
  EXPECT_EQ(pending(), NATERR_NO_FIND);
}

TEST_F(NatOpsTest, IndexFilesOpenThroughTheFileLayerWhateverTheirCase) {
  openEmp(0, true);
  addAll(ROWS);
  dmClose(EMP_FILE);
  ASSERT_EQ(std::rename(indexFile(1).c_str(), (emp() + ".K1").c_str()), 0);
  ASSERT_EQ(std::remove(indexFile(3).c_str()), 0);  // kept by the rebuild only: may be missing
  reopen();
  EXPECT_NE(file()->isfiles[0], nullptr);
  EXPECT_EQ(file()->isfiles[2], nullptr);
  EXPECT_EQ(findBy(1, EMP_NAME, "adams", NAT_FIND_EQ), 0);
  // A missing index kept by saves stops the opening.
  dmClose(EMP_FILE);
  ASSERT_EQ(std::remove(indexFile(2).c_str()), 0);
  ASSERT_FALSE(dmOpen(EMP_FILE, emp().c_str()));
  EXPECT_TRUE(dmOpenIndexes(file(), nullptr, 0, 0, 0));
  EXPECT_EQ(pending(), IS_ERR_CANT_OPEN);
}

}  // namespace
