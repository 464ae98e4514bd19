// Opening, finding, saving and deleting records of native tables through the
// database interface and the built-in driver.
#include "e2e_fixture.h"

// Drives tables through the interface as a program would: open, clear the buffer, set key fields,
// find, change, save, delete, close. The buffer and the active record carry state from call to
// call, so Clear before Find decides where a search starts, and Save writes a new record or the
// found one depending on what is active. Failures stay pending in errState, which is why cases
// that expect one clear it before going on. Some tests reach below the interface, to the identity
// fields, the server link and the file layer.
TEST_F(E2eTest, TheBuiltInDriverIsFirstAndALogicalNameOpensItsDataFile) {
  ASSERT_GE(drvCount(), 1);
  EXPECT_STREQ(drvAt(1)->name, "MORVEX");
  openOrders();
  char name[API_NAME_SIZE] = "";
  Get_Attribute_String(ORDERS, 0, 0, MX_FILE_PHYSICAL_NAME, name, sizeof name);
  EXPECT_STREQ(name, "orders");
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_NUMBER_FIELDS), 5);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_LAST_INDEX_NUMBER), 2);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_STATUS), 0);
  EXPECT_EQ(drvAt(1)->openCount, 1);
  Close(ORDERS);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(apiGetFileRecord(ORDERS), nullptr);
  EXPECT_EQ(drvAt(1)->openCount, 0);
}

TEST_F(E2eTest, AMissingTableFailsWithItsNameAndLeavesNothingOpen) {
  listEntry(7, "absent", "absent");
  int32_t file = 7;
  Open(nullptr, 0, &file);
  ASSERT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, NATERR_NO_FILE);
  EXPECT_NE(pendingText().find("Table = absent (7), Source = Morvexdrvr.Open"), std::string::npos) << pendingText();
  EXPECT_EQ(apiGetFileRecord(7), nullptr);
  // Both the layer's and the driver's own lookup must come back empty after the failed open.
  EXPECT_EQ(dmFileFor(7), nullptr);
  apiClearErrors();
  EXPECT_EQ(natLogout(""), 0);  // no record stayed linked to the default server
}

TEST_F(E2eTest, FindOnAClearedBufferGivesTheLowestKey) {
  openOrders();
  // Added out of order, so that key order and record order differ: index 1 starts at 10, while
  // record 1 holds 30.
  addOrder(30, "CARTER");
  addOrder(10, "ADAMS");
  addOrder(20, "BAKER");
  Clear(ORDERS);
  Find(ORDERS, 1, FIND_GE);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(number(ORDERS, F_ORDNO), 10);
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "ADAMS");
  Find(ORDERS, 1, FIND_GT);
  EXPECT_EQ(number(ORDERS, F_ORDNO), 20);
  // Record-number order and the main index of a field.
  Clear(ORDERS);
  Find(ORDERS, 0, FIND_GE);
  EXPECT_EQ(number(ORDERS, F_ORDNO), 30);
  Clear(ORDERS);
  // A negative index names a field and uses that field's main index, here index 2.
  Find(ORDERS, -F_CUSTOMER, FIND_GE);
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "ADAMS");
}

TEST_F(E2eTest, SavedFieldsComeBackAfterClearAndFindAndAfterReopening) {
  openOrders();
  Clear(ORDERS);
  setNumber(ORDERS, F_ORDNO, 42);
  setText(ORDERS, F_CUSTOMER, "DAVIS");
  setText(ORDERS, F_AMOUNT, "123.45");
  setText(ORDERS, F_NOTE, "rush order");
  setText(ORDERS, F_SHIPPED, "03/04/2024");
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_CHANGED), 1);
  Save(ORDERS);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_CHANGED), 0);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 1);

  // Run twice: first on the open file, then after closing and reopening, to show that the values
  // outlive the open file.
  auto check = [&] {
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, 42);
    Find(ORDERS, 1, FIND_EQ);
    ASSERT_FALSE(errState.pending) << errState.number;
    EXPECT_NE(Get_Attribute(ORDERS, 0, 0, MX_FILE_STATUS), 0);
    EXPECT_EQ(text(ORDERS, F_CUSTOMER), "DAVIS");
    EXPECT_EQ(text(ORDERS, F_AMOUNT), "123.45");
    EXPECT_EQ(text(ORDERS, F_NOTE), "rush order");
    EXPECT_EQ(text(ORDERS, F_SHIPPED), "03/04/2024");
    EXPECT_EQ(number(ORDERS, 0), 1);
  };
  check();
  Close(ORDERS);
  openOrders();
  check();
}

