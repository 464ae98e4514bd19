// Least forms of the database layer's services that it does not offer yet.
#include "dbstubs.h"

#include "mxerror.h"

CONSTRAINT_BLOCK_T* consBlockList;
int32_t dsCount;


namespace {
enum : int { ERR_BAD_MODE = 4099, ERR_NOTHING_SAVED = 4109 };
int openFilePushes;
}  // namespace

void apiPushOpenFiles(int mode) {
  if (mode != 0 && mode != 1) {
    error(ERR_BAD_MODE);
    return;
  }
  ++openFilePushes;
}

void apiPopOpenFiles(int mode) {
  if (mode < 0 || mode > 2) {
    error(ERR_BAD_MODE);
    return;
  }
  if (openFilePushes == 0) {
    error(ERR_NOTHING_SAVED);
    return;
  }
  --openFilePushes;
}

void apiRereadAll() {}

void consFreeBlock(CONSTRAINT_BLOCK_T* block) {
  if (block && block == consBlockList) consBlockList = nullptr;
}

void dsRestoreSnapshot() {}
