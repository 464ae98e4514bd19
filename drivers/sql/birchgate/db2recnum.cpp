// Birchgate's record numbering. A dispenser-method table takes its record
// numbers from its counter row in the schema's table MXRECORDID: the BEFORE
// INSERT trigger copies NEWRECNUM into the new row, the AFTER INSERT trigger
// adds 1, so NEWRECNUM - 1 is the number of the row just inserted. The
// catalog queries on SYSCAT stay prepared per connection with bound
// parameters; names written between single quotes have their quotes doubled.
#include <cstdio>
#include <cstring>

#include "db2.h"
#include "drvfind.h"

// Sets up, reads and clears the record numbering of a table, by identity column or by counter row
// and trigger pair. drvDb2OpenEnd creates what is missing in order of need: dispenser table, its
// index, the counter row, then the triggers. drvDb2RecnumFetch reads the number back after an
// insert, and the delete, drop and replace steps remove or renew the counter row. Catalog
// questions run on two statements kept per connection, other texts on short-lived pool statements.
// The posted error is the shared state: steps test ldrLastError() so that the first failure stops
// those behind it.
const char DB2_BEFORE_SUFFIX[] = "_BFRECNUM";
const char DB2_AFTER_SUFFIX[] = "_AFRECNUM";
// Triggers with this suffix are only dropped here, by drvLegacyTriggerDrop; no code in this unit
// creates them.
const char DB2_LEGACY_SUFFIX[] = "_MXRECNUM";
const char DB2_DISPENSER[] = "MXRECORDID";

namespace {
// The three markers are filled by position from the `names` array in drvTriggerExists, so both
// must keep the same order.
const char TRIGGER_QUERY[] = "SELECT VALID FROM SYSCAT.TRIGGERS WHERE TABSCHEMA = ? AND TABNAME = ? AND TRIGNAME = ?";
const char IDENTITY_QUERY[] = "SELECT IDENTITY FROM SYSCAT.COLUMNS WHERE TABSCHEMA = ? AND TABNAME = ? AND COLNAME = ? ";
const char LOCK_DETAIL[] = "Locking dispenser";
// A base of 16 in a name of 18 leaves room for at least two characters of the suffix, which is
// enough to tell "_B", "_A" and "_M" apart.
enum : int32_t { NAME_PARAM_SIZE = 128, TRIGGER_NAME_SIZE = 18, TRIGGER_BASE = 16 };

const char* textOf(const char* s) { return s ? s : ""; }
bool hasSchema(const DRV_TABLE_T* t) { return t->schemaName && t->schemaName[0]; }

// A statement from the connection's pool for one step, released at its end.
struct STEP_T {
  DRV_CONNECTION_T* c;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  explicit STEP_T(DRV_CONNECTION_T* connection) : c(connection) {
    // A failed allocation leaves a null handle, so users of the step need to test only `handle`.
    if (drvStatementAlloc(c->pool, &entry, &handle, c->handle) != 0) handle = SQL_NULL_HSTMT;
  }
  ~STEP_T() {
    // Tests the entry rather than the handle, so an entry that was handed out goes back to the
    // pool on every return path.
    if (entry) drvStatementFree(c->pool, entry);
  }
  // Two copies would give the same pool entry back twice.
  STEP_T(const STEP_T&) = delete;
  STEP_T& operator=(const STEP_T&) = delete;
};

// Posts the statement's diagnostic, or the plain failure when it has none.
void failurePost(SQLHSTMT h, const char* detail, DRV_CONNECTION_T* c) { drvRecnumFailurePost(h, detail, c); }

// SQL_NO_DATA is an answer, not an error: a DELETE that matches no row and a fetch past the last
// row both end with it.
bool failed(SQLRETURN rc) { return !SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA; }

// Prepares and executes the text; `checkExecute` off: the execute's result
// is not examined.
bool run(DRV_CONNECTION_T* c, const DRV_TEXT_T& text, const char* detail, bool checkExecute = true) {
  // An error already posted turns the call into a no-op, so a caller can chain steps without
  // running SQL after a failure.
  if (ldrLastError() != 0) return false;
  STEP_T s(c);
  if (!s.handle) return false;
  SQLCHAR* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text)));
  if (!SQL_SUCCEEDED(SQLPrepare(s.handle, sql, SQL_NTS))) {
    failurePost(s.handle, detail, c);
    return false;
  }
  SQLRETURN rc = SQLExecute(s.handle);
  // With the check off, a refused execute posts nothing and the call still answers true; a failed
  // prepare is posted either way.
  if (checkExecute && failed(rc)) {
    failurePost(s.handle, detail, c);
    return false;
  }
  return true;
}

