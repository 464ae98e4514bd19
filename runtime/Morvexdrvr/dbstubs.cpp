// Least forms of the database layer's services that it does not offer yet.
#include "dbstubs.h"

CONSTRAINT_BLOCK_T* consBlockList;
int32_t dsCount;

int apiInitialize(const char*, const char*) { return 0; }
void apiTerminate() {}

void consFreeBlock(CONSTRAINT_BLOCK_T* block) {
  if (block && block == consBlockList) consBlockList = nullptr;
}

void dsRestoreSnapshot() {}
