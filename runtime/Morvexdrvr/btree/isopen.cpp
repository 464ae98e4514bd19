// Creating, opening and closing index files, and the per-level block cache.
#include <cstdio>
#include <cstring>

#include "isprivate.h"
#include "mxerror.h"
#include "mxheap.h"

namespace {

enum : int {
  MIN_FREE_FOR_BUFFER = 600,     // free memory a level buffer needs
  OPEN_RESERVE = 7000,           // memory kept back when sizing the cache
  OPEN_PER_BUFFER = 1100,
};

// Forgets which block each level holds and any continuation along with the memory, because
// positions mean nothing once their nodes are gone. Levels count from 1.
void freeBuffers(IS_FILE_T* h) {
  for (int l = 1; l <= IS_MAX_LEVELS; ++l) {
    mx_free(&h->levels[l].buffer);
    h->levels[l].block = IS_NO_BLOCK;
    h->levels[l].position = 0;
  }
  h->contMode = IS_NO_MODE;
}

int newLevelBuffer(IS_FILE_T* h, int level) {
  if (isEnv.freeMemory && isEnv.freeMemory() < MIN_FREE_FOR_BUFFER) {
    error(IS_ERR_MEMORY);
    return IS_ERR_MEMORY;
  }
  if (!(h->levels[level].buffer = isNewBuffer())) return IS_ERR_MEMORY;
  return 0;
}

// Sets up the cache for `count` levels; with 2 or more reads block 0.
int setupBuffers(IS_FILE_T* h, int count, const char* routine) {
  // The old cache goes first, so a failure further down can't leave blocks from the earlier setup.
  // Both callers free the buffers made before the failure.
  freeBuffers(h);
  // With 0 or 1 buffers nothing is read, so a damaged header goes unnoticed here and key length
  // and levels are not taken from it.
  if (count < 2) {
    h->bufferCount = int16_t(count < 0 ? 0 : count);
    return 0;
  }
  h->bufferCount = 0;
  if (int rc = newLevelBuffer(h, 1)) return rc;
  uint8_t* b0 = h->levels[1].buffer;
  if (!isReadBlock(h, b0, 0)) return isFail(h, IS_ERR_CANT_OPEN, routine);
  if (int rc = isTakeHeader(h, b0, routine)) return rc;
  // A split in progress elsewhere: the first isam reads block 0 again.
  const bool marked = isGet16(b0) == IS_SPLIT_MARK;
  // While the mark stands, the first two bytes of block 0 hold it instead of the free byte count,
  // so the node check would reject a sound file.
  if (!marked)
    if (int rc = isCheckNode(h, b0, 0, routine)) return rc;
  // More buffers than levels would stay idle: 5 asked for on a 3-level index gives 3.
  h->bufferCount = int16_t(count < h->levelCount ? count : h->levelCount);
  h->levels[1].block = marked ? IS_NO_BLOCK : 0;
  for (int l = 2; l <= h->bufferCount; ++l)
    if (int rc = newLevelBuffer(h, l)) return rc;
  return 0;
}

}  // namespace

// Reckons with half-full nodes. With a fanout of 50, 10000 records divide to 200 and then 4, two
// divisions, so 3 levels; 49 records need 1.
int isLevelsFor(int keyLength, uint32_t maxRecords) {
  int fanout = (IS_NODE_CAPACITY / (keyLength + IS_NUMBER_SIZE)) / 2;
  // A fanout of 1 would keep the division loop below from ending, and 0 would divide by zero.
  if (fanout <= 1) fanout = 2;
  if (maxRecords < uint32_t(fanout)) return 1;
  int divisions = 0;
  for (uint32_t n = maxRecords; n >= uint32_t(fanout); n /= uint32_t(fanout)) ++divisions;
  int levels = divisions + 1;
  return levels > IS_MAX_CREATE_LEVELS ? IS_MAX_CREATE_LEVELS : levels;
}

