// Reads: the gets by key, the steps in position order, Get Position and Get
// Direct. A found record is handed over only when the caller's buffers hold
// it; otherwise nothing moves.
#include <cstring>

#include "platform/recmgr/rmpriv.h"

namespace {

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The query of a get, over the key table T: ?1 a key encoding, ?2 a position.
std::string findSql(uint16_t op, const RM_KEY_T& key) {
  const std::string from = "SELECT pos FROM " + rmKeyTable(key.number);
  const char* up = " ORDER BY enc, pos LIMIT 1";
  const char* down = " ORDER BY enc DESC, pos DESC LIMIT 1";
  switch (op) {
    case RM_OP_GET_EQUAL:
      return from + " WHERE enc = ?1 ORDER BY pos LIMIT 1";
    case RM_OP_GET_NEXT:
      return from + (key.duplicates ? " WHERE (enc, pos) > (?1, ?2)" : " WHERE enc > ?1") + up;
    case RM_OP_GET_PREVIOUS:
      return from + (key.duplicates ? " WHERE (enc, pos) < (?1, ?2)" : " WHERE enc < ?1") + down;
    case RM_OP_GET_GREATER:
      return from + " WHERE enc > ?1" + up;
    case RM_OP_GET_GREATER_OR_EQUAL:
      return from + " WHERE enc >= ?1" + up;
    case RM_OP_GET_LESS:
      return from + " WHERE enc < ?1" + down;
    case RM_OP_GET_LESS_OR_EQUAL:
      return from + " WHERE enc <= ?1" + down;
    case RM_OP_GET_FIRST:
      return from + up;
    default:
      return from + down;
  }
}

// Runs a one-row query answering a position: RM_OK, `none` or a failure.
int16_t queryPos(RM_HANDLE_T* h, sqlite3_stmt* s, int16_t none, uint32_t* pos) {
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) *pos = uint32_t(sqlite3_column_int64(s, 0));
  sqlite3_reset(s);
  if (rc == SQLITE_ROW) return RM_OK;
  return rc == SQLITE_DONE ? none : rmStoreFail(&h->store);
}

// Finds, reads and hands over the record at `pos` reached on `key`.
int16_t deliverAt(RM_CALL_T* c, RM_HANDLE_T* h, uint32_t pos, const RM_KEY_T* key) {
  std::string record;
  const int16_t status = rmRecordRead(h, pos, &record);
  if (status != RM_OK) return status == RM_RECORD_GONE ? int16_t(RM_IO) : status;  // a key row without its record
  return rmRecordDeliver(c, h, pos, record, key);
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

int16_t rmRecordDeliver(RM_CALL_T* c, RM_HANDLE_T* h, uint32_t pos, const std::string& record, const RM_KEY_T* key) {
  if (!c->data || c->capacity() < record.size()) {
    if (c->dataLength) *c->dataLength = uint32_t(record.size());
    return RM_DATA_SHORT;
  }
  if (key && (!c->key || c->keyLength < key->rawLength)) return RM_KEY_SHORT;
  std::memcpy(c->data, record.data(), record.size());
  *c->dataLength = uint32_t(record.size());
  h->keyNumber = key ? key->number : -1;
  h->anchorPos = pos;
  h->anchorEnc.clear();
  if (key) {
    std::string raw;
    rmKeyRaw(*key, reinterpret_cast<const uint8_t*>(record.data()), &raw);
    rmKeyEncode(h->def, *key, reinterpret_cast<const uint8_t*>(raw.data()), &h->anchorEnc);
    std::memcpy(c->key, raw.data(), raw.size());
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
  sqlite3_stmt* s = rmStmt(&h->store, findSql(c->base, *key));
  if (!s) return rmStoreFail(&h->store);
  if (c->base != RM_OP_GET_FIRST && c->base != RM_OP_GET_LAST)
    sqlite3_bind_blob(s, 1, enc.data(), int(enc.size()), SQLITE_TRANSIENT);
  if (c->base == RM_OP_GET_NEXT || c->base == RM_OP_GET_PREVIOUS) sqlite3_bind_int64(s, 2, anchor);
  uint32_t pos = 0;
  const int16_t status = queryPos(h, s, c->base == RM_OP_GET_EQUAL ? int16_t(RM_KEY_NOT_FOUND) : int16_t(RM_END_OF_FILE), &pos);
  if (status != RM_OK) return status;
  return deliverAt(c, h, pos, key);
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
  const bool fromHere = c->base == RM_OP_STEP_NEXT || c->base == RM_OP_STEP_PREVIOUS;
  if (fromHere && !h->positioned) return RM_NO_POSITION;
  sqlite3_stmt* s = rmStmt(&h->store, sql);
  if (!s) return rmStoreFail(&h->store);
  if (fromHere) sqlite3_bind_int64(s, 1, h->anchorPos);
  uint32_t pos = 0;
  const int16_t status = queryPos(h, s, RM_END_OF_FILE, &pos);
  if (status != RM_OK) return status;
  return deliverAt(c, h, pos, nullptr);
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
  if (c->keyNumber != -1 && !(key = h->def.key(c->keyNumber))) return RM_BAD_KEY_NUMBER;
  const uint32_t pos = get32(c->data);
  if (pos == 0) return RM_RECORD_GONE;
  std::string record;
  const int16_t status = rmRecordRead(h, pos, &record);
  if (status != RM_OK) return status;
  return rmRecordDeliver(c, h, pos, record, key);
}
