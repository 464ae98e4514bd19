// Tarngate, the Btrieve driver: the records every part of the driver shares
// (the driver-wide configuration block, connections, parsed "btrv://"
// addresses, the open-table record), its error and keyword numbers, and the
// call layer through which every part reaches the record manager.
//
// The driver counts as initialised exactly while its operation table's
// driver-data word holds the configuration block. Everything here runs on the
// runtime's thread; nothing is locked. Failures are posted to the runtime
// through the callback table (ldrPostError) and the caller tests
// ldrLastError().
//
// Paths inside the driver keep the Windows form of the program's settings: a
// folder setting always ends in a backslash; platform/fileio maps every name
// when a file is touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "btrdef.h"
#include "ldrapi.h"

// An operation export of the library.
#define BTR_EXPORT extern "C" __attribute__((visibility("default")))

// ---- Numbers ------------------------------------------------------------------

enum : int32_t {
  BTR_POSITION_BLOCK = 128,
  BTR_CLIENT_ID = 16,
  BTR_KEY_LENGTH = 255,          // the key length of every engine call
  BTR_KEY_BUFFER = 256,          // a key buffer of a URI or path: 255 bytes and a NUL
  BTR_OWNER_MAX = 8,             // an owner name's characters
  BTR_ACS_SIZE = 265,            // 0xAC, 8-byte name, 256 weights
  BTR_VERSION_SIZE = 15,         // three 5-byte version blocks
  BTR_OPEN_PATH_SIZE = 2048,     // the runtime's open path
  BTR_PATH_SIZE = 1024,          // a file path built by the driver
  BTR_DDF_NAME_SIZE = 21,        // a dictionary name: 20 characters and a NUL
  BTR_STATUS_BASE = 21000,       // an engine status s is posted as error 21000 + s
  BTR_LOCK_ARRAY_STEP = 100,
  BTR_DEFAULT_PAGE_SIZE = 4096,
  BTR_DEFAULT_RENAME_RETRIES = 10,
  BTR_DEFAULT_LONG_MAX = 16384,
  BTR_TEMP_TRIES = 10,           // temporary names drawn by URI
  BTR_TEMP_NAME_TRIES = 1000,    // temporary names drawn by path
  BTR_DICTIONARIES = 3,          // FILE.DDF, FIELD.DDF, INDEX.DDF
  BTR_LOG_LOCK_OFFSET = 100,     // the driver log's one-byte append lock
  BTR_FIRST_LOGIN_SERIAL = 2,
};

// Engine operation codes the driver sends (lock biases are added to them).
enum BTR_OPERATION : uint16_t {
  BOP_OPEN = 0, BOP_CLOSE = 1, BOP_INSERT = 2, BOP_UPDATE = 3, BOP_DELETE = 4,
  BOP_GET_EQUAL = 5, BOP_GET_NEXT = 6, BOP_GET_PREVIOUS = 7, BOP_GET_GREATER = 8,
  BOP_GET_GREATER_OR_EQUAL = 9, BOP_GET_LESS = 10, BOP_GET_LESS_OR_EQUAL = 11,
  BOP_GET_FIRST = 12, BOP_GET_LAST = 13, BOP_CREATE = 14, BOP_STAT = 15,
  BOP_BEGIN_EXCLUSIVE = 19, BOP_END_TRANSACTION = 20, BOP_ABORT_TRANSACTION = 21,
  BOP_GET_POSITION = 22, BOP_GET_DIRECT = 23, BOP_STEP_NEXT = 24, BOP_VERSION = 26,
  BOP_RESET = 28, BOP_SET_OWNER = 29, BOP_CLEAR_OWNER = 30, BOP_ADD_INDEX = 31,
  BOP_DROP_INDEX = 32, BOP_STEP_FIRST = 33, BOP_STEP_LAST = 34, BOP_STEP_PREVIOUS = 35,
  BOP_STAT_EXTENDED = 65, BOP_LOGIN = 78, BOP_BEGIN_DICTIONARY = 419,
  BOP_BEGIN_CONCURRENT = 1519,
};

// Key numbers with a meaning of their own.
enum : int8_t {
  BKEY_OPEN_NORMAL = 0, BKEY_OPEN_EXCLUSIVE = -4,
  BKEY_LOGIN = 0, BKEY_LOGOUT = 1,
  BKEY_DELETE_BY_URI = -128,  // 128 as the engine reads the byte
  BKEY_RENAME_BY_URI = -127,  // 129
};

// Engine statuses the driver tests.
enum BTR_STATUS : int16_t {
  BST_OK = 0, BST_KEY_NOT_FOUND = 4, BST_DUPLICATE = 5, BST_BAD_KEY = 6, BST_END_OF_FILE = 9,
  BST_DATA_SHORT = 22, BST_RECORD_GONE = 43, BST_DEADLOCK = 78, BST_OWNER = 51, BST_RECORD_LOCKED = 84,
  BST_FILE_LOCKED = 85, BST_INCOMPATIBLE_OPEN = 88, BST_CANNOT_RENAME = 175,
};