TEST_F(E2eTest, ChangingAKeyFieldMovesTheRecordInItsIndex) {
  openOrders();
  addOrder(10, "ADAMS");
  addOrder(20, "BAKER");
  Clear(ORDERS);
  setNumber(ORDERS, F_ORDNO, 10);
  Find(ORDERS, 1, FIND_EQ);
  // Changes both keys of the found record; the old key 10 has to leave index 1, or the search
  // below would still succeed.
  setText(ORDERS, F_CUSTOMER, "ZEPHYR");
  setNumber(ORDERS, F_ORDNO, 99);
  Save(ORDERS);
  ASSERT_FALSE(errState.pending) << errState.number;
  Clear(ORDERS);
  setNumber(ORDERS, F_ORDNO, 10);
  Find(ORDERS, 1, FIND_EQ);
  EXPECT_EQ(errState.number, NATERR_NOT_FOUND);
  apiClearErrors();
  Clear(ORDERS);
  // Index 2 is entered from above: the highest fill with FIND_LT gives the last customer, which is
  // ZEPHYR only if the new key was added.
  Fill_Field(ORDERS, F_CUSTOMER, 0);
  Find(ORDERS, 2, FIND_LT);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "ZEPHYR");
  EXPECT_EQ(number(ORDERS, F_ORDNO), 99);
}

TEST_F(E2eTest, DeleteRemovesTheRecordAndItsKeys) {
  openOrders();
  addOrder(10, "ADAMS");
  addOrder(20, "BAKER");
  // Save leaves its record active, so this removes BAKER, added last, without a Find.
  Delete(ORDERS);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_STATUS), 0);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 1);
  Clear(ORDERS);
  Find(ORDERS, 1, FIND_GT);
  EXPECT_EQ(number(ORDERS, F_ORDNO), 10);
  Find(ORDERS, 1, FIND_GT);
  EXPECT_EQ(errState.number, NATERR_NO_NEXT);
}

struct OpErrorCase {
  const char* what;
  // A plain function pointer, so the lambdas can capture nothing, not even the test object.
  void (*run)();
  uint16_t error;
  const char* textEnd;  // the error text ends so, or null
};

TEST_F(E2eTest, OperationErrorsAndTheStatusAfterThem) {
  // Several rows go just past what the table has: AMOUNT has no main index, index 3 follows the
  // last one, 2, and field 6 follows field 5.
  const OpErrorCase cases[] = {
      {"delete without an active record", [] { Delete(ORDERS); }, OPS_ERR_NO_ACTIVE_RECORD, "Source = API.Delete"},
      {"find by a field without an index", [] { Find(ORDERS, -F_AMOUNT, FIND_EQ); }, OPS_ERR_FIELD_NOT_INDEXED, nullptr},
      {"find mode 5", [] { Find(ORDERS, 1, 5); }, DBERR_BAD_ARGUMENT, nullptr},
      {"find beyond the indexes", [] { Find(ORDERS, 3, FIND_EQ); }, OPS_ERR_BAD_INDEX, nullptr},
      {"find of a key that is absent", [] {
         setNumber(ORDERS, F_ORDNO, 77);
         Find(ORDERS, 1, FIND_EQ);
       }, NATERR_NOT_FOUND, nullptr},
      {"field beyond the count", [] { setText(ORDERS, 6, "x"); }, DBERR_BAD_FIELD, nullptr},
      {"numeric text that is none", [] { setText(ORDERS, F_ORDNO, "12x"); }, NAT_ERR_NOT_NUMBER, nullptr},
  };
  openOrders();
  addOrder(10, "ADAMS");
  for (const OpErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the record saved by addOrder would still be active, and the delete case would
    // succeed.
    Clear(ORDERS);
    c.run();
    ASSERT_TRUE(errState.pending);
    EXPECT_EQ(errState.number, c.error);
    if (c.textEnd) {
      std::string t = pendingText(), end = c.textEnd;
      // The length test comes first because the subtraction is unsigned and would wrap for a text
      // shorter than its expected ending.
      EXPECT_TRUE(t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0) << t;
    }
    apiClearErrors();
    EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_STATUS), 0);
  }
}

