// Embedded SQL on both back ends: statements that change nothing, fetching
// to the end, NULL values, long columns read in pieces, names and
// attributes, stored procedures through the call escape, a fetched row
// copied into a table's buffer, shared connections, and the handles that
// are no longer (or never were) the driver's.
#include <cstring>
#include <string>
#include <vector>

#include "dbops.h"
#include "drvattr.h"
#include "drvfunc.h"
#include "drvmgr.h"
#include "sqlfixture.h"

namespace {
// Helpers around the driver's numbered calls. They share one connection text, so after a second
// call of statement() the other helpers work on the newer connection.
class EsqlTest : public SqlTest {
 protected:
  std::string conn;  // the connection handle as text

  // An own connection and a statement on it.
  int32_t statement(const std::string& s) {
    // The connection handle goes to most calls as the first text and the statement handle as a
    // number, so it is kept as text here. A failed connect returns 0 and posts an error.
    int32_t c = call(DRVFN_ESQL_CONNECT, s);
    EXPECT_NE(c, 0) << pendingText();
    conn = std::to_string(c);
    return call(DRVFN_ESQL_STATEMENT_NEW, "", "", c);
  }
  // A failed assertion leaves only this helper, not the calling test, which then runs on with
  // whatever state the statement has.
  void run(int32_t stmt, const std::string& sql) {
    call(DRVFN_ESQL_PREPARE_EXECUTE, conn, sql, stmt);
    ASSERT_EQ(pending(), 0) << sql << ": " << pendingText();
  }
  // Sets the current column, parameter or message. Calls that take no handles, such as the value,
  // size and data calls, act on this choice until the next select.
  void select(int32_t stmt, int32_t n) { call(DRVFN_ESQL_SELECT, conn, std::to_string(n), stmt); }
  // The text buffer is preloaded with "unchanged", so a call that writes nothing can be told from
  // one that returns an empty value.
  std::string value(int32_t stmt, int32_t n) {
    select(stmt, n);
    call(DRVFN_ESQL_COLUMN_VALUE, "unchanged");
    return text1();
  }
  // Trailing blanks are kept, since the text is cut at the returned length. A zero or negative
  // length gives an empty string.
  std::string field(int32_t file, int32_t f) {
    char text[256] = "";
    int32_t n = ODBCFieldGetString(file, f, text, 0, sizeof text - 1);
    return std::string(text, n > 0 ? n : 0);
  }
};
}  // namespace