// Error numbers: the runtime's own for common conditions, the driver's
// 20482 to 20576 (texts in the runtime's error file).
enum BTR_ERROR : uint16_t {
  BTRERR_OUT_OF_MEMORY = 10,
  BTRERR_RECORD_NOT_FOUND = 25,
  BTRERR_DUPLICATE_KEY = 28,
  BTRERR_BEGINNING_OF_FILE = 41,
  BTRERR_END_OF_FILE = 42,
  BTRERR_NO_ACTIVE_RECORD = 71,
  BTRERR_FIELD_NUMBER = 77,
  BTRERR_NO_MAIN_INDEX = 79,
  BTRERR_VALUE_NOT_ALLOWED = 4097,
  BTRERR_NO_RESTRUCTURE = 4110,
  BTRERR_UNLOCKED_UPDATE = 4155,
  BTRERR_DEADLOCK = 4202,
  BTRERR_INDEX_NO_SEGMENTS = 4262,
  BTRERR_UNSUPPORTED_ATTRIBUTE = 4285,
  BTRERR_DATE_FIELD_TYPE = 20489,
  BTRERR_RECORD_IDENTITY = 20505,
  BTRERR_OFFSET_NOT_OVERLAP = 20510,
  BTRERR_OFFSET_RANGE = 20511,
  BTRERR_NAME_CUT = 20520,
  BTRERR_FIELD_NOT_READABLE = 20547,
  BTRERR_POSITION_MISMATCH = 20549,
  BTRERR_FILE_NOT_OPEN = 72,
  BTRERR_CANT_CLOSE = 80,                // the engine refused to close a table's file
  BTRERR_CANT_OPEN = 75,
  BTRERR_INT_FIELD_NUMBER = 77,          // FIELD_NUMBER of a table .int file out of range
  BTRERR_BAD_ARGUMENT = 4099,
  BTRERR_BUFFER_TOO_SMALL = 4101,
  BTRERR_LOCK_TIMEOUT = 4106,
  BTRERR_INCOMPATIBLE_OPEN = 4177,       // engine status 88
  BTRERR_CANNOT_DELETE = 4118,
  BTRERR_CANNOT_RENAME = 4120,
  BTRERR_INT_KEYWORD = 4277,             // a keyword a table .int file does not take
  BTRERR_TABLE_NOT_REGISTERED = 4282,
  BTRERR_STAT_APPLY = 20483,
  BTRERR_NO_INDEXES = 20484,             // the file has keys, the dictionary no index
  BTRERR_KEY_MISMATCH = 20485,           // a key segment is not the dictionary's field
  BTRERR_DDF_FIELD_ID = 20490,           // an INDEX.DDF row names no field of the table
  BTRERR_BAD_FUNCTION = 20491,
  BTRERR_FILE_EXISTS = 20492,            // a creation without overwrite found the data file
  BTRERR_IN_TRANSACTION = 20498,
  BTRERR_FIELD_TYPE_WORD = 20501,
  BTRERR_OWNER_TOO_LONG = 20515,
  BTRERR_OWNER_RESTRUCTURE = 20516,
  BTRERR_OWNER_MODE = 20517,
  BTRERR_FILE_ACCESS_DENIED = 20518,
  BTRERR_FILE_NOT_FOUND = 20519,
  BTRERR_NO_TEMP_NAME = 20522,
  BTRERR_ACS_NOT_FOUND = 20523,
  BTRERR_ACS_UPPER_NOT_FOUND = 20524,
  BTRERR_ACS_UNREADABLE = 20525,
  BTRERR_ACS_INVALID = 20526,
  BTRERR_INDEX_RANGE = 20528,            // a key beyond the dictionary's indexes
  BTRERR_SEGMENT_RANGE = 20529,          // a key segment beyond the index's segments
  BTRERR_ACS_LENGTH = 20530,             // the collating tables do not fill the Stat answer
  BTRERR_TRANSACTION_TYPE = 20531,
  BTRERR_TRANSACTION_TYPE_BUSY = 20532,
  BTRERR_CONFIG_KEYWORD = 20535,
  BTRERR_RECNUM_FIELD = 20537,           // MORVEX_FOR_BTRIEVE without a MORVEX_RECNUM field
  BTRERR_CACHE_CREATE = 20538,
  BTRERR_CACHE_WRITE = 20539,
  BTRERR_CACHE_READ = 20540,
  BTRERR_CACHE_NOT_CACHE = 20541,
  BTRERR_CACHE_OPEN = 20542,
  BTRERR_CACHE_CLOSE = 20543,
  BTRERR_FIELD_TYPE_BTR = 20544,
  BTRERR_RECNUM_METHOD = 20548,
  BTRERR_CACHE_VERSION = 20552,          // another driver version, or a damaged cache
  BTRERR_LAST_INDEX_METHOD = 20553,
  BTRERR_RENAME_FAILED = 20554,          // the emptied file could not take the table's name
  BTRERR_ZEROFILE_METHOD = 20555,
  BTRERR_CACHE_OUTDATED = 20556,
  BTRERR_CACHE_MISSING = 20557,
  BTRERR_CHARACTER_SET = 20558,
  BTRERR_LOG_OPEN = 20559,
  BTRERR_FILE_IDS_FULL = 20563,
  BTRERR_FIELD_IDS_FULL = 20564,
  BTRERR_OWNER_REFUSED = 20566,          // no owner name opened the data file
  BTRERR_INDEX_CREATE = 20569,
  BTRERR_NOTE_AND_LONGVAR = 20570,
  BTRERR_TEXT_TYPE = 20573,
  BTRERR_BAD_URI = 20574,
  BTRERR_SECURED = 20575,                // a secured database needs a btrv:// login
  BTRERR_NO_CACHE_KEY = 20576,
};

// The driver's keyword table of configuration and table .int files: the
// number is 1000 + the position in the table.
enum DRIVER_INT_KEYWORD : int32_t {
  BKW_DDF_NAME = 1000, BKW_OWNER, BKW_ACS, BKW_ACS_UPPER, BKW_SYSTEM_FILE, BKW_RECNUM_SUPPORT,
  BKW_MORVEX_FOR_BTRIEVE, BKW_URI, BKW_PRIMARY_INDEX, BKW_TRANSACTION_TYPE, BKW_RENAME_RETRY_COUNT,
  BKW_AUTO_MARK_SYSFILE, BKW_PAD_STRING, BKW_RECID_NAME, BKW_AUTO_LOGOUT, BKW_EXPLICIT_LOCKING,
  BKW_LOCK_READONLY, BKW_LOCK_TIMEOUT, BKW_LOCK_DELAY, BKW_USE_CACHE, BKW_USE_CACHE_EXPIRATION,
  BKW_CONVERT_LONG_FILENAMES, BKW_RUNTIME_SERVER_SUPPORT, BKW_USE_INT_FILE, BKW_REPORT_CACHE_ERRORS,
  BKW_CACHE_PATH, BKW_URI_OPEN_AS_CACHE_PATH, BKW_DDF_PATH, BKW_BTR_PATH, BKW_INT_PATH,
  BKW_FIELD_TYPE_BTR, BKW_FIELD_TYPE_AUX, BKW_RECNUM_METHOD, BKW_ZEROFILE_METHOD,
  BKW_LAST_INDEX_NUMBER_METHOD, BKW_ALLOW_UNLOCKED_UPDATES, BKW_LOGFILE_PATH, BKW_CHARACTER_SET,
  BKW_COMP3_SIGN_POS, BKW_COMP3_SIGN_NEG, BKW_DETECT_INVALID_COMP3_SIGN_POS,
  BKW_DETECT_INCOMPATIBLE_SIGN_POS, BKW_DDF_OWNER, BKW_TEXT_TYPE, BKW_DATABASE_MODE,
  BKW_LAST = BKW_DATABASE_MODE,
};
enum : int32_t { BTR_KEYWORD_COUNT = BKW_LAST - BKW_DDF_NAME + 1 };

