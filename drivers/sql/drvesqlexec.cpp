// Embedded-SQL statements at work: prepare and execute the program's own
// SQL (run as given: that is the feature), the result description with its
// bound column texts, fetch, the current selection and the column values,
// names and attributes, statement information, further result sets, the
// kept server messages, the files a fetch releases and the copy of a
// fetched row into an open table's record buffer.
#include <cstdlib>
#include <cstring>

#include "drvesql.h"

namespace {
// The connection number arrives as text and the statement number as an integer, the same pair that
// DRVFN_ESQL_SELECT stores as the current selection.
ESQL_STATEMENT_T* statementOf(const char* text1, int32_t number) {
  return esqlStatementFind(drvTextNumber(text1), number);
}

// The current column (1-based number), or null.
ESQL_COLUMN_T* currentColumn(ESQL_STATEMENT_T** out = nullptr) {
  // The selection is kept as numbers and looked up again on each call, so no pointer into a freed
  // result is held. With three columns, number 3 gives columns[2], while 0 and 4 give null.
  ESQL_STATEMENT_T* s = esqlCurrentStatement();
  if (out) *out = s;
  int32_t n = esqlState()->currentNumber;
  return s && n >= 1 && n <= s->columnCount ? &s->columns[n - 1] : nullptr;
}

// Runs the prepared statement and describes its result. The order matters: close the cursor, drop
// the old columns and messages, execute, then describe; an error posted on the way ends it.
void execute(ESQL_STATEMENT_T* s) {
  if (!SQL_SUCCEEDED(SQLFreeStmt(s->handle, SQL_CLOSE))) drvStatementErrorPost(0, s->handle, nullptr, nullptr);
  // The old column buffers are still bound here, so they are unbound and freed before a new result
  // with other columns can arrive.
  esqlResultFree(s);
  if (ldrLastError() != 0) return;
  esqlDiagnosticsFree(s);
  SQLRETURN rc = SQLExecute(s->handle);
  // SQL_NO_DATA is no error here: an UPDATE or DELETE that touches no row reports it.
  if (rc == SQL_SUCCESS_WITH_INFO) esqlDiagnosticsRead(s);
  else if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) drvStatementErrorPost(0, s->handle, nullptr, nullptr);
  if (ldrLastError() == 0) esqlResultDescribe(s);
}

// The fetched row makes a linked table's buffer active and unchanged.
void tableRelease(int32_t file) {
  // A linked file that is not open is passed over without an error.
  DRV_TABLE_T* t = drvOpenTable(file);
  if (!t) return;
  t->status = 1;
  t->changed = 0;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    t->columns[i].changed = 0;
    t->columns[i].fieldState1 = 0;
  }
  drvFindStatementsRelease(t);
}

// Returns 1 for a row and 0 both at the end of the data and after an error; only ldrLastError
// tells the two apart.
int32_t fetch(ESQL_STATEMENT_T* s) {
  SQLRETURN rc = SQLFetch(s->handle);
  if (rc == SQL_NO_DATA) return 0;
  if (!SQL_SUCCEEDED(rc)) {
    drvStatementErrorPost(0, s->handle, nullptr, nullptr);
    return 0;
  }
  // For a NULL the driver sets only the indicator and leaves the buffer alone. Without clearing
  // it, the previous row's text would show through. Unbound columns have no buffer and are
  // skipped.
  for (int32_t i = 0; i < s->columnCount; ++i) {
    ESQL_COLUMN_T& c = s->columns[i];
    if (c.value && c.indicator == SQL_NULL_DATA) std::memset(c.value, 0, c.bufferSize);
  }
  // The linked files are released only once a row has arrived; an error posted while doing so
  // turns the result into 0.
  for (int32_t i = 0; i < s->linkedCount; ++i) tableRelease(s->linked[i]);
  return ldrLastError() == 0 ? 1 : 0;
}

