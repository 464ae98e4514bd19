// Fixture of the SQL driver tests: a clean runtime error state and database
// attributes, the framework handed the runtime's callback table, the open
// path on a private temporary folder, the scripted ODBC driver reset, and
// helpers for one SQLite file and one PostgreSQL database per test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "drvsql.h"
#include "tests/support/fakeodbc/fakeodbc.h"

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

  // The connection logged in under the name (null with the error pending).
  DRV_CONNECTION_T* login(const std::string& server, const char* user = "", const char* password = "");
  // Runs one statement on the server over a fresh connection; fails the test
  // with the server's message.
  void exec(const std::string& server, const std::string& sql);
  // Opens a table (an intermediate file or a "table@server" name) as the
  // file number; null with the error pending.
  DRV_TABLE_T* open(const std::string& name, int32_t file = 5);

  const FAKEODBC_CONTROL_T* fake = nullptr;

 private:
  std::string dir_;
  std::string pgDatabase_;
};

// Runs one statement on a fresh ODBC connection of the test's own (not the
// driver's); false with the diagnostic in *message.
bool odbcExec(const std::string& connect, const std::string& sql, std::string* message = nullptr);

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
