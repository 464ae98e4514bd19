// Restructure copies of open SQL tables and new tables' definitions: start,
// abort, the clone, the field and index edits, and the attribute setters,
// in-process, through the runtime's database layer and in a program.
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "dbapi.h"
#include "dbops.h"
#include "dbstruct.h"
#include "drvattr.h"
#include "drvmgr.h"
#include "sqlfixture.h"
#include "tests/support/progasm.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
enum : int32_t { FILE_NO = 5 };

// Opens a table under FILE_NO from a CREATE TABLE and a matching INT file, and gives short access
// to attributes and definition flags. The copy hangs off the open table as t->restructure, so
// tests compare the two side by side.
class RestructureTest : public SqlTableTest {
 protected:
  // people: id (the record number through index 2), name; index 1 on name.
  DRV_TABLE_T* openPeople(bool pg) {
    server_ = server(pg);
    exec("CREATE TABLE people (id INTEGER NOT NULL, name VARCHAR(20), note VARCHAR(20))");
    exec("CREATE UNIQUE INDEX people_name ON people (name)");
    exec("CREATE UNIQUE INDEX people_id ON people (id)");
    writeInt("people.int", "people", server_,
             "INDEX_NUMBER 1\r\nINDEX_NAME PEOPLE_NAME\r\nINDEX_NUMBER 2\r\nINDEX_NAME PEOPLE_ID\r\n"
             "RECNUM_TABLE YES\r\nPRIMARY_INDEX 2\r\n");
    return open("people", FILE_NO);
  }
  // t on SQLite: id (index 1, unique, the record number), name (index 4, not
  // unique), big VARCHAR(299), small VARCHAR(99), with its copy started: in
  // the copy the record-number index is index 0.
  DRV_TABLE_T* openT() {
    server_ = sqliteServer();
    exec("CREATE TABLE t (id INTEGER NOT NULL, name VARCHAR(20), big VARCHAR(299), small VARCHAR(99))");
    exec("CREATE UNIQUE INDEX t_id ON t (id)");
    exec("CREATE INDEX t_name ON t (name)");
    writeInt("t.int", "t", server_,
             "INDEX_NUMBER 1\r\nINDEX_NAME T_ID\r\nINDEX_NUMBER 4\r\nINDEX_NAME T_NAME\r\nRECNUM_TABLE YES\r\n"
             "PRIMARY_INDEX 1\r\n");
    DRV_TABLE_T* t = open("t", FILE_NO);
    if (!t) return nullptr;
    // The start takes the handle by address, so the constant needs a variable.
    int32_t h = FILE_NO;
    ODBCStructureStart(&h, nullptr);
    // A result that is not null therefore means that the copy exists and t->restructure can be
    // used; after a failed start the error stays pending for the caller's message.
    return pending() ? nullptr : t;
  }
  // Errors left by a failed test are cleared before the close, and the close is skipped when the
  // test has closed the file itself. The base class comes last, after the table is gone.
  void TearDown() override {
    clearErrors();
    if (tableOf(FILE_NO)) ODBCFileClose(FILE_NO, 0);
    SqlTableTest::TearDown();
  }
  // Flag 1 reads the restructure copy and flag 0 the open table itself, both under the same file
  // number.
  static int32_t num(int32_t file, int32_t a, int32_t b, int32_t id, int32_t flag = 1) {
    return ODBCAttributeGetNumeric(file, a, b, id, flag);
  }
  static std::string text(int32_t file, int32_t a, int32_t id, int32_t flag = 1) {
    char out[256] = "";
    ODBCAttributeGetString(file, a, 0, id, out, sizeof out, flag);
    return out;
  }
  // The definition flags as "S", "F", "I" letters, then cleared.
  static std::string flagsTaken(DRV_TABLE_T* r) {
    // The letters come in the fixed order S, F, I, so a test can compare the whole text, for
    // example "SFI" when all three were raised.
    std::string f = std::string(r->structureChanged ? "S" : "") + (r->fieldsChanged ? "F" : "") +
                    (r->indexesChanged ? "I" : "");
    // Cleared on reading, so the next call tells just what was raised in between.
    r->structureChanged = r->fieldsChanged = r->indexesChanged = 0;
    return f;
  }
};
}  // namespace

TEST_F(RestructureTest, StartCopiesTheTableOnceAndAbortFreesTheCopy) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    DRV_TABLE_T* t = openPeople(be.pg);
    ASSERT_NE(t, nullptr) << pendingText();
    // The copy is checked below for primary index 0, which shows a renumbering only if the open
    // table has another number.
    ASSERT_EQ(t->primaryIndex, 2);
    int32_t h = FILE_NO;
    ODBCStructureStart(&h, nullptr);
    ASSERT_EQ(pending(), 0) << pendingText();
    DRV_TABLE_T* r = t->restructure;
    ASSERT_NE(r, nullptr);
    // The copy owns its texts and holds nothing of the open table's.
    EXPECT_NE(r->tableName, t->tableName);
    // The pointers differ but the text is the same: a real copy, not a shared string.
    EXPECT_STREQ(r->tableName, "people");
    EXPECT_EQ(r->connection, nullptr);
    EXPECT_EQ(r->find, nullptr);
    EXPECT_EQ(r->statementEntry[0], nullptr);
    EXPECT_NE(r->columns[1].value, t->columns[1].value);
    // The record-number index is index 0, without a name; the other keeps its own.
    EXPECT_EQ(r->primaryIndex, 0);
    EXPECT_NE(drvIndexFind(r, 0, 0), nullptr);
    EXPECT_EQ(drvIndexFind(r, 0, 0)->name, nullptr);
    // Number 2 is gone from the copy because that index is now number 0.
    EXPECT_EQ(drvIndexFind(r, 2, 0), nullptr);
    ASSERT_NE(drvIndexFind(r, 1, 0), nullptr);
    // The INT file spells the name in capitals and the server in small letters, so case is left
    // out of the comparison.
    EXPECT_STRCASEEQ(drvIndexFind(r, 1, 0)->name, "people_name");
    EXPECT_NE(drvIndexFind(r, 1, 0)->name, drvIndexFind(t, 1, 0)->name);
    // The record identity is a field number: 1 is id, the segment of index 0.
    EXPECT_EQ(num(FILE_NO, 0, 0, MX_FILE_RECORD_IDENTITY), 1);
    // A second start is refused and leaves the first copy.
    ODBCStructureStart(&h, nullptr);
    EXPECT_EQ(pending(), 4104);
    EXPECT_EQ(pendingText(), "people");
    EXPECT_EQ(t->restructure, r);
    clearErrors();
    // A field put first keeps the old fields' old numbers.
    EXPECT_EQ(ODBCFieldCreate(FILE_NO, 1), 1);
    // The order is now NewField, id, name, note.
    EXPECT_EQ(text(FILE_NO, 1, MX_FIELD_NAME), "NewField");
    // Old number 0 marks a field that the open table does not have.
    EXPECT_EQ(num(FILE_NO, 1, 0, MX_FIELD_OLD_NUMBER), 0);
    EXPECT_EQ(num(FILE_NO, 2, 0, MX_FIELD_OLD_NUMBER), 1);
    // note moved from 3 to 4 and still remembers 3, which ties it to its column in the open table.
    EXPECT_EQ(num(FILE_NO, 4, 0, MX_FIELD_OLD_NUMBER), 3);
    // The segment of index 0 follows id from field 1 to field 2.
    EXPECT_EQ(num(FILE_NO, 0, 1, MX_INDEX_SEGMENT_FIELD), 2);
    // With flag 0 the count comes from the open table, which still has its three fields.
    EXPECT_EQ(num(FILE_NO, 0, 0, MX_FILE_NUMBER_FIELDS, 0), 3);
    ODBCStructureAbort(FILE_NO);
    EXPECT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(t->restructure, nullptr);
    // Without a copy: 4110 with the table name; without a table, none.
    ODBCStructureAbort(FILE_NO);
    EXPECT_EQ(pending(), 4110);
    EXPECT_EQ(pendingText(), "people");
    clearErrors();
    ODBCStructureAbort(77);
    EXPECT_EQ(pending(), 4110);
    EXPECT_EQ(pendingText(), "");
    clearErrors();
    // Field edits need a copy: without one the create returns 0, a number no field has, and
    // reports the same 4110 as the abort.
    EXPECT_EQ(ODBCFieldCreate(FILE_NO, 0), 0);
    EXPECT_EQ(pending(), 4110);
    EXPECT_EQ(pendingText(), "people");
    clearErrors();
    // The table still finds.
    exec("INSERT INTO people VALUES (7, 'ann', 'x')");
    ODBCFileClear(FILE_NO);
    put(FILE_NO, 1, "7");
    // The open table still knows its record-number index as 2; the renumbering to 0 was the copy's
    // alone.
    ODBCRecordFind(FILE_NO, 2, 2);
    EXPECT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(get(FILE_NO, 2), "ann");
    // A new owner makes the open table prepare its statements again.
    ASSERT_NE(t->statementEntry[0], nullptr);
    std::string owner = text(FILE_NO, 0, MX_FILE_OWNER, 0);
    // The owner is set to the value it already has. That is enough to drop the statements, and the
    // table stays reachable for the find that follows.
    ODBCAttributeSetString(FILE_NO, 0, 0, MX_FILE_OWNER, owner.c_str(), 0);
    EXPECT_EQ(t->statementEntry[0], nullptr);
    ODBCFileClear(FILE_NO);
    put(FILE_NO, 1, "7");
    ODBCRecordFind(FILE_NO, 2, 2);
    EXPECT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(get(FILE_NO, 2), "ann");
    // Sorting asks nothing of the server; an unknown file is 72.
    EXPECT_EQ(ODBCFileSort(FILE_NO, "", 0, nullptr), 0);
    EXPECT_EQ(pending(), 0);
    // The return value is 0 here too, so the pending error is what tells an unknown file from a
    // sort with nothing to do.
    EXPECT_EQ(ODBCFileSort(77, "", 0, nullptr), 0);
    EXPECT_EQ(pending(), 72);
    EXPECT_EQ(pendingText(), "[77]");
    clearErrors();
    // Closed within the loop, because the next back end opens its table under the same file
    // number.
    ODBCFileClose(FILE_NO, 0);
  }
}

