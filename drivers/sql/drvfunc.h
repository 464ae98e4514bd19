// The driver functions of the SQL drivers: the Driver operation, through
// which a program reaches what the record operations do not cover (the
// data-source, table and column lists, the driver configuration values, the
// connection and type queries, the temporary removal and re-creation of a
// table's indexes, the move of open tables to a new connection) and the
// program's own SQL (embedded SQL: connections, statements, results,
// stored procedures). Results written into text 1 and text 2 never exceed
// the runtime's Call_Driver buffers (API_DRIVER_TEXT_SIZE bytes with the NUL).
#pragma once
#include <cstdint>

#include "drvddl.h"
#include "drvfind.h"
#include "drvsql.h"

enum DRIVER_FUNCTION : int32_t {
  DRVFN_MANAGE_DATA_SOURCES = 0,
  DRVFN_DATA_SOURCES_LIST = 1,
  DRVFN_DATA_SOURCE_BUFFER = 2,
  DRVFN_DATA_SOURCE_GET = 3,
  DRVFN_TABLES_LIST_OLD = 4,
  DRVFN_TABLE_BUFFER = 5,
  DRVFN_TABLE_NAME_GET = 6,
  DRVFN_TABLE_SCHEMA_GET = 7,
  DRVFN_COLUMNS_LIST_OLD = 8,
  DRVFN_COLUMN_BUFFER = 9,
  DRVFN_COLUMN_GET = 10,
  DRVFN_TABLE_TYPE_GET = 11,
  DRVFN_TABLE_REMARKS_GET = 12,
  DRVFN_FIND_CONDITION = 10000,
  DRVFN_CONFIG_SET = 10001,
  DRVFN_CONFIG_GET = 10002,
  DRVFN_BROWSE_CONNECT = 10003,
  DRVFN_DATA_SOURCE_NEXT = 10004,
  DRVFN_VERSION = 10005,
  DRVFN_DATA_SOURCE_DIRECTION = 10006,
  DRVFN_TABLES_LIST = 10007,
  DRVFN_TABLE_NAME_TEXT = 10008,
  DRVFN_TABLE_SCHEMA_TEXT = 10009,
  DRVFN_TABLE_TYPE_TEXT = 10010,
  DRVFN_TABLE_REMARKS_TEXT = 10011,
  DRVFN_COLUMNS_LIST = 10012,
  DRVFN_COLUMN_TEXT = 10013,
  DRVFN_DIAGNOSTIC_DUMP = 10014,
  DRVFN_CONFIG_RELOAD = 10015,
  DRVFN_TYPE_INDEX = 10016,
  DRVFN_CONNECTION_INFO = 10017,
  DRVFN_BULK_COPY = 10021,
  DRVFN_INDEXES_DROP = 10022,
  DRVFN_INDEXES_RECREATE = 10023,
  DRVFN_CONNECTION_SWITCH = 10024,
  DRVFN_ESQL_CONNECT = 1000000,
  DRVFN_ESQL_CONNECT_TABLE = 1000001,
  DRVFN_ESQL_DISCONNECT = 1000002,
  DRVFN_ESQL_STATEMENT_NEW = 1000003,
  DRVFN_ESQL_STATEMENT_CLOSE = 1000004,
  DRVFN_ESQL_PREPARE = 1000005,
  DRVFN_ESQL_EXECUTE = 1000006,
  DRVFN_ESQL_PREPARE_EXECUTE = 1000007,
  DRVFN_ESQL_FETCH = 1000008,
  DRVFN_ESQL_SELECT = 1000009,
  DRVFN_ESQL_COLUMN_VALUE = 1000010,
  DRVFN_ESQL_ROW_TO_FILE = 1000011,
  DRVFN_ESQL_COLUMN_DATA = 1000012,
  DRVFN_ESQL_COLUMN_NAME_LENGTH = 1000013,
  DRVFN_ESQL_COLUMN_NAME = 1000014,
  DRVFN_ESQL_COLUMN_ATTRIBUTE = 1000015,
  DRVFN_ESQL_STATEMENT_INFO = 1000016,
  DRVFN_ESQL_PROCEDURE = 1000017,
  DRVFN_ESQL_PARAM_SET = 1000018,
  DRVFN_ESQL_PROCEDURE_EXECUTE = 1000019,
  DRVFN_ESQL_PARAM_SIZE = 1000020,
  DRVFN_ESQL_PARAM_GET = 1000021,
  DRVFN_ESQL_RETURN_SIZE = 1000022,
  DRVFN_ESQL_RETURN_GET = 1000023,
  DRVFN_ESQL_MORE_RESULTS = 1000024,
  DRVFN_ESQL_LINK_FILE = 1000025,
  DRVFN_ESQL_PROCEDURE_OWNER = 1000026,
  DRVFN_ESQL_MESSAGE = 1000027,
};

