// Record manager internals: the file definition, key encoding, storage and
// the table of open handles. One global lock (rmLock) serialises every call.
#pragma once
#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/recmgr/recmgr.h"

// ---- Definition (rmdef.cpp) ----

struct RM_SEGMENT_T {
  uint16_t position;  // 1-based offset in the record
  uint16_t length;
  uint16_t flags;  // RM_KEY_*
  uint8_t type;    // RM_KEY_TYPE
  uint8_t nullValue;
  uint8_t acs;  // collating table number, with RM_KEY_ACS
};

struct RM_KEY_T {
  int number = 0;  // key number 0..118
  bool duplicates = false;
  bool autoIncrement = false;  // one AUTOINCREMENT segment
  uint32_t rawLength = 0;      // bytes of the key buffer
  std::vector<RM_SEGMENT_T> segments;
};

struct RM_DEF_T {
  uint16_t recordLength = 0;
  uint16_t pageSize = 0;
  uint16_t fileFlags = 0;
  uint8_t version = 0;
  std::vector<RM_KEY_T> keys;    // in key-number order
  std::vector<std::string> acs;  // RM_ACS_SIZE bytes each

  bool variable() const { return (fileFlags & RM_FILE_VARIABLE) != 0; }
  const RM_KEY_T* key(int number) const;
  int segmentCount() const;
};

enum : uint8_t { RM_FILE_VERSION = 0xC0 };  // version byte of files this engine creates
enum : int { RM_KEY_MAX = 119, RM_KEY_BYTES_MAX = 255 };

// Parses a Create buffer (file definition, key definitions, tables);
// RM_OK or RM_BAD_DEF.
int16_t rmDefParse(const uint8_t* buffer, uint32_t length, RM_DEF_T* def);
// Checks a definition (from Create or read back from a file); RM_OK or RM_BAD_DEF.
int16_t rmDefCheck(RM_DEF_T* def);
// The Stat answer: file definition with `records` at 6, key
// definitions, tables.
uint32_t rmStatLength(const RM_DEF_T& def);
void rmStatWrite(const RM_DEF_T& def, uint32_t records, uint8_t* out);

// ---- Keys (rmkey.cpp) ----

// The key buffer bytes of `key` taken from a record (every segment's bytes in
// order; the record holds at least the record length).
void rmKeyRaw(const RM_KEY_T& key, const uint8_t* record, std::string* raw);
// The order-preserving encoding of a key buffer: memcmp of two encodings
// orders them as the key's types, flags and tables say.
void rmKeyEncode(const RM_DEF_T& def, const RM_KEY_T& key, const uint8_t* raw, std::string* enc);
// The value of an AUTOINCREMENT field (little-endian, signed for 2, 4 and 8 bytes).
int64_t rmAutoValue(const RM_SEGMENT_T& seg, const uint8_t* record);
void rmAutoStore(const RM_SEGMENT_T& seg, int64_t value, uint8_t* record);

// ---- Storage (rmstore.cpp) ----

// Format 2 is a file with an owner name (table `owner`); a file without one stays 1.
enum : uint32_t { RM_APPLICATION_ID = 0x56585246, RM_FORMAT_PLAIN = 1, RM_FORMAT_VERSION = 2 };  // "VXRF"

// A connection to one data file with its prepared statements.
struct RM_STORE_T {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements;
};

// The statement for `sql`, prepared once per connection and reset for reuse.
sqlite3_stmt* rmStmt(RM_STORE_T* store, const std::string& sql);
// Maps a failed SQLite call to a status and remembers its code.
int16_t rmStoreFail(RM_STORE_T* store);
int16_t rmStoreFailCode(int code);
void rmStoreClose(RM_STORE_T* store);
// Runs a statement without rows; SQLITE_DONE or the error.
int rmExec(RM_STORE_T* store, const char* sql);
// Writes a new file at `path` (which must not exist).
int16_t rmStoreCreate(const std::string& path, const RM_DEF_T& def);
// Checks the header bytes of a file (open on `fd`) before SQLite reads it:
// RM_OK, RM_NOT_OURS or RM_IO. `inUse`: a write-ahead log lies beside the
// file (another connection has it open, or one was killed), so the header
// may run ahead of the file's size.
int16_t rmStoreProbe(int fd, bool inUse);
// Opens an existing file and reads its definition.
int16_t rmStoreOpen(const std::string& path, RM_STORE_T* store, RM_DEF_T* def);
std::string rmKeyTable(int keyNumber);
// Reads the definition of an open store.
int16_t rmStoreReadDef(RM_STORE_T* store, RM_DEF_T* def);
// The store's schema version (PRAGMA schema_version), -1 on failure.
int64_t rmSchemaVersion(RM_STORE_T* store);

// ---- Handles (rmhandle.cpp) ----

