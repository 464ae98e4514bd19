// Transactions: nesting, file locks, the drivers' transaction operations,
// the save list and the replay of the undo log.
#include <cstring>

#include "dbops.h"
#include "dbtrans.h"
#include "mxerror.h"
#include "sysnwtts.h"

namespace {
struct TX_STATE_T {
  int16_t count;      // nesting count, 0 = none
  bool aborting;
  int32_t entries;    // undo entries in the log
  int32_t saveCount;
  int32_t saveList[TX_SAVE_LIST_SIZE];
};
TX_STATE_T tx;

// Every driver that keeps driver data, in list order.
void eachActiveDriver(DRV_OP_T DRIVER_TABLE_T::*slot) {
  for (int32_t n = 1; n <= drvCount(); ++n) {
    DRIVER_TABLE_T* t = drvAt(n);
    if (t && t->driverData && t->*slot) drvOp<DRV_TRANSACTION_T>(t->*slot)();
  }
}

bool anyActiveDriverFails(DRV_OP_T DRIVER_TABLE_T::*slot) {
  for (int32_t n = 1; n <= drvCount() && !errState.pending; ++n) {
    DRIVER_TABLE_T* t = drvAt(n);
    if (t && t->driverData && t->*slot) drvOp<DRV_TRANSACTION_T>(t->*slot)();
  }
  return errState.pending != 0;
}

void callFileOp(int32_t file, DRV_OP_T DRIVER_TABLE_T::*slot) {
  FILE_RECORD_T* r = apiGetFileRecord(file);
  if (r && r->table && r->table->*slot) drvOp<DRV_FILE_T>(r->table->*slot)(file);
}

void saveListed() {
  for (int32_t i = 0; i < tx.saveCount && !errState.pending; ++i) Save(tx.saveList[i]);
  txClearSaveList();
}
}  // namespace

int16_t txNestingCount() { return tx.count; }
bool txIsAborting() { return tx.aborting; }
int32_t txUndoEntries() { return tx.entries; }

void txClearSaveList() { tx.saveCount = 0; }

void txAddSaveList(int32_t file) {
  for (int32_t i = 0; i < tx.saveCount; ++i)
    if (tx.saveList[i] == file) return;
  if (tx.saveCount < TX_SAVE_LIST_SIZE) tx.saveList[tx.saveCount++] = file;
}

int32_t txSaveListCount() { return tx.saveCount; }

void txLockAll() {
  for (int32_t i = 0; i < apiOpenFileCount(); ++i) {
    callFileOp(apiOpenFileAt(i), &DRIVER_TABLE_T::FileLock);
    if (errState.pending) {
      txUnlockAll();
      return;
    }
  }
}

void txUnlockAll() {
  if (tx.count != 0) return;
  for (int32_t i = 0; i < apiOpenFileCount(); ++i) callFileOp(apiOpenFileAt(i), &DRIVER_TABLE_T::FileUnlock);
}

void Begin_Transaction() {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  if (tx.count != 0) {
    ++tx.count;
    return;
  }
  tx.aborting = false;
  txClearSaveList();
  txLockAll();
  if (errState.pending) return;
  // The count must already show a transaction, so that a failing start's
  // abort below finds one to end.
  tx.count = 1;
  if (anyActiveDriverFails(&DRIVER_TABLE_T::TransactionStart)) Abort_Transaction();
}

void End_Transaction() {
  if (apiCheckDisabled() != 0) return;
  if (errState.pending) {
    if (tx.count == 1) Abort_Transaction();
    else if (tx.count > 1) --tx.count;
    return;
  }
  if (tx.count > 1) {
    --tx.count;
    return;
  }
  if (tx.count < 1) return;
  saveListed();
  if (!errState.pending) anyActiveDriverFails(&DRIVER_TABLE_T::TransactionCommit);
  if (errState.pending) {
    Abort_Transaction();
    return;
  }
  sysNwCommit();   // the file server's transactions begun by the file locks
  tx.count = 0;
  txUndoReset();
  tx.entries = 0;
  txUnlockAll();
}

void Abort_Transaction() {
  if (apiCheckDisabled() != 0 || tx.count <= 0) return;
  tx.aborting = true;
  while (tx.entries > 0) {
    UNDO_RECORD_T record;
    if (txUndoRead(&record, sizeof record) != 0) break;
    --tx.entries;
    if (!record.function || record.function(&record) == -1) break;
  }
  txUndoReset();
  tx.entries = 0;
  eachActiveDriver(&DRIVER_TABLE_T::TransactionAbort);
  sysNwAbort();
  tx.count = 0;
  txClearSaveList();
  txUnlockAll();
}

void txPushUndo(UNDO_FUNCTION_T function, uint16_t code, uint32_t dataSize, uint32_t value1,
                uint32_t value2, uint32_t value3, const void* data) {
  if (tx.aborting || tx.count < 1) return;
  // Data and record go in together or not at all: a pending error does not
  // stop the record after its data (the change it undoes was made), and a
  // failed write has emptied the whole log.
  if (dataSize != 0) {
    if (txUndoWrite(data, dataSize) != 0) {
      tx.entries = 0;
      apiPostError(TX_ERR_UNDO_FULL, nullptr);
      return;
    }
    ++tx.entries;
  }
  UNDO_RECORD_T record{function, code, dataSize, value1, value2, value3};
  if (txUndoWrite(&record, sizeof record) != 0) {
    tx.entries = 0;
    apiPostError(TX_ERR_UNDO_FULL, nullptr);
    return;
  }
  ++tx.entries;
}

int16_t txPopUndo(void* buffer, int32_t size) {
  if (size < 0 || txUndoRead(buffer, static_cast<uint32_t>(size)) != 0) return -1;
  if (tx.entries > 0) --tx.entries;
  return 0;
}

void txReset() {
  txUndoReset();
  std::memset(&tx, 0, sizeof tx);
}
