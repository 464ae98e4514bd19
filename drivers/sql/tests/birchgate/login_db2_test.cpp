// Birchgate's login and the settings where the DB2 build differs from the
// ODBC build: connect strings, upper-case function, duplicate state,
// identity support, pool limit, ignored warnings, lock conflicts, refused
// autocommit switches, defaults and driver functions.
#include <cstring>

#include "birchgate_fixture.h"
#include "drvesql.h"
#include "drvfunc.h"

namespace {
// One login and the connect string it must give; a null and an empty user or password both leave
// their keyword out.
struct CONNECT_CASE_T {
  const char* server;
  const char* user;
  const char* password;
  const char* expected;
};

TEST_F(Db2Test, ConnectStringsTakeDsnUserPasswordAndTheFixedOptions) {
  // A text that holds DSN= anywhere is kept as it is, even behind UID=, while one with DRIVER=
  // alone still gets DSN= in front. Values with special characters are put in braces and a closing
  // brace is doubled: " p}w" becomes "{ p}}w}". The two fixed options come last in each case.
  const CONNECT_CASE_T cases[] = {
      {"SAMPLE", "db2inst1", "", "DSN=SAMPLE;UID=db2inst1;OPTIMIZEFORNROWS=1;PATCH2=15"},
      {"SAMPLE", "u", "pw", "DSN=SAMPLE;UID=u;PWD=pw;OPTIMIZEFORNROWS=1;PATCH2=15"},
      {"SAMPLE", nullptr, nullptr, "DSN=SAMPLE;OPTIMIZEFORNROWS=1;PATCH2=15"},
      {"UID=x;DSN=SAMPLE", "", "", "UID=x;DSN=SAMPLE;OPTIMIZEFORNROWS=1;PATCH2=15"},
      {"DRIVER={IBM DB2}", "", "", "DSN=DRIVER={IBM DB2};OPTIMIZEFORNROWS=1;PATCH2=15"},
      {"SAMPLE", "a;b", "", "DSN=SAMPLE;UID={a;b};OPTIMIZEFORNROWS=1;PATCH2=15"},
      {"SAMPLE", "u", " p}w", "DSN=SAMPLE;UID=u;PWD={ p}}w};OPTIMIZEFORNROWS=1;PATCH2=15"},
  };
  for (const CONNECT_CASE_T& k : cases) {
    char* text = drvDb2ConnectStringBuild(k.server, k.user, k.password);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, k.expected) << k.server;
    // The builder hands over memory that the caller must free.
    drvMemFree(&text);
  }
  // The login sends it through the driver manager.
  ASSERT_NE(login("VXFAKE", "db2inst1", ""), nullptr) << pendingText();
  // Here the text is read where it arrives, at the scripted source, so the check covers the way
  // through the login and not just the builder.
  EXPECT_STREQ(fake->lastConnect(), "DSN=VXFAKE;UID=db2inst1;OPTIMIZEFORNROWS=1;PATCH2=15");
  // So does the embedded-SQL connect of the Driver operation.
  EXPECT_NE(call(DRVFN_ESQL_CONNECT, "VXFAKE"), 0) << pendingText();
  EXPECT_STREQ(fake->lastConnect(), "DSN=VXFAKE;OPTIMIZEFORNROWS=1;PATCH2=15");
}

TEST_F(Db2Test, RealDataSourcesAcceptTheExtraKeywords) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    // Each call for the SQLite back end names a new database file through a static counter, so no
    // run meets the tables of an earlier one.
    std::string s = db2Server(be.pg);
    DRV_CONNECTION_T* c = login(s);
    ASSERT_NE(c, nullptr) << pendingText();
    EXPECT_EQ(c->pool->limit, 90);
    // The PostgreSQL switch is the ODBC build's: index definitions keep their schema.
    if (be.pg) {
      EXPECT_NE(c->schemaUsage & SQL_SU_INDEX_DEFINITION, 0u);
    }
    // The logout needs the same text the login was given, without the DSN= and the options that
    // were added on the way.
    EXPECT_EQ(DRV_OP(Logout)(s.c_str()), 0);
  }
}

// A DBMS name and version as the source reports them, and whether identity columns count as
// supported.
struct IDENTITY_CASE_T {
  const char* dbms;
  const char* version;
  int32_t identity;
};

