// Birchgate's record numbering on the scripted DB2 data source: the method
// a table takes at open, the dispenser table, counter row and triggers of a
// first open, the probes of a later one, the identity-column check, the
// record number read after an insert, the dispenser lock of a save and the
// clean-ups of emptying and dropping a table.
#include <cstring>

#include "birchgate_fixture.h"
#include "drvattr.h"

namespace {
const char TABLE[] = "DB2INST1#CUSTOMERS@DSN=VXFAKE";

// Puts a visible divider after each entry, because trigger texts contain line feeds of their own
// and would otherwise run together in failure output.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n---\n";
  return out;
}

// The text is prepared once and then run again with other names, so in the expected list it
// appears once while its parameters appear for every probe.
const char TRIGGER_QUERY[] = "SELECT VALID FROM SYSCAT.TRIGGERS WHERE TABSCHEMA = ? AND TABNAME = ? AND TRIGNAME = ?";

// The three parameter entries that one run of the trigger query leaves in the log: schema, table
// and trigger name, in marker order.
std::vector<std::string> probe(const char* trigger) {
  return {"param 1 1 128 DB2INST1", "param 2 12 128 CUSTOMERS", std::string("param 3 12 18 ") + trigger};
}

// Lets the expected log be written as a sum of lists. The left side is taken by value, so the
// appending changes a copy.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The table part is cut to 16 characters and the whole name to 18. CUSTOMERS (9) and _BFRECNUM (9)
// just fit, while a 20-letter table keeps 16 letters and only "_B". The suffixes must therefore
// differ in their second character, or the triggers of a long table name would collide.
TEST_F(Db2Test, TriggerNamesKeepSixteenCharactersOfTheTable) {
  struct {
    const char *table, *suffix, *name;
  } cases[] = {
      {"CUSTOMERS", DB2_BEFORE_SUFFIX, "CUSTOMERS_BFRECNUM"},
      {"CUSTOMERS", DB2_AFTER_SUFFIX, "CUSTOMERS_AFRECNUM"},
      {"ABCDEFGHIJKLMNOPQRST", DB2_BEFORE_SUFFIX, "ABCDEFGHIJKLMNOP_B"},
      {"ABCDEFGHIJKLMNOPQRST", DB2_AFTER_SUFFIX, "ABCDEFGHIJKLMNOP_A"},
      {"ABCDEFGHIJKLMNO", DB2_LEGACY_SUFFIX, "ABCDEFGHIJKLMNO_MX"},
      {"T", DB2_LEGACY_SUFFIX, "T_MXRECNUM"},
  };
  for (const auto& k : cases) {
    char* name = drvTriggerNameBuild(k.table, k.suffix);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, k.name);
    drvMemFree(&name);
  }
}

