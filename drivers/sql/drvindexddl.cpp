// DROP INDEX and CREATE INDEX of a restructure, the segment lists of
// CREATE INDEX and the names of indexes that have none.
#include <cstdio>
#include <cstring>
#include <string>

#include "drvddl.h"
#include "drvfunc.h"

const char DRV_INDEX_DELETING_TEXT[] = "Deleting index %s.";
const char DRV_INDEX_CREATING_TEXT[] = "Creating index %s.";

namespace {
// Only the ODBC build switches on these DBMS names.
bool dbmsIs(const DRV_CONNECTION_T* c, const char* name) {
  return !drvBuild.oracleSwitchOnly && c->dbmsName && ldrCollateCompare(0, c->dbmsName, name, 0) == COMPARE_EQUAL;
}

bool hasSchema(const DRV_TABLE_T* t) { return t->schemaName && t->schemaName[0]; }

void announce(void* callback, const char* format, const char* name) {
  char text[600];
  std::snprintf(text, sizeof text, format, name ? name : "");
  drvCallbackNotify(callback, text, 1);
}

// A pooled statement of the definition's connection for a run of
// statements; given back when the owner goes.
struct STATEMENT_T {
  DRV_STATEMENT_POOL_T* pool;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  explicit STATEMENT_T(DRV_CONNECTION_T* c) : pool(c->pool) {
    if (drvStatementAlloc(pool, &entry, &handle, c->handle) != 0) handle = SQL_NULL_HSTMT;
  }
  ~STATEMENT_T() {
    if (entry) drvStatementFree(pool, entry);
  }
  // Prepares and executes the text; a failure is posted with the table
  // name. False when it failed.
  bool run(DRV_TABLE_T* d, const DRV_TEXT_T* text) {
    if (!handle) return false;
    SQLFreeStmt(handle, SQL_CLOSE);
    SQLCHAR* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(text)));
    bool ok = SQL_SUCCEEDED(SQLPrepare(handle, sql, SQL_NTS)) && SQL_SUCCEEDED(SQLExecute(handle));
    if (!ok) drvStatementErrorPost(0, handle, d->tableName ? d->tableName : "", d->connection);
    SQLFreeStmt(handle, SQL_CLOSE);
    return ok;
  }
};

int32_t maxIndexNameOf(const DRV_CONNECTION_T* c) { return c ? c->maxIndexName : 0; }
}  // namespace

char* drvIndexNameBuild(const char* base, int32_t max, int32_t number, int32_t identifierCase) {
  std::string name = base ? base : "";
  if (max > 3 && name.size() > static_cast<size_t>(max - 3)) name.resize(static_cast<size_t>(max - 3));
  // The digits of 0 count as one; index 0, the record-number index, takes no zeros.
  std::string digits = std::to_string(number);
  if (number > 0 && digits.size() < 3) name.append(3 - digits.size(), '0');
  name += digits;
  char* out = nullptr;
  if (!drvTextCopy(&out, name.c_str())) return nullptr;
  if (identifierCase == SQL_IC_UPPER) ldrUpperString(0, out);
  else if (identifierCase == SQL_IC_LOWER) ldrLowerString(0, out);
  return out;
}

bool drvIndexNameMake(DRV_TABLE_T* t, DRV_INDEX_T* x) {
  if (x->name) return true;
  const DRV_CONNECTION_T* c = t->connection;
  // A build may fix the base length (the name is then base + three digits).
  int32_t max = drvBuild.indexNameBase > 0 ? drvBuild.indexNameBase + 3 : maxIndexNameOf(c);
  x->name = drvIndexNameBuild(t->tableName, max, x->number, c ? c->identifierCase : 0);
  return x->name != nullptr;
}

bool drvIndexColumnsBuild(DRV_TABLE_T* t, DRV_INDEX_T* x, DRV_TEXT_T* out) {
  // Overlap fields whose members were never set take them from their offset.
  for (int32_t i = 0; i < x->segmentCount; ++i) {
    int32_t field = x->segments[i].field;
    if (field < 1 || field > t->columnCount) continue;
    DRV_COLUMN_T& c = t->columns[field - 1];
    if (c.fieldType == DRV_TYPE_OVERLAP && c.overlapFirst < 1) {
      drvIndexDerivedFree(x);
      drvOverlapMembersSet(t, &c);
    }
  }
  if (!drvIndexSegmentsExpand(t, x)) return false;
  const DRV_CONNECTION_T* c = t->connection;
  if (!drvTextAppend(out, "(")) return false;
  // A server that knows no segment order gets none written.
  uint32_t keywords = drvBuild.indexOrderUnsupported && drvBuild.indexOrderUnsupported(c) ? 0 : c->indexKeywords;
  bool first = true;
  for (int32_t i = 0; i < x->newSegmentCount; ++i) {
    const DRV_SEGMENT_T& s = x->newSegments[i];
    const char* name = drvSegmentName(t, &s);
    if (!name) continue;
    if (!first && !drvTextAppend(out, ", ")) return false;
    first = false;
    if (!drvTextAppendName(out, c, name)) return false;
    if (s.descending) {
      if (keywords & SQL_IK_DESC) {
        if (!drvTextAppend(out, " DESC")) return false;
      } else {
        x->fromCatalog = 0;  // the server cannot hold this index
      }
    } else if ((keywords & SQL_IK_ASC) && !drvTextAppend(out, " ASC")) {
      return false;
    }
  }
  return drvTextAppend(out, ")");
}

