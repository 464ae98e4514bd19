// Reads: the gets by key, the steps in position order, Get Position and Get
// Direct. A found record is handed over only when the caller's buffers hold
// it; otherwise nothing moves.
#include <algorithm>
#include <cstring>

#include "platform/recmgr/rmpriv.h"

namespace {

// Finds records in the SQLite store by key, in physical order or by position, and hands them to
// the caller. rmOpGetKey, rmOpStep and rmOpGetDirect look for a row and pass it to
// rmRecordDeliver, which copies the record and moves the handle's anchor (position and key
// encoding); the next relative read starts from that anchor. Get Next and Get Previous also read
// rows ahead into h->walk, and walkFromCache serves those while the anchor, the key, the direction
// and the data version are unchanged.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The query of a get on a key: the key row with its record. ?1 is a key
// encoding, ?2 a position.
std::string findSql(uint16_t op, const RM_KEY_T& key) {
  // CROSS JOIN makes SQLite keep the key table as the outer loop, so rows come in key order and
  // LIMIT can stop the scan early.
  const std::string from =
      "SELECT k.pos, k.enc, r.data FROM " + rmKeyTable(key.number) + " AS k CROSS JOIN records AS r ON r.pos = k.pos";
  const char* up = " ORDER BY k.enc, k.pos LIMIT 1";
  const char* down = " ORDER BY k.enc DESC, k.pos DESC LIMIT 1";
  switch (op) {
    case RM_OP_GET_EQUAL:
      return from + " WHERE k.enc = ?1 ORDER BY k.pos LIMIT 1";
    case RM_OP_GET_NEXT:  // ?3 rows: the walk reads ahead
      // With duplicates one encoding can span several rows, so the pair (enc, pos) tells them
      // apart: after enc A at position 3 comes A at 7, which `enc > A` alone would skip. A unique
      // key has one row for each encoding and needs no position.
      return from + (key.duplicates ? " WHERE (k.enc, k.pos) > (?1, ?2)" : " WHERE k.enc > ?1") +
             " ORDER BY k.enc, k.pos LIMIT ?3";
    case RM_OP_GET_PREVIOUS:
      return from + (key.duplicates ? " WHERE (k.enc, k.pos) < (?1, ?2)" : " WHERE k.enc < ?1") +
             " ORDER BY k.enc DESC, k.pos DESC LIMIT ?3";
    case RM_OP_GET_GREATER:
      return from + " WHERE k.enc > ?1" + up;
    case RM_OP_GET_GREATER_OR_EQUAL:
      return from + " WHERE k.enc >= ?1" + up;
    case RM_OP_GET_LESS:
      return from + " WHERE k.enc < ?1" + down;
    case RM_OP_GET_LESS_OR_EQUAL:
      return from + " WHERE k.enc <= ?1" + down;
    case RM_OP_GET_FIRST:
      return from + up;
    default:
      return from + down;
  }
}

// The prepared statement of a get, kept per key and operation.
sqlite3_stmt* findStmt(RM_HANDLE_T* h, uint16_t op, const RM_KEY_T& key) {
  // `key` must be an element of h->def.keys itself, not a copy, because its address gives the
  // index. adopt() clears the table when the keys change, and the size test then builds it anew.
  const size_t index = size_t(&key - h->def.keys.data());
  if (h->findStatements.size() != h->def.keys.size()) h->findStatements.assign(h->def.keys.size(), {});
  sqlite3_stmt*& s = h->findStatements[index][op - RM_OP_GET_EQUAL];
  if (s) {
    sqlite3_reset(s);
    return s;
  }
  return s = rmStmt(&h->store, findSql(op, key));
}

enum : int { RM_WALK_BATCH_MAX = 64, RM_WALK_BYTES_MAX = 65536 };

// data_version changes when another connection commits, which tells a walk that its rows may be
// stale. The statement is reset at once so that it does not keep a read open.
int16_t dataVersion(RM_HANDLE_T* h, int64_t* version) {
  sqlite3_stmt*& s = h->walk.versionStatement;
  if (s)
    sqlite3_reset(s);
  else if (!(s = rmStmt(&h->store, "PRAGMA data_version")))
    return rmStoreFail(&h->store);
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) *version = sqlite3_column_int64(s, 0);
  sqlite3_reset(s);
  return rc == SQLITE_ROW ? int16_t(RM_OK) : rmStoreFail(&h->store);
}

