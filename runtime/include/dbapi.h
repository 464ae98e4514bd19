// Database interface: the operations by file and field number that commands,
// data sets and drivers share. This header holds the frame every operation
// stands on: file numbers and restructure handles, the open-file record a
// driver registers, the driver operation table, the callback table handed to
// drivers, the attribute numbers, the pending database error with its error
// stack, the character tables of a file and the value callbacks of drivers.
//
// File numbers 1..API_MAX_FILES name files; -1..-API_MAX_FILES are handles of
// new files being defined; API_RESTRUCTURE_BASE - n (below -16384) is the
// restructure handle of the open file n. Every other value names no file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dbneeds.h"

enum : int32_t {
  API_MAX_FILES = 4095,          // MX_NUMBER_FILES_SUPPORTED
  API_RESTRUCTURE_BASE = -16384, // handle of open file n under restructure: base - n
  API_ERROR_STACK_DEPTH = 5,
  API_ERROR_TEXT_SIZE = 1024,    // at most 1023 characters and a terminating 0
  API_CONTEXT_SIZE = 1024,       // buffer size for the context texts
  API_NAME_SIZE = 260,           // buffer for physical and field names
  API_DRIVER_NAME_SIZE = 13,
  API_DRIVER_SUFFIX_SIZE = 5,
  API_DRIVER_SLOTS = 40,
  API_CALLBACK_SLOTS = 100,
  // The two text buffers of a driver call: the maximum string length after
  // start-up and the NUL; a driver's result texts never exceed them.
  API_DRIVER_TEXT_SIZE = 65534,
};

// Error numbers of the database interface.
enum DB_ERROR : uint16_t {
  DBERR_OUT_OF_MEMORY = 10,
  DBERR_BAD_NUMBER_TEXT = 14,
  DBERR_FILE_NOT_OPEN = 72,
  DBERR_BAD_FIELD = 77,
  DBERR_BAD_VALUE = 4097,
  DBERR_BAD_ARGUMENT = 4099,
  DBERR_TEXT_TOO_LONG = 4101,
  DBERR_BAD_FILE_ARGUMENT = 4105,
  DBERR_NUMBER_OVERFLOW = 4135,
  DBERR_FILELIST_WRITE = 4179,
  DBERR_FILELIST_OPEN = 4257,
  DBERR_UNSUPPORTED_ATTRIBUTE = 4285,
  DBERR_BAD_DRIVER_NUMBER = 4504,
};

// Attribute numbers: database 0-28, file 101-147, field 201-212, index
// 301-305, index segment 401-403, driver 1000-1400, driver-answered file
// attributes from 1401.
enum ATTRIBUTE_ID : int32_t {
  MX_RUNTIME_PROGRESS_FREQUENCY = 0,
  MX_LOCK_DELAY = 1,
  MX_LOCK_TIMEOUT = 2,
  MX_OPEN_PATH = 3,
  MX_DATE_FORMAT = 4,
  MX_DATE_SEPARATOR = 5,
  MX_DECIMAL_SEPARATOR = 6,
  MX_THOUSANDS_SEPARATOR = 7,
  MX_ALL_FILES_TOUCHED = 8,
  MX_HIGH_DATA_INTEGRITY = 9,
  MX_TRAN_COUNT = 10,
  MX_TRANSACTION_ABORT = 11,
  MX_REREAD_REQUIRED = 12,
  MX_FILELIST_NAME = 13,
  MX_REPORT_UNSUPPORTED_ATTRIBUTES = 14,
  MX_STRICT_ATTRIBUTES = 15,
  MX_NUMBER_DRIVERS = 16,
  MX_DRIVER_NAME = 17,
  MX_DRIVER_NUMBER_SERVERS = 18,
  MX_DRIVER_SERVER_NAME = 19,
  MX_API_DISABLED = 20,
  MX_API_DISABLED_ERROR = 21,
  MX_TRANABORT_ONERROR = 22,
  MX_OPEN_FILE_COUNT = 23,
  MX_DATE_4_STATE = 24,
  MX_EPOCH_VALUE = 25,
  MX_SYSDATE_4_STATE = 26,
  MX_NUMBER_FILES_SUPPORTED = 27,
  MX_SPARE_VALUE = 28,
  MX_DATABASE_LAST = 99,

