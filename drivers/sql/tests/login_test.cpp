// Connect strings, logins on the real back ends and the scripted driver,
// what each data source reports, logging out.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "sqlfixture.h"

namespace {
// A null result becomes the text "(null)", because building a std::string from a null pointer is
// undefined. The text is copied before drvMemFree releases the driver's buffer.
std::string built(const char* server, const char* user, const char* password) {
  char* text = drvConnectStringBuild(server, user, password);
  std::string s = text ? text : "(null)";
  drvMemFree(&text);
  return s;
}
}  // namespace

// Covers how server, user and password are joined. Null and empty mean the same: no attribute is
// added. A user is appended even when the server text already has a UID, so the second case ends
// up with both.
TEST_F(SqlTest, ConnectStrings) {
  struct CASE_T {
    const char *server, *user, *password, *expected;
  };
  // A bare name gets "DSN=" in front, while a text that already carries DSN= or DRIVER=, at the
  // start or after a semicolon, is left as it is. The keyword is matched with its case, so "dsn=y"
  // counts as a name and becomes "DSN=dsn=y".
  const CASE_T cases[] = {
      {"sales", "", "", "DSN=sales"},
      {"sales", nullptr, nullptr, "DSN=sales"},
      {"DSN=sales;UID=a", "bob", "", "DSN=sales;UID=a;UID=bob"},
      {"DRIVER={SQLite3};Database=x.db", "u", "p", "DRIVER={SQLite3};Database=x.db;UID=u;PWD=p"},
      {"x;DSN=y", "", "pw", "x;DSN=y;PWD=pw"},
      {"dsn=y", "", "", "DSN=dsn=y"},
      // Values that would end or open an attribute go in braces, "}" doubled.
      {"s", "u", "a;b", "DSN=s;UID=u;PWD={a;b}"},
      {"s", "", "a}b", "DSN=s;PWD={a}}b}"},
      {"s", "", "{x", "DSN=s;PWD={{x}"},
      {"s", " lead", "trail ", "DSN=s;UID={ lead};PWD={trail }"},
      {"s", "a b", "", "DSN=s;UID=a b"},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(built(c.server, c.user, c.password), c.expected) << c.server;
}

// The two logins stay open side by side, since nothing logs out inside the loop. That is why the
// server count at the end is 2.
TEST_F(SqlTest, LoginByDataSourceOnBothBackEnds) {
  struct CASE_T {
    std::string server;
    const char* dbms;
    int32_t cursorKind;
  };
  // psqlODBC offers keyset-driven cursors; SQLite's driver only forward-only.
  const CASE_T cases[] = {
      {"DSN=VXSQLITE;Database=" + path("dsn.db"), "SQLite", DRV_CURSOR_FORWARD},
      {pgServer(), "PostgreSQL", DRV_CURSOR_KEYSET},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.server);
    DRV_CONNECTION_T* conn = login(c.server);
    ASSERT_NE(conn, nullptr) << pending() << " " << pendingText();
    EXPECT_STREQ(conn->dbmsName, c.dbms);
    EXPECT_EQ(conn->odbcVersion, 3);
    EXPECT_EQ(conn->cursor->kind, c.cursorKind);
    // Both state no limit of concurrent statements: the probe finds 250.
    EXPECT_EQ(conn->pool->limit, 250);
    // The login itself runs statements, for the limit probe and the type table, and none of them
    // may still be counted in the pool afterwards.
    EXPECT_EQ(conn->pool->count, 0);
    bool integer = false;
    // The position of a type in the table is up to the driver, so the loop accepts an SQL_INTEGER
    // entry wherever it stands.
    for (int32_t i = 0; i < conn->typeCount; ++i) integer |= conn->types[i].sqlType == SQL_INTEGER;
    EXPECT_TRUE(integer);
    EXPECT_STREQ(conn->identifierQuote, "\"");
    EXPECT_NE(conn->connectString, nullptr);
  }
  // With index 0 and no buffer the call copies no name and just returns the number of logged-in
  // servers.
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 2);
}

