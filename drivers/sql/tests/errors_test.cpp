// Statement diagnostics as runtime errors, and a real duplicate key.
#include <string>

#include "platform/msgsink/msgsink.h"
#include "sqlfixture.h"

namespace {
using STATEMENT_T = SQL_TEST_STATEMENT_T;
int16_t allocate(DRV_CONNECTION_T* c, STATEMENT_T& owner) { return sqlTestAllocate(c, owner); }
}  // namespace

// Each case logs in afresh with its own configuration, queues one diagnostic on the fake driver
// and checks what the post makes of it: the pending number, its text and the saved last error.
TEST_F(SqlTest, StatementDiagnostics) {
  struct CASE_T {
    const char* name;
    const char* config;        // RILLGATE.INT
    // Null leaves the list as the login set it up.
    const char* ignored;       // the driver block's ignored states
    const char* state;
    int32_t native;
    // 0 leaves the choice to the driver, which then posts 12289, or 28 for a duplicate record.
    uint16_t callerNumber;
    const char* table;         // name given by the caller
    uint16_t posted;           // 0: ignored, nothing posted
    const char* text;
  };
  // The text is built as state, native number in brackets, message and then the table name in
  // square brackets if one was given. A duplicate record is the exception: its text is the bare
  // table name, or empty without one.
  const CASE_T cases[] = {
      {"truncation is silent", "", nullptr, "01004", 0, 0, "T", 0, ""},
      {"option changed is silent", "", nullptr, "01S02", 0, 0, "T", 0, ""},
      {"a warning is posted", "", nullptr, "01000", 5, 0, "T", 12289, "01000 (5)--[fake]note [T]"},
      {"warnings ignored", "IGNORE_WARNINGS 1", nullptr, "01000", 5, 0, "T", 0, ""},
      {"listed state ignored", "", "|IM001|01000|", "01000", 5, 0, "T", 0, ""},
      {"state only part of a listed one", "", "|01000X|", "01000", 5, 0, "T", 12289,
       "01000 (5)--[fake]note [T]"},
      {"caller's number", "", nullptr, "42S02", 208, 12300, "T", 12300, "42S02 (208)--[fake]note [T]"},
      {"without a name", "", nullptr, "42S02", 208, 0, nullptr, 12289, "42S02 (208)--[fake]note"},
      {"duplicate record", "", nullptr, "23000", 2627, 0, "CUSTOMER", 28, "CUSTOMER"},
      {"duplicate record without name", "", nullptr, "23000", 2627, 0, nullptr, 28, ""},
      {"same state, other native error", "", nullptr, "23000", 547, 0, "T", 12289,
       "23000 (547)--[fake]note [T]"},
      // DB2's ignored warnings and its lock conflict are the DB2 build's own.
      {"DB2 warning 01504 is posted", "", nullptr, "01504", 0, 0, "T", 12289, "01504 (0)--[fake]note [T]"},
      {"DB2 warning 01517 is posted", "", nullptr, "01517", 0, 0, "T", 12289, "01517 (0)--[fake]note [T]"},
      {"a lock conflict keeps the caller's number", "", nullptr, "40001", -911, 12300, "T", 12300,
       "40001 (-911)--[fake]note [T]"},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    writeFile("RILLGATE.INT", c.config);
    // Both values have to match for a duplicate record: 23000 with 2627 gives 28, while 23000 with
    // 547 stays an ordinary error. The files are written before the login so that they apply to
    // it.
    writeFile("FakeBase.INT", "DUPREC_STATE 23000\nDUPREC_ERRORNUMBER 2627\n");
    DRV_CONNECTION_T* conn = login("DSN=VXFAKE");
    ASSERT_NE(conn, nullptr) << pendingText();
    // Set on the live globals after the login. Bars enclose the entries, so "|01000|" matches the
    // state 01000 but "|01000X|" does not.
    if (c.ignored) drvTextCopy(&drvGlobals()->ignoredStates, c.ignored);
    STATEMENT_T s;
    ASSERT_EQ(allocate(conn, s), 0);
    // Cases that post nothing have states of class 01 and return success with information. The
    // others return an error, even the posted 01000 warnings, so the outcome rests on the state
    // and not on the return code alone.
    fake->queueDiag(c.posted || c.state[1] != '1' ? SQL_ERROR : SQL_SUCCESS_WITH_INFO, c.state, c.native,
                    "[fake]note");
    // The statement text doesn't matter; the execution is what attaches the queued diagnostic to
    // the handle.
    SQLExecDirect(s.handle, (SQLCHAR*)"UPDATE T SET X = 1", SQL_NTS);
    drvStatementErrorPost(c.callerNumber, s.handle, c.table, conn);
    EXPECT_EQ(pending(), c.posted);
    EXPECT_EQ(pendingText(), c.text);
    const char* last = drvGlobals()->lastError;
    // For a duplicate record the posted text is just the table name, so the driver's own message
    // survives only in the last error. An ignored state leaves that pointer null.
    if (c.posted == 28) EXPECT_STREQ(last, "[fake]note");
    else if (c.posted) EXPECT_STREQ(last, c.text);
    else EXPECT_EQ(last, nullptr);
    EXPECT_TRUE(platMessageLog().empty());
    clearErrors();
    // Ends the session so that the next case logs in under its own files.
    ODBCDeinitialize();
  }
}

