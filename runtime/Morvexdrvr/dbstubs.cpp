// Least forms of the database layer's services that it does not offer yet.
#include "dbstubs.h"

// Counts the roll-backs, for tests of their callers.
int dbLeastAbortCalls;

CONSTRAINT_BLOCK_T* consBlockList;
int32_t dsCount;

void apiCloseAllFiles(int) {}
void Abort_Transaction() { ++dbLeastAbortCalls; }

void consFreeBlock(CONSTRAINT_BLOCK_T* block) {
  if (block && block == consBlockList) consBlockList = nullptr;
}

void dsRestoreSnapshot() {}
