// SQL driver framework: the driver's global block with its configuration,
// the server connections with what each data source reported at login, the
// per-connection statement pool, the memory helpers and the reporting of
// ODBC diagnostics as runtime errors. Every failure is posted through the
// runtime's error callback (ldrPostError); callers test ldrLastError() after
// each step and skip the rest while an error is pending.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

#include "drvbuild.h"
#include "drvtable.h"
#include "ldrapi.h"

// Runtime error numbers posted by the framework.
enum DRVSQL_ERROR : uint16_t {
  DRVE_OUT_OF_MEMORY = 10,
  DRVE_NUMBER_TOO_BIG = 11,
  DRVE_NOT_FOUND = 25,
  DRVE_DUPLICATE_RECORD = 28,
  DRVE_NO_PRIOR = 41,
  DRVE_NO_NEXT = 42,
  DRVE_NOT_INDEXED = 79,
  DRVE_INDEX_MISSING = 4262,
  DRVE_ROWID_SIZE = 4503,
  DRVE_NOTHING_DELETED = 4185,
  DRVE_NO_RECORD_NUMBER = 12330,
  DRVE_ROW_LOCK = 12303,
  DRVE_LOCK_CONFLICT = 4106,     // a lock conflict under USEMXLOCKERROR
  DRVE_CANT_OPEN_FILE = 32,
  DRVE_BAD_ARGUMENT = 4099,
  DRVE_TEXT_TOO_LONG = 4101,
  DRVE_TABLE_UNREGISTERED = 4282,
  DRVE_ODBC = 12289,
  DRVE_ENVIRONMENT = 12290,
  DRVE_ENVIRONMENT_FREE = 12291,
  DRVE_CONNECT = 12293,
  DRVE_DISCONNECT = 12294,
  DRVE_CONFIG_KEYWORD = 12312,
  DRVE_FILE_NOT_OPEN = 72,
  DRVE_BAD_FIELD = 77,
  DRVE_BAD_VALUE = 4097,
  DRVE_DRIVER_NAME = 4103,
  DRVE_FIELD_NOT_FOUND = 4100,
  DRVE_NO_RESTRUCTURE = 4110,
  DRVE_RESTRUCTURE_RUNNING = 4104,
  DRVE_NAME_WHILE_OPEN = 4120,
  DRVE_INT_KEYWORD = 4277,
  DRVE_INT_VALUE = 4278,
  DRVE_INDEX_INCOMPLETE = 4281,
  DRVE_UNSUPPORTED = 4285,
  DRVE_RECNUM_INDEX = 12292,
  DRVE_TABLE_NOT_FOUND = 12295,
  DRVE_SEGMENT_RANGE = 12297,
  DRVE_INDEX_NOT_FOUND = 12298,
  DRVE_NO_UPPER_FUNCTION = 12314,
  DRVE_READ_ONLY_FIELD = 12315,
  DRVE_NOT_SELECTED_PUT = 12318,
  DRVE_NOT_SELECTED_GET = 12319,
  DRVE_FIELD0_INACTIVE = 12317,
  DRVE_NO_COLUMNS = 12331,
  DRVE_CACHE_CREATE = 13001,
  DRVE_CACHE_WRITE = 13002,
  DRVE_CACHE_SHORT = 13003,
  DRVE_CACHE_SIGNATURE = 13004,
  DRVE_CACHE_OPEN = 13005,
  DRVE_CACHE_CLOSE = 13006,
  DRVE_CACHE_STALE = 13007,
  DRVE_CACHE_LEVEL = 13008,
  DRVE_CACHE_MISSING = 13009,
};

enum : int32_t {
  DRV_STRING_LIMIT = 16384,      // largest column buffer
  DRV_OPEN_PATH_SIZE = 2048,     // MX_OPEN_PATH buffer
  DRV_FOUND_PATH_SIZE = 256,     // a configuration file found along the path
  DRV_KEYWORD_MAX = 259,
  DRV_VALUE_MAX = 255,
  DRV_DIAG_MESSAGE_SIZE = 512,   // message of a diagnostic record, with its NUL
  DRV_DIAG_MESSAGE_MAX = 1024,   // the longest a build reads
  DRV_CONNECT_OUT_SIZE = 256,    // completed connect string
  DRV_POOL_PROBE_MAX = 250,
  DRV_DUPREC_STATE_MAX = 5,
  DRV_KEYWORD_COUNT = 78,
};

