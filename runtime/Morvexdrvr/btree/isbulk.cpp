// The bulk build of an index file: keys appended to leaf blocks laid out in
// advance, then the upper levels written bottom-up from the sorted leaves.
#include <cstring>

#include "isprivate.h"
#include "mxerror.h"
#include "mxheap.h"

namespace {

int capacityOf(int32_t block) { return block == 0 ? IS_ROOT_CAPACITY : IS_NODE_CAPACITY; }

void clearBuild(IS_FILE_T* h, int32_t block) {
  std::memset(h->bulkBuffer, 0, IS_BLOCK_SIZE);
  isPut16(h->bulkBuffer, uint16_t(capacityOf(block)));
  h->bulkBlock = block;
}

int writeBuild(IS_FILE_T* h) {
  isWork.splitMarked = false;
  if (isout(h, h->bulkBuffer, h->bulkBlock)) {
    errClear();
    return isFail(h, IS_ERR_BULK_WRITE, "isBulkAdd");
  }
  return 0;
}

// Appends to the level being filled; a full block moves on to the next
// block of the level, never beyond it.
int append(IS_FILE_T* h, const uint8_t* key, uint32_t number) {
  uint8_t* b = h->bulkBuffer;
  const int size = h->bulkEntrySize;
  if (h->bulkBlock == 0) {
    if (IS_NODE_HEADER + (isNodeCount(b) + 1) * size > IS_NODE_HEADER + IS_ROOT_CAPACITY)
      return isFail(h, IS_ERR_PLAN, "isBulkAdd");
  } else if (isNodeCount(b) >= h->bulkPerBlock) {
    if (h->bulkBlock + 1 >= h->bulkLevelStart[h->bulkLevel + 1]) return isFail(h, IS_ERR_PLAN, "isBulkAdd");
    if (int rc = writeBuild(h)) return rc;
    clearBuild(h, h->bulkBlock + 1);
  }
  uint8_t* e = isEntryAt(b, isNodeCount(b) + 1, size);
  std::memcpy(e, key, size_t(h->keyLength));
  isPutNumber(e + h->keyLength, number);
  b[2] = uint8_t(b[2] + 1);
  isPut16(b, uint16_t(isNodeFree(b) - size));
  ++h->bulkEntries;
  return 0;
}

}  // namespace

int isBulkFill(int keyLength) {
  int fill = (IS_NODE_CAPACITY / (keyLength + IS_NUMBER_SIZE)) * IS_BULK_FILL_PERCENT / 100;
  return fill < 1 ? 1 : fill;
}

int isBulkBegin(IS_FILE_T* h, uint32_t records) {
  uint8_t b0[IS_BLOCK_SIZE];
  if (!isReadBlock(h, b0, 0)) return isFail(h, IS_ERR_BULK_READ, "isBulkBegin");
  if (int rc = isTakeHeader(h, b0, "isBulkBegin")) return rc;
  const int levels = h->levelCount;
  h->bulkEntrySize = int16_t(h->keyLength + IS_NUMBER_SIZE);
  h->bulkLevels = int16_t(levels);
  h->bulkPerBlock = int16_t(isBulkFill(h->keyLength));
  // Blocks per level from the leaves up; the root is block 0 alone.
  uint32_t count[IS_MAX_LEVELS + 1];
  const uint32_t fill = uint32_t(h->bulkPerBlock);
  count[1] = 1;
  for (int l = levels; l >= 2; --l) {
    const uint32_t below = l == levels ? records : count[l + 1];
    count[l] = (below + fill - 1) / fill;
    if (count[l] < 1) count[l] = 1;
  }
  h->bulkLevelStart[1] = 0;
  for (int l = 2; l <= levels + 1; ++l) {
    const uint64_t next = uint64_t(h->bulkLevelStart[l - 1]) + count[l - 1];
    if (next > IS_NUMBER_LIMIT) return isFail(h, IS_ERR_PLAN, "isBulkBegin");
    h->bulkLevelStart[l] = int32_t(next);
  }
  if (!h->bulkBuffer && !(h->bulkBuffer = isNewBuffer())) return IS_ERR_MEMORY;
  // Sizes the file: an empty node at the last block.
  const int32_t last = h->bulkLevelStart[levels + 1] - 1;
  clearBuild(h, last);
  if (last > 0)
    if (int rc = writeBuild(h)) return rc;
  h->bulkLevel = int16_t(levels);
  h->bulkEntries = 0;
  clearBuild(h, h->bulkLevelStart[levels]);
  return 0;
}

int isBulkAdd(IS_FILE_T* h, const uint8_t* key, uint32_t number) {
  if (!h->bulkBuffer) {
    error(IS_ERR_BAD_ARGUMENT);
    return IS_ERR_BAD_ARGUMENT;
  }
  return append(h, key, number);
}

int isBulkFlush(IS_FILE_T* h) { return h->bulkBuffer ? writeBuild(h) : 0; }

int32_t isBulkLeafStart(const IS_FILE_T* h) { return h->bulkLevelStart[h->bulkLevels]; }
int32_t isBulkLeafBlocks(const IS_FILE_T* h) {
  return h->bulkLevelStart[h->bulkLevels + 1] - h->bulkLevelStart[h->bulkLevels];
}

