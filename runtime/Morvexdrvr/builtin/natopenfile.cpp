// Opening and closing native tables through the built-in driver: the
// open-file record, the share mode of exclusive opens, the overlay of an
// intermediate file, the server-transaction check, and the file lock that
// transactions take.
#include <cstdio>
#include <cstring>
#include <string>

#include "btree.h"
#include "builtin.h"
#include "collate.h"
#include "fileio.h"
#include "intfile.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxini.h"
#include "mxrun.h"
#include "natops.h"
#include "sysnwtts.h"

namespace {
// Opens, closes and locks native tables by file number. An open allocates and registers a record,
// then links it, reads the overlay of an intermediate file, opens data and indexes, applies the
// overlay's relations and settles server transactions. The steps signal failure through errState;
// natFileOpen checks it at the end and frees the half-built record, so no step cleans up for
// itself. A close either frees the record or only gives up file handles, and locking quietly skips
// files that do not use the engine's lock.
enum : uint8_t {
  TX_KIND_SERVER = 2,  // stored transaction kind of a server-transaction file
};

enum : int32_t { OPEN_TEXT_NAME_MAX = 250 };

// Reads overlay lines from the interface's read stream of the intermediate file.
int16_t readIntLine(char* keyword, char* value) { return apiIntFileRead(keyword, value); }

bool hasExtension(const char* ext, const char* wanted) {
  return ext[0] && apiCollateCompare(0, ext, wanted, 0) == COMPARE_EQUAL;
}

bool isIntName(const char* name) {
  char drive[FIO_PART_SIZE], dir[FIO_PART_SIZE], base[FIO_PART_SIZE], ext[FIO_PART_SIZE];
  pathSplit(name, drive, dir, base, ext);
  return hasExtension(ext, "INT");
}

void applyOverlayRelations(NATIVE_FILE_RECORD_T* r) {
  const INT_OVERLAY_T* o = r->overlay;
  for (int32_t i = 0; i < o->fieldCount && !errState.pending; ++i) {
    const INT_FIELD_ENTRY_T& e = o->fields[i];
    // The related file is set before the related field because natSetRelatedFile with value 0 also
    // clears the field. The first error ends the loop.
    if (e.flags & OVERLAY_RELATED_FILE) natSetRelatedFile(r, e.field, e.relatedFile);
    if (!errState.pending && (e.flags & OVERLAY_RELATED_FIELD)) natSetRelatedField(r, e.field, e.relatedField);
  }
}

// Server-transaction files must be made transactional on their server.
void checkServerTransactions(NATIVE_FILE_RECORD_T* r) {
  DM_FILE_T* cf = r->cfile;
  if (cf->header[HDR_TRANSACTION] == TX_KIND_SERVER) {
    // A stored kind of 2 asks for server transactions. If they cannot be switched on, the open
    // fails only when serverTxRequired is set; otherwise the file is used without them.
    if (sysNwSetFileTransactional(r, true)) return;
    if (natState.serverTxRequired) error(NAT_ERR_NOT_TRANSACTIONAL);
    else sysNwSetFileTransactional(r, false);
  } else if (sysNwIsTransactional(cf->dataFile.name)) {
    if (sysNwSetFileTransactional(r, true)) {
      // Here the server already treats the file as transactional but the header does not say so.
      // Only the header in memory is changed at this point.
      cf->header[HDR_TRANSACTION] = TX_KIND_SERVER;
      return;
    }
    sysNwSetFileTransactional(r, false);
    if (natState.serverTxRequired) error(NAT_ERR_NOT_TRANSACTIONAL);
  }
}

// Errors 74 and 75 name the table and the operation.
void contextForMissingFile(const char* name, int32_t file) {
  if (!errState.pending) return;
  uint16_t number = apiLastError();
  if (number != NATERR_NO_NAME && number != NATERR_NO_FILE) return;
  char text[API_CONTEXT_SIZE];
  // For the name cust and file number 5 the text reads "Table = cust (5), Source =
  // Morvexdrvr.Open".
  std::snprintf(text, sizeof text, "%s = %.*s (%d), %s = Morvexdrvr.%s", "Table", OPEN_TEXT_NAME_MAX, name, file,
                "Source", "Open");
  apiClearErrors();
  apiPostError(number, text);
}

void openSteps(NATIVE_FILE_RECORD_T* r, char* name, int32_t mode, int32_t file, bool intFile) {
  natLinkFile(natDefaultServer(), r);
  if (errState.pending) return;
  r->openMode = mode;
  if (intFile) {
    if (!mx_newzero(&r->overlay, sizeof *r->overlay)) return;
    if (natReadOverlay(r->overlay, readIntLine)) return;
    // This overwrites the caller's own buffer, which therefore needs room for OVERLAY_NAME_SIZE
    // bytes; natReadOverlay refuses longer names. An error text built later shows the overlay's
    // name, not that of the intermediate file.
    if (r->overlay->flags & OVERLAY_DATABASE_NAME) std::strcpy(name, r->overlay->databaseName);
  }
  char physical[NAT_PATH_SIZE];
  natNormalName(name, physical);
  // Every mode but 0 opens exclusively. The setting is taken back right after dmOpen, before the
  // index files are opened.
  fioSetShareMode(mode != 0 ? FIO_DENY_RW : FIO_DENY_NONE);
  dmOpen(file, physical);
  fioSetShareMode(FIO_DENY_NONE);
  if (errState.pending) return;
  r->cfile = dmFileFor(file);
  if (!r->cfile) {
    apiPostError(NATERR_FILE_NOT_OPEN, physical);
    return;
  }
  // dmOpen keeps the name it was given as the table's physical name.
  dmOpenIndexes(r->cfile, nullptr, 0, IS_MAX_LEVELS, IS_MAX_LEVELS);
  if (errState.pending) return;
  if (intFile) applyOverlayRelations(r);
  if (errState.pending) return;
  natBuildRelated(r);
  checkServerTransactions(r);
}
}  // namespace

