// Transactions over the scripted driver: nesting, locks, commit, abort and
// the replay of the undo log.
#include <cstring>

#include "dbopsfake.h"

namespace {
using Strings = std::vector<std::string>;

class Transactions : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    openFile(6);
    openFile(5);
    taken();
  }
};

// Undo functions log their code; code 2 reads its data first.
Strings replayed;

int16_t undoLogged(UNDO_RECORD_T* r) {
  replayed.push_back("undo " + std::to_string(r->code));
  if (r->dataSize != 0) {
    std::vector<uint8_t> data(r->dataSize);
    if (txPopUndo(data.data(), static_cast<int32_t>(r->dataSize)) != 0) {
      replayed.push_back("no data");
      return -1;
    }
    replayed.push_back("data " + std::to_string(data.front()) + ".." + std::to_string(data.back()));
  }
  return 0;
}

int16_t undoStops(UNDO_RECORD_T* r) {
  replayed.push_back("stop " + std::to_string(r->code));
  return -1;
}

void pushThree() {
  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  txPushUndo(undoLogged, 1, 0, 5, 10, 0, nullptr);
  txPushUndo(undoLogged, 2, 100, 5, 11, 0, data.data());
  txPushUndo(undoLogged, 3, 0, 5, 12, 0, nullptr);
}

TEST_F(Transactions, NestedBeginsOnlyCountAndTheOutermostEndCommits) {
  Begin_Transaction();
  Begin_Transaction();
  EXPECT_EQ(txNestingCount(), 2);
  EXPECT_EQ(taken(), (Strings{"lock 5", "lock 6", "start"}));
  End_Transaction();
  EXPECT_EQ(txNestingCount(), 1);
  EXPECT_TRUE(taken().empty());
  End_Transaction();
  EXPECT_EQ(txNestingCount(), 0);
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_TRAN_COUNT), 0);
  EXPECT_EQ(taken(), (Strings{"commit", "unlock 5", "unlock 6"}));
  EXPECT_FALSE(errState.pending);
}

TEST_F(Transactions, EndWithAnErrorPendingAborts) {
  Begin_Transaction();
  Begin_Transaction();
  taken();
  apiPostError(25, nullptr);
  End_Transaction();  // inner level: only the count drops
  EXPECT_EQ(txNestingCount(), 1);
  EXPECT_TRUE(taken().empty());
  End_Transaction();
  EXPECT_EQ(txNestingCount(), 0);
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_TRANSACTION_ABORT), 1);
  EXPECT_EQ(taken(), (Strings{"abort", "unlock 5", "unlock 6"}));
  EXPECT_EQ(errState.number, 25);
  // The next outermost begin clears the aborting flag.
  errClear();
  apiClearErrors();
  Begin_Transaction();
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_TRANSACTION_ABORT), 0);
  End_Transaction();
}

TEST_F(Transactions, AFailingCommitReplaysTheUndoLogNewestFirst) {
  ops.failOn["commit"] = 30;
  replayed.clear();
  Begin_Transaction();
  pushThree();
  EXPECT_EQ(txUndoEntries(), 4);  // the record with data counts twice
  taken();
  End_Transaction();
  EXPECT_EQ(replayed, (Strings{"undo 3", "undo 2", "data 1..100", "undo 1"}));
  EXPECT_EQ(taken(), (Strings{"commit", "abort", "unlock 5", "unlock 6"}));
  EXPECT_EQ(txNestingCount(), 0);
  EXPECT_EQ(txUndoEntries(), 0);
  EXPECT_EQ(errState.number, 30);
}

TEST_F(Transactions, AnUndoFunctionAnsweringMinusOneEndsTheReplayButNotTheAbort) {
  replayed.clear();
  Begin_Transaction();
  txPushUndo(undoLogged, 1, 0, 0, 0, 0, nullptr);
  txPushUndo(undoStops, 2, 0, 0, 0, 0, nullptr);
  taken();
  Abort_Transaction();
  EXPECT_EQ(replayed, (Strings{"stop 2"}));
  EXPECT_EQ(taken(), (Strings{"abort", "unlock 5", "unlock 6"}));
  EXPECT_EQ(txUndoBytes(), 0u);
  EXPECT_EQ(txUndoEntries(), 0);
}

