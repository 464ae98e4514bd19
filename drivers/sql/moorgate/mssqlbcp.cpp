// Driver function 10021: every record of an open file of any driver copied
// into an open table of this driver through the bulk-copy layer, committed
// in batches, over a connection of its own made with the destination
// connection's completed connect string (kept in memory only).
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bcp.h"
#include "drvchars.h"
#include "drvfunc.h"
#include "mssql.h"
#include "platform/fileio/platfile.h"

namespace {
enum : int32_t { PROGRESS_STEP = 7, PROGRESS_COUNT = 8, FIND_NEXT = 4, FIND_FAILURES_MAX = 10 };
constexpr const char* BTRIEVE_DRIVER = "TARNGATE";

// The runtime's four formats and the driver's: the driver's are in force
// between `apply` and `restore`; the runtime's come back on every way out.
struct FORMATS_T {
  static constexpr int32_t ids[4] = {MX_DECIMAL_SEPARATOR, MX_THOUSANDS_SEPARATOR, MX_DATE_FORMAT, MX_DATE_SEPARATOR};
  int32_t saved[4]{}, driver[4]{};
  bool applied{};
  explicit FORMATS_T(const DRV_DEFAULTS_T& d) {
    driver[0] = d.decimalSeparator;
    driver[1] = d.thousandsSeparator;
    driver[2] = d.dateFormat;
    driver[3] = d.dateSeparator;
    for (int32_t i = 0; i < 4; ++i) saved[i] = ldrGetAttribute(0, 0, 0, ids[i]);
  }
  void apply() {
    for (int32_t i = 0; i < 4; ++i)
      if (driver[i] != saved[i]) ldrSetAttribute(0, 0, 0, ids[i], driver[i]);
    applied = true;
  }
  void restore() {
    if (!applied) return;
    for (int32_t i = 0; i < 4; ++i)
      if (driver[i] != saved[i]) ldrSetAttribute(0, 0, 0, ids[i], saved[i]);
    applied = false;
  }
  ~FORMATS_T() { restore(); }
  FORMATS_T(const FORMATS_T&) = delete;
  FORMATS_T& operator=(const FORMATS_T&) = delete;
};

// The copy connection: disconnected and freed on every way out.
struct COPY_CONNECTION_T {
  SQLHDBC handle{};
  bool connected{};
  ~COPY_CONNECTION_T() {
    if (connected) SQLDisconnect(handle);
    if (handle) SQLFreeHandle(SQL_HANDLE_DBC, handle);
  }
};

void report(void* callback, int32_t a, int32_t b) {
  char text[32];
  std::snprintf(text, sizeof text, "%d,%d", static_cast<int>(a), static_cast<int>(b));
  drvCallbackNotify(callback, text, PROGRESS_COUNT);
}

// The column copied for field f: field 0 only when the record number has a
// hidden column of its own (a record number kept in a field goes with it).
DRV_COLUMN_T* copyColumn(DRV_TABLE_T* t, int32_t f) {
  DRV_COLUMN_T* c = drvFieldColumn(t, f);
  if (!c || c->fieldType == DRV_TYPE_OVERLAP || !c->value) return nullptr;
  if (f == 0 && c >= t->columns && c < t->columns + t->columnCount) return nullptr;
  return c;
}

// The dummy zero date into a not-nullable date of a table that uses it.
bool dummyDate(const DRV_TABLE_T* t, DRV_COLUMN_T* c, int32_t day) {
  const char* dummy = t->connection->defaults.dummyZeroDate;
  if (day != 0 || c->nullable || !t->useDummyZeroDate || !dummy) return false;
  std::snprintf(c->value, static_cast<size_t>(c->bufferSize) + 1, "%s", dummy);
  return true;
}

// Four-digit years: a date text of 8 characters gets "00" in front, one of 9 "0".
void yearsWiden(DRV_COLUMN_T* c) {
  size_t n = std::strlen(c->value);
  const char* fill = n == 8 ? "00" : n == 9 ? "0" : "";
  size_t f = std::strlen(fill);
  if (!f || n + f > static_cast<size_t>(c->bufferSize)) return;
  std::memmove(c->value + f, c->value, n + 1);
  std::memcpy(c->value, fill, f);
}

// One destination field's value from the source into its buffer.
void fieldFill(const DRV_TABLE_T* t, DRV_COLUMN_T* c, int32_t source, int32_t field, bool btrieve,
               std::vector<char>& scratch) {
  size_t size = static_cast<size_t>(c->bufferSize) + 1;
  c->value[0] = 0;
  if (c->fieldType == DRV_TYPE_DATE || (c->fieldType == DRV_TYPE_NUMERIC && btrieve)) {
    NUMBER_T number{};
    ldrGetFieldBCD(source, field, &number);
    char text[128] = {0};
    if (c->fieldType == DRV_TYPE_NUMERIC) {
      ldrNumberToText(&number, text, 0, 0);
      std::snprintf(c->value, size, "%s", text);
      return;
    }
    int32_t day = ldrNumberToLong(&number);
    if (dummyDate(t, c, day)) return;
    ldrDateToText(day, text);
    std::snprintf(c->value, size, "%s", text);
    yearsWiden(c);
    return;
  }
  int32_t length = ldrGetAttribute(source, field, 0, MX_FIELD_LENGTH);
  int32_t precision = ldrGetAttribute(source, field, 0, MX_FIELD_PRECISION);
  if (length == 0 && precision == 0) {
    std::snprintf(c->value, size, "%s", c->fieldType == DRV_TYPE_NUMERIC ? "0" : "");
    return;
  }
  // The source's text may be longer than the column: read it whole, keep what fits.
  size_t need = static_cast<size_t>(length > 0 ? length : 0) + static_cast<size_t>(precision > 0 ? precision : 0) +
                size + 64;
  if (scratch.size() < need) scratch.assign(need, 0);
  scratch[0] = 0;
  ldrGetFieldValue(source, field, scratch.data(), 0, 0);
  scratch[scratch.size() - 1] = 0;
  std::snprintf(c->value, size, "%s", scratch.data());
  if (c->fieldType == DRV_TYPE_DATE && ldrTextToDate(c->value) == 0) dummyDate(t, c, 0);
}

void charsConvert(const DRV_TABLE_T* t, DRV_COLUMN_T* c) {
  if (c->fieldType != DRV_TYPE_ASCII && c->fieldType != DRV_TYPE_TEXT) return;
  DRV_GLOBALS_T* g = drvGlobals();
  if (!g || g->applicationCharFormat == t->characterFormat) return;
  if (t->characterFormat == DRV_CHARS_ANSI) drvOemToAnsi(c->value);
  else drvAnsiToOem(c->value);
}

const char* companionName(const DRV_TABLE_T* t, const DRV_COLUMN_T* c) {
  if (c->hiddenCompanion < 1 || c->hiddenCompanion > t->hiddenCount) return nullptr;
  return t->hidden[c->hiddenCompanion - 1].columnName;
}

const char* columnName(const DRV_COLUMN_T* c) { return c->columnName ? c->columnName : ""; }
}  // namespace

