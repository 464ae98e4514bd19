// Tables made, emptied and dropped on SQLite and PostgreSQL: a definition
// built through the restructure operations becomes a table with its
// indexes and its intermediate file, read back from the catalog, reopened
// through the runtime, emptied and dropped through the runtime's database
// layer and by a program.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbapi.h"
#include "dbops.h"
#include "dbstruct.h"
#include "dbstubs.h"
#include "drvattr.h"
#include "drvddl.h"
#include "drvmgr.h"
#include "sqlfixture.h"
#include "tests/support/progasm.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
enum : int32_t { FILE_NO = 5, NEW_HANDLE = -7 };

// One catalog listing over a fresh connection of the test's own: columns
// as "name type nullable", index segments as "index unique column order"
// (order "A" or "D"), each followed by ";".
std::string catalog(const std::string& server, const std::string& table, bool indexes) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT s = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string out;
  if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)server.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                     SQL_DRIVER_NOPROMPT))) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
    SQLCHAR* name = (SQLCHAR*)table.c_str();
    SQLRETURN rc = indexes ? SQLStatistics(s, nullptr, 0, nullptr, 0, name, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK)
                           : SQLColumns(s, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0);
    while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(s))) {
      auto text = [&](int column) {
        char v[256] = "";
        SQLLEN n = 0;
        SQLGetData(s, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, v, sizeof v, &n);
        return n == SQL_NULL_DATA ? std::string("-") : std::string(v);
      };
      if (indexes) {
        if (text(7) == "0") continue;  // the table's statistics row
        out += text(6) + " " + (text(4) == "0" ? "unique" : "dup") + " " + text(9) + " " + text(10) + ";";
      } else {
        out += text(4) + " " + text(5) + " " + (text(11) == "0" ? "notnull" : "null") + ";";
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return out;
}

class TableDropTest : public SqlTableTest {
 protected:
  void TearDown() override {
    clearErrors();
    if (tableOf(FILE_NO)) ODBCFileClose(FILE_NO, 0);
    if (tableOf(NEW_HANDLE)) ODBCStructureAbort(NEW_HANDLE);
    SqlTableTest::TearDown();
  }
  static void set(int32_t a, int32_t b, int32_t id, int32_t value) {
    ODBCAttributeSetNumeric(NEW_HANDLE, a, b, id, value, 1);
  }
  // orders: code NUMERIC 6 (not null), name ASCII 20, born DATE; index 1
  // unique on code, index 2 on name descending. Made on the server with its
  // indexes, its intermediate file written as orders.int.
  DRV_TABLE_T* makeOrders() {
    DRV_CONNECTION_T* c = login(server_);
    if (!c) return nullptr;
    int32_t h = NEW_HANDLE;
    ODBCStructureStart(&h, nullptr);
    DRV_TABLE_T* d = tableOf(NEW_HANDLE);
    if (!d) return nullptr;
    d->connection = c;
    struct {
      const char* name;
      int32_t type, length, nullable;
    } fields[] = {{"code", DRV_TYPE_NUMERIC, 6, 0}, {"name", DRV_TYPE_ASCII, 20, 1}, {"born", DRV_TYPE_DATE, 10, 1}};
    for (const auto& f : fields) {
      int32_t n = ODBCFieldCreate(NEW_HANDLE, 0);
      ODBCAttributeSetString(NEW_HANDLE, n, 0, MX_FIELD_NAME, f.name, 1);
      set(n, 0, MX_FIELD_TYPE, f.type);
      set(n, 0, MX_FIELD_LENGTH, f.length);
      set(n, 0, MX_FIELD_NULLABLE, f.nullable);
    }
    for (int32_t field : {1, 2}) {
      int32_t x = ODBCIndexCreate(NEW_HANDLE);
      set(x, 0, MX_INDEX_NUMBER_SEGMENTS, 1);
      set(x, 1, MX_INDEX_SEGMENT_FIELD, field);
      if (field == 2) {
        set(x, 1, MX_INDEX_SEGMENT_DIRECTION, 1);
        set(x, 0, MX_INDEX_UNIQUE, 0);
      }
    }
    d->recnumTable = 0;
    d->primaryIndex = 1;
    d->isTable = 1;
    drvTextCopy(&d->tableName, "orders");
    drvTextCopy(&d->serverName, server_.c_str());
    drvTextCopy(&d->rootName, path("ORDERS.INT").c_str());
    if (pending()) return nullptr;
    drvTableCreate(d, "orders", 0);
    drvIndexesCreate(d, "orders", nullptr);
    drvIntFileWrite(d);
    return pending() ? nullptr : d;
  }
};
}  // namespace

