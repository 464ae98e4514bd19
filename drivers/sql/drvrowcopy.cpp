// Copying the rows of a table into another during a rebuild: on the server
// with one INSERT ... SELECT when the connection can, else row by row
// through the find engine with one INSERT per row. The column and value
// lists of both ways, and the progress reports of a restructure.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drvddl.h"
#include "drvfunc.h"

namespace {
// An overlap field gets no entry in the column lists built here, so every walk over the columns
// has to skip it, and positions shift where one side has overlaps and the other has none.
bool isOverlap(const DRV_COLUMN_T& c) { return c.fieldType == DRV_TYPE_OVERLAP; }
const char* nameOf(const DRV_TABLE_T* t) { return t && t->tableName ? t->tableName : ""; }

// The table reference under the name, schema as table definitions allow.
bool referenceAppend(DRV_TEXT_T* out, const DRV_TABLE_T* t, const char* name) {
  const DRV_CONNECTION_T* c = t->connection;
  // The schema is written only when the connection's usage bits allow it in table definitions and
  // the table has a nonempty one. The name is a parameter because the target of a copy need not be
  // called t->tableName.
  if ((c->schemaUsage & SQL_SU_TABLE_DEFINITION) && t->schemaName && t->schemaName[0] &&
      (!drvTextAppendName(out, c, t->schemaName) || !drvTextAppend(out, ".")))
    return false;
  return drvTextAppendName(out, c, name);
}

// recnumColumn counts from 1 within the hidden columns. Zero or a number beyond hiddenCount gives
// null, which callers have to expect.
DRV_COLUMN_T* hiddenRecnum(DRV_TABLE_T* t) {
  if (t->recnumColumn < 1 || t->recnumColumn > t->hiddenCount) return nullptr;
  return t->hidden[t->recnumColumn - 1].column;
}

// Prefers the name in the attached column description and falls back to the name kept in the
// hidden entry itself.
const char* hiddenName(DRV_TABLE_T* t) {
  if (t->recnumColumn < 1 || t->recnumColumn > t->hiddenCount) return nullptr;
  DRV_HIDDEN_COLUMN_T& h = t->hidden[t->recnumColumn - 1];
  return h.column && h.column->columnName ? h.column->columnName : h.columnName;
}

// hiddenCompanion is a position from 1 in the hidden list, as recnumColumn is, and null means the
// field has no companion.
const char* companionName(DRV_TABLE_T* t, const DRV_COLUMN_T& c) {
  if (c.hiddenCompanion < 1 || c.hiddenCompanion > t->hiddenCount) return nullptr;
  return t->hidden[c.hiddenCompanion - 1].columnName;
}

// The state of one copy: source, destination and how they relate.
struct COPY_T {
  DRV_TABLE_T* source;
  DRV_TABLE_T* destination;
  // The table name to insert into. copyOf leaves it null and drvRowsCopy sets it, as the list
  // builders don't use it.
  const char* name;
  bool intoTemporary;
  bool sourceIsView;  // the source reads the temporary table

