// Client transactions of native files. Native tables keep no log of their
// own, so while a transaction runs every change to a tracked file leaves an
// undo record in the runtime's undo log (natUndoHook, called by the engine
// and the field writer); the abort replays them newest first through
// natUndoReplay and then puts back the record buffers saved at the start.
//
// The switch is the database attribute MX_REREAD_REQUIRED (12), and only it:
// the start sets it to 1; turning the reread option off (the setting
// "MXREREADOPT") reaches this driver as its driver function 8 with 0, which
// sets the attribute to 0. While it is 0 the driver keeps no undo records,
// saves no buffers and does nothing at start, commit or abort.
//
// A file is tracked when it is registered under its number in the default
// server's list and its stored transaction kind is not none.
#include <cstring>

#include "btree.h"
#include "builtin.h"
#include "dbneeds.h"
#include "dbtrans.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxini.h"
#include "mxrun.h"
#include "natops.h"
#include "sysnwtts.h"

namespace {
enum : uint8_t { STORED_KIND_NONE = 1 };  // header byte 52

// The working state of one open file as it was at the transaction's start.
struct NAT_TX_SNAPSHOT_T {
  int32_t file;
  uint8_t* buffer;
  uint8_t* original;  // null when the file had none
  uint32_t currentRecord;
  uint16_t touchedIndexes;
  bool readUnderLock, recordChanged, originalSaved, recordActive, engineKeyOnly;
  uint8_t engineFieldState[NAT_MAX_FIELDS + 1];
  uint8_t keyOnly;
  uint8_t fieldState[NAT_FIELD_STATES];
  NAT_TX_SNAPSHOT_T* next;
};
NAT_TX_SNAPSHOT_T* snapshots = nullptr;

NAT_CONFIG_T* config() { return static_cast<NAT_CONFIG_T*>(natDriverTable.driverData); }

bool switchOn() { return optGetReread(); }

bool tracked(NATIVE_FILE_RECORD_T* r) {
  return r->fileNumber > 0 && natRecordFor(r->fileNumber) == r && r->cfile &&
         r->cfile->header[HDR_TRANSACTION] != STORED_KIND_NONE;
}

template <typename F>
void eachTracked(F visit) {
  NAT_SERVER_T* s = natFindServer("");
  for (NATIVE_FILE_RECORD_T* r = s ? s->files : nullptr; r; r = r->next)
    if (tracked(r)) visit(r);
}

// The caller's pending error and error stack, kept apart from the errors of
// the work between hold and release (those are dropped).
struct NAT_TX_HELD_T {
  ERROR_STACK_T* stack;
  ERROR_STATE_T state;
};
void holdErrors(NAT_TX_HELD_T* held) {
  held->state = errState;
  held->stack = apiPushErrorStack();
}
void releaseErrors(NAT_TX_HELD_T* held) {
  if (held->stack) {
    apiRestoreErrorStack(held->stack);
    return;
  }
  apiFreeErrorStack(apiCurrentErrorStack());
  errState = held->state;
}

void dropSnapshots() {
  while (snapshots) {
    NAT_TX_SNAPSHOT_T* s = snapshots;
    snapshots = s->next;
    mx_free(&s->buffer);
    mx_free(&s->original);
    mx_free(&s);
  }
}

bool takeSnapshot(NATIVE_FILE_RECORD_T* r) {
  DM_FILE_T* cf = r->cfile;
  uint32_t length = dmRecordLength(cf);
  NAT_TX_SNAPSHOT_T* s = nullptr;
  if (!mx_newzero(&s, sizeof *s)) return false;
  s->next = snapshots;
  snapshots = s;
  if (!mx_new(&s->buffer, length)) return false;
  std::memcpy(s->buffer, cf->recordBuffer, length);
  if (cf->originalRecordBuffer) {
    if (!mx_new(&s->original, length)) return false;
    std::memcpy(s->original, cf->originalRecordBuffer, length);
  }
  s->file = r->fileNumber;
  s->currentRecord = cf->currentRecord;
  s->touchedIndexes = cf->touchedIndexes;
  s->readUnderLock = cf->readUnderLock;
  s->recordChanged = cf->recordChanged;
  s->originalSaved = cf->originalSaved;
  s->recordActive = cf->recordActive;
  s->engineKeyOnly = cf->keyOnly;
  std::memcpy(s->engineFieldState, cf->fieldState, sizeof s->engineFieldState);
  s->keyOnly = r->keyOnly;
  std::memcpy(s->fieldState, r->fieldState, sizeof s->fieldState);
  return true;
}

void restoreSnapshot(NAT_TX_SNAPSHOT_T* s) {
  NATIVE_FILE_RECORD_T* r = natRecordFor(s->file);
  if (!r || r->common.table != &natDriverTable || !r->cfile) return;
  DM_FILE_T* cf = r->cfile;
  uint32_t length = dmRecordLength(cf);
  std::memcpy(cf->recordBuffer, s->buffer, length);
  if (s->original) {
    if (cf->originalRecordBuffer) {
      std::memcpy(cf->originalRecordBuffer, s->original, length);
    } else {
      cf->originalRecordBuffer = s->original;
      s->original = nullptr;
    }
  } else {
    mx_free(&cf->originalRecordBuffer);
  }
  cf->currentRecord = s->currentRecord;
  cf->touchedIndexes = s->touchedIndexes;
  cf->readUnderLock = s->readUnderLock;
  cf->recordChanged = s->recordChanged;
  cf->originalSaved = s->originalSaved;
  cf->recordActive = s->recordActive;
  cf->keyOnly = s->engineKeyOnly;
  std::memcpy(cf->fieldState, s->engineFieldState, sizeof s->engineFieldState);
  r->keyOnly = s->keyOnly;
  std::memcpy(r->fieldState, s->fieldState, sizeof s->fieldState);
}

// ---- Replay ------------------------------------------------------------------

void savePending(NATIVE_FILE_RECORD_T* r) {
  if (!r->pendingSave) return;
  r->pendingSave = 0;
  dmSave(r->fileNumber);
}

bool findByNumber(int32_t file, uint32_t number) {
  NUMBER_T n;
  numFromInt(static_cast<int32_t>(number), &n);
  natFieldPutBCD(file, 0, &n);
  return !dmFind(file, 0, NAT_FIND_EQ);
}

// Kind 0: the saved bytes back into the field's place.
void replayField(DM_FILE_T* cf, int32_t file, uint32_t field, const uint8_t* bytes, uint32_t size) {
  if (dmSelect(file, field) || field == 0) return;
  const NAT_FIELD_T& d = dmSel.desc;
  if (size != d.length || d.offset < 1 || d.offset - 1u + size > dmRecordLength(cf)) return;
  if (cf->fieldIndexMap[field]) dmSaveOriginal();  // its keys are rewritten by the save
  std::memcpy(cf->recordBuffer + d.offset - 1, bytes, size);
  cf->recordChanged = true;
}

// Kind 2: the new record goes again; a last record without re-use takes the
// record count back with it.
void replayAdded(DM_FILE_T* cf, int32_t file, uint32_t number) {
  if (!findByNumber(file, number)) return;
  bool lowerCount = !dmChainsDeleted(cf) && number == dmHighest(cf);
  if (dmDelete(file)) return;
  if (lowerCount && dmHighest(cf) == number) {
    natPut32(cf->header, HDR_HIGHEST, number - 1);
    dmWriteCounters(cf);
  }
}

// Kind 3: the deleted record is written again under its own number, through
// the deleted-record chain. Without re-use the delete left the chain alone,
// so the chain head goes back to what it was.
void replayDeleted(DM_FILE_T* cf, int32_t file, uint32_t number, const uint8_t* bytes, uint32_t size) {
  uint32_t length = dmRecordLength(cf);
  if (size != length || number == 0) return;
  std::memcpy(cf->recordBuffer, bytes, length);
  cf->recordChanged = true;
  uint8_t reuse = cf->header[HDR_REUSE];
  uint32_t oldHead = natGet32(cf->header, HDR_CHAIN);
  natPut32(cf->header, HDR_CHAIN, number);
  if (dmWriteCounters(cf)) return;
  cf->header[HDR_REUSE] = 1;
  dmSave(file);
  cf->header[HDR_REUSE] = reuse;
  if (!reuse) {
    natPut32(cf->header, HDR_CHAIN, oldHead);
    dmWriteCounters(cf);
  }
  dmClearRecord(file);
}

int16_t replay(UNDO_RECORD_T* record) {
  uint8_t* bytes = nullptr;
  if (record->dataSize != 0) {
    if (!mx_new(&bytes, record->dataSize)) return -1;
    if (txPopUndo(bytes, static_cast<int32_t>(record->dataSize)) != 0) {
      mx_free(&bytes);
      return -1;
    }
  }
  NAT_CONFIG_T* c = config();
  if (c && !c->undoReplayed) {
    c->undoReplayed = 1;
    eachTracked([](NATIVE_FILE_RECORD_T* r) {
      dmClearRecord(r->fileNumber);
      r->pendingSave = 0;
    });
  }
  int32_t file = static_cast<int32_t>(record->value2);
  uint32_t number = record->value3;
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  int16_t result = 0;
  if (r && r->common.table == &natDriverTable && r->cfile) {
    DM_FILE_T* cf = r->cfile;
    if (record->code == NAT_UNDO_FIELD) {
      replayField(cf, file, record->value1, bytes, record->dataSize);
    } else {
      savePending(r);
      dmClearRecord(file);
      switch (record->code) {
        case NAT_UNDO_REWRITTEN:
          // The older field images that follow land in this record; it is
          // saved before the next record or at the end.
          if (findByNumber(file, number)) r->pendingSave = 1;
          break;
        case NAT_UNDO_ADDED:
          replayAdded(cf, file, number);
          dmClearRecord(file);
          break;
        case NAT_UNDO_DELETED:
          replayDeleted(cf, file, number, bytes, record->dataSize);
          if (errState.pending) result = -1;
          break;
        default: break;
      }
    }
  }
  mx_free(&bytes);
  return result;
}
}  // namespace