// The schema as written in the dispenser statements ("schema." or nothing).
bool schemaDot(DRV_TEXT_T* out, const char* schema) {
  // No schema appends nothing and counts as success; false means only that an append failed.
  return !schema || !schema[0] || (drvTextAppend(out, schema) && drvTextAppend(out, "."));
}
// The same with the connection's identifier quote.
bool quotedSchemaDot(DRV_TEXT_T* out, const DRV_CONNECTION_T* c, const char* schema) {
  return !schema || !schema[0] || (drvTextAppendName(out, c, schema) && drvTextAppend(out, "."));
}
// "WHERE SCHEMA_NAME = '<schema>' AND TABLE_NAME = '<table>'"
bool counterCondition(DRV_TEXT_T* out, const char* schema, const char* table) {
  // A null or empty schema still takes part, as SCHEMA_NAME = ''. For SALES and ORDERS the text is
  // WHERE SCHEMA_NAME = 'SALES' AND TABLE_NAME = 'ORDERS'.
  return drvTextAppend(out, "WHERE SCHEMA_NAME = ") && drvDb2LiteralAppend(out, schema) &&
         drvTextAppend(out, " AND TABLE_NAME = ") && drvDb2LiteralAppend(out, table);
}

// The counter-row steps and the triggers need a key index of one segment:
// the record-number index, or the primary index without a record-number column.
bool keyIndexSingle(DRV_TABLE_T* t) {
  DRV_INDEX_T* x = drvIndexFind(t, t->recnumColumn ? 0 : t->primaryIndex, 0);
  if (x) return x->segmentCount == 1;
  // With no index found, a table that has a record-number column still passes, while one without
  // such a column does not.
  return t->recnumColumn != 0;
}

DRV_COLUMN_T* holderOf(DRV_TABLE_T* t) {
  // A holder without a column name counts as none, since the callers write that name into SQL or
  // bind it as a parameter.
  DRV_COLUMN_T* h = drvFieldColumn(t, 0);
  return h && h->columnName ? h : nullptr;
}

// A kept catalog query of the connection, prepared on first use (again
// when the pool took it); null with the error posted.
SQLHSTMT keptQuery(DRV_CONNECTION_T* c, int32_t slot, const char* text, const char* detail) {
  // A reference into the connection's slot, so the allocation below stores the handle there and
  // the next call can reuse it without preparing again.
  SQLHSTMT& h = c->buildStatement[slot];
  if (h) {
    drvStatementTouch(c->pool, c->buildEntry[slot]);
    return h;
  }
  if (drvStatementAlloc(c->pool, &c->buildEntry[slot], &h, c->handle) != 0 || !h) return SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLPrepare(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS))) {
    failurePost(h, detail, c);
    drvStatementFree(c->pool, c->buildEntry[slot]);
    return SQL_NULL_HSTMT;
  }
  return h;
}

