// Client transactions of native tables: an abort puts changed, new and
// deleted records back as they were on disk.
#include <fstream>
#include <iterator>
#include <vector>

#include "e2e_fixture.h"
#include "natfile.h"

namespace {
// Each test starts with eleven saved orders in which record n holds order number 100 + n and
// customer "Cn", so a record can be checked by number, by customer or by its bytes on disk.
class ClientTxTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    // Undo records are kept only with this switch on; NoUndoRecordsWithoutTracking shows an abort
    // without it.
    localeFormats.rereadRequired = 1;
    openOrders();
    for (int32_t n = 1; n <= 11; ++n) addOrder(100 + n, ("C" + std::to_string(n)).c_str());
  }

  DM_FILE_T* cf() const { return dmFileFor(ORDERS); }

  // Reads the record's bytes straight from the data file, past the table's buffers, so a test can
  // tell what is on disk from what the table shows.
  std::vector<uint8_t> stored(uint32_t record) {
    std::ifstream in(root("orders.dat"), std::ios::binary);
    std::vector<uint8_t> bytes(dmRecordLength(cf()));
    in.seekg(dmRecordOffset(cf(), record));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }

  // Finds by record number, which is field 0 and index 0. A failing ASSERT here ends only this
  // helper; the calling test goes on.
  void findRecord(uint32_t record) {
    Clear(ORDERS);
    setNumber(ORDERS, 0, static_cast<int32_t>(record));
    Find(ORDERS, 0, FIND_EQ);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }

  // The record number the index finds for a customer, 0 for none.
  int32_t byCustomer(const char* customer) {
    Clear(ORDERS);
    setText(ORDERS, F_CUSTOMER, customer);
    // The search stops at the next higher key when the customer is missing, so the name found must
    // be compared: with C5 gone it could land on C6 and must still answer 0. The error of a search
    // past the last key is cleared for the same reason, as "not found" is an expected answer.
    Find(ORDERS, 2, FIND_GE);
    int32_t found = !errState.pending && text(ORDERS, F_CUSTOMER) == customer ? number(ORDERS, 0) : 0;
    apiClearErrors();
    return found;
  }

  // An error left by the steps before would be taken for one of the abort, so it is ruled out
  // first.
  void abort() {
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    Abort_Transaction();
    EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }
};

TEST_F(ClientTxTest, AbortPutsAChangedRecordBackByteForByte) {
  std::vector<uint8_t> before = stored(7);
  Begin_Transaction();
  findRecord(7);
  setText(ORDERS, F_CUSTOMER, "ZED");
  setText(ORDERS, F_NOTE, "a longer note than before");
  Save(ORDERS);
  // The table shows the change; the file gets it only at the commit.
  EXPECT_EQ(byCustomer("ZED"), 7);
  EXPECT_EQ(stored(7), before);
  abort();
  EXPECT_EQ(stored(7), before);
  // The index has to go back with the record: the old key is found again and the new one is gone.
  EXPECT_EQ(byCustomer("C7"), 7);
  EXPECT_EQ(byCustomer("ZED"), 0);
}

TEST_F(ClientTxTest, AbortTakesANewRecordAndTheCountBack) {
  Begin_Transaction();
  addOrder(900, "NEW");
  EXPECT_EQ(dmHighest(cf()), 12u);
  abort();
  EXPECT_EQ(dmHighest(cf()), 11u);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 11);
  EXPECT_EQ(byCustomer("NEW"), 0);
  // The next new record gets number 12 again, so the abort gave the number back and left no hole.
  addOrder(901, "NEXT");
  EXPECT_EQ(number(ORDERS, 0), 12);
}

TEST_F(ClientTxTest, AbortReturnsADeletedRecordUnderItsNumber) {
  std::vector<uint8_t> before = stored(5);
  Begin_Transaction();
  findRecord(5);
  Delete(ORDERS);
  abort();
  EXPECT_EQ(stored(5), before);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 11);
  EXPECT_EQ(byCustomer("C5"), 5);
}

// A record changed in its buffer and deleted without a save comes back as
// it was stored, not with the unsaved change.
TEST_F(ClientTxTest, AbortReturnsADeletedRecordAsStoredNotAsEdited) {
  // The two fields differ in what an unsaved edit could spoil: the note only the record's bytes,
  // the customer also its key in index 2.
  struct Case {
    const char* what;
    int32_t field;
    const char* value;
  } cases[] = {{"a field of no index", F_NOTE, "unsaved note"}, {"a key field", F_CUSTOMER, "UNSAVED"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> before = stored(4);
    Begin_Transaction();
    findRecord(4);
    setText(ORDERS, c.field, c.value);
    Delete(ORDERS);
    abort();
    EXPECT_EQ(stored(4), before);
    findRecord(4);
    EXPECT_EQ(text(ORDERS, F_CUSTOMER), "C4");
    EXPECT_EQ(text(ORDERS, F_NOTE), "");
    EXPECT_EQ(byCustomer("C4"), 4);
    // The index must hold the stored key C4 and not the one that was only in the buffer at the
    // delete.
    EXPECT_EQ(byCustomer("UNSAVED"), 0);
    EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 11);
  }
}

