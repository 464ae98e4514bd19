// What the open reads from the data source's catalog: the table itself, its
// columns with their runtime types, its indexes, primary key and foreign
// keys; and the row count of an open table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "drvsql.h"

namespace {
// ODBC declares its text inputs as non-const SQLCHAR pointers, hence the const_cast.
SQLCHAR* sqlText(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// A catalog argument: null (and 0) for an absent or empty text.
SQLSMALLINT argLength(const char* text) { return text && *text ? SQL_NTS : 0; }
// Used together with argLength, so that an absent text reaches the catalog function as a null
// pointer with length 0, which places no restriction on that argument.
SQLCHAR* argText(const char* text) { return text && *text ? sqlText(text) : nullptr; }

// drvNameEqual returns 0 for equal names, like strcmp; this wrapper turns that into a plain truth
// value.
bool equalNoCase(const char* a, const char* b) { return drvNameEqual(a, b) == 0; }

const char* schemaArg(const DRV_CONNECTION_T* c, const DRV_TABLE_T* t) {
  return c->schemaUsage != 0 ? t->schemaName : nullptr;
}

// A fetched text column: empty when NULL.
void fetchedText(char* text, SQLLEN indicator) {
  // ODBC leaves a bound buffer untouched when a column is NULL and reports it only in the
  // indicator. Without this step the text of the previous row would be taken for the current one.
  if (indicator == SQL_NULL_DATA) text[0] = 0;
}

int32_t bufferLimit() {
  DRV_GLOBALS_T* g = drvGlobals();
  return g && g->maxColumnBuffer > 0 ? g->maxColumnBuffer : DRV_STRING_LIMIT;
}

// Tells for which types the reported digits mean something: decimal places of numbers or
// fractional digits of seconds. For the other types drvColumnTypeSet clears them, so they do not
// enlarge the buffer.
bool keepsDecimals(int16_t type) {
  switch (type) {
    case SQL_DECIMAL: case SQL_NUMERIC: case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
    case SQL_TIME: case SQL_TIMESTAMP: case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

// The default expression without one pair of enclosing parentheses.
void defaultSet(DRV_COLUMN_T* c, const char* text) {
  // Exactly one pair is removed: "(0)" becomes "0" and "((0))" becomes "(0)". Any spelling of null
  // is stored as "NULL", an empty text leaves the column without a default, and texts beyond 255
  // characters are cut.
  size_t n = std::strlen(text);
  if (n == 0) return;
  char value[256];
  if (n >= 2 && text[0] == '(' && text[n - 1] == ')') {
    std::snprintf(value, sizeof value, "%.*s", static_cast<int>(n - 2), text + 1);
  } else {
    std::snprintf(value, sizeof value, "%s", text);
  }
  drvTextCopy(&c->defaultValue, equalNoCase(value, "NULL") ? "NULL" : value);
}

// Returns the one-based position of the column, so 0 is free to mean that no column has this name.
// The callers store the result as a field number and test it against 0.
int32_t columnByName(DRV_TABLE_T* t, const char* name) {
  for (int32_t i = 0; i < t->columnCount; ++i)
    if (t->columns[i].columnName && ldrCollateCompare(0, t->columns[i].columnName, name, 1) == COMPARE_EQUAL)
      return i + 1;
  return 0;
}

// Takes a statement from the connection's pool and gives it back on every way out of the calling
// function. When the allocation fails the handle is null, so callers test it before use. Errors
// have to be posted while the object still lives, because the diagnostics hang on its handle.
struct STATEMENT_T {
  DRV_CONNECTION_T* c;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  explicit STATEMENT_T(DRV_CONNECTION_T* connection) : c(connection) {
    if (drvStatementAlloc(c->pool, &entry, &handle, c->handle) != 0) handle = SQL_NULL_HSTMT;
  }
  ~STATEMENT_T() {
    if (entry) drvStatementFree(c->pool, entry);
  }
};
}  // namespace

// Returns null when the column name can serve as the field name unchanged, which readers such as
// drvForeignKeysLoad take as a sign to use columnName. Otherwise it returns a new text with each
// other byte replaced by an underscore: "Unit Price" becomes "Unit_Price". A failed copy also
// gives null.
char* drvFieldNameMake(const char* columnName) {
  bool plain = true;
  for (const char* p = columnName; *p; ++p) {
    char ch = *p;
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '@' ||
          ch == '_' || ch == '#'))
      plain = false;
  }
  if (plain) return nullptr;
  char* out = nullptr;
  if (!drvTextCopy(&out, columnName)) return nullptr;
  for (char* p = out; *p; ++p) {
    char ch = *p;
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '@' ||
          ch == '_' || ch == '#'))
      *p = '_';
  }
  return out;
}

