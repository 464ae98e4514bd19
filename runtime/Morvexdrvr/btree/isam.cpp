// The one entry point of the index engine: find, insert and delete keys.
#include <utility>
#include <cstring>

#include "isprivate.h"
#include "mxerror.h"
#include "mxheap.h"

namespace {

// Searches and changes an index held as a tree of nodes, with block 0 as the root and record
// numbers in the leaves. Each call checks its arguments, fills the shared isWork area and lets run
// do the work: descend leaves the path in the handle's levels, then the leaf is used for the find,
// insert or delete. A find-next may skip the descent by going on from the leaf place saved in the
// handle. Because isWork is shared by the helpers, one call must finish before another begins.
IS_LEVEL_T* leaf() { return &isWork.handle->levels[isWork.leafLevel]; }

// Multi-user finds: when block 0 on the file differs from the cached one
// another process has changed the index, so nothing cached can be trusted.
int checkAged(IS_FILE_T* h) {
  if (!isEnv.multiUser || h->levels[1].block != 0 || !h->levels[1].buffer) return 0;
  // Reads only the node header from the file, which is enough to compare and cheaper than a full
  // node.
  uint8_t head[IS_NODE_HEADER];
  if (!isIo->readAt(&h->file, head, IS_NODE_HEADER, 0)) return isFail(h, IS_ERR_READ, "isFilehasAged");
  uint8_t cached[IS_NODE_HEADER];
  std::memcpy(cached, h->levels[1].buffer, IS_NODE_HEADER);
  // For big-endian files the first two bytes are in the other order in the cache, so the copy is
  // swapped back before comparing. Without this an unchanged root would look changed.
  if (h->bigEndian) std::swap(cached[0], cached[1]);
  if (std::memcmp(head, cached, IS_NODE_HEADER) != 0) isForget(h);
  return 0;
}

// From the root to the leaf; for mode greater every level moves past an
// equal entry (or one below the key) to the next entry.
int descend() {
  IS_FILE_T* h = isWork.handle;
  const int entrySize = isWork.entrySize;
  int32_t block = 0;
  for (int level = 1; level <= h->levelCount; ++level) {
    if (level > 1) {
      // Block numbers read from a node must lie from 1 to one below the next-block number in the
      // root. If that number is 9, blocks 1 to 8 pass, while 0 and 9 are reported as damage before
      // they are read.
      const uint32_t next = isHeader32(h, h->levels[1].buffer, IS_HDR_NEXT_BLOCK);
      if (block < 1 || uint32_t(block) >= next) return isFail(h, IS_ERR_DAMAGED, "isam");
    }
    if (int rc = isget(level, block)) return rc;
    if (int rc = iskey(level)) return rc;
    IS_LEVEL_T* lv = &h->levels[level];
    const int n = isNodeCount(lv->buffer);
    // compare is 2 for an equal entry, 4 for an entry above the key and 0 when the entries are all
    // below it. In a leaf with 10, 20, 30, a find greater than 20 stops at position 2 with 2, then
    // moves to position 3 and sets 4. For 30 there is no next entry, so compare stays 2 and
    // settleFind reports the end.
    if (isWork.mode == IS_GREATER && n > 0 && isWork.compare != 4) {
      if (isWork.position < n) {
        ++isWork.position;
        isWork.compare = 4;
        isWork.number = int32_t(isEntryNumber(lv->buffer, isWork.position, entrySize, h->keyLength));
      } else {
        isWork.status = IS_AFTER_LAST;
      }
    }
    // The path is kept for every level because stepBack climbs it again.
    lv->position = int16_t(isWork.position);
    block = isWork.number;
  }
  return 0;
}

// One entry back from the leaf position, climbing while the path is at the
// first entry of its node, then down through the last entries.
int stepBack() {
  IS_FILE_T* h = isWork.handle;
  const int entrySize = isWork.entrySize;
  int level = isWork.leafLevel;
  while (level > 1 && h->levels[level].position < 2) --level;
  // With the leaf at position 1 and its parent at 3, the parent moves to 2 and the walk goes down
  // to the last entry of that child. If even the root is at its first entry, nothing lies before.
  IS_LEVEL_T* lv = &h->levels[level];
  if (lv->position < 2) {
    isWork.status = IS_BEFORE_FIRST;
    return 0;
  }
  --lv->position;
  int32_t block = int32_t(isEntryNumber(lv->buffer, lv->position, entrySize, h->keyLength));
  for (int l = level + 1; l <= isWork.leafLevel; ++l) {
    if (int rc = isget(l, block)) return rc;
    IS_LEVEL_T* down = &h->levels[l];
    const int n = isNodeCount(down->buffer);
    // A position of 0 would have no entry to follow, so an empty node on the way down counts as
    // damage.
    if (n == 0) return isFail(h, IS_ERR_DAMAGED, "isam");
    down->position = int16_t(n);
    block = int32_t(isEntryNumber(down->buffer, n, entrySize, h->keyLength));
  }
  isWork.position = leaf()->position;
  isWork.status = IS_FOUND;
  return 0;
}

// Leaf result of a find after the descent.
int settleFind() {
  const int n = isNodeCount(leaf()->buffer);
  const int c = isWork.compare;
  // An empty leaf is settled before compare is looked at, as there was no entry to compare with.
  if (n == 0) {
    isWork.status = IS_AFTER_LAST;
    return 0;
  }
  switch (isWork.mode) {
    case IS_EQUAL:
      isWork.status = c == 2 ? IS_FOUND : IS_NOT_EQUAL;
      return 0;
    case IS_GREATER_EQUAL:
      isWork.status = c == 0 ? IS_AFTER_LAST : IS_FOUND;
      return 0;
    case IS_GREATER:
      isWork.status = c == 4 ? IS_FOUND : IS_AFTER_LAST;
      return 0;
    case IS_LESS_EQUAL:
      // With 10, 20, 30 and key 25, the descent stops at 30 with compare 4, so one step back gives
      // 20. Key 35 gives compare 0 at position 3, and 30 is already the answer.
      if (c != 4) {
        isWork.status = IS_FOUND;
        return 0;
      }
      return stepBack();
    default:  // IS_LESS
      // Only an entry below the key will do, so an equal one also steps back: key 20 gives 10.
      if (c == 0) {
        isWork.status = IS_FOUND;
        return 0;
      }
      return stepBack();
  }
}

// Continues a find from the cached leaf position; *continued false when the
// leaf has changed since (the find then starts at the root).
int continueFind(bool* continued) {
  IS_FILE_T* h = isWork.handle;
  *continued = false;
  IS_LEVEL_T* lv = leaf();
  // Dropping the block number makes isget read the leaf again, so that changes by other processes
  // are noticed.
  if (isEnv.multiUser) lv->block = IS_NO_BLOCK;
  if (int rc = isget(isWork.leafLevel, h->contBlock)) return rc;
  const int n = isNodeCount(lv->buffer);
  const int p = h->contPosition + (isWork.mode == IS_GREATER ? 1 : -1);
  // The change byte must still match the one saved by findResult; otherwise the saved position may
  // point at another entry. The caller's key is not compared on this path.
  if (lv->buffer[3] != h->contChange || p < 1 || p > n) {
    isForget(h);
    return 0;
  }
  lv->position = int16_t(p);
  isWork.position = p;
  isWork.status = IS_FOUND;
  *continued = true;
  return 0;
}

int findResult(int32_t* number) {
  IS_FILE_T* h = isWork.handle;
  IS_LEVEL_T* lv = leaf();
  const int n = isNodeCount(lv->buffer);
  h->contMode = IS_NO_MODE;
  // Saves the place only when the same leaf has another entry in that direction. In a leaf of 5,
  // position 4 is saved for a find greater; at position 5 nothing is saved and the next call
  // descends from the root.
  if (isWork.status == IS_FOUND && isWork.operation == IS_OP_FIND_NEXT &&
      ((isWork.mode == IS_GREATER && lv->position < n) || (isWork.mode == IS_LESS && lv->position > 1))) {
    h->contMode = int16_t(isWork.mode);
    h->contBlock = lv->block;
    h->contPosition = lv->position;
    h->contChange = lv->buffer[3];
  }
  if (isWork.mode == IS_EQUAL && isWork.status != IS_FOUND) {
    error(IS_ERR_NOT_FOUND);
    return IS_ERR_NOT_FOUND;
  }
  if (isWork.status == IS_BEFORE_FIRST) {
    error(IS_ERR_NOTHING_BEFORE);
    return IS_ERR_NOTHING_BEFORE;
  }
  if (isWork.status != IS_FOUND) {
    error(IS_ERR_NOTHING_AFTER);
    return IS_ERR_NOTHING_AFTER;
  }
  const uint8_t* e = isEntryAt(lv->buffer, lv->position, isWork.entrySize);
  // The caller's key buffer receives the found key and so needs room for keyLength bytes. It is
  // written here only on success, ready to be passed to the next find.
  std::memcpy(isWork.key, e, h->keyLength);
  *number = int32_t(isGetNumber(e + h->keyLength));
  return 0;
}

int run(int32_t* number) {
  IS_FILE_T* h = isWork.handle;
  const int op = isWork.operation;
  // A level count of 0 means the root has not been read yet, so its failure is reported as a
  // failed open. Inserts and deletes ask for the root on every call.
  if (op == IS_OP_INSERT || op == IS_OP_DELETE || h->levelCount == 0) {
    const bool unknown = h->levelCount == 0;
    if (int rc = unknown ? isget(1, 0, IS_ERR_CANT_OPEN, "isam") : isget(1, 0)) return rc;
  }
  if (h->levelCount < 1) return isFail(h, IS_ERR_DAMAGED, "isam");
  isWork.entrySize = h->keyLength + IS_NUMBER_SIZE;
  isWork.leafLevel = h->levelCount;
  // The mode passed in for these two was not checked by isam; an exact match is what they need.
  if (op == IS_OP_INSERT || op == IS_OP_DELETE) isWork.mode = IS_EQUAL;

  if (op == IS_OP_FIND_NEXT && h->contMode != IS_NO_MODE && h->contMode == isWork.mode) {
    bool continued = false;
    if (int rc = continueFind(&continued)) {
      h->contMode = IS_NO_MODE;
      return rc;
    }
    if (continued) return findResult(number);
  }
  // The saved place ends here for every operation that does not continue it, inserts and deletes
  // included, as they can move entries.
  h->contMode = IS_NO_MODE;
  if (op == IS_OP_FIND || op == IS_OP_FIND_NEXT)
    if (int rc = checkAged(h)) return rc;
  if (int rc = descend()) return rc;

  IS_LEVEL_T* lv = leaf();
  switch (op) {
    case IS_OP_INSERT: {
      if (isWork.compare == 2 && isNodeCount(lv->buffer) > 0) {
        isWork.status = IS_DUPLICATE;
        errorWithText(IS_ERR_DUPLICATE, h->file.name);
        return IS_ERR_DUPLICATE;
      }
      // With 10 and 30 in the leaf, key 20 stops at position 2 with compare 4 and goes in at 2.
      // Key 40 stops at position 2 with compare 0 and goes in at 3.
      const int at = isWork.compare == 4 ? isWork.position : isWork.position + 1;
      isWork.insertPosition = at;
      int rc = isAddEntry(isWork.leafLevel, isWork.key, uint32_t(*number), at, false);
      isIo->commit(&h->file);
      return rc;
    }
    case IS_OP_DELETE: {
      if (isWork.compare != 2 || isNodeCount(lv->buffer) == 0) {
        isWork.status = IS_NOT_EQUAL;
        error(IS_ERR_NOT_FOUND);
        return IS_ERR_NOT_FOUND;
      }
      // A unique index may hold the key for another record (one a rebuild
      // left out as a duplicate): that entry is not this record's to remove.
      const bool inLeaf = lv->position >= 1 && lv->position <= isNodeCount(lv->buffer);
      // A number of 0 or less skips this owner test and removes the entry by its key alone.
      if (*number > 0 && inLeaf &&
          isEntryNumber(lv->buffer, lv->position, isWork.entrySize, h->keyLength) != uint32_t(*number)) {
        isWork.status = IS_OTHER_RECORD;
        error(IS_ERR_NOT_FOUND);
        return IS_ERR_NOT_FOUND;
      }
      int rc = isDeleteEntry(isWork.leafLevel);
      isIo->commit(&h->file);
      return rc;
    }
    default:
      if (int rc = settleFind()) return rc;
      return findResult(number);
  }
}

}  // namespace

