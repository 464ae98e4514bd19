// Embedded-SQL connections and statements: own connections to a data
// source, shared ones on an open table's server connection, statements taken
// from the connection's pool, the lookups of the program's handles, and
// the freeing at close, transactions, logout, connection switch and unload.
#include <cstring>

#include "drvesql.h"

namespace {
// Keeps embedded SQL's connections and statements, and routes a program's calls by function number
// to the group that serves them. One static state holds a linked list of connections, each with
// its own list of statements; programs hold ids that are looked up again on each call. An own
// connection owns its ODBC handle, pool, cursor attributes and settings, while a shared one
// borrows them from a server connection. Failures show in ldrLastError as well as in a 0 result,
// so several steps test it. Statements are closed before their connection's record is freed.
ESQL_STATE_T state{};

void cursorSet(ESQL_STATEMENT_T* s) {
  // Without cursor attributes the cursor is forward-only; concurrency is read-only whatever the
  // kind.
  const DRV_CURSOR_ATTRIBUTES_T* a = s->connection->cursor;
  SQLULEN kind = a ? static_cast<SQLULEN>(a->kind) : SQL_CURSOR_FORWARD_ONLY;
  SQLSetStmtAttr(s->handle, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(kind), 0);
  SQLSetStmtAttr(s->handle, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
}

void statementFree(ESQL_STATEMENT_T* s) {
  esqlResultFree(s);
  esqlProcParamsFree(s);
  esqlDiagnosticsFree(s);
  drvMemFree(&s->linked);
  s->linkedCount = 0;
  ESQL_CONNECTION_T* c = s->connection;
  // The list is newest first: with 3, 2, 1 in it, closing 3 moves the head to 2 and clears 2's
  // previous link.
  if (s->previous) s->previous->next = s->next;
  else if (c && c->statements == s) c->statements = s->next;
  if (s->next) s->next->previous = s->previous;
  drvMemFree(&s);
}

// The loop ends because esqlStatementClose unlinks the head it is given.
void statementsClose(ESQL_CONNECTION_T* c) {
  while (c->statements) esqlStatementClose(c->statements);
}

void connectionUnlink(ESQL_CONNECTION_T* c) {
  if (c->previous) c->previous->next = c->next;
  else if (state.connections == c) state.connections = c->next;
  if (c->next) c->next->previous = c->previous;
  c->next = c->previous = nullptr;
}

// Frees the record and what an own connection owns (not the ODBC handle).
void connectionFree(ESQL_CONNECTION_T* c) {
  drvMemFree(&c->connectText);
  // A shared record owns only its connectText; freeing the rest would take it from the server
  // connection that lent it.
  if (!c->shared) {
    if (c->pool) {
      while (c->pool->newest) drvStatementFree(c->pool, c->pool->newest);
      drvMemFree(&c->pool);
    }
    drvMemFree(&c->cursor);
    drvMemFree(&c->dbmsName);
    drvDefaultsFree(&c->settings);
  }
  connectionUnlink(c);
  drvMemFree(&c);
}

void connectionLink(ESQL_CONNECTION_T* c) {
  c->next = state.connections;
  if (state.connections) state.connections->previous = c;
  state.connections = c;
}

bool infoText(SQLHDBC h, SQLUSMALLINT type, char* out, SQLSMALLINT size) {
  out[0] = 0;
  SQLSMALLINT length = 0;
  bool ok = SQL_SUCCEEDED(SQLGetInfo(h, type, out, size, &length));
  out[size - 1] = 0;
  return ok;
}

// The connection's record: settings, DBMS name, ODBC version, cursor kind and pool.
void ownConnectionBuild(ESQL_CONNECTION_T* c) {
  DRV_GLOBALS_T* g = drvGlobals();
  char text[DRV_CONNECT_OUT_SIZE];
  if (!drvMemAllocZero(&c->cursor, sizeof *c->cursor) || !drvMemAllocZero(&c->pool, sizeof *c->pool)) return;
  if (infoText(c->handle, SQL_DBMS_NAME, text, sizeof text) && !drvTextCopy(&c->dbmsName, text)) return;
  // "02.50" gives 2 and "03.80" stays 3, as does a failed query.
  c->odbcVersion = 3;
  if (infoText(c->handle, SQL_DRIVER_ODBC_VER, text, sizeof text) &&
      (std::strncmp(text, "01", 2) == 0 || std::strncmp(text, "02", 2) == 0))
    c->odbcVersion = 2;
  if (!drvDefaultsCopy(&c->settings, &g->defaults)) return;
  // The back-end file's connection keywords have no connection to go to here.
  DRV_CONNECTION_T scratch{};
  // scratch borrows c's pointers, so whatever is written through scratch.cursor lands in
  // c->cursor. Its plain values, such as odbcVersion, are not copied back.
  scratch.dbmsName = c->dbmsName;
  scratch.handle = c->handle;
  scratch.odbcVersion = c->odbcVersion;
  scratch.cursor = c->cursor;
  if (drvBackendConfigRead(&scratch, c->dbmsName, &c->settings) != 0) return;
  // Worked out after the back-end file has been read with these settings, not from the copied
  // defaults alone.
  c->pool->limit = drvStatementPoolLimit(c->handle, &c->settings);
  drvCursorAttributesLoad(&scratch);
}

int32_t connect(const char* text) {
  DRV_GLOBALS_T* g = drvGlobals();
  SQLHDBC h = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, g->environment, &h))) {
    drvEnvErrorPost(DRVE_CONNECT, g->environment);
    // drvEnvErrorPost says nothing when the environment has no record, so this keeps a failed
    // allocation from returning 0 without an error.
    if (ldrLastError() == 0) ldrPostError(DRVE_CONNECT, nullptr);
    return 0;
  }
  // The build's connect string, as its login makes it.
  char* connectText = drvBuild.connectStringBuild ? drvBuild.connectStringBuild(text ? text : "", nullptr, nullptr)
                                                  : drvConnectStringBuild(text ? text : "", nullptr, nullptr);
  if (!connectText) {
    SQLFreeHandle(SQL_HANDLE_DBC, h);
    return 0;
  }
  // Never prompts: no window exists to put a completion dialog on.
  char out[DRV_CONNECT_OUT_SIZE];
  SQLSMALLINT outLength = 0;
  SQLRETURN rc = SQLDriverConnect(h, nullptr, reinterpret_cast<SQLCHAR*>(connectText), SQL_NTS,
                                  reinterpret_cast<SQLCHAR*>(out), sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  if (rc == SQL_ERROR || rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE) {
    // The diagnostic lives on h, so it is read before the handle is freed.
    drvConnErrorPost(DRVE_CONNECT, h);
    drvMemFree(&connectText);
    SQLFreeHandle(SQL_HANDLE_DBC, h);
    return 0;
  }
  ESQL_CONNECTION_T* c = nullptr;
  if (drvMemAllocZero(&c, sizeof *c)) {
    c->connectText = connectText;
    // The record owns the text now; clearing the local keeps the drvMemFree after this block from
    // releasing it.
    connectText = nullptr;
    c->handle = h;
    c->id = esqlNewId();
    connectionLink(c);
    ownConnectionBuild(c);
  }
  drvMemFree(&connectText);
  // ownConnectionBuild returns nothing, so a posted error is the only sign that it stopped early.
  // connectionFree leaves the ODBC handle alone, and the local h still reaches it for the two
  // calls at the end.
  if (c && ldrLastError() == 0) return c->id;
  if (c) connectionFree(c);
  SQLDisconnect(h);
  SQLFreeHandle(SQL_HANDLE_DBC, h);
  return 0;
}

