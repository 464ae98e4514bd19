// The resource library: the chain of resource headers in the program image
// and the index of the headers walked so far.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "mxerror.h"
#include "mxheap.h"
#include "progimage.h"
#include "rsc.h"
#include "vmstate.h"

RSC_STATE_T rscState;

namespace {
uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}

void freeIndex() {
  for (int32_t i = 0; i < rscState.capacity; ++i) mx_free(&rscState.index[i].name);
  mx_free(&rscState.index);
  rscState.capacity = rscState.count = 0;
  rscState.outOfOrder = false;
}

// Reads the header at `block` into the header buffer. False when the header,
// its further header blocks or its data do not lie inside the library, or it
// carries a number below 1.
bool readHeader(uint32_t block) {
  uint64_t at = static_cast<uint64_t>(block) * RSC_BLOCK_SIZE;
  if (block == 0 || at + RSC_BLOCK_SIZE > rscState.size) return false;
  std::memcpy(&rscState.buffer, rscState.library + at, RSC_BLOCK_SIZE);
  const RSC_HEADER_T& h = rscState.buffer;
  uint64_t dataStart = (static_cast<uint64_t>(block) + h.headerBlocks) * RSC_BLOCK_SIZE;
  return h.headerBlocks >= 1 && h.number >= 1 && h.dataLength <= INT32_MAX && dataStart <= rscState.size &&
         dataStart + h.dataLength <= rscState.size;
}

// The header buffer's name, NUL-terminated.
void bufferName(char out[RSC_NAME_SIZE + 1]) {
  std::memcpy(out, rscState.buffer.name, RSC_NAME_SIZE);
  out[RSC_NAME_SIZE] = 0;
}

bool growIndex(int32_t number) {
  if (number < rscState.capacity) return true;
  int32_t capacity = (number / static_cast<int32_t>(RSC_INDEX_STEP) + 1) * static_cast<int32_t>(RSC_INDEX_STEP);
  void* grown = mx_resizezero(rscState.index, static_cast<size_t>(rscState.capacity) * sizeof(RSC_ENTRY_T),
                              static_cast<size_t>(capacity) * sizeof(RSC_ENTRY_T));
  if (!grown) {
    error(ERR_OUT_OF_MEMORY);
    return false;
  }
  rscState.index = static_cast<RSC_ENTRY_T*>(grown);
  rscState.capacity = capacity;
  return true;
}

// Enters the header just read at `block` when its number is above the
// indexed count; a header left out of the index (the chain is not in number
// order) makes later misses walk from the first header.
bool enterHeader(uint32_t block) {
  int32_t number = rscState.buffer.number;
  if (number <= rscState.count) {
    if (rscState.index[number].block != block) rscState.outOfOrder = true;
    return true;
  }
  if (!growIndex(number)) return false;
  RSC_ENTRY_T& e = rscState.index[number];
  char name[RSC_NAME_SIZE + 1];
  bufferName(name);
  mx_free(&e.name);
  if (!mx_stralloc(&e.name, name)) return false;
  e.block = block;
  e.value = rscState.buffer.value;
  rscState.count = number;
  return true;
}

// The copy handed out for the header at `block` (just read into the buffer).
RSC_HEADER_T* copyOf(uint32_t block) {
  uint32_t blocks = rscState.buffer.headerBlocks;
  RSC_HEADER_T* copy = nullptr;
  if (!mx_new(&copy, static_cast<size_t>(blocks) * RSC_BLOCK_SIZE)) return nullptr;
  std::memcpy(copy, rscState.library + static_cast<uint64_t>(block) * RSC_BLOCK_SIZE,
              static_cast<size_t>(blocks) * RSC_BLOCK_SIZE);
  copy->base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rscState.library));
  copy->dataStart = (block + blocks) * RSC_BLOCK_SIZE;
  return copy;
}

bool matches(int32_t number, const char* name) {
  if (!name) return rscState.buffer.number == number;
  char own[RSC_NAME_SIZE + 1];
  bufferName(own);
  return std::strcmp(own, name) == 0;
}

bool libraryReady(int32_t library) {
  if (library != RSC_IMAGE || !rscState.library) {
    error(ERR_RSC_NO_LIBRARY);
    return false;
  }
  return rscState.firstBlock != 0 && rscState.highest >= 1;
}

