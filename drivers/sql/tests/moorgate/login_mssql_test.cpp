// Moorgate's login and the settings where the SQL Server build differs from
// the ODBC build: connect strings, the option set before connecting, the
// duplicate state, identity support, the pool limit, lock-conflict errors,
// defaults, the cache signature and driver functions.
#include <cstring>

#include "drvfunc.h"
#include "moorgate_fixture.h"
#include "tests/support/testfiles.h"

namespace {
// Checks what the driver builds for a login, what the login leaves on the connection and in the
// driver's globals, and how errors, commits and cache files behave afterwards. Most tests script
// the data source and log in through scripted(). Those that change a capability or write a back
// end file call script() and login() separately, because such settings have to be in place before
// the connection is made.
TEST_F(MssqlFakeTest, ConnectStringsNameTheSqlServerDriver) {
  // Empty or null users and passwords are left out. A server text that already holds SERVER= or
  // APP= gets no second one; with its own APP the text also ends without a semicolon. Values with
  // a semicolon, a leading blank or a brace are put in braces, with a closing brace doubled: p}
  // becomes {p}}}.
  const struct {
    const char *server, *user, *password, *expected;
  } cases[] = {
      {"s", "u", "p", "DRIVER={SQL Server};SERVER=s;UID=u;PWD=p;APP=Morvex;"},
      {"s", "", "", "DRIVER={SQL Server};SERVER=s;APP=Morvex;"},
      {"s", nullptr, nullptr, "DRIVER={SQL Server};SERVER=s;APP=Morvex;"},
      {"s;APP=Books", "u", "", "DRIVER={SQL Server};SERVER=s;APP=Books;UID=u"},
      {"SERVER=s;DATABASE=d", "", "", "DRIVER={SQL Server};SERVER=s;DATABASE=d;APP=Morvex;"},
      {"s", "u", "a;b", "DRIVER={SQL Server};SERVER=s;UID=u;PWD={a;b};APP=Morvex;"},
      {"s", " u", "p}", "DRIVER={SQL Server};SERVER=s;UID={ u};PWD={p}}};APP=Morvex;"},
  };
  for (const auto& k : cases) {
    char* text = drvMssqlConnectStringBuild(k.server, k.user, k.password);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, k.expected) << k.server;
    drvMemFree(&text);
  }
}

TEST_F(MssqlFakeTest, LoginSetsPreservedCursorsFirstAndTheServerSettings) {
  script();
  // Moves the mark so that the list below starts with this login.
  forget();
  DRV_CONNECTION_T* c = login(SERVER, "sa", "pw");
  ASSERT_NE(c, nullptr) << pendingText();
  EXPECT_STREQ(fake->lastConnect(), "DRIVER={SQL Server};SERVER=VXFAKE;UID=sa;PWD=pw;APP=Morvex;");
  const std::vector<std::string> options = {"connattr 1204 1 before"};
  // sent() also lists connection options. Comparing the whole list shows that the login sets this
  // single one, before connecting, and logs no prepared or direct statement.
  EXPECT_EQ(sent(), options);
  EXPECT_STREQ(c->duprecState, "23000");
  EXPECT_EQ(c->duprecErrorNumber, 2601);
  EXPECT_EQ(c->identityColumn, 1);
  EXPECT_STREQ(c->databaseName, "sales");
  // Taken from the scripted version text "08.00.2039".
  EXPECT_EQ(drvMssqlMajor(c), 8);
  EXPECT_EQ(c->pool->limit, 0);  // no limit, whatever the data source says
  EXPECT_STREQ(c->upperFunction, "UPPER");
}