// Runs a kept query with its three names bound (the first as CHAR, the
// others as VARCHAR of the given sizes); true when a row came whose first
// character is 'Y' (any row when `anyRow`).
bool keptQueryAsk(DRV_CONNECTION_T* c, SQLHSTMT h, const char* const names[3], const SQLULEN sizes[3], bool anyRow,
                  const char* detail) {
  // Closes a cursor that an earlier run may have left open, since the statement cannot be executed
  // again while one is.
  SQLFreeStmt(h, SQL_CLOSE);
  char values[3][NAME_PARAM_SIZE + 1];
  SQLLEN nts[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
  for (int32_t i = 0; i < 3; ++i) {
    // Copied so that a null name is bound as an empty string; a name longer than 128 characters is
    // cut to fit.
    std::snprintf(values[i], sizeof values[i], "%s", textOf(names[i]));
    SQLBindParameter(h, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, i == 0 ? SQL_CHAR : SQL_VARCHAR,
                     sizes[i], 0, values[i], static_cast<SQLLEN>(std::strlen(values[i]) + 1), &nts[i]);
  }
  // Room for one character and the terminator, as only the first character of the answer is
  // examined.
  char answer[2] = "";
  SQLLEN indicator = 0;
  SQLBindCol(h, 1, SQL_C_CHAR, answer, sizeof answer, &indicator);
  SQLRETURN rc = SQLExecute(h);
  bool row = false;
  if (failed(rc)) {
    failurePost(h, detail, c);
  } else {
    rc = SQLFetch(h);
    if (failed(rc)) failurePost(h, detail, c);
    // No row leaves this false without an error, which is how a missing trigger or column is told
    // from a failed query.
    row = SQL_SUCCEEDED(rc);
  }
  // The buffers end here: the kept statement must not point at them.
  SQLFreeStmt(h, SQL_CLOSE);
  SQLFreeStmt(h, SQL_UNBIND);
  // Closing, unbinding and resetting leave the prepared text in place, so the next question only
  // has to bind and execute.
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  if (ldrLastError() != 0 || !row) return false;
  // A trigger whose VALID is not 'Y' therefore counts when `anyRow` is set and is passed over when
  // it is not.
  return anyRow || (indicator != SQL_NULL_DATA && answer[0] == 'Y');
}

// The holder's value becomes `text` - 1.
void holderDecrement(DRV_COLUMN_T* holder) {
  // Subtracts in the runtime's decimal type, because the counter is a DECIMAL(14) and can exceed a
  // 32-bit integer. A holder text of "43" becomes "42".
  NUMBER_T value{}, one{}, result{};
  ldrTextToNumber(holder->value, &value);
  ldrTextToNumber("1", &one);
  ldrNumberSubtract(&value, &one, &result);
  char text[64] = "";
  ldrNumberToText(&result, text, 0, 0);
  // Leading blanks of the converted number are skipped, so the holder's text starts at the digits
  // or sign.
  const char* v = text;
  while (*v == ' ') ++v;
  // A buffer size of 0 or less is taken as 1, which leaves room for the terminator only.
  std::snprintf(holder->value, static_cast<size_t>(holder->bufferSize > 0 ? holder->bufferSize : 1), "%s", v);
  holder->isNull = 0;
  holder->assigned = 1;
}
}  // namespace

bool drvDb2LiteralAppend(DRV_TEXT_T* out, const char* text) {
  if (!drvTextAppend(out, "'")) return false;
  // A quote is appended a second time right after itself: O'Brien becomes 'O''Brien'. Null text
  // gives the empty literal ''.
  for (const char* p = textOf(text); *p; ++p)
    if (!drvTextAppendN(out, p, 1) || (*p == '\'' && !drvTextAppendN(out, p, 1))) return false;
  return drvTextAppend(out, "'");
}

char* drvTriggerNameBuild(const char* tableName, const char* suffix) {
  char name[TRIGGER_NAME_SIZE + 1];
  // ORDERS with "_BFRECNUM" gives ORDERS_BFRECNUM in full. A table name of 16 or more characters
  // keeps its first 16 and only "_B" of the suffix, as the buffer cuts the result at 18.
  std::snprintf(name, sizeof name, "%.*s%s", static_cast<int>(TRIGGER_BASE), textOf(tableName), textOf(suffix));
  char* out = nullptr;
  drvTextCopy(&out, name);
  return out;
}

int32_t drvTriggerExists(DRV_CONNECTION_T* c, DRV_TABLE_T* t, int32_t valid, const char* name) {
  SQLHSTMT h = keptQuery(c, DB2_TRIGGER_QUERY, TRIGGER_QUERY, t->tableName);
  if (!h) return 0;
  const char* names[3] = {t->schemaName, t->tableName, name};
  const SQLULEN sizes[3] = {NAME_PARAM_SIZE, NAME_PARAM_SIZE, TRIGGER_NAME_SIZE};
  // `valid` 0 accepts the trigger in whatever state, otherwise VALID must be 'Y'. A failed query
  // also gives 0, so callers test ldrLastError() before they treat 0 as missing.
  return keptQueryAsk(c, h, names, sizes, !valid, t->tableName) ? 1 : 0;
}

void drvTriggerDrop(DRV_CONNECTION_T* c, const char* schema, const char* name) {
  DRV_TEXT_T text{};
  if (drvTextAppend(&text, "DROP TRIGGER ") && schemaDot(&text, schema) && drvTextAppend(&text, name))
    run(c, text, nullptr);
  drvTextFree(&text);
}

void drvLegacyTriggerDrop(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  char* name = drvTriggerNameBuild(t->tableName, DB2_LEGACY_SUFFIX);
  // Asks with `valid` 0, so that an old trigger DB2 has marked invalid is dropped as well.
  if (name && drvTriggerExists(c, t, 0, name) == 1) drvTriggerDrop(c, t->schemaName, name);
  drvMemFree(&name);
}

