// Login: the connect string, the connection with everything the data source
// reports about itself, its type table, cursor kind and statement pool.
#include <cstdlib>
#include <cstring>

#include "drvconfig_priv.h"
#include "drvsql.h"

namespace {
// The value must hold at least one character, because the last one is read at n - 1.
// drvConnectStringBuild ensures this by passing only a user or password it found non-empty.
bool needsBraces(const char* v) {
  size_t n = std::strlen(v);
  return std::strpbrk(v, ";{}") != nullptr || v[0] == ' ' || v[0] == '\t' || v[n - 1] == ' ' ||
         v[n - 1] == '\t';
}

// Appends ";KEY=" and the value, braced (with "}" doubled) when it needs it.
void appendAttribute(char* out, size_t* n, const char* key, const char* value) {
  // Nothing here checks the room in out. The caller sizes the buffer for the key, every value
  // character doubled and two braces.
  for (const char* k = key; *k; ++k) out[(*n)++] = *k;
  bool braced = needsBraces(value);
  if (braced) out[(*n)++] = '{';
  for (const char* v = value; *v; ++v) {
    out[(*n)++] = *v;
    // Inside braces a lone "}" would end the value early, so it is doubled: the value a}b is
    // written as {a}}b}.
    if (braced && *v == '}') out[(*n)++] = '}';
  }
  if (braced) out[(*n)++] = '}';
}

// ---- SQLGetInfo into the connection's fields ----------------------------------

bool infoText(SQLHDBC h, SQLUSMALLINT type, char** out) {
  char buffer[DRV_CONNECT_OUT_SIZE * 4] = "";
  SQLSMALLINT length = 0;
  // On failure *out keeps its old text. A value too long for the buffer still counts as success,
  // so it is stored cut.
  if (!SQL_SUCCEEDED(SQLGetInfo(h, type, buffer, sizeof buffer, &length))) return false;
  buffer[sizeof buffer - 1] = 0;
  drvMemFree(out);
  return drvTextCopy(out, buffer);
}

// *out is written only on success, so callers preset the value they want when the driver cannot
// answer. Numbers above 32767 turn negative in the signed field.
bool infoU16(SQLHDBC h, SQLUSMALLINT type, int16_t* out) {
  SQLUSMALLINT value = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(h, type, &value, sizeof value, nullptr))) return false;
  *out = static_cast<int16_t>(value);
  return true;
}

// Like infoU16, a failed query leaves *out as the caller set it.
bool infoU32(SQLHDBC h, SQLUSMALLINT type, uint32_t* out) {
  SQLUINTEGER value = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(h, type, &value, sizeof value, nullptr))) return false;
  *out = value;
  return true;
}

bool dbmsIs(const DRV_CONNECTION_T* c, const char* name) {
  return c->dbmsName && drvCfgEqualNoCase(c->dbmsName, name);
}
// A switch on a DBMS name that only the ODBC build makes.
bool odbcDbmsIs(const DRV_CONNECTION_T* c, const char* name) {
  return !drvBuild.oracleSwitchOnly && dbmsIs(c, name);
}

