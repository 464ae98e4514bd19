// The driver functions on a table's indexes and connection: the temporary
// removal of its back-end indexes and their re-creation (a bulk load runs
// faster without them), and the move of a connection's open tables to a new
// connection. Failed DROP and CREATE statements post nothing: the program
// hears of them through its callback.
#include <cstdio>
#include <cstring>

#include "drvddl.h"
#include "drvfunc.h"

namespace {
// The open table of functions 10022 and 10023: 72 for a number without one.
DRV_TABLE_T* indexTable(int32_t file) {
  if (file == 0) return nullptr;
  DRV_TABLE_T* t = drvOpenTable(file);
  if (!t) {
    char text[24];
    std::snprintf(text, sizeof text, "[%d]", static_cast<int>(file));
    ldrPostError(DRVE_FILE_NOT_OPEN, text);
  }
  return t;
}

void notify(void* callback, int32_t kind, const char* format, const char* a, const char* b = nullptr) {
  char text[1024];
  std::snprintf(text, sizeof text, format, a ? a : "", b ? b : "");
  drvCallbackNotify(callback, text, kind);
}

// Runs the statement text on the pooled statement; false when it fails.
bool run(SQLHSTMT s, const DRV_TEXT_T* text) {
  SQLFreeStmt(s, SQL_CLOSE);
  SQLCHAR* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(text)));
  if (!SQL_SUCCEEDED(SQLPrepare(s, sql, SQL_NTS))) return false;
  SQLRETURN rc = SQLExecute(s);
  SQLFreeStmt(s, SQL_CLOSE);
  return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

bool schemaUsed(const DRV_TABLE_T* t) {
  return (t->connection->schemaUsage & SQL_SU_INDEX_DEFINITION) && t->schemaName && t->schemaName[0];
}

// Only the ODBC build switches on these DBMS names.
bool dbmsIs(const DRV_CONNECTION_T* c, const char* name) { return !drvBuild.oracleSwitchOnly && !drvBuild.plainDropIndex && c->dbmsName && drvNameEqual(c->dbmsName, name) == 0; }

// A pooled statement of the table's connection, or null.
struct POOLED_T {
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  DRV_STATEMENT_POOL_T* pool;
  explicit POOLED_T(DRV_CONNECTION_T* c) : pool(c->pool) {
    if (drvStatementAlloc(pool, &entry, &handle, c->handle) != 0) handle = SQL_NULL_HSTMT;
  }
  ~POOLED_T() {
    if (entry) drvStatementFree(pool, entry);
  }
};
}  // namespace

int32_t drvIndexesDrop(int32_t file, void* callback) {
  DRV_TABLE_T* t = indexTable(file);
  if (!t || !(t->connection->indexDdl & SQL_DI_DROP_INDEX)) return 0;
  DRV_CONNECTION_T* c = t->connection;
  POOLED_T s(c);
  if (!s.handle) return 0;
  notify(callback, 1, "Temporary delete of all indices of table %s.", t->tableName);
  DRV_TEXT_T text{};
  for (int32_t i = 0; i < t->indexCount; ++i) {
    DRV_INDEX_T* x = &t->indexes[i];
    if (!x->fromCatalog || !drvIndexNameMake(t, x)) continue;
    drvTextClear(&text);
    drvTextAppend(&text, "DROP INDEX ");
    if (schemaUsed(t)) {
      drvTextAppendName(&text, c, t->schemaName);
      drvTextAppend(&text, ".");
    }
    drvTextAppendName(&text, c, x->name);
    if (dbmsIs(c, "ACCESS") || dbmsIs(c, "MySQL")) {
      drvTextAppend(&text, " ON ");
      drvTextAppendName(&text, c, t->tableName);
    }
    if (run(s.handle, &text)) {
      x->dropped = 1;
    } else {
      notify(callback, 0,
             "Failed to delete index %s of table %s. Copy data might be slow, no attempt will be made to recreate "
             "the index, this is not an error condition.",
             x->name, t->tableName);
    }
  }
  drvTextFree(&text);
  return 0;
}

int32_t drvIndexesRecreate(int32_t file, void* callback) {
  DRV_TABLE_T* t = indexTable(file);
  if (!t || !(t->connection->indexDdl & SQL_DI_CREATE_INDEX)) return 0;
  DRV_CONNECTION_T* c = t->connection;
  POOLED_T s(c);
  if (!s.handle) return 0;
  notify(callback, 1, "Re-creating temporary deleted indices of table %s.", t->tableName);
  int32_t failures = 0;
  DRV_TEXT_T columns{}, text{};
  for (int32_t i = 0; i < t->indexCount; ++i) {
    DRV_INDEX_T* x = &t->indexes[i];
    if (!x->fromCatalog || !x->dropped) continue;
    drvTextClear(&columns);
    if (!drvIndexColumnsBuild(t, x, &columns) || !x->fromCatalog || columns.length <= 2) continue;
    if (!drvIndexNameMake(t, x)) continue;
    drvTextClear(&text);
    drvTextAppend(&text, x->notUnique ? "CREATE INDEX " : "CREATE UNIQUE INDEX ");
    if (schemaUsed(t) && !(c->userName && std::strcmp(c->userName, t->schemaName) == 0)) {
      drvTextAppendName(&text, c, t->schemaName);
      drvTextAppend(&text, ".");
    }
    drvTextAppendName(&text, c, x->name);
    drvTextAppend(&text, " ON ");
    if (schemaUsed(t)) {
      drvTextAppendName(&text, c, t->schemaName);
      drvTextAppend(&text, ".");
    }
    drvTextAppendName(&text, c, t->tableName);
    drvTextAppend(&text, " ");
    drvTextAppend(&text, drvTextOf(&columns));
    if (drvBuild.indexCreateTail) drvTextAppend(&text, drvBuild.indexCreateTail(c));
    if (!run(s.handle, &text)) {
      ++failures;
      notify(callback, 0, "Failed to re-create temporary deleted index %s of table %s.", x->name, t->tableName);
    }
  }
  drvTextFree(&columns);
  drvTextFree(&text);
  return failures;
}

void drvStatementPoolFreeAll(DRV_CONNECTION_T* c) {
  drvStatementPoolFlush(c);
  drvEsqlStatementsFreeAll();
}

int32_t drvConnectionSwitch(const char* oldServer, const char* newServer) {
  DRV_CONNECTION_T* from = drvConnectionFind(oldServer);
  // Logging in to the old server again would close the tables to be moved.
  if (!from || drvConnectionFind(newServer) == from) return 0;
  DRV_OP(Login)(newServer, "", "");
  DRV_CONNECTION_T* to = ldrLastError() == 0 ? drvConnectionFind(newServer) : nullptr;
  if (!to) return 0;
  drvStatementPoolFreeAll(from);
  to->tables = from->tables;
  for (DRV_TABLE_T* t = to->tables; t && ldrLastError() == 0; t = t->older) t->connection = to;
  from->tables = nullptr;
  char* name = nullptr;
  if (!drvTextCopy(&name, from->serverName)) return 0;
  DRV_OP(Logout)(name);
  drvMemFree(&name);
  return 1;
}