// Transaction types (TRANSACTION_TYPE, driver functions 20 and 21).
enum : int32_t { BTR_TXN_NONE = 0, BTR_TXN_EXCLUSIVE = 1, BTR_TXN_CONCURRENT = 2 };
enum : uint16_t {
  BTR_LOCK_BIAS = 400,
  BTR_CONCURRENT_BITS = 0x3E8,  // a begin operation with any of these bits is concurrent
};
// Packed-decimal sign nibbles by default.
enum : uint8_t { BTR_COMP3_SIGN_POS = 0x0F, BTR_COMP3_SIGN_NEG = 0x0D };

// The word lists of the configuration file; a value's position is the setting.
enum : uint8_t { BTR_CHARSET_OEM = 0, BTR_CHARSET_CHAR = 1 };
enum : uint8_t { BTR_RECNUM_GET_POSITION = 0, BTR_RECNUM_POSITION_BLOCK = 1, BTR_RECNUM_DOUBLE_CHECK = 2,
                 BTR_RECNUM_AUTO_CONFIG = 3 };
enum : uint8_t { BTR_ZEROFILE_FALLBACK = 0, BTR_ZEROFILE_DELETE = 1, BTR_ZEROFILE_CREATE = 2 };
enum : uint8_t { BTR_TEXT_LONGVAR = 0, BTR_TEXT_NOTE = 1 };
enum : uint8_t { BTR_LAST_INDEX_REAL = 0, BTR_LAST_INDEX_MAXIMUM = 1 };

// ---- Records --------------------------------------------------------------------

struct BTR_CONNECTION_T;

// A FIELD.DDF row as the dictionary reader keeps it until the table's field
// table is built.
struct BTR_DDF_FIELD_T {
  uint16_t id;
  uint16_t fileId;
  char name[BTR_DDF_NAME_SIZE];   // trailing blanks removed, inner blanks "_"
  uint8_t type;
  uint16_t offset;
  uint16_t length;
  uint8_t decimals;
  uint16_t flags;
};

// An INDEX.DDF row.
struct BTR_DDF_SEGMENT_T {
  uint16_t fileId;
  uint16_t fieldId;
  uint16_t index;     // the Btrieve key number
  uint16_t segment;   // 0-based
  uint16_t flags;
};

// An open table, registered with the runtime as its FILE_RECORD_T; also the
// record of each of a connection's dictionary files.
struct BTR_TABLE_T {
  FILE_RECORD_T record;                    // the runtime's words come first
  BTR_CONNECTION_T* connection;            // the login the table's calls go through
  BTR_TABLE_T* previous;                   // the connection's table list
  BTR_TABLE_T* next;
  int32_t fileNumber;                      // the number registered with the runtime (0: none)
  uint8_t positionBlock[BTR_POSITION_BLOCK];
  uint8_t fileOpen;                        // positionBlock holds an open engine file
  char ddfName[BTR_DDF_NAME_SIZE];         // the table's dictionary name (at most 20 characters kept)
  char* uri;                               // owned "btrv://" address (database mode), or null
  char* path;                              // owned: the path or address the engine file is open under
  BTR_TABLE_DEF_T def;                     // fields, indexes and record lengths (btrdef.h)
  // Set by table open (btropen.cpp) and the dictionary reader (btrddf.cpp).
  char* dataFile;                          // owned: the dictionary's location, or the open's other name
  char* intPath;                           // owned: the table's .int file, or null
  char* cachePath;                         // owned: the definition cache it was read from or written to
  char* owner;                             // owned: the owner name that opened the engine file
  uint8_t version;                         // Stat's version byte
  uint8_t oldFile;                         // a version below 0x70: record positions with halves exchanged
  int32_t openMode;                        // BKEY_OPEN_NORMAL or BKEY_OPEN_EXCLUSIVE
  uint8_t systemFile;
  uint8_t fromCache;                       // the definition came from the definition cache
  uint8_t characterSet;                    // BTR_CHARSET_*
  uint8_t recnumMethod;                    // BTR_RECNUM_*
  uint8_t recnumSupport;                   // field 0 and index 0 are a real column and key
  uint8_t morvexForBtrieve;
  uint8_t usesBits;                        // a BIT field exists
  uint8_t ddfFlags;                        // FILE.DDF flags byte (BTR_DDF_TRUE_NULL)
  uint16_t ddfFileId;                      // FILE.DDF file id, 0: none yet
  int32_t recordCount;                     // from Stat
  int32_t identityField;                   // the field holding the record identity, 0: none
  int32_t recnumOne;                       // MORVEX_RECNUM_ONE and _TWO fields, 0: none
  int32_t recnumTwo;
  int16_t currentKey;                      // -1: none
  int16_t saveKey;                         // the first index of the file, -1: none
  uint8_t* keyBuffer;                      // owned, keyLength bytes (at least the engine's 255)
  int32_t keyLength;
  uint8_t* stat;                           // owned: the last Stat answer, freed at the end of the open
  uint16_t statLength;
  BTR_DDF_FIELD_T* ddfFields;              // owned: FIELD.DDF rows, freed at the end of the open
  int32_t ddfFieldCount;
  BTR_DDF_SEGMENT_T* ddfSegments;          // owned: INDEX.DDF rows, freed at the end of the open
  int32_t ddfSegmentCount;
  // Record state (btrrecord.cpp).
  uint32_t recordPosition;                 // the engine's position of the buffer's record, 0: none
  int32_t fileMode;                        // MX_FILE_MODE bits (BTR_FMODE_*)
  int32_t alias;                           // MX_FILE_ALIAS
  uint8_t positioned;                      // the position block stands on the buffer's record
  uint8_t changed;                         // a field was assigned since the last find, save or clear
  uint8_t notEmpty;
  uint8_t active;                          // the buffer holds a record that exists in the file
  uint8_t cleared;
  uint8_t inTransaction;
  uint8_t committed;
  BTR_TABLE_T* savedTable;                 // owned: the transaction's copies (mxbtrFileStatusStore)
  BTR_FIELD_T* savedFields;
  uint8_t* savedData;
  // Restructure (btrstruct.cpp): an open table and the copy being edited
  // point at each other; a table made under a new-structure handle has none.
  BTR_TABLE_T* restructure;                // the open table's copy
  BTR_TABLE_T* restructureOf;              // the copy's open table
  uint8_t underRestructure;
  uint8_t structureChanged;                // fields, lengths or the variable flag differ
  uint8_t indexChanged;                    // an index differs
  uint8_t hasSource;                       // a field takes its value from an old field
};

