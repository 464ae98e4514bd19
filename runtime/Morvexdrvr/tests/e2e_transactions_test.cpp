// Transactions over native tables: nesting, the abort an error forces at
// the end, and the replay of the undo log when the commit fails.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

// A process killed in the middle of a run of saves inside one transaction
// leaves the table as it was before the transaction began, its header
// checks clean; killed after the end of one, it leaves every save of it.
TEST_F(E2eTest, ProcessKilledInsideATransactionLeavesTheTableAsBefore) {
  for (bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "killed after the end" : "killed inside");
    createOrders(true);
    openOrders();
    addOrder(1, "BEFORE");
    Close(ORDERS);
    ASSERT_FALSE(errState.pending) << errState.number;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      openOrders();
      Begin_Transaction();
      for (int32_t i = 2; !errState.pending; ++i) {
        if (i == 300) {
          if (ended) End_Transaction();
          if (errState.pending || write(fds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(94);
          for (;;) pause();
        }
        Clear(ORDERS);
        setNumber(ORDERS, F_ORDNO, i);
        setText(ORDERS, F_CUSTOMER, "INSIDE");
        setText(ORDERS, F_NOTE, "a note kept in the text file");
        Save(ORDERS);
        if (!errState.pending && write(fds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(93);
      }
      _exit(92);
    }
    close(fds[1]);
    int32_t last = 0;
    while (last < 300) {
      pollfd p{fds[0], POLLIN, 0};
      ASSERT_GT(poll(&p, 1, 60000), 0) << "the saver stopped after " << last;
      ASSERT_EQ(read(fds[0], &last, sizeof last), static_cast<ssize_t>(sizeof last)) << "after " << last;
    }
    kill(pid, SIGKILL);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(natCheckIntegrity(root("orders").c_str()), 0);
    openOrders();
    EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), ended ? 299 : 1);
    for (int32_t ordno : {1, 2, 299}) {
      Clear(ORDERS);
      setNumber(ORDERS, F_ORDNO, ordno);
      Find(ORDERS, 1, FIND_EQ);
      EXPECT_EQ(!errState.pending, ordno == 1 || ended) << ordno;
      if (!errState.pending && ordno > 1) EXPECT_EQ(text(ORDERS, F_NOTE), "a note kept in the text file");
      apiClearErrors();
    }
    Close(ORDERS);
  }
}
