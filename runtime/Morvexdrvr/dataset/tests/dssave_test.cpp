// Saves and deletes through data sets on the customer -> orders -> lines
// structure: the hooks and their order, validation refusals and the
// snapshot, the retry after a lock conflict, the transaction file mode, the
// delete checks and the cascade delete.
#include <set>

#include "flow.h"
#include "structure_fixture.h"
#include "vmtran.h"

namespace {
// The messages that recordHooks writes down. 467 is not among them because it is handled
// separately and gets an answer there.
const std::set<int32_t> hookMessages = {352, 356, 360, 361, 363, 364, 365, 366, 426, 428, 1498};

// Run with the native undo off and on: with it on, the rollback of a failed
// save or delete takes back what the engine wrote.
class SaveDelete : public Structure, public ::testing::WithParamInterface<bool> {
 protected:
  // The recorder is a static callback without a test object, so everything it reads or fills is
  // static too. The values outlive a test, and SetUp has to reset each of them.
  static std::vector<std::string>& hooks() {
    static std::vector<std::string> list;
    return list;
  }
  // The answer to 360 by data set label. A label without an entry is left to the normal handling
  // of the message; a nonzero answer refuses the save.
  static std::map<std::string, int32_t>& answers360() {
    static std::map<std::string, int32_t> answers;
    return answers;
  }
  static inline std::vector<int32_t> sysint101;      // system integer 101 at each 360
  static inline std::vector<std::string> rowIdsAt363;  // the customer's row id as hex at 363
  static inline bool unchangeAt363 = false;          // 363 clears the changed flag
  // Compared with the whole recorded entry, so for 352 and 366 the key belongs to it:
  // "orders:352:11" fails at order 11 and lets order 10 pass.
  static inline std::string failAt;                  // the hook that raises HOOK_ERROR
  static constexpr int32_t HOOK_ERROR = 4999;
  static inline std::vector<std::vector<int32_t>> modesAt360;  // modes of files 5-7

  // Reads the key from the file's current buffer, so it names the record the hook is working on.
  // Any label other than customer and orders is taken as the lines.
  static std::string keyOf(const std::string& label) {
    if (label == "customer") return text(CUST, C_CODE);
    if (label == "orders") return std::to_string(number(ORD, O_ORDNO));
    return std::to_string(number(LINE, L_LINENO));
  }
  // Returns true only where it has filled in the answer, which is for 467 and for a 360 listed in
  // answers360. For everything else it returns false after recording, even when it has just raised
  // the error chosen by failAt.
  static bool recordHooks(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, int32_t* answer) {
    std::string label = o->label ? o->label : "";
    if (m == MSG_MAY_RETRY) {
      hooks().push_back(label + ":467");
      *answer = 0;
      return true;
    }
    if (!hookMessages.count(m)) return false;
    std::string entry = label + ":" + std::to_string(m);
    // A cascade sends 352 and 366 to the same data set once per record, so their entries carry the
    // key, as in "lines:352:100". 426 carries its arguments, as in "customer:426(7,0)".
    if (m == 352 || m == 366) entry += ":" + keyOf(label);
    if (m == 426) entry += "(" + std::to_string(a1) + "," + std::to_string(a2) + ")";
    hooks().push_back(entry);
    if (entry == failAt) error(HOOK_ERROR);
    if (m == 363 && label == "customer") {
      // The cast relies on the OBJECT_T being the first member of DATA_SET_T.
      DATA_SET_T* ds = reinterpret_cast<DATA_SET_T*>(o);
      std::string hex;
      // Each byte is written as a decimal number with a dot after it, so bytes 1 and 18 give
      // "1.18.". The texts are only compared with each other.
      for (uint32_t i = 0; i < ds->rowId.length; ++i) hex += std::to_string(ds->rowId.bytes[i]) + ".";
      rowIdsAt363.push_back(hex);
      if (unchangeAt363) objSend(o, DSM_SET_CHANGED, 0, 0);
    }
    if (m == 360) {
      // Recorded before the answer is looked up, so a 360 that refuses leaves its values here as
      // well.
      sysint101.push_back(sysint.words[SI_DATASET_REQUEST]);
      std::vector<int32_t> modes;
      for (int32_t f : {CUST, ORD, LINE}) modes.push_back(Get_Attribute(f, 0, 0, MX_FILE_MODE));
      modesAt360.push_back(modes);
      auto it = answers360().find(label);
      if (it != answers360().end()) {
        *answer = it->second;
        return true;
      }
    }
    return false;
  }
  // The customer form moves its values into the buffer (the code only when
  // one is typed), the others nothing.
  static inline std::string newName = "Renamed", newCode;
  // With newCode empty the key in the buffer stays as it is and the save updates the current
  // record; with a code typed, the buffer gets a new key.
  static int32_t moveName(OBJECT_T* o, int32_t m, int32_t, int32_t) {
    if (m != DSM_MOVE_VALUES || std::string(o->label) != "customerForm") return 0;
    if (!newCode.empty()) setText(CUST, C_CODE, newCode);
    setText(CUST, C_NAME, newName);
    return 0;
  }

