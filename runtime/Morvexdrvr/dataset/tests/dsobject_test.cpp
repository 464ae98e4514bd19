// The data-set object: creation defaults, the flag messages, links,
// lists, registration and activation.
#include "ds_fixture.h"

namespace {
// Adds nothing to DsTest; the separate name groups these tests as DataSetObject in the test
// report.
class DataSetObject : public DsTest {};

TEST_F(DataSetObject, CreationSetsItsDefaults) {
  DATA_SET_T* ds = makeDataSet("orders");
  // An ASSERT, because the lines that follow read through ds.
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->flags, DSF_CASCADE | DSF_NOT_DEPENDENT | DSF_FIRST_RELATED | DSF_DEFAULT_CONSTRAINTS);
  EXPECT_EQ(ds->orderIndex, -1);
  EXPECT_EQ(ds->fallbackIndex, -1);
  EXPECT_EQ(ds->fileModeOverride, -1);
  EXPECT_EQ(ds->tranFileMode, 91);
  EXPECT_TRUE(ds->object.flags & OBJF_ACTIVE_CHILDREN);
  ASSERT_TRUE(ds->block);
  EXPECT_EQ(ds->block->owner, 0);
  EXPECT_EQ(ds->extraFiles.capacity, 1);
  EXPECT_EQ(ds->users.owner, ds);
  EXPECT_EQ(send(ds, MSG_RECORD_SIZE), int32_t(sizeof(DATA_SET_T)));
  EXPECT_EQ(send(ds, DSM_ACTIVE), 0);
  // The count is asserted before all[0] is read. It must be exactly 1, so the fixture has to start
  // each test with an empty registry; after MSG_DESTROY it is back at 0.
  ASSERT_EQ(dsRegistry.count, 1);
  EXPECT_EQ(dsRegistry.all[0], ds);
  send(ds, MSG_DESTROY);
  EXPECT_EQ(dsRegistry.count, 0);
}

TEST_F(DataSetObject, FlagMessagesSetAndAnswerTheirBits) {
  struct Case {
    int32_t get, set;
    uint32_t bit;
  };
  // Each row is {get, set, bit}. The set number is not always the get number plus one: 126 sets
  // what 125 reads, but 664 sets what 665 reads, and likewise 667 and 673.
  const Case cases[] = {
      {125, 126, DSF_NO_SAVE},      {410, 411, DSF_NO_DELETE},         {424, 425, DSF_RELATE_AFTER},
      {665, 664, DSF_ALWAYS_CHANGE}, {668, 667, DSF_TRAN_MODE},        {674, 673, DSF_CASCADE},
      {1344, 1345, DSF_FIRST_RELATED}, {1402, 1403, DSF_DEFAULT_CONSTRAINTS}, {367, 368, DSF_NOT_DEPENDENT},
      {438, 439, DSF_NO_RELATE},
  };
  // One data set serves all rows, and each row ends with its bit cleared. After the loop even the
  // bits set at creation, such as DSF_CASCADE, are off.
  DATA_SET_T* ds = makeDataSet("orders");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.get);
    EXPECT_EQ(send(ds, c.set, 1), 0);
    EXPECT_EQ(send(ds, c.get), 1);
    EXPECT_TRUE(ds->flags & c.bit);
    // Taken while the bit is set and without it, so the comparison after clearing fails if any
    // neighbouring bit changed with it.
    uint32_t others = ds->flags & ~c.bit;
    EXPECT_EQ(send(ds, c.set, 0), 0);
    EXPECT_EQ(send(ds, c.get), 0);
    EXPECT_EQ(ds->flags, others) << "only its own bit moves";
  }
  send(ds, 439, 1);
  EXPECT_EQ(ds->block->noRelate, 1) << "flag 3 is copied into the block";
  struct Value {
    int32_t set, get;
  };
  // The pairs are {set, get} here, the reverse of the table above: 369 stores the 7 and 370 reads
  // it back, while 437 stores and 436 reads.
  for (Value v : {Value{369, 370}, Value{437, 436}, Value{669, 670}, Value{671, 672}}) {
    send(ds, v.set, 7);
    EXPECT_EQ(send(ds, v.get), 7) << v.get;
  }
  send(ds, DSM_SET_CHANGED, 1);
  EXPECT_EQ(send(ds, DSM_CHANGED), 1);
  ds->flags |= DSF_SERVER_CHANGED;
  send(ds, DSM_SET_CHANGED, 0);
  EXPECT_EQ(send(ds, DSM_CHANGED), 0);
  EXPECT_FALSE(ds->flags & DSF_SERVER_CHANGED) << "101 (0) also clears flag 14";
}