int isBulkBuild(IS_FILE_T* h, IS_DUPLICATE_FN onDuplicate, void* context, uint32_t* duplicates) {
  if (duplicates) *duplicates = 0;
  if (!h->bulkBuffer) {
    error(IS_ERR_BAD_ARGUMENT);
    return IS_ERR_BAD_ARGUMENT;
  }
  const int levels = h->bulkLevels;
  const int size = h->bulkEntrySize;
  const int keyLength = h->keyLength;
  uint8_t block[IS_BLOCK_SIZE];
  uint8_t lastKey[IS_MAX_KEY + IS_NUMBER_SIZE];
  bool haveLast = false;
  uint32_t lastNumber = 0;
  // Blocks filled at the level below: the leaves' blocks holding entries.
  int32_t filled = levels == 1 ? 1 : h->bulkBlock - h->bulkLevelStart[levels] + 1;
  if (levels > 1 && isNodeCount(h->bulkBuffer) == 0 && filled > 1) --filled;
  int rc = 0;
  // Level t is written from the blocks of level t + 1; the pass over the
  // leaves also takes out equal keys. A single level is its own leaf.
  for (int t = levels == 1 ? 1 : levels - 1; t >= 1 && !rc; --t) {
    const int below = levels == 1 ? 1 : t + 1;
    const bool leaves = below == levels;
    if (levels > 1) {
      h->bulkLevel = int16_t(t);
      h->bulkEntries = 0;
      clearBuild(h, h->bulkLevelStart[t]);
    }
    const int32_t from = h->bulkLevelStart[below];
    for (int32_t k = 0; k < filled && !rc; ++k) {
      const int32_t at = from + k;
      if (!isReadBlock(h, block, at)) {
        rc = isFail(h, IS_ERR_BULK_READ, "isBulkBuild");
        break;
      }
      if (leaves) {
        // Equal keys: the first stays, the others leave the leaf.
        int n = isNodeCount(block), kept = 0;
        for (int e = 1; e <= n; ++e) {
          uint8_t* entry = isEntryAt(block, e, size);
          const uint32_t number = isGetNumber(entry + keyLength);
          if (haveLast && std::memcmp(entry, lastKey, size_t(keyLength)) == 0) {
            if (duplicates) ++*duplicates;
            if (onDuplicate && onDuplicate(context, lastNumber, number)) {
              rc = IS_ERR_DUPLICATE;
              break;
            }
            continue;
          }
          std::memcpy(lastKey, entry, size_t(keyLength));
          lastNumber = number;
          haveLast = true;
          if (++kept != e) std::memmove(isEntryAt(block, kept, size), entry, size_t(size));
        }
        if (rc) break;
        if (kept != n) {
          std::memset(isEntryAt(block, kept + 1, size), 0, size_t((n - kept) * size));
          block[2] = uint8_t(kept);
          isPut16(block, uint16_t(capacityOf(at) - kept * size));
          isWork.splitMarked = false;
          if (levels > 1 && isout(h, block, at)) {
            errClear();
            rc = isFail(h, IS_ERR_BULK_WRITE, "isBulkBuild");
            break;
          }
        }
        if (levels == 1) break;
      }
      const int n = isNodeCount(block);
      if (n == 0) continue;  // nothing left: the block stays out of the tree
      rc = append(h, isEntryAt(block, n, size), uint32_t(at));
    }
    if (rc || levels == 1) break;
    // The level just filled becomes the level below.
    filled = h->bulkBlock - h->bulkLevelStart[t] + 1;
    if (t > 1) rc = writeBuild(h);
  }
  if (!rc) {
    // Block 0 with the header words (a single level: the leaf itself).
    uint8_t* b0 = h->bulkBuffer;
    if (levels == 1) {
      std::memcpy(b0, block, IS_BLOCK_SIZE);
      h->bulkBlock = 0;
    }
    const uint32_t blocks = uint32_t(h->bulkLevelStart[levels + 1]);
    isPut32(b0 + IS_HDR_BLOCK_COUNT, blocks);
    isPut32(b0 + IS_HDR_ZERO, 0);
    isPut32(b0 + IS_HDR_NEXT_BLOCK, blocks);
    isPut16(b0 + IS_HDR_KEY_LENGTH, uint16_t(keyLength));
    isPut16(b0 + IS_HDR_LEVELS, uint16_t(levels));
    rc = writeBuild(h);
  }
  mx_free(&h->bulkBuffer);
  isForget(h);
  return rc;
}

int isClearSplitMark(const char* name) {
  IS_FILE_T h;
  if (isopen(&h, name, 0)) return -1;
  uint8_t b0[IS_BLOCK_SIZE];
  int result = 0;
  if (!isReadBlock(&h, b0, 0)) {
    isFail(&h, IS_ERR_READ, "isClearSplitMark");
    result = -1;
  } else if (isGet16(b0) == IS_SPLIT_MARK) {
    h.bigEndian = isBigEndianHeader(b0);
    if (isTakeHeader(&h, b0, "isClearSplitMark")) {
      result = -1;
    } else {
      const int used = isNodeCount(b0) * (h.keyLength + IS_NUMBER_SIZE);
      if (used > IS_ROOT_CAPACITY) {
        isFail(&h, IS_ERR_DAMAGED, "isClearSplitMark");
        result = -1;
      } else {
        isPut16(b0, uint16_t(IS_ROOT_CAPACITY - used));
        isWork.splitMarked = false;
        result = isout(&h, b0, 0) ? -1 : 1;
      }
    }
  }
  if (isClose(&h) && result >= 0) result = -1;
  return result;
}
