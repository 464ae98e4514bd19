// Editing a table's definition under restructure and applying it: field and
// index edits of the copy, renames that touch only the dictionary and the
// .int file, indexes added in place, widened fields converted into a new
// file, and the rollback of a refused step.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "btrddfdb.h"
#include "platform/recmgr/recmgr.h"
#include "tests/support/testfiles.h"

namespace {
// Fields and indexes count from 1; the calls below pass 0 where no particular field or index is
// meant, so btrFieldCreate with 0 appends. The customer record is 38 bytes long, the last 30 of
// them the name. The widening tests rely on these lengths.
enum { FILE_NO = 5, F_ID = 1, F_DATE = 2, F_NAME = 3, IX_ID = 1, IX_NAME = 2 };

// Holds one "kind:text" line for each progress call, in the order they came, so a test can search
// for two adjacent lines and prove their order. It is a global because the callback is a plain
// function with no user argument.
std::string reports;
// Returns 0 to let the structure end go on; the cancelling callbacks further down return 1
// instead.
int16_t collect(const char* text, int16_t kind) {
  reports += std::to_string(kind) + ":" + text + "\n";
  return 0;
}

// Each test edits the copy that start() returns, ends or aborts the restructure, and compares the
// folder, the reports and the rows with what it saw before.
class RestructureTest : public DdfTest {
 protected:
  void SetUp() override {
    DdfTest::SetUp();
    // The string outlives a test, and searches for absent text would fail on the lines of an
    // earlier one.
    reports.clear();
  }
  void TearDown() override {
    // A forced engine status that was not used up would otherwise hit the next test, so it goes
    // before the base class tears down.
    recmgrTestControl(RM_TEST_CLEAR, 0, 0);
    DdfTest::TearDown();
  }
  // Opens the customer table as file 5 holding ids 1..count named "N<id>"
  // (or all `same`), and starts its restructure; the copy.
  BTR_TABLE_T* start(int32_t count, const char* same = nullptr) {
    // t is the open table; the copy to be edited hangs on it as t->restructure, so both
    // definitions can be looked at side by side.
    BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
    if (!t) return nullptr;
    for (int32_t i = 1; i <= count; ++i) {
      // With the buffer cleared each save adds a record of its own, so count saves give count
      // records.
      btrFileClear(FILE_NO);
      NUMBER_T n{};
      ldrLongToNumber(i, &n);
      btrFieldPutBCD(FILE_NO, F_ID, &n);
      std::string name = same ? same : "N" + std::to_string(i);
      btrFieldPutString(FILE_NO, F_NAME, name.c_str(), 0, 0, 0);
      btrRecordSave(FILE_NO);
    }
    int32_t file = FILE_NO;
    btrStructureStart(&file, "TARNGATE");
    // Errors are looked at once, after the saves and the start, so callers print pendingText()
    // when they get null.
    return pending() ? nullptr : t->restructure;
  }
  // The folder's files, without the engine's journal files and the
  // definition cache (a changed table's cache is dropped, and made again by
  // the next open).
  std::set<std::string> files() const {
    // Directory order is unspecified; the sorted set lets two snapshots be compared with ==.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      // The length test must come first: for a three-letter name n.size() - 4 wraps to a huge
      // number and substr throws.
      if (n.size() > 4 && (n.substr(n.size() - 4) == "-shm" || n.substr(n.size() - 4) == "-wal")) continue;
      if (n == "CUSTOMER.CCH") continue;
      names.insert(n);
    }
    return names;
  }
  // The ids and names of the reopened table in physical order.
  std::string rows(int32_t file = FILE_NO) {
    std::string out;
    // From an empty buffer the first "greater than" find gives the first record, and each later
    // one goes on from the record it left in the buffer.
    btrFileClear(file);
    for (;;) {
      btrRecordFind(file, 0, BTR_FIND_GT);
      // Running off the end raises an error, which is the normal way out of the loop. Any other
      // read error ends it too and shows up as a string that is too short.
      if (pending()) break;
      NUMBER_T n{};
      btrFieldGetBCD(file, F_ID, &n);
      // Large enough for the widened name: 40 characters and the terminator.
      char text[64] = {};
      btrFieldGetString(file, F_NAME, text, 0, 0);
      // Trailing blanks are cut so that one expected text, such as "1=N1;2=N2;", serves for the
      // 30-byte and the 40-byte name alike.
      std::string name = text;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      out += std::to_string(ldrNumberToLong(&n)) + "=" + name + ";";
    }
    // Removes the end-of-table error, so that a later check of pending() sees only what came after
    // this call.
    clearErrors();
    return out;
  }
};

// "BNEW" begins the name of the file the records are converted into, "BOLD" that of the old file
// set aside. rfind with position 0 can only match at the start, so it works as a "starts with"
// test.
bool hasTemporary(const std::set<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& n) {
    return n.rfind("BNEW", 0) == 0 || n.rfind("BOLD", 0) == 0;
  });
}
}  // namespace

// ---- Editing entries ------------------------------------------------------------------