// Sub-ids of DRVFN_CONNECTION_INFO.
enum DRV_CONNECTION_INFO : int32_t {
  DRVINFO_CONNECTION_HANDLE = 1002,
  DRVINFO_TYPE_COUNT = 1004,
  DRVINFO_TYPE_NAME = 1005,
  DRVINFO_TYPE_SQL_TYPE = 1006,
  DRVINFO_TYPE_AUTO_UNIQUE = 1008,
};

// Errors of the driver functions.
enum : uint16_t {
  DRVE_CALLBACK_STOP = 4121,
  DRVE_ESQL_STATEMENT = 12305,
  DRVE_ESQL_CONNECTION = 12306,
};

// The four numbers of the version the driver reports (function 10005).
extern const uint16_t DRV_FILE_VERSION[4];

extern "C" {
int32_t DRV_OP(Driver)(int32_t file, const char* driverName, char* text1, char* text2, int32_t number,
                       void* callback, int32_t function);
}

// ---- Helpers of the functions --------------------------------------------------------

// A number carried in a text: blanks skipped, an optional sign, digits up to
// the first non-digit; 0 without digits.
int32_t drvTextNumber(const char* text);
// Copies a result text into a Call_Driver buffer, cut to fit it.
void drvResultText(char* out, const char* text);
// The program's callback (text, kind); an answer of 1 posts 4121.
void drvCallbackNotify(void* callback, const char* text, int32_t kind);
// The open table of a file number, or null.
DRV_TABLE_T* drvOpenTable(int32_t file);
// The table's find and row-key statements go back to the pool.
void drvFindStatementsRelease(DRV_TABLE_T* t);

// ---- Statement freeing (transactions, logout, connection switch) ------------------------

// Frees every pooled statement of the server connection and every
// embedded-SQL statement of the driver (their connections stay).
void drvStatementPoolFreeAll(DRV_CONNECTION_T* c);
void drvEsqlStatementsFreeAll();
// Closes the embedded-SQL connections that ride on the server connection,
// before it goes (their handles are then unknown: 12306).
void drvEsqlSharedConnectionsDrop(DRV_CONNECTION_T* c);
// The unload: every embedded-SQL connection closed, the browse lists freed.
void drvFunctionsDeinitialize();
void drvBrowseListsFree();

// ---- The function groups (each answers the function's result) -------------------------

int32_t drvListFunction(int32_t function, char* text1, char* text2, int32_t number);
int32_t drvFindConditionSet(int32_t file, const char* text);
void drvConfigValueSet(int32_t id, const char* text);
void drvConfigValueGet(int32_t id, char* text);
void drvBrowseConnect(const char* request, char* out);
void drvConnectionInfoGet(int32_t sub, char* text1, const char* text2);
int32_t drvIndexesDrop(int32_t file, void* callback);
int32_t drvIndexesRecreate(int32_t file, void* callback);
int32_t drvConnectionSwitch(const char* oldServer, const char* newServer);
int32_t drvEsqlFunction(int32_t function, int32_t file, char* text1, char* text2, int32_t number);
