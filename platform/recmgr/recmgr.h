// The record manager: the project's own engine of keyed record files, reached
// through one gateway, BTRCALLID, as the Btrieve driver calls it.
//
// A data file holds fixed-length or variable-length records (at most 65535
// bytes each) and up to 119 keys of typed segments. Every record has a
// physical position (32 bits, never reused while the file exists). A caller
// opens a file into a 128-byte position block of its own; each block keeps
// its own current record and key position, so two client ids, or two opens
// by one client, walk a file independently. Bytes 41 to 44 of the block
// always hold the current record's position (0 = none).
//
// Outside a transaction every change is committed to the file before the
// call returns; inside one, at End Transaction. A second
// process opening the file sees it, and a killed process leaves the last
// committed state. The file format is described in FORMAT.md beside this
// header; it is the project's own.
//
// BTRCALLID may be called from any thread; calls are serialised inside.
#pragma once
#include <cstdint>

#define RM_EXPORT __attribute__((visibility("default")))

// Operation codes. A lock bias (100, 200, 300 or 400) added to a get or step
// asks for the record's lock: inside a transaction the record stays locked
// for the client until the transaction ends or the client resets; outside
// one the bias only tests that no other client holds the record. Begin
// Transaction is 19 (exclusive: every file the transaction touches is held
// against other clients; 419 and 519 likewise) or 1519 (concurrent: only
// the records read with a bias or written are held). The engine never
// waits for a lock: it answers 84 (record) or 85 (file) and the caller
// tries again.
enum RM_OPERATION : uint16_t {
  RM_OP_OPEN = 0,  // key buffer: path; data buffer: the owner name or nothing; key number 0 normal, -4 exclusive
  RM_OP_CLOSE = 1,
  RM_OP_INSERT = 2,
  RM_OP_UPDATE = 3,
  RM_OP_DELETE = 4,
  RM_OP_GET_EQUAL = 5,
  RM_OP_GET_NEXT = 6,
  RM_OP_GET_PREVIOUS = 7,
  RM_OP_GET_GREATER = 8,
  RM_OP_GET_GREATER_OR_EQUAL = 9,
  RM_OP_GET_LESS = 10,
  RM_OP_GET_LESS_OR_EQUAL = 11,
  RM_OP_GET_FIRST = 12,
  RM_OP_GET_LAST = 13,
  // Create: key number 0 overwrites, -1 refuses an existing file; key number
  // 128 (-128) deletes the file the key buffer's URI names, 129 (-127)
  // renames the file of the data buffer's URI to the key buffer's URI.
  RM_OP_CREATE = 14,
  RM_OP_STAT = 15,
  RM_OP_GET_POSITION = 22,
  RM_OP_GET_DIRECT = 23,
  RM_OP_STEP_NEXT = 24,
  RM_OP_VERSION = 26,
  RM_OP_BEGIN_TRANSACTION = 19,
  RM_OP_END_TRANSACTION = 20,
  RM_OP_ABORT_TRANSACTION = 21,
  RM_OP_RESET = 28,        // ends the client's transaction (undone), drops its locks, closes its files
  RM_OP_SET_OWNER = 29,    // data and key: the owner name; key number: the mode (RM_OWNER_*)
  RM_OP_CLEAR_OWNER = 30,
  RM_OP_STEP_FIRST = 33,
  RM_OP_STEP_LAST = 34,
  RM_OP_ADD_INDEX = 31,   // data: key definitions, optionally a collating table; key number: 0x80 + number
  RM_OP_DROP_INDEX = 32,  // key number: 0x80 + number of a key added by RM_OP_ADD_INDEX
  RM_OP_STEP_PREVIOUS = 35,
  RM_OP_STAT_EXTENDED = 65,  // data: "ExSt" and a 32-bit subfunction (4: the owner flags)
  // Login (key number 0) and Logout (1) of the client with a "btrv://" URI as key buffer.
  RM_OP_LOGIN = 78,
};