// The next row of a walk from the rows read ahead, when they still hold:
// RM_OK with the row delivered, a failure, or -1 to read afresh.
int16_t walkFromCache(RM_CALL_T* c, RM_HANDLE_T* h, const RM_KEY_T& key) {
  RM_WALK_T& w = h->walk;
  // The cached rows follow one exact anchor. A read in between that lands elsewhere moves the
  // anchor, and a change of key or direction asks for other rows, so these cases read afresh.
  if (!w.valid || w.keyNumber != key.number || w.operation != c->base || !h->positioned || h->keyNumber != key.number ||
      h->anchorPos != w.fromPos || h->anchorEnc != w.fromEnc)
    return -1;
  if (w.next >= w.rows.size()) {
    // A batch used up to its end doubles the next one: 1, 2, 4, up to 64. A single Get Next thus
    // reads one row, and only a lasting walk reads far ahead.
    w.batch = std::min(2 * w.batch, int(RM_WALK_BATCH_MAX));
    return -1;
  }
  int64_t version = 0;
  const int16_t status = dataVersion(h, &version);
  if (status != RM_OK) return status;
  if (version != w.dataVersion) return -1;
  const RM_WALK_T::ROW_T& row = w.rows[w.next];
  const int16_t delivered = rmRecordDeliver(c, h, row.pos, reinterpret_cast<const uint8_t*>(row.data.data()),
                                            row.data.size(), &key, row.enc.data(), row.enc.size());
  // The row counts as used only after delivery, so a call refused for a short buffer or a lock
  // meets the same row when repeated.
  if (delivered == RM_OK) {
    w.fromPos = row.pos;
    w.fromEnc = row.enc;
    ++w.next;
  }
  return delivered;
}

// Runs a one-row query answering a position: RM_OK, `none` or a failure.
int16_t queryPos(RM_HANDLE_T* h, sqlite3_stmt* s, int16_t none, uint32_t* pos) {
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) *pos = uint32_t(sqlite3_column_int64(s, 0));
  sqlite3_reset(s);
  if (rc == SQLITE_ROW) return RM_OK;
  return rc == SQLITE_DONE ? none : rmStoreFail(&h->store);
}

// Finds, reads and hands over the record at `pos` reached in position order.
int16_t deliverAt(RM_CALL_T* c, RM_HANDLE_T* h, uint32_t pos) {
  std::string record;
  const int16_t status = rmRecordRead(h, pos, &record);
  if (status != RM_OK) return status == RM_RECORD_GONE ? int16_t(RM_IO) : status;
  return rmRecordDeliver(c, h, pos, reinterpret_cast<const uint8_t*>(record.data()), record.size(), nullptr);
}

}  // namespace

int16_t rmRecordRead(RM_HANDLE_T* h, uint32_t pos, std::string* out) {
  sqlite3_stmt* s = rmStmt(&h->store, "SELECT data FROM records WHERE pos = ?");
  if (!s) return rmStoreFail(&h->store);
  sqlite3_bind_int64(s, 1, pos);
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW)
    out->assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), size_t(sqlite3_column_bytes(s, 0)));
  sqlite3_reset(s);
  if (rc == SQLITE_ROW) {
    // A stored record shorter than the record length is damage.
    return out->size() < h->def.recordLength ? int16_t(RM_IO) : int16_t(RM_OK);
  }
  return rc == SQLITE_DONE ? int16_t(RM_RECORD_GONE) : rmStoreFail(&h->store);
}

