// The build descriptor of the SQL driver framework. One source is built as
// each SQL driver library; what differs between the builds is fixed here at
// compile time: the export prefix (DRV_BUILD_PREFIX, a token given by the
// build), the driver name and suffix of the operation table, the texts the
// driver shows, and the hooks through which a build changes single steps.
// Every field left zero or null keeps the framework's own behaviour.
#pragma once
#include <sql.h>

#include <cstdint>
#include <string>

#ifndef DRV_BUILD_PREFIX
#define DRV_BUILD_PREFIX ODBC
#endif
#define DRV_PASTE_(a, b) a##b
#define DRV_PASTE(a, b) DRV_PASTE_(a, b)
#define DRV_STRING_(a) #a
#define DRV_STRING(a) DRV_STRING_(a)
// The export name of an operation: the prefix followed by the operation.
#define DRV_OP(name) DRV_PASTE(DRV_BUILD_PREFIX, name)
#define DRV_PREFIX_TEXT DRV_STRING(DRV_BUILD_PREFIX)
// An operation export of the library.
#define DRV_EXPORT extern "C" __attribute__((visibility("default")))

struct DRV_CONNECTION_T;
struct DRV_TABLE_T;
struct DRV_GLOBALS_T;
struct DRV_POOL_ENTRY_T;
struct DRV_TEXT_T;

struct DRV_BUILD_T {
  const char* driverName{};     // operation-table name, box caption, config file stem
  const char* suffix{};         // data-file suffix of the operation table
  const char* versionText{};    // shown by the diagnostic dump
  const char* platformText{};   // "running on ..." in the dump
  // Turns a statement diagnostic into a runtime error number of the build's
  // own (0 keeps the caller's number, -1 ignores the diagnostic); null: none.
  int32_t (*statementStateRule)(const char* state, int32_t nativeError, int32_t number){};
  // The statement that empties a table ("DELETE FROM" or "TRUNCATE TABLE")
  // on a data source of this DBMS name; null: the framework's choice.
  const char* (*deleteAllVerb)(const char* dbmsName){};

  // ---- Identity and texts ----------------------------------------------------
  // The cache header's signature field holds 26 characters: a longer
  // signature is cut to them (and still differs from the other builds').
  const char* cacheSignature{};         // null: the ODBC build's
  // Default-default literals by column class (ASCII, numeric, date, text,
  // binary) and the dummy zero date; null entries: the framework's.
  const char* defaultDefault[5]{};
  const char* dummyZeroDate{};
  const char* dateLowFill{};            // FieldFill of a DATE with its lowest value
  int32_t serverNameFormat{};           // character format of names on the server; 0 OEM, 1 ANSI

  // ---- Login -------------------------------------------------------------------
  // The connect string (owned, null with 10 posted); null: the framework's.
  char* (*connectStringBuild)(const char* server, const char* user, const char* password){};
  const char* ucaseFunction{};          // when UPPER is missing and UCASE exists; null "{fn UCASE"
  uint8_t oracleSwitchOnly{};           // no switches on Access, MySQL, PostgreSQL, OpenRDA
  // Login settings of the build, after the capabilities are read and before
  // the back-end configuration file (duplicate state, identity support).
  void (*loginSettings)(DRV_CONNECTION_T* c){};
  // The new connection handle before it connects (options of the driver).
  void (*beforeConnect)(SQLHDBC handle){};
  int32_t statementPoolLimit{};         // 0: from the data source; -1: no limit; else that limit
  int32_t diagMessageSize{};            // characters read from a diagnostic; 0: 511
  const char* ignoredStates{};          // "|STATE|..." warnings never posted besides the framework's
  uint8_t autocommitChecked{};          // a refused autocommit switch is posted (12289)
  uint8_t commitFlushesPool{};          // a commit releases every pooled statement