TEST_F(E2eTest, FileModeBitsRefuseTheirOperations) {
  openOrders();
  addOrder(10, "ADAMS");
  Set_Attribute(ORDERS, 0, 0, MX_FILE_MODE, FMODE_NO_FIND);
  Find(ORDERS, 1, FIND_GE);
  EXPECT_EQ(errState.number, OPS_ERR_FIND_DENIED);
  apiClearErrors();
  // Replaces the whole mode, so finds are allowed again while new records are not. The cleared
  // buffer makes the Save below a create.
  Set_Attribute(ORDERS, 0, 0, MX_FILE_MODE, FMODE_NO_CREATE);
  Clear(ORDERS);
  setNumber(ORDERS, F_ORDNO, 12);
  Save(ORDERS);
  EXPECT_EQ(errState.number, OPS_ERR_CREATE_DENIED);
  apiClearErrors();
  Set_Attribute(ORDERS, 0, 0, MX_FILE_MODE, 0);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 1);
}

TEST_F(E2eTest, TheIdentityCounterNumbersNewRecordsAndIsSavedAtCommit) {
  int32_t counter = COUNTER;
  Open(nullptr, 0, &counter);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  Clear(COUNTER);
  setNumber(COUNTER, F_NEXTID, 41);
  Save(COUNTER);
  ASSERT_FALSE(errState.pending) << errState.number;
  openOrders();
  // The engine numbers records from its highest: forty earlier records make
  // the number the counter gives the one the record lands on.
  for (int32_t i = 1; i <= 40; ++i) addOrder(i, "EARLIER");
  FILE_RECORD_T* r = apiGetFileRecord(ORDERS);
  // Linked only after the forty saves, so that those do not draw numbers from the counter. The
  // next save takes 41 and moves the counter to 42.
  r->identityFile = COUNTER;
  r->identityField = F_NEXTID;
  Clear(ORDERS);
  setNumber(ORDERS, F_ORDNO, 500);
  Save(ORDERS);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  EXPECT_EQ(number(ORDERS, 0), 41);
  EXPECT_EQ(number(COUNTER, F_NEXTID), 42);
  // The counter's record went to the disk.
  Clear(COUNTER);
  // The buffer was cleared, so the 42 has to come from the saved record and not from what the save
  // left in the buffer.
  Find(COUNTER, 0, FIND_GT);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(number(COUNTER, F_NEXTID), 42);
}

TEST_F(E2eTest, LogoutOfTheDefaultServerWithAnOpenFileGives4282) {
  openOrders();
  Logout("", "MORVEX");
  ASSERT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, NAT_ERR_SERVER_HAS_FILES);
  apiClearErrors();
  Close(ORDERS);
  // With the file closed nothing holds the server any more, so the same call succeeds and the
  // server entry disappears.
  EXPECT_EQ(Logout("", "MORVEX"), 0);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(natFindServer(""), nullptr);
}

TEST_F(E2eTest, AnExclusiveOpenDeniesASecondOpenOfTheSameFile) {
  uint8_t savedPin = iniOptions.pinExclusive;
  iniOptions.pinExclusive = 1;  // share modes are in force
  openOrders(1);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_OPEN_MODE), 1);
  // Goes straight to the file layer, asking to deny nothing itself, so a refusal comes from the
  // first open's exclusive hold.
  FIO_FILE_T other;
  std::string path = root("orders.dat");
  fioInitRecord(&other, path.c_str());
  uint8_t err = FIO_OK;
  fioSetShareMode(FIO_DENY_NONE);
  fioOpen(&other, path.c_str(), &err);
  EXPECT_NE(err, FIO_OK);
  if (err == FIO_OK) fioClose(&other, &err);
  apiClearErrors();
  Close(ORDERS);
  openOrders(0);
  // A shared open leaves room for a second one. The file record is set up anew because the last
  // attempt used it.
  err = FIO_OK;
  fioInitRecord(&other, path.c_str());
  fioOpen(&other, path.c_str(), &err);
  EXPECT_EQ(err, FIO_OK);
  fioClose(&other, &err);
  iniOptions.pinExclusive = savedPin;
}