TEST_F(MssqlFakeTest, BackEndFileOverridesTheDuplicateStateButNotThePool) {
  script();
  // Written before the login and named after the scripted DBMS name, which is how it applies to
  // this data source.
  writeFile("Microsoft SQL Server.INT", "DUPREC_STATE 23505\r\nDUPREC_ERRORNUMBER 1\r\nMAX_ACTIVE_STATEMENTS 2\r\n");
  DRV_CONNECTION_T* c = login(SERVER);
  ASSERT_NE(c, nullptr) << pendingText();
  EXPECT_STREQ(c->duprecState, "23505");
  EXPECT_EQ(c->duprecErrorNumber, 1);
  EXPECT_EQ(c->pool->limit, 0);
  // Far more statements than the 2 the file allows. They are all held at once, so the pool has to
  // grow to exactly 120.
  std::vector<SQL_TEST_STATEMENT_T> held(120);
  for (SQL_TEST_STATEMENT_T& s : held) ASSERT_EQ(sqlTestAllocate(c, s), 0);
  EXPECT_EQ(c->pool->count, 120);
}

TEST_F(MssqlFakeTest, StatementDiagnosticsOfTheSqlServerBuild) {
  // The native number decides for locks: 1205 posts 12303, or 4106 when useMxLockError is set,
  // while the same state 40001 with number 0 stays at the general 12289 even then. Number 2601 is
  // posted as a duplicate, 28, and the warning 01004 posts nothing.
  const struct {
    const char* state;
    int32_t native, lockError;
    uint16_t posted;  // 0: nothing
  } cases[] = {
      {"40001", 1205, 0, 12303}, {"40001", 1205, 1, 4106}, {"HY000", 1211, 1, 4106}, {"HYT00", 1222, 0, 12303},
      {"40001", 0, 1, 12289},    {"23000", 2601, 0, 28},   {"01504", 0, 0, 12289},  {"01004", 0, 0, 0},
  };
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.state) + " " + std::to_string(k.native));
    drvGlobals()->useMxLockError = k.lockError;
    SQL_TEST_STATEMENT_T s;
    ASSERT_EQ(sqlTestAllocate(c, s), 0);
    // Queued for the next call, so it has to come before the statement is run.
    fake->queueDiag(SQL_ERROR, k.state, k.native, "[fake]refused");
    // Run through ODBC directly and expected to fail, so its result is not looked at. Only the
    // call after it posts an error, from the diagnostics left on the handle.
    SQLExecDirect(s.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>("UPDATE T SET A = 1")), SQL_NTS);
    drvStatementErrorPost(0, s.handle, "T", c);
    EXPECT_EQ(pending(), k.posted) << pendingText();
    clearErrors();
  }
}

TEST_F(MssqlFakeTest, CommitReleasesEveryPooledStatement) {
  // Cursors survive a commit on this data source: the ODBC build would keep them.
  script();
  // Set after script() and before the login, so that the connection is made with this cursor
  // behaviour.
  fake->setInfoNumber(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_PRESERVE, 2);
  DRV_CONNECTION_T* c = login(SERVER);
  ASSERT_NE(c, nullptr) << pendingText();
  catalog();
  fake->setRows("7|ann|A1");
  ASSERT_NE(open(TABLE), nullptr) << pendingText();
  DRV_OP(FieldPutString)(5, 0, "7", 0, 0, 0);
  DRV_OP(RecordFind)(5, 0, 2);
  ASSERT_EQ(pending(), 0) << pendingText();
  // The pool must hold something first, or the count of 0 after the commit would show nothing.
  ASSERT_GT(c->pool->count, 0);
  // An embedded-SQL statement on a connection of its own goes too.
  std::string esql = std::to_string(call(DRVFN_ESQL_CONNECT, SERVER));
  int32_t statement = call(DRVFN_ESQL_STATEMENT_NEW, "", "", std::stoi(esql));
  ASSERT_NE(statement, 0) << pendingText();
  DRV_OP(TransactionStart)();
  EXPECT_GT(c->pool->count, 0);  // the start follows the cursor behaviour
  DRV_OP(TransactionCommit)();
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(c->pool->count, 0);
  // This statement belongs to another connection, so c's pool count cannot tell whether it went.
  // Running it by its old number and getting the statement error does.
  call(DRVFN_ESQL_EXECUTE, esql, "", statement);
  EXPECT_EQ(pending(), DRVE_ESQL_STATEMENT) << pendingText();
}