TEST_F(Db2Test, LoginSettingsOfADb2Connection) {
  // For the DB2/ names the version decides: 07.02 has identity support, 07.01 and 06.05 do not.
  // The name AS has it whatever the version says, even for 04.05 or the unreadable "xx", and in
  // either letter case.
  const IDENTITY_CASE_T cases[] = {
      {"DB2/LINUX", "08.01.0000", 1}, {"DB2/LINUX", "07.02.0000", 1}, {"DB2/LINUX", "07.01.0000", 0},
      {"DB2/NT", "06.05.0000", 0},    {"AS", "04.05.0000", 1},        {"as", "xx", 1},
  };
  for (const IDENTITY_CASE_T& k : cases) {
    SCOPED_TRACE(std::string(k.dbms) + " " + k.version);
    fake->reset();
    script(k.dbms, k.version);
    // Set between script() and login(), because the login is what turns these answers into
    // connection settings. With no SQL-92 function on offer, the ODBC one, UCASE, is taken.
    fake->setInfoNumber(SQL_SQL92_STRING_FUNCTIONS, 0, 4);
    fake->setInfoNumber(SQL_STRING_FUNCTIONS, SQL_FN_STR_UCASE, 4);
    // In ODBC a 0 here means that no limit is known; the pool limit must still come out as 90.
    fake->setInfoNumber(SQL_MAX_CONCURRENT_ACTIVITIES, 0, 2);
    DRV_CONNECTION_T* c = login("DSN=VXFAKE");
    ASSERT_NE(c, nullptr) << pendingText();
    EXPECT_EQ(c->identityColumn, k.identity);
    EXPECT_STREQ(c->upperFunction, "UCASE");
    // State and native number together are how DB2 reports a duplicate key.
    EXPECT_STREQ(c->duprecState, "23505");
    EXPECT_EQ(c->duprecErrorNumber, -803);
    EXPECT_EQ(c->pool->limit, 90);
    DRV_OP(Logout)("DSN=VXFAKE");
    clearErrors();
  }
}

// Access and MySQL get no special treatment in this build, while the Oracle name still sets its
// flag.
TEST_F(Db2Test, OnlyTheOracleSwitchIsKept) {
  struct {
    const char* dbms;
    int16_t nonNullable;
    bool oracle;
  } cases[] = {{"Access", 0, false}, {"MySQL", 0, false}, {"Oracle", 0, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.dbms);
    fake->reset();
    script(k.dbms);
    // script() has just answered SQL_NNC_NON_NULL, so this has to follow it to take effect.
    fake->setInfoNumber(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NULL, 2);
    DRV_CONNECTION_T* c = login("DSN=VXFAKE");
    ASSERT_NE(c, nullptr) << pendingText();
    EXPECT_EQ(c->nonNullable, k.nonNullable);
    EXPECT_EQ(c->mysqlTableType, nullptr);
    EXPECT_EQ(c->isOracle != 0, k.oracle);
    DRV_OP(Logout)("DSN=VXFAKE");
    clearErrors();
  }
}

TEST_F(Db2Test, BackEndFileOverridesTheDuplicateState) {
  // The back-end file is named by the DBMS name (here one without a slash).
  script("DB2LINUX");
  // The file must be in place before the login that reads it. Its two duplicate settings replace
  // 23505 and -803.
  writeFile("DB2LINUX.INT", "DUPREC_STATE 23000\r\nDUPREC_ERRORNUMBER 2601\r\nMAX_ACTIVE_STATEMENTS 500\r\n");
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr) << pendingText();
  EXPECT_STREQ(c->duprecState, "23000");
  EXPECT_EQ(c->duprecErrorNumber, 2601);
  EXPECT_EQ(c->pool->limit, 90);  // whatever MAX_ACTIVE_STATEMENTS says
}

TEST_F(Db2Test, PoolNeverHoldsMoreThanNinetyStatements) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  std::vector<SQL_TEST_STATEMENT_T> held(120);
  // All 120 requests succeed although the limit is 90, so the last 30 are served without raising
  // the number of live statements.
  for (SQL_TEST_STATEMENT_T& s : held) ASSERT_EQ(sqlTestAllocate(c, s), 0);
  EXPECT_EQ(c->pool->count, 90);
  EXPECT_LE(fake->count("stmtLive"), 90);
  // An embedded-SQL connection has the same limit, whatever the source reports.
  fake->setInfoNumber(SQL_MAX_CONCURRENT_ACTIVITIES, 1, 2);
  int32_t id = call(DRVFN_ESQL_CONNECT, "DSN=VXFAKE");
  ASSERT_NE(id, 0) << pendingText();
  // The Driver operation returns an id; the lookup turns it into the connection whose pool can be
  // examined.
  ESQL_CONNECTION_T* e = esqlConnectionFind(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->pool->limit, 90);
}

