// The variable-length store (".vld"): blocks of 98 size classes, free lists
// whose heads live in the 512-byte store header, splits of larger blocks.
// The header is read and written around every allocation and free.
#include <cstring>

#include "btree.h"
#include "dbapi.h"
#include "mxheap.h"
#include "natcompress.h"
#include "natprivate.h"

namespace {
// A free piece of SPLIT_WRITE_LIMIT bytes or more gets its head written on its own in vldAlloc.
// MAX_BLOCK is the size of the largest class: 512 * (98 - 34) = 32768.
enum : uint32_t { SPLIT_WRITE_LIMIT = 4096, MAX_BLOCK = 32768 };

// In memory form of the store header. `end` is the offset just past the last block, and head[c] is
// the first free block of class c, 0 for an empty list. On disk, head[c] sits at byte 4 * c, so
// slot 0 holds `end` and head[0] stays unused.
struct VLD_HEADER_T {
  uint32_t end;
  uint32_t head[VLD_CLASSES + 1];  // 1..98
};

// Returns the bytes read or -1 on error. A short read is no error here, so callers compare the
// count.
int32_t readAt(FIO_FILE_T* f, void* b, uint32_t n, int64_t at) {
  uint8_t err = FIO_OK;
  int32_t got = natNtShared() && !isWritesHeld() ? fioReadAtUnlocked(f, b, &err, n, at) : isHeldReadAt(f, b, &err, n, at);
  return err == FIO_OK ? got : -1;
}

bool writeAt(FIO_FILE_T* f, const void* b, uint32_t n, int64_t at) {
  uint8_t err = FIO_OK;
  if (natNtShared() && !isWritesHeld()) fioWriteAtUnlocked(f, b, &err, n, at);
  else isHeldWriteAt(f, b, &err, n, at);
  return err == FIO_OK;
}

// A header that cannot be read, or whose end lies below the first block,
// starts afresh.
void readHeader(FIO_FILE_T* f, VLD_HEADER_T* h) {
  uint8_t raw[VLD_HEADER_SIZE];
  std::memset(h, 0, sizeof *h);
  h->end = VLD_FIRST_BLOCK;
  if (readAt(f, raw, VLD_HEADER_SIZE, 0) != static_cast<int32_t>(VLD_HEADER_SIZE)) return;
  uint32_t end = natGet32(raw, 0);
  if (end < VLD_FIRST_BLOCK) return;
  // The heads are copied as they stand; takeHead checks each one when it is about to be used.
  h->end = end;
  for (uint32_t c = 1; c <= VLD_CLASSES; ++c) h->head[c] = natGet32(raw, 4 * c);
}

// True means failure, the reverse of writeAt.
bool writeHeader(FIO_FILE_T* f, const VLD_HEADER_T* h) {
  uint8_t raw[VLD_HEADER_SIZE] = {};
  natPut32(raw, 0, h->end);
  for (uint32_t c = 1; c <= VLD_CLASSES; ++c) natPut32(raw, 4 * c, h->head[c]);
  if (writeAt(f, raw, VLD_HEADER_SIZE, 0)) return false;
  apiPostError(VLDERR_HEADER_WRITE, f->name);
  return true;
}

// The zero lies where an item keeps its length, so vldRead and vldFree refuse a block that is
// already free. The 8 bytes just fit the smallest class.
void freeHead(uint8_t* out, uint32_t c, uint32_t next) {
  natPut16(out, 0, 0);
  natPut16(out, 2, static_cast<uint16_t>(c));
  natPut32(out, 4, next);
}

// The free block at `offset` when it is one of class c inside the store.
bool validFree(FIO_FILE_T* f, const VLD_HEADER_T* h, uint32_t offset, uint32_t c, uint32_t* next) {
  // The comparison with `end` must come before the subtraction, which is unsigned and would wrap
  // for an offset past the end.
  if (offset < VLD_FIRST_BLOCK || offset >= h->end || h->end - offset < vldClassSize(c)) return false;
  uint8_t b[VLD_FREE_HEAD];
  if (readAt(f, b, VLD_FREE_HEAD, offset) != static_cast<int32_t>(VLD_FREE_HEAD)) return false;
  if (natGet16(b, 0) != 0 || natGet16(b, 2) != c) return false;
  *next = natGet32(b, 4);
  return true;
}

// Takes the head of list c when it is valid; an invalid head drops the list.
bool takeHead(FIO_FILE_T* f, VLD_HEADER_T* h, uint32_t c, uint32_t* offset) {
  if (!h->head[c]) return false;
  uint32_t next = 0;
  if (!validFree(f, h, h->head[c], c, &next)) {
    // Without a valid block its `next` cannot be followed, so the whole chain is given up.
    h->head[c] = 0;
    return false;
  }
  *offset = h->head[c];
  h->head[c] = next;
  return true;
}
}  // namespace

