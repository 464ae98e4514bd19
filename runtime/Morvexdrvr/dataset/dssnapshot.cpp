// The snapshot of every data set's current-record state that a transaction
// takes at its begin and restores after an abort.
#include "dataset.h"
#include "dbapi.h"
#include "mxerror.h"

namespace {
inline void copyBit(DATA_SET_T* ds, uint32_t from, uint32_t to) {
  ds->flags = (ds->flags & from) ? ds->flags | to : ds->flags & ~to;
}
}  // namespace

void dsSnapshotAll() {
  if (dsRegistry.snapshot) return;
  for (int32_t i = 0; i < dsRegistry.count; ++i) {
    DATA_SET_T* ds = dsRegistry.all[i];
    dsPairCopy(&ds->savedPairs, &ds->pairs);
    if (errState.pending) return;
    bufCopy(&ds->savedRowId, &ds->rowId);
    ds->savedRecordNumber = ds->recordNumber;
    copyBit(ds, DSF_CHANGED, DSF_SAVED_CHANGED);
    copyBit(ds, DSF_SERVER_CHANGED, DSF_SAVED_SERVER_CHANGED);
  }
  dsRegistry.snapshot = 1;
}

void dsDropSnapshot() { dsRegistry.snapshot = 0; }

void dsRestoreSnapshot() {
  // The restore runs on an empty error stack of its own, so that the error
  // that caused the abort is pending again afterwards.
  // Without a current stack there is none to reinstate: the pending error
  // is kept aside and put back instead.
  bool stacked = apiCurrentErrorStack() != nullptr;
  ERROR_STATE_T kept = errState;
  ERROR_STACK_T* pushed = apiPushErrorStack();
  if (dsRegistry.snapshot) {
    for (int32_t i = 0; i < dsRegistry.count; ++i) {
      DATA_SET_T* ds = dsRegistry.all[i];
      dsPairCopy(&ds->pairs, &ds->savedPairs);
      if (errState.pending) break;
      bufCopy(&ds->rowId, &ds->savedRowId);
      copyBit(ds, DSF_SAVED_CHANGED, DSF_CHANGED);
      ds->recordNumber = ds->savedRecordNumber;
      copyBit(ds, DSF_SAVED_SERVER_CHANGED, DSF_SERVER_CHANGED);
    }
    dsRegistry.snapshot = 0;
  }
  if (stacked) {
    apiRestoreErrorStack(pushed);
  } else {
    apiFreeErrorStack(apiCurrentErrorStack());
    errState = kept;
  }
}