TEST_F(Db2Test, FirstOpenOfANumberedTableMakesDispenserRowAndTriggers) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  // Empty answers mean no rows: no trigger and no counter row exist yet, and dispenserListed() is
  // left out, so every set-up step is needed.
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "");
  // The login and the catalog set-up come before this point; the log compared below starts with
  // the open.
  forget();
  DRV_TABLE_T* t = open(TABLE);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->identityMethod, DRV_RID_DISPENSER_TABLE);
  // The attribute reads 1 while the table takes its numbers from the dispenser.
  EXPECT_EQ(DRV_OP(AttributeGetNumeric)(5, 0, 0, MX_FILE_EXTERNAL_RECORD_IDENTITY, 0), 1);
  // The order matters. The legacy trigger is looked for first, then the dispenser and its index
  // are made, then the counter row, and the triggers last, since their bodies refer to both. The
  // counter starts at the highest RECNUM plus one, so 1 for an empty table. The BEFORE trigger
  // hands out the counter's value and the AFTER trigger raises it, so the row holds the next
  // number to give.
  const std::vector<std::string> expected =
      std::vector<std::string>{TRIGGER_QUERY} + probe("CUSTOMERS_MXRECNUM") +
      std::vector<std::string>{
          "CREATE TABLE DB2INST1.MXRECORDID (SCHEMA_NAME CHAR(8) NOT NULL, TABLE_NAME CHAR(128) NOT NULL, "
          "NEWRECNUM DECIMAL(14) DEFAULT 1)",
          "CREATE UNIQUE INDEX DB2INST1.MXRECORDIDIDX ON DB2INST1.MXRECORDID (SCHEMA_NAME ASC, TABLE_NAME ASC)",
          "SELECT NEWRECNUM FROM DB2INST1.MXRECORDID WHERE SCHEMA_NAME = 'DB2INST1' AND TABLE_NAME = 'CUSTOMERS'",
          "INSERT INTO DB2INST1.MXRECORDID (SCHEMA_NAME, TABLE_NAME, NEWRECNUM) VALUES ('DB2INST1', 'CUSTOMERS', "
          "(SELECT (COALESCE(MAX(\"RECNUM\"), 0) + 1) FROM \"DB2INST1\".\"CUSTOMERS\"))"} +
      probe("CUSTOMERS_BFRECNUM") + probe("CUSTOMERS_BFRECNUM") + probe("CUSTOMERS_AFRECNUM") +
      std::vector<std::string>{
          "CREATE TRIGGER \"DB2INST1\".CUSTOMERS_BFRECNUM\n"
          "  NO CASCADE BEFORE INSERT ON \"DB2INST1\".\"CUSTOMERS\"\n"
          "  REFERENCING NEW AS THE_NEW_ROW\n"
          "  FOR EACH ROW MODE DB2SQL\n"
          "  BEGIN ATOMIC\n"
          "    SET THE_NEW_ROW.\"RECNUM\" = (SELECT NEWRECNUM FROM \"DB2INST1\".MXRECORDID WHERE SCHEMA_NAME = "
          "'DB2INST1' AND TABLE_NAME = 'CUSTOMERS');\n"
          "  END",
          "CREATE TRIGGER \"DB2INST1\".CUSTOMERS_AFRECNUM\n"
          "  AFTER INSERT ON \"DB2INST1\".\"CUSTOMERS\"\n"
          "  FOR EACH ROW MODE DB2SQL\n"
          "  BEGIN ATOMIC\n"
          "    UPDATE \"DB2INST1\".MXRECORDID SET NEWRECNUM = (NEWRECNUM + 1) WHERE SCHEMA_NAME = 'DB2INST1' AND "
          "TABLE_NAME = 'CUSTOMERS';\n"
          "  END"};
  std::vector<std::string> got = sent();
  // The open's own find statement may follow; the numbering comes first.
  ASSERT_GE(got.size(), expected.size()) << joined(got);
  // Only the first part of the log, as long as the expected list, is compared; the size check
  // above keeps the iterator inside the log.
  EXPECT_EQ(joined(std::vector<std::string>(got.begin(), got.begin() + expected.size())), joined(expected));
}

// Finding everything in place, the open may look but must not create: no CREATE and no INSERT of
// any kind.
TEST_F(Db2Test, LaterOpenWithValidTriggersOnlyProbes) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  dispenserListed();
  // The pattern matches the query whatever name is bound, so the legacy probe is answered Y as
  // well.
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  forget();
  ASSERT_NE(open(TABLE), nullptr) << pendingText();
  std::string all = joined(sent());
  EXPECT_EQ(all.find("CREATE"), std::string::npos) << all;
  EXPECT_EQ(all.find("INSERT"), std::string::npos) << all;
  // The legacy trigger is listed too: it is dropped; nothing else is made.
  EXPECT_NE(all.find("DROP TRIGGER DB2INST1.CUSTOMERS_MXRECNUM"), std::string::npos) << all;
  // Both current triggers must have been asked about by name; without these checks an open that
  // skipped the probes would pass too.
  EXPECT_NE(all.find("param 3 12 18 CUSTOMERS_BFRECNUM"), std::string::npos) << all;
  EXPECT_NE(all.find("param 3 12 18 CUSTOMERS_AFRECNUM"), std::string::npos) << all;
}

TEST_F(Db2Test, DispenserTableListedInAnotherSpellingIsFound) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  // Supplies the index rows of the dispenser, which stay in force; its table row is replaced just
  // below.
  dispenserListed();
  // The catalog answers the name in its own case (quoted names keep theirs).
  fake->setCatalogRows("tables", "\x01|DB2INST1|CUSTOMERS|TABLE|\x01\n\x01|DB2INST1|MxRecordId|TABLE|\x01\n");
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  forget();
  ASSERT_NE(open(TABLE), nullptr) << pendingText();
  std::string all = joined(sent());
  // A CREATE TABLE here would mean that the names were compared with regard to case and the listed
  // dispenser was missed.
  EXPECT_EQ(all.find("CREATE TABLE"), std::string::npos) << all;
  // The name the numbering writes is its own.
  EXPECT_NE(all.find("SELECT NEWRECNUM FROM DB2INST1.MXRECORDID WHERE"), std::string::npos) << all;
}