TEST_F(EsqlTest, StatementsResultsAndColumnsOnBothBackEnds) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    std::string s = server(be.pg);
    exec(s, "CREATE TABLE items (id INTEGER, name VARCHAR(254), memo VARCHAR(255), price NUMERIC(8,2))");
    exec(s, "INSERT INTO items VALUES (1, 'one', NULL, -12345.67)");
    exec(s, "INSERT INTO items VALUES (2, NULL, 'second', 0)");
    int32_t stmt = statement(s);
    ASSERT_NE(stmt, 0);

    // A change of no rows answers no data: no error and no result columns.
    run(stmt, "UPDATE items SET id = 3 WHERE id = 99");
    // Item "1" is the number of result columns: none after an update, four after the select below.
    EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_INFO, conn, "1", stmt), 0);

    run(stmt, "SELECT id, name, memo, price FROM items ORDER BY id");
    EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_INFO, conn, "1", stmt), 4);
    EXPECT_EQ(call(DRVFN_ESQL_FETCH, conn, "", stmt), 1);
    EXPECT_EQ(value(stmt, 2), "one");
    EXPECT_EQ(value(stmt, 3), "");         // NULL
    EXPECT_EQ(value(stmt, 4), "-12345.67");  // longer than its precision
    // A column beyond the result leaves the buffer alone, unlike a NULL, which empties it.
    EXPECT_EQ(value(stmt, 5), "unchanged");  // no fifth column
    EXPECT_EQ(call(DRVFN_ESQL_FETCH, conn, "", stmt), 1);
    EXPECT_EQ(value(stmt, 2), "");
    EXPECT_EQ(value(stmt, 3), "second");
    EXPECT_EQ(call(DRVFN_ESQL_FETCH, conn, "", stmt), 0);  // after the last row
    EXPECT_EQ(pending(), 0);
    run(stmt, "SELECT id, name, memo, price FROM items ORDER BY id");  // the statement again
    EXPECT_EQ(call(DRVFN_ESQL_FETCH, conn, "", stmt), 1);
    EXPECT_EQ(value(stmt, 1), "1");

    select(stmt, 2);
    // Item 3 is the column's own name, here "name" with its four letters. The length call answers
    // how much the name call will return.
    EXPECT_EQ(call(DRVFN_ESQL_COLUMN_NAME_LENGTH, "", "", 3), 4);
    call(DRVFN_ESQL_COLUMN_NAME, "", "", 3);
    EXPECT_EQ(text1(), "name");
    EXPECT_EQ(call(DRVFN_ESQL_COLUMN_NAME_LENGTH, "", "", 6), 0);
    struct ATTRIBUTE_T {
      int32_t column, attribute, expected;
    };
    // The two text columns sit on either side of a limit: 254 characters is still an ASCII field,
    // 255 becomes a text field. Attribute 2 is the number of decimals, which only PostgreSQL
    // reports here for NUMERIC(8,2).
    const ATTRIBUTE_T attributes[] = {{2, 1, 254}, {2, 6, SQL_VARCHAR}, {2, 8, DRV_TYPE_ASCII},
                                      {3, 8, DRV_TYPE_TEXT}, {4, 2, be.pg ? 2 : 0}, {4, 8, DRV_TYPE_NUMERIC},
                                      {1, 3, 0}};
    for (const ATTRIBUTE_T& a : attributes) {
      select(stmt, a.column);
      EXPECT_EQ(call(DRVFN_ESQL_COLUMN_ATTRIBUTE, "", "", a.attribute), a.expected) << a.column << "/" << a.attribute;
    }
    // There is no message 0, so the buffer must come back empty rather than keep its old content.
    // Item "4", asked next, is the number of messages.
    select(stmt, 0);
    call(DRVFN_ESQL_MESSAGE, "", "unchanged");
    EXPECT_EQ(text2(), "");
    EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_INFO, conn, "4", stmt), 0);
    EXPECT_EQ(pending(), 0);
    ODBCDeinitialize();  // closes the connection and its statements
  }
}

TEST_F(EsqlTest, LongColumnHasNoBufferAndIsReadInPieces) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    std::string s = server(be.pg);
    exec(s, "CREATE TABLE docs (id INTEGER, body VARCHAR(100000))");
    // One hundred characters more than the runtime's text buffer holds, so a single read can't
    // return it. The distinct first and last letters reveal a piece that is lost or out of order.
    std::string body(API_DRIVER_TEXT_SIZE + 100, 'x');
    body[0] = 'a';
    body.back() = 'z';
    exec(s, "INSERT INTO docs VALUES (1, '" + body + "')");
    int32_t stmt = statement(s);
    run(stmt, "SELECT id, body FROM docs");
    ASSERT_EQ(call(DRVFN_ESQL_FETCH, conn, "", stmt), 1);
    // Besides checking the empty value, this makes column 2 current, and the piecewise reads below
    // depend on that.
    EXPECT_EQ(value(stmt, 2), "");  // no buffer
    // A capacity beyond the runtime's buffer is cut to it.
    std::string read;
    int32_t pieces = 0;
    // Each call continues where the last one stopped and returns something other than 1 when
    // nothing is left. The limit of five keeps a call that goes on returning 1 from looping
    // forever.
    while (call(DRVFN_ESQL_COLUMN_DATA, "", "", 1000000) == 1 && pieces < 5) {
      read += text1();
      ++pieces;
    }
    EXPECT_EQ(pending(), 0) << pendingText();
    // The first read fills the buffer and the second brings the remainder.
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(read.size(), body.size());
    EXPECT_EQ(read, body);
    ODBCDeinitialize();
  }
}

