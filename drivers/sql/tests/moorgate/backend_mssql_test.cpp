// Moorgate's table open and saves on the scripted SQL Server data source:
// the index reader with sp_helpindex's descending columns and invalid
// indexes, the record identity of an open, the record number read after an
// insert, the ARITHABORT check, searched updates and TRUNCATE TABLE.
#include <algorithm>
#include <cstring>

#include "drvattr.h"
#include "drvfind.h"
#include "moorgate_fixture.h"
#include "platform/msgsink/msgsink.h"

namespace {
// Keeps message boxes off the output and starts each test with an empty message log, so that tests
// can check exactly which boxes were shown.
class MssqlFakeOpenTest : public MssqlFakeTest {
 protected:
  void SetUp() override {
    MssqlFakeTest::SetUp();
    platMessageSetEcho(false);
    platMessageLogClear();
  }
  // Undoes the set-up in reverse order, because echo and log are process-wide and would carry over
  // into other tests.
  void TearDown() override {
    platMessageLogClear();
    platMessageSetEcho(true);
    MssqlFakeTest::TearDown();
  }
  // An intermediate file whose index 2 has a case-ignored segment on NAME.
  void upperIndexInt() {
    writeInt("cust.int", "CUSTOMERS", SERVER,
             "SCHEMA_NAME dbo\r\nINDEX_NUMBER 2\r\nINDEX_NUMBER_SEGMENTS 1\r\nINDEX_SEGMENT_FIELD 2\r\n"
             "INDEX_SEGMENT_CASE IGNORED\r\nINDEX_UNIQUE NO\r\n");
  }
};

// The statistics rows report every column as ascending, so a descending mark can only come from
// sp_helpindex, where "(-)" follows the column name. Only CODE in BYNAME has it. NAME(-) belongs
// to OTHER, and matching by column alone would wrongly turn BYNAME's first segment.
TEST_F(MssqlFakeOpenTest, HelpIndexMarksDescendingSegments) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog(statistic("CUSTOMERSX", 0, 1, "RECNUM", "A") + statistic("BYNAME", 1, 1, "NAME", "A") +
          statistic("BYNAME", 1, 2, "CODE", "A") + statistic("BYCODE", 1, 1, "CODE", "A"));
  // The key list of another index does not count.
  fake->setPatternRows("{call sp_helpindex", "BYNAME|nonclustered|NAME, CODE(-)\nBYCODE|nonclustered|CODE\n"
                                             "OTHER|nonclustered|NAME(-)");
  // Clears what the login sent, so that s[0] is the first statement of the open itself.
  forget();
  DRV_TABLE_T* t = open(TABLE);
  ASSERT_NE(t, nullptr) << pendingText();
  std::vector<std::string> s = sent();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0], "{call sp_helpindex (?)}");
  // The table name travels as a bound parameter of type -9, SQL_WVARCHAR, and is not written into
  // the call text.
  EXPECT_EQ(s[1], "param 1 -9 776 dbo.CUSTOMERS");
  ASSERT_EQ(t->indexCount, 3);
  // Fields are column positions counted from 1: RECNUM is 1, NAME 2, CODE 3. A zero in field2
  // means there is no second segment to compare.
  const struct {
    const char* name;
    int32_t notUnique, segments, field1, descending1, field2, descending2;
  } expected[] = {{"CUSTOMERSX", 0, 1, 1, 0, 0, 0}, {"BYNAME", 1, 2, 2, 0, 3, 1}, {"BYCODE", 1, 1, 3, 0, 0, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    const DRV_INDEX_T& x = t->indexes[i];
    const auto& k = expected[i];
    SCOPED_TRACE(k.name);
    EXPECT_STREQ(x.name, k.name);
    EXPECT_EQ(x.notUnique, k.notUnique);
    ASSERT_EQ(x.segmentCount, k.segments);
    EXPECT_EQ(x.segments[0].field, k.field1);
    EXPECT_EQ(x.segments[0].descending, k.descending1);
    if (k.segments > 1) {
      EXPECT_EQ(x.segments[1].field, k.field2);
      EXPECT_EQ(x.segments[1].descending, k.descending2);
    }
  }
}