  MX_FILE_STATUS = 101,
  MX_FILE_MODE = 102,
  MX_FILE_MAX_RECORDS = 103,
  MX_FILE_RECORDS_USED = 104,
  MX_FILE_TYPE = 105,
  MX_FILE_MULTIUSER = 106,
  MX_FILE_REUSE_DELETED = 107,
  MX_FILE_NUMBER = 108,
  MX_FILE_COMPRESSION = 109,
  MX_FILE_LAST_INDEX_NUMBER = 110,
  MX_FILE_NUMBER_FIELDS = 111,
  MX_FILE_LOGICAL_NAME = 112,
  MX_FILE_ROOT_NAME = 113,
  MX_FILE_CHANGED = 114,
  MX_FILE_ALIAS = 115,
  MX_FILE_TOUCHED = 116,
  MX_FILE_TRANSACTION = 117,
  MX_FILE_OPENED = 118,
  MX_FILE_DISPLAY_NAME = 119,
  MX_FILE_PHYSICAL_NAME = 120,
  MX_FILE_NEXT_OPENED = 121,
  MX_FILE_NEXT_USED = 122,
  MX_FILE_NEXT_EMPTY = 123,
  MX_FILE_RECORD_LENGTH = 124,
  MX_FILE_RESTRUCTURE = 125,
  MX_FILE_OPEN_MODE = 126,
  MX_FILE_INTEGRITY_CHECK = 127,
  MX_FILE_OWNER = 128,
  MX_FILE_IS_SYSTEM_FILE = 129,
  MX_FILE_LOCK_TYPE = 130,
  MX_FILE_COMMITTED = 131,
  MX_FILE_DRIVER = 132,
  MX_FILE_RECORD_LENGTH_USED = 133,
  MX_FILE_HANDLE_TYPE = 134,
  MX_FILE_RECORD_IDENTITY = 135,
  MX_FILE_LOGIN = 136,
  MX_FILE_REVISION = 140,
  MX_FILE_NUMBER_RELATED_FIELDS = 141,
  MX_FILE_RELATED_FIELDS = 142,
  MX_FILE_IDENTITY_SYSTEM_FILE = 143,
  MX_FILE_IDENTITY_SYSTEM_FIELD = 144,
  MX_FILE_OPEN_LIST_ENTRY = 147,

  MX_FIELD_NUMBER = 201,
  MX_FIELD_TYPE = 202,
  MX_FIELD_LENGTH = 203,
  MX_FIELD_PRECISION = 204,
  MX_FIELD_RELATED_FILE = 205,
  MX_FIELD_RELATED_FIELD = 206,
  MX_FIELD_NAME = 207,
  MX_FIELD_INDEX = 208,
  MX_FIELD_OFFSET = 209,
  MX_FIELD_OLD_NUMBER = 210,
  MX_FIELD_OVERLAP = 211,
  MX_FIELD_NATIVE_LENGTH = 212,

  MX_INDEX_NUMBER_SEGMENTS = 301,
  MX_INDEX_NUMBER_BUFFERS = 302,
  MX_INDEX_TYPE = 303,
  MX_INDEX_LEVELS = 304,
  MX_INDEX_KEY_LENGTH = 305,

  MX_INDEX_SEGMENT_DIRECTION = 401,
  MX_INDEX_SEGMENT_CASE = 402,
  MX_INDEX_SEGMENT_FIELD = 403,

  MX_DRIVER_FIRST = 1000,
  MX_DRIVER_CONFORMANCE = 1201,
  MX_DRIVER_LAST = 1400,
  MX_FILE_RECNUM_TABLE_TYPE = 1401,
};

// Values of MX_FILE_HANDLE_TYPE.
enum : int32_t {
  HANDLE_NONE = 0, HANDLE_CLOSED_FILE = 1, HANDLE_OPEN_FILE = 2,
  HANDLE_RESTRUCTURE_OPEN = 3, HANDLE_RESTRUCTURE_NEW = 4,
};

