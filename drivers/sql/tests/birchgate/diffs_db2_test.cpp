// The smaller differences of the DB2 build, each where a program meets it:
// the lowest DATE fill, the data-source list direction, upper-cased
// procedure names, the diagnostic dump's table lines, the cache signature,
// and saves and deletes that never use positioned statements.
#include <cstdlib>
#include <filesystem>

#include "birchgate_fixture.h"
#include "drvesql.h"
#include "drvfunc.h"
#include "tests/support/testfiles.h"

namespace {
// An open name has the form schema#table@connection; VXFAKE is the scripted source, so this one
// reaches the catalog rows of the fixture without an intermediate file.
const char TABLE[] = "DB2INST1#CUSTOMERS@DSN=VXFAKE";

class Db2DiffTest : public Db2Test {
 protected:
  // CUSTOMERS on the scripted source with its numbering in place.
  DRV_TABLE_T* customers() {
    // A failed login ends here with null; the ASSERT_NE in the calling test then prints the
    // pending error text.
    if (!scripted()) return nullptr;
    catalog();
    dispenserListed();
    // The answer Y makes each trigger probe report a valid trigger, and 58 stands for the counter
    // row. With both, and the dispenser listed, the open creates nothing, so the tests built on
    // this see no numbering set-up.
    fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
    fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
    return open(TABLE);
  }
};

// FieldFill with 1 writes the lowest value and with 0 the highest. Only the first ten characters
// are compared, which leaves the time part of the TIMESTAMP out of the check.
TEST_F(Db2DiffTest, LowestDateFillIsYearZero) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  // The rows are set directly because catalog() can describe only the RECNUM and NAME layout, and
  // this table needs a timestamp column.
  fake->setCatalogRows("tables", "\x01|DB2INST1|DATED|TABLE|\x01");
  std::string columns = column("DATED", "ID", SQL_INTEGER, "INTEGER", 10, 0) + "\n" +
                        column("DATED", "WHEN", SQL_TYPE_TIMESTAMP, "TIMESTAMP", 26, 1);
  fake->setCatalogRows("columns", columns.c_str());
  fake->setCatalogRows("statistics", "\x01|DB2INST1|DATED|0|DB2INST1|DX|3|1|ID|A|\x01|\x01|\x01");
  DRV_TABLE_T* t = open("DB2INST1#DATED@DSN=VXFAKE");
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_OP(FieldFill)(5, 2, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  // Fields count from 1 and the columns array from 0, so field 2 is columns[1].
  EXPECT_EQ(std::string(t->columns[1].value).substr(0, 10), "0000-01-01");
  DRV_OP(FieldFill)(5, 2, 0);
  EXPECT_EQ(std::string(t->columns[1].value).substr(0, 10), "2500-01-01");
}

// The lowest fill must pass through the same read-only checks as other field changes, although
// this build writes a different date. Mode 1 drops the change silently, mode 3 drops it and posts
// an error, mode 2 lets it through.
TEST_F(Db2DiffTest, LowestDateFillKeepsTheReadOnlyRules) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  fake->setCatalogRows("tables", "\x01|DB2INST1|DATED|TABLE|\x01");
  std::string columns = column("DATED", "ID", SQL_INTEGER, "INTEGER", 10, 0) + "\n" +
                        column("DATED", "WHEN", SQL_TYPE_TIMESTAMP, "TIMESTAMP", 26, 1);
  fake->setCatalogRows("columns", columns.c_str());
  fake->setCatalogRows("statistics", "\x01|DB2INST1|DATED|0|DB2INST1|DX|3|1|ID|A|\x01|\x01|\x01");
  DRV_TABLE_T* t = open("DB2INST1#DATED@DSN=VXFAKE");
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_COLUMN_T& when = t->columns[1];
  struct {
    int32_t mode;
    uint16_t error;
    bool written;
  } cases[] = {{1, 0, false}, {3, DRVE_READ_ONLY_FIELD, false}, {2, 0, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mode);
    DRV_OP(FileClear)(5);
    // The highest date is put in first, while the mode is still 0, so that the year tells
    // afterwards whether the lowest fill was written: 2500 means it was refused, 0000 that it got
    // through.
    DRV_OP(FieldFill)(5, 2, 0);
    ASSERT_EQ(pending(), 0) << pendingText();
    when.readOnlyMode = k.mode;
    DRV_OP(FieldFill)(5, 2, 1);
    EXPECT_EQ(pending(), k.error) << pendingText();
    EXPECT_EQ(std::string(when.value).substr(0, 4), k.written ? "0000" : "2500");
    clearErrors();
    // Without this reset the next turn's preparing fill would run under the old mode; after mode 3
    // it would be refused and fail the ASSERT above.
    when.readOnlyMode = 0;
  }
  // A refused column keeps refusing only a change: the same value is no change.
  DRV_OP(FieldFill)(5, 2, 1);
  // The mode is set after the fill, so the column already holds year 0000 when the same fill is
  // repeated under mode 3.
  when.readOnlyMode = 3;
  DRV_OP(FieldFill)(5, 2, 1);
  EXPECT_EQ(pending(), 0) << pendingText();
}