  void SetUp() override {
    Structure::SetUp();
    // The test parameter goes into this field, and it is what switches the native undo: 1 in the
    // On run, 0 in the Off run.
    localeFormats.rereadRequired = GetParam() ? 1 : 0;
    hooks().clear();
    answers360().clear();
    sysint101.clear();
    rowIdsAt363.clear();
    modesAt360.clear();
    unchangeAt363 = false;
    failAt.clear();
    newName = "Renamed";
    newCode.clear();
    onDataSet = recordHooks;
    onUser = moveName;
    vmTranInit();
    // flow and vm are global. The limit and the line are kept here so that TearDown can put them
    // back for later tests.
    retryLimit = flow.retryLimit;
    line_ = vm.currentLine;
    vm.currentLine = 5;  // the transaction's retry and give-up line
  }
  void TearDown() override {
    flow.retryLimit = retryLimit;
    vm.currentLine = line_;
    vmTranInit();
    Structure::TearDown();
  }

  // The stored records' key texts in index 1 order.
  static std::vector<std::string> stored(int32_t file) {
    // Clearing the buffer lets the first Find with FIND_GE start at the lowest key; FIND_GT then
    // steps on until Find raises an error, which is cleared. Check errState before calling this,
    // as a pending error is lost. The file's current record is moved as well, so a test that goes
    // on with it has to find it again.
    std::vector<std::string> out;
    Clear(file);
    for (Find(file, 1, FIND_GE); !errState.pending; Find(file, 1, FIND_GT))
      out.push_back(file == CUST ? text(CUST, C_CODE) + "=" + text(CUST, C_NAME) : std::to_string(number(file, 1)));
    errClear();
    return out;
  }
  static std::vector<std::string> only(const std::vector<std::string>& all, const std::set<std::string>& messages) {
    std::vector<std::string> out;
    for (const std::string& h : all) {
      // Cuts the message number out from between the first colon and the next colon or bracket. In
      // "customer:426(7,0)" a is 8 and b is 12, so three characters from position 9 give "426". In
      // "orders:365" there is no second mark and the rest of the text is taken.
      size_t a = h.find(':');
      size_t b = h.find_first_of(":(", a + 1);
      if (messages.count(h.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1))) out.push_back(h);
    }
    return out;
  }
  uint8_t retryLimit = 0;
  int32_t line_ = 0;
};