  // The destination must have a record number column. A copy into the temporary table also needs
  // one in the source, while a copy out of it checks the destination alone.
  bool recnumTakesPart() const {
    return destination->recnumColumn != 0 && (!intoTemporary || source->recnumColumn != 0);
  }
  // A field whose oldField is 0 has no counterpart in the source. It is left out of the INSERT
  // altogether, so the server fills it by its own rules.
  bool fieldTakesPart(const DRV_COLUMN_T& d) const { return d.oldField != 0 && !isOverlap(d); }
  DRV_COLUMN_T* sourceField(int32_t position) const {
    // The temporary table has no overlap fields, so its positions are the destination's less the
    // overlaps before them. With destination fields A, an overlap and B, position 3 has one
    // overlap before it and maps to source field 2. Otherwise oldField names the source field
    // directly.
    int32_t f = sourceIsView ? position - drvOverlapsBefore(destination, position)
                             : destination->columns[position - 1].oldField;
    // Positions outside the source give null, which callers turn into NULL or a left-out field.
    return f >= 1 && f <= source->columnCount ? &source->columns[f - 1] : nullptr;
  }
  // Not where the server computes the companions itself.
  bool companionTakesPart(const DRV_COLUMN_T& d) const {
    if (drvBuild.companionsComputed && destination->connection && drvBuild.companionsComputed(destination->connection))
      return false;
    // The temporary table gets no companions. They are filled when the rows move on to the final
    // table.
    return !intoTemporary && companionName(destination, d) != nullptr;
  }
};

// Depends on rowsCopyBy having switched every source column to active; otherwise a field the
// program had deselected would count as having no value.
bool valuePresent(const DRV_COLUMN_T* s) { return s && !isOverlap(*s) && s->value && s->active; }

// The row copy leaves out a field without a value unless only its
// nullable flag changes.
bool rowEntry(const COPY_T& k, int32_t position, DRV_COLUMN_T** from) {
  // Both drvCopyColumnsBuild and rowInsert decide by this answer, which keeps the column list and
  // the value list in step. *from is set only once a usable source field is found.
  const DRV_COLUMN_T& d = k.destination->columns[position - 1];
  if (!k.fieldTakesPart(d)) return false;
  DRV_COLUMN_T* s = k.sourceField(position);
  if (!s || isOverlap(*s)) return false;
  *from = s;
  return valuePresent(s) || drvColumnChanged(s, &d);
}

// Gives the buffer size for the value as text, including the terminating zero; rowInsert therefore
// keeps one character less. A DECIMAL of size 10 with 2 digits gives 10 + 2 + 1 = 13, leaving 12
// characters for ten digits, a sign and a point.
int32_t valueSizeOf(int16_t sqlType, int32_t size, int16_t digits) {
  int32_t n;
  bool binary = false;
  switch (sqlType) {
    case SQL_BIT: n = 3; break;
    case SQL_TINYINT: n = 6; break;
    case SQL_BIGINT: n = 22; break;
    case SQL_INTEGER: n = 13; break;
    case SQL_SMALLINT: n = 8; break;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
      // Binary data travels as hexadecimal text, two characters a byte, so 16 bytes need 33. The
      // cap below is doubled for the same reason.
      n = 2 * size + 1;
      binary = true;
      break;
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      n = size + 2 + (digits > 0 ? 1 : 0);
      break;
    case SQL_TIME: case SQL_TIMESTAMP: case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP:
      n = size + 1 + (digits > 0 ? 1 : 0);
      break;
    default: n = size + 1; break;
  }
  int32_t cap = binary ? 2 * DRV_MAX_VALUE_SIZE : DRV_MAX_VALUE_SIZE;
  return n > cap ? cap : n;
}

// Builds a quoted SQL literal from the uppercased value, doubling each quote inside it: O'Neil
// becomes 'O''NEIL'. A null value gives the empty literal ''.
bool upperLiteralAppend(DRV_TEXT_T* out, const char* value) {
  std::string upper = value ? value : "";
  // The upper-casing works in place on zero-terminated text, hence the writable copy with its own
  // terminator.
  std::vector<char> buffer(upper.begin(), upper.end());
  buffer.push_back(0);
  ldrUpperString(0, buffer.data());
  std::string literal = "'";
  for (const char* p = buffer.data(); *p; ++p) literal += *p == '\'' ? "''" : std::string(1, *p);
  literal += "'";
  return drvTextAppend(out, literal.c_str());
}

bool isDummyZeroDate(const DRV_CONNECTION_T* c, const DRV_COLUMN_T* s) {
  const char* zero = c ? c->defaults.dummyZeroDate : nullptr;
  // Only the leading part is compared, so a value with a time after the date still matches. The
  // test for an empty setting matters because a comparison over zero characters would match every
  // value.
  return zero && zero[0] && s->value && std::strncmp(s->value, zero, std::strlen(zero)) == 0;
}

// One bound parameter: its text lives here until the statement ran.
struct PARAMETER_T {
  int16_t sqlType;
  int32_t size;
  int16_t digits;
  std::string text;
  // Tells the driver to take the length from the terminating zero of the text.
  SQLLEN indicator = SQL_NTS;
};

// Prepares, binds and executes one statement. The parameters may be null for a statement without
// placeholders. A failure is posted under the given name, or the table's when that is null.
bool statementRun(DRV_TABLE_T* d, DRV_CONNECTION_T* c, const char* sql, std::vector<PARAMETER_T>* parameters,
                  const char* name) {
  // The pool stores the addresses of these two locals and writes to them when it takes the
  // statement back, so the entry has to be freed before this function returns.
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (drvStatementAlloc(c->pool, &entry, &s, c->handle) != 0 || !s) return false;
  SQLRETURN rc = SQLPrepare(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  for (size_t i = 0; parameters && SQL_SUCCEEDED(rc) && i < parameters->size(); ++i) {
    PARAMETER_T& p = (*parameters)[i];
    // ODBC keeps the pointers to the text and the indicator and reads them only in SQLExecute, so
    // the vector must not grow or change between binding and execution. An unset SQL type is bound
    // as VARCHAR and a size below 1 as 1.
    rc = SQLBindParameter(s, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, p.sqlType ? p.sqlType : SQL_VARCHAR,
                          static_cast<SQLULEN>(p.size > 0 ? p.size : 1), p.digits,
                          const_cast<char*>(p.text.c_str()), static_cast<SQLLEN>(p.text.size() + 1), &p.indicator);
  }
  if (SQL_SUCCEEDED(rc)) rc = SQLExecute(s);
  // SQL_NO_DATA means that no row was affected, which is no failure.
  bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  if (!ok) drvStatementErrorPost(0, s, name ? name : nameOf(d), c);
  drvStatementFree(c->pool, entry);
  return ok;
}

// Lets the server copy all rows in one INSERT ... SELECT. The two list builders walk the
// destination's fields in the same order, because the server matches the columns by position
// alone.
void backendCopy(const COPY_T& k, void* callback) {
  DRV_CONNECTION_T* c = k.destination->connection;
  drvProgress(callback, "Copy records on backend", 7);
  // An error present after the progress call ends the copy before anything is inserted.
  if (ldrLastError() != 0) return;
  DRV_TEXT_T text{}, insert{}, select{};
  bool ok = drvTextAppend(&text, "INSERT INTO ") && referenceAppend(&text, k.destination, k.name) &&
            drvTextAppend(&text, " ") && drvCopyInsertColumnsBuild(k.source, k.destination, k.intoTemporary, &insert) &&
            drvTextAppend(&text, drvTextOf(&insert)) && drvTextAppend(&text, " SELECT ") &&
            drvCopySelectColumnsBuild(k.source, k.destination, k.intoTemporary, &select) &&
            drvTextAppend(&text, drvTextOf(&select)) && drvTextAppend(&text, " FROM ") &&
            referenceAppend(&text, k.source, k.source->tableName);
  if (ok) statementRun(k.destination, c, drvTextOf(&text), nullptr, k.name);
  drvTextFree(&text);
  drvTextFree(&insert);
  drvTextFree(&select);
}

// Gives the total for the progress reports. Zero can mean an empty table or a failure, so the
// caller has to look at the last error.
uint32_t rowCount(DRV_TABLE_T* t) {
  DRV_CONNECTION_T* c = t->connection;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (drvStatementAlloc(c->pool, &entry, &s, c->handle) != 0 || !s) return 0;
  DRV_TEXT_T text{};
  SQLUINTEGER count = 0;
  SQLLEN indicator = 0;
  if (drvTextAppend(&text, "SELECT COUNT(*) FROM ") && referenceAppend(&text, t, t->tableName)) {
    SQLRETURN rc = SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text))), SQL_NTS);
    if (SQL_SUCCEEDED(rc)) rc = SQLBindCol(s, 1, SQL_C_ULONG, &count, 0, &indicator);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(s);
    if (!SQL_SUCCEEDED(rc)) drvStatementErrorPost(0, s, nameOf(t), c);
  }
  drvTextFree(&text);
  drvStatementFree(c->pool, entry);
  return count;
}

