// Transactions and locks. Between client ids of this process the lock table
// kept on each open file decides; towards other processes the same locks are
// open-file-description locks on the process's descriptor of the data file,
// far above any byte SQLite locks (layout: FORMAT.md). A lock is only ever
// tried, never waited for, so no two clients can deadlock; a killed process's
// locks vanish with its descriptor.
#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "platform/fileio/platfile.h"
#include "platform/recmgr/rmpriv.h"

namespace {

const int64_t LOCK_BASE = int64_t(1) << 40;  // record position p locks LOCK_BASE + p
const int64_t FILE_LOCK = LOCK_BASE - 1;     // the whole file, held by an exclusive transaction
const int64_t WRITER_LOCK = LOCK_BASE - 2;   // the file is written by a transaction
const int64_t RECORD_SPAN = int64_t(1) << 32;

// True when another process holds a lock in [offset, offset + length).
bool foreignLock(int fd, int64_t offset, int64_t length = 1) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // unknown: treat the file as in use
  return fl.l_type != F_UNLCK;
}

bool take(int fd, int64_t offset) { return platLockRange(fd, offset, 1) == 0; }
void drop(int fd, int64_t offset) { platUnlockRange(fd, offset, 1); }

void addRef(RM_TXN_T* t, RM_PROC_FILE_T* f) {
  ++f->refs;
  t->files.push_back(f);
}

bool busy(RM_HANDLE_T* h) { return (sqlite3_extended_errcode(h->store.db) & 0xFF) == SQLITE_BUSY; }

}  // namespace

std::string rmClientKey(const uint8_t* client) {
  static const uint8_t zero[RM_CLIENT_ID] = {};
  return std::string(reinterpret_cast<const char*>(client ? client : zero), RM_CLIENT_ID);
}

RM_TXN_T* rmTxnFind(const uint8_t* client) {
  const std::string me = rmClientKey(client);
  for (auto& t : rmState().txns)
    if (t.client == me) return &t;
  return nullptr;
}

int16_t rmTxnAdmit(RM_HANDLE_T* h, uint16_t base) {
  if (base == RM_OP_CLOSE) return RM_OK;
  const std::string me = rmClientKey(h->client);
  RM_PROC_FILE_T* f = h->file;
  if (!f->holder.empty()) return f->holder == me ? int16_t(RM_OK) : int16_t(RM_FILE_LOCKED);
  if (foreignLock(f->fd, FILE_LOCK)) return RM_FILE_LOCKED;
  RM_TXN_T* t = rmTxnFind(h->client);
  if (!t || !t->exclusive) return RM_OK;
  // Held whole only when no other client has a hand on it.
  if (!f->writer.empty() && f->writer != me) return RM_FILE_LOCKED;
  for (const auto& [pos, client] : f->recordLocks)
    if (client != me) return RM_FILE_LOCKED;
  if (foreignLock(f->fd, WRITER_LOCK) || foreignLock(f->fd, LOCK_BASE, RECORD_SPAN) || !take(f->fd, FILE_LOCK))
    return RM_FILE_LOCKED;
  f->holder = me;
  addRef(t, f);
  return RM_OK;
}

int16_t rmWriteBegin(RM_HANDLE_T* h) {
  if (h->inTxn) return rmExec(&h->store, "SAVEPOINT rm_write") == SQLITE_DONE ? int16_t(RM_OK) : rmStoreFail(&h->store);
  RM_PROC_FILE_T* f = h->file;
  // Another client's transaction, or another open of this client whose
  // connection holds the transaction's writes.
  if (!f->writer.empty() || foreignLock(f->fd, WRITER_LOCK)) return RM_FILE_LOCKED;
  RM_TXN_T* t = rmTxnFind(h->client);
  if (t && !take(f->fd, WRITER_LOCK)) return RM_FILE_LOCKED;
  int16_t status = RM_OK;
  if (rmExec(&h->store, "BEGIN IMMEDIATE") != SQLITE_DONE) {
    status = busy(h) ? int16_t(RM_FILE_LOCKED) : rmStoreFail(&h->store);
  } else if (rmSchemaVersion(&h->store) != h->schemaVersion) {
    // Another open changed the keys since this call began: the definition
    // is read again and the caller tries once more.
    rmExec(&h->store, "ROLLBACK");
    status = rmDefRefresh(h);
    if (status == RM_OK) status = RM_FILE_LOCKED;
  }
  if (status != RM_OK) {
    if (t) drop(f->fd, WRITER_LOCK);
    return status;
  }
  if (!t) return RM_OK;
  f->writer = rmClientKey(h->client);
  addRef(t, f);
  h->inTxn = true;
  return rmExec(&h->store, "SAVEPOINT rm_write") == SQLITE_DONE ? int16_t(RM_OK) : rmStoreFail(&h->store);
}

