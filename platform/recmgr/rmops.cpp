// The gateway and the file-level operations: open, close, create, stat,
// version, reset; and the writes: insert, update, delete.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/fileio/platfile.h"
#include "platform/recmgr/rmpriv.h"

namespace {

// Held for the whole of each entry point, so the handlers, the handle list and the function-level
// statics run one call at a time. It is not recursive: a handler that called an entry point would
// block on itself.
std::mutex rmLock;

// Low byte first whatever the host's order: 12 becomes 0C 00.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Engine version, revision and type of the three blocks of Version.
enum : uint16_t { RM_ENGINE_VERSION = 12, RM_ENGINE_REVISION = 0 };
const char RM_ENGINE_TYPE = 'V';

// Once begin has succeeded, a path must end in commit or rollback. rollback drops its own status
// so that the caller can report the error that led to it.
int16_t begin(RM_HANDLE_T* h) { return rmWriteBegin(h); }
int16_t commit(RM_HANDLE_T* h) { return rmWriteFinish(h, true); }
void rollback(RM_HANDLE_T* h) { rmWriteFinish(h, false); }

// The key a write leaves the position on: -1 none, else a key of the file.
int16_t keyArgument(RM_HANDLE_T* h, int8_t number, const RM_KEY_T** key) {
  *key = nullptr;
  // RM_OK with a null key means a physical position, so callers test the key before they use it. A
  // key found points into h->def and lives no longer than that definition.
  if (number == -1) return RM_OK;
  *key = h->def.key(number);
  return *key ? int16_t(RM_OK) : int16_t(RM_BAD_KEY_NUMBER);
}

// The record a write stores: the record length of a fixed file, the whole
// data of a variable one.
int16_t recordArgument(const RM_CALL_T* c, const RM_HANDLE_T* h, std::string* record) {
  const uint32_t n = c->capacity();
  // Tested on the whole buffer, so a fixed file also refuses an oversized one instead of cutting
  // it.
  if (n > RM_RECORD_MAX) return RM_TOO_LONG;
  if (!c->data || n < h->def.recordLength) return RM_DATA_SHORT;
  // With a record length of 100 and 120 bytes given, a fixed file stores the first 100 and a
  // variable one all 120. The copy lets an insert fill in values without touching the caller's
  // buffer before the commit.
  record->assign(reinterpret_cast<const char*>(c->data), h->def.variable() ? n : h->def.recordLength);
  return RM_OK;
}

// Adds one index row. Whether a value may repeat is left to the constraints of the key's table,
// whose violation comes back as RM_DUPLICATE_KEY. SQLITE_STATIC binds enc without a copy, so it
// must stay unchanged until the step is done.
int16_t keyRowInsert(RM_HANDLE_T* h, const RM_KEY_T& key, const std::string& enc, uint32_t pos) {
  sqlite3_stmt* s = rmStmt(&h->store, "INSERT INTO " + rmKeyTable(key.number) + "(enc, pos) VALUES (?, ?)");
  if (!s) return rmStoreFail(&h->store);
  sqlite3_bind_blob(s, 1, enc.data(), int(enc.size()), SQLITE_STATIC);
  sqlite3_bind_int64(s, 2, pos);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc == SQLITE_DONE) return RM_OK;
  // The low byte is the primary code, so extended codes match too: 2067 (unique) is 0x813 and 1555
  // (primary key) is 0x613, both ending in 0x13, SQLITE_CONSTRAINT.
  if ((rc & 0xFF) == SQLITE_CONSTRAINT) return RM_DUPLICATE_KEY;
  return rmStoreFailCode(sqlite3_extended_errcode(h->store.db));
}

// Matches on pos as well as enc, so among records sharing a key value just this record's row goes.
// A delete that finds no row also ends in SQLITE_DONE and counts as RM_OK.
int16_t keyRowDelete(RM_HANDLE_T* h, const RM_KEY_T& key, const std::string& enc, uint32_t pos) {
  sqlite3_stmt* s = rmStmt(&h->store, "DELETE FROM " + rmKeyTable(key.number) + " WHERE enc = ? AND pos = ?");
  if (!s) return rmStoreFail(&h->store);
  sqlite3_bind_blob(s, 1, enc.data(), int(enc.size()), SQLITE_STATIC);
  sqlite3_bind_int64(s, 2, pos);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc == SQLITE_DONE ? int16_t(RM_OK) : rmStoreFail(&h->store);
}