// A trigger marked N exists but is no longer valid, so it has to be dropped before one of the same
// name can be created.
TEST_F(Db2Test, InvalidTriggersAreMadeAgain) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  dispenserListed();
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "N");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  forget();
  ASSERT_NE(open(TABLE), nullptr) << pendingText();
  std::string all = joined(sent());
  EXPECT_NE(all.find("DROP TRIGGER DB2INST1.CUSTOMERS_BFRECNUM"), std::string::npos) << all;
  EXPECT_NE(all.find("DROP TRIGGER DB2INST1.CUSTOMERS_AFRECNUM"), std::string::npos) << all;
  EXPECT_NE(all.find("CREATE TRIGGER \"DB2INST1\".CUSTOMERS_BFRECNUM"), std::string::npos) << all;
  EXPECT_EQ(all.find("CREATE TABLE"), std::string::npos) << all;
  // The search is for INSERT INTO and not INSERT alone, because the trigger texts sent here
  // contain "INSERT ON". The counter row answered 58, so no new one may be written.
  EXPECT_EQ(all.find("INSERT INTO"), std::string::npos) << all;
}

// With no entry the dispenser is the method. PRIMARY_INDEX_TRIGGER NO and the method NONE both
// lead to no numbering, and EXTERNAL is kept as a method of its own.
TEST_F(Db2Test, IntermediateFileMethodsOfTheDb2Build) {
  struct {
    const char* body;
    int32_t method;
  } cases[] = {
      {"", DRV_RID_DISPENSER_TABLE},
      {"PRIMARY_INDEX_TRIGGER YES\r\n", DRV_RID_DISPENSER_TABLE},
      {"PRIMARY_INDEX_TRIGGER NO\r\n", DRV_RID_NONE},
      {"GENERATE_RECORD_ID_METHOD NONE\r\n", DRV_RID_NONE},
      {"GENERATE_RECORD_ID_METHOD EXTERNAL\r\n", DRV_RID_EXTERNAL},
  };
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  dispenserListed();
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "1");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    writeInt("cust.int", "CUSTOMERS", "DSN=VXFAKE", std::string("SCHEMA_NAME DB2INST1\r\n") + k.body);
    DRV_TABLE_T* t = open("cust");
    ASSERT_NE(t, nullptr) << pendingText();
    EXPECT_EQ(t->identityMethod, k.method);
    // The table is closed before the next turn rewrites the intermediate file, so each case is
    // read by a fresh open.
    DRV_OP(FileClose)(5, 0);
    clearErrors();
  }
  // Attribute 604 switches between the dispenser and no method.
  writeInt("cust.int", "CUSTOMERS", "DSN=VXFAKE", "SCHEMA_NAME DB2INST1\r\nPRIMARY_INDEX_TRIGGER NO\r\n");
  DRV_TABLE_T* t = open("cust");
  ASSERT_NE(t, nullptr) << pendingText();
  // The file turned numbering off, so this first switch really changes the method; the second
  // takes it back.
  DRV_OP(AttributeSetNumeric)(5, 0, 0, MX_FILE_EXTERNAL_RECORD_IDENTITY, 1, 0);
  EXPECT_EQ(t->identityMethod, DRV_RID_DISPENSER_TABLE);
  DRV_OP(AttributeSetNumeric)(5, 0, 0, MX_FILE_EXTERNAL_RECORD_IDENTITY, 0, 0);
  EXPECT_EQ(t->identityMethod, DRV_RID_NONE);
}