int16_t rmWriteFinish(RM_HANDLE_T* h, bool ok) {
  if (h->inTxn) {
    if (!ok) rmExec(&h->store, "ROLLBACK TO rm_write");
    return rmExec(&h->store, "RELEASE rm_write") == SQLITE_DONE ? int16_t(RM_OK) : rmStoreFail(&h->store);
  }
  if (!ok) {
    rmExec(&h->store, "ROLLBACK");
    return RM_OK;
  }
  if (rmExec(&h->store, "COMMIT") == SQLITE_DONE) return RM_OK;
  const int16_t status = rmStoreFail(&h->store);
  rmExec(&h->store, "ROLLBACK");
  return status;
}

int16_t rmRecordCheck(RM_HANDLE_T* h, uint32_t pos) {
  RM_PROC_FILE_T* f = h->file;
  auto it = f->recordLocks.find(pos);
  if (it != f->recordLocks.end()) return it->second == rmClientKey(h->client) ? int16_t(RM_OK) : int16_t(RM_RECORD_LOCKED);
  return foreignLock(f->fd, LOCK_BASE + pos) ? int16_t(RM_RECORD_LOCKED) : int16_t(RM_OK);
}

int16_t rmRecordTake(RM_HANDLE_T* h, uint32_t pos) {
  const int16_t status = rmRecordCheck(h, pos);
  RM_TXN_T* t = rmTxnFind(h->client);
  if (status != RM_OK || !t) return status;
  RM_PROC_FILE_T* f = h->file;
  if (f->recordLocks.count(pos)) return RM_OK;
  if (!take(f->fd, LOCK_BASE + pos)) return RM_RECORD_LOCKED;
  f->recordLocks[pos] = t->client;
  addRef(t, f);
  return RM_OK;
}

int16_t rmTxnEnd(const uint8_t* client, bool commit) {
  RM_TXN_T* t = rmTxnFind(client);
  if (!t) return RM_NO_TXN;
  const std::string me = t->client;
  int16_t status = RM_OK;
  for (auto& h : rmState().handles) {
    if (!h->used || !h->inTxn || rmClientKey(h->client) != me) continue;
    if (commit && rmExec(&h->store, "COMMIT") != SQLITE_DONE) {
      if (status == RM_OK) status = rmStoreFail(&h->store);
      commit = false;  // what is not committed yet is undone
    }
    const bool undone = !sqlite3_get_autocommit(h->store.db);
    if (undone) rmExec(&h->store, "ROLLBACK");
    h->inTxn = false;
    h->walk.valid = false;
    if (undone) {
      // Keys added or dropped and owners set or cleared inside the
      // transaction are gone again: this open reads them afresh.
      h->schemaCheckedAt = -1;
      rmDefRefresh(h.get());
      int mode = -1;
      std::string hash;
      if (rmOwnerRead(&h->store, &mode, &hash) == RM_OK) h->hasOwner = mode >= 0;
    }
  }
  std::vector<RM_PROC_FILE_T*> files = t->files;
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (RM_PROC_FILE_T* f : files) {
    if (f->holder == me) {
      drop(f->fd, FILE_LOCK);
      f->holder.clear();
    }
    if (f->writer == me) {
      drop(f->fd, WRITER_LOCK);
      f->writer.clear();
    }
    for (auto it = f->recordLocks.begin(); it != f->recordLocks.end();)
      if (it->second == me) {
        drop(f->fd, LOCK_BASE + it->first);
        it = f->recordLocks.erase(it);
      } else {
        ++it;
      }
  }
  for (RM_PROC_FILE_T* f : t->files) rmFileRelease(f);
  auto& txns = rmState().txns;
  txns.erase(txns.begin() + (t - txns.data()));
  return status;
}

int16_t rmOpTransaction(RM_CALL_T* c) {
  if (c->base == RM_OP_BEGIN_TRANSACTION) {
    if (rmTxnFind(c->client)) return RM_TXN_ACTIVE;
    RM_TXN_T t;
    t.client = rmClientKey(c->client);
    t.exclusive = c->operation < 1000;  // 19, 419, 519: exclusive; 1019 and above: concurrent
    rmState().txns.push_back(std::move(t));
    return RM_OK;
  }
  return rmTxnEnd(c->client, c->base == RM_OP_END_TRANSACTION);
}