int32_t drvRecnumTriggersExist(DRV_CONNECTION_T* c, DRV_TABLE_T* t, int32_t valid) {
  char* before = drvTriggerNameBuild(t->tableName, DB2_BEFORE_SUFFIX);
  char* after = drvTriggerNameBuild(t->tableName, DB2_AFTER_SUFFIX);
  // Both triggers must pass. The second is not looked up when the first is missing or its query
  // failed.
  int32_t both = before && after && drvTriggerExists(c, t, valid, before) == 1 &&
                 ldrLastError() == 0 && drvTriggerExists(c, t, valid, after) == 1;
  drvMemFree(&before);
  drvMemFree(&after);
  return both;
}

void drvRecnumTriggersDrop(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  for (const char* suffix : {DB2_BEFORE_SUFFIX, DB2_AFTER_SUFFIX}) {
    char* name = drvTriggerNameBuild(t->tableName, suffix);
    // Each trigger is looked up by itself, so a lone survivor of the pair is dropped too.
    if (name && ldrLastError() == 0 && drvTriggerExists(c, t, 0, name) == 1) drvTriggerDrop(c, t->schemaName, name);
    drvMemFree(&name);
  }
}

void drvRecnumTriggersCreate(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  // A table without a suitable index or holder column is left without triggers, and no error is
  // posted.
  if (!keyIndexSingle(t)) return;
  DRV_COLUMN_T* holder = holderOf(t);
  if (!holder) return;
  // CREATE TRIGGER fails on a name already taken, and drvDb2OpenEnd comes here for invalid
  // triggers as well as missing ones, so whatever holds the names has to go first.
  drvRecnumTriggersDrop(c, t);
  if (ldrLastError() != 0) return;
  char* before = drvTriggerNameBuild(t->tableName, DB2_BEFORE_SUFFIX);
  char* after = drvTriggerNameBuild(t->tableName, DB2_AFTER_SUFFIX);
  const char* schema = t->schemaName;
  auto target = [&](DRV_TEXT_T* out) {
    return quotedSchemaDot(out, c, schema) && drvTextAppendName(out, c, t->tableName);
  };
  // Used for the subquery of the BEFORE trigger. The table's schema and name are fixed in the
  // trigger text as literals, so the trigger reads this table's counter row alone.
  auto dispenser = [&](DRV_TEXT_T* out) {
    return quotedSchemaDot(out, c, schema) && drvTextAppend(out, DB2_DISPENSER) && drvTextAppend(out, " ") &&
           counterCondition(out, schema, t->tableName);
  };
  DRV_TEXT_T text{};
  // With NEWRECNUM at 43, this trigger gives the new row 43 and the AFTER trigger then sets the
  // counter to 44. The subquery finds no row, and so yields NULL, unless the counter row exists.
  bool ok = before && after && drvTextAppend(&text, "CREATE TRIGGER ") && quotedSchemaDot(&text, c, schema) &&
            drvTextAppend(&text, before) && drvTextAppend(&text, "\n  NO CASCADE BEFORE INSERT ON ") && target(&text) &&
            drvTextAppend(&text, "\n  REFERENCING NEW AS THE_NEW_ROW\n  FOR EACH ROW MODE DB2SQL\n  BEGIN ATOMIC") &&
            drvTextAppend(&text, "\n    SET THE_NEW_ROW.") && drvTextAppendName(&text, c, holder->columnName) &&
            drvTextAppend(&text, " = (SELECT NEWRECNUM FROM ") && dispenser(&text) && drvTextAppend(&text, ");\n  END");
  if (ok) run(c, text, t->tableName);
  // The same text buffer is emptied and used again for the second trigger.
  drvTextClear(&text);
  // The AFTER trigger is created only once the BEFORE trigger went through; alone it would advance
  // the counter with no row taking its number.
  ok = ok && ldrLastError() == 0 && drvTextAppend(&text, "CREATE TRIGGER ") && quotedSchemaDot(&text, c, schema) &&
       drvTextAppend(&text, after) && drvTextAppend(&text, "\n  AFTER INSERT ON ") && target(&text) &&
       drvTextAppend(&text, "\n  FOR EACH ROW MODE DB2SQL\n  BEGIN ATOMIC\n    UPDATE ") &&
       quotedSchemaDot(&text, c, schema) && drvTextAppend(&text, DB2_DISPENSER) &&
       drvTextAppend(&text, " SET NEWRECNUM = (NEWRECNUM + 1) ") && counterCondition(&text, schema, t->tableName) &&
       drvTextAppend(&text, ";\n  END");
  if (ok) run(c, text, t->tableName);
  drvTextFree(&text);
  drvMemFree(&before);
  drvMemFree(&after);
}

