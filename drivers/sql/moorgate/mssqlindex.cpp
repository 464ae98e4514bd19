// Moorgate's catalog reader and record numbering. SQLStatistics lists every
// index of a table but may report each segment ascending; sp_helpindex
// writes a descending column as "NAME(-)" in its key list, which settles
// the order. The number of a row just inserted comes from the identity
// functions of the server, or from the highest number in use.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drvfind.h"
#include "mssql.h"

namespace {
// Loading indexes works in two passes: the sp_helpindex rows are first copied into memory, then
// the SQLStatistics rows are turned into index entries and segments, and the two are matched by
// index name and column name. Record numbering goes another way: the fetch function finds the
// holder column and hands the query builder to the shared fetch routine, which calls for the text.
// Most functions here return nothing, so failures travel through the runtime's last error, and
// several steps stop when one is pending.
enum : int32_t { NAME_SIZE = 255, KEYS_SIZE = 2100 };

const char* textOf(const char* s) { return s ? s : ""; }
bool hasSchema(const DRV_TABLE_T* t) { return t->schemaName && t->schemaName[0]; }

// A pool statement held for one scope. The destructor gives the entry back on each return path, so
// callers only test the handle, which is null when the allocation failed.
struct STEP_T {
  DRV_CONNECTION_T* c;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  explicit STEP_T(DRV_CONNECTION_T* connection) : c(connection) {
    if (drvStatementAlloc(c->pool, &entry, &handle, c->handle) != 0) handle = SQL_NULL_HSTMT;
  }
  ~STEP_T() {
    if (entry) drvStatementFree(c->pool, entry);
  }
  // A copy would hand the same pool entry back twice.
  STEP_T(const STEP_T&) = delete;
  STEP_T& operator=(const STEP_T&) = delete;
};

SQLCHAR* sqlText(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }
// A NULL column leaves the buffer as the previous row filled it, so the text is emptied here. The
// negative test also covers an unknown total length, and the last byte is set so that cut text
// still ends.
void fetched(char* text, SQLLEN indicator, size_t size) {
  if (indicator == SQL_NULL_DATA || indicator < 0) text[0] = 0;
  text[size - 1] = 0;
}

struct HELP_ROW_T {
  std::string name, keys;
};

// The rows of sp_helpindex for the table; a failure only ends the list.
std::vector<HELP_ROW_T> helpIndexRows(DRV_CONNECTION_T* c, const DRV_TABLE_T* t) {
  std::vector<HELP_ROW_T> rows;
  STEP_T s(c);
  if (!s.handle) return rows;
  std::string qualified = std::string(textOf(t->schemaName)) + "." + textOf(t->tableName);
  SQLLEN nameLength = SQL_NTS;
  // The binding keeps the address of the text and of its length, so both must live until the call
  // is executed. SQL_NTS makes the driver measure the text itself.
  if (!SQL_SUCCEEDED(SQLBindParameter(s.handle, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR,
                                      MSSQL_HELPINDEX_NAME_SIZE, 0, const_cast<char*>(qualified.c_str()),
                                      static_cast<SQLLEN>(qualified.size() + 1), &nameLength)))
    return rows;
  if (!SQL_SUCCEEDED(SQLExecDirect(s.handle, sqlText("{call sp_helpindex (?)}"), SQL_NTS))) return rows;
  char name[NAME_SIZE] = "", keys[KEYS_SIZE] = "";
  SQLLEN nameInd = 0, keysInd = 0;
  // Column 1 is the index name and column 3 its key list; the description between them is not
  // needed.
  SQLBindCol(s.handle, 1, SQL_C_CHAR, name, sizeof name, &nameInd);
  SQLBindCol(s.handle, 3, SQL_C_CHAR, keys, sizeof keys, &keysInd);
  // The end of the rows and a fetch error end the loop alike, and the rows read so far are kept.
  while (SQL_SUCCEEDED(SQLFetch(s.handle))) {
    fetched(name, nameInd, sizeof name);
    fetched(keys, keysInd, sizeof keys);
    rows.push_back({name, keys});
  }
  // The bindings point at locals of this function, so they are dropped before the statement goes
  // back to the pool.
  SQLFreeStmt(s.handle, SQL_CLOSE);
  SQLFreeStmt(s.handle, SQL_UNBIND);
  SQLFreeStmt(s.handle, SQL_RESET_PARAMS);
  return rows;
}

// Gives the field number counted from 1, so a match at columns[0] returns 1 and 0 is free to mean
// that no column has the name.
int32_t fieldByName(const DRV_TABLE_T* t, const char* name) {
  for (int32_t i = 0; i < t->columnCount; ++i)
    if (t->columns[i].columnName && ldrCollateCompare(0, t->columns[i].columnName, name, 1) == COMPARE_EQUAL)
      return i + 1;
  return 0;
}

// An index over a column the table lacks is never used: it stays listed
// (when it was the last read) but lookups and index DDL pass over it.
void markInvalid(DRV_INDEX_T* x) {
  x->invalid = 1;
  x->dropped = 1;
  x->fromCatalog = 0;
}

// The column of field 0 takes the record number. One without a name counts as missing, because the
// name goes into the MAX query.
DRV_COLUMN_T* holderOf(DRV_TABLE_T* t) {
  DRV_COLUMN_T* h = drvFieldColumn(t, 0);
  return h && h->columnName ? h : nullptr;
}

// The table reference of data manipulation: [q schema q "."] q table q.
bool referenceAppend(DRV_TEXT_T* out, const DRV_CONNECTION_T* c, const DRV_TABLE_T* t) {
  if ((c->schemaUsage & SQL_SU_DML_STATEMENTS) && hasSchema(t) &&
      !(drvTextAppendName(out, c, t->schemaName) && drvTextAppend(out, ".")))
    return false;
  return drvTextAppendName(out, c, t->tableName);
}

void failurePost(SQLHSTMT h, const char* detail, DRV_CONNECTION_T* c) { drvRecnumFailurePost(h, detail, c); }

// Does nothing while an error is pending or when no live index has a case-ignoring segment, so the
// user is only asked about ARITHABORT when it matters.
void arithAbortCheck(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  if (!c || ldrLastError() != 0 || !drvUppercaseSegmentExists(t)) return;
  if (drvArithAbortEnsure(c)) return;
  char detail[300];
  std::snprintf(detail, sizeof detail, "Database=%s", textOf(c->databaseName));
  // An error posted while the option was being checked is kept rather than replaced by this more
  // general one.
  if (ldrLastError() == 0) ldrPostError(DRVE_ARITHABORT_OFF, detail);
}
}  // namespace

