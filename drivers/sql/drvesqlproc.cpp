// Stored procedures through embedded SQL: the parameters and the return
// value as the server describes them, their values as texts, and the call
// through the ODBC call escape, prepared anew at every execution.
#include <cstdlib>
#include <cstring>

#include "drvesql.h"

namespace {
enum : int32_t { NAME_AREA = 128 };

// Sizes a parameter's text buffer, NUL included. The fixed sizes hold the longest value with a
// byte to spare: an INTEGER such as -2147483648 takes 11 characters and the NUL, and gets 13.
int32_t bufferSizeOf(int16_t sqlType, int32_t size, int16_t digits) {
  int32_t limit = drvGlobals()->maxColumnBuffer;
  // Works in 64 bits so that doubling or adding to a large size cannot overflow before the cap;
  // the result is at least 1, which leaves room for the NUL.
  auto capped = [](int64_t n, int64_t most) { return static_cast<int32_t>(n > most ? most : n < 1 ? 1 : n); };
  switch (sqlType) {
    case SQL_BIT: return 3;
    case SQL_TINYINT: return 6;
    case SQL_BIGINT: return 22;
    case SQL_INTEGER: return 13;
    case SQL_SMALLINT: return 8;
    case SQL_LONGVARBINARY: case SQL_VARBINARY: case SQL_BINARY:
      // Binary values travel as two hexadecimal digits a byte: 8 bytes need 17. The cap is doubled
      // for the same reason.
      return capped(2 * int64_t(size) + 1, 2 * int64_t(limit));
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: case SQL_TIME:
    case SQL_TIMESTAMP: case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP:
      // Room for sign and NUL, plus the point if there are decimals: precision 10 with 2 decimals
      // gives 13, without decimals 12.
      return capped(int64_t(size) + 2 + (digits > 0 ? 1 : 0), limit);
    default: return capped(int64_t(size) + 1, limit);
  }
}

// Overwrites *p without freeing what it held, so it suits raw memory from realloc; a parameter
// already in use must go through paramFree first.
bool paramFill(ESQL_PARAM_T* p, const char* name, int16_t kind, int16_t type, int32_t size, int16_t digits) {
  *p = ESQL_PARAM_T{};
  p->kind = kind;
  p->sqlType = type;
  p->columnSize = size;
  p->decimalDigits = digits;
  p->bufferSize = bufferSizeOf(type, size, digits);
  return drvTextCopy(&p->name, name) && drvMemAllocZero(&p->value, p->bufferSize + 1);
}

void paramFree(ESQL_PARAM_T* p) {
  drvMemFree(&p->name);
  drvMemFree(&p->value);
}

bool paramAppend(ESQL_STATEMENT_T* s, const char* name, int16_t kind, int16_t type, int32_t size, int16_t digits) {
  void* grown = std::realloc(s->params, (s->paramCount + 1) * sizeof *s->params);
  if (!grown) {
    ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
    return false;
  }
  // The array may have moved, so pointers to earlier parameters are no longer valid;
  // procedureExecute therefore binds them anew each time.
  s->params = static_cast<ESQL_PARAM_T*>(grown);
  bool ok = paramFill(&s->params[s->paramCount], name, kind, type, size, digits);
  // Counted even if the filling failed, so that esqlProcParamsFree releases whatever part was
  // allocated.
  ++s->paramCount;
  return ok;
}

bool returnSet(ESQL_STATEMENT_T* s, const char* name, int16_t type, int32_t size, int16_t digits) {
  // The statement has a single return value: a second one reuses the block, after its texts are
  // freed.
  if (s->returnValue) {
    paramFree(s->returnValue);
  } else if (!drvMemAllocZero(&s->returnValue, sizeof *s->returnValue)) {
    return false;
  }
  return paramFill(s->returnValue, name, SQL_RETURN_VALUE, type, size, digits);
}

// Reads the procedure's parameters from the catalog on a pooled statement.
void paramsDescribe(ESQL_STATEMENT_T* s, const char* name, const char* owner) {
  ESQL_CONNECTION_T* c = s->connection;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT h = SQL_NULL_HSTMT;
  // The catalog query runs on a handle of its own, so the bindings and any result on s->handle are
  // not disturbed.
  if (drvStatementAlloc(c->pool, &entry, &h, c->handle) != 0 || !h) return;
  // An empty owner becomes a null schema, which does not restrict the search; an empty string
  // would ask for procedures without a schema.
  SQLCHAR* schema = owner && *owner ? reinterpret_cast<SQLCHAR*>(const_cast<char*>(owner)) : nullptr;
  SQLCHAR* procedure = reinterpret_cast<SQLCHAR*>(const_cast<char*>(name));
  char columnName[NAME_AREA];
  SQLSMALLINT kind = 0, type = 0, digits = 0;
  SQLINTEGER size = 0;
  SQLLEN nameInd = 0, kindInd = 0, typeInd = 0, sizeInd = 0, digitsInd = 0;
  // The bound numbers are the standard columns of SQLProcedureColumns: name, kind, data type, size
  // and decimal digits.
  if (!SQL_SUCCEEDED(SQLProcedureColumns(h, nullptr, 0, schema, schema ? SQL_NTS : 0, procedure, SQL_NTS, nullptr, 0)) ||
      !SQL_SUCCEEDED(SQLBindCol(h, 4, SQL_C_CHAR, columnName, sizeof columnName, &nameInd)) ||
      !SQL_SUCCEEDED(SQLBindCol(h, 5, SQL_C_SSHORT, &kind, 0, &kindInd)) ||
      !SQL_SUCCEEDED(SQLBindCol(h, 6, SQL_C_SSHORT, &type, 0, &typeInd)) ||
      !SQL_SUCCEEDED(SQLBindCol(h, 8, SQL_C_SLONG, &size, 0, &sizeInd)) ||
      !SQL_SUCCEEDED(SQLBindCol(h, 10, SQL_C_SSHORT, &digits, 0, &digitsInd))) {
    drvStatementErrorPost(0, h, name, nullptr);
    drvStatementFree(c->pool, entry);
    return;
  }
  while (ldrLastError() == 0) {
    // A NULL leaves the bound variable untouched, so each is reset before the fetch to keep the
    // previous row's value out.
    columnName[0] = 0;
    kind = type = digits = 0;
    size = 0;
    SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) break;
    if (rc != SQL_SUCCESS) {
      drvStatementErrorPost(0, h, name, nullptr);
      if (!SQL_SUCCEEDED(rc)) break;
    }
    if (nameInd == SQL_NULL_DATA) columnName[0] = 0;
    if (sizeInd == SQL_NULL_DATA || size < 0) size = 0;
    if (digitsInd == SQL_NULL_DATA) digits = 0;
    // The return value is kept apart because its marker stands before CALL. Result-set columns are
    // no parameters and are skipped; the rest are appended in the order of the rows, which gives
    // them their numbers.
    if (kind == SQL_RETURN_VALUE) returnSet(s, columnName, type, size, digits);
    else if (kind != SQL_RESULT_COL) paramAppend(s, columnName, kind, type, size, digits);
  }
  drvStatementFree(c->pool, entry);
}