int32_t drvMssqlBulkCopy(int32_t file, const char* indexText, const char* errorFile, int32_t source,
                         void* callback) {
  DRV_TABLE_T* t = drvOpenTable(file);
  if (!t || !t->connection) {
    drvPostf(DRVE_FILE_NOT_OPEN, "[%d]", static_cast<int>(file));
    return -1;
  }
  DRV_CONNECTION_T* cn = t->connection;
  DRV_GLOBALS_T* g = drvGlobals();
  COPY_CONNECTION_T copy;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, g->environment, &copy.handle))) {
    copy.handle = nullptr;
    drvEnvErrorPost(DRVE_CONNECT, g->environment);
    return -1;
  }
  // The SQL Server bulk-copy switch; a driver that refuses it gets the inserts.
  SQLSetConnectAttr(copy.handle, DRV_COPT_SS_BCP, reinterpret_cast<SQLPOINTER>(DRV_BCP_ON), SQL_IS_INTEGER);
  SQLCHAR out[DRV_CONNECT_OUT_SIZE];
  SQLSMALLINT outLength = 0;
  SQLRETURN rc = SQLDriverConnect(copy.handle, nullptr, reinterpret_cast<SQLCHAR*>(cn->connectString ? cn->connectString : const_cast<char*>("")),
                                  SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  std::memset(out, 0, sizeof out);
  if (rc == SQL_ERROR || rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE) {
    drvConnErrorPost(DRVE_CONNECT, copy.handle);
    return -1;
  }
  copy.connected = true;

  char table[1024] = {0};
  if (t->schemaName && *t->schemaName) {
    if (!drvNameQuoteAppend(cn, t->schemaName, table, sizeof table - 2)) return ldrPostError(DRVE_TEXT_TOO_LONG, nullptr), -1;
    std::strcat(table, ".");
  }
  if (!drvNameQuoteAppend(cn, t->tableName ? t->tableName : "", table, sizeof table))
    return ldrPostError(DRVE_TEXT_TOO_LONG, nullptr), -1;

  FORMATS_T formats(cn->defaults);
  int32_t first = ldrGetAttribute(source, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) != 0 && t->recnumTable ? 0 : 1;
  char step[64];
  std::snprintf(step, sizeof step, "Copy records in groups of %d", static_cast<int>(DRV_BCP_BATCH));
  drvCallbackNotify(callback, step, PROGRESS_STEP);
  int32_t total = 0;
  if (callback) {
    total = ldrGetAttribute(source, 0, 0, MX_FILE_RECORDS_USED);
    report(callback, 0, total);
  }

  // The error file is the program's name for it, mapped as every file name
  // is (drive letters, backslashes, the case of existing names).
  char errorPath[PLAT_PATH_MAX] = {0};
  bool errorNamed = errorFile && *errorFile;
  bool errorMapped = !errorNamed || platMapName(errorFile, errorPath, sizeof errorPath) == 0;
  if (!errorMapped) ldrPostError(DRVE_CANT_OPEN_FILE, errorFile);
  // A cancel of the first report still finishes the (empty) copy.
  DRV_BCP_T* bcp = errorMapped ? drvBcpInit(copy.handle, cn, table, errorNamed ? errorPath : nullptr) : nullptr;
  int32_t column = 1;
  bool bound = bcp != nullptr;
  // An upper-case companion the server computes keeps its column number
  // but takes no value of its own.
  bool companions = !(drvBuild.companionsComputed && drvBuild.companionsComputed(cn));
  for (int32_t f = first; f <= t->columnCount && bound; ++f) {
    DRV_COLUMN_T* c = copyColumn(t, f);
    if (!c) continue;
    int32_t size = c->bufferSize + 1;
    bound = drvBcpBind(bcp, column++, columnName(c), c->value, size,
                       c->fieldType == DRV_TYPE_BINARY ? DRV_BCP_SQLBINARY : DRV_BCP_SQLCHARACTER);
    if (!bound || f == 0 || !companionName(t, c)) continue;
    if (companions) bound = drvBcpBind(bcp, column, companionName(t, c), c->value, size, DRV_BCP_SQLCHARACTER);
    ++column;
  }
  formats.apply();

  char driver[51] = {0};
  ldrGetAttributeString(source, 0, 0, MX_FILE_DRIVER, driver, sizeof driver);
  driver[sizeof driver - 1] = 0;
  bool btrieve = std::strcmp(driver, BTRIEVE_DRIVER) == 0;
  int32_t index = drvTextNumber(indexText);
  int32_t sent = 0, committed = 0;
  std::vector<char> scratch;
  if (bound && ldrLastError() == 0) ldrClear(source);
  uint16_t lastFailure = 0;
  int32_t failures = 0;
  while (bound && ldrLastError() == 0) {
    ldrFind(source, index, FIND_NEXT);
    uint16_t e = ldrLastError();
    if (e == DRVE_NO_NEXT) {
      ldrClearErrors();
      break;
    }
    if (e != 0) {
      // A source that keeps failing the same way ends the copy with its error.
      failures = e == lastFailure ? failures + 1 : 1;
      lastFailure = e;
      if (failures >= FIND_FAILURES_MAX) break;
      ldrClearErrors();
      continue;
    }
    failures = 0;
    lastFailure = 0;
    column = 1;
    for (int32_t f = first; f <= t->columnCount; ++f) {
      DRV_COLUMN_T* c = copyColumn(t, f);
      if (!c) continue;
      fieldFill(t, c, source, f, btrieve, scratch);
      charsConvert(t, c);
      if (c->fieldType == DRV_TYPE_TEXT) drvBcpSetLength(bcp, column, static_cast<int32_t>(std::strlen(c->value)));
      // A record without a date gives no date, not an empty text the server
      // cannot read as one.
      if (c->fieldType == DRV_TYPE_DATE && !c->value[0]) drvBcpSetLength(bcp, column, DRV_BCP_NULL);
      column += f > 0 && companionName(t, c) ? 2 : 1;
    }
    // A row that cannot be sent at all (no insert) ends the copy, its error kept.
    if (!drvBcpSendRow(bcp)) break;
    ++sent;
    if (sent % DRV_BCP_BATCH == 0) {
      int32_t n = drvBcpBatch(bcp);
      if (n > 0) committed += n;
      if (callback) {
        formats.restore();
        report(callback, sent, total);
        formats.apply();
      }
    }
    e = ldrLastError();
    if (e == DRVE_CALLBACK_STOP) break;
    if (e != 0) ldrClearErrors();
  }
  int32_t n = bcp ? drvBcpDone(bcp) : 0;
  if (n > 0) committed += n;
  formats.restore();
  // Its answer is taken as any report's: 1 leaves the cancel pending.
  if (callback) report(callback, total, total);
  return sent - committed;
}
