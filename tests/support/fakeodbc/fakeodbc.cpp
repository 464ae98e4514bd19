// The scripted ODBC driver (see fakeodbc.h). Handles are plain records;
// every entry point clears the handle's diagnostics first, as ODBC drivers do.
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fakeodbc/fakeodbc.h"

// Answers ODBC calls from an in-memory script, so that database code can run without a server.
// Tests fill that script through a table of control functions or a tab-separated file, and the
// entry points record counters and a text log in it for later inspection. Running a statement
// first drops old rows and takes a queued outcome, then looks at refusals, then copies the rows
// scripted for the text into the statement; fetches move them into the bound buffers. The script
// is one object shared by all handles, while diagnostics, bindings and cursor places belong to a
// handle.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct DIAG_T {
  std::string state;
  int32_t native;
  std::string message;
};

enum KIND { ENV = 1, DBC = 2, STMT = 3 };

// The address is the caller's own buffer and is read again for each row sent, so it must stay
// valid for the whole copy.
struct BCP_BIND_T {
  const unsigned char* address;
  int32_t type, termLength;
};

// Base of the statement record; environments and connections use it directly. It has no virtual
// destructor, so a handle must be cast to its real type before it is deleted.
struct HANDLE_T {
  int kind;
  std::vector<DIAG_T> diags;
  // Filled by a successful SQLDriverConnect; while it is empty the bulk-copy switch and the
  // attribute log take the connection as not yet made.
  std::string connect;  // a connection's connect string
  // A connection's bulk copy: switched on, begun, its bound columns and
  // the rows sent since the last batch.
  bool bulk = false, bulkBegun = false;
  // Ordered by column number, so a sent row is put together in column order whatever the order of
  // the bind calls.
  std::map<int32_t, BCP_BIND_T> bulkBinds;
  int32_t bulkPending = 0;
};

// Value and indicator are the caller's pointers, read when the statement runs, so the same binding
// can carry new values at each execution.
struct PARAM_T {
  SQLSMALLINT sqlType;
  SQLULEN size;
  SQLPOINTER value;
  SQLLEN* indicator;
};

// Where a fetch puts one column. The pointers belong to the caller and must stay valid until the
// column is unbound or bound again.
struct BINDING_T {
  SQLSMALLINT type;
  SQLPOINTER target;
  SQLLEN size;
  SQLLEN* indicator;
};

// A statement keeps two separate places in its rows: `next` moves with SQLFetch, `position` with
// SQLFetchScroll, and neither call changes the other's.
struct STMT_T : HANDLE_T {
  // A copy of the scripted rows, so a later change of the script does not alter a result that is
  // already open.
  std::vector<std::vector<std::string>> rows;  // "\x01" stands for NULL
  size_t next = 0;
  // Keyed by the 1-based column number; bindings outlive a closed cursor and serve the next result
  // too.
  std::map<int, BINDING_T> bound;
  std::map<int, PARAM_T> params;
  // The text that later calls judge the statement by: its rows, its column count and its row count
  // are all worked out from here.
  std::string prepared;
  SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
  // Caller's status array; SQLFetchScroll writes its first element, as a fetch here brings one
  // row.
  SQLUSMALLINT* rowStatus = nullptr;
  // -1 is before the first row and rows.size() is after the last, so the legal range is one wider
  // than the row indexes at both ends.
  long position = -1;  // row the cursor stands on
};

// `text` chooses between the string and the number. For a number, width 2 is answered as 16 bits
// and another width as 32 bits.
struct INFO_T {
  bool text;
  std::string value;
  uint32_t number;
  int32_t width;
};

// One row of the SQLGetTypeInfo answer; empty `params` are reported as NULL.
struct TYPE_T {
  std::string name, params;
  int32_t sqlType, size, isUnsigned, autoUnique;
};

// The initial values here matter: a reset assigns a fresh object, so a new member needs a default
// that means "not scripted".
struct SCRIPT_T {
  std::map<int32_t, INFO_T> info;
  std::vector<TYPE_T> types;
  // Keys come in three forms: a call's name such as "connect" or "setpos", "text:" with the
  // beginning of a statement, and "value:" with a parameter value. An entry stays in force until
  // the script is reset.
  std::map<std::string, DIAG_T> refusals;
  // A queued outcome serves one statement call and is then gone, unlike a refusal.
  bool queued = false;
  int32_t queuedRc = SQL_ERROR;
  DIAG_T queuedDiag;
  // Zero means no limit.
  int32_t statementLimit = 0;
  // Created at zero when first touched: connect, disconnect, prepare, stmtAlloc, stmtFree and
  // stmtLive. The last one also goes down, and the statement limit is checked against it.
  std::map<std::string, int32_t> counters;
  uint32_t isolation = SQL_TXN_READ_COMMITTED;
  std::string lastConnect;
  std::string disconnects;
  // Fallback answer for an executed SELECT whose text fits no pattern.
  std::vector<std::vector<std::string>> selectRows;
  std::string log;
  std::vector<std::vector<std::string>> procedureColumns;
  std::string lastPrepare;
  // Keyed by statement prefix. An entry without rows still counts as a match and gives an empty
  // result. Having any entry also turns on the logging of direct statements and parameters.
  std::map<std::string, std::vector<std::vector<std::string>>> patternRows;
  // When a statement begins with `trigger`, `rows` replace what is scripted for `prefix`, which
  // lets a test show data changing after an update.
  struct SWITCH_T {
    std::string trigger, prefix;
    std::vector<std::vector<std::string>> rows;
  };
  std::vector<SWITCH_T> patternSwitches;  // applied once each
  // Keyed by the function word that the catalog entry points pass, such as "tables" or
  // "primarykeys".
  std::map<std::string, std::vector<std::vector<std::string>>> catalogRows;
  bool bulkCopy = false;
};
// Must stay defined before `init`: objects of one file are built in order and destroyed in
// reverse, so the script exists when the constructor fills it and still exists when the destructor
// writes the log.
SCRIPT_T script;

// Stands for SQL NULL inside a row, which keeps NULL apart from an empty string.
const char NULL_VALUE[] = "\x01";