TEST_F(SqlTest, PostgreSqlSwitchesAndIsolation) {
  DRV_CONNECTION_T* c = login(pgServer());
  ASSERT_NE(c, nullptr) << pendingText();
  // The two schema usage bits are tested separately: index definitions must not be marked as
  // taking a schema here, table definitions must.
  EXPECT_EQ(c->schemaUsage & SQL_SU_INDEX_DEFINITION, 0u);
  EXPECT_NE(c->schemaUsage & SQL_SU_TABLE_DEFINITION, 0u);
  // This has to hold before the next check makes sense: the login can only choose read uncommitted
  // if the driver offers it.
  ASSERT_NE(c->isolationOptions & SQL_TXN_READ_UNCOMMITTED, 0u);
  SQLUINTEGER used = 0;
  // The level is read back from the ODBC handle, so the test sees what the driver really uses and
  // not what the connection structure remembers. The initial 0 is no isolation level, so a failed
  // call would show up.
  SQLGetConnectAttr(c->handle, SQL_ATTR_TXN_ISOLATION, &used, sizeof used, nullptr);
  EXPECT_EQ(used, static_cast<SQLUINTEGER>(SQL_TXN_READ_UNCOMMITTED));
  EXPECT_STREQ(c->upperFunction, "UPPER");
}

// SQLite only shows that a real driver accepts the added UID. The scripted driver then shows the
// exact string: the user is appended and the empty password leaves no PWD behind.
TEST_F(SqlTest, LoginByDriverConnectStringAddsTheUser) {
  ASSERT_NE(login(sqliteServer(), "bob", ""), nullptr) << pendingText();
  ASSERT_NE(login("DRIVER={VXFAKE};MODE=1", "bob", ""), nullptr) << pendingText();
  EXPECT_STREQ(fake->lastConnect(), "DRIVER={VXFAKE};MODE=1;UID=bob");
}

// Without the braces the semicolon would end the value, and the driver would read "a" as the
// password and "b" as the start of another attribute.
TEST_F(SqlTest, PasswordWithSemicolonStaysOneValue) {
  ASSERT_NE(login("DSN=VXFAKE", "u", "a;b"), nullptr);
  EXPECT_STREQ(fake->lastConnect(), "DSN=VXFAKE;UID=u;PWD={a;b}");
  // psqlODBC reads the braced value whole; trust authentication accepts it.
  ASSERT_NE(login(pgServer(), "", "a;b"), nullptr) << pendingText();
}

// Server names are compared without regard to case, so "DSN=vxfake" replaces "DSN=VXFAKE": two
// connects, one disconnect, one server left. The SQLite server logged in twice then adds only one
// more, which gives 2.
TEST_F(SqlTest, LoginTwiceUnderOneNameLogsTheOldOneOut) {
  ASSERT_NE(login("DSN=VXFAKE"), nullptr);
  ASSERT_NE(login("DSN=vxfake"), nullptr) << pendingText();
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 1);
  EXPECT_EQ(fake->count("connect"), 2);
  EXPECT_EQ(fake->count("disconnect"), 1);
  std::string server = sqliteServer();
  ASSERT_NE(login(server), nullptr);
  ASSERT_NE(login(server), nullptr) << pendingText();
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 2);
}

TEST_F(SqlTest, RefusedLoginsAre12293AndLeaveNothing) {
  ODBCLogin("DSN=NO_SUCH_SOURCE", "", "");
  EXPECT_EQ(pending(), 12293);
  EXPECT_NE(pendingText().find("Data source name not found"), std::string::npos) << pendingText();
  // Both refusals report 12293, so the first must be cleared or the next check would pass on the
  // old error.
  clearErrors();
  fake->refuse("connect", "28000", "[fake]Login refused");
  ODBCLogin("DSN=VXFAKE", "u", "p");
  EXPECT_EQ(pending(), 12293);
  EXPECT_NE(pendingText().find("[fake]Login refused"), std::string::npos) << pendingText();
  // The driver's message is also kept in the global lastError, apart from the pending error.
  EXPECT_NE(std::string(drvGlobals()->lastError).find("Login refused"), std::string::npos);
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 0);
  clearErrors();
  // The process number makes it very unlikely that a database of this name exists on the server.
  ODBCLogin(("DSN=VXPG;Database=no_such_db_" + std::to_string(getpid())).c_str(), "", "");
  EXPECT_EQ(pending(), 12293);
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 0);
}

