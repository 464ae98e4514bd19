// Opening, creating and closing native tables; the handle registry and the
// current selection.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "btree.h"
#include "dbapi.h"
#include "mxheap.h"
#include "mxini.h"
#include "mxrun.h"
#include "natops.h"
#include "natprivate.h"

// Keeps track of open tables and takes them through opening, creation and closing. dmOpen builds a
// DM_FILE_T, reads its header and counters and registers it under its number; dmSelect later finds
// it there and fills dmSel, which other code reads as the current table and field. dmClose undoes
// this in the order files, registration, memory. Functions returning bool here report failure with
// true when they open, create or select.
NAT_SELECTION_T dmSel;
void (*dmUndoHook)(int32_t file, int kind) = nullptr;

namespace {
// Three arrays keep the handle ranges apart, so an open table and its restructure copy can share a
// number. Slot 0 is unused.
struct NAT_REGISTRY_T {
  DM_FILE_T* open[API_MAX_FILES + 1];        // file numbers
  DM_FILE_T* fresh[API_MAX_FILES + 1];       // new-file handles -1..-4095
  DM_FILE_T* restructure[API_MAX_FILES + 1]; // restructure handles of open files
  // While set, dmSelect uses this table whatever file number it is given.
  DM_FILE_T* forced;
  const NAT_VLD_OPS_T* vldOps;
  DM_FILE_T scratch;
};
NAT_REGISTRY_T natReg;

DM_FILE_T** slotFor(int32_t handle) {
  if (handle >= 1 && handle <= API_MAX_FILES) return &natReg.open[handle];
  if (handle <= -1 && handle >= -API_MAX_FILES) return &natReg.fresh[-handle];
  // Restructure handles count down from the base: API_RESTRUCTURE_BASE - 5 leads to slot 5.
  int32_t n = API_RESTRUCTURE_BASE - handle;
  if (n >= 1 && n <= API_MAX_FILES) return &natReg.restructure[n];
  return nullptr;
}
}  // namespace

DM_FILE_T* natScratchFile() { return &natReg.scratch; }
// Setting null operations brings back the built-in compression.
const NAT_VLD_OPS_T* natVldOps() { return natReg.vldOps ? natReg.vldOps : &dmCompressionOps; }
void dmSetVldOps(const NAT_VLD_OPS_T* ops) { natReg.vldOps = ops; }
bool natMultiUser() { return (optRuntimeFlags & OPT_MULTIUSER_LOCKING) != 0; }
bool natNtShared() { return iniGetSetting("NT_SHARED") != nullptr; }

// Only the slot is replaced; a table that was in it is not freed.
void dmRegister(int32_t handle, DM_FILE_T* cf) {
  DM_FILE_T** slot = slotFor(handle);
  if (!slot) return;
  *slot = cf;
  if (cf) cf->fileNumber = handle;
}

void dmUnregister(int32_t handle) {
  DM_FILE_T** slot = slotFor(handle);
  if (slot) *slot = nullptr;
  // The selection must not keep a pointer to a table that is about to be freed.
  if (dmSel.file == handle) dmSel.cfile = nullptr;
}

DM_FILE_T* dmFileFor(int32_t handle) {
  DM_FILE_T** slot = slotFor(handle);
  return slot ? *slot : nullptr;
}

void dmForceFile(DM_FILE_T* cf) { natReg.forced = cf; }
void dmUnforceFile() { natReg.forced = nullptr; }

