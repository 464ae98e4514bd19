// The runtime's file locks: the driver keeps the locked tables' file
// numbers in a list and takes no lock at the engine; records are locked by
// the transactions and the lock bias of the reads inside them.
#include <cstring>

#include "btrops.h"

extern "C" {
void btrFileLock(int32_t file) {
  BTR_CONFIG_T* c = mxbtrConfig();
  if (!c || !mxbtrTableOf(file)) return;
  for (int32_t i = 0; i < c->lockedCount; ++i)
    if (c->lockedFiles[i] == file) return;
  if (c->lockedCount == c->lockedCapacity) {
    int32_t* grown = nullptr;
    size_t capacity = static_cast<size_t>(c->lockedCapacity) + BTR_LOCK_ARRAY_STEP;
    if (!mxbtrAllocFor(&grown, capacity * sizeof(int32_t), "(mxbtrLockFileAdd)")) return;
    if (c->lockedCount > 0) std::memcpy(grown, c->lockedFiles, static_cast<size_t>(c->lockedCount) * sizeof(int32_t));
    mxbtrFree(&c->lockedFiles);
    c->lockedFiles = grown;
    c->lockedCapacity = static_cast<int32_t>(capacity);
  }
  c->lockedFiles[c->lockedCount++] = file;
}

void btrFileUnlock(int32_t file) {
  BTR_CONFIG_T* c = mxbtrConfig();
  if (!c) return;
  for (int32_t i = 0; i < c->lockedCount; ++i) {
    if (c->lockedFiles[i] != file) continue;
    std::memmove(c->lockedFiles + i, c->lockedFiles + i + 1, static_cast<size_t>(c->lockedCount - i - 1) * sizeof(int32_t));
    --c->lockedCount;
    return;
  }
}
}
