// Transactions over every connection of the driver: autocommit off at the
// start with a copy of every open record buffer, commit or rollback at the
// end (the buffers put back after a rollback), and the statements closed or
// released as each data source's cursor behaviour asks.
#include <cstring>

#include "drvfind.h"
#include "drvfunc.h"
#include "drvsql.h"

namespace {
int32_t lockSerial = 0;

template <typename F>
void eachConnection(F f) {
  DRV_GLOBALS_T* g = drvGlobals();
  for (DRV_CONNECTION_T* c = g ? g->connections : nullptr; c; c = c->older) f(c);
}

template <typename F>
void eachTable(DRV_CONNECTION_T* c, F f) {
  for (DRV_TABLE_T* t = c->tables; t; t = t->older) f(t);
}

// Every column of the record: the fields, then the record-number column.
template <typename F>
void eachColumn(DRV_TABLE_T* t, F f) {
  for (int32_t i = 0; i < t->columnCount; ++i) f(&t->columns[i]);
  if (t->recnumColumn >= 1 && t->recnumColumn <= t->hiddenCount && t->hidden[t->recnumColumn - 1].column)
    f(t->hidden[t->recnumColumn - 1].column);
}

void statementFree(DRV_CONNECTION_T* c, DRV_TABLE_T* t, int32_t kind) {
  if (t->statement[kind]) drvStatementFree(c->pool, t->statementEntry[kind]);
}

void statementClose(DRV_TABLE_T* t, int32_t kind) {
  if (!t->statement[kind]) return;
  SQLFreeStmt(t->statement[kind], SQL_CLOSE);
  if (t->find) {
    t->find->invalidate = kind == DRV_STMT_FIND ? 1 : t->find->invalidate;
    t->find->rowKeyRefetch = kind == DRV_STMT_ROWKEY ? 1 : t->find->rowKeyRefetch;
    t->find->current = DRV_STMT_NONE;
    t->find->positioned = 0;
    drvMemFree(&t->find->cursorName);
  }
}

// Closes the find statements and frees the others, of every connection.
void statementsClose() {
  eachConnection([](DRV_CONNECTION_T* c) {
    if (c->insertStatementHandle) drvStatementFree(c->pool, c->insertEntry);
    drvMemFree(&c->insertText);
    eachTable(c, [c](DRV_TABLE_T* t) {
      statementClose(t, DRV_STMT_FIND);
      statementFree(c, t, DRV_STMT_IDENTITY);
      statementClose(t, DRV_STMT_ROWKEY);
      statementFree(c, t, DRV_STMT_DELETE);
    });
  });
}

// A data source that deletes cursors loses every statement: the pool and the
// embedded-SQL statements go. One that closes them keeps the statements but
// not the embedded-SQL ones; one that preserves them keeps those too.
void cleanUp(DRV_CONNECTION_T* c, int16_t behaviour) {
  if (behaviour == SQL_CB_DELETE) {
    drvStatementPoolFreeAll(c);
    drvMemFree(&c->insertText);
  } else if (behaviour == SQL_CB_CLOSE) {
    statementsClose();
    drvEsqlStatementsFreeAll();
  } else if (behaviour == SQL_CB_PRESERVE) {
    statementsClose();
  }
}

// Puts the as-found key copy back as it was at the transaction start.
void keyCopyRestore(DRV_COLUMN_T* col) {
  if (!col->savedKeyHeld) return drvMemFree(&col->keyValue);
  if (!col->savedKeyValue) return;
  if (!col->keyValue && !drvMemAllocZero(&col->keyValue, static_cast<uint32_t>(col->bufferSize) + 1)) return;
  std::memcpy(col->keyValue, col->savedKeyValue, static_cast<size_t>(col->bufferSize));
}

void end(SQLSMALLINT completion) {
  eachConnection([completion](DRV_CONNECTION_T* c) {
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, c->handle, completion))) {
      drvConnErrorPost(DRVE_ODBC, c->handle);
      if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, c->serverName);
    }
    // A build whose commit releases every statement cleans up as for a data
    // source that deletes its cursors, embedded-SQL statements included.
    int16_t behaviour = completion == SQL_COMMIT ? c->commitBehavior : c->rollbackBehavior;
    if (completion == SQL_COMMIT && drvBuild.commitFlushesPool) behaviour = SQL_CB_DELETE;
    cleanUp(c, behaviour);
    bool on = SQL_SUCCEEDED(
        SQLSetConnectAttr(c->handle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0));
    if (!on && drvBuild.autocommitChecked) drvConnErrorPost(0, c->handle);
    c->inTransaction = 0;
    c->lockState = 0;
    eachTable(c, [&](DRV_TABLE_T* t) {
      if (completion == SQL_COMMIT) {
        if (ldrLastError() == 0) t->committed = on ? 1 : 0;
        if (t->find) t->find->txnSaved = 0;
        return;
      }
      // A table opened inside the transaction has nothing to go back to:
      // it becomes inactive and keeps its values.
      DRV_FIND_T* f = t->find;
      bool saved = f && f->txnSaved;
      t->status = saved ? f->txnStatus : 0;
      t->changed = saved ? f->txnChanged : 0;
      eachColumn(t, [saved](DRV_COLUMN_T* col) {
        col->changed = saved ? col->savedChanged : 0;
        col->assigned = saved ? col->savedAssigned : 0;
        col->isNull = saved ? col->savedIsNull : 0;
        if (saved && col->savedValue && col->value && col->fieldType != DRV_TYPE_OVERLAP)
          std::memcpy(col->value, col->savedValue, static_cast<size_t>(col->bufferSize));
        if (saved && col->fieldType != DRV_TYPE_OVERLAP) keyCopyRestore(col);
      });
      if (!saved) return;
      // The row the buffer stands for is the one current at the start: the
      // next find runs anew from the buffer, and no key kept by a find made
      // inside the transaction survives it.
      t->systemRow = f->txnSystemRow;
      f->current = DRV_STMT_NONE;
      f->positioned = 0;
      f->invalidate = 1;
      f->rowKeyRefetch = 1;
      for (int32_t i = 0; i < t->indexCount; ++i) {
        drvKeySavedFree(&t->indexes[i], 0);
        drvKeySavedFree(&t->indexes[i], 1);
      }
      f->txnSaved = 0;
    });
  });
}
}  // namespace

