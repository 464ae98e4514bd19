// Deleting the current record with its keys. The keys go out first; when
// one cannot be removed, those already removed go back in and the record
// stays, so the table and its indexes never disagree.
#include <cstring>

#include "mxheap.h"
#include "natopsprivate.h"
#include "natprivate.h"
#include "sysstubs.h"

namespace {
struct NAT_DELETE_T {
  uint8_t keys[NAT_MAX_INDEXES + 1][IS_KEY_BUFFER];
  bool out[NAT_MAX_INDEXES + 1];
};
NAT_DELETE_T natDeletePlan;

// Puts back the keys removed so far; errors of these steps are dropped.
void restoreKeys(DM_FILE_T* cf, NAT_DELETE_T* plan) {
  for (int i = static_cast<int>(NAT_MAX_INDEXES); i >= 1; --i) {
    if (!plan->out[i]) continue;
    uint8_t key[IS_KEY_BUFFER];
    std::memcpy(key, plan->keys[i], sizeof key);
    int32_t number = static_cast<int32_t>(cf->currentRecord);
    if (dmIsam(cf, i, key, &number, IS_OP_INSERT, IS_EQUAL)) apiClearErrors();
    plan->out[i] = false;
  }
}

// Removes the record's key from every index kept up to date; true on the
// first failure, with the keys put back.
bool removeKeys(DM_FILE_T* cf, const uint8_t* record, NAT_DELETE_T* plan) {
  std::memset(plan->out, 0, sizeof plan->out);
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
    NAT_INDEX_T x;
    dmGetIndex(cf, static_cast<uint32_t>(i), &x);
    if (x.batch || x.segments < 1 || x.segments > NAT_MAX_SEGMENTS) continue;
    IS_INDEX_DEF_T def;
    bool failed = !dmIndexDef(cf, i, &def);
    if (failed) {
      natPostWithContext(NATERR_NO_INDEX, "Delete");
    } else {
      std::memset(plan->keys[i], 0, IS_KEY_BUFFER);
      failed = !isBuildKey(&def, record, dmRecordLength(cf), cf->currentRecord, plan->keys[i]);
    }
    if (!failed) {
      uint8_t key[IS_KEY_BUFFER];
      std::memcpy(key, plan->keys[i], sizeof key);
      int32_t number = static_cast<int32_t>(cf->currentRecord);
      failed = dmIsam(cf, i, key, &number, IS_OP_DELETE, IS_EQUAL) != 0;
      if (failed && dmHeldByOther()) continue;  // the record has no entry here
    }
    if (failed) {
      NAT_HELD_ERROR_T held;
      natHoldError(&held);
      restoreKeys(cf, plan);
      natRepostError(&held);
      return true;
    }
    plan->out[i] = true;
  }
  return false;
}
}  // namespace

bool dmDelete(int32_t file) {
  if (natErrorPending()) return true;
  if (dmSelect(file, 0)) return true;
  DM_FILE_T* cf = dmSel.cfile;
  if ((cf->header[HDR_MODE] & NAT_MODE_NO_DELETE) || !cf->recordActive) {
    natPostWithContext(NATERR_NO_DELETE, "Delete");
    return true;
  }
  dmComplete(cf);
  if (natErrorPending()) return true;
  if (!cf->readUnderLock && natMultiUser() && !(cf->header[HDR_MODE] & NAT_MODE_NO_REREAD)) {
    // Another process may have deleted or changed it since it was read.
    if (dmLoadRecord()) return true;
    if (dmRecordEmpty(cf, cf->recordBuffer)) {
      dmClearRecord(file);
      natPostWithContext(NATERR_NOT_FOUND, "Delete");
      return true;
    }
  }
  const uint8_t* record = cf->recordBuffer;
  if (cf->originalSaved) {
    if (!cf->originalRecordBuffer) sysFatalError("Dmrdelet", __LINE__, "originalRecordBuffer != NULL");
    record = cf->originalRecordBuffer;
  }
  if (removeKeys(cf, record, &natDeletePlan)) return true;
  // Reported once the keys are out: a refused delete leaves nothing to undo.
  if (dmUndoHook) dmUndoHook(cf->fileNumber, NAT_UNDO_DELETED);
  mx_free(&cf->originalRecordBuffer);
  cf->originalSaved = false;
  uint32_t number = cf->currentRecord;
  if (dmDeleteCurrent()) {
    // The record could not be removed: its keys go back in.
    NAT_HELD_ERROR_T held;
    natHoldError(&held);
    cf->currentRecord = number;
    restoreKeys(cf, &natDeletePlan);
    cf->currentRecord = 0;
    natRepostError(&held);
  }
  dmCommit(cf);
  return natErrorPending();
}
