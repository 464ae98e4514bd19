// The save of a data set's current record with its structure: one database
// transaction, retried as a whole, that re-reads every involved record,
// lets the program's classes adjust (363, 364) and validate (360) them and
// writes the records of the data set and of its servers.
#include <cstring>

#include "dataset.h"
#include "dbops.h"
#include "dbstubs.h"
#include "dsprivate.h"
#include "mxerror.h"
#include "mxrun.h"
#include "vmstate.h"
#include "vmtran.h"

namespace {
enum : int32_t { SAVE_ALWAYS = 1, SAVE_CHANGED = 2 };

// The data set whose validation refused the save in progress.
DATA_SET_T* failing = nullptr;

bool pending() { return errState.pending != 0; }

int32_t pairsCheck(DATA_SET_T* ds) {
  if (ds->pairs.count > 0) error(DS_ERR_NOT_MAIN_FILE);
  return pending() ? 1 : 0;
}

void setSavedKind(DATA_SET_T* ds) {
  dsSetKindOf(&ds->object, DS_KIND_SAVED);
  for (DS_LINK_NODE_T* n = ds->users.first; n; n = n->next) dsSetKindOf(n->object, DS_KIND_SAVED);
}

// Writes X's record after those of its servers: always (SAVE_ALWAYS), or
// only where the structure changed.
int32_t structureSave(DATA_SET_T* x, bool server, int32_t mode) {
  x->flags |= DSF_VISITED2;
  for (DS_LINK_NODE_T* n = x->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED2))
      if (int32_t r = structureSave(linked(n), true, mode)) return r;
  BUFFER_T id{};
  GetRowID(x->mainFile, &id);
  bool empty = bufIsEmpty(&id);
  bufFree(&id);
  bool write = mode == SAVE_ALWAYS || ((server || mode == SAVE_CHANGED) && dsChangedTest(x) && !empty);
  if (!write || pending()) return pending() ? 1 : 0;
  for (int32_t i = x->extraFiles.count - 1; i >= 0 && !pending(); --i) {
    int32_t f = x->extraFiles.items[i];
    if (mode != SAVE_ALWAYS && statusOf(f) == 0) continue;
    Attach(f);
    Save(f);
    if (!pending()) bitsSet(bitsTouchedFiles, f);
  }
  if (!pending()) objSend(&x->object, DSM_ATTACH, 0, 0);
  if (!pending()) objSend(&x->object, 365, 0, 0);
  if (pending()) return 1;
  bitsSet(bitsTouchedFiles, x->mainFile);
  if (mode == SAVE_ALWAYS) {
    dsTakeRowId(x, true, false);
    setSavedKind(x);
    objSend(&x->object, DSM_SET_CHANGED, 0, 0);
    dsPairClear(&x->pairs);
  }
  return pending() ? 1 : 0;
}

int32_t preSave(DATA_SET_T* ds) {
  if (dsMarkServers2(ds) != 0) return 1;
  ds->flags |= DSF_VISITED2;
  for (DS_LINK_NODE_T* n = ds->servers.first; n && !pending(); n = n->next) dsUpdate2(linked(n), false);
  if (pending()) return 1;
  if (dsMarkServers2(ds) != 0) return 1;
  std::memset(bitsTouchedFiles, 0, FILE_SET_SIZE);
  ds->flags |= DSF_VISITED2;
  return ds->servers.count > 0 ? structureSave(ds, false, SAVE_CHANGED) : 0;
}

// A server of the saving data set whose buffer holds another record gets
// that record re-read, adjusted and its own servers saved.
int32_t serverCheck(DATA_SET_T* s) {
  for (DS_LINK_NODE_T* n = s->clients.first; n; n = n->next) {
    DATA_SET_T* c = linked(n);
    if (has(c, DSF_MARK_SERVER) && !has(c, DSF_VISITED))
      if (int32_t r = serverCheck(c)) return r;
  }
  if (!has(s, DSF_VISITED)) {
    s->flags |= DSF_VISITED;
    if (!dsBufferIsCurrent(s)) {
      int32_t r = dsRefind(s);
      if (r == 0 && !pending()) r = dsUpdateHooks(s);
      if (r == 0 && !pending()) r = preSave(s);
      if (r != 0 || pending()) return r ? r : 1;
    }
    if (pairsCheck(s)) return 1;
  }
  for (DS_LINK_NODE_T* n = s->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED))
      if (int32_t r = serverCheck(linked(n))) return r;
  return 0;
}