TEST_P(SaveDelete, SaveWritesTheEditedRecordsAfterTheHooksServersFirst) {
  send(cust, DSM_SET_CHANGED, 1);
  send(ord, DSM_SET_CHANGED, 1);
  // An arbitrary earlier value. The save puts 1 there while the 360 hooks run and must bring the 7
  // back afterwards.
  sysint.words[SI_DATASET_REQUEST] = 7;
  EXPECT_EQ(send(ord, 375), 0) << errState.number << " " << errState.extra;
  EXPECT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(vm.indicators[IND_ERROR], 0);
  // Both data sets pass 360 before the first 361, so a refusal can still stop the save with
  // nothing written. After that each data set finishes 361, 365 and 1498 before the next begins,
  // the server customer ahead of its client orders.
  EXPECT_EQ(hooks(), (std::vector<std::string>{
                         "orders:356", "customer:356", "customer:363", "orders:363", "orders:364", "customer:364",
                         "customer:360", "orders:360", "customer:361", "customer:365", "customer:1498",
                         "orders:361", "orders:365", "orders:1498"}));
  EXPECT_EQ(sysint101, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(sysint.words[SI_DATASET_REQUEST], 7);
  EXPECT_EQ(stored(CUST), (std::vector<std::string>{"A1=Renamed", "B2=Firm B2", "C3=Firm C3"}));
  EXPECT_EQ(stored(ORD), (std::vector<std::string>{"10", "11", "20", "21"}));
  EXPECT_EQ(send(cust, DSM_CHANGED), 0);
  EXPECT_EQ(send(ord, DSM_CHANGED), 0);
  // The saved data sets' user objects are told.
  for (OBJECT_T* u : {uc, uo}) {
    Trace t = trace(u);
    EXPECT_NE(std::find(t.begin(), t.end(), "454(5,0)"), t.end()) << u->label;
  }
}

// An error from a hook after the customer was written and before the
// orders are: the save ends and its transaction is rolled back, which with
// the undo on takes the customer's change back too.
TEST_P(SaveDelete, AnErrorAfterTheFirstWriteRollsTheSaveBack) {
  failAt = "orders:361";
  send(cust, DSM_SET_CHANGED, 1);
  send(ord, DSM_SET_CHANGED, 1);
  send(ord, 375);
  EXPECT_EQ(errState.number, HOOK_ERROR);
  EXPECT_EQ(vm.indicators[IND_ERROR], 1);
  errClear();
  // Shows that the customer's write was complete before the error. Without this check, the
  // unchanged name expected with the undo on would also appear if nothing had been written.
  ASSERT_NE(std::find(hooks().begin(), hooks().end(), "customer:1498"), hooks().end());
  EXPECT_EQ(stored(CUST).front(), GetParam() ? "A1=Firm A1" : "A1=Renamed");
  EXPECT_EQ(stored(ORD), (std::vector<std::string>{"10", "11", "20", "21"}));
}

TEST_P(SaveDelete, SaveOfANewRecordWritesItAndMakesItCurrent) {
  // Cleared from the last client up to the customer. The empty row id asserted below then makes
  // the save create a record, which is also why 428 appears among the hooks.
  ASSERT_EQ(send(line, DSM_CLEAR), 0);
  ASSERT_EQ(send(ord, DSM_CLEAR), 0);
  ASSERT_EQ(send(cust, DSM_CLEAR), 0);
  ASSERT_TRUE(bufIsEmpty(&cust->rowId));
  newCode = "D4";
  newName = "Firm D4";
  hooks().clear();
  EXPECT_EQ(send(cust, 375), 0) << errState.number << " " << errState.extra;
  EXPECT_EQ(only(hooks(), {"428", "365", "1498"}),
            (std::vector<std::string>{"customer:428", "customer:365", "customer:1498"}));
  EXPECT_FALSE(bufIsEmpty(&cust->rowId));
  EXPECT_EQ(stored(CUST).back(), "D4=Firm D4");
}

TEST_P(SaveDelete, SaveWithFlag0WritesNothingAndAnswers0) {
  // 126 sets DSF_NO_SAVE. The record is marked as changed, so there would be something to save,
  // yet not even 356 may be sent.
  send(cust, 126, 1);
  send(cust, DSM_SET_CHANGED, 1);
  EXPECT_EQ(send(cust, 375), 0);
  EXPECT_TRUE(hooks().empty());
  EXPECT_EQ(stored(CUST).front(), "A1=Firm A1");
}

TEST_P(SaveDelete, RefusedValidationWritesNothingRestoresTheSnapshotAndTellsTheRefuser) {
  // The 7 must come back twice: as the answer to 375 and as the first argument of the 426 sent to
  // the customer. The orders are not asked for their 360 after that.
  answers360()["customer"] = 7;
  unchangeAt363 = true;
  send(cust, DSM_SET_CHANGED, 1);
  BUFFER_T before{};
  // The copy is owned by the test and released with bufFree at the end.
  bufCopy(&before, &ord->rowId);
  EXPECT_EQ(send(ord, 375), 7);
  EXPECT_EQ(vm.indicators[IND_ERROR], 1);
  Trace h = only(hooks(), {"360", "365", "426"});
  EXPECT_EQ(h, (Trace{"customer:360", "customer:426(7,0)"}));
  EXPECT_EQ(stored(CUST).front(), "A1=Firm A1");
  // The attempt cleared the changed flag in 363; the snapshot brings it back.
  EXPECT_EQ(send(cust, DSM_CHANGED), 1);
  EXPECT_TRUE(bufEqual(&before, &ord->rowId));
  bufFree(&before);
}

TEST_P(SaveDelete, SaveRefusals) {
  enum Prepare { FOUND_PARENTS, SERVER_WITHOUT_TRANSACTIONS };
  struct Case {
    Prepare prepare;
    int32_t error;
  };
  for (Case c : {Case{FOUND_PARENTS, DS_ERR_NOT_MAIN_FILE}, Case{SERVER_WITHOUT_TRANSACTIONS, DS_ERR_NO_TRANSACTION}}) {
    SCOPED_TRACE(c.prepare);
    if (c.prepare == FOUND_PARENTS) dsPairSet(&ord->pairs, CUST, 2);
    else cust->flags |= DSF_NO_TRANSACTION;
    send(cust, DSM_SET_CHANGED, 1);
    hooks().clear();
    // Only a nonzero answer is required here; the error number tells the two refusals apart.
    EXPECT_NE(send(ord, 375), 0);
    EXPECT_EQ(errState.number, c.error);
    EXPECT_EQ(vm.indicators[IND_ERROR], 1);
    EXPECT_TRUE(only(hooks(), {"360", "365"}).empty());
    errClear();
    EXPECT_EQ(stored(CUST).front(), "A1=Firm A1");
    // Both preparations are undone in each pass, whichever was used. A1 is found again because
    // stored() has moved the customer file off it.
    dsPairClear(&ord->pairs);
    cust->flags &= ~DSF_NO_TRANSACTION;
    setText(CUST, C_CODE, "A1");
    find(cust, CUST);
  }
}

// An error that is already there must keep its number, and the save has to stop before its first
// hook.
TEST_P(SaveDelete, AnErrorPendingBeforeTheSaveStaysAndNothingIsWritten) {
  send(cust, DSM_SET_CHANGED, 1);
  error(4999);
  EXPECT_EQ(dsSaveRequest(cust), 1);
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, 4999);
  EXPECT_TRUE(hooks().empty());
  errClear();
  EXPECT_EQ(stored(CUST).front(), "A1=Firm A1");
}

