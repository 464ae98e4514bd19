// Transactions begun by the program and their retry after a retryable
// error: the counter, the limit, the begin object's answer to 467, nesting,
// and the roll-back before the trap.
#include "dbdoubles.h"
#include "dbstubs.h"
#include "flow.h"
#include "mxrun_fixture.h"
#include "tests/support/progasm.h"
#include "vmtran.h"

namespace {
enum : int32_t { RETRYABLE = 4106, NOT_RETRYABLE = 4999, SI_RUNS = 200, SI_GAVE_UP = 201, SI_COUNT_AT_TRAP = 202 };

// Runs small assembled programs against the database doubles. The retry limit is saved and
// restored, and a transaction left open is aborted, so that one test cannot change the start of
// the next.
class TranRetry : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    dbDoubles.reset();
    dbDoublesMakeObject();
    vmTranInit();
    limit_ = flow.retryLimit;
  }
  void TearDown() override {
    flow.retryLimit = limit_;
    Abort_Transaction();
    Set_Attribute(0, 0, 0, MX_TRANABORT_ONERROR, 0);
    vmTranInit();
    RuntimeTest::TearDown();
  }
  // A failed ASSERT leaves only this method, not the test that called it. The old program is
  // unloaded first because a test may run several in turn.
  void run(const std::string& source) {
    ProgBuilder b;
    PASM_OUTPUT_T out;
    ASSERT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    progUnload();
    load(b);
    ASSERT_FALSE(errState.pending);
    vmInterpret();
  }
  // A transaction that fails with `error` on every run.
  void runFailing(int32_t error) {
    run(R"(
begin:  199 const:giveup
        INC sysint:200 const:0
        ERROR const:)" + std::to_string(error) + R"( none
        200 none none
        END
giveup: MOVEINT const:1 sysint:201
        END
)");
  }
  int messages467() const {
    int n = 0;
    for (const DB_CALL_T& m : dbDoubles.messages) n += m.a == MSG_MAY_RETRY;
    return n;
  }
  uint8_t limit_ = 0;
};

TEST_F(TranRetry, RetriesUpToTheLimitThenGivesUp) {
  struct Case {
    int32_t limit, answer, error;
    int runs, asked;
  };
  const Case cases[] = {
      {15, 0, RETRYABLE, 16, 15},      // fifteen retries, the sixteenth error gives up
      {0, 0, RETRYABLE, 1, 0},         // limit 0: the first error gives up
      {15, 1, RETRYABLE, 1, 1},        // the begin object declines (fresh retries after a give-up)
      {15, 0, NOT_RETRYABLE, 1, 0},
  };
  for (const Case& c : cases) {
    dbDoubles.reset();
    flow.retryLimit = uint8_t(c.limit);
    // The lambda captures nothing, so the answer has to be static. It is assigned on its own line
    // because a static initialiser would run for the first row only.
    static int32_t answer;
    answer = c.answer;
    dbDoubles.send = [](OBJECT_T*, int32_t, int32_t, int32_t) { return answer; };
    // The program only increments its run counter, so it has to be zeroed for each row.
    sysint.words[SI_RUNS] = sysint.words[SI_GAVE_UP] = 0;
    runFailing(c.error);
    EXPECT_EQ(sysint.words[SI_RUNS], c.runs) << c.limit << " " << c.answer << " " << c.error;
    EXPECT_EQ(messages467(), c.asked);
    EXPECT_EQ(sysint.words[SI_GAVE_UP], 1) << "continued at the give-up line";
    EXPECT_EQ(sysint.words[SI_ERROR_NUMBER], c.error) << "the error was trapped";
    EXPECT_EQ(Get_Attribute(0, 0, 0, MX_TRAN_COUNT), 0) << "rolled back";
    EXPECT_EQ(vmTranGetState(), TRAN_IDLE);
  }
}