// Fills a zeroed connection, so an item the driver does not report mostly stays 0 or null. The
// DBMS name comes first because the later dbmsIs and odbcDbmsIs tests read it. An error posted by
// then, from the name or the type list, ends the reading, and Login sees it through ldrLastError.
void readCapabilities(DRV_CONNECTION_T* c) {
  SQLHDBC h = c->handle;
  char* text = nullptr;
  infoText(h, SQL_DBMS_NAME, &c->dbmsName);
  if (ldrLastError() == 0) drvTypeInfoLoad(c);
  if (ldrLastError() != 0) return;
  infoText(h, SQL_DBMS_VER, &c->dbmsVersion);
  // A blank user name is kept as null, not as an empty text.
  if (infoText(h, SQL_USER_NAME, &c->userName) && c->userName && !c->userName[0])
    drvMemFree(&c->userName);
  infoText(h, SQL_DATABASE_NAME, &c->databaseName);
  c->isOracle = dbmsIs(c, "Oracle");
  c->odbcVersion = 0;
  // Only the major version counts: "02.50" gives 2, "03.51" gives 3, and "01" is treated as 2. If
  // the query fails the version stays 0, which takes neither the ODBC 3 nor the ODBC 2 branches
  // below.
  if (infoText(h, SQL_DRIVER_ODBC_VER, &text) && text)
    c->odbcVersion = std::strncmp(text, "02", 2) == 0 || std::strncmp(text, "01", 2) == 0 ? 2 : 3;
  drvMemFree(&text);
  bool odbc3 = c->odbcVersion == 3;
  c->interfaceConformance = 1;
  infoU32(h, SQL_ODBC_INTERFACE_CONFORMANCE, &c->interfaceConformance);
  infoU16(h, SQL_MAX_TABLE_NAME_LEN, &c->maxTableName);
  int16_t fileUsage = 0;
  // For such an ODBC 2 driver the fixed limit of 8 replaces the length reported just above, so
  // this must follow that query. The index name limit below may inherit it.
  if (c->odbcVersion == 2 && infoU16(h, SQL_FILE_USAGE, &fileUsage) && fileUsage == 1)
    c->maxTableName = 8;
  infoU16(h, SQL_MAX_SCHEMA_NAME_LEN, &c->maxSchemaName);
  infoU16(h, SQL_MAX_COLUMN_NAME_LEN, &c->maxColumnName);
  infoU16(h, SQL_MAX_CURSOR_NAME_LEN, &c->maxCursorName);
  // Index names are identifiers: ODBC states no limit of their own.
  c->maxIndexName = 0;
  if (odbc3) infoU16(h, SQL_MAX_IDENTIFIER_LEN, &c->maxIndexName);
  // Covers a driver that was not asked, failed or reported 0, and also a limit above 32767 that
  // became negative.
  if (c->maxIndexName <= 0) c->maxIndexName = c->maxTableName;
  infoU16(h, SQL_CURSOR_COMMIT_BEHAVIOR, &c->commitBehavior);
  infoU16(h, SQL_CURSOR_ROLLBACK_BEHAVIOR, &c->rollbackBehavior);
  if (odbc3) {
    infoU32(h, SQL_DDL_INDEX, &c->indexDdl);
    infoU32(h, SQL_INDEX_KEYWORDS, &c->indexKeywords);
  } else {
    c->indexDdl = c->indexKeywords = 3;
  }
  uint32_t bits = 0;
  if (infoU32(h, SQL_TIMEDATE_FUNCTIONS, &bits)) {
    // The timestamp form wins when both bits are set. With neither bit, currentDate stays null.
    if (bits & 0x80000) c->currentDate = "{fn CURRENT_TIMESTAMP(0)}";
    else if (bits & 2) c->currentDate = "{fn CURDATE()}";
  }
  bits = 0;
  if (infoU32(h, SQL_SQL92_STRING_FUNCTIONS, &bits) && (bits & 4)) {
    c->upperFunction = "UPPER";
  } else {
    bits = 0;
    // The default text opens an ODBC escape without closing it, so whoever uses it has to supply
    // the argument and the closing brace.
    if (infoU32(h, SQL_STRING_FUNCTIONS, &bits) && (bits & 0x1000)) c->upperFunction = drvBuild.ucaseFunction ? drvBuild.ucaseFunction : "{fn UCASE";
  }
  infoU16(h, SQL_NON_NULLABLE_COLUMNS, &c->nonNullable);
  // Must follow the query, as it overrides the answer. The column definitions of CREATE TABLE
  // write NOT NULL only when this field equals SQL_NNC_NON_NULL.
  if (odbcDbmsIs(c, "Access")) c->nonNullable = 1;
  if (odbc3) infoU32(h, SQL_CREATE_TABLE, &c->createTable);
  infoU16(h, SQL_NULL_COLLATION, &c->nullCollation);
  if (c->isOracle && c->nullCollation == 1) c->nullCollation = 0;
  infoU32(h, SQL_SCHEMA_USAGE, &c->schemaUsage);
  // Only bit 8 is cleared. SQL_SU_TABLE_DEFINITION, which drvTableCreate tests before writing a
  // schema name, stays as reported.
  if (odbcDbmsIs(c, "PostgreSQL")) c->schemaUsage &= ~8u;
  infoU32(h, SQL_INSERT_STATEMENT, &c->insertStatement);
  infoU16(h, SQL_IDENTIFIER_CASE, &c->identifierCase);
  if (!infoText(h, SQL_IDENTIFIER_QUOTE_CHAR, &c->identifierQuote) || !c->identifierQuote)
    drvTextCopy(&c->identifierQuote, "");
  infoU16(h, SQL_QUOTED_IDENTIFIER_CASE, &c->quotedIdentifierCase);
  infoU32(h, SQL_TXN_ISOLATION_OPTION, &c->isolationOptions);
}