TEST_F(TableDropTest, MadeTableReadsBackAndReopensThroughTheRuntime) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    DRV_TABLE_T* d = makeOrders();
    ASSERT_NE(d, nullptr) << pendingText();
    bool desc = (d->connection->indexKeywords & SQL_IK_DESC) != 0;
    // The columns have the types chosen from the data source's list.
    std::string expected;
    for (int32_t i = 0; i < d->columnCount; ++i)
      expected += std::string(d->columns[i].columnName) + " " + std::to_string(d->columns[i].sqlType) +
                  (d->columns[i].nullable ? " null;" : " notnull;");
    EXPECT_EQ(d->columns[0].sqlType, SQL_INTEGER);
    // SQLite's driver lists a CHAR column as VARCHAR: its own catalog keeps the text.
    if (be.pg) {
      EXPECT_EQ(catalog(server_, "orders", false), expected);
    } else {
      EXPECT_EQ(value("SELECT sql FROM sqlite_master WHERE name = 'orders'"),
                "CREATE TABLE \"orders\" (\"code\" integer DEFAULT 0 NOT NULL, \"name\" char(20) DEFAULT '', "
                "\"born\" date DEFAULT '0001-01-01')");
    }
    std::string indexes = catalog(server_, "orders", true);
    EXPECT_NE(indexes.find("orders001 unique code A;"), std::string::npos) << indexes;
    if (!desc) {
      EXPECT_EQ(indexes.find("orders002"), std::string::npos) << indexes;
    } else if (be.pg) {
      EXPECT_NE(indexes.find("orders002 dup name D;"), std::string::npos) << indexes;
    } else {
      // SQLite's driver lists every segment as ascending; its own catalog knows.
      EXPECT_NE(indexes.find("orders002 dup name A;"), std::string::npos) << indexes;
      EXPECT_EQ(value("SELECT sql FROM sqlite_master WHERE name = 'orders002'"),
                "CREATE INDEX \"orders002\" ON \"orders\" (\"name\" DESC)");
    }
    ODBCStructureAbort(NEW_HANDLE);
    // The intermediate file opens the table with the same fields and indexes.
    ASSERT_TRUE(std::filesystem::exists(path("orders.int")));
    Load_Driver("RILLGATE");
    int32_t file = FILE_NO;
    Open(path("orders.int").c_str(), 0, &file);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(Get_Attribute(FILE_NO, 0, 0, MX_FILE_NUMBER_FIELDS), 3);
    EXPECT_EQ(Get_Attribute(FILE_NO, 0, 0, MX_FILE_LAST_INDEX_NUMBER), 2);
    EXPECT_EQ(Get_Attribute(FILE_NO, 0, 0, MX_FILE_RECORD_IDENTITY), 0);
    EXPECT_EQ(Get_Attribute(FILE_NO, 1, 0, MX_FIELD_LENGTH), 6);
    EXPECT_EQ(Get_Attribute(FILE_NO, 2, 0, MX_FIELD_LENGTH), 20);
    EXPECT_EQ(Get_Attribute(FILE_NO, 2, 0, MX_INDEX_NUMBER_SEGMENTS), 1);
    EXPECT_EQ(Get_Attribute(FILE_NO, 2, 1, MX_INDEX_SEGMENT_FIELD), 2);
    EXPECT_EQ(Get_Attribute(FILE_NO, 2, 1, MX_INDEX_SEGMENT_DIRECTION), be.pg || !desc ? 1 : 0);
    EXPECT_EQ(Get_Attribute(FILE_NO, 1, 1, MX_INDEX_SEGMENT_FIELD), 1);
    ASSERT_EQ(pending(), 0) << pendingText();
    Close(FILE_NO);
    Unload_Driver("RILLGATE");
    clearErrors();
    DRV_OP(Logout)("");
  }
}