TEST_F(ClientTxTest, AbortPutsTheRecordBuffersBack) {
  findRecord(3);
  Begin_Transaction();
  findRecord(8);
  setText(ORDERS, F_CUSTOMER, "OTHER");
  abort();
  // The buffer returns to record 3, which was in it when the transaction began, not to the stored
  // form of record 8.
  EXPECT_EQ(number(ORDERS, 0), 3);
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "C3");
}

// Without re-use the delete leaves the deleted-record chain alone; writing
// the record back must not lose it.
TEST_F(ClientTxTest, ADeletedRecordComesBackWithTheChainKept) {
  // With re-use on, deleting 3 and then 9 builds the chain 9, 3. It is switched off again before
  // the transaction so that deleting 5 does not join the chain.
  cf()->header[HDR_REUSE] = 1;
  findRecord(3);
  Delete(ORDERS);
  findRecord(9);
  Delete(ORDERS);
  ASSERT_FALSE(errState.pending);
  cf()->header[HDR_REUSE] = 0;
  Begin_Transaction();
  findRecord(5);
  Delete(ORDERS);
  abort();
  EXPECT_EQ(byCustomer("C5"), 5);
  std::vector<int32_t> numbers;
  for (int32_t n = 0; n < 3; ++n) {
    addOrder(200 + n, "NEW");
    numbers.push_back(number(ORDERS, 0));
  }
  // With re-use off, new records go behind the eleven existing ones even though the chain has free
  // places.
  EXPECT_EQ(numbers, (std::vector<int32_t>{12, 13, 14}));
  cf()->header[HDR_REUSE] = 1;
  numbers.clear();
  for (int32_t n = 0; n < 3; ++n) {
    addOrder(300 + n, "REUSED");
    numbers.push_back(number(ORDERS, 0));
  }
  // The chain is used from its latest entry: 9, then 3, and once it is empty the file grows to 15.
  // Had the return of record 5 overwritten the chain, 9 and 3 would not come up here.
  EXPECT_EQ(numbers, (std::vector<int32_t>{9, 3, 15}));
}

TEST_F(ClientTxTest, NoUndoRecordsWithoutTracking) {
  struct Case {
    const char* name;
    uint8_t reread;
    int32_t transaction;  // MX_FILE_TRANSACTION of the file
  } cases[] = {{"switch off", 0, 1}, {"file without transactions", 1, 0}};
  // Counts on across the cases, since the order added in the first one survives its abort.
  int32_t ordno = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    localeFormats.rereadRequired = c.reread;
    // The header byte is the reverse of the attribute: 0 means the file takes part in
    // transactions, 1 that it does not.
    cf()->header[HDR_TRANSACTION] = c.transaction ? 0 : 1;
    EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_TRANSACTION), c.transaction);
    Begin_Transaction();
    findRecord(2);
    setText(ORDERS, F_CUSTOMER, "CHANGED");
    Save(ORDERS);
    addOrder(ordno++, "ADDED");
    EXPECT_EQ(txUndoEntries(), 0);
    abort();
    // With nothing recorded there is nothing to put back, so the saved change outlives the abort.
    EXPECT_EQ(byCustomer("CHANGED"), 2);
    findRecord(2);
    // Restores the customer outside a transaction so that the next case starts from the same
    // record.
    setText(ORDERS, F_CUSTOMER, "C2");
    Save(ORDERS);
    ASSERT_FALSE(errState.pending);
  }
}

TEST_F(ClientTxTest, TurningTheRereadOptionOffStopsTheUndo) {
  // A function of the built-in driver, called with number 0, switches the option off; the
  // attribute read next confirms it.
  Call_Driver(0, "MORVEX", nullptr, nullptr, 0, nullptr, NAT_FN_SET_TX_REQUIRED);
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_REREAD_REQUIRED), 0);
  Begin_Transaction();
  addOrder(600, "KEPT");
  EXPECT_EQ(txUndoEntries(), 0);
  abort();
  // The record stays after the abort, as number 12 behind the eleven of SetUp.
  EXPECT_EQ(byCustomer("KEPT"), 12);
}
}  // namespace