// Adding a link answers 0 when it is new and 2 when it exists already; removing one answers 0, or
// -1 when there is none. Both sides must agree after each step: 661 counts the servers of orders
// and 662 the clients of customer.
TEST_F(DataSetObject, AServerIsLinkedOnceOnEachSide) {
  DATA_SET_T* customer = makeDataSet("customer");
  DATA_SET_T* orders = makeDataSet("orders");
  // Both main files are set before linking, since a data set without one is refused as a server.
  send(customer, DSM_SET_MAIN, CUST);
  send(orders, DSM_SET_MAIN, ORD);
  // Creation sets DSF_NOT_DEPENDENT. Clearing it here is what lets customer->dependents go to 1
  // with the link and back to 0 without it.
  send(orders, 368, 0);  // counts as a dependent client
  EXPECT_EQ(send(orders, DSM_ADD_SERVER, customer->object.id), 0);
  EXPECT_EQ(send(orders, DSM_ADD_SERVER, customer->object.id), 2);
  EXPECT_EQ(send(orders, 661), 1);
  EXPECT_EQ(send(customer, 662), 1);
  EXPECT_EQ(customer->dependents, 1);
  EXPECT_EQ(send(orders, 658, 0), customer->object.id);
  EXPECT_EQ(send(customer, 659, 0), orders->object.id);
  EXPECT_EQ(send(orders, DSM_REMOVE_SERVER, customer->object.id), 0);
  EXPECT_EQ(send(orders, DSM_REMOVE_SERVER, customer->object.id), -1);
  EXPECT_EQ(send(customer, 662), 0);
  EXPECT_EQ(customer->dependents, 0);
  EXPECT_EQ(send(customer, DSM_ADD_CLIENT, orders->object.id), 0);
  EXPECT_EQ(send(orders, 658, 0), customer->object.id) << "379 is the mirror of 377";
}

// Every refusal answers 1, but the error differs: linking a data set to itself raises nothing,
// while an object that is no data set, or a data set without a main file, raises
// DS_ERR_NOT_DATA_SET with the label of the refused object as its extra text.
TEST_F(DataSetObject, ALinkNeedsADataSetWithAMainFile) {
  DATA_SET_T* orders = makeDataSet("orders");
  DATA_SET_T* empty = makeDataSet("nofile");
  OBJECT_T* plain = makeUser("plain");
  EXPECT_EQ(send(orders, DSM_ADD_SERVER, orders->object.id), 1) << "itself";
  EXPECT_FALSE(errState.pending);
  for (OBJECT_T* other : {&empty->object, plain}) {
    EXPECT_EQ(send(orders, DSM_ADD_SERVER, other->id), 1);
    EXPECT_EQ(errState.number, DS_ERR_NOT_DATA_SET);
    EXPECT_STREQ(errState.extra, other->label);
    // Cleared in each pass so that the next object has to raise its own error.
    errClear();
  }
  EXPECT_EQ(orders->servers.count, 0);
  EXPECT_EQ(plain->flags & OBJF_DELEGATION_MASK, 0u) << "the delegation mode is put back";
}

TEST_F(DataSetObject, PositionsOutsideAListRaise4150) {
  DATA_SET_T* ds = makeDataSet("orders");
  DATA_SET_T* a = makeDataSet("a");
  DATA_SET_T* b = makeDataSet("b");
  send(a, DSM_SET_MAIN, CUST);
  send(b, DSM_SET_MAIN, ORD);
  send(ds, DSM_ADD_SERVER, a->object.id);
  send(ds, DSM_ADD_SERVER, b->object.id);
  ASSERT_EQ(send(ds, 661), 2);
  // With two servers, 658 accepts positions 0 and 1; 5 lies past the end and -1 before the start.
  // The answer is 0 in both cases, so the error number is what marks the failure.
  for (int32_t m : {658, 659, 660, 678, 682, 684}) {
    for (int32_t position : {5, -1}) {
      // Puts both loop values into one trace number: 658 with 5 shows as 6585, 658 with -1 as
      // 6579.
      SCOPED_TRACE(m * 10 + position);
      EXPECT_EQ(send(ds, m, position), 0);
      EXPECT_EQ(errState.number, DS_ERR_POSITION);
      errClear();
    }
  }
  EXPECT_EQ(send(ds, 658, 1), b->object.id);
  // The file lists: add, present again, item, count, remove.
  struct Op {
    int32_t message, arg, answer;
  };
  // The rows run on the same list and depend on their order. 676 adds 9 and then 8, so 678 finds 8
  // at position 1; once 677 has removed 9, the entries close up, 8 is at position 0 and 679 counts
  // 1 instead of 2.
  const Op ops[] = {{676, 9, 0}, {676, 9, 2}, {676, 8, 0}, {678, 1, 8}, {679, 0, 2},
                    {677, 9, 0}, {677, 9, -1}, {678, 0, 8}, {679, 0, 1}};
  for (const Op& op : ops) EXPECT_EQ(send(ds, op.message, op.arg), op.answer) << op.message << " " << op.arg;
  // The list behind 386 follows the same rule: 0 for a new file, 2 for one already there, and 685
  // still counts 1.
  EXPECT_EQ(send(ds, 386, ORD), 0);
  EXPECT_EQ(send(ds, 386, ORD), 2);
  EXPECT_EQ(send(ds, 685), 1);
  EXPECT_EQ(send(ds, 684, 0), ORD);
  EXPECT_EQ(send(ds, DSM_ERROR, 0), 0);
  EXPECT_FALSE(errState.pending) << "686 with 0 raises nothing";
  send(ds, DSM_ERROR, 4099);
  EXPECT_EQ(errState.number, 4099);
}