// Sizes round up in steps of 8, 64, 256 and 512 bytes: 100 gives (100 + 7) / 8 = 13, and 129 gives
// 192 / 64 + 14 = 17. Anything above MAX_BLOCK yields VLD_CLASSES + 1, which vldAlloc refuses.
uint32_t vldClass(uint32_t n) {
  if (n <= 128) return n ? (n + 7) / 8 : 1;
  if (n <= 1024) return (n + 63) / 64 + 14;
  if (n <= 4096) return (n + 255) / 256 + 26;
  if (n <= MAX_BLOCK) return (n + 511) / 512 + 34;
  return VLD_CLASSES + 1;
}

// Inverse of vldClass; the two must change together, since blocks on disk are known only by class
// or item length. Class 17 is 64 * (17 - 14) = 192 bytes.
uint32_t vldClassSize(uint32_t c) {
  if (c <= 16) return 8 * c;
  if (c <= 30) return 64 * (c - 14);
  if (c <= 42) return 256 * (c - 26);
  return 512 * (c - 34);
}

bool vldInit(FIO_FILE_T* store) {
  VLD_HEADER_T h;
  std::memset(&h, 0, sizeof h);
  h.end = VLD_FIRST_BLOCK;
  return writeHeader(store, &h);
}

// Returns the item's offset, or 0 after a failure. The header is written last, once the item is
// stored.
uint32_t vldAlloc(FIO_FILE_T* store, const uint8_t* item) {
  uint32_t n = dmItemLength(item);
  uint32_t c = vldClass(n);
  if (n < 2 || c > VLD_CLASSES) {
    apiPostError(VLDERR_ITEM_WRITE, store->name);
    return 0;
  }
  uint32_t size = vldClassSize(c);
  VLD_HEADER_T h;
  readHeader(store, &h);
  uint32_t block = 0, k = c;
  if (!takeHead(store, &h, c, &block)) {
    // When the exact class has nothing, only blocks of at least double the size are split: 104
    // bytes start at vldClass(208) = 18, which is 256 bytes. From 8192 bytes up, any larger class
    // will do.
    uint32_t from = size >= 8192 ? c : vldClass(2 * size);
    // The break skips ++k, so k stays the class of the block found.
    for (k = from; k <= VLD_CLASSES && !block; ++k)
      if (takeHead(store, &h, k, &block)) break;
    if (!block) {
      // No list had a block, so the store grows by exactly one; k = c leaves no surplus to split.
      k = c;
      block = h.end;
      h.end += size;
    }
  }
  // The surplus of a larger block goes back to the lists as pieces from its
  // front; pieces below 4096 bytes go out in one write with the item.
  uint32_t surplus = vldClassSize(k) - size;
  uint32_t at = block;
  uint8_t* run = nullptr;
  uint32_t runStart = 0;
  while (surplus) {
    // Pieces are never larger than the item's own class. All sizes are multiples of 8, so the
    // surplus comes out at exactly zero.
    uint32_t p = c;
    while (p > 1 && vldClassSize(p) > surplus) --p;
    uint32_t piece = vldClassSize(p);
    uint8_t headBytes[VLD_FREE_HEAD];
    freeHead(headBytes, p, h.head[p]);
    if (piece >= SPLIT_WRITE_LIMIT) {
      if (!writeAt(store, headBytes, VLD_FREE_HEAD, at)) {
        apiPostError(VLDERR_ITEM_WRITE, store->name);
        return 0;
      }
    } else {
      if (!run) {
        runStart = at;
        // Piece sizes never grow along the block, so once the run starts, all later pieces join
        // it. The buffer reaches to the block's end and has room for the item too.
        if (!mx_newzero(&run, block + vldClassSize(k) - at)) return 0;
      }
      std::memcpy(run + (at - runStart), headBytes, VLD_FREE_HEAD);
    }
    h.head[p] = at;
    at += piece;
    surplus -= piece;
  }
  bool ok;
  if (run) {
    std::memcpy(run + (at - runStart), item, n);
    ok = writeAt(store, run, at - runStart + n, runStart);
    mx_free(&run);
  } else {
    ok = writeAt(store, item, n, at);
  }
  if (!ok) {
    apiPostError(VLDERR_ITEM_WRITE, store->name);
    return 0;
  }
  if (writeHeader(store, &h)) return 0;
  return at;
}

