// Finds and saves on the scripted driver, for the cursor kinds, row locks,
// update routes and back ends the two real ones do not offer:
// dynamic-cursor scrolling (relative 0, prior on a reversed walk), the two
// row-lock methods and their failure, positioned and row-set updates, the
// statements released by a commit, and "MySQL" and "Oracle" specifics.
#include <cstring>
#include <string>

#include "drvfind.h"
#include "sqlfixture.h"

namespace {
// The number under which start() registers the table; the calls in the tests name the file by it
// and not by pointer.
constexpr int32_t FILE_NO = 9;

// start() builds the connection and the table record in memory, a test then drives them through
// the ODBC calls by file number, and the result is read back from the record, the column buffers
// and the fake's log.
class FindScriptTest : public SqlTest {
 protected:
  DRV_CONNECTION_T* c = nullptr;
  // Closed by TearDown() while it is set. A test that closes the file itself must set this to
  // nullptr, or the same file is closed twice.
  DRV_TABLE_T* t = nullptr;

  // Logs in with the cursor capabilities and opens table "T" (ID INTEGER
  // carrying the record number through index 1, NAME VARCHAR(10)).
  void start(uint32_t forward1, uint32_t forward2, uint32_t dynamic1, const char* dbms = nullptr) {
    // The name and the capabilities go into the fake before login(), because the cursor kind the
    // tests assert is already settled on the connection when start() returns.
    if (dbms) fake->setInfoText(SQL_DBMS_NAME, dbms);
    fake->setInfoNumber(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, forward1, 4);
    fake->setInfoNumber(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, forward2, 4);
    fake->setInfoNumber(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, dynamic1, 4);
    // Lock concurrency is reported for the dynamic cursor only when that cursor is offered at all,
    // so dynamic1 = 0 describes a source without one.
    fake->setInfoNumber(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, dynamic1 ? SQL_CA2_LOCK_CONCURRENCY : 0, 4);
    c = login("DSN=VXFAKE");
    ASSERT_NE(c, nullptr) << pendingText();
    ASSERT_TRUE(drvMemAllocZero(&t, sizeof *t));
    drvTableInit(t);
    t->connection = c;
    t->file = FILE_NO;
    t->recnumTable = 1;
    t->isTable = 1;
    drvTextCopy(&t->tableName, "T");
    const char* names[] = {"ID", "NAME"};
    for (int32_t i = 0; i < 2; ++i) {
      DRV_COLUMN_T* col = drvColumnAppend(t);
      col->field = i + 1;
      drvTextCopy(&col->columnName, names[i]);
      col->fieldType = i == 0 ? DRV_TYPE_NUMERIC : DRV_TYPE_ASCII;
      col->sqlType = i == 0 ? SQL_INTEGER : SQL_VARCHAR;
      col->columnSize = 10;
      // Ten characters and the terminator.
      col->bufferSize = 11;
      col->length = 10;
      col->active = 1;
      drvColumnBuffersAlloc(col);
    }
    DRV_INDEX_T* x = drvIndexAppend(t);
    x->number = 1;
    x->segmentCount = 1;
    drvMemAllocZero(&x->segments, sizeof(DRV_SEGMENT_T));
    // The one segment is field 1, ID, which makes index 1 the key that addresses a single row in
    // the WHERE texts below.
    x->segments[0].field = 1;
    t->columns[0].mainIndex = 1;
    t->primaryIndex = 1;
    t->indexCount = 1;
    t->highestIndex = 1;
    // From here on the file number leads to this record; without it the ODBC calls below could not
    // reach a table made by hand.
    ldrRegisterFile(FILE_NO, &t->header);
    // Rows are separated by line breaks and columns by bars. A test that needs another result
    // calls setRows again before its statement runs.
    fake->setRows("1|one\n2|two\n3|three");
  }
  void TearDown() override {
    // The file is closed first, while the connection it uses still stands.
    if (t) ODBCFileClose(FILE_NO, 0);
    SqlTest::TearDown();
  }
  // Reads the column buffer directly, so it shows what the last find left there without passing
  // through a field call.
  std::string name() { return t->columns[1].value; }
  // The fetch orientations of the log since the last call, as "1,6,...".
  std::string fetches() {
    std::string log = fake->log(), out;
    // A log shorter than the mark was reset in between, so reading starts at 0 again.
    size_t from = log.size() >= seen_ ? seen_ : 0;
    for (size_t p = log.find("fetch ", from); p != std::string::npos; p = log.find("fetch ", p + 1)) {
      if (!out.empty()) out += ",";
      // "fetch " is six characters long, so the text from p + 6 up to the line end is the
      // orientation: the line "fetch 6" gives "6".
      out += log.substr(p + 6, log.find('\n', p) - p - 6);
    }
    seen_ = log.size();
    return out;
  }
  // Searches the whole log and not just the part after the last call, whatever its name suggests.
  // Each hit is cut at its line end and closed with ";", so results add up over a test until the
  // fake is reset.
  std::string since(const char* what) {
    std::string log = fake->log(), out;
    for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1))
      out += log.substr(p, log.find('\n', p) - p) + ";";
    return out;
  }

 private:
  // Log length at the last fetches() call.
  size_t seen_ = 0;
};
}  // namespace

