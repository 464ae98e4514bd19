// Least forms of the database layer's services that it does not offer yet.
#include "dbstubs.h"

CONSTRAINT_BLOCK_T* consBlockList;
int32_t dsCount;


void consFreeBlock(CONSTRAINT_BLOCK_T* block) {
  if (block && block == consBlockList) consBlockList = nullptr;
}

void dsRestoreSnapshot() {}