void text(int32_t info, const char* value) { script.info[info] = {true, value, 0, 0}; }
void number(int32_t info, uint32_t value, int32_t width) { script.info[info] = {false, "", value, width}; }

// Assigning a new object also drops the log, refusals, patterns and counters. The count of live
// statements starts again at 0, so free statements before a reset when a test relies on the counts
// or the limit.
void defaults() {
  script = SCRIPT_T{};
  text(SQL_DBMS_NAME, "FakeBase");
  text(SQL_DBMS_VER, "01.00.0000");
  text(SQL_DRIVER_ODBC_VER, "03.80");
  text(SQL_DRIVER_NAME, "libvxfakeodbc.so");
  text(SQL_DRIVER_VER, "01.00.0000");
  text(SQL_USER_NAME, "fake");
  text(SQL_DATABASE_NAME, "fakedb");
  text(SQL_IDENTIFIER_QUOTE_CHAR, "\"");
  // This is only what the driver reports; the number of statements it lets live is governed by the
  // separate statement limit.
  number(SQL_MAX_CONCURRENT_ACTIVITIES, 1, 2);
  number(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_COMMITTED, 4);
  number(SQL_TXN_CAPABLE, SQL_TC_ALL, 2);
  number(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_PRESERVE, 2);
  number(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_PRESERVE, 2);
  number(SQL_ODBC_INTERFACE_CONFORMANCE, SQL_OIC_CORE, 4);
  number(SQL_MAX_TABLE_NAME_LEN, 64, 2);
  number(SQL_MAX_COLUMN_NAME_LEN, 64, 2);
  number(SQL_MAX_SCHEMA_NAME_LEN, 64, 2);
  number(SQL_MAX_CURSOR_NAME_LEN, 18, 2);
  number(SQL_IDENTIFIER_CASE, SQL_IC_MIXED, 2);
  number(SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_SENSITIVE, 2);
  number(SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER, 4);
  number(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT, 4);
  // The third text is the creation parameters: INTEGER takes none, VARCHAR asks for a length.
  script.types = {{"INTEGER", "", SQL_INTEGER, 10, 0, 0}, {"VARCHAR", "max length", SQL_VARCHAR, 255, 0, 0}};
}

// Declared ahead because the constructor and destructor below call them, while their bodies need
// the parsing functions further down.
void fileScriptRead();
void fileLogWrite();

// A child process (a program run by vexrun) reads its script from the file
// named by VXFAKE_SCRIPT and writes its log to VXFAKE_LOG when the library
// is unloaded.
struct INIT_T {
  // The defaults go first so that lines of the script file can override them.
  INIT_T() {
    defaults();
    fileScriptRead();
  }
  ~INIT_T() { fileLogWrite(); }
} init;

// Replaces what was there, so a handle carries at most one record at a time.
void setDiag(HANDLE_T* h, const DIAG_T& d) { h->diags.assign(1, d); }

// Looks for the exact key. SQL_SUCCESS is 0, so callers can write `if (rc = ...) return rc` and
// carry on when nothing is scripted.
SQLRETURN refusedBy(const char* what, HANDLE_T* h) {
  auto it = script.refusals.find(what);
  if (it == script.refusals.end()) return SQL_SUCCESS;
  setDiag(h, it->second);
  return SQL_ERROR;
}

// Follows the ODBC rule for strings: the length reported is the full one even when the text is
// cut. "FakeBase" into 5 bytes stores "Fake" and a zero byte and reports 8. With no buffer or no
// room only the length is given.
void copyText(const std::string& value, SQLPOINTER out, SQLLEN size, SQLLEN* length) {
  if (length) *length = static_cast<SQLLEN>(value.size());
  if (!out || size <= 0) return;
  size_t n = value.size() < static_cast<size_t>(size) ? value.size() : static_cast<size_t>(size) - 1;
  std::memcpy(out, value.data(), n);
  static_cast<char*>(out)[n] = 0;
}

// A refusal scripted for statements beginning with a text.
SQLRETURN refusedText(const std::string& text, HANDLE_T* h) {
  // The 5 skips "text:", so the key "text:DROP " is compared by its last five characters with the
  // start of the statement. Letter case counts. If several keys fit, the first in map order wins.
  for (const auto& [what, diag] : script.refusals)
    if (what.compare(0, 5, "text:") == 0 && text.compare(0, what.size() - 5, what, 5, std::string::npos) == 0) {
      setDiag(h, diag);
      return SQL_ERROR;
    }
  return SQL_SUCCESS;
}

// A refusal scripted for executions with a character parameter of a value
// (blanks at its end ignored): a row the server turns down.
SQLRETURN refusedValue(STMT_T* s) {
  // Reads parameters as zero-terminated text whatever type they were bound with, so value refusals
  // suit statements with character parameters.
  for (const auto& [what, diag] : script.refusals) {
    if (what.compare(0, 6, "value:") != 0) continue;
    for (const auto& [number, p] : s->params) {
      // Tested before the value is read, as the buffer of a NULL parameter need not hold anything
      // meaningful.
      if (!p.value || (p.indicator && *p.indicator == SQL_NULL_DATA)) continue;
      std::string v = static_cast<const char*>(p.value);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      // Only the parameter has lost its end blanks: "AB  " meets the key "value:AB", but a key
      // that itself ends in a blank can never match.
      if (v == what.substr(6)) {
        setDiag(s, diag);
        return SQL_ERROR;
      }
    }
  }
  return SQL_SUCCESS;
}

// Common start of calls that run or prepare something. With a queued outcome it answers that code,
// and callers add rows only after SQL_SUCCESS, so even a queued warning leaves the result empty.
SQLRETURN runStatement(STMT_T* s) {
  s->diags.clear();
  s->rows.clear();
  s->next = 0;
  if (!script.queued) return SQL_SUCCESS;
  // Cleared before the answer, so the next statement call goes back to normal.
  script.queued = false;
  setDiag(s, script.queuedDiag);
  return static_cast<SQLRETURN>(script.queuedRc);
}

