// The allocation family over the C heap.
#include "mxheap.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "mxerror.h"

// A size of 0 still allocates one byte, so a null result means failure and nothing else. On
// failure *pp is null as well.
void* mx_new(void** pp, size_t size) {
  *pp = std::malloc(size ? size : 1);
  if (!*pp) error(ERR_OUT_OF_MEMORY);
  return *pp;
}

void* mx_newzero(void** pp, size_t size) {
  *pp = std::calloc(1, size ? size : 1);
  if (!*pp) error(ERR_OUT_OF_MEMORY);
  return *pp;
}

// On failure the old block stays allocated and still belongs to the caller, who must keep p until
// the result is checked.
void* mx_resize(void* p, size_t size) {
  void* q = std::realloc(p, size ? size : 1);
  if (!q) error(ERR_OUT_OF_MEMORY);
  return q;
}

void* mx_resizezero(void* p, size_t oldSize, size_t size) {
  // The grown part starts at the old size, never past the block's real end
  // (a wrong old size cannot leave grown bytes unzeroed).
  size_t had = p ? malloc_usable_size(p) : 0;
  // With 24 usable bytes and a stated old size of 10, growing to 40 clears bytes 10 to 39; a
  // stated old size of 100 clears 24 to 39.
  if (oldSize < had) had = oldSize;
  void* q = mx_resize(p, size);
  if (q && size > had) std::memset(static_cast<char*>(q) + had, 0, size - had);
  return q;
}

// Nulling the caller's pointer makes a second call on it do nothing.
void mx_free(void** pp) {
  if (pp && *pp) {
    std::free(*pp);
    *pp = nullptr;
  }
}

// Null text is copied as an empty string; the caller owns the copy.
char* mx_stralloc(char** pp, const char* text) {
  if (!text) text = "";
  size_t n = std::strlen(text) + 1;
  if (!mx_new(reinterpret_cast<void**>(pp), n)) return nullptr;
  std::memcpy(*pp, text, n);
  return *pp;
}

void mx_compact() { malloc_trim(0); }

// ---- Program memory blocks ----------------------------------------------------

namespace {
// The local static is built on first use, so the map is ready even for calls made during static
// initialisation.
std::unordered_map<uintptr_t, uint32_t>& programBlocks() {
  static std::unordered_map<uintptr_t, uint32_t> blocks;
  return blocks;
}
}  // namespace

// Sizes are kept beside the blocks, keyed by address. Noting a block again replaces its size, and
// an address never noted or since forgotten reads as 0.
void heapNoteBlock(const void* block, uint32_t size) {
  if (block) programBlocks()[reinterpret_cast<uintptr_t>(block)] = size;
}

void heapForgetBlock(const void* block) { programBlocks().erase(reinterpret_cast<uintptr_t>(block)); }

uint32_t heapBlockSize(const void* block) {
  auto it = programBlocks().find(reinterpret_cast<uintptr_t>(block));
  return it == programBlocks().end() ? 0 : it->second;
}
