// The record-number fetch the server builds share: a query of the table's
// current record number kept in its identity statement, run and fetched.
#include "drvfind.h"
#include "drvsql.h"

void drvRecnumQueryFetch(DRV_TABLE_T* t, DRV_COLUMN_T* holder, DRV_RECNUM_TEXT_FN textOf, char* buffer,
                         int32_t size, SQLLEN* indicator) {
  DRV_CONNECTION_T* c = t->connection;
  SQLHSTMT* handle = reinterpret_cast<SQLHSTMT*>(&t->statement[DRV_STMT_IDENTITY]);
  DRV_POOL_ENTRY_T** entry = &t->statementEntry[DRV_STMT_IDENTITY];
  if (!*handle) {
    if (drvStatementAlloc(c->pool, entry, handle, c->handle) != 0 || !*handle) return;
    DRV_TEXT_T text{};
    bool ok = textOf(t, holder, buffer != nullptr, &text);
    if (ok && !SQL_SUCCEEDED(SQLPrepare(*handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text))),
                                        SQL_NTS))) {
      drvRecnumFailurePost(*handle, t->tableName, c);
      ok = false;
    }
    drvTextFree(&text);
    if (!ok) {
      drvStatementFree(c->pool, *entry);
      return;
    }
  } else {
    drvStatementTouch(c->pool, *entry);
  }
  SQLHSTMT h = *handle;
  if (buffer) SQLBindCol(h, 1, SQL_C_CHAR, buffer, size, indicator);
  else SQLBindCol(h, 1, SQL_C_CHAR, holder->value, holder->bufferSize, reinterpret_cast<SQLLEN*>(&holder->indicator));
  SQLFreeStmt(h, SQL_CLOSE);
  SQLRETURN rc = SQLExecute(h);
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(h);
  if (SQL_SUCCEEDED(rc)) {
    // The holder has its value only when the number went into it.
    if (!buffer) {
      holder->isNull = 0;
      holder->assigned = 1;
    }
  } else if (rc != SQL_NO_DATA) {
    drvRecnumFailurePost(h, t->tableName, c);
  }
  SQLFreeStmt(h, SQL_CLOSE);
  SQLFreeStmt(h, SQL_UNBIND);
}

void drvRecnumFailurePost(SQLHSTMT h, const char* detail, DRV_CONNECTION_T* c) {
  drvStatementErrorPost(0, h, detail, c);
  if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, detail);
}
