// The frame that saves and deletes of data sets run in: the retry decision
// after an error, system integer 101, the flag checks over a structure and
// the transaction file mode that gives every open file a chosen mode while
// a save or delete runs.
#include <cstdlib>

#include "dataset.h"
#include "dbops.h"
#include "dbstubs.h"
#include "dsprivate.h"
#include "mxerror.h"
#include "mxrun.h"
#include "vmstate.h"
#include "vmtran.h"

namespace {
// Bit 1 of a file mode: left out for files of alias kind 1, added for kind 2.
enum : int32_t { MODE_ALIAS_BIT = 2, MODES_STEP = 32 };

struct SAVED_MODE_T {
  int32_t file;
  int32_t mode;
};
struct SAVED_MODES_T {
  SAVED_MODE_T* pairs;
  int32_t last;      // index of the last pair, -1 when empty
  int32_t capacity;
  bool held;         // between a save's keeping and its restore
};
SAVED_MODES_T saved = {nullptr, -1, 0, false};

bool appendMode(int32_t file, int32_t mode) {
  if (saved.last + 1 >= saved.capacity) {
    auto* grown = static_cast<SAVED_MODE_T*>(std::realloc(saved.pairs, (saved.capacity + MODES_STEP) * sizeof(SAVED_MODE_T)));
    if (!grown) return false;
    saved.pairs = grown;
    saved.capacity += MODES_STEP;
  }
  saved.pairs[++saved.last] = {file, mode};
  return true;
}

const SAVED_MODE_T* savedModeOf(int32_t file) {
  for (int32_t i = 0; i <= saved.last; ++i)
    if (saved.pairs[i].file == file) return &saved.pairs[i];
  return nullptr;
}

// One file's mode during the save: the data set's override, else the mode
// the file had before the save.
void applyMode(DATA_SET_T* ds, int32_t file) {
  int32_t mode = ds->fileModeOverride;
  if (mode == -1) {
    const SAVED_MODE_T* s = savedModeOf(file);
    mode = s ? s->mode : Get_Attribute(file, 0, 0, MX_FILE_MODE);
  }
  if (Get_Attribute(file, 0, 0, MX_FILE_ALIAS) == 2) mode |= MODE_ALIAS_BIT;
  Set_Attribute(file, 0, 0, MX_FILE_MODE, mode);
}

// The file and the chain of files that give its records their identity.
void applyChain(DATA_SET_T* ds, int32_t file, bool followChain) {
  if (file < 1) return;
  applyMode(ds, file);
  if (!followChain) return;
  // Bounded: a chain that comes back on itself ends after every file once.
  for (int32_t next = Get_Attribute(file, 0, 0, MX_FILE_IDENTITY_SYSTEM_FILE), steps = 0;
       next > 0 && next != file && steps < API_MAX_FILES && !errState.pending;
       next = Get_Attribute(next, 0, 0, MX_FILE_IDENTITY_SYSTEM_FILE), ++steps)
    applyMode(ds, next);
}

bool anyFrom(DATA_SET_T* ds, uint32_t bit, bool clients, bool want) {
  ds->flags |= DSF_VISITED;
  if (has(ds, bit) == want) return true;
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED) && anyFrom(linked(n), bit, clients, want)) return true;
  if (!clients) return false;
  for (DS_LINK_NODE_T* n = ds->clients.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED) && dsInCascade(linked(n)) && anyFrom(linked(n), bit, clients, want)) return true;
  return false;
}

void sendServersFirst(DATA_SET_T* ds) {
  ds->flags |= DSF_VISITED;
  for (DS_LINK_NODE_T* n = ds->servers.first; n && !errState.pending; n = n->next)
    if (!has(linked(n), DSF_VISITED)) sendServersFirst(linked(n));
  if (!errState.pending) objSend(&ds->object, 666, 0, 0);
}

void sendClients(DATA_SET_T* ds) {
  for (DS_LINK_NODE_T* n = ds->clients.first; n && !errState.pending; n = n->next) {
    DATA_SET_T* c = linked(n);
    if (has(c, DSF_VISITED) || !dsInCascade(c)) continue;
    c->flags |= DSF_VISITED;
    objSend(&c->object, 666, 0, 0);
    sendClients(c);
  }
}
}  // namespace