void drvMssqlIndexesLoad(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  // These rows are complete and their statement released before the catalog statement is taken, so
  // the two result sets are not open together.
  std::vector<HELP_ROW_T> help = helpIndexRows(c, t);
  STEP_T s(c);
  if (!s.handle) return;
  const char* schema = c->schemaUsage != 0 ? t->schemaName : nullptr;
  // SQLStatistics orders its rows by index and then by position, so the segments of one index
  // arrive together and in key order. The loop below depends on that.
  SQLRETURN rc = SQLStatistics(s.handle, nullptr, 0, sqlText(schema), schema ? SQL_NTS : 0, sqlText(t->tableName),
                               SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
  if (!SQL_SUCCEEDED(rc)) {
    drvStatementErrorPost(0, s.handle, t->tableName, c);
    return;
  }
  SQLSMALLINT nonUnique = 0, type = 0, position = 0;
  char name[NAME_SIZE] = "", column[NAME_SIZE] = "", order[2] = "";
  SQLLEN uniqueInd = 0, nameInd = 0, typeInd = 0, positionInd = 0, columnInd = 0, orderInd = 0;
  SQLBindCol(s.handle, 4, SQL_C_SSHORT, &nonUnique, 0, &uniqueInd);
  SQLBindCol(s.handle, 6, SQL_C_CHAR, name, sizeof name, &nameInd);
  SQLBindCol(s.handle, 7, SQL_C_SSHORT, &type, 0, &typeInd);
  SQLBindCol(s.handle, 8, SQL_C_SSHORT, &position, 0, &positionInd);
  SQLBindCol(s.handle, 9, SQL_C_CHAR, column, sizeof column, &columnInd);
  SQLBindCol(s.handle, 10, SQL_C_CHAR, order, sizeof order, &orderInd);
  DRV_INDEX_T* current = nullptr;
  for (;;) {
    // A NULL column does not write its variable, so the numbers of the previous row are cleared
    // before each fetch.
    type = position = nonUnique = 0;
    if (!SQL_SUCCEEDED(SQLFetch(s.handle))) break;
    // A statistics row describes the table itself and has neither index name nor column.
    if (typeInd == SQL_NULL_DATA || type == SQL_TABLE_STAT) continue;
    fetched(name, nameInd, sizeof name);
    fetched(column, columnInd, sizeof column);
    fetched(order, orderInd, sizeof order);
    // Position 1 opens a new index and higher positions extend the current one: positions 1, 2, 1
    // give an index of two segments and one of a single segment.
    if (positionInd == SQL_NULL_DATA || position < 2 || !current) {
      // The invalid index is still the last entry at this point, so it must go before the next one
      // is appended.
      if (current && current->invalid) drvIndexRemoveAt(t, t->indexCount - 1);
      current = drvIndexAppend(t);
      if (!current) return;
      current->number = -1;
      current->fromCatalog = 1;
      if (!drvTextCopy(&current->name, name)) return;
      current->notUnique = uniqueInd != SQL_NULL_DATA && nonUnique == 1 ? 1 : 0;
    }
    // The result is kept apart from the old pointer, so when memory runs out the index still owns
    // the segments it has.
    void* grown = std::realloc(current->segments, (current->segmentCount + 1) * sizeof(DRV_SEGMENT_T));
    if (!grown) {
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      return;
    }
    current->segments = static_cast<DRV_SEGMENT_T*>(grown);
    DRV_SEGMENT_T& seg = current->segments[current->segmentCount++];
    seg = DRV_SEGMENT_T{};
    // The catalog's order is taken first. The help rows can then only turn a segment to
    // descending, never back: for column NAME the search text is "NAME(-)", which a key list such
    // as "NAME(-), CITY" contains.
    seg.descending = order[0] == 'A' ? 0 : 1;
    std::string marked = std::string(column) + "(-)";
    for (const HELP_ROW_T& row : help)
      if (row.name == name && row.keys.find(marked) != std::string::npos) seg.descending = 1;
    seg.field = fieldByName(t, column);
    if (seg.field == 0) markInvalid(current);
  }
}

// The current record number: the highest of the holder column, or the
// server's identity value of the table (@@IDENTITY before version 8).
bool recnumQueryText(DRV_TABLE_T* t, DRV_COLUMN_T* holder, bool toBuffer, DRV_TEXT_T* text) {
  DRV_CONNECTION_T* c = t->connection;
  // A caller that wants the number in a buffer gets the highest number in use, even when the table
  // has an identity column.
  if (toBuffer || t->identityMethod != DRV_RID_IDENTITY_COLUMN)
    return drvTextAppend(text, "SELECT MAX(") && drvTextAppendName(text, c, holder->columnName) &&
           drvTextAppend(text, ") FROM ") && referenceAppend(text, c, t);
  // @@IDENTITY is the last identity value of this session in whatever table, while IDENT_CURRENT
  // below names the table but counts the inserts of other sessions too.
  if (drvMssqlMajor(c) <= 7) return drvTextAppend(text, "SELECT @@IDENTITY");
  // The reference goes between single quotes: its own quotes are doubled.
  DRV_TEXT_T reference{};
  bool ok = referenceAppend(&reference, c, t);
  std::string quoted;
  for (const char* p = drvTextOf(&reference); ok && *p; ++p) {
    quoted += *p;
    if (*p == '\'') quoted += '\'';
  }
  drvTextFree(&reference);
  return ok && drvTextAppend(text, "SELECT IDENT_CURRENT ('") && drvTextAppend(text, quoted.c_str()) &&
         drvTextAppend(text, "')");
}

void drvMssqlRecnumFetch(DRV_TABLE_T* t, char* buffer, int32_t size, SQLLEN* indicator) {
  DRV_CONNECTION_T* c = t->connection;
  if (!c) return;
  // Looking for the record number column can post an error, so the last error is tested after this
  // call and before the holder is used.
  if (!t->recnumColumn) drvRecnumIndexCheck(t);
  if (ldrLastError() != 0) return;
  DRV_COLUMN_T* holder = holderOf(t);
  if (!holder) return;
  drvRecnumQueryFetch(t, holder, recnumQueryText, buffer, size, indicator);
}

void drvMssqlOpenEnd(DRV_CONNECTION_T* c, DRV_TABLE_T* t) { arithAbortCheck(c, t); }

// A table numbered from a dispenser table moves to an identity column when it is restructured;
// with another method, or without the dispenser mark, it keeps what it has.
int32_t drvMssqlRestructureMethod(DRV_CONNECTION_T*, const DRV_TABLE_T* d) {
  if (d->recnumTable && d->identityMethod == DRV_RID_DISPENSER_TABLE) return DRV_RID_IDENTITY_COLUMN;
  return d->identityMethod;
}

void drvMssqlRestructureCheck(DRV_CONNECTION_T* c, DRV_TABLE_T* d) { arithAbortCheck(c, d); }