// File-mode bits: saves, deletes, finds and inserts that are skipped; any of
// BTR_FMODE_NO_LOCK_BITS makes reads inside a transaction lock-free.
enum : int32_t {
  BTR_FMODE_NO_UPDATE = 0x08, BTR_FMODE_NO_DELETE = 0x10, BTR_FMODE_NO_FIND = 0x20, BTR_FMODE_NO_INSERT = 0x40,
  BTR_FMODE_NO_LOCK_BITS = 0x5B,
};
// Find modes.
enum : int32_t { BTR_FIND_LT = 0, BTR_FIND_LE = 1, BTR_FIND_EQ = 2, BTR_FIND_GE = 3, BTR_FIND_GT = 4 };

// One version block of the engine's Version answer.
struct BTR_VERSION_T {
  int32_t version;
  int32_t revision;
  char type;  // 0 when the block carries nothing
};

// One login (file mode: the default connection has the empty name; database
// mode: one connection per "host/database").
struct BTR_CONNECTION_T {
  char* name;                                       // owned
  BTR_CONNECTION_T* next;                           // newer logins come first
  BTR_CONNECTION_T* previous;
  BTR_TABLE_T* firstTable;
  BTR_TABLE_T* dictionary[BTR_DICTIONARIES];        // FILE.DDF, FIELD.DDF, INDEX.DDF
  int64_t dictionaryTime;                           // newest last-write time of the dictionaries
  uint8_t clientId[BTR_CLIENT_ID];
  uint8_t* client;                                  // = clientId, passed with every call
  char* loginUri;                                   // owned; database mode only
  uint8_t secured;                                  // a secured database
  char* ddfOwner;                                   // owned: the owner name that opened the dictionary
  BTR_VERSION_T versions[3];                        // the first as 16-bit numbers
  int32_t transactionNesting;                       // driver transactions begun on this login
};

// A parsed "btrv://" address; each part owned, null when absent.
struct BTR_URI_T {
  char* user;
  char* host;
  char* database;
  char* table;
  char* dbfile;
  char* pwd;
};

// A driver-wide work buffer: grown only, contents not kept across growth.
struct BTR_WORK_BUFFER_T {
  int32_t size;
  uint8_t* bytes;
};

// The owner-name list.
struct BTR_OWNER_T {
  BTR_OWNER_T* next;
  char* name;  // owned, at most 8 characters
};

enum BTR_WORK_BUFFER : int32_t {
  BTR_BUF_TRASH = 0, BTR_BUF_VALUE, BTR_BUF_SORT, BTR_BUF_RECORD, BTR_BUF_KEYVAL, BTR_BUF_COUNT,
};

// The driver-wide configuration block, one per process (see the defaults in
// mxbtrConfigDefaults).
struct BTR_CONFIG_T {
  BTR_CONNECTION_T* firstConnection;
  uint8_t transactionsEnabled;
  uint8_t explicitLocking;
  uint8_t lockReadonly;
  int32_t lockTimeout;        // milliseconds; negative: the database attribute
  int32_t lockDelay;          // milliseconds; negative: the database attribute
  uint8_t lastIndexMethod;
  uint8_t useCache;
  uint8_t useCacheExpiration;
  uint8_t convertLongFilenames;
  uint8_t runtimeServerSupport;
  uint8_t useIntFile;
  uint8_t characterSet;
  uint8_t reportCacheErrors;
  char* cachePath;            // folder settings, each ending in a backslash, or null
  char* uriCachePath;
  char* ddfPath;
  char* btrPath;
  char* intPath;
  uint16_t beginOperation;    // 0, 19 or 1519
  int32_t transactionDepth;
  uint16_t lockBias;          // 400 or 0
  int32_t transactionType;    // BTR_TXN_*
  int32_t pageSize;
  int32_t renameRetryCount;
  char* defaultExtension;
  uint8_t nameBlankReplacement;
  uint8_t comp3SignPos;
  uint8_t comp3SignNeg;
  uint8_t signCheck;
  uint8_t recnumMethod;
  uint8_t zerofileMethod;
  char* recidName;
  char* logPath;
  uint8_t autoMarkSysfile;
  uint8_t allowUnlockedUpdates;
  uint8_t padString;
  BTR_OWNER_T* owners;
  int32_t* lockedFiles;
  int32_t lockedCount;
  int32_t openTables;
  int32_t lockedCapacity;
  uint8_t* acs;               // BTR_ACS_SIZE bytes, or null
  uint8_t* acsUpper;
  uint8_t autoLogout;
  BTR_WORK_BUFFER_T work[BTR_BUF_COUNT];
  uint8_t* cacheBuffer;
  int32_t cachePosition;
  int32_t cacheEnd;
  int logHandle;              // the open driver log, -1 when none
  char* ddfOwners[3];         // the dictionary owner names, tried in turn
  int32_t longMax;
  uint8_t textType;
  uint8_t databaseMode;
  uint16_t connectionSerial;
  uint8_t logFailed;          // the log's open failure was posted (once per initialisation)
};

// ---- The operation table and initialisation ----------------------------------

// The driver's static operation table (the driver-data word is the block).
DRIVER_TABLE_T* mxbtrDriverTable();
// The configuration block, null while the driver is not initialised.
BTR_CONFIG_T* mxbtrConfig();
bool mxbtrIsInitialized();
// Creates the block with its defaults and reads the configuration file:
// 0, -1 without memory, or the reader's result (-1 releases the block again).
// Does nothing and answers 0 when the driver is initialised.
int16_t mxbtrInitialize();
// Releases every owned member and the block; the driver is uninitialised.
void mxbtrConfigFree(BTR_CONFIG_T* config);
// The Deinitialize operation: on an initialised driver the connections a
// refused logout left are released and the block freed; 0.
BTR_EXPORT int16_t btrDeinitialize();