TEST_F(RestructureTest, CloneIsIndependentOfItsTable) {
  DRV_TABLE_T* t = openPeople(false);
  ASSERT_NE(t, nullptr) << pendingText();
  // Filled before the clone is made, to show that field values are copied along with the
  // definition.
  put(FILE_NO, 2, "ann");
  DRV_TABLE_T* clone = drvTableClone(t);
  ASSERT_NE(clone, nullptr);
  EXPECT_STREQ(clone->columns[1].value, "ann");
  EXPECT_NE(clone->columns[1].value, t->columns[1].value);
  EXPECT_EQ(clone->indexCount, t->indexCount);
  // Unlike a restructure copy, a plain clone keeps the primary index under its own number.
  EXPECT_EQ(clone->primaryIndex, 2);
  EXPECT_NE(clone->indexes[0].segments, t->indexes[0].segments);
  // Prepared statements and the find state stay with the table; the clone starts without them.
  EXPECT_EQ(clone->statementEntry[0], nullptr);
  EXPECT_EQ(clone->find, nullptr);
  put(FILE_NO, 2, "bob");
  EXPECT_STREQ(clone->columns[1].value, "ann");
  // Freeing the clone leaves the table whole (the sanitizer watches both).
  drvTableFree(clone);
  EXPECT_EQ(get(FILE_NO, 2), "bob");
  // A new clone for the opposite order: this time the table goes first and the clone must outlive
  // it.
  clone = drvTableClone(t);
  ASSERT_NE(clone, nullptr);
  ODBCFileClose(FILE_NO, 0);
  EXPECT_STREQ(clone->columns[1].value, "bob");
  EXPECT_STREQ(clone->tableName, "people");
  // The table behind the clone is closed by now, so the clone is cut off from the connection
  // before it is freed.
  clone->connection = nullptr;
  drvTableFree(clone);
}

TEST_F(RestructureTest, NewTableDefinitionThroughTheRuntime) {
  Load_Driver("RILLGATE");
  ASSERT_EQ(pending(), 0) << pendingText();
  int32_t h = 0;
  // Handle 0 asks for the definition of a new table instead of a copy of an open one; the call
  // stores a negative handle in h.
  Structure_Start(&h, "RILLGATE");
  ASSERT_EQ(pending(), 0) << pendingText();
  ASSERT_LT(h, 0);
  EXPECT_EQ(Get_Attribute(h, 0, 0, MX_FILE_HANDLE_TYPE), HANDLE_RESTRUCTURE_NEW);
  EXPECT_EQ(Get_Attribute(h, 0, 0, MX_FILE_RECNUM_TABLE_TYPE), 1);
  EXPECT_EQ(Get_Attribute(h, 0, 0, MX_FILE_RESTRUCTURE), 1);
  EXPECT_EQ(Get_Attribute(h, 0, 0, MX_FILE_GENERATE_RECORD_ID_METHOD), 0);
  // Position 0 means the end, which in an empty definition is field 1.
  EXPECT_EQ(Create_Field(h, 0), 1);
  EXPECT_EQ(Create_Index(h), 1);
  // A new table takes a physical name; for an open table the same attribute is refused with 4120,
  // as SetterCases shows.
  Set_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, "new.int");
  EXPECT_EQ(pending(), 0) << pendingText();
  // What needs the open table has none.
  Set_Attribute(h, 0, 0, MX_FILE_STATUS, 0);
  EXPECT_EQ(pending(), 72);
  EXPECT_EQ(pendingText(), "");
  clearErrors();
  Structure_Abort(h);
  EXPECT_EQ(pending(), 0) << pendingText();
  // The abort also removes the handle's registration, so the number no longer leads to a record.
  EXPECT_EQ(apiGetFileRecord(h), nullptr);
  Unload_Driver("RILLGATE");
  clearErrors();
}

