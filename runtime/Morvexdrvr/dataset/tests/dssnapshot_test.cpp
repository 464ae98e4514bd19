// The snapshot of the data sets around a transaction.
#include "ds_fixture.h"

namespace {
class Snapshot : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    a = makeDataSet("a");
    b = makeDataSet("b");
    for (DATA_SET_T* ds : {a, b}) {
      setRow(ds, "\x01\x02", 7);
      dsPairSet(&ds->pairs, ORD, 3);
      ds->flags |= DSF_CHANGED;
    }
  }
  // The length comes from strlen, so a row id given here must not contain a zero byte.
  static void setRow(DATA_SET_T* ds, const char* bytes, int32_t recordNumber) {
    bufResize(&ds->rowId, uint32_t(std::strlen(bytes)));
    std::memcpy(ds->rowId.bytes, bytes, std::strlen(bytes));
    ds->recordNumber = recordNumber;
  }
  // Alters every value that state() prints, so a restore that misses one of them shows up in the
  // comparison.
  static void change(DATA_SET_T* ds) {
    setRow(ds, "\x09", 99);
    dsPairSet(&ds->pairs, LINE, 4);
    ds->flags = (ds->flags & ~DSF_CHANGED) | DSF_SERVER_CHANGED;
  }
  // Joins the row id, record number, pair count and both changed flags into one text. The flags
  // read "/c-" after SetUp and "/-s" after change().
  static std::string state(const DATA_SET_T* ds) {
    std::string s(reinterpret_cast<const char*>(ds->rowId.bytes), ds->rowId.length);
    s += "/" + std::to_string(ds->recordNumber) + "/" + std::to_string(ds->pairs.count);
    s += (ds->flags & DSF_CHANGED) ? "/c" : "/-";
    s += (ds->flags & DSF_SERVER_CHANGED) ? "s" : "-";
    return s;
  }
  DATA_SET_T* a = nullptr;
  DATA_SET_T* b = nullptr;
};

TEST_F(Snapshot, RestoreBringsBackEveryDataSetAndKeepsTheError) {
  const std::string before = state(a);
  dsSnapshotAll();
  ASSERT_TRUE(dsRegistry.snapshot);
  change(a);
  change(b);
  error(4099);  // the error that aborts the transaction
  dsRestoreSnapshot();
  EXPECT_EQ(state(a), before);
  EXPECT_EQ(state(b), before);
  EXPECT_FALSE(dsRegistry.snapshot);
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, 4099);
}

TEST_F(Snapshot, RestoreWithoutASnapshotChangesNothing) {
  change(a);
  const std::string changed = state(a);
  error(4099);
  dsRestoreSnapshot();
  EXPECT_EQ(state(a), changed);
  EXPECT_EQ(errState.number, 4099);
  apiClearErrors();
  // A snapshot that is taken and then dropped must behave as if there had been none.
  dsSnapshotAll();
  dsDropSnapshot();
  change(b);
  const std::string dropped = state(b);
  dsRestoreSnapshot();
  EXPECT_EQ(state(b), dropped) << "a dropped snapshot restores nothing";
  EXPECT_FALSE(errState.pending);
}

TEST_F(Snapshot, ASnapshotTakenWhileAnErrorIsPendingStaysUnset) {
  error(4099);
  // With the error pending no row id is copied, so neither data set is left with a half-made
  // snapshot.
  dsSnapshotAll();
  EXPECT_FALSE(dsRegistry.snapshot);
  EXPECT_EQ(b->savedRowId.length, 0u) << "it stops at the first data set";
  EXPECT_EQ(a->savedRowId.length, 0u);
}

TEST_F(Snapshot, ASecondSnapshotKeepsTheFirst) {
  dsSnapshotAll();
  change(a);
  // Taken while the first is still held, so the changed row of a must not replace the saved one:
  // the restore brings back bytes 1 and 2, not 9.
  dsSnapshotAll();
  dsRestoreSnapshot();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->rowId.bytes), a->rowId.length), "\x01\x02");
}
}  // namespace
