// Allocation into a pointer variable and freeing that clears it.
#include <cstdlib>
#include <cstring>

#include "drvsql.h"

// Takes the address of a pointer variable, whatever its type, and stores the block there by
// memcpy. Size 0 still asks for one byte, so null means failure.
void* drvMemAlloc(void* pointer, uint32_t size) {
  void* block = std::malloc(size ? size : 1);
  std::memcpy(pointer, &block, sizeof block);
  if (!block) ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
  return block;
}

void* drvMemAllocZero(void* pointer, uint32_t size) {
  void* block = drvMemAlloc(pointer, size);
  if (block) std::memset(block, 0, size);
  return block;
}

void drvMemFree(void* pointer) {
  void* block = nullptr;
  std::memcpy(&block, pointer, sizeof block);
  std::free(block);
  block = nullptr;
  std::memcpy(pointer, &block, sizeof block);
}

// Overwrites the old pointer without freeing it; a null text gives null and true.
bool drvTextCopy(char** out, const char* text) {
  *out = nullptr;
  if (!text) return true;
  size_t n = std::strlen(text) + 1;
  if (!drvMemAlloc(out, static_cast<uint32_t>(n))) return false;
  std::memcpy(*out, text, n);
  return true;
}