TEST_F(Transactions, AFailingLockUnlocksEverythingAndStartsNoDriver) {
  ops.failOn["lock 6"] = 4106;
  Begin_Transaction();
  EXPECT_EQ(taken(), (Strings{"lock 5", "lock 6", "unlock 5", "unlock 6"}));
  EXPECT_EQ(txNestingCount(), 0);
  EXPECT_EQ(errState.number, 4106);
}

TEST_F(Transactions, AFailingDriverStartAborts) {
  ops.failOn["start"] = 31;
  Begin_Transaction();
  EXPECT_EQ(taken(), (Strings{"lock 5", "lock 6", "start", "abort", "unlock 5", "unlock 6"}));
  EXPECT_EQ(txNestingCount(), 0);
}

TEST_F(Transactions, DriversWithoutDriverDataTakeNoPart) {
  opsTable.driverData = nullptr;
  Begin_Transaction();
  End_Transaction();
  EXPECT_EQ(taken(), (Strings{"lock 5", "lock 6", "unlock 5", "unlock 6"}));
}

TEST_F(Transactions, WithoutATransactionNothingHappens) {
  txPushUndo(undoLogged, 1, 4, 0, 0, 0, "abcd");
  EXPECT_EQ(txUndoEntries(), 0);
  EXPECT_EQ(txUndoBytes(), 0u);
  End_Transaction();
  Abort_Transaction();
  EXPECT_EQ(txNestingCount(), 0);
  EXPECT_TRUE(taken().empty());
  // Nor while an abort replays.
  Begin_Transaction();
  txPushUndo([](UNDO_RECORD_T*) -> int16_t {
    txPushUndo(undoLogged, 9, 0, 0, 0, 0, nullptr);
    replayed.push_back("entries " + std::to_string(txUndoEntries()));
    return 0;
  }, 1, 0, 0, 0, 0, nullptr);
  replayed.clear();
  Abort_Transaction();
  EXPECT_EQ(replayed, (Strings{"entries 0"}));
}

TEST_F(Transactions, APushWhileAnErrorIsPendingStoresTheWholeEntry) {
  replayed.clear();
  Begin_Transaction();
  apiPostError(25, nullptr);
  std::vector<uint8_t> data(10, 4);
  data.back() = 8;
  txPushUndo(undoLogged, 2, 10, 0, 0, 0, data.data());
  EXPECT_EQ(txUndoEntries(), 2);
  Abort_Transaction();
  EXPECT_EQ(replayed, (Strings{"undo 2", "data 4..8"}));
}

TEST_F(Transactions, TheSaveListIsSavedOnceEachInOrderBeforeTheCommit) {
  ops.files[6].changed = 1;
  ops.files[5].changed = 1;
  Begin_Transaction();
  txAddSaveList(6);
  txAddSaveList(5);
  txAddSaveList(6);
  EXPECT_EQ(txSaveListCount(), 2);
  taken();
  End_Transaction();
  EXPECT_EQ(taken(), (Strings{"save 6", "save 5", "commit", "unlock 5", "unlock 6"}));
  EXPECT_EQ(txSaveListCount(), 0);
}

TEST_F(Transactions, AFailingSaveOfTheSaveListAborts) {
  ops.files[6].changed = 1;
  ops.files[5].changed = 1;
  ops.failOn["save 6"] = 28;
  Begin_Transaction();
  txAddSaveList(6);
  txAddSaveList(5);
  taken();
  End_Transaction();
  EXPECT_EQ(taken(), (Strings{"save 6", "status 6 0", "abort", "unlock 5", "unlock 6"}));
  EXPECT_EQ(errState.number, 28);
}

TEST_F(Transactions, PopUndoOfMoreThanTheLogHoldsAnswersMinusOne) {
  Begin_Transaction();
  txPushUndo(undoLogged, 1, 0, 0, 0, 0, nullptr);
  uint8_t big[64];
  EXPECT_EQ(txPopUndo(big, sizeof big), -1);
  EXPECT_EQ(txPopUndo(big, 24), 0);
  EXPECT_EQ(txUndoEntries(), 0);
  Abort_Transaction();
}
}  // namespace