DRV_EXPORT void DRV_OP(TransactionStart)() {
  eachConnection([](DRV_CONNECTION_T* c) {
    cleanUp(c, c->commitBehavior);
    // A refusal would leave every statement committing on its own while the
    // program believes it can still abort: the start fails instead.
    if (!SQL_SUCCEEDED(
            SQLSetConnectAttr(c->handle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
      drvConnErrorPost(DRVE_ODBC, c->handle);
      if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, c->serverName);
      return;
    }
    c->inTransaction = 1;
    c->lockState = ++lockSerial;
    eachTable(c, [](DRV_TABLE_T* t) {
      t->committed = 0;
      DRV_FIND_T* f = drvFindState(t);
      if (!f) return;
      f->txnSaved = 1;
      f->txnStatus = t->status;
      f->txnChanged = t->changed;
      f->txnSystemRow = t->systemRow;
      eachColumn(t, [](DRV_COLUMN_T* col) {
        col->savedChanged = col->changed;
        col->savedAssigned = col->assigned;
        col->savedIsNull = col->isNull;
        if (col->fieldType == DRV_TYPE_OVERLAP || ldrLastError() != 0) return;
        // The as-found key copy names the row an update by key changes.
        col->savedKeyHeld = col->keyValue ? 1 : 0;
        if (col->keyValue) {
          if (!col->savedKeyValue && !drvMemAllocZero(&col->savedKeyValue, static_cast<uint32_t>(col->bufferSize) + 1))
            return;
          std::memcpy(col->savedKeyValue, col->keyValue, static_cast<size_t>(col->bufferSize));
        }
        if (!col->savedValue && !drvMemAllocZero(&col->savedValue, static_cast<uint32_t>(col->bufferSize) + 1)) return;
        if (col->value) std::memcpy(col->savedValue, col->value, static_cast<size_t>(col->bufferSize));
      });
    });
  });
  // A connection refused: the ones already switched go back to autocommit.
  if (ldrLastError() != 0) {
    uint16_t number = 0;
    char text[API_ERROR_TEXT_SIZE] = "";
    ldrPopError(&number, text);
    ldrClearErrors();
    eachConnection([](DRV_CONNECTION_T* c) {
      if (!c->inTransaction) return;
      SQLSetConnectAttr(c->handle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
      c->inTransaction = 0;
      c->lockState = 0;
      eachTable(c, [](DRV_TABLE_T* t) {
        if (t->find) t->find->txnSaved = 0;
      });
    });
    ldrPostError(number, text[0] ? text : nullptr);
  }
}

DRV_EXPORT void DRV_OP(TransactionCommit)() { end(SQL_COMMIT); }

DRV_EXPORT void DRV_OP(TransactionAbort)() { end(SQL_ROLLBACK); }

DRV_EXPORT void DRV_OP(FileUnlock)(int32_t file) {
  if (drvBuild.fileUnlock) drvBuild.fileUnlock(file);
}