void fakeReset() { defaults(); }
void fakeSetInfoText(int32_t info, const char* value) { text(info, value); }
void fakeSetInfoNumber(int32_t info, uint32_t value, int32_t width) { number(info, value, width); }
// Makes SQLGetInfo fail for this item, as with a driver that does not know it.
void fakeRemoveInfo(int32_t info) { script.info.erase(info); }
// There is one slot: queuing again before a statement call has used it replaces the earlier
// outcome.
void fakeQueueDiag(int32_t rc, const char* state, int32_t native, const char* message) {
  script.queued = true;
  script.queuedRc = rc;
  script.queuedDiag = {state, native, message};
}
void fakeRefuse(const char* what, const char* state, const char* message) {
  script.refusals[what] = {state, 0, message};
}
void fakeSetStatementLimit(int32_t live) { script.statementLimit = live; }
void fakeClearTypes() { script.types.clear(); }
void fakeAddType(const char* name, int32_t sqlType, int32_t size, const char* params, int32_t isUnsigned,
                 int32_t autoUnique) {
  script.types.push_back({name, params ? params : "", sqlType, size, isUnsigned, autoUnique});
}
// "isolation" is not a counter but the level last set. An unknown name answers 0, as the map makes
// a zero entry for it.
int32_t fakeCount(const char* counter) {
  if (std::strcmp(counter, "isolation") == 0) return static_cast<int32_t>(script.isolation);
  return script.counters[counter];
}
// The pointer leads into the script's own string, so it holds only until that string changes; copy
// the text to keep it.
const char* fakeLastConnect() { return script.lastConnect.c_str(); }
const char* fakeDisconnects() { return script.disconnects.c_str(); }
// Newlines part rows and bars part fields; "1|A\n2|" gives {"1", "A"} and {"2", ""}. Null or empty
// text gives no rows, and a newline at the very end adds none, but a blank line in between gives a
// row with one empty field.
std::vector<std::vector<std::string>> rowsParse(const char* rows) {
  std::vector<std::vector<std::string>> out;
  std::string text = rows ? rows : "";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> row;
    std::string line = text.substr(start, end - start);
    for (size_t p = 0;;) {
      size_t bar = line.find('|', p);
      row.push_back(line.substr(p, bar == std::string::npos ? std::string::npos : bar - p));
      if (bar == std::string::npos) break;
      p = bar + 1;
    }
    out.push_back(row);
    // Steps over the newline; after the last line this lies past the end and stops the loop.
    start = end + 1;
  }
  return out;
}
void fakeSetRows(const char* rows) { script.selectRows = rowsParse(rows); }
// Replaces the rows of the prefix. A null prefix is stored as an empty one, which patternFor
// passes over.
void fakeSetPatternRows(const char* prefix, const char* rows) { script.patternRows[prefix ? prefix : ""] = rowsParse(rows); }
void fakeSetPatternRowsAfter(const char* trigger, const char* prefix, const char* rows) {
  script.patternSwitches.push_back({trigger ? trigger : "", prefix ? prefix : "", rowsParse(rows)});
}

