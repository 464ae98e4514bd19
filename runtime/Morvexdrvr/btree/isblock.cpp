// Blocks of an index file: reading with the split wait, writing with the
// change counter, the header words and the node search.
#include <cstdio>
#include <cstring>

#include "isprivate.h"
#include "mxerror.h"
#include "mxheap.h"

// Moves index blocks between the file and the per-level buffers of a handle, and searches a loaded
// node for a key. A caller fills isWork with the handle, key and entry size, calls isget to load a
// block into a level, then iskey on that level, which leaves the entry position and the next
// block's number in isWork. isout writes a changed buffer back. Block 0 carries the header words
// beside its own entries, so loading it also sets the byte order, key length and level count that
// later blocks are checked against.
IS_WORK_T isWork;

namespace {

uint16_t swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

enum : int { BIG_ENDIAN_LEVELS = 16 };

}  // namespace

int isFail(const IS_FILE_T* h, int number, const char* routine) {
  char text[ERR_EXTRA_SIZE];
  if (h && h->fileNumber)
    std::snprintf(text, sizeof text, "Table = %s (%d) Source = Morvexdrvr.%s", h->file.name, int(h->fileNumber), routine);
  else if (h)
    std::snprintf(text, sizeof text, "Table = %s Source = Morvexdrvr.%s", h->file.name, routine);
  else
    std::snprintf(text, sizeof text, "Source = Morvexdrvr.%s", routine);
  errorWithText(number, text);
  return number;
}

uint8_t* isNewBuffer() {
  uint8_t* b = nullptr;
  mx_newzero(&b, IS_BLOCK_SIZE);
  return b;
}

// Buffers stay allocated; only their block numbers are cleared, so the next isget on a level reads
// the file again.
void isForget(IS_FILE_T* h) {
  for (int l = 1; l <= IS_MAX_LEVELS; ++l) h->levels[l].block = IS_NO_BLOCK;
  h->contMode = IS_NO_MODE;
}

uint32_t isHeader32(const IS_FILE_T* h, const uint8_t* block0, int offset) {
  uint32_t v = isGet32(block0 + offset);
  return h->bigEndian ? swap32(v) : v;
}

void isSetHeader32(const IS_FILE_T* h, uint8_t* block0, int offset, uint32_t value) {
  isPut32(block0 + offset, h->bigEndian ? swap32(value) : value);
}

uint16_t isHeader16(const IS_FILE_T* h, const uint8_t* block0, int offset) {
  uint16_t v = isGet16(block0 + offset);
  return h->bigEndian ? swap16(v) : v;
}

// The level count is small, so it shows the byte order: 3 levels stored the other way round read
// as 0x0300 = 768, above 16. A swapped low byte of 0x80 or more turns up as a negative number.
bool isBigEndianHeader(const uint8_t* block0) {
  int16_t levels = int16_t(isGet16(block0 + IS_HDR_LEVELS));
  return levels > BIG_ENDIAN_LEVELS || levels < 0;
}

// Needs h->bigEndian set first. Both words are checked before either is stored, so a damaged
// header leaves the handle's old values, and levelCount stays within the levels array.
int isTakeHeader(IS_FILE_T* h, const uint8_t* block0, const char* routine) {
  int keyLength = isHeader16(h, block0, IS_HDR_KEY_LENGTH);
  int levels = isHeader16(h, block0, IS_HDR_LEVELS);
  if (keyLength < 1 || keyLength > IS_MAX_KEY || levels < 1 || levels > IS_MAX_LEVELS)
    return isFail(h, IS_ERR_DAMAGED, routine);
  h->keyLength = int16_t(keyLength);
  h->levelCount = int16_t(levels);
  return 0;
}

// Free bytes and entry count must agree: with entries of 20 bytes, a node of 3 has to show its
// capacity less 60. h->keyLength must already be known.
int isCheckNode(IS_FILE_T* h, const uint8_t* b, int32_t block, const char* routine) {
  const int entrySize = h->keyLength + IS_NUMBER_SIZE;
  const int cap = isCapacity(block);
  const int used = isNodeCount(b) * entrySize;
  if (used > cap || isNodeFree(b) != cap - used) return isFail(h, IS_ERR_DAMAGED, routine);
  return 0;
}

bool isReadBlock(IS_FILE_T* h, uint8_t* buffer, int32_t block) {
  if (!isIo->readAt(&h->file, buffer, IS_BLOCK_SIZE, int64_t(block) * IS_BLOCK_SIZE)) return false;
  if (block == 0) h->bigEndian = isBigEndianHeader(buffer);
  // Only the free-bytes word is turned to native order in the buffer; header words stay as stored
  // and go through isHeader16 and isHeader32.
  if (h->bigEndian) isPut16(buffer, swap16(isGet16(buffer)));
  return true;
}

