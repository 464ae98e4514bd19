// Global memory: fixed blocks by address, moveable blocks by slot.
#include "platform/globalmem/globalmem.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// A moveable handle holds slot + 1 in its top 20 bits, the generation in the next 9 and the tag in
// the low 3: slot 0 at generation 1 gives (1 << 12) | (1 << 3) | 4 = 0x100C.
enum : uint32_t {
  MOVEABLE_TAG = 4,         // low three bits of every moveable handle
  TAG_MASK = 7,
  GEN_BITS = 9,
  GEN_MASK = (1u << GEN_BITS) - 1,
  SLOT_SHIFT = 3 + GEN_BITS,
  // 1048574, so the last slot is 1048573 and its slot + 1, 0xFFFFE, still fits in 20 bits.
  SLOT_LIMIT = (1u << (32 - SLOT_SHIFT)) - 2,
  LOCK_MAX = 255,
};

struct BLOCK_T {
  char* data = nullptr;     // null: discarded (moveable) or free slot
  DWORD size = 0;
  DWORD capacity = 0;       // bytes allocated behind data
  uint32_t locks = 0;
  UINT flags = 0;
  uint32_t generation = 0;
  bool used = false;
};

// The mutex guards both tables. A pointer from find() holds only while it is held, since another
// call may grow the vector or erase the entry.
struct GLOBAL_HEAP_T {
  std::mutex lock;
  std::unordered_map<uintptr_t, BLOCK_T> fixed;   // by address
  std::vector<BLOCK_T> moveable;                   // by slot
  std::vector<uint32_t> freeSlots;
};

// Never deleted, so blocks can still be used and freed while static destructors run.
GLOBAL_HEAP_T& heap() {
  static GLOBAL_HEAP_T* h = new GLOBAL_HEAP_T;
  return *h;
}

bool isMoveableHandle(HGLOBAL mem) { return (mem & TAG_MASK) == MOVEABLE_TAG; }

HGLOBAL encode(uint32_t slot, uint32_t gen) { return ((slot + 1) << SLOT_SHIFT) | (gen << 3) | MOVEABLE_TAG; }