// Neither a successful statement nor a null handle yields a diagnostic record, and the post must
// then stay silent even though it was called.
TEST_F(SqlTest, NoDiagnosticPostsNothing) {
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr);
  STATEMENT_T s;
  allocate(c, s);
  SQLExecDirect(s.handle, (SQLCHAR*)"SELECT 1", SQL_NTS);
  drvStatementErrorPost(0, s.handle, "T", c);
  EXPECT_EQ(pending(), 0);
  drvStatementErrorPost(0, SQL_NULL_HSTMT, "T", c);
  EXPECT_EQ(pending(), 0);
}

TEST_F(SqlTest, ErrorDebugModeShowsABox) {
  // Written before the login, like the other settings. Without it the message log stays empty, as
  // the case table above checks.
  writeFile("RILLGATE.INT", "ERROR_DEBUG_MODE 1\n");
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr);
  STATEMENT_T s;
  allocate(c, s);
  fake->queueDiag(SQL_ERROR, "42000", 1, "[fake]syntax");
  SQLExecDirect(s.handle, (SQLCHAR*)"SELEC", SQL_NTS);
  drvStatementErrorPost(0, s.handle, "T", c);
  // Fatal, because the next lines index the first entry.
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].caption, "RILLGATE");
  EXPECT_EQ(platMessageLog()[0].text, "42000 (1)--[fake]syntax [T]");
  EXPECT_EQ(platMessageLog()[0].style, MB_SYSTEMMODAL | MB_ICONHAND);
  // Connection errors show their message too.
  clearErrors();
  // Clearing the errors does not empty the message log, so the refused login brings it from one
  // entry to two.
  fake->refuse("connect", "28000", "[fake]refused");
  ODBCLogin("DSN=VXFAKE;B=1", "", "");
  ASSERT_EQ(platMessageLog().size(), 2u);
  EXPECT_NE(platMessageLog()[1].text.find("[fake]refused"), std::string::npos);
}

TEST_F(SqlTest, PostgreSqlDuplicateKeyIsDuplicateRecord) {
  // psqlODBC reports server errors with the native number 1.
  writeFile("postgresql.int", "DUPREC_STATE 23505\nDUPREC_ERRORNUMBER 1\n");
  DRV_CONNECTION_T* c = login(pgServer());
  ASSERT_NE(c, nullptr) << pendingText();
  // Confirms that the back-end file was read; otherwise the 28 expected below could not come
  // about.
  EXPECT_STREQ(c->duprecState, "23505");
  STATEMENT_T s;
  ASSERT_EQ(allocate(c, s), 0);
  // The first insert succeeds and puts key 1 in place, so repeating it below breaks the primary
  // key.
  for (const char* sql : {"CREATE TABLE cust (id integer PRIMARY KEY)", "INSERT INTO cust VALUES (1)"})
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s.handle, (SQLCHAR*)sql, SQL_NTS))) << sql;
  ASSERT_EQ(SQLExecDirect(s.handle, (SQLCHAR*)"INSERT INTO cust VALUES (1)", SQL_NTS), SQL_ERROR);
  drvStatementErrorPost(0, s.handle, "cust", c);
  EXPECT_EQ(pending(), 28);
  EXPECT_EQ(pendingText(), "cust");
  EXPECT_NE(std::string(drvGlobals()->lastError).find("duplicate key"), std::string::npos);
  // Without the back-end settings the same failure is an ODBC error.
  clearErrors();
  // An empty state switches the duplicate check off for this connection.
  c->duprecState[0] = 0;
  // Run again so that the handle carries a new diagnostic for the second post.
  SQLExecDirect(s.handle, (SQLCHAR*)"INSERT INTO cust VALUES (1)", SQL_NTS);
  drvStatementErrorPost(0, s.handle, "cust", c);
  EXPECT_EQ(pending(), 12289);
  // Searching backwards from position 0 tests for a prefix; the rest is the server's own wording.
  EXPECT_EQ(pendingText().rfind("23505 (1)--", 0), 0u) << pendingText();
}

// This test writes no duplicate-record settings, so the constraint failure is posted as a general
// ODBC error with SQLite's message.
TEST_F(SqlTest, SqliteConstraintIsAnOdbcError) {
  DRV_CONNECTION_T* c = login(sqliteServer());
  ASSERT_NE(c, nullptr) << pendingText();
  STATEMENT_T s;
  ASSERT_EQ(allocate(c, s), 0);
  for (const char* sql : {"CREATE TABLE cust (id integer PRIMARY KEY)", "INSERT INTO cust VALUES (1)"})
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s.handle, (SQLCHAR*)sql, SQL_NTS))) << sql;
  ASSERT_EQ(SQLExecDirect(s.handle, (SQLCHAR*)"INSERT INTO cust VALUES (1)", SQL_NTS), SQL_ERROR);
  drvStatementErrorPost(0, s.handle, "cust", c);
  EXPECT_EQ(pending(), 12289);
  std::string text = pendingText();
  EXPECT_NE(text.find("UNIQUE constraint failed"), std::string::npos) << text;
  // " [cust]" is seven characters long and is appended from the name passed to the post.
  EXPECT_EQ(text.substr(text.size() - 7), " [cust]");
}