// Sends the progress as two numbers with a comma, such as "15,200" for 15 of 200 rows.
void countReport(void* callback, uint32_t done, uint32_t total) {
  char text[32];
  std::snprintf(text, sizeof text, "%d,%d", static_cast<int>(done), static_cast<int>(total));
  drvProgress(callback, text, 8);
}

// The record number of the source's row.
std::string sourceRecnum(DRV_TABLE_T* s) {
  DRV_COLUMN_T* col = drvFieldColumn(s, 0);
  return col && col->value ? std::string(col->value) : std::string();
}

// The INSERT of the row in the buffer with its parameters.
bool rowInsert(const COPY_T& k) {
  DRV_TABLE_T* d = k.destination;
  DRV_CONNECTION_T* c = d->connection;
  DRV_TEXT_T text{}, columns{}, values{};
  std::vector<PARAMETER_T> parameters;
  bool ok = drvTextAppend(&text, "INSERT INTO ") && referenceAppend(&text, d, k.name) && drvTextAppend(&text, " ") &&
            drvCopyColumnsBuild(k.source, d, k.intoTemporary, &columns) &&
            drvTextAppend(&text, drvTextOf(&columns)) && drvTextAppend(&text, " ") &&
            drvTextAppend(&values, "VALUES (");
  bool first = true;
  // Puts a comma before every entry but the first, whether or not the record number came first.
  auto separate = [&] {
    if (!first) ok = ok && drvTextAppend(&values, ", ");
    first = false;
  };
  if (ok && k.recnumTakesPart()) {
    DRV_COLUMN_T* r = hiddenRecnum(d);
    separate();
    ok = ok && drvTextAppend(&values, "?");
    // Without a hidden column description the record number is bound as an integer of ten digits.
    parameters.push_back({r ? r->sqlType : int16_t(SQL_INTEGER), r ? r->columnSize : 10, r ? r->decimalDigits : int16_t(0),
                          sourceRecnum(k.source)});
  }
  for (int32_t p = 1; ok && p <= d->columnCount; ++p) {
    DRV_COLUMN_T* s = nullptr;
    if (!rowEntry(k, p, &s)) continue;
    const DRV_COLUMN_T& dc = d->columns[p - 1];
    separate();
    bool present = valuePresent(s);
    if (!present || s->isNull) {
      // A null date from a nullable field can't go into a field that forbids nulls, so the
      // connection's dummy zero date stands in for it. The branch further down reverses this when
      // a field becomes nullable.
      if (dc.fieldType == DRV_TYPE_DATE && s->nullable && !dc.nullable && c->defaults.dummyZeroDate) {
        ok = ok && drvTextAppend(&values, "?");
        parameters.push_back({dc.sqlType, dc.columnSize, dc.decimalDigits, c->defaults.dummyZeroDate});
      } else {
        ok = ok && drvTextAppend(&values, "NULL");
      }
    } else if (s->fieldType == DRV_TYPE_DATE && !s->nullable && dc.nullable && isDummyZeroDate(c, s)) {
      ok = ok && drvTextAppend(&values, "NULL");
    } else {
      // The length is bounded by the buffer size, since a value that fills its buffer may lack a
      // terminator.
      std::string value(s->value, strnlen(s->value, static_cast<size_t>(s->bufferSize > 0 ? s->bufferSize : 0)));
      // Text going into a numeric field is converted first, with the destination's precision.
      // Leading blanks are cut, and a result of blanks only becomes "0".
      if (dc.fieldType == DRV_TYPE_NUMERIC && s->fieldType != DRV_TYPE_NUMERIC) {
        NUMBER_T n{};
        ldrTextToNumber(value.c_str(), &n);
        char number[64] = "";
        ldrNumberToText(&n, number, 0, dc.precision);
        value = number;
        size_t b = value.find_first_not_of(' ');
        value = b == std::string::npos ? "0" : value.substr(b);
      }
      int32_t size = valueSizeOf(dc.sqlType, dc.columnSize, dc.decimalDigits);
      if ((dc.fieldType == DRV_TYPE_TEXT || dc.fieldType == DRV_TYPE_BINARY) && size < dc.length) size = dc.length;
      // One character is kept back for the terminating zero: a VARCHAR of size 30 gives 31, so 30
      // characters remain unless the field's length asks for more.
      if (size > 0 && value.size() > static_cast<size_t>(size - 1)) value.resize(static_cast<size_t>(size - 1));
      ok = ok && drvTextAppend(&values, "?");
      parameters.push_back({dc.sqlType, dc.columnSize, dc.decimalDigits, value});
      // The companion follows its field directly, as in the column list, and is made from the
      // value after cutting so that the two agree.
      if (k.companionTakesPart(dc)) ok = ok && drvTextAppend(&values, ", ") && upperLiteralAppend(&values, value.c_str());
    }
  }
  ok = ok && drvTextAppend(&values, ")") && drvTextAppend(&text, drvTextOf(&values));
  if (ok) ok = statementRun(d, c, drvTextOf(&text), &parameters, k.name);
  drvTextFree(&text);
  drvTextFree(&columns);
  drvTextFree(&values);
  return ok;
}