int32_t drvDispenserTableExists(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  // The lookup may take the catalog's spelling of the name: a copy of its own.
  char name[sizeof DB2_DISPENSER];
  std::memcpy(name, DB2_DISPENSER, sizeof name);
  // A blank table record with just the connection, schema and name filled in, enough to send the
  // dispenser through the general table lookup. The schema is borrowed from `t`, not copied.
  DRV_TABLE_T probe{};
  probe.connection = c;
  probe.schemaName = t->schemaName;
  probe.tableName = name;
  char schema[128] = "", catalog[128] = "";
  return drvTableLookup(c, &probe, schema, catalog);
}

int32_t drvDispenserIndexExists(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  STEP_T s(c);
  if (!s.handle) return 0;
  // Without a schema a null pointer is passed, which leaves the schema out of the search instead
  // of asking for an empty one.
  SQLCHAR* schema = hasSchema(t) ? reinterpret_cast<SQLCHAR*>(t->schemaName) : nullptr;
  // SQLStatistics orders its rows by index and then by column position, which lets the loop below
  // judge one index at a time as its columns arrive.
  SQLRETURN rc = SQLStatistics(s.handle, nullptr, 0, schema, schema ? SQL_NTS : 0,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(DB2_DISPENSER)), SQL_NTS, SQL_INDEX_ALL,
                               SQL_QUICK);
  if (!SQL_SUCCEEDED(rc)) {
    failurePost(s.handle, DB2_DISPENSER, c);
    return 0;
  }
  SQLSMALLINT nonUnique = 0, position = 0;
  char column[255] = "", direction[2] = "";
  SQLLEN nonUniqueInd = 0, positionInd = 0, columnInd = 0, directionInd = 0;
  // Result columns 4, 8, 9 and 10 are NON_UNIQUE, ORDINAL_POSITION, COLUMN_NAME and ASC_OR_DESC of
  // the ODBC catalog result.
  SQLBindCol(s.handle, 4, SQL_C_SSHORT, &nonUnique, 0, &nonUniqueInd);
  SQLBindCol(s.handle, 8, SQL_C_SSHORT, &position, 0, &positionInd);
  SQLBindCol(s.handle, 9, SQL_C_CHAR, column, sizeof column, &columnInd);
  SQLBindCol(s.handle, 10, SQL_C_CHAR, direction, sizeof direction, &directionInd);
  // A candidate: 0 none, 1 its first column matched, 2 complete, -1 spoiled.
  int32_t candidate = 0;
  bool found = false;
  for (;;) {
    column[0] = direction[0] = 0;
    rc = SQLFetch(s.handle);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      failurePost(s.handle, DB2_DISPENSER, c);
      return 0;
    }
    // Passes over non-unique indexes and the table-statistics row, whose NON_UNIQUE and position
    // are null.
    if (nonUniqueInd == SQL_NULL_DATA || nonUnique != 0 || positionInd == SQL_NULL_DATA) continue;
    if (columnInd == SQL_NULL_DATA) column[0] = 0;
    if (directionInd == SQL_NULL_DATA) direction[0] = 0;
    if (position == 1) {
      // Position 1 starts another index, so a candidate that stayed complete up to here is
      // recorded before it is overwritten.
      if (candidate == 2) found = true;
      // The wanted index goes 1 at SCHEMA_NAME and 2 at TABLE_NAME. A third column would then turn
      // it to -1, since the index must consist of exactly these two.
      candidate = ldrCollateCompare(0, column, "SCHEMA_NAME", 0) == COMPARE_EQUAL && direction[0] == 'A' ? 1 : -1;
    } else if (position == 2) {
      candidate = candidate == 1 && ldrCollateCompare(0, column, "TABLE_NAME", 0) == COMPARE_EQUAL ? 2 : -1;
    } else {
      candidate = -1;
    }
  }
  // The last index has no later row to record it, so its candidate is tested here.
  return found || candidate == 2 ? 1 : 0;
}

void drvDispenserTableCreate(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  DRV_TEXT_T text{};
  if (drvTextAppend(&text, "CREATE TABLE ") && schemaDot(&text, t->schemaName) && drvTextAppend(&text, DB2_DISPENSER) &&
      drvTextAppend(&text, " (SCHEMA_NAME CHAR(8) NOT NULL, TABLE_NAME CHAR(128) NOT NULL, "
                           "NEWRECNUM DECIMAL(14) DEFAULT 1)"))
    run(c, text, DB2_DISPENSER);
  drvTextFree(&text);
}

