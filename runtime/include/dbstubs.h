// Database layer services the runtime core calls (least forms until the
// database layer lands; the names and arguments are the layer's own).
#pragma once
#include <cstdint>

#include "dbapi.h"
#include "dbops.h"
#include "dbtrans.h"
#include "drvmgr.h"

// Open-file table around a nested run: push mode 0 (the nested program sees
// no files) or 1; pop mode 0, 1 or 2. Error 4099 for another mode, 4109 for a
// pop with nothing saved.
void apiPushOpenFiles(int mode);
void apiPopOpenFiles(int mode);
// Rereads the current record of every open, writable, multi-user file.
void apiRereadAll();

// Constraint blocks of the data sets: the list head and the data-set count
// are runtime globals that the end of a run frees and state saving takes over.
struct CONSTRAINT_BLOCK_T;
extern CONSTRAINT_BLOCK_T* consBlockList;
extern int32_t dsCount;
// Unlinks the block from the list and frees it.
void consFreeBlock(CONSTRAINT_BLOCK_T* block);
// Restores the data sets after an aborted transaction, keeping the pending error.
void dsRestoreSnapshot();
