// The bulk copy as prepared inserts: one "INSERT INTO table (columns)
// VALUES (?, ...)" over the bound buffers, autocommit off on the copy
// connection, a commit per batch. Refused rows go to the error file.
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bcpback.h"
#include "drvsql.h"
#include "drvtable.h"

namespace {
// Copies rows by running one prepared INSERT repeatedly over buffers the caller refills.
// insertBind collects the columns, the first insertSendRow has prepare build and bind the
// statement, and later rows only execute it. Lengths set for a row are read at execution and then
// reset. A refused row goes to errorLine and the copy carries on, while commit turns the pending
// count into the batch's answer. insertDone ends the copy and frees the record.
struct BOUND_T {
  int32_t column;  // the server column, ascending (a computed one has no binding)
  std::string name;
  char* buffer;
  int32_t size, type;
  SQLLEN length;  // SQL_NTS, or the length set for the next row
};

struct DRV_BCP_INSERT_T : DRV_BCP_T {
  SQLHDBC connection{};
  SQLHSTMT statement{};
  const DRV_CONNECTION_T* names{};
  std::string table;
  std::FILE* errors{};
  std::vector<BOUND_T> columns;
  // `prepared` closes the column list at the first send; `failed` makes later sends answer false.
  bool prepared{}, failed{};
  int32_t rowsSent{}, rowsPending{};
};

void errorLine(DRV_BCP_INSERT_T* b, SQLHSTMT s) {
  if (!b->errors) return;
  SQLCHAR state[6] = {0};
  SQLCHAR message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // Without a diagnostic the line carries the general state HY000 and an empty message.
  if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, s, 1, state, &native, message, sizeof message, &length)))
    std::strcpy(reinterpret_cast<char*>(state), "HY000");
  // One line per refused row: the server's line breaks and tabs become blanks.
  for (SQLCHAR* p = message; *p; ++p)
    if (*p == '\n' || *p == '\r' || *p == '\t') *p = ' ';
  std::fprintf(b->errors, "%d\t%s\t%s\n", static_cast<int>(b->rowsSent), state, message);
  std::fflush(b->errors);
}

bool prepare(DRV_BCP_INSERT_T* b) {
  std::string sql = "INSERT INTO " + b->table + " (";
  std::string marks;
  for (size_t i = 0; i < b->columns.size(); ++i) {
    char quoted[512] = {0};
    if (!drvNameQuoteAppend(b->names, b->columns[i].name.c_str(), quoted, sizeof quoted)) {
      ldrPostError(DRVE_TEXT_TOO_LONG, b->columns[i].name.c_str());
      return false;
    }
    sql += (i ? ", " : "") + std::string(quoted);
    marks += i ? ", ?" : "?";
  }
  sql += ") VALUES (" + marks + ")";
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, b->connection, &b->statement))) {
    drvConnErrorPost(DRVE_ODBC, b->connection);
    return false;
  }
  if (!SQL_SUCCEEDED(SQLPrepare(b->statement, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS))) {
    drvConnErrorPost(DRVE_ODBC, b->connection);
    return false;
  }
  for (size_t i = 0; i < b->columns.size(); ++i) {
    BOUND_T& c = b->columns[i];
    bool binary = c.type == DRV_BCP_SQLBINARY;
    // Parameter numbers follow the list, not the server columns: columns 1 and 4 become markers 1
    // and 2. The driver keeps the addresses of `buffer` and `length`, so the vector must not grow
    // after this.
    SQLRETURN r = SQLBindParameter(b->statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                   binary ? SQL_C_BINARY : SQL_C_CHAR, binary ? SQL_VARBINARY : SQL_VARCHAR,
                                   static_cast<SQLULEN>(c.size > 0 ? c.size : 1), 0, c.buffer, c.size, &c.length);
    if (!SQL_SUCCEEDED(r)) {
      drvConnErrorPost(DRVE_ODBC, b->connection);
      return false;
    }
  }
  return true;
}