// Touched bytes are the characters "0", "1" and "2".
enum : uint8_t { TOUCHED_NO = '0', TOUCHED_YES = '1', TOUCHED_TWICE = '2' };

struct DRIVER_TABLE_T;

// The open-file record a driver creates in FileOpen or StructureStart and
// registers with apiRegisterFile. The interface only reads and writes these
// words; the driver's own data follows them.
struct FILE_RECORD_T {
  DRIVER_TABLE_T* table;     // rebound at registration to the driver list's table
  uint8_t* collating;   // 256 weights, null = runtime default
  uint8_t* upper;       // 256 bytes, null = default
  uint8_t* lower;       // 256 bytes, null = default
  uint16_t* classes;    // 256 class words, null = default
  int32_t identityFile;      // MX_FILE_IDENTITY_SYSTEM_FILE, written by Open
  int32_t identityField;     // MX_FILE_IDENTITY_SYSTEM_FIELD, written by Open
};
static_assert(sizeof(FILE_RECORD_T) == 28, "FILE_RECORD_T common part is 7 words");

// Driver operations. Those the interface calls itself are typed; the others
// are typed by the modules that call them (each stored as DRV_OP_T).
using DRV_OP_T = void (*)();
using DRV_ATTR_GET_NUM_T = int32_t (*)(int32_t file, int32_t a, int32_t b, int32_t id, int32_t flag);
using DRV_ATTR_GET_STR_T = void (*)(int32_t file, int32_t a, int32_t b, int32_t id, char* buffer,
                                    int32_t size, int32_t flag);
using DRV_ATTR_SET_NUM_T = void (*)(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value,
                                    int32_t flag);
using DRV_ATTR_SET_STR_T = void (*)(int32_t file, int32_t a, int32_t b, int32_t id, const char* text,
                                    int32_t flag);
using DRV_GET_SERVER_NAME_T = int32_t (*)(int32_t index, char* buffer, int32_t size);
using DRV_FIELD_GET_STRING_T = int32_t (*)(int32_t file, int32_t field, char* buffer, int32_t offset,
                                           int32_t length);

// A driver's static operation table: 24-byte header, then 40 operations.
struct DRIVER_TABLE_T {
  void* driverData;                   // the driver's global data, 0 until it sets it
  uint16_t openCount;                 // files open through this driver
  char name[API_DRIVER_NAME_SIZE];    // zero-terminated
  char suffix[API_DRIVER_SUFFIX_SIZE];// data-file suffix without dot
  DRV_OP_T Deinitialize;              // 0
  DRV_OP_T FileLock;
  DRV_OP_T FileUnlock;
  DRV_OP_T FileReread;
  DRV_OP_T FileOpen;
  DRV_OP_T FileClear;                 // 5
  DRV_OP_T FileClose;
  DRV_OP_T FileDeleteAllRecords;
  DRV_OP_T FileDelete;
  DRV_OP_T FileSort;
  DRV_OP_T RecordDelete;              // 10
  DRV_OP_T RecordSave;
  DRV_OP_T RecordFind;
  DRV_FIELD_GET_STRING_T FieldGetString;
  DRV_OP_T FieldPutString;
  DRV_OP_T FieldGetBCD;               // 15
  DRV_OP_T FieldPutBCD;
  DRV_OP_T FieldFill;
  DRV_OP_T FieldMap;
  DRV_OP_T FieldCreate;
  DRV_OP_T FieldDelete;               // 20
  DRV_OP_T IndexCreate;
  DRV_OP_T IndexDelete;
  DRV_OP_T TransactionStart;
  DRV_OP_T TransactionCommit;
  DRV_OP_T TransactionAbort;          // 25
  DRV_OP_T StructureStart;
  DRV_OP_T StructureEnd;
  DRV_OP_T StructureAbort;
  DRV_OP_T StructureCopy;
  DRV_ATTR_GET_NUM_T AttributeGetNumeric;  // 30
  DRV_ATTR_GET_STR_T AttributeGetString;
  DRV_ATTR_SET_NUM_T AttributeSetNumeric;
  DRV_ATTR_SET_STR_T AttributeSetString;
  DRV_OP_T Login;
  DRV_OP_T Logout;                    // 35
  DRV_OP_T Driver;
  DRV_GET_SERVER_NAME_T GetServerName;
  DRV_OP_T FindByRowID;
  DRV_OP_T GetRowID;                  // 39
};
static_assert(offsetof(DRIVER_TABLE_T, Deinitialize) == 24, "driver table header is 24 bytes");
static_assert(sizeof(DRIVER_TABLE_T) == 24 + API_DRIVER_SLOTS * 4, "driver table is 184 bytes");

