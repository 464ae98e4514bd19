/*
 * Builds counted texts in one malloc block: a 32-bit byte count, the text, then zero bytes, with
 * the caller holding a pointer just past the count. Allocation funnels into allocBytes, while
 * freeing and length queries step back to the count, so a pointer from elsewhere must not be
 * passed to them. The task memory calls wrap malloc, realloc and free.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {
uint32_t* headerOf(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }

// A block for `bytes` bytes of text plus the count and a two-byte
// terminator; null when the size would overflow or memory is short.
BSTR allocBytes(const void* from, uint32_t bytes) {
  if (bytes > 0xFFFFFFF0u - sizeof(uint32_t)) return nullptr;
  // An odd count gets one more zero byte, so that a whole aligned character is zero: 3 bytes take
  // 4 + 3 + 2 + 1 = 10.
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + size_t(bytes) + 2 + (bytes & 1)));
  if (!block) return nullptr;
  *block = bytes;
  auto* text = reinterpret_cast<char*>(block + 1);
  if (from) std::memcpy(text, from, bytes);
  else std::memset(text, 0, bytes);
  std::memset(text + bytes, 0, 2 + (bytes & 1));
  return reinterpret_cast<BSTR>(text);
}

uint32_t lengthOf(const OLECHAR* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}
}  // namespace

BSTR SysAllocString(const OLECHAR* text) { return text ? SysAllocStringLen(text, lengthOf(text)) : nullptr; }

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t len) {
  // Keeps len * 2 within 32 bits: 0x7FFFFFF0 doubles to 0xFFFFFFE0.
  if (len > 0x7FFFFFF0u) return nullptr;
  return allocBytes(text, len * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, uint32_t len) { return allocBytes(bytes, len); }

int32_t SysReAllocStringLen(BSTR* target, const OLECHAR* text, uint32_t len) {
  if (!target) return 0;
  BSTR fresh = SysAllocStringLen(text, len);  // copied first: text may lie in *target
  // On failure *target keeps its old text.
  if (!fresh) return 0;
  SysFreeString(*target);
  *target = fresh;
  return 1;
}

int32_t SysReAllocString(BSTR* target, const OLECHAR* text) {
  return SysReAllocStringLen(target, text, text ? lengthOf(text) : 0);
}

void SysFreeString(BSTR text) {
  if (text) std::free(headerOf(text));
}

uint32_t SysStringByteLen(BSTR text) { return text ? *headerOf(text) : 0; }
uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

// malloc(0) may answer null, which would look like a failure.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void* CoTaskMemRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }
