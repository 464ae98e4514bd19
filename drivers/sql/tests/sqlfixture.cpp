/*
 * Prepares each SQL driver test and carries out the fixture's helpers. Setup points ODBC and the
 * driver library search at the build folder, makes a temporary folder and resets the error,
 * attribute and message state; teardown shuts the driver down before the test's PostgreSQL
 * database and folder go. Statements the tests run for themselves pass through one routine that
 * opens and closes its own ODBC connection, so they don't depend on the driver under test. Helpers
 * that go through the driver report failure by the pending error, not by a return value.
 */
#include "sqlfixture.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dbapi.h"
#include "drvfunc.h"
#include "drvmgr.h"
#include "mxerror.h"
#include "platform/msgsink/msgsink.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
std::string buildDir() {
  const char* build = std::getenv("VX_BUILD_DIR");
  return build ? build : ".";
}

// Shared by the SQLite and PostgreSQL names and never reset, so databases made by one process get
// distinct names.
int sequence = 0;
}  // namespace

namespace {
// Runs one statement on a fresh ODBC connection and, when it succeeds, hands
// the statement to `then` before disconnecting; false with the diagnostic
// in *message.
template <typename F>
bool odbcRun(const std::string& connect, const std::string& sql, std::string* message, F then) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  bool ok = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT));
  // The diagnostic must come from the handle whose call failed: the connection until it is open,
  // the statement after that.
  SQLHANDLE failed = dbc;
  SQLSMALLINT kind = SQL_HANDLE_DBC;
  if (ok) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    ok = SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS));
    failed = stmt;
    kind = SQL_HANDLE_STMT;
    if (ok) then(stmt);
  }
  // Read before the handles are freed below, since the diagnostic records go with them.
  if (!ok && message) {
    SQLCHAR state[6] = "", text[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT n = 0;
    SQLGetDiagRec(kind, failed, 1, state, &native, text, sizeof text, &n);
    *message = std::string((char*)state) + " " + (char*)text;
  }
  if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}
}  // namespace

bool odbcExec(const std::string& connect, const std::string& sql, std::string* message) {
  return odbcRun(connect, sql, message, [](SQLHSTMT) {});
}

std::string odbcQueryValue(const std::string& connect, const std::string& sql) {
  // Stays "?" when connecting, executing or fetching fails, which is why the result of odbcRun can
  // be ignored.
  std::string value = "?";
  odbcRun(connect, sql, nullptr, [&](SQLHSTMT stmt) {
    // A longer value is cut to 255 characters and still counts as read, because SQL_SUCCEEDED
    // accepts the truncation warning.
    char text[256] = "";
    SQLLEN indicator = 0;
    if (SQL_SUCCEEDED(SQLFetch(stmt)) && SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &indicator)))
      value = indicator == SQL_NULL_DATA ? "NULL" : text;
  });
  return value;
}

void SqlTest::SetUp() {
  std::string odbc = buildDir() + "/odbc";
  // The last argument 0 keeps a value already in the environment, so a caller can point the tests
  // elsewhere.
  setenv("ODBCSYSINI", odbc.c_str(), 0);
  setenv("ODBCINI", (odbc + "/user-odbc.ini").c_str(), 0);
  setenv("VX_LIBRARY_PATH", (buildDir() + "/lib").c_str(), 0);
  // mkdtemp writes the generated name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/vxsql.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  dir_ = folder;
  apiFreeErrorStack(apiCurrentErrorStack());
  clearErrors();
  apiResetAttributes();
  Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir_.c_str());
  ASSERT_EQ(mxDLLSetLoaderGlobals(apiLoaderGlobals()), 0);
  platMessageSetEcho(false);
  platMessageLogClear();
  fake = fakeodbcControl();
  ASSERT_NE(fake, nullptr) << "libvxfakeodbc.so is not on VX_LIBRARY_PATH";
  fake->reset();
}

void SqlTest::TearDown() {
  clearErrors();
  DRV_OP(Deinitialize)();
  clearErrors();
  // Dropped through the plain DSN because PostgreSQL refuses to drop the database a session is
  // connected to; FORCE ends sessions still open on it. IF EXISTS covers a CREATE that failed
  // after the name was set.
  if (!pgDatabase_.empty())
    odbcExec("DSN=VXPG", "DROP DATABASE IF EXISTS " + pgDatabase_ + " WITH (FORCE)");
  std::filesystem::remove_all(dir_);
}

void SqlTest::writeFile(const std::string& name, const std::string& text) {
  std::ofstream(path(name), std::ios::binary) << text;
}

// The body follows the three header lines directly, so it must bring its own line ends.
void SqlTest::writeInt(const std::string& file, const std::string& table, const std::string& s,
                       const std::string& body) {
  writeFile(file, std::string("DRIVER_NAME ") + drvBuild.driverName + "\r\nDATABASE_NAME " + table + "\r\nSERVER_NAME " + s + "\r\n" + body);
}

