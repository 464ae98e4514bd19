// The per-connection statement pool: at most `limit` statement handles are
// open; a request beyond it takes the statement of the least recently used
// entry, whose owner finds its handle variable null afterwards.
#include "drvsql.h"

namespace {
void unlink(DRV_STATEMENT_POOL_T* pool, DRV_POOL_ENTRY_T* e) {
  if (e->older) e->older->newer = e->newer;
  else pool->oldest = e->newer;
  if (e->newer) e->newer->older = e->older;
  else pool->newest = e->older;
  e->older = e->newer = nullptr;
}

void linkNewest(DRV_STATEMENT_POOL_T* pool, DRV_POOL_ENTRY_T* e) {
  e->older = pool->newest;
  e->newer = nullptr;
  if (pool->newest) pool->newest->newer = e;
  else pool->oldest = e;
  pool->newest = e;
}

// Closes and frees the entry's statement and clears its owner's variables.
void releaseStatement(DRV_POOL_ENTRY_T* e) {
  if (e->ownerHandle && *e->ownerHandle) {
    SQLFreeStmt(*e->ownerHandle, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, *e->ownerHandle);
    *e->ownerHandle = SQL_NULL_HSTMT;
  }
  if (e->ownerEntry) *e->ownerEntry = nullptr;
  e->ownerEntry = nullptr;
  e->ownerHandle = nullptr;
}
}  // namespace

int16_t drvStatementAlloc(DRV_STATEMENT_POOL_T* pool, DRV_POOL_ENTRY_T** ownerEntry,
                          SQLHSTMT* ownerHandle, SQLHDBC connection) {
  DRV_POOL_ENTRY_T* e = nullptr;
  if (pool->limit == 0 || pool->count < pool->limit) {
    if (drvMemAllocZero(&e, sizeof *e)) {
      linkNewest(pool, e);
      ++pool->count;
    }
  } else {
    e = pool->oldest;
    releaseStatement(e);
    unlink(pool, e);
    linkNewest(pool, e);
  }
  if (e) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement))) {
      e->ownerEntry = ownerEntry;
      e->ownerHandle = ownerHandle;
      *ownerHandle = statement;
      *ownerEntry = e;
    } else {
      unlink(pool, e);
      --pool->count;
      drvMemFree(&e);
    }
  }
  return ldrLastError() != 0 ? -1 : 0;
}

void drvStatementFree(DRV_STATEMENT_POOL_T* pool, DRV_POOL_ENTRY_T* entry) {
  if (!pool || !entry) return;
  releaseStatement(entry);
  unlink(pool, entry);
  --pool->count;
  drvMemFree(&entry);
}

void drvStatementTouch(DRV_STATEMENT_POOL_T* pool, DRV_POOL_ENTRY_T* entry) {
  if (!pool || !entry || pool->newest == entry) return;
  unlink(pool, entry);
  linkNewest(pool, entry);
}

void drvStatementPoolFlush(DRV_CONNECTION_T* c) {
  if (!c->pool) return;
  while (c->pool->newest) drvStatementFree(c->pool, c->pool->newest);
}