int32_t dsRetryDecision() {
  int32_t o = vmTranCheckRetry();
  if (o == TRAN_NO_RETRY) {
    vmTranClearRetries();
    vmTranReset();
    return DS_RETRY_NONE;
  }
  if (vmTranGetState() == TRAN_ARMED) {
    vmTranUnwind(o);
    if (vmTranGetState() != TRAN_IDLE) vmTranPoll();
  }
  switch (vmTranGetState()) {
    case TRAN_RESOLVED: {
      int32_t g = vmTranGetResult();
      if (vm.stop != 1) vm.stop = 0;
      vmTranReset();
      if (g != TRAN_GIVE_UP) {
        errClear();
        vm.indicators[IND_ERROR] = 0;
      }
      Abort_Transaction();
      dsRestoreSnapshot();
      return g != TRAN_GIVE_UP ? DS_RETRY : DS_RETRY_GIVE_UP;
    }
    case TRAN_UNWINDING: vm.stop = 2; return DS_RETRY_UNWIND;
    default: return DS_RETRY_NONE;
  }
}

DS_REQUEST_FLAG_T::DS_REQUEST_FLAG_T() : kept(0) {
  if (!sysint.words || sysint.count <= SI_DATASET_REQUEST) return;
  kept = sysint.words[SI_DATASET_REQUEST];
  sysint.words[SI_DATASET_REQUEST] = 1;
}

DS_REQUEST_FLAG_T::~DS_REQUEST_FLAG_T() {
  if (sysint.words && sysint.count > SI_DATASET_REQUEST) sysint.words[SI_DATASET_REQUEST] = kept;
}

bool dsInCascade(const DATA_SET_T* ds) { return !has(ds, DSF_NO_SAVE) && !has(ds, DSF_NO_DELETE); }

bool dsAllHave(DATA_SET_T* ds, uint32_t bit, bool clients) {
  dsClearMarks();
  return !anyFrom(ds, bit, clients, false);
}

bool dsAnyHas(DATA_SET_T* ds, uint32_t bit, bool clients) {
  dsClearMarks();
  return anyFrom(ds, bit, clients, true);
}

int32_t dsSaveFileModes(DATA_SET_T* ds) {
  saved.last = -1;
  saved.held = true;
  for (int32_t f = Get_Attribute(0, 0, 0, MX_FILE_NEXT_OPENED); f > 0 && !errState.pending;
       f = Get_Attribute(f, 0, 0, MX_FILE_NEXT_OPENED)) {
    if (!appendMode(f, Get_Attribute(f, 0, 0, MX_FILE_MODE))) {
      // The files changed so far get their modes back before the array goes.
      dsRestoreFileModes();
      dsFreeFileModes();
      error(DS_ERR_NO_MEMORY);
      return 1;
    }
    int32_t mode = ds->tranFileMode;
    if (Get_Attribute(f, 0, 0, MX_FILE_ALIAS) == 1) mode &= ~MODE_ALIAS_BIT;
    Set_Attribute(f, 0, 0, MX_FILE_MODE, mode);
  }
  return errState.pending ? 1 : 0;
}

int32_t dsEnterFileModes(DATA_SET_T* ds, bool clients) {
  if (!dsAllHave(ds, DSF_TRAN_MODE, clients)) return 0;
  if (dsSaveFileModes(ds) == 0) dsSendFileModes(ds, clients);
  if (!errState.pending) return 0;
  dsRestoreFileModes();
  return 1;
}

void dsApplyFileModes(DATA_SET_T* ds) {
  if (!saved.held) return;
  applyChain(ds, ds->mainFile, bufIsEmpty(&ds->rowId));
  for (int32_t i = 0; i < ds->extraFiles.count && !errState.pending; ++i) applyChain(ds, ds->extraFiles.items[i], true);
  if (dsRegistry.deleting != ds || has(ds, DSF_CASCADE)) return;
  for (int32_t i = 0; i < ds->deleteCheck.count && !errState.pending; ++i) applyChain(ds, ds->deleteCheck.items[i], true);
}

void dsRestoreFileModes() {
  if (!saved.held) return;
  saved.held = false;
  // Every restore runs, also after an error: the modes must not stay set.
  ERROR_STATE_T kept = errState;
  errState.pending = 0;
  bool failed = false;
  for (int32_t i = 0; i <= saved.last; ++i) {
    const SAVED_MODE_T& s = saved.pairs[i];
    if (Get_Attribute(s.file, 0, 0, MX_FILE_OPENED) != 1) continue;
    Set_Attribute(s.file, 0, 0, MX_FILE_MODE, s.mode);
    if (errState.pending) {
      failed = true;
      errState.pending = 0;
    }
  }
  if (kept.pending || !failed) errState = kept;
  else errState.pending = 1;
}

bool dsFileModesHeld() { return saved.held; }

void dsFreeFileModes() {
  std::free(saved.pairs);
  saved = {nullptr, -1, 0, false};
}

void dsSendFileModes(DATA_SET_T* ds, bool clients) {
  dsClearMarks();
  sendServersFirst(ds);
  if (clients) sendClients(ds);
}