// The forward-only cursor offers just next, while the dynamic one also offers relative fetches,
// and the dynamic kind is chosen. The orientations in the log are ODBC's own numbers: 1 is next, 4
// is prior, 6 is relative.
TEST_F(FindScriptTest, DynamicCursorFetchesAgainAndScrollsBack) {
  start(SQL_CA1_NEXT, 0, SQL_CA1_NEXT | SQL_CA1_RELATIVE);
  ASSERT_EQ(c->cursor->kind, DRV_CURSOR_DYNAMIC);
  ODBCFileClear(FILE_NO);
  ODBCRecordFind(FILE_NO, 1, 3);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(name(), "one");
  EXPECT_EQ(t->find->positioned, 1);
  // The same key in mode 3: the current row again, nothing executed.
  int32_t executes = t->find->executes;
  // Called for its side effect: it moves the mark past the fetches of the first find, so the next
  // call reports the repeated find alone.
  fetches();
  ODBCRecordFind(FILE_NO, 1, 3);
  EXPECT_EQ(fetches(), "6");
  EXPECT_EQ(name(), "one");
  EXPECT_EQ(t->find->executes, executes);
  // Forward on the same statement, then back against its direction: prior.
  ODBCRecordFind(FILE_NO, 1, 4);
  ODBCRecordFind(FILE_NO, 1, 4);
  EXPECT_EQ(name(), "three");
  EXPECT_EQ(fetches(), "1,1");
  // Mode 0 asks for the row before the current one. The open cursor runs forward, so one prior
  // fetch leads from "three" to "two" and no second statement is prepared.
  ODBCRecordFind(FILE_NO, 1, 0);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(fetches(), "4");
  EXPECT_EQ(name(), "two");
  EXPECT_EQ(t->find->reverseScroll, 1);
  EXPECT_EQ(t->find->prepares, 1);
  // The cursor name of the prepared statement is kept.
  EXPECT_STREQ(t->find->cursorName, "SQL_CUR1");
}

// The find locks its row through SQLSetPos, and the capability bits decide how. The log shows
// operation and lock type: "0,1" positions with an exclusive lock, "2,0" updates the row with the
// lock unchanged. With neither way offered the find still succeeds and logs no setpos.
TEST_F(FindScriptTest, RowLocksByMethod) {
  struct Case {
    const char* name;
    uint32_t forward1;
    bool refuse;
    const char* setpos;
    uint16_t error;
  };
  const uint32_t base = SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_UPDATE;
  const Case cases[] = {
      {"exclusive lock", base | SQL_CA1_LOCK_EXCLUSIVE, false, "setpos 0,1;", 0},
      {"no-change update", base, false, "setpos 2,0;", 0},
      {"no lock method", SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | 0xA000, false, "", 0},
      {"refused lock", base | SQL_CA1_LOCK_EXCLUSIVE, true, "setpos 0,1;", 12303},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // since() reads the whole log, so entries of the case before would be counted again without
    // this reset.
    fake->reset();
    start(k.forward1, SQL_CA2_LOCK_CONCURRENCY, 0);
    ASSERT_EQ(c->cursor->kind, DRV_CURSOR_FORWARD);
    if (k.refuse) fake->refuse("setpos", "HY000", "[fake]row is locked");
    // Set by hand in place of a lock call; the find looks at this state to decide whether its row
    // must be locked.
    c->lockState = 1;
    ODBCFileClear(FILE_NO);
    ODBCRecordFind(FILE_NO, 1, 3);
    EXPECT_EQ(since("setpos"), k.setpos);
    EXPECT_EQ(pending(), k.error) << pendingText();
    if (k.error) {
      // The text is made of the SQLSTATE, the native error in brackets, the driver's message and
      // the table name.
      EXPECT_EQ(pendingText(), "HY000 (0)--[fake]row is locked [T]");
    } else {
      EXPECT_EQ(name(), "one");
      EXPECT_EQ(t->status, 1);
    }
    clearErrors();
    // Without a lock held nothing is locked.
    c->lockState = 0;
    ODBCRecordFind(FILE_NO, 1, 4);
    // The expected text is the same as before the second find: it holds the first find's entry, if
    // there was one, and nothing may have been added.
    EXPECT_EQ(since("setpos"), k.setpos);
    ODBCFileClose(FILE_NO, 0);
    // The next case logs in anew with other capabilities, and after the last one TearDown() must
    // not close the file again.
    t = nullptr;
    clearErrors();
    ODBCDeinitialize();
  }
}