// A data file open in this process: one descriptor that announces the open
// mode to other processes; it stays open while any handle uses the file.
struct RM_PROC_FILE_T {
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;
  int refs = 0;
  bool exclusive = false;
  // Clients of this process (16-byte ids) holding the file: whole, by an
  // exclusive transaction; as the transaction writing it; record locks.
  std::string holder, writer;
  std::map<uint32_t, std::string> recordLocks;
};

// A client's transaction. Every file it holds a lock on carries one
// reference of it (refs), so the descriptor with the locks stays open.
struct RM_TXN_T {
  std::string client;
  bool exclusive = false;
  std::vector<RM_PROC_FILE_T*> files;  // one entry per reference taken
};

// Rows read ahead by a walk with Get Next or Get Previous on one key. They
// serve the following calls of the same walk while no other connection has
// committed (PRAGMA data_version unchanged) and this open has written nothing.
struct RM_WALK_T {
  struct ROW_T {
    uint32_t pos;
    std::string enc, data;
  };
  bool valid = false;
  int keyNumber = -1;
  uint16_t operation = 0;
  int64_t dataVersion = 0;
  uint32_t fromPos = 0;  // the rows follow this key position
  std::string fromEnc;
  std::vector<ROW_T> rows;
  size_t next = 0;
  int batch = 1;                             // rows the next read-ahead takes; doubles while a walk goes on
  sqlite3_stmt* versionStatement = nullptr;  // owned by the handle's store
};

struct RM_HANDLE_T {
  bool used = false;
  uint16_t generation = 0;
  uint8_t client[RM_CLIENT_ID] = {};
  std::string path;
  RM_PROC_FILE_T* file = nullptr;
  RM_STORE_T store;
  RM_DEF_T def;
  uint8_t* block = nullptr;  // the caller's position block
  // Statements of the gets, per key and operation (owned by `store`).
  std::vector<std::array<sqlite3_stmt*, RM_OP_GET_LAST - RM_OP_GET_EQUAL + 1>> findStatements;

  // Position. keyNumber -1: physical order. `anchorPos` (with `anchorEnc` on
  // a key) is where Next and Previous continue from; `current` says the
  // record at anchorPos is the current record (false after a Delete).
  int keyNumber = -1;
  RM_WALK_T walk;
  bool positioned = false;
  bool current = false;
  bool readOnly = false;  // opened without the owner name of a file that allows it
  bool hasOwner = false;
  int64_t schemaVersion = -1;    // of `def`: another open adding or dropping a key changes it
  int64_t schemaCheckedAt = -1;  // PRAGMA data_version when schemaVersion was last compared
  bool inTxn = false;  // the store holds an open write transaction of the client's transaction
  uint32_t anchorPos = 0;
  std::string anchorEnc;
};

struct RM_STATE_T {
  std::vector<std::unique_ptr<RM_HANDLE_T>> handles;
  std::vector<std::unique_ptr<RM_PROC_FILE_T>> files;
  std::vector<RM_TXN_T> txns;
  std::vector<std::pair<std::string, std::string>> logins;  // client, database key
  std::unordered_map<int, int16_t> forced;  // operation -> status
  struct FORCED_LATER_T {
    int operation;
    int32_t letThrough;  // calls of the operation still answered normally
    int16_t status;
  };
  std::vector<FORCED_LATER_T> forcedLater;
  int64_t calls = 0;
  int32_t lastSqliteError = 0;
};

RM_STATE_T& rmState();
// The handle a position block names for `client`, or null.
RM_HANDLE_T* rmHandleFind(const uint8_t* block, const uint8_t* client);
// Registers a handle for an opened store; writes the position block.
RM_HANDLE_T* rmHandleNew(uint8_t* block, const uint8_t* client);
void rmHandleClose(RM_HANDLE_T* h);
// Writes the current position into the position block.
void rmHandleSync(RM_HANDLE_T* h);
// Takes the process's hold on a file for an open: RM_OK, RM_INCOMPATIBLE_OPEN,
// RM_NO_FILE or RM_IO.
int16_t rmFileAcquire(const std::string& path, bool exclusive, RM_PROC_FILE_T** file);
void rmFileRelease(RM_PROC_FILE_T* file);
// True when the file is open anywhere (this process or another).
bool rmFileBusy(const std::string& path);
// The host path named by a key buffer (up to the first zero byte, trailing
// blanks dropped); false when it is empty or cannot be mapped.
bool rmPathFromKey(const uint8_t* key, uint8_t keyLength, std::string* path);

// ---- Transactions and locks (rmtxn.cpp) ----