// Keywords of the configuration files and of the table intermediate files'
// driver section: 1000 + position in the keyword table.
enum DRIVER_INT_KEYWORD : int32_t {
  FIELD_OVERLAP_START = 1000, FIELD_OVERLAP_END, PRIMARY_INDEX, PRIMARY_INDEX_TRIGGER,
  AUTO_SYSTEM_FILE, AUTO_SYSTEM_FIELD, SYSTEM_FILE, FIELD_STORE_TIME, MAX_ROWS_FETCHED,
  SCHEMA_NAME, INDEX_NAME, FIELD_OVERLAP_OFFSET_START, FIELD_OVERLAP_OFFSET_END,
  TRANSLATE_OEM_TO_ANSI, TABLE_CHARACTER_FORMAT, REFIND_AFTER_SAVE, GET_RID_AFTER_CREATE,
  DUMMY_UPDATE_COLUMN, USE_DUMMY_ZERO_DATE,
  DEFAULT_NULLABLE_ASCII, DEFAULT_NULLABLE_NUMERIC, DEFAULT_NULLABLE_DATE, DEFAULT_NULLABLE_TEXT,
  DEFAULT_NULLABLE_BINARY,
  DEFAULT_DEFAULT_ASCII, DEFAULT_DEFAULT_NUMERIC, DEFAULT_DEFAULT_DATE, DEFAULT_DEFAULT_TEXT,
  DEFAULT_DEFAULT_BINARY,
  MAX_ACTIVE_STATEMENTS, ERROR_DEBUG_MODE, DRIVER_DECIMAL_SEPARATOR, DRIVER_THOUSANDS_SEPARATOR,
  DRIVER_DATE_FORMAT, DRIVER_DATE_SEPARATOR, USE_CACHE, REPORT_CACHE_ERRORS, CACHE_PATH,
  USE_CACHE_EXPIRATION, DEFAULT_TABLE_CHARACTER_FORMAT, APPLICATION_CHARACTER_FORMAT,
  DUMMY_ZERO_DATE_VALUE, DEFAULT_USE_DUMMY_ZERO_DATE, IGNORE_UCASE_SUPPORT, LASTERRORTEXTLENGTH,
  LASTERRORTEXT, INDEX_CREATE, INDEX_DROP, INDEX_ASC, INDEX_DESC, TYPE_CREATEPARAMS_LP,
  TYPE_CREATEPARAMS_L, TYPE_CREATEPARAMS_NONE, COLUMN_CREATE_DEFAULTCLAUSE,
  DEFAULT_RECORD_IDENTITY_HIDING, REPORT_ACTIVE_COLUMN_ERRORS, DUPREC_STATE, DUPREC_ERRORNUMBER,
  USE_IDENTITY_TYPE, MYSQLTABLETYPE, DEFAULT_MAX_ROWS, IGNORE_WARNINGS, SILENT_LOGIN,
  USEMXLOCKERROR, TABLE_TABLESPACE, INDEX_TABLESPACE, LONG_TABLESPACE, GENERATE_RECORD_ID_METHOD,
  NEXT_COLUMN_HIDDEN, FIELD_READ_ONLY, IDENTITY_CACHE_SIZE, INDEX_UNIQUE, RECORD_IDENTITY,
  USE_TABLELOCKING, LOCKFILE, RECNUM_TABLE, DEFAULT_MAP_TO_RECNUM, FIELD_NULLABLE,
};
static_assert(FIELD_NULLABLE == 1000 + DRV_KEYWORD_COUNT - 1, "78 keywords");

// Column classes of the defaults (ASCII, numeric, date, text, binary).
enum : int32_t { DRV_CLASSES = 5 };
enum DRV_DATE_FORMAT : int32_t { DRV_DATE_USA = 0, DRV_DATE_EUROPEAN = 1, DRV_DATE_MILITARY = 2 };
enum DRV_CHAR_FORMAT : int32_t { DRV_CHARS_OEM = 0, DRV_CHARS_ANSI = 1 };
// Cursor kinds used for finds (the values of SQL_ATTR_CURSOR_TYPE).
enum DRV_CURSOR_KIND : int32_t { DRV_CURSOR_FORWARD = 0, DRV_CURSOR_KEYSET = 1, DRV_CURSOR_DYNAMIC = 2 };