// A table declared with an identity column is checked against the catalog at open. On the AS
// source the question is not asked, so even the answer N, which would fail elsewhere, leaves the
// open without an error.
TEST_F(Db2Test, IdentityTableNeedsAnIdentityColumn) {
  struct {
    const char *dbms, *answer;
    uint16_t error;
    bool queried;
  } cases[] = {
      {"DB2/LINUX", "N", DRVE_RECNUM_INDEX, true},
      {"DB2/LINUX", "Y", 0, true},
      {"AS", "N", 0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.dbms) + " " + k.answer);
    fake->reset();
    ASSERT_NE(scripted(k.dbms), nullptr) << pendingText();
    catalog();
    // Has to be set after scripted(), since the turn begins by resetting the fake.
    fake->setPatternRows("SELECT IDENTITY FROM SYSCAT.COLUMNS", k.answer);
    writeInt("cust.int", "CUSTOMERS", "DSN=VXFAKE", "SCHEMA_NAME DB2INST1\r\nGENERATE_RECORD_ID_METHOD IDENTITY_COLUMN\r\n");
    forget();
    DRV_TABLE_T* t = open("cust");
    EXPECT_EQ(pending(), k.error) << pendingText();
    // The message is compared whole. It speaks of RIM_IDENTITY although the file's keyword is
    // IDENTITY_COLUMN.
    if (k.error) {
      EXPECT_EQ(pendingText(),
                "CUSTOMERS has GENERATE_RECORD_ID_METHOD set to RIM_IDENTITY but has no identity column defined");
    }
    std::string all = joined(sent());
    // Compares whether the query was found with whether it was expected, so an unwanted query on
    // AS fails as well as a missing one on DB2.
    EXPECT_EQ(all.find("SELECT IDENTITY FROM SYSCAT.COLUMNS WHERE TABSCHEMA = ? AND TABNAME = ? AND COLNAME = ? ") !=
                  std::string::npos,
              k.queried)
        << all;
    if (k.queried) {
      EXPECT_NE(all.find("param 3 12 128 RECNUM"), std::string::npos) << all;
    }
    // The open can have been refused, in which case there is nothing to close.
    if (t) DRV_OP(FileClose)(5, 0);
    clearErrors();
    DRV_OP(Logout)("DSN=VXFAKE");
    clearErrors();
  }
}

// DB2 is asked for the identity value it gave last, and only when the table uses that method. The
// AS source and a table without a method fall back on the highest RECNUM.
TEST_F(Db2Test, RecordNumberAfterAnInsert) {
  struct {
    const char* dbms;
    const char* method;
    const char* text;
  } cases[] = {
      {"DB2/LINUX", "IDENTITY_COLUMN", "VALUES (IDENTITY_VAL_LOCAL() )"},
      {"AS", "IDENTITY_COLUMN", "SELECT MAX(\"RECNUM\") FROM \"DB2INST1\".\"CUSTOMERS\""},
      {"DB2/LINUX", "NONE", "SELECT MAX(\"RECNUM\") FROM \"DB2INST1\".\"CUSTOMERS\""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.dbms) + " " + k.method);
    fake->reset();
    ASSERT_NE(scripted(k.dbms), nullptr) << pendingText();
    catalog();
    fake->setPatternRows("SELECT IDENTITY FROM SYSCAT.COLUMNS", "Y");
    // Both queries answer 41, so the value cannot tell which was used; the check of the statement
    // text does that.
    fake->setPatternRows("VALUES (IDENTITY_VAL_LOCAL", "41");
    fake->setPatternRows("SELECT MAX(", "41");
    writeInt("cust.int", "CUSTOMERS", "DSN=VXFAKE",
             std::string("SCHEMA_NAME DB2INST1\r\nGENERATE_RECORD_ID_METHOD ") + k.method + "\r\n");
    DRV_TABLE_T* t = open("cust");
    ASSERT_NE(t, nullptr) << pendingText();
    forget();
    // With no buffer given, the number goes into the table's own record-number column, which is
    // read below as field 0.
    drvDb2RecnumFetch(t, nullptr, 0, nullptr);
    ASSERT_EQ(pending(), 0) << pendingText();
    std::vector<std::string> got = sent();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], k.text);
    DRV_COLUMN_T* holder = drvFieldColumn(t, 0);
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder->value, "41");
    // A buffer always asks for the highest number.
    char buffer[15] = "";
    SQLLEN indicator = 0;
    // The table is opened anew so that the buffered fetch does not build on what the first fetch
    // left behind.
    DRV_OP(FileClose)(5, 0);
    t = open("cust");
    ASSERT_NE(t, nullptr) << pendingText();
    forget();
    drvDb2RecnumFetch(t, buffer, sizeof buffer, &indicator);
    got = sent();
    ASSERT_FALSE(got.empty());
    // Even the identity case on DB2 must use this text once a buffer is passed.
    EXPECT_EQ(got[0], "SELECT MAX(\"RECNUM\") FROM \"DB2INST1\".\"CUSTOMERS\"");
    EXPECT_STREQ(buffer, "41");
    DRV_OP(FileClose)(5, 0);
    DRV_OP(Logout)("DSN=VXFAKE");
    clearErrors();
  }
}