// The three dictionary owner names set at initialisation: the configured
// one (DDF_OWNER) and two fixed names of the driver's own.
extern const char BTR_DEFAULT_DDF_OWNER[];
extern const char BTR_SECOND_DDF_OWNER[];
extern const char BTR_THIRD_DDF_OWNER[];

// ---- Call layer ------------------------------------------------------------------

// The one gateway to the engine: key length always 255 (callers pass key
// buffers of at least BTR_KEY_LENGTH bytes), the 16-bit data length in and
// out. Answers the engine's status.
int16_t mxbtrCall(uint16_t operation, void* positionBlock, void* data, uint16_t* dataLength, void* key,
                  int8_t keyNumber, const uint8_t* clientId);
// Builds a client id: twelve zero bytes, "MX", the serial little-endian.
void mxbtrClientIdMake(uint8_t* clientId, uint16_t serial);
// Lock wait between tries of an operation refused with 84 or 85: call it with
// again = 0 before the first try, again = 1 after each refusal. 0 means try
// (again); 4106 "Btrieve" once LOCK_TIMEOUT (or the database time-out) has
// passed; a time-out of 0 never ends.
uint16_t mxbtrLockWait(int32_t* deadline, uint8_t again);
// An engine call retried under the lock-wait rule while it answers 84 or 85;
// the status of the last try, or -1 when the wait ended with an error.
int16_t mxbtrCallRetry(uint16_t operation, void* positionBlock, void* data, uint16_t* dataLength, void* key,
                       int8_t keyNumber, const uint8_t* clientId);
// The current time in whole seconds (lock deadlines, version-query serials).
int32_t mxbtrSeconds();
// Posts the engine status as error 21000 + status: the text, then " (",
// the name and ")" when a name is given.
void mxbtrStatusPost(int16_t status, const char* text, const char* name);

// Allocation into a pointer variable (error 10 without text on failure) and
// freeing that sets it to null.
void* mxbtrAlloc(void* pointerAddress, size_t size);
// The same with the text of error 10 (the function or step).
void* mxbtrAllocFor(void* pointerAddress, size_t size, const char* what);
void mxbtrFree(void* pointerAddress);
// A copy of the text into *target (old value freed); false with error 10.
bool mxbtrStrReplace(char** target, const char* text);
bool mxbtrStrReplaceFor(char** target, const char* text, const char* what);

// The five work buffers: at least `size` bytes; null with error 10 (the
// function's name as text) without memory. Never freed by callers.
uint8_t* mxbtrTrashBuffer(int32_t size);
uint8_t* mxbtrValueBuffer(int32_t size);
uint8_t* mxbtrSortBuffer(int32_t size);
uint8_t* mxbtrRecordBuffer(int32_t size);
uint8_t* mxbtrKeyValBuffer(int32_t size);

// Text functions, in place.
void mxbtrStrPad(char* text, char c, size_t length);
void mxbtrStrTrim(char* text);
void mxbtrStrUnquote(char* text);
void mxbtrNameSanitize(char* name);
void mxbtrStrUpper(char* text);
// 0 when the texts are equal after upper-casing, else -1.
int32_t mxbtrNameCompare(const char* a, const char* b);

// A progress callback: (text, kind) -> answer, 1 cancels.
using BTR_CALLBACK_T = int16_t (*)(const char* text, int16_t kind);
int16_t mxbtrCallback(BTR_CALLBACK_T callback, const char* text, int16_t kind);

// ---- Configuration (btrconfig.cpp) ---------------------------------------------

// The keyword of a number 1000..1044, null outside.
const char* mxbtrKeywordName(int32_t id);
// The number of an upper-case keyword, 0 when it is not in the table.
int32_t mxbtrKeywordId(const char* keyword);
// Position of the text in a null-terminated word list, -1 when absent.
int32_t mxbtrWordIndex(const char* const* words, const char* text);
// Reads TARNGATE.INT into the block: 0, or the error of an OWNER, ACS or
// ACS_UPPER line, which ends the reading.
int16_t mxbtrConfigRead(BTR_CONFIG_T* config);
// The setting functions (0 or the error) and their readers.
int16_t mxbtrTransactionTypeSet(int32_t value);
int16_t mxbtrExplicitLockingSet(int32_t value);
int16_t mxbtrLockReadonlySet(int32_t value);
int16_t mxbtrLockTimeoutSet(int32_t value);
int16_t mxbtrLockDelaySet(int32_t value);
int16_t mxbtrSignCheckSet(int32_t value);
int32_t mxbtrTransactionTypeGet();
int32_t mxbtrExplicitLockingGet();
int32_t mxbtrSignCheckGet();
// The setting, or the database attribute when the setting is negative.
int32_t mxbtrLockTimeout();
int32_t mxbtrLockDelay();

// ---- Driver log (btrlog.cpp) -------------------------------------------------

// Opens (creating) the log for reading and writing, shared: 0, or 20559 with
// the path and no handle.
uint16_t mxbtrLogOpen(int* handle, const char* path);
// One line "code;"text";"user";"table"" and CR LF, appended under the lock
// of byte 100; nothing without LOGFILE_PATH or an open handle.
void mxbtrLogWrite(int handle, const BTR_TABLE_T* table, int32_t code, const char* text);
void mxbtrLogClose(int* handle);
// The line record find writes for an engine status 4 or 43 of the table.
void mxbtrLogFindFailure(const BTR_TABLE_T* table, int16_t status);
// The login name of the process's user ("" when unknown).
const char* mxbtrUserName();

// ---- Connections (btrconnect.cpp) -------------------------------------------

BTR_EXPORT int16_t btrLogin(const char* server, const char* user, const char* password);
BTR_EXPORT int32_t btrLogout(const char* server);
BTR_EXPORT int32_t btrGetServerName(int32_t index, char* buffer, int32_t size);
BTR_CONNECTION_T* mxbtrConnectionFind(const char* name);
void mxbtrLogoutOne(BTR_CONNECTION_T* connection);
bool mxbtrTableRegistered(const BTR_TABLE_T* table);
int16_t mxbtrUriLogin(BTR_CONNECTION_T* connection, const char* user, const char* password);
void mxbtrUriLogout(BTR_CONNECTION_T* connection);