// Uses the capabilities of the "no lock method" case above, where a walk issued no setpos. An
// equality find on index 0 runs the row-key statement instead, and there the lock is requested in
// the SELECT itself by FOR UPDATE OF.
TEST_F(FindScriptTest, LockedRowKeyFindSelectsForUpdate) {
  start(SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | 0xA000, SQL_CA2_LOCK_CONCURRENCY, 0);
  c->lockState = 1;
  ODBCFileClear(FILE_NO);
  ODBCFieldPutString(FILE_NO, 1, "2", 0, 0, 0);
  // Cut down to the one row that the condition ID = 2 selects.
  fake->setRows("2|two");
  ODBCRecordFind(FILE_NO, 0, 2);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(name(), "two");
  EXPECT_EQ(since("prepare"),
            "prepare SELECT \"ID\",  \"NAME\" FROM \"T\" WHERE (((\"ID\" = ?))) FOR UPDATE OF \"ID\",  \"NAME\";");
  EXPECT_EQ(t->find->current, DRV_STMT_ROWKEY);
  EXPECT_EQ(t->find->rowLocked, 1);
}

// Finds "one", changes NAME and saves. The capabilities, the lock, the transaction and the pool
// limit decide whether the save runs an UPDATE by key, an UPDATE on the find's cursor, or a
// row-set update without any UPDATE text.
TEST_F(FindScriptTest, UpdateRoutes) {
  struct Case {
    const char* name;
    uint32_t forward1, dynamic1;
    int32_t lock, transaction, poolLimit;
    const char* update;  // the UPDATE prepared, or "" for the row-set route
  };
  const uint32_t positioned = SQL_CA1_NEXT | SQL_CA1_RELATIVE | SQL_CA1_POSITIONED_UPDATE;
  const Case cases[] = {
      {"searched", SQL_CA1_NEXT, 0, 0, 0, 0, "UPDATE \"T\" SET \"NAME\" = ? WHERE (((\"ID\" = ?)))"},
      {"row set", SQL_CA1_NEXT | SQL_CA1_LOCK_EXCLUSIVE | SQL_CA1_POS_UPDATE | 0x40, 0, 1, 1, 0, ""},
      {"positioned", SQL_CA1_NEXT, positioned, 0, 1, 0, "UPDATE \"T\" SET \"NAME\" = ? WHERE CURRENT OF SQL_CUR1"},
      {"positioned, pool of one", SQL_CA1_NEXT, positioned, 0, 1, 1,
       "UPDATE \"T\" SET \"NAME\" = ? WHERE (((\"ID\" = ?)))"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fake->reset();
    start(k.forward1, SQL_CA2_LOCK_CONCURRENCY, k.dynamic1);
    // The pool belongs to the connection, so its limit can be set only after start() has logged
    // in.
    c->pool->limit = static_cast<uint16_t>(k.poolLimit);
    c->lockState = k.lock;
    c->inTransaction = k.transaction;
    ODBCFileClear(FILE_NO);
    ODBCRecordFind(FILE_NO, 1, 3);
    ASSERT_EQ(pending(), 0) << pendingText();
    // Keeps what the find itself logged, such as its row lock, so that the row-set check below
    // sees exactly one "setpos 2,0;" added by the save.
    std::string before = since("setpos");
    ODBCFieldPutString(FILE_NO, 2, "uno", 0, 0, 0);
    ODBCRecordSave(FILE_NO);
    ASSERT_EQ(pending(), 0) << pendingText();
    // The search word leaves out the SELECT of the find. The SET list names NAME alone, the one
    // field put since the find.
    std::string prepared = since("prepare UPDATE");
    if (k.update[0]) {
      EXPECT_EQ(prepared, "prepare " + std::string(k.update) + ";");
    } else {
      EXPECT_EQ(prepared, "");
      EXPECT_EQ(since("setpos"), before + "setpos 2,0;");
    }
    EXPECT_EQ(t->status, 1);
    EXPECT_EQ(t->columns[1].changed, 0);
    c->lockState = c->inTransaction = 0;
    ODBCFileClose(FILE_NO, 0);
    t = nullptr;
    clearErrors();
    ODBCDeinitialize();
  }
}

// Two inserts, since a save after a clear has no current row to update. The first reads the new
// record number back from MySQL, the second shows how an empty string is stored on Oracle; the
// login between them is needed because the DBMS name is given at start().
TEST_F(FindScriptTest, MysqlNumberAndOracleBlanks) {
  start(SQL_CA1_NEXT, 0, 0, "MySQL");
  t->identityMethod = DRV_RID_IDENTITY_COLUMN;
  t->getRidAfterCreate = 1;
  // The answer to SELECT LAST_INSERT_ID(); its single column ends up in the ID buffer.
  fake->setRows("42");
  ODBCFileClear(FILE_NO);
  ODBCFieldPutString(FILE_NO, 2, "new", 0, 0, 0);
  ODBCRecordSave(FILE_NO);
  ASSERT_EQ(pending(), 0) << pendingText();
  // ID was never put, so the INSERT leaves it out and the server assigns it.
  EXPECT_EQ(since("prepare"), "prepare INSERT INTO \"T\" (\"NAME\") VALUES (?);prepare SELECT LAST_INSERT_ID();");
  EXPECT_STREQ(t->columns[0].value, "42");
  ODBCFileClose(FILE_NO, 0);
  t = nullptr;
  ODBCDeinitialize();
  fake->reset();
  start(SQL_CA1_NEXT, 0, 0, "Oracle");
  ODBCFileClear(FILE_NO);
  ODBCFieldPutString(FILE_NO, 1, "5", 0, 0, 0);
  ODBCFieldPutString(FILE_NO, 2, "", 0, 0, 0);
  ODBCRecordSave(FILE_NO);
  ASSERT_EQ(pending(), 0) << pendingText();
  // Oracle takes an empty string as NULL, so the buffer is filled with blanks to the column length
  // of 10.
  EXPECT_STREQ(t->columns[1].value, "          ");
}

TEST_F(FindScriptTest, CommitReleasesEveryStatementWhenCursorsAreDeleted) {
  // With SQL_CB_DELETE the end of a transaction also drops prepared statements, so a handle kept
  // in the pool would be useless afterwards. The last argument is the size in bytes: 2 here, 4 for
  // the cursor masks.
  fake->setInfoNumber(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_DELETE, 2);
  start(SQL_CA1_NEXT, 0, 0);
  ODBCFileClear(FILE_NO);
  ODBCRecordFind(FILE_NO, 1, 3);
  ASSERT_EQ(c->pool->count, 1);
  ODBCTransactionStart();
  ASSERT_EQ(pending(), 0) << pendingText();
  // Starting the transaction is enough to empty the pool, and the table's own slot is cleared with
  // it so that no stale handle is left behind.
  EXPECT_EQ(c->pool->count, 0);
  EXPECT_EQ(t->statement[DRV_STMT_FIND], nullptr);
  // The next find prepares its statement again.
  ODBCRecordFind(FILE_NO, 1, 4);
  ASSERT_EQ(pending(), 0) << pendingText();
  // One prepare before the transaction and one inside it.
  EXPECT_EQ(t->find->prepares, 2);
  ODBCTransactionCommit();
  EXPECT_EQ(c->pool->count, 0);
  EXPECT_EQ(c->inTransaction, 0);
}

TEST_F(FindScriptTest, SystemTableDeletesItsOneRowWithoutCondition) {
  start(SQL_CA1_NEXT, 0, 0);
  // Without an index there is no key to build a condition from; the system table's single row
  // needs none.
  drvIndexesFree(t);
  t->systemFile = 1;
  t->systemRow = 1;
  ODBCRecordDelete(FILE_NO);
  ASSERT_EQ(pending(), 0) << pendingText();
  // The blank after the table name stands before the empty condition, and the ";" comes from
  // since().
  EXPECT_EQ(since("prepare DELETE"), "prepare DELETE FROM \"T\" ;");
}
