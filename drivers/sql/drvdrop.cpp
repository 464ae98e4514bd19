// Emptying and dropping a table: DELETE FROM (or TRUNCATE TABLE), DROP
// TABLE, and the removal of a dropped table's intermediate and cache files.
#include <cstring>

#include "drvddl.h"
#include "drvfunc.h"
#include "platform/fileio/platfile.h"

namespace {
// Only the ODBC build switches on these DBMS names.
bool dbmsIs(const DRV_CONNECTION_T* c, const char* name) {
  return !drvBuild.oracleSwitchOnly && c->dbmsName && ldrCollateCompare(0, c->dbmsName, name, 0) == COMPARE_EQUAL;
}

const char* deleteAllVerb(const DRV_CONNECTION_T* c) {
  if (drvBuild.deleteAllVerb) return drvBuild.deleteAllVerb(c->dbmsName ? c->dbmsName : "");
  return dbmsIs(c, "MySQL") ? "TRUNCATE TABLE" : "DELETE FROM";
}

// The table reference: the quoted schema and "." when the connection's
// schema usage has the bit and the table has a schema, the quoted name.
bool referenceAppend(DRV_TEXT_T* out, const DRV_TABLE_T* t, uint32_t schemaBit) {
  const DRV_CONNECTION_T* c = t->connection;
  if ((c->schemaUsage & schemaBit) && t->schemaName && t->schemaName[0] &&
      (!drvTextAppendName(out, c, t->schemaName) || !drvTextAppend(out, ".")))
    return false;
  return drvTextAppendName(out, c, t->tableName);
}

void statementsFree(DRV_TABLE_T* t) {
  DRV_STATEMENT_POOL_T* pool = t->connection ? t->connection->pool : nullptr;
  for (int32_t i = 0; i < DRV_TABLE_STATEMENTS; ++i) {
    if (pool && t->statementEntry[i]) drvStatementFree(pool, t->statementEntry[i]);
    t->statementEntry[i] = nullptr;
    t->statement[i] = nullptr;
  }
}

// Runs "<verb> <table reference>" on a pooled statement; failures posted.
void tableStatementRun(DRV_TABLE_T* t, const char* verb, uint32_t schemaBit) {
  DRV_CONNECTION_T* c = t->connection;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (drvStatementAlloc(c->pool, &entry, &s, c->handle) != 0 || !s) return;
  DRV_TEXT_T text{};
  if (drvTextAppend(&text, verb) && drvTextAppend(&text, " ") && referenceAppend(&text, t, schemaBit)) {
    SQLCHAR* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text)));
    SQLRETURN rc = SQLPrepare(s, sql, SQL_NTS);
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(s);
    // Deleting the rows of an empty table finds nothing: no error.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) drvStatementErrorPost(0, s, t->tableName ? t->tableName : "", c);
  }
  drvTextFree(&text);
  if (entry) drvStatementFree(c->pool, entry);
}

// Deletes the file where the runtime's path search finds it.
void fileAlongPathDelete(const char* name) {
  for (const char* candidate = ldrPathNextCandidate(name); candidate; candidate = ldrPathNextCandidate(nullptr)) {
    if (platFileKind(candidate) != PLAT_KIND_FILE) continue;
    platDeleteFile(candidate);
    return;
  }
}

DRV_TABLE_T* tableOf(int32_t file) {
  DRV_TABLE_T* t = drvFileTable(file);
  if (t && !t->connection) {
    ldrPostError(DRVE_FILE_NOT_OPEN, t->tableName ? t->tableName : "");
    return nullptr;
  }
  return t;
}
}  // namespace

void drvTableDrop(DRV_TABLE_T* t) {
  if (!t->connection) {
    ldrPostError(DRVE_FILE_NOT_OPEN, t->tableName ? t->tableName : "");
    return;
  }
  statementsFree(t);
  tableStatementRun(t, "DROP TABLE", SQL_SU_TABLE_DEFINITION);
  if (ldrLastError() == 0 && drvBuild.afterTableDrop) drvBuild.afterTableDrop(t);
}

DRV_EXPORT int32_t DRV_OP(FileDeleteAllRecords)(int32_t file) {
  DRV_TABLE_T* t = tableOf(file);
  if (!t) return 0;
  tableStatementRun(t, deleteAllVerb(t->connection), SQL_SU_DML_STATEMENTS);
  statementsFree(t);
  if (ldrLastError() == 0 && drvBuild.afterDeleteAll) drvBuild.afterDeleteAll(t);
  return DRV_OP(FileClear)(file);
}

DRV_EXPORT int32_t DRV_OP(FileDelete)(int32_t file) {
  if (uint16_t pending = ldrLastError()) return pending;
  DRV_TABLE_T* t = tableOf(file);
  if (!t) return ldrLastError();
  drvTableDrop(t);
  // A table the server kept keeps its definition files, and stays open
  // with the server's refusal pending.
  if (uint16_t refused = ldrLastError()) return refused;
  // A "table@server" name has no intermediate file.
  if (t->rootName && t->rootName[0] && !std::strchr(t->rootName, '@')) fileAlongPathDelete(t->rootName);
  if (t->cachePath && t->cachePath[0]) platDeleteFile(t->cachePath);
  DRV_OP(FileClose)(file, 0);
  return ldrLastError();
}
