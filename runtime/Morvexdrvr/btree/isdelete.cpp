// Deleting entries: a removed last key lowers the parent keys on the path; a
// node that becomes empty is taken out of its parent. Empty blocks stay in the
// file; blocks are never reused.
#include <cstring>

#include "isprivate.h"

int isDeleteEntry(int level) {
  IS_FILE_T* h = isWork.handle;
  IS_LEVEL_T* lv = &h->levels[level];
  const int entrySize = isWork.entrySize;
  const int keyLength = h->keyLength;
  uint8_t* b = lv->buffer;
  int n = isNodeCount(b);
  const int p = lv->position;
  if (p < 1 || p > n) return isFail(h, IS_ERR_DAMAGED, "isam");
  const bool wasLast = p == n;
  uint8_t* e = isEntryAt(b, p, entrySize);
  std::memmove(e, e + entrySize, size_t(n - p) * entrySize);
  std::memset(isEntryAt(b, n, entrySize), 0, entrySize);
  isPut16(b, uint16_t(isNodeFree(b) + entrySize));
  b[2] = uint8_t(--n);
  lv->position = int16_t(p - 1);
  if (int rc = isout(h, b, lv->block)) return rc;

  if (n > 0 && wasLast) {
    // The node's highest key went down: so does its entry in the parent,
    // and further up while that entry is its node's last.
    uint8_t last[IS_MAX_KEY];
    std::memcpy(last, isEntryAt(b, n, entrySize), keyLength);
    for (int l = level - 1; l >= 1; --l) {
      IS_LEVEL_T* up = &h->levels[l];
      uint8_t* pb = up->buffer;
      const int pp = up->position;
      if (pp < 1 || pp > isNodeCount(pb)) return isFail(h, IS_ERR_DAMAGED, "isam");
      std::memcpy(isEntryAt(pb, pp, entrySize), last, keyLength);
      if (int rc = isout(h, pb, up->block)) return rc;
      if (pp != isNodeCount(pb)) break;
    }
    return 0;
  }
  if (n == 0 && level > 1) {
    bool marked = false;
    if (level == isWork.leafLevel && isEnv.multiUser) {
      if (int rc = isStartSplit()) return rc;
      marked = true;
    }
    int rc = isDeleteEntry(level - 1);
    if (marked) {
      int endRc = isEndSplit();
      if (!rc) rc = endRc;
    }
    return rc;
  }
  return 0;
}
