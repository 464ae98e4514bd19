// What struct members and array elements own, by type: text blocks,
// variants, row-id buffers, inline structs and nested arrays. Storage inside
// structs may lie unaligned, so pointers in it are read and written as bytes.
#include <cstring>

#include "mxbuffer.h"
#include "mxheap.h"
#include "structarr.h"
#include "valhooks.h"

namespace {
// Copies and releases what an element owns beyond its own bytes. elemRelease and elemCopy switch
// on the type and descend into struct members and array elements; arrReleaseElements and
// arrCopyElementRange do the same for runs of elements. Copying replaces a destination's old
// contents, so the destination must hold a valid value or zeros beforehand. Owned pointers are
// kept as 32-bit words, so a block must have an address that fits in 32 bits to survive writePtr
// and readPtr.
void* readPtr(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(w));
}

void writePtr(uint8_t* p, const void* q) {
  uint32_t w = uint32_t(reinterpret_cast<uintptr_t>(q));
  std::memcpy(p, &w, 4);
}

// Copying the bytes of these types would leave two elements owning one block, so they take the
// element-wise paths; other types are handled as raw memory.
bool ownsParts(int32_t type) {
  return type == TYPE_STRING || type == TYPE_VARIANT || type == TYPE_ROWID || type == TYPE_STRUCT ||
         type == TYPE_ARRAY;
}

void releaseRowid(uint8_t* p) {
  BUFFER_T b;
  std::memcpy(&b, p, sizeof b);
  bufFree(&b);
  // Writes the freed state back, so the element does not keep the old buffer pointer.
  std::memcpy(p, &b, sizeof b);
}

void copyRowid(uint8_t* dst, const uint8_t* src) {
  BUFFER_T d, s;
  // The target's present buffer goes into the copy and the result is written back, as its fields
  // may change. The source is only read.
  std::memcpy(&d, dst, sizeof d);
  std::memcpy(&s, src, sizeof s);
  bufCopy(&d, &s);
  std::memcpy(dst, &d, sizeof d);
}

void copyVariant(uint8_t* dst, const uint8_t* src) {
  VARIANT_T d, s;
  std::memcpy(&d, dst, sizeof d);
  // A null source stops after this step, which is how elemRelease empties a VARIANT.
  valHooks.variantClear(&d);
  if (src) {
    std::memcpy(&s, src, sizeof s);
    valHooks.variantCopy(&d, &s);
  }
  std::memcpy(dst, &d, sizeof d);
}

void copyText(uint8_t* dst, const uint8_t* src) {
  char* block = src ? elemTextPtr(src) : nullptr;
  // A null source block makes the target null too, rather than an empty string with a block of its
  // own.
  if (!block) {
    char* old = elemTextPtr(dst);
    mx_free(&old);
    elemSetTextPtr(dst, nullptr);
    return;
  }
  uint32_t length;
  // The length comes from the block, so text with zero bytes inside is copied whole.
  std::memcpy(&length, block, 4);
  elemStoreText(dst, block + 4, length);
}
}  // namespace

char* elemTextPtr(const uint8_t* p) { return static_cast<char*>(readPtr(p)); }
void elemSetTextPtr(uint8_t* p, char* block) { writePtr(p, block); }

bool elemStoreText(uint8_t* p, const char* text, uint32_t length) {
  char* block = elemTextPtr(p);
  uint32_t have = 0;
  if (block) std::memcpy(&have, block, 4);
  // A block is reused only when the length is exactly the same, since the stored length also
  // stands for the block's capacity.
  if (!block || have != length) {
    char* fresh = nullptr;
    // The 5 extra bytes are the length word and the closing zero, so "abc" takes 8. Allocating
    // before freeing keeps the old text if memory runs out.
    if (!mx_new(&fresh, size_t(length) + 5)) return false;
    mx_free(&block);
    block = fresh;
    std::memcpy(block, &length, 4);
    elemSetTextPtr(p, block);
  }
  // The text may already be this block's own when the lengths match, which memmove allows. With
  // length 0 the text pointer is not touched.
  if (length) std::memmove(block + 4, text, length);
  block[4 + length] = 0;
  return true;
}