// The procedure is an extra source, so its failure must not fail the open or leave an error that
// stops it. The order then stays as SQLStatistics gave it, here "D" for descending.
TEST_F(MssqlFakeOpenTest, FailingHelpIndexOnlyEndsItsList) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog(statistic("BYNAME", 1, 1, "NAME", "D"));
  fake->refuse("text:{call sp_helpindex", "42000", "[fake]no such procedure");
  DRV_TABLE_T* t = open(TABLE);
  ASSERT_NE(t, nullptr) << pendingText();
  ASSERT_EQ(t->indexCount, 1);
  EXPECT_EQ(t->indexes[0].segments[0].descending, 1);  // SQLStatistics' own order
}

// A missing column is noticed while the rows are read, but the index is dropped only when the next
// index begins. GONE in first place is therefore removed and BYCODE takes its slot, leaving a
// count of 1. In last place no further index follows, so it stays as entry 1, marked invalid.
TEST_F(MssqlFakeOpenTest, IndexOnAMissingColumnIsRemovedOrKeptInvalidWhenLast) {
  const struct {
    const char* trace;
    std::string rows;
    int32_t count;
    bool lastInvalid;
  } cases[] = {
      {"removed when the next starts",
       statistic("GONE", 1, 1, "NAME", "A") + statistic("GONE", 1, 2, "OLDCOL", "A") + statistic("BYCODE", 1, 1, "CODE", "A"),
       1, false},
      {"kept when last", statistic("BYCODE", 1, 1, "CODE", "A") + statistic("GONE", 1, 1, "OLDCOL", "A"), 2, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.trace);
    fake->reset();
    ASSERT_NE(scripted(), nullptr) << pendingText();
    catalog(k.rows);
    DRV_TABLE_T* t = open(TABLE);
    ASSERT_NE(t, nullptr) << pendingText();
    ASSERT_EQ(t->indexCount, k.count);
    EXPECT_STREQ(t->indexes[0].name, "BYCODE");
    EXPECT_EQ(t->indexes[0].invalid, 0);
    if (k.lastInvalid) {
      const DRV_INDEX_T& x = t->indexes[1];
      EXPECT_STREQ(x.name, "GONE");
      EXPECT_EQ(x.invalid, 1);
      // Never used: lookups pass over it and it is no server index.
      EXPECT_EQ(x.dropped, 1);
      EXPECT_EQ(x.fromCatalog, 0);
      // The index keeps a number, yet a lookup by that number must return null so that no find is
      // ever built on it.
      EXPECT_EQ(drvIndexFind(t, x.number, 0), nullptr);
    }
    // File number 5 and the server name are used again in the next case, so both are released
    // before the scripted driver is reset.
    DRV_OP(FileClose)(5, 0);
    DRV_OP(Logout)(SERVER);
    clearErrors();
  }
}

// Leaving the keyword out gives the same result as YES; only an explicit NO turns the identity
// column off. The runtime sees the outcome as attribute value 1 or 0.
TEST_F(MssqlFakeOpenTest, RecordIdentityOfAnOpen) {
  const struct {
    const char* body;
    int32_t method;
  } cases[] = {
      {"", DRV_RID_IDENTITY_COLUMN},  // a record-number table with an index
      {"PRIMARY_INDEX_TRIGGER YES\r\n", DRV_RID_IDENTITY_COLUMN},
      {"PRIMARY_INDEX_TRIGGER NO\r\n", DRV_RID_NONE},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    fake->reset();
    ASSERT_NE(scripted(), nullptr) << pendingText();
    catalog();
    writeInt("cust.int", "CUSTOMERS", SERVER, std::string("SCHEMA_NAME dbo\r\n") + k.body);
    // The same file name is written with other contents for each case, so the cache is turned off
    // before the open.
    drvGlobals()->useCache = 0;
    DRV_TABLE_T* t = open("cust");
    ASSERT_NE(t, nullptr) << pendingText();
    EXPECT_EQ(t->identityMethod, k.method);
    EXPECT_EQ(DRV_OP(AttributeGetNumeric)(5, 0, 0, MX_FILE_EXTERNAL_RECORD_IDENTITY, 0),
              k.method == DRV_RID_IDENTITY_COLUMN ? 1 : 0);
    DRV_OP(FileClose)(5, 0);
    DRV_OP(Logout)(SERVER);
    clearErrors();
  }
}