// Takes the key's segments out of the record, then encodes them by the handle's definition. The
// record must reach the end of the key's last segment. The status is RM_OK in every case, which is
// why callers ignore it.
int16_t encodeOf(RM_HANDLE_T* h, const RM_KEY_T& key, const std::string& record, std::string* enc) {
  std::string raw;
  rmKeyRaw(key, reinterpret_cast<const uint8_t*>(record.data()), &raw);
  rmKeyEncode(h->def, key, reinterpret_cast<const uint8_t*>(raw.data()), enc);
  return RM_OK;
}

// The next AUTOINCREMENT value of a key: one above the highest stored.
int16_t autoNext(RM_HANDLE_T* h, const RM_KEY_T& key, int64_t* value) {
  const RM_SEGMENT_T& seg = key.segments[0];
  // A descending segment is stored inverted, so its highest value has the lowest enc. Four-byte 3
  // and 7 encode as 80000003 and 80000007, inverted 7FFFFFFC and 7FFFFFF8; ascending order then
  // finds 7 first, and the next value is 8.
  const bool descending = (seg.flags & RM_KEY_DESCENDING) != 0;
  sqlite3_stmt* s = rmStmt(&h->store, "SELECT pos FROM " + rmKeyTable(key.number) + " ORDER BY enc " +
                                          (descending ? "ASC" : "DESC") + " LIMIT 1");
  if (!s) return rmStoreFail(&h->store);
  const int rc = sqlite3_step(s);
  // No row at all: numbering starts at 1.
  if (rc == SQLITE_DONE) {
    sqlite3_reset(s);
    *value = 1;
    return RM_OK;
  }
  if (rc != SQLITE_ROW) {
    sqlite3_reset(s);
    return rmStoreFail(&h->store);
  }
  // Fetched before the reset, after which the column can no longer be read.
  const uint32_t pos = uint32_t(sqlite3_column_int64(s, 0));
  sqlite3_reset(s);
  std::string top;
  const int16_t status = rmRecordRead(h, pos, &top);
  // An index row without its record means the store disagrees with itself, so it is reported as an
  // I/O error and not as a record the caller lost.
  if (status != RM_OK) return status == RM_RECORD_GONE ? int16_t(RM_IO) : status;
  *value = rmAutoValue(seg, reinterpret_cast<const uint8_t*>(top.data())) + 1;
  return RM_OK;
}

// Stores a new record and its keys inside the caller's transaction.
int16_t insertRecord(RM_HANDLE_T* h, std::string* record, uint32_t* pos) {
  // One above every position used so far: the highest stored, or the highest
  // deleted when that was the last.
  sqlite3_stmt* s = rmStmt(&h->store,
                           "SELECT max(coalesce((SELECT max(pos) FROM records), 0), pos_floor) + 1"
                           " FROM file_def WHERE id = 1");
  if (!s) return rmStoreFail(&h->store);
  if (sqlite3_step(s) != SQLITE_ROW) {
    sqlite3_reset(s);
    return rmStoreFail(&h->store);
  }
  // With 41 the highest stored and a floor of 0 this gives 42. If 41 is then deleted the floor
  // becomes 41, and the result is still 42. An empty file with a floor of 0 starts at 1.
  const int64_t next = sqlite3_column_int64(s, 0);
  sqlite3_reset(s);
  if (next < 1) return RM_IO;
  // Positions are handed on as 32-bit values, so 4294967295 is the last one that can be given.
  if (next > int64_t(UINT32_MAX)) return RM_FILE_FULL;
  *pos = uint32_t(next);

  // A zero in an AUTOINCREMENT segment asks for a value; anything else is stored as given. This
  // has to come before the inserts below, so that the record's data and its key rows carry the
  // same number.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(record->data());
  for (const auto& key : h->def.keys)
    if (key.autoIncrement && rmAutoValue(key.segments[0], bytes) == 0) {
      int64_t value = 0;
      const int16_t status = autoNext(h, key, &value);
      if (status != RM_OK) return status;
      rmAutoStore(key.segments[0], value, bytes);
    }

  s = rmStmt(&h->store, "INSERT INTO records(pos, data) VALUES (?, ?)");
  if (!s) return rmStoreFail(&h->store);
  sqlite3_bind_int64(s, 1, *pos);
  sqlite3_bind_blob(s, 2, record->data(), int(record->size()), SQLITE_STATIC);
  if (sqlite3_step(s) != SQLITE_DONE) {
    sqlite3_reset(s);
    return rmStoreFail(&h->store);
  }
  sqlite3_reset(s);
  std::string enc;
  for (const auto& key : h->def.keys) {
    encodeOf(h, key, *record, &enc);
    const int16_t status = keyRowInsert(h, key, enc, *pos);
    // The record row and the rows of earlier keys are already written at this point; the caller's
    // rollback takes them out again.
    if (status != RM_OK) return status;
  }
  return RM_OK;
}