// Writes one empty node per level at once and returns the number of levels, or -1 after posting an
// error.
int isamcreate(const char* name, int keyLength, uint32_t maxRecords) {
  IS_IO_T io;
  std::memset(&io, 0, sizeof io);
  io.handle = -1;
  if (!name || !*name || keyLength < 1 || keyLength > IS_MAX_KEY) {
    IS_FILE_T named{};
    std::snprintf(named.file.name, sizeof named.file.name, "%s", name ? name : "");
    isFail(&named, IS_ERR_CANT_OPEN, "isamcreate");
    return -1;
  }
  const int levels = isLevelsFor(keyLength, maxRecords);
  if (!isIo->open(&io, name, true)) {
    IS_FILE_T named{};
    std::snprintf(named.file.name, sizeof named.file.name, "%s", name);
    isFail(&named, IS_ERR_CANT_OPEN, "isamcreate");
    return -1;
  }
  uint8_t block[IS_BLOCK_SIZE];
  std::memset(block, 0, sizeof block);
  isPut16(block, IS_ROOT_CAPACITY);
  isPut32(block + IS_HDR_BLOCK_COUNT, uint32_t(levels));
  isPut32(block + IS_HDR_ZERO, 0);
  // Three levels occupy blocks 0 to 2, so the first block a split may take is 3; isAllocBlock
  // rejects a number below the level count.
  isPut32(block + IS_HDR_NEXT_BLOCK, uint32_t(levels));
  isPut16(block + IS_HDR_KEY_LENGTH, uint16_t(keyLength));
  isPut16(block + IS_HDR_LEVELS, uint16_t(levels));
  bool ok = isIo->writeAt(&io, block, IS_BLOCK_SIZE, 0);
  std::memset(block, 0, sizeof block);
  isPut16(block, IS_NODE_CAPACITY);
  // Blocks must follow the order of the levels, since a search in an empty node goes on to block +
  // 1.
  for (int b = 1; ok && b < levels; ++b) ok = isIo->writeAt(&io, block, IS_BLOCK_SIZE, int64_t(b) * IS_BLOCK_SIZE);
  IS_FILE_T named{};
  // Copied before the close, so the error text doesn't depend on what close leaves in io.
  named.file = io;
  if (!ok) {
    isIo->close(&io);
    isFail(&named, IS_ERR_CANT_OPEN, "isamcreate");
    return -1;
  }
  if (!isIo->close(&io)) {
    isFail(&named, IS_ERR_CLOSE, "isamcreate");
    return -1;
  }
  return levels;
}

int isopen(IS_FILE_T* handle, const char* name, int bufferCount) {
  // Overwrites the handle without freeing anything, so it must not own buffers or an open file.
  std::memset(handle, 0, sizeof *handle);
  handle->file.handle = -1;
  handle->contMode = IS_NO_MODE;
  for (int l = 1; l <= IS_MAX_LEVELS; ++l) handle->levels[l].block = IS_NO_BLOCK;
  if (!isIo->open(&handle->file, name, false)) {
    handle->file.handle = -1;
    return isFail(handle, IS_ERR_CANT_OPEN, "isopen");
  }
  if (int rc = setupBuffers(handle, bufferCount, "isopen")) {
    freeBuffers(handle);
    isIo->close(&handle->file);
    return rc;
  }
  return 0;
}

int isSetBuffers(IS_FILE_T* handle, int bufferCount) {
  if (!handle || handle->file.handle < 0) {
    error(IS_ERR_NOT_OPEN);
    return IS_ERR_NOT_OPEN;
  }
  int rc = setupBuffers(handle, bufferCount, "isopen");
  // The file stays open after a failure, only without cached levels.
  if (rc) {
    freeBuffers(handle);
    handle->bufferCount = 0;
  }
  return rc;
}

int isClose(IS_FILE_T* handle) {
  if (!handle) return 0;
  freeBuffers(handle);
  mx_free(&handle->bulkBuffer);
  if (handle->file.handle < 0) return 0;
  if (!isIo->close(&handle->file)) return isFail(handle, IS_ERR_CLOSE, "isClose");
  return 0;
}

int isOpenIndex(IS_FILE_T** out, const char* root, int index, int wanted) {
  *out = nullptr;
  if (!root || index < 1 || index > IS_MAX_INDEXES) {
    error(IS_ERR_BAD_ARGUMENT);
    return IS_ERR_BAD_ARGUMENT;
  }
  char name[sizeof(IS_IO_T::name)];
  // snprintf returns the length it needed, so this catches a cut-off name, which could denote
  // another file.
  if (std::snprintf(name, sizeof name, "%s.k%d", root, index) >= int(sizeof name)) {
    error(IS_ERR_BAD_ARGUMENT);
    return IS_ERR_BAD_ARGUMENT;
  }
  // With 9200 bytes free, (9200 - 7000) / 1100 allows 2 buffers even if 4 are wanted.
  int64_t spare = isEnv.freeMemory ? (isEnv.freeMemory() - OPEN_RESERVE) / OPEN_PER_BUFFER : wanted;
  if (spare < 0) spare = 0;
  const int count = wanted < spare ? wanted : int(spare);
  IS_FILE_T* h = nullptr;
  if (!mx_newzero(&h, sizeof *h)) return IS_ERR_MEMORY;
  if (int rc = isopen(h, name, count)) {
    isClose(h);
    mx_free(&h);
    return rc;
  }
  *out = h;
  return 0;
}

int isFreeIndex(IS_FILE_T** handle) {
  if (!handle || !*handle) return 0;
  // The handle is freed even when closing fails, so the caller can't retry and has only the
  // returned error.
  int rc = isClose(*handle);
  mx_free(handle);
  return rc;
}
