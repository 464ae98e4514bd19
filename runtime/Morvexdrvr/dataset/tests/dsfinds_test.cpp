// The finds, clears and re-reads of a data set over the three-level
// structure of native tables.
#include "structure_fixture.h"

namespace {
// Sends find, clear and adopt messages to the customer, order and line data sets and checks the
// answer, the find-failed indicator, the record buffer and the row id. Buffer and row id are
// separate, so a find can change one without the other. Where a find names an index or field, that
// number sits in the upper 16 bits of the first argument, above the find mode. Traces grow until
// calls() is cleared, so the order of sends within a test matters.
class Finds : public Structure {
 protected:
  // The copy outlives changes to the original, and the caller releases it with bufFree.
  static BUFFER_T copyOf(const BUFFER_T& b) {
    BUFFER_T c{};
    bufCopy(&c, &b);
    return c;
  }
  static int32_t addressOf(const void* p) { return int32_t(reinterpret_cast<uintptr_t>(p)); }
  static int32_t findFailed() { return vm.indicators[IND_FIND_FAILED]; }
};

TEST_F(Finds, AFindIntoTheBufferKeepsTheCurrentRecord) {
  BUFFER_T before = copyOf(ord->rowId);
  setNumber(ORD, O_ORDNO, 11);
  EXPECT_EQ(send(ord, 389, (1 << 16) | FIND_EQ, ORD), 0);
  EXPECT_EQ(number(ORD, O_ORDNO), 11);
  EXPECT_TRUE(bufEqual(&before, &ord->rowId));
  EXPECT_EQ(findFailed(), 0);
  EXPECT_EQ(trace(uo), Trace{});
  EXPECT_EQ(trace(&ord->object), Trace{"356(0,0)"});
  setNumber(ORD, O_ORDNO, 11);
  EXPECT_EQ(send(ord, DSM_FIND, (1 << 16) | FIND_EQ, ORD), 0);
  EXPECT_FALSE(bufEqual(&before, &ord->rowId)) << "385 makes the record current";
  // The list still covers the first find, so a single entry also shows that 389 told the user
  // object nothing.
  EXPECT_EQ(trace(uo), Trace{"454(2,0)"});
  setNumber(ORD, O_ORDNO, 99);
  EXPECT_EQ(send(ord, 389, (1 << 16) | FIND_EQ, ORD), 3);
  EXPECT_EQ(findFailed(), 1);
  EXPECT_EQ(Get_Attribute(ORD, 0, 0, MX_FILE_STATUS), 0) << "a failed find clears the buffer";
  bufFree(&before);
}

TEST_F(Finds, AFailedFindByFieldRestoresThePreviousRecord) {
  setNumber(ORD, O_ORDNO, 99);
  EXPECT_NE(send(ord, 388, (O_ORDNO << 16) | FIND_EQ, ORD), 0);
  EXPECT_EQ(findFailed(), 1);
  // 388 brings order 10 back over the typed 99, whereas a failed 389 leaves the buffer cleared.
  EXPECT_EQ(number(ORD, O_ORDNO), 10);
  EXPECT_EQ(Get_Attribute(ORD, 0, 0, MX_FILE_STATUS), 1);
  EXPECT_EQ(trace(&ord->object), Trace{"356(0,0)"});
  EXPECT_EQ(trace(uo), Trace{"187(6,1)"}) << "typed values reach the buffer first";
  EXPECT_FALSE(errState.pending);

  calls().clear();
  setNumber(ORD, O_ORDNO, 11);
  EXPECT_EQ(send(ord, 388, (O_ORDNO << 16) | FIND_EQ, ORD), 0);
  EXPECT_EQ(findFailed(), 0);
  EXPECT_EQ(number(ORD, O_ORDNO), 11);
  EXPECT_EQ(number(LINE, L_LINENO), 110) << "the client found the first line of the new order";
  EXPECT_FALSE(bufIsEmpty(&line->rowId));
  EXPECT_EQ(lastCall(ul)->message, DSM_REFRESH);
  // 388 takes a field and works through that field's index: ORDNO has index 1, NAME has none.
  EXPECT_EQ(send(ord, 388, (C_NAME << 16) | FIND_EQ, CUST), 1) << "a field without an index";
  EXPECT_EQ(errState.number, 79);
}

TEST_F(Finds, ByRowIdAndByRecordNumber) {
  // Kept because the clear below empties ord->rowId, and the later find needs order 10's row id.
  BUFFER_T ten = copyOf(ord->rowId);
  BUFFER_T empty{};
  EXPECT_EQ(send(ord, 1499, ORD, addressOf(&empty)), 0);
  EXPECT_EQ(findFailed(), 1);
  EXPECT_TRUE(bufIsEmpty(&ord->rowId)) << "an empty row id clears the data set";
  EXPECT_EQ(lastCall(uo)->message, DSM_REFRESH);
  EXPECT_EQ(lastCall(uo)->a1, DS_KIND_CLEARED);

  EXPECT_EQ(send(ord, 1499, ORD, addressOf(&ten)), 0);
  EXPECT_EQ(findFailed(), 0);
  EXPECT_TRUE(bufEqual(&ten, &ord->rowId));
  EXPECT_EQ(number(ORD, O_ORDNO), 10);

  // Record 4 is the fourth order saved, number 21 of customer B2.
  EXPECT_EQ(send(ord, 391, ORD, 4), 0);
  EXPECT_EQ(number(ORD, O_ORDNO), 21);
  EXPECT_EQ(findFailed(), 0);
  EXPECT_EQ(text(CUST, C_CODE), "B2") << "the relate brought the customer";
  EXPECT_FALSE(bufIsEmpty(&cust->rowId)) << "and its data set adopted it";
  EXPECT_EQ(send(ord, 391, ORD, 0), 0);
  EXPECT_TRUE(bufIsEmpty(&ord->rowId)) << "record number 0 clears";
  EXPECT_EQ(findFailed(), 1);
  bufFree(&ten);
}

TEST_F(Finds, ARequestFromAUserObjectDuringARefreshAnswersAtOnce) {
  // Static because onUser is a plain function pointer and its lambda cannot capture; both are set
  // afresh below since statics survive a repeated run.
  static DATA_SET_T* target;
  static std::vector<int32_t> answers;
  target = ord;
  answers.clear();
  onUser = [](OBJECT_T*, int32_t m, int32_t, int32_t) {
    // The check for an empty list limits the inner requests to the first refresh.
    if (m == DSM_REFRESH && answers.empty()) {
      setNumber(ORD, O_ORDNO, 20);
      answers.push_back(objSend(&target->object, DSM_FIND, (1 << 16) | FIND_EQ, ORD));
      answers.push_back(objSend(&target->object, DSM_ADOPT, 0, 0));
      answers.push_back(objSend(&target->object, DSM_CLEAR, 0, 0));
      answers.push_back(dsRegistry.operation);
    }
    return 0;
  };
  setNumber(ORD, O_ORDNO, 11);
  EXPECT_EQ(send(ord, DSM_FIND, (1 << 16) | FIND_EQ, ORD), 0);
  // The inner find and clear answer 0 and the adopt 1 without taking effect, and the registry
  // still shows the outer find.
  EXPECT_EQ(answers, (std::vector<int32_t>{0, 1, 0, DS_OP_FIND}));
  EXPECT_EQ(number(ORD, O_ORDNO), 20) << "the inner find did nothing but its buffer write";
  EXPECT_EQ(dsRegistry.operation, DS_OP_NONE);
  EXPECT_EQ(sysint.words[99], 0);
  EXPECT_EQ(sysint.words[108], 0);
}

TEST_F(Finds, ClearingTheStructureClearsEveryDataSet) {
  EXPECT_EQ(send(line, 427), 0);
  for (DATA_SET_T* ds : {cust, ord, line}) EXPECT_TRUE(bufIsEmpty(&ds->rowId)) << ds->object.label;
  for (OBJECT_T* u : {uc, uo, ul}) EXPECT_EQ(trace(u), Trace{"454(3,0)"}) << u->label;
}

TEST_F(Finds, ThePreparedFindStepsOnThroughTheRelatedRecords) {
  // Index 2 is (CODE, record number), so the steps pass through customer A1's orders 10 and 11 and
  // stop before 20, which belongs to B2.
  EXPECT_EQ(send(ord, 392, (2 << 16) | FIND_GE, ORD), 0);
  std::vector<int32_t> found;
  while (send(ord, 393) == 0) found.push_back(number(ORD, O_ORDNO));
  EXPECT_EQ(found, (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(findFailed(), 1);
}

TEST_F(Finds, AdoptingTheBufferMakesItsRecordCurrent) {
  Clear(ORD);
  setNumber(ORD, O_ORDNO, 11);
  Find(ORD, 1, FIND_EQ);
  ASSERT_FALSE(errState.pending);
  EXPECT_EQ(send(ord, DSM_ADOPT, 0), 0);
  EXPECT_EQ(findFailed(), 0);
  EXPECT_EQ(trace(uo), Trace{"454(2,0)"});
  EXPECT_TRUE(bufIsEmpty(&line->rowId)) << "line 100 does not belong to order 11";
  Clear(ORD);
  // The buffer will hold an existing record, yet the adopt is refused because its customer B2 is
  // not the current one.
  setNumber(ORD, O_ORDNO, 20);
  Find(ORD, 1, FIND_EQ);
  EXPECT_EQ(send(ord, DSM_ADOPT, 0), 1) << "order 20 is not one of customer A1";
  EXPECT_EQ(findFailed(), 1);
}
}  // namespace
