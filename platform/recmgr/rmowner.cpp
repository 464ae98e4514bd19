// Owner names: Set Owner, Clear Owner, the check at Open and Stat
// Extended's owner flags. Names (like login passwords) are kept only as
// crypt(3) SHA-512 hashes with a fresh salt.
#include <crypt.h>

#include <algorithm>
#include <cstring>

#include "platform/recmgr/rmpriv.h"

namespace {

// A name from a buffer: up to the first zero byte.
std::string nameFrom(const uint8_t* p, uint32_t n) {
  // A null buffer counts as an empty name, which Set Owner rejects and rmOwnerAdmit takes as "no
  // name given".
  if (!p) return "";
  uint32_t len = 0;
  while (len < n && p[len] != 0) ++len;
  // Without a zero byte the whole buffer is the name, so at most n bytes are read: "abc" followed
  // by a zero in an 8-byte buffer gives 3 bytes.
  return std::string(reinterpret_cast<const char*>(p), len);
}

int16_t exec(RM_HANDLE_T* h, const char* sql) {
  return rmExec(&h->store, sql) == SQLITE_DONE ? int16_t(RM_OK) : rmStoreFail(&h->store);
}

}  // namespace

std::string rmSecretHash(const std::string& secret) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no random bytes passed in, the library draws the salt from the system itself; a count of
  // 0 picks its default cost.
  if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt)) return "";
  struct crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* hash = crypt_r(secret.c_str(), salt, &data);
  // crypt_r can report failure by a string starting with '*' instead of null, so only a result
  // starting with '$' counts as a hash. It points into `data` and must be copied before the wipe
  // below.
  std::string out = hash && hash[0] == '$' ? hash : "";
  std::memset(&data, 0, sizeof data);
  return out;
}

bool rmSecretMatches(const std::string& secret, const std::string& hash) {
  if (hash.empty() || hash[0] != '$') return false;
  struct crypt_data data;
  std::memset(&data, 0, sizeof data);
  // The stored hash doubles as the setting: crypt_r takes method and salt from its front, so the
  // same secret yields the same string again.
  const char* got = crypt_r(secret.c_str(), hash.c_str(), &data);
  bool same = got && std::strlen(got) == hash.size();
  unsigned diff = 0;
  // Differences are collected without stopping at the first, so the time does not tell how many
  // leading characters agree. The length test above keeps the index inside `got`.
  for (size_t i = 0; same && i < hash.size(); ++i) diff |= unsigned(got[i] ^ hash[i]);
  std::memset(&data, 0, sizeof data);
  return same && diff == 0;
}

int16_t rmOwnerRead(RM_STORE_T* store, int* mode, std::string* hash) {
  *mode = -1;
  hash->clear();
  sqlite3_stmt* s = rmStmt(store, "PRAGMA user_version");
  if (!s) return rmStoreFail(store);
  if (sqlite3_step(s) != SQLITE_ROW) {
    sqlite3_reset(s);
    return rmStoreFail(store);
  }
  const int64_t version = sqlite3_column_int64(s, 0);
  sqlite3_reset(s);
  // Such a file may have no owner table, and preparing the SELECT would then fail. Mode -1 and an
  // empty hash report "no owner".
  if (version < 2) return RM_OK;
  s = rmStmt(store, "SELECT mode, hash FROM owner WHERE id = 1");
  if (!s) return rmStoreFail(store);
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    *mode = sqlite3_column_int(s, 0);
    // The text belongs to the statement and is valid only until the reset, so it is copied first.
    const unsigned char* text = sqlite3_column_text(s, 1);
    if (text) *hash = reinterpret_cast<const char*>(text);
  }
  sqlite3_reset(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rmStoreFail(store);
  // A format-2 file without its owner row, or with a bad one, is damaged:
  // opening it freely would drop its protection.
  if (*mode < 0 || *mode > 3 || hash->empty() || (*hash)[0] != '$') return RM_IO;
  return RM_OK;
}

