// A three-level structure on real native tables: customer serves orders,
// orders serves lines, each constrained to its parent, each with a
// recording user object.
#include "structure_fixture.h"

namespace {
// Drives three linked data sets by message number and checks what a find on one of them does to
// the others: which records stay, which are cleared or chosen anew, and which calls the recording
// users receive. Every test starts from the fixture's current records with an empty call log, so a
// trace holds just the calls made since then or since the last clear. The final test works one
// level lower, on the constraint block of the orders, and shows where a relate is tested.
TEST_F(Structure, TheLinksAndConstraintsComeFromTheParents) {
  EXPECT_EQ(send(ord, 661), 1);
  EXPECT_EQ(send(ord, 658, 0), cust->object.id);
  EXPECT_EQ(ord->constrainTo, CUST);
  EXPECT_TRUE(ord->flags & DSF_CONSTRAINED);
  EXPECT_TRUE(consHasRelate(ord->block, ORD, CUST));
  EXPECT_TRUE(consHasRelate(line->block, LINE, ORD));
  EXPECT_STREQ(consTestText(ord->block, 0xFF), "((|FS6,2=|FS5,1))");
  EXPECT_EQ(send(ord, 432), 1) << "order 10 belongs to A1";
  EXPECT_EQ(send(ord, 431, CUST), cust->object.id) << "the owner of a server's file";
  EXPECT_EQ(send(ord, 431, LINE), 0);
}

// Order 10 belongs to A1, so finding A1 again leaves order and line in their buffers and refreshes
// the customer's user alone.
TEST_F(Structure, AClientThatStillMeetsItsConstraintsKeepsItsRecord) {
  setText(CUST, C_CODE, "A1");
  find(cust, CUST);
  EXPECT_EQ(trace(uc), Trace{"454(2,0)"});
  EXPECT_EQ(trace(uo), Trace{});
  EXPECT_EQ(trace(ul), Trace{});
  EXPECT_EQ(number(ORD, O_ORDNO), 10);
  EXPECT_FALSE(bufIsEmpty(&ord->rowId));
  EXPECT_FALSE(bufIsEmpty(&line->rowId));
  // 357 refreshes every user object whatever its pending kind.
  send(ord, 357);
  EXPECT_EQ(trace(uo), Trace{"454(2,0)"});
}

TEST_F(Structure, ANonAutomaticClientIsClearedWithItsOwnClients) {
  setText(CUST, C_CODE, "B2");
  find(cust, CUST);
  EXPECT_EQ(trace(uc), Trace{"454(2,0)"});
  EXPECT_EQ(trace(uo), Trace{"454(2,0)"});
  EXPECT_EQ(trace(ul), Trace{"454(2,0)"});
  EXPECT_TRUE(bufIsEmpty(&ord->rowId));
  EXPECT_TRUE(bufIsEmpty(&line->rowId));
  EXPECT_EQ(Get_Attribute(ORD, 0, 0, MX_FILE_STATUS), 0);
  // The call's record shows the reach of the whole cascade: the orders' user learns that the
  // customer was touched and that the lines below it were cleared too.
  const UserCall* c = lastCall(uo);
  EXPECT_TRUE(c->touched[CUST]);
  EXPECT_TRUE(c->cleared[ORD]);
  EXPECT_TRUE(c->cleared[LINE]);
  EXPECT_EQ(dsRegistry.operation, DS_OP_NONE);
}

TEST_F(Structure, AnAutomaticClientTakesTheFirstOrTheLastRelatedRecord) {
  struct Case {
    bool first;
    int32_t order;
  };
  // The repeated first case shows that the choice can be switched back after the last record was
  // asked for.
  for (Case c : {Case{true, 20}, Case{false, 21}, Case{true, 20}}) {
    SCOPED_TRACE(c.order);
    wants()[ord->object.id] = 1;
    // Argument 1 selects the first related record and 0 the last: for B2 that is order 20 or order
    // 21.
    send(ord, 1345, c.first ? 1 : 0);
    setText(CUST, C_CODE, c.first ? "B2" : "A1");
    find(cust, CUST);
    if (!c.first) {
      EXPECT_EQ(number(ORD, O_ORDNO), 11) << "the last order of A1";
      // The log is emptied between the two finds, so the checks below see just the move from A1 to
      // B2.
      setText(CUST, C_CODE, "B2");
      calls().clear();
      find(cust, CUST);
    }
    EXPECT_EQ(number(ORD, O_ORDNO), c.order);
    EXPECT_EQ(text(ORD, O_CODE), "B2");
    EXPECT_FALSE(bufIsEmpty(&ord->rowId));
    EXPECT_EQ(send(ord, 432), 1);
    EXPECT_EQ(lastCall(uo)->message, DSM_REFRESH);
    EXPECT_EQ(lastCall(uo)->a1, DS_KIND_NEW_RECORD);
    EXPECT_TRUE(bufIsEmpty(&line->rowId)) << "the lines of the old order are cleared";
    setText(CUST, C_CODE, "A1");
    // With the automatic choice off, finding A1 clears the order of B2 instead of selecting one of
    // A1, so the next round starts without a current order.
    wants()[ord->object.id] = 0;
    find(cust, CUST);
    calls().clear();
  }
}

TEST_F(Structure, ARefreshStartedFromARefreshHookAnswersAtOnce) {
  // Static, so the hook can reach them without a capture; they are reset by hand because statics
  // outlive one run of the test.
  static int depth, deepest;
  depth = deepest = 0;
  onUser = [](OBJECT_T*, int32_t m, int32_t, int32_t) {
    if (m != DSM_REFRESH) return 0;
    ++depth;
    deepest = std::max(deepest, depth);
    // If this nested call delivered refreshes, the hook would be entered again and the deepest
    // level would reach 2.
    dsRefreshAll(DSM_REFRESH, 0, 0);
    --depth;
    return 0;
  };
  setText(CUST, C_CODE, "B2");
  find(cust, CUST);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(trace(uc), Trace{"454(2,0)"});
  EXPECT_EQ(trace(uo), Trace{"454(2,0)"});
  EXPECT_EQ(trace(ul), Trace{"454(2,0)"});
}

TEST_F(Structure, MovingValuesReachesTheUsersOfTheServers) {
  send(line, 412, 7, 1);
  Trace expected{"187(7,1)"};
  EXPECT_EQ(trace(uc), expected);
  EXPECT_EQ(trace(uo), expected);
  EXPECT_EQ(trace(ul), expected);
  calls().clear();
  send(line, 412, 7, 0);
  EXPECT_EQ(trace(ul), Trace{}) << "an unchanged data set with a record is left out";
  // The changed flag alone brings the lines' user back into the round; the servers, unchanged and
  // with a record, stay out.
  line->flags |= DSF_CHANGED;
  send(line, 412, 7, 0);
  EXPECT_EQ(trace(ul), Trace{"187(7,0)"});
  EXPECT_EQ(trace(uo), Trace{});
}

TEST_F(Structure, ReReadAndAskStopsAtTheFirstAnswer) {
  // The customer's user answers 0, so the round goes on; the orders' user answers 5, which ends it
  // and becomes the result, so the lines' user is not asked.
  onUser = [](OBJECT_T* o, int32_t m, int32_t, int32_t) { return m == DSM_ASK_USER && std::strcmp(o->label, "orderForm") == 0 ? 5 : 0; };
  EXPECT_EQ(send(line, 421), 5);
  EXPECT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(trace(uc), Trace{"192(1,0)"}) << "servers first";
  EXPECT_EQ(trace(uo), Trace{"192(1,0)"});
  EXPECT_EQ(trace(ul), Trace{});
  EXPECT_EQ(number(LINE, L_LINENO), 100) << "the current records were read again";
}

TEST_F(Structure, DetachingTheLastUserDeactivatesTheWholeStructure) {
  send(line, DSM_REMOVE_USER, ul->id);
  EXPECT_FALSE(dsIsActive(line));
  EXPECT_TRUE(bufIsEmpty(&line->rowId));
  send(ord, DSM_REMOVE_USER, uo->id);
  send(cust, DSM_REMOVE_USER, uc->id);
  EXPECT_EQ(dsRegistry.active, nullptr);
}
}  // namespace