// ---- Transactions of the driver ------------------------------------------------

// Writes to files no other process shares are held in memory from the
// start to the commit or the abort: a process stopped in between leaves the
// files as they were before the transaction.
namespace {
void releaseHeldWrites() {
  if (isWritesHeld() && !isReleaseWrites()) apiPostError(NATERR_WRITE, nullptr);
}
}  // namespace

void natTransactionStart() {
  dmUndoHook = natUndoHook;
  dropSnapshots();
  releaseHeldWrites();
  if (!(optRuntimeFlags & OPT_MULTIUSER_LOCKING) && !iniGetSetting("NT_SHARED")) isHoldWrites();
  if (!switchOn()) return;
  NAT_CONFIG_T* c = natConfig();
  if (!c) return;
  c->undoReplayed = 0;
  sysNwBegin();
  bool failed = false;
  eachTracked([&](NATIVE_FILE_RECORD_T* r) {
    if (!failed && !takeSnapshot(r)) failed = true;
  });
  if (failed) dropSnapshots();  // the allocator's error stays pending
  bool multiUser = (optRuntimeFlags & OPT_MULTIUSER_LOCKING) != 0;
  eachTracked([&](NATIVE_FILE_RECORD_T* r) {
    DM_FILE_T* cf = r->cfile;
    r->committed = 0;
    r->pendingSave = cf->recordActive && cf->recordChanged ? 1 : 0;
    if (cf->recordActive && !cf->recordChanged && (!multiUser || (cf->header[HDR_MODE] & NAT_MODE_NO_REREAD)))
      cf->readUnderLock = true;
  });
}