// Derives the runtime type, buffer size, length and precision from the SQL type, size and digits.
// NUMERIC(10,2) gets a buffer of 10 + 1 + 2 = 13 for digits, point, sign and NUL; the length is
// then 13 - 1 - 1 - 1 = 10 and the precision 2. The sums are 64-bit, so a reported size of
// 2147483647 does not overflow when 1 is added.
void drvColumnTypeSet(DRV_COLUMN_T* c, int32_t maxBuffer) {
  int64_t size = c->columnSize;
  if (!keepsDecimals(c->sqlType)) c->decimalDigits = 0;
  int32_t d = c->decimalDigits > 0 ? 1 : 0;
  int64_t limit = maxBuffer;
  int64_t buffer = size + 1;
  int32_t type = DRV_TYPE_ASCII;
  bool floating = false;
  switch (c->sqlType) {
    case SQL_CHAR: break;
    case SQL_VARCHAR: type = -1; break;  // decided by the buffer below
    case SQL_LONGVARCHAR: case -99: type = DRV_TYPE_TEXT; break;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
      type = DRV_TYPE_BINARY;
      // Each byte takes two characters, so both the buffer and its limit are doubled. A
      // VARBINARY(16) gets 33 characters with the NUL, and the length further down is halved back
      // to 16.
      buffer = 2 * size + 1;
      limit = 2 * static_cast<int64_t>(maxBuffer);
      break;
    case SQL_NUMERIC: case SQL_DECIMAL: type = DRV_TYPE_NUMERIC; buffer = size + d + 2; break;
    case SQL_INTEGER: type = DRV_TYPE_NUMERIC; buffer = 12; break;
    case SQL_SMALLINT: type = DRV_TYPE_NUMERIC; buffer = 7; break;
    case SQL_TINYINT: type = DRV_TYPE_NUMERIC; buffer = 5; break;
    case SQL_BIT: type = DRV_TYPE_NUMERIC; buffer = 3; break;
    case SQL_BIGINT: type = DRV_TYPE_NUMERIC; buffer = 22; break;
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      // A floating column holds its type's digits whatever size is reported
      // (SQLite gives a NUMERIC(8,2) the size 2).
      type = DRV_TYPE_NUMERIC;
      if (size < (c->sqlType == SQL_REAL ? 7 : 15)) size = c->sqlType == SQL_REAL ? 7 : 15;
      buffer = size + d + 2;
      floating = true;
      break;
    case SQL_DATE: case SQL_TYPE_DATE: type = DRV_TYPE_DATE; break;
    case SQL_TIME: case SQL_TYPE_TIME: buffer = size + d + 1; break;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: type = DRV_TYPE_DATE; buffer = size + d + 1; break;
    default: type = -2; break;
  }
  // Sizes above the limit are cut to it, and a negative size, which some drivers report for an
  // unknown length, gets the full limit as well. The minimums below come after this, so that a
  // date of 10 characters, a time of 8 and a timestamp of 19 fit with their NUL even under a small
  // limit.
  if (buffer > limit || buffer < 1) buffer = limit;
  if (c->sqlType == SQL_DATE || c->sqlType == SQL_TYPE_DATE) buffer = buffer < 11 ? 11 : buffer;
  if (c->sqlType == SQL_TIME || c->sqlType == SQL_TYPE_TIME) buffer = buffer < 9 ? 9 : buffer;
  if (c->sqlType == SQL_TIMESTAMP || c->sqlType == SQL_TYPE_TIMESTAMP) buffer = buffer < 20 ? 20 : buffer;
  // The undecided types are settled only now, from the limited buffer. VARCHAR(255) needs 256 and
  // stays ASCII, while VARCHAR(256) needs 257 and becomes TEXT. For unknown SQL types the change
  // comes earlier, at a buffer of 255.
  if (type == -1) type = buffer > 256 ? DRV_TYPE_TEXT : DRV_TYPE_ASCII;
  if (type == -2) type = buffer >= 255 ? DRV_TYPE_TEXT : DRV_TYPE_ASCII;
  c->fieldType = type;
  c->bufferSize = static_cast<int32_t>(buffer);
  int32_t length = c->bufferSize - 1 - d;
  if (type == DRV_TYPE_NUMERIC) --length;
  if (type == DRV_TYPE_BINARY) length /= 2;
  c->length = length;
  c->precision = c->decimalDigits;
  // The size reported for a floating column says nothing about how its values are best shown, so a
  // fixed length of 22 with 8 decimals replaces the computed one. The buffer keeps the size
  // computed above.
  if (floating) {
    c->length = 22;
    c->precision = 8;
  }
}