// Reads every row of the view's temporary table into its value buffers
// (null values marked) and hands each to `row`; stops when it answers false.
template <typename F>
void viewRowsRead(DRV_TABLE_T* v, F row) {
  DRV_CONNECTION_T* c = v->connection;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (drvStatementAlloc(c->pool, &entry, &s, c->handle) != 0 || !s) return;
  std::vector<DRV_COLUMN_T*> columns;
  // The order of this vector fixes both the select list and the column numbers passed to
  // SQLGetData, with the record number first when there is one.
  if (DRV_COLUMN_T* r = hiddenRecnum(v)) columns.push_back(r);
  for (int32_t i = 0; i < v->columnCount; ++i)
    if (!isOverlap(v->columns[i]) && v->columns[i].value) columns.push_back(&v->columns[i]);
  DRV_TEXT_T text{};
  bool ok = drvTextAppend(&text, "SELECT ");
  for (size_t i = 0; ok && i < columns.size(); ++i)
    ok = (i == 0 || drvTextAppend(&text, ", ")) && drvTextAppendName(&text, c, columns[i]->columnName);
  ok = ok && drvTextAppend(&text, " FROM ") && referenceAppend(&text, v, v->tableName);
  // When the text could not be built, nothing is executed and the loop below is skipped.
  SQLRETURN rc = ok ? SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text))), SQL_NTS)
                    : SQL_ERROR;
  if (ok && !SQL_SUCCEEDED(rc)) drvStatementErrorPost(0, s, nameOf(v), c);
  while (ok && SQL_SUCCEEDED(rc)) {
    rc = SQLFetch(s);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      drvStatementErrorPost(0, s, nameOf(v), c);
      break;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      DRV_COLUMN_T* col = columns[i];
      SQLLEN indicator = 0;
      // The buffers are reused for every row, so the previous row's value is wiped before the next
      // is read.
      std::memset(col->value, 0, static_cast<size_t>(col->bufferSize));
      SQLGetData(s, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, col->value, col->bufferSize, &indicator);
      col->isNull = indicator == SQL_NULL_DATA ? 1 : 0;
      if (col->isNull) col->value[0] = 0;
    }
    if (!row()) break;
  }
  drvTextFree(&text);
  drvStatementFree(c->pool, entry);
}