// Builds the call text and reads the parameters. It uses the owner as it stands now, so
// DRVFN_ESQL_PROCEDURE_OWNER has to come before it.
void procedurePrepare(ESQL_STATEMENT_T* s, const char* name) {
  s->procedure = 1;
  drvMemFree(&s->procedureName);
  drvMemFree(&s->callText);
  if (!drvTextCopy(&s->procedureName, name ? name : "")) return;
  if (drvBuild.upperProcedureNames) {
    ldrUpperString(0, s->procedureName);
    if (s->owner) ldrUpperString(0, s->owner);
  }
  // Holds only the fixed part: owner "dbo" and name "calc" give "CALL dbo.calc". Braces and
  // parameter markers are added at execution, when the parameters are known.
  DRV_TEXT_T call{};
  drvTextAppend(&call, "CALL ");
  if (s->owner && *s->owner) {
    drvTextAppend(&call, s->owner);
    drvTextAppend(&call, ".");
  }
  drvTextAppend(&call, s->procedureName);
  bool ok = ldrLastError() == 0 && drvTextCopy(&s->callText, drvTextOf(&call));
  drvTextFree(&call);
  if (ok) paramsDescribe(s, s->procedureName, s->owner);
}

void paramBind(ESQL_STATEMENT_T* s, SQLUSMALLINT number, ESQL_PARAM_T* p, SQLSMALLINT ioType) {
  // An empty text is sent as NULL. Indicator and value are bound by address and read only at
  // SQLExecute, so both must stay in place until then; output values come back through the same
  // two.
  p->indicator = p->value && p->value[0] ? SQL_NTS : SQL_NULL_DATA;
  SQLRETURN rc = SQLBindParameter(s->handle, number, ioType, SQL_C_CHAR, p->sqlType,
                                  static_cast<SQLULEN>(p->columnSize), p->decimalDigits, p->value, p->bufferSize,
                                  &p->indicator);
  if (!SQL_SUCCEEDED(rc)) drvStatementErrorPost(0, s->handle, s->procedureName, nullptr);
}