void drvDispenserIndexCreate(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  DRV_TEXT_T text{};
  // The unique key allows one counter row per schema and table. Its column order and ascending
  // first column are what drvDispenserIndexExists looks for; a change here must be made there too.
  if (drvTextAppend(&text, "CREATE UNIQUE INDEX ") && schemaDot(&text, t->schemaName) &&
      drvTextAppend(&text, "MXRECORDIDIDX ON ") && schemaDot(&text, t->schemaName) &&
      drvTextAppend(&text, DB2_DISPENSER) && drvTextAppend(&text, " (SCHEMA_NAME ASC, TABLE_NAME ASC)"))
    run(c, text, DB2_DISPENSER);
  drvTextFree(&text);
}

int32_t drvDispenserRowGet(DRV_CONNECTION_T* c, DRV_TABLE_T* t, int32_t take) {
  if (ldrLastError() != 0) return 0;
  DRV_COLUMN_T* holder = nullptr;
  // With `take` the number goes into the holder column; without it the call only tells whether the
  // counter row exists and leaves the table's data alone.
  if (take) {
    if (!t->recnumColumn) drvRecnumIndexCheck(t);
    if (ldrLastError() != 0) return 0;
    holder = holderOf(t);
    if (!holder || !holder->value) return 0;
  }
  DRV_TEXT_T text{};
  bool ok = drvTextAppend(&text, "SELECT NEWRECNUM FROM ") && schemaDot(&text, t->schemaName) &&
            drvTextAppend(&text, DB2_DISPENSER) && drvTextAppend(&text, " ") &&
            counterCondition(&text, t->schemaName, t->tableName);
  STEP_T s(c);
  int32_t row = 0;
  if (ok && s.handle) {
    SQLCHAR* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text)));
    SQLRETURN rc = SQLPrepare(s.handle, sql, SQL_NTS);
    // Binds the holder's own buffer, so the fetch writes the counter straight into it.
    if (SQL_SUCCEEDED(rc) && holder)
      SQLBindCol(s.handle, 1, SQL_C_CHAR, holder->value, holder->bufferSize, reinterpret_cast<SQLLEN*>(&holder->indicator));
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(s.handle);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(s.handle);
    // A missing counter row ends in SQL_NO_DATA, which posts nothing and answers 0.
    if (failed(rc)) failurePost(s.handle, DB2_DISPENSER, c);
    row = SQL_SUCCEEDED(rc) ? 1 : 0;
  }
  drvTextFree(&text);
  // The AFTER trigger has already advanced the counter, so 43 in NEWRECNUM means that the newest
  // row has 42.
  if (row && holder && ldrLastError() == 0) holderDecrement(holder);
  return ldrLastError() == 0 ? row : 0;
}

void drvDispenserRowInsert(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  if (!keyIndexSingle(t)) return;
  DRV_COLUMN_T* holder = holderOf(t);
  if (!holder) return;
  DRV_TEXT_T text{};
  // The counter starts one above the highest number in use: rows up to 42 give 43, and an empty
  // table gives 1 because COALESCE turns the null maximum into 0.
  if (drvTextAppend(&text, "INSERT INTO ") && schemaDot(&text, t->schemaName) && drvTextAppend(&text, DB2_DISPENSER) &&
      drvTextAppend(&text, " (SCHEMA_NAME, TABLE_NAME, NEWRECNUM) VALUES (") &&
      drvDb2LiteralAppend(&text, t->schemaName) && drvTextAppend(&text, ", ") &&
      drvDb2LiteralAppend(&text, t->tableName) && drvTextAppend(&text, ", (SELECT (COALESCE(MAX(") &&
      drvTextAppendName(&text, c, holder->columnName) && drvTextAppend(&text, "), 0) + 1) FROM ") &&
      quotedSchemaDot(&text, c, t->schemaName) && drvTextAppendName(&text, c, t->tableName) &&
      drvTextAppend(&text, "))"))
    run(c, text, DB2_DISPENSER);
  drvTextFree(&text);
}

void drvDispenserRowDelete(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  DRV_TEXT_T text{};
  // Run with the execute unchecked, so a delete the server refuses at that point does not stop the
  // caller's following steps.
  if (drvTextAppend(&text, "DELETE FROM ") && schemaDot(&text, t->schemaName) && drvTextAppend(&text, DB2_DISPENSER) &&
      drvTextAppend(&text, " ") && counterCondition(&text, t->schemaName, t->tableName))
    run(c, text, DB2_DISPENSER, false);
  drvTextFree(&text);
}

