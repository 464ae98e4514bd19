// The built-in driver's maintenance of whole native files: emptying a file
// in place and deleting a file with its companion files.
#include <cstdio>
#include <cstring>

#include "btree.h"
#include "builtin.h"
#include "dbapi.h"
#include "fileio.h"
#include "mxerror.h"
#include "mxheap.h"
#include "natbuiltin_priv.h"
#include "natops.h"
#include "sysnwtts.h"

namespace {

// Empties or deletes the native table open under a file number. Emptying keeps the table open: it
// secures exclusive access, creates the compressed store and the data file anew, writes a header
// with zero counts and record 0, then rebuilds the indexes that have a key length. Deleting first
// notes what the open table consists of, closes it, and then removes the files by name. Both do
// nothing while an error is pending and report through the error state, since they return no
// value.
enum : uint16_t {
  ERR_READ_ONLY = 63, ERR_CLOSE_DATA = 80, ERR_NO_EXCLUSIVE = 4177,
  ERR_DELETE_DAT = 4183, ERR_DELETE_HDR = 4223, ERR_DELETE_VLD = 4184, ERR_DELETE_TAG = 4225,
  ERR_DELETE_INDEX = 4181,
};
enum : uint8_t { SERVER_TRANSACTIONS = 2 };
enum : int32_t { OPEN_EXCLUSIVE = 1 };

void postWithContext(uint16_t number, const char* operation, int32_t file) {
  char text[1024];
  apiPostError(number, dmErrorContext(text, operation, file));
}

// The name is copied out first because fioInitRecord sets up the very record that holds it. The
// share mode goes back to FIO_DENY_NONE whether or not the open worked, so that later opens are
// not exclusive by accident.
bool reopenData(DM_FILE_T* cf, uint32_t share) {
  char name[NAT_PATH_SIZE];
  std::snprintf(name, sizeof name, "%s", cf->dataFile.name);
  uint8_t err = FIO_OK;
  fioSetShareMode(share);
  fioInitRecord(&cf->dataFile, name);
  fioOpen(&cf->dataFile, name, &err);
  fioSetShareMode(FIO_DENY_NONE);
  return err == FIO_OK;
}

bool closeData(FIO_FILE_T* f) {
  uint8_t err = FIO_OK;
  fioClose(f, &err);
  if (err != FIO_OK) apiPostError(ERR_CLOSE_DATA, f->name);
  return err == FIO_OK;
}

// Deletes `name` found along the search list; `error` (when not 0) for a
// missing file or a failed delete.
void deleteFound(const char* name, uint16_t error, char* found = nullptr) {
  const char* path = fioFindFile(name);
  if (found) std::snprintf(found, NAT_PATH_SIZE, "%s", path ? path : name);
  uint8_t err = FIO_OK;
  if (path) {
    char copy[NAT_PATH_SIZE];
    std::snprintf(copy, sizeof copy, "%s", path);
    fioDelete(copy, &err);
  }
  if ((!path || err != FIO_OK) && error) {
    // Only the first error is posted: natFileDelete goes on through its remaining files, and a
    // later failure must not cover the first.
    const bool first = !errState.pending;
    if (first) apiPostError(error, name);
  }
}

// The name with its extension replaced.
void withExtension(const char* name, const char* ext, char* out) {
  // The stem apart from `out`: the companion name is built into it.
  char stem[NAT_PATH_SIZE];
  std::snprintf(stem, sizeof stem, "%s", name);
  char* dot = std::strrchr(stem, '.');
  char* sep = std::strrchr(stem, '/');
  char* back = std::strrchr(stem, '\\');
  if (back > sep) sep = back;
  // A dot counts only behind the last separator: data.v1/cust keeps its whole name, while
  // data.v1/cust.dat is cut to data.v1/cust.
  if (dot && (!sep || dot > sep)) *dot = 0;
  natCompanionName(stem, ext, out);
}

}  // namespace

