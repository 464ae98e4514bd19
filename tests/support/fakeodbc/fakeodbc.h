// The scripted ODBC driver of the SQL tests: a driver library that the real
// driver manager loads (odbcinst.ini entry "VXFAKE") and that answers what
// the test scripts: SQLGetInfo values (DBMS name, cursor attributes, limits),
// the type table, refusals, rows by statement text and catalog rows, and the
// diagnostic of the next statement execution. It counts connects,
// disconnects, statement handles and prepares, and answers one
// browse-connect step. What the statements did is kept in memory for the
// test to read, like the last connect string; a child process reads its
// script from VXFAKE_SCRIPT and writes that log to VXFAKE_LOG.
//
// A test reaches the script through the same library instance the driver
// manager loaded: fakeodbcControl() loads it by name from the library path.
#pragma once
#include <cstdint>

struct FAKEODBC_CONTROL_T {
  void (*reset)();
  void (*setInfoText)(int32_t info, const char* text);
  void (*setInfoNumber)(int32_t info, uint32_t value, int32_t width);  // width 2 or 4
  void (*removeInfo)(int32_t info);                                    // answered with an error
  // The next SQLExecDirect, SQLPrepare or SQLExecute answers rc with this record.
  void (*queueDiag)(int32_t rc, const char* state, int32_t native, const char* message);
  // "connect", "isolation", "autocommit", "disconnect", "typeinfo" or
  // "stmtattr" (SQLSetStmtAttr) fails with the record; "text:PREFIX" makes
  // every statement whose text begins with PREFIX fail when prepared or run;
  // "value:TEXT" every execution with a parameter TEXT (end blanks ignored).
  void (*refuse)(const char* what, const char* state, const char* message);
  void (*setStatementLimit)(int32_t live);  // 0: no limit
  void (*clearTypes)();
  void (*addType)(const char* name, int32_t sqlType, int32_t size, const char* params,
                  int32_t isUnsigned, int32_t autoUnique);
  // "connect", "disconnect", "stmtAlloc", "stmtFree", "stmtLive", "isolation".
  int32_t (*count)(const char* counter);
  const char* (*lastConnect)();
  // The connect strings of the connections disconnected, oldest first, each
  // followed by "|".
  const char* (*disconnects)();
  // Every prepared SELECT answers these rows when executed: rows separated
  // by "\n", values by "|".
  void (*setRows)(const char* rows);
  // What the statements did, one line each: "prepare <text>", "execute",
  // "fetch <orientation>", "setpos <operation>,<lock>"; "setpos" can be
  // refused like the others. A driver's own connection option (1200 and
  // up) adds "connattr <attribute> <value> before|after" (the connect).
  const char* (*log)();
  // A row of SQLProcedureColumns (every procedure has the same rows).
  void (*addProcedureColumn)(const char* name, int32_t kind, int32_t sqlType, int32_t size, int32_t digits);
  // The text of the last SQLPrepare (counted as "prepare").
  const char* (*lastPrepare)();
  // A statement (prepared or run directly) whose text begins with the
  // prefix answers these rows, whatever its verb; the longest prefix wins
  // over setRows, and "" answers no rows. The log then also has "direct
  // <text>" for SQLExecDirect and, at each execution, "param <n> <SQL type>
  // <size> <value>" for every bound parameter.
  void (*setPatternRows)(const char* prefix, const char* rows);
  // The rows of a catalog function: "tables", "columns", "statistics",
  // "primarykeys" or "foreignkeys"; a call naming a table answers the rows
  // whose third value is that name (ignoring case).
  void (*setCatalogRows)(const char* function, const char* rows);
  // Once a statement beginning with `trigger` has run, statements beginning
  // with `prefix` answer these rows (a server whose state the first changed).
  void (*setPatternRowsAfter)(const char* trigger, const char* prefix, const char* rows);
  // On: the driver takes SQL Server's bulk-copy switch (1219) and the bulk
  // copy through connection attributes 1500-1506 as FreeTDS's odbcss.h
  // passes them, logging "bcp init <table>|<error file>|<direction>",
  // "bcp bind <column> <type> <prefix> <length> <terminator length>",
  // "bcp row <values separated by |>" (each read up to its terminator),
  // "bcp batch <n>" and "bcp done <n>". A row with a refused "value:"
  // fails to send and is not counted. Off (the default): 1219 reads back 0.
  void (*setBulkCopy)(int32_t on);
};

// The control of the loaded fake driver (kept loaded for the process), or
// null when the library is not on the library path.
const FAKEODBC_CONTROL_T* fakeodbcControl();
