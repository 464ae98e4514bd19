// The handle table: slots with generations, guarded by one mutex. A closed
// slot is reused only once the table has no unused slot left, the least
// recently closed first, so a handle value comes back only after some 2^30
// handles: a stale handle stays stale for the life of a process in practice.
#include "platform/handles/handles.h"

#include <deque>
#include <mutex>
#include <vector>

#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
enum : uint32_t {
  SLOT_BITS = 16,
  SLOT_LIMIT = (1u << SLOT_BITS) - 1,   // slot + 1 must fit in SLOT_BITS
  GEN_SHIFT = SLOT_BITS + 2,
  GEN_MASK = (1u << (32 - GEN_SHIFT)) - 1,
};

struct HANDLE_ENTRY_T {
  uint32_t generation = 0;   // of the current or last occupant
  uint32_t kind = 0;         // 0: free
  std::shared_ptr<void> object;
  PLAT_WAIT_FN wait = nullptr;
};

struct HANDLE_TABLE_T {
  std::mutex lock;
  std::vector<HANDLE_ENTRY_T> entries;
  std::deque<uint32_t> freeSlots;    // the least recently closed first
  uint32_t live = 0;
};

HANDLE_TABLE_T& table() {
  static HANDLE_TABLE_T* t = new HANDLE_TABLE_T;   // outlives every static destructor
  return *t;
}

HANDLE encode(uint32_t slot, uint32_t generation) { return (generation << GEN_SHIFT) | ((slot + 1) << 2); }

// The entry of a live handle, or null; the table lock must be held.
HANDLE_ENTRY_T* find(HANDLE_TABLE_T& t, HANDLE handle) {
  if (handle & 3) return nullptr;
  uint32_t slot = ((handle >> 2) & SLOT_LIMIT);
  if (slot == 0 || slot > t.entries.size()) return nullptr;
  HANDLE_ENTRY_T& e = t.entries[slot - 1];
  if (e.kind == 0 || e.generation != (handle >> GEN_SHIFT)) return nullptr;
  return &e;
}

bool isKernelKind(uint32_t kind) {
  return kind == PLAT_HK_PROCESS || kind == PLAT_HK_THREAD || kind == PLAT_HK_MAPPING || kind == PLAT_HK_EVENT ||
         kind == PLAT_HK_COMM;
}
}  // namespace

HANDLE platHandleNew(uint32_t kind, std::shared_ptr<void> object, PLAT_WAIT_FN wait) {
  HANDLE_TABLE_T& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  uint32_t slot;
  if (t.entries.size() < SLOT_LIMIT - 1) {
    t.entries.emplace_back();
    slot = uint32_t(t.entries.size() - 1);
  } else if (!t.freeSlots.empty()) {
    slot = t.freeSlots.front();
    t.freeSlots.pop_front();
  } else {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  HANDLE_ENTRY_T& e = t.entries[slot];
  e.generation = (e.generation % GEN_MASK) + 1;   // 1 .. GEN_MASK, never 0
  e.kind = kind;
  e.object = std::move(object);
  e.wait = wait;
  t.live++;
  return encode(slot, e.generation);
}

std::shared_ptr<void> platHandleObject(HANDLE handle, uint32_t kind) {
  HANDLE_TABLE_T& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  HANDLE_ENTRY_T* e = find(t, handle);
  if (!e || e->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return e->object;
}

uint32_t platHandleKind(HANDLE handle) {
  HANDLE_TABLE_T& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  HANDLE_ENTRY_T* e = find(t, handle);
  return e ? e->kind : 0;
}

bool platHandleClose(HANDLE handle, uint32_t kind) {
  std::shared_ptr<void> dying;   // released after the lock is left
  HANDLE_TABLE_T& t = table();
  {
    std::lock_guard<std::mutex> g(t.lock);
    HANDLE_ENTRY_T* e = find(t, handle);
    if (!e || e->kind != kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    dying = std::move(e->object);
    e->object.reset();
    e->kind = 0;
    e->wait = nullptr;
    t.freeSlots.push_back(((handle >> 2) & SLOT_LIMIT) - 1);
    t.live--;
  }
  return true;
}

uint32_t platHandleCount() {
  HANDLE_TABLE_T& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.live;
}

BOOL CloseHandle(HANDLE handle) {
  uint32_t kind = platHandleKind(handle);
  if (!isKernelKind(kind)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return platHandleClose(handle, kind) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
  std::shared_ptr<void> object;
  PLAT_WAIT_FN wait = nullptr;
  {
    HANDLE_TABLE_T& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    HANDLE_ENTRY_T* e = find(t, handle);
    if (e && isKernelKind(e->kind)) {
      object = e->object;
      wait = e->wait;
    }
  }
  if (!wait) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return wait(object, timeoutMs);
}
