// Moorgate's data definition on the scripted SQL Server data source: the
// identity clause, upper-case companions plain before version 8 and
// computed from 8 on (then in no written column list), TEXT columns, the
// index order of old servers, the identity inserts round a row copy and
// the restructure's method for dispenser tables.
#include <cstdlib>
#include <cstring>

#include "drvattr.h"
#include "moorgate_fixture.h"
#include "platform/msgsink/msgsink.h"

namespace {
// Runs the driver's data definition code against the scripted data source and compares the SQL
// text built or the statements sent. Tests log in, then either build a table by hand with
// definition() or open one from the scripted catalog, and hand it to the driver's build, create,
// copy or restructure functions. Tables built by hand stay in `made` until TearDown. sent() and
// sentBeginning() read only what was logged since the last look, so forget() has to run before the
// call under test.
class MssqlFakeDdlTest : public MssqlFakeTest {
 protected:
  std::vector<DRV_TABLE_T*> made;

  void TearDown() override {
    // Some tests have logged out by now, so each table is cut off from its connection before it is
    // freed. The base class is torn down last.
    for (DRV_TABLE_T* d : made) {
      d->connection = nullptr;
      drvTableFree(d);
    }
    MssqlFakeTest::TearDown();
  }
  // CUSTOMERS: a record-number column RECNUM of the given type name, NAME
  // CHAR(20) NOT NULL DEFAULT '' with a case-ignored companion U_NAME, NOTE TEXT.
  DRV_TABLE_T* definition(DRV_CONNECTION_T* c, const char* recnumType = nullptr) {
    DRV_TABLE_T* d = nullptr;
    drvMemAllocZero(&d, sizeof *d);
    drvTableInit(d);
    // Listed before the table is filled, so TearDown frees it even when an assertion ends the test
    // early.
    made.push_back(d);
    d->connection = c;
    d->isTable = 1;
    drvTextCopy(&d->tableName, "CUSTOMERS");
    drvTextCopy(&d->schemaName, "dbo");
    struct {
      const char* name;
      int32_t type, length, nullable;
      const char* def;
    } fields[] = {{"NAME", DRV_TYPE_ASCII, 20, 0, "''"}, {"NOTE", DRV_TYPE_TEXT, 200, 1, nullptr}};
    for (const auto& f : fields) {
      DRV_COLUMN_T* col = drvColumnAppend(d);
      // Field numbers count from 1: NAME is 1 and NOTE 2. The companion below and the index
      // segments of the tests refer to NAME by that 1.
      col->field = d->columnCount;
      drvTextCopy(&col->columnName, f.name);
      col->fieldType = f.type;
      col->length = f.length;
      col->nullable = static_cast<int16_t>(f.nullable);
      drvTextCopy(&col->defaultValue, f.def);
      col->bufferSize = f.length + 1;
    }
    drvRecordOffsetsSet(d);
    hiddenAdd(d, 1, 0, "RECNUM");
    // This reference holds only until the next hiddenAdd(), whose realloc may move the array.
    // U_NAME is therefore added after the last use of h.
    DRV_HIDDEN_COLUMN_T& h = d->hidden[d->hiddenCount - 1];
    drvMemAllocZero(&h.column, sizeof(DRV_COLUMN_T));
    h.column->fieldType = DRV_TYPE_NUMERIC;
    h.column->length = 10;
    h.column->sqlType = SQL_INTEGER;
    h.column->columnSize = 10;
    // Without a given name typeName stays null from the zeroed allocation, and the expected texts
    // show the column as "int", the scripted type for SQL_INTEGER.
    if (recnumType) drvTextCopy(&h.column->typeName, recnumType);
    drvTextCopy(&h.column->columnName, "RECNUM");
    // A position counted from 1, here 1, so readers index hidden[recnumColumn - 1].
    d->recnumColumn = d->hiddenCount;
    d->recnumTable = 1;
    hiddenAdd(d, 0, 1, "U_NAME");
    // The link runs both ways: the hidden entry names field 1, and NAME holds the companion's
    // position 2, again counted from 1.
    d->columns[0].hiddenCompanion = d->hiddenCount;
    return d;
  }
  static void hiddenAdd(DRV_TABLE_T* d, int32_t kind, int32_t field, const char* name) {
    // realloc leaves the added entry uninitialised. The assignment of the whole struct gives it a
    // null name pointer before drvTextCopy is handed that pointer.
    d->hidden = static_cast<DRV_HIDDEN_COLUMN_T*>(std::realloc(d->hidden, (d->hiddenCount + 1) * sizeof *d->hidden));
    DRV_HIDDEN_COLUMN_T* h = &d->hidden[d->hiddenCount++];
    *h = DRV_HIDDEN_COLUMN_T{kind, field, nullptr, 0, nullptr};
    drvTextCopy(&h->columnName, name);
  }
  static std::string columnsOf(DRV_TABLE_T* d, int32_t temporary) {
    DRV_TEXT_T text{};
    EXPECT_TRUE(drvMssqlColumnsBuild(d, &text, temporary));
    // Copied out before the driver's text buffer is freed.
    std::string out = drvTextOf(&text);
    drvTextFree(&text);
    return out;
  }
};

TEST_F(MssqlFakeDdlTest, ColumnDefinitionsByVersionAndIdentity) {
  // With identity, a plain int gets the clause, while "int identity" already says it and gets
  // none. Without identity the column is a plain int NOT NULL. Version 7 repeats NAME's type and
  // default for U_NAME where version 8 computes it. U_NAME follows NAME in the text although it
  // sits behind RECNUM in the hidden array.
  const struct {
    const char* version;
    int32_t method;
    const char* recnumType;
    const char* columns;
  } cases[] = {
      {"08.00.2039", DRV_RID_IDENTITY_COLUMN, nullptr,
       "(\"RECNUM\" int IDENTITY (1,1), \"NAME\" char(20) DEFAULT '' NOT NULL, \"U_NAME\" AS (UPPER(\"NAME\")), "
       "\"NOTE\" text)"},
      {"08.00.2039", DRV_RID_IDENTITY_COLUMN, "int identity",
       "(\"RECNUM\" int identity, \"NAME\" char(20) DEFAULT '' NOT NULL, \"U_NAME\" AS (UPPER(\"NAME\")), "
       "\"NOTE\" text)"},
      {"07.00.0623", DRV_RID_IDENTITY_COLUMN, nullptr,
       "(\"RECNUM\" int IDENTITY (1,1), \"NAME\" char(20) DEFAULT '' NOT NULL, \"U_NAME\" char(20) DEFAULT '' NOT NULL, "
       "\"NOTE\" text)"},
      {"08.00.2039", DRV_RID_NONE, nullptr,
       "(\"RECNUM\" int NOT NULL, \"NAME\" char(20) DEFAULT '' NOT NULL, \"U_NAME\" AS (UPPER(\"NAME\")), "
       "\"NOTE\" text)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.version) + " " + (k.recnumType ? k.recnumType : "-"));
    fake->reset();
    // Each case logs in for itself, because the server version is read from the connection.
    DRV_CONNECTION_T* c = scripted(k.version);
    ASSERT_NE(c, nullptr) << pendingText();
    DRV_TABLE_T* d = definition(c, k.recnumType);
    d->identityMethod = k.method;
    EXPECT_EQ(columnsOf(d, 0), k.columns);
    // A temporary table has no companions.
    EXPECT_EQ(columnsOf(d, 1).find("U_NAME"), std::string::npos);
    DRV_OP(Logout)(SERVER);
  }
}

TEST_F(MssqlFakeDdlTest, IdentityClauseLooksAtTheColumnsTypeOnly) {
  // Names that hold the word are no identity type.
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  // The type stays a plain int, so both names must still get the clause. A search through the
  // whole column text would find the word in "IDENTITY_NO" or "identity" and wrongly leave it out.
  DRV_TABLE_T* d = definition(c);
  d->identityMethod = DRV_RID_IDENTITY_COLUMN;
  DRV_COLUMN_T* rn = d->hidden[d->recnumColumn - 1].column;
  drvMemFree(&rn->columnName);
  drvTextCopy(&rn->columnName, "IDENTITY_NO");
  std::string text = columnsOf(d, 0);
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the given columns.
  EXPECT_EQ(text.rfind("(\"IDENTITY_NO\" int IDENTITY (1,1), \"NAME\"", 0), 0u) << text;
  drvMemFree(&rn->columnName);
  drvTextCopy(&rn->columnName, "identity");
  text = columnsOf(d, 0);
  EXPECT_EQ(text.rfind("(\"identity\" int IDENTITY (1,1), \"NAME\"", 0), 0u) << text;
}

TEST_F(MssqlFakeDdlTest, CreateTableUsesTheSqlServerColumns) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  DRV_TABLE_T* d = definition(c);
  d->identityMethod = DRV_RID_IDENTITY_COLUMN;
  // Drops what the login logged, so that the search below sees the create only.
  forget();
  // The definition is called CUSTOMERS; the name passed here replaces it in the statement, while
  // the schema dbo still comes from the definition.
  drvTableCreate(d, "NEWCUST", 0);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(sentBeginning("CREATE TABLE"),
            "CREATE TABLE \"dbo\".\"NEWCUST\" (\"RECNUM\" int IDENTITY (1,1), \"NAME\" char(20) DEFAULT '' NOT NULL, "
            "\"U_NAME\" AS (UPPER(\"NAME\")), \"NOTE\" text)");
}

TEST_F(MssqlFakeDdlTest, OldServersGetNoSegmentOrder) {
  // script() reports ASC and DESC as index keywords for both versions, so it is the version that
  // decides here. On version 7 a descending segment is written without its order, and the index
  // loses its fromCatalog mark because the server's index would not match the definition.
  const struct {
    const char* version;
    bool descending;
    const char* columns;
    int32_t kept;
  } cases[] = {
      {"07.00.0623", false, "(\"NAME\")", 1},
      {"07.00.0623", true, "(\"NAME\")", 0},  // left out of the back end
      {"08.00.2039", false, "(\"NAME\" ASC)", 1},
      {"08.00.2039", true, "(\"NAME\" DESC)", 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.version) + (k.descending ? " desc" : " asc"));
    fake->reset();
    DRV_CONNECTION_T* c = scripted(k.version);
    ASSERT_NE(c, nullptr) << pendingText();
    DRV_TABLE_T* d = definition(c);
    DRV_INDEX_T* x = drvIndexAppend(d);
    x->number = 1;
    // Set to 1 beforehand, so that the case can tell whether the build clears it.
    x->fromCatalog = 1;
    x->segments = static_cast<DRV_SEGMENT_T*>(std::calloc(1, sizeof(DRV_SEGMENT_T)));
    x->segmentCount = 1;
    x->segments[0].field = 1;
    x->segments[0].descending = k.descending ? 1 : 0;
    DRV_TEXT_T text{};
    // The build succeeds in all four cases; losing the order is no error.
    ASSERT_TRUE(drvIndexColumnsBuild(d, x, &text));
    EXPECT_EQ(std::string(drvTextOf(&text)), k.columns);
    EXPECT_EQ(x->fromCatalog, k.kept);
    drvTextFree(&text);
    DRV_OP(Logout)(SERVER);
  }
}

