// Birchgate, the SQL driver framework built for DB2: what the build does in
// place of single framework steps. Record numbering: a table numbered by
// the server's identity column, or by a counter row of the schema's
// dispenser table MXRECORDID that two triggers per table read and advance.
// Connection settings, the connect string and DB2's CREATE TABLE with its
// identity clause, computed upper-case companions and tablespaces. Every
// failure is posted; callers test ldrLastError() after each step.
#pragma once
#include <cstdint>
#include <string>

#include "drvddl.h"
#include "drvsql.h"

// Trigger-name suffixes: before insert, after insert, the old-style trigger.
extern const char DB2_BEFORE_SUFFIX[];   // "_BFRECNUM"
extern const char DB2_AFTER_SUFFIX[];    // "_AFRECNUM"
extern const char DB2_LEGACY_SUFFIX[];   // "_MXRECNUM"
extern const char DB2_DISPENSER[];       // "MXRECORDID"

// Slots of the connection's kept statements.
enum : int32_t { DB2_TRIGGER_QUERY = 0, DB2_IDENTITY_QUERY = 1 };

// ---- Login (db2login.cpp) -----------------------------------------------------------

// "DSN=" unless the server text holds it, the text, ";UID=" and ";PWD=" with
// non-empty values (braced when they hold ";", "{", "}" or outer blanks),
// then ";OPTIMIZEFORNROWS=1;PATCH2=15". Owned; null with 10 posted.
char* drvDb2ConnectStringBuild(const char* server, const char* user, const char* password);
// Duplicate-record state and identity support of a new connection.
void drvDb2LoginSettings(DRV_CONNECTION_T* c);
// State "40001": 4106 under USEMXLOCKERROR, else 12303.
int32_t drvDb2StateRule(const char* state, int32_t nativeError, int32_t number);
// The DBMS name is "AS" (compared in the runtime's collating sequence).
bool drvDb2IsAs(const DRV_CONNECTION_T* c);
// Major and minor version from the version text ("08.01.0000"); 0 unknown.
int32_t drvDb2Major(const DRV_CONNECTION_T* c);
int32_t drvDb2Minor(const DRV_CONNECTION_T* c);
// The version text says 7.2 or later.
bool drvDb2Version72(const DRV_CONNECTION_T* c);
// The dump's tablespace and identity-cache lines of a table.
void drvDb2DumpTable(std::string& out, const DRV_TABLE_T* t);

// ---- Record numbering (db2recnum.cpp) ---------------------------------------------------

// Appends the text between single quotes with each inner quote doubled.
bool drvDb2LiteralAppend(DRV_TEXT_T* out, const char* text);
// The first 16 characters of the table name and the suffix, cut to 18. Owned.
char* drvTriggerNameBuild(const char* tableName, const char* suffix);
int32_t drvTriggerExists(DRV_CONNECTION_T* c, DRV_TABLE_T* t, int32_t valid, const char* name);
void drvTriggerDrop(DRV_CONNECTION_T* c, const char* schema, const char* name);
void drvLegacyTriggerDrop(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
int32_t drvRecnumTriggersExist(DRV_CONNECTION_T* c, DRV_TABLE_T* t, int32_t valid);
void drvRecnumTriggersDrop(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
void drvRecnumTriggersCreate(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
int32_t drvDispenserTableExists(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
int32_t drvDispenserIndexExists(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
void drvDispenserTableCreate(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
void drvDispenserIndexCreate(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
int32_t drvDispenserRowGet(DRV_CONNECTION_T* c, DRV_TABLE_T* t, int32_t take);
void drvDispenserRowInsert(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
void drvDispenserRowDelete(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
int32_t drvIdentityColumnIs(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
// The record number of the newest row: into the buffer, or into the holder.
void drvDb2RecnumFetch(DRV_TABLE_T* t, char* buffer, int32_t size, SQLLEN* indicator);
// The open-time steps, the save's dispenser lock, the clean-ups.
void drvDb2OpenEnd(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
void drvDb2DispenserLock(DRV_TABLE_T* t, DRV_POOL_ENTRY_T** entry, SQLHSTMT* handle);
void drvDb2AfterDeleteAll(DRV_TABLE_T* t);
void drvDb2AfterTableDrop(DRV_TABLE_T* t);
int32_t drvDb2RestructureMethod(DRV_CONNECTION_T* c, const DRV_TABLE_T* d);
void drvDb2BeforeReplace(DRV_TABLE_T* open, DRV_TABLE_T* d);
void drvDb2AfterCopy(DRV_TABLE_T* d, void* callback);

// ---- Data definition (db2ddl.cpp) -----------------------------------------------------------

// Appends DB2's parenthesised column definitions of CREATE TABLE.
bool drvDb2ColumnsBuild(DRV_TABLE_T* d, DRV_TEXT_T* out, int32_t temporary);
// CREATE TABLE of the definition under the name (the tablespaces it writes
// are checked first: letters, digits, "_", "$", "#", "@", at most 128, else
// 4097).
void drvDb2TableCreate(DRV_TABLE_T* d, const char* name, int32_t temporary);
bool drvDb2CompanionsComputed(const DRV_CONNECTION_T* c);
int16_t drvDb2TextSqlType(const DRV_CONNECTION_T* c);
const char* drvDb2IndexCreateTail(const DRV_CONNECTION_T* c);