void natFileDeleteAllRecords(int32_t file) {
  if (errState.pending) return;
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  if (!r || !r->cfile) {
    postWithContext(NATERR_FILE_NOT_OPEN, "ZeroFile", file);
    return;
  }
  DM_FILE_T* cf = r->cfile;
  if (cf->header[HDR_MODE] & NAT_MODE_NO_DELETE) {
    postWithContext(ERR_READ_ONLY, "ZeroFile", file);
    return;
  }
  // The files are about to be replaced, so a table opened in another mode is reopened with
  // FIO_DENY_RW. If that fails, error 4177 is posted and a shared reopen is tried, before any
  // record is touched.
  if (r->openMode != OPEN_EXCLUSIVE) {
    uint8_t err = FIO_OK;
    isReleaseFile(&cf->dataFile);
    fioClose(&cf->dataFile, &err);
    if (!reopenData(cf, FIO_DENY_RW)) {
      apiPostError(ERR_NO_EXCLUSIVE, cf->dataFile.name);
      reopenData(cf, FIO_DENY_NONE);
      return;
    }
  }
  dmClearRecord(file);
  sysNwSetFileTransactional(r, false);
  char root[NAT_PATH_SIZE], name[NAT_PATH_SIZE];
  dmRootPath(cf, root);
  uint8_t err = FIO_OK;
  if (dmIsCompressed(cf)) {
    if (!closeData(&cf->vldFile)) return;
    // natFreeFileRecord closes the store only while vldOpen is set, so the flag stays false until
    // the new file exists.
    cf->vldOpen = false;
    natCompanionName(root, ".vld", name);
    fioInitRecord(&cf->vldFile, name);
    if (fioCreate(&cf->vldFile, name, &err) != FIO_OK) {
      apiPostError(NATERR_VLD_CREATE, name);
      return;
    }
    cf->vldOpen = true;
    if (natVldOps()->createStore(cf, &cf->vldFile)) return;
  }
  std::snprintf(name, sizeof name, "%s", cf->dataFile.name);
  if (!closeData(&cf->dataFile)) return;
  fioInitRecord(&cf->dataFile, name);
  if (fioCreate(&cf->dataFile, name, &err) != FIO_OK) {
    apiPostError(NATERR_DAT_CREATE, name);
    return;
  }
  natPut32(cf->header, HDR_HIGHEST, 0);
  natPut32(cf->header, HDR_CHAIN, 0);
  natPut32(cf->header, HDR_USED, 0);
  if (dmWriteHeader(cf)) return;
  // Record 0, as a new file has it (it holds the file lock's byte).
  uint8_t* zero = nullptr;
  if (!mx_newzero(&zero, dmRecordLength(cf))) return;
  // Record 0 lies directly behind the header blocks: with 3 in HDR_BLOCKS it is written at 3 *
  // NAT_BLOCK_SIZE.
  isHeldWriteAt(&cf->dataFile, zero, &err, dmRecordLength(cf), static_cast<int64_t>(NAT_BLOCK_SIZE) * cf->header[HDR_BLOCKS]);
  mx_free(&zero);
  if (err != FIO_OK) {
    apiPostError(NATERR_CREATE_WRITE, cf->dataFile.name);
    return;
  }
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    auto** handle = reinterpret_cast<IS_FILE_T**>(&cf->isfiles[i - 1]);
    if (*handle) {
      // Taken before isFreeIndex, which is handed the pointer itself; the error message still
      // needs the name afterwards.
      char indexName[sizeof(IS_IO_T::name)];
      std::snprintf(indexName, sizeof indexName, "%s", (*handle)->file.name);
      if (isFreeIndex(handle)) {
        apiClearErrors();
        apiPostError(NATERR_INDEX_CLOSE, indexName);
        return;
      }
    }
    const uint32_t keyLength = dmIndexKeyLength(cf, i);
    if (!keyLength) continue;
    natIndexFileName(root, i, name);
    if (isamcreate(name, static_cast<int>(keyLength), natGet32(cf->header, HDR_MAX_RECORDS)) < 0) return;
    if (dmOpenIndex(cf, root, static_cast<int>(i), IS_MAX_LEVELS)) return;
  }
  if (cf->header[HDR_TRANSACTION] == SERVER_TRANSACTIONS) sysNwSetFileTransactional(r, true);
}

void natFileDelete(int32_t file) {
  if (errState.pending) return;
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  if (!r || !r->cfile) {
    postWithContext(NATERR_FILE_NOT_OPEN, "Delete_db", file);
    return;
  }
  DM_FILE_T* cf = r->cfile;
  // These answers come from the open table, which natFileClose with mode 0 gives up together with
  // its record, so they must be read before that call. Slot i of indexes belongs to index i, and
  // slot 0 stays unused.
  const bool integrity = dmHasIntegrity(cf);
  const bool compressed = dmIsCompressed(cf);
  bool indexes[NAT_MAX_INDEXES + 1] = {};
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) indexes[i] = dmIndexKeyLength(cf, i) != 0;
  char root[NAT_PATH_SIZE];
  dmRootPath(cf, root);
  natFileClose(file, 0);
  sysNwSetTableTransactional(root, 0);
  char name[NAT_PATH_SIZE], found[NAT_PATH_SIZE];
  natCompanionName(root, ".dat", name);
  deleteFound(name, ERR_DELETE_DAT, found);
  if (integrity) {
    // The .hdr name is built on the path where the .dat file was found; if that was missing, found
    // holds the name searched for.
    withExtension(found, ".hdr", name);
    deleteFound(name, ERR_DELETE_HDR);
  }
  if (compressed) {
    natCompanionName(root, ".vld", name);
    deleteFound(name, ERR_DELETE_VLD);
  }
  natCompanionName(root, ".tag", name);
  deleteFound(name, ERR_DELETE_TAG, found);
  withExtension(found, ".fd", name);
  // With error number 0 a missing .fd file, or one that cannot be deleted, passes silently.
  deleteFound(name, 0);
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    if (!indexes[i]) continue;
    natIndexFileName(root, i, name);
    deleteFound(name, ERR_DELETE_INDEX);
  }
}