// Only positive numbers are looked up, so tables under other handles must be forced. Without a
// forced table, a number out of range gives the "not open" error.
bool dmSelect(int32_t file, uint32_t field) {
  if (natErrorPending()) return true;
  DM_FILE_T* cf = natReg.forced;
  if (!cf && file >= 1 && file <= API_MAX_FILES) cf = natReg.open[file];
  dmSel.file = file;
  dmSel.cfile = cf;
  dmSel.field = 0;
  std::memset(&dmSel.desc, 0, sizeof dmSel.desc);
  // Until a field is found, the description is that of field 0, the record number.
  dmSel.desc.type = NAT_NUMERIC;
  dmSel.desc.length = NAT_RECNUM_KEY_LENGTH;
  if (!cf) {
    apiPostError(NATERR_FILE_NOT_OPEN, nullptr);
    return true;
  }
  if (field > dmFieldCount(cf)) {
    apiPostError(NATERR_BAD_FIELD, nullptr);
    return true;
  }
  dmSel.field = field;
  if (field) dmGetField(cf, field, &dmSel.desc);
  return false;
}

DM_FILE_T* dmNewFile() {
  DM_FILE_T* cf = nullptr;
  mx_newzero(&cf, sizeof *cf);
  return cf;
}

// Frees memory and index handles but does not close the data files, so closeFiles has to run first
// when they are open.
void dmFreeFile(DM_FILE_T* cf) {
  if (!cf) return;
  dmCloseIndexes(cf);
  const NAT_VLD_OPS_T* ops = natVldOps();
  if (cf->huffmanTable && ops && ops->freeTable) ops->freeTable(cf);
  mx_free(&cf->recordBuffer);
  mx_free(&cf->originalRecordBuffer);
  mx_free(&cf->fieldNames);
  mx_free(&cf);
}

namespace {
void closeFiles(DM_FILE_T* cf) {
  uint8_t err;
  // The lock is released while the file is still open, since unlocking needs its handle.
  if (cf->headerLocked) dmUnlockHeader(cf);
  isReleaseFile(&cf->dataFile);
  fioClose(&cf->dataFile, &err);
  if (cf->vldOpen) isReleaseFile(&cf->vldFile);
  if (cf->vldOpen) fioClose(&cf->vldFile, &err);
  cf->vldOpen = false;
}

// The ".vld" store and the table of a compressed table being opened.
bool openStore(DM_FILE_T* cf, const char* name) {
  const NAT_VLD_OPS_T* ops = natVldOps();
  char path[NAT_PATH_SIZE];
  natCompanionName(name, ".vld", path);
  fioInitRecord(&cf->vldFile, path);
  uint8_t err = FIO_OK;
  if (fioOpen(&cf->vldFile, path, &err) != FIO_OK) {
    apiPostError(NATERR_NO_VLD, path);
    return true;
  }
  // Set before the table is loaded, so that closeFiles also closes the store if loading fails.
  cf->vldOpen = true;
  if (cf->header[HDR_COMPRESSION] >= 2) {
    cf->huffmanTable = ops->loadTable(cf);
    if (!cf->huffmanTable) {
      if (!natErrorPending()) apiPostError(NATERR_BAD_TABLE_ITEM, path);
      return true;
    }
  }
  return false;
}
}  // namespace