TEST_F(SqlTest, RefusedIsolationFailsTheLogin) {
  // The last argument is the width of the ODBC answer in bytes: 4 for 32-bit masks such as this
  // one, 2 for the 16-bit values used further down.
  fake->setInfoNumber(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED, 4);
  ASSERT_NE(login("DSN=VXFAKE;A=1"), nullptr);
  EXPECT_EQ(fake->count("isolation"), SQL_TXN_READ_UNCOMMITTED);
  fake->refuse("isolation", "HYC00", "[fake]Not supported");
  // A=2 makes this another server name, so the first login is not replaced and is still the one
  // counted below. The connect itself succeeds here, and the failure is reported as 12289 rather
  // than the 12293 of a refused connect.
  EXPECT_EQ(login("DSN=VXFAKE;A=2"), nullptr);
  EXPECT_EQ(pending(), 12289);
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 1);
  EXPECT_EQ(fake->count("stmtLive"), 0);
}

// Index 1 names the newest login, and the call returns the total even when it copies a name. After
// B is logged out by name, the empty name takes the rest from the newest back: C, then A. An
// unknown name is ignored without an error.
TEST_F(SqlTest, LogoutOfAllNewestFirst) {
  for (const char* s : {"DSN=VXFAKE;N=A", "DSN=VXFAKE;N=B", "DSN=VXFAKE;N=C"}) ASSERT_NE(login(s), nullptr);
  char name[64];
  ASSERT_EQ(ODBCGetServerName(1, name, sizeof name), 3);
  EXPECT_STREQ(name, "DSN=VXFAKE;N=C");
  ODBCLogout("DSN=VXFAKE;N=B");
  EXPECT_STREQ(fake->disconnects(), "DSN=VXFAKE;N=B|");
  ODBCLogout("not logged in");
  EXPECT_EQ(pending(), 0);
  ODBCLogout("");
  EXPECT_STREQ(fake->disconnects(), "DSN=VXFAKE;N=B|DSN=VXFAKE;N=C|DSN=VXFAKE;N=A|");
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 0);
}

// B is the newest and is tried first. Its failed disconnect ends the loop, so B stays registered
// and A is not touched: the count remains 2.
TEST_F(SqlTest, LogoutStopsAtAFailedDisconnect) {
  ASSERT_NE(login("DSN=VXFAKE;N=A"), nullptr);
  ASSERT_NE(login("DSN=VXFAKE;N=B"), nullptr);
  fake->refuse("disconnect", "08S01", "[fake]link down");
  ODBCLogout("");
  EXPECT_EQ(pending(), 12294);
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 2);
}