int32_t columnData(char* text1, int32_t capacity) {
  ESQL_STATEMENT_T* s = nullptr;
  ESQL_COLUMN_T* c = currentColumn(&s);
  if (!c) return 0;
  // The capacity the program names cannot exceed the runtime's buffer.
  if (capacity > API_DRIVER_TEXT_SIZE) capacity = API_DRIVER_TEXT_SIZE;
  if (capacity < 0) capacity = 0;
  SQLLEN indicator = 0;
  // Repeated calls for one column continue where the last one stopped, and SQL_SUCCESS_WITH_INFO
  // means that text was cut. A value of 100 characters read with capacity 41 comes as 40, 40 and
  // 20 characters, the NUL taking one place each time; the next call returns 0.
  SQLRETURN rc = SQLGetData(s->handle, static_cast<SQLUSMALLINT>(esqlState()->currentNumber), SQL_C_CHAR, text1,
                            capacity, &indicator);
  if (rc == SQL_NO_DATA) return 0;
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    drvStatementErrorPost(0, s->handle, nullptr, nullptr);
    return 0;
  }
  // A NULL still counts as read and gives an empty text. With capacity 0 there is no byte to write
  // to.
  if (indicator == SQL_NULL_DATA && capacity > 0) text1[0] = 0;
  return 1;
}

// Shares one numbering with columnAttribute: 3 to 5 are texts and are answered here, the numeric
// attributes there. Null stands for no such text.
const char* columnNameOf(const ESQL_COLUMN_T* c, int32_t which) {
  switch (which) {
    case 3: return c->name;
    case 4: return c->baseColumn;
    case 5: return c->baseTable;
    default: return nullptr;
  }
}

int32_t runtimeType(int16_t sqlType, int32_t size) {
  switch (sqlType) {
    case -99: case SQL_LONGVARCHAR: return DRV_TYPE_TEXT;
    case SQL_BIT: case SQL_TINYINT: case SQL_BIGINT: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER:
    case SQL_SMALLINT: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      return DRV_TYPE_NUMERIC;
    case SQL_LONGVARBINARY: case SQL_VARBINARY: case SQL_BINARY: return DRV_TYPE_BINARY;
    case SQL_DATE: case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: return DRV_TYPE_DATE;
    // A VARCHAR of 254 is still ASCII, one of 255 becomes TEXT; SQL_CHAR falls to the default and
    // stays ASCII at any size.
    case SQL_VARCHAR: return size < 255 ? DRV_TYPE_ASCII : DRV_TYPE_TEXT;
    default: return DRV_TYPE_ASCII;
  }
}

// Answers from the description stored by esqlResultDescribe, without asking the server. 0 also
// stands for no current column or an unknown attribute.
int32_t columnAttribute(int32_t attribute) {
  ESQL_COLUMN_T* c = currentColumn();
  if (!c) return 0;
  switch (attribute) {
    case 1: return c->columnSize;
    case 2: return c->decimalDigits;
    case 6: return c->sqlType;
    case 7: return c->nullable;
    case 8: return runtimeType(c->sqlType, c->columnSize);
    default: return 0;
  }
}

int32_t statementInfo(ESQL_STATEMENT_T* s, int32_t what) {
  switch (what) {
    case 1: return s->columnCount;
    case 2: {
      SQLLEN rows = 0;
      if (!SQL_SUCCEEDED(SQLRowCount(s->handle, &rows))) drvStatementErrorPost(0, s->handle, nullptr, nullptr);
      return static_cast<int32_t>(rows);
    }
    case 3: {
      // The result of the query is not tested: if it fails, the preset forward-only type stays in
      // force.
      SQLULEN type = SQL_CURSOR_FORWARD_ONLY;
      SQLGetStmtAttr(s->handle, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
      const DRV_CURSOR_ATTRIBUTES_T* a = s->connection->cursor;
      if (!a) return 0;
      // ODBC reports the abilities of each cursor type in a word of its own, so the word must
      // match the cursor the statement really has.
      uint32_t word = type == SQL_CURSOR_KEYSET_DRIVEN ? a->keyset2
                      : type == SQL_CURSOR_DYNAMIC     ? a->dynamic2
                      : type == SQL_CURSOR_STATIC      ? a->static2
                                                       : a->forward2;
      // The answer is 1 for an exact row count, -1 for an approximate one and 0 for neither; exact
      // wins if both bits are set.
      return (word & SQL_CA2_CRC_EXACT) ? 1 : (word & SQL_CA2_CRC_APPROXIMATE) ? -1 : 0;
    }
    case 4: return s->messageCount;
    default: return 0;
  }
}

// Moves to the next result and returns 1 if there is one. At the end of the results, or on an
// error, it returns 0 and leaves the present column description in place.
int32_t moreResults(ESQL_STATEMENT_T* s) {
  SQLRETURN rc = SQLMoreResults(s->handle);
  if (rc == SQL_NO_DATA) return 0;
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) drvStatementErrorPost(0, s->handle, nullptr, nullptr);
  if (ldrLastError() != 0) return 0;
  // Freeing also unbinds, so the old buffers are out of the driver's reach before the new result's
  // columns are allocated and bound.
  esqlResultFree(s);
  esqlResultDescribe(s);
  return 1;
}