TEST_F(DataSetObject, RegistrationEntersTheMessagesInTheirOrder) {
  // A hand-kept copy of the registration table. A message that is added, dropped or moved there
  // must be changed here too. The size is asserted first, so the loop cannot read past the end of
  // dsRegisteredMessages.
  const int32_t golden[] = {
      337, 395, 219, 204, 430, 100, 101, 338, 339, 340, 279, 280, 341, 344, 1496, 1497, 342, 427, 384, 392,
      393, 390, 1500, 391, 1499, 389, 385, 388, 412, 345, 421, 347, 383, 348, 346, 349, 350, 351, 352, 353,
      354, 355, 357, 358, 359, 360, 375, 363, 364, 190, 187, 191, 196, 365, 366, 361, 356, 125, 126, 410,
      411, 367, 368, 369, 370, 377, 378, 379, 380, 381, 382, 386, 387, 425, 424, 426, 432, 431, 434, 437,
      436, 438, 439, 445, 451, 458, 460, 461, 658, 659, 660, 661, 662, 663, 664, 665, 666, 667, 668, 669,
      670, 671, 672, 673, 674, 675, 686, 676, 677, 678, 679, 680, 681, 682, 683, 684, 685, 687, 1498, 1344,
      1345, 1402, 1403};
  ASSERT_EQ(std::size(golden), size_t(DS_REGISTERED_COUNT));
  for (size_t i = 0; i < std::size(golden); ++i) EXPECT_EQ(dsRegisteredMessages[i], golden[i]) << i;

  DATA_SET_T* ds = makeDataSet("orders");
  int32_t target = clsAddClass(nullptr, programClass, 0, 0, 0, -1);
  // The version is a two-byte word, hence the factor 2. It is changed in the global program
  // header, so both bytes are saved first and written back at the end.
  uint8_t* version = prog.header.bytes + PH_VERSION + 2 * DS_VERSION_WORD;
  uint8_t saved[2] = {version[0], version[1]};
  version[0] = 0x7F;  // a version this runtime does not know
  send(ds, MSG_CLASS_OPTION, target);
  EXPECT_EQ(errState.number, DS_ERR_VERSION);
  // A refused version must leave the class untouched, not partly filled.
  EXPECT_EQ(clsRecord(target)->methodCount, 0);
  errClear();
  version[0] = 1;
  version[1] = 0;
  send(ds, MSG_CLASS_OPTION, target);
  EXPECT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(clsRecord(target)->methodCount, DS_REGISTERED_COUNT);
  for (int32_t m : golden) {
    int32_t found = 0;
    // The lookup has to answer the message number itself and report target as the class where it
    // was found, which shows that the entry was made in target.
    EXPECT_EQ(clsLookup(target, m, &found), m);
    EXPECT_EQ(found, target);
  }
  // Reached even when a check fails, because the checks made while the header is changed are
  // EXPECTs and do not end the test.
  version[0] = saved[0];
  version[1] = saved[1];
}