// The built-in driver with its chosen operation failing once for the
// customers with a lock conflict. The slot is changed in the driver's own table, so the file keeps
// its driver and, with it, the undo of its changes.
struct FailingOnce {
  static inline DRV_OP_T original = nullptr;
  // Counts the calls made for the customer file, not just the failing one: one failed and one
  // forwarded call leave 2.
  static inline int failures = 0;
  // The first call for the customers posts the error and returns without doing the work. Later
  // calls, and those for other files, go on to the original operation, which must therefore be
  // stored before the slot is replaced.
  static void fail(int32_t file) {
    if (file == CUST && failures++ == 0) {
      apiPostError(4106, "locked");
      return;
    }
    drvOp<DRV_FILE_T>(original)(file);
  }
};

TEST_P(SaveDelete, ALockConflictRetriesTheWholeSaveWithTheSameCurrentRecords) {
  struct Case {
    const char* name;
    DRV_OP_T DRIVER_TABLE_T::*slot;
    size_t attempts363;  // attempts that reached the hooks and the write
  };
  // A failing lock ends the first attempt before any 363, so only the second one is counted. A
  // failing write comes after 363 and 365, so both attempts are.
  const Case cases[] = {{"first lock", &DRIVER_TABLE_T::FileLock, 1}, {"first write", &DRIVER_TABLE_T::RecordSave, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE_RECORD_T* record = apiGetFileRecord(CUST);
    ASSERT_TRUE(record);
    DRIVER_TABLE_T* builtin = record->table;
    FailingOnce::original = builtin->*c.slot;
    FailingOnce::failures = 0;
    builtin->*c.slot = drvSlot(FailingOnce::fail);
    flow.retryLimit = 3;
    sysint.words[SI_OBJECT] = cust->object.id;
    hooks().clear();
    rowIdsAt363.clear();
    send(cust, DSM_SET_CHANGED, 1);
    // A different name in each case, so the second cannot pass on what the first one stored.
    newName = std::string("Retried ") + (c.slot == &DRIVER_TABLE_T::FileLock ? "1" : "2");
    int32_t r = send(cust, 375);
    // Put back before the checks, because the ASSERT below could otherwise leave the test with the
    // driver table still changed.
    builtin->*c.slot = FailingOnce::original;
    EXPECT_EQ(r, 0) << errState.number;
    EXPECT_FALSE(errState.pending) << errState.number;
    EXPECT_EQ(FailingOnce::failures, 2);
    EXPECT_EQ(only(hooks(), {"467"}), (Trace{"customer:467"}));
    ASSERT_EQ(rowIdsAt363.size(), c.attempts363);
    // Both attempts must start from the same customer record; with a single attempt this compares
    // the entry with itself.
    EXPECT_EQ(rowIdsAt363.front(), rowIdsAt363.back());
    EXPECT_EQ(only(hooks(), {"365"}).size(), c.attempts363);
    EXPECT_EQ(stored(CUST).front(), "A1=" + newName);
    setText(CUST, C_CODE, "A1");
    find(cust, CUST);
  }
}

TEST_P(SaveDelete, TransactionFileModeHoldsWhileTheSaveRunsAndIsRestoredAfter) {
  std::vector<int32_t> original;
  for (int32_t f : {CUST, ORD, LINE}) original.push_back(Get_Attribute(f, 0, 0, MX_FILE_MODE));
  for (DATA_SET_T* ds : {cust, ord}) send(ds, 667, 1);
  send(ord, 669, FMODE_NO_DELETE);  // the orders' own files get this mode
  struct Case {
    int32_t answer360;
    int32_t result;
  };
  // One save that succeeds and one refused with 3: the file modes must be restored on both ways
  // out.
  for (Case c : {Case{0, 0}, Case{3, 3}}) {
    SCOPED_TRACE(c.answer360);
    answers360()["orders"] = c.answer360;
    modesAt360.clear();
    EXPECT_EQ(send(ord, 375), c.result) << errState.number;
    errClear();
    ASSERT_EQ(modesAt360.size(), 2u);
    // Entry 1 is taken at the orders' 360, after the customer's. The customer file still has its
    // original mode, the orders have the one sent with 669, and the lines have 91, the value a new
    // data set holds in tranFileMode.
    EXPECT_EQ(modesAt360[1], (std::vector<int32_t>{original[0], FMODE_NO_DELETE, 91}));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Get_Attribute(CUST + i, 0, 0, MX_FILE_MODE), original[i]) << "file " << CUST + i;
  }
}