TEST_F(Db2Test, SaveLocksTheDispenserRowAndReadsTheNumberBack) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  dispenserListed();
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  writeInt("cust.int", "CUSTOMERS", "DSN=VXFAKE", "SCHEMA_NAME DB2INST1\r\nGET_RID_AFTER_CREATE YES\r\n");
  DRV_TABLE_T* t = open("cust");
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_OP(FileClear)(5);
  put(5, 2, "ann");
  forget();
  DRV_OP(RecordSave)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  std::vector<std::string> got = sent();
  ASSERT_GE(got.size(), 2u) << joined(got);
  // The lock has to come before the INSERT: FOR UPDATE holds the counter row, so no other save can
  // take a number between this insert and the reading back.
  EXPECT_EQ(got[0],
            "SELECT NEWRECNUM FROM \"DB2INST1\".MXRECORDID WHERE SCHEMA_NAME = 'DB2INST1' AND TABLE_NAME = "
            "'CUSTOMERS' FOR UPDATE OF NEWRECNUM");
  EXPECT_EQ(got[1].compare(0, 12, "INSERT INTO "), 0) << got[1];
  // The number given is the counter less one.
  DRV_COLUMN_T* holder = drvFieldColumn(t, 0);
  // The counter answers 58, the next number to give, because the AFTER trigger has already raised
  // it; the record just saved therefore has 57.
  EXPECT_STREQ(holder->value, "57");
  // A number the program gave is the trigger's to replace: read back too.
  DRV_OP(FileClear)(5);
  // The BEFORE trigger sets RECNUM from the counter whatever the INSERT carried, so keeping 999 in
  // the buffer would leave the program with a number that no record has.
  put(5, 1, "999");
  put(5, 2, "bea");
  DRV_OP(RecordSave)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_STREQ(holder->value, "57");
  // Every statement of the save went back to the pool.
  EXPECT_EQ(fake->count("stmtLive"), t->connection->pool->count);
}

TEST_F(Db2Test, LockFailureStopsTheSave) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  dispenserListed();
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  DRV_TABLE_T* t = open(TABLE);
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_OP(FileClear)(5);
  put(5, 2, "ann");
  forget();
  // Queued after the open and just before the save, so it strikes the save's first statement, the
  // lock on the counter row.
  fake->queueDiag(SQL_ERROR, "40001", -911, "[fake]deadlock");
  DRV_OP(RecordSave)(5);
  EXPECT_EQ(pending(), DRVE_ROW_LOCK);
  // The detail tells a conflict on the dispenser from one on the table's own rows.
  EXPECT_NE(pendingText().find("Locking dispenser"), std::string::npos) << pendingText();
  std::string all = joined(sent());
  // Without the lock no number is reserved, so the save must end before it sends the INSERT.
  EXPECT_EQ(all.find("INSERT INTO"), std::string::npos) << all;
}

// After the rows are gone the counter row is looked up, deleted and written again. Its new value
// comes from the highest RECNUM plus one, and on the emptied table that is 0 + 1 = 1. The table's
// DELETE must come first, or the old maximum would be counted.
TEST_F(Db2Test, EmptyingADispenserTableStartsNumberingAgain) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  dispenserListed();
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  ASSERT_NE(open(TABLE), nullptr) << pendingText();
  forget();
  DRV_OP(FileDeleteAllRecords)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  std::vector<std::string> got = sent();
  const char* const expected[] = {
      "DELETE FROM \"DB2INST1\".\"CUSTOMERS\"",
      "SELECT NEWRECNUM FROM DB2INST1.MXRECORDID WHERE SCHEMA_NAME = 'DB2INST1' AND TABLE_NAME = 'CUSTOMERS'",
      "DELETE FROM DB2INST1.MXRECORDID WHERE SCHEMA_NAME = 'DB2INST1' AND TABLE_NAME = 'CUSTOMERS'",
      "INSERT INTO DB2INST1.MXRECORDID (SCHEMA_NAME, TABLE_NAME, NEWRECNUM) VALUES ('DB2INST1', 'CUSTOMERS', "
      "(SELECT (COALESCE(MAX(\"RECNUM\"), 0) + 1) FROM \"DB2INST1\".\"CUSTOMERS\"))",
  };
  // An exact count, so that no further statement slips by; it also keeps the loop below within the
  // expected array.
  ASSERT_EQ(got.size(), std::size(expected)) << joined(got);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
}