// A statement that begins with a switch's trigger gives its prefix the new rows.
void patternSwitch(const std::string& text) {
  // Goes through the whole list, so one statement can set off several switches; if two name the
  // same prefix, the later one stands. erase answers the next element, hence no step in that
  // branch.
  auto& list = script.patternSwitches;
  for (auto it = list.begin(); it != list.end();) {
    if (!it->trigger.empty() && text.compare(0, it->trigger.size(), it->trigger) == 0) {
      script.patternRows[it->prefix] = it->rows;
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

void fakeSetCatalogRows(const char* function, const char* rows) {
  script.catalogRows[function ? function : ""] = rowsParse(rows);
}
const char* fakeLog() { return script.log.c_str(); }
void fakeAddProcedureColumn(const char* name, int32_t kind, int32_t sqlType, int32_t size, int32_t digits) {
  // The 19 columns ODBC defines for SQLProcedureColumns, NULL where nothing is scripted. Indexes
  // are one below the ODBC column numbers: 3 is COLUMN_NAME, 4 COLUMN_TYPE, 5 DATA_TYPE, 7
  // COLUMN_SIZE and 9 DECIMAL_DIGITS.
  std::vector<std::string> row(19, NULL_VALUE);
  row[3] = name;
  row[4] = std::to_string(kind);
  row[5] = std::to_string(sqlType);
  row[7] = std::to_string(size);
  row[9] = std::to_string(digits);
  script.procedureColumns.push_back(row);
}
const char* fakeLastPrepare() { return script.lastPrepare.c_str(); }
void fakeSetBulkCopy(int32_t on) { script.bulkCopy = on != 0; }

// Filled by position, so the order must be that of the members of FAKEODBC_CONTROL_T; add new
// functions in the same place in both.
const FAKEODBC_CONTROL_T control = {
    fakeReset, fakeSetInfoText, fakeSetInfoNumber, fakeRemoveInfo, fakeQueueDiag, fakeRefuse,
    fakeSetStatementLimit, fakeClearTypes, fakeAddType, fakeCount, fakeLastConnect, fakeDisconnects,
    fakeSetRows, fakeLog, fakeAddProcedureColumn, fakeLastPrepare, fakeSetPatternRows, fakeSetCatalogRows,
    fakeSetPatternRowsAfter, fakeSetBulkCopy,
};

// The rows of the longest scripted prefix of the text; null when none fits.
const std::vector<std::vector<std::string>>* patternFor(const std::string& text) {
  // For "SELECT A FROM T" the prefix "SELECT A" beats "SELECT ". Two different prefixes of one
  // length cannot both fit, so there are no ties. The pointer leads into the script; callers use
  // it at once or copy the rows.
  const std::vector<std::vector<std::string>>* found = nullptr;
  size_t longest = 0;
  for (const auto& [prefix, rows] : script.patternRows)
    if (!prefix.empty() && prefix.size() >= longest && text.compare(0, prefix.size(), prefix) == 0) {
      found = &rows;
      longest = prefix.size();
    }
  return found;
}

void paramsLog(const STMT_T* s) {
  // Parameters are read as text below, so this is done only for tests that script patterns.
  if (script.patternRows.empty()) return;
  for (const auto& [number, p] : s->params) {
    std::string value;
    if (p.indicator && *p.indicator == SQL_NULL_DATA) value = "NULL";
    else if (p.value) value = static_cast<const char*>(p.value);
    // A VARCHAR parameter of size 10 holding ABC gives "param 1 12 10 ABC": number, SQL type,
    // size, value.
    script.log += "param " + std::to_string(number) + " " + std::to_string(p.sqlType) + " " +
                  std::to_string(p.size) + " " + value + "\n";
  }
}

// The casts to unsigned char are needed because tolower is undefined for negative values, which
// plain char can hold.
bool equalNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A catalog call: the scripted rows of the function for the named table.
SQLRETURN catalogAnswer(SQLHSTMT statement, const char* function, SQLCHAR* table, SQLSMALLINT length) {
  auto* s = static_cast<STMT_T*>(statement);
  // A queued outcome ends the call here with the old rows already dropped.
  if (SQLRETURN rc = runStatement(s)) return rc;
  s->position = -1;
  std::string name;
  if (table) name = length == SQL_NTS ? reinterpret_cast<const char*>(table)
                                      : std::string(reinterpret_cast<const char*>(table), static_cast<size_t>(length));
  // No name and "%" let all rows through; otherwise the third field must equal the name without
  // regard to case, and a shorter row is left out. A function with nothing scripted gives an empty
  // result, not an error.
  for (const auto& row : script.catalogRows[function])
    if (name.empty() || name == "%" || (row.size() > 2 && equalNoCase(name, row[2].c_str()))) s->rows.push_back(row);
  return SQL_SUCCESS;
}
}  // namespace

namespace {
// Script lines, fields separated by tabs: "text ID VALUE", "number ID VALUE
// WIDTH", "pattern PREFIX [ROW]" and "catalog FUNCTION ROW" (each adds one
// row; a pattern line without a row makes the prefix answer no rows).
void fileScriptRead() {
  // With the variable unset or empty, or a file that cannot be opened, the defaults stay as they
  // are.
  const char* name = std::getenv("VXFAKE_SCRIPT");
  FILE* f = name && *name ? std::fopen(name, "rb") : nullptr;
  if (!f) return;
  // A script line has to fit in 4095 characters with its newline, since fgets would hand over the
  // rest as a separate line.
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::vector<std::string> parts;
    for (size_t p = 0;;) {
      size_t tab = text.find('\t', p);
      parts.push_back(text.substr(p, tab == std::string::npos ? std::string::npos : tab - p));
      if (tab == std::string::npos) break;
      p = tab + 1;
    }
    // A line with an unknown word or too few fields matches no branch and is passed over.
    if (parts.size() >= 3 && parts[0] == "text") {
      fakeSetInfoText(std::atoi(parts[1].c_str()), parts[2].c_str());
    } else if (parts.size() >= 4 && parts[0] == "number") {
      // Base 0 lets the value be written in decimal or as 0x hex; the ID and width are decimal
      // only.
      fakeSetInfoNumber(std::atoi(parts[1].c_str()), static_cast<uint32_t>(std::strtoul(parts[2].c_str(), nullptr, 0)),
                        std::atoi(parts[3].c_str()));
    } else if (parts.size() >= 2 && parts[0] == "pattern") {
      // Looking the prefix up already creates its entry, which is how a line without a row scripts
      // an empty result.
      auto& rows = script.patternRows[parts[1]];
      // Only the first parsed row is taken, and the row text must not be empty, because at(0)
      // needs one.
      if (parts.size() >= 3) rows.push_back(rowsParse(parts[2].c_str()).at(0));
    } else if (parts.size() >= 3 && parts[0] == "catalog") {
      script.catalogRows[parts[1]].push_back(rowsParse(parts[2].c_str()).at(0));
    }
  }
  std::fclose(f);
}

void fileLogWrite() {
  const char* name = std::getenv("VXFAKE_LOG");
  if (!name || !*name) return;
  // Opening with "wb" replaces an older log, so programs run one after another need different
  // names to keep each log.
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(script.log.data(), 1, script.log.size(), f);
    std::fclose(f);
  }
}
}  // namespace

// A plain C name, so that a test can look the function up in the loaded library and reach the
// script of that same copy.
FAKE_EXPORT const FAKEODBC_CONTROL_T* fakeodbcGetControl() { return &control; }

// ---- The ODBC entry points --------------------------------------------------------

FAKE_EXPORT SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (type == SQL_HANDLE_ENV) {
    *output = new HANDLE_T{ENV, {}, {}};
    return SQL_SUCCESS;
  }
  if (type == SQL_HANDLE_DBC) {
    *output = new HANDLE_T{DBC, {}, {}};
    return SQL_SUCCESS;
  }
  if (type == SQL_HANDLE_STMT) {
    auto* dbc = static_cast<HANDLE_T*>(input);
    // For a statement the input handle is its connection. A failure is recorded there because
    // there is no statement yet to carry it.
    dbc->diags.clear();
    // Counts live statements over all connections, not per connection.
    if (script.statementLimit > 0 && script.counters["stmtLive"] >= script.statementLimit) {
      setDiag(dbc, {"HY014", 0, "[fake]Limit on the number of handles exceeded"});
      *output = SQL_NULL_HSTMT;
      return SQL_ERROR;
    }
    auto* s = new STMT_T;
    s->kind = STMT;
    *output = s;
    ++script.counters["stmtAlloc"];
    ++script.counters["stmtLive"];
    return SQL_SUCCESS;
  }
  return SQL_ERROR;
}

FAKE_EXPORT SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  if (!handle) return SQL_INVALID_HANDLE;
  // The type argument decides which record is deleted, so it must be the one the handle was
  // allocated with.
  if (type == SQL_HANDLE_STMT) {
    delete static_cast<STMT_T*>(handle);
    ++script.counters["stmtFree"];
    --script.counters["stmtLive"];
  } else {
    delete static_cast<HANDLE_T*>(handle);
  }
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

