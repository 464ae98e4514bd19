// Saving the record buffer: a new record with the keys of every index, or a
// changed record with the keys of the indexes it touched. Duplicate keys are
// looked for before anything is written, so a refused save changes no file;
// a save that fails later takes its index changes back.
#include <cstring>

#include "mxheap.h"
#include "mxlocale.h"
#include "natopsprivate.h"
#include "natprivate.h"

bool dmLeaveOutHeldKeys = false;

namespace {
enum : uint8_t { TRANSACTION_TYPE_NO_REREAD = 1 };

// The key change of one index in a save.
struct NAT_KEY_CHANGE_T {
  bool change;      // the index gets a new key
  bool hasOld;      // the old key is to go out (a changed record)
  bool byNumber;    // a record-number segment: a new record's key waits for its number
  bool oldOut;      // done: the old key went out
  bool newIn;       // done: the new key went in
  bool leaveOut;    // the new key is held by another record and stays out
  IS_INDEX_DEF_T def;
  uint8_t oldKey[IS_KEY_BUFFER];
  uint8_t newKey[IS_KEY_BUFFER];
};
// One save at a time: the plan lives here rather than on the stack.
struct NAT_SAVE_T {
  NAT_KEY_CHANGE_T index[NAT_MAX_INDEXES + 1];
};
NAT_SAVE_T natSavePlan;

// An index kept up to date by saves and deletes (type 0, with segments).
bool keptIndex(const DM_FILE_T* cf, int i) {
  NAT_INDEX_T x;
  dmGetIndex(cf, static_cast<uint32_t>(i), &x);
  return !x.batch && x.segments >= 1 && x.segments <= NAT_MAX_SEGMENTS;
}

bool hasRecordNumber(const IS_INDEX_DEF_T* def) {
  for (int s = 0; s < def->segmentCount; ++s)
    if (def->segments[s].type == IS_SEG_RECORD_NUMBER) return true;
  return false;
}

bool buildKey(DM_FILE_T* cf, const IS_INDEX_DEF_T* def, const uint8_t* record, uint8_t* key) {
  std::memset(key, 0, IS_KEY_BUFFER);
  return isBuildKey(def, record, dmRecordLength(cf), cf->currentRecord, key) > 0;
}

// Plans the key changes: every kept index of a new record (those with a
// record-number segment get their key once the number is known), the
// touched indexes of a changed record whose key differs.
bool planKeys(DM_FILE_T* cf, NAT_SAVE_T* plan, bool isNew) {
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
    NAT_KEY_CHANGE_T& k = plan->index[i];
    k.change = k.hasOld = k.byNumber = k.oldOut = k.newIn = k.leaveOut = false;
    if (!(cf->touchedIndexes >> (i - 1) & 1) || !keptIndex(cf, i)) continue;
    if (!dmIndexDef(cf, i, &k.def)) {
      natPostWithContext(NATERR_NO_INDEX, "Save");
      return true;
    }
    if (isNew) {
      k.change = true;
      k.byNumber = hasRecordNumber(&k.def);
      if (!k.byNumber && !buildKey(cf, &k.def, cf->recordBuffer, k.newKey)) return true;
      continue;
    }
    if (!buildKey(cf, &k.def, cf->originalRecordBuffer, k.oldKey) ||
        !buildKey(cf, &k.def, cf->recordBuffer, k.newKey))
      return true;
    k.change = std::memcmp(k.oldKey, k.newKey, IS_KEY_BUFFER) != 0;
    k.hasOld = k.change;
  }
  return false;
}

// Refuses a new key that an index already holds (28, the index file's
// name as text), before anything is written.
bool checkDuplicates(DM_FILE_T* cf, NAT_SAVE_T* plan) {
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
    NAT_KEY_CHANGE_T& k = plan->index[i];
    if (!k.change || k.byNumber) continue;  // a key with the new record's number is unique
    uint8_t key[IS_KEY_BUFFER];
    std::memcpy(key, k.newKey, sizeof key);
    int32_t number = 0;
    int rc = dmIsam(cf, i, key, &number, IS_OP_FIND, IS_EQUAL);
    if (rc == 0 && dmLeaveOutHeldKeys) {
      k.leaveOut = true;
      continue;
    }
    if (rc == 0) {
      errorWithText(NATERR_DUPLICATE, static_cast<IS_FILE_T*>(cf->isfiles[i - 1])->file.name);
      return true;
    }
    if (rc != NATERR_NOT_FOUND) return true;
    apiClearErrors();
  }
  return false;
}

// Takes the old keys out and puts the new ones in, index by index; stops at
// the first error.
bool applyKeys(DM_FILE_T* cf, NAT_SAVE_T* plan) {
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
    NAT_KEY_CHANGE_T& k = plan->index[i];
    if (!k.change) continue;
    int32_t number = static_cast<int32_t>(cf->currentRecord);
    if (k.hasOld) {
      uint8_t key[IS_KEY_BUFFER];
      std::memcpy(key, k.oldKey, sizeof key);
      if (!dmIsam(cf, i, key, &number, IS_OP_DELETE, IS_EQUAL)) k.oldOut = true;
      else if (!dmHeldByOther()) return true;  // else the record had no entry to take out
    }
    if (k.leaveOut) continue;
    if (k.byNumber && !buildKey(cf, &k.def, cf->recordBuffer, k.newKey)) return true;
    uint8_t key[IS_KEY_BUFFER];
    std::memcpy(key, k.newKey, sizeof key);
    number = static_cast<int32_t>(cf->currentRecord);
    if (dmIsam(cf, i, key, &number, IS_OP_INSERT, IS_EQUAL)) return true;
    k.newIn = true;
  }
  return false;
}

