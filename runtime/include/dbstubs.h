// Database layer services the runtime core calls (least forms until the
// database layer lands; the names and arguments are the layer's own).
#pragma once
#include <cstdint>

// Attribute ids read or set by the core.
enum ATTRIBUTE_ID : int32_t {
  MX_LOCK_DELAY = 1, MX_LOCK_TIMEOUT = 2, MX_DATE_FORMAT = 4, MX_DATE_SEPARATOR = 5,
  MX_DECIMAL_SEPARATOR = 6, MX_TRAN_COUNT = 10, MX_TRANABORT_ONERROR = 22, MX_EPOCH_VALUE = 25,
};

// Starts the driver manager and the database layer; 0 on success.
int apiInitialize(const char* settingsFile, const char* dbPath);
void apiTerminate();
// Closes every open file (mode 0 or 1).
void apiCloseAllFiles(int mode);
// Rolls back the running transaction, also while an error is pending.
void Abort_Transaction();
int32_t Get_Attribute(int32_t file, int32_t field, int32_t segment, int32_t id);
void Set_Attribute(int32_t file, int32_t field, int32_t segment, int32_t id, int32_t value);

// Constraint blocks of the data sets: the list head and the data-set count
// are runtime globals that the end of a run frees and state saving takes over.
struct CONSTRAINT_BLOCK_T;
extern CONSTRAINT_BLOCK_T* consBlockList;
extern int32_t dsCount;
// Unlinks the block from the list and frees it.
void consFreeBlock(CONSTRAINT_BLOCK_T* block);
// Restores the data sets after an aborted transaction, keeping the pending error.
void dsRestoreSnapshot();