TEST_P(SaveDelete, DeleteRefusals) {
  enum Prepare { CLEARED, FLAG0, FLAG1, CLIENT_WITHOUT_TRANSACTIONS };
  struct Case {
    Prepare prepare;
    int32_t error;
  };
  // DSF_NO_SAVE refuses a delete just as DSF_NO_DELETE does. The last case puts its flag on the
  // lines, a client of a client, so the whole cascade is checked before the first record goes.
  const Case cases[] = {{CLEARED, DS_ERR_NO_RECORD}, {FLAG0, DS_ERR_DELETE_REFUSED}, {FLAG1, DS_ERR_DELETE_REFUSED},
                        {CLIENT_WITHOUT_TRANSACTIONS, DS_ERR_NO_TRANSACTION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prepare);
    switch (c.prepare) {
      case CLEARED: send(cust, DSM_CLEAR); break;
      case FLAG0: send(cust, 126, 1); break;
      case FLAG1: send(cust, 411, 1); break;
      case CLIENT_WITHOUT_TRANSACTIONS: line->flags |= DSF_NO_TRANSACTION; break;
    }
    hooks().clear();
    send(cust, 354);
    EXPECT_TRUE(errState.pending);
    EXPECT_EQ(errState.number, c.error);
    EXPECT_EQ(vm.indicators[IND_ERROR], 1);
    EXPECT_TRUE(only(hooks(), {"352", "366"}).empty());
    errClear();
    // Clears every flag a case may have set on all three data sets, so that each case starts from
    // the same state.
    for (DATA_SET_T* ds : {cust, ord, line}) ds->flags &= ~(DSF_NO_SAVE | DSF_NO_DELETE | DSF_NO_TRANSACTION);
    setText(CUST, C_CODE, "A1");
    find(cust, CUST);
  }
  EXPECT_EQ(stored(CUST).size(), 3u);
}

