// Moorgate on real ODBC drivers that answer to the name "SQL Server":
// psqlODBC on the fixture's PostgreSQL cluster (login with Moorgate's
// connect string, open without sp_helpindex, find, searched save, delete,
// TRUNCATE TABLE, a transaction whose commit empties the pool) and FreeTDS
// with no server to reach (the login fails with FreeTDS's own diagnostic).
#include <unistd.h>

#include <fstream>

#include "drvattr.h"
#include "moorgate_fixture.h"

namespace {
class MssqlPgTest : public SqlTest {
 protected:
  void SetUp() override {
    mssqlDriversSelect("pg");
    SqlTest::SetUp();
  }
  // Moorgate's server text for a new database of the cluster: the socket
  // directory and the database (the connect string adds the rest).
  std::string moorgateServer() {
    std::string dsn = pgServer();
    database = dsn.substr(dsn.find("Database=") + 9);
    const char* build = std::getenv("VX_BUILD_DIR");
    std::ifstream in(std::string(build ? build : ".") + "/odbc/cluster");
    std::string socketDir;
    std::getline(in, socketDir);
    return socketDir + ";DATABASE=" + database;
  }
  static const char* user() { return getuid() == 0 ? "vxpg" : ""; }
  void put(int32_t file, int32_t field, const std::string& value) {
    DRV_OP(FieldPutString)(file, field, value.c_str(), 0, 0, 0);
  }

  std::string database;
};

TEST_F(MssqlPgTest, RowkeyTableThroughTheSqlServerBuild) {
  std::string s = moorgateServer();
  std::string direct = "DSN=VXPG;Database=" + database;
  exec(direct, "CREATE TABLE pairs (a CHAR(4) NOT NULL, v CHAR(10), PRIMARY KEY (a))");
  exec(direct, "INSERT INTO pairs VALUES ('k1', 'one')");
  DRV_CONNECTION_T* c = login(s, user(), "");
  ASSERT_NE(c, nullptr) << pendingText();
  EXPECT_EQ(c->pool->limit, 0);
  // The failing sp_helpindex only ends its list: the index comes from the catalog.
  DRV_TABLE_T* t = open("pairs@" + s);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->identityMethod, DRV_RID_NONE);
  ASSERT_GE(t->indexCount, 1);
  DRV_OP(FileClear)(5);
  put(5, 1, "k2");
  put(5, 2, "two");
  DRV_OP(RecordSave)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  DRV_OP(FileClear)(5);
  put(5, 1, "k1");
  DRV_OP(RecordFind)(5, t->primaryIndex, 2);
  ASSERT_EQ(pending(), 0) << pendingText();
  put(5, 2, "uno");
  DRV_OP(TransactionStart)();
  DRV_OP(RecordSave)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  DRV_OP(TransactionCommit)();
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(c->pool->count, 0);  // the commit released every pooled statement
  EXPECT_EQ(odbcQueryValue(direct, "SELECT v FROM pairs WHERE a = 'k1'").substr(0, 3), "uno");
  EXPECT_EQ(std::string(t->lastStatement ? t->lastStatement : "").find("CURRENT OF"), std::string::npos);
  // A rolled-back save leaves the row as it was.
  put(5, 1, "k2");
  DRV_OP(RecordFind)(5, t->primaryIndex, 2);
  put(5, 2, "dos");
  DRV_OP(TransactionStart)();
  DRV_OP(RecordSave)(5);
  DRV_OP(TransactionAbort)();
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(odbcQueryValue(direct, "SELECT v FROM pairs WHERE a = 'k2'").substr(0, 3), "two");
  put(5, 1, "k1");
  DRV_OP(RecordFind)(5, t->primaryIndex, 2);
  DRV_OP(RecordDelete)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(odbcQueryValue(direct, "SELECT COUNT(*) FROM pairs"), "1");
  DRV_OP(FileDeleteAllRecords)(5);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(std::string(t->lastStatement ? t->lastStatement : "").find("DELETE FROM"), std::string::npos);
  EXPECT_EQ(odbcQueryValue(direct, "SELECT COUNT(*) FROM pairs"), "0");
  DRV_OP(FileClose)(5, 0);
}

TEST_F(MssqlPgTest, RestructureRebuildsATableKeepingItsRows) {
  std::string s = moorgateServer();
  std::string direct = "DSN=VXPG;Database=" + database;
  // In the login's own schema: the index name then goes without a schema,
  // the only form PostgreSQL takes (the SQL Server build has no PostgreSQL switch).
  std::string owner = odbcQueryValue(direct, "SELECT current_user");
  exec(direct, "CREATE SCHEMA \"" + owner + "\"");
  exec(direct, "CREATE TABLE pairs (a CHAR(4) NOT NULL, v CHAR(10), PRIMARY KEY (a))");
  exec(direct, "INSERT INTO pairs VALUES ('k1', 'one'), ('k2', 'two')");
  ASSERT_NE(login(s, user(), ""), nullptr) << pendingText();
  writeInt("pairs.int", "pairs", s);
  DRV_TABLE_T* t = open(path("pairs.int"));
  ASSERT_NE(t, nullptr) << pendingText();
  int32_t h = 5;
  DRV_OP(StructureStart)(&h, nullptr);
  DRV_OP(AttributeSetNumeric)(5, 2, 0, MX_FIELD_LENGTH, 30, 1);
  ASSERT_EQ(pending(), 0) << pendingText();
  DRV_OP(StructureEnd)(5, 0, nullptr, nullptr);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(odbcQueryValue(direct, "SELECT COUNT(*) FROM pairs"), "2");
  EXPECT_EQ(odbcQueryValue(direct, "SELECT character_maximum_length FROM information_schema.columns "
                                   "WHERE table_name = 'pairs' AND column_name = 'v'"),
            "30");
  EXPECT_EQ(odbcQueryValue(direct, "SELECT v FROM pairs WHERE a = 'k2'").substr(0, 3), "two");
}

class MssqlTdsTest : public SqlTest {
 protected:
  void SetUp() override {
    mssqlDriversSelect("tds");
    SqlTest::SetUp();
  }
};

TEST_F(MssqlTdsTest, LoginWithoutAServerFailsWithFreeTdsDiagnostic) {
  // A closed port on this machine, and a short login time-out.
  DRV_OP(Login)("127.0.0.1;Port=9;LoginTimeout=5;DATABASE=sales", "sa", "secret");
  EXPECT_EQ(pending(), DRVE_CONNECT);
  EXPECT_NE(pendingText().find("FreeTDS"), std::string::npos) << pendingText();
  EXPECT_EQ(pendingText().find("secret"), std::string::npos) << pendingText();
  EXPECT_EQ(drvConnectionFind("127.0.0.1;Port=9;LoginTimeout=5;DATABASE=sales"), nullptr);
}
}  // namespace