// The system-only direction is the telling case: if it were honoured, the list would leave out the
// user sources.
TEST_F(Db2DiffTest, DataSourceListAlwaysStartsFromTheFirst) {
  for (int32_t direction : {SQL_FETCH_FIRST_SYSTEM, SQL_FETCH_FIRST_USER, SQL_FETCH_FIRST}) {
    SCOPED_TRACE(direction);
    call(DRVFN_DATA_SOURCE_DIRECTION, "", "", direction);
    call(DRVFN_DATA_SOURCE_NEXT, "", "", 64);
    // User data sources come first in the whole list.
    EXPECT_EQ(text1(), "VXSQLITE");
  }
}

TEST_F(Db2DiffTest, ProcedureNamesAreUpperCased) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  // One input parameter is listed for the procedure, which is why the expected call text holds a
  // single marker.
  fake->addProcedureColumn("a", SQL_PARAM_INPUT, SQL_INTEGER, 10, 0);
  call(DRVFN_CONFIG_SET, "5", "", MAX_ACTIVE_STATEMENTS);
  int32_t c = call(DRVFN_ESQL_CONNECT, "DSN=VXFAKE");
  ASSERT_NE(c, 0) << pendingText();
  // The Driver operation takes the connection id as text in some of the calls below and as a
  // number in others, so both forms are kept.
  std::string conn = std::to_string(c);
  int32_t stmt = call(DRVFN_ESQL_STATEMENT_NEW, "", "", c);
  call(DRVFN_ESQL_PROCEDURE_OWNER, conn, "Sales", stmt);
  call(DRVFN_ESQL_PROCEDURE, conn, "addUp", stmt);
  call(DRVFN_ESQL_PROCEDURE_EXECUTE, conn, "", stmt);
  ASSERT_EQ(pending(), 0) << pendingText();
  // Owner and name were given as Sales and addUp; both reach the source in capitals and without
  // quotes.
  EXPECT_STREQ(fake->lastPrepare(), "{CALL SALES.ADDUP (?)}");
}