TEST_F(EsqlTest, ProcedureWithReturnValueAndParametersThroughTheCallEscape) {
  std::string s = pgServer();
  // The default of 1000 for b sets NULL apart from zero: 5 and NULL give 1005, while 5 and 0 would
  // give 5.
  exec(s, "CREATE FUNCTION public.addup(a INTEGER, b INTEGER) RETURNS INTEGER AS "
          "'SELECT COALESCE(a, 0) + COALESCE(b, 1000)' LANGUAGE SQL");
  int32_t stmt = statement(s);
  call(DRVFN_ESQL_PROCEDURE_OWNER, conn, "public", stmt);
  call(DRVFN_ESQL_PROCEDURE, conn, "addup", stmt);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(call(DRVFN_ESQL_RETURN_SIZE, conn, "", stmt), 13);
  struct RUN_T {
    const char* a;
    const char* b;
    const char* result;
  };
  const RUN_T runs[] = {{"5", "7", "12"}, {"5", "", "1005"}};  // an empty value is NULL
  for (const RUN_T& r : runs) {
    select(stmt, 1);
    EXPECT_EQ(call(DRVFN_ESQL_PARAM_SIZE), 13);
    call(DRVFN_ESQL_PARAM_SET, r.a);
    select(stmt, 2);
    call(DRVFN_ESQL_PARAM_SET, r.b);
    // Parameter 2 is still current, so its value is read back. The "x" must be overwritten, even
    // by the empty text of the second run.
    call(DRVFN_ESQL_PARAM_GET, "x");
    EXPECT_EQ(text1(), r.b);
    call(DRVFN_ESQL_PROCEDURE_EXECUTE, conn, "", stmt);
    ASSERT_EQ(pending(), 0) << pendingText();
    // The return value arrives in the second text buffer, while parameter values use the first.
    call(DRVFN_ESQL_RETURN_GET, conn, "", stmt);
    EXPECT_EQ(text2(), r.result);
  }
  // The function has two parameters; asking for a third gives size 0 and not an error.
  select(stmt, 3);
  EXPECT_EQ(call(DRVFN_ESQL_PARAM_SIZE), 0);
}

// The fake catalog lists four columns, but the result column "total" is no parameter. Two markers
// remain in the call, and the return value adds the one in front.
TEST_F(EsqlTest, ProcedureIsPreparedAgainAtEveryExecution) {
  fake->addProcedureColumn("RETURN_VALUE", SQL_RETURN_VALUE, SQL_INTEGER, 10, 0);
  fake->addProcedureColumn("a", SQL_PARAM_INPUT, SQL_INTEGER, 10, 0);
  fake->addProcedureColumn("total", SQL_RESULT_COL, SQL_INTEGER, 10, 0);
  fake->addProcedureColumn("b", SQL_PARAM_INPUT_OUTPUT, SQL_VARCHAR, 20, 0);
  call(DRVFN_CONFIG_SET, "5", "", MAX_ACTIVE_STATEMENTS);  // room beside the catalog statement
  int32_t stmt = statement("DSN=VXFAKE");
  call(DRVFN_ESQL_PROCEDURE_OWNER, conn, "owner", stmt);
  call(DRVFN_ESQL_PROCEDURE, conn, "name", stmt);
  select(stmt, 2);
  // Parameter 2 is therefore "b", although it is the fourth catalog column. A character parameter
  // gets one more than its 20, while the ten-digit integers of the previous test answered 13.
  EXPECT_EQ(call(DRVFN_ESQL_PARAM_SIZE), 21);
  // Counted after the setup, so that only the two executions enter the difference.
  int32_t before = fake->count("prepare");
  for (int32_t i = 0; i < 2; ++i) {
    call(DRVFN_ESQL_PROCEDURE_EXECUTE, conn, "", stmt);
    EXPECT_EQ(pending(), 0) << pendingText();
    EXPECT_STREQ(fake->lastPrepare(), "{? = CALL owner.name (?, ?)}");
  }
  EXPECT_EQ(fake->count("prepare") - before, 2);
}

