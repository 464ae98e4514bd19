// Moorgate's login: the SQL Server connect string, the option set before
// connecting, the settings a connection takes at login, the lock-conflict
// errors, the configuration defaults and the ARITHABORT check that computed
// upper-case companions need.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drvfind.h"
#include "mssql.h"
#include "platform/msgsink/msgsink.h"

namespace {
// Login support comes in two parts here. Small hooks supply the connect string, the option set
// before connecting, the version number and the error rules. The rest is a dialogue about
// ARITHABORT: the ensure function reads the option, asks the user, sets it and reads it again,
// taking only the second reading as proof. The version number decides whether that dialogue is
// needed at all.
const char CAPTION[] = "MOORGATE";

// The text with every `quote` doubled.
std::string doubled(const char* text, char quote) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    out += *p;
    if (*p == quote) out += quote;
  }
  return out;
}

// A statement from the connection's pool for one step, released at its end.
struct STEP_T {
  DRV_CONNECTION_T* c;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  explicit STEP_T(DRV_CONNECTION_T* connection) : c(connection) {
    // On failure the handle is null, which each user of the step tests before it sends a
    // statement.
    if (drvStatementAlloc(c->pool, &entry, &handle, c->handle) != 0) handle = SQL_NULL_HSTMT;
  }
  ~STEP_T() {
    if (entry) drvStatementFree(c->pool, entry);
  }
  STEP_T(const STEP_T&) = delete;
  STEP_T& operator=(const STEP_T&) = delete;
};

// The pointer belongs to the string, so the string must outlive the ODBC call.
SQLCHAR* sqlText(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }
}  // namespace

char* drvMssqlConnectStringBuild(const char* server, const char* user, const char* password) {
  server = server ? server : "";
  std::string text = "DRIVER={SQL Server};";
  // The server text may be a bare name or carry attributes of its own: "HOST1" becomes
  // "SERVER=HOST1", while "SERVER=HOST1;DATABASE=A" is taken as written. The same test keeps a
  // given APP.
  if (!std::strstr(server, "SERVER=")) text += "SERVER=";
  text += server;
  if (user && *user) text += drvConnectAttribute(";UID=", user);
  if (password && *password) text += drvConnectAttribute(";PWD=", password);
  if (!std::strstr(server, "APP=")) text += ";APP=Morvex;";
  char* out = nullptr;
  drvTextCopy(&out, text.c_str());
  // The copy on the stack held the password too.
  std::fill(text.begin(), text.end(), '\0');
  return out;
}

void drvMssqlBeforeConnect(SQLHDBC handle) {
  // Keeps cursors open across commit and rollback. The result is not looked at, so a driver that
  // refuses the option does not stop the login.
  SQLSetConnectAttr(handle, SQL_COPT_SS_PRESERVE_CURSORS, reinterpret_cast<SQLPOINTER>(SQL_PC_ON), SQL_IS_INTEGER);
}

int32_t drvMssqlMajor(const DRV_CONNECTION_T* c) {
  const char* v = c ? c->dbmsVersion : nullptr;
  // The number the first two characters begin with ("08.00", "9.00").
  int32_t major = 0;
  // "08.00" gives 0 and then 8; "9.00" stops at the point with 9; "15.00" gives 15. A missing
  // version gives 0, which the callers treat as a server before version 8.
  for (int i = 0; v && i < 2 && v[i] >= '0' && v[i] <= '9'; ++i) major = major * 10 + (v[i] - '0');
  return major;
}

void drvMssqlLoginSettings(DRV_CONNECTION_T* c) {
  // Set before the back-end file is read, whose lines override them.
  std::snprintf(c->duprecState, sizeof c->duprecState, "%s", "23000");
  // State 23000 stands for integrity violations in general, while 2601 is the server's own number
  // for a duplicate key in a unique index.
  c->duprecErrorNumber = 2601;
  c->identityColumn = 1;
}

int32_t drvMssqlStateRule(const char*, int32_t nativeError, int32_t) {
  // These are lock and deadlock errors of the server, such as 1205 for a deadlock victim and 1222
  // for a lock timeout. For other numbers 0 says that this rule has no answer.
  if (nativeError != 1205 && nativeError != 1211 && nativeError != 1222) return 0;
  DRV_GLOBALS_T* g = drvGlobals();
  return g && g->useMxLockError ? DRVE_LOCK_CONFLICT : DRVE_ROW_LOCK;
}