// After a write: the record at `pos` is current on `key` (null: physical).
void positionAfterWrite(RM_CALL_T* c, RM_HANDLE_T* h, const RM_KEY_T* key, const std::string& record, uint32_t pos) {
  h->walk.valid = false;  // own commits do not change the data version
  h->keyNumber = key ? key->number : -1;
  h->anchorPos = pos;
  h->anchorEnc.clear();
  h->current = h->positioned = true;
  if (key) {
    encodeOf(h, *key, record, &h->anchorEnc);
    // The caller gets the key as it lies in the record, not the encoded form. The copy has no
    // length test of its own: keyBufferFits must have passed first.
    if (c->key) {
      std::string raw;
      rmKeyRaw(*key, reinterpret_cast<const uint8_t*>(record.data()), &raw);
      std::memcpy(c->key, raw.data(), raw.size());
    }
  }
  rmHandleSync(h);
}

// Asked before a write begins, so a short key buffer refuses the write instead of spoiling the
// copy after the commit. Without a key or a buffer nothing will be copied, and any length passes.
int16_t keyBufferFits(const RM_CALL_T* c, const RM_KEY_T* key) {
  return key && c->key && c->keyLength < key->rawLength ? int16_t(RM_KEY_SHORT) : int16_t(RM_OK);
}

}  // namespace

// Resolves the name, acquires the shared file entry, checks the header, opens the store and admits
// the owner, in that order. The handle is made last, so a failed open leaves none behind for the
// block.
int16_t rmOpOpen(RM_CALL_T* c) {
  if (!c->block) return RM_BAD_ARGUMENT;
  // For Open the key number carries the mode, not a key.
  if (c->keyNumber != RM_OPEN_NORMAL && c->keyNumber != RM_OPEN_EXCLUSIVE) return RM_BAD_ARGUMENT;
  if (rmHandleFind(c->block, c->client)) return RM_BAD_ARGUMENT;  // the block holds an open file
  std::string path;
  if (rmIsUri(c->key, c->keyLength)) {
    // The key buffer may be filled to its length with no closing zero, so strnlen bounds the name.
    const int16_t named = rmUriPath(std::string(reinterpret_cast<const char*>(c->key), strnlen(reinterpret_cast<const char*>(c->key), c->keyLength)), c->client, &path);
    if (named != RM_OK) return named;
    if (platFileKind(path.c_str()) != PLAT_KIND_FILE) return RM_NO_FILE;
  } else if (!rmPathFromKey(c->key, c->keyLength, &path) || platFileKind(path.c_str()) != PLAT_KIND_FILE) {
    return RM_NO_FILE;
  }
  // Looked for before the header is read: a log that appears later cannot
  // belong to a checkpoint already under way.
  const bool inUse = platFileKind((path + "-wal").c_str()) != PLAT_KIND_NONE;
  RM_PROC_FILE_T* file = nullptr;
  int16_t status = rmFileAcquire(path, c->keyNumber == RM_OPEN_EXCLUSIVE, &file);
  if (status != RM_OK) return status;
  // The header is checked once, before the first connection of this process.
  if (file->refs == 1) status = rmStoreProbe(file->fd, inUse);
  RM_STORE_T store;
  RM_DEF_T def;
  if (status == RM_OK) status = rmStoreOpen(path, &store, &def);
  bool hasOwner = false, readOnly = false;
  if (status == RM_OK) {
    status = rmOwnerAdmit(&store, c->data, c->capacity(), &hasOwner, &readOnly);
    // The store is already open when the owner is refused, so it is closed here, ahead of the
    // shared release below.
    if (status != RM_OK) rmStoreClose(&store);
  }
  if (status != RM_OK) {
    // Balances rmFileAcquire for a failure in any of the steps since then.
    rmFileRelease(file);
    return status;
  }
  RM_HANDLE_T* h = rmHandleNew(c->block, c->client);
  h->path = path;
  h->file = file;
  h->store = std::move(store);
  h->def = std::move(def);
  h->hasOwner = hasOwner;
  // Read through h->store, because the local store has been moved from.
  h->schemaVersion = rmSchemaVersion(&h->store);
  h->readOnly = readOnly;
  return RM_OK;
}