// Column defaults and formats: one copy in the global block, one per connection.
struct DRV_DEFAULTS_T {
  int32_t nullable[DRV_CLASSES];
  char* defaultValue[DRV_CLASSES];  // column-definition literals
  int32_t maxActiveStatements;      // -1: the data source decides
  int32_t decimalSeparator;
  int32_t thousandsSeparator;
  int32_t dateFormat;               // DRV_DATE_FORMAT
  int32_t dateSeparator;
  char* dummyZeroDate;
  uint8_t ignoreUcaseSupport;
};

struct DRV_CONNECTION_T;

struct DRV_GLOBALS_T {
  DRV_CONNECTION_T* connections;    // newest first
  int32_t functionState0;           // words of the driver functions
  SQLHENV environment;
  int32_t maxColumnBuffer;
  uint8_t highChar;                 // sorts highest in the runtime's collating sequence
  int32_t defaultIdentityMethod;
  int32_t functionState[3];
  DRV_DEFAULTS_T defaults;
  int32_t errorDebugMode;
  int32_t defaultRecordIdentityHiding;
  int32_t reportActiveColumnErrors;
  int32_t useMxLockError;
  int32_t nameFormat;               // always OEM
  int32_t defaultTableCharFormat;
  int32_t applicationCharFormat;
  int32_t defaultUseDummyZeroDate;
  int64_t configTime;               // Windows file time of the configuration file, 0 none
  uint8_t useCache;
  uint8_t useCacheExpiration;
  uint8_t reportCacheErrors;
  char* cachePath;                  // ends in "\"
  char* cacheBuffer;
  char* cachePosition;
  char* cacheEnd;
  char* lastError;
  int32_t ignoreWarnings;
  char* ignoredStates;              // "|STATE|STATE|", null normally
  int32_t useTableLocking;
  char* lockFile;
  int32_t defaultMapToRecnum;
  int32_t silentLogin;
};

// One row of SQLGetTypeInfo(SQL_ALL_TYPES).
struct DRV_TYPE_ENTRY_T {
  char* typeName;
  int16_t sqlType;
  int16_t autoUnique;
  int16_t isUnsigned;
  int32_t columnSize;
  char* createParams;
};

struct DRV_CURSOR_ATTRIBUTES_T {
  uint32_t forward1, forward2, dynamic1, dynamic2, keyset1, keyset2, static1, static2;
  int32_t kind;                     // DRV_CURSOR_KIND
};

// A pool entry belongs to an owner that keeps two variables: the entry and
// the statement handle. The pool may take the statement away, setting both
// to null, so an owner checks its handle before reusing the statement.
struct DRV_POOL_ENTRY_T {
  DRV_POOL_ENTRY_T* older;
  DRV_POOL_ENTRY_T* newer;
  DRV_POOL_ENTRY_T** ownerEntry;
  SQLHSTMT* ownerHandle;
};

struct DRV_STATEMENT_POOL_T {
  int32_t count;
  uint16_t limit;                   // 0: no limit
  DRV_POOL_ENTRY_T* newest;
  DRV_POOL_ENTRY_T* oldest;
};

struct DRV_CONNECTION_T {
  char* serverName;
  DRV_CONNECTION_T* newer;
  DRV_CONNECTION_T* older;
  DRV_TABLE_T* tables;              // newest open table
  SQLHDBC handle;
  char* connectString;              // completed by the driver manager
  char* dbmsVersion;
  char* userName;
  char* dbmsName;
  char* databaseName;
  int16_t nonNullable;
  uint32_t createTable;
  int16_t nullCollation;
  const char* currentDate;          // expression for the server's timestamp, or null
  const char* upperFunction;        // "UPPER", "{fn UCASE" or null
  int32_t typeCount;
  DRV_TYPE_ENTRY_T* types;
  int16_t maxTableName, maxSchemaName, maxColumnName, maxCursorName;
  int16_t maxIndexName;             // longest identifier (the table-name maximum without one)
  int16_t odbcVersion;              // 2, 3, or 0 when unknown
  uint32_t interfaceConformance;
  int32_t inTransaction;
  int16_t commitBehavior, rollbackBehavior;
  uint32_t indexDdl;                // bit 1 create, bit 2 drop
  uint32_t indexKeywords;           // bit 1 ASC, bit 2 DESC
  int32_t isOracle;
  uint32_t schemaUsage;
  uint32_t insertStatement;
  int16_t identifierCase, quotedIdentifierCase;
  char* identifierQuote;
  int32_t findState0;
  int32_t identityColumn;
  int32_t recordState[2];
  char* insertText;
  SQLHSTMT insertStatementHandle;
  DRV_POOL_ENTRY_T* insertEntry;
  uint32_t isolationOptions;
  DRV_CURSOR_ATTRIBUTES_T* cursor;
  int32_t lockState;                // nonzero while a lock or transaction is held
  int32_t lockSpare;
  DRV_STATEMENT_POOL_T* pool;
  int32_t allTransactions;
  char duprecState[DRV_DUPREC_STATE_MAX + 1];
  int32_t duprecErrorNumber;
  int32_t useIdentityType;
  DRV_DEFAULTS_T defaults;
  const char* mysqlTableType;
  int32_t defaultMaxRows;
  int32_t mapToRecnum;
  char highChar[2];
  // Statements a build keeps prepared for the connection's life (pool
  // owners: the pool may take them, then they are prepared again).
  SQLHSTMT buildStatement[2];
  DRV_POOL_ENTRY_T* buildEntry[2];
};