int32_t drvIdentityColumnIs(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  // On "AS" the answer is yes without asking the catalog, so SYSCAT is not queried there.
  if (drvDb2IsAs(c)) return 1;
  DRV_COLUMN_T* holder = holderOf(t);
  if (!holder) return 0;
  SQLHSTMT h = keptQuery(c, DB2_IDENTITY_QUERY, IDENTITY_QUERY, t->tableName);
  if (!h) return 0;
  const char* names[3] = {t->schemaName, t->tableName, holder->columnName};
  const SQLULEN sizes[3] = {NAME_PARAM_SIZE, NAME_PARAM_SIZE, NAME_PARAM_SIZE};
  return keptQueryAsk(c, h, names, sizes, false, t->tableName) ? 1 : 0;
}

// The current record number: the highest of the holder column, or the
// identity value of the last insert where DB2 keeps one for the column.
bool recnumQueryText(DRV_TABLE_T* t, DRV_COLUMN_T* holder, bool toBuffer, DRV_TEXT_T* text) {
  DRV_CONNECTION_T* c = t->connection;
  // IDENTITY_VAL_LOCAL() belongs to the connection's own last insert, so it is used only when
  // filling the holder. A caller's buffer, "AS" or another method gets the column's maximum.
  if (!toBuffer && !drvDb2IsAs(c) && t->identityMethod == DRV_RID_IDENTITY_COLUMN)
    return drvTextAppend(text, "VALUES (IDENTITY_VAL_LOCAL() )");
  bool ok = drvTextAppend(text, "SELECT MAX(") && drvTextAppendName(text, c, holder->columnName) &&
            drvTextAppend(text, ") FROM ");
  // The schema is written only when the data source reports that it accepts schema names in data
  // statements.
  if (ok && (c->schemaUsage & SQL_SU_DML_STATEMENTS) && hasSchema(t)) ok = quotedSchemaDot(text, c, t->schemaName);
  return ok && drvTextAppendName(text, c, t->tableName);
}

void drvDb2RecnumFetch(DRV_TABLE_T* t, char* buffer, int32_t size, SQLLEN* indicator) {
  DRV_CONNECTION_T* c = t->connection;
  if (!c) return;
  if (!t->recnumColumn) drvRecnumIndexCheck(t);
  if (ldrLastError() != 0) return;
  DRV_COLUMN_T* holder = holderOf(t);
  if (!holder) return;
  // Only a fetch into the holder reads the counter row; with a buffer the dispenser method also
  // goes to the maximum query below.
  if (t->identityMethod == DRV_RID_DISPENSER_TABLE && !buffer) {
    // No counter row and no error leaves the number at "0", given room for a digit and the
    // terminator.
    if (!drvDispenserRowGet(c, t, 1) && ldrLastError() == 0 && holder->value && holder->bufferSize > 1)
      std::snprintf(holder->value, static_cast<size_t>(holder->bufferSize), "0");
    return;
  }
  drvRecnumQueryFetch(t, holder, recnumQueryText, buffer, size, indicator);
}

void drvDb2OpenEnd(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  if (!c || t->isTable != 1 || ldrLastError() != 0) return;
  if (t->identityMethod == DRV_RID_DISPENSER_TABLE) {
    drvLegacyTriggerDrop(c, t);
    // ldrLastError() is tested on both sides of the lookup: before it to stop after an earlier
    // failure, after it because a failed lookup can also answer 0 and must not lead to a create.
    if (ldrLastError() == 0 && drvDispenserTableExists(c, t) == 0 && ldrLastError() == 0) drvDispenserTableCreate(c, t);
    if (ldrLastError() == 0 && drvDispenserIndexExists(c, t) == 0 && ldrLastError() == 0) drvDispenserIndexCreate(c, t);
    // The row must be there before the triggers, as the BEFORE trigger takes its number from it.
    if (ldrLastError() == 0 && drvDispenserRowGet(c, t, 0) == 0 && ldrLastError() == 0) drvDispenserRowInsert(c, t);
    // Asks for valid triggers, so a pair that exists but is marked invalid is dropped and created
    // again.
    if (ldrLastError() == 0 && drvRecnumTriggersExist(c, t, 1) == 0 && ldrLastError() == 0)
      drvRecnumTriggersCreate(c, t);
  } else if (t->identityMethod == DRV_RID_IDENTITY_COLUMN) {
    if (drvIdentityColumnIs(c, t) == 0 && ldrLastError() == 0)
      drvPostf(DRVE_RECNUM_INDEX, "%s has GENERATE_RECORD_ID_METHOD set to RIM_IDENTITY but has no identity column defined",
               textOf(t->tableName));
  }
}

