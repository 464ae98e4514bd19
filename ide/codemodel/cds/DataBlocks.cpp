/*
 * Copies bytes into malloc blocks and files each block twice, by id and by address, so either
 * leads to the other. Creating, copying and freeing change both indexes under one lock, and a
 * block that cannot be entered is freed before the exception goes on.
 */
#include "cds/DataBlocks.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace cds {

namespace {
struct BLOCK_T {
  char* data;
  std::size_t size;
};
// Used by the apartments of every thread, hence the lock.
struct BLOCK_TABLE_T {
  std::mutex lock;
  std::unordered_map<DataBlockId, BLOCK_T> byId;
  std::unordered_map<const char*, DataBlockId> byAddress;
  DataBlockId next = 1;
};
BLOCK_TABLE_T& table() {
  static BLOCK_TABLE_T t;
  return t;
}

// Enters the block under an id not in use; lock held.
void enter(BLOCK_TABLE_T& t, char* data, std::size_t size) {
  while (t.next == 0 || t.byId.count(t.next)) ++t.next;
  // The counter moves past the id just taken, so a freed id does not come back until the counter
  // has wrapped.
  DataBlockId id = t.next++;
  t.byId.emplace(id, BLOCK_T{data, size});
  t.byAddress.emplace(data, id);
}

char* newBlock(const char* data, std::size_t size) {
  // malloc(0) may return null, which would look like a failure, so an empty block still gets one
  // byte.
  char* block = static_cast<char*>(std::malloc(size ? size : 1));
  if (!block) throw std::bad_alloc();
  if (size) std::memcpy(block, data, size);
  return block;
}
}  // namespace

char* DataBlockNew(const char* data, std::size_t size) {
  char* block = newBlock(data, size);
  BLOCK_TABLE_T& t = table();
  try {
    std::lock_guard<std::mutex> hold(t.lock);
    enter(t, block, size);
  } catch (...) {
    std::free(block);
    throw;
  }
  return block;
}

DataBlockId DataBlockIdOf(const char* block) {
  if (!block) return 0;
  BLOCK_TABLE_T& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.byAddress.find(block);
  return it == t.byAddress.end() ? 0 : it->second;
}

char* DataBlockCopy(DataBlockId id) {
  BLOCK_TABLE_T& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = id ? t.byId.find(id) : t.byId.end();
  if (it == t.byId.end()) return nullptr;
  // Copied with the lock still held, so no other thread can free the source through DataBlockFree
  // meanwhile.
  char* copy = newBlock(it->second.data, it->second.size);
  try {
    enter(t, copy, it->second.size);
  } catch (...) {
    std::free(copy);
    throw;
  }
  return copy;
}

void DataBlockFree(char* block) {
  if (!block) return;
  {
    BLOCK_TABLE_T& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.byAddress.find(block);
    if (it != t.byAddress.end()) {
      // Both entries go before the memory does: malloc may hand out a freed address again, and a
      // leftover entry would tie the new block to the old id.
      t.byId.erase(it->second);
      t.byAddress.erase(it);
    }
  }
  std::free(block);
}

std::size_t DataBlockCount() {
  BLOCK_TABLE_T& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.byId.size();
}

}  // namespace cds