namespace {
TEST_F(Structure, WithTheRelateFlagARelateIsTestedAfterRelating) {
  CONSTRAINT_BLOCK_T* b = ord->block;
  for (int32_t relateFlag : {0, 1}) {
    SCOPED_TRACE(relateFlag);
    // The buffer is emptied first, so a code found in it afterwards can only come from the
    // seeding.
    Clear(ORD);
    consChooseIndex(b, ORD, FIND_GE, 2, relateFlag);
    consSeedFind(b);
    ASSERT_EQ(consPrepare(b), 0) << errState.number;
    EXPECT_EQ(text(ORD, O_CODE), relateFlag ? "" : "A1") << "only a bounding relate seeds";
    EXPECT_STREQ(consTestText(b, relateFlag ? CONS_CLASS_AFTER : CONS_CLASS_RANGE), "((|FS6,2=|FS5,1))");
    // The relate sits in one list only: the other one stays null.
    EXPECT_EQ(relateFlag ? b->range : b->afterRelate, nullptr);
  }
  // Scanning from the start, the relate brings each order's customer: every
  // order passes, and the customer's buffer follows.
  std::vector<int32_t> found;
  while (consFind(b) == 0) found.push_back(number(ORD, O_ORDNO));
  // The block is still as the second round, with the flag set, left it. Orders of both customers
  // are found, 10 and 11 of A1 and 20 and 21 of B2, so the relate did not limit the scan to A1.
  EXPECT_EQ(found, (std::vector<int32_t>{10, 11, 20, 21}));
}
}  // namespace