// What a login does with its dictionary tables: by default the dictionary
// files are opened (btrddf.cpp). The records exist from login to logout;
// without hooks none is opened.
struct BTR_DICTIONARY_HOOKS_T {
  // Opens the connection's three dictionary tables (user and password of a
  // database-mode login): 0 or the error posted.
  int16_t (*open)(BTR_CONNECTION_T* connection, const char* user, const char* password);
  // Closes them (their records are freed by the logout).
  void (*close)(BTR_CONNECTION_T* connection);
};
extern BTR_DICTIONARY_HOOKS_T mxbtrDictionaryHooks;
// Releases the connections a refused logout left (their records, and their
// clients at the engine, not their tables) and closes the driver log; part
// of Deinitialize.
void mxbtrConnectionsRelease();
// Each table close calls this: at 0 open tables with AUTO_LOGOUT every
// connection is logged out.
void mxbtrOpenTablesChanged();

// ---- URIs (btruri.cpp) ---------------------------------------------------------

// 0, -1 when the text is not a "btrv://" address (nothing set), 10 without
// memory. The record's parts are owned; mxbtrUriFree releases them.
int16_t mxbtrUriParse(BTR_URI_T* uri, const char* text);
void mxbtrUriFree(BTR_URI_T* uri);
// Copies the text up to the separator (or the end) into out (null: not
// copied) and answers the position after the separator (or the end).
const char* mxbtrUriToken(char* out, size_t size, const char* in, char separator);
// The address with every character of each password ("PWD=" up to "&" or
// the end) replaced by "*"; the length stays.
void mxbtrUriMask(char* out, size_t size, const char* uri);
// The data-file form of a table address (an address with a dbfile stays).
int16_t mxbtrConvertTableUriTodbFileUri(char* out, size_t size, const char* uri);
int16_t mxbtrUriRemove(BTR_TABLE_T* table, const char* uri);
int16_t UriRename(BTR_TABLE_T* table, const char* from, const char* to);
// A data-file address of the same database whose name (tag + hexadecimal
// number) no file holds.
int16_t mxbtrUriMakeTemp(BTR_TABLE_T* table, char* out, size_t size, const char* uri, const char* tag);
// The number of a temporary name's try; null: the generator seeded at each
// call (tests set it to know the names drawn).
extern uint32_t (*mxbtrTempNumberHook)(uint32_t seed, int32_t attempt);

// ---- File paths, owner names, collating sequences (btrpath.cpp) ----------------

int16_t mxbtrFileRemove(const char* path, uint8_t extensionFiles);
int16_t mxbtrFileRename(const char* from, const char* to);
// Searches the ";"-separated folders for name + extension: the length of the
// found path in buffer (0 = not found) and, in *filePart, where its name begins.
int32_t mxbtrPathSearch(const char* pathList, const char* fileName, const char* extension, int32_t bufferLength,
                        char* buffer, char** filePart);
void mxbtrPathLong(char* path);
void mxbtrPathShort(char* path);
bool mxbtrFileExists(const char* path);
int16_t mxbtrFileTime(const char* path, int64_t* time);
int16_t mxbtrOwnerAdd(const char* name);
int16_t mxbtrDdfOwnerSet(const char* name);
int16_t mxbtrAcsRegister(int32_t keyword, const char* fileName);
// The runtime's open path (empty when none).
void mxbtrOpenPath(char* buffer, int32_t size);

// ---- Dictionary files (btrddf.cpp) ---------------------------------------------
//
// FILE.DDF, FIELD.DDF and INDEX.DDF describe a database's tables. Each
// connection opens the three at login as tables of built-in definitions and
// closes them at logout; a table open reads its definition from their rows,
// and a table's rows are written back inside one transaction.

enum BTR_DDF_KIND : int32_t { BTR_DDF_FILE = 1, BTR_DDF_INDEX = 2, BTR_DDF_FIELD = 3 };
// A connection's dictionary slots: dictionary[BTR_DDF_SLOT_*].
enum : int32_t { BTR_DDF_SLOT_FILE = 0, BTR_DDF_SLOT_FIELD = 1, BTR_DDF_SLOT_INDEX = 2 };
enum : int32_t {
  BTR_DDF_FILE_RECORD = 97, BTR_DDF_FIELD_RECORD = 32, BTR_DDF_INDEX_RECORD = 10,
  BTR_DDF_NAME_LENGTH = 20, BTR_DDF_LOCATION_LENGTH = 64,
  BTR_STAT_STEP = 1920,          // the Stat buffer's first length and its growth
  BTR_STAT_ENTRY = 16,           // the file block and each key segment of a Stat answer
  BTR_DDF_HIGHEST_ID = 65535,
};
// FILE.DDF flags: the table's fields may be null.
enum : uint8_t { BTR_DDF_TRUE_NULL = 0x40 };

// The dictionary hooks of a login (installed by default).
int16_t mxbtrDictionaryOpenHook(BTR_CONNECTION_T* connection, const char* user, const char* password);
// Opens FILE.DDF, INDEX.DDF and FIELD.DDF of the connection in that order;
// the first failure ends it (0 or the error posted).
int16_t mxbtrDictionaryOpen(BTR_CONNECTION_T* connection);
int16_t mxbtrDictionaryOpenUri(BTR_CONNECTION_T* connection, const char* user, const char* password);
// Closes the three files ("Closing FILE.DDF" and so on for a refused close);
// the records stay for the logout to free.
void mxbtrDictionaryClose(BTR_CONNECTION_T* connection);
// One dictionary file into the connection's record for the kind: by path
// (with the owner walk for FILE.DDF) or by address.
int16_t mxbtrDdfOpen(BTR_TABLE_T* table, int32_t kind, const char* fileName);
int16_t mxbtrDdfOpenUri(const char* user, BTR_TABLE_T* table, int32_t kind, const char* tableName,
                        const char* password);
// The built-in definition of a dictionary kind into the table's model, its
// record and key buffers allocated.
uint16_t mxbtrDdfDefinitionBuild(BTR_TABLE_T* table, int32_t kind);

// Stat into the table's Stat buffer (grown by 1920 bytes while the engine
// answers 22), then its file part into the table; 0 or the error posted.
uint16_t mxbtrFileReadInfo(BTR_TABLE_T* table);
uint16_t mxbtrFileStatApply(BTR_TABLE_T* table);
// Stat Extended subfunction 4 into a 20-byte answer ("ExSt", the flags
// byte, zeros): 0 or the status posted.
enum : int32_t { BTR_EXTENDED_STAT_ANSWER = 20 };
uint16_t mxbtrFileExtendedStatSub4(BTR_TABLE_T* table, uint8_t* answer);
// 1 when the open is read-only (made without the file's owner name), 0
// when not, -1 with the status posted.
int32_t mxbtrFileExtendedFlag(BTR_TABLE_T* table);