int16_t rmOpClose(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  // The refusal leaves the file open and the handle usable.
  if (h->inTxn) return RM_TXN_WRITES;  // End or Abort Transaction first
  rmHandleClose(h);
  return RM_OK;
}

int16_t rmOpReset(RM_CALL_T* c) {
  static const uint8_t zero[RM_CLIENT_ID] = {};
  const uint8_t* client = c->client ? c->client : zero;
  // The transaction ends before the handles close, since they may still be part of it; rmOpClose
  // refuses such handles, while Reset must get rid of them.
  rmTxnEnd(client, false);
  rmLogoutAll(client);
  for (auto& h : rmState().handles)
    if (h->used && std::memcmp(h->client, client, RM_CLIENT_ID) == 0) {
      h->block = nullptr;  // the caller's blocks may be gone already
      rmHandleClose(h.get());
    }
  return RM_OK;
}

int16_t rmOpCreate(RM_CALL_T* c) {
  // The key number selects the action: -128 deletes and -127 renames by URI, 0 creates and may
  // replace a file, -1 creates if the name is free.
  if (c->keyNumber == -128) return rmOpUriDelete(c);
  if (c->keyNumber == -127) return rmOpUriRename(c);
  if (c->keyNumber != 0 && c->keyNumber != -1) return RM_BAD_ARGUMENT;
  std::string path;
  if (!c->key || !c->keyLength || !c->key[0]) return RM_BAD_ARGUMENT;
  if (rmIsUri(c->key, c->keyLength)) {
    const int16_t named = rmUriPath(std::string(reinterpret_cast<const char*>(c->key), strnlen(reinterpret_cast<const char*>(c->key), c->keyLength)), c->client, &path);
    if (named != RM_OK) return named;
  } else if (!rmPathFromKey(c->key, c->keyLength, &path)) {
    return RM_IO;
  }
  RM_DEF_T def;
  // Parsed before the disk is touched, so a bad definition leaves an existing file as it was.
  int16_t status = rmDefParse(c->data, c->capacity(), &def);
  if (status != RM_OK) return status;
  const int kind = platFileKind(path.c_str());
  if (kind == PLAT_KIND_DIR) return RM_IO;
  if (kind == PLAT_KIND_FILE) {
    if (c->keyNumber == -1) return RM_FILE_EXISTS;
    // Replacing the name would leave open handles on the old file while new opens reach the new
    // one.
    if (rmFileBusy(path)) return RM_INCOMPATIBLE_OPEN;
  }
  // Built beside its final name and moved there whole.
  static unsigned serial = 0;
  // Process id and counter keep the names of different processes and calls apart, as in
  // "a.dat.rmnew-4711-1". Being in the same directory, the file can be renamed or linked without
  // crossing file systems.
  const std::string temp = path + ".rmnew-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  // SQLite may leave up to three companions beside a database; a name that does not exist is
  // simply passed over.
  auto removeAll = [](const std::string& p) {
    ::unlink(p.c_str());
    ::unlink((p + "-wal").c_str());
    ::unlink((p + "-shm").c_str());
    ::unlink((p + "-journal").c_str());
  };
  // Process ids come round again, so a killed process may have left files under this very name.
  removeAll(temp);
  status = rmStoreCreate(temp, def);
  if (status != RM_OK) {
    removeAll(temp);
    return RM_IO;
  }
  if (c->keyNumber == 0) {
    // A write-ahead log left beside an old file must not meet the new one.
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    // rename replaces the old file in one step: another process sees either the old file or the
    // complete new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) status = RM_IO;
  } else {
    // No file has the name: a write-ahead log beside it was left by a killed
    // process and belongs to a file that is gone; it must not meet the new one.
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    // link fails if the name exists, where rename would overwrite it, so a file that appeared
    // after the check above survives. The temporary name is a second link to the same file and is
    // removed below.
    if (::link(temp.c_str(), path.c_str()) != 0) status = errno == EEXIST ? int16_t(RM_FILE_EXISTS) : int16_t(RM_IO);
  }
  removeAll(temp);
  return status;
}