int16_t rmRecordDeliver(RM_CALL_T* c, RM_HANDLE_T* h, uint32_t pos, const uint8_t* record, size_t size,
                        const RM_KEY_T* key, const void* enc, size_t encSize) {
  // The refusals come before the first copy and before the handle changes. A short data buffer
  // gets the needed size in dataLength, so the caller can repeat with a larger one.
  if (!c->data || c->capacity() < size) {
    if (c->dataLength) *c->dataLength = uint32_t(size);
    return RM_DATA_SHORT;
  }
  if (key && (!c->key || c->keyLength < key->rawLength)) return RM_KEY_SHORT;
  // A lock bias asks for the record's lock.
  if (c->operation >= 100 && c->operation < 500) {
    // Taken after the length checks, so a call that fails on its buffers has not locked the
    // record.
    const int16_t status = rmRecordTake(h, pos);
    if (status != RM_OK) return status;
  }
  std::memcpy(c->data, record, size);
  *c->dataLength = uint32_t(size);
  // -1 stands for physical order: a later Get Next on a key then has to derive its start from the
  // current record.
  h->keyNumber = key ? key->number : -1;
  h->anchorPos = pos;
  if (key) {
    uint8_t* out = c->key;
    for (const auto& seg : key->segments) {
      std::memcpy(out, record + seg.position - 1, seg.length);
      out += seg.length;
    }
    // An encoding read from the key table is taken as it is; without one it is computed from the
    // raw key just copied to c->key.
    if (enc)
      h->anchorEnc.assign(static_cast<const char*>(enc), encSize);
    else
      rmKeyEncode(h->def, *key, c->key, &h->anchorEnc);
  } else {
    h->anchorEnc.clear();
  }
  h->current = h->positioned = true;
  rmHandleSync(h);
  return RM_OK;
}

int16_t rmOpGetKey(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  const RM_KEY_T* key = h->def.key(c->keyNumber);
  if (!key) return RM_BAD_KEY_NUMBER;
  std::string enc;
  uint32_t anchor = 0;
  switch (c->base) {
    case RM_OP_GET_FIRST:
    case RM_OP_GET_LAST:
      break;
    case RM_OP_GET_NEXT:
    case RM_OP_GET_PREVIOUS:
      // On the same key the stored anchor is enough, and the record itself need not be read again.
      if (h->positioned && h->keyNumber == key->number) {
        enc = h->anchorEnc;
        anchor = h->anchorPos;
      } else if (h->current) {
        // Moving on another key than the last: from the current record.
        std::string record, raw;
        const int16_t status = rmRecordRead(h, h->anchorPos, &record);
        if (status != RM_OK) return status;
        rmKeyRaw(*key, reinterpret_cast<const uint8_t*>(record.data()), &raw);
        rmKeyEncode(h->def, *key, reinterpret_cast<const uint8_t*>(raw.data()), &enc);
        anchor = h->anchorPos;
      } else {
        return RM_NO_POSITION;
      }
      break;
    default:
      if (!c->key || c->keyLength < key->rawLength) return RM_KEY_SHORT;
      rmKeyEncode(h->def, *key, c->key, &enc);
      break;
  }
  const bool walking = c->base == RM_OP_GET_NEXT || c->base == RM_OP_GET_PREVIOUS;
  int64_t version = 0;
  if (walking) {
    const int16_t cached = walkFromCache(c, h, *key);
    if (cached >= 0) return cached;
    // Taken before the rows, so that a commit in between is seen as a change.
    const int16_t status = dataVersion(h, &version);
    if (status != RM_OK) return status;
  }
  // Read before the walk is invalidated below, as the size grown by walkFromCache must carry over.
  // Another key or direction starts again at 1.
  const int batch =
      walking && h->walk.valid && h->walk.keyNumber == key->number && h->walk.operation == c->base ? h->walk.batch : 1;
  h->walk.valid = false;
  sqlite3_stmt* s = findStmt(h, c->base, *key);
  if (!s) return rmStoreFail(&h->store);
  if (c->base != RM_OP_GET_FIRST && c->base != RM_OP_GET_LAST)
    sqlite3_bind_blob(s, 1, enc.data(), int(enc.size()), SQLITE_TRANSIENT);
  // For a unique key the query has no ?2, but SQLite counts parameters up to the highest number,
  // here ?3, so binding 2 is still valid.
  if (walking) {
    sqlite3_bind_int64(s, 2, anchor);
    sqlite3_bind_int(s, 3, batch);
  }
  const int rc = sqlite3_step(s);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return rmStoreFail(&h->store);
    return c->base == RM_OP_GET_EQUAL ? int16_t(RM_KEY_NOT_FOUND) : int16_t(RM_END_OF_FILE);
  }
  // These pointers belong to the statement and end with its next step or reset, so delivery, which
  // copies what they point to, has to come first.
  const uint32_t pos = uint32_t(sqlite3_column_int64(s, 0));
  const void* encBytes = sqlite3_column_blob(s, 1);
  const size_t encSize = size_t(sqlite3_column_bytes(s, 1));
  const uint8_t* record = static_cast<const uint8_t*>(sqlite3_column_blob(s, 2));
  const size_t size = size_t(sqlite3_column_bytes(s, 2));
  // A stored record shorter than the record length is damage.
  const int16_t status = !record || size < h->def.recordLength
                             ? int16_t(RM_IO)
                             : rmRecordDeliver(c, h, pos, record, size, key, encBytes, encSize);
  if (status != RM_OK || !walking) {
    sqlite3_reset(s);
    return status;
  }
  // Keep the rest of the batch for the calls that go on walking.
  RM_WALK_T& w = h->walk;
  w.rows.clear();
  size_t bytes = 0;
  int step;
  // The size is tested before a row is added, so the batch can pass RM_WALK_BYTES_MAX by one
  // record.
  while (bytes < RM_WALK_BYTES_MAX && (step = sqlite3_step(s)) == SQLITE_ROW) {
    const char* e = static_cast<const char*>(sqlite3_column_blob(s, 1));
    const char* d = static_cast<const char*>(sqlite3_column_blob(s, 2));
    const size_t dn = size_t(sqlite3_column_bytes(s, 2));
    if (!e || !d || dn < h->def.recordLength) break;  // damage is met when the walk gets there
    w.rows.push_back(
        {uint32_t(sqlite3_column_int64(s, 0)), std::string(e, size_t(sqlite3_column_bytes(s, 1))), std::string(d, dn)});
    bytes += dn;
  }
  sqlite3_reset(s);
  w.valid = true;
  w.keyNumber = key->number;
  w.operation = c->base;
  w.dataVersion = version;
  // The anchor is now the row just delivered, and the rows kept begin right after it.
  w.fromPos = h->anchorPos;
  w.fromEnc = h->anchorEnc;
  w.next = 0;
  w.batch = batch;
  return RM_OK;
}