// Limits which types may carry the auto-unique mark in the type table, and so which ones
// drvIdentityTypeFind can see.
bool isNumericType(SQLSMALLINT t) {
  switch (t) {
    case SQL_DECIMAL: case SQL_NUMERIC: case SQL_BIT: case SQL_TINYINT: case SQL_SMALLINT:
    case SQL_INTEGER: case SQL_BIGINT: case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
      return true;
    default:
      return false;
  }
}

// The head of the list is the connection without a newer one, so g->connections moves only in that
// case. A connection that was never linked changes nothing in the list, which lets Login call this
// after a partial allocation.
void unlinkConnection(DRV_CONNECTION_T* c) {
  DRV_GLOBALS_T* g = drvGlobals();
  if (c->newer) c->newer->older = c->older;
  else if (g && g->connections == c) g->connections = c->older;
  if (c->older) c->older->newer = c->newer;
  c->newer = c->older = nullptr;
}
}  // namespace

// Returns a text the caller owns, or null when memory runs out. Server "sales", user "ann" and
// password "a;b" give DSN=sales;UID=ann;PWD={a;b}. A server that already contains DSN= or DRIVER=
// is copied as it stands, and user and password are still appended.
char* drvConnectStringBuild(const char* server, const char* user, const char* password) {
  server = server ? server : "";
  bool hasUser = user && *user, hasPassword = password && *password;
  bool plain = std::strstr(server, "DSN=") || std::strstr(server, "DRIVER=");
  // Worst case: every character doubled plus braces and the keys.
  size_t size = std::strlen(server) + 5 + (hasUser ? 2 * std::strlen(user) + 8 : 0) +
                (hasPassword ? 2 * std::strlen(password) + 8 : 0) + 1;
  char* out = nullptr;
  if (!drvMemAlloc(&out, static_cast<uint32_t>(size))) return nullptr;
  size_t n = 0;
  if (!plain) {
    std::memcpy(out, "DSN=", 4);
    n = 4;
  }
  std::memcpy(out + n, server, std::strlen(server));
  n += std::strlen(server);
  if (hasUser) appendAttribute(out, &n, ";UID=", user);
  if (hasPassword) appendAttribute(out, &n, ";PWD=", password);
  out[n] = 0;
  return out;
}

// The string version of appendAttribute. The key is copied unchanged, so the caller includes its
// "=" and any separator.
std::string drvConnectAttribute(const char* key, const char* value) {
  std::string out = key;
  bool braced = needsBraces(value);
  if (braced) out += '{';
  for (const char* v = value; *v; ++v) {
    out += *v;
    if (braced && *v == '}') out += '}';
  }
  if (braced) out += '}';
  return out;
}

// Returns 0 for equal names and -1 otherwise, so test the result against 0. A null name equals
// nothing, not even another null.
int32_t drvNameEqual(const char* a, const char* b) {
  return a && b && drvCfgEqualNoCase(a, b) ? 0 : -1;
}

// Searches from the newest login to the oldest. The result still belongs to the list and must not
// be freed by the caller.
DRV_CONNECTION_T* drvConnectionFind(const char* serverName) {
  DRV_GLOBALS_T* g = drvGlobals();
  if (!g || !serverName) return nullptr;
  for (DRV_CONNECTION_T* c = g->connections; c; c = c->older)
    if (drvNameEqual(c->serverName, serverName) == 0) return c;
  return nullptr;
}

// Compares addresses: if another table now holds this file number, the runtime's record is a
// different header and the answer is 0.
int32_t drvTableRegistered(DRV_TABLE_T* table) {
  return ldrGetFileRecord(table->file) == &table->header ? 1 : 0;
}