// Returns 1 for a table, -1 for another kind of object such as a view, and 0 when nothing matches
// or an error was posted. For PARADOX the table is taken as present without asking, and schema and
// catalog stay as the caller left them.
int32_t drvTableLookup(DRV_CONNECTION_T* c, DRV_TABLE_T* t, char* schema, char* catalog) {
  if (c->dbmsName && std::strcmp(c->dbmsName, "PARADOX") == 0) return 1;
  // The first pass passes no table type; if it finds no match, a second one asks again with an
  // empty type text. Each pass has its own statement, which is returned to the pool before the
  // next begins.
  for (int32_t pass = 0; pass < 2; ++pass) {
    STATEMENT_T s(c);
    if (!s.handle) return 0;
    SQLRETURN rc = SQLTables(s.handle, nullptr, 0, argText(t->schemaName), argLength(t->schemaName),
                             sqlText(t->tableName), SQL_NTS, pass == 0 ? nullptr : sqlText(""),
                             pass == 0 ? 0 : SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
      drvStatementErrorPost(0, s.handle, t->tableName, c);
      return 0;
    }
    char cat[129] = "", schem[129] = "", name[129] = "", type[129] = "";
    SQLLEN catInd = 0, schemInd = 0, nameInd = 0, typeInd = 0;
    SQLBindCol(s.handle, 1, SQL_C_CHAR, cat, sizeof cat, &catInd);
    SQLBindCol(s.handle, 2, SQL_C_CHAR, schem, sizeof schem, &schemInd);
    SQLBindCol(s.handle, 3, SQL_C_CHAR, name, sizeof name, &nameInd);
    SQLBindCol(s.handle, 4, SQL_C_CHAR, type, sizeof type, &typeInd);
    for (;;) {
      rc = SQLFetch(s.handle);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) {
        drvStatementErrorPost(0, s.handle, t->tableName, c);
        return 0;
      }
      fetchedText(cat, catInd);
      fetchedText(schem, schemInd);
      fetchedText(name, nameInd);
      fetchedText(type, typeInd);
      // The name argument of SQLTables is a search pattern in which an underscore stands for any
      // character, so a lookup of ORDER_ITEM may also return ORDERXITEM. Each row is compared
      // again for that reason.
      if (!equalNoCase(name, t->tableName)) continue;
      // On a data source with case-sensitive quoted names the table takes over the server's
      // spelling, as later statements must use it. The lengths are equal, so the name can be
      // overwritten in place.
      if (pass == 0 && c->quotedIdentifierCase == SQL_IC_SENSITIVE && std::strcmp(name, t->tableName) != 0 &&
          std::strlen(name) == std::strlen(t->tableName))
        std::memcpy(t->tableName, name, std::strlen(name));
      // Both output buffers must hold at least 128 bytes; longer names are cut to 127 characters.
      std::snprintf(schema, 128, "%s", schem);
      std::snprintf(catalog, 128, "%s", cat);
      return std::strcmp(type, "TABLE") == 0 ? 1 : -1;
    }
  }
  return 0;
}