TEST_F(Db2Test, DroppingADispenserTableRemovesTriggersAndCounterRow) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  dispenserListed();
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  ASSERT_NE(open(TABLE), nullptr) << pendingText();
  forget();
  // The table is still open when it is deleted; the names for the clean-up come from that open
  // table.
  EXPECT_EQ(DRV_OP(FileDelete)(5), 0) << pendingText();
  std::string all = joined(sent());
  size_t drop = all.find("DROP TABLE \"DB2INST1\".\"CUSTOMERS\"");
  size_t before = all.find("DROP TRIGGER DB2INST1.CUSTOMERS_BFRECNUM");
  size_t after = all.find("DROP TRIGGER DB2INST1.CUSTOMERS_AFRECNUM");
  size_t row = all.find("DELETE FROM DB2INST1.MXRECORDID WHERE SCHEMA_NAME = 'DB2INST1' AND TABLE_NAME = 'CUSTOMERS'");
  ASSERT_NE(drop, std::string::npos) << all;
  EXPECT_NE(before, std::string::npos) << all;
  EXPECT_NE(after, std::string::npos) << all;
  EXPECT_NE(row, std::string::npos) << all;
  // The table goes first and the counter row last. The order of the two trigger drops between
  // themselves is left unchecked.
  EXPECT_LT(drop, before);
  EXPECT_LT(after, row);
}

// Each case refuses one step of the first-open sequence and names a statement of a later step that
// must then be missing: a refused CREATE TABLE stops the index, a refused counter row stops the
// triggers, and a refused BEFORE trigger stops the AFTER trigger.
TEST_F(Db2Test, RefusedStepStopsTheOpenWithItsDetail) {
  struct {
    const char *refused, *detail, *absent;
  } cases[] = {
      {"CREATE TABLE DB2INST1.MXRECORDID", "[MXRECORDID]", "CREATE UNIQUE INDEX"},
      {"INSERT INTO DB2INST1.MXRECORDID", "[MXRECORDID]", "CREATE TRIGGER"},
      {"CREATE TRIGGER \"DB2INST1\".CUSTOMERS_BF", "[CUSTOMERS]", "CREATE TRIGGER \"DB2INST1\".CUSTOMERS_AF"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.refused);
    fake->reset();
    ASSERT_NE(scripted(), nullptr) << pendingText();
    catalog();
    // Nothing is reported as existing, so the open has to reach each of the refused steps.
    fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "");
    fake->setPatternRows("SELECT NEWRECNUM FROM", "");
    // The prefix "text:" makes the refusal apply to a statement by its text, where the autocommit
    // case names a kind of call.
    fake->refuse((std::string("text:") + k.refused).c_str(), "42501", "[fake]no authority");
    forget();
    EXPECT_EQ(open(TABLE), nullptr);
    EXPECT_EQ(pending(), DRVE_ODBC);
    // The bracketed name tells which object failed: the dispenser for the first two steps, the
    // numbered table for its trigger.
    EXPECT_NE(pendingText().find(k.detail), std::string::npos) << pendingText();
    EXPECT_NE(pendingText().find("no authority"), std::string::npos) << pendingText();
    std::string all = joined(sent());
    EXPECT_EQ(all.find(k.absent), std::string::npos) << all;
    // A refused open must leave the file number free, with no half-opened table behind it.
    EXPECT_EQ(tableOf(5), nullptr);
    clearErrors();
    DRV_OP(Logout)("DSN=VXFAKE");
    clearErrors();
  }
}

// Schema and table names are written into the dispenser statements and trigger bodies as literals,
// so a quote in a name has to be doubled there or it would end the literal early.
TEST_F(Db2Test, QuotesInNamesAreDoubledInsideLiterals) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog("O'BRIEN");
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "");
  forget();
  ASSERT_NE(open("DB2INST1#O'BRIEN@DSN=VXFAKE"), nullptr) << pendingText();
  std::string all = joined(sent());
  EXPECT_NE(all.find("TABLE_NAME = 'O''BRIEN'"), std::string::npos) << all;
  EXPECT_NE(all.find("VALUES ('DB2INST1', 'O''BRIEN', "), std::string::npos) << all;
  // The undoubled form cannot occur inside the doubled one, so this search finds a single missed
  // place even when the others are right.
  EXPECT_EQ(all.find("'O'BRIEN'"), std::string::npos) << all;
  // The catalog probes bind the name as it is.
  EXPECT_NE(all.find("param 2 12 128 O'BRIEN"), std::string::npos) << all;
}
}  // namespace