TEST_F(RestructureTest, FieldAndIndexEdits) {
  DRV_TABLE_T* t = openT();
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_TABLE_T* r = t->restructure;
  // The positions and numbers below are counted from these four fields and from index 0 on id.
  ASSERT_EQ(r->columnCount, 4);
  ASSERT_EQ(r->primaryIndex, 0);
  // A field at position 2: the old 2 .. 4 become 3 .. 5, and so do their segments.
  EXPECT_EQ(ODBCFieldCreate(FILE_NO, 2), 2);
  EXPECT_EQ(flagsTaken(r), "SF");
  EXPECT_STREQ(r->columns[1].columnName, "NewField");
  // A new field gets its nullability from the driver's defaults.
  EXPECT_EQ(r->columns[1].nullable, drvGlobals()->defaults.nullable[0]);
  // Fields are numbered from 1 and the array from 0, so columns[2] holds field 3.
  EXPECT_EQ(r->columns[2].field, 3);
  EXPECT_STRCASEEQ(r->columns[2].columnName, "name");
  // Index 4 stands on name, which moved from 2 to 3; index 0 stands on id, which lies before the
  // new field and keeps 1.
  EXPECT_EQ(num(FILE_NO, 4, 1, MX_INDEX_SEGMENT_FIELD), 3);
  EXPECT_EQ(num(FILE_NO, 0, 1, MX_INDEX_SEGMENT_FIELD), 1);
  // A buffer has one byte more than the field takes in the record. The new field has no length
  // yet, so name starts right where id ends and the record length does not change.
  EXPECT_EQ(r->columns[2].offset, r->columns[0].offset + r->columns[0].bufferSize - 1);
  EXPECT_EQ(r->recordLength, t->recordLength);
  // Beyond the count or 0: the end.
  EXPECT_EQ(ODBCFieldCreate(FILE_NO, 9), 6);
  // Removing field 6 leaves five fields. A delete returns 1 when done and 0 when the number is
  // beyond the count, then with error 77 naming table and field.
  EXPECT_EQ(ODBCFieldDelete(FILE_NO, 6), 1);
  EXPECT_EQ(ODBCFieldDelete(FILE_NO, 9), 0);
  EXPECT_EQ(pending(), 77);
  EXPECT_EQ(pendingText(), "[t,9]");
  clearErrors();
  // Indexes 1, 2 and 4: the next is 3, and it goes before 4.
  EXPECT_EQ(ODBCIndexCreate(FILE_NO), 1);
  EXPECT_EQ(ODBCIndexCreate(FILE_NO), 2);
  // Drops the flags of the first two creates, so that the check below sees the third one alone.
  flagsTaken(r);
  EXPECT_EQ(ODBCIndexCreate(FILE_NO), 3);
  EXPECT_EQ(flagsTaken(r), "I");
  ASSERT_EQ(r->indexCount, 5);
  // The position in the array, from the difference of two pointers. The array is kept in order of
  // index number, so 4 comes directly after 3.
  int32_t three = static_cast<int32_t>(drvIndexFind(r, 3, 0) - r->indexes);
  EXPECT_EQ(r->indexes[three + 1].number, 4);
  EXPECT_EQ(r->indexes[three].created, 1);
  // Filling the gap below 4 does not move the highest number.
  EXPECT_EQ(r->highestIndex, 4);
  // Deleting the only field of the primary index deletes the index; no other can carry the number.
  EXPECT_EQ(ODBCFieldDelete(FILE_NO, 1), 1);
  // Losing a field touches the structure and the fields, and here also the indexes, because index
  // 0 loses its only segment.
  EXPECT_EQ(flagsTaken(r), "SFI");
  // With a last argument of 1 the search also finds dropped indexes, which stay in the list; with
  // 0 they count as missing.
  DRV_INDEX_T* gone = drvIndexFind(r, 0, 1);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->dropped, 1);
  // The mark that the index has to be dropped on the server too.
  EXPECT_EQ(gone->serverDrop, 1);
  EXPECT_EQ(gone->segmentCount, 0);
  // The number stays 0 although that index is dropped, since no other index qualified to take its
  // place.
  EXPECT_EQ(r->primaryIndex, 0);
  // With id gone, name moves back from field 3 to field 2.
  EXPECT_EQ(num(FILE_NO, 4, 1, MX_INDEX_SEGMENT_FIELD), 2);
  // An index without segments leaves nothing to drop; its number stays taken.
  ODBCIndexDelete(FILE_NO, 3);
  EXPECT_EQ(drvIndexFind(r, 3, 1)->serverDrop, 0);
  // Numbers 1 to 4 are taken, 3 by the dropped entry, so the next free one is 5.
  EXPECT_EQ(ODBCIndexCreate(FILE_NO), 5);
  // An index with a case-ignored segment gives its upper-case copy back when deleted.
  ODBCAttributeSetNumeric(FILE_NO, 2, 1, MX_INDEX_SEGMENT_FIELD, 2, 1);
  ODBCAttributeSetNumeric(FILE_NO, 2, 1, MX_INDEX_SEGMENT_CASE, 1, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  // Making the segment ignore case added a hidden column for the upper-case copy of name.
  ASSERT_EQ(r->hiddenCount, 1);
  EXPECT_STRCASEEQ(r->hidden[0].columnName, "U_name");
  // Index 2 now starts with name as well, but the field's main index is 4.
  EXPECT_EQ(r->columns[1].mainIndex, 4);
  ODBCIndexDelete(FILE_NO, 2);
  EXPECT_EQ(r->hiddenCount, 0);
  // Index 2 was the sole user of the upper-case copy, so the column goes and name no longer points
  // to it.
  EXPECT_EQ(r->columns[1].hiddenCompanion, 0);
  // Index 2 had a segment when it was deleted, unlike index 3, so it is marked for dropping.
  EXPECT_EQ(drvIndexFind(r, 2, 1)->serverDrop, 1);
  EXPECT_EQ(r->highestIndex, 5);
  ODBCIndexDelete(FILE_NO, 5);
  // Dropped indexes do not count for the highest number: without 5 it falls back to 4, and
  // deleting 2 earlier changed nothing.
  EXPECT_EQ(r->highestIndex, 4);
  ODBCIndexDelete(FILE_NO, 4);
  // No remaining index starts with name, so its main index is cleared.
  EXPECT_EQ(r->columns[1].mainIndex, 0);
  // Deleting the last field empties the definition.
  for (int32_t f = r->columnCount; f > 1; --f) ODBCFieldDelete(FILE_NO, f);
  EXPECT_EQ(ODBCFieldDelete(FILE_NO, 1), 1);
  EXPECT_EQ(r->columnCount, 0);
  EXPECT_EQ(r->recordLength, 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  // The open table was never touched.
  EXPECT_EQ(t->columnCount, 4);
  // The open table still has primary index 1, the number that became 0 in the copy.
  EXPECT_EQ(t->primaryIndex, 1);
  EXPECT_EQ(t->indexCount, 2);
}

namespace {
// The index must exist, not be dropped, and have at least one segment, because the result of the
// search is used directly.
DRV_SEGMENT_T& seg(DRV_TABLE_T* t, int32_t index) { return drvIndexFind(t, index, 0)->segments[0]; }
}  // namespace

TEST_F(RestructureTest, SetterCases) {
  DRV_TABLE_T* t = openT();
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_TABLE_T* r = t->restructure;
  // The two widths matter to the type cases below: VARCHAR becomes a text field with a buffer of
  // 300 and an ASCII field with one of 100.
  ASSERT_EQ(r->columns[2].bufferSize, 300);
  ASSERT_EQ(r->columns[3].bufferSize, 100);
  // Index 1 of the copy: one segment on the numeric id.
  ASSERT_EQ(ODBCIndexCreate(FILE_NO), 1);
  // Setting the field creates the first segment, which the segment cases and the primary index
  // case build on.
  ODBCAttributeSetNumeric(FILE_NO, 1, 1, MX_INDEX_SEGMENT_FIELD, 1, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  using READ_T = int32_t (*)(DRV_TABLE_T*);
  // The rows run in order on one copy, and later rows start from what earlier ones stored. The row
  // "same value" raises no flag just because the row before it has stored -10, so a row cannot be
  // moved without checking its neighbours.
  struct CASE_T {
    const char* what;
    // item is a field or index number, or 0 for the file as a whole; sub is the segment number
    // within an index.
    int32_t id, item, sub, value, flag;  // flag 1: the copy; 0: the open table's own
    bool readOpen;                       // the value is looked for in the open table
    READ_T read;
    // The value found after the call. For a refused value it is the old one, which shows that
    // nothing was stored.
    int32_t stored;
    const char* flags;                   // raised on the copy
    uint16_t error;
    const char* detail;
  };
  // Times wrap at a day of 86400 seconds: 90000 is stored as 3600, while -10 keeps its sign.
  auto storeTime = [](DRV_TABLE_T* x) { return x->columns[1].storeTime; };
  // name becomes a date in the timestamp row. The refused type 4 and the ignored precision rely on
  // that, and so do the text setters after the loop.
  auto type2 = [](DRV_TABLE_T* x) { return x->columns[1].fieldType; };
  // big and small go to numeric first and then back to VARCHAR, so that the second step is a real
  // change and raises its flag.
  auto type3 = [](DRV_TABLE_T* x) { return x->columns[2].fieldType; };
  auto type4 = [](DRV_TABLE_T* x) { return x->columns[3].fieldType; };
  // Index 1 is unique on one field and is taken. Index 4, which is not unique, and the missing
  // index 7 leave the value at 1 without an error, as does a record identity on the missing field
  // 9.
  auto primary = [](DRV_TABLE_T* x) { return x->primaryIndex; };
  // The size -5 changes nothing. Then 20 is stored, and 1 is stored as 0, which still raises the
  // flags because the value falls from 20.
  auto cache = [](DRV_TABLE_T* x) { return x->identityCacheSize; };
  // The method goes from external to none, stays there for the unknown 9, and then becomes the
  // identity column. The flag depends on the step: going to none raises S, going to the identity
  // column raises F.
  auto method = [](DRV_TABLE_T* x) { return x->identityMethod; };
  // Used where no stored value is there to read; a count still at 4 shows that the definition kept
  // its fields.
  auto fields = [](DRV_TABLE_T* x) { return x->columnCount; };
  const CASE_T cases[] = {
      {"store time wraps", MX_FIELD_STORE_TIME, 2, 0, 90000, 1, false, storeTime, 3600, "S", 0, ""},
      {"store time keeps its sign", MX_FIELD_STORE_TIME, 2, 0, -10, 1, false, storeTime, -10, "S", 0, ""},
      {"same value", MX_FIELD_STORE_TIME, 2, 0, -10, 1, false, storeTime, -10, "", 0, ""},
      {"open table", MX_FIELD_STORE_TIME, 2, 0, 5, 0, true, storeTime, 5, "", 0, ""},
      {"timestamp", MX_FIELD_SQL_TYPE, 2, 0, SQL_TYPE_TIMESTAMP, 1, false, type2, DRV_TYPE_DATE, "F", 0, ""},
      {"integer", MX_FIELD_SQL_TYPE, 3, 0, SQL_INTEGER, 1, false, type3, DRV_TYPE_NUMERIC, "F", 0, ""},
      {"varchar, buffer 300", MX_FIELD_SQL_TYPE, 3, 0, SQL_VARCHAR, 1, false, type3, DRV_TYPE_TEXT, "F", 0, ""},
      {"integer", MX_FIELD_SQL_TYPE, 4, 0, SQL_INTEGER, 1, false, type4, DRV_TYPE_NUMERIC, "F", 0, ""},
      {"varchar, buffer 100", MX_FIELD_SQL_TYPE, 4, 0, SQL_VARCHAR, 1, false, type4, DRV_TYPE_ASCII, "F", 0, ""},
      {"type 4", MX_FIELD_TYPE, 2, 0, 4, 1, false, type2, DRV_TYPE_DATE, "", 4097, "[t,name,202,4]"},
      {"numeric type", MX_FIELD_TYPE, 4, 0, DRV_TYPE_NUMERIC, 1, false, type4, DRV_TYPE_NUMERIC, "F", 0, ""},
      {"read-only mode 4", MX_FIELD_READ_ONLY, 2, 0, 4, 1, false, [](DRV_TABLE_T* x) { return x->columns[1].readOnlyMode; },
       0, "", 4097, "[t,name,710,4]"},
      {"field beyond", MX_FIELD_NULLABLE, 9, 0, 1, 1, false, fields, 4, "", 77, "[t,9]"},
      {"precision of a date", MX_FIELD_PRECISION, 2, 0, 3, 1, false,
       [](DRV_TABLE_T* x) { return x->columns[1].precision; }, 0, "", 0, ""},
      {"old number", MX_FIELD_OLD_NUMBER, 2, 0, 3, 1, false, [](DRV_TABLE_T* x) { return x->columns[1].oldField; }, 3,
       "F", 0, ""},
      {"case on a number", MX_INDEX_SEGMENT_CASE, 1, 1, 1, 1, false,
       [](DRV_TABLE_T* x) { return seg(x, 1).caseIgnored; }, 0, "", 4097,
       "[t,index.1,segment.1, Cannot set a non ASCII column to MX_CASE_IGNORED]"},
      {"case 2", MX_INDEX_SEGMENT_CASE, 1, 1, 2, 1, false, [](DRV_TABLE_T* x) { return seg(x, 1).caseIgnored; }, 0, "",
       4097, "[t,index.1,segment.1,402,2]"},
      {"segment 0", MX_INDEX_SEGMENT_CASE, 1, 0, 0, 1, false, [](DRV_TABLE_T* x) { return x->hiddenCount; }, 0, "",
       4099, ""},
      {"index 0", MX_INDEX_SEGMENT_CASE, 0, 1, 0, 1, false, [](DRV_TABLE_T* x) { return x->hiddenCount; }, 0, "", 4099,
       ""},
      {"segment beyond", MX_INDEX_SEGMENT_DIRECTION, 1, 2, 1, 1, false,
       [](DRV_TABLE_T* x) { return drvIndexFind(x, 1, 0)->segmentCount; }, 1, "", 12297, "[t,index.1,segment.2]"},
      {"no such index", MX_INDEX_SEGMENT_DIRECTION, 9, 1, 1, 1, false, [](DRV_TABLE_T* x) { return x->indexCount; }, 3,
       "", 12298, "[t,index.9]"},
      {"descending", MX_INDEX_SEGMENT_DIRECTION, 1, 1, 1, 1, false,
       [](DRV_TABLE_T* x) { return seg(x, 1).descending; }, 1, "I", 0, ""},
      {"segment field beyond", MX_INDEX_SEGMENT_FIELD, 1, 1, 5, 1, false,
       [](DRV_TABLE_T* x) { return seg(x, 1).field; }, 1, "", 4097, "[t,index.1,segment.1,403,5]"},
      {"no segments", MX_INDEX_NUMBER_SEGMENTS, 4, 0, 0, 1, false,
       [](DRV_TABLE_T* x) { return drvIndexFind(x, 4, 0)->segmentCount; }, 1, "", 4097, "[t,index.4,301,0]"},
      {"too many segments", MX_INDEX_NUMBER_SEGMENTS, 4, 0, 200000000, 1, false,
       [](DRV_TABLE_T* x) { return drvIndexFind(x, 4, 0)->segmentCount; }, 1, "", 4097, "[t,index.4,301,200000000]"},
      {"primary: a unique index on one field", MX_FILE_PRIMARY_INDEX_NUMBER, 0, 0, 1, 1, false, primary, 1, "S", 0,
       ""},
      {"primary: not unique", MX_FILE_PRIMARY_INDEX_NUMBER, 0, 0, 4, 1, false, primary, 1, "", 0, ""},
      {"primary: no such index", MX_FILE_PRIMARY_INDEX_NUMBER, 0, 0, 7, 1, false, primary, 1, "", 0, ""},
      {"not unique", MX_INDEX_UNIQUE, 1, 0, 0, 1, false, [](DRV_TABLE_T* x) { return drvIndexFind(x, 1, 0)->notUnique; },
       1, "I", 0, ""},
      {"record identity: no such field", MX_FILE_RECORD_IDENTITY, 0, 0, 9, 1, false, primary, 1, "", 0, ""},
      {"cache size -5", MX_FILE_IDENTITY_CACHE_SIZE, 0, 0, -5, 1, false, cache, 0, "", 0, ""},
      {"cache size 20", MX_FILE_IDENTITY_CACHE_SIZE, 0, 0, 20, 1, false, cache, 20, "SF", 0, ""},
      {"cache size 1", MX_FILE_IDENTITY_CACHE_SIZE, 0, 0, 1, 1, false, cache, 0, "SF", 0, ""},
      {"row limit goes to the copy", MX_FILE_MAX_ROWS_FETCHED, 0, 0, 30, 0, false,
       [](DRV_TABLE_T* x) { return x->maxRowsFetched; }, 30, "S", 0, ""},
      {"external identity", MX_FILE_EXTERNAL_RECORD_IDENTITY, 0, 0, 9, 1, false, method, DRV_RID_EXTERNAL, "F", 0, ""},
      {"method 3 to 0", MX_FILE_GENERATE_RECORD_ID_METHOD, 0, 0, 0, 1, false, method, DRV_RID_NONE, "S", 0, ""},
      {"method 9", MX_FILE_GENERATE_RECORD_ID_METHOD, 0, 0, 9, 1, false, method, DRV_RID_NONE, "", 0, ""},
      {"method 0 to 1", MX_FILE_GENERATE_RECORD_ID_METHOD, 0, 0, 1, 1, false, method, DRV_RID_IDENTITY_COLUMN, "F", 0,
       ""},
      {"alias 3", MX_FILE_ALIAS, 0, 0, 3, 0, true, [](DRV_TABLE_T* x) { return x->aliasMode; }, 0, "", 4097,
       "[t,115,3]"},
      {"compression, accepted", MX_FILE_COMPRESSION, 0, 0, 1, 1, false, fields, 4, "", 0, ""},
      {"index type 2", MX_INDEX_TYPE, 1, 0, 2, 1, false, fields, 4, "", 4097, ""},
      {"system file", MX_FILE_IDENTITY_SYSTEM_FILE, 0, 0, 12, 1, false,
       [](DRV_TABLE_T* x) { return x->header.identityFile; }, 12, "S", 0, ""},
      {"dummy update column", MX_FILE_DUMMY_UPDATE_COLUMN, 0, 0, 2, 1, false,
       [](DRV_TABLE_T* x) { return x->dummyUpdateColumn; }, 2, "S", 0, ""},
      {"no record numbers", MX_FILE_RECNUM_TABLE_TYPE, 0, 0, 0, 1, false,
       [](DRV_TABLE_T* x) { return x->recnumTable; }, 0, "F", 0, ""},
      {"no record numbers: no method", MX_FILE_RECNUM_TABLE_TYPE, 0, 0, 0, 1, false, method, DRV_RID_NONE, "", 0, ""},
      {"no longer supported", MX_FILE_TRANSLATE_OEM_TO_ANSI, 0, 0, 1, 1, false, fields, 4, "", 4285,
       DRV_TRANSLATE_OEM_TEXT},
  };
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(std::string(k.what) + ", attribute " + std::to_string(k.id));
    // Flags left by the setup or by the row before would otherwise show up in this row's check.
    flagsTaken(r);
    ODBCAttributeSetNumeric(FILE_NO, k.item, k.sub, k.id, k.value, k.flag);
    EXPECT_EQ(pending(), k.error);
    // Number and detail are both read before the errors are cleared; a row without an error
    // expects an empty detail.
    EXPECT_EQ(pendingText(), k.detail);
    clearErrors();
    EXPECT_EQ(k.read(k.readOpen ? t : r), k.stored);
    // The flags are read from the copy even in rows that set the open table, which shows that
    // those leave the copy's flags down.
    EXPECT_EQ(flagsTaken(r), k.flags);
  }
  // The same attribute of the same field holds 5 in the table and -10 in the copy: the two are
  // kept apart.
  EXPECT_EQ(t->columns[1].storeTime, 5);
  EXPECT_EQ(r->columns[1].storeTime, -10);
  // Texts: an open table keeps its physical name; an empty field name is refused.
  ODBCAttributeSetString(FILE_NO, 0, 0, MX_FILE_PHYSICAL_NAME, "other.int", 1);
  EXPECT_EQ(pending(), 4120);
  EXPECT_EQ(pendingText(), "t");
  clearErrors();
  // A name made of blanks counts as empty, and the old name stays.
  ODBCAttributeSetString(FILE_NO, 2, 0, MX_FIELD_NAME, "   ", 1);
  EXPECT_EQ(pending(), 4097);
  EXPECT_EQ(pendingText(), "Field name cannot be empty. [t,2]");
  clearErrors();
  EXPECT_STRCASEEQ(r->columns[1].columnName, "name");
  ODBCAttributeSetString(FILE_NO, 0, 0, MX_FILE_TABLE_CHARACTER_FORMAT, "OEM", 1);
  // The format name is matched with its case, so "ansi" is passed over without an error and OEM
  // stays.
  ODBCAttributeSetString(FILE_NO, 0, 0, MX_FILE_TABLE_CHARACTER_FORMAT, "ansi", 1);
  EXPECT_EQ(r->characterFormat, DRV_CHARS_OEM);
  ODBCAttributeSetString(FILE_NO, 0, 0, MX_FILE_TABLE_CHARACTER_FORMAT, "ANSI", 1);
  EXPECT_EQ(r->characterFormat, DRV_CHARS_ANSI);
  EXPECT_EQ(flagsTaken(r), "S");
  ODBCAttributeSetString(FILE_NO, 0, 0, MX_FILE_INDEX_TABLESPACE, "ix space", 1);
  EXPECT_STREQ(r->indexTablespace, "ix space");
  EXPECT_EQ(flagsTaken(r), "SF");
  // The value is stored with quotes around it, as the field is now a date and not a number.
  ODBCAttributeSetString(FILE_NO, 2, 0, MX_FIELD_DEFAULT_VALUE, "none", 1);
  EXPECT_STREQ(r->columns[1].defaultValue, "'none'");
  EXPECT_EQ(flagsTaken(r), "F");
  // Giving the same plain text again is recognised as no change, although the stored form has
  // quotes.
  ODBCAttributeSetString(FILE_NO, 2, 0, MX_FIELD_DEFAULT_VALUE, "none", 1);
  EXPECT_EQ(flagsTaken(r), "");
  // A new index name keeps the one on the server, to drop it by.
  ODBCAttributeSetString(FILE_NO, 4, 0, MX_INDEX_NAME, "by_name", 1);
  DRV_INDEX_T* x = drvIndexFind(r, 4, 0);
  EXPECT_STRCASEEQ(x->name, "by_name");
  EXPECT_STRCASEEQ(x->serverName, "t_name");
  EXPECT_EQ(x->changed, 1);
  EXPECT_EQ(flagsTaken(r), "I");
  // The login goes to the copy even with flag 0, as the row limit did in the table above.
  ODBCAttributeSetString(FILE_NO, 0, 0, MX_FILE_LOGIN, "someone", 0);
  EXPECT_STREQ(r->login, "someone");
  // The time of day of a timestamp field (name became one above).
  ODBCAttributeSetString(FILE_NO, 2, 0, MX_FIELD_TIME, "10:11:12", 1);
  // The date takes ten characters and the separator one, so the time starts at offset 11.
  EXPECT_STREQ(r->columns[1].value + 11, "10:11:12");
  // The setter marks both the field and the record as changed.
  EXPECT_EQ(r->columns[1].changed, 1);
  EXPECT_EQ(r->changed, 1);
  // A type name of the back end gives its SQL type.
  ASSERT_GT(t->connection->typeCount, 0);
  const DRV_TYPE_ENTRY_T& type = t->connection->types[0];
  ODBCAttributeSetString(FILE_NO, 4, 0, MX_FIELD_TYPE_NAME, type.typeName, 1);
  EXPECT_EQ(r->columns[3].sqlType, type.sqlType);
  // Along with the SQL type, the column size is brought in line with the field's length.
  EXPECT_EQ(r->columns[3].columnSize, r->columns[3].length);
  EXPECT_EQ(flagsTaken(r), "F");
  ODBCAttributeSetString(FILE_NO, 0, 0, MX_FILE_TABLE_NAME, "t2", 1);
  EXPECT_STREQ(r->tableName, "t2");
  EXPECT_STREQ(t->tableName, "t");
  EXPECT_EQ(flagsTaken(r), "SF");
  EXPECT_EQ(pending(), 0) << pendingText();
  // The open table's select list: unselected fields are cleared.
  std::strcpy(t->columns[1].value, "zz");
  std::strcpy(t->columns[2].value, "yy");
  // Field 3 is the one taken out of the select list, so it alone is expected to be cleared when
  // select-all is turned off.
  t->columns[2].active = 0;
  ODBCAttributeSetNumeric(FILE_NO, 0, 0, MX_FILE_SELECT_ALL_COLUMNS, 0, 0);
  // Still active, so its value survives.
  EXPECT_STREQ(t->columns[1].value, "zz");
  EXPECT_STREQ(t->columns[2].value, "");
  EXPECT_EQ(t->selectAllColumns, 0);
  // Field number -1 addresses all fields at once.
  ODBCAttributeSetNumeric(FILE_NO, -1, 0, MX_FIELD_ACTIVE, 0, 0);
  for (int32_t i = 0; i < t->columnCount; ++i) {
    EXPECT_EQ(t->columns[i].active, 0);
    // A cleared numeric field holds "0" and a cleared text field is empty.
    EXPECT_STREQ(t->columns[i].value, i == 0 ? "0" : "");
  }
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(RestructureTest, CaseIgnoredSegmentsShareOneUpperCaseCopy) {
  DRV_TABLE_T* t = openT();
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_TABLE_T* r = t->restructure;
  // Two indexes on name, one on small; the first segment of a new index needs no count.
  int32_t a = ODBCIndexCreate(FILE_NO), b = ODBCIndexCreate(FILE_NO), c = ODBCIndexCreate(FILE_NO);
  // Index a stands on small. Its copy is made first and takes the first place among the hidden
  // columns, which the positions below depend on.
  ODBCAttributeSetNumeric(FILE_NO, a, 1, MX_INDEX_SEGMENT_FIELD, 4, 1);
  ODBCAttributeSetNumeric(FILE_NO, a, 1, MX_INDEX_SEGMENT_CASE, 1, 1);
  ODBCAttributeSetNumeric(FILE_NO, b, 1, MX_INDEX_SEGMENT_FIELD, 2, 1);
  // The count must be 2 before segment 2 can be set; a segment beyond the count is refused with
  // 12297.
  ODBCAttributeSetNumeric(FILE_NO, c, 0, MX_INDEX_NUMBER_SEGMENTS, 2, 1);
  ODBCAttributeSetNumeric(FILE_NO, c, 2, MX_INDEX_SEGMENT_FIELD, 2, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  // Setting the field of segment 1 brought the count from 0 to 1 by itself.
  EXPECT_EQ(num(FILE_NO, b, 0, MX_INDEX_NUMBER_SEGMENTS), 1);
  EXPECT_EQ(drvIndexFind(r, b, 0)->changed, 1);
  flagsTaken(r);
  ODBCAttributeSetNumeric(FILE_NO, b, 1, MX_INDEX_SEGMENT_CASE, 1, 1);
  // The first case-ignored segment on name adds a hidden column, so structure and fields change
  // along with the index.
  EXPECT_EQ(flagsTaken(r), "SFI");
  ODBCAttributeSetNumeric(FILE_NO, c, 2, MX_INDEX_SEGMENT_CASE, 1, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  // Three case-ignored segments but two copies, because b and c share the one of name.
  ASSERT_EQ(r->hiddenCount, 2);
  EXPECT_STRCASEEQ(r->hidden[0].columnName, "U_small");
  EXPECT_STRCASEEQ(r->hidden[1].columnName, "U_name");
  // redirected counts the segments that use the copy: here b's first and c's second.
  EXPECT_EQ(r->hidden[1].redirected, 2);
  EXPECT_EQ(r->hidden[1].kind, 0);
  EXPECT_EQ(r->hidden[1].field, 2);
  // The companion is the copy's position in the hidden list counted from 1, so that 0 can mean
  // none: name has 2 and small has 1.
  EXPECT_EQ(r->columns[1].hiddenCompanion, 2);
  EXPECT_EQ(r->columns[3].hiddenCompanion, 1);
  // A case-ignored segment moved to another field takes its copy along; not to a number.
  ODBCAttributeSetNumeric(FILE_NO, b, 1, MX_INDEX_SEGMENT_FIELD, 4, 1);
  // b's segment left name for small, so the counts swap from 1 and 2 to 2 and 1.
  EXPECT_EQ(r->hidden[0].redirected, 2);
  EXPECT_EQ(r->hidden[1].redirected, 1);
  ODBCAttributeSetNumeric(FILE_NO, b, 1, MX_INDEX_SEGMENT_FIELD, 1, 1);
  EXPECT_EQ(pending(), 4097);
  clearErrors();
  // The refused move to the numeric id leaves the segment on small, with no part of the change
  // done.
  EXPECT_EQ(drvIndexFind(r, b, 0)->segments[0].field, 4);
  ODBCAttributeSetNumeric(FILE_NO, b, 1, MX_INDEX_SEGMENT_FIELD, 2, 1);
  EXPECT_EQ(r->hidden[0].redirected, 1);
  EXPECT_EQ(r->hidden[1].redirected, 2);
  // The first copy goes: the later one moves down, and so does its position.
  ODBCAttributeSetNumeric(FILE_NO, a, 1, MX_INDEX_SEGMENT_CASE, 0, 1);
  // a was the last user of small's copy. With it gone, name's copy moves from position 2 to 1, and
  // the companion number in the field has to follow.
  ASSERT_EQ(r->hiddenCount, 1);
  EXPECT_STRCASEEQ(r->hidden[0].columnName, "U_name");
  EXPECT_EQ(r->columns[1].hiddenCompanion, 1);
  EXPECT_EQ(r->columns[3].hiddenCompanion, 0);
  // Clearing one of two keeps the copy; clearing both removes it.
  ODBCAttributeSetNumeric(FILE_NO, b, 1, MX_INDEX_SEGMENT_CASE, 0, 1);
  ASSERT_EQ(r->hiddenCount, 1);
  // c still uses the copy after b has let go.
  EXPECT_EQ(r->hidden[0].redirected, 1);
  ODBCAttributeSetNumeric(FILE_NO, c, 2, MX_INDEX_SEGMENT_CASE, 0, 1);
  EXPECT_EQ(r->hiddenCount, 0);
  EXPECT_EQ(r->columns[1].hiddenCompanion, 0);
  // A segment cut off by a smaller count lets go of its copy.
  ODBCAttributeSetNumeric(FILE_NO, c, 2, MX_INDEX_SEGMENT_CASE, 1, 1);
  ASSERT_EQ(r->hiddenCount, 1);
  // Segment 2 of c is cut off here, and it was the last user of the copy.
  ODBCAttributeSetNumeric(FILE_NO, c, 0, MX_INDEX_NUMBER_SEGMENTS, 1, 1);
  EXPECT_EQ(r->hiddenCount, 0);
  // A field put before name moves the copy's field with it; deleting name takes the copy.
  ODBCAttributeSetNumeric(FILE_NO, b, 1, MX_INDEX_SEGMENT_CASE, 1, 1);
  ODBCFieldCreate(FILE_NO, 1);
  ASSERT_EQ(r->hiddenCount, 1);
  // name moved from field 2 to 3; the copy keeps its place in the hidden list and just its field
  // number changes.
  EXPECT_EQ(r->hidden[0].field, 3);
  EXPECT_EQ(r->columns[2].hiddenCompanion, 1);
  ODBCFieldDelete(FILE_NO, 3);
  EXPECT_EQ(r->hiddenCount, 0);
  // name was b's only segment, so the index goes with the field, whereas c keeps the segment it
  // has on another field.
  EXPECT_EQ(drvIndexFind(r, b, 0), nullptr);
  EXPECT_EQ(drvIndexFind(r, c, 0)->segmentCount, 1);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(RestructureTest, UpperCaseCopiesOfTheOpenTableKeepTheirCount) {
  server_ = pgServer();
  exec("CREATE TABLE u (a INTEGER, b VARCHAR(10), c VARCHAR(10))");
  // The INT file declares the column after b as its hidden upper-case copy, so u has one hidden
  // column, and both indexes ignore case on b.
  writeInt("u.int", "u", server_,
           "FIELD_NUMBER 2\r\nNEXT_COLUMN_HIDDEN UPPERCASED\r\n"
           "INDEX_NUMBER 1\r\nINDEX_NUMBER_SEGMENTS 1\r\nINDEX_SEGMENT_FIELD 2\r\nINDEX_SEGMENT_CASE IGNORED\r\n"
           "INDEX_UNIQUE NO\r\n"
           "INDEX_NUMBER 2\r\nINDEX_NUMBER_SEGMENTS 1\r\nINDEX_SEGMENT_FIELD 2\r\nINDEX_SEGMENT_CASE IGNORED\r\n"
           "INDEX_UNIQUE NO\r\nRECNUM_TABLE NO\r\n");
  DRV_TABLE_T* t = open("u", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  ASSERT_EQ(t->hiddenCount, 1);
  int32_t h = FILE_NO;
  ODBCStructureStart(&h, nullptr);
  DRV_TABLE_T* r = t->restructure;
  ASSERT_NE(r, nullptr) << pendingText();
  // Both indexes use the one copy. The count must be right from the start, or clearing the first
  // segment would already remove the column.
  EXPECT_EQ(r->hidden[0].redirected, 2);
  ODBCAttributeSetNumeric(FILE_NO, 1, 1, MX_INDEX_SEGMENT_CASE, 0, 1);
  EXPECT_EQ(r->hiddenCount, 1);
  ODBCAttributeSetNumeric(FILE_NO, 2, 1, MX_INDEX_SEGMENT_CASE, 0, 1);
  EXPECT_EQ(r->hiddenCount, 0);
  // The removal is made in the restructure copy; the open table keeps its hidden column.
  EXPECT_EQ(t->hiddenCount, 1);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(RestructureTest, FieldNamesFollowTheServersIdentifierCase) {
  struct CASE_T {
    // The first applies to plain names, the second to names that need quotes, such as those with a
    // blank inside.
    int16_t identifierCase, quotedCase;
    const char* given;
    const char* name;
    // The field name with the blank turned into an underscore, or null when the column name needs
    // no such change.
    const char* display;
  };
  // Blanks at both ends are cut off first. The third and fourth rows give the two settings
  // opposite values: "My Name" follows the quoted one and becomes "my name", "Code" follows the
  // plain one and becomes "code".
  const CASE_T cases[] = {
      {SQL_IC_UPPER, SQL_IC_UPPER, " my name ", "MY NAME", "MY_NAME"},
      {SQL_IC_LOWER, SQL_IC_LOWER, " My Name ", "my name", "my_name"},
      {SQL_IC_UPPER, SQL_IC_LOWER, "My Name", "my name", "my_name"},
      {SQL_IC_LOWER, SQL_IC_UPPER, " Code ", "code", nullptr},
      {SQL_IC_MIXED, SQL_IC_MIXED, "Code", "Code", nullptr},
  };
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(k.given);
    fake->reset();
    // Set before the login, so that the new connection finds these answers.
    fake->setInfoNumber(SQL_IDENTIFIER_CASE, static_cast<uint32_t>(k.identifierCase), 2);
    fake->setInfoNumber(SQL_QUOTED_IDENTIFIER_CASE, static_cast<uint32_t>(k.quotedCase), 2);
    DRV_CONNECTION_T* c = login("DSN=VXFAKE");
    ASSERT_NE(c, nullptr) << pendingText();
    // A table of one field on the scripted back end.
    DRV_TABLE_T* t = nullptr;
    ASSERT_TRUE(drvMemAllocZero(&t, sizeof *t));
    drvTableInit(t);
    t->connection = c;
    t->file = FILE_NO;
    drvTextCopy(&t->tableName, "T");
    DRV_COLUMN_T* col = drvColumnAppend(t);
    col->field = 1;
    drvTextCopy(&col->columnName, "OLD");
    // Filled in beforehand, so that a null after the rename shows that the setter cleared the old
    // display name.
    drvTextCopy(&col->fieldName, "OLD_NAME");
    // Registering the header under the file number is what lets the calls below find this table,
    // which was built by hand and not opened.
    ldrRegisterFile(FILE_NO, &t->header);
    int32_t h = FILE_NO;
    ODBCStructureStart(&h, nullptr);
    ODBCAttributeSetString(FILE_NO, 1, 0, MX_FIELD_NAME, k.given, 1);
    ASSERT_EQ(pending(), 0) << pendingText();
    // The reference points into the copy's column array. It stays in use to the end of the pass,
    // and just an index is added meanwhile, no field.
    DRV_COLUMN_T& renamed = t->restructure->columns[0];
    EXPECT_STREQ(renamed.columnName, k.name);
    if (k.display) EXPECT_STREQ(renamed.fieldName, k.display);
    else EXPECT_EQ(renamed.fieldName, nullptr);
    EXPECT_EQ(t->restructure->fieldsChanged, 1);
    EXPECT_STREQ(t->columns[0].columnName, "OLD");
    // Index names follow the identifier case alone.
    int32_t index = ODBCIndexCreate(FILE_NO);
    // The name has a blank, yet the quoted case plays no part: in the third row the field became
    // "my name" while this becomes "IX ONE".
    ODBCAttributeSetString(FILE_NO, index, 0, MX_INDEX_NAME, "Ix One", 1);
    EXPECT_STREQ(drvIndexFind(t->restructure, index, 0)->name,
                 k.identifierCase == SQL_IC_UPPER ? "IX ONE" : k.identifierCase == SQL_IC_LOWER ? "ix one" : "Ix One");
    // A type name known to the back end gives its SQL type.
    ODBCAttributeSetString(FILE_NO, 1, 0, MX_FIELD_TYPE_NAME, "NOSUCHTYPE", 1);
    // An unknown type name leaves the SQL type at 0.
    EXPECT_EQ(renamed.sqlType, 0);
    ODBCFileClose(FILE_NO, 0);
    DRV_OP(Logout)("DSN=VXFAKE");
    clearErrors();
  }
  // Names given in ANSI are kept in OEM.
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr);
  // Set after the login and before the definition starts, so the name given below is taken as ANSI
  // text.
  drvGlobals()->applicationCharFormat = DRV_CHARS_ANSI;
  // A negative handle starts the definition of a new table under that number, without an open
  // table.
  int32_t h = -3;
  ODBCStructureStart(&h, nullptr);
  EXPECT_EQ(ODBCFieldCreate(-3, 0), 1);
  ODBCAttributeSetString(-3, 1, 0, MX_FIELD_NAME, "caf\xe9", 1);
  // For a new table the registered record is the definition itself, so there is no restructure
  // pointer to follow. The accented e is E9 in the ANSI code page and 82 in the OEM one.
  EXPECT_STREQ(reinterpret_cast<DRV_TABLE_T*>(apiGetFileRecord(-3))->columns[0].columnName, "caf\x82");
  ODBCStructureAbort(-3);
  EXPECT_EQ(apiGetFileRecord(-3), nullptr);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(RestructureTest, OverlapMembersFromOffsetAndLength) {
  DRV_TABLE_T* t = openT();
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_TABLE_T* r = t->restructure;
  // id, name (20), big (299), small (99), then an overlap.
  int32_t f = ODBCFieldCreate(FILE_NO, 0);
  ODBCAttributeSetNumeric(FILE_NO, f, 0, MX_FIELD_TYPE, DRV_TYPE_OVERLAP, 1);
  // Both references point into the column array, which can move when a field is added, so they are
  // used just until the next create.
  DRV_COLUMN_T& o = r->columns[f - 1];
  const DRV_COLUMN_T& name = r->columns[1];
  ODBCAttributeSetNumeric(FILE_NO, f, 0, MX_FIELD_OFFSET, name.offset, 1);
  // The buffer has one byte beyond the field's length, so this covers name exactly and the overlap
  // begins and ends in field 2.
  ODBCAttributeSetNumeric(FILE_NO, f, 0, MX_FIELD_LENGTH, name.bufferSize - 1, 1);
  EXPECT_EQ(o.overlapFirst, 2);
  EXPECT_EQ(o.overlapLast, 2);
  // One byte more reaches into big, which makes field 3 the last member.
  ODBCAttributeSetNumeric(FILE_NO, f, 0, MX_FIELD_LENGTH, name.bufferSize, 1);
  EXPECT_EQ(o.overlapLast, 3);
  // Past the end of the record: the last field, never one beyond.
  ODBCAttributeSetNumeric(FILE_NO, f, 0, MX_FIELD_OFFSET, r->recordLength + 50, 1);
  // The overlap is field 5 itself, but the search ends at field 4, the last one with room in the
  // record.
  EXPECT_EQ(o.overlapFirst, 4);
  EXPECT_EQ(o.overlapLast, 4);
  EXPECT_EQ(drvFieldAtOffset(1, r, 1), 1);
  // Lengths beyond any record keep the layout within bounds.
  int32_t huge = ODBCFieldCreate(FILE_NO, 0);
  ODBCAttributeSetNumeric(FILE_NO, huge, 0, MX_FIELD_LENGTH, INT32_MAX, 1);
  ODBCFieldCreate(FILE_NO, 0);
  // A second field of the greatest length would overflow a plain sum of lengths.
  ODBCAttributeSetNumeric(FILE_NO, huge + 1, 0, MX_FIELD_LENGTH, INT32_MAX, 1);
  // The record length stops one below the greatest value instead of wrapping to a negative number.
  EXPECT_EQ(r->recordLength, INT32_MAX - 1);
  // The first huge field already uses up the record, so the last offset belongs to it and not to
  // the one behind.
  EXPECT_EQ(drvFieldAtOffset(INT32_MAX - 1, r, 0), huge);
  // The higher number goes first; deleting huge first would renumber the field behind it.
  ODBCFieldDelete(FILE_NO, huge + 1);
  ODBCFieldDelete(FILE_NO, huge);
  EXPECT_EQ(drvFieldAtOffset(r->recordLength, r, 0), 4);
  // One past the end still gives the last field here.
  EXPECT_EQ(drvFieldAtOffset(r->recordLength + 1, r, 1), 4);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(RestructureTest, ThroughTheRuntimeDatabaseLayer) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    exec("CREATE TABLE people (id INTEGER NOT NULL, name VARCHAR(20))");
    exec("CREATE UNIQUE INDEX people_id ON people (id)");
    Load_Driver("RILLGATE");
    Login(server_.c_str(), "", "", "RILLGATE");
    // Open takes the file number by address, so it needs a variable of its own.
    int32_t file = FILE_NO;
    Open(("RILLGATE:people@" + server_).c_str(), 0, &file);
    ASSERT_EQ(pending(), 0) << pendingText();
    int32_t h = FILE_NO;
    // The runtime replaces the number in h with a handle for the restructure. From here on h means
    // the copy and FILE_NO the open table, where the driver's own calls use a flag.
    Structure_Start(&h, "RILLGATE");
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(Get_Attribute(h, 0, 0, MX_FILE_HANDLE_TYPE), HANDLE_RESTRUCTURE_OPEN);
    int32_t f = Create_Field(h, 0);
    EXPECT_EQ(f, 3);
    Set_Attribute_String(h, f, 0, MX_FIELD_NAME, "extra");
    Set_Attribute(h, f, 0, MX_FIELD_TYPE, DRV_TYPE_NUMERIC);
    Set_Attribute(h, f, 0, MX_FIELD_LENGTH, 8);
    ASSERT_EQ(pending(), 0) << pendingText();
    char name[32] = "";
    Get_Attribute_String(h, f, 0, MX_FIELD_NAME, name, sizeof name);
    EXPECT_STREQ(name, "extra");
    EXPECT_EQ(Get_Attribute(h, f, 0, MX_FIELD_TYPE), DRV_TYPE_NUMERIC);
    EXPECT_EQ(Get_Attribute(h, f, 0, MX_FIELD_LENGTH), 8);
    // The new field counts in the copy, while the table under its own number still has two.
    EXPECT_EQ(Get_Attribute(h, 0, 0, MX_FILE_NUMBER_FIELDS), 3);
    EXPECT_EQ(Get_Attribute(FILE_NO, 0, 0, MX_FILE_NUMBER_FIELDS), 2);
    Structure_Abort(h);
    ASSERT_EQ(pending(), 0) << pendingText();
    // A second abort finds no restructure.
    Structure_Abort(h);
    EXPECT_NE(pending(), 0);
    clearErrors();
    // The failed second abort has left the open table usable.
    EXPECT_EQ(Get_Attribute(FILE_NO, 0, 0, MX_FILE_NUMBER_FIELDS), 2);
    Clear(FILE_NO);
    Set_Field_Value(FILE_NO, 1, "4", 0, 0, 0);
    Set_Field_Value(FILE_NO, 2, "dee", 0, 0, 0);
    Save(FILE_NO);
    ASSERT_EQ(pending(), 0) << pendingText();
    // The buffer is emptied before the find, so the name read below has to come from the server.
    Clear(FILE_NO);
    Set_Field_Value(FILE_NO, 1, "4", 0, 0, 0);
    Find(FILE_NO, 1, FIND_EQ);
    ASSERT_EQ(pending(), 0) << pendingText();
    char text[32] = "";
    Get_Field_Value(FILE_NO, 2, text, 0, 0);
    // Compares the first three characters, so that padding behind the value does not matter.
    EXPECT_EQ(std::string(text).substr(0, 3), "dee");
    EXPECT_EQ(value("SELECT name FROM people WHERE id = 4"), "dee");
    // File, login and driver are given back in the reverse order of their opening.
    Close(FILE_NO);
    Logout(server_.c_str(), "RILLGATE");
    Unload_Driver("RILLGATE");
    clearErrors();
  }
}

TEST_F(RestructureTest, ProgramStartsEditsAndAbandonsARestructure) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    exec("CREATE TABLE people (id INTEGER NOT NULL, name VARCHAR(20))");
    exec("CREATE UNIQUE INDEX people_id ON people (id)");
    std::string dir = path("");
    ProgBuilder b;
    PASM_OUTPUT_T out;
    // The program keeps the restructure handle in sysint:200 and goes on using 5 for the table.
    // sysint:201 goes in as position 0, the end, and comes back as the new field's number. Server
    // and directory are spliced into the source, as they differ between runs.
    ASSERT_TRUE(pasmAssemble(R"(
.string srv 200 ")" + server_ + R"("
.string drv 20 "RILLGATE"
.string empty 2 ""
.string name 250 "RILLGATE:people@)" + server_ + R"("
.string extra 20 "extra"
.string ann 20 "ann"
.string out 200 ")" + dir + R"(out.txt"
        1220 data:srv data:drv
        1221 data:empty data:empty
        386 const:5 data:name
        MOVEINT const:5 sysint:200
        1285 sysint:200 data:drv         ; structure start on file 5
        MOVEINT const:0 sysint:201
        1289 sysint:200 sysint:201       ; a field at the end
        1282 sysint:200 sysint:201
        1284 const:207 data:extra
        1284 const:202 const:1
        1284 const:203 const:8
        1282 sysint:200 const:0
        1281 const:111 sysint:202        ; fields of the copy
        1288 sysint:200 none             ; abandoned
        1282 const:5 const:0
        1281 const:111 sysint:203        ; fields of the table
        193 field:5.0 none
        MOVEINT const:1 field:5.1
        MOVESTR data:ann field:5.2
        194 field:5.0 none
        257 data:out none
        261 sysint:201 none
        261 sysint:202 none
        261 sysint:203 none
        259 none none
        385 const:5 none
        1222 data:drv data:srv
        END
)", b, &out)) << out.error;
    // The program runs as a separate process; if it fails, what it wrote to stderr becomes the
    // message.
    EXPECT_EQ(sqlRunProgram(dir, b.peFile()), 0) << tsReadFile(dir + "stderr");
    // The new field's number, the copy's field count, the table's after the abort.
    EXPECT_EQ(sqlOutputLines(dir + "out.txt"), "3|3|2|");
    // The row was saved after the abort, so it shows that the table still writes to the server.
    EXPECT_EQ(value("SELECT name FROM people WHERE id = 1"), "ann");
  }
}

// The relation list follows the fields it names when fields come and go.
TEST_F(RestructureTest, RelationsFollowTheirFieldsThroughEdits) {
  DRV_TABLE_T* t = openT();
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_TABLE_T* r = t->restructure;
  ODBCAttributeSetNumeric(FILE_NO, 4, 0, MX_FIELD_RELATED_FILE, 9, 1);
  ODBCAttributeSetNumeric(FILE_NO, 4, 0, MX_FIELD_RELATED_FIELD, 2, 1);
  // File and field of the relation are set in two calls but make one entry.
  ASSERT_EQ(r->relationCount, 1);
  EXPECT_EQ(r->relations[0].field, 4);
  ODBCFieldCreate(FILE_NO, 1);
  EXPECT_EQ(r->columns[4].relatedFile, 9);
  // The new first field pushes small from 4 to 5, and the relation entry follows it.
  EXPECT_EQ(r->relations[0].field, 5);
  ODBCFieldDelete(FILE_NO, 1);
  // The first delete removes the new field and the second removes id, so small goes from 5 to 4
  // and then to 3.
  ODBCFieldDelete(FILE_NO, 1);
  EXPECT_EQ(r->relations[0].field, 3);
}

// A refused first segment leaves the index as it was: without segments.
TEST_F(RestructureTest, RefusedCaseOfAFirstSegmentLeavesTheIndexUnchanged) {
  DRV_TABLE_T* t = openT();
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_TABLE_T* r = t->restructure;
  // The new index has no segments, so naming segment 1 below would have to create it first.
  int32_t a = ODBCIndexCreate(FILE_NO);
  flagsTaken(r);
  // The segment would not stand on a character field, so the case setting is refused.
  ODBCAttributeSetNumeric(FILE_NO, a, 1, MX_INDEX_SEGMENT_CASE, 1, 1);
  EXPECT_EQ(pending(), 4097);
  EXPECT_EQ(pendingText(), "[t,index." + std::to_string(a) +
                               ",segment.1, Cannot set a non ASCII column to MX_CASE_IGNORED]");
  clearErrors();
  // A segment started for the call must not stay behind, or the index would have a segment nobody
  // asked for.
  EXPECT_EQ(drvIndexFind(r, a, 0)->segmentCount, 0);
  // The refusal marks neither the index nor the definition as changed.
  EXPECT_EQ(drvIndexFind(r, a, 0)->changed, 0);
  EXPECT_EQ(flagsTaken(r), "");
}
