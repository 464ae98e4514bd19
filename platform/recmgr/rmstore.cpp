// Storage of a data file in its SQLite database (layout: FORMAT.md).
#include <unistd.h>

#include <cstring>

#include "platform/fileio/platfile.h"
#include "platform/recmgr/rmpriv.h"

namespace {

// The CHECK on id holds file_def to a single row. The key tables are missing here because their
// number and primary key depend on the definition; writeDefinition creates them.
const char* const SCHEMA =
    "CREATE TABLE file_def(id INTEGER PRIMARY KEY CHECK (id = 1), record_length INTEGER NOT NULL,"
    " page_size INTEGER NOT NULL, file_flags INTEGER NOT NULL, version INTEGER NOT NULL,"
    " variable INTEGER NOT NULL, pos_floor INTEGER NOT NULL);"
    "CREATE TABLE key_def(key_number INTEGER NOT NULL, segment INTEGER NOT NULL, position INTEGER NOT NULL,"
    " length INTEGER NOT NULL, flags INTEGER NOT NULL, type INTEGER NOT NULL, null_value INTEGER NOT NULL,"
    " acs INTEGER NOT NULL, PRIMARY KEY (key_number, segment)) WITHOUT ROWID;"
    "CREATE TABLE acs(number INTEGER PRIMARY KEY, body BLOB NOT NULL);"
    "CREATE TABLE records(pos INTEGER PRIMARY KEY, data BLOB NOT NULL);";

// SQLite stores its header integers big-endian: bytes 0, 0, 16, 0 give 4096.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The reset directly after the step lets a loop bind and run the same statement again; the step's
// own code is what the caller tests.
int stepDone(sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc;
}

// Expects the tables of SCHEMA and an open transaction. It returns at the first failure and undoes
// nothing itself; in rmStoreCreate the close without a COMMIT drops the partial definition.
int16_t writeDefinition(RM_STORE_T* st, const RM_DEF_T& def) {
  sqlite3_stmt* s = rmStmt(st,
                           "INSERT INTO file_def(id, record_length, page_size, file_flags, version, variable,"
                           " pos_floor) VALUES (1, ?, ?, ?, ?, ?, 0)");
  if (!s) return rmStoreFail(st);
  sqlite3_bind_int(s, 1, def.recordLength);
  sqlite3_bind_int(s, 2, def.pageSize);
  sqlite3_bind_int(s, 3, def.fileFlags);
  sqlite3_bind_int(s, 4, def.version);
  sqlite3_bind_int(s, 5, def.variable() ? 1 : 0);
  if (stepDone(s) != SQLITE_DONE) return rmStoreFail(st);
  s = rmStmt(st, "INSERT INTO key_def VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!s) return rmStoreFail(st);
  for (const auto& key : def.keys)
    for (size_t i = 0; i < key.segments.size(); ++i) {
      const RM_SEGMENT_T& seg = key.segments[i];
      // The INSERT names no columns, so these values must stay in the column order of key_def.
      const int values[8] = {key.number, int(i), seg.position, seg.length, seg.flags, seg.type, seg.nullValue, seg.acs};
      for (int v = 0; v < 8; ++v) sqlite3_bind_int(s, v + 1, values[v]);
      if (stepDone(s) != SQLITE_DONE) return rmStoreFail(st);
    }
  s = rmStmt(st, "INSERT INTO acs VALUES (?, ?)");
  if (!s) return rmStoreFail(st);
  for (size_t i = 0; i < def.acs.size(); ++i) {
    sqlite3_bind_int(s, 1, int(i));
    // SQLITE_STATIC means SQLite makes no copy, so the table's bytes must stay in place until the
    // step is done.
    sqlite3_bind_blob(s, 2, def.acs[i].data(), int(def.acs[i].size()), SQLITE_STATIC);
    if (stepDone(s) != SQLITE_DONE) return rmStoreFail(st);
  }
  for (const auto& key : def.keys) {
    // With duplicates the position is part of the primary key, so one encoding can stand at
    // positions 10 and 20. Without them the encoding alone is the key, and a second record with
    // the same value violates it.
    const std::string sql = "CREATE TABLE " + rmKeyTable(key.number) + "(enc BLOB NOT NULL, pos INTEGER NOT NULL, " +
                            (key.duplicates ? "PRIMARY KEY (enc, pos)" : "PRIMARY KEY (enc)") + ") WITHOUT ROWID";
    if (rmExec(st, sql.c_str()) != SQLITE_DONE) return rmStoreFail(st);
  }
  return RM_OK;
}

}  // namespace

int16_t rmStoreReadDef(RM_STORE_T* st, RM_DEF_T* def) {
  *def = RM_DEF_T();
  sqlite3_stmt* s = rmStmt(st, "SELECT record_length, page_size, file_flags, version FROM file_def WHERE id = 1");
  if (!s) return rmStoreFail(st);
  int rc = sqlite3_step(s);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(s);
    // A missing row is no SQLite error, so there is no failure code to map: the file lacks its
    // definition and counts as damaged.
    return rc == SQLITE_DONE ? int16_t(RM_IO) : rmStoreFail(st);
  }
  def->recordLength = uint16_t(sqlite3_column_int(s, 0));
  def->pageSize = uint16_t(sqlite3_column_int(s, 1));
  def->fileFlags = uint16_t(sqlite3_column_int(s, 2));
  def->version = uint8_t(sqlite3_column_int(s, 3));
  sqlite3_reset(s);