// Versions below 8 use @@IDENTITY, later ones IDENT_CURRENT with the quoted table name. The first
// two characters are read as a number: "9." gives 9 and "10" gives 10, so both count as later than
// 8, while "7." gives 7.
TEST_F(MssqlFakeOpenTest, RecordNumberAfterAnInsertByVersion) {
  const struct {
    const char* version;
    const char* text;
  } cases[] = {
      {"07.00.0623", "SELECT @@IDENTITY"},
      {"08.00.2039", "SELECT IDENT_CURRENT ('\"dbo\".\"CUSTOMERS\"')"},
      // A major version of one digit is still read from the first two characters.
      {"9.00.1399", "SELECT IDENT_CURRENT ('\"dbo\".\"CUSTOMERS\"')"},
      {"7.00.623", "SELECT @@IDENTITY"},
      {"10.50.1600", "SELECT IDENT_CURRENT ('\"dbo\".\"CUSTOMERS\"')"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    fake->reset();
    ASSERT_NE(scripted(k.version), nullptr) << pendingText();
    catalog();
    // Three different answers, so the value that comes back tells which query produced it.
    fake->setPatternRows("SELECT @@IDENTITY", "41");
    fake->setPatternRows("SELECT IDENT_CURRENT", "42");
    fake->setPatternRows("SELECT MAX(", "43");
    DRV_TABLE_T* t = open(TABLE);
    ASSERT_NE(t, nullptr) << pendingText();
    ASSERT_EQ(t->identityMethod, DRV_RID_IDENTITY_COLUMN);
    forget();
    drvMssqlRecnumFetch(t, nullptr, 0, nullptr);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(sentBeginning("SELECT"), k.text);
    // With a buffer the highest number in use is asked for.
    drvStatementFree(t->connection->pool, t->statementEntry[DRV_STMT_IDENTITY]);
    char buffer[16] = "";
    SQLLEN indicator = 0;
    drvMssqlRecnumFetch(t, buffer, sizeof buffer, &indicator);
    EXPECT_EQ(sentBeginning("SELECT"), "SELECT MAX(\"RECNUM\") FROM \"dbo\".\"CUSTOMERS\"");
    // 43 is the answer scripted for MAX, so the value was really fetched into the caller's buffer.
    EXPECT_STREQ(buffer, "43");
    DRV_OP(FileClose)(5, 0);
    DRV_OP(Logout)(SERVER);
    clearErrors();
  }
}

// The name stands in double quotes inside a single-quoted literal. The apostrophe would end that
// literal, so it is doubled.
TEST_F(MssqlFakeOpenTest, IdentCurrentDoublesQuotesOfTheName) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  DRV_TABLE_T* t = open(TABLE);
  ASSERT_NE(t, nullptr) << pendingText();
  // The name is swapped only after the open, because the scripted catalog knows just CUSTOMERS.
  // The old text is freed first since the table owns it.
  drvMemFree(&t->tableName);
  drvTextCopy(&t->tableName, "O'Brien");
  forget();
  drvMssqlRecnumFetch(t, nullptr, 0, nullptr);
  EXPECT_EQ(sentBeginning("SELECT"), "SELECT IDENT_CURRENT ('\"dbo\".\"O''Brien\"')");
}

// Version 7 gets the answer 1 without a query, and opening a table with a case-ignored segment
// raises no question either. sentBeginning returns an empty string when no statement starts with
// the text.
TEST_F(MssqlFakeOpenTest, ArithAbortNotNeededBeforeVersionEight) {
  DRV_CONNECTION_T* c = scripted("07.00.0623");
  ASSERT_NE(c, nullptr) << pendingText();
  catalog();
  upperIndexInt();
  forget();
  EXPECT_EQ(drvArithAbortEnsure(c), 1);
  ASSERT_NE(open("cust"), nullptr) << pendingText();
  EXPECT_EQ(sentBeginning("SELECT DATABASEPROPERTYEX"), "");
  EXPECT_TRUE(platMessageLog().empty());
}