void drvColumnsLoad(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  STATEMENT_T s(c);
  if (!s.handle) return;
  bool mysql = !drvBuild.oracleSwitchOnly && c->dbmsName && std::strcmp(c->dbmsName, "MySQL") == 0;
  const char* schema = schemaArg(c, t);
  SQLRETURN rc = SQLColumns(s.handle, mysql ? argText(t->catalogName) : nullptr,
                            mysql ? argLength(t->catalogName) : 0, argText(schema), argLength(schema),
                            sqlText(t->tableName), SQL_NTS, sqlText("%"), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    drvStatementErrorPost(0, s.handle, t->tableName, c);
    return;
  }
  char table[256] = "", column[256] = "", typeName[256] = "", def[256] = "";
  SQLSMALLINT dataType = 0, digits = 0, nullable = 0;
  SQLINTEGER size = 0;
  SQLLEN tableInd = 0, columnInd = 0, typeInd = 0, nameInd = 0, sizeInd = 0, digitsInd = 0, nullInd = 0,
         defInd = 0;
  SQLBindCol(s.handle, 3, SQL_C_CHAR, table, sizeof table, &tableInd);
  SQLBindCol(s.handle, 4, SQL_C_CHAR, column, sizeof column, &columnInd);
  SQLBindCol(s.handle, 5, SQL_C_SSHORT, &dataType, 0, &typeInd);
  SQLBindCol(s.handle, 6, SQL_C_CHAR, typeName, sizeof typeName, &nameInd);
  SQLBindCol(s.handle, 7, SQL_C_SLONG, &size, 0, &sizeInd);
  SQLBindCol(s.handle, 9, SQL_C_SSHORT, &digits, 0, &digitsInd);
  SQLBindCol(s.handle, 11, SQL_C_SSHORT, &nullable, 0, &nullInd);
  // The default expression in column 13 belongs to the ODBC 3 result set. For other versions it
  // stays unbound, and def remains empty through the reset in the loop.
  if (c->odbcVersion == 3) SQLBindCol(s.handle, 13, SQL_C_CHAR, def, sizeof def, &defInd);
  int32_t maxBuffer = bufferLimit();
  // The loop also ends when an error is pending from a helper called in its body, such as a failed
  // allocation, so those calls need no check of their own.
  while (ldrLastError() == 0) {
    def[0] = 0;
    size = 0;
    digits = 0;
    rc = SQLFetch(s.handle);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      drvStatementErrorPost(0, s.handle, t->tableName, c);
      break;
    }
    fetchedText(table, tableInd);
    fetchedText(column, columnInd);
    fetchedText(typeName, nameInd);
    if (defInd == SQL_NULL_DATA) def[0] = 0;
    // SQLColumns takes the table name as a pattern too, so rows of similarly named tables are
    // passed over here.
    if (!table[0] || !equalNoCase(table, t->tableName)) continue;
    DRV_COLUMN_T* col = drvColumnAppend(t);
    if (!col) break;
    col->field = t->columnCount;
    drvTextCopy(&col->columnName, column);
    col->fieldName = drvFieldNameMake(column);
    col->sqlType = typeInd == SQL_NULL_DATA ? 0 : dataType;
    drvTextCopy(&col->typeName, typeName);
    col->columnSize = sizeInd == SQL_NULL_DATA ? 0 : size;
    col->decimalDigits = digitsInd == SQL_NULL_DATA ? 0 : digits;
    col->nullable = nullInd == SQL_NULL_DATA ? 0 : nullable;
    defaultSet(col, def);
    drvColumnTypeSet(col, maxBuffer);
    // Needs the bufferSize that drvColumnTypeSet has just set. Offsets are one-based and the NUL
    // is not part of the record: in an empty table, buffers of 13 and 21 give the offsets 1 and 13
    // and a record length of 12 + 20 = 32.
    col->offset = t->recordLength + 1;
    t->recordLength += col->bufferSize - 1;
    col->active = 1;
    drvColumnBuffersAlloc(col);
  }
}