TEST_F(Db2DiffTest, DumpShowsTablespacesAndNoOdbcVersion) {
  DRV_TABLE_T* t = customers();
  ASSERT_NE(t, nullptr) << pendingText();
  // The values are written straight into the open table, as no intermediate file supplies them
  // here. The index and long spaces stay unset, and the dump must show DEFAULT for those two.
  drvTextCopy(&t->tableTablespace, "USERSPACE1");
  t->identityCacheSize = 20;
  call(DRVFN_DIAGNOSTIC_DUMP, path("dump.txt"));
  ASSERT_EQ(pending(), 0) << pendingText();
  std::string dump = tsReadFile(path("dump.txt"));
  // One search over three joined lines checks their order and spacing as well as their values.
  EXPECT_NE(dump.find("  Table space  : USERSPACE1\n  Index space  : DEFAULT\n  Long space   : DEFAULT\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("  Identity cache size   : 20\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("ODBC Version"), std::string::npos) << dump;
  EXPECT_NE(dump.find("BIRCHGATE version"), std::string::npos) << dump;
}

TEST_F(Db2DiffTest, DumpShowsLongTablespaceNamesWhole) {
  DRV_TABLE_T* t = customers();
  ASSERT_NE(t, nullptr) << pendingText();
  // The longest names an intermediate file can give.
  const std::string table(DRV_VALUE_MAX, 'T'), index(DRV_VALUE_MAX, 'I'), longs(DRV_VALUE_MAX, 'L');
  // Each name is a run of its own letter, so a name that was cut short or printed on the wrong
  // line breaks the match.
  drvTextCopy(&t->tableTablespace, table.c_str());
  drvTextCopy(&t->indexTablespace, index.c_str());
  drvTextCopy(&t->longTablespace, longs.c_str());
  t->identityCacheSize = 7;
  call(DRVFN_DIAGNOSTIC_DUMP, path("dump.txt"));
  ASSERT_EQ(pending(), 0) << pendingText();
  std::string dump = tsReadFile(path("dump.txt"));
  EXPECT_NE(dump.find("  Table space  : " + table + "\n  Index space  : " + index + "\n  Long space   : " + longs +
                      "\n  Identity cache size   : 7\n"),
            std::string::npos)
      << dump;
}

TEST_F(Db2DiffTest, CacheFilesCarryTheBirchgateSignature) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  dispenserListed();
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  // Opening through an intermediate file gives the cache its name: cust.int leads to cust.cch.
  writeInt("cust.int", "CUSTOMERS", "DSN=VXFAKE", "SCHEMA_NAME DB2INST1\r\n");
  ASSERT_NE(open("cust"), nullptr) << pendingText();
  DRV_OP(FileClose)(5, 0);
  std::string cache = tsReadFile(path("cust.cch"));
  // This must stop the test on a short file, since substr(26) further down throws when the text
  // has fewer than 26 characters.
  ASSERT_GE(cache.size(), 26u);
  EXPECT_EQ(cache.substr(0, 26), "BIRCHGATE DB2 VZ 4.1 Cache");
  // A Rillgate cache does not match: the table is read from the catalog again.
  std::string rillgate = "RILLGATE ODBC VZ 4.1 Cache" + cache.substr(26);
  // Both signatures are 26 characters long, so the rest of the cache keeps its offsets and the
  // signature is the one thing that differs.
  writeFile("cust.cch", rillgate);
  // With reporting on, the mismatch fails the open and posts an error; with it off, the same file
  // is passed over and the open succeeds from the catalog.
  drvGlobals()->reportCacheErrors = 1;
  EXPECT_EQ(open("cust"), nullptr);
  EXPECT_EQ(pending(), DRVE_CACHE_SIGNATURE);
  clearErrors();
  drvGlobals()->reportCacheErrors = 0;
  DRV_TABLE_T* t = open("cust");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->fromCache, 0);
}