TEST_F(TableDropTest, EmptyAndDropThroughTheRuntime) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    writeFile("RILLGATE.INT", "USE_CACHE 1\r\n");
    ASSERT_NE(makeOrders(), nullptr) << pendingText();
    ODBCStructureAbort(NEW_HANDLE);
    DRV_OP(Logout)("");
    exec("INSERT INTO orders (code, name) VALUES (1, 'ann'), (2, 'bob')");
    Load_Driver("RILLGATE");
    int32_t file = FILE_NO;
    Open(path("orders.int").c_str(), 0, &file);
    ASSERT_EQ(pending(), 0) << pendingText();
    ASSERT_TRUE(std::filesystem::exists(path("orders.cch")));
    ZeroFile(FILE_NO);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT COUNT(*) FROM orders"), "0");
    // The table stays open and finds nothing; emptying it again is no error.
    Clear(FILE_NO);
    Find(FILE_NO, 1, FIND_GE);
    EXPECT_EQ(pending(), DRVE_NO_PRIOR);
    clearErrors();
    ZeroFile(FILE_NO);
    ASSERT_EQ(pending(), 0) << pendingText();
    Delete_DB(FILE_NO);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(value("SELECT COUNT(*) FROM orders"), "?");
    EXPECT_FALSE(std::filesystem::exists(path("orders.int")));
    EXPECT_FALSE(std::filesystem::exists(path("orders.cch")));
    EXPECT_EQ(Get_Attribute(FILE_NO, 0, 0, MX_FILE_OPENED), 0);
    clearErrors();
    Unload_Driver("RILLGATE");
    clearErrors();
  }
}

TEST_F(TableDropTest, FailedDropKeepsTheFilesAndTheTable) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    exec("CREATE TABLE gone (id INTEGER NOT NULL, name VARCHAR(10))");
    writeInt("gone.int", "gone", server_, "RECNUM_TABLE NO\r\n");
    DRV_TABLE_T* t = open("gone", FILE_NO);
    ASSERT_NE(t, nullptr) << pendingText();
    exec("DROP TABLE gone");
    EXPECT_NE(ODBCFileDelete(FILE_NO), 0);
    EXPECT_EQ(pending(), DRVE_ODBC);
    EXPECT_NE(pendingText().find("[gone]"), std::string::npos) << pendingText();
    EXPECT_TRUE(std::filesystem::exists(path("gone.int")));
    EXPECT_EQ(tableOf(FILE_NO), t);
    // A pending error is answered at once: nothing is tried.
    EXPECT_EQ(ODBCFileDelete(FILE_NO), DRVE_ODBC);
    EXPECT_EQ(tableOf(FILE_NO), t);
    clearErrors();
    // Emptying a table that is gone posts the server's refusal.
    ODBCFileDeleteAllRecords(FILE_NO);
    EXPECT_EQ(pending(), DRVE_ODBC);
    clearErrors();
    ODBCFileClose(FILE_NO, 0);
    DRV_OP(Logout)("");
  }
  // Files that are not open: 72.
  EXPECT_EQ(ODBCFileDelete(77), DRVE_FILE_NOT_OPEN);
  clearErrors();
  ODBCFileDeleteAllRecords(77);
  EXPECT_EQ(pending(), DRVE_FILE_NOT_OPEN);
}

TEST_F(TableDropTest, ProgramEmptiesAndDropsATable) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    ASSERT_NE(makeOrders(), nullptr) << pendingText();
    ODBCStructureAbort(NEW_HANDLE);
    DRV_OP(Logout)("");
    exec("INSERT INTO orders (code, name) VALUES (1, 'ann')");
    std::string dir = path("");
    // Code 776 empties file 5, code 226 deletes it.
    auto run = [&](const std::string& step) {
      ProgBuilder b;
      PASM_OUTPUT_T out;
      ASSERT_TRUE(pasmAssemble(R"(
.string name 250 ")" + dir + R"(orders.int"
.string five 4 "5"
        386 const:5 data:name
        )" + step + R"(
        END
)", b, &out)) << out.error;
      EXPECT_EQ(sqlRunProgram(dir, b.peFile()), 0) << tsReadFile(dir + "stderr") << tsReadFile(dir + "stdout");
    };
    run("776 const:5 none");
    EXPECT_EQ(value("SELECT COUNT(*) FROM orders"), "0");
    EXPECT_TRUE(std::filesystem::exists(path("orders.int")));
    run("226 data:five const:0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM orders"), "?");
    EXPECT_FALSE(std::filesystem::exists(path("orders.int")));
  }
}
