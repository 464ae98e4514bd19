// Birchgate on real data sources and through the runtime: the dispenser
// statements the driver writes run on PostgreSQL and number as they should,
// the counter row is read through a Birchgate connection, tables without
// DB2-only numbering are opened, saved, found and deleted on SQLite and
// PostgreSQL, and a program run by vexrun saves a numbered record through
// libbirchgate.so on the scripted data source.
#include <cstdlib>
#include <filesystem>

#include "birchgate_fixture.h"
#include "tests/support/progasm.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
// The tests join two worlds: a scripted data source that plays DB2 and records the SQL sent to it,
// and real servers that run SQL. Statements taken from a scripted open are picked out by their
// beginning and executed on PostgreSQL, which shows that they are valid and give the right
// numbers. Other tests open real tables directly, with a numbering method that needs no DB2
// catalog. The tests use file number 5 throughout, set field values and then call the driver's
// operations, checking the pending error after the steps that matter.
std::vector<std::string> startingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Supplies the two sides: customers() makes the real table and returns its server string for
// further statements, and scriptedFirstOpen() returns the SQL the driver sends when it finds no
// numbering in place.
class Db2BackendTest : public Db2Test {
 protected:
  // CUSTOMERS on PostgreSQL with the given record numbers.
  std::string customers(const std::vector<int>& numbers) {
    std::string s = pgServer();
    // The names are quoted because PostgreSQL folds unquoted ones to lower case, while the
    // driver's statements ask for them in upper case.
    exec(s, "CREATE TABLE \"CUSTOMERS\" (\"RECNUM\" INTEGER NOT NULL, \"NAME\" CHAR(20))");
    exec(s, "CREATE UNIQUE INDEX customers_recnum ON \"CUSTOMERS\" (\"RECNUM\")");
    for (int n : numbers) exec(s, "INSERT INTO \"CUSTOMERS\" VALUES (" + std::to_string(n) + ", 'x')");
    return s;
  }
  // The statements the scripted open of public.CUSTOMERS sends, its
  // dispenser and counter row missing.
  std::vector<std::string> scriptedFirstOpen() {
    // EXPECT is used because ASSERT returns without a value, which a function with a result cannot
    // do.
    EXPECT_NE(scripted(), nullptr) << pendingText();
    fake->setCatalogRows("tables", "\x01|public|CUSTOMERS|TABLE|\x01");
    std::string columns = column("CUSTOMERS", "RECNUM", SQL_INTEGER, "INTEGER", 10, 0) + "\n" +
                          column("CUSTOMERS", "NAME", SQL_CHAR, "CHAR", 20, 1);
    fake->setCatalogRows("columns", columns.c_str());
    fake->setCatalogRows("statistics", "\x01|public|CUSTOMERS|0|public|CX|3|1|RECNUM|A|\x01|\x01|\x01");
    fake->setPatternRows("SELECT VALID FROM SYSCAT.TRIGGERS", "");
    fake->setPatternRows("SELECT NEWRECNUM FROM", "");
    // Forgetting comes right before the open, so that the list returned holds the statements of
    // the open alone.
    forget();
    EXPECT_NE(open("public#CUSTOMERS@DSN=VXFAKE"), nullptr) << pendingText();
    return sent();
  }
};

TEST_F(Db2BackendTest, DispenserStatementsNumberRowsOnPostgreSql) {
  std::string s = customers({3, 57, 12});
  std::vector<std::string> first = scriptedFirstOpen();
  std::vector<std::string> make = startingWith(first, "CREATE TABLE public.MXRECORDID");
  std::vector<std::string> insert = startingWith(first, "INSERT INTO public.MXRECORDID");
  std::vector<std::string> select = startingWith(first, "SELECT NEWRECNUM FROM public.MXRECORDID");
  // Exactly one of each is required, because the test goes on to run the first entry of each list.
  ASSERT_EQ(make.size(), 1u);
  ASSERT_EQ(insert.size(), 1u);
  ASSERT_EQ(select.size(), 1u);
  exec(s, make[0]);
  exec(s, insert[0]);
  // The counter starts after the highest number in the table.
  EXPECT_EQ(odbcQueryValue(s, select[0]), "58");

  // Emptying the table: DELETE FROM, the counter row deleted and made again.
  fake->setPatternRows("SELECT NEWRECNUM FROM", "58");
  forget();
  DRV_OP(FileDeleteAllRecords)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  std::vector<std::string> empty = sent();
  // The order matters: rows first, counter row after. The second statement is only counted here,
  // not checked or run.
  ASSERT_EQ(empty.size(), 4u);
  EXPECT_EQ(empty[0], "DELETE FROM \"public\".\"CUSTOMERS\"");
  exec(s, empty[0]);
  // The 30 characters include the blank after the table name, so a longer name with the same
  // beginning would not pass.
  EXPECT_EQ(empty[2].compare(0, 30, "DELETE FROM public.MXRECORDID "), 0) << empty[2];
  exec(s, empty[2]);
  // The same INSERT serves for the first fill and for the refill, because it works the number out
  // from the table: 58 with 57 as the highest, 1 once the table is empty.
  EXPECT_EQ(empty[3], insert[0]);
  exec(s, empty[3]);
  EXPECT_EQ(odbcQueryValue(s, select[0]), "1");
}