void drvMssqlConfigDefaultsSet(DRV_GLOBALS_T* g) { drvConfigDefaultsSet(g); }

// Unlike DELETE, TRUNCATE TABLE also sets the identity counter back to its seed, and the server
// refuses it for a table that a foreign key refers to.
const char* drvMssqlDeleteAllVerb(const char*) { return "TRUNCATE TABLE"; }

// ---- ARITHABORT ---------------------------------------------------------------------------------

int32_t drvArithAbortGet(DRV_CONNECTION_T* c) {
  // Each failure gives 0, and so does a NULL answer, so a caller cannot tell "off" from "could not
  // be read".
  STEP_T s(c);
  if (!s.handle) return 0;
  std::string sql = "SELECT DATABASEPROPERTYEX ('" + doubled(c->databaseName, '\'') +
                    "', 'IsArithmeticAbortEnabled')";
  SQLSMALLINT value = 0;
  SQLLEN indicator = 0;
  if (!SQL_SUCCEEDED(SQLExecDirect(s.handle, sqlText(sql), SQL_NTS))) return 0;
  SQLBindCol(s.handle, 1, SQL_C_SSHORT, &value, 0, &indicator);
  if (!SQL_SUCCEEDED(SQLFetch(s.handle)) || indicator == SQL_NULL_DATA) value = 0;
  SQLFreeStmt(s.handle, SQL_CLOSE);
  SQLFreeStmt(s.handle, SQL_UNBIND);
  return value;
}

std::string drvArithAbortStatement(const char* database) {
  // The name stands between double quotes here, so it is those that are doubled: a"b is written
  // "a""b".
  return "ALTER DATABASE \"" + doubled(database, '"') + "\" SET ARITHABORT ON";
}

std::string drvArithAbortQuestion(const char* database) {
  return "The database option ARITHABORT is set off for database \"" + std::string(database ? database : "") +
         "\".\nIt must be set on in order for uppercase segments to function.\n"
         "Do you want the Morvex Linkward for SQL Server attempt to set it now?";
}

void drvArithAbortSet(DRV_CONNECTION_T* c) {
  STEP_T s(c);
  if (!s.handle) return;
  std::string sql = drvArithAbortStatement(c->databaseName);
  // The result is not reported; the caller reads the option again to learn whether it took effect.
  SQLExecDirect(s.handle, sqlText(sql), SQL_NTS);
  SQLFreeStmt(s.handle, SQL_CLOSE);
}

int32_t drvArithAbortEnsure(DRV_CONNECTION_T* c) {
  // Before version 8 the upper-case companions are plain columns, which do not need the option.
  if (drvMssqlMajor(c) < 8) return 1;
  int32_t on = drvArithAbortGet(c);
  if (on) return on;
  const char* db = c->databaseName ? c->databaseName : "";
  std::string mustSet = "You must set ARITHABORT on. Make sure you issue the statement:\n" + drvArithAbortStatement(db);
  // No is the default answer: nothing is changed on the server unasked.
  int answer = platMessageBox(drvArithAbortQuestion(db).c_str(), CAPTION,
                              MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL | MB_DEFBUTTON2);
  if (answer == IDYES) {
    drvArithAbortSet(c);
    on = drvArithAbortGet(c);
    if (on) return on;
    std::string text = "Attempt to set ARITHABORT on failed. " + mustSet;
    platMessageBox(text.c_str(), CAPTION, MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
  } else {
    // After a No the user is still told which statement to issue. Both paths then return 0, and
    // the caller turns that into an error.
    platMessageBox(mustSet.c_str(), CAPTION, MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
  }
  return on;
}

int32_t drvUppercaseSegmentExists(const DRV_TABLE_T* t) {
  for (int32_t i = 0; i < t->indexCount; ++i) {
    const DRV_INDEX_T& x = t->indexes[i];
    // Indexes marked invalid by the catalog reader are also marked dropped, so they are passed
    // over here too.
    if (x.dropped) continue;
    for (int32_t k = 0; k < x.segmentCount; ++k)
      if (x.segments[k].caseIgnored == 1) return 1;
  }
  return 0;
}