void natTransactionCommit() {
  releaseHeldWrites();
  if (switchOn()) eachTracked([](NATIVE_FILE_RECORD_T* r) { r->committed = 1; });
  dropSnapshots();
  if (switchOn()) sysNwCommit();
}

void natTransactionAbort() {
  if (!switchOn()) {
    dropSnapshots();
    releaseHeldWrites();
    return;
  }
  NAT_TX_HELD_T held;
  holdErrors(&held);
  dmLeaveOutHeldKeys = true;
  eachTracked([](NATIVE_FILE_RECORD_T* r) {
    if (!r->pendingSave) return;
    r->pendingSave = 0;
    dmSave(r->fileNumber);
    apiClearErrors();
  });
  dmLeaveOutHeldKeys = false;
  for (NAT_TX_SNAPSHOT_T* s = snapshots; s; s = s->next) restoreSnapshot(s);
  dropSnapshots();
  sysNwAbort();
  NAT_SERVER_T* server = natFindServer("");
  for (NATIVE_FILE_RECORD_T* r = server ? server->files : nullptr; r; r = r->next)
    if (r->cfile && r->fileNumber > 0) {
      dmReadCounters(r->cfile);
      apiClearErrors();
    }
  releaseErrors(&held);
  releaseHeldWrites();
}