TEST_F(DataSetObject, AUserObjectOrAnActiveClientKeepsADataSetActive) {
  makeTables();
  DATA_SET_T* customer = makeDataSet("customer");
  DATA_SET_T* orders = makeDataSet("orders");
  send(customer, DSM_SET_MAIN, CUST);
  send(orders, DSM_SET_MAIN, ORD);
  send(orders, DSM_ADD_SERVER, customer->object.id);
  OBJECT_T* form = makeUser("form");
  EXPECT_EQ(send(customer, DSM_ADD_USER, form->id), 0);
  EXPECT_EQ(send(customer, DSM_ADD_USER, form->id), 2);
  EXPECT_EQ(send(customer, DSM_ACTIVE), 1) << "attaching activates";
  // The form was added twice but is told just once, since the second add only answers 2.
  EXPECT_EQ(trace(form), std::vector<std::string>{"454(2,0)"});
  send(customer, DSM_ACTIVATE, 0);
  EXPECT_EQ(send(customer, DSM_ACTIVE), 1) << "a user object keeps it active";
  send(customer, DSM_REMOVE_USER, form->id);
  EXPECT_EQ(send(customer, DSM_ACTIVE), 0) << "the last user object leaving deactivates";
  EXPECT_EQ(send(customer, DSM_REMOVE_USER, form->id), -1);

  // The customer has no user objects left at this point, so only its client orders can bring it up
  // and hold it.
  send(orders, DSM_ACTIVATE, 1);
  EXPECT_EQ(send(customer, DSM_ACTIVE), 1) << "activation activates the servers";
  send(customer, DSM_ACTIVATE, 0);
  EXPECT_EQ(send(customer, DSM_ACTIVE), 1) << "an active client keeps it active";
  send(orders, DSM_ACTIVATE, 0);
  EXPECT_EQ(send(orders, DSM_ACTIVE), 0);
  EXPECT_EQ(send(customer, DSM_ACTIVE), 0) << "deactivation goes on to the servers";
  EXPECT_EQ(dsRegistry.active, nullptr);
}

TEST_F(DataSetObject, AnAutomaticUserObjectCountsAndFindsTheFirstRecord) {
  makeTables();
  DATA_SET_T* ds = makeDataSet("customer");
  send(ds, DSM_SET_MAIN, CUST);
  send(ds, DSM_ACTIVATE, 1);
  // Activation alone finds no record, so the record found further down comes from adding the form.
  ASSERT_TRUE(bufIsEmpty(&ds->rowId));
  OBJECT_T* form = makeUser("form", 1);
  OBJECT_T* list = makeUser("list", 1);
  EXPECT_EQ(send(ds, DSM_ADD_USER, form->id), 0);
  EXPECT_EQ(text(CUST, C_CODE), "A1") << "the automatic find takes the first record";
  EXPECT_FALSE(bufIsEmpty(&ds->rowId));
  EXPECT_EQ(trace(form), std::vector<std::string>{"454(2,0)"});
  send(ds, DSM_ADD_USER, list->id, 1);  // without the automatic find: not counted
  EXPECT_EQ(ds->userAnswers, 1);
  EXPECT_EQ(trace(&ds->object), (std::vector<std::string>{"423(1,0)", "356(0,0)"}));
  // Drops the calls made while the users were added; the next trace then holds only what their
  // leaving causes.
  calls().clear();
  // The list leaves with the same argument 1 it was added with. It was not counted, so it causes
  // no 423; only the form, which takes userAnswers from 1 to 0, does.
  send(ds, DSM_REMOVE_USER, list->id, 1);
  send(ds, DSM_REMOVE_USER, form->id);
  EXPECT_EQ(trace(&ds->object), std::vector<std::string>{"423(0,0)"}) << "the last counted user leaves with flag 9";
  EXPECT_EQ(ds->userAnswers, 0);
  EXPECT_FALSE(dsIsActive(ds));
}

TEST_F(DataSetObject, DestroyingADataSetUnderItsUserObjectsLeavesNoActiveEntry) {
  makeTables();
  DATA_SET_T* gone = makeDataSet("customer");
  DATA_SET_T* kept = makeDataSet("orders");
  send(gone, DSM_SET_MAIN, CUST);
  send(kept, DSM_SET_MAIN, ORD);
  // One form serves both data sets, so destroying one of them must not disturb its tie to the
  // other.
  OBJECT_T* form = makeUser("form");
  send(gone, DSM_ADD_USER, form->id);
  send(kept, DSM_ADD_USER, form->id);
  ASSERT_TRUE(dsIsActive(gone));
  send(gone, MSG_DESTROY);
  for (DS_ACTIVE_NODE_T* a = dsRegistry.active; a; a = a->next) EXPECT_EQ(a->dataSet, kept);
  // The walks and the refresh go over the active list: under ASan a freed
  // record there would be reported here.
  dsSetKind(kept, DS_KIND_CLEARED);
  dsMarkAll(kept);
  dsRefreshAll(DSM_REFRESH, 0, 0);
  EXPECT_EQ(lastCall(form)->message, DSM_REFRESH);
}
}  // namespace
