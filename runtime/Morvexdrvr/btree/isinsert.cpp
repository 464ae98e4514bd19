// Adding entries: the split of full nodes, the master key that goes up to the
// parent, the raise of parent keys on appends, block allocation and the
// split markers that make other processes wait.
#include <cstring>

#include "isprivate.h"
#include "mxheap.h"

namespace {

enum : uint8_t { MARK_BYTE = 0xFF };

// Splits the full node of `level` for an insertion at *position: the lower
// entries go to a new block, the master key (last key of the lower node) goes
// up to the parent. The level's current node becomes the one that takes the
// insertion; *position becomes the position in it.
int splitNode(int level, int* position) {
  IS_FILE_T* h = isWork.handle;
  IS_LEVEL_T* lv = &h->levels[level];
  const int entrySize = isWork.entrySize;
  uint8_t* b = lv->buffer;
  const int n = isNodeCount(b);
  int k = (n / 2 + *position) / 2;
  if (k < 1) k = 1;
  if (k > n - 1) k = n - 1;

  uint8_t* lower = isNewBuffer();
  if (!lower) return IS_ERR_MEMORY;
  std::memcpy(lower + IS_NODE_HEADER, b + IS_NODE_HEADER, size_t(k) * entrySize);
  isPut16(lower, uint16_t(IS_NODE_CAPACITY - k * entrySize));
  lower[2] = uint8_t(k);
  std::memmove(b + IS_NODE_HEADER, b + IS_NODE_HEADER + k * entrySize, size_t(n - k) * entrySize);
  std::memset(b + IS_NODE_HEADER + (n - k) * entrySize, 0, size_t(k) * entrySize);
  isPut16(b, uint16_t(isNodeFree(b) + k * entrySize));
  b[2] = uint8_t(n - k);

  uint8_t master[IS_MAX_KEY];
  std::memcpy(master, isEntryAt(lower, k, entrySize), h->keyLength);
  int32_t newBlock = 0;
  int rc = isAllocBlock(&newBlock);
  const bool intoOld = *position > k;
  if (!rc) {
    if (intoOld) {
      rc = isout(h, lower, newBlock);
      *position -= k;
    } else {
      rc = isout(h, b, lv->block);
      std::memcpy(b, lower, IS_BLOCK_SIZE);
      lv->block = newBlock;
    }
  }
  mx_free(&lower);
  if (rc) return rc;
  // The master key lands before the parent's entry of the old block.
  IS_LEVEL_T* parent = &h->levels[level - 1];
  rc = isAddEntry(level - 1, master, uint32_t(newBlock), parent->position, true);
  if (rc) return rc;
  if (intoOld) parent->position = int16_t(parent->position + 1);
  return 0;
}

// A key above every key of the index: the last entry on the path at every
// level above takes it; an empty upper node gets its first entry.
int raiseLastKeys(int level, const uint8_t* key) {
  IS_FILE_T* h = isWork.handle;
  const int entrySize = isWork.entrySize;
  for (int l = 1; l < level; ++l) {
    IS_LEVEL_T* lv = &h->levels[l];
    uint8_t* b = lv->buffer;
    int n = isNodeCount(b);
    if (n == 0) {
      uint8_t* e = isEntryAt(b, 1, entrySize);
      std::memcpy(e, key, h->keyLength);
      isPutNumber(e + h->keyLength, uint32_t(h->levels[l + 1].block));
      isPut16(b, uint16_t(isNodeFree(b) - entrySize));
      b[2] = 1;
      n = 1;
    } else {
      std::memcpy(isEntryAt(b, n, entrySize), key, h->keyLength);
    }
    lv->position = int16_t(n);
    if (int rc = isout(h, b, lv->block)) return rc;
  }
  return 0;
}

}  // namespace

int isAllocBlock(int32_t* block) {
  IS_FILE_T* h = isWork.handle;
  uint8_t* b0 = h->levels[1].buffer;
  if (!b0 || h->levels[1].block != 0) return isFail(h, IS_ERR_DAMAGED, "isam");
  const uint32_t next = isHeader32(h, b0, IS_HDR_NEXT_BLOCK);
  if (next < uint32_t(h->levelCount) || next >= IS_NUMBER_LIMIT) return isFail(h, IS_ERR_DAMAGED, "isam");
  isSetHeader32(h, b0, IS_HDR_BLOCK_COUNT, isHeader32(h, b0, IS_HDR_BLOCK_COUNT) + 1);
  isSetHeader32(h, b0, IS_HDR_NEXT_BLOCK, next + 1);
  if (int rc = isout(h, b0, 0)) return rc;
  *block = int32_t(next);
  return 0;
}

int isStartSplit() {
  IS_FILE_T* h = isWork.handle;
  uint8_t* b0 = h->levels[1].buffer;
  if (!b0 || h->levels[1].block != 0) return isFail(h, IS_ERR_DAMAGED, "isStartSplit");
  b0[3] = uint8_t(b0[3] + 1);
  const uint8_t mark[IS_NODE_HEADER] = {MARK_BYTE, MARK_BYTE, b0[2], MARK_BYTE};
  if (!isIo->writeAt(&h->file, mark, IS_NODE_HEADER, 0)) return isFail(h, IS_ERR_WRITE, "isStartSplit");
  isWork.splitMarked = true;
  return 0;
}

int isEndSplit() {
  if (!isWork.splitMarked) return 0;
  isWork.splitMarked = false;
  IS_FILE_T* h = isWork.handle;
  const uint8_t* b0 = h->levels[1].buffer;
  uint8_t head[IS_NODE_HEADER];
  std::memcpy(head, b0, IS_NODE_HEADER);
  if (h->bigEndian) {
    head[0] = b0[1];
    head[1] = b0[0];
  }
  if (!isIo->writeAt(&h->file, head, IS_NODE_HEADER, 0)) return isFail(h, IS_ERR_WRITE, "isEndSplit");
  return 0;
}

int isAddEntry(int level, const uint8_t* key, uint32_t number, int position, bool parent) {
  IS_FILE_T* h = isWork.handle;
  IS_LEVEL_T* lv = &h->levels[level];
  const int entrySize = isWork.entrySize;
  const bool append = !parent && isWork.compare == 0;
  bool marked = false;
  int rc = 0;
  if (isNodeFree(lv->buffer) < entrySize) {
    if (level == 1) {
      isWork.status = IS_ROOT_FULL;
      return isFail(h, IS_ERR_ROOT_FULL, "isam");
    }
    if (level == isWork.leafLevel && !parent && isEnv.multiUser) {
      if ((rc = isStartSplit())) return rc;
      marked = true;
    }
    rc = splitNode(level, &position);
  }
  if (!rc && append) rc = raiseLastKeys(level, key);
  if (!rc) {
    uint8_t* b = lv->buffer;
    const int n = isNodeCount(b);
    if (position < 1 || position > n + 1 || isNodeFree(b) < entrySize) {
      rc = isFail(h, IS_ERR_DAMAGED, "isam");
    } else {
      uint8_t* e = isEntryAt(b, position, entrySize);
      std::memmove(e + entrySize, e, size_t(n - position + 1) * entrySize);
      std::memcpy(e, key, h->keyLength);
      isPutNumber(e + h->keyLength, number);
      isPut16(b, uint16_t(isNodeFree(b) - entrySize));
      b[2] = uint8_t(n + 1);
      lv->position = int16_t(position);
      rc = isout(h, b, lv->block);
    }
  }
  if (marked) {
    int endRc = isEndSplit();
    if (!rc) rc = endRc;
  }
  return rc;
}