// Runs the call in a fixed order: drop the old result, compose and prepare the text, bind the
// parameters, execute, describe. Each stage is skipped once an error is posted.
void procedureExecute(ESQL_STATEMENT_T* s) {
  // The previous result goes, as at every execution.
  SQLFreeStmt(s->handle, SQL_CLOSE);
  esqlResultFree(s);
  // Set after the close, since ODBC does not let the cursor type change while a cursor is open.
  SQLSetStmtAttr(s->handle, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
  SQLSetStmtAttr(s->handle, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
  if (s->callText) {
    DRV_TEXT_T text{};
    drvTextAppend(&text, "{");
    if (s->returnValue) drvTextAppend(&text, "? = ");
    drvTextAppend(&text, s->callText);
    // One marker for each parameter: a return value and two parameters give "{? = CALL dbo.calc
    // (?, ?)}", and with neither it is "{CALL dbo.calc}" without parentheses.
    for (int32_t i = 0; i < s->paramCount; ++i) drvTextAppend(&text, i == 0 ? " (?" : ", ?");
    if (s->paramCount) drvTextAppend(&text, ")");
    drvTextAppend(&text, "}");
    if (ldrLastError() == 0) esqlPrepare(s, drvTextOf(&text));
    drvTextFree(&text);
  }
  if (ldrLastError() != 0) return;
  // Bindings of an earlier call would otherwise remain on the handle with addresses that may since
  // have been freed.
  SQLFreeStmt(s->handle, SQL_RESET_PARAMS);
  // Markers count from 1 and the return value takes the first if present, so params[0] is then
  // marker 2, otherwise 1.
  SQLUSMALLINT first = 1;
  if (s->returnValue) paramBind(s, first++, s->returnValue, SQL_PARAM_OUTPUT);
  for (int32_t i = 0; i < s->paramCount && ldrLastError() == 0; ++i)
    paramBind(s, static_cast<SQLUSMALLINT>(first + i), &s->params[i], s->params[i].kind);
  if (ldrLastError() != 0) return;
  SQLRETURN rc = SQLExecute(s->handle);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) drvStatementErrorPost(0, s->handle, s->procedureName, nullptr);
  // A procedure may return rows; describing them lets the fetch and column functions serve it like
  // a SELECT.
  if (ldrLastError() == 0) esqlResultDescribe(s);
}

// Uses the same selected number as the columns. The return value is not among these parameters and
// has functions of its own.
ESQL_PARAM_T* currentParam() {
  ESQL_STATEMENT_T* s = esqlCurrentStatement();
  int32_t n = esqlState()->currentNumber;
  return s && n >= 1 && n <= s->paramCount ? &s->params[n - 1] : nullptr;
}
}  // namespace

// Frees the texts inside each parameter before the block that holds them, then the names and the
// call text.
void esqlProcParamsFree(ESQL_STATEMENT_T* s) {
  for (int32_t i = 0; i < s->paramCount; ++i) paramFree(&s->params[i]);
  drvMemFree(&s->params);
  s->paramCount = 0;
  if (s->returnValue) paramFree(s->returnValue);
  drvMemFree(&s->returnValue);
  drvMemFree(&s->procedureName);
  drvMemFree(&s->owner);
  drvMemFree(&s->callText);
}

int32_t esqlProcedureFunction(int32_t function, char* text1, char* text2, int32_t number) {
  switch (function) {
    case DRVFN_ESQL_PARAM_SET:
      if (ESQL_PARAM_T* p = currentParam()) {
        size_t n = text1 ? std::strlen(text1) : 0;
        // The last byte is kept for the NUL, so an INTEGER parameter with its buffer of 13 takes
        // 12 characters; longer texts are cut without an error.
        size_t most = p->bufferSize > 0 ? static_cast<size_t>(p->bufferSize - 1) : 0;
        if (n > most) n = most;
        if (n) std::memcpy(p->value, text1, n);
        p->value[n] = 0;
      }
      return 0;
    case DRVFN_ESQL_PARAM_SIZE:
      if (ESQL_PARAM_T* p = currentParam()) return p->bufferSize;
      return 0;
    case DRVFN_ESQL_PARAM_GET:
      if (ESQL_PARAM_T* p = currentParam()) drvResultText(text1, p->value);
      return 0;
    default: break;
  }
  ESQL_STATEMENT_T* s = esqlStatementFind(drvTextNumber(text1), number);
  if (!s) return 0;
  switch (function) {
    case DRVFN_ESQL_PROCEDURE_OWNER:
      s->procedure = 1;
      drvMemFree(&s->owner);
      drvTextCopy(&s->owner, text2 ? text2 : "");
      return 0;
    case DRVFN_ESQL_PROCEDURE: procedurePrepare(s, text2); return 0;
    case DRVFN_ESQL_PROCEDURE_EXECUTE: procedureExecute(s); return 0;
    case DRVFN_ESQL_RETURN_SIZE: return s->returnValue ? s->returnValue->bufferSize : 0;
    case DRVFN_ESQL_RETURN_GET:
      // The value goes to text2, as text1 already carries the connection number.
      if (s->returnValue) drvResultText(text2, s->returnValue->value);
      return 0;
    default: return 0;
  }
}
