// Memory built-ins for external functions that take pointers: reads and
// writes of 8, 16 and 32 bits, copy, fill, compare, C-text length, and the
// program's own blocks (ALLOC, FREE, REALLOC). Every access goes through the
// platform's guarded copies, so an address that is not mapped (or not
// writable) gives the function's failure answer instead of a fault; the
// address 0 is never touched.
#include <cstdlib>
#include <cstring>

#include "funcprivate.h"
#include "mxheap.h"
#include "platform/memory/guardread.h"
#include "platform/memory/guardwrite.h"

namespace {
enum : uint32_t { CHUNK = 4096 };

uintptr_t popAddress() {
  uint32_t a = 0;
  expPopBytes(&a, sizeof a);
  return uintptr_t(a);
}
void pushAddress(uintptr_t a) {
  uint32_t v = uint32_t(a);
  valReg.address = v;
  expPushBytes(&v, sizeof v);
}

bool readAll(uintptr_t from, void* to, size_t n) {
  return platReadGuarded(from, static_cast<char*>(to), n) == n;
}
bool writeAll(uintptr_t to, const void* from, size_t n) {
  return platWriteGuarded(to, static_cast<const char*>(from), n) == n;
}

// DEREF: the value at a + k, sign-extended; 0 when a is 0 or unreadable.
template <class T>
void deref() {
  int32_t k = expPop32();
  uintptr_t a = popAddress();
  T v{};
  int32_t result = a && readAll(uint32_t(a + uint32_t(k)), &v, sizeof v) ? int32_t(v) : 0;
  expPush32(result);
}

template <class T>
void store() {
  int32_t v = expPop32();
  int32_t k = expPop32();
  uintptr_t a = popAddress();
  T bits = T(v);
  expPush32(a && writeAll(uint32_t(a + uint32_t(k)), &bits, sizeof bits) ? 1 : 0);
}

// Front-to-back copy: a destination that overlaps the source just after it
// sees the bytes already copied, as a byte loop would.
bool copyForward(uintptr_t d, uintptr_t s, uint32_t n) {
  uint32_t step = CHUNK;
  if (d > s && d - s < step) step = uint32_t(d - s);
  char buffer[CHUNK];
  for (uint32_t done = 0; done < n;) {
    uint32_t part = n - done < step ? n - done : step;
    if (!readAll(s + done, buffer, part) || !writeAll(d + done, buffer, part)) return false;
    done += part;
  }
  return true;
}

// The block size recorded for a program block; false for an address that is
// not one (FREE and REALLOC leave such memory alone).
bool isProgramBlock(uintptr_t a) { return heapBlockSize(reinterpret_cast<void*>(a)) != 0; }

// Program blocks are recorded with their size; a block of 0 bytes is
// recorded as 1 so that it is still known.
void* newBlock(uint32_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p) heapNoteBlock(p, n ? n : 1);
  return p;
}
}  // namespace

void fnDerefC() { deref<int8_t>(); }
void fnDerefW() { deref<int16_t>(); }
void fnDerefDw() { deref<int32_t>(); }
void fnStoreC() { store<uint8_t>(); }
void fnStoreW() { store<uint16_t>(); }
void fnStoreDw() { store<uint32_t>(); }

void fnMemCopy() {
  int32_t n = expPop32();
  uintptr_t s = popAddress();
  uintptr_t d = popAddress();
  expPush32(d && s && n >= 0 && copyForward(d, s, uint32_t(n)) ? 1 : 0);
}

void fnMemSet() {
  int32_t n = expPop32();
  int32_t v = expPop32();
  uintptr_t a = popAddress();
  bool ok = a && n >= 0;
  char buffer[CHUNK];
  std::memset(buffer, v & 0xFF, sizeof buffer);
  for (uint32_t done = 0; ok && done < uint32_t(n);) {
    uint32_t part = uint32_t(n) - done < CHUNK ? uint32_t(n) - done : CHUNK;
    ok = writeAll(a + done, buffer, part);
    done += part;
  }
  expPush32(ok ? 1 : 0);
}

void fnMemCompare() {
  int32_t n = expPop32();
  uintptr_t b = popAddress();
  uintptr_t a = popAddress();
  int32_t result = 0;
  if (!a || !b || n < 0) result = -1;
  char x[CHUNK], y[CHUNK];
  for (uint32_t done = 0; result == 0 && done < uint32_t(n > 0 ? n : 0);) {
    uint32_t part = uint32_t(n) - done < CHUNK ? uint32_t(n) - done : CHUNK;
    if (!readAll(a + done, x, part) || !readAll(b + done, y, part)) {
      result = -1;
      break;
    }
    int c = std::memcmp(x, y, part);
    if (c) result = c < 0 ? -1 : 1;
    done += part;
  }
  expPush32(result);
}

void fnAlloc() {
  int32_t n = expPop32();
  pushAddress(n >= 0 ? uintptr_t(newBlock(uint32_t(n))) : 0);
}

void fnFree() {
  uintptr_t a = popAddress();
  if (!a || !isProgramBlock(a)) {
    expPush32(0);
    return;
  }
  heapForgetBlock(reinterpret_cast<void*>(a));
  std::free(reinterpret_cast<void*>(a));
  expPush32(1);
}

void fnRealloc() {
  int32_t n = expPop32();
  uintptr_t a = popAddress();
  if (n < 0) {
    pushAddress(0);
    return;
  }
  if (!a) {
    pushAddress(uintptr_t(newBlock(uint32_t(n))));
    return;
  }
  if (!isProgramBlock(a)) {
    pushAddress(0);
    return;
  }
  void* old = reinterpret_cast<void*>(a);
  if (n == 0) {
    heapForgetBlock(old);
    std::free(old);
    pushAddress(0);
    return;
  }
  uint32_t oldSize = heapBlockSize(old);
  heapForgetBlock(old);
  void* p = std::realloc(old, uint32_t(n));
  if (p) heapNoteBlock(p, uint32_t(n));
  else heapNoteBlock(reinterpret_cast<void*>(a), oldSize);   // the old block stays
  pushAddress(uintptr_t(p));
}

// Bytes before the first NUL; reading stops at the first unreadable byte.
void fnCStringLength() {
  uintptr_t a = popAddress();
  uint32_t length = 0;
  if (a) {
    size_t page = platPageSize();
    char buffer[CHUNK];
    for (uintptr_t at = a;;) {
      size_t part = page - (at % page);
      if (part > sizeof buffer) part = sizeof buffer;
      size_t got = platReadGuarded(at, buffer, part);
      const void* nul = got ? std::memchr(buffer, 0, got) : nullptr;
      if (nul) {
        length += uint32_t(static_cast<const char*>(nul) - buffer);
        break;
      }
      length += uint32_t(got);
      if (got < part || length >= 0x7FFFFFFF) break;
      at += got;
    }
  }
  expPush32(int32_t(length));
}