int isget(int level, int32_t block, int readError, const char* routine) {
  IS_FILE_T* h = isWork.handle;
  IS_LEVEL_T* lv = &h->levels[level];
  // During a multi-user transaction, an insert or delete reads the block again even when the level
  // already holds it.
  const bool reread = isEnv.multiUser && isEnv.transactionCount > 0 &&
                      (isWork.operation == IS_OP_INSERT || isWork.operation == IS_OP_DELETE);
  isWork.level = level;
  isWork.block = block;
  if (lv->buffer && lv->block == block && !reread) return 0;
  if (!lv->buffer && !(lv->buffer = isNewBuffer())) return IS_ERR_MEMORY;
  // Cleared before the read, so that a failed read or check cannot leave a buffer that the next
  // call takes for a loaded block.
  lv->block = IS_NO_BLOCK;
  if (block == 0) {
    // 0xFFFF in the free bytes: another process is splitting; wait for it.
    for (int tries = 1;; ++tries) {
      if (tries % IS_SPLIT_SLEEP_EVERY == 0 && isEnv.sleepMs) isEnv.sleepMs(IS_SPLIT_SLEEP_MS);
      if (!isIo->readAt(&h->file, lv->buffer, IS_BLOCK_SIZE, 0)) return isFail(h, readError, routine);
      // 0xFFFF is the same in both byte orders, so the mark can be tested before the order is
      // known.
      if (isGet16(lv->buffer) != IS_SPLIT_MARK) break;
      // A split can change blocks at other levels too, so all of them are forgotten.
      isForget(h);
      if (tries >= IS_SPLIT_TRIES) return isFail(h, IS_ERR_READ, "isget");
    }
    h->bigEndian = isBigEndianHeader(lv->buffer);
    if (h->bigEndian) isPut16(lv->buffer, swap16(isGet16(lv->buffer)));
    if (int rc = isTakeHeader(h, lv->buffer, routine)) return rc;
  } else if (!isReadBlock(h, lv->buffer, block)) {
    return isFail(h, readError, routine);
  }
  if (int rc = isCheckNode(h, lv->buffer, block, routine)) return rc;
  lv->block = block;
  return 0;
}

// The change counter in byte 3 wraps from 255 to 0, and stays raised in the buffer even if the
// write fails.
int isout(IS_FILE_T* h, uint8_t* buffer, int32_t block) {
  buffer[3] = uint8_t(buffer[3] + 1);
  const uint16_t freeBytes = isGet16(buffer);
  if (h->bigEndian) isPut16(buffer, swap16(freeBytes));
  bool ok;
  if (block == 0 && isWork.splitMarked && isWork.handle == h)
    // keep the split marker in place until the split is complete
    ok = isIo->writeAt(&h->file, buffer + IS_NODE_HEADER, IS_BLOCK_SIZE - IS_NODE_HEADER, IS_NODE_HEADER);
  else
    ok = isIo->writeAt(&h->file, buffer, IS_BLOCK_SIZE, int64_t(block) * IS_BLOCK_SIZE);
  // Back to native order whether or not the write worked, since the caller goes on using this
  // buffer.
  isPut16(buffer, freeBytes);
  return ok ? 0 : isFail(h, IS_ERR_WRITE, "isout");
}

int iskey(int level) {
  IS_FILE_T* h = isWork.handle;
  IS_LEVEL_T* lv = &h->levels[level];
  uint8_t* b = lv->buffer;
  const int n = isNodeCount(b);
  const int entrySize = isWork.entrySize;
  const int keyLength = h->keyLength;
  isWork.level = level;
  isWork.block = lv->block;
  if (n == 0) {  // the empty levels of a new file lead to the next block
    isWork.position = 0;
    isWork.compare = 0;
    isWork.status = IS_AFTER_LAST;
    isWork.number = lv->block + 1;
    isWork.nodeOffset = IS_NODE_HEADER;
    return 0;
  }
  // The count comes from the file; it is checked before the search so that no comparison runs past
  // the buffer.
  if (IS_NODE_HEADER + (n - 1) * entrySize > IS_NODE_CAPACITY || IS_NODE_HEADER + n * entrySize > IS_BLOCK_SIZE)
    return isFail(h, IS_ERR_DAMAGED, "iskey");
  // First entry not below the key (entries are strictly ascending).
  int lo = 1, hi = n + 1, c = 0;
  // With keys 10, 20, 30 and a search for 25, mid 2 moves lo to 3, mid 3 moves hi to 3, and entry
  // 3 is the answer. hi starts at n + 1 so that "beyond the last" has a value.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (std::memcmp(isEntryAt(b, mid, entrySize), isWork.key, keyLength) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Key above every entry: a search for 35 in 10, 20, 30 ends with lo = 4, and the last entry is
  // taken with compare 0. Otherwise compare is 2 for an equal key and 4 for a greater one.
  if (lo > n) {
    isWork.position = n;
    isWork.compare = 0;
  } else {
    c = std::memcmp(isEntryAt(b, lo, entrySize), isWork.key, keyLength);
    isWork.position = lo;
    isWork.compare = c == 0 ? 2 : 4;
  }
  isWork.nodeOffset = IS_NODE_HEADER + (isWork.position - 1) * entrySize;
  isWork.number = int32_t(isEntryNumber(b, isWork.position, entrySize, keyLength));
  isWork.status = IS_FOUND;
  return 0;
}