// Fills the source's value buffers row by row, from the temporary table or through the find
// engine, and runs one INSERT for each.
void rowByRowCopy(int32_t handle, const COPY_T& k, void* callback) {
  uint32_t total = 0, done = 0;
  // The count costs a query of its own and serves only the reports, so it is skipped without a
  // callback.
  if (callback) {
    total = rowCount(k.source);
    if (ldrLastError() != 0) return;
    drvProgress(callback, "Copy records", 7);
    if (ldrLastError() != 0) return;
  }
  // Shared by both ways of reading; false ends the walk. Every fifth row is reported, so 12 rows
  // give "5,12" and "10,12" here and "12,12" at the end.
  auto copied = [&] {
    if (!rowInsert(k)) return false;
    ++done;
    if (callback && done % 5 == 0) countReport(callback, done, total);
    return ldrLastError() == 0;
  };
  if (k.sourceIsView) {
    // The temporary table is read in one pass of its own columns.
    viewRowsRead(k.source, copied);
  } else {
    // Clearing the record buffer first makes the walk begin at the start of the file rather than
    // at the program's current record.
    DRV_OP(FileClear)(handle);
    while (ldrLastError() == 0) {
      DRV_OP(RecordFind)(handle, 0, 4);
      if (ldrLastError() != 0 || !copied()) break;
    }
    // No further row: the walk is complete.
    if (ldrLastError() != DRVE_NO_NEXT) return;
    // The end of the walk arrives as an error and has to be cleared, or the caller would take a
    // complete copy for a failed one.
    ldrClearErrors();
  }
  if (ldrLastError() != 0) return;
  if (callback) countReport(callback, total, total);
}