NAT_DRIVER_STATE_T natState = {NAT_SORT_BUFFER_MIN, 1};

void natNormalName(const char* name, char* out) {
  char drive[FIO_PART_SIZE], dir[FIO_PART_SIZE], base[FIO_PART_SIZE], ext[FIO_PART_SIZE];
  pathSplit(name, drive, dir, base, ext);
  // DAT and INT are dropped and other extensions stay: Cust.DAT ends as cust, Cust.OLD as
  // cust.old.
  bool keepExt = ext[0] && !hasExtension(ext, "DAT") && !hasExtension(ext, "INT");
  std::string whole = std::string(drive) + dir + base + (keepExt ? "." : "") + (keepExt ? ext : "");
  std::snprintf(out, NAT_PATH_SIZE, "%s", whole.c_str());
  apiLowerString(0, out);
}

NATIVE_FILE_RECORD_T* natRecordFor(int32_t handle) {
  // natFileOpen registers the address of the record's common part, so this cast holds only while
  // common stays the first member.
  return reinterpret_cast<NATIVE_FILE_RECORD_T*>(apiGetFileRecord(handle));
}

void natFileOpen(char* name, int32_t mode, int32_t* file) {
  if (errState.pending || !name || !file) return;
  // No driver data yet means the first open, and only then is the current selection reset.
  bool fresh = natDriverTable.driverData == nullptr;
  if (!natConfig()) return;
  if (fresh) {
    dmSel.cfile = nullptr;
    dmSel.file = 0;
  }
  NATIVE_FILE_RECORD_T* r = nullptr;
  if (!mx_newzero(&r, sizeof *r)) return;
  r->common.table = &natDriverTable;
  bool intFile = isIntName(name);
  // An intermediate file may come with a negative number: -5 becomes 5, and the caller sees the
  // changed value.
  if (intFile && *file < 0) *file = -*file;
  apiRegisterFile(*file, &r->common);
  r->fileNumber = *file;
  r->common.collating = const_cast<uint8_t*>(collateGetTable());
  r->common.upper = apiDefaultUpperTable();
  r->common.lower = apiDefaultLowerTable();
  r->common.classes = apiDefaultClassTable();
  r->committed = 1;
  if (!errState.pending) openSteps(r, name, mode, *file, intFile);
  if (intFile) {
    // The driver owns the read stream from here on, whatever happened.
    uint16_t number = errState.pending ? apiLastError() : 0;
    std::string text = errState.pending ? errState.extra : "";
    apiIntFileClose(INT_STREAM_READ);
    if (number) {
      apiClearErrors();
      apiPostError(number, text.c_str());
    }
  }
  mx_free(&r->overlay);
  if (errState.pending) {
    contextForMissingFile(name, *file);
    natFreeFileRecord(r);
  }
}