// The block of a handle, or null with ERROR_INVALID_HANDLE; lock held.
BLOCK_T* find(GLOBAL_HEAP_T& h, HGLOBAL mem) {
  if (isMoveableHandle(mem)) {
    // Still one above the index, so 0 names no block. The generation must match too, or an old
    // handle would reach the slot's next block.
    uint32_t slot = (mem >> SLOT_SHIFT);
    if (slot != 0 && slot <= h.moveable.size()) {
      BLOCK_T& b = h.moveable[slot - 1];
      if (b.used && b.generation == ((mem >> 3) & GEN_MASK)) return &b;
    }
  } else if (mem != 0) {
    auto it = h.fixed.find(uintptr_t(mem));
    if (it != h.fixed.end()) return &it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

char* allocate(DWORD bytes, bool zero) {
  // malloc(0) may return null, which callers would take for a lack of memory, so an empty block
  // gets one byte.
  size_t n = bytes ? bytes : 1;
  return static_cast<char*>(zero ? std::calloc(n, 1) : std::malloc(n));
}

HGLOBAL noMemory() {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

// Gives the block `bytes`, moving it when allowed; false when it cannot.
bool resize(BLOCK_T& b, DWORD bytes, bool mayMove, bool zero) {
  // Fits in place: a block of 100 bytes shrunk to 40 and grown to 90 keeps its address, and with
  // `zero` bytes 40 to 89 are cleared of their old contents.
  if (bytes <= b.capacity && b.data) {
    if (zero && bytes > b.size) std::memset(b.data + b.size, 0, bytes - b.size);
    b.size = bytes;
    return true;
  }
  if (!mayMove) return false;
  // With null data (a discarded block) realloc allocates afresh. When it fails, the old memory
  // stays valid and b is still unchanged.
  char* grown = static_cast<char*>(std::realloc(b.data, bytes ? bytes : 1));
  if (!grown) return false;
  if (zero && bytes > b.size) std::memset(grown + b.size, 0, bytes - b.size);
  b.data = grown;
  b.size = bytes;
  b.capacity = bytes;
  return true;
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  GLOBAL_HEAP_T& h = heap();
  bool zero = flags & GMEM_ZEROINIT;
  if (!(flags & GMEM_MOVEABLE)) {
    char* data = allocate(bytes, zero);
    if (!data) return noMemory();
    std::lock_guard<std::mutex> g(h.lock);
    BLOCK_T b;
    b.data = data;
    b.size = b.capacity = bytes;
    b.flags = flags;
    b.used = true;
    h.fixed[uintptr_t(data)] = b;
    return HGLOBAL(uintptr_t(data));
  }
  char* data = nullptr;
  // An empty moveable block keeps null data, which marks it discarded, so null is a failure only
  // when bytes were asked for.
  if (bytes && !(data = allocate(bytes, zero))) return noMemory();
  std::lock_guard<std::mutex> g(h.lock);
  uint32_t slot;
  if (!h.freeSlots.empty()) {
    slot = h.freeSlots.back();
    h.freeSlots.pop_back();
  } else if (h.moveable.size() < SLOT_LIMIT) {
    h.moveable.emplace_back();
    slot = uint32_t(h.moveable.size() - 1);
  } else {
    std::free(data);
    return noMemory();
  }
  BLOCK_T& b = h.moveable[slot];
  b.data = data;
  b.size = b.capacity = data ? bytes : 0;
  b.locks = 0;
  b.flags = flags;
  b.used = true;
  // Runs from 1 to 511, then back to 1. GlobalFree keeps the count, so a reused slot gets a handle
  // other than its last one.
  b.generation = (b.generation % GEN_MASK) + 1;
  return encode(slot, b.generation);
}

LPVOID GlobalLock(HGLOBAL mem) {
  GLOBAL_HEAP_T& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  BLOCK_T* b = find(h, mem);
  if (!b) return nullptr;
  if (!isMoveableHandle(mem)) return b->data;
  if (!b->data) return nullptr;   // discarded
  // Stops at 255 because GlobalFlags returns the count in the low byte, under the GMEM_ bits.
  if (b->locks < LOCK_MAX) b->locks++;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  GLOBAL_HEAP_T& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  BLOCK_T* b = find(h, mem);
  if (!b) return FALSE;
  if (!isMoveableHandle(mem)) return TRUE;
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--b->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) {
  GLOBAL_HEAP_T& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  BLOCK_T* b = find(h, mem);
  if (!b) return 0;
  bool zero = flags & GMEM_ZEROINIT;
  if (flags & GMEM_MODIFY) {
    // Only the discardable mark of a moveable block can change.
    if (isMoveableHandle(mem)) b->flags = (b->flags & ~UINT(GMEM_DISCARDABLE)) | (flags & GMEM_DISCARDABLE);
    return mem;
  }
  if (isMoveableHandle(mem)) {
    if (bytes == 0 && b->locks == 0) {   // an unlocked moveable block of 0 bytes is discarded
      std::free(b->data);
      b->data = nullptr;
      b->size = b->capacity = 0;
      return mem;
    }
    // A locked block resized to 0 also comes here: 0 fits its capacity, so resize() keeps the
    // memory and changes only the size.
    bool mayMove = b->locks == 0 || (flags & GMEM_MOVEABLE);
    if (!resize(*b, bytes, mayMove, zero)) return noMemory();
    return mem;
  }
  // Works on a copy because the address is the map's key: a failed resize leaves the entry as it
  // was, and a moved block has to be filed under its new address.
  BLOCK_T copy = *b;
  if (!resize(copy, bytes, flags & GMEM_MOVEABLE, zero)) return noMemory();
  if (copy.data == b->data) {
    *b = copy;
    return mem;
  }
  // realloc has already released the old address, and another thread may be given it at once. Its
  // GlobalAlloc waits for the lock, so this erase cannot remove the new block's entry.
  h.fixed.erase(uintptr_t(mem));
  h.fixed[uintptr_t(copy.data)] = copy;
  return HGLOBAL(uintptr_t(copy.data));
}

DWORD GlobalSize(HGLOBAL mem) {
  GLOBAL_HEAP_T& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  BLOCK_T* b = find(h, mem);
  return b ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL mem) {
  GLOBAL_HEAP_T& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  BLOCK_T* b = find(h, mem);
  if (!b) return GMEM_INVALID_HANDLE;
  if (!isMoveableHandle(mem)) return 0;
  return b->locks | (b->flags & GMEM_DISCARDABLE) | (b->data ? 0 : UINT(GMEM_DISCARDED));
}

// Tries the fixed blocks, then scans the slots one by one. Only the start of a block matches, not
// an address inside it. A live moveable handle passed as the address is returned as it is.
HGLOBAL GlobalHandle(LPCVOID address) {
  GLOBAL_HEAP_T& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  HGLOBAL asValue = HGLOBAL(uintptr_t(address));
  if (address && h.fixed.count(uintptr_t(address))) return asValue;
  for (size_t i = 0; address && i < h.moveable.size(); i++) {
    const BLOCK_T& b = h.moveable[i];
    if (b.used && b.data == address) return encode(uint32_t(i), b.generation);
  }
  if (isMoveableHandle(asValue) && find(h, asValue)) return asValue;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  GLOBAL_HEAP_T& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  BLOCK_T* b = find(h, mem);
  if (!b) return mem;
  std::free(b->data);
  if (isMoveableHandle(mem)) {
    // The reset clears the generation as well. Without carrying it over, the slot's next block
    // would start at 1 again and could answer to an old handle.
    uint32_t gen = b->generation;
    *b = BLOCK_T();
    b->generation = gen;
    h.freeSlots.push_back((mem >> SLOT_SHIFT) - 1);
  } else {
    h.fixed.erase(uintptr_t(mem));
  }
  return 0;
}

// The flags pass through unchanged because each LMEM_ value equals its GMEM_ one.
HLOCAL LocalAlloc(UINT flags, DWORD bytes) { return GlobalAlloc(flags, bytes); }
LPVOID LocalLock(HLOCAL mem) { return GlobalLock(mem); }
BOOL LocalUnlock(HLOCAL mem) { return GlobalUnlock(mem); }
HLOCAL LocalReAlloc(HLOCAL mem, DWORD bytes, UINT flags) { return GlobalReAlloc(mem, bytes, flags); }
DWORD LocalSize(HLOCAL mem) { return GlobalSize(mem); }
UINT LocalFlags(HLOCAL mem) { return GlobalFlags(mem); }
HLOCAL LocalHandle(LPCVOID address) { return GlobalHandle(address); }
HLOCAL LocalFree(HLOCAL mem) { return GlobalFree(mem); }