TEST_F(RestructureTest, NewFieldsOfARecnumTableStartAfterItsIdentity) {
  // A negative handle starts the definition of a new table, where a positive number restructures
  // the table open under it. The handle is passed by address, but the value given stays the one to
  // use.
  int32_t handle = -3;
  btrStructureStart(&handle, "TARNGATE");
  ASSERT_EQ(pending(), 0) << pendingText();
  BTR_TABLE_T* t = mxbtrHandleTable(-3);
  ASSERT_NE(t, nullptr);
  // Set directly in the table, before the first field exists, because the first field's offset
  // depends on it.
  t->recnumSupport = 1;
  EXPECT_EQ(btrFieldCreate(-3, 0), 1);
  // The record identity takes bytes 0 to 3, so the first field begins at 4.
  EXPECT_EQ(t->def.fields[1].offset, 4);
  EXPECT_STREQ(t->def.fields[1].name, "NewField");
  EXPECT_EQ(btrFieldCreate(-3, 0), 2);
  // The default name is already taken by field 1, so a number is added to keep names distinct.
  EXPECT_STREQ(t->def.fields[2].name, "NewField1");
  btrStructureAbort(-3);
  // A table that was never created has nothing to fall back to: the abort gives up the handle
  // itself.
  EXPECT_EQ(mxbtrHandleTable(-3), nullptr);
  EXPECT_EQ(pending(), 0) << pendingText();
}