TEST_F(Db2BackendTest, CounterRowIsReadThroughABirchgateConnection) {
  std::string s = customers({1, 2, 57});
  exec(s, "CREATE TABLE public.MXRECORDID (SCHEMA_NAME CHAR(8) NOT NULL, TABLE_NAME CHAR(128) NOT NULL, "
          "NEWRECNUM DECIMAL(14) DEFAULT 1)");
  // The highest number is 57, so the counter row starts at 58.
  exec(s, "INSERT INTO public.MXRECORDID (SCHEMA_NAME, TABLE_NAME, NEWRECNUM) VALUES ('public', 'CUSTOMERS', "
          "(SELECT (COALESCE(MAX(\"RECNUM\"), 0) + 1) FROM \"public\".\"CUSTOMERS\"))");
  // With the method named as NONE, the open has no need of the DB2 trigger catalog, which
  // PostgreSQL lacks.
  writeInt("cust.int", "CUSTOMERS", s, "SCHEMA_NAME public\r\nGENERATE_RECORD_ID_METHOD NONE\r\n");
  DRV_TABLE_T* t = open("cust");
  ASSERT_NE(t, nullptr) << pendingText();
  ASSERT_EQ(t->recnumTable, 1);
  EXPECT_EQ(drvDispenserRowGet(t->connection, t, 1), 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  // The holder gets the counter less one: 58 - 1 = 57.
  EXPECT_STREQ(drvFieldColumn(t, 0)->value, "57");
  // The record number after an insert of a dispenser table is NEWRECNUM - 1.
  exec(s, "UPDATE public.MXRECORDID SET NEWRECNUM = 71");
  // The method is switched by hand after the open, so that the fetch reads the counter row; the
  // new value 71 must then give 70.
  t->identityMethod = DRV_RID_DISPENSER_TABLE;
  // Without a buffer the number goes to the holder column, which is where the test looks for it.
  drvDb2RecnumFetch(t, nullptr, 0, nullptr);
  EXPECT_STREQ(drvFieldColumn(t, 0)->value, "70");
  // Without a counter row the holder reads 0.
  exec(s, "DELETE FROM public.MXRECORDID");
  drvDb2RecnumFetch(t, nullptr, 0, nullptr);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_STREQ(drvFieldColumn(t, 0)->value, "0");
}

TEST_F(Db2BackendTest, NamedMethodsOpenWithoutDb2Catalogs) {
  std::string s = customers({4, 9});
  for (const char* method : {"NONE", "EXTERNAL"}) {
    SCOPED_TRACE(method);
    writeInt("cust.int", "CUSTOMERS", s, std::string("SCHEMA_NAME public\r\nGENERATE_RECORD_ID_METHOD ") + method + "\r\n");
    DRV_TABLE_T* t = open("cust");
    ASSERT_NE(t, nullptr) << pendingText();
    EXPECT_EQ(t->identityMethod, std::string(method) == "NONE" ? DRV_RID_NONE : DRV_RID_EXTERNAL);
    DRV_OP(FileClear)(5);
    // The key value alone is set before the find, so the record must come from the index lookup.
    put(5, 1, "9");
    DRV_OP(RecordFind)(5, t->primaryIndex, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(t->status, 1);
    // Closing frees file number 5 for the next method, whose open reads the rewritten file.
    DRV_OP(FileClose)(5, 0);
  }
}

TEST_F(Db2BackendTest, RowkeyTableOnBothBackEnds) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    std::string s = db2Server(be.pg);
    // The table has no record number column; its character key alone identifies a row.
    exec(s, "CREATE TABLE pairs (a CHAR(4) NOT NULL, v CHAR(10), PRIMARY KEY (a))");
    exec(s, "INSERT INTO pairs VALUES ('k1', 'one')");
    DRV_TABLE_T* t = open("pairs@" + s);
    ASSERT_NE(t, nullptr) << pendingText();
    EXPECT_EQ(t->identityMethod, DRV_RID_NONE);
    DRV_OP(FileClear)(5);
    put(5, 1, "k2");
    put(5, 2, "two");
    DRV_OP(RecordSave)(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    // Found and changed: the update is searched, never positioned.
    DRV_OP(FileClear)(5);
    // The find makes k1 the current record, so the save below changes that row instead of adding
    // one.
    put(5, 1, "k1");
    DRV_OP(RecordFind)(5, t->primaryIndex, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    put(5, 2, "uno");
    DRV_OP(TransactionStart)();
    DRV_OP(RecordSave)(5);
    DRV_OP(TransactionCommit)();
    ASSERT_EQ(pending(), 0) << pendingText();
    // A CHAR(10) value can come back padded with blanks, so only its first three characters are
    // compared.
    EXPECT_EQ(odbcQueryValue(s, "SELECT v FROM pairs WHERE a = 'k1'").substr(0, 3), "uno");
    EXPECT_EQ(std::string(t->lastStatement ? t->lastStatement : "").find("CURRENT OF"), std::string::npos);
    // The current record is still k1, so the delete leaves just the k2 row saved earlier.
    DRV_OP(RecordDelete)(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(odbcQueryValue(s, "SELECT COUNT(*) FROM pairs"), "1");
    DRV_OP(FileDeleteAllRecords)(5);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(odbcQueryValue(s, "SELECT COUNT(*) FROM pairs"), "0");
    DRV_OP(FileClose)(5, 0);
  }
}

TEST_F(Db2BackendTest, ProgramSavesANumberedRecordThroughBirchgate) {
  std::string dir = path("");
  // The scripted data source of the child: a dispenser table with valid triggers.
  std::string columns = column("CUSTOMERS", "RECNUM", SQL_INTEGER, "INTEGER", 10, 0) + "\n" +
                        column("CUSTOMERS", "NAME", SQL_CHAR, "CHAR", 20, 1) + "\n";
  // Unlike the scripted open above, this script lists the dispenser table, valid triggers and a
  // counter at 58, so the driver should find everything in place and create nothing.
  std::string script = "text\t17\tDB2/LINUX\ntext\t18\t08.01.0000\nnumber\t91\t13\t4\n"
                       "catalog\ttables\t\x01|DB2INST1|CUSTOMERS|TABLE|\x01\n"
                       "catalog\ttables\t\x01|DB2INST1|MXRECORDID|TABLE|\x01\n"
                       "catalog\tstatistics\t\x01|DB2INST1|CUSTOMERS|0|DB2INST1|CX|3|1|RECNUM|A|\x01|\x01|\x01\n"
                       "catalog\tstatistics\t\x01|DB2INST1|MXRECORDID|0|DB2INST1|MXRECORDIDIDX|3|1|SCHEMA_NAME|A|\x01|\x01|\x01\n"
                       "catalog\tstatistics\t\x01|DB2INST1|MXRECORDID|0|DB2INST1|MXRECORDIDIDX|3|2|TABLE_NAME|A|\x01|\x01|\x01\n"
                       "pattern\tSELECT VALID FROM SYSCAT.TRIGGERS\tY\n"
                       "pattern\tSELECT NEWRECNUM FROM\t58\n";
  // Each column description becomes a script line of its own. The loop finds lines by their
  // newline, which is why the text above ends with one; a last line without it would be lost.
  for (size_t p = 0, e; (e = columns.find('\n', p)) != std::string::npos; p = e + 1)
    script += "catalog\tcolumns\t" + columns.substr(p, e - p) + "\n";
  writeFile("fake.script", script);
  ProgBuilder b;
  PASM_OUTPUT_T out;
  // The program text is split around the output path, since the directory is only known when the
  // test runs.
  ASSERT_TRUE(pasmAssemble(R"(
.string srv 200 "DSN=VXFAKE"
.string drv 20 "BIRCHGATE"
.string empty 2 ""
.string name 250 "BIRCHGATE:DB2INST1#CUSTOMERS@DSN=VXFAKE"
.string ann 20 "ann"
.string out 200 ")" + dir + R"(out.txt"
        1220 data:srv data:drv
        1221 data:empty data:empty
        386 const:5 data:name
        193 field:5.0 none
        MOVESTR data:ann field:5.2
        194 field:5.0 none
        257 data:out none
        261 field:5.1 none
        259 none none
        385 const:5 none
        1222 data:drv data:srv
        END
)", b, &out)) << out.error;
  // The child process takes its script and log paths from the environment. They are removed right
  // after the run, before an assertion can leave the test, so later tests in this process do not
  // inherit them.
  setenv("VXFAKE_SCRIPT", path("fake.script").c_str(), 1);
  setenv("VXFAKE_LOG", path("fake.log").c_str(), 1);
  int rc = sqlRunProgram(dir, b.peFile());
  unsetenv("VXFAKE_SCRIPT");
  unsetenv("VXFAKE_LOG");
  ASSERT_EQ(rc, 0) << tsReadFile(dir + "stderr");
  std::string log = tsReadFile(path("fake.log"));
  size_t lock = log.find("SELECT NEWRECNUM FROM \"DB2INST1\".MXRECORDID WHERE SCHEMA_NAME = 'DB2INST1' AND "
                         "TABLE_NAME = 'CUSTOMERS' FOR UPDATE OF NEWRECNUM");
  size_t insert = log.find("INSERT INTO \"DB2INST1\".\"CUSTOMERS\"");
  ASSERT_NE(lock, std::string::npos) << log;
  ASSERT_NE(insert, std::string::npos) << log;
  // The counter row must be locked before the record is inserted; otherwise another program could
  // take a number in between, and the number read back would not belong to this record.
  EXPECT_LT(lock, insert);
  // Any CREATE would mean that the driver took the existing dispenser or its triggers for missing.
  EXPECT_EQ(log.find("CREATE "), std::string::npos) << log;
  // The number the triggers gave is read back: the counter less one.
  EXPECT_EQ(sqlOutputLines(dir + "out.txt").substr(0, 2), "57");
}
}  // namespace