std::string rmClientKey(const uint8_t* client);
RM_TXN_T* rmTxnFind(const uint8_t* client);
// Admits a call on an open handle: 85 when another client's exclusive
// transaction holds the file; inside an exclusive transaction, takes the
// file for the client.
int16_t rmTxnAdmit(RM_HANDLE_T* h, uint16_t base);
// Before a write: starts the store's transaction (inside a client's
// transaction, once, and marks the file as written by it); 85 when another
// client's transaction writes the file.
int16_t rmWriteBegin(RM_HANDLE_T* h);
// After the write's statements: commits (outside a transaction) or keeps
// them for End Transaction; `ok` false undoes this write only.
int16_t rmWriteFinish(RM_HANDLE_T* h, bool ok);
// 84 when a client other than the handle's holds the record's lock.
int16_t rmRecordCheck(RM_HANDLE_T* h, uint32_t pos);
// Inside a transaction: locks the record for the handle's client (84 when
// another holds it); outside one, RM_OK.
int16_t rmRecordTake(RM_HANDLE_T* h, uint32_t pos);
// Commits (true) or undoes the client's transaction and drops its locks.
int16_t rmTxnEnd(const uint8_t* client, bool commit);

// ---- Added indexes (rmindex.cpp) ----

// Reads the definition again when another open changed the file's keys
// (RM_OK, or the failure).
int16_t rmDefRefresh(RM_HANDLE_T* h);

// ---- Databases (rmdb.cpp) ----

// True when the key buffer holds a "btrv://" URI.
bool rmIsUri(const uint8_t* key, uint8_t keyLength);
// The file a URI names for `client`: RM_OK, RM_BAD_NAME, RM_LOGIN_REFUSED,
// RM_REGISTRY or RM_NO_FILE (a table FILE.DDF does not list).
int16_t rmUriPath(const std::string& uri, const uint8_t* client, std::string* path);
struct RM_CALL_T;
int16_t rmOpLogin(RM_CALL_T* c);
int16_t rmOpUriDelete(RM_CALL_T* c);
int16_t rmOpUriRename(RM_CALL_T* c);
void rmLogoutAll(const uint8_t* client);

// ---- Owner names and secrets (rmowner.cpp) ----

// A crypt(3) SHA-512 hash of `secret` with a fresh salt ("" on failure).
std::string rmSecretHash(const std::string& secret);
bool rmSecretMatches(const std::string& secret, const std::string& hash);
// The owner of a file: mode -1 when it has none.
int16_t rmOwnerRead(RM_STORE_T* store, int* mode, std::string* hash);
// The owner check of an Open with `data` (the name, up to a zero byte) as its
// data buffer: RM_OK (read-only when the mode allows an open without the
// name and none was given) or RM_OWNER_NAME.
int16_t rmOwnerAdmit(RM_STORE_T* store, const uint8_t* data, uint32_t length, bool* hasOwner, bool* readOnly);

// ---- Operations (rmops.cpp, rmfind.cpp) ----

struct RM_CALL_T {
  uint16_t operation;  // with its bias
  uint16_t base;       // without
  uint8_t* block;
  uint8_t* data;
  uint32_t* dataLength;
  uint8_t* key;
  uint8_t keyLength;
  int8_t keyNumber;
  const uint8_t* client;
  uint32_t capacity() const { return dataLength ? *dataLength : 0; }
};

typedef int16_t (*RM_HANDLER_T)(RM_CALL_T* call);

int16_t rmOpOpen(RM_CALL_T* c);
int16_t rmOpClose(RM_CALL_T* c);
int16_t rmOpInsert(RM_CALL_T* c);
int16_t rmOpUpdate(RM_CALL_T* c);
int16_t rmOpDelete(RM_CALL_T* c);
int16_t rmOpGetKey(RM_CALL_T* c);  // 5 to 13
int16_t rmOpCreate(RM_CALL_T* c);
int16_t rmOpStat(RM_CALL_T* c);
int16_t rmOpGetPosition(RM_CALL_T* c);
int16_t rmOpGetDirect(RM_CALL_T* c);
int16_t rmOpStep(RM_CALL_T* c);  // 24, 33, 34, 35
int16_t rmOpVersion(RM_CALL_T* c);
int16_t rmOpReset(RM_CALL_T* c);
int16_t rmOpTransaction(RM_CALL_T* c);  // 19, 20, 21
int16_t rmOpSetOwner(RM_CALL_T* c);
int16_t rmOpClearOwner(RM_CALL_T* c);
int16_t rmOpStatExtended(RM_CALL_T* c);
int16_t rmOpAddIndex(RM_CALL_T* c);
int16_t rmOpDropIndex(RM_CALL_T* c);

// Shared by the handlers (rmfind.cpp): read the record at `pos` into `out`
// (RM_OK, RM_RECORD_GONE or RM_IO).
int16_t rmRecordRead(RM_HANDLE_T* h, uint32_t pos, std::string* out);
// Hands a found record to the caller: checks the data and key buffers first
// (RM_DATA_SHORT, RM_KEY_SHORT), then copies and makes it current on `key`
// (null: physical order). `enc` is the record's key encoding when the caller
// has it (else it is computed).
int16_t rmRecordDeliver(RM_CALL_T* c, RM_HANDLE_T* h, uint32_t pos, const uint8_t* record, size_t size,
                        const RM_KEY_T* key, const void* enc = nullptr, size_t encSize = 0);