int32_t commit(DRV_BCP_INSERT_T* b) {
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, b->connection, SQL_COMMIT))) {
    drvConnErrorPost(DRVE_ODBC, b->connection);
    b->rowsPending = 0;
    return -1;
  }
  int32_t n = b->rowsPending;
  b->rowsPending = 0;
  return n;
}
DRV_BCP_INSERT_T* insertOf(DRV_BCP_T* b) { return static_cast<DRV_BCP_INSERT_T*>(b); }

bool insertBind(DRV_BCP_T* copy, int32_t column, const char* name, char* buffer, int32_t size, int32_t type) {
  DRV_BCP_INSERT_T* b = insertOf(copy);
  // Ascending order also rules out duplicates: after column 3, another 3 or a 2 is refused, while
  // 5 is taken. Refusing columns once prepared keeps the addresses bound in prepare valid.
  if (b->prepared || column < 1 || (!b->columns.empty() && column <= b->columns.back().column)) {
    ldrPostError(DRVE_BAD_ARGUMENT, name);
    return false;
  }
  b->columns.push_back({column, name ? name : "", buffer, size, type, SQL_NTS});
  return true;
}

// A length must leave room for the terminator: with a size of 11, 10 is kept, while 11 falls back
// to SQL_NTS.
void insertSetLength(DRV_BCP_T* copy, int32_t column, int32_t length) {
  for (BOUND_T& c : insertOf(copy)->columns)
    if (c.column == column)
      c.length = length == DRV_BCP_NULL ? SQL_NULL_DATA : length >= 0 && length < c.size ? length : SQL_NTS;
}

bool insertSendRow(DRV_BCP_T* copy) {
  DRV_BCP_INSERT_T* b = insertOf(copy);
  if (b->failed) return false;
  if (!b->prepared) {
    // Set before the attempt, so a failed prepare is not tried again on the next row.
    b->prepared = true;
    if (!prepare(b)) {
      b->failed = true;
      return false;
    }
  }
  // Counts refused rows too, so the number in the error file is the row's 1-based place among
  // those sent.
  ++b->rowsSent;
  for (BOUND_T& c : b->columns)
    if (c.type == DRV_BCP_SQLBINARY) c.length = static_cast<SQLLEN>(strnlen(c.buffer, static_cast<size_t>(c.size)));
  SQLRETURN r = SQLExecute(b->statement);
  if (SQL_SUCCEEDED(r) || r == SQL_NO_DATA) ++b->rowsPending;
  else errorLine(b, b->statement);
  SQLFreeStmt(b->statement, SQL_CLOSE);
  for (BOUND_T& c : b->columns) c.length = SQL_NTS;
  return true;
}

int32_t insertBatch(DRV_BCP_T* copy) { return commit(insertOf(copy)); }

int32_t insertDone(DRV_BCP_T* copy) {
  DRV_BCP_INSERT_T* b = insertOf(copy);
  // A failed commit still runs the clean-up below and answers -1.
  int32_t n = commit(b);
  if (b->statement) SQLFreeHandle(SQL_HANDLE_STMT, b->statement);
  SQLSetConnectAttr(b->connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  if (b->errors) std::fclose(b->errors);
  delete b;
  return n;
}

const DRV_BCP_OPS_T INSERT_OPS = {insertBind, insertSetLength, insertSendRow, insertBatch, insertDone};
}  // namespace

DRV_BCP_T* drvBcpInsertInit(SQLHDBC copy, const DRV_CONNECTION_T* names, const char* table, const char* errorFile) {
  auto* b = new DRV_BCP_INSERT_T;
  b->ops = &INSERT_OPS;
  b->connection = copy;
  // Only the pointer is kept, and prepare reads it at the first row, so it must stay valid until
  // then.
  b->names = names;
  b->table = table ? table : "";
  // Opened before autocommit is switched off, so a file that cannot be opened leaves the
  // connection as it was.
  if (errorFile && *errorFile && !(b->errors = std::fopen(errorFile, "w"))) {
    ldrPostError(DRVE_CANT_OPEN_FILE, errorFile);
    delete b;
    return nullptr;
  }
  if (!SQL_SUCCEEDED(SQLSetConnectAttr(copy, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                       0))) {
    drvConnErrorPost(DRVE_ODBC, copy);
    if (b->errors) std::fclose(b->errors);
    delete b;
    return nullptr;
  }
  return b;
}