TEST_F(EsqlTest, RowToFileCopiesTheTablesOwnColumns) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    std::string s = server(be.pg);
    exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, note VARCHAR(20), placed DATE)");
    exec(s, "CREATE TABLE customers (id INTEGER PRIMARY KEY, note VARCHAR(20))");
    exec(s, "INSERT INTO orders VALUES (3, 'order note', NULL)");
    exec(s, "INSERT INTO customers VALUES (7, 'customer note')");
    DRV_TABLE_T* t = open("orders@" + s);
    ASSERT_NE(t, nullptr) << pendingText();
    apiSetFieldCount(5, ODBCAttributeGetNumeric(5, 0, 0, MX_FILE_NUMBER_FIELDS, 0));
    int32_t stmt = statement(s);
    // Names alone would mislead here: both tables have an id and a note, and the last column has
    // no base table. Copying by name would put customer 7 into the order's id and let the second
    // note replace the first.
    run(stmt, "SELECT c.id, o.note, c.note, 'x' AS other FROM orders o, customers c");
    // Ties the first column of the statement to file 5, so that a fetch marks that file's buffer
    // as active.
    call(DRVFN_ESQL_LINK_FILE, conn, "1", stmt, 5);
    ASSERT_EQ(call(DRVFN_ESQL_FETCH, conn, "", stmt), 1);
    EXPECT_EQ(t->status, 1);  // the linked file's buffer is active
    call(DRVFN_ESQL_ROW_TO_FILE, conn, "5", stmt);
    EXPECT_EQ(pending(), 0) << pendingText();
    // Only the table's own base-named columns are copied.
    select(stmt, 1);
    // Item 5 is the base table of the current column, the information that keeps foreign columns
    // out of the copy.
    ASSERT_EQ(call(DRVFN_ESQL_COLUMN_NAME_LENGTH, "", "", 5), 9);
    call(DRVFN_ESQL_COLUMN_NAME, "", "", 5);
    EXPECT_EQ(text1(), "customers");
    // The id came from customers, so the order's own id field was not touched.
    EXPECT_EQ(field(5, 1), "0");
    // "order note" has ten characters and is padded to the field length of 20.
    EXPECT_EQ(field(5, 2), "order note          ");
    call(DRVFN_ESQL_ROW_TO_FILE, conn, "9", stmt);  // no open file: nothing
    EXPECT_EQ(pending(), 0);
    ODBCFileClose(5, 0);
    ODBCDeinitialize();
  }
}

TEST_F(EsqlTest, SharedConnectionRidesOnTheTablesConnection) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY)");
  exec(s, "INSERT INTO orders VALUES (1), (2), (3)");
  DRV_TABLE_T* t = open("orders@" + s);
  ASSERT_NE(t, nullptr) << pendingText();
  // File 9 was never opened, so there is no connection to share and the answer is 0.
  EXPECT_EQ(call(DRVFN_ESQL_CONNECT_TABLE, "", "", 0, 9), 0);  // no open file
  int32_t c = call(DRVFN_ESQL_CONNECT_TABLE, "", "", 0, 5);
  ASSERT_NE(c, 0);
  conn = std::to_string(c);
  int32_t stmt = call(DRVFN_ESQL_STATEMENT_NEW, "", "", c);
  run(stmt, "SELECT COUNT(*) FROM orders");
  ASSERT_EQ(call(DRVFN_ESQL_FETCH, conn, "", stmt), 1);
  EXPECT_EQ(value(stmt, 1), "3");
  // Gives up only the shared handle. The record count below still works through the table, while
  // the handle itself no longer yields statements.
  call(DRVFN_ESQL_DISCONNECT, "", "", c);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(drvRecordCount(t), 3);  // the table's connection is still there
  EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_NEW, "", "", c), 0);

  // A transaction start on a data source that deletes cursors at a commit
  // frees the statements; a logout drops the connection.
  c = call(DRVFN_ESQL_CONNECT_TABLE, "", "", 0, 5);
  conn = std::to_string(c);
  stmt = call(DRVFN_ESQL_STATEMENT_NEW, "", "", c);
  // Set by hand to act out a data source that drops its cursors at a commit, whatever this server
  // reports.
  t->connection->commitBehavior = SQL_CB_DELETE;
  ODBCTransactionStart();
  ODBCTransactionAbort();
  ASSERT_EQ(pending(), 0) << pendingText();
  call(DRVFN_ESQL_EXECUTE, conn, "", stmt);
  // The error is about the statement and not the connection: the shared handle outlives the
  // transaction start, its statements do not.
  EXPECT_EQ(pending(), DRVE_ESQL_STATEMENT);
  clearErrors();
  ODBCLogout(s.c_str());
  ASSERT_EQ(pending(), 0);
  call(DRVFN_ESQL_FETCH, conn, "", stmt);
  // After the logout the connection is looked up first and already fails, so the error changes to
  // that of the connection.
  EXPECT_EQ(pending(), DRVE_ESQL_CONNECTION);
}