  s = rmStmt(st,
             "SELECT key_number, segment, position, length, flags, type, null_value, acs FROM key_def"
             " ORDER BY key_number, segment");
  if (!s) return rmStoreFail(st);
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const int number = sqlite3_column_int(s, 0);
    // Rows arrive sorted by key number, so a changed number starts a new key. Rows for keys 0, 0,
    // 2 give two entries, the first with two segments; numbers may have gaps, so an index into
    // `keys` is not a key number.
    if (def->keys.empty() || def->keys.back().number != number) {
      def->keys.emplace_back();
      def->keys.back().number = number;
    }
    RM_SEGMENT_T seg{uint16_t(sqlite3_column_int(s, 2)), uint16_t(sqlite3_column_int(s, 3)),
                     uint16_t(sqlite3_column_int(s, 4)), uint8_t(sqlite3_column_int(s, 5)),
                     uint8_t(sqlite3_column_int(s, 6)),  uint8_t(sqlite3_column_int(s, 7))};
    def->keys.back().segments.push_back(seg);
  }
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) return rmStoreFail(st);

  // Sorting by number restores the order in which writeDefinition numbered the tables, from 0 up.
  s = rmStmt(st, "SELECT body FROM acs ORDER BY number");
  if (!s) return rmStoreFail(st);
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    def->acs.emplace_back(static_cast<const char*>(sqlite3_column_blob(s, 0)), size_t(sqlite3_column_bytes(s, 0)));
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) return rmStoreFail(st);
  // A definition that does not pass the checks of Create is a damaged file.
  return rmDefCheck(def) == RM_OK ? int16_t(RM_OK) : int16_t(RM_IO);
}

namespace {

int16_t pragmaValue(RM_STORE_T* st, const char* sql, int64_t* value) {
  sqlite3_stmt* s = rmStmt(st, sql);
  if (!s) return rmStoreFail(st);
  const int rc = sqlite3_step(s);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(s);
    return rmStoreFail(st);
  }
  *value = sqlite3_column_int64(s, 0);
  sqlite3_reset(s);
  return RM_OK;
}

}  // namespace

// A table name cannot be a bound parameter, so it is built into the SQL text: key 5 lives in
// key_5.
std::string rmKeyTable(int keyNumber) { return "key_" + std::to_string(keyNumber); }