int16_t rmOpSetOwner(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  if (h->readOnly) return RM_OWNER_NAME;
  if (c->keyNumber < 0 || c->keyNumber > 3) return RM_BAD_ARGUMENT;
  const std::string name = nameFrom(c->data, c->capacity());
  // The caller must give the name twice, in the data buffer and in the key buffer, and both must
  // agree. The key number carries the mode, 0 to 3.
  if (name.empty() || name != nameFrom(c->key, c->keyLength)) return RM_BAD_ARGUMENT;
  if (h->hasOwner) return RM_OWNER_EXISTS;
  // Hashing comes before the write begins, so a failure here leaves nothing to undo.
  const std::string hash = rmSecretHash(name);
  if (hash.empty()) return RM_IO;
  int16_t status = rmWriteBegin(h);
  if (status != RM_OK) return status;
  // Clear Owner deletes the row but keeps the table, so the table may already exist.
  status = exec(h,
                "CREATE TABLE IF NOT EXISTS owner(id INTEGER PRIMARY KEY CHECK (id = 1), mode INTEGER NOT NULL,"
                " hash TEXT NOT NULL)");
  if (status == RM_OK) {
    sqlite3_stmt* s = rmStmt(&h->store, "INSERT OR REPLACE INTO owner(id, mode, hash) VALUES (1, ?, ?)");
    if (!s) {
      status = rmStoreFail(&h->store);
    } else {
      sqlite3_bind_int(s, 1, c->keyNumber);
      sqlite3_bind_text(s, 2, hash.c_str(), int(hash.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(s) != SQLITE_DONE) status = rmStoreFail(&h->store);
      sqlite3_reset(s);
    }
  }
  // The version changes in the same write as the row: rmOwnerRead reports version 2 without a
  // valid row as damage.
  if (status == RM_OK) status = exec(h, "PRAGMA user_version = 2");
  // Runs after a failure too, to undo this write; the earlier failure is then the status returned.
  const int16_t finished = rmWriteFinish(h, status == RM_OK);
  if (status != RM_OK) return status;
  if (finished == RM_OK) {
    h->hasOwner = true;
    // The owner table may be new: this open's own schema change is no
    // reason for its next write to read the definition again.
    h->schemaVersion = rmSchemaVersion(&h->store);
  }
  return finished;
}

int16_t rmOpClearOwner(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  if (h->readOnly) return RM_OWNER_NAME;
  if (!h->hasOwner) return RM_OK;
  int16_t status = rmWriteBegin(h);
  if (status != RM_OK) return status;
  status = exec(h, "DELETE FROM owner");
  // Back at version 1, rmOwnerRead no longer looks at the emptied table.
  if (status == RM_OK) status = exec(h, "PRAGMA user_version = 1");
  const int16_t finished = rmWriteFinish(h, status == RM_OK);
  if (status != RM_OK) return status;
  if (finished == RM_OK) h->hasOwner = false;
  return finished;
}

int16_t rmOpStatExtended(RM_CALL_T* c) {
  RM_HANDLE_T* h = rmHandleFind(c->block, c->client);
  if (!h) return RM_NOT_OPEN;
  enum : uint32_t { ANSWER = 20 };
  if (!c->data || c->capacity() < 8 || std::memcmp(c->data, "ExSt", 4) != 0) return RM_BAD_ARGUMENT;
  // The subfunction is little-endian: bytes 4, 0, 0, 0 give 4, the one value accepted here.
  const uint32_t sub = uint32_t(c->data[4]) | uint32_t(c->data[5]) << 8 | uint32_t(c->data[6]) << 16 |
                       uint32_t(c->data[7]) << 24;
  if (sub != 4) return RM_BAD_ARGUMENT;
  if (c->capacity() < ANSWER) {
    *c->dataLength = ANSWER;
    return RM_DATA_SHORT;
  }
  // The mode of the owner name, so that a file made new in its place can
  // be given the same.
  int mode = -1;
  std::string hash;
  if (h->hasOwner) {
    const int16_t status = rmOwnerRead(&h->store, &mode, &hash);
    // Only the mode is wanted, so the hash is overwritten, also when the read failed.
    std::fill(hash.begin(), hash.end(), '\0');
    if (status != RM_OK) return status;
  }
  // The tag in bytes 0 to 3 stays; the other 16 bytes are cleared, and then bytes 4 and 5 are
  // filled.
  std::memset(c->data + 4, 0, ANSWER - 4);
  c->data[4] = uint8_t((h->hasOwner ? RM_EXST_HAS_OWNER : 0) | (h->readOnly ? RM_EXST_READ_ONLY : 0));
  // Mode 0 is also the answer for a file without an owner; the flag in byte 4 tells the two apart.
  c->data[5] = uint8_t(mode < 0 ? 0 : mode);
  *c->dataLength = ANSWER;
  return RM_OK;
}

int16_t rmOwnerAdmit(RM_STORE_T* store, const uint8_t* data, uint32_t length, bool* hasOwner, bool* readOnly) {
  int mode = -1;
  std::string hash;
  *hasOwner = *readOnly = false;
  const int16_t status = rmOwnerRead(store, &mode, &hash);
  if (status != RM_OK) return status;
  *hasOwner = mode >= 0;
  if (!*hasOwner) return RM_OK;
  const std::string name = nameFrom(data, length);
  if (name.empty() && (mode == RM_OWNER_READ_FREE || mode == RM_OWNER_READ_FREE_2)) {
    *readOnly = true;
    return RM_OK;
  }
  // The read-only way in is for an empty name only: a wrong name is refused in every mode.
  return !name.empty() && rmSecretMatches(name, hash) ? int16_t(RM_OK) : int16_t(RM_OWNER_NAME);
}