int16_t rmOpStat(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  const uint32_t needed = rmStatLength(h->def);
  if (!c->data || c->capacity() < needed) {
    // The length needed is handed back, so the caller can repeat the call with a large enough
    // buffer.
    if (c->dataLength) *c->dataLength = needed;
    return RM_DATA_SHORT;
  }
  // Counted in the smallest table with a row per record.
  const RM_KEY_T* smallest = nullptr;
  // insertRecord adds a row to each key's table, so any of them gives the record count. A file
  // without keys is counted in records itself.
  for (const auto& k : h->def.keys)
    if (!smallest || k.rawLength < smallest->rawLength) smallest = &k;
  sqlite3_stmt* s =
      rmStmt(&h->store, "SELECT count(*) FROM " + (smallest ? rmKeyTable(smallest->number) : std::string("records")));
  if (!s) return rmStoreFail(&h->store);
  if (sqlite3_step(s) != SQLITE_ROW) {
    sqlite3_reset(s);
    return rmStoreFail(&h->store);
  }
  const uint32_t records = uint32_t(sqlite3_column_int64(s, 0));
  sqlite3_reset(s);
  rmStatWrite(h->def, records, c->data);
  *c->dataLength = needed;
  return RM_OK;
}

int16_t rmOpVersion(RM_CALL_T* c) {
  if (!c->data || c->capacity() < RM_VERSION_SIZE) {
    if (c->dataLength) *c->dataLength = RM_VERSION_SIZE;
    return RM_DATA_SHORT;
  }
  for (int i = 0; i < 3; ++i) {
    // Blocks start at 0, 5 and 10. Each holds the same five bytes: 0C 00, 00 00, then 56 for 'V'.
    uint8_t* b = c->data + 5 * i;
    put16(b, RM_ENGINE_VERSION);
    put16(b + 2, RM_ENGINE_REVISION);
    b[4] = uint8_t(RM_ENGINE_TYPE);
  }
  *c->dataLength = RM_VERSION_SIZE;
  return RM_OK;
}

int16_t rmOpInsert(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  const RM_KEY_T* key = nullptr;
  std::string record;
  // The arguments are settled before begin, so a refusal here has nothing to roll back.
  int16_t status = keyArgument(h, c->keyNumber, &key);
  if (status == RM_OK) status = recordArgument(c, h, &record);
  if (status == RM_OK) status = keyBufferFits(c, key);
  if (status == RM_OK) status = begin(h);
  if (status != RM_OK) return status;
  uint32_t pos = 0;
  status = insertRecord(h, &record, &pos);
  if (status != RM_OK) {
    rollback(h);
    return status;
  }
  // The caller's buffers and the position change after a successful commit, so a failed insert
  // leaves them alone.
  if ((status = commit(h)) != RM_OK) return status;
  rmRecordTake(h, pos);                                // a new record cannot be held by another client
  std::memcpy(c->data, record.data(), record.size());  // AUTOINCREMENT values show
  positionAfterWrite(c, h, key, record, pos);
  return RM_OK;
}