// A dynamic cursor is taken if it can fetch next or relative; absolute alone is not enough.
// Otherwise forward-only is preferred when its attributes suffice, then keyset. For example 0x2001
// lacks the 0x8000 bit of 0xA001, so forward-only is passed over and keyset chosen. When nothing
// fits the result is forward-only, except for Oracle, which gets keyset.
TEST_F(SqlTest, CursorKindFromTheReportedAttributes) {
  struct CASE_T {
    const char* name;
    const char* dbms;
    const char* odbcVersion;
    uint32_t forward1, keyset1, dynamic1;
    int32_t kind;
  };
  const CASE_T cases[] = {
      {"dynamic with next", "FakeBase", "03.80", 0xA001, 0xA001, SQL_CA1_NEXT, DRV_CURSOR_DYNAMIC},
      {"dynamic with relative", "FakeBase", "03.80", 0, 0, SQL_CA1_RELATIVE, DRV_CURSOR_DYNAMIC},
      {"forward with positioned update", "FakeBase", "03.80", 0xA001, 0xA001, SQL_CA1_ABSOLUTE,
       DRV_CURSOR_FORWARD},
      {"keyset with positioned update", "FakeBase", "03.80", 0x2001, 0xA001, 0, DRV_CURSOR_KEYSET},
      {"forward with lock no change", "FakeBase", "03.80", 0x441, 0x441, 0, DRV_CURSOR_FORWARD},
      {"keyset with lock no change", "FakeBase", "03.80", 0x41, 0x441, 0, DRV_CURSOR_KEYSET},
      {"nothing fits", "FakeBase", "03.80", 1, 1, 0, DRV_CURSOR_FORWARD},
      {"Oracle never forward only", "ORACLE", "03.80", 0, 0, 0, DRV_CURSOR_KEYSET},
      {"ODBC 2 driver", "FakeBase", "02.50", 0, 0, SQL_CA1_NEXT, DRV_CURSOR_FORWARD},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the answers scripted for the previous case. It must come before the setInfo calls,
    // which it would otherwise undo.
    fake->reset();
    fake->setInfoText(SQL_DBMS_NAME, c.dbms);
    fake->setInfoText(SQL_DRIVER_ODBC_VER, c.odbcVersion);
    fake->setInfoNumber(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, c.forward1, 4);
    fake->setInfoNumber(SQL_KEYSET_CURSOR_ATTRIBUTES1, c.keyset1, 4);
    fake->setInfoNumber(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, c.dynamic1, 4);
    DRV_CONNECTION_T* conn = login("DSN=VXFAKE");
    ASSERT_NE(conn, nullptr) << pendingText();
    EXPECT_EQ(conn->cursor->kind, c.kind);
    // The second character of "02.50" marks the ODBC 2 case. There the dynamic attributes stay 0
    // although the script reports SQL_CA1_NEXT.
    if (c.odbcVersion[1] == '2') {
      EXPECT_EQ(conn->cursor->dynamic1, 0u);
    }
    ODBCLogout("");
  }
}

// Each case scripts the data source before the login and then checks the fields the login filled.
// An answer that a case does not set keeps the scripted driver's default.
TEST_F(SqlTest, WhatTheDataSourceReports) {
  struct CASE_T {
    const char* name;
    std::function<void()> script;
    std::function<void(const DRV_CONNECTION_T*)> check;
  };
  const CASE_T cases[] = {
      {"Access columns are never nullable", [&] { fake->setInfoText(SQL_DBMS_NAME, "ACCESS"); },
       [](auto c) { EXPECT_EQ(c->nonNullable, 1); }},
      {"Oracle null collation low read as high",
       [&] {
         fake->setInfoText(SQL_DBMS_NAME, "Oracle");
         fake->setInfoNumber(SQL_NULL_COLLATION, SQL_NC_LOW, 2);
       },
       [](auto c) { EXPECT_EQ(c->nullCollation, 0); EXPECT_EQ(c->isOracle, 1); }},
      {"ODBC 2 file driver has short table names",
       [&] {
         fake->setInfoText(SQL_DRIVER_ODBC_VER, "02.10");
         fake->setInfoNumber(SQL_FILE_USAGE, SQL_FILE_TABLE, 2);
       },
       [](auto c) {
         EXPECT_EQ(c->maxTableName, 8);
         EXPECT_EQ(c->indexDdl, 3u);
         EXPECT_EQ(c->indexKeywords, 3u);
       }},
      {"unanswered information keeps its initial values",
       [&] {
         for (int32_t info : {SQL_DBMS_NAME, SQL_DRIVER_ODBC_VER, SQL_IDENTIFIER_QUOTE_CHAR,
                              SQL_ODBC_INTERFACE_CONFORMANCE, SQL_USER_NAME, SQL_MAX_CONCURRENT_ACTIVITIES})
           fake->removeInfo(info);
       },
       [](auto c) {
         EXPECT_EQ(c->dbmsName, nullptr);
         EXPECT_EQ(c->typeCount, 2);  // the type table does not depend on the name
         EXPECT_EQ(c->odbcVersion, 0);
         EXPECT_STREQ(c->identifierQuote, "");
         EXPECT_EQ(c->interfaceConformance, 1u);
         EXPECT_EQ(c->userName, nullptr);
         // No answer differs from an answer of 0: unanswered leaves the limit at its initial 1,
         // while a driver that states no limit is probed.
         EXPECT_EQ(c->pool->limit, 1);
       }},
      {"timestamp and upper-case functions",
       [&] {
         // Two bits are set, 0x80000 for CURRENT_TIMESTAMP and 0x2 for CURDATE, and the timestamp
         // function is the one chosen.
         fake->setInfoNumber(SQL_TIMEDATE_FUNCTIONS, 0x80002, 4);
         fake->setInfoNumber(SQL_STRING_FUNCTIONS, 0x1000, 4);
       },
       [](auto c) {
         EXPECT_STREQ(c->currentDate, "{fn CURRENT_TIMESTAMP(0)}");
         EXPECT_STREQ(c->upperFunction, "{fn UCASE");
       }},
      {"all transactions", [&] { fake->setInfoNumber(SQL_TXN_CAPABLE, SQL_TC_DML, 2); },
       [](auto c) { EXPECT_EQ(c->allTransactions, 0); }},
      {"type table with unsigned and auto-unique",
       [&] {
         // The default type table has two entries of its own, which would come before the ones
         // added here and shift the indexes checked below.
         fake->clearTypes();
         fake->addType("SERIAL", SQL_INTEGER, 10, nullptr, 1, 1);
         fake->addType("TEXT", SQL_VARCHAR, 8000, "max length", 0, 1);
       },
       [](auto c) {
         ASSERT_EQ(c->typeCount, 2);
         EXPECT_STREQ(c->types[0].typeName, "SERIAL");
         EXPECT_EQ(c->types[0].autoUnique, 1);
         EXPECT_EQ(c->types[0].isUnsigned, 1);
         EXPECT_EQ(c->types[0].createParams, nullptr);
         EXPECT_EQ(c->types[1].autoUnique, 0);  // only numeric types count
         EXPECT_STREQ(c->types[1].createParams, "max length");
         EXPECT_EQ(c->types[1].columnSize, 8000);
       }},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    c.script();
    DRV_CONNECTION_T* conn = login("DSN=VXFAKE");
    ASSERT_NE(conn, nullptr) << pendingText();
    c.check(conn);
    ODBCLogout("");
  }
}