// The caller frees the returned item with mx_free. A null return leaves `length` unset.
uint8_t* vldRead(FIO_FILE_T* store, uint32_t offset, uint32_t* length) {
  uint8_t word[2];
  uint32_t n = 0;
  if (offset >= VLD_FIRST_BLOCK && readAt(store, word, 2, offset) == 2) n = (word[0] | word[1] << 8) & VLD_MAX_ITEM;
  if (n < 2) {
    apiPostError(VLDERR_READ, store->name);
    return nullptr;
  }
  uint8_t* item = nullptr;
  if (!mx_new(&item, n)) return nullptr;
  if (readAt(store, item, n, offset) != static_cast<int32_t>(n)) {
    mx_free(&item);
    apiPostError(VLDERR_READ, store->name);
    return nullptr;
  }
  *length = n;
  return item;
}

bool vldFree(FIO_FILE_T* store, uint32_t offset) {
  uint8_t b[VLD_FREE_HEAD];
  uint32_t n = 0;
  // Two bytes are enough, because a tiny item at the end of the file may be shorter than a free
  // head.
  if (offset >= VLD_FIRST_BLOCK && readAt(store, b, VLD_FREE_HEAD, offset) >= 2) n = natGet16(b, 0) & VLD_MAX_ITEM;
  if (n < 2) {
    apiPostError(VLDERR_READ, store->name);
    return true;
  }
  VLD_HEADER_T h;
  readHeader(store, &h);
  uint32_t c = vldClass(n);
  if (offset >= h.end || h.end - offset < vldClassSize(c)) {
    apiPostError(VLDERR_READ, store->name);
    return true;
  }
  freeHead(b, c, h.head[c]);
  // The block's head is written before the store header points to it.
  if (!writeAt(store, b, VLD_FREE_HEAD, offset)) {
    apiPostError(VLDERR_READ, store->name);
    return true;
  }
  h.head[c] = offset;
  return writeHeader(store, &h);
}

// Returns the offset now holding the item, or 0. Lengths 40 and 37 share class 5 and stay in
// place; 300 is class 19 and moves.
uint32_t vldRewrite(FIO_FILE_T* store, const uint8_t* item, uint32_t oldOffset) {
  uint8_t word[2];
  uint32_t old = 0;
  if (oldOffset >= VLD_FIRST_BLOCK && readAt(store, word, 2, oldOffset) == 2) old = (word[0] | word[1] << 8) & VLD_MAX_ITEM;
  VLD_HEADER_T h;
  readHeader(store, &h);
  // A length word that claims a block reaching past the store is damage.
  if (old < 2 || oldOffset >= h.end || h.end - oldOffset < vldClassSize(vldClass(old))) {
    apiPostError(VLDERR_READ, store->name);
    return 0;
  }
  uint32_t n = dmItemLength(item);
  if (vldClass(old) == vldClass(n)) {
    if (!writeAt(store, item, n, oldOffset)) {
      apiPostError(VLDERR_READ, store->name);
      return 0;
    }
    return oldOffset;
  }
  // The new block comes first, so a failed allocation does not free the old item.
  uint32_t offset = vldAlloc(store, item);
  if (offset) vldFree(store, oldOffset);
  return offset;
}