int isam(IS_FILE_T* handle, uint8_t* key, int32_t* number, int operation, int mode) {
  if (!handle || !key || !number || handle->file.handle < 0) {
    error(IS_ERR_NOT_OPEN);
    return IS_ERR_NOT_OPEN;
  }
  const bool opOk = operation == IS_OP_INSERT || operation == IS_OP_DELETE || operation == IS_OP_FIND ||
                    operation == IS_OP_FIND_NEXT;
  const bool modeOk = mode >= IS_LESS && mode <= IS_GREATER;
  // The mode matters only for finds. A number to insert is tested for a negative value before the
  // unsigned compare with the limit.
  if (!opOk || (!modeOk && (operation == IS_OP_FIND || operation == IS_OP_FIND_NEXT)) ||
      (operation == IS_OP_INSERT && (*number < 0 || uint32_t(*number) > IS_NUMBER_LIMIT))) {
    error(IS_ERR_BAD_ARGUMENT);
    return IS_ERR_BAD_ARGUMENT;
  }
  // Every field that an earlier call may have left behind is set again, since run and its helpers
  // read them without further checks.
  isWork.handle = handle;
  isWork.key = key;
  isWork.number = *number;
  isWork.operation = operation;
  isWork.mode = mode;
  isWork.status = IS_FOUND;
  isWork.compare = 0;
  isWork.position = 0;
  isWork.splitMarked = false;
  const int rc = run(number);
  // A failed call must not leave a place from which a later find-next would go on.
  if (rc) handle->contMode = IS_NO_MODE;
  // Levels beyond the cached ones had scratch buffers for this call only.
  for (int l = handle->bufferCount + 1; l <= IS_MAX_LEVELS; ++l) {
    if (handle->levels[l].buffer || handle->levels[l].block != IS_NO_BLOCK) {
      mx_free(&handle->levels[l].buffer);
      handle->levels[l].block = IS_NO_BLOCK;
    }
  }
  return rc;
}
