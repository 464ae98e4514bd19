// Keys added to and dropped from an existing file. Every open of the file
// notices the change by the schema version and reads the definition again.
#include <cstring>

#include "platform/recmgr/rmpriv.h"

namespace {

// Adds a key to a file or drops one, and keeps a handle's definition in step with the file. Both
// operations change the key table and the key_def rows between rmWriteBegin and rmWriteFinish, and
// call adopt() only after the write has finished well, so the handle does not run ahead of the
// file. Changes made through other connections are picked up by rmDefRefresh, which compares
// version counters and reads the definition again when the schema has changed.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

int16_t exec(RM_HANDLE_T* h, const std::string& sql) {
  return rmExec(&h->store, sql.c_str()) == SQLITE_DONE ? int16_t(RM_OK) : rmStoreFail(&h->store);
}

// The key number a call names: the byte 0x80 + number.
bool numberOf(int8_t keyNumber, int* number) {
  const uint8_t byte = uint8_t(keyNumber);
  // keyNumber is signed, so it is viewed as a byte first: -123 is 0x85 and names key 5. Values
  // from 0 to 127 are refused.
  if (byte < 0x80 || byte - 0x80 >= RM_KEY_MAX) return false;
  *number = byte - 0x80;
  return true;
}

// The new definition: the file's with the key of the call's buffer added.
int16_t withAddedKey(const RM_DEF_T& old, int number, const uint8_t* b, uint32_t n, RM_DEF_T* def) {
  *def = old;
  RM_KEY_T key;
  key.number = number;
  uint32_t at = 0;
  for (;;) {
    if (!b || at + RM_KEY_DEF > n || key.segments.size() >= RM_KEY_BYTES_MAX) return RM_BAD_DEF;
    const uint8_t* s = b + at;
    at += RM_KEY_DEF;
    // RM_KEY_ADDED is stored with the segment; rmOpDropIndex looks for it to tell this key from
    // those made by Create.
    key.segments.push_back(RM_SEGMENT_T{get16(s), get16(s + 2), uint16_t(get16(s + 4) | RM_KEY_ADDED), s[10], s[11],
                                        s[15]});
    if (!(get16(s + 4) & RM_KEY_SEGMENTED)) break;
  }
  // A collating table sent with the key serves its segments that use one;
  // without it they use the file's table of their number.
  if (n >= at + RM_ACS_SIZE && b[at] == 0xAC) {
    const std::string table(reinterpret_cast<const char*>(b + at), RM_ACS_SIZE);
    // A table identical to one of the file's is shared; a new one goes to the end, so the numbers
    // held by other keys stay right. Segments hold the number in one byte, hence the limit of 255.
    size_t index = 0;
    while (index < def->acs.size() && def->acs[index] != table) ++index;
    if (index == def->acs.size()) def->acs.push_back(table);
    if (index > 255) return RM_BAD_DEF;
    for (auto& seg : key.segments)
      if (seg.flags & RM_KEY_ACS) seg.acs = uint8_t(index);
  }
  def->keys.push_back(std::move(key));
  // rmDefCheck sorts the keys, so the new key need not be last afterwards; rmOpAddIndex finds it
  // by number.
  return rmDefCheck(def);
}

// Builds the key table of `key` from every record (RM_DUPLICATE_KEY when a
// unique key meets two equal values).
int16_t buildKey(RM_HANDLE_T* h, const RM_DEF_T& def, const RM_KEY_T& key) {
  // The primary key enforces uniqueness: equal encodings at positions 3 and 7 both fit under (enc,
  // pos), while under (enc) the second insert fails.
  int16_t status =
      exec(h, "CREATE TABLE " + rmKeyTable(key.number) + "(enc BLOB NOT NULL, pos INTEGER NOT NULL, " +
                  (key.duplicates ? "PRIMARY KEY (enc, pos)" : "PRIMARY KEY (enc)") + ") WITHOUT ROWID");
  if (status != RM_OK) return status;
  sqlite3_stmt* rows = rmStmt(&h->store, "SELECT pos, data FROM records ORDER BY pos");
  sqlite3_stmt* put = rmStmt(&h->store, "INSERT INTO " + rmKeyTable(key.number) + "(enc, pos) VALUES (?, ?)");
  if (!rows || !put) return rmStoreFail(&h->store);
  std::string raw, enc;
  int rc;
  while (status == RM_OK && (rc = sqlite3_step(rows)) == SQLITE_ROW) {
    const uint8_t* data = static_cast<const uint8_t*>(sqlite3_column_blob(rows, 1));
    if (!data || uint32_t(sqlite3_column_bytes(rows, 1)) < def.recordLength) {
      status = RM_IO;
      break;
    }
    rmKeyRaw(key, data, &raw);
    rmKeyEncode(def, key, reinterpret_cast<const uint8_t*>(raw.data()), &enc);
    sqlite3_bind_blob(put, 1, enc.data(), int(enc.size()), SQLITE_STATIC);
    sqlite3_bind_int64(put, 2, sqlite3_column_int64(rows, 0));
    const int prc = sqlite3_step(put);
    sqlite3_reset(put);
    // The low byte is the primary result code: the extended code SQLITE_CONSTRAINT_PRIMARYKEY,
    // 1555, masks to 19, which is SQLITE_CONSTRAINT.
    if (prc != SQLITE_DONE) status = (prc & 0xFF) == SQLITE_CONSTRAINT ? int16_t(RM_DUPLICATE_KEY) : rmStoreFail(&h->store);
  }
  // If status is still RM_OK, the loop ended on a step of `rows`, so rc tells a normal end from a
  // read error.
  if (status == RM_OK && rc != SQLITE_DONE) status = rmStoreFail(&h->store);
  sqlite3_reset(rows);
  if (status != RM_OK) return status;

  sqlite3_stmt* segments = rmStmt(&h->store, "INSERT INTO key_def VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!segments) return rmStoreFail(&h->store);
  for (size_t i = 0; i < key.segments.size(); ++i) {
    const RM_SEGMENT_T& seg = key.segments[i];
    const int values[8] = {key.number, int(i), seg.position, seg.length, seg.flags, seg.type, seg.nullValue, seg.acs};
    for (int v = 0; v < 8; ++v) sqlite3_bind_int(segments, v + 1, values[v]);
    const int src = sqlite3_step(segments);
    sqlite3_reset(segments);
    if (src != SQLITE_DONE) return rmStoreFail(&h->store);
  }
  sqlite3_stmt* acs = rmStmt(&h->store, "INSERT OR IGNORE INTO acs VALUES (?, ?)");
  if (!acs) return rmStoreFail(&h->store);
  // h->def is still the old definition here, so the loop writes just the tables that withAddedKey
  // appended.
  for (size_t i = h->def.acs.size(); i < def.acs.size(); ++i) {
    sqlite3_bind_int(acs, 1, int(i));
    sqlite3_bind_blob(acs, 2, def.acs[i].data(), int(def.acs[i].size()), SQLITE_STATIC);
    const int arc = sqlite3_step(acs);
    sqlite3_reset(acs);
    if (arc != SQLITE_DONE) return rmStoreFail(&h->store);
  }
  return RM_OK;
}

void adopt(RM_HANDLE_T* h, RM_DEF_T&& def) {
  h->def = std::move(def);
  // Both caches depend on the old keys: statements are indexed by a key's place in `keys`, and the
  // walk belongs to a key number.
  h->findStatements.clear();
  h->walk.valid = false;
  if (h->keyNumber >= 0 && !h->def.key(h->keyNumber)) {
    // Positioned on a key that is gone: the record stays current in physical order.
    h->keyNumber = -1;
    h->anchorEnc.clear();
  }
  // Creating or dropping a table raises the schema version; noting it here spares this handle a
  // new read for its own change.
  h->schemaVersion = rmSchemaVersion(&h->store);
}

}  // namespace

int64_t rmSchemaVersion(RM_STORE_T* store) {
  sqlite3_stmt* s = rmStmt(store, "PRAGMA schema_version");
  if (!s) return -1;
  const int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_reset(s);
  return v;
}

int16_t rmDefRefresh(RM_HANDLE_T* h) {
  // Only another connection's commit can change the keys (this open adopts
  // its own changes at once): the schema is read again only after one.
  sqlite3_stmt* s = rmStmt(&h->store, "PRAGMA data_version");
  if (!s) return rmStoreFail(&h->store);
  const int64_t data = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_reset(s);
  // data_version moves on a foreign commit even if only records changed, so it is just the first
  // test; schema_version then tells whether tables were created or dropped.
  if (data >= 0 && data == h->schemaCheckedAt) return RM_OK;
  h->schemaCheckedAt = data;
  const int64_t version = rmSchemaVersion(&h->store);
  if (version < 0) return rmStoreFail(&h->store);
  if (version == h->schemaVersion) return RM_OK;
  RM_DEF_T def;
  const int16_t status = rmStoreReadDef(&h->store, &def);
  if (status != RM_OK) return status;
  adopt(h, std::move(def));
  return RM_OK;
}

int16_t rmOpAddIndex(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  int number = 0;
  if (!numberOf(c->keyNumber, &number)) return RM_BAD_KEY_NUMBER;
  int16_t status = rmWriteBegin(h);
  if (status != RM_OK) return status;
  RM_DEF_T def;
  if (h->def.key(number)) {
    status = RM_BAD_KEY_NUMBER;
  } else {
    status = withAddedKey(h->def, number, c->data, c->capacity(), &def);
    if (status == RM_OK) status = buildKey(h, def, *def.key(number));
  }
  // The write is finished whatever the outcome, with the flag telling whether the work succeeded.
  // An earlier failure is reported ahead of one from finishing.
  const int16_t finished = rmWriteFinish(h, status == RM_OK);
  if (status != RM_OK) return status;
  if (finished != RM_OK) return finished;
  adopt(h, std::move(def));
  return RM_OK;
}

int16_t rmOpDropIndex(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  int number = 0;
  if (!numberOf(c->keyNumber, &number)) return RM_BAD_KEY_NUMBER;
  const RM_KEY_T* key = h->def.key(number);
  if (!key || !(key->segments[0].flags & RM_KEY_ADDED)) return RM_BAD_KEY_NUMBER;  // keys of Create stay
  int16_t status = rmWriteBegin(h);
  if (status != RM_OK) return status;
  status = exec(h, "DROP TABLE " + rmKeyTable(number));
  // Collating tables are left in place, as other keys may share them and refer to them by number.
  if (status == RM_OK) status = exec(h, "DELETE FROM key_def WHERE key_number = " + std::to_string(number));
  const int16_t finished = rmWriteFinish(h, status == RM_OK);
  if (status != RM_OK) return status;
  if (finished != RM_OK) return finished;
  // The copy is edited and then adopted, so that adopt() drops the caches and, if the handle stood
  // on this key, falls back to physical order.
  RM_DEF_T def = h->def;
  for (size_t i = 0; i < def.keys.size(); ++i)
    if (def.keys[i].number == number) def.keys.erase(def.keys.begin() + long(i));
  adopt(h, std::move(def));
  return RM_OK;
}