int16_t rmOpUpdate(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  if (!h->current) return RM_NO_POSITION;
  const RM_KEY_T* key = nullptr;
  std::string record, old;
  int16_t status = keyArgument(h, c->keyNumber, &key);
  if (status == RM_OK) status = recordArgument(c, h, &record);
  if (status == RM_OK) status = keyBufferFits(c, key);
  // The record is taken before the transaction begins; if that is refused, no write has been
  // started.
  if (status == RM_OK) status = rmRecordTake(h, h->anchorPos);
  if (status == RM_OK) status = begin(h);
  if (status != RM_OK) return status;
  const uint32_t pos = h->anchorPos;
  // Read inside the transaction: the old key rows are found by encoding this data, so it must be
  // what is stored now.
  status = rmRecordRead(h, pos, &old);
  std::string oldEnc, newEnc;
  for (size_t i = 0; status == RM_OK && i < h->def.keys.size(); ++i) {
    const RM_KEY_T& k = h->def.keys[i];
    encodeOf(h, k, old, &oldEnc);
    encodeOf(h, k, record, &newEnc);
    // A key whose encoding is unchanged keeps its row. Two different records can encode alike, for
    // instance when just the case differs under a key that ignores case.
    if (oldEnc == newEnc) continue;
    status = keyRowDelete(h, k, oldEnc, pos);
    // A duplicate on a later key ends the loop, and the rollback brings back the rows already
    // replaced for earlier keys.
    if (status == RM_OK) status = keyRowInsert(h, k, newEnc, pos);
  }
  if (status == RM_OK) {
    sqlite3_stmt* s = rmStmt(&h->store, "UPDATE records SET data = ? WHERE pos = ?");
    if (!s)
      status = rmStoreFail(&h->store);
    else {
      sqlite3_bind_blob(s, 1, record.data(), int(record.size()), SQLITE_STATIC);
      sqlite3_bind_int64(s, 2, pos);
      if (sqlite3_step(s) != SQLITE_DONE) status = rmStoreFail(&h->store);
      sqlite3_reset(s);
    }
  }
  if (status != RM_OK) {
    rollback(h);
    return status;
  }
  if ((status = commit(h)) != RM_OK) return status;
  positionAfterWrite(c, h, key, record, pos);
  return RM_OK;
}

int16_t rmOpDelete(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  if (!h->current) return RM_NO_POSITION;
  const RM_KEY_T* key = nullptr;
  int16_t status = keyArgument(h, c->keyNumber, &key);
  if (status == RM_OK) status = rmRecordTake(h, h->anchorPos);
  if (status == RM_OK) status = begin(h);
  if (status != RM_OK) return status;
  const uint32_t pos = h->anchorPos;
  std::string old, enc;
  // The record's data is needed to find its key rows, and later to keep its place on the chosen
  // key.
  status = rmRecordRead(h, pos, &old);
  for (size_t i = 0; status == RM_OK && i < h->def.keys.size(); ++i) {
    encodeOf(h, h->def.keys[i], old, &enc);
    status = keyRowDelete(h, h->def.keys[i], enc, pos);
  }
  // Deleting the highest position keeps it from being given again.
  const char* const sql[2] = {
      "UPDATE file_def SET pos_floor = ?1 WHERE id = 1 AND ?1 > pos_floor AND ?1 >= (SELECT max(pos) FROM records)",
      "DELETE FROM records WHERE pos = ?1"};
  // The floor must be set while the record still exists: once the only record is gone, max(pos) is
  // NULL and the condition fails. With records 5 and 9, deleting 9 sets the floor to 9 and the
  // next insert gets 10; deleting 5 leaves the floor alone.
  for (int i = 0; status == RM_OK && i < 2; ++i) {
    sqlite3_stmt* s = rmStmt(&h->store, sql[i]);
    if (!s) {
      status = rmStoreFail(&h->store);
      break;
    }
    sqlite3_bind_int64(s, 1, pos);
    if (sqlite3_step(s) != SQLITE_DONE) status = rmStoreFail(&h->store);
    sqlite3_reset(s);
  }
  if (status != RM_OK) {
    rollback(h);
    return status;
  }
  if ((status = commit(h)) != RM_OK) return status;
  // Next and Previous continue from where the record stood on the key given.
  h->walk.valid = false;
  h->keyNumber = key ? key->number : -1;
  h->anchorPos = pos;
  h->anchorEnc.clear();
  if (key) encodeOf(h, *key, old, &h->anchorEnc);
  h->positioned = true;
  // Positioned but not current: the place is kept for moving on, while another Update or Delete
  // gets RM_NO_POSITION.
  h->current = false;
  rmHandleSync(h);
  return RM_OK;
}