void noRecordPass(DATA_SET_T* x) {
  x->flags |= DSF_VISITED;
  for (DS_LINK_NODE_T* n = x->servers.first; n && !pending(); n = n->next)
    if (!has(linked(n), DSF_VISITED)) noRecordPass(linked(n));
  if (pending()) return;
  bool none = bufIsEmpty(&x->rowId);
  put(x, DSF_NO_RECORD_AT_SAVE, none);
  if (none) objSend(&x->object, 428, 0, 0);
}

// 360 to the server structure, servers first; the first refusal ends it.
int32_t validate(DATA_SET_T* x) {
  x->flags |= DSF_VISITED;
  for (DS_LINK_NODE_T* n = x->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED))
      if (int32_t r = validate(linked(n)); r != 0 || pending()) return r;
  int32_t r = objSend(&x->object, 360, 0, 0);
  if (r != 0 || pending()) failing = x;
  return r;
}

int32_t finalSave(DATA_SET_T* ds) {
  objSend(&ds->object, 412, 0, 3);
  if (pending()) return 1;
  dsClearMarks();
  noRecordPass(ds);
  dsClearMarks2();
  dsUpdate2(ds, true);
  if (pending()) return 1;
  dsClearMarks();
  failing = nullptr;
  if (int32_t r = validate(ds); r != 0 || pending()) return r;
  dsClearMarks2();
  std::memset(bitsTouchedFiles, 0, FILE_SET_SIZE);
  return structureSave(ds, false, SAVE_ALWAYS);
}

// One attempt's steps, each only while the ones before answered 0 and no
// error is pending.
int32_t saveSteps(DATA_SET_T* ds) {
  int32_t r = dsRereadStructure(ds);
  if (r != 0 || pending()) return r;
  if ((r = dsUpdateHooks(ds)) != 0 || pending()) return r;
  if ((r = preSave(ds)) != 0 || pending()) return r;
  if ((r = pairsCheck(ds)) != 0) return r;
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED))
      if ((r = serverCheck(linked(n))) != 0 || pending()) return r;
  return finalSave(ds);
}

int32_t abortSave(int32_t r) {
  vmAbortTransaction();
  dsRestoreFileModes();
  if (failing) objSend(&failing->object, 426, r, 0);
  return r != 0 ? r : 1;
}

int32_t saveTransaction(DATA_SET_T* ds) {
  if (ds->mainFile < 1) return 0;
  // An error pending before the request is the caller's: it stays, and no
  // database work can run under it.
  if (pending()) return 1;
  if (dsAnyHas(ds, DSF_NO_TRANSACTION, false)) {
    dsRefuse(ds, DS_ERR_NO_TRANSACTION);
    return 1;
  }
  DS_REQUEST_FLAG_T request;
  failing = nullptr;
  if (dsEnterFileModes(ds, false) != 0) return 1;
  for (;;) {
    std::memset(bitsTouchedFiles, 0, FILE_SET_SIZE);
    std::memset(dsClearedFiles, 0, FILE_SET_SIZE);
    vmBeginTransaction(0, TRAN_KIND_DATA_SET, vm.currentLine, vm.currentLine);
    int32_t r = pending() ? 0 : saveSteps(ds);
    if (!pending()) {
      if (r != 0) return abortSave(r);
      vmEndTransaction();
      if (!pending()) {
        dsRestoreFileModes();
        return 0;
      }
    }
    int32_t d = dsRetryDecision();
    if (d == DS_RETRY) continue;
    if (d == DS_RETRY_NONE || d == DS_RETRY_GIVE_UP) return abortSave(r);
    dsRestoreFileModes();
    return r;
  }
}
}  // namespace

int32_t dsSaveRequest(DATA_SET_T* ds) {
  if (dsRegistry.operation != DS_OP_NONE) {
    vm.indicators[IND_ERROR] = pending() ? 1 : 0;
    return 0;
  }
  OPERATION_T running(ds, DS_OP_SAVE);
  if (!dsIsActive(ds)) dsActivate(ds);
  int32_t r = 0;
  if (!has(ds, DSF_NO_SAVE)) {
    r = saveTransaction(ds);
    if (r == 0 && !pending()) {
      std::memcpy(dsFoundFiles, bitsTouchedFiles, FILE_SET_SIZE);
      dsRefreshAll(DSM_REFRESH, DS_KIND_SAVED, 0);
    }
  }
  vm.indicators[IND_ERROR] = r != 0 || pending() ? 1 : 0;
  return r;
}