void drvDb2DispenserLock(DRV_TABLE_T* t, DRV_POOL_ENTRY_T** entry, SQLHSTMT* handle) {
  DRV_CONNECTION_T* c = t->connection;
  // For other methods both outputs stay untouched, so the caller has to initialise them.
  if (!c || t->identityMethod != DRV_RID_DISPENSER_TABLE) return;
  if (drvStatementAlloc(c->pool, entry, handle, c->handle) != 0 || !*handle) return;
  // Lock concurrency must be set before the execute; together with FOR UPDATE the fetch then holds
  // the counter row. The statement is left open and passes to the caller, because freeing it here
  // would close the cursor.
  SQLSetStmtAttr(*handle, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0);
  bool qualified = (c->schemaUsage & SQL_SU_DML_STATEMENTS) && hasSchema(t);
  DRV_TEXT_T text{};
  bool ok = drvTextAppend(&text, "SELECT NEWRECNUM FROM ") &&
            (!qualified || quotedSchemaDot(&text, c, t->schemaName)) && drvTextAppend(&text, DB2_DISPENSER) &&
            drvTextAppend(&text, " ") && counterCondition(&text, qualified ? t->schemaName : "", t->tableName) &&
            drvTextAppend(&text, " FOR UPDATE OF NEWRECNUM");
  if (ok) {
    SQLRETURN rc = SQLExecDirect(*handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text))), SQL_NTS);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(*handle);
    if (failed(rc)) failurePost(*handle, LOCK_DETAIL, c);
  }
  drvTextFree(&text);
}

void drvDb2AfterDeleteAll(DRV_TABLE_T* t) {
  DRV_CONNECTION_T* c = t->connection;
  if (!c) return;
  if (t->identityMethod == DRV_RID_IDENTITY_COLUMN) {
    drvIdentityRestart(t, nullptr);
  } else if (t->identityMethod == DRV_RID_DISPENSER_TABLE && drvDispenserRowGet(c, t, 0) == 1) {
    // The old row has to go first because the unique index refuses a second one. The new row is
    // computed from the emptied table, so numbering starts at 1 again.
    drvDispenserRowDelete(c, t);
    if (ldrLastError() == 0) drvDispenserRowInsert(c, t);
  }
}

void drvDb2AfterTableDrop(DRV_TABLE_T* t) {
  DRV_CONNECTION_T* c = t->connection;
  // A rebuild's view of its temporary table has no numbering of its own.
  if (!c || t->isTable != 1 || t->identityMethod != DRV_RID_DISPENSER_TABLE) return;
  if (drvRecnumTriggersExist(c, t, 0) == 1) drvRecnumTriggersDrop(c, t);
  // A counter row left behind would be found by drvDb2OpenEnd for a later table of the same name,
  // which would then go on from the old number.
  if (ldrLastError() == 0) drvDispenserRowDelete(c, t);
}

int32_t drvDb2RestructureMethod(DRV_CONNECTION_T* c, const DRV_TABLE_T* d) {
  // A definition that asks for an identity column falls back to the dispenser when
  // drvDb2LoginSettings, or a later setting, left the connection without identity support. The
  // definition itself is not changed.
  if (d->recnumTable && d->identityMethod == DRV_RID_IDENTITY_COLUMN && !c->identityColumn)
    return DRV_RID_DISPENSER_TABLE;
  return d->identityMethod;
}

void drvDb2BeforeReplace(DRV_TABLE_T* open, DRV_TABLE_T* d) {
  DRV_CONNECTION_T* c = open->connection;
  if (!c || open->identityMethod != DRV_RID_DISPENSER_TABLE) return;
  size_t length = std::strlen(textOf(open->tableName));
  // A limit of 0 or less means none is known. A name longer than the limit skips the trigger
  // lookup and goes on to the counter row.
  if ((c->maxTableName <= 0 || length <= static_cast<size_t>(c->maxTableName)) && drvRecnumTriggersExist(c, open, 0) == 1)
    drvRecnumTriggersDrop(c, open);
  // The counter row goes by the new table's schema and name.
  if (ldrLastError() == 0) drvDispenserRowDelete(c, d);
}

void drvDb2AfterCopy(DRV_TABLE_T* d, void* callback) {
  // Dispenser tables need nothing here: drvDb2BeforeReplace removed the counter row, and the next
  // drvDb2OpenEnd computes it afresh from the highest number copied.
  if (d->identityMethod == DRV_RID_IDENTITY_COLUMN) drvIdentityRestart(d, callback);
}
