// Fixture of the SQL driver tests: a clean runtime error state and database
// attributes, the framework handed the runtime's callback table, the open
// path on a private temporary folder, the scripted ODBC driver reset, and
// helpers for one SQLite file and one PostgreSQL database per test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drvsql.h"
#include "tests/support/fakeodbc/fakeodbc.h"

// The two back ends the tests run on.
struct SQL_BACKEND_T {
  const char* name;
  bool pg;
};
inline constexpr SQL_BACKEND_T sqlBackends[] = {{"SQLite", false}, {"PostgreSQL", true}};

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file into the private folder (on the open path).
  void writeFile(const std::string& name, const std::string& text);
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  uint16_t pending() const;
  std::string pendingText() const;
  void clearErrors();

  // A new SQLite database file of this test, as a connect string.
  std::string sqliteServer();
  // A new PostgreSQL database of this test, as a connect string (dropped at the end).
  std::string pgServer();
  // The database of the back end: pgServer() or a new sqliteServer().
  std::string server(bool pg) { return pg ? pgServer() : sqliteServer(); }
  // Writes an intermediate file naming the driver, the table and the
  // server, followed by `body` (further keyword lines).
  void writeInt(const std::string& file, const std::string& table, const std::string& s,
                const std::string& body = "");

  // The connection logged in under the name (null with the error pending).
  DRV_CONNECTION_T* login(const std::string& server, const char* user = "", const char* password = "");
  // Runs one statement on the server over a fresh connection; fails the test
  // with the server's message.
  void exec(const std::string& server, const std::string& sql);
  // Opens a table (an intermediate file or a "table@server" name) as the
  // file number; null with the error pending.
  DRV_TABLE_T* open(const std::string& name, int32_t file = 5);
  // The table record the runtime holds for the file number, or null.
  static DRV_TABLE_T* tableOf(int32_t file);

  // The Driver operation of the build with texts a and b copied into its
  // two text buffers, which keep what it answers (text1(), text2()).
  int32_t call(int32_t function, const std::string& a = "", const std::string& b = "", int32_t number = 0,
               int32_t file = 0, void* callback = nullptr);
  std::string text1() const { return t1.data(); }
  std::string text2() const { return t2.data(); }
  std::vector<char> t1 = std::vector<char>(API_DRIVER_TEXT_SIZE), t2 = std::vector<char>(API_DRIVER_TEXT_SIZE);

  const FAKEODBC_CONTROL_T* fake = nullptr;

 private:
  std::string dir_;
  std::string pgDatabase_;
};

// Writes the program image as DIR/prog.exe and runs it with vexrun in DIR
// (the database path DIR), its output in DIR/stdout and DIR/stderr; the exit
// status, or -1 when it did not exit. The ODBC libraries are unloaded before
// the child's leak check could name them: leaks of the driver are the
// in-process tests' to find.
int sqlRunProgram(const std::string& dir, const std::vector<uint8_t>& image);
// A program's output file with blanks and carriage returns dropped and the
// line feeds written as "|".
std::string sqlOutputLines(const std::string& file);

// Runs one statement on a fresh ODBC connection of the test's own (not the
// driver's); false with the diagnostic in *message.
bool odbcExec(const std::string& connect, const std::string& sql, std::string* message = nullptr);
// The first column of the first row of a query on a fresh connection of the
// test's own: "NULL" for a null value, "?" when there is no row or it fails.
std::string odbcQueryValue(const std::string& connect, const std::string& sql);

// A test on one database of its own (server_): statements run on it, field
// values put and read back (trailing blanks cut), values queried from it.
class SqlTableTest : public SqlTest {
 protected:
  std::string server_;

  using SqlTest::exec;
  void exec(const std::string& sql) { SqlTest::exec(server_, sql); }
  void put(int32_t file, int32_t field, const std::string& value);
  std::string get(int32_t file, int32_t field);
  std::string value(const std::string& sql) { return odbcQueryValue(server_, sql); }
  // pairs: a rowkey table (primary key (a, b), no record number) and its
  // intermediate file, without rows.
  void makePairs();
};

// A statement taken from a connection's pool; given back when the owner goes.
struct SQL_TEST_STATEMENT_T {
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  DRV_STATEMENT_POOL_T* pool = nullptr;
  ~SQL_TEST_STATEMENT_T() {
    if (entry) drvStatementFree(pool, entry);
  }
};

// Takes a statement from the connection's pool into the owner.
inline int16_t sqlTestAllocate(DRV_CONNECTION_T* c, SQL_TEST_STATEMENT_T& owner) {
  owner.pool = c->pool;
  return drvStatementAlloc(c->pool, &owner.entry, &owner.handle, c->handle);
}