// ---- Memory ----------------------------------------------------------------

// A new block (contents undefined) into *pointer; on failure *pointer is
// null and error 10 is posted. Nonzero on success.
void* drvMemAlloc(void* pointer, uint32_t size);
void* drvMemAllocZero(void* pointer, uint32_t size);
// Frees the block, if any, and sets the variable to null.
// A connect string or server name with the values of PWD= and PASSWORD=
// replaced by `replacement`, or those attributes left out when it is null
// (what is written into files never holds a password).
std::string drvConnectTextWithoutSecrets(const char* text, const char* replacement);
void drvMemFree(void* pointer);
// A new copy of text into *out (null text: null); false with error 10.
bool drvTextCopy(char** out, const char* text);

// ---- Runtime attributes of a conversion ----------------------------------------

// Sets global runtime attribute `id` to `value` for the life of the record
// and puts the old value back at its end (untouched when they are equal).
struct DRV_ATTRIBUTE_SWAP_T {
  int32_t id, saved;
  bool swapped;
  DRV_ATTRIBUTE_SWAP_T(int32_t attribute, int32_t value)
      : id(attribute), saved(ldrGetAttribute(0, 0, 0, attribute)), swapped(saved != value) {
    if (swapped) ldrSetAttribute(0, 0, 0, id, value);
  }
  ~DRV_ATTRIBUTE_SWAP_T() {
    if (swapped) ldrSetAttribute(0, 0, 0, id, saved);
  }
  DRV_ATTRIBUTE_SWAP_T(const DRV_ATTRIBUTE_SWAP_T&) = delete;
  DRV_ATTRIBUTE_SWAP_T& operator=(const DRV_ATTRIBUTE_SWAP_T&) = delete;
};

// The runtime's date format and separator set to the connection's defaults
// for the life of the record.
struct DRV_CONNECTION_DATES_T {
  DRV_ATTRIBUTE_SWAP_T format, separator;
  explicit DRV_CONNECTION_DATES_T(const DRV_DEFAULTS_T& d)
      : format(MX_DATE_FORMAT, d.dateFormat), separator(MX_DATE_SEPARATOR, d.dateSeparator) {}
};

// ---- Global block and configuration ----------------------------------------

DRV_GLOBALS_T* drvGlobals();        // null while not initialised
bool drvIsInitialized();
// Creates the block on first use: ODBC 3 environment, defaults, the driver
// configuration file. 0, or -1 with the error posted and no block left.
int16_t drvInitialize();
// Resets the defaults and the cache texts of the block.
void drvConfigDefaultsSet(DRV_GLOBALS_T* g);
// Reads the driver configuration file ("<driver>.INT" along the open path).
int16_t drvConfigRead(DRV_GLOBALS_T* g);
// Reads "<DBMS name>.INT" into the connection and its defaults copy.
int16_t drvBackendConfigRead(DRV_CONNECTION_T* c, const char* dbmsName, DRV_DEFAULTS_T* d);
// Applies one of the defaults keywords: 1 when taken, else 0 and no change.
int32_t drvDefaultsKeywordSet(DRV_DEFAULTS_T* d, int32_t id, const char* value);
// The column-definition literal of a DEFAULT_DEFAULT_ value (owned), or null.
char* drvDefaultValueParse(const char* value);
// Keyword id of an upper-cased keyword, 0 when unknown; the name of an id.
int32_t drvKeywordId(const char* keyword);
const char* drvKeywordName(int32_t id);
// Copies a defaults block with its texts / frees its texts.
bool drvDefaultsCopy(DRV_DEFAULTS_T* to, const DRV_DEFAULTS_T* from);
void drvDefaultsFree(DRV_DEFAULTS_T* d);