// One diagnostic as the source reports it, the lock-error setting in force, and the error the
// driver must post for it.
struct STATE_CASE_T {
  const char* state;
  int32_t native;
  int32_t lockError;
  uint16_t posted;  // 0: nothing
};

TEST_F(Db2Test, StatementDiagnosticsOfTheDb2Build) {
  // The 01 states are warnings and post nothing, even when the call itself returned SQL_ERROR.
  // State 40001 appears twice because useMxLockError chooses the number: 12303 when off, 4106 when
  // on.
  const STATE_CASE_T cases[] = {
      {"01504", 0, 0, 0},        {"01517", 0, 0, 0},       {"01004", 0, 0, 0},
      {"40001", -911, 0, 12303}, {"40001", -911, 1, 4106}, {"23505", -803, 0, 28},
      {"42S02", -204, 0, 12289},
  };
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  for (const STATE_CASE_T& k : cases) {
    SCOPED_TRACE(k.state);
    drvGlobals()->useMxLockError = k.lockError;
    SQL_TEST_STATEMENT_T s;
    ASSERT_EQ(sqlTestAllocate(c, s), 0);
    // The diagnostic waits for the next statement call, so it is queued right before the one it is
    // meant for.
    fake->queueDiag(SQL_ERROR, k.state, k.native, "[fake]refused");
    // The return code is not needed: the error routine below works from the statement handle. The
    // cast is there because ODBC declares the text parameter as non-const.
    SQLExecDirect(s.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>("UPDATE T SET A = 1")), SQL_NTS);
    drvStatementErrorPost(0, s.handle, "T", c);
    EXPECT_EQ(pending(), k.posted) << pendingText();
    clearErrors();
  }
}

TEST_F(Db2Test, MessagesAreReadUpTo1023Characters) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  // Longer than the limit by 477 characters, so the cut is certain to show.
  std::string message(1500, 'm');
  SQL_TEST_STATEMENT_T s;
  ASSERT_EQ(sqlTestAllocate(c, s), 0);
  // A duplicate record keeps the message as read for the last-error text.
  fake->queueDiag(SQL_ERROR, "23505", -803, message.c_str());
  SQLExecDirect(s.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>("X")), SQL_NTS);
  drvStatementErrorPost(0, s.handle, "T", c);
  ASSERT_EQ(pending(), DRVE_DUPLICATE_RECORD);
  EXPECT_EQ(std::strlen(drvGlobals()->lastError), 1023u);
}

TEST_F(Db2Test, RefusedAutocommitSwitchIsPosted) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  DRV_OP(TransactionStart)();
  ASSERT_EQ(pending(), 0) << pendingText();
  // The refusal is set once the transaction is running, so it meets the switch back to autocommit
  // at the commit.
  fake->refuse("autocommit", "HY011", "[fake]attribute cannot be set now");
  DRV_OP(TransactionCommit)();
  EXPECT_EQ(pending(), DRVE_ODBC);
  EXPECT_NE(pendingText().find("attribute cannot be set now"), std::string::npos);
  // Cleared so that the error checked next can come only from the new start, whose own switch is
  // refused as well.
  clearErrors();
  DRV_OP(TransactionStart)();
  EXPECT_EQ(pending(), DRVE_ODBC);
}

TEST_F(Db2Test, DefaultsAndDriverFunctionsOfTheBuild) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  DRV_GLOBALS_T* g = drvGlobals();
  EXPECT_STREQ(g->defaults.defaultValue[4], "X'00'");
  // This default carries its quotes because it is kept as an SQL literal; the dummy date below is
  // the bare value.
  EXPECT_STREQ(g->defaults.defaultValue[2], "'0001-01-01'");
  EXPECT_STREQ(g->defaults.dummyZeroDate, "0001-01-01");
  // 10015 resets them the DB2 way.
  drvMemFree(&g->defaults.defaultValue[4]);
  // A wrong value is planted first; otherwise the check after the reload would pass even if the
  // reload did nothing.
  drvTextCopy(&g->defaults.defaultValue[4], "0");
  EXPECT_EQ(call(DRVFN_CONFIG_RELOAD), 0);
  EXPECT_STREQ(g->defaults.defaultValue[4], "X'00'");
  // 10021 is not offered: 0 and no error.
  EXPECT_EQ(call(DRVFN_BULK_COPY, "a", "b", 1, 5), 0);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(std::string(drvDriverTable()->name), "BIRCHGATE");
  EXPECT_EQ(std::string(drvDriverTable()->suffix), "SFX");
}
}  // namespace