// The steps of reading a table's definition, in the order table open calls
// them; each answers 0 or the error posted.
uint16_t mxbtrDdfFileRead(BTR_TABLE_T* table);
uint16_t mxbtrDdfFieldsRead(BTR_TABLE_T* table);
uint16_t mxbtrDdfIndexesRead(BTR_TABLE_T* table);
uint16_t mxbtrFieldCreateFromDdfFields(BTR_TABLE_T* table);
uint16_t mxbtrIndexCreateFromDdfSegments(BTR_TABLE_T* table);
// Checks the indexes against the key segments of the Stat answer and
// takes the key types, flags and collating tables from it.
uint16_t mxbtrIndexReadInfo(BTR_TABLE_T* table);
// Runtime type and size of a dictionary row's Btrieve type (into the field).
void mxbtrDdfFieldTypeSet(BTR_FIELD_T* field, const BTR_DDF_FIELD_T* row);
bool mxbtrDdfTypeValid(int32_t type);
// The type and index flags a row is written with.
uint8_t mxbtrDdfFieldType(int32_t btrType);
uint16_t mxbtrDdfSegmentFlags(uint16_t keyFlags);

// Replaces the table's rows in the three files inside one transaction.
uint16_t ddfFileWrite(BTR_TABLE_T* table);
// Removes the rows of the table named so; a name without FILE.DDF row is no error.
uint16_t ddfFileDelete(BTR_TABLE_T* table, const char* name);
// After a failed restructure every field takes the dictionary id of its source.
void mxbtrDdfIdsRestore(BTR_TABLE_T* table);

// ---- Table open (btropen.cpp) ------------------------------------------------

// The starting state of a new or re-created table record.
void mxbtrTableStateInit(BTR_TABLE_T* table, uint8_t resetSaveKey);
// Opens the engine file of a database-mode table by its address.
int16_t mxbtrUriOpen(BTR_TABLE_T* table, int32_t openMode);
// Allocates the key buffer at the longest key of the table (at least 255 bytes).
uint16_t mxbtrKeyBufferAlloc(BTR_TABLE_T* table);
// Takes an open table down again: unregistered, out of its connection's
// list, its engine file closed ("Close on open error" for a refusal), freed.
void mxbtrTableDiscard(BTR_TABLE_T* table);
// The registered table of a file number, null when none of the driver's.
BTR_TABLE_T* mxbtrTableOf(int32_t file);

// ---- Definition cache (btrcache.cpp) -------------------------------------------
//
// A table's finished definition kept in a ".CCH" file: a 68-byte header
// (signature, 0x1A, the driver's version text), then the table, field, index
// and segment images in the layout of btrcachefmt.h, with the strings and
// collating tables. Only the driver version that wrote a cache reads it;
// every count and length is checked before use.

enum : int32_t {
  BTR_CACHE_HEADER = 68,
  BTR_CACHE_VERSION_AT = 32,
  BTR_CACHE_BUFFERED = 65536,    // shorter caches are read whole into the cache buffer
};
extern const char BTR_CACHE_SIGNATURE[];
// The driver's version: four numbers, shown as "%d.%d.%d.%d".
extern const int32_t BTR_DRIVER_VERSION[4];
void mxbtrDriverVersionText(char* out, size_t size);

// Reads the cached definition into the table: 0 (its cache path set, the
// definition from the cache), or the error posted (20552: another version
// or damaged; 20556: outdated; 20557: none).
uint16_t mxbtrCacheRead(BTR_TABLE_T* table, const char* key);
// Writes the table's definition; 0 (its cache path set) or the error posted.
uint16_t mxbtrCacheWrite(BTR_TABLE_T* table, const char* key);
// The cache file of a key (a .int path, a btrv:// address or a table name);
// creating the folders of an address when asked. 0 or the error posted.
uint16_t mxbtrCachePath(char* out, size_t size, const char* key, uint8_t create);
uint16_t mxbtrCacheUriPath(char* out, size_t size, const char* uri, uint8_t create);
uint16_t mxbtrCreateFolder(const char* path);

// ---- Records (btrrecord.cpp) -------------------------------------------------
//
// Finds by index (or a field's main index, or physical order when the table
// has no identity index), saves, deletes, clears and rereads of an open
// table's record buffer. A failed find leaves the buffer as it was and the
// table not positioned; a failed save keeps the buffer and its flags.

// index > 0: an index; 0: the identity index, or physical order without
// RECNUM support; < 0: minus a field number (that field's main index).
// 0 or the error posted.
uint16_t mxbtrRecordFind(BTR_TABLE_T* table, int32_t index, int32_t mode);
// The buffer now holds the engine's current record: flags, null flags and
// the record position by the table's RECNUM method.
uint16_t mxbtrRecordMarkActive(BTR_TABLE_T* table);
// Get Direct on the key at the record position: 0, or -1.
int32_t mxbtrRecordReposition(BTR_TABLE_T* table, int32_t keyNumber);
// The key of the index from the record bytes (null indicators and field
// bytes per segment; field 0 without RECNUM support: the record position).
void mxbtrKeyBuild(BTR_TABLE_T* table, const uint8_t* record, uint8_t* key, int32_t index);
// The next save inserts.
void mxbtrRecordUnposition(BTR_TABLE_T* table);
void mxbtrRecordClear(BTR_TABLE_T* table);
// The field, its overlapping fields and the table count as changed.
void mxbtrFieldMarkAssigned(BTR_TABLE_T* table, BTR_FIELD_T* field);
// Writes the field's null-indicator byte (the byte before its data) from its
// is-null flag, in true-null tables.
void mxbtrFieldNullApply(BTR_TABLE_T* table, BTR_FIELD_T* field);
// Field 0 is a real column of the record (RECNUM support, no identity field).
bool mxbtrHasIdentityColumn(const BTR_TABLE_T* table);
// The record position as field 0 shows it (halves exchanged for old files).
int32_t mxbtrPositionToIdentity(const BTR_TABLE_T* table, uint32_t position);
uint32_t mxbtrIdentityToPosition(const BTR_TABLE_T* table, int32_t identity);
// The transaction copies of the table (0 or error 10) and their restore.
uint16_t mxbtrFileStatusStore(BTR_TABLE_T* table);
void mxbtrFileStatusRestore(BTR_TABLE_T* table);
void mxbtrFileStatusFree(BTR_TABLE_T* table);
// Rereads the current record with the transaction's lock: 0 or the status.
int16_t mxbtrRecordRereadLocked(BTR_TABLE_T* table);
// Removes a pending error and keeps nothing of it.
void mxbtrErrorDrop();