// From version 7.2 on the companion is left out of the INSERT; at 7.1 the driver still writes it,
// through the upper-case function.
TEST_F(Db2DiffTest, ComputedCompanionsAreLeftOutOfWrites) {
  struct {
    const char* version;
    bool written;
  } cases[] = {{"08.01.0000", false}, {"07.02.0000", false}, {"07.01.0000", true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    fake->reset();
    script("DB2/LINUX", k.version);
    // These answers must come after script() and before login(), which is why scripted() is not
    // used: it does both in one go. They leave UCASE as the upper-case function.
    fake->setInfoNumber(SQL_SQL92_STRING_FUNCTIONS, 0, 4);
    fake->setInfoNumber(SQL_STRING_FUNCTIONS, SQL_FN_STR_UCASE, 4);
    ASSERT_NE(login("DSN=VXFAKE"), nullptr) << pendingText();
    catalog();
    dispenserListed();
    fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
    fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
    DRV_TABLE_T* t = open(TABLE);
    ASSERT_NE(t, nullptr) << pendingText();
    // NAME has the upper-case companion U_NAME.
    t->hidden = static_cast<DRV_HIDDEN_COLUMN_T*>(std::realloc(t->hidden, (t->hiddenCount + 1) * sizeof *t->hidden));
    t->hidden[t->hiddenCount] = DRV_HIDDEN_COLUMN_T{0, 2, nullptr, 1, nullptr};
    drvTextCopy(&t->hidden[t->hiddenCount].columnName, "U_NAME");
    // The count rises only after the new slot is filled, and the raised count becomes the
    // companion's number, which therefore starts at 1: the entry in slot 0 is companion 1.
    t->columns[1].hiddenCompanion = ++t->hiddenCount;
    DRV_OP(FileClear)(5);
    put(5, 2, "ann");
    // What the open sent is dropped here, so that the search below sees the save alone.
    forget();
    DRV_OP(RecordSave)(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    std::string insert;
    for (const std::string& x : sent())
      if (x.compare(0, 12, "INSERT INTO ") == 0) insert = x;
    ASSERT_FALSE(insert.empty());
    // Comparing two truth values checks both directions: the column must be present at 7.1 and
    // absent at the later versions.
    EXPECT_EQ(insert.find("\"U_NAME\"") != std::string::npos, k.written) << insert;
    if (k.written) {
      EXPECT_NE(insert.find("UCASE(?)"), std::string::npos) << insert;
    }
    DRV_OP(FileClose)(5, 0);
    // The connection is given up so that the next turn logs in afresh against its own version.
    DRV_OP(Logout)("DSN=VXFAKE");
    clearErrors();
  }
}

TEST_F(Db2DiffTest, SavesAndDeletesNeverUsePositionedStatements) {
  // The source offers positioned update and delete on its cursors.
  script();
  fake->setInfoNumber(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
                      SQL_CA1_NEXT | SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POSITIONED_DELETE, 4);
  ASSERT_NE(login("DSN=VXFAKE"), nullptr) << pendingText();
  catalog();
  dispenserListed();
  fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "Y");
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  // This is the row the find reads. The save has to start from a found record, or it would insert
  // instead of update.
  fake->setRows("7|ann");
  DRV_TABLE_T* t = open(TABLE);
  ASSERT_NE(t, nullptr) << pendingText();
  DRV_OP(TransactionStart)();
  DRV_OP(FileClear)(5);
  put(5, 1, "7");
  DRV_OP(RecordFind)(5, t->primaryIndex, 2);
  ASSERT_EQ(pending(), 0) << pendingText();
  ASSERT_EQ(t->status, 1);
  put(5, 2, "bea");
  forget();
  DRV_OP(RecordSave)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  DRV_OP(RecordDelete)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  DRV_OP(TransactionCommit)();
  std::string all;
  for (const std::string& s : sent()) all += s + "\n";
  // CURRENT OF is how SQL names the row under a cursor, so its absence shows that neither
  // statement was positioned; the two checks below show that both were sent, with a WHERE clause
  // of their own.
  EXPECT_EQ(all.find("CURRENT OF"), std::string::npos) << all;
  EXPECT_NE(all.find("UPDATE \"DB2INST1\".\"CUSTOMERS\" SET \"NAME\" = ? WHERE"), std::string::npos) << all;
  EXPECT_NE(all.find("DELETE FROM \"DB2INST1\".\"CUSTOMERS\" WHERE"), std::string::npos) << all;
}
}  // namespace

namespace {
// The bulk copy is the SQL Server build's alone.
TEST_F(Db2DiffTest, BulkCopyIsNotOffered) {
  // The call is answered with 0 and posts nothing, so a program that tries it gets no error to
  // handle.
  EXPECT_EQ(call(DRVFN_BULK_COPY, "1", "", 6, 5), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
}
}  // namespace