TEST_F(MssqlFakeTest, DefaultsAndDriverFunctionsOfTheBuild) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  DRV_GLOBALS_T* g = drvGlobals();
  EXPECT_STREQ(g->defaults.defaultValue[0], "''");
  EXPECT_STREQ(g->defaults.defaultValue[1], "0");
  EXPECT_STREQ(g->defaults.defaultValue[2], "'1753-01-01'");
  EXPECT_STREQ(g->defaults.defaultValue[3], "''");
  EXPECT_STREQ(g->defaults.defaultValue[4], "0x0");
  EXPECT_STREQ(g->defaults.dummyZeroDate, "1753-01-01");
  EXPECT_EQ(g->nameFormat, DRV_CHARS_ANSI);
  // 10015 resets them the SQL Server way.
  drvMemFree(&g->defaults.defaultValue[4]);
  drvTextCopy(&g->defaults.defaultValue[4], "0");
  EXPECT_EQ(call(DRVFN_CONFIG_RELOAD), 0);
  EXPECT_STREQ(g->defaults.defaultValue[4], "0x0");
  EXPECT_EQ(g->nameFormat, DRV_CHARS_ANSI);
  // 10004 and 10006 are not offered: 0, nothing listed, no error.
  EXPECT_EQ(call(DRVFN_DATA_SOURCE_NEXT), 0);
  EXPECT_EQ(text1(), "");
  EXPECT_EQ(call(DRVFN_DATA_SOURCE_DIRECTION, "", "", 32), 0);
  EXPECT_EQ(pending(), 0);
  // The dump has no ODBC version line.
  call(DRVFN_DIAGNOSTIC_DUMP, path("dump.txt"));
  ASSERT_EQ(pending(), 0) << pendingText();
  std::string dump = tsReadFile(path("dump.txt"));
  EXPECT_EQ(dump.find("ODBC Version"), std::string::npos) << dump;
  EXPECT_NE(dump.find("MOORGATE version 12.0"), std::string::npos) << dump;
  EXPECT_EQ(std::string(drvDriverTable()->name), "MOORGATE");
  EXPECT_EQ(std::string(drvDriverTable()->suffix), "SFX");
}

TEST_F(MssqlFakeTest, CacheHeaderHoldsTheSignatureCutToItsField) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  catalog();
  writeInt("cust.int", "CUSTOMERS", SERVER, "SCHEMA_NAME dbo\r\n");
  ASSERT_NE(open("cust"), nullptr) << pendingText();
  // The first open has written the cache file, which is read as raw bytes from here on.
  DRV_OP(FileClose)(5, 0);
  std::string cache = tsReadFile(path("cust.cch"));
  ASSERT_GE(cache.size(), 40u);
  // The header keeps the other builds' layout: 26 signature bytes, NUL, and
  // the signature length 26.
  EXPECT_EQ(cache.substr(0, 27), std::string("MOORGATE SQL Server VZ 4.1") + '\0');
  EXPECT_EQ(static_cast<uint8_t>(cache[29]), 26);
  EXPECT_EQ(cache[32], 59);
  // The other builds' signatures do not match: the table is read again.
  for (const char* other : {"RILLGATE ODBC VZ 4.1 Cache", "BIRCHGATE DB2 VZ 4.1 Cache"}) {
    // Both foreign signatures are 26 characters long as well, so the rest of the file, the stored
    // length included, stays at its place and only the signature differs.
    writeFile("cust.cch", other + cache.substr(26));
    // With reporting on, the mismatch makes the open fail with an error that the test can check.
    drvGlobals()->reportCacheErrors = 1;
    EXPECT_EQ(open("cust"), nullptr);
    EXPECT_EQ(pending(), DRVE_CACHE_SIGNATURE);
    clearErrors();
    drvGlobals()->reportCacheErrors = 0;
  }
  // The original bytes are put back. That this open takes the table from the cache shows that the
  // signature alone caused the refusals above.
  writeFile("cust.cch", cache);
  DRV_TABLE_T* t = open("cust");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->fromCache, 1);
}
}  // namespace