bool dmOpen(int32_t file, const char* name) {
  if (natErrorPending()) return true;
  if (name[0] && dmFinishReplace(name)) return true;
  char path[NAT_PATH_SIZE];
  natCompanionName(name, ".dat", path);
  DM_FILE_T* cf = dmNewFile();
  if (!cf) return true;
  std::snprintf(cf->tableName, sizeof cf->tableName, "%s", name);
  fioInitRecord(&cf->dataFile, path);
  dmSyncIndexEnv();  // the engine's reads know whether other processes share its files
  uint8_t err = FIO_OK;
  if (fioOpen(&cf->dataFile, path, &err) != FIO_OK) {
    if (!natErrorPending()) {
      if (!name[0]) apiPostError(NATERR_NO_NAME, nullptr);
      else apiPostError(NATERR_NO_FILE, path);
    }
    dmFreeFile(cf);
    return true;
  }
  // The flag describes the latest open of any file, so it is read before another one can change
  // it.
  bool readOnly = !fioState.lastOpenWrite;
  dmSel.file = file;
  dmSel.cfile = cf;
  bool failed = LocalReadDATHeader(&cf->dataFile, cf->header);
  if (!failed && readOnly) cf->header[HDR_MODE] |= NAT_MODE_READ_ONLY;
  if (!failed) failed = !mx_newzero(&cf->recordBuffer, dmRecordLength(cf));
  if (!failed) {
    // Registration comes before the counters are read and is taken back below if a later step
    // fails.
    dmRegister(file, cf);
    failed = dmReadCounters(cf);
  }
  if (!failed && dmIsCompressed(cf)) failed = openStore(cf, name);
  if (failed) {
    closeFiles(cf);
    // A failure before registration must not remove another table that holds this number.
    if (dmFileFor(file) == cf) dmUnregister(file);
    if (dmSel.cfile == cf) dmSel.cfile = nullptr;
    dmFreeFile(cf);
    return true;
  }
  dmBuildFieldIndexMap(cf);
  if (cf->header[HDR_LOCK_TYPE] == 0) cf->header[HDR_MODE] |= NAT_MODE_NO_REREAD;
  dmClearRecord(file);
  return natErrorPending();
}

void dmClose(int32_t file) {
  DM_FILE_T* cf = dmFileFor(file);
  if (!cf) return;
  closeFiles(cf);
  dmUnregister(file);
  dmFreeFile(cf);
}

// Writes the store, the data file, the field names and the index files, and leaves cf unregistered
// with its files closed. Files made before a failure stay on disk, and cf still belongs to the
// caller.
bool dmCreate(const char* name, DM_FILE_T* cf) {
  if (natErrorPending()) return true;
  uint8_t err = FIO_OK;
  char path[NAT_PATH_SIZE];
  if (dmIsCompressed(cf)) {
    const NAT_VLD_OPS_T* ops = natVldOps();
    natCompanionName(name, ".vld", path);
    FIO_FILE_T store;
    fioInitRecord(&store, path);
    if (fioCreate(&store, path, &err) != FIO_OK) {
      apiPostError(NATERR_VLD_CREATE, path);
      return true;
    }
    bool bad = ops->createStore(cf, &store);
    fioClose(&store, &err);
    if (bad) return true;
  }
  natCompanionName(name, ".dat", path);
  fioInitRecord(&cf->dataFile, path);
  if (fioCreate(&cf->dataFile, path, &err) != FIO_OK) {
    apiPostError(NATERR_DAT_CREATE, path);
    return true;
  }
  bool failed = dmWriteHeader(cf);
  uint8_t* zero = nullptr;
  uint32_t length = dmRecordLength(cf);
  if (!failed && !mx_newzero(&zero, length)) failed = true;
  if (!failed) {
    // One zeroed record is written directly behind the header blocks.
    isHeldWriteAt(&cf->dataFile, zero, &err, length, static_cast<int64_t>(NAT_BLOCK_SIZE) * cf->header[HDR_BLOCKS]);
    if (err != FIO_OK) {
      apiPostError(NATERR_CREATE_WRITE, path);
      failed = true;
    }
  }
  mx_free(&zero);
  // Held data of the file is released before its handle is closed.
  isReleaseFile(&cf->dataFile);
  fioClose(&cf->dataFile, &err);
  if (failed) return true;
  // The result is kept until the indexes exist, because an error posted now would stop the loop
  // below.
  int tag = dmWriteTag(cf, name);
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES && !natErrorPending(); ++i) {
    uint32_t keyLength = dmIndexKeyLength(cf, i);
    // A key length of 0 means there is no index to create under this number.
    if (!keyLength) continue;
    char indexName[NAT_PATH_SIZE];
    natIndexFileName(name, i, indexName);
    isamcreate(indexName, static_cast<int>(keyLength), natGet32(cf->header, HDR_MAX_RECORDS));
  }
  if (tag) apiPostError(static_cast<uint16_t>(tag), path);
  return natErrorPending();
}