// Keeps the linked files as a set: linking a file twice or unlinking an absent one changes
// nothing.
void linkedFileSet(ESQL_STATEMENT_T* s, int32_t file, int32_t on) {
  int32_t at = -1;
  for (int32_t i = 0; i < s->linkedCount; ++i)
    if (s->linked[i] == file) at = i;
  if (on && at < 0) {
    // The result goes into a separate pointer because a failed realloc leaves the old block valid,
    // and the list must survive that.
    void* grown = std::realloc(s->linked, (s->linkedCount + 1) * sizeof *s->linked);
    if (!grown) {
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      return;
    }
    s->linked = static_cast<int32_t*>(grown);
    s->linked[s->linkedCount++] = file;
  } else if (!on && at >= 0) {
    // Closes the gap and keeps the order: removing 7 from 5, 7, 9 finds it at index 1 and moves
    // one element, leaving 5, 9.
    std::memmove(s->linked + at, s->linked + at + 1, (s->linkedCount - at - 1) * sizeof *s->linked);
    if (--s->linkedCount == 0) drvMemFree(&s->linked);
  }
}

// Copies the fetched row into the record buffer of an open table, matching columns to fields by
// name. Columns without a matching field are left out, and the first posted error stops the copy.
void rowToFile(ESQL_STATEMENT_T* s, int32_t file) {
  DRV_TABLE_T* t = drvOpenTable(file);
  if (!t || !t->connection) return;
  const DRV_DEFAULTS_T& d = t->connection->defaults;
  DRV_CONNECTION_DATES_T dates(d);
  for (int32_t i = 0; i < s->columnCount && ldrLastError() == 0; ++i) {
    ESQL_COLUMN_T& c = s->columns[i];
    // drvNameEqual gives 0 for a match, here and below. Once the server has named a base table for
    // at least one column, columns of other tables are skipped, so a join cannot put another
    // table's column into a field of the same name. Without base names the column name alone
    // decides.
    if (s->baseNames && drvNameEqual(c.baseTable, t->tableName) != 0) continue;
    DRV_COLUMN_T* field = nullptr;
    for (int32_t f = 0; f < t->columnCount && !field; ++f)
      if (drvNameEqual(t->columns[f].columnName, c.name) == 0) field = &t->columns[f];
    if (!field) continue;
    c.targetFile = file;
    c.targetField = field->field;
    // A column too wide to be bound has no buffer and hands over an empty text.
    const char* value = c.value ? c.value : "";
    const char* dummy = d.dummyZeroDate;
    // Only the length of the dummy date is compared, so a timestamp matches too: with the dummy
    // "1753-01-01", the value "1753-01-01 00:00:00" becomes the zero date.
    if (field->fieldType == DRV_TYPE_DATE && t->useDummyZeroDate && dummy && *dummy &&
        std::strncmp(value, dummy, std::strlen(dummy)) == 0)
      value = "0000-00-00";
    ldrSetFieldValue(file, field->field, value, 0, 0, 0);
  }
}
// A number's text is longer than its precision (sign, point, exponent):
// its buffer takes the display size, at least the precision and two, and
// the 24 characters of a floating-point number.
int32_t numberWidth(SQLHSTMT h, SQLUSMALLINT n, const ESQL_COLUMN_T& c) {
  // Other types keep their described size; only numbers need room beyond it.
  if (runtimeType(c.sqlType, c.columnSize) != DRV_TYPE_NUMERIC) return c.columnSize;
  SQLLEN display = 0;
  if (!SQL_SUCCEEDED(SQLColAttribute(h, n, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display))) display = 0;
  // A DECIMAL of precision 10 starts at 12, for sign and point; a larger display size reported by
  // the driver replaces that.
  int64_t width = c.columnSize + 2;
  if (display > width) width = display;
  if ((c.sqlType == SQL_FLOAT || c.sqlType == SQL_REAL || c.sqlType == SQL_DOUBLE) && width < 24) width = 24;
  // The cap stays one below the 32-bit maximum because the caller adds 1 for the NUL.
  return static_cast<int32_t>(width > 0x7FFFFFFE ? 0x7FFFFFFE : width);
}
}  // namespace