// ---- The undo hook and its replay ------------------------------------------------

void natUndoHook(int32_t file, int kind) {
  // Outside a transaction nothing is undone (and nothing waits to be saved).
  if (!switchOn() || txNestingCount() == 0 || txIsAborting()) return;
  NAT_CONFIG_T* c = config();
  if (!c || c->undoReplayed) return;
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  if (!r || r->common.table != &natDriverTable || !tracked(r)) return;
  DM_FILE_T* cf = r->cfile;
  uint32_t field = 0, size = 0;
  const uint8_t* data = nullptr;
  uint8_t* image = nullptr;
  switch (kind) {
    case NAT_UNDO_FIELD: {
      if (!cf->recordActive) {
        r->pendingSave = 0;
        return;
      }
      if (dmSel.cfile != cf || dmSel.field == 0) return;  // the record number has no bytes
      field = dmSel.field;
      const NAT_FIELD_T& d = dmSel.desc;
      if (d.offset < 1 || d.offset - 1u + d.length > dmRecordLength(cf)) return;
      // The whole field, so that a longer text's tail goes back too.
      data = cf->recordBuffer + d.offset - 1;
      size = d.length;
      break;
    }
    case NAT_UNDO_REWRITTEN:
      if (r->pendingSave) {
        r->pendingSave = 0;
        char context[API_CONTEXT_SIZE];
        apiPostError(NAT_ERR_PENDING_SAVE, dmErrorContext(context, "Save", file));
      }
      break;
    case NAT_UNDO_ADDED:
    case NAT_UNDO_RELEASED: r->pendingSave = 0; break;
    case NAT_UNDO_DELETED:
      // The record as stored, not the buffer with its unsaved changes; a
      // record that cannot be read leaves its error and is not deleted.
      size = dmRecordLength(cf);
      if (!mx_new(&image, size)) return;
      if (dmReadStored(cf, image)) {
        mx_free(&image);
        return;
      }
      data = image;
      break;
    default: return;
  }
  txPushUndo(natUndoReplay, static_cast<uint16_t>(kind), size, field, static_cast<uint32_t>(file),
             cf->currentRecord, data);
  mx_free(&image);
}

int16_t natUndoReplay(UNDO_RECORD_T* record) {
  NAT_TX_HELD_T held;
  holdErrors(&held);
  dmLeaveOutHeldKeys = true;
  int16_t result = replay(record);
  dmLeaveOutHeldKeys = false;
  releaseErrors(&held);
  return result;
}