// ---- Connections -------------------------------------------------------------

// Connect string: the server text unchanged when it holds "DSN=" or
// "DRIVER=", else "DSN=" in front; then ";UID=" and ";PWD=" with non-empty
// values, braced when they hold ";", "{", "}" or outer blanks. Owned, or
// null when memory runs out.
char* drvConnectStringBuild(const char* server, const char* user, const char* password);
// ";KEY=" (as given) and the value, braced with "}" doubled when it holds
// ";", "{", "}" or outer blanks.
std::string drvConnectAttribute(const char* key, const char* value);
DRV_CONNECTION_T* drvConnectionFind(const char* serverName);
int32_t drvNameEqual(const char* a, const char* b);  // 0 when equal ignoring case
int32_t drvTableRegistered(DRV_TABLE_T* table);
// Logs one connection out: closes its tables, frees its statements,
// disconnects, frees the record.
void drvConnectionClose(DRV_CONNECTION_T* c);
// Frees the record of a connection that is unlinked already (texts, types,
// defaults, cursor attributes, pool); not the handle.
void drvConnectionFree(DRV_CONNECTION_T* c);
// Takes the connection off the driver's list.
void drvConnectionUnlink(DRV_CONNECTION_T* c);
// Reads the type table, the cursor attributes and the pool limit.
void drvTypeInfoLoad(DRV_CONNECTION_T* c);
void drvCursorAttributesLoad(DRV_CONNECTION_T* c);
// The pool limit of a connection: the build's fixed limit, else from
// MAX_ACTIVE_STATEMENTS or what the data source reports (0: no limit).
uint16_t drvStatementPoolLimit(SQLHDBC handle, const DRV_DEFAULTS_T* d);
// The SQL type of the connection's first type entry of that exact name; 0
// when none (or without a connection).
int16_t drvTypeByName(const DRV_CONNECTION_T* c, const char* name);
// The connection's identity type entry (USE_IDENTITY_TYPE), or null.
DRV_TYPE_ENTRY_T* drvIdentityTypeFind(DRV_CONNECTION_T* c);

// ---- Statement pool ------------------------------------------------------------

// 0, or -1 when an error is pending afterwards; on success the owner's two
// variables hold the new statement and entry.
int16_t drvStatementAlloc(DRV_STATEMENT_POOL_T* pool, DRV_POOL_ENTRY_T** ownerEntry,
                          SQLHSTMT* ownerHandle, SQLHDBC connection);
void drvStatementFree(DRV_STATEMENT_POOL_T* pool, DRV_POOL_ENTRY_T* entry);
void drvStatementTouch(DRV_STATEMENT_POOL_T* pool, DRV_POOL_ENTRY_T* entry);
// Frees every pooled statement of the connection, newest first.
void drvStatementPoolFlush(DRV_CONNECTION_T* c);

// ---- Diagnostics ---------------------------------------------------------------