uint16_t SqlTest::pending() const { return errState.pending ? static_cast<uint16_t>(errState.number) : 0; }

std::string SqlTest::pendingText() const { return errState.pending ? errState.extra : ""; }

void SqlTest::clearErrors() {
  apiClearErrors();
  errClear();
}

std::string SqlTest::sqliteServer() {
  // Each call names another file: with sequence at 3 the result is test4.db, so a test must keep
  // the string to reach the same database again.
  return "DRIVER={SQLite3};Database=" + path("test" + std::to_string(++sequence) + ".db");
}

std::string SqlTest::pgServer() {
  // Only the first call in a test creates the database; later calls return the same one. The
  // process id keeps test processes running side by side apart, as in vxt_4711_5.
  if (pgDatabase_.empty()) {
    pgDatabase_ = "vxt_" + std::to_string(getpid()) + "_" + std::to_string(++sequence);
    std::string message;
    EXPECT_TRUE(odbcExec("DSN=VXPG", "CREATE DATABASE " + pgDatabase_, &message)) << message;
  }
  return "DSN=VXPG;Database=" + pgDatabase_;
}

DRV_CONNECTION_T* SqlTest::login(const std::string& server, const char* user, const char* password) {
  DRV_OP(Login)(server.c_str(), user, password);
  return pending() ? nullptr : drvConnectionFind(server.c_str());
}

void SqlTest::exec(const std::string& server, const std::string& sql) {
  std::string message;
  // A failed ASSERT returns from this helper only; the calling test goes on unless it checks for
  // the failure.
  ASSERT_TRUE(odbcExec(server, sql, &message)) << sql << ": " << message;
}

DRV_TABLE_T* SqlTest::open(const std::string& name, int32_t file) {
  // The open call gets a writable, null-terminated copy of the name. It also takes the file number
  // by address, so the record is looked up under whatever number it leaves there.
  std::vector<char> text(name.begin(), name.end());
  text.push_back(0);
  DRV_OP(FileOpen)(text.data(), 0, &file);
  return pending() ? nullptr : reinterpret_cast<DRV_TABLE_T*>(apiGetFileRecord(file));
}

DRV_TABLE_T* SqlTest::tableOf(int32_t file) { return reinterpret_cast<DRV_TABLE_T*>(apiGetFileRecord(file)); }

int32_t SqlTest::call(int32_t function, const std::string& a, const std::string& b, int32_t number, int32_t file,
                      void* callback) {
  // Text longer than the buffer is cut and still terminated. The next call overwrites both
  // buffers, so read the answers first.
  std::snprintf(t1.data(), t1.size(), "%s", a.c_str());
  std::snprintf(t2.data(), t2.size(), "%s", b.c_str());
  return DRV_OP(Driver)(file, drvBuild.driverName, t1.data(), t2.data(), number, callback, function);
}

void SqlTableTest::put(int32_t file, int32_t field, const std::string& value) {
  DRV_OP(FieldPutString)(file, field, value.c_str(), 0, 0, 0);
}

std::string SqlTableTest::get(int32_t file, int32_t field) {
  // The buffer's size isn't passed on, so a field read here must fit 63 characters and the
  // terminator.
  char text[64] = "";
  DRV_OP(FieldGetString)(file, field, text, 0, 0);
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void SqlTableTest::makePairs() {
  // Needs server_ set beforehand, as both the statement and the file use it.
  exec("CREATE TABLE pairs (a VARCHAR(10) NOT NULL, b VARCHAR(10) NOT NULL, v VARCHAR(10), PRIMARY KEY (a, b))");
  writeInt("pairs.int", "pairs", server_);
}

int sqlRunProgram(const std::string& dir, const std::vector<uint8_t>& image) {
  // The folder must end in a slash, as path("") gives it, because file names are appended
  // directly. It also enters the shell command unquoted, so it can't contain blanks.
  std::string exe = dir + "prog.exe";
  // -1 also stands for an image that could not be written.
  if (!pbWriteFile(exe, image)) return -1;
  std::string cmd = "cd " + dir + " && MXPATH=" + dir + " ASAN_OPTIONS=detect_leaks=0 " + tsBuildDir() +
                    "/bin/vexrun " + exe + " > " + dir + "stdout 2> " + dir + "stderr";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sqlOutputLines(const std::string& file) {
  std::string lines;
  // Blanks inside a line go too: "a b\r\n3\r\n" becomes "ab|3|".
  for (char ch : tsReadFile(file))
    if (ch != ' ' && ch != '\r') lines += ch == '\n' ? '|' : ch;
  return lines;
}