// Adds the comma before every entry but the first and clears the flag, so it must be called once
// for each entry.
bool listSeparate(DRV_TEXT_T* out, bool* first) {
  bool ok = *first || drvTextAppend(out, ", ");
  *first = false;
  return ok;
}

COPY_T copyOf(DRV_TABLE_T* source, DRV_TABLE_T* destination, int32_t intoTemporary) {
  return {source, destination, nullptr, intoTemporary != 0, source->isTable == DRV_TEMPORARY_VIEW};
}
}  // namespace

void drvProgress(void* callback, const char* text, int32_t kind) { drvCallbackNotify(callback, text, kind); }

// Counts the overlaps strictly before the position, which counts from 1; the field at the position
// itself is not included.
int32_t drvOverlapsBefore(const DRV_TABLE_T* t, int32_t position) {
  int32_t n = 0;
  for (int32_t i = 0; i < position - 1 && i < t->columnCount; ++i)
    if (isOverlap(t->columns[i])) ++n;
  return n;
}

// Answers 1 only when the type is the same and the nullable flag differs. A changed type gives 0
// even if the flag differs too.
int32_t drvColumnChanged(const DRV_COLUMN_T* source, const DRV_COLUMN_T* destination) {
  return source->fieldType == destination->fieldType && source->nullable != destination->nullable ? 1 : 0;
}

// The column list for the copy on the server. It depends on the table definitions alone, not on
// any row, and its order must stay that of drvCopySelectColumnsBuild.
bool drvCopyInsertColumnsBuild(DRV_TABLE_T* source, DRV_TABLE_T* d, int32_t intoTemporary, DRV_TEXT_T* out) {
  COPY_T k = copyOf(source, d, intoTemporary);
  const DRV_CONNECTION_T* c = d->connection;
  bool first = true, ok = drvTextAppend(out, "(");
  if (ok && k.recnumTakesPart()) ok = listSeparate(out, &first) && drvTextAppendName(out, c, hiddenName(d));
  for (int32_t p = 1; ok && p <= d->columnCount; ++p) {
    const DRV_COLUMN_T& dc = d->columns[p - 1];
    if (!k.fieldTakesPart(dc)) continue;
    ok = listSeparate(out, &first) && drvTextAppendName(out, c, dc.columnName);
    if (ok && k.companionTakesPart(dc)) ok = drvTextAppend(out, ", ") && drvTextAppendName(out, c, companionName(d, dc));
  }
  return ok && drvTextAppend(out, ")");
}

bool drvCopySelectColumnsBuild(DRV_TABLE_T* source, DRV_TABLE_T* d, int32_t intoTemporary, DRV_TEXT_T* out) {
  COPY_T k = copyOf(source, d, intoTemporary);
  const DRV_CONNECTION_T* c = d->connection;
  bool first = true, ok = true;
  if (k.recnumTakesPart()) {
    // Into the temporary table, the number is read under the source's own hidden name. Otherwise
    // the source is expected to carry it under the destination's name.
    const char* name = intoTemporary ? hiddenName(source) : hiddenName(d);
    ok = listSeparate(out, &first) && drvTextAppendName(out, c, name);
  }
  for (int32_t p = 1; ok && p <= d->columnCount; ++p) {
    const DRV_COLUMN_T& dc = d->columns[p - 1];
    if (!k.fieldTakesPart(dc)) continue;
    DRV_COLUMN_T* s = k.sourceField(p);
    // A destination field without a source column is filled with NULL.
    ok = listSeparate(out, &first) &&
         (s && !isOverlap(*s) ? drvTextAppendName(out, c, s->columnName) : drvTextAppend(out, "NULL"));
    if (ok && k.companionTakesPart(dc) && c->upperFunction) {
      const char* f = c->upperFunction;
      ok = drvTextAppend(out, ", ") && drvTextAppend(out, f) && drvTextAppend(out, "(") &&
           (s ? drvTextAppendName(out, c, s->columnName) : drvTextAppend(out, "NULL")) && drvTextAppend(out, ")") &&
           (f[0] != '{' || drvTextAppend(out, "}"));
    }
  }
  return ok;
}

