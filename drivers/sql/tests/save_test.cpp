// Saving and deleting records on both back ends, numeric field writes, and
// transactions over two connections.
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbops.h"
#include "dbtrans.h"
#include "drvattr.h"
#include "drvfind.h"
#include "drvmgr.h"
#include "sqlfixture.h"
#include "tests/support/progasm.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
// Shared setup for the tests below. createPeople picks the back end by setting server_, which
// writePeopleInt later writes into the intermediate file, so the calls have to come in that order;
// makePeople does both and then opens. Tests that build another table set server_ themselves
// first.
class SaveTest : public SqlTableTest {
 protected:
  // people on a new database of the back end: id (the record number
  // through index 1), name, born (nullable date), note.
  void createPeople(bool pg) {
    server_ = server(pg);
    exec("CREATE TABLE people (id INTEGER NOT NULL, name VARCHAR(20), born DATE, note VARCHAR(20))");
    exec("CREATE UNIQUE INDEX people_id ON people (id)");
  }
  // The index number given here is the one the tests pass to ODBCRecordFind, so index 1 has to
  // stay the one on id.
  void writePeopleInt() { writeInt("people.int", "people", server_, "INDEX_NUMBER 1\r\nINDEX_NAME PEOPLE_ID\r\n"); }
  // people created, its intermediate file written and opened.
  DRV_TABLE_T* makePeople(bool pg, int32_t file = 5) {
    // The table and its index exist before the file is opened. The result is passed on unchecked,
    // so callers assert that it is not null.
    createPeople(pg);
    writePeopleInt();
    return open("people", file);
  }
};
}  // namespace