// Slot numbers of the runtime's callback table handed to every driver.
enum LOADER_SLOT : int32_t {
  LG_API_INITIALIZE = 0, LG_API_TERMINATE = 1, LG_OPEN = 8, LG_DELETE_DB = 12, LG_SORT = 13, LG_FIND = 16,
  LG_API_POP_ERROR = 30, LG_API_POST_ERROR = 31, LG_API_LAST_ERROR = 32, LG_API_CLEAR_ERRORS = 33,
  LG_API_FREE_ERROR_STACK = 34, LG_API_PUSH_ERROR_STACK = 35, LG_API_RESTORE_ERROR_STACK = 36,
  LG_GET_ATTRIBUTE = 41, LG_GET_ATTRIBUTE_STRING = 42, LG_SET_ATTRIBUTE = 43,
  LG_SET_ATTRIBUTE_STRING = 44, LG_CALL_DRIVER = 47,
  LG_API_TEXT_TO_DATE = 49, LG_API_DATE_TO_TEXT = 50, LG_API_NUMBER_TO_LONG = 51,
  LG_API_LONG_TO_NUMBER = 52, LG_API_NUMBER_TO_DOUBLE = 53, LG_API_DOUBLE_TO_NUMBER = 54,
  LG_API_TEXT_TO_NUMBER = 55, LG_API_NUMBER_TO_TEXT = 56, LG_API_UPPER_STRING = 57,
  LG_API_LOWER_STRING = 58, LG_API_UPPER_CHAR = 59, LG_API_LOWER_CHAR = 60,
  LG_API_COLLATE_COMPARE = 61, LG_API_IS_ALPHA = 62, LG_API_IS_DIGIT = 63, LG_API_IS_ALNUM = 64,
  LG_API_IS_UPPER = 65, LG_API_IS_LOWER = 66, LG_API_IS_PRINT = 67, LG_API_IS_PUNCT = 68,
  LG_API_IS_SPACE = 69, LG_API_IS_XDIGIT = 70, LG_API_IS_GRAPH = 71, LG_API_NUMBER_ADD = 72,
  LG_API_NUMBER_SUBTRACT = 73, LG_API_NUMBER_DIVIDE = 74, LG_API_NUMBER_MULTIPLY = 75,
  LG_API_GET_FILE_RECORD = 80, LG_API_REGISTER_FILE = 81, LG_API_UNREGISTER_FILE = 82,
  LG_API_CHECK_NUMBER_TEXT = 83, LG_LOAD_DRIVER = 86, LG_UNLOAD_DRIVER = 87,
  LG_FIND_BY_ROW_ID = 89, LG_GET_ROW_ID = 90, LG_API_BUF_ALLOC = 91, LG_API_BUF_FROM_HEX = 99,
};

// The 100 callbacks handed to every driver, in slot order; filled by the
// driver manager.
struct LOADER_GLOBALS_T {
  DRV_OP_T slot[API_CALLBACK_SLOTS];
};
static_assert(sizeof(LOADER_GLOBALS_T) == 400, "callback table is 100 slots");

// Saved database errors, entry 0 the oldest.
struct ERROR_STACK_ENTRY_T {
  uint16_t number;
  char text[API_ERROR_TEXT_SIZE];
};
struct ERROR_STACK_T {
  int16_t count;  // 0..API_ERROR_STACK_DEPTH
  ERROR_STACK_ENTRY_T entry[API_ERROR_STACK_DEPTH];
};

// ---- Handles and the open-file tables ------------------------------------