// The column list for the row by row copy. Unlike the list for the server copy it looks at the
// values in the source's buffers, so it holds only for the row just read.
bool drvCopyColumnsBuild(DRV_TABLE_T* source, DRV_TABLE_T* d, int32_t intoTemporary, DRV_TEXT_T* out) {
  COPY_T k = copyOf(source, d, intoTemporary);
  const DRV_CONNECTION_T* c = d->connection;
  bool first = true, ok = drvTextAppend(out, "(");
  if (ok && k.recnumTakesPart()) ok = listSeparate(out, &first) && drvTextAppendName(out, c, hiddenName(d));
  for (int32_t p = 1; ok && p <= d->columnCount; ++p) {
    DRV_COLUMN_T* s = nullptr;
    if (!rowEntry(k, p, &s)) continue;
    const DRV_COLUMN_T& dc = d->columns[p - 1];
    ok = listSeparate(out, &first) && drvTextAppendName(out, c, dc.columnName);
    if (ok && k.companionTakesPart(dc) && valuePresent(s) && !s->isNull)
      ok = drvTextAppend(out, ", ") && drvTextAppendName(out, c, companionName(d, dc));
  }
  return ok && drvTextAppend(out, ")");
}

namespace {
// Declared ahead because drvRowsCopy calls it before its definition.
void rowsCopyBy(int32_t handle, const COPY_T& k, DRV_TABLE_T* source, void* callback);
}  // namespace

// Copies the rows of the handle's table into the destination under the given name. It answers
// nothing; callers learn of a failure from the last error.
void drvRowsCopy(int32_t handle, DRV_TABLE_T* destination, const char* name, void* callback, int32_t intoTemporary) {
  DRV_TABLE_T* source = drvFileTable(handle);
  if (!source || !source->connection || !destination->connection) return;
  COPY_T k = copyOf(source, destination, intoTemporary);
  k.name = name;
  // The copied record numbers go into the identity column as they are.
  bool identityInsert = drvBuild.identityInsertRoundCopy && destination->identityMethod == DRV_RID_IDENTITY_COLUMN &&
                        k.recnumTakesPart();
  if (identityInsert) {
    drvIdentityInsertSet(destination, name, 1);
    if (ldrLastError() != 0) return;
  }
  rowsCopyBy(handle, k, source, callback);
  if (!identityInsert) return;
  // Off also after a failed copy, whose error stays the one reported: a
  // session can have it on for one table only.
  uint16_t number = 0;
  char text[API_ERROR_TEXT_SIZE] = "";
  if (ldrLastError() != 0) {
    // The error is set aside because drvStatementAlloc reports failure while one is pending, and
    // the statement that switches the setting off would then not be sent.
    ldrPopError(&number, text);
    ldrClearErrors();
  }
  drvIdentityInsertSet(destination, name, 0);
  if (number != 0) {
    // An error from switching off is dropped in favour of the copy's own. After a successful copy
    // it stays posted.
    ldrClearErrors();
    ldrPostError(number, text[0] ? text : nullptr);
  }
}

namespace {
void rowsCopyBy(int32_t handle, const COPY_T& k, DRV_TABLE_T* source, void* callback) {
  DRV_CONNECTION_T* c = k.destination->connection;
  // The server can do the copy only if both tables are on the same connection and it supports
  // INSERT ... SELECT.
  if (source->connection == c && (c->insertStatement & SQL_IS_SELECT_INTO)) {
    backendCopy(k, callback);
    return;
  }
  // Every field is read and copied, whatever the program took out of the
  // table's select list: a field left out would lose its values.
  std::vector<int32_t> active(static_cast<size_t>(source->columnCount));
  for (int32_t i = 0; i < source->columnCount; ++i) active[i] = source->columns[i].active, source->columns[i].active = 1;
  int32_t selectAll = source->selectAllColumns;
  source->selectAllColumns = 1;
  // Find statements prepared earlier may carry the shorter select list. Releasing them makes the
  // walk prepare new ones with every column.
  drvFindStatementsRelease(source);
  drvFindStateFree(source);
  rowByRowCopy(handle, k, callback);
  // Released again so that the program's next find doesn't use the full list made for the copy.
  // This and the restoring below also run after a failed copy.
  drvFindStatementsRelease(source);
  drvFindStateFree(source);
  source->selectAllColumns = selectAll;
  for (int32_t i = 0; i < source->columnCount && i < static_cast<int32_t>(active.size()); ++i)
    source->columns[i].active = active[i];
}
}  // namespace