// Walks through each answer to the question. No, also as the default, shows the statement to issue
// and fails the open. Yes sends the ALTER DATABASE and reads the option again; only if it is now
// on does the table open.
TEST_F(MssqlFakeOpenTest, ArithAbortOffAnswers) {
  const std::string question =
      "The database option ARITHABORT is set off for database \"sales\".\n"
      "It must be set on in order for uppercase segments to function.\n"
      "Do you want the Morvex Linkward for SQL Server attempt to set it now?";
  const std::string statement = "ALTER DATABASE \"sales\" SET ARITHABORT ON";
  const std::string mustSet = "You must set ARITHABORT on. Make sure you issue the statement:\n" + statement;
  const struct {
    const char* trace;
    int answer;          // 0: none queued (the default No)
    bool turnsOn;        // the ALTER DATABASE takes effect
    bool opens;
    std::vector<std::string> boxes;
  } cases[] = {
      {"No", IDNO, false, false, {question, mustSet}},
      {"default", 0, false, false, {question, mustSet}},
      {"Yes, still off", IDYES, false, false, {question, "Attempt to set ARITHABORT on failed. " + mustSet}},
      {"Yes, set", IDYES, true, true, {question}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.trace);
    fake->reset();
    platMessageLogClear();
    ASSERT_NE(scripted(), nullptr) << pendingText();
    catalog();
    upperIndexInt();
    drvGlobals()->useCache = 0;
    fake->setPatternRows("SELECT DATABASEPROPERTYEX", "0");
    fake->setPatternRows("ALTER DATABASE", "");
    // Once the ALTER DATABASE has been sent, the option query answers 1 instead of 0. Without this
    // line, as in "Yes, still off", the second reading still finds 0 and the failure text is
    // shown.
    if (k.turnsOn) fake->setPatternRowsAfter("ALTER DATABASE", "SELECT DATABASEPROPERTYEX", "1");
    if (k.answer) platMessageQueueAnswer(k.answer);
    forget();
    DRV_TABLE_T* t = open("cust");
    // Taken right after the open, before the close and logout below can add to the log.
    std::vector<std::string> s = sent();
    EXPECT_NE(std::find(s.begin(), s.end(), "SELECT DATABASEPROPERTYEX ('sales', 'IsArithmeticAbortEnabled')"), s.end());
    // The database may only be altered with the user's consent, so the statement must be present
    // for Yes and absent for every other answer.
    EXPECT_EQ(std::find(s.begin(), s.end(), statement) != s.end(), k.answer == IDYES);
    std::vector<std::string> boxes;
    for (const MSG_SINK_ENTRY_T& e : platMessageLog()) {
      EXPECT_EQ(e.caption, "MOORGATE");
      boxes.push_back(e.text);
    }
    EXPECT_EQ(boxes, k.boxes);
    ASSERT_FALSE(platMessageLog().empty());
    // MB_DEFBUTTON2 puts the default on No, so simply confirming the box changes nothing on the
    // server.
    EXPECT_EQ(platMessageLog()[0].style, MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL | MB_DEFBUTTON2);
    // The statement to issue comes in a stop box.
    for (size_t i = 1; i < platMessageLog().size(); ++i)
      EXPECT_EQ(platMessageLog()[i].style, MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
    if (k.opens) {
      EXPECT_NE(t, nullptr) << pendingText();
      EXPECT_EQ(pending(), 0);
      DRV_OP(FileClose)(5, 0);
    } else {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(pending(), DRVE_ARITHABORT_OFF);
      EXPECT_EQ(pendingText(), "Database=sales");
      // The table was freed and unregistered.
      EXPECT_EQ(tableOf(5), nullptr);
    }
    DRV_OP(Logout)(SERVER);
    clearErrors();
  }
}

// The option is already on, so the open asks the server but not the user.
TEST_F(MssqlFakeOpenTest, ArithAbortOnOpensWithoutAsking) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  upperIndexInt();
  fake->setPatternRows("SELECT DATABASEPROPERTYEX", "1");
  ASSERT_NE(open("cust"), nullptr) << pendingText();
  EXPECT_TRUE(platMessageLog().empty());
}