// The record of a file number (1..4095) or new-file handle (-1..-4095); null
// for every other handle or an empty slot.
FILE_RECORD_T* apiGetFileRecord(int32_t handle);
// Called by a driver's FileOpen or StructureStart: rebinds the record's table
// to the driver list's table of that name, binds the compatibility layer and
// enters the record (open files also into the ascending open list).
void apiRegisterFile(int32_t handle, FILE_RECORD_T* record);
// Empties the handle's slot; an open file also leaves the open list and its
// field count becomes 0. A number that is not open is ignored.
void apiUnregisterFile(int32_t handle);
// Turns a handle below API_RESTRUCTURE_BASE into its file number; sets
// *restructure to 1 for any negative handle, else 0.
int32_t apiResolveHandle(int32_t handle, int32_t* restructure);
// The open file numbers in ascending order.
int32_t apiOpenFileCount();
int32_t apiOpenFileAt(int32_t position);  // 0 outside 0..count-1
// Field counts kept by Open and the open-file stack.
void apiSetFieldCount(int32_t file, int32_t count);
int32_t apiGetFieldCount(int32_t file);
// Touched bytes of files 1..4095 ("0", "1" or "2").
uint8_t apiGetTouched(int32_t file);
void apiSetTouched(int32_t file, uint8_t value);
const uint8_t* apiTouchedBytes();  // 4095 bytes, file 1 first
void apiSetAllTouched(uint8_t value);
// Empties every table (start of the runtime and tests).
void apiResetFiles();

// ---- The disabled switch --------------------------------------------------

// 0 while enabled; else posts the disabled error (when not 0) and answers -1.
int16_t apiCheckDisabled();
void apiDisable();
void apiEnable();
bool apiIsDisabled();
void apiSetDisabledError(int16_t number);
int16_t apiGetDisabledError();

// ---- Pending database error and the error stack ---------------------------

// Makes the error pending unless one is; appends it to the current stack.
// 0 when the stack took it, -1 without a stack or when it is full.
int16_t apiPostError(uint16_t number, const char* text);
// Clears the pending error and, with a stack current, empties the stack.
int16_t apiClearErrors();
// Newest error: the stack's top entry, or the pending number without a stack.
uint16_t apiLastError();
// Removes and answers the newest error (number and text through the outs).
// A loop over it ends when it answers 0.
uint16_t apiPopError(uint16_t* number, char* text);
// Pops every error while a stack is current (a loop over apiPopError alone
// never ends without a stack) and answers the oldest number; without a stack
// answers the pending number. No error is pending afterwards.
uint16_t apiPopAllErrors();
// Makes a new empty stack current and answers the previous one (or null).
ERROR_STACK_T* apiPushErrorStack();
// Frees the current stack and reinstates `stack`; its entry 0 becomes the
// pending error. Null does nothing.
int16_t apiRestoreErrorStack(ERROR_STACK_T* stack);
int16_t apiFreeErrorStack(ERROR_STACK_T* stack);
// The current stack (null when none), for inspection.
ERROR_STACK_T* apiCurrentErrorStack();

// ---- Context texts of failing calls ---------------------------------------

// `out` must hold API_CONTEXT_SIZE bytes; both answer out.
char* apiFormatFileContext(char* out, const char* operation, int32_t handle);
char* apiFormatFieldContext(char* out, const char* operation, int32_t file, int32_t field);

// ---- Attributes -----------------------------------------------------------

int32_t Get_Attribute(int32_t file, int32_t a, int32_t b, int32_t id);
void Set_Attribute(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value);
// Empties the buffer first; a result that does not fit with its terminator is 4101.
void Get_Attribute_String(int32_t file, int32_t a, int32_t b, int32_t id, char* buffer, int32_t size);
void Set_Attribute_String(int32_t file, int32_t a, int32_t b, int32_t id, const char* text);
// Database attributes kept here, back to their starting values.
void apiResetAttributes();

// ---- Character tables -----------------------------------------------------

// The file's tables; a file from 1 that is not open posts 72, and every table
// still null becomes the runtime's default. Any out pointer may be null.
// The default tables are writable: the settings file adjusts them.
void GetCharacterTables(int32_t file, uint8_t** collating, uint8_t** upper, uint8_t** lower,
                        uint16_t** classes);