// Sets the identity column to continue after the highest number present: with 41 as the highest,
// the next record gets 42. Tables with another identity method are left alone.
void drvIdentityRestart(DRV_TABLE_T* t, void* callback) {
  if (t->identityMethod != DRV_RID_IDENTITY_COLUMN || !t->connection) return;
  DRV_CONNECTION_T* c = t->connection;
  const char* column = hiddenName(t);
  // Without a hidden column the record number may be an ordinary field, which drvFieldColumn finds
  // as field 0.
  if (!column) {
    DRV_COLUMN_T* r = drvFieldColumn(t, 0);
    column = r ? r->columnName : nullptr;
  }
  if (!column) return;
  // The highest record number in use.
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (drvStatementAlloc(c->pool, &entry, &s, c->handle) != 0 || !s) return;
  DRV_TEXT_T text{};
  char highest[15] = "";
  SQLLEN indicator = 0;
  bool ok = drvTextAppend(&text, "SELECT MAX(") && drvTextAppendName(&text, c, column) && drvTextAppend(&text, ") FROM ") &&
            referenceAppend(&text, t, t->tableName);
  if (ok) {
    SQLRETURN rc = SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text))), SQL_NTS);
    if (SQL_SUCCEEDED(rc)) rc = SQLBindCol(s, 1, SQL_C_CHAR, highest, sizeof highest, &indicator);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(s);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) drvStatementErrorPost(0, s, nameOf(t), c);
    // MAX over an empty table is null. The text then stays empty, counts as 0 below, and the
    // numbering restarts at 1.
    if (indicator == SQL_NULL_DATA) highest[0] = 0;
  }
  drvTextFree(&text);
  drvStatementFree(c->pool, entry);
  // Without a reliable maximum nothing is altered, since a seed that is too low would hand out
  // numbers already in use.
  if (!ok || ldrLastError() != 0) return;
  NUMBER_T now{}, one{}, next{};
  ldrTextToNumber(highest[0] ? highest : "0", &now);
  ldrTextToNumber("1", &one);
  ldrNumberAdd(&now, &one, &next);
  char value[32] = "";
  ldrNumberToText(&next, value, 0, 0);
  // The number is placed in the statement as text, so its leading blanks are skipped first.
  const char* v = value;
  while (*v == ' ') ++v;
  char announce[600];
  std::snprintf(announce, sizeof announce, "Restarting identity seed for %s at %s", column, v);
  drvProgress(callback, announce, 1);
  if (ldrLastError() != 0) return;
  DRV_TEXT_T alter{};
  if (drvTextAppend(&alter, "ALTER TABLE ") && referenceAppend(&alter, t, t->tableName) && drvTextAppend(&alter, " ALTER ") &&
      drvTextAppendName(&alter, c, column) && drvTextAppend(&alter, " RESTART WITH ") && drvTextAppend(&alter, v))
    statementRun(t, c, drvTextOf(&alter), nullptr, nullptr);
  drvTextFree(&alter);
}

// Switches on or off whether explicit values may be inserted into the identity column. The name is
// passed separately because the copy may target a table under another name than t->tableName.
void drvIdentityInsertSet(DRV_TABLE_T* t, const char* name, int32_t on) {
  DRV_CONNECTION_T* c = t->connection;
  if (!c) return;
  DRV_TEXT_T text{};
  bool ok = drvTextAppend(&text, "SET IDENTITY_INSERT ");
  if (ok && t->schemaName && t->schemaName[0]) ok = drvTextAppendName(&text, c, t->schemaName) && drvTextAppend(&text, ".");
  ok = ok && drvTextAppendName(&text, c, name) && drvTextAppend(&text, on ? " ON" : " OFF");
  // Run directly: a setting made inside a prepared execution may last only
  // as long as that execution.
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (ok && drvStatementAlloc(c->pool, &entry, &s, c->handle) == 0 && s) {
    SQLRETURN rc = SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text))), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) drvStatementErrorPost(0, s, name, c);
  }
  // Freed whenever an entry was handed out, because drvStatementAlloc can fill it and still answer
  // -1 when an error was pending before the call.
  if (entry) drvStatementFree(c->pool, entry);
  drvTextFree(&text);
}