// ---- Whole files (btrfilecreate.cpp, btrfileops.cpp, btrintwrite.cpp) ----------------

// Kinds of a progress report.
enum : int16_t {
  BTR_PROGRESS_STEP = 0, BTR_PROGRESS_NOTICE = 6, BTR_PROGRESS_TITLE = 7, BTR_PROGRESS_COUNTS = 8,
  BTR_PROGRESS_ERROR = 9,
};
// Creation modes: overwrite an existing file; create the indexes too.
enum : int32_t { BTR_CREATE_OVERWRITE = 0x01, BTR_CREATE_INDEXES = 0x02 };

// Creates the table's engine file from its definition (closed again): on
// its data path, or in database mode its address. 0 or the error posted.
uint16_t mxbtrFileCreate(BTR_TABLE_T* table, int32_t mode, BTR_CALLBACK_T progress);
// The same under another path (file mode) or address (database mode).
uint16_t mxbtrFileCreateAt(BTR_TABLE_T* table, int32_t mode, BTR_CALLBACK_T progress, const char* target);
// The "dbFile=" address of the file a database-mode table is open on.
uint16_t mxbtrTableUriDataForm(const BTR_TABLE_T* table, char* out, size_t size);
// Adds the index to the open file, or drops it; 0 or the error posted.
uint16_t mxbtrIndexCreate(BTR_TABLE_T* table, int32_t index, BTR_CALLBACK_T progress);
uint16_t mxbtrIndexDrop(BTR_TABLE_T* table, int32_t index, BTR_CALLBACK_T progress);
// The three ways of emptying an open table; each leaves it open.
uint16_t mxbtrZeroFileRecreate(BTR_TABLE_T* table);
uint16_t mxbtrZeroFileRename(BTR_TABLE_T* table);
uint16_t mxbtrZeroFileDelete(BTR_TABLE_T* table);
// Removes the table's data file and definition (the table stays open).
uint16_t mxbtrFileDeleteFiles(BTR_TABLE_T* table);
// Sets (or, for an empty name, clears) the engine file's owner name.
int32_t mxbtrFileOwnerSet(int32_t file, const char* owner, int32_t mode);
// Names a table under restructure by a physical name.
uint16_t mxbtrPhysicalNameSet(BTR_TABLE_T* copy, const char* name);
// Opens the table's engine file again under its owner name and open mode:
// 0, the engine's status, or -1 with the error posted.
int16_t mxbtrTableReopen(BTR_TABLE_T* table);
// The table .int file: its path, and the file written from the table.
uint16_t mxbtrFileIntMakePath(BTR_TABLE_T* table);
uint16_t mxbtrFileIntWrite(BTR_TABLE_T* table);
// Closes the table's engine file (a refusal posted with the text).
uint16_t mxbtrEngineClose(BTR_TABLE_T* table, const char* text);
// A temporary name beside the path: the tag, a hexadecimal number and the
// path's extension, one no file holds (20522 when none is found).
uint16_t mxbtrTempPath(const char* path, const char* tag, char* out, size_t size);
// A rename tried RENAME_RETRY_COUNT times a second apart; the last refusal
// stays posted. By address in database mode.
uint16_t mxbtrRenameRetried(BTR_TABLE_T* table, const char* from, const char* to, bool byUri);
// Deletes a data file (with its extension files) or the file of an address.
uint16_t mxbtrRemoveFile(BTR_TABLE_T* table, const char* which, bool byUri);

// ---- Restructure (btrstruct.cpp, btredit.cpp) -------------------------------------

// The table a structure operation works on: the restructure copy of the open
// table (file above 0) or the table of a new-structure handle (below 0);
// null with 4110 (no copy) or 72 (nothing open) posted.
BTR_TABLE_T* mxbtrStructureTable(int32_t file);
// The table of a new-structure handle, null when none is registered.
BTR_TABLE_T* mxbtrHandleTable(int32_t handle);
// The open-table count: raised by opens and restructure starts; lowered by
// closes and ends, logging out at 0 under AUTO_LOGOUT.
void mxbtrOpenCountUp();
void mxbtrOpenCountDown();
// Compares the copy with the old table: structure-changed, the fields'
// sources (has-source) and each index's changed flag (index-changed).
void mxbtrStructureCompare(BTR_TABLE_T* copy, const BTR_TABLE_T* old);
void mxbtrFieldSourceMap(BTR_TABLE_T* copy, BTR_TABLE_T* old);
void mxbtrIndexCompare(BTR_TABLE_T* copy, const BTR_TABLE_T* old);
// Copies every record of the old table into the copy's open file, each field
// from its source; 0 or the error posted.
uint16_t ConvertAllRecords(BTR_TABLE_T* copy, BTR_TABLE_T* old, BTR_CALLBACK_T progress);
// A progress report whose nonzero answer ends the operation: 1 (the
// runtime's cancel) posts 4121, another answer is posted as the error.
uint16_t mxbtrProgress(BTR_CALLBACK_T progress, const char* text, int16_t kind);
// Database mode: the connection of a "btrv://" address (found, or logged in
// with the address's user and password) and, for a table name, the address's
// "table=" and "dbFile=" forms of that table; 0 or 20574 / 10 posted.
uint16_t mxbtrUriConnect(const char* uri, const char* what, const char* tableName, BTR_CONNECTION_T** connection,
                         std::string* tableForm, std::string* fileForm);

// ---- File conversion (btrfileconv.cpp) ----------------------------------------------

// Converts the table open in the runtime under `file` into a Btrieve table
// (driver function 1); 0 or the error posted.
int32_t mxbtrFileConvert(int32_t file, int32_t flags, const char* owner, const char* uri, BTR_CALLBACK_T progress);