int32_t connectShared(int32_t file) {
  DRV_TABLE_T* t = drvOpenTable(file);
  DRV_CONNECTION_T* server = t ? t->connection : nullptr;
  if (!server) return 0;
  ESQL_CONNECTION_T* c = nullptr;
  if (!drvMemAllocZero(&c, sizeof *c)) return 0;
  c->shared = 1;
  c->server = server;
  // Borrowed pointers, valid only as long as the server connection; drvEsqlSharedConnectionsDrop
  // removes such records. The settings are a snapshot, so later changes to the server's defaults
  // do not show here.
  c->pool = server->pool;
  c->cursor = server->cursor;
  c->dbmsName = server->dbmsName;
  c->handle = server->handle;
  c->odbcVersion = server->odbcVersion;
  c->settings = server->defaults;
  c->id = esqlNewId();
  connectionLink(c);
  if (!drvTextCopy(&c->connectText, server->serverName)) {
    connectionFree(c);
    return 0;
  }
  return c->id;
}

void disconnect(int32_t handle) {
  ESQL_CONNECTION_T* c = esqlConnectionFind(handle);
  if (!c) return;
  statementsClose(c);
  if (!c->shared) {
    // On failure the record stays linked with its handle, though its statements are already gone,
    // so the program can disconnect the same id again.
    if (!SQL_SUCCEEDED(SQLDisconnect(c->handle))) {
      ldrPostError(DRVE_DISCONNECT, nullptr);
      return;
    }
    SQLFreeHandle(SQL_HANDLE_DBC, c->handle);
    c->handle = SQL_NULL_HDBC;
  }
  if (ldrLastError() == 0) connectionFree(c);
}

int32_t statementNew(int32_t handle) {
  ESQL_CONNECTION_T* c = esqlConnectionFind(handle);
  if (!c) return 0;
  ESQL_STATEMENT_T* s = nullptr;
  if (!drvMemAllocZero(&s, sizeof *s)) return 0;
  s->connection = c;
  s->next = c->statements;
  if (c->statements) c->statements->previous = s;
  c->statements = s;
  // The pool receives the addresses of fields inside the record, which is therefore linked and
  // filled in place.
  if (drvStatementAlloc(c->pool, &s->entry, &s->handle, c->handle) == 0 && s->handle) cursorSet(s);
  if (ldrLastError() != 0 || !s->handle) {
    // The nonzero number makes this post even without a diagnostic, so a 0 result comes with an
    // error.
    if (ldrLastError() == 0) drvConnErrorPost(DRVE_ODBC, c->handle);
    esqlStatementClose(s);
    return 0;
  }
  s->id = esqlNewId();
  return s->id;
}
}  // namespace