// Tables of every short record length, with and without reuse of deleted
// records, store, count, find by number and delete their records: the
// shortest have no bytes past a deleted record's chain link.
TEST_F(E2eTest, EveryShortRecordLengthStoresCountsFindsAndDeletes) {
  const int32_t file = 9;
  // Field 0 is the record number, so the return value tells where the record landed.
  auto save = [&](const char* code) {
    Clear(file);
    setText(file, 1, code);
    Save(file);
    EXPECT_FALSE(errState.pending) << code << " " << errState.number;
    return number(file, 0);
  };
  auto findNumber = [&](int32_t r) {
    Clear(file);
    setNumber(file, 0, r);
    Find(file, 0, FIND_EQ);
  };
  // Joins the codes in index order until a Find fails; that last error is the expected end and is
  // cleared before returning.
  auto walk = [&] {
    std::string codes;
    Clear(file);
    for (Find(file, 1, FIND_GE); !errState.pending; Find(file, 1, FIND_GT)) codes += text(file, 1);
    apiClearErrors();
    return codes;
  };
  for (uint8_t reuse : {0, 1})
    for (uint16_t length = 1; length <= 16; ++length) {
      SCOPED_TRACE(testing::Message() << "length " << length << " reuse " << int(reuse));
      // A name of its own, such as short1r0, for each of the 32 tables, since the files of earlier
      // rounds stay in the directory.
      const std::string name = "short" + std::to_string(length) + "r" + std::to_string(reuse);
      DM_FILE_T* cf = dmNewFile();
      dmInitHeader(cf, length, 1, 100);
      cf->header[HDR_REUSE] = reuse;
      dmSetRootName(cf, name.c_str());
      cf->fieldNames = static_cast<char*>(std::calloc(1, NAT_FIELD_NAME_SIZE));
      addField(cf, 1, 1, length, NAT_ASCII, 0, 1, "CODE");
      NAT_INDEX_T byCode{};
      byCode.segments = 1;
      byCode.field[0] = 1;
      dmSetIndex(cf, 1, &byCode);
      create(cf, name);
      listEntry(file, name.c_str(), name.c_str());
      int32_t opened = file;
      Open(nullptr, 0, &opened);
      ASSERT_FALSE(errState.pending) << errState.number;
      EXPECT_EQ(save("A"), 1);
      EXPECT_EQ(save("B"), 2);
      EXPECT_EQ(save("C"), 3);
      EXPECT_EQ(Get_Attribute(file, 0, 0, MX_FILE_RECORDS_USED), 3);
      findNumber(2);
      ASSERT_FALSE(errState.pending) << errState.number;
      EXPECT_EQ(text(file, 1), "B");
      Delete(file);
      ASSERT_FALSE(errState.pending) << errState.number;
      EXPECT_EQ(Get_Attribute(file, 0, 0, MX_FILE_RECORDS_USED), 2);
      findNumber(2);
      EXPECT_EQ(errState.number, NATERR_NOT_FOUND);
      apiClearErrors();
      EXPECT_EQ(walk(), "AC");
      // No number is asserted: with reuse the record may take the place of B, otherwise a new one.
      // The index order is A, C, D either way.
      int32_t d = save("D");
      findNumber(d);
      EXPECT_FALSE(errState.pending) << errState.number;
      EXPECT_EQ(text(file, 1), "D");
      Close(file);
      opened = file;
      Open(nullptr, 0, &opened);
      ASSERT_FALSE(errState.pending) << errState.number;
      EXPECT_EQ(Get_Attribute(file, 0, 0, MX_FILE_RECORDS_USED), 3);
      EXPECT_EQ(walk(), "ACD");
      // Record 3 must still be C, which shows that D did not overwrite a live record.
      findNumber(3);
      EXPECT_EQ(text(file, 1), "C");
      Close(file);
    }
}
