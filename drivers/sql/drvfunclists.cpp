// The browse lists of the driver functions: data sources (from the ODBC
// installer's configuration, and one by one from the driver manager),
// tables and columns of a server, and their entries by number. The lists
// live in the library's own storage until rebuilt or the unload.
//
// Entries are read into text 1 only: on this platform the functions that
// copy to a caller's raw address store no address and write nothing.
#include <odbcinst.h>

#include <cstdlib>
#include <cstring>

#include "drvchars.h"
#include "drvfunc.h"

namespace {
enum : int32_t { NAME_AREA = 128, PROFILE_AREA = 65535 };

struct TABLE_ENTRY_T {
  char* name;
  char* schema;   // null when absent
  char* type;
  char* remarks;
};

struct BROWSE_LISTS_T {
  char** dataSources;
  int32_t dataSourceCount;
  TABLE_ENTRY_T* tables;
  int32_t tableCount;
  char** columns;
  int32_t columnCount;
  SQLUSMALLINT direction;  // of the next data-source step
};
BROWSE_LISTS_T lists = {nullptr, 0, nullptr, 0, nullptr, 0, SQL_FETCH_FIRST};

void namesFree(char*** names, int32_t* count) {
  for (int32_t i = 0; i < *count; ++i) drvMemFree(&(*names)[i]);
  drvMemFree(names);
  *count = 0;
}

void tablesFree() {
  for (int32_t i = 0; i < lists.tableCount; ++i) {
    TABLE_ENTRY_T& e = lists.tables[i];
    drvMemFree(&e.name);
    drvMemFree(&e.schema);
    drvMemFree(&e.type);
    drvMemFree(&e.remarks);
  }
  drvMemFree(&lists.tables);
  lists.tableCount = 0;
}

bool nameAppend(char*** names, int32_t* count, const char* text) {
  void* grown = std::realloc(*names, (*count + 1) * sizeof **names);
  if (!grown) {
    ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
    return false;
  }
  *names = static_cast<char**>(grown);
  (*names)[*count] = nullptr;
  if (!drvTextCopy(&(*names)[*count], text)) return false;
  ++*count;
  return true;
}

// A section that is no data source: the Windows list section and the
// driver manager's own settings.
bool isDataSourceSection(const char* name) {
  return *name && drvNameEqual(name, "ODBC Data Sources") != 0 && drvNameEqual(name, "ODBC") != 0;
}

// Every data source of the user (mode 1) or the system (mode 2)
// configuration. Each data source is a section of the installer's ODBC.INI.
int32_t dataSourcesList(int32_t system) {
  namesFree(&lists.dataSources, &lists.dataSourceCount);
  UWORD saved = ODBC_BOTH_DSN;
  SQLGetConfigMode(&saved);
  SQLSetConfigMode(system ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
  char* area = nullptr;
  if (drvMemAllocZero(&area, PROFILE_AREA + 1)) {
    SQLGetPrivateProfileString(nullptr, nullptr, "", area, PROFILE_AREA, "ODBC.INI");
    area[PROFILE_AREA] = 0;
  }
  SQLSetConfigMode(saved);
  for (const char* p = area; p && *p && ldrLastError() == 0; p += std::strlen(p) + 1)
    if (isDataSourceSection(p)) nameAppend(&lists.dataSources, &lists.dataSourceCount, p);
  drvMemFree(&area);
  return lists.dataSourceCount;
}

// The connection of a server, logged in with no user and password when needed.
DRV_CONNECTION_T* serverConnection(const char* server) {
  DRV_CONNECTION_T* c = drvConnectionFind(server);
  if (c) return c;
  DRV_OP(Login)(server, "", "");
  return ldrLastError() == 0 ? drvConnectionFind(server) : nullptr;
}

// A fetched text column, or null when NULL or empty.
const char* fetchedText(const char* text, SQLLEN indicator) {
  return indicator == SQL_NULL_DATA || indicator == 0 || !text[0] ? nullptr : text;
}

int32_t tablesList(const char* server) {
  tablesFree();
  DRV_CONNECTION_T* c = serverConnection(server);
  if (!c) return 0;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (drvStatementAlloc(c->pool, &entry, &s, c->handle) != 0 || !s) return 0;
  if (!SQL_SUCCEEDED(SQLTables(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0))) {
    drvStatementErrorPost(0, s, nullptr, c);
  } else {
    char schema[NAME_AREA], name[NAME_AREA], type[NAME_AREA], remarks[NAME_AREA];
    SQLLEN schemaInd = 0, nameInd = 0, typeInd = 0, remarksInd = 0;
    SQLBindCol(s, 2, SQL_C_CHAR, schema, sizeof schema, &schemaInd);
    SQLBindCol(s, 3, SQL_C_CHAR, name, sizeof name, &nameInd);
    SQLBindCol(s, 4, SQL_C_CHAR, type, sizeof type, &typeInd);
    SQLBindCol(s, 5, SQL_C_CHAR, remarks, sizeof remarks, &remarksInd);
    bool ansi = drvGlobals()->applicationCharFormat == DRV_CHARS_ANSI;
    while (ldrLastError() == 0) {
      schema[0] = name[0] = type[0] = remarks[0] = 0;
      if (!SQL_SUCCEEDED(SQLFetch(s))) break;
      void* grown = std::realloc(lists.tables, (lists.tableCount + 1) * sizeof *lists.tables);
      if (!grown) {
        ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
        break;
      }
      lists.tables = static_cast<TABLE_ENTRY_T*>(grown);
      TABLE_ENTRY_T& e = lists.tables[lists.tableCount++];
      e = TABLE_ENTRY_T{};
      if (ansi) drvOemToAnsi(name);
      drvTextCopy(&e.name, nameInd == SQL_NULL_DATA ? "" : name);
      if (const char* t = fetchedText(schema, schemaInd)) drvTextCopy(&e.schema, t);
      if (const char* t = fetchedText(type, typeInd)) drvTextCopy(&e.type, t);
      if (const char* t = fetchedText(remarks, remarksInd)) drvTextCopy(&e.remarks, t);
    }
  }
  drvStatementFree(c->pool, entry);
  return lists.tableCount;
}

int32_t columnsList(const char* server, const char* table) {
  namesFree(&lists.columns, &lists.columnCount);
  DRV_CONNECTION_T* c = serverConnection(server);
  if (!c) return 0;
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (drvStatementAlloc(c->pool, &entry, &s, c->handle) != 0 || !s) return 0;
  SQLCHAR* tableName = reinterpret_cast<SQLCHAR*>(const_cast<char*>(table ? table : ""));
  if (!SQL_SUCCEEDED(SQLColumns(s, nullptr, 0, nullptr, 0, tableName, SQL_NTS, nullptr, 0))) {
    drvStatementErrorPost(0, s, nullptr, c);
  } else {
    while (ldrLastError() == 0) {
      SQLRETURN rc = SQLFetch(s);
      if (!SQL_SUCCEEDED(rc)) break;
      char name[NAME_AREA] = "";
      SQLLEN length = 0;
      if (SQL_SUCCEEDED(SQLGetData(s, 4, SQL_C_CHAR, name, sizeof name, &length)) && length != 0 &&
          length != SQL_NULL_DATA && length != SQL_NO_TOTAL)
        nameAppend(&lists.columns, &lists.columnCount, name);
      if (rc == SQL_SUCCESS_WITH_INFO) break;
    }
  }
  drvStatementFree(c->pool, entry);
  return lists.columnCount;
}

const TABLE_ENTRY_T* tableEntry(int32_t n) {
  return n >= 1 && n <= lists.tableCount ? &lists.tables[n - 1] : nullptr;
}

void dataSourceNext(char* name, char* description, int32_t capacity) {
  // The capacity cannot exceed the runtime's buffers (nor ODBC's 16 bits).
  SQLSMALLINT size = static_cast<SQLSMALLINT>(capacity < 0 ? 0 : capacity > 32767 ? 32767 : capacity);
  SQLSMALLINT nameLength = 0, descriptionLength = 0;
  SQLRETURN rc = SQLDataSources(drvGlobals()->environment, lists.direction, reinterpret_cast<SQLCHAR*>(name),
                                size, &nameLength, reinterpret_cast<SQLCHAR*>(description), size,
                                &descriptionLength);
  lists.direction = SQL_FETCH_NEXT;
  if (rc == SQL_NO_DATA) {
    if (name) name[0] = 0;
    if (description) description[0] = 0;
  }
}
}  // namespace

int32_t drvListFunction(int32_t function, char* text1, char* text2, int32_t number) {
  switch (function) {
    case DRVFN_DATA_SOURCES_LIST: return dataSourcesList(number);
    case DRVFN_TABLES_LIST_OLD: case DRVFN_TABLES_LIST: return tablesList(text1);
    case DRVFN_COLUMNS_LIST_OLD: case DRVFN_COLUMNS_LIST: return columnsList(text1, text2);
    case DRVFN_TABLE_NAME_TEXT: case DRVFN_TABLE_SCHEMA_TEXT: case DRVFN_TABLE_TYPE_TEXT:
    case DRVFN_TABLE_REMARKS_TEXT: {
      const TABLE_ENTRY_T* e = tableEntry(number);
      const char* text = !e ? nullptr
                         : function == DRVFN_TABLE_NAME_TEXT   ? e->name
                         : function == DRVFN_TABLE_SCHEMA_TEXT ? e->schema
                         : function == DRVFN_TABLE_TYPE_TEXT   ? e->type
                                                               : e->remarks;
      drvResultText(text1, text ? text : "");
      return 0;
    }
    case DRVFN_COLUMN_TEXT:
      drvResultText(text1, number >= 1 && number <= lists.columnCount ? lists.columns[number - 1] : "");
      return 0;
    case DRVFN_DATA_SOURCE_NEXT: dataSourceNext(text1, text2, number); return 0;
    case DRVFN_DATA_SOURCE_DIRECTION:
      if (drvBuild.fixedListDirection) lists.direction = static_cast<SQLUSMALLINT>(drvBuild.fixedListDirection);
      else if (number == SQL_FETCH_FIRST || number == SQL_FETCH_FIRST_USER || number == SQL_FETCH_FIRST_SYSTEM)
        lists.direction = static_cast<SQLUSMALLINT>(number);
      return 0;
    default:
      // The raw-address functions: no address is kept and nothing written.
      return 0;
  }
}

void drvBrowseListsFree() {
  namesFree(&lists.dataSources, &lists.dataSourceCount);
  tablesFree();
  namesFree(&lists.columns, &lists.columnCount);
}
