// Driver function 10021 of Moorgate on psqlODBC named "SQL Server": a
// native file of the runtime's own engine copied into a table of the
// fixture's PostgreSQL cluster through prepared inserts (psqlODBC does not
// take the bulk-copy switch), committed every 1000 rows, and read back.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>

#include "builtin.h"
#include "dbops.h"
#include "drvfunc.h"
#include "drvmgr.h"
#include "fileio.h"
#include "mxerror.h"
#include "moorgate_fixture.h"
#include "natfile.h"
#include "natops.h"
#include "tests/support/testfiles.h"

namespace {
enum : int32_t { DEST = 5, SOURCE = 6, ROWS = 2500 };

std::vector<std::string>* pgReports;
std::string pgDirect;
std::vector<std::string>* pgCommitted;  // the rows the server held at each count
int16_t pgProgress(const char* text, int32_t kind) {
  pgReports->push_back(std::to_string(kind) + ":" + text);
  if (kind == 8) pgCommitted->push_back(odbcQueryValue(pgDirect, "SELECT COUNT(*) FROM items"));
  return 0;
}

class MssqlPgBcpTest : public SqlTest {
 protected:
  void SetUp() override {
    mssqlDriversSelect("pg");
    SqlTest::SetUp();
    fioInit();
    drvSetBuiltinTable(&natDriverTable);
    ASSERT_EQ(apiInitialize(nullptr, path("").c_str()), 0);
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, path("").c_str());
    pgReports = &reports;
    pgCommitted = &committed;
  }
  void TearDown() override {
    clearErrors();
    if (tableOf(DEST)) DRV_OP(FileClose)(DEST, 0);
    if (sourceOpen) Close(SOURCE);
    clearErrors();
    apiTerminate();
    SqlTest::TearDown();
  }
  // Moorgate's server text for a new database of the cluster.
  std::string moorgateServer() {
    std::string dsn = pgServer();
    std::string database = dsn.substr(dsn.find("Database=") + 9);
    pgDirect = "DSN=VXPG;Database=" + database;
    const char* build = std::getenv("VX_BUILD_DIR");
    std::ifstream in(std::string(build ? build : ".") + "/odbc/cluster");
    std::string socketDir;
    std::getline(in, socketDir);
    return socketDir + ";DATABASE=" + database;
  }
  static const char* user() { return getuid() == 0 ? "vxpg" : ""; }

  // The native file "stock" (CODE ASCII 8 by index 1, NAME ASCII 12,
  // AMOUNT numeric 4.2, SHIPPED date) with `rows` records, open as SOURCE.
  void nativeSource(int32_t rows, const std::function<std::string(int32_t)>& nameOf,
                    const std::function<int32_t(int32_t)>& dayOf = [](int32_t i) { return 730000 + i; }) {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, 26, 4, 100000);
    dmSetRootName(cf, "stock");
    cf->fieldNames = static_cast<char*>(std::calloc(4, NAT_FIELD_NAME_SIZE));
    const struct {
      uint16_t offset, length;
      uint8_t type, fraction, index;
      const char* name;
    } fields[] = {{1, 8, NAT_ASCII, 0, 1, "CODE"}, {9, 12, NAT_ASCII, 0, 0, "NAME"},
                  {21, 3, NAT_NUMERIC, 1, 0, "AMOUNT"}, {24, 3, NAT_DATE, 0, 0, "SHIPPED"}};
    for (uint32_t f = 0; f < 4; ++f) {
      NAT_FIELD_T d{fields[f].offset, fields[f].length, fields[f].type, fields[f].fraction, fields[f].index, 0, 0};
      dmSetField(cf, f + 1, &d);
      std::strcpy(cf->fieldNames + f * NAT_FIELD_NAME_SIZE, fields[f].name);
    }
    NAT_INDEX_T byCode{};
    byCode.segments = 1;
    byCode.field[0] = 1;
    dmSetIndex(cf, 1, &byCode);
    ASSERT_FALSE(dmCreate(path("stock").c_str(), cf)) << errState.number;
    std::free(cf->fieldNames);
    cf->fieldNames = nullptr;
    dmFreeFile(cf);
    int32_t file = SOURCE;
    Open(path("stock").c_str(), 0, &file);
    ASSERT_EQ(pending(), 0) << pendingText();
    ASSERT_EQ(file, SOURCE);
    sourceOpen = true;
    char text[32];
    for (int32_t i = 1; i <= rows; ++i) {
      Clear(SOURCE);
      std::snprintf(text, sizeof text, "C%05d", static_cast<int>(i));
      Set_Field_Value(SOURCE, 1, text, 0, 0, 0);
      Set_Field_Value(SOURCE, 2, nameOf(i).c_str(), 0, 0, 0);
      std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(i), static_cast<int>(i % 100));
      Set_Field_Value(SOURCE, 3, text, 0, 0, 0);
      NUMBER_T day{};
      ldrLongToNumber(dayOf(i), &day);
      Set_Field_BCD(SOURCE, 4, &day);
      Save(SOURCE);
      ASSERT_EQ(pending(), 0) << i << " " << pendingText();
    }
  }
  // Logs in and opens the table "items" as DEST (through an intermediate
  // file with `body` when there is one).
  void destination(const std::string& s, const std::string& create, const std::string& body = "") {
    exec(pgDirect, create);
    ASSERT_NE(login(s, user(), ""), nullptr) << pendingText();
    if (!body.empty()) writeInt("items.int", "items", s, body);
    ASSERT_NE(open(body.empty() ? "items@" + s : path("items.int"), DEST), nullptr) << pendingText();
  }
  int32_t copy(const std::string& errors) {
    return call(DRVFN_BULK_COPY, "1", errors, SOURCE, DEST, reinterpret_cast<void*>(&pgProgress));
  }

  bool sourceOpen = false;
  std::vector<std::string> reports, committed;
};