// Appends the driver's types in the order reported. That order matters, since entryScan takes the
// first fitting entry when it chooses column types.
void drvTypeInfoLoad(DRV_CONNECTION_T* c) {
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (drvStatementAlloc(c->pool, &entry, &s, c->handle) != 0 || !s) return;
  if (!SQL_SUCCEEDED(SQLGetTypeInfo(s, SQL_ALL_TYPES))) {
    drvStatementErrorPost(0, s, nullptr, c);
    drvStatementFree(c->pool, entry);
    return;
  }
  char name[256], params[256];
  SQLSMALLINT dataType = 0, isUnsigned = 0, autoUnique = 0;
  SQLINTEGER columnSize = 0;
  SQLLEN nameInd = 0, typeInd = 0, sizeInd = 0, paramsInd = 0, unsignedInd = 0, autoInd = 0;
  SQLBindCol(s, 1, SQL_C_CHAR, name, sizeof name, &nameInd);
  SQLBindCol(s, 2, SQL_C_SSHORT, &dataType, 0, &typeInd);
  SQLBindCol(s, 3, SQL_C_SLONG, &columnSize, 0, &sizeInd);
  SQLBindCol(s, 6, SQL_C_CHAR, params, sizeof params, &paramsInd);
  SQLBindCol(s, 10, SQL_C_SSHORT, &isUnsigned, 0, &unsignedInd);
  SQLBindCol(s, 12, SQL_C_SSHORT, &autoUnique, 0, &autoInd);
  for (;;) {
    // A driver writes no data for a null column, so without this reset the values of the previous
    // row would remain in the buffers.
    name[0] = params[0] = 0;
    dataType = isUnsigned = autoUnique = 0;
    columnSize = 0;
    if (!SQL_SUCCEEDED(SQLFetch(s))) break;
    // The array may move, so pointers into c->types do not survive this call. If it fails, the old
    // array is still in place and drvConnectionFree releases it.
    void* grown = std::realloc(c->types, (c->typeCount + 1) * sizeof *c->types);
    if (!grown) {
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      break;
    }
    c->types = static_cast<DRV_TYPE_ENTRY_T*>(grown);
    // The entry is counted before its texts are copied, so drvConnectionFree also releases one
    // that was only half filled.
    DRV_TYPE_ENTRY_T* t = &c->types[c->typeCount++];
    *t = DRV_TYPE_ENTRY_T{};
    t->sqlType = typeInd == SQL_NULL_DATA ? 0 : dataType;
    t->columnSize = sizeInd == SQL_NULL_DATA ? 0 : columnSize;
    t->isUnsigned = unsignedInd != SQL_NULL_DATA && isUnsigned == 1 ? 1 : 0;
    t->autoUnique = autoInd != SQL_NULL_DATA && isNumericType(t->sqlType) ? autoUnique : 0;
    if (nameInd != SQL_NULL_DATA && name[0]) drvTextCopy(&t->typeName, name);
    if (paramsInd != SQL_NULL_DATA && params[0]) drvTextCopy(&t->createParams, params);
    if (ldrLastError() != 0) break;
  }
  drvStatementFree(c->pool, entry);
}

void drvCursorAttributesLoad(DRV_CONNECTION_T* c) {
  DRV_CURSOR_ATTRIBUTES_T* a = c->cursor;
  *a = DRV_CURSOR_ATTRIBUTES_T{};
  // Other versions keep the zeroed attributes and the kind that zero stands for.
  if (c->odbcVersion != 3) return;
  infoU32(c->handle, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, &a->forward1);
  infoU32(c->handle, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, &a->forward2);
  infoU32(c->handle, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, &a->dynamic1);
  infoU32(c->handle, SQL_DYNAMIC_CURSOR_ATTRIBUTES2, &a->dynamic2);
  infoU32(c->handle, SQL_KEYSET_CURSOR_ATTRIBUTES1, &a->keyset1);
  infoU32(c->handle, SQL_KEYSET_CURSOR_ATTRIBUTES2, &a->keyset2);
  infoU32(c->handle, SQL_STATIC_CURSOR_ATTRIBUTES1, &a->static1);
  infoU32(c->handle, SQL_STATIC_CURSOR_ATTRIBUTES2, &a->static2);
  const uint32_t masks[2] = {0xA001, 0x441};
  // Either bit is enough here, while the masks below need all their bits.
  if (a->dynamic1 & (SQL_CA1_NEXT | SQL_CA1_RELATIVE)) {
    a->kind = DRV_CURSOR_DYNAMIC;
    return;
  }
  // Each mask is tried on both cursors before the next one. With forward1 = 0x441 and keyset1 =
  // 0xA001 the keyset cursor is chosen, because 0xA001 is tried first.
  for (uint32_t mask : masks) {
    if ((a->forward1 & mask) == mask) {
      a->kind = DRV_CURSOR_FORWARD;
      return;
    }
    if ((a->keyset1 & mask) == mask) {
      a->kind = DRV_CURSOR_KEYSET;
      return;
    }
  }
  a->kind = DRV_CURSOR_FORWARD;
}