uint8_t* apiDefaultUpperTable();
uint8_t* apiDefaultLowerTable();
uint16_t* apiDefaultClassTable();

// Class bits of the character-class table.
enum CHAR_CLASS : uint16_t {
  CC_PRINT = 1, CC_ALPHA = 2, CC_DIGIT = 4, CC_LOWER = 8, CC_PUNCT = 16, CC_SPACE = 32,
  CC_UPPER = 64, CC_XDIGIT = 128, CC_NAME = 256,
};

// Compare answers, the same numbers as find modes 0, 2 and 4.
enum : int16_t { COMPARE_LESS = 0, COMPARE_EQUAL = 2, COMPARE_GREATER = 4 };

int16_t apiCollateCompare(int32_t file, const char* a, const char* b, int32_t exact);
void apiUpperString(int32_t file, char* text);
void apiLowerString(int32_t file, char* text);
uint8_t apiUpperChar(int32_t file, uint8_t c);
uint8_t apiLowerChar(int32_t file, uint8_t c);
bool apiIsAlpha(int32_t file, uint8_t c);
bool apiIsDigit(int32_t file, uint8_t c);
bool apiIsAlnum(int32_t file, uint8_t c);
bool apiIsUpper(int32_t file, uint8_t c);
bool apiIsLower(int32_t file, uint8_t c);
bool apiIsPrint(int32_t file, uint8_t c);
bool apiIsPunct(int32_t file, uint8_t c);
bool apiIsSpace(int32_t file, uint8_t c);
bool apiIsXDigit(int32_t file, uint8_t c);
bool apiIsGraph(int32_t file, uint8_t c);

// ---- Value callbacks for drivers ------------------------------------------

int32_t apiTextToDate(const char* text);             // 0 when the text is no date
void apiDateToText(int32_t day, char* text);
int32_t apiNumberToLong(const NUMBER_T* number);     // 4135 on overflow
void apiLongToNumber(int32_t value, NUMBER_T* number);
double apiNumberToDouble(const NUMBER_T* number);
void apiDoubleToNumber(double value, NUMBER_T* number);
void apiTextToNumber(const char* text, NUMBER_T* number);  // 14 and 0 for bad text
// Width 0: trimmed; width 1..255 right-aligned; decimals 0 drops trailing
// fraction zeros. Width above 255 or decimals above 8: 4099 and "0".
void apiNumberToText(const NUMBER_T* number, char* text, int32_t width, int32_t decimals);
void apiNumberAdd(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* result);
void apiNumberSubtract(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* result);
void apiNumberDivide(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* result);
void apiNumberMultiply(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* result);
// 0 when the text is a number (sign, digits, one decimal separator, blanks
// around), -1 otherwise.
int16_t apiCheckNumberText(const char* text);
void apiNumberClear(NUMBER_T* number);
bool apiNumberIsZero(const NUMBER_T* number);
int32_t apiNumberCompare(const NUMBER_T* a, const NUMBER_T* b);  // -1, 0 or 1

void apiBufAlloc(BUFFER_T* buffer, uint32_t size);
uint32_t apiBufResize(BUFFER_T* buffer, uint32_t size);
void apiBufFree(BUFFER_T* buffer);
bool apiBufIsEmpty(const BUFFER_T* buffer);
bool apiBufEqual(const BUFFER_T* a, const BUFFER_T* b);
void apiBufCopy(BUFFER_T* target, const BUFFER_T* source);
void apiBufSwap(BUFFER_T* a, BUFFER_T* b);
int32_t apiBufToHex(const BUFFER_T* buffer, char* text);
int32_t apiBufFromHex(BUFFER_T* buffer, const char* text);

// ---- Driver list (the driver manager fills it) ----------------------------

// Drivers are numbered 1.. in list order; the built-in driver is first.
int32_t drvCount();
DRIVER_TABLE_T* drvAt(int32_t number);             // null outside 1..count
DRIVER_TABLE_T* drvFindByName(const char* name);   // case does not count
int32_t drvAppend(DRIVER_TABLE_T* table, void* library);  // its number, 0 on failure
void drvRemove(int32_t number);
void drvClear();