void elemRelease(int32_t type, uint32_t ref, uint8_t* p) {
  switch (type) {
    case TYPE_STRING: {
      char* block = elemTextPtr(p);
      mx_free(&block);
      // Clearing the pointer makes a second release find nothing to free.
      elemSetTextPtr(p, nullptr);
      return;
    }
    case TYPE_VARIANT: copyVariant(p, nullptr); return;
    case TYPE_ROWID: releaseRowid(p); return;
    case TYPE_STRUCT: {
      const uint8_t* desc = sdtDescAt(ref);
      if (!desc) return;
      // Inline members are released one by one; the struct's own bytes belong to whatever contains
      // it.
      for (uint32_t m = 0; m < sdtMemberCount(desc); ++m)
        elemRelease(sdtMemberType(desc, m), sdtMemberRef(desc, m), p + sdtMemberOffset(desc, m));
      return;
    }
    case TYPE_ARRAY: {
      const uint8_t* desc = arrDescAt(ref);
      if (!desc) return;
      if (!arrNeedsHeap(desc)) {
        uint32_t size = arrElemSize(desc);
        // The count covers all dimensions: 2 by 3 elements of 4 bytes give 24 / 4 = 6.
        if (size) arrReleaseElements(desc, p, arrDataSize(desc) / size);
        return;
      }
      ARRAY_VALUE_T* heap = static_cast<ARRAY_VALUE_T*>(readPtr(p));
      if (heap) {
        // The elements go first, then the record that leads to them, and last the pointer in the
        // member.
        arrSetDescriptor(heap, nullptr);
        mx_free(&heap);
      }
      writePtr(p, nullptr);
      return;
    }
    default: return;
  }
}

void elemCopy(int32_t type, uint32_t ref, uint8_t* dst, const uint8_t* src) {
  // Copying onto itself would release the old contents and with them the source.
  if (dst == src) return;
  switch (type) {
    case TYPE_STRING: copyText(dst, src); return;
    case TYPE_VARIANT: copyVariant(dst, src); return;
    case TYPE_ROWID:
      if (src) copyRowid(dst, src);
      else releaseRowid(dst);
      return;
    case TYPE_STRUCT: {
      const uint8_t* desc = sdtDescAt(ref);
      if (!desc) return;
      // Temporary values wrap the inline bytes so that sdtCopyMembers can work on them. Their null
      // reference count marks storage they don't own.
      STRUCT_VALUE_T d{const_cast<uint8_t*>(desc), dst, nullptr};
      STRUCT_VALUE_T s{const_cast<uint8_t*>(desc), const_cast<uint8_t*>(src), nullptr};
      sdtCopyMembers(&d, src ? &s : nullptr);
      return;
    }
    case TYPE_ARRAY: {
      const uint8_t* desc = arrDescAt(ref);
      if (!desc) return;
      if (!arrNeedsHeap(desc)) {   // fixed: the elements lie inline
        uint32_t size = arrDataSize(desc), count = arrElemSize(desc) ? size / arrElemSize(desc) : 0;
        if (src) {
          arrReleaseElements(desc, dst, count);
          // The released elements are zeroed so that the copy starts from empty storage.
          std::memset(dst, 0, size);
          arrCopyElementRange(desc, dst, src, count);
        } else {
          arrReleaseElements(desc, dst, count);
        }
        return;
      }
      ARRAY_VALUE_T* from = src ? static_cast<ARRAY_VALUE_T*>(readPtr(src)) : nullptr;
      ARRAY_VALUE_T* to = static_cast<ARRAY_VALUE_T*>(readPtr(dst));
      // The source array was never created, so the target goes back to that state.
      if (!from) {
        elemRelease(TYPE_ARRAY, ref, dst);
        return;
      }
      if (!to) {
        if (!mx_newzero(&to, sizeof *to)) return;
        arrSetDescriptor(to, arrCopyDataDesc(desc));
        // The new record is linked into the member before the elements are assigned, so it stays
        // reachable whatever the assignment does.
        writePtr(dst, to);
      }
      arrAssign(to, from);
      return;
    }
    default: {
      uint32_t size = valTypeSize(type);
      if (src) std::memcpy(dst, src, size);
      else std::memset(dst, 0, size);
      return;
    }
  }
}

void arrReleaseElements(const void* desc, uint8_t* data, uint32_t count) {
  if (!desc || !data) return;
  int32_t type = arrElemType(desc);
  if (!ownsParts(type)) return;
  uint32_t size = arrElemSize(desc);
  // Elements of a nested array are whole ARRAY_VALUE_T records. An array member of a struct is a
  // pointer or inline data instead, so elemRelease would misread these bytes.
  if (type == TYPE_ARRAY) {
    for (uint32_t i = 0; i < count; ++i)
      arrSetDescriptor(reinterpret_cast<ARRAY_VALUE_T*>(data + size_t(i) * size), nullptr);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) elemRelease(type, arrElemRef(desc), data + size_t(i) * size);
}

void arrCopyElementRange(const void* desc, uint8_t* dst, const uint8_t* src, uint32_t count) {
  int32_t type = arrElemType(desc);
  uint32_t size = arrElemSize(desc);
  if (!ownsParts(type)) {
    // The two ranges may overlap here.
    std::memmove(dst, src, size_t(count) * size);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* d = dst + size_t(i) * size;
    const uint8_t* s = src + size_t(i) * size;
    // Nested records are assigned directly, for the same reason as in arrReleaseElements.
    if (type == TYPE_ARRAY)
      arrAssign(reinterpret_cast<ARRAY_VALUE_T*>(d), reinterpret_cast<const ARRAY_VALUE_T*>(s));
    else
      elemCopy(type, arrElemRef(desc), d, s);
  }
}