void esqlPrepare(ESQL_STATEMENT_T* s, const char* text) {
  // A cursor left open by the last execution would refuse the new text.
  SQLFreeStmt(s->handle, SQL_CLOSE);
  // ODBC takes the text through a non-const pointer, hence the cast; a null text is prepared as an
  // empty one.
  SQLCHAR* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(text ? text : ""));
  if (!SQL_SUCCEEDED(SQLPrepare(s->handle, sql, SQL_NTS))) drvStatementErrorPost(0, s->handle, nullptr, nullptr);
}

// Builds s->columns for the current result and binds a text buffer to each column that is narrow
// enough. The previous result must already have gone through esqlResultFree, as each caller sees
// to.
void esqlResultDescribe(ESQL_STATEMENT_T* s) {
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(s->handle, &count))) {
    drvStatementErrorPost(0, s->handle, nullptr, nullptr);
    return;
  }
  // A statement without a result set reports 0 columns; columnCount then stays 0 and nothing is
  // bound.
  if (count <= 0 || !drvMemAllocZero(&s->columns, count * sizeof *s->columns)) return;
  // Set before the loop so that, if a column fails halfway, esqlResultFree still reaches the
  // buffers allocated so far.
  s->columnCount = count;
  int32_t limit = drvGlobals()->maxColumnBuffer;
  size_t baseLength = 0;
  for (int32_t i = 0; i < count && ldrLastError() == 0; ++i) {
    ESQL_COLUMN_T& c = s->columns[i];
    SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(s->handle, n, reinterpret_cast<SQLCHAR*>(c.name), sizeof c.name, &nameLength,
                                      &type, &size, &digits, &nullable))) {
      drvStatementErrorPost(0, s->handle, nullptr, nullptr);
      break;
    }
    c.name[sizeof c.name - 1] = 0;
    c.sqlType = type;
    // The driver's size is unsigned and may be wider than 32 bits; 4294967295, for example, is
    // kept as 2147483647.
    c.columnSize = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
    c.decimalDigits = digits;
    c.nullable = nullable;
    // The base names are descriptor fields of ODBC 3. For older drivers they stay empty, and
    // rowToFile then matches by column name alone.
    if (s->connection->odbcVersion > 2) {
      SQLSMALLINT length = 0;
      if (!SQL_SUCCEEDED(SQLColAttribute(s->handle, n, SQL_DESC_BASE_COLUMN_NAME, c.baseColumn, sizeof c.baseColumn,
                                         &length, nullptr)) ||
          !SQL_SUCCEEDED(SQLColAttribute(s->handle, n, SQL_DESC_BASE_TABLE_NAME, c.baseTable, sizeof c.baseTable,
                                         &length, nullptr))) {
        drvStatementErrorPost(0, s->handle, nullptr, nullptr);
        break;
      }
      c.baseColumn[sizeof c.baseColumn - 1] = c.baseTable[sizeof c.baseTable - 1] = 0;
      baseLength += std::strlen(c.baseTable);
    }
    // Wider columns stay unbound with a null value: DRVFN_ESQL_COLUMN_VALUE gives an empty text
    // for them, and their content is read in pieces through columnData.
    if (c.columnSize > limit) continue;
    int32_t width = numberWidth(s->handle, n, c);
    // One byte is added for the NUL: a VARCHAR of 50 gets 51, unless the limit is smaller.
    c.bufferSize = width + 1 > limit ? limit : width + 1;
    if (!drvMemAllocZero(&c.value, c.bufferSize + 1)) break;
    // The driver keeps the addresses of the buffer and the indicator and writes to them at each
    // fetch, so s->columns must neither move nor be freed while bound.
    if (!SQL_SUCCEEDED(SQLBindCol(s->handle, n, SQL_C_CHAR, c.value, c.bufferSize, &c.indicator)))
      drvStatementErrorPost(0, s->handle, nullptr, nullptr);
  }
  s->baseNames = baseLength != 0 ? 1 : 0;
}

// Leaves the statement with no columns, so calling it again does no harm. The column texts go
// before the array that points to them.
void esqlResultFree(ESQL_STATEMENT_T* s) {
  // The bindings go first: a later fetch must never write into freed buffers.
  if (s->columns && s->handle) SQLFreeStmt(s->handle, SQL_UNBIND);
  for (int32_t i = 0; i < s->columnCount; ++i) drvMemFree(&s->columns[i].value);
  drvMemFree(&s->columns);
  s->columnCount = 0;
  s->baseNames = 0;
}