// Index segments refer to fields by number, so every insert or delete has to move those references
// along with the fields. The test follows the name from field 3 to 4 and then removes it.
TEST_F(RestructureTest, InsertsRenumberFieldsAndSegmentsAndDeletesFreeIndexes) {
  BTR_TABLE_T* c = start(0);
  ASSERT_NE(c, nullptr) << pendingText();
  // A reference into the copy, so each edit below can be read through it at once.
  BTR_TABLE_DEF_T& d = c->def;
  // Inserts before field 2: the date moves from 2 to 3 and the name from 3 to 4.
  ASSERT_EQ(btrFieldCreate(FILE_NO, 2), 2);
  EXPECT_EQ(d.fieldCount, 4);
  EXPECT_STREQ(d.fields[3].name, "ORDER_DATE");
  EXPECT_STREQ(d.fields[4].name, "NAME");
  // The new field takes the offset right behind the four bytes of the id.
  EXPECT_EQ(d.fields[2].offset, 4);
  // The id lies before the insert and keeps its number; the name's segment on the next line must
  // follow its field from 3 to 4.
  EXPECT_EQ(d.indexes[IX_ID].segments[1].field, 1);
  EXPECT_EQ(d.indexes[IX_NAME].segments[1].field, 4);
  // Deleting field 0 changes no field.
  const int32_t nameOffset = d.fields[4].offset;
  btrFieldDelete(FILE_NO, 0);
  EXPECT_EQ(d.fieldCount, 4);
  EXPECT_EQ(d.fields[4].offset, nameOffset);
  // The name's index loses its only segment and is reused.
  btrFieldDelete(FILE_NO, 4);
  EXPECT_EQ(d.fieldCount, 3);
  EXPECT_EQ(d.indexes[IX_NAME].segmentCount, 0);
  // An index without segments counts as free, so its number 2 is given out again rather than 3.
  EXPECT_EQ(btrIndexCreate(FILE_NO), IX_NAME);
  btrIndexDelete(FILE_NO, IX_NAME);
  EXPECT_EQ(d.indexes[IX_NAME].segmentCount, 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  // The open table itself is untouched.
  EXPECT_EQ(mxbtrTableOf(FILE_NO)->def.fieldCount, 3);
  btrStructureAbort(FILE_NO);
  // The abort drops only the copy; the table stays open under its number.
  EXPECT_EQ(mxbtrTableOf(FILE_NO)->restructure, nullptr);
}

// Three fields of 10 bytes lie at offsets 0, 10 and 20, and an overlap covers all 30. Deleting the
// middle one must shorten the overlap to 20, move the third field to offset 10 and renumber it
// from 3 to 2 and the overlap from 4 to 3.
TEST_F(RestructureTest, AnOverlapLosesTheBytesOfARemovedMember) {
  int32_t handle = -4;
  btrStructureStart(&handle, "TARNGATE");
  ASSERT_EQ(pending(), 0) << pendingText();
  BTR_TABLE_T* t = mxbtrHandleTable(-4);
  for (int32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(btrFieldCreate(-4, 0), i);
    btrAttributeSetNumeric(-4, i, 0, MX_FIELD_LENGTH, 10, 1);
  }
  ASSERT_EQ(btrFieldCreate(-4, 0), 4);
  btrAttributeSetNumeric(-4, 4, 0, MX_FIELD_TYPE, MXT_OVERLAP, 1);
  btrAttributeSetNumeric(-4, 4, 0, MX_FIELD_LENGTH, 30, 1);
  // The attribute counts offsets from 1 while def.offset counts from 0, so the 1 set here is the 0
  // expected after the delete.
  btrAttributeSetNumeric(-4, 4, 0, MX_FIELD_OFFSET, 1, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  ASSERT_EQ(t->def.fields[4].length, 30);
  btrFieldDelete(-4, 2);
  EXPECT_EQ(t->def.fieldCount, 3);
  EXPECT_EQ(t->def.fields[3].offset, 0);
  EXPECT_EQ(t->def.fields[3].length, 20);
  EXPECT_EQ(t->def.fields[2].offset, 10);
  btrStructureAbort(-4);
}

// The two creates signal refusal differently: 0 for a field, -1 for an index. Both raise the same
// error.
TEST_F(RestructureTest, EditsWithoutARestructureAreRefused) {
  ASSERT_NE(open("CUSTOMER", FILE_NO), nullptr) << pendingText();
  EXPECT_EQ(btrFieldCreate(FILE_NO, 0), 0);
  EXPECT_EQ(pending(), BTRERR_NO_RESTRUCTURE);
  clearErrors();
  EXPECT_EQ(btrIndexCreate(FILE_NO), -1);
  EXPECT_EQ(pending(), BTRERR_NO_RESTRUCTURE);
  clearErrors();
  int32_t file = FILE_NO;
  btrStructureStart(&file, "TARNGATE");
  // A table has one copy at a time. The second start is refused and the first copy remains, to be
  // ended by the abort below.
  btrStructureStart(&file, "TARNGATE");
  EXPECT_EQ(pending(), 4104);
  clearErrors();
  btrStructureAbort(FILE_NO);
}

// ---- Structure end --------------------------------------------------------------------

TEST_F(RestructureTest, ARenamedFieldRewritesOnlyTheDictionaryAndTheIntFile) {
  BTR_TABLE_T* c = start(3);
  ASSERT_NE(c, nullptr) << pendingText();
  btrAttributeSetString(FILE_NO, F_NAME, 0, MX_FIELD_NAME, "CLIENT", 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  // The attribute tells how much work the edits call for: 0 for this rename, 2 for an index to
  // add, 3 when the records must be converted.
  EXPECT_EQ(btrAttributeGetNumeric(FILE_NO, 0, 0, MX_FILE_RESTRUCTURE, 1), 0);
  std::set<std::string> names = files();
  // The counter keeps running, so its value before the end is the base for the comparison after
  // it.
  const int32_t created = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0);
  // The callback is passed as an untyped pointer, so nothing checks its signature at compile time:
  // it has to take the text and the kind and return int16_t, as collect does.
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  ASSERT_EQ(pending(), 0) << pendingText() << reports;
  EXPECT_GT(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_CALLS, 0), created);  // the dictionary rows
  EXPECT_EQ(mxbtrTableOf(FILE_NO), nullptr);  // closed for the program to open again
  EXPECT_EQ(reports.find("Converting data"), std::string::npos) << reports;
  EXPECT_NE(reports.find("0:Updating DDFs"), std::string::npos) << reports;
  // The .int file is the one new name allowed; everything else in the folder must be as before.
  names.insert("CUSTOMER.INT");
  EXPECT_EQ(files(), names);
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  // Read from the reopened table, so the new name has come from what the structure end wrote and
  // not from the copy.
  EXPECT_STREQ(t->def.fields[F_NAME].name, "CLIENT");
  EXPECT_EQ(rows(), "1=N1;2=N2;3=N3;");
}

TEST_F(RestructureTest, AnAddedIndexIsCreatedInTheOpenFileOnly) {
  BTR_TABLE_T* c = start(3);
  ASSERT_NE(c, nullptr) << pendingText();
  const int32_t index = btrIndexCreate(FILE_NO);
  // Indexes 1 and 2 both have segments, so no number is free and the next one is used.
  ASSERT_EQ(index, 3);
  // Segments count from 1 too; setting the field of segment 1 gives the new index its only
  // segment.
  btrAttributeSetNumeric(FILE_NO, index, 1, MX_INDEX_SEGMENT_FIELD, F_NAME, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(btrAttributeGetNumeric(FILE_NO, 0, 0, MX_FILE_RESTRUCTURE, 1), 2);
  std::set<std::string> names = files();
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  ASSERT_EQ(pending(), 0) << pendingText() << "\n" << reports;
  EXPECT_NE(reports.find("0:Creating index 3"), std::string::npos) << reports;
  // The existing indexes must not be built again, and without a conversion the file stays the same
  // one.
  EXPECT_EQ(reports.find("Creating index 1"), std::string::npos) << reports;
  EXPECT_EQ(reports.find("Converting data"), std::string::npos) << reports;
  names.insert("CUSTOMER.INT");
  EXPECT_EQ(files(), names);
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  ASSERT_EQ(t->def.indexCount, 3);
  EXPECT_TRUE(t->def.indexes[3].exists);
  EXPECT_EQ(t->def.indexes[3].segments[1].field, F_NAME);
  EXPECT_EQ(rows(), "1=N1;2=N2;3=N3;");
}

// Changing a field's length moves bytes within the record, so the file cannot be altered in place:
// the records go into a temporary file that then takes the table's name.
TEST_F(RestructureTest, AWidenedFieldConvertsEveryRecordIntoANewFile) {
  BTR_TABLE_T* c = start(50);
  ASSERT_NE(c, nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(btrAttributeGetNumeric(FILE_NO, 0, 0, MX_FILE_RESTRUCTURE, 1), 3);
  std::string expected;
  // Builds the text rows() gives for the same records, here "1=N1;" to "50=N50;".
  for (int32_t i = 1; i <= 50; ++i) expected += std::to_string(i) + "=N" + std::to_string(i) + ";";
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  ASSERT_EQ(pending(), 0) << pendingText() << reports;
  // The title comes with kind 7 and the counts with kind 8 as "done,total", starting at 0 before
  // the first record.
  EXPECT_NE(reports.find("7:Converting data...\n8:0,50\n8:1,50\n"), std::string::npos) << reports;
  // The full count comes twice: once for the last record and once more to close the conversion.
  EXPECT_NE(reports.find("8:50,50\n8:50,50\n"), std::string::npos) << reports;
  EXPECT_FALSE(hasTemporary(files()));
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->def.fields[F_NAME].length, 40);
  // 38 bytes before, and 10 more for the name.
  EXPECT_EQ(t->def.recordLength, 48);
  EXPECT_EQ(rows(), expected);
}

// All three names are equal, so the unique index fails while the new file is being made. The
// rollback then has only the temporary file to delete, as the original has not been touched.
TEST_F(RestructureTest, AUniqueIndexOverDuplicatesIsRolledBack) {
  BTR_TABLE_T* c = start(3, "SAME");
  ASSERT_NE(c, nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
  // Set directly in the copy; the open table's index goes on allowing duplicates.
  c->def.indexes[IX_NAME].duplicates = 0;
  const std::string rowsBefore = fileRows();
  const std::set<std::string> names = files();
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  EXPECT_EQ(pending(), BTRERR_INDEX_CREATE);
  EXPECT_EQ(pendingText(), "Cannot create index 2: Duplicates.");
  clearErrors();
  EXPECT_NE(reports.find("0:Structure end failed: Starting rollback\n"), std::string::npos) << reports;
  EXPECT_NE(reports.find("0:Rollback: Delete temporary table\n"), std::string::npos) << reports;
  EXPECT_NE(reports.find("0:Structure end failed: Rollback completed\n"), std::string::npos) << reports;
  // Not even the .int file may appear, unlike after a successful end.
  EXPECT_EQ(files(), names);
  EXPECT_EQ(fileRows(), rowsBefore);
  // The table goes on working under its number; the copy waits for the abort.
  ASSERT_NE(mxbtrTableOf(FILE_NO), nullptr);
  // A failed end keeps the same copy attached, so the edits can be corrected and the end tried
  // again, or the abort called.
  EXPECT_EQ(mxbtrTableOf(FILE_NO)->restructure, c);
  EXPECT_EQ(rows(), "1=SAME;2=SAME;3=SAME;");
  btrStructureAbort(FILE_NO);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(RestructureTest, ARefusedIndexInPlaceIsRolledBack) {
  BTR_TABLE_T* c = start(3);
  ASSERT_NE(c, nullptr) << pendingText();
  ASSERT_EQ(btrIndexCreate(FILE_NO), 3);
  btrAttributeSetNumeric(FILE_NO, 3, 1, MX_INDEX_SEGMENT_FIELD, F_NAME, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  // The names N1 to N3 are distinct, so the engine would accept the index; the forced status makes
  // it refuse.
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_ADD_INDEX, BST_DUPLICATE);
  const std::set<std::string> names = files();
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  EXPECT_EQ(pending(), BTRERR_INDEX_CREATE) << pendingText() << "\n" << reports;
  clearErrors();
  EXPECT_NE(reports.find("0:Rollback: Revert index changes\n"), std::string::npos) << reports;
  EXPECT_EQ(files(), names);
  // Read from the open table, whose definition must not have taken over the third index.
  EXPECT_EQ(mxbtrTableOf(FILE_NO)->def.indexCount, 2);
  // The table's indexes work as before.
  btrFileClear(FILE_NO);
  btrFieldPutString(FILE_NO, F_NAME, "N2", 0, 0, 0);
  btrRecordFind(FILE_NO, IX_NAME, BTR_FIND_EQ);
  EXPECT_EQ(pending(), 0) << pendingText();
  btrStructureAbort(FILE_NO);
}

// Such tables are refused before anything is converted, each with a text that gives the reason.
TEST_F(RestructureTest, TablesWithNullIndicatorsOrBitFieldsAreNotRestructured) {
  struct CASE_T {
    bool nulls, bits;
    const char* text;
  } cases[] = {
      {true, false, "CUSTOMER: -> Nullables exist ."},
      {false, true, "CUSTOMER: -> BIT fieldtype used ."},
  };
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(k.text);
    BTR_TABLE_T* c = start(0);
    ASSERT_NE(c, nullptr) << pendingText();
    BTR_TABLE_T* t = mxbtrTableOf(FILE_NO);
    // The flags go on the open table and not on the copy, for it is the old file's records that
    // would have to be read.
    t->def.trueNull = k.nulls;
    t->usesBits = k.bits;
    // The widening asks for a conversion, the step these tables cannot take.
    btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
    // The callback may be null; the end then runs without reports.
    btrStructureEnd(FILE_NO, 0, "", nullptr);
    EXPECT_EQ(pending(), 20567);
    EXPECT_EQ(pendingText(), k.text);
    clearErrors();
    btrStructureAbort(FILE_NO);
    // The flags were set by hand, so they are taken back before the table is closed.
    t->def.trueNull = 0;
    t->usesBits = 0;
    // Frees file number 5, which start() opens again for the next case.
    btrFileClose(FILE_NO, 0);
    clearErrors();
  }
}

TEST_F(RestructureTest, ANewTableIsCreatedWrittenToTheDictionaryAndOpens) {
  int32_t handle = -7;
  btrStructureStart(&handle, "TARNGATE");
  ASSERT_EQ(pending(), 0) << pendingText();
  // The name is given without an extension; the file made from it is ORDERS.BTR.
  btrAttributeSetString(-7, 0, 0, MX_FILE_PHYSICAL_NAME, (dir_ + "\\ORDERS").c_str(), 1);
  ASSERT_EQ(btrFieldCreate(-7, 0), 1);
  btrAttributeSetString(-7, 1, 0, MX_FIELD_NAME, "CODE", 1);
  btrAttributeSetNumeric(-7, 1, 0, MX_FIELD_LENGTH, 12, 1);
  ASSERT_EQ(btrIndexCreate(-7), 1);
  btrAttributeSetNumeric(-7, 1, 1, MX_INDEX_SEGMENT_FIELD, 1, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  btrStructureEnd(-7, 0, "", nullptr);
  ASSERT_EQ(pending(), 0) << pendingText();
  // The handle ends with the structure end; from here on the table is reached by opening it.
  EXPECT_EQ(mxbtrHandleTable(-7), nullptr);
  EXPECT_TRUE(std::filesystem::exists(path("ORDERS.BTR")));
  EXPECT_NE(fileRows().find("ORDERS"), std::string::npos) << fileRows();
  // Opening by name proves that the dictionary entry and the file agree.
  BTR_TABLE_T* t = open("ORDERS", 6);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_STREQ(t->def.fields[1].name, "CODE");
  EXPECT_EQ(t->def.fields[1].length, 12);
  EXPECT_TRUE(t->def.indexes[1].exists);
}

// An index the file already has cannot be altered in place, so turning its direction takes a full
// conversion although no field has changed. An added index needs none.
TEST_F(RestructureTest, AChangedIndexOfTheFileIsBuiltInANewFile) {
  BTR_TABLE_T* c = start(3);
  ASSERT_NE(c, nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, IX_NAME, 1, MX_INDEX_SEGMENT_DIRECTION, 1, 1);
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  ASSERT_EQ(pending(), 0) << pendingText() << "\n" << reports;
  EXPECT_NE(reports.find("7:Converting data..."), std::string::npos) << reports;
  EXPECT_FALSE(hasTemporary(files()));
  BTR_TABLE_T* t = open("CUSTOMER", FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_TRUE(t->def.indexes[IX_NAME].segments[1].keyFlags & BTR_KEY_DESCENDING);
  // Physical order does not follow the index, so the rows come back in the order they were saved.
  EXPECT_EQ(rows(), "1=N1;2=N2;3=N3;");
}

TEST_F(RestructureTest, ProgramRenamesAFieldAndWidensAnotherThroughTheStructureCommands) {
  // Used only to fill the table. The program opens it by itself, so the copy and the open file are
  // given up first.
  ASSERT_NE(start(3), nullptr) << pendingText();
  btrStructureAbort(FILE_NO);
  btrFileClose(FILE_NO, 0);
  clearErrors();
  const std::string source =
      ".string name 200 \"TARNGATE:CUSTOMER\"\n"
      ".string drv 20 \"TARNGATE\"\n"
      ".string client 20 \"CLIENT\"\n"
      ".string empty 2 \"\"\n"
      ".string shown 40 \"\"\n"
      ".string out 250 \"" + path("out.txt") + "\"\n"
      "        1293 const:5 data:name\n"
      "        MOVEINT const:5 sysint:200\n"
      "        1285 sysint:200 data:drv\n"
      "        1282 sysint:200 const:3\n"
      "        1284 const:207 data:client\n"
      "        1284 const:203 const:40\n"
      "        1286 sysint:200 const:0\n"
      "        1287 data:empty none\n"
      "        1293 const:5 data:name\n"
      "        257 data:out none\n"
      "        1282 const:5 const:3\n"
      "        1281 const:207 data:shown\n"
      "        261 data:shown none\n"
      "        1281 const:203 sysint:201\n"
      "        261 sysint:201 none\n"
      "        193 field:5.0 none\n"
      "        MOVEINT const:2 field:5.1/NUMBER\n"
      "        192 field:5.1 const:2\n"
      "        261 field:5.3 none [!126]\n"
      "        259 none none\n"
      "        END\n";
  ASSERT_NE(btrRunProgram(dir_, source), -1) << tsReadFile(path("asm.txt"));
  // Errors raised while the program runs are printed there and need not stop it, so the return
  // value alone does not prove success.
  const std::string shown = tsReadFile(path("stderr"));
  EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
  const std::string out = tsReadFile(path("out.txt"));
  EXPECT_EQ(out.substr(0, out.find("\r\n")), "CLIENT") << out << shown;
  // 40 is the new length; "N2" with 38 blanks shows that the record found after the conversion has
  // the full width.
  EXPECT_NE(out.find("\r\n40\r\nN2" + std::string(38, ' ') + "\r\n"), std::string::npos) << out;
  EXPECT_FALSE(hasTemporary(files()));
}

namespace {
// Answers 1 at the count "2,5", that is after two of five records. The comma in the compared text
// keeps a count such as "20," from matching.
int16_t cancelAtSecondCount(const char* text, int16_t kind) {
  reports += std::to_string(kind) + ":" + text + "\n";
  return kind == BTR_PROGRESS_COUNTS && std::string(text).rfind("2,", 0) == 0 ? 1 : 0;
}
}  // namespace

// The cancel comes while only the temporary file is being written, so dropping that file is enough
// to undo everything.
TEST_F(RestructureTest, ACancelDuringTheConversionKeepsTheOldFile) {
  BTR_TABLE_T* c = start(5);
  ASSERT_NE(c, nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
  const std::set<std::string> names = files();
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&cancelAtSecondCount));
  EXPECT_EQ(pending(), 4121) << pendingText();
  clearErrors();
  EXPECT_NE(reports.find("0:Structure end failed: Rollback completed\n"), std::string::npos) << reports;
  EXPECT_EQ(files(), names);
  EXPECT_EQ(rows(), "1=N1;2=N2;3=N3;4=N4;5=N5;");
  btrStructureAbort(FILE_NO);
}

namespace {
// The customer table in database "H/SHOP" (and an empty database "H/OTHER"),
// opened by address as file 5 with ids 1..count, and its restructure started.
class DatabaseRestructureTest : public RestructureTest {
 protected:
  BTR_TABLE_T* startInDatabase(int32_t count) {
    // Written before the databases are added and the table is opened, so that both run under these
    // settings.
    writeConfig("DATABASE_MODE 1\r\nUSE_CACHE 0\r\nRENAME_RETRY_COUNT 1\r\n");
    shop_ = addDatabase("H/SHOP");
    other_ = addDatabase("H/OTHER");
    // Each call returns nonzero on failure and the chain stops at the first one. The order
    // matters: the dictionary must exist before a table is added to it. 38 is the record length of
    // the customer definition.
    if (ddfCreate(shop_, BTR_DEFAULT_DDF_OWNER) || ddfAddTable(shop_, BTR_DEFAULT_DDF_OWNER, customer_) ||
        rmCreateFile(shop_ + "/CUSTOMER.BTR", 38, keySegmentsOf(customer_)) ||
        ddfCreate(other_, BTR_DEFAULT_DDF_OWNER))
      return nullptr;
    BTR_TABLE_T* t = open(SHOP, FILE_NO);
    if (!t) return nullptr;
    for (int32_t i = 1; i <= count; ++i) {
      btrFileClear(FILE_NO);
      NUMBER_T n{};
      ldrLongToNumber(i, &n);
      btrFieldPutBCD(FILE_NO, F_ID, &n);
      btrFieldPutString(FILE_NO, F_NAME, ("N" + std::to_string(i)).c_str(), 0, 0, 0);
      btrRecordSave(FILE_NO);
    }
    int32_t file = FILE_NO;
    btrStructureStart(&file, "TARNGATE");
    return pending() ? nullptr : t->restructure;
  }
  // Works on any folder, unlike files(). It leaves out the dictionary's .DDF files, so a database
  // with one table shows exactly one name.
  static std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      std::string n = e.path().filename().string();
      if (n.size() > 4 && (n.substr(n.size() - 4) == "-shm" || n.substr(n.size() - 4) == "-wal")) continue;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".DDF") continue;
      names.insert(n);
    }
    return names;
  }
  // The text rows() gives for ids 1 to count, so the two can be compared directly.
  static std::string expected(int32_t count) {
    std::string out;
    for (int32_t i = 1; i <= count; ++i) out += std::to_string(i) + "=N" + std::to_string(i) + ";";
    return out;
  }
  static constexpr const char* SHOP = "btrv://H/SHOP?table=CUSTOMER";
  std::string shop_, other_;
};
}  // namespace

TEST_F(DatabaseRestructureTest, AWidenedFieldIsConvertedAndRenamedByAddress) {
  ASSERT_NE(startInDatabase(20), nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  ASSERT_EQ(pending(), 0) << pendingText() << reports;
  // Comparing the whole set excludes leftover "BNEW" and "BOLD" files and shows that no .int file
  // is written beside a table opened by address.
  EXPECT_EQ(filesIn(shop_), std::set<std::string>({"CUSTOMER.BTR"}));
  BTR_TABLE_T* t = open(SHOP, FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->def.fields[F_NAME].length, 40);
  EXPECT_EQ(rows(), expected(20));
}

// Renames and deletes by address reach the engine as create operations, so they count as creates.
// BOP_CREATE + 256 * n lets n of them pass and forces the status on the next one.
TEST_F(DatabaseRestructureTest, AnEngineThatCannotRenameByAddressGetsTheRecordsCopiedBack) {
  ASSERT_NE(startInDatabase(20), nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
  // The first create makes the "BNEW" file; the rename after it is refused.
  recmgrTestControl(RM_TEST_FORCE_STATUS_LATER, BOP_CREATE + 256 * 1, BST_CANNOT_RENAME);
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  ASSERT_EQ(pending(), 0) << pendingText() << reports;
  EXPECT_EQ(filesIn(shop_), std::set<std::string>({"CUSTOMER.BTR"}));
  // The first and the last match differ only if the text occurs twice: once for the conversion
  // into the "BNEW" file and once for the copy back. If it were missing, both would be npos and
  // the check would fail.
  EXPECT_NE(reports.find("7:Converting data...\n8:0,20\n"), reports.rfind("7:Converting data...\n8:0,20\n")) << reports;
  BTR_TABLE_T* t = open(SHOP, FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->def.fields[F_NAME].length, 40);
  EXPECT_TRUE(t->def.indexes[IX_NAME].exists);
  EXPECT_EQ(rows(), expected(20));
}

TEST_F(DatabaseRestructureTest, ATableGivenAnotherDatabaseMovesThereWithItsRecords) {
  ASSERT_NE(startInDatabase(10), nullptr) << pendingText();
  // Only the address changes, no field or index, and still the file has to be made in the other
  // database and removed from the first.
  btrAttributeSetString(FILE_NO, 0, 0, MX_FILE_LOGIN, "btrv://H/OTHER?table=CUSTOMER", 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  ASSERT_EQ(pending(), 0) << pendingText() << reports;
  EXPECT_EQ(filesIn(shop_).count("CUSTOMER.BTR"), 0u);
  EXPECT_EQ(filesIn(other_).count("CUSTOMER.BTR"), 1u);
  // The old address must no longer open; the error this leaves is cleared before the next open.
  EXPECT_EQ(open(SHOP, 6), nullptr);
  clearErrors();
  ASSERT_NE(open("btrv://H/OTHER?table=CUSTOMER", FILE_NO), nullptr) << pendingText();
  EXPECT_EQ(rows(), expected(10));
}

// Both addresses raise the same error and differ only in the text.
TEST_F(DatabaseRestructureTest, AnAddressWithoutDatabaseOrNoneAtAllChangesNothing) {
  struct CASE_T {
    const char* uri;
    const char* text;
  };
  const CASE_T cases[] = {
      {"", "No URI Specified"},
      {"btrv://H/?table=CUSTOMER", "No Database name specified in URI: btrv://H/?table=CUSTOMER"},
  };
  // One start serves both cases, since a refused end leaves the copy in place for the next
  // address.
  ASSERT_NE(startInDatabase(3), nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
  const std::set<std::string> before = filesIn(shop_);
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(k.uri);
    btrAttributeSetString(FILE_NO, 0, 0, MX_FILE_LOGIN, k.uri, 1);
    btrStructureEnd(FILE_NO, 0, "", nullptr);
    EXPECT_EQ(pending(), BTRERR_BAD_URI);
    EXPECT_EQ(pendingText(), k.text);
    clearErrors();
    EXPECT_EQ(filesIn(shop_), before);
    // The open table keeps its 30-byte name although the copy already says 40.
    EXPECT_EQ(mxbtrTableOf(FILE_NO)->def.fields[F_NAME].length, 30);
  }
  btrStructureAbort(FILE_NO);
  EXPECT_EQ(rows(), expected(3));
}

TEST_F(DatabaseRestructureTest, ANewTableIsCreatedInTheDatabaseOfItsAddress) {
  ASSERT_NE(startInDatabase(0), nullptr) << pendingText();
  // startInDatabase() is called for its two databases; the customer table's own restructure is not
  // needed.
  btrStructureAbort(FILE_NO);
  int32_t handle = -7;
  btrStructureStart(&handle, "TARNGATE");
  ASSERT_EQ(pending(), 0) << pendingText();
  // Here the name has no folder: the address set next decides where the file is made.
  btrAttributeSetString(-7, 0, 0, MX_FILE_PHYSICAL_NAME, "ORDERS", 1);
  btrAttributeSetString(-7, 0, 0, MX_FILE_LOGIN, "btrv://H/OTHER?table=ORDERS", 1);
  ASSERT_EQ(btrFieldCreate(-7, 0), 1);
  btrAttributeSetString(-7, 1, 0, MX_FIELD_NAME, "CODE", 1);
  btrAttributeSetNumeric(-7, 1, 0, MX_FIELD_LENGTH, 12, 1);
  ASSERT_EQ(btrIndexCreate(-7), 1);
  btrAttributeSetNumeric(-7, 1, 1, MX_INDEX_SEGMENT_FIELD, 1, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  btrStructureEnd(-7, 0, "", nullptr);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(filesIn(other_).count("ORDERS.BTR"), 1u);
  BTR_TABLE_T* t = open("btrv://H/OTHER?table=ORDERS", 6);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_STREQ(t->def.fields[1].name, "CODE");
  EXPECT_TRUE(t->def.indexes[1].exists);
}

TEST_F(DatabaseRestructureTest, ARefusedRenameByAddressIsRolledBack) {
  ASSERT_NE(startInDatabase(5), nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
  // Creates: the "BNEW" file, the old file to its "BOLD" name, then the
  // "BNEW" file to the table's name, refused.
  recmgrTestControl(RM_TEST_FORCE_STATUS_LATER, BOP_CREATE + 256 * 2, BST_INCOMPATIBLE_OPEN);
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  EXPECT_EQ(pending(), BTRERR_CANNOT_RENAME) << pendingText();
  clearErrors();
  // Searching for both lines as one text checks the order too: the temporary file goes first, then
  // the old file gets its name back.
  EXPECT_NE(reports.find("0:Rollback: Delete temporary table\n0:Rollback: Restore original table\n"), std::string::npos)
      << reports;
  EXPECT_EQ(filesIn(shop_), std::set<std::string>({"CUSTOMER.BTR"}));
  ASSERT_NE(mxbtrTableOf(FILE_NO), nullptr);
  EXPECT_EQ(rows(), expected(5));
  btrStructureAbort(FILE_NO);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(DatabaseRestructureTest, ACopyBackWhoseNewFileStaysStillDescribesTheTableItWrote) {
  ASSERT_NE(startInDatabase(6), nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
  // Creates: the "BNEW" file, the refused rename, the old file's delete,
  // its re-creation, then the "BNEW" file's delete, refused.
  recmgrTestControl(RM_TEST_FORCE_STATUS_LATER, BOP_CREATE + 256 * 1, BST_CANNOT_RENAME);
  // Four creates pass, the refused rename among them, and the fifth, the delete of the "BNEW"
  // file, gets the status.
  recmgrTestControl(RM_TEST_FORCE_STATUS_LATER, BOP_CREATE + 256 * 4, BST_INCOMPATIBLE_OPEN);
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&collect));
  EXPECT_EQ(pending(), 4118) << pendingText() << "\n" << reports;
  clearErrors();
  // The cleanup below must run without forced answers.
  recmgrTestControl(RM_TEST_CLEAR, 0, 0);
  btrStructureAbort(FILE_NO);
  // The end may have closed the table already, so the number is looked up before the close.
  if (mxbtrTableOf(FILE_NO)) btrFileClose(FILE_NO, 0);
  clearErrors();
  // The records were copied back: the table reads them with the definition
  // its file now has.
  BTR_TABLE_T* t = open(SHOP, FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText() << "\n" << reports;
  // The end reported an error, yet the definition must match the 40-byte records in the file; with
  // the old one they would be read at the wrong length.
  EXPECT_EQ(t->def.fields[F_NAME].length, 40) << reports;
  EXPECT_EQ(rows(), expected(6)) << reports;
}

namespace {
// Cancels at the first count of the second conversion, the copy-back's.
int32_t conversions = 0;
// The title of a conversion comes before its counts, so conversions is 2 only while the records
// are copied back, and every count of that pass asks for a cancel.
int16_t cancelCopyBack(const char* text, int16_t kind) {
  reports += std::to_string(kind) + ":" + text + "\n";
  if (kind == BTR_PROGRESS_TITLE && std::string(text) == "Converting data...") ++conversions;
  return kind == BTR_PROGRESS_COUNTS && conversions == 2 ? 1 : 0;
}
}  // namespace

// During the copy back the old file has already been deleted and made anew, so stopping halfway
// would lose records. The callback's answer must therefore be ignored there.
TEST_F(DatabaseRestructureTest, ACancelDuringTheCopyBackDoesNotStopIt) {
  ASSERT_NE(startInDatabase(6), nullptr) << pendingText();
  btrAttributeSetNumeric(FILE_NO, F_NAME, 0, MX_FIELD_LENGTH, 40, 1);
  recmgrTestControl(RM_TEST_FORCE_STATUS_LATER, BOP_CREATE + 256 * 1, BST_CANNOT_RENAME);
  // SetUp() does not reset this counter, so the test does it just before the end that uses it.
  conversions = 0;
  btrStructureEnd(FILE_NO, 0, "", reinterpret_cast<void*>(&cancelCopyBack));
  ASSERT_EQ(pending(), 0) << pendingText() << "\n" << reports;
  EXPECT_EQ(conversions, 2) << reports;
  EXPECT_EQ(filesIn(shop_), std::set<std::string>({"CUSTOMER.BTR"}));
  BTR_TABLE_T* t = open(SHOP, FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText() << "\n" << reports;
  EXPECT_EQ(t->def.fields[F_NAME].length, 40);
  EXPECT_EQ(rows(), expected(6)) << reports;
}
