// Transactions over native tables: nesting, the abort an error forces at
// the end, and the replay of the undo log when the commit fails.
#include <vector>

#include "e2e_fixture.h"

namespace {
std::vector<uint32_t> replayed;

int16_t recordReplay(UNDO_RECORD_T* record) {
  replayed.push_back(record->value1);
  return 0;
}

void pushMarks(std::initializer_list<uint32_t> marks) {
  for (uint32_t m : marks) txPushUndo(recordReplay, 0, 0, m, 0, 0, nullptr);
}
}  // namespace

TEST_F(E2eTest, NestedTransactionsCommitAtTheOutermostEnd) {
  openOrders();
  Begin_Transaction();
  Begin_Transaction();
  EXPECT_EQ(txNestingCount(), 2);
  Clear(ORDERS);
  setNumber(ORDERS, F_ORDNO, 7);
  Save(ORDERS);
  ASSERT_FALSE(errState.pending) << errState.number;
  End_Transaction();
  EXPECT_EQ(txNestingCount(), 1);
  // Files cannot be closed inside a transaction.
  Close(ORDERS);
  EXPECT_EQ(errState.number, OPS_ERR_IN_TRANSACTION);
  apiClearErrors();
  End_Transaction();
  EXPECT_EQ(txNestingCount(), 0);
  EXPECT_FALSE(errState.pending);
  Close(ORDERS);
  openOrders();
  Clear(ORDERS);
  Find(ORDERS, 1, FIND_GE);
  EXPECT_EQ(number(ORDERS, F_ORDNO), 7);
}

TEST_F(E2eTest, EndingWithAnErrorPendingAborts) {
  openOrders();
  replayed.clear();
  Begin_Transaction();
  pushMarks({1, 2});
  Find(ORDERS, 1, 5);  // leaves 4099 pending
  ASSERT_TRUE(errState.pending);
  End_Transaction();
  EXPECT_EQ(txNestingCount(), 0);
  EXPECT_EQ(replayed, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(errState.number, DBERR_BAD_ARGUMENT);
}

TEST_F(E2eTest, AFailingCommitReplaysTheUndoLogNewestFirst) {
  openOrders();
  addOrder(10, "ADAMS");
  replayed.clear();
  Begin_Transaction();
  pushMarks({1, 2, 3});
  // The commit saves the listed file; a duplicate key makes that save fail.
  Clear(ORDERS);
  setNumber(ORDERS, F_ORDNO, 10);
  txAddSaveList(ORDERS);
  End_Transaction();
  EXPECT_EQ(errState.number, NATERR_DUPLICATE);
  EXPECT_EQ(txNestingCount(), 0);
  EXPECT_EQ(replayed, (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(txUndoEntries(), 0);
  apiClearErrors();
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 1);
}