// Undoes applyKeys, newest first; errors of these steps are dropped.
void undoKeys(DM_FILE_T* cf, NAT_SAVE_T* plan) {
  for (int i = static_cast<int>(NAT_MAX_INDEXES); i >= 1; --i) {
    NAT_KEY_CHANGE_T& k = plan->index[i];
    uint8_t key[IS_KEY_BUFFER];
    int32_t number = static_cast<int32_t>(cf->currentRecord);
    if (k.newIn) {
      std::memcpy(key, k.newKey, sizeof key);
      if (dmIsam(cf, i, key, &number, IS_OP_DELETE, IS_EQUAL)) apiClearErrors();
      k.newIn = false;
    }
    if (k.oldOut) {
      std::memcpy(key, k.oldKey, sizeof key);
      number = static_cast<int32_t>(cf->currentRecord);
      if (dmIsam(cf, i, key, &number, IS_OP_INSERT, IS_EQUAL)) apiClearErrors();
      k.oldOut = false;
    }
  }
}

bool rereadMissing(const DM_FILE_T* cf) {
  if (!localeFormats.rereadRequired || cf->readUnderLock) return false;
  return !(cf->header[HDR_TRANSACTION] == TRANSACTION_TYPE_NO_REREAD && (cf->header[HDR_MODE] & NAT_MODE_NO_REREAD));
}

// Stores a new record and its keys; on a later failure the keys and the
// record are taken out again.
void saveNew(DM_FILE_T* cf, NAT_SAVE_T* plan) {
  if (cf->header[HDR_MODE] & NAT_MODE_NO_NEW) {
    natPostWithContext(NATERR_NO_NEW, "Save");
    return;
  }
  cf->touchedIndexes = NAT_ALL_INDEXES;
  if (planKeys(cf, plan, true) || checkDuplicates(cf, plan)) return;
  if (dmPut(NAT_PUT_NEW)) return;
  cf->readUnderLock = true;
  if (!applyKeys(cf, plan)) return;
  NAT_HELD_ERROR_T held;
  natHoldError(&held);
  undoKeys(cf, plan);
  dmDeleteCurrent();
  natRepostError(&held);
}

// Rewrites a changed record with the key changes of its touched indexes.
void saveChanged(DM_FILE_T* cf, NAT_SAVE_T* plan) {
  if (cf->header[HDR_MODE] & NAT_MODE_NO_CHANGE) {
    natPostWithContext(NATERR_NO_CHANGE, "Save");
    return;
  }
  if (rereadMissing(cf)) {
    natPostWithContext(NATERR_NOT_REREAD, "Save");
    return;
  }
  bool keys = cf->originalSaved && cf->originalRecordBuffer;
  if (keys) {
    if (planKeys(cf, plan, false) || checkDuplicates(cf, plan)) return;
    if (applyKeys(cf, plan)) {
      // The stored record and its keys stay as they were.
      NAT_HELD_ERROR_T held;
      natHoldError(&held);
      undoKeys(cf, plan);
      dmLoadRecord();
      if (dmUndoHook) dmUndoHook(cf->fileNumber, NAT_UNDO_FIELD);
      natRepostError(&held);
      return;
    }
  }
  if (!dmPut(NAT_PUT_REWRITE)) return;
  if (keys) {
    NAT_HELD_ERROR_T held;
    natHoldError(&held);
    undoKeys(cf, plan);
    natRepostError(&held);
  }
}
}  // namespace

bool dmSave(int32_t file) {
  if (natErrorPending()) return true;
  if (dmSelect(file, 0)) return true;
  DM_FILE_T* cf = dmSel.cfile;
  if (!cf->recordChanged) return false;
  dmComplete(cf);
  if (natErrorPending()) return true;
  if (!cf->recordChanged) return false;
  bool isNew = !cf->recordActive;
  if (isNew) saveNew(cf, &natSavePlan);
  else saveChanged(cf, &natSavePlan);
  bool failed = natErrorPending();
  if (!failed) {
    cf->touchedIndexes = 0;
    if (dmUndoHook) dmUndoHook(cf->fileNumber, isNew ? NAT_UNDO_ADDED : NAT_UNDO_REWRITTEN);
  }
  dmCommit(cf);
  mx_free(&cf->originalRecordBuffer);
  cf->originalSaved = false;
  cf->recordChanged = failed;
  cf->recordActive = !failed;
  cf->keyOnly = false;
  if (failed) {
    NAT_HELD_ERROR_T held;
    natHoldError(&held);
    natRepostError(&held, cf->tableName);
  }
  return failed;
}