// Answers ODBC 3 whatever attribute is asked for and whatever was set before.
FAKE_EXPORT SQLRETURN SQLGetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  if (value) *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLDriverConnect(SQLHDBC dbc, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                       SQLSMALLINT outSize, SQLSMALLINT* outLength, SQLUSMALLINT) {
  auto* h = static_cast<HANDLE_T*>(dbc);
  h->diags.clear();
  std::string connect = inLength == SQL_NTS ? reinterpret_cast<const char*>(in)
                                            : std::string(reinterpret_cast<const char*>(in), inLength);
  // Noted before the refusal check, so a test can see the string of a failed attempt too.
  script.lastConnect = connect;
  if (SQLRETURN rc = refusedBy("connect", h)) return rc;
  ++script.counters["connect"];
  // Set only after the refusal check, so a refused connection still counts as not made.
  h->connect = connect;
  SQLLEN length = 0;
  copyText(connect, out, outSize, &length);
  if (outLength) *outLength = static_cast<SQLSMALLINT>(length);
  return SQL_SUCCESS;
}

// Counts the connection, but looks at no refusal and leaves the handle's connect string empty.
FAKE_EXPORT SQLRETURN SQLConnect(SQLHDBC dbc, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  static_cast<HANDLE_T*>(dbc)->diags.clear();
  ++script.counters["connect"];
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLDisconnect(SQLHDBC dbc) {
  auto* h = static_cast<HANDLE_T*>(dbc);
  h->diags.clear();
  if (SQLRETURN rc = refusedBy("disconnect", h)) return rc;
  ++script.counters["disconnect"];
  // Two connections closed in turn give "DSN=A|DSN=B|", which shows the order as well as the
  // number. A refused disconnect adds nothing.
  script.disconnects += h->connect + "|";
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size,
                                 SQLSMALLINT* length) {
  auto* h = static_cast<HANDLE_T*>(dbc);
  h->diags.clear();
  auto it = script.info.find(type);
  if (it == script.info.end()) {
    setDiag(h, {"HY096", 0, "[fake]Information type out of range"});
    return SQL_ERROR;
  }
  const INFO_T& info = it->second;
  if (info.text) {
    SQLLEN n = 0;
    copyText(info.value, value, size, &n);
    if (length) *length = static_cast<SQLSMALLINT>(n);
  } else if (info.width == 2) {
    // The caller's variable may be only two bytes long, so the width scripted for an item must be
    // its ODBC width.
    if (value) *static_cast<SQLUSMALLINT*>(value) = static_cast<SQLUSMALLINT>(info.number);
    if (length) *length = 2;
  } else {
    if (value) *static_cast<SQLUINTEGER*>(value) = info.number;
    if (length) *length = 4;
  }
  return SQL_SUCCESS;
}

// The parameter records of FreeTDS's bulk-copy attributes (odbcss.h).
enum : SQLINTEGER { BCP_SWITCH = 1219, BCP_INIT = 1500, BCP_SENDROW = 1503, BCP_BATCH = 1504, BCP_DONE = 1505,
                    BCP_BIND = 1506 };
// These records are laid over memory the caller passes through the attribute's pointer, so the
// order and types of their members must not change.
struct BCP_INIT_PARAMS_T {
  const void *table, *dataFile, *errorFile;
  int direction;
};
// Carries an answer: the driver writes the row count into the caller's record.
struct BCP_COUNT_PARAMS_T {
  int rows;
};
struct BCP_BIND_PARAMS_T {
  const unsigned char* address;
  int prefixLength, length;
  const unsigned char* terminator;
  int termLength, type, column;
};

// One bulk-copy step of a connection that took the switch; answers -1
// when the attribute is none of them.
int bulkStep(HANDLE_T* h, SQLINTEGER attribute, SQLPOINTER value) {
  auto fail = [h](const char* message) {
    setDiag(h, {"HY010", 0, message});
    return SQL_ERROR;
  };
  if (attribute < BCP_INIT || attribute > BCP_BIND) return -1;
  if (!h->bulk || h->connect.empty()) return fail("[fake]bulk copy not switched on");
  if (attribute == BCP_INIT) {
    auto* p = static_cast<BCP_INIT_PARAMS_T*>(value);
    const char* errors = static_cast<const char*>(p->errorFile);
    script.log += std::string("bcp init ") + static_cast<const char*>(p->table) + "|" + (errors ? errors : "(none)") +
                  "|" + std::to_string(p->direction) + (p->dataFile ? "|data file" : "") + "\n";
    h->bulkBegun = true;
    // A new copy starts clean; columns bound for an earlier table must be bound again.
    h->bulkBinds.clear();
    h->bulkPending = 0;
    return SQL_SUCCESS;
  }
  if (!h->bulkBegun) return fail("[fake]no bulk copy begun");
  if (attribute == BCP_BIND) {
    auto* p = static_cast<BCP_BIND_PARAMS_T*>(value);
    script.log += "bcp bind " + std::to_string(p->column) + " " + std::to_string(p->type) + " " +
                  std::to_string(p->prefixLength) + " " + std::to_string(p->length) + " " +
                  std::to_string(p->termLength) + "\n";
    h->bulkBinds[p->column] = {p->address, p->type, p->termLength};
    return SQL_SUCCESS;
  }
  if (attribute == BCP_SENDROW) {
    std::string row;
    bool refused = false, first = true;
    for (const auto& [column, b] : h->bulkBinds) {
      // Takes what the buffer holds now, as zero-terminated text; the bound lengths and type are
      // not used to cut it.
      std::string v = reinterpret_cast<const char*>(b.address);
      // Logged with its end blanks, while the refusal check below uses the text without them.
      row += (first ? "" : "|") + v;
      first = false;
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (script.refusals.count("value:" + v)) refused = true;
    }
    // Written before the refusal is acted on, so refused rows appear in the log but not in the
    // pending count.
    script.log += "bcp row " + row + "\n";
    if (refused) return fail("[fake]row refused");
    ++h->bulkPending;
    return SQL_SUCCESS;
  }
  if (attribute != BCP_BATCH && attribute != BCP_DONE) return fail("[fake]bulk-copy step not scripted");
  auto* p = static_cast<BCP_COUNT_PARAMS_T*>(value);
  // Counts rows since the last batch, not the total: three rows and a batch give 3, then two more
  // and the final step give 2.
  p->rows = h->bulkPending;
  script.log += std::string(attribute == BCP_BATCH ? "bcp batch " : "bcp done ") + std::to_string(p->rows) + "\n";
  h->bulkPending = 0;
  if (attribute == BCP_DONE) h->bulkBegun = false;
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  auto* h = static_cast<HANDLE_T*>(dbc);
  h->diags.clear();
  if (attribute == SQL_ATTR_AUTOCOMMIT) return refusedBy("autocommit", h);
  if (int rc = bulkStep(h, attribute, value); rc != -1) return static_cast<SQLRETURN>(rc);
  // The switch works only if the script allows bulk copy and the connection is not yet made. There
  // is no return here, so it is also logged below, as in "connattr 1219 1 before".
  if (attribute == BCP_SWITCH && script.bulkCopy)
    h->bulk = reinterpret_cast<intptr_t>(value) == 1 && h->connect.empty();
  // A driver's own option (numbers from 1200): logged with whether the
  // connection was already made.
  if (attribute >= 1200) {
    script.log += "connattr " + std::to_string(attribute) + " " +
                  std::to_string(static_cast<long>(reinterpret_cast<intptr_t>(value))) +
                  (h->connect.empty() ? " before" : " after") + "\n";
    return SQL_SUCCESS;
  }
  // Other standard attributes are accepted without effect.
  if (attribute != SQL_ATTR_TXN_ISOLATION) return SQL_SUCCESS;
  if (SQLRETURN rc = refusedBy("isolation", h)) return rc;
  // The level comes as an integer in the pointer argument. It is kept in the script, so all
  // connections share it.
  script.isolation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                        SQLINTEGER* length) {
  // Attributes other than the isolation level and the bulk switch answer 0.
  uint32_t answer = attribute == SQL_ATTR_TXN_ISOLATION ? script.isolation : 0;
  if (attribute == BCP_SWITCH) answer = static_cast<HANDLE_T*>(dbc)->bulk ? 1 : 0;
  if (value) *static_cast<SQLUINTEGER*>(value) = answer;
  if (length) *length = 4;
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  auto* s = static_cast<STMT_T*>(statement);
  s->diags.clear();
  if (SQLRETURN rc = refusedBy("stmtattr", s)) return rc;
  // Integer attributes travel in the pointer argument itself, while the row status attribute is a
  // real address that is kept and written later.
  if (attribute == SQL_ATTR_CONCURRENCY) s->concurrency = reinterpret_cast<SQLULEN>(value);
  if (attribute == SQL_ATTR_ROW_STATUS_PTR) s->rowStatus = static_cast<SQLUSMALLINT*>(value);
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLGetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                     SQLINTEGER*) {
  if (!value) return SQL_SUCCESS;
  // Both forms write a pointer-sized value, so the caller's variable must be that large.
  if (attribute == SQL_ATTR_CONCURRENCY) *static_cast<SQLULEN*>(value) = static_cast<STMT_T*>(statement)->concurrency;
  else *static_cast<SQLPOINTER*>(value) = nullptr;
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLGetTypeInfo(SQLHSTMT statement, SQLSMALLINT) {
  auto* s = static_cast<STMT_T*>(statement);
  // The queued outcome is looked at before a "typeinfo" refusal. The type asked for is not used:
  // all scripted types are answered.
  if (SQLRETURN rc = runStatement(s)) return rc;
  if (SQLRETURN rc = refusedBy("typeinfo", s)) return rc;
  for (const TYPE_T& t : script.types) {
    // The 19 columns ODBC defines for this result. Indexes are one below the ODBC numbers: 5 is
    // CREATE_PARAMS, 9 UNSIGNED_ATTRIBUTE and 11 AUTO_UNIQUE_VALUE.
    std::vector<std::string> row(19, NULL_VALUE);
    row[0] = t.name;
    row[1] = std::to_string(t.sqlType);
    row[2] = std::to_string(t.size);
    row[5] = t.params.empty() ? NULL_VALUE : t.params;
    row[9] = std::to_string(t.isUnsigned);
    row[11] = std::to_string(t.autoUnique);
    s->rows.push_back(row);
  }
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                                 SQLLEN size, SQLLEN* indicator) {
  static_cast<STMT_T*>(statement)->bound[column] = {type, target, size, indicator};
  return SQL_SUCCESS;
}

namespace {
// Serves both fetch calls. Short and long integers are converted from the scripted text; other
// types get the text itself through copyText.
void rowCopy(STMT_T* s, const std::vector<std::string>& row) {
  for (auto& [column, b] : s->bound) {
    // A column bound beyond the end of the row keeps its old buffer and indicator.
    if (column < 1 || static_cast<size_t>(column) > row.size()) continue;
    const std::string& v = row[column - 1];
    if (v == NULL_VALUE) {
      // NULL shows in the indicator alone; the target buffer keeps its former contents.
      if (b.indicator) *b.indicator = SQL_NULL_DATA;
      continue;
    }
    // Text that is not a number gives 0.
    long n = std::strtol(v.c_str(), nullptr, 10);
    switch (b.type) {
      case SQL_C_SHORT: case SQL_C_SSHORT:
        *static_cast<SQLSMALLINT*>(b.target) = static_cast<SQLSMALLINT>(n);
        if (b.indicator) *b.indicator = 2;
        break;
      case SQL_C_LONG: case SQL_C_SLONG:
        *static_cast<SQLINTEGER*>(b.target) = static_cast<SQLINTEGER>(n);
        if (b.indicator) *b.indicator = 4;
        break;
      default:
        copyText(v, b.target, b.size, b.indicator);
        break;
    }
  }
}
}  // namespace

FAKE_EXPORT SQLRETURN SQLFetch(SQLHSTMT statement) {
  auto* s = static_cast<STMT_T*>(statement);
  s->diags.clear();
  if (s->next >= s->rows.size()) return SQL_NO_DATA;
  // The step happens with the read, so each call brings the next row until `next` reaches the end.
  rowCopy(s, s->rows[s->next++]);
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLFetchScroll(SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN offset) {
  auto* s = static_cast<STMT_T*>(statement);
  s->diags.clear();
  script.log += "fetch " + std::to_string(orientation) + "\n";
  long at = s->position;
  if (orientation == SQL_FETCH_NEXT) ++at;
  else if (orientation == SQL_FETCH_PRIOR) --at;
  else if (orientation == SQL_FETCH_RELATIVE) at += static_cast<long>(offset);
  else return SQL_ERROR;
  if (at < 0 || at >= static_cast<long>(s->rows.size())) {
    // Parks the cursor just outside the rows so that turning back works: with three rows, NEXT
    // from index 2 parks at 3, and PRIOR then brings index 2 again. A large relative step parks at
    // the same place.
    s->position = at < 0 ? -1 : static_cast<long>(s->rows.size());
    return SQL_NO_DATA;
  }
  s->position = at;
  rowCopy(s, s->rows[static_cast<size_t>(at)]);
  if (s->rowStatus) *s->rowStatus = SQL_ROW_SUCCESS;
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLSetPos(SQLHSTMT statement, SQLSETPOSIROW, SQLUSMALLINT operation, SQLUSMALLINT lock) {
  auto* s = static_cast<STMT_T*>(statement);
  s->diags.clear();
  // The operation is logged even when it is refused next; no scripted row is changed by it.
  script.log += "setpos " + std::to_string(operation) + "," + std::to_string(lock) + "\n";
  return refusedBy("setpos", s);
}

FAKE_EXPORT SQLRETURN SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT sqlType,
                                       SQLULEN size, SQLSMALLINT, SQLPOINTER value, SQLLEN, SQLLEN* indicator) {
  // Binding a number again replaces it. The C type is not kept, since later readers take the value
  // as text.
  static_cast<STMT_T*>(statement)->params[number] = {sqlType, size, value, indicator};
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLGetCursorName(SQLHSTMT, SQLCHAR* name, SQLSMALLINT size, SQLSMALLINT* length) {
  SQLLEN n = 0;
  copyText("SQL_CUR1", name, size, &n);
  if (length) *length = static_cast<SQLSMALLINT>(n);
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
  auto* s = static_cast<STMT_T*>(statement);
  // Closing drops the rows but keeps the prepared text, bindings and parameters, so the statement
  // can be executed again.
  if (option == SQL_CLOSE) {
    s->rows.clear();
    s->next = 0;
    s->position = -1;
  } else if (option == SQL_UNBIND) {
    s->bound.clear();
  } else if (option == SQL_RESET_PARAMS) {
    s->params.clear();
  }
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLCloseCursor(SQLHSTMT statement) { return SQLFreeStmt(statement, SQL_CLOSE); }

FAKE_EXPORT SQLRETURN SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  auto* s = static_cast<STMT_T*>(statement);
  const char* t = text ? reinterpret_cast<const char*>(text) : "";
  std::string sql = length == SQL_NTS || !text ? std::string(t) : std::string(t, static_cast<size_t>(length));
  SQLRETURN rc = runStatement(s);
  if (rc == SQL_SUCCESS) rc = refusedText(sql, s);
  // Without patterns a direct statement leaves no log line and no rows, and the stored text stays
  // that of the last prepare.
  if (script.patternRows.empty()) return rc;
  // Scripted texts are logged and answered like prepared ones.
  s->prepared = sql;
  script.log += "direct " + sql + "\n";
  paramsLog(s);
  s->position = -1;
  // Comes before the lookup, so a statement that sets off a switch for its own prefix already gets
  // the new rows. A failed statement sets off nothing.
  if (rc == SQL_SUCCESS) patternSwitch(sql);
  if (rc == SQL_SUCCESS)
    if (const auto* rows = patternFor(sql)) s->rows = *rows;
  return rc;
}

FAKE_EXPORT SQLRETURN SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  auto* s = static_cast<STMT_T*>(statement);
  ++script.counters["prepare"];
  const char* t = text ? reinterpret_cast<const char*>(text) : "";
  s->prepared = length == SQL_NTS || !text ? std::string(t) : std::string(t, length);
  // Count, text and log are written first, so refused prepares show up as well.
  script.lastPrepare = s->prepared;
  script.log += "prepare " + s->prepared + "\n";
  // A text refusal returns before the queued outcome is touched, leaving that for the next call.
  // Without a refusal the prepare itself uses it up, so queue after preparing to hit the
  // execution.
  if (SQLRETURN rc = refusedText(s->prepared, s)) return rc;
  return runStatement(s);
}

// Needs capitals and the blank; a statement written otherwise is not taken as a SELECT.
static bool isSelect(const STMT_T* s) { return s->prepared.compare(0, 7, "SELECT ") == 0; }

FAKE_EXPORT SQLRETURN SQLExecute(SQLHSTMT statement) {
  auto* s = static_cast<STMT_T*>(statement);
  script.log += "execute\n";
  paramsLog(s);
  SQLRETURN rc = runStatement(s);
  // A queued outcome comes first; parameter values are checked only when there was none.
  if (rc == SQL_SUCCESS) rc = refusedValue(s);
  s->position = -1;
  if (rc == SQL_SUCCESS) patternSwitch(s->prepared);
  const auto* rows = patternFor(s->prepared);
  // A fitting pattern wins even if it has no rows, so an empty pattern means an empty result and
  // not the general SELECT rows.
  if (rc == SQL_SUCCESS && rows) s->rows = *rows;
  else if (rc == SQL_SUCCESS && isSelect(s)) s->rows = script.selectRows;
  return rc;
}

FAKE_EXPORT SQLRETURN SQLProcedureColumns(SQLHSTMT statement, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                          SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  auto* s = static_cast<STMT_T*>(statement);
  if (SQLRETURN rc = runStatement(s)) return rc;
  // The procedure name is not looked at; the same scripted columns are answered for any.
  s->rows = script.procedureColumns;
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLTables(SQLHSTMT statement, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table,
                                SQLSMALLINT length, SQLCHAR*, SQLSMALLINT) {
  return catalogAnswer(statement, "tables", table, length);
}

FAKE_EXPORT SQLRETURN SQLColumns(SQLHSTMT statement, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table,
                                 SQLSMALLINT length, SQLCHAR*, SQLSMALLINT) {
  return catalogAnswer(statement, "columns", table, length);
}

FAKE_EXPORT SQLRETURN SQLStatistics(SQLHSTMT statement, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table,
                                    SQLSMALLINT length, SQLUSMALLINT, SQLUSMALLINT) {
  return catalogAnswer(statement, "statistics", table, length);
}

FAKE_EXPORT SQLRETURN SQLPrimaryKeys(SQLHSTMT statement, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table,
                                     SQLSMALLINT length) {
  return catalogAnswer(statement, "primarykeys", table, length);
}

FAKE_EXPORT SQLRETURN SQLForeignKeys(SQLHSTMT statement, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                     SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table,
                                     SQLSMALLINT length) {
  return catalogAnswer(statement, "foreignkeys", table, length);
}

// One step: without a user the driver asks for one.
FAKE_EXPORT SQLRETURN SQLBrowseConnect(SQLHDBC dbc, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                       SQLSMALLINT outSize, SQLSMALLINT* outLength) {
  static_cast<HANDLE_T*>(dbc)->diags.clear();
  std::string request = inLength == SQL_NTS ? reinterpret_cast<const char*>(in)
                                            : std::string(reinterpret_cast<const char*>(in), inLength);
  // Only "UID=" is looked for: "DSN=A" brings back the prompt text, "DSN=A;UID=x" is echoed as
  // complete.
  bool complete = request.find("UID=") != std::string::npos;
  SQLLEN n = 0;
  copyText(complete ? request : "UID:User ID=?;PWD:Password=?", out, outSize, &n);
  if (outLength) *outLength = static_cast<SQLSMALLINT>(n);
  return complete ? SQL_SUCCESS : SQL_NEED_DATA;
}

FAKE_EXPORT SQLRETURN SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* count) {
  auto* s = static_cast<STMT_T*>(statement);
  // Worked out from the text, so it can be asked before execution. Width is that of the first
  // scripted row, or 1 when there is none. Without a pattern or SELECT, rows present mean a
  // 19-column result such as the type list.
  if (const auto* rows = patternFor(s->prepared)) {
    *count = static_cast<SQLSMALLINT>(rows->empty() ? 1 : (*rows)[0].size());
    return SQL_SUCCESS;
  }
  *count = isSelect(s) ? static_cast<SQLSMALLINT>(script.selectRows.empty() ? 1 : script.selectRows[0].size())
                      : s->rows.empty() ? 0 : 19;
  return SQL_SUCCESS;
}

// A prepared UPDATE or DELETE touches one row; anything else none.
FAKE_EXPORT SQLRETURN SQLRowCount(SQLHSTMT statement, SQLLEN* count) {
  // The text comes from the last prepare, or from a direct statement when patterns are scripted,
  // and is compared in capitals.
  const std::string& text = static_cast<STMT_T*>(statement)->prepared;
  *count = text.compare(0, 7, "UPDATE ") == 0 || text.compare(0, 7, "DELETE ") == 0 ? 1 : 0;
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) { return SQL_SUCCESS; }

FAKE_EXPORT SQLRETURN SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                    SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT size,
                                    SQLSMALLINT* length) {
  auto* h = static_cast<HANDLE_T*>(handle);
  // Records count from 1. Asking past the last one answers SQL_NO_DATA, which ends the usual
  // reading loop; reading does not remove a record.
  if (!h || record < 1 || static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
  const DIAG_T& d = h->diags[record - 1];
  // Six bytes: the five characters of an SQLSTATE and the zero byte.
  if (state) copyText(d.state, state, 6, nullptr);
  if (native) *native = d.native;
  SQLLEN n = 0;
  copyText(d.message, message, size, &n);
  if (length) *length = static_cast<SQLSMALLINT>(n);
  return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQLGetDiagField(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                      SQLPOINTER info, SQLSMALLINT size, SQLSMALLINT* length) {
  auto* h = static_cast<HANDLE_T*>(handle);
  if (!h) return SQL_INVALID_HANDLE;
  // This and the next two checks answer fields about the handle as a whole, so they come before
  // the record number is tested and work with no record present.
  if (field == SQL_DIAG_NUMBER) {
    *static_cast<SQLINTEGER*>(info) = static_cast<SQLINTEGER>(h->diags.size());
    return SQL_SUCCESS;
  }
  // The code of the last call is not stored; it is worked out from whether a record is there.
  if (field == SQL_DIAG_RETURNCODE) {
    *static_cast<SQLRETURN*>(info) = h->diags.empty() ? SQL_SUCCESS : SQL_ERROR;
    return SQL_SUCCESS;
  }
  if (field == SQL_DIAG_ROW_COUNT || field == SQL_DIAG_CURSOR_ROW_COUNT) {
    *static_cast<SQLLEN*>(info) = 0;
    return SQL_SUCCESS;
  }
  if (record < 1 || static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
  const DIAG_T& d = h->diags[record - 1];
  SQLLEN n = 0;
  switch (field) {
    case SQL_DIAG_SQLSTATE: copyText(d.state, info, size, &n); break;
    // Returns at once because a number has no text length to report.
    case SQL_DIAG_NATIVE: *static_cast<SQLINTEGER*>(info) = d.native; return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT: copyText(d.message, info, size, &n); break;
    case SQL_DIAG_CLASS_ORIGIN: case SQL_DIAG_SUBCLASS_ORIGIN: copyText("ODBC 3.0", info, size, &n); break;
    case SQL_DIAG_CONNECTION_NAME: case SQL_DIAG_SERVER_NAME: copyText("", info, size, &n); break;
    default: return SQL_ERROR;
  }
  if (length) *length = static_cast<SQLSMALLINT>(n);
  return SQL_SUCCESS;
}