namespace {

// Handlers by operation code (without bias).
const RM_HANDLER_T* handlerTable() {
  // Indexed by the operation code modulo 100, so 100 entries cover every index. Codes left null
  // are answered with RM_BAD_OPERATION. The first call fills the table under rmLock.
  static RM_HANDLER_T table[100] = {};
  static bool filled = false;
  if (!filled) {
    table[RM_OP_OPEN] = rmOpOpen;
    table[RM_OP_CLOSE] = rmOpClose;
    table[RM_OP_INSERT] = rmOpInsert;
    table[RM_OP_UPDATE] = rmOpUpdate;
    table[RM_OP_DELETE] = rmOpDelete;
    for (int op = RM_OP_GET_EQUAL; op <= RM_OP_GET_LAST; ++op) table[op] = rmOpGetKey;
    table[RM_OP_CREATE] = rmOpCreate;
    table[RM_OP_STAT] = rmOpStat;
    table[RM_OP_GET_POSITION] = rmOpGetPosition;
    table[RM_OP_GET_DIRECT] = rmOpGetDirect;
    table[RM_OP_STEP_NEXT] = rmOpStep;
    table[RM_OP_VERSION] = rmOpVersion;
    table[RM_OP_RESET] = rmOpReset;
    table[RM_OP_BEGIN_TRANSACTION] = rmOpTransaction;
    table[RM_OP_END_TRANSACTION] = rmOpTransaction;
    table[RM_OP_ABORT_TRANSACTION] = rmOpTransaction;
    table[RM_OP_SET_OWNER] = rmOpSetOwner;
    table[RM_OP_CLEAR_OWNER] = rmOpClearOwner;
    table[RM_OP_STAT_EXTENDED] = rmOpStatExtended;
    table[RM_OP_ADD_INDEX] = rmOpAddIndex;
    table[RM_OP_LOGIN] = rmOpLogin;
    table[RM_OP_DROP_INDEX] = rmOpDropIndex;
    table[RM_OP_STEP_FIRST] = rmOpStep;
    table[RM_OP_STEP_LAST] = rmOpStep;
    table[RM_OP_STEP_PREVIOUS] = rmOpStep;
    filled = true;
  }
  return table;
}

}  // namespace