TEST_F(MssqlPgBcpTest, NativeFileCopiedInBatchesOfAThousand) {
  std::string s = moorgateServer();
  ASSERT_NO_FATAL_FAILURE(nativeSource(ROWS, [](int32_t i) { return "name " + std::to_string(i); }));
  ASSERT_NO_FATAL_FAILURE(destination(
      s, "CREATE TABLE items (code CHAR(8) NOT NULL, name CHAR(12), amount NUMERIC(8,2), shipped DATE, "
         "PRIMARY KEY (code))"));
  int32_t dateFormat = ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT);
  EXPECT_EQ(copy(path("bcp.err")), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  const std::vector<std::string> expected = {"7:Copy records in groups of 1000", "8:0,2500", "8:1000,2500",
                                             "8:2000,2500", "8:2500,2500"};
  EXPECT_EQ(reports, expected);
  // What the server held at each count: the batches were committed as they went.
  EXPECT_EQ(committed, (std::vector<std::string>{"0", "1000", "2000", "2500"}));
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT COUNT(*) FROM items"), "2500");
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT name FROM items WHERE code = 'C01234'").substr(0, 9), "name 1234");
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT amount FROM items WHERE code = 'C01234'"), "1234.34");
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT COUNT(DISTINCT shipped) FROM items"), "2500");
  char day[32] = {0};
  ldrDateToText(730001, day);
  EXPECT_STREQ(day, "08/20/1998");
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT shipped FROM items WHERE code = 'C00001'"), "1998-08-20");
  EXPECT_EQ(ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT), dateFormat);
  EXPECT_EQ(tsReadFile(path("bcp.err")), "");
}

// A record-number table (its record number in a hidden column) fed from a
// native file takes each record's number too.
TEST_F(MssqlPgBcpTest, RecordNumberDestinationTakesTheSourcesRecordNumbers) {
  std::string s = moorgateServer();
  ASSERT_NO_FATAL_FAILURE(nativeSource(3, [](int32_t i) { return "name " + std::to_string(i); }));
  ASSERT_NO_FATAL_FAILURE(destination(
      s, "CREATE TABLE items (recnum INTEGER NOT NULL PRIMARY KEY, code CHAR(8) NOT NULL, name CHAR(12), "
         "amount NUMERIC(8,2), shipped DATE)", "PRIMARY_INDEX 0\r\n"));
  ASSERT_EQ(tableOf(DEST)->recnumTable, 1);
  EXPECT_EQ(copy(""), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT string_agg(recnum || ':' || trim(code), ',' ORDER BY recnum) FROM items"),
            "1:C00001,2:C00002,3:C00003");
}

TEST_F(MssqlPgBcpTest, RowTheServerRefusesIsListedAndTheRestKept) {
  std::string s = moorgateServer();
  ASSERT_NO_FATAL_FAILURE(nativeSource(1200, [](int32_t i) { return i == 700 ? "refused" : "name " + std::to_string(i); }));
  // The check refuses one name.
  ASSERT_NO_FATAL_FAILURE(destination(
      s, "CREATE TABLE items (code CHAR(8) NOT NULL, name VARCHAR(12) CHECK (trim(name) <> 'refused'), "
         "amount NUMERIC(8,2), shipped DATE, PRIMARY KEY (code))"));
  EXPECT_EQ(copy(path("bcp.err")), 1);
  EXPECT_EQ(pending(), 0) << pendingText();
  std::string listed = tsReadFile(path("bcp.err"));
  EXPECT_EQ(listed.substr(0, 10), "700\t23514\t") << listed;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
  // Every other row arrived, the ones of the refused row's batch too.
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT COUNT(*) FROM items"), "1199");
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT COUNT(*) FROM items WHERE code = 'C00701'"), "1");
}
// A record without a date (and an empty name): the date column takes NULL,
// the record is not refused.
TEST_F(MssqlPgBcpTest, RecordWithoutADateIsCopiedWithNone) {
  std::string s = moorgateServer();
  ASSERT_NO_FATAL_FAILURE(nativeSource(
      3, [](int32_t i) { return i == 2 ? std::string() : "name " + std::to_string(i); },
      [](int32_t i) { return i == 2 ? 0 : 730000 + i; }));
  ASSERT_NO_FATAL_FAILURE(destination(
      s, "CREATE TABLE items (code CHAR(8) NOT NULL, name VARCHAR(12), amount NUMERIC(8,2), shipped DATE, "
         "PRIMARY KEY (code))"));
  EXPECT_EQ(copy(path("bcp.err")), 0) << tsReadFile(path("bcp.err"));
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT COUNT(*) FROM items"), "3");
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT COUNT(*) FROM items WHERE code = 'C00002' AND shipped IS NULL"), "1");
  EXPECT_EQ(odbcQueryValue(pgDirect, "SELECT COUNT(*) FROM items WHERE shipped IS NOT NULL"), "2");
}
}  // namespace