TEST_F(SaveTest, InsertsReuseTheirStatementAndUpdatesFindTheirRow) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    DRV_TABLE_T* t = makePeople(be.pg);
    ASSERT_NE(t, nullptr) << pendingText();
    ASSERT_EQ(t->recnumTable, 1);
    // Two INSERTs with the same assigned fields prepare once; one more field prepares again.
    const char* names[] = {"ann", "bob", "cy"};
    // Taken as a baseline after the open, so the checks in the loop count differences and do not
    // depend on what was prepared before.
    int32_t prepares = drvFindState(t)->prepares;
    for (int i = 0; i < 3; ++i) {
      // Clearing between the saves makes each pass a new record; without it the buffer would still
      // hold the row just saved.
      ODBCFileClear(5);
      put(5, 1, std::to_string(i + 1));
      put(5, 2, names[i]);
      // Passes 0 and 1 assign id and name and share one INSERT, so the difference stays 1. Pass 2
      // also assigns note, which needs another statement text and takes the difference to 2.
      if (i == 2) put(5, 4, "third");
      ODBCRecordSave(5);
      ASSERT_EQ(pending(), 0) << pendingText();
      // After an insert the buffer stands for the stored row (status 1) with nothing left to write
      // (changed 0), the same state a find leaves.
      EXPECT_EQ(t->status, 1);
      EXPECT_EQ(t->changed, 0);
      EXPECT_EQ(t->find->prepares - prepares, i < 2 ? 1 : 2) << i;
    }
    EXPECT_EQ(value("SELECT COUNT(*) FROM people"), "3");
    EXPECT_EQ(value("SELECT note FROM people WHERE id = 3"), "third");
    // A found record without a changed field executes nothing.
    ODBCFileClear(5);
    put(5, 1, "2");
    ODBCRecordFind(5, 1, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    // Read after the find, because the find executes a statement of its own; only the save lies
    // between the two readings.
    int32_t executes = t->find->executes;
    ODBCRecordSave(5);
    EXPECT_EQ(t->find->executes, executes);
    // A changed field updates its row only.
    put(5, 2, "bobby");
    ODBCRecordSave(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT name FROM people WHERE id = 2"), "bobby");
    // The neighbouring row shows that the UPDATE was limited to the found row.
    EXPECT_EQ(value("SELECT name FROM people WHERE id = 1"), "ann");
    // Writing a found record's number makes the next save insert.
    put(5, 1, "7");
    // Assigning the number drops the status from 1 to 0 but keeps the other fields, so the save
    // writes a copy of row 2 under id 7. Row 2 stays, which takes the count from 3 to 4.
    EXPECT_EQ(t->status, 0);
    ODBCRecordSave(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT name FROM people WHERE id = 7"), "bobby");
    EXPECT_EQ(value("SELECT COUNT(*) FROM people"), "4");
    // With refind after save the saved row is found again (its number is the
    // one written, not the highest).
    t->refindAfterSave = 1;
    // Id 7 exists by now, so a refind that went for the highest number would show bobby instead of
    // eve.
    ODBCFileClear(5);
    put(5, 1, "5");
    put(5, 2, "eve");
    ODBCRecordSave(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(get(5, 1), "5");
    EXPECT_EQ(get(5, 2), "eve");
    // The current statement shows that the row was fetched again through its key, not merely left
    // in the buffer by the save.
    EXPECT_EQ(t->find->current, DRV_STMT_ROWKEY);
    // File number 5 is opened again for the next back end, so it is closed at the end of each
    // pass.
    ODBCFileClose(5, 0);
  }
}

TEST_F(SaveTest, DeletesByKeyAndReportAVanishedRow) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    DRV_TABLE_T* t = makePeople(be.pg);
    ASSERT_NE(t, nullptr) << pendingText();
    // These rows go in by plain SQL after the open, so the finds have to read them from the
    // server.
    exec("INSERT INTO people VALUES (1, 'ann', NULL, NULL), (2, 'bob', NULL, NULL), (3, 'cy', NULL, NULL)");
    ODBCFileClear(5);
    put(5, 1, "2");
    ODBCRecordFind(5, 1, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    ODBCRecordDelete(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT COUNT(*) FROM people"), "2");
    EXPECT_EQ(value("SELECT COUNT(*) FROM people WHERE id = 2"), "0");
    // A row deleted by someone else meanwhile: 4185 with the table name.
    put(5, 1, "3");
    ODBCRecordFind(5, 1, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    // The row goes away after the find, so the buffer still counts it as found and the delete
    // meets a row that no longer exists.
    exec("DELETE FROM people WHERE id = 3");
    ODBCRecordDelete(5);
    EXPECT_EQ(pending(), 4185);
    EXPECT_EQ(pendingText(), "people");
    // The error was expected; left pending it would fail the next check for 0.
    clearErrors();
    // A rowkey table deletes by its primary key.
    makePairs();
    // Both rows share a = 'x', so a delete by the first key column alone would remove both and
    // leave a count of 0 instead of 1.
    exec("INSERT INTO pairs VALUES ('x', '1', 'one'), ('x', '2', 'two')");
    DRV_TABLE_T* p = open("pairs", 6);
    ASSERT_NE(p, nullptr) << pendingText();
    ODBCFileClear(6);
    put(6, 1, "x");
    put(6, 2, "2");
    ODBCRecordFind(6, p->primaryIndex, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    // The save between find and delete checks that an updated record still identifies its row: v
    // is changed first, then the same row is deleted without another find.
    put(6, 3, "deux");
    ODBCRecordSave(6);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT v FROM pairs WHERE b = '2'"), "deux");
    ODBCRecordDelete(6);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT COUNT(*) FROM pairs"), "1");
    ODBCFileClose(6, 0);
    ODBCFileClose(5, 0);
  }
}

TEST_F(SaveTest, TransactionsCommitBothConnectionsAndAbortRestoresTheBuffer) {
  std::string lite = sqliteServer(), pg = pgServer();
  // The same table and row on both servers let one loop drive files 5 and 6. The wrapper ends the
  // test if a helper has a fatal failure, which would otherwise only leave the helper.
  for (const std::string& s : {lite, pg}) {
    ASSERT_NO_FATAL_FAILURE(exec(s, "CREATE TABLE t (id INTEGER NOT NULL, name VARCHAR(10))"));
    ASSERT_NO_FATAL_FAILURE(exec(s, "CREATE UNIQUE INDEX t_id ON t (id)"));
    ASSERT_NO_FATAL_FAILURE(exec(s, "INSERT INTO t VALUES (1, 'old')"));
  }
  const std::string tIndex = "INDEX_NUMBER 1\r\nINDEX_NAME T_ID\r\n";
  writeInt("lite.int", "t", lite, tIndex);
  writeInt("pg.int", "t", pg, tIndex);
  ASSERT_NE(open("lite", 5), nullptr) << pendingText();
  ASSERT_NE(open("pg", 6), nullptr) << pendingText();
  // Both connections commit.
  ODBCTransactionStart();
  ASSERT_EQ(pending(), 0) << pendingText();
  // One start covers both files: each saves a row on its own connection before the single commit,
  // and each server is then asked for its count, 1 + 1 = 2.
  for (int32_t file : {5, 6}) {
    ODBCFileClear(file);
    put(file, 1, "2");
    put(file, 2, "new");
    ODBCRecordSave(file);
    ASSERT_EQ(pending(), 0) << pendingText();
  }
  ODBCTransactionCommit();
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(odbcQueryValue(lite, "SELECT COUNT(*) FROM t"), "2");
  EXPECT_EQ(odbcQueryValue(pg, "SELECT COUNT(*) FROM t"), "2");
  EXPECT_EQ(tableOf(5)->committed, 1);
  // An abort undoes the rows and puts the buffer back as it was.
  for (int32_t file : {5, 6}) {
    ODBCFileClear(file);
    put(file, 1, "1");
    ODBCRecordFind(file, 1, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
  }
  // Both buffers stand on row 1 with name old at this point; this is the state the abort has to
  // bring back.
  ODBCTransactionStart();
  ASSERT_EQ(pending(), 0) << pendingText();
  put(6, 2, "changed");
  // File 6 saves its change while file 5 only assigns one, so the abort has to undo a written row
  // in one case and an unsaved assignment in the other.
  ODBCRecordSave(6);
  ASSERT_EQ(pending(), 0) << pendingText();
  put(5, 2, "pending");
  writeInt("late.int", "t", pg, tIndex);
  // Opened after the start, so there is no earlier buffer state for this file. It reads row 2,
  // committed by the first transaction.
  DRV_TABLE_T* late = open("late", 7);
  ASSERT_NE(late, nullptr) << pendingText();
  put(7, 1, "2");
  ODBCRecordFind(7, 1, 2);
  ASSERT_EQ(pending(), 0) << pendingText();
  ODBCTransactionAbort();
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(odbcQueryValue(pg, "SELECT name FROM t WHERE id = 1"), "old");
  EXPECT_EQ(get(5, 2), "old");
  // Columns count from 0 and fields from 1, so columns[1] is field 2, the one assigned but never
  // saved. Its change flag goes back together with its value.
  EXPECT_EQ(tableOf(5)->columns[1].changed, 0);
  EXPECT_EQ(tableOf(5)->status, 1);
  EXPECT_EQ(get(6, 2), "old");
  // The table opened inside the transaction: inactive, its values kept.
  EXPECT_EQ(late->status, 0);
  EXPECT_EQ(get(7, 2), "new");
  for (int32_t file : {7, 6, 5}) ODBCFileClose(file, 0);
}

// A find inside an aborted transaction must not leave its row behind: the
// buffer and the row it stands for both go back, so the next save changes
// the row that was current at the start.
TEST_F(SaveTest, SaveAfterAnAbortUpdatesTheRowCurrentAtTheStart) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    // The two kinds of table identify their row differently, by record number or by key columns,
    // so the abort is tried on both.
    for (bool rowKey : {false, true}) {
      SCOPED_TRACE(std::string(be.name) + (rowKey ? " rowkey table" : " record-number table"));
      int32_t field;  // the field changed after the abort
      const char* table;
      if (rowKey) {
        server_ = server(be.pg);
        makePairs();
        // Both rows share the first key column, so the second one alone tells them apart.
        exec("INSERT INTO pairs VALUES ('a', '1', 'one'), ('a', '2', 'two')");
        ASSERT_NE(open("pairs", 5), nullptr) << pendingText();
        field = 3;
        table = "pairs";
      } else {
        ASSERT_NE(makePeople(be.pg), nullptr) << pendingText();
        exec("INSERT INTO people VALUES (1, 'one', NULL, NULL), (2, 'two', NULL, NULL)");
        field = 2;
        table = "people";
      }
      // An ASSERT in a lambda returns from the lambda only, so the calls are wrapped in
      // ASSERT_NO_FATAL_FAILURE to stop the test as well.
      auto findRow = [&](const char* n) {
        ODBCFileClear(5);
        // The comma keeps both writes in one statement; a semicolon between them would cut the
        // else off from its if.
        if (rowKey) put(5, 1, "a"), put(5, 2, n);
        else put(5, 1, n);
        ODBCRecordFind(5, 1, 2);
        ASSERT_EQ(pending(), 0) << pendingText();
      };
      ASSERT_NO_FATAL_FAILURE(findRow("1"));
      ODBCTransactionStart();
      ASSERT_EQ(pending(), 0) << pendingText();
      // Moves the current row from 1 to 2 inside the transaction without writing anything, so the
      // abort has only the position and the buffer to restore.
      ASSERT_NO_FATAL_FAILURE(findRow("2"));
      EXPECT_EQ(get(5, field), "two");
      ODBCTransactionAbort();
      ASSERT_EQ(pending(), 0) << pendingText();
      EXPECT_EQ(get(5, field), "one");
      put(5, field, "changed");
      // If the buffer alone went back, this save would write the change into row 2. The queries
      // below tell the cases apart: row 1 changed, row 2 still two, and a count of 2 rules out an
      // insert.
      ODBCRecordSave(5);
      ASSERT_EQ(pending(), 0) << pendingText();
      // The key of pairs is text and needs quotes, that of people is a number. The pieces join to
      // WHERE b = '1' or WHERE id = 1.
      const std::string key = rowKey ? " WHERE b = '" : " WHERE id = ";
      const std::string end = rowKey ? "'" : "";
      const std::string col = rowKey ? "v" : "name";
      EXPECT_EQ(value("SELECT " + col + " FROM " + table + key + "1" + end), "changed");
      EXPECT_EQ(value("SELECT " + col + " FROM " + table + key + "2" + end), "two");
      EXPECT_EQ(value(std::string("SELECT COUNT(*) FROM ") + table), "2");
      ODBCFileClose(5, 0);
    }
  }
}

TEST_F(SaveTest, RefusedAutocommitFailsTheStart) {
  ASSERT_NE(login("DSN=VXFAKE"), nullptr) << pendingText();
  DRV_CONNECTION_T* c = drvConnectionFind("DSN=VXFAKE");
  // Set after the login, so the connection exists and the refusal meets the start of the
  // transaction.
  fake->refuse("autocommit", "HYC00", "[fake]no transactions");
  ODBCTransactionStart();
  EXPECT_EQ(pending(), 12289);
  // A failed start must not leave the connection marked as in a transaction.
  EXPECT_EQ(c->inTransaction, 0);
  clearErrors();
}

TEST_F(SaveTest, NumericWritesCutCheckAndConvert) {
  server_ = pgServer();
  // NUMERIC(4,2) leaves two digits before the point and NUMERIC(2,2) none. The two dates differ in
  // nullability, which decides what day 0 becomes.
  exec("CREATE TABLE n (id INTEGER NOT NULL, small NUMERIC(4,2), frac NUMERIC(2,2), day DATE NOT NULL, "
       "opt DATE, ts TIMESTAMP(3))");
  exec("CREATE UNIQUE INDEX n_id ON n (id)");
  writeInt("n.int", "n", server_, "INDEX_NUMBER 1\r\nINDEX_NAME N_ID\r\nUSE_DUMMY_ZERO_DATE YES\r\n");
  DRV_TABLE_T* t = open("n", 5);
  ASSERT_NE(t, nullptr) << pendingText();
  // The numbers below are written with a point, so the separator is fixed before any text is
  // converted.
  Set_Attribute(0, 0, 0, MX_DECIMAL_SEPARATOR, '.');
  // The connection holds its own copy of this text, so the old one is freed before another is
  // copied in.
  drvMemFree(&t->connection->defaults.dummyZeroDate);
  drvTextCopy(&t->connection->defaults.dummyZeroDate, "0001-01-01");
  ODBCFileClear(5);
  // Goes through a NUMBER_T so that the numeric write is tested, not the one for strings.
  auto putNumber = [](int32_t field, const char* text) {
    NUMBER_T n{};
    ldrTextToNumber(text, &n);
    ODBCFieldPutBCD(5, field, &n);
  };
  // stored is the text expected in the column buffer afterwards; error is the expected pending
  // code, 0 for none.
  struct Case {
    int32_t field;
    const char* number;
    const char* stored;
    uint16_t error;
  };
  // The order matters. 12.345 loses its third decimal and leaves 12.34; 123.4 needs three digits
  // before the point where two fit, so it gives error 11 and the 12.34 of the case before stays.
  const Case cases[] = {
      {2, "12.345", "12.34", 0},
      {2, "123.4", "12.34", 11},
      {3, "0.5", "0.5", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.number);
    clearErrors();
    putNumber(k.field, k.number);
    EXPECT_EQ(pending(), k.error);
    if (k.error) {
      EXPECT_EQ(pendingText(), "[n.small]");
    }
    EXPECT_EQ(std::string(t->columns[k.field - 1].value), k.stored);
  }
  clearErrors();
  // The same value again is no change.
  t->columns[1].changed = 0;
  // The column still holds 12.34 from the cases above, since the refused 123.4 did not replace it.
  putNumber(2, "12.34");
  EXPECT_EQ(t->columns[1].changed, 0);
  // Day 0: the dummy zero date on the non-nullable date, NULL on the nullable one.
  putNumber(4, "0");
  EXPECT_STREQ(t->columns[3].value, "0001-01-01");
  putNumber(5, "0");
  EXPECT_EQ(t->columns[4].isNull, 1);
  // A timestamp of size 23 takes the time with three fraction zeros.
  Set_Attribute(0, 0, 0, MX_DATE_FORMAT, DRV_DATE_MILITARY);
  NUMBER_T day{};
  // The date goes in as text and comes back as a number, which gives a day value for the timestamp
  // field without writing a day number here.
  ODBCFieldPutString(5, 4, "2024-03-15", 0, 0, 0);
  ODBCFieldGetBCD(5, 4, &day);
  ODBCFieldPutBCD(5, 6, &day);
  EXPECT_STREQ(t->columns[5].value, "2024-03-15 00:00:00.000");
  ODBCFileClose(5, 0);
}

TEST_F(SaveTest, StoreTimesDummyDatesAndRefusedSaves) {
  server_ = pgServer();
  exec("CREATE TABLE s (id INTEGER NOT NULL, stamp TIMESTAMP, made TIMESTAMP, due DATE NOT NULL)");
  exec("CREATE UNIQUE INDEX s_id ON s (id)");
  // Field 2 gets a fixed store time: 3661 = 3600 + 60 + 1 seconds, which is 01:01:01. Field 3 gets
  // -1.
  writeInt("s.int", "s", server_,
           "FIELD_NUMBER 2\r\nFIELD_STORE_TIME 3661\r\nFIELD_NUMBER 3\r\nFIELD_STORE_TIME -1\r\n"
           "INDEX_NUMBER 1\r\nINDEX_NAME S_ID\r\nUSE_DUMMY_ZERO_DATE YES\r\n");
  DRV_TABLE_T* t = open("s", 5);
  ASSERT_NE(t, nullptr) << pendingText();
  drvMemFree(&t->connection->defaults.dummyZeroDate);
  drvTextCopy(&t->connection->defaults.dummyZeroDate, "1900-01-01");
  // The text of the INSERT is compared with this expression further down, so it has to be there.
  ASSERT_NE(t->connection->currentDate, nullptr);
  ODBCFileClear(5);
  put(5, 1, "1");
  NUMBER_T day{};
  ldrLongToNumber(739340, &day);
  // Both timestamps get the same day, so a difference between the stored dates can come only from
  // their store times.
  ODBCFieldPutBCD(5, 2, &day);
  ODBCFieldPutBCD(5, 3, &day);
  ODBCRecordSave(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  // The store time is written into the value; -1 takes the server's own
  // date and time; the unassigned non-nullable date its dummy.
  EXPECT_EQ(value("SELECT stamp FROM s WHERE id = 1").substr(11, 8), "01:01:01");
  EXPECT_NE(value("SELECT made FROM s WHERE id = 1"), "NULL");
  // The day assigned to made was not the one stored; the server's date took its place.
  EXPECT_NE(value("SELECT made FROM s WHERE id = 1").substr(0, 10), value("SELECT stamp FROM s WHERE id = 1").substr(0, 10));
  EXPECT_EQ(value("SELECT due FROM s WHERE id = 1"), "1900-01-01");
  EXPECT_NE(t->connection->insertText, nullptr);
  // The server's expression stands in the statement text itself where made would have a parameter
  // marker; the last marker belongs to due.
  EXPECT_NE(std::string(t->connection->insertText).find(std::string(", ") + t->connection->currentDate + ", ?)"),
            std::string::npos)
      << t->connection->insertText;
  // Record number 0 with no identity method: 12330, nothing written.
  ODBCFileClear(5);
  put(5, 1, "0");
  ODBCRecordSave(5);
  EXPECT_EQ(pending(), 12330);
  EXPECT_EQ(pendingText(), "s.id");
  clearErrors();
  // A duplicate key: 28, the buffer's status and flags as they were.
  std::strcpy(t->connection->duprecState, "23505");
  // The state and the number together describe the server error that counts as a duplicate; 23505
  // is PostgreSQL's unique violation.
  t->connection->duprecErrorNumber = 1;
  ODBCFileClear(5);
  put(5, 1, "1");
  ODBCRecordSave(5);
  EXPECT_EQ(pending(), 28) << pendingText();
  // The refused record is still a new one with its assignment pending, so a later save would try
  // the insert again.
  EXPECT_EQ(t->status, 0);
  EXPECT_EQ(t->columns[0].changed, 1);
  clearErrors();
  // One row in all: neither number 0 nor the duplicate was written.
  EXPECT_EQ(value("SELECT COUNT(*) FROM s"), "1");
  ODBCFileClose(5, 0);
}

TEST_F(SaveTest, RowIdentityOfARecordNumberTable) {
  DRV_TABLE_T* t = makePeople(true);
  ASSERT_NE(t, nullptr) << pendingText();
  exec("INSERT INTO people VALUES (1, 'ann', NULL, NULL), (2, 'bob', NULL, NULL)");
  ODBCFileClear(5);
  put(5, 1, "2");
  ODBCRecordFind(5, 1, 2);
  ASSERT_EQ(pending(), 0) << pendingText();
  BUFFER_T id{};
  ODBCGetRowID(5, &id);
  // The row id of a record-number table is the number itself as a 4-byte integer, hence the size
  // check further down.
  ASSERT_EQ(id.length, 4u);
  // Mode 0 steps from id 2 down to id 1, so the find by row id really has to move back to bob.
  ODBCRecordFind(5, 1, 0);
  EXPECT_EQ(get(5, 2), "ann");
  ODBCFindByRowID(5, &id);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(get(5, 2), "bob");
  // Three bytes: 4503 naming the size, the buffer cleared.
  ldrBufResize(&id, 3);
  ODBCFindByRowID(5, &id);
  EXPECT_EQ(pending(), 4503);
  EXPECT_EQ(pendingText(), "Table = people (5), Rowid size = 3, Source = RILLGATE.FindByRowID");
  EXPECT_EQ(get(5, 2), "");
  // A refused row id also ends the current record, so a save after it could not touch bob's row.
  EXPECT_EQ(t->status, 0);
  clearErrors();
  // Frees the buffer and leaves it empty. An empty id is reported as a record not found (25), not
  // as a wrong size (4503).
  ldrBufFree(&id);
  ODBCFindByRowID(5, &id);
  EXPECT_EQ(pending(), 25);
  EXPECT_EQ(pendingText(), "Table = people (5), Rowid = NULL, Source = RILLGATE.FindByRowID");
  clearErrors();
  // A reread of a row deleted meanwhile: 25, the buffer cleared.
  put(5, 1, "1");
  ODBCRecordFind(5, 1, 2);
  ASSERT_EQ(pending(), 0) << pendingText();
  // Deleted by plain SQL behind the open file, so the reread is the first call to notice.
  exec("DELETE FROM people WHERE id = 1");
  ODBCFileReread(5);
  EXPECT_EQ(pending(), 25);
  clearErrors();
  ODBCFileClose(5, 0);
}

TEST_F(SaveTest, MainRoadThroughTheRuntimeDatabaseLayer) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    createPeople(be.pg);
    writePeopleInt();
    // Here the calls go through the runtime's general functions instead of the ODBC ones. The
    // driver has to be loaded before the login, and the login done before the open.
    Load_Driver("RILLGATE");
    Login(server_.c_str(), "", "", "RILLGATE");
    ASSERT_EQ(pending(), 0) << pendingText();
    int32_t file = 5;
    // The name joins driver, table and server, so no intermediate file is read for this open.
    Open(("RILLGATE:people@" + server_).c_str(), 0, &file);
    ASSERT_EQ(pending(), 0) << pendingText();
    char text[64] = "";
    Clear(5);
    Set_Field_Value(5, 1, "1", 0, 0, 0);
    Set_Field_Value(5, 2, "ann", 0, 0, 0);
    Save(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT name FROM people WHERE id = 1"), "ann");
    Clear(5);
    Set_Field_Value(5, 1, "1", 0, 0, 0);
    Find(5, 1, FIND_EQ);
    ASSERT_EQ(pending(), 0) << pendingText();
    // An aborted change leaves the row and the buffer as they were.
    Begin_Transaction();
    Set_Field_Value(5, 2, "zed", 0, 0, 0);
    Save(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    Abort_Transaction();
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT name FROM people WHERE id = 1"), "ann");
    Get_Field_Value(5, 2, text, 0, 0);
    // Comparing the first three characters keeps trailing padding out of the check.
    EXPECT_EQ(std::string(text).substr(0, 3), "ann");
    // The intermediate file opens the same table; a delete removes the row.
    int32_t other = 6;
    Open(path("people.int").c_str(), 0, &other);
    ASSERT_EQ(pending(), 0) << pendingText();
    Clear(6);
    // With a cleared buffer, greater-or-equal starts at the lowest key and lands on id 1, the one
    // row left.
    Find(6, 1, FIND_GE);
    ASSERT_EQ(pending(), 0) << pendingText();
    Delete(6);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT COUNT(*) FROM people"), "0");
    Close(6);
    Close(5);
    // Both files are closed before the logout, and the driver is unloaded last, so the next back
    // end starts from nothing.
    EXPECT_EQ(Logout(server_.c_str(), "RILLGATE"), 0);
    EXPECT_EQ(pending(), 0) << pendingText();
    Unload_Driver("RILLGATE");
    clearErrors();
  }
}

TEST_F(SaveTest, RowkeyTableFindsItsSavedRowAgain) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    makePairs();
    DRV_TABLE_T* p = open("pairs", 6);
    ASSERT_NE(p, nullptr) << pendingText();
    // There is no record number to look up in pairs, so the row has to be found again by its key
    // columns a and b.
    p->refindAfterSave = 1;
    ODBCFileClear(6);
    put(6, 1, "z");
    put(6, 2, "9");
    put(6, 3, "nine");
    ODBCRecordSave(6);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(p->status, 1);
    EXPECT_EQ(p->find->current, DRV_STMT_ROWKEY);
    EXPECT_EQ(get(6, 3), "nine");
    EXPECT_EQ(value("SELECT v FROM pairs WHERE a = 'z'"), "nine");
    ODBCFileClose(6, 0);
  }
}

TEST_F(SaveTest, ProgramRunsTheMainRoadThroughVexrun) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    createPeople(be.pg);
    // The program's output file and its stderr are both read from this directory, so it is spliced
    // into the source and passed to the run.
    std::string dir = path("");
    ProgBuilder b;
    PASM_OUTPUT_T out;
    // The program stores ann as 1 and zed as 2, finds 1, saves zed over it in a transaction and
    // abandons that, then writes the name field to out.txt and deletes 2. The raw string is
    // interrupted where the server and the directory go in.
    ASSERT_TRUE(pasmAssemble(R"(
.string srv 200 ")" + server_ + R"("
.string drv 20 "RILLGATE"
.string empty 2 ""
.string name 250 "RILLGATE:people@)" + server_ + R"("
.string ann 20 "ann"
.string zed 20 "zed"
.string out 200 ")" + dir + R"(out.txt"
        1220 data:srv data:drv         ; the server of the login
        1221 data:empty data:empty
        386 const:5 data:name
        193 field:5.0 none
        MOVEINT const:1 field:5.1
        MOVESTR data:ann field:5.2
        194 field:5.0 none
        MOVEINT const:2 field:5.1
        MOVESTR data:zed field:5.2
        194 field:5.0 none
        193 field:5.0 none
        MOVEINT const:1 field:5.1
        192 field:5.1 const:2          ; ID = 1
        199 const:0
        MOVESTR data:zed field:5.2
        194 field:5.0 none
        235 none none                  ; the change is abandoned
        257 data:out none
        261 field:5.2 none
        MOVEINT const:2 field:5.1
        192 field:5.1 const:2
        195 field:5.0 none             ; delete ID 2
        259 none none
        385 const:5 none
        1222 data:drv data:srv
        END
)", b, &out)) << out.error;
    // A non-zero exit fails the check and shows what the program wrote to stderr.
    EXPECT_EQ(sqlRunProgram(dir, b.peFile()), 0) << tsReadFile(dir + "stderr");
    // The file shows the buffer after the abort and the query below shows the row; both have to be
    // back at ann.
    EXPECT_EQ(tsReadFile(dir + "out.txt").substr(0, 3), "ann");
    EXPECT_EQ(value("SELECT name FROM people WHERE id = 1"), "ann");
    EXPECT_EQ(value("SELECT COUNT(*) FROM people"), "1");
  }
}