// Databases. A key buffer may name a file by a URI
//   btrv://[user@][host/]database?table=NAME|dbfile=FILE[&pwd=PASSWORD]
// The database is looked up by "host/database", then "database", in the
// registry file recmgr-databases.ini of the directory VX_RECMGR_CONFIG
// (default: $XDG_CONFIG_HOME, else ~/.config):
//   [host/database]
//   directory = /absolute/path
//   user = name                     (a secured database: user and password)
//   password = $6$...               (a crypt(3) SHA-512 hash, never the password)
// A secured database admits a URI whose user and password match, or a
// client logged in to it. table=X$FILE, X$FIELD and X$INDEX name FILE.DDF,
// FIELD.DDF and INDEX.DDF of the directory; another table is looked up by
// name in FILE.DDF; dbfile names a file of the directory itself.

// Owner modes. A file with an owner name opens only with the name as Open's
// data buffer; modes 1 and 3 let an open without it read (never write). The
// file keeps a salted hash of the name, never the name; modes 2 and 3 are
// kept as given and do not encrypt the records.
enum : int8_t { RM_OWNER_ANY_OPEN = 0, RM_OWNER_READ_FREE = 1, RM_OWNER_ANY_OPEN_2 = 2, RM_OWNER_READ_FREE_2 = 3 };
// Stat Extended subfunction 4 answers 20 bytes: "ExSt", the flags byte, the
// owner name's mode (0 without one), zeros.
enum : uint8_t { RM_EXST_HAS_OWNER = 0x01, RM_EXST_READ_ONLY = 0x80 };

// Open modes (the key number of Open).
enum : int8_t { RM_OPEN_NORMAL = 0, RM_OPEN_EXCLUSIVE = -4 };

// Statuses. 0 to 199 are the numbers callers test; the engine's own
// conditions are numbered from 200 upward.
enum RM_STATUS : int16_t {
  RM_OK = 0,
  RM_KEY_NOT_FOUND = 4,       // Get Equal: no record with the key
  RM_DUPLICATE_KEY = 5,       // a unique key already holds the value
  RM_BAD_KEY_NUMBER = 6,      // the file has no key of that number
  RM_END_OF_FILE = 9,         // no record in that direction
  RM_DATA_SHORT = 22,         // data buffer too short; the needed length is returned
  RM_RECORD_GONE = 43,        // the position holds no record (any more)
  RM_OWNER_NAME = 51,         // the file's owner name is wrong or missing
  RM_RECORD_LOCKED = 84,      // another client holds the record's lock
  RM_FILE_LOCKED = 85,        // another client's transaction holds the file
  RM_INCOMPATIBLE_OPEN = 88,  // exclusive open meets another open, or the reverse

  RM_NO_FILE = 200,        // the file to open does not exist
  RM_FILE_EXISTS = 201,    // Create without overwrite on an existing file
  RM_NO_POSITION = 202,    // no current record (Update, Delete, Get Position, a step or move)
  RM_NOT_OURS = 203,       // the file is not a record-manager file (or of a newer format)
  RM_TOO_LONG = 204,       // a record over 65535 bytes
  RM_IO = 205,             // the storage failed or the file is damaged
  RM_NOT_OPEN = 206,       // the position block holds no open file of this client
  RM_BAD_OPERATION = 207,  // unknown operation code
  RM_KEY_SHORT = 208,      // the key buffer is shorter than the key
  RM_BAD_DEF = 209,       // Create: the file or key definition is invalid
  RM_BAD_ARGUMENT = 210,   // a missing buffer or a key number the operation does not take
  RM_FILE_FULL = 211,      // all 2^32 - 1 record positions have been used
  RM_TXN_ACTIVE = 212,     // Begin Transaction while the client has one
  RM_NO_TXN = 213,         // End or Abort Transaction without one
  RM_TXN_WRITES = 214,     // Close of a file holding uncommitted writes of the client's transaction
  RM_OWNER_EXISTS = 215,   // Set Owner on a file that has an owner name
  RM_READ_ONLY = 216,      // a write through an open made without the owner name
  RM_BAD_NAME = 217,       // a URI that does not parse, names no known database or an unsafe file name
  RM_LOGIN_REFUSED = 218,  // wrong user or password for a secured database
  RM_REGISTRY = 219,       // the database registry file does not parse
};

