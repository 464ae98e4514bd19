// The Driver operation: initialisation on first use, the dispatch of the
// function numbers, the helpers every function group shares, the version
// and the connection and type queries.
#include <cstdio>
#include <cstring>

#include "drvfunc.h"

namespace {
// Type index of the type queries; kept for the life of the loaded driver.
int32_t typeIndex = 0;

// The connection named by a handle in a text: only a listed one, never
// the address followed.
DRV_CONNECTION_T* connectionOfText(const char* text) {
  int32_t handle = drvTextNumber(text);
  DRV_GLOBALS_T* g = drvGlobals();
  for (DRV_CONNECTION_T* k = g ? g->connections : nullptr; k; k = k->older)
    if (static_cast<int32_t>(reinterpret_cast<intptr_t>(k)) == handle) return k;
  return nullptr;
}

void numberText(char* out, int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
  drvResultText(out, text);
}

void versionGet(char* text1) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", DRV_FILE_VERSION[0], DRV_FILE_VERSION[1], DRV_FILE_VERSION[2],
                DRV_FILE_VERSION[3]);
  drvResultText(text1, text);
}

void configReload() {
  DRV_GLOBALS_T* g = drvGlobals();
  drvConfigDefaultsSet(g);
  if (ldrLastError() == 0) drvConfigRead(g);
}
}  // namespace

const uint16_t DRV_FILE_VERSION[4] = {12, 0, 0, 0};

int32_t drvTextNumber(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + uint32_t(*text - '0');
  return static_cast<int32_t>(negative ? 0u - n : n);
}

void drvResultText(char* out, const char* text) {
  if (!out) return;
  size_t n = text ? std::strlen(text) : 0;
  if (n > API_DRIVER_TEXT_SIZE - 1) n = API_DRIVER_TEXT_SIZE - 1;
  if (n) std::memmove(out, text, n);
  out[n] = 0;
}

void drvCallbackNotify(void* callback, const char* text, int32_t kind) {
  if (!callback) return;
  using CALLBACK_T = int16_t (*)(const char*, int32_t);
  if (reinterpret_cast<CALLBACK_T>(callback)(text, kind) == 1) ldrPostError(DRVE_CALLBACK_STOP, nullptr);
}

DRV_TABLE_T* drvOpenTable(int32_t file) {
  if (file < 1) return nullptr;
  FILE_RECORD_T* r = ldrGetFileRecord(file);
  // A file of another driver holds another record behind its header.
  bool ours = r && r->table && std::strcmp(r->table->name, drvBuild.driverName) == 0;
  return ours ? reinterpret_cast<DRV_TABLE_T*>(r) : nullptr;
}

void drvFindStatementsRelease(DRV_TABLE_T* t) {
  DRV_STATEMENT_POOL_T* pool = t->connection ? t->connection->pool : nullptr;
  for (int32_t i = 0; i < 2; ++i) {
    if (pool && t->statementEntry[i]) drvStatementFree(pool, t->statementEntry[i]);
    t->statementEntry[i] = nullptr;
    t->statement[i] = nullptr;
  }
}

void drvConnectionInfoGet(int32_t sub, char* text1, const char* text2) {
  if (sub == DRVINFO_CONNECTION_HANDLE) {
    int32_t n = drvTextNumber(text2);
    typeIndex = n;
    DRV_GLOBALS_T* g = drvGlobals();
    int32_t k = 1;
    for (DRV_CONNECTION_T* c = g->connections; c; c = c->older, ++k)
      if (k == n) return numberText(text1, static_cast<int32_t>(reinterpret_cast<intptr_t>(c)));
    return;
  }
  DRV_CONNECTION_T* c = connectionOfText(text2);
  if (!c) return;
  if (sub == DRVINFO_TYPE_COUNT) return numberText(text1, c->typeCount);
  if (typeIndex < 0 || typeIndex >= c->typeCount) return;
  const DRV_TYPE_ENTRY_T& t = c->types[typeIndex];
  switch (sub) {
    case DRVINFO_TYPE_NAME: drvResultText(text1, t.typeName ? t.typeName : ""); break;
    case DRVINFO_TYPE_SQL_TYPE: numberText(text1, t.sqlType); break;
    case DRVINFO_TYPE_AUTO_UNIQUE: numberText(text1, t.autoUnique); break;
    default: break;
  }
}