void natFreeFileRecord(NATIVE_FILE_RECORD_T* r) {
  if (!r) return;
  natUnlinkFile(r);
  if (r->restructure) {
    r->restructure->fileNumber = 0;  // the copy shares the number; it must not unregister it
    natFreeFileRecord(r->restructure);
    r->restructure = nullptr;
  }
  DM_FILE_T* cf = r->cfile;
  if (r->fileNumber != 0) {
    // The number is unregistered only if it still leads to this very record, since another one may
    // have taken it over.
    if (reinterpret_cast<NATIVE_FILE_RECORD_T*>(apiGetFileRecord(r->fileNumber)) == r)
      apiUnregisterFile(r->fileNumber);
    if (cf && dmFileFor(r->fileNumber) == cf) {
      dmClose(r->fileNumber);
      // dmClose has dealt with the table, so the block below must not close it a second time. That
      // block serves tables not reachable by number, such as the restructure copy, whose number
      // was set to 0.
      cf = nullptr;
    }
  }
  if (cf) {
    uint8_t err;
    if (cf->headerLocked) dmUnlockHeader(cf);
    isReleaseFile(&cf->dataFile);
    fioClose(&cf->dataFile, &err);
    if (cf->vldOpen) isReleaseFile(&cf->vldFile);
    if (cf->vldOpen) fioClose(&cf->vldFile, &err);
    dmFreeFile(cf);
  }
  mx_free(&r->oldNumbers);
  mx_free(&r->related);
  mx_free(&r->overlay);
  mx_free(&r);
}

void natFileClose(int32_t file, int32_t mode) {
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  if (!r) {
    char context[API_CONTEXT_SIZE];
    apiPostError(NATERR_FILE_NOT_OPEN, dmErrorContext(context, "Close", file));
    return;
  }
  // Mode 0 frees the record and everything it holds. Any other mode closes only the handles of the
  // data, store and index files; the record stays registered, and pinned files or those with stamp
  // 0 are passed over.
  if (mode == 0) {
    natFreeFileRecord(r);
    return;
  }
  DM_FILE_T* cf = r->cfile;
  if (!cf) return;
  auto closeHandle = [](FIO_FILE_T* f) {
    if (f->stamp != 0 && !f->pinned) fioCloseHandle(f);
  };
  closeHandle(&cf->dataFile);
  if (cf->vldOpen) closeHandle(&cf->vldFile);
  for (void* handle : cf->isfiles)
    if (handle) closeHandle(&static_cast<IS_FILE_T*>(handle)->file.fio);
}

namespace {
// Whether the engine's file lock is used for this file.
DM_FILE_T* lockableFile(int32_t file) {
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  if (!r || !r->cfile) return nullptr;
  if (!(optRuntimeFlags & OPT_MULTIUSER_LOCKING)) return nullptr;
  if (r->cfile->header[HDR_MODE] & NAT_MODE_NO_LOCKS) return nullptr;
  return r->cfile;
}
}  // namespace

void natFileLock(int32_t file) {
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  // This runs for any registered file, before and apart from the engine's lock, which lockableFile
  // may rule out.
  if (r) sysNwBeginFile(r);
  if (DM_FILE_T* cf = lockableFile(file)) dmLockHeader(cf);
}

void natFileUnlock(int32_t file) {
  if (DM_FILE_T* cf = lockableFile(file)) dmUnlockHeader(cf);
}