void esqlDiagnosticsFree(ESQL_STATEMENT_T* s) {
  for (int32_t i = 0; i < s->messageCount; ++i) drvMemFree(&s->messages[i]);
  drvMemFree(&s->messages);
  s->messageCount = 0;
}

void esqlDiagnosticsRead(ESQL_STATEMENT_T* s) {
  esqlDiagnosticsFree(s);
  SQLINTEGER count = 0;
  // Record 0 is the diagnostic header, which holds the number of records.
  SQLGetDiagField(SQL_HANDLE_STMT, s->handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
  if (count <= 0 || !drvMemAllocZero(&s->messages, count * sizeof *s->messages)) return;
  // Diagnostic records count from 1 and the kept messages from 0. messageCount grows with each
  // stored text, so if an allocation fails, the messages already read stay valid.
  for (SQLINTEGER i = 1; i <= count; ++i) {
    char* text = nullptr;
    if (!drvMemAllocZero(&text, ESQL_MESSAGE_SIZE)) break;
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, s->handle, static_cast<SQLSMALLINT>(i), state, &native,
                  reinterpret_cast<SQLCHAR*>(text), ESQL_MESSAGE_SIZE, &length);
    text[ESQL_MESSAGE_SIZE - 1] = 0;
    s->messages[s->messageCount++] = text;
  }
}

// Dispatches in two steps. The first switch sets or uses the current selection and returns; the
// functions left over name their statement through text1 and number, and return 0 if it is not
// found.
int32_t esqlResultFunction(int32_t function, int32_t file, char* text1, char* text2, int32_t number) {
  ESQL_STATE_T* st = esqlState();
  switch (function) {
    case DRVFN_ESQL_SELECT:
      // Nothing is checked here: a wrong connection, statement or number shows only when a later
      // call finds nothing. currentNumber serves alike as column, parameter and message number.
      st->currentConnection = drvTextNumber(text1);
      st->currentStatement = number;
      st->currentNumber = static_cast<int16_t>(drvTextNumber(text2));
      return 0;
    case DRVFN_ESQL_COLUMN_VALUE:
      if (ESQL_COLUMN_T* c = currentColumn()) drvResultText(text1, c->value ? c->value : "");
      return 0;
    case DRVFN_ESQL_COLUMN_DATA: return columnData(text1, number);
    // For both functions number chooses which name is meant, not the column. The length lets the
    // program size its text before asking for the name itself.
    case DRVFN_ESQL_COLUMN_NAME_LENGTH:
    case DRVFN_ESQL_COLUMN_NAME: {
      ESQL_COLUMN_T* c = currentColumn();
      const char* name = c ? columnNameOf(c, number) : nullptr;
      if (!name) return 0;
      if (function == DRVFN_ESQL_COLUMN_NAME_LENGTH) return static_cast<int32_t>(std::strlen(name));
      drvResultText(text1, name);
      return 0;
    }
    case DRVFN_ESQL_COLUMN_ATTRIBUTE: return columnAttribute(number);
    case DRVFN_ESQL_MESSAGE: {
      ESQL_STATEMENT_T* s = esqlCurrentStatement();
      int32_t n = st->currentNumber;
      // The text goes to text2, and a number outside the kept messages gives an empty text, so a
      // program can read from 1 upward until nothing comes.
      drvResultText(text2, s && n >= 1 && n <= s->messageCount ? s->messages[n - 1] : "");
      return 0;
    }
    default: break;
  }
  ESQL_STATEMENT_T* s = statementOf(text1, number);
  if (!s) return 0;
  switch (function) {
    case DRVFN_ESQL_PREPARE: esqlPrepare(s, text2); return 0;
    case DRVFN_ESQL_EXECUTE: execute(s); return 0;
    case DRVFN_ESQL_PREPARE_EXECUTE:
      esqlPrepare(s, text2);
      // A text that failed to prepare must not be executed, so the posted error is tested in
      // between.
      if (ldrLastError() == 0) execute(s);
      return 0;
    case DRVFN_ESQL_FETCH: return fetch(s);
    case DRVFN_ESQL_ROW_TO_FILE: rowToFile(s, drvTextNumber(text2)); return 0;
    case DRVFN_ESQL_STATEMENT_INFO: return statementInfo(s, drvTextNumber(text2));
    case DRVFN_ESQL_MORE_RESULTS: return moreResults(s);
    // A text2 that reads as 0 removes the link; another number sets it.
    case DRVFN_ESQL_LINK_FILE: linkedFileSet(s, file, drvTextNumber(text2)); return 0;
    default: return 0;
  }
}