void drvIndexesDrop(DRV_TABLE_T* d, void* callback) {
  DRV_CONNECTION_T* c = d->connection;
  if (!c || !(c->indexDdl & SQL_DI_DROP_INDEX)) return;
  STATEMENT_T s(c);
  if (!s.handle) return;
  DRV_TEXT_T text{};
  for (int32_t i = 0; i < d->indexCount; ++i) {
    DRV_INDEX_T* x = &d->indexes[i];
    if (!x->fromCatalog || !(x->dropped || (x->changed && !x->created))) continue;
    const char* name = x->serverName && x->serverName[0] ? x->serverName : nullptr;
    if (!name && !drvIndexNameMake(d, x)) break;
    if (!name) name = x->name;
    announce(callback, DRV_INDEX_DELETING_TEXT, name);
    if (ldrLastError() == DRVE_CALLBACK_STOP) break;
    drvTextClear(&text);
    bool ok = drvTextAppend(&text, "DROP INDEX ");
    if (ok && (c->schemaUsage & SQL_SU_INDEX_DEFINITION) && hasSchema(d))
      ok = drvTextAppendName(&text, c, d->schemaName) && drvTextAppend(&text, ".");
    ok = ok && drvTextAppendName(&text, c, name);
    if (ok && !drvBuild.plainDropIndex && (dbmsIs(c, "ACCESS") || dbmsIs(c, "MySQL")))
      ok = drvTextAppend(&text, " ON ") && drvTextAppendName(&text, c, d->tableName);
    if (!ok) break;
    s.run(d, &text);  // a failure is posted; the next index follows
  }
  drvTextFree(&text);
}

void drvIndexesCreate(DRV_TABLE_T* d, const char* tableName, void* callback) {
  DRV_CONNECTION_T* c = d->connection;
  if (!c) return;
  bool canCreate = (c->indexDdl & SQL_DI_CREATE_INDEX) != 0;
  for (int32_t i = 0; i < d->indexCount; ++i) {
    DRV_INDEX_T& x = d->indexes[i];
    if (d->fieldsChanged) x.changed = 1;
    if (d->isTable != 1) x.fromCatalog = 0;
    else if ((x.created || x.changed) && canCreate) x.fromCatalog = 1;
  }
  if (!canCreate) return;
  // The record-number index CREATE TABLE already made on MySQL.
  bool mysqlInline = d->isTable == 1 && drvMysqlRecnumIndexInline(d);
  bool schemaAllowed = (c->schemaUsage & SQL_SU_INDEX_DEFINITION) && hasSchema(d);
  STATEMENT_T s(c);
  if (!s.handle) return;
  DRV_TEXT_T columns{}, text{};
  for (int32_t i = 0; i < d->indexCount && ldrLastError() == 0; ++i) {
    DRV_INDEX_T* x = &d->indexes[i];
    if (!x->fromCatalog || x->dropped || x->segmentCount < 1 || !x->changed) continue;
    if (mysqlInline && x->number == d->primaryIndex) continue;  // part of CREATE TABLE
    drvTextClear(&columns);
    if (!drvIndexColumnsBuild(d, x, &columns)) break;
    if (!x->fromCatalog || columns.length <= 2) continue;
    if (!drvIndexNameMake(d, x)) break;
    announce(callback, DRV_INDEX_CREATING_TEXT, x->name);
    if (ldrLastError() != 0) break;
    drvTextClear(&text);
    bool ok = drvTextAppend(&text, x->notUnique ? "CREATE INDEX " : "CREATE UNIQUE INDEX ");
    if (ok && schemaAllowed && !(c->userName && std::strcmp(c->userName, d->schemaName) == 0))
      ok = drvTextAppendName(&text, c, d->schemaName) && drvTextAppend(&text, ".");
    ok = ok && drvTextAppendName(&text, c, x->name) && drvTextAppend(&text, " ON ");
    if (ok && schemaAllowed) ok = drvTextAppendName(&text, c, d->schemaName) && drvTextAppend(&text, ".");
    ok = ok && drvTextAppendName(&text, c, tableName) && drvTextAppend(&text, " ") &&
         drvTextAppend(&text, drvTextOf(&columns));
    if (ok && drvBuild.indexCreateTail) ok = drvTextAppend(&text, drvBuild.indexCreateTail(c));
    if (!ok || !s.run(d, &text)) break;
  }
  drvTextFree(&columns);
  drvTextFree(&text);
}