TEST_F(EsqlTest, HandlesThatAreNotTheDriversFailCleanly) {
  std::string s = sqliteServer();
  // Set before the connection is made. With room for one statement, the second one pushes out the
  // first.
  call(DRVFN_CONFIG_SET, "1", "", MAX_ACTIVE_STATEMENTS);  // a pool of one statement
  int32_t first = statement(s);
  int32_t second = call(DRVFN_ESQL_STATEMENT_NEW, "", "", std::stoi(conn));
  ASSERT_NE(second, 0);
  EXPECT_NE(second, first);
  call(DRVFN_ESQL_FETCH, conn, "", first);  // evicted by the second
  EXPECT_EQ(pending(), DRVE_ESQL_STATEMENT);
  clearErrors();
  run(second, "SELECT 1");
  call(DRVFN_ESQL_STATEMENT_CLOSE, conn, "", second);
  call(DRVFN_ESQL_FETCH, conn, "", second);  // closed
  EXPECT_EQ(pending(), DRVE_ESQL_STATEMENT);
  clearErrors();
  // The connection text is made up, so the call fails on it before the closed statement matters.
  call(DRVFN_ESQL_EXECUTE, "12345", "", second);
  EXPECT_EQ(pending(), DRVE_ESQL_CONNECTION);
  clearErrors();
  EXPECT_EQ(call(DRVFN_ESQL_CONNECT, "DSN=NOSUCHSOURCE"), 0);
  EXPECT_EQ(pending(), DRVE_CONNECT);
}

TEST_F(EsqlTest, RowCountsFurtherResultsAndMessages) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE items (id INTEGER)");
  exec(s, "INSERT INTO items VALUES (1), (2), (3)");
  int32_t stmt = statement(s);
  run(stmt, "UPDATE items SET id = id + 10 WHERE id > 1");
  // Item "2" is the number of affected rows: of the ids 1, 2 and 3, two are greater than 1. The
  // unknown item "9" asked next answers 0 without an error.
  EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_INFO, conn, "2", stmt), 2);
  EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_INFO, conn, "9", stmt), 0);
  run(stmt, "SELECT 1 AS a; SELECT 'x' AS b, 2 AS c");
  EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_INFO, conn, "1", stmt), 1);
  // Moves on to the second select, whose column count is 2. When no result is left the call
  // answers 0, and that is not an error.
  EXPECT_EQ(call(DRVFN_ESQL_MORE_RESULTS, conn, "", stmt), 1);
  EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_INFO, conn, "1", stmt), 2);
  ASSERT_EQ(call(DRVFN_ESQL_FETCH, conn, "", stmt), 1);
  EXPECT_EQ(value(stmt, 1), "x");
  EXPECT_EQ(call(DRVFN_ESQL_MORE_RESULTS, conn, "", stmt), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(EsqlTest, MessagesOfAnExecutionWithInformationAndARefusedDisconnect) {
  int32_t stmt = statement("DSN=VXFAKE");
  call(DRVFN_ESQL_PREPARE, conn, "UPDATE t SET a = 1", stmt);
  // Queued between the prepare and the execute, so that the execution picks up the notice.
  fake->queueDiag(SQL_SUCCESS_WITH_INFO, "01000", 0, "[fake]a notice");
  call(DRVFN_ESQL_EXECUTE, conn, "", stmt);
  EXPECT_EQ(pending(), 0) << pendingText();
  // Success with information is no error; the notice is kept with the statement as message 1.
  EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_INFO, conn, "4", stmt), 1);
  select(stmt, 1);
  call(DRVFN_ESQL_MESSAGE, "", "x");
  EXPECT_EQ(text2(), "[fake]a notice");
  call(DRVFN_ESQL_EXECUTE, conn, "", stmt);  // the next execution forgets them
  EXPECT_EQ(call(DRVFN_ESQL_STATEMENT_INFO, conn, "4", stmt), 0);

  fake->refuse("disconnect", "08003", "[fake]refused");
  call(DRVFN_ESQL_DISCONNECT, "", "", std::stoi(conn));
  EXPECT_EQ(pending(), DRVE_DISCONNECT);
  clearErrors();
  // The refused disconnect must leave the handle usable, so a new statement can still be made on
  // it.
  EXPECT_NE(call(DRVFN_ESQL_STATEMENT_NEW, "", "", std::stoi(conn)), 0) << "the connection stays";
}