// File flags of the file definition.
enum : uint16_t {
  RM_FILE_VARIABLE = 0x0001,     // records longer than the record length are kept whole
  RM_FILE_KEY_NUMBERS = 0x0400,  // the key definitions carry their key numbers
};

// Key flags of a key segment.
enum : uint16_t {
  RM_KEY_DUPLICATES = 0x0001,
  RM_KEY_MODIFIABLE = 0x0002,
  RM_KEY_SEGMENTED = 0x0010,  // another segment of the same key follows
  RM_KEY_ACS = 0x0020,        // string bytes go through the key's collating table
  RM_KEY_DESCENDING = 0x0040,
  RM_KEY_ADDED = 0x0080,  // set by the engine on the segments of a key added after Create
  RM_KEY_NO_CASE = 0x0400,  // string bytes are compared upper-cased (without a table)
};

// Extended key types.
enum RM_KEY_TYPE : uint8_t {
  RM_TYPE_STRING = 0,
  RM_TYPE_INTEGER = 1,
  RM_TYPE_IEEE = 2,
  RM_TYPE_DATE = 3,
  RM_TYPE_TIME = 4,
  RM_TYPE_DECIMAL = 5,
  RM_TYPE_MONEY = 6,
  RM_TYPE_LOGICAL = 7,
  RM_TYPE_NUMERIC = 8,
  RM_TYPE_BFLOAT = 9,
  RM_TYPE_LSTRING = 10,
  RM_TYPE_ZSTRING = 11,
  RM_TYPE_UNSIGNED = 14,
  RM_TYPE_AUTOINCREMENT = 15,
  RM_TYPE_NUMERIC_STS = 17,
  RM_TYPE_NUMERIC_SA = 18,
  RM_TYPE_CURRENCY = 19,
  RM_TYPE_TIMESTAMP = 20,
  // A one-byte segment before a field's segment: nonzero marks the field
  // null; nulls sort first and compare equal whatever the field holds.
  RM_TYPE_NULL_INDICATOR = 255,
};

// Fixed sizes of the buffers.
enum : uint32_t {
  RM_POSITION_BLOCK = 128,
  RM_CLIENT_ID = 16,
  RM_FILE_DEF = 16,     // file definition of Create and Stat
  RM_KEY_DEF = 16,      // one key segment of Create and Stat
  RM_ACS_SIZE = 265,     // collating table: 0xAC, 8-byte name, 256 bytes of weights
  RM_VERSION_SIZE = 15,  // three blocks: 16-bit version, 16-bit revision, type character
  RM_RECORD_MAX = 65535,
  RM_POSITION_OFFSET = 41,  // current record position in the position block
};

// Test control: never called by the driver. Requests:
enum RM_TEST_REQUEST : int32_t {
  RM_TEST_FORCE_STATUS = 1,  // a = operation (without bias), b = status the next call of it answers
  RM_TEST_CLEAR = 2,         // forget every forced status
  RM_TEST_COUNTER = 3,       // a = RM_COUNTER_*: answers the counter
  // a = operation + 256 * n: the call after the next n calls of the operation
  // answers b (n calls go through first); each request counts on its own.
  RM_TEST_FORCE_STATUS_LATER = 4,
};
enum RM_TEST_COUNTER_ID : int32_t {
  RM_COUNTER_CALLS = 1,         // BTRCALLID calls so far
  RM_COUNTER_OPEN_HANDLES = 2,  // position blocks open in this process
  RM_COUNTER_OPEN_FILES = 3,    // distinct data files open in this process
  RM_COUNTER_SQLITE_ERROR = 4,  // SQLite's extended error code behind the last RM_IO (0 = none)
};

extern "C" {
// The gateway. `dataLength` carries the data buffer's size in and the length
// returned out; `keyLength` is the key buffer's size; a null client id counts
// as sixteen zero bytes.
RM_EXPORT int16_t BTRCALLID(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                            void* keyBuffer, uint8_t keyLength, int8_t keyNumber, void* clientId);
// Test control (see RM_TEST_REQUEST); answers 0, a counter, or -1 for a bad request.
RM_EXPORT int32_t recmgrTestControl(int32_t request, int32_t a, int32_t b);
}