// The connect succeeds but reading the types fails, so the login has to undo itself: no statement
// stays allocated and no server is registered. The text is built as state, native error in
// parentheses, then the driver's message.
TEST_F(SqlTest, FailedTypeTableFailsTheLogin) {
  fake->refuse("typeinfo", "HY000", "[fake]no catalog");
  EXPECT_EQ(login("DSN=VXFAKE"), nullptr);
  EXPECT_EQ(pending(), 12289);
  EXPECT_EQ(pendingText(), "HY000 (0)--[fake]no catalog");
  EXPECT_EQ(fake->count("stmtLive"), 0);
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 0);
}

TEST_F(SqlTest, IdentityTypeOfAConnection) {
  fake->clearTypes();
  fake->addType("NUMERIC IDENTITY", SQL_NUMERIC, 18, nullptr, 0, 1);
  fake->addType("DECIMAL IDENTITY", SQL_DECIMAL, 18, nullptr, 0, 1);
  fake->addType("INT", SQL_INTEGER, 10, nullptr, 0, 0);
  // The file has to exist before the login, which takes the identity setting from it. With the
  // setting at 0, as in the last step, no type is found at all.
  writeFile("FakeBase.INT", "USE_IDENTITY_TYPE 1");
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr) << pendingText();
  ASSERT_NE(drvIdentityTypeFind(c), nullptr);
  // Decimal wins over numeric although it was added later, so the choice goes by type and not by
  // table order.
  EXPECT_STREQ(drvIdentityTypeFind(c)->typeName, "DECIMAL IDENTITY");
  // Entry 2 is INT, which was added as not auto-unique. Changing it in place alters the next
  // answer, so the lookup is made afresh on each call.
  c->types[2].autoUnique = 1;
  EXPECT_STREQ(drvIdentityTypeFind(c)->typeName, "INT");
  c->useIdentityType = 0;
  EXPECT_EQ(drvIdentityTypeFind(c), nullptr);
}