int16_t rmOpStep(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  const char* sql;
  switch (c->base) {
    case RM_OP_STEP_FIRST:
      sql = "SELECT pos FROM records ORDER BY pos LIMIT 1";
      break;
    case RM_OP_STEP_LAST:
      sql = "SELECT pos FROM records ORDER BY pos DESC LIMIT 1";
      break;
    case RM_OP_STEP_NEXT:
      sql = "SELECT pos FROM records WHERE pos > ? ORDER BY pos LIMIT 1";
      break;
    default:
      sql = "SELECT pos FROM records WHERE pos < ? ORDER BY pos DESC LIMIT 1";
      break;
  }
  // Only the relative steps need a start. The query compares with < or >, so the record at the
  // anchor need not exist any more.
  const bool fromHere = c->base == RM_OP_STEP_NEXT || c->base == RM_OP_STEP_PREVIOUS;
  if (fromHere && !h->positioned) return RM_NO_POSITION;
  sqlite3_stmt* s = rmStmt(&h->store, sql);
  if (!s) return rmStoreFail(&h->store);
  if (fromHere) sqlite3_bind_int64(s, 1, h->anchorPos);
  uint32_t pos = 0;
  const int16_t status = queryPos(h, s, RM_END_OF_FILE, &pos);
  if (status != RM_OK) return status;
  return deliverAt(c, h, pos);
}

int16_t rmOpGetPosition(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  if (!h->current) return RM_NO_POSITION;
  if (!c->data || c->capacity() < 4) {
    if (c->dataLength) *c->dataLength = 4;
    return RM_DATA_SHORT;
  }
  put32(c->data, h->anchorPos);
  *c->dataLength = 4;
  return RM_OK;
}

int16_t rmOpGetDirect(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  if (!c->data || c->capacity() < 4) {
    if (c->dataLength) *c->dataLength = 4;
    return RM_DATA_SHORT;
  }
  const RM_KEY_T* key = nullptr;
  // Key number -1 delivers without a key and leaves the handle in physical order; a valid number
  // lets later Get Next calls go on along that key.
  if (c->keyNumber != -1 && !(key = h->def.key(c->keyNumber))) return RM_BAD_KEY_NUMBER;
  // Read before delivery, since the record overwrites the same buffer. Bytes 02 01 00 00 give
  // position 258.
  const uint32_t pos = get32(c->data);
  if (pos == 0) return RM_RECORD_GONE;
  std::string record;
  const int16_t status = rmRecordRead(h, pos, &record);
  if (status != RM_OK) return status;
  return rmRecordDeliver(c, h, pos, reinterpret_cast<const uint8_t*>(record.data()), record.size(), key);
}