extern "C" int16_t BTRCALLID(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                             void* keyBuffer, uint8_t keyLength, int8_t keyNumber, void* clientId) {
  std::lock_guard<std::mutex> lock(rmLock);
  RM_STATE_T& state = rmState();
  ++state.calls;
  RM_CALL_T call{operation,
                 uint16_t(operation % 100),
                 static_cast<uint8_t*>(positionBlock),
                 static_cast<uint8_t*>(dataBuffer),
                 dataLength,
                 static_cast<uint8_t*>(keyBuffer),
                 keyLength,
                 keyNumber,
                 static_cast<const uint8_t*>(clientId)};
  // A forced status is used up by one call and returned before any handler runs. Such a call does
  // not count for the later forcings below.
  auto forced = state.forced.find(call.base);
  if (forced != state.forced.end()) {
    const int16_t status = forced->second;
    state.forced.erase(forced);
    return status;
  }
  // Each later forcing counts the calls of its operation on its own.
  bool forcedNow = false;
  int16_t forcedStatus = 0;
  // The index moves on when an entry stays; after an erase the next entry has slid into the same
  // place.
  for (size_t i = 0; i < state.forcedLater.size();) {
    RM_STATE_T::FORCED_LATER_T& f = state.forcedLater[i];
    if (f.operation != call.base) {
      ++i;
    } else if (f.letThrough > 0) {
      --f.letThrough;
      ++i;
    } else {
      // If several entries fall due on one call, the earliest added gives the status and all of
      // them are used up.
      if (!forcedNow) forcedStatus = f.status;
      forcedNow = true;
      state.forcedLater.erase(state.forcedLater.begin() + long(i));
    }
  }
  if (forcedNow) return forcedStatus;
  const RM_HANDLER_T handler = handlerTable()[call.base];
  if (!handler) return RM_BAD_OPERATION;
  try {
    // A call on an open file first passes the transactions' file locks.
    if (call.base != RM_OP_OPEN && call.base != RM_OP_CREATE) {
      // Without an open file the call goes straight to its handler, which returns RM_NOT_OPEN or,
      // like Version, needs no file.
      RM_HANDLE_T* h = rmHandleFind(call.block, call.client);
      if (h) {
        const uint16_t b = call.base;
        if (h->readOnly && (b == RM_OP_INSERT || b == RM_OP_UPDATE || b == RM_OP_DELETE || b == RM_OP_ADD_INDEX ||
                            b == RM_OP_DROP_INDEX))
          return RM_READ_ONLY;
        int16_t status = rmTxnAdmit(h, call.base);
        // Done before the handler runs, because handlers keep pointers to keys inside h->def.
        // Close goes without it, so a failing refresh cannot keep a file open.
        if (status == RM_OK && b != RM_OP_CLOSE && !h->inTxn) status = rmDefRefresh(h);
        if (status != RM_OK) return status;
      }
    }
    return handler(&call);
  } catch (...) {
    // Out of memory: a write cut short leaves its transaction uncommitted.
    // Inside a transaction only the write cut short is undone.
    for (auto& h : state.handles)
      if (h->used && h->store.db && !sqlite3_get_autocommit(h->store.db)) {
        // ROLLBACK TO undoes the work since the savepoint but leaves the savepoint in place;
        // RELEASE then removes it, and earlier writes of the transaction stay. If a handle has no
        // such savepoint, both statements fail and change nothing.
        if (h->inTxn) {
          sqlite3_exec(h->store.db, "ROLLBACK TO rm_write", nullptr, nullptr, nullptr);
          sqlite3_exec(h->store.db, "RELEASE rm_write", nullptr, nullptr, nullptr);
        } else {
          sqlite3_exec(h->store.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
      }
    return RM_IO;
  }
}

// Sets up forced statuses and reads counters under the same lock as the calls. Unknown requests
// and counters, and operations out of range, return -1.
extern "C" int32_t recmgrTestControl(int32_t request, int32_t a, int32_t b) {
  std::lock_guard<std::mutex> lock(rmLock);
  RM_STATE_T& state = rmState();
  switch (request) {
    case RM_TEST_FORCE_STATUS:
      if (a < 0 || a >= 100) return -1;
      // A second forcing of the same operation replaces the first, whereas later forcings add up.
      state.forced[a] = int16_t(b);
      return 0;
    case RM_TEST_FORCE_STATUS_LATER:
      if (a < 0 || a % 256 >= 100) return -1;
      // a packs two numbers: 517 is 2 * 256 + 5, so two calls of operation 5 pass and the third
      // gets b.
      state.forcedLater.push_back({a % 256, a / 256, int16_t(b)});
      return 0;
    case RM_TEST_CLEAR:
      // Drops forcings not yet used and the last SQLite error; the call counter runs on.
      state.forced.clear();
      state.forcedLater.clear();
      state.lastSqliteError = 0;
      return 0;
    case RM_TEST_COUNTER:
      switch (a) {
        case RM_COUNTER_CALLS:
          return int32_t(state.calls);
        case RM_COUNTER_OPEN_HANDLES: {
          int32_t n = 0;
          // Closed handles may stay in the list, so the used flag is counted and not the list's
          // size.
          for (auto& h : state.handles) n += h->used ? 1 : 0;
          return n;
        }
        case RM_COUNTER_OPEN_FILES: {
          int32_t n = 0;
          // Entries without references can remain too. Several handles on one file share an entry
          // and count once.
          for (auto& f : state.files) n += f->refs > 0 ? 1 : 0;
          return n;
        }
        case RM_COUNTER_SQLITE_ERROR:
          return state.lastSqliteError;
      }
      return -1;
  }
  return -1;
}