TEST_F(TranRetry, WhileTheBeginObjectIsAskedNothingCountsAndItsErrorsAreDropped) {
  static int32_t stateSeen, requestSeen;
  // The begin object interferes while it is asked: it begins a transaction and raises 4321.
  // Neither may count, so the error trapped in the end must still be 4106.
  dbDoubles.send = [](OBJECT_T*, int32_t, int32_t, int32_t) {
    stateSeen = vmTranGetState();
    requestSeen = sysint.words[SI_DATASET_REQUEST];
    vmBeginTransaction(0, TRAN_KIND_COMMAND, 1, 2);   // a nested begin while deciding
    error(4321);
    return 1;
  };
  // The 9 must be hidden as 0 while the object is asked and be back afterwards.
  sysint.words[SI_DATASET_REQUEST] = 9;
  runFailing(RETRYABLE);
  EXPECT_EQ(stateSeen, TRAN_IDLE);
  EXPECT_EQ(requestSeen, 0);
  EXPECT_EQ(sysint.words[SI_DATASET_REQUEST], 9);
  EXPECT_EQ(sysint.words[SI_ERROR_NUMBER], RETRYABLE) << "the decided error, not the object's";
}

TEST_F(TranRetry, NestedBeginNeitherArmsNorCountsAndTheOutermostEndResets) {
  vm.currentLine = 7;
  vmBeginTransaction(0, TRAN_KIND_COMMAND, 7, 9);
  EXPECT_EQ(vmTranRetryCount(), 1);
  EXPECT_EQ(sysint.words[SI_TRANSACTION_LINE], 7);
  EXPECT_EQ(vmTranGetState(), TRAN_ARMED);
  vm.currentLine = 8;
  vmBeginTransaction(0, TRAN_KIND_COMMAND, 8, 0);
  EXPECT_EQ(vmTranRetryCount(), 1);
  EXPECT_EQ(sysint.words[SI_TRANSACTION_LINE], 7);
  EXPECT_EQ(vmTranResultLine(), 0);
  // Two begins need two ends. The first only leaves the inner level; the second resets state,
  // count and line.
  vmEndTransaction();
  EXPECT_EQ(vmTranGetState(), TRAN_ARMED) << "still inside the outer transaction";
  vmEndTransaction();
  EXPECT_EQ(vmTranGetState(), TRAN_IDLE);
  EXPECT_EQ(vmTranRetryCount(), 0);
  EXPECT_EQ(sysint.words[SI_TRANSACTION_LINE], 0);
  error(RETRYABLE);
  EXPECT_EQ(vmTranCheckRetry(), TRAN_NO_RETRY) << "after the end no retry applies";
  errClear();
}

TEST_F(TranRetry, UnwindReturnsToTheArmedDepthAndResolves) {
  sysint.words[SI_DEPTH] = 0;
  vmTranArm(TRAN_KIND_COMMAND, 3, 4);
  // vmGosub saves this as its return line. Dropping both levels must bring back 20 and not 30, the
  // line of the first subroutine.
  vm.nextLine = 20;
  vmGosub(30);
  vmGosub(40);
  vm.op1 = pbConst(99);   // the failing command's operand is no return line
  vmTranUnwind(TRAN_RETRY);
  EXPECT_EQ(sysint.words[SI_DEPTH], 0);
  EXPECT_EQ(vm.nextLine, 20);
  EXPECT_EQ(vmTranGetState(), TRAN_UNWINDING);
  vmTranPoll();
  EXPECT_EQ(vmTranGetState(), TRAN_RESOLVED);
  EXPECT_EQ(vmTranResultLine(), 3);
  vm.op1 = pbNone();
}

TEST_F(TranRetry, RollBackOnErrorHappensBeforeTheTrap) {
  for (int32_t onError : {0, 1}) {
    Set_Attribute(0, 0, 0, MX_TRANABORT_ONERROR, onError);
    sysint.words[SI_COUNT_AT_TRAP] = -1;
    run(R"(
.header trapline 6
        199 const:0
        ERROR const:4999 none
        200 none none
        END
        END
trap:   230 sysint:202 none
        RETURN const:5
)");
    EXPECT_EQ(sysint.words[SI_COUNT_AT_TRAP], onError ? 0 : 1) << onError;
    // Without roll-back on error the transaction is still open here and would add to the count of
    // the next round.
    Abort_Transaction();
  }
}
}  // namespace
