// Inside embedded SQL: the connection and statement records, their lookups
// by the handles a program keeps, and the statement services the function
// groups share. A handle is an id of this driver (never an address): each
// record takes a new one, so a closed or evicted statement's handle is
// never taken by another and fails cleanly (12305, 12306).
#pragma once
#include <cstdint>

#include "drvfunc.h"

enum : int32_t { ESQL_NAME_SIZE = 129, ESQL_MESSAGE_SIZE = 512 };

struct ESQL_COLUMN_T {
  char name[ESQL_NAME_SIZE];
  char baseColumn[ESQL_NAME_SIZE];
  char baseTable[ESQL_NAME_SIZE];
  int32_t targetFile, targetField;
  int16_t sqlType;
  int32_t columnSize;
  int16_t decimalDigits;
  int16_t nullable;
  char* value;              // bound text, null for a column read in pieces
  int32_t bufferSize;
  SQLLEN indicator;
};

struct ESQL_PARAM_T {
  char* name;
  int16_t kind;             // SQL_PARAM_INPUT 1, _INPUT_OUTPUT 2, _OUTPUT 4, SQL_RETURN_VALUE 5
  int16_t sqlType;
  int16_t decimalDigits;
  int32_t columnSize;
  char* value;              // bufferSize + 1 bytes
  int32_t bufferSize;
  SQLLEN indicator;
};

struct ESQL_CONNECTION_T;

struct ESQL_STATEMENT_T {
  ESQL_STATEMENT_T* next;
  ESQL_STATEMENT_T* previous;
  ESQL_CONNECTION_T* connection;
  int32_t id;
  SQLHSTMT handle;          // null once the pool took it away
  DRV_POOL_ENTRY_T* entry;
  int32_t columnCount;
  ESQL_COLUMN_T* columns;
  int32_t baseNames;
  int32_t procedure;
  char* procedureName;
  char* owner;
  char* callText;
  int32_t paramCount;
  ESQL_PARAM_T* params;
  ESQL_PARAM_T* returnValue;
  int32_t linkedCount;
  int32_t* linked;
  int32_t messageCount;
  char** messages;
};

struct ESQL_CONNECTION_T {
  char* connectText;
  ESQL_CONNECTION_T* next;
  ESQL_CONNECTION_T* previous;
  ESQL_STATEMENT_T* statements;   // newest first
  int32_t shared;
  int32_t id;
  SQLHDBC handle;
  DRV_CONNECTION_T* server;       // a shared connection's server connection
  char* dbmsName;                 // a shared connection: the server connection's
  int16_t odbcVersion;
  DRV_CURSOR_ATTRIBUTES_T* cursor;
  DRV_STATEMENT_POOL_T* pool;
  DRV_DEFAULTS_T settings;        // a shared connection: a plain copy (texts not owned)
};

// The driver-wide embedded-SQL state.
struct ESQL_STATE_T {
  ESQL_CONNECTION_T* connections;  // newest first
  int32_t currentConnection;
  int32_t currentStatement;
  int16_t currentNumber;
  int32_t lastId;
};
ESQL_STATE_T* esqlState();

// A new handle id (never 0).
int32_t esqlNewId();
// The open connection of a handle, or null (nothing posted).
ESQL_CONNECTION_T* esqlConnectionFind(int32_t handle);
// The statement of a connection handle and a statement handle: 12306 when
// the connection is unknown, 12305 when the statement is not one of its
// live statements; null then.
ESQL_STATEMENT_T* esqlStatementFind(int32_t connection, int32_t statement);
ESQL_STATEMENT_T* esqlCurrentStatement();

// The result description: bound columns; freed with its bindings.
void esqlResultDescribe(ESQL_STATEMENT_T* s);
void esqlResultFree(ESQL_STATEMENT_T* s);
void esqlProcParamsFree(ESQL_STATEMENT_T* s);
void esqlDiagnosticsRead(ESQL_STATEMENT_T* s);
void esqlDiagnosticsFree(ESQL_STATEMENT_T* s);
void esqlPrepare(ESQL_STATEMENT_T* s, const char* text);
// The statement's pooled handle back to the pool, then the record freed.
void esqlStatementClose(ESQL_STATEMENT_T* s);

// The function groups.
int32_t esqlConnectionFunction(int32_t function, int32_t file, char* text1, char* text2, int32_t number);
int32_t esqlResultFunction(int32_t function, int32_t file, char* text1, char* text2, int32_t number);
int32_t esqlProcedureFunction(int32_t function, char* text1, char* text2, int32_t number);