void drvEnvErrorPost(uint16_t number, SQLHENV environment);
void drvConnErrorPost(uint16_t number, SQLHDBC connection);
// Posts an error whose text is formatted like printf (cut to the error-text size).
void drvPostf(uint16_t number, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The statement's first diagnostic as runtime error `number` (0: 12289),
// unless it is a warning to ignore; duplicate records become 28.
void drvStatementErrorPost(uint16_t number, SQLHSTMT statement, const char* name,
                           DRV_CONNECTION_T* c);
// Appends the dump of the driver's state to the file; 32 when it cannot be opened.
void drvDiagnosticDump(const char* fileName);

// ---- Catalog -------------------------------------------------------------------

// 1 a table, -1 another object (a view), 0 not found; schema and catalog
// receive the catalog's TABLE_SCHEM and TABLE_CAT (128 bytes each).
int32_t drvTableLookup(DRV_CONNECTION_T* c, DRV_TABLE_T* t, char* schema, char* catalog);
void drvColumnsLoad(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
// Primary key from the catalog: sets the primary index when the key names
// one; answers whether the catalog listed any key column.
bool drvPrimaryKeyLoad(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
void drvForeignKeysLoad(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
// The field name of a column name ("_" for characters outside names), or null.
char* drvFieldNameMake(const char* columnName);

// ---- Definition cache -------------------------------------------------------------

int16_t drvCacheRead(DRV_TABLE_T* t, const char* intPath);
int16_t drvCacheWrite(DRV_TABLE_T* t, const char* name);
// The cache file of a name (see the cache layout); false when it does not fit.
bool drvCachePathBuild(const char* name, char* out, size_t size);
// True when a server text carries a password: such tables are never cached.
bool drvServerHasPassword(const char* server);

// ---- Operations --------------------------------------------------------------------

extern "C" {
void DRV_OP(Deinitialize)();
void DRV_OP(Login)(const char* server, const char* user, const char* password);
int32_t DRV_OP(Logout)(const char* server);
void DRV_OP(FileLock)(int32_t file);
int32_t DRV_OP(GetServerName)(int32_t index, char* buffer, int32_t size);
int32_t DRV_OP(AttributeGetNumeric)(int32_t file, int32_t a, int32_t b, int32_t id, int32_t flag);
void DRV_OP(FileClose)(int32_t file, int32_t mode);
void DRV_OP(FileOpen)(char* name, int32_t mode, int32_t* file);
int32_t DRV_OP(FileClear)(int32_t file);
// Empties the table; answers FileClear's result.
int32_t DRV_OP(FileDeleteAllRecords)(int32_t file);
// Drops the table, deletes its intermediate and cache files and closes it;
// answers the pending error (the table stays open when the drop fails).
int32_t DRV_OP(FileDelete)(int32_t file);
int32_t DRV_OP(FieldMap)(int32_t file, const char* name, int32_t mode);
int32_t DRV_OP(FieldGetString)(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length);
void DRV_OP(FieldPutString)(int32_t file, int32_t field, const char* text, int32_t offset, int32_t length,
                           int32_t noClear);
void DRV_OP(FieldGetBCD)(int32_t file, int32_t field, NUMBER_T* number);
void DRV_OP(FieldFill)(int32_t file, int32_t field, int32_t low);
void DRV_OP(AttributeGetString)(int32_t file, int32_t a, int32_t b, int32_t id, char* text, int32_t size,
                                int32_t flag);
void DRV_OP(AttributeSetNumeric)(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value,
                                 int32_t flag);
void DRV_OP(AttributeSetString)(int32_t file, int32_t a, int32_t b, int32_t id, const char* text, int32_t flag);
void DRV_OP(RecordFind)(int32_t file, int32_t index, int32_t mode);
int32_t DRV_OP(GetRowID)(int32_t file, BUFFER_T* id);
int32_t DRV_OP(FindByRowID)(int32_t file, BUFFER_T* id);
void DRV_OP(FileReread)(int32_t file);
void DRV_OP(FileUnlock)(int32_t file);
void DRV_OP(TransactionStart)();
void DRV_OP(TransactionCommit)();
void DRV_OP(TransactionAbort)();
void DRV_OP(RecordSave)(int32_t file);
void DRV_OP(RecordDelete)(int32_t file);
void DRV_OP(FieldPutBCD)(int32_t file, int32_t field, const NUMBER_T* number);
void DRV_OP(StructureStart)(int32_t* handle, const char* driver);
void DRV_OP(StructureAbort)(int32_t handle);
// Makes the back end match the definition and ends the handle (drvstructend.cpp).
void DRV_OP(StructureEnd)(int32_t handle, int32_t flags, const char* folder, void* callback);
void DRV_OP(StructureCopy)(int32_t from, int32_t to);
int32_t DRV_OP(FileSort)(int32_t file, const char* indexList, int32_t options, void* progress);
int32_t DRV_OP(FieldCreate)(int32_t file, int32_t position);
int32_t DRV_OP(FieldDelete)(int32_t file, int32_t field);
int32_t DRV_OP(IndexCreate)(int32_t file);
void DRV_OP(IndexDelete)(int32_t file, int32_t index);
}

// The driver's static operation table.
DRIVER_TABLE_T* drvDriverTable();