TEST_P(SaveDelete, DeleteCheckFilesRefuseWhileARelatedRecordExists) {
  struct Case {
    int32_t checkFile;
    const char* customer;
    int32_t error;
  };
  // The cases share their records, so the order counts. A1 has orders and is refused, C3 has none
  // and is deleted. B2 survives the check on file 30, which is not open, and is then deleted with
  // LINE as check file, although its orders 20 and 21 remain.
  const Case cases[] = {{ORD, "A1", DS_ERR_RELATED_EXISTS}, {ORD, "C3", 0}, {30, "B2", DS_ERR_CHECK_NOT_OPEN}, {LINE, "B2", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.checkFile) + " " + c.customer);
    // The cascade is switched off, so the orders must be the same before and after, even when the
    // customer is deleted.
    send(cust, 673, 0);
    send(cust, 676, c.checkFile);
    setText(CUST, C_CODE, c.customer);
    find(cust, CUST);
    std::vector<std::string> customers = stored(CUST), orders = stored(ORD);
    // Reading the stored records moved the file, so the customer to be deleted is found a second
    // time.
    setText(CUST, C_CODE, c.customer);
    find(cust, CUST);
    send(cust, 354);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error);
    EXPECT_EQ(vm.indicators[IND_ERROR], c.error ? 1 : 0);
    errClear();
    EXPECT_EQ(stored(CUST).size(), customers.size() - (c.error ? 0 : 1));
    EXPECT_EQ(stored(ORD), orders);
    send(cust, 677, c.checkFile);
  }
}