// SQLStatistics returns one row per index column, and the rows of one index follow each other.
// Columns must be loaded before this runs, because segments are resolved by name against them.
void drvIndexCatalogRead(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  STATEMENT_T s(c);
  if (!s.handle) return;
  const char* schema = schemaArg(c, t);
  SQLRETURN rc = SQLStatistics(s.handle, nullptr, 0, argText(schema), argLength(schema),
                               sqlText(t->tableName), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
  if (!SQL_SUCCEEDED(rc)) {
    drvStatementErrorPost(0, s.handle, t->tableName, c);
    return;
  }
  SQLSMALLINT nonUnique = 0, type = 0, position = 0;
  char name[255] = "", column[255] = "", order[2] = "";
  SQLLEN uniqueInd = 0, nameInd = 0, typeInd = 0, positionInd = 0, columnInd = 0, orderInd = 0;
  SQLBindCol(s.handle, 4, SQL_C_SSHORT, &nonUnique, 0, &uniqueInd);
  SQLBindCol(s.handle, 6, SQL_C_CHAR, name, sizeof name, &nameInd);
  SQLBindCol(s.handle, 7, SQL_C_SSHORT, &type, 0, &typeInd);
  SQLBindCol(s.handle, 8, SQL_C_SSHORT, &position, 0, &positionInd);
  SQLBindCol(s.handle, 9, SQL_C_CHAR, column, sizeof column, &columnInd);
  SQLBindCol(s.handle, 10, SQL_C_CHAR, order, sizeof order, &orderInd);
  bool incomplete = false;
  DRV_INDEX_T* current = nullptr;
  for (;;) {
    type = position = nonUnique = 0;
    if (!SQL_SUCCEEDED(SQLFetch(s.handle))) break;
    if (typeInd == SQL_NULL_DATA || type == SQL_TABLE_STAT) continue;
    fetchedText(name, nameInd);
    fetchedText(column, columnInd);
    fetchedText(order, orderInd);
    // A position below 2 starts a new index, and higher positions add segments to the current one.
    // The index before it is complete at this point, so it is removed now if one of its columns
    // was not found, as with an index over an expression. The last index has no successor and is
    // checked after the loop.
    if (positionInd == SQL_NULL_DATA || position < 2 || !current) {
      if (current && incomplete) drvIndexRemoveAt(t, t->indexCount - 1);
      current = drvIndexAppend(t);
      if (!current) return;
      current->number = -1;
      current->fromCatalog = 1;
      drvTextCopy(&current->name, name);
      current->notUnique = uniqueInd != SQL_NULL_DATA && nonUnique == 1 ? 1 : 0;
      incomplete = false;
    }
    // The result is held apart from segments, because a failed realloc leaves the old block valid
    // and its pointer must not be lost. New memory is not cleared, so the segment is reset before
    // its fields are set.
    void* grown = std::realloc(current->segments, (current->segmentCount + 1) * sizeof(DRV_SEGMENT_T));
    if (!grown) {
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      continue;
    }
    current->segments = static_cast<DRV_SEGMENT_T*>(grown);
    DRV_SEGMENT_T& seg = current->segments[current->segmentCount++];
    seg = DRV_SEGMENT_T{};
    seg.descending = std::strcmp(order, "A") == 0 ? 0 : 1;
    seg.field = columnByName(t, column);
    if (seg.field == 0) incomplete = true;
  }
  if (current && incomplete) drvIndexRemoveAt(t, t->indexCount - 1);
}

// Returns whether the data source reports a primary key; a refused or empty request gives false
// and posts nothing here. The index is then looked for by the key's name, next by its fields, and
// is added to the table if neither finds one. Columns and catalog indexes have to be loaded first.
bool drvPrimaryKeyLoad(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  STATEMENT_T s(c);
  if (!s.handle) return false;
  const char* schema = schemaArg(c, t);
  if (!SQL_SUCCEEDED(SQLPrimaryKeys(s.handle, nullptr, 0, argText(schema), argLength(schema),
                                    sqlText(t->tableName), SQL_NTS)))
    return false;
  char column[256] = "", pkName[256] = "";
  SQLSMALLINT sequence = 0;
  SQLLEN columnInd = 0, sequenceInd = 0, nameInd = 0;
  SQLBindCol(s.handle, 4, SQL_C_CHAR, column, sizeof column, &columnInd);
  SQLBindCol(s.handle, 5, SQL_C_SSHORT, &sequence, 0, &sequenceInd);
  SQLBindCol(s.handle, 6, SQL_C_CHAR, pkName, sizeof pkName, &nameInd);
  int32_t fields[64];
  int32_t count = 0;
  bool missing = false, any = false;
  while (SQL_SUCCEEDED(SQLFetch(s.handle))) {
    any = true;
    fetchedText(column, columnInd);
    fetchedText(pkName, nameInd);
    int32_t field = columnByName(t, column);
    if (field == 0) missing = true;
    // The rows come in key order, so fields holds the key's columns in sequence; an unknown column
    // is kept as 0.
    if (count < 64) fields[count++] = field;
  }
  if (!any) return false;
  t->recnumTable = 0;
  drvMemFree(&t->primaryKeyName);
  if (pkName[0]) drvTextCopy(&t->primaryKeyName, pkName);
  if (pkName[0])
    for (int32_t i = 0; i < t->indexCount; ++i)
      if (!t->indexes[i].dropped && t->indexes[i].name && equalNoCase(t->indexes[i].name, pkName)) {
        t->primaryIndex = t->indexes[i].number;
        return true;
      }
  // A key with an unknown column can be neither compared nor built from field numbers. The answer
  // is still true, since the server does have a key.
  if (missing) return true;
  // An index with the key's segments already there is the primary index.
  for (int32_t i = 0; i < t->indexCount; ++i) {
    const DRV_INDEX_T& x = t->indexes[i];
    if (x.dropped || x.segmentCount != count) continue;
    bool same = true;
    // The order counts: a key over fields 1 and 2 does not match an index over 2 and 1.
    for (int32_t k = 0; k < count && same; ++k) same = x.segments[k].field == fields[k];
    if (same) {
      t->primaryIndex = x.number;
      return true;
    }
  }
  DRV_INDEX_T* x = drvIndexAppend(t);
  if (!x || !drvMemAllocZero(&x->segments, count * sizeof(DRV_SEGMENT_T))) return true;
  x->segmentCount = count;
  for (int32_t k = 0; k < count; ++k) x->segments[k].field = fields[k];
  // The added index takes the next free number: with a highest index of 3 it becomes 4, and
  // highestIndex moves along with it.
  x->number = ++t->highestIndex;
  x->fromCatalog = 1;
  if (pkName[0]) drvTextCopy(&x->name, pkName);
  t->primaryIndex = x->number;
  return true;
}

void drvForeignKeysLoad(DRV_CONNECTION_T* c, DRV_TABLE_T* t) {
  if (!drvBuild.oracleSwitchOnly && c->dbmsName && std::strcmp(c->dbmsName, "OpenRDA") == 0) return;
  STATEMENT_T s(c);
  if (!s.handle) return;
  bool useSchema = c->schemaUsage != 0;
  // Only the foreign key side is given, so the result lists the keys of this table that point to
  // others. Each row is one column pair, so a key of two columns yields two entries.
  SQLRETURN rc = SQLForeignKeys(s.handle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                useSchema ? argText(t->schemaName) : nullptr,
                                useSchema ? argLength(t->schemaName) : 0, sqlText(t->tableName), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    // A data source without foreign keys is no failure of the open.
    DRV_GLOBALS_T* g = drvGlobals();
    char* kept = g ? g->ignoredStates : nullptr;
    char im001[] = "|IM001|";
    // IM001 means that the driver does not support the function. The list of ignored states is
    // replaced just for this one post and restored before returning, because it points to a local
    // array.
    if (g) g->ignoredStates = im001;
    drvStatementErrorPost(0, s.handle, t->tableName, c);
    if (g) g->ignoredStates = kept;
    return;
  }
  // The driver's maximum plus the NUL, or 100 when it reports none: 30 gives 31 and 0 gives 100.
  // The three widths are then held to the 1024 bytes of the buffers.
  auto width = [](int16_t max) { return max > 0 ? max + 1 : 100; };
  int32_t schemaSize = width(c->maxSchemaName), tableSize = width(c->maxTableName),
          columnSize = width(c->maxColumnName);
  char schema[1024], table[1024], pkColumn[1024], fkColumn[1024];
  if (schemaSize > 1024) schemaSize = 1024;
  if (tableSize > 1024) tableSize = 1024;
  if (columnSize > 1024) columnSize = 1024;
  SQLLEN schemaInd = 0, tableInd = 0, pkInd = 0, fkInd = 0;
  SQLBindCol(s.handle, 2, SQL_C_CHAR, schema, schemaSize, &schemaInd);
  SQLBindCol(s.handle, 3, SQL_C_CHAR, table, tableSize, &tableInd);
  SQLBindCol(s.handle, 4, SQL_C_CHAR, pkColumn, columnSize, &pkInd);
  SQLBindCol(s.handle, 8, SQL_C_CHAR, fkColumn, columnSize, &fkInd);
  while (ldrLastError() == 0) {
    schema[0] = table[0] = pkColumn[0] = fkColumn[0] = 0;
    if (!SQL_SUCCEEDED(SQLFetch(s.handle))) break;
    fetchedText(schema, schemaInd);
    fetchedText(table, tableInd);
    fetchedText(pkColumn, pkInd);
    fetchedText(fkColumn, fkInd);
    if (!fkColumn[0]) continue;
    void* grown = std::realloc(t->foreignKeys, (t->foreignKeyCount + 1) * sizeof(DRV_FOREIGN_KEY_T));
    if (!grown) {
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      break;
    }
    t->foreignKeys = static_cast<DRV_FOREIGN_KEY_T*>(grown);
    DRV_FOREIGN_KEY_T& k = t->foreignKeys[t->foreignKeyCount++];
    k = DRV_FOREIGN_KEY_T{};
    // The field stays 0 when no column of the table matches.
    for (int32_t i = 0; i < t->columnCount; ++i) {
      const DRV_COLUMN_T& col = t->columns[i];
      if (equalNoCase(col.fieldName ? col.fieldName : col.columnName, fkColumn)) {
        k.field = col.field;
        break;
      }
    }
    drvTextCopy(&k.schemaName, schema);
    drvTextCopy(&k.tableName, table);
    drvTextCopy(&k.columnName, pkColumn);
  }
}

// Zero stands for an empty table as well as for a count that could not be made, so a caller cannot
// tell the two apart from the result alone.
int32_t drvRecordCount(DRV_TABLE_T* t) {
  DRV_CONNECTION_T* c = t->connection;
  // findState0 is the connection's row-count flag: cleared by a failed count.
  if (!c || !c->findState0) return 0;
  STATEMENT_T s(c);
  if (!s.handle) return 0;
  char text[1024] = "SELECT COUNT(*) FROM ";
  if (!drvTableReferenceAppend(t, SQL_SU_DML_STATEMENTS, text, sizeof text)) return 0;
  SQLUINTEGER count = 0;
  SQLLEN indicator = 0;
  bool ok = SQL_SUCCEEDED(SQLPrepare(s.handle, sqlText(text), SQL_NTS)) &&
            SQL_SUCCEEDED(SQLBindCol(s.handle, 1, SQL_C_ULONG, &count, 0, &indicator));
  // With a runtime error pending the count is not run, and not held against the server.
  if (ok && ldrLastError() != 0) return 0;
  ok = ok && SQL_SUCCEEDED(SQLExecute(s.handle)) && SQL_SUCCEEDED(SQLFetch(s.handle));
  if (!ok) {
    // After a failed count the connection is not asked again: later calls return 0 at the top, for
    // its other tables too.
    c->findState0 = 0;
    return 0;
  }
  return static_cast<int32_t>(count);
}