  // ---- Record identity -----------------------------------------------------------
  int32_t triggerMethod{};              // PRIMARY_INDEX_TRIGGER YES and attribute 604; 0: EXTERNAL
  int32_t identityChoiceMethod{};       // a column of the identity type; 0: EXTERNAL
  int32_t defaultIndexedMethod{};       // a record-number table with indexes and no method; 0: NONE
  // End of a table open (the table is registered; errors posted).
  void (*openEnd)(DRV_CONNECTION_T* c, DRV_TABLE_T* t){};
  // The record number of a row just inserted (buffer null: into the holder).
  void (*recnumFetch)(DRV_TABLE_T* t, char* buffer, int32_t size, SQLLEN* indicator){};
  // Before the INSERT of a save: a statement the save keeps until its end
  // (owner variables given); null: nothing.
  void (*insertPrepare)(DRV_TABLE_T* t, DRV_POOL_ENTRY_T** entry, SQLHSTMT* handle){};
  // A dispenser table's triggers number every inserted row, over a number
  // the INSERT wrote: it is read back after each INSERT.
  uint8_t dispenserNumbersByTrigger{};
  uint8_t noPositionedUpdate{};         // no "WHERE CURRENT OF" in saves
  uint8_t noPositionedDelete{};         // no "WHERE CURRENT OF" in deletes
  uint8_t noRowsetUpdate{};             // no SQLSetPos update in saves: searched only
  // The table's indexes from the catalog at open; null: the framework's reader.
  void (*indexesLoad)(DRV_CONNECTION_T* c, DRV_TABLE_T* t){};
  void (*afterDeleteAll)(DRV_TABLE_T* t){};   // after the table was emptied
  void (*afterTableDrop)(DRV_TABLE_T* t){};   // after DROP TABLE
  // Restructure end: the method of the new definition (null: the ODBC
  // build's EXTERNAL), the step before the old table is replaced and the
  // one after the rows were copied into the new table.
  int32_t (*restructureMethod)(DRV_CONNECTION_T* c, const DRV_TABLE_T* d){};
  void (*beforeReplace)(DRV_TABLE_T* open, DRV_TABLE_T* d){};
  void (*afterCopy)(DRV_TABLE_T* d, void* callback){};
  // A check of the new definition before a restructure changes anything
  // on the server (a failure posted stops it); null: none.
  void (*restructureCheck)(DRV_CONNECTION_T* c, DRV_TABLE_T* d){};
  // The restructure's row copy into an identity table whose record-number
  // column takes part runs between SET IDENTITY_INSERT ON and OFF.
  uint8_t identityInsertRoundCopy{};

  // ---- Data definition --------------------------------------------------------------
  // Whether the server computes the upper-case companions (then they are in
  // no written column list); null: never.
  bool (*companionsComputed)(const DRV_CONNECTION_T* c){};
  // The SQL type of a TEXT field without an explicit type; null: SQL_VARCHAR.
  int16_t (*textSqlType)(const DRV_CONNECTION_T* c){};
  // The parenthesised column definitions of CREATE TABLE; null: the framework's.
  bool (*columnsBuild)(DRV_TABLE_T* d, DRV_TEXT_T* out, int32_t temporary){};
  // CREATE TABLE of a definition; null: the framework's.
  void (*tableCreate)(DRV_TABLE_T* d, const char* name, int32_t temporary){};
  // Appended right after the segment list of CREATE INDEX; null: nothing.
  const char* (*indexCreateTail)(const DRV_CONNECTION_T* c){};
  uint8_t plainDropIndex{};             // no DBMS-specific DROP INDEX forms
  int32_t indexNameBase{};              // unnamed index: base cut to this; 0: from the maximum
  // CREATE INDEX writes no " ASC"/" DESC" and leaves out an index with a
  // descending segment; null: never.
  bool (*indexOrderUnsupported)(const DRV_CONNECTION_T* c){};

  // ---- Driver functions -----------------------------------------------------------------
  int32_t fixedListDirection{};         // 10006 always sets this; 0: the argument
  uint8_t noDataSourceList{};           // 10004 and 10006 not offered (answer 0)
  uint8_t noOdbcVersionLine{};          // the dump leaves out "ODBC Version"
  void (*dumpTable)(std::string& out, const DRV_TABLE_T* t){};  // extra dump lines per table
  uint8_t upperProcedureNames{};        // CALL names upper-cased
  // FileLock and FileUnlock of a file number; null: nothing.
  void (*fileLock)(int32_t file){};
  void (*fileUnlock)(int32_t file){};
  void (*lockFileClose)(){};          // at the driver's end
  // Function 10021, the bulk copy of a file into a table (destination, source
  // index as text, error file, source, progress); null: not offered (0).
  int32_t (*bulkCopy)(int32_t file, const char* indexText, const char* errorFile, int32_t source, void* callback){};
};

// The descriptor of this build (defined by the library, e.g. rillgate/).
extern const DRV_BUILD_T drvBuild;