// Where a lookup starts: the answer straight from the index (*found set),
// nothing (false), or the block from which to walk.
bool startOf(int32_t number, const char* name, uint32_t* block, bool* found) {
  *found = false;
  *block = rscState.firstBlock;
  if (rscState.count == 0) return true;
  if (!name && number <= rscState.count) {
    uint32_t at = rscState.index[number].block;
    if (at) {
      *block = at;
      *found = true;
      return true;
    }
    return rscState.outOfOrder;   // in a chain walked in order the number is not there
  }
  if (name) {
    for (int32_t i = 1; i <= rscState.count; ++i) {
      const RSC_ENTRY_T& e = rscState.index[i];
      if (e.block && e.name && std::strcmp(e.name, name) == 0) {
        *block = e.block;
        *found = true;
        return true;
      }
    }
  }
  if (!rscState.outOfOrder) *block = rscState.index[rscState.count].block;
  return true;
}

RSC_HEADER_T* find(int32_t library, int32_t number, const char* name) {
  if (!libraryReady(library)) return nullptr;
  if (!name && (number < 1 || number > rscState.highest)) return nullptr;
  uint32_t block;
  bool found;
  if (!startOf(number, name, &block, &found)) return nullptr;
  if (found) return readHeader(block) && matches(number, name) ? copyOf(block) : nullptr;
  for (;;) {
    if (!readHeader(block) || !enterHeader(block)) return nullptr;
    if (matches(number, name)) return copyOf(block);
    if (rscState.buffer.distance == 0) return nullptr;
    block += rscState.buffer.distance;
  }
}

void notFound(int32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "RESOURCE:%d", number);
  errorWithText(ERR_RSC_NOT_FOUND, text);
}

// The index entry of `number` when the index answers for it, else null.
const RSC_ENTRY_T* indexed(int32_t library, int32_t number) {
  if (library != RSC_IMAGE || !rscState.library || number < 1 || number > rscState.count) return nullptr;
  const RSC_ENTRY_T* e = &rscState.index[number];
  return e->block ? e : nullptr;
}
}  // namespace

int32_t rscOpen(const char* libraryName) {
  bool named = libraryName && libraryName[0];
  if (libraryName != vm.resourceName) {
    std::strncpy(vm.resourceName, named ? libraryName : "", VM_RESOURCE_NAME_SIZE - 1);
    vm.resourceName[VM_RESOURCE_NAME_SIZE - 1] = 0;
  }
  if (named || !prog.image) {
    rscClose();
    return named ? RSC_NONE : RSC_IMAGE;
  }
  if (rscState.library != prog.image || rscState.size != prog.imageSize) ++rscState.generation;
  freeIndex();
  rscState.library = prog.image;
  rscState.size = prog.imageSize;
  rscState.firstBlock = readLe32(prog.header.bytes + PH_RESOURCE_DIR);
  rscState.highest = static_cast<int32_t>(readLe32(prog.header.bytes + PH_RESOURCE_VALUE));
  return RSC_IMAGE;
}

void rscClose() {
  if (rscState.library) ++rscState.generation;
  freeIndex();
  rscState.library = nullptr;
  rscState.size = rscState.firstBlock = 0;
  rscState.highest = 0;
}

RSC_HEADER_T* rscFindByNumber(int32_t library, int32_t number) { return find(library, number, nullptr); }

RSC_HEADER_T* rscFindByName(int32_t library, const char* name) {
  char key[RSC_NAME_SIZE + 1];
  size_t n = 0;
  for (; name && name[n]; ++n) {
    if (n == RSC_NAME_SIZE) {  // longer than any header's name
      libraryReady(library);
      return nullptr;
    }
    key[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[n])));
  }
  key[n] = 0;
  if (n == 0) {  // unnamed resources are found by number only
    libraryReady(library);
    return nullptr;
  }
  return find(library, 0, key);
}

void rscFree(RSC_HEADER_T** copy) { mx_free(copy); }

int32_t rscGetValue(int32_t library, int32_t number) {
  if (const RSC_ENTRY_T* e = indexed(library, number)) return e->value;
  RSC_HEADER_T* copy = number >= 1 ? rscFindByNumber(library, number) : nullptr;
  if (!copy) {
    notFound(number);
    return 0;
  }
  int32_t value = copy->value;
  rscFree(&copy);
  return value;
}

int32_t rscGetName(int32_t library, int32_t number, char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char name[RSC_NAME_SIZE + 1];
  if (const RSC_ENTRY_T* e = indexed(library, number)) {
    std::strncpy(name, e->name ? e->name : "", RSC_NAME_SIZE);
    name[RSC_NAME_SIZE] = 0;
  } else {
    RSC_HEADER_T* copy = number >= 1 ? rscFindByNumber(library, number) : nullptr;
    if (!copy) {
      notFound(number);
      return 0;
    }
    std::memcpy(name, copy->name, RSC_NAME_SIZE);
    name[RSC_NAME_SIZE] = 0;
    rscFree(&copy);
  }
  size_t n = std::strlen(name);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, name, n);
  out[n] = 0;
  return static_cast<int32_t>(n);
}