// Order of choice: the build's fixed limit (a negative one gives 0), the configured maximum unless
// it is -1, the driver's own figure, then a count by trial.
uint16_t drvStatementPoolLimit(SQLHDBC handle, const DRV_DEFAULTS_T* d) {
  // A build with a fixed limit keeps it on every connection it makes.
  if (drvBuild.statementPoolLimit != 0)
    return drvBuild.statementPoolLimit < 0 ? 0 : static_cast<uint16_t>(drvBuild.statementPoolLimit);
  int16_t activities = 1;
  if (!infoU16(handle, SQL_MAX_CONCURRENT_ACTIVITIES, &activities)) activities = 1;
  int32_t limit = 0;
  if (d->maxActiveStatements != -1) {
    limit = d->maxActiveStatements;
  } else if (activities != 0) {
    // The cast undoes the sign change of infoU16: a reported 40000 is held as -25536 and becomes
    // 40000 again.
    limit = static_cast<uint16_t>(activities);
  } else {
    // The driver reports 0 when it has no limit or does not know it, so handles are allocated
    // until one fails or the array is full, then all are released.
    SQLHSTMT probe[DRV_POOL_PROBE_MAX];
    int32_t n = 0;
    while (n < DRV_POOL_PROBE_MAX && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handle, &probe[n])))
      ++n;
    for (int32_t i = 0; i < n; ++i) SQLFreeHandle(SQL_HANDLE_STMT, probe[i]);
    limit = n == 0 ? DRV_POOL_PROBE_MAX : n;
  }
  return static_cast<uint16_t>(limit > 0xFFFF ? 0xFFFF : limit);
}

// The first auto-unique SQL_INTEGER type wins; failing that, the last NUMERIC or DECIMAL one. The
// result points into c->types and is valid only while that array is neither grown nor freed.
DRV_TYPE_ENTRY_T* drvIdentityTypeFind(DRV_CONNECTION_T* c) {
  if (!c->useIdentityType) return nullptr;
  DRV_TYPE_ENTRY_T* decimal = nullptr;
  for (int32_t i = 0; i < c->typeCount; ++i) {
    DRV_TYPE_ENTRY_T* t = &c->types[i];
    if (!t->autoUnique) continue;
    if (t->sqlType == SQL_INTEGER) return t;
    if (t->sqlType == SQL_NUMERIC || t->sqlType == SQL_DECIMAL) decimal = t;
  }
  return decimal;
}

// Releases memory only. Flushing the statement pool, unlinking from the list and closing the ODBC
// handle are the caller's work, and the first two must come before this call.
void drvConnectionFree(DRV_CONNECTION_T* c) {
  drvMemFree(&c->serverName);
  drvMemFree(&c->connectString);
  drvMemFree(&c->dbmsVersion);
  drvMemFree(&c->userName);
  drvMemFree(&c->dbmsName);
  drvMemFree(&c->databaseName);
  drvMemFree(&c->identifierQuote);
  drvMemFree(&c->insertText);
  for (int32_t i = 0; i < c->typeCount; ++i) {
    drvMemFree(&c->types[i].typeName);
    drvMemFree(&c->types[i].createParams);
  }
  drvMemFree(&c->types);
  c->typeCount = 0;
  drvDefaultsFree(&c->defaults);
  drvMemFree(&c->cursor);
  drvMemFree(&c->pool);
  drvMemFree(&c);
}