TEST_P(SaveDelete, CascadeDeleteRemovesTheClientRecordsDepthFirstSavingTheServersAfterTheHooks) {
  send(cust, 354);
  EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  EXPECT_EQ(vm.indicators[IND_ERROR], 0);
  EXPECT_EQ(only(hooks(), {"352", "365", "366"}),
            (Trace{"lines:352:100", "customer:365", "orders:365", "lines:366:100",
                   "lines:352:101", "customer:365", "orders:365", "lines:366:101",
                   "orders:352:10", "customer:365", "orders:366:10",
                   "lines:352:110", "customer:365", "orders:365", "lines:366:110",
                   "orders:352:11", "customer:365", "orders:366:11",
                   "customer:352:A1", "customer:366:A1"}));
  EXPECT_EQ(stored(CUST), (std::vector<std::string>{"B2=Firm B2", "C3=Firm C3"}));
  EXPECT_EQ(stored(ORD), (std::vector<std::string>{"20", "21"}));
  EXPECT_EQ(stored(LINE), (std::vector<std::string>{"200", "210"}));
  // The cascaded data sets forget their records and their forms are told.
  EXPECT_TRUE(bufIsEmpty(&ord->rowId));
  EXPECT_TRUE(bufIsEmpty(&line->rowId));
  for (OBJECT_T* u : {uc, uo, ul}) {
    Trace t = trace(u);
    EXPECT_NE(std::find(t.begin(), t.end(), "454(4,0)"), t.end()) << u->label;
  }
}

// An error from a hook half-way through a cascade: the delete ends and its
// transaction is rolled back. With the undo on every record deleted so far
// comes back and the files' current records are restored; without it the
// records deleted before the error stay deleted.
TEST_P(SaveDelete, AnErrorInTheMiddleOfACascadeRollsTheDeletesBack) {
  failAt = "orders:352:11";  // lines 100, 101 and 110 and order 10 are gone by then
  BUFFER_T rows[3] = {};
  DATA_SET_T* sets[3] = {cust, ord, line};
  for (int i = 0; i < 3; ++i) bufCopy(&rows[i], &sets[i]->rowId);
  send(cust, 354);
  EXPECT_EQ(errState.number, HOOK_ERROR);
  EXPECT_EQ(vm.indicators[IND_ERROR], 1);
  errClear();
  // Order 10 must be fully deleted before the error, otherwise there would be nothing to roll
  // back.
  ASSERT_NE(std::find(hooks().begin(), hooks().end(), "orders:366:10"), hooks().end());
  EXPECT_EQ(std::find(hooks().begin(), hooks().end(), "customer:366:A1"), hooks().end());
  // Checked before stored() is called, since that moves the current records.
  if (GetParam()) {
    EXPECT_EQ(text(CUST, C_CODE), "A1");
    EXPECT_EQ(number(ORD, O_ORDNO), 10);
    EXPECT_EQ(number(LINE, L_LINENO), 100);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(bufEqual(&rows[i], &sets[i]->rowId)) << sets[i]->object.label;
  }
  // Outside the branch, so the copies are released in both runs.
  for (BUFFER_T& b : rows) bufFree(&b);
  EXPECT_EQ(stored(CUST).size(), 3u);
  if (GetParam()) {
    EXPECT_EQ(stored(ORD), (std::vector<std::string>{"10", "11", "20", "21"}));
    EXPECT_EQ(stored(LINE), (std::vector<std::string>{"100", "101", "110", "200", "210"}));
  } else {
    // Order 11 is still there without the undo because its own 352 raised the error, before it was
    // deleted.
    EXPECT_EQ(stored(ORD), (std::vector<std::string>{"11", "20", "21"}));
    EXPECT_EQ(stored(LINE), (std::vector<std::string>{"200", "210"}));
  }
}

TEST_P(SaveDelete, AClientLeftOutOfTheCascadeKeepsItsRecords) {
  // DSF_NO_DELETE on a client only leaves it out of the cascade; on the data set being deleted,
  // the same flag refuses the whole delete.
  send(line, 411, 1);
  setText(CUST, C_CODE, "B2");
  find(cust, CUST);
  setNumber(ORD, O_ORDNO, 20);
  find(ord, ORD);
  send(ord, 354);
  EXPECT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(stored(ORD), (std::vector<std::string>{"10", "11", "21"}));
  EXPECT_EQ(stored(LINE).size(), 5u);
}

// Bool() runs every test with false and with true, shown as Off and On in the test names.
INSTANTIATE_TEST_SUITE_P(Undo, SaveDelete, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "On" : "Off"; });
}  // namespace