// The cursor attributes would allow an update at the cursor position, yet a save must go out as an
// UPDATE with a WHERE clause. Emptying the file must use TRUNCATE TABLE.
TEST_F(MssqlFakeOpenTest, SavesUpdateBySearchAndEmptyingTruncates) {
  // A data source that offers positioned and row-set updates.
  script();
  // The attributes are set between script() and login(), because the login reads them when it
  // chooses the cursor.
  fake->setInfoNumber(SQL_KEYSET_CURSOR_ATTRIBUTES1,
                      SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POS_UPDATE | SQL_CA1_POSITIONED_DELETE | SQL_CA1_POS_DELETE, 4);
  fake->setInfoNumber(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
                      SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POS_UPDATE | SQL_CA1_POSITIONED_DELETE | SQL_CA1_POS_DELETE, 4);
  ASSERT_NE(login(SERVER), nullptr) << pendingText();
  catalog();
  fake->setRows("7|ann|A1");
  fake->setPatternRows("SELECT IDENT_CURRENT", "7");
  DRV_TABLE_T* t = open(TABLE);
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_OP(TransactionStart)();
  put(5, 0, "7");
  DRV_OP(RecordFind)(5, 0, 2);
  ASSERT_EQ(pending(), 0) << pendingText();
  put(5, 2, "bob");
  // Drops the statements of the find, so that the UPDATE found below belongs to the save.
  forget();
  DRV_OP(RecordSave)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  DRV_OP(TransactionCommit)();
  std::string update = sentBeginning("UPDATE");
  // rfind with position 0 matches only at the start, so the result 0 means the text begins with
  // this prefix.
  EXPECT_EQ(update.rfind("UPDATE \"dbo\".\"CUSTOMERS\" SET ", 0), 0u) << update;
  EXPECT_NE(update.find(" WHERE "), std::string::npos) << update;
  EXPECT_EQ(update.find("CURRENT OF"), std::string::npos) << update;
  // Operation 2 of SQLSetPos is SQL_UPDATE; its absence shows that no row-set update was made
  // either.
  EXPECT_EQ(std::string(fake->log()).find("setpos 2,"), std::string::npos);
  forget();
  DRV_OP(FileDeleteAllRecords)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(sentBeginning("TRUNCATE"), "TRUNCATE TABLE \"dbo\".\"CUSTOMERS\"");
}

// SQL Server's datetime type starts at 1 January 1753, so a lower fill value could not be stored.
// The comparison stops after 19 characters, at the seconds, and leaves out any fraction.
TEST_F(MssqlFakeOpenTest, LowestDateFillIsTheFirstSqlServerDay) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  fake->setCatalogRows("tables", "\x01|dbo|CUSTOMERS|TABLE|\x01\n");
  std::string columns = column("RECNUM", SQL_INTEGER, "int", 10, 0) + "\n" +
                        column("SEEN", SQL_TYPE_TIMESTAMP, "datetime", 23, 1) + "\n";
  fake->setCatalogRows("columns", columns.c_str());
  fake->setCatalogRows("statistics", statistic("CUSTOMERSX", 0, 1, "RECNUM", "A").c_str());
  DRV_TABLE_T* t = open(TABLE);
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_OP(FieldFill)(5, 2, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(std::string(t->columns[1].value).substr(0, 19), "1753-01-01 00:00:00");
}
// The name holds both kinds of quote, and each statement doubles only the kind that encloses it.
// As a literal the apostrophe is doubled and the double quote stays; as an identifier it is the
// other way round.
TEST_F(MssqlFakeOpenTest, DatabaseNamesKeepTheirQuotesInsideTheStatements) {
  script();
  fake->setInfoText(SQL_DATABASE_NAME, "o'neil\"s");
  DRV_CONNECTION_T* c = login(SERVER);
  ASSERT_NE(c, nullptr) << pendingText();
  fake->setPatternRows("SELECT DATABASEPROPERTYEX", "0");
  fake->setPatternRows("ALTER DATABASE", "");
  forget();
  EXPECT_EQ(drvArithAbortGet(c), 0);
  drvArithAbortSet(c);
  const std::vector<std::string> expected = {
      "SELECT DATABASEPROPERTYEX ('o''neil\"s', 'IsArithmeticAbortEnabled')",
      "ALTER DATABASE \"o'neil\"\"s\" SET ARITHABORT ON"};
  // Comparing the whole list also proves that reading and setting the option send one statement
  // each and nothing more.
  EXPECT_EQ(sent(), expected);
}
}  // namespace