DRV_EXPORT void DRV_OP(Login)(const char* server, const char* user, const char* password) {
  if (!drvIsInitialized() && drvInitialize() != 0) return;
  DRV_GLOBALS_T* g = drvGlobals();
  if (!server) server = "";
  // A second login under the same name replaces the first, so the list does not gain two entries
  // for one server.
  if (drvConnectionFind(server)) DRV_OP(Logout)(server);
  if (ldrLastError() != 0) return;
  SQLHDBC handle = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, g->environment, &handle))) {
    drvEnvErrorPost(DRVE_CONNECT, g->environment);
    // Makes sure the caller sees an error even when the environment had none to report.
    if (ldrLastError() == 0) ldrPostError(DRVE_CONNECT, nullptr);
    return;
  }
  char* connect = drvBuild.connectStringBuild ? drvBuild.connectStringBuild(server, user, password)
                                             : drvConnectStringBuild(server, user, password);
  if (!connect) {
    SQLFreeHandle(SQL_HANDLE_DBC, handle);
    return;
  }
  // The hook gets the handle while it is allocated but not connected, the only time to set
  // attributes that must precede the connection.
  if (drvBuild.beforeConnect) drvBuild.beforeConnect(handle);
  // Logins never prompt: no window exists to put a dialog on.
  char completed[DRV_CONNECT_OUT_SIZE] = "";
  SQLSMALLINT completedLength = 0;
  SQLRETURN rc = SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(connect), SQL_NTS,
                                  reinterpret_cast<SQLCHAR*>(completed), sizeof completed,
                                  &completedLength, SQL_DRIVER_NOPROMPT);
  std::memset(connect, 0, std::strlen(connect));  // holds the password
  drvMemFree(&connect);
  if (rc == SQL_ERROR || rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE) {
    drvConnErrorPost(DRVE_CONNECT, handle);
    SQLFreeHandle(SQL_HANDLE_DBC, handle);
    return;
  }

  DRV_CONNECTION_T* c = nullptr;
  // If a later step of this chain fails, c exists but is not linked. An error posted by then skips
  // the stages below and leads to the cleanup at the end.
  if (drvMemAllocZero(&c, sizeof *c) && drvMemAllocZero(&c->cursor, sizeof *c->cursor) &&
      drvMemAllocZero(&c->pool, sizeof *c->pool) && drvTextCopy(&c->serverName, server)) {
    c->handle = handle;
    c->older = g->connections;
    if (g->connections) g->connections->newer = c;
    g->connections = c;
    completed[sizeof completed - 1] = 0;
    drvTextCopy(&c->connectString, completed);
    readCapabilities(c);
  }
  if (c && ldrLastError() == 0 && (c->isolationOptions & SQL_TXN_READ_UNCOMMITTED) &&
      !SQL_SUCCEEDED(SQLSetConnectAttr(handle, SQL_ATTR_TXN_ISOLATION,
                                       reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_UNCOMMITTED), 0)))
    drvConnErrorPost(0, handle);
  if (c && ldrLastError() == 0) {
    drvCursorAttributesLoad(c);
    // Must follow drvCursorAttributesLoad, which clears the attributes and sets the kind afresh.
    if (c->isOracle && c->cursor->kind == DRV_CURSOR_FORWARD) c->cursor->kind = DRV_CURSOR_KEYSET;
    c->findState0 = 1;
    c->identityColumn = 0;
    int16_t capable = 0;
    infoU16(handle, SQL_TXN_CAPABLE, &capable);
    c->allTransactions = capable == SQL_TC_ALL ? 1 : 0;
    c->mapToRecnum = g->defaultMapToRecnum;
    if (odbcDbmsIs(c, "MySQL")) c->mysqlTableType = " TYPE = InnoDB";
    if (drvBuild.loginSettings) drvBuild.loginSettings(c);
  }
  // The connection gets its own copy of the defaults, so the settings for this DBMS do not alter
  // the global ones. The pool limit comes after, as it reads maxActiveStatements from that copy.
  if (c && ldrLastError() == 0 && drvDefaultsCopy(&c->defaults, &g->defaults) &&
      drvBackendConfigRead(c, c->dbmsName, &c->defaults) == 0) {
    c->pool->limit = drvStatementPoolLimit(handle, &c->defaults);
    c->highChar[0] = static_cast<char>(g->highChar);
  }
  if (ldrLastError() == 0) return;
  // A failed login leaves nothing behind; its error stays posted.
  if (c) {
    // The pool is flushed while c still exists, and c leaves the list before it is freed. ODBC
    // requires the disconnect before the connection handle can be freed.
    drvStatementPoolFlush(c);
    unlinkConnection(c);
    drvConnectionFree(c);
  }
  SQLDisconnect(handle);
  SQLFreeHandle(SQL_HANDLE_DBC, handle);
}

// Takes the connection out of the list without freeing it, for code outside this file.
void drvConnectionUnlink(DRV_CONNECTION_T* c) { unlinkConnection(c); }