DRV_EXPORT int32_t DRV_OP(Driver)(int32_t file, const char* text0, char* text1, char* text2, int32_t number,
                                  void* callback, int32_t function) {
  if (!drvIsInitialized() && drvInitialize() != 0) return 0;
  // A caller without texts gets empty ones (the results go nowhere).
  static char spare[2][API_DRIVER_TEXT_SIZE];
  if (!text1) text1 = &(spare[0][0] = 0);
  if (!text2) text2 = &(spare[1][0] = 0);
  if (function >= DRVFN_ESQL_CONNECT && function <= DRVFN_ESQL_MESSAGE)
    return drvEsqlFunction(function, file, text1, text2, number);
  switch (function) {
    case DRVFN_MANAGE_DATA_SOURCES:
      return 0;  // no administrator dialog on this platform
    case DRVFN_DATA_SOURCES_LIST: case DRVFN_DATA_SOURCE_BUFFER: case DRVFN_DATA_SOURCE_GET:
    case DRVFN_TABLES_LIST_OLD: case DRVFN_TABLE_BUFFER: case DRVFN_TABLE_NAME_GET:
    case DRVFN_TABLE_SCHEMA_GET: case DRVFN_COLUMNS_LIST_OLD: case DRVFN_COLUMN_BUFFER:
    case DRVFN_COLUMN_GET: case DRVFN_TABLE_TYPE_GET: case DRVFN_TABLE_REMARKS_GET:
    case DRVFN_DATA_SOURCE_NEXT: case DRVFN_DATA_SOURCE_DIRECTION:
      if (drvBuild.noDataSourceList) return 0;
      return drvListFunction(function, text1, text2, number);
    case DRVFN_TABLES_LIST:
    case DRVFN_TABLE_NAME_TEXT: case DRVFN_TABLE_SCHEMA_TEXT: case DRVFN_TABLE_TYPE_TEXT:
    case DRVFN_TABLE_REMARKS_TEXT: case DRVFN_COLUMNS_LIST: case DRVFN_COLUMN_TEXT:
      return drvListFunction(function, text1, text2, number);
    case DRVFN_FIND_CONDITION: return drvFindConditionSet(file, text1);
    case DRVFN_CONFIG_SET: drvConfigValueSet(number, text1); return 0;
    case DRVFN_CONFIG_GET: drvConfigValueGet(number, text1); return 0;
    case DRVFN_BROWSE_CONNECT: drvBrowseConnect(text1, text2); return 0;
    case DRVFN_VERSION: versionGet(text1); return 0;
    case DRVFN_DIAGNOSTIC_DUMP: drvDiagnosticDump(text1); return 0;
    case DRVFN_CONFIG_RELOAD: configReload(); return 0;
    case DRVFN_TYPE_INDEX: typeIndex = number; return 0;
    case DRVFN_CONNECTION_INFO: drvConnectionInfoGet(number, text1, text2); return 0;
    case DRVFN_BULK_COPY:
      // The source's index comes in the driver-name text when that holds a
      // number (a direct call), else in the first text (a program, whose
      // driver name picks the driver); the error file in the second.
      if (!drvBuild.bulkCopy) return 0;
      return drvBuild.bulkCopy(file, text0 && *text0 >= '0' && *text0 <= '9' ? text0 : text1, text2, number,
                               callback);
    case DRVFN_INDEXES_DROP: return drvIndexesDrop(file, callback);
    case DRVFN_INDEXES_RECREATE: return drvIndexesRecreate(file, callback);
    case DRVFN_CONNECTION_SWITCH: return drvConnectionSwitch(text1, text2);
    default: return 0;
  }
}