TEST_F(MssqlFakeDdlTest, ComputedCompanionsAreLeftOutOfWrites) {
  const struct {
    const char* version;
    bool written;
  } cases[] = {{"08.00.2039", false}, {"07.00.0623", true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    fake->reset();
    ASSERT_NE(scripted(k.version), nullptr) << pendingText();
    catalog();
    // Both ways of asking for the new record number answer 8, whichever of them the version uses
    // after the insert.
    fake->setPatternRows("SELECT @@IDENTITY", "8");
    fake->setPatternRows("SELECT IDENT_CURRENT", "8");
    // CODE is NAME's upper-case companion.
    writeInt("cust.int", "CUSTOMERS", SERVER, "SCHEMA_NAME dbo\r\nFIELD_NUMBER 2\r\nNEXT_COLUMN_HIDDEN UPPERCASED\r\n");
    // Makes the open read the catalog and not a cache written for the case before, which had
    // another version.
    drvGlobals()->useCache = 0;
    DRV_TABLE_T* t = open("cust");
    ASSERT_NE(t, nullptr) << pendingText();
    bool companion = false;
    // CODE has to be among the hidden columns first. If it were missing altogether, its absence
    // from the INSERT would prove nothing.
    for (int32_t i = 0; i < t->hiddenCount; ++i) companion = companion || std::strcmp(t->hidden[i].columnName, "CODE") == 0;
    std::string names;
    for (int32_t i = 0; i < t->hiddenCount; ++i) names += std::string(t->hidden[i].columnName) + ",";
    for (int32_t i = 0; i < t->columnCount; ++i) names += std::string("|") + t->columns[i].columnName;
    ASSERT_TRUE(companion) << names;
    // With the buffer cleared the save inserts. Further down the record is found first, so the
    // second save updates.
    DRV_OP(FileClear)(5);
    put(5, 2, "ann");
    forget();
    DRV_OP(RecordSave)(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    // Looking moves the mark past everything logged, so the statement is kept in a variable for
    // both checks.
    std::string insert = sentBeginning("INSERT");
    ASSERT_FALSE(insert.empty());
    EXPECT_EQ(insert.find("CODE") != std::string::npos, k.written) << insert;
    // The row the find fetches, in the order RECNUM, NAME, CODE.
    fake->setRows("8|ann|ANN");
    put(5, 0, "8");
    DRV_OP(RecordFind)(5, 0, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    // A value other than the fetched "ann", so that the save has a change to write.
    put(5, 2, "bob");
    forget();
    DRV_OP(RecordSave)(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    std::string update = sentBeginning("UPDATE");
    ASSERT_FALSE(update.empty());
    EXPECT_EQ(update.find("CODE") != std::string::npos, k.written) << update;
    DRV_OP(FileClose)(5, 0);
    DRV_OP(Logout)(SERVER);
    clearErrors();
  }
}

TEST_F(MssqlFakeDdlTest, IdentityRowCopyRunsBetweenIdentityInserts) {
  const struct {
    int32_t method;
    int32_t intoTemporary;
    bool wrapped;
    bool refused;  // the server refuses the row: the copy fails
  } cases[] = {{DRV_RID_IDENTITY_COLUMN, 0, true, false},
               {DRV_RID_NONE, 0, false, false},
               // Switched off all the same: the session could set it for no other table.
               {DRV_RID_IDENTITY_COLUMN, 0, true, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.method) + (k.refused ? " refused" : ""));
    fake->reset();
    DRV_CONNECTION_T* c = scripted();
    ASSERT_NE(c, nullptr) << pendingText();
    catalog();
    ASSERT_NE(open(TABLE), nullptr) << pendingText();
    // One source row, hence one INSERT to look for.
    fake->setRows("7|ann|A1");
    DRV_TABLE_T* d = definition(c);
    d->identityMethod = k.method;
    if (k.refused) fake->refuse("text:INSERT INTO", "23000", "[fake]refused");
    forget();
    drvRowsCopy(5, d, "NEWCUST", nullptr, k.intoTemporary);
    if (k.refused) {
      // The row's refusal is what the copy reports.
      EXPECT_EQ(pending(), DRVE_ODBC);
      EXPECT_NE(pendingText().find("[fake]refused"), std::string::npos) << pendingText();
    } else {
      ASSERT_EQ(pending(), 0) << pendingText();
    }
    // Taken once, since a second call would return nothing. The three positions below are compared
    // within this one list.
    std::vector<std::string> s = sent();
    auto at = [&](const std::string& prefix) {
      // Gives the first position that begins with the prefix, or -1 when none does.
      for (size_t i = 0; i < s.size(); ++i)
        if (s[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
      return -1;
    };
    int on = at("SET IDENTITY_INSERT \"dbo\".\"NEWCUST\" ON");
    int off = at("SET IDENTITY_INSERT \"dbo\".\"NEWCUST\" OFF");
    int insert = at("INSERT INTO");
    ASSERT_GE(insert, 0);
    if (k.wrapped) {
      // Needed beside the next check: a missing ON gives -1, which would pass as less than the
      // insert's position.
      EXPECT_GE(on, 0);
      EXPECT_LT(on, insert);
      EXPECT_GT(off, insert);
      // Run directly: a SET in a prepared execution could end with it.
      std::string log = fake->log();
      // sent() strips the words "prepare" and "direct", so only the raw log tells how the SET was
      // run.
      EXPECT_NE(log.find("direct SET IDENTITY_INSERT \"dbo\".\"NEWCUST\" ON\n"), std::string::npos) << log;
      EXPECT_NE(log.find("direct SET IDENTITY_INSERT \"dbo\".\"NEWCUST\" OFF\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(on, -1);
      EXPECT_EQ(off, -1);
    }
    DRV_OP(FileClose)(5, 0);
    DRV_OP(Logout)(SERVER);
    clearErrors();
  }
}

TEST_F(MssqlFakeDdlTest, RestructureTurnsADispenserTableIntoAnIdentityTable) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  DRV_TABLE_T* d = definition(c);
  // Only a dispenser table whose recnumTable is set changes its method; the last row has the same
  // method without the mark and keeps it. Each case sets both fields anew, so one definition
  // serves all.
  const struct {
    int32_t recnumTable, method, result;
  } cases[] = {{1, DRV_RID_DISPENSER_TABLE, DRV_RID_IDENTITY_COLUMN},
               {1, DRV_RID_IDENTITY_COLUMN, DRV_RID_IDENTITY_COLUMN},
               {1, DRV_RID_EXTERNAL, DRV_RID_EXTERNAL},
               {0, DRV_RID_DISPENSER_TABLE, DRV_RID_DISPENSER_TABLE}};
  for (const auto& k : cases) {
    d->recnumTable = k.recnumTable;
    d->identityMethod = k.method;
    EXPECT_EQ(drvMssqlRestructureMethod(c, d), k.result) << k.method;
  }
}
TEST_F(MssqlFakeDdlTest, RestructureStopsWhenArithAbortStaysOff) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  // The database answers 0, which the check takes as ARITHABORT being off.
  fake->setPatternRows("SELECT DATABASEPROPERTYEX", "0");
  DRV_TABLE_T* d = definition(c);
  DRV_INDEX_T* x = drvIndexAppend(d);
  x->number = 1;
  x->segments = static_cast<DRV_SEGMENT_T*>(std::calloc(1, sizeof(DRV_SEGMENT_T)));
  x->segmentCount = 1;
  x->segments[0].field = 1;
  platMessageSetEcho(false);
  // Without a case-ignored segment nothing is asked.
  drvMssqlRestructureCheck(c, d);
  EXPECT_EQ(pending(), 0);
  EXPECT_TRUE(platMessageLog().empty());
  x->segments[0].caseIgnored = 1;
  // Queued before the call, because the check asks its question while it runs.
  platMessageQueueAnswer(IDNO);
  drvMssqlRestructureCheck(c, d);
  EXPECT_EQ(pending(), DRVE_ARITHABORT_OFF);
  EXPECT_EQ(pendingText(), "Database=sales");
  // The log was empty before, so both messages come from this one call.
  EXPECT_EQ(platMessageLog().size(), 2u);
  clearErrors();
  // A dropped index does not count.
  x->dropped = 1;
  drvMssqlRestructureCheck(c, d);
  EXPECT_EQ(pending(), 0);
  platMessageLogClear();
  platMessageSetEcho(true);
}

// Through the restructure's end: a segment made case-ignored on a version 8
// database whose ARITHABORT stays off stops it before any statement changes
// the table.
TEST_F(MssqlFakeDdlTest, StructureEndAsksBeforeChangingTheTable) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  // Two indexes: a unique one on RECNUM and BYNAME on NAME, which is not unique.
  catalog(statistic("CUSTOMERSX", 0, 1, "RECNUM", "A") + statistic("BYNAME", 1, 1, "NAME", "A"));
  fake->setPatternRows("SELECT DATABASEPROPERTYEX", "0");
  DRV_TABLE_T* t = open(TABLE);
  ASSERT_NE(t, nullptr) << pendingText();
  int32_t handle = 5;
  DRV_OP(StructureStart)(&handle, nullptr);
  DRV_OP(AttributeSetNumeric)(5, 2, 1, MX_INDEX_SEGMENT_CASE, 1, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  platMessageSetEcho(false);
  // The log is emptied here, so the two messages counted below belong to the structure end.
  platMessageLogClear();
  platMessageQueueAnswer(IDNO);
  // Statements of the open and the structure start are dropped, which leaves the list below to the
  // structure end alone.
  forget();
  DRV_OP(StructureEnd)(5, 0, nullptr, nullptr);
  EXPECT_EQ(pending(), DRVE_ARITHABORT_OFF);
  EXPECT_EQ(pendingText(), "Database=sales");
  const std::vector<std::string> only = {"SELECT DATABASEPROPERTYEX ('sales', 'IsArithmeticAbortEnabled')"};
  // The whole list is compared, so any statement besides the question about the setting fails the
  // test, whether it changes the table or not.
  EXPECT_EQ(sent(), only);
  EXPECT_EQ(platMessageLog().size(), 2u);
  clearErrors();
  platMessageLogClear();
  platMessageSetEcho(true);
}
}  // namespace