ESQL_STATE_T* esqlState() { return &state; }

// Connections and statements draw on one counter, so their ids differ from each other too.
// Unloading does not reset it.
int32_t esqlNewId() {
  if (++state.lastId <= 0) state.lastId = 1;
  return state.lastId;
}

ESQL_CONNECTION_T* esqlConnectionFind(int32_t handle) {
  // Handle 0 means none and ends the loop before the first comparison.
  for (ESQL_CONNECTION_T* c = state.connections; c && handle; c = c->next)
    if (c->id == handle) return c;
  return nullptr;
}

ESQL_STATEMENT_T* esqlStatementFind(int32_t connection, int32_t statement) {
  ESQL_CONNECTION_T* c = esqlConnectionFind(connection);
  if (!c) {
    ldrPostError(DRVE_ESQL_CONNECTION, nullptr);
    return nullptr;
  }
  // A statement whose handle the pool took away is still listed but counts as unknown, as does one
  // that belongs to another connection.
  for (ESQL_STATEMENT_T* s = c->statements; s && statement; s = s->next)
    if (s->id == statement && s->handle) return s;
  if (ldrLastError() == 0) ldrPostError(DRVE_ESQL_STATEMENT, nullptr);
  return nullptr;
}

ESQL_STATEMENT_T* esqlCurrentStatement() { return esqlStatementFind(state.currentConnection, state.currentStatement); }

void esqlStatementClose(ESQL_STATEMENT_T* s) {
  // The pool is reached through the record, so the entry goes back before the record is freed.
  if (s->entry) drvStatementFree(s->connection->pool, s->entry);
  statementFree(s);
}

void drvEsqlStatementsFreeAll() {
  // The connections stay open and their ids remain valid; just the statements go.
  for (ESQL_CONNECTION_T* c = state.connections; c; c = c->next) statementsClose(c);
}

// Must run while the server connection's pool still exists, because closing a shared statement
// goes through the borrowed pool pointer.
void drvEsqlSharedConnectionsDrop(DRV_CONNECTION_T* server) {
  for (ESQL_CONNECTION_T* c = state.connections; c;) {
    // Read first, since connectionFree may release c.
    ESQL_CONNECTION_T* next = c->next;
    if (c->shared && c->server == server) {
      statementsClose(c);
      connectionFree(c);
    }
    c = next;
  }
}

void drvFunctionsDeinitialize() {
  while (ESQL_CONNECTION_T* c = state.connections) {
    statementsClose(c);
    // The handle can already be null here: disconnect clears it and keeps the record when an error
    // is posted.
    if (!c->shared && c->handle) {
      SQLDisconnect(c->handle);
      SQLFreeHandle(SQL_HANDLE_DBC, c->handle);
    }
    connectionFree(c);
  }
  state.currentConnection = state.currentStatement = 0;
  state.currentNumber = 0;
  drvBrowseListsFree();
}

int32_t esqlConnectionFunction(int32_t function, int32_t file, char* text1, char*, int32_t number) {
  switch (function) {
    case DRVFN_ESQL_CONNECT: return connect(text1);
    case DRVFN_ESQL_CONNECT_TABLE: return connectShared(file);
    case DRVFN_ESQL_DISCONNECT: disconnect(number); return 0;
    case DRVFN_ESQL_STATEMENT_NEW: return statementNew(number);
    case DRVFN_ESQL_STATEMENT_CLOSE:
      // The connection's handle arrives as text in text1 and the statement's in number, unlike
      // disconnect, where number is the connection.
      if (ESQL_STATEMENT_T* s = esqlStatementFind(drvTextNumber(text1), number)) esqlStatementClose(s);
      return 0;
    default: return 0;
  }
}

int32_t drvEsqlFunction(int32_t function, int32_t file, char* text1, char* text2, int32_t number) {
  int32_t result = 0;
  // Relies on the order of the function numbers: whatever is not above the statement close goes to
  // the connection group, which answers 0 to a number it does not know. The procedure owner call
  // is tested by itself, as it would otherwise fall through to the result group.
  if (function <= DRVFN_ESQL_STATEMENT_CLOSE) result = esqlConnectionFunction(function, file, text1, text2, number);
  else if ((function >= DRVFN_ESQL_PROCEDURE && function <= DRVFN_ESQL_RETURN_GET) ||
           function == DRVFN_ESQL_PROCEDURE_OWNER)
    result = esqlProcedureFunction(function, text1, text2, number);
  else result = esqlResultFunction(function, file, text1, text2, number);
  // A posted error overrides the group's result, so a program never gets a nonzero value along
  // with an error.
  return ldrLastError() != 0 ? 0 : result;
}