// The SQL text is the cache key, so equal texts share one statement. Asking again resets it and
// clears its bindings, which ends any walk through its rows still under way. The store owns the
// statement; callers must not finalize it.
sqlite3_stmt* rmStmt(RM_STORE_T* store, const std::string& sql) {
  auto it = store->statements.find(sql);
  if (it != store->statements.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* s = nullptr;
  // A failed prepare is not cached, so the next call with this text tries again. The caller gets
  // null and can map the error with rmStoreFail.
  if (sqlite3_prepare_v3(store->db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
    return nullptr;
  store->statements.emplace(sql, s);
  return s;
}

int16_t rmStoreFailCode(int code) {
  rmState().lastSqliteError = code;
  // Extended codes keep the primary code in the low byte: 266, a read error, masks to 10,
  // SQLITE_IOERR. The full code is what is remembered.
  return (code & 0xFF) == SQLITE_NOTADB ? int16_t(RM_NOT_OURS) : int16_t(RM_IO);
}

// Reads the connection's most recent error, so call it before any other SQLite call on that
// connection. With no connection at all, the failure counts as "cannot open".
int16_t rmStoreFail(RM_STORE_T* store) {
  return rmStoreFailCode(store->db ? sqlite3_extended_errcode(store->db) : SQLITE_CANTOPEN);
}

int rmExec(RM_STORE_T* store, const char* sql) {
  sqlite3_stmt* s = rmStmt(store, sql);
  if (!s) return sqlite3_errcode(store->db);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  sqlite3_reset(s);
  return rc;
}

// Every statement pointer taken from this store is invalid afterwards, including copies kept
// elsewhere. A second call does nothing, since the map is empty and `db` is null.
void rmStoreClose(RM_STORE_T* store) {
  for (auto& [sql, s] : store->statements) sqlite3_finalize(s);
  store->statements.clear();
  if (store->db) {
    // A statement still open would make the close fail and keep the whole
    // connection: whatever is left goes first.
    while (sqlite3_stmt* s = sqlite3_next_stmt(store->db, nullptr)) sqlite3_finalize(s);
    sqlite3_close(store->db);
  }
  store->db = nullptr;
}

int16_t rmStoreCreate(const std::string& path, const RM_DEF_T& def) {
  RM_STORE_T st;
  // SQLite may hand back a connection even when the open fails, so the store is closed on this
  // path too, after its error has been read.
  if (sqlite3_open_v2(path.c_str(), &st.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    const int16_t status = rmStoreFail(&st);
    rmStoreClose(&st);
    return status;
  }
  int16_t status = RM_OK;
  const std::string pragmas = "PRAGMA application_id = " + std::to_string(int32_t(RM_APPLICATION_ID)) +
                              "; PRAGMA user_version = " + std::to_string(RM_FORMAT_PLAIN) + ";";
  // Tables and definition go into one transaction, so a failure cannot leave half a definition
  // committed. The file itself is not removed here.
  if (sqlite3_exec(st.db, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(st.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(st.db, SCHEMA, nullptr, nullptr, nullptr) != SQLITE_OK)
    status = rmStoreFail(&st);
  if (status == RM_OK) status = writeDefinition(&st, def);
  if (status == RM_OK && sqlite3_exec(st.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    status = rmStoreFail(&st);
  // SQLite cannot switch to WAL inside a transaction, so this follows the COMMIT. The mode is
  // stored in the file, which is why rmStoreOpen does not set it.
  if (status == RM_OK && sqlite3_exec(st.db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
    status = rmStoreFail(&st);
  rmStoreClose(&st);
  return status;
}

int16_t rmStoreProbe(int fd, bool inUse) {
  uint8_t h[100];
  const int32_t got = platReadFileAt(fd, h, sizeof h, 0);
  const int64_t size = platFileSize(fd);
  static const char MAGIC[] = "SQLite format 3";
  // The 16 bytes compared include the terminating zero of MAGIC. A shorter or different start is a
  // foreign file, while a right start with fewer than 100 bytes is a damaged one.
  if (got < 16 || std::memcmp(h, MAGIC, 16) != 0) return RM_NOT_OURS;
  if (got < int32_t(sizeof h)) return RM_IO;
  if (be32(h + 68) != RM_APPLICATION_ID) return RM_NOT_OURS;
  // Only a newer format is turned away here; the lower bound is checked in rmStoreOpen.
  if (be32(h + 60) > RM_FORMAT_VERSION) return RM_NOT_OURS;
  uint32_t pageSize = uint32_t(h[16]) << 8 | h[17];
  // The field has 16 bits and cannot hold 65536, so SQLite writes 1 for it.
  if (pageSize == 1) pageSize = 65536;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 5000 & 4999 is
  // not.
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return RM_IO;
  // The page count of the header is valid when its change counter matches.
  // While the file is in use a checkpoint may have written the header ahead
  // of the pages that grow the file, so the count is only held against the
  // size of a file at rest.
  const uint32_t pages = be32(h + 28);
  // With 10 pages of 4096 bytes, a file under 40960 bytes has been cut short; a longer one passes.
  // The product is taken in 64 bits because it can exceed 32.
  if (!inUse && be32(h + 24) == be32(h + 92) && pages != 0 && size < int64_t(pages) * pageSize) return RM_IO;
  return RM_OK;
}

int16_t rmStoreOpen(const std::string& path, RM_STORE_T* store, RM_DEF_T* def) {
  // Without the CREATE flag a missing file is an error and no empty database appears in its place.
  if (sqlite3_open_v2(path.c_str(), &store->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const int16_t status = rmStoreFail(store);
    rmStoreClose(store);
    return status;
  }
  // Set before the first query, so that a lock held by another connection is waited for, up to 10
  // seconds, before a call fails as busy.
  sqlite3_busy_timeout(store->db, 10000);
  int64_t appId = 0, version = 0;
  // Asks again what rmStoreProbe read from the raw header, since SQLite also sees a newer header
  // that is still in the write-ahead log.
  int16_t status = pragmaValue(store, "PRAGMA application_id", &appId);
  if (status == RM_OK) status = pragmaValue(store, "PRAGMA user_version", &version);
  if (status == RM_OK && (uint32_t(appId) != RM_APPLICATION_ID || version < 1 || version > RM_FORMAT_VERSION))
    status = RM_NOT_OURS;
  // Both settings belong to the connection, not the file, so each open repeats them. A negative
  // cache size counts KiB: -8192 is 8 MiB.
  if (status == RM_OK && (rmExec(store, "PRAGMA synchronous = NORMAL") != SQLITE_DONE ||
                          rmExec(store, "PRAGMA cache_size = -8192") != SQLITE_DONE))
    status = rmStoreFail(store);
  if (status == RM_OK) status = rmStoreReadDef(store, def);
  // After any failure the store is closed and `db` is null, so the caller has nothing to release;
  // `def` may be partly filled.
  if (status != RM_OK) rmStoreClose(store);
  return status;
}
