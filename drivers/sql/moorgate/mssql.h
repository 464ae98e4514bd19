// Moorgate, the SQL driver framework built for SQL Server: what the build
// does in place of single framework steps. Its connect string and login
// settings, the index reader that learns descending segments from
// sp_helpindex, record numbers of identity columns, column definitions with
// identity clauses and computed upper-case companions (which need the
// database option ARITHABORT), and file locks as byte locks of a shared
// lock file. Every failure is posted; callers test ldrLastError().
#pragma once
#include <cstdint>
#include <string>

#include "drvddl.h"
#include "drvsql.h"

// The SQL Server connection option that keeps cursors open over a commit.
enum : int32_t { SQL_COPT_SS_PRESERVE_CURSORS = 1204, SQL_PC_ON = 1 };
// Size of the name parameter of sp_helpindex.
enum : int32_t { MSSQL_HELPINDEX_NAME_SIZE = 776 };
// An ARITHABORT that stays off where upper-case segments need it.
enum : uint16_t { DRVE_ARITHABORT_OFF = 12316 };

// ---- Login (mssqllogin.cpp) -----------------------------------------------------------

// "DRIVER={SQL Server};", "SERVER=" unless the server text holds it, the
// text, ";UID=" and ";PWD=" with non-empty values (braced when they hold
// ";", "{", "}" or outer blanks), ";APP=Morvex;" unless the text holds
// "APP=". Owned; null with 10 posted.
char* drvMssqlConnectStringBuild(const char* server, const char* user, const char* password);
// SQL_COPT_SS_PRESERVE_CURSORS on before connecting; the answer is not examined.
void drvMssqlBeforeConnect(SQLHDBC handle);
// Duplicate-record state "23000"/2601 and identity support of a new connection.
void drvMssqlLoginSettings(DRV_CONNECTION_T* c);
// Native errors 1205, 1211, 1222: 4106 under USEMXLOCKERROR, else 12303.
int32_t drvMssqlStateRule(const char* state, int32_t nativeError, int32_t number);
// The major version: the number the version text begins with in its first
// two characters ("08.00.2039", "9.00.1399"); 0 unknown.
int32_t drvMssqlMajor(const DRV_CONNECTION_T* c);
// The framework's configuration defaults with this build's default texts.
void drvMssqlConfigDefaultsSet(DRV_GLOBALS_T* g);
// "TRUNCATE TABLE" whatever the DBMS name.
const char* drvMssqlDeleteAllVerb(const char* dbmsName);

// ---- ARITHABORT (mssqllogin.cpp) -------------------------------------------------------

// The database's IsArithmeticAbortEnabled property (0 when it cannot be read).
int32_t drvArithAbortGet(DRV_CONNECTION_T* c);
// ALTER DATABASE "db" SET ARITHABORT ON; the answer is not examined.
void drvArithAbortSet(DRV_CONNECTION_T* c);
// 1 when ARITHABORT is on or not needed (before version 8); otherwise asks
// the user whether to set it, tries, and answers the value read last.
int32_t drvArithAbortEnsure(DRV_CONNECTION_T* c);
// 1 when an index not dropped has a case-ignored segment.
int32_t drvUppercaseSegmentExists(const DRV_TABLE_T* t);
// The question of the first box, and the statement the boxes ask for.
std::string drvArithAbortQuestion(const char* database);
std::string drvArithAbortStatement(const char* database);

// ---- Catalog and numbering (mssqlindex.cpp) ---------------------------------------------

// All indexes from SQLStatistics, descending segments from sp_helpindex.
void drvMssqlIndexesLoad(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
// The record number of the newest row: into the buffer, or into the holder.
void drvMssqlRecnumFetch(DRV_TABLE_T* t, char* buffer, int32_t size, SQLLEN* indicator);
// End of an open: the ARITHABORT check (12316 "Database=%s").
void drvMssqlOpenEnd(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
// Restructure end: a dispenser table becomes an identity table.
int32_t drvMssqlRestructureMethod(DRV_CONNECTION_T* c, const DRV_TABLE_T* d);
// Restructure: the ARITHABORT check of the new definition.
void drvMssqlRestructureCheck(DRV_CONNECTION_T* c, DRV_TABLE_T* d);

// ---- Data definition (mssqlddl.cpp) ----------------------------------------------------------

// Appends SQL Server's parenthesised column definitions of CREATE TABLE.
bool drvMssqlColumnsBuild(DRV_TABLE_T* d, DRV_TEXT_T* out, int32_t temporary);
bool drvMssqlCompanionsComputed(const DRV_CONNECTION_T* c);
int16_t drvMssqlTextSqlType(const DRV_CONNECTION_T* c);
bool drvMssqlIndexOrderUnsupported(const DRV_CONNECTION_T* c);

// ---- Lock file (mssqllock.cpp) ----------------------------------------------------------------

// Byte N of the LOCKFILE for file number N, tried every MX_LOCK_DELAY ms
// (0 counts as 1) until MX_LOCK_TIMEOUT ms were slept, then 4106. Without a
// lock file, or one this program cannot open for writing, nothing happens.
void drvMssqlFileLock(int32_t file);
void drvMssqlFileUnlock(int32_t file);
// Closes the lock file (the driver's end).
void drvMssqlLockFileClose();

// ---- Bulk copy (mssqlbcp.cpp) -------------------------------------------------------------------

// Driver function 10021: every record of open file `source` in the order of
// index `indexText` into open table `file`, in batches of 1000, refused rows
// listed in `errorFile` (empty: none). Answers the rows sent and not
// committed; -1 (72 or 12293 posted) when the table is not open or the copy
// connection cannot be made. The runtime's formats are as before on return.
int32_t drvMssqlBulkCopy(int32_t file, const char* indexText, const char* errorFile, int32_t source, void* callback);
