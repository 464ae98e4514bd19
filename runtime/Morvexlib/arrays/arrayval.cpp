// Array values: creation (with chains for dynamic inner dimensions), release,
// sharing, the compatibility check, element-wise copy, copy on write and
// resizing.
#include <cstdio>
#include <cstring>
#include <utility>

#include "mxerror.h"
#include "mxheap.h"
#include "structarr.h"

namespace {
// Manages array values whose holders may share one descriptor, data block and count. arrAssign
// shares storage where it can, and otherwise arrCopyElements copies element by element after
// checking type and dimensions. Code that changes an array in place goes through arrUnshare first,
// as arrResize does, so other holders keep their contents. A dimension of 0 is dynamic, and bytes
// between used and capacity are kept zero so that growing into them needs no clearing.
const char UNINITIALIZED[] = "Incompatible data types - cannot convert uninitialized array";
const char BAD_TYPE[] = "Incompatible data type - Cannot convert array of '%s' to array of '%s'";
const char BAD_DIMS[] = "Incompatible number of dimensions - Cannot convert array of '%s' to array of '%s'";
const char BAD_SIZE[] = "Incompatible size of %d. dimension - Cannot convert array of '%s' to array of '%s'";

// A value without a count is not shared.
bool isShared(const ARRAY_VALUE_T* v) { return v->refCount && *v->refCount > 1; }

// Every holder but the last only lowers the count and forgets the storage. The last one releases
// the elements first, while data and descriptor still exist, and the descriptor at the end.
void arrRelease(ARRAY_VALUE_T* value) {
  if (value->refCount && --*value->refCount > 0) {
    *value = ARRAY_VALUE_T{};
    return;
  }
  if (value->data && value->descriptor) {
    uint32_t size = arrElemSize(value->descriptor);
    if (size) arrReleaseElements(value->descriptor, value->data, value->used / size);
  }
  mx_free(&value->data);
  mx_free(&value->refCount);
  arrFreeDesc(value->descriptor);
  *value = ARRAY_VALUE_T{};
}

// The chain of one-dimensional dynamic levels for a descriptor whose later
// dimensions include a dynamic one; null when memory runs out.
void* makeChain(const void* desc) {
  uint32_t levels = arrDimCount(desc);
  void* next = nullptr;
  // Levels are built from the innermost outwards, because each stores the address of the next.
  // Three dimensions give two levels of TYPE_ARRAY and a last one with the real element type. The
  // dimension itself stays 0 from the zeroed block, which makes each level dynamic.
  for (uint32_t k = levels; k-- > 0;) {
    uint8_t* level = nullptr;
    if (!mx_newzero(&level, ARR_HEADER_SIZE + 4)) {
      arrFreeDesc(next);
      return nullptr;
    }
    uint32_t type = k + 1 == levels ? uint32_t(arrElemType(desc)) : uint32_t(TYPE_ARRAY);
    uint32_t ref = k + 1 == levels ? arrElemRef(desc) : DESC_NONE;
    uint32_t nextWord = uint32_t(reinterpret_cast<uintptr_t>(next)), one = 1;
    std::memcpy(level + ARR_ELEM_TYPE, &type, 4);
    std::memcpy(level + ARR_ELEM_DESC, &ref, 4);
    std::memcpy(level + ARR_NEXT, &nextWord, 4);
    std::memcpy(level + ARR_DIM_COUNT, &one, 4);
    next = level;
  }
  return next;
}

// Only dimensions after the first matter: (0, 4) has rows of fixed size and stays one block, while
// (4, 0) has none and needs a chain. An element type of TYPE_ARRAY means it is a chain already.
bool needsChain(const void* desc) {
  if (arrDimCount(desc) < 2 || arrElemType(desc) == TYPE_ARRAY) return false;
  for (uint32_t d = 1; d < arrDimCount(desc); ++d)
    if (arrDim(desc, d) == 0) return true;
  return false;
}

// Bytes per step of the first dimension: 4-byte elements with dimensions (0, 3, 5) give 60. A
// result too large for 32 bits becomes UINT32_MAX, which arrResize then refuses for any n above 0.
uint32_t rowBytes(const void* desc) {
  uint64_t p = arrElemSize(desc);
  for (uint32_t d = 1; d < arrDimCount(desc); ++d) p *= arrDim(desc, d);
  return p > UINT32_MAX ? UINT32_MAX : uint32_t(p);
}

// All dimension sizes of a value, levels of a chain flattened; a dynamic
// first dimension of a plain array gives its current size when `current`.
uint32_t flatDims(const ARRAY_VALUE_T* v, bool current, uint32_t* dims) {
  uint32_t n = 0;
  const void* desc = v->descriptor;
  bool chain = arrElemType(desc) == TYPE_ARRAY;
  for (uint32_t level = 0; desc && level < ARR_MAX_DIMS; ++level) {
    for (uint32_t d = 0; d < arrDimCount(desc) && n < ARR_MAX_DIMS; ++d) dims[n++] = arrDim(desc, d);
    desc = arrElemType(desc) == TYPE_ARRAY ? arrNextDesc(desc) : nullptr;
  }
  if (current && !chain && n && dims[0] == 0) dims[0] = uint32_t(arrDimSize(v, 0));
  return n;
}

// A negative dim selects the formats with two names; BAD_SIZE takes the dimension number before
// them, so format and dim have to match.
void postPair(const char* format, int dim, const ARRAY_VALUE_T* src, const ARRAY_VALUE_T* dst) {
  char from[ARR_TYPE_NAME_SIZE + 1], to[ARR_TYPE_NAME_SIZE + 1], text[ERR_EXTRA_SIZE + 1];
  arrTypeName(src->descriptor, from, sizeof from);
  arrTypeName(dst->descriptor, to, sizeof to);
  if (dim < 0) std::snprintf(text, sizeof text, format, from, to);
  else std::snprintf(text, sizeof text, format, dim, from, to);
  errQuietWithText(VAL_ERR_NOT_CONVERTIBLE, text);
}

// Sets the used size of a dynamic array to exactly `bytes` (capacity too).
bool setExactSize(ARRAY_VALUE_T* v, uint32_t bytes) {
  uint32_t size = arrElemSize(v->descriptor);
  // Elements past the new end are released before the block shrinks, while they can still be
  // reached.
  if (bytes < v->used && size) arrReleaseElements(v->descriptor, v->data + bytes, (v->used - bytes) / size);
  if (bytes == 0) {
    mx_free(&v->data);
    v->used = v->capacity = 0;
    return true;
  }
  uint8_t* p = static_cast<uint8_t*>(mx_resizezero(v->data, v->capacity, bytes));
  // On failure the value keeps its old block and sizes.
  if (!p) return false;
  if (bytes > v->used) std::memset(p + v->used, 0, bytes - v->used);
  v->data = p;
  v->used = v->capacity = bytes;
  return true;
}

// A destination about to be overwritten wholesale lets go of shared storage.
bool arrDetach(ARRAY_VALUE_T* v) {
  if (!isShared(v)) return true;
  ARRAY_VALUE_T fresh{};
  // Unlike arrUnshare this copies no elements, because the caller overwrites them all. The old
  // count drops only once the new descriptor exists.
  arrSetDescriptor(&fresh, arrCopyDesc(v->descriptor));
  if (!fresh.descriptor) return false;
  --*v->refCount;
  *v = fresh;
  return true;
}
}  // namespace

// Takes over heapDesc and frees it if anything fails. The old value is released first, so heapDesc
// must not be the value's own descriptor; callers here pass a copy. A null descriptor afterwards
// tells them of the failure.
void arrSetDescriptor(ARRAY_VALUE_T* value, void* heapDesc) {
  arrRelease(value);
  if (!heapDesc) return;
  if (needsChain(heapDesc)) {
    void* chain = makeChain(heapDesc);
    arrFreeDesc(heapDesc);
    if (!chain) return;
    heapDesc = chain;
  }
  int32_t* count = nullptr;
  if (!mx_new(&count, sizeof *count)) {
    arrFreeDesc(heapDesc);
    return;
  }
  *count = 1;
  value->descriptor = heapDesc;
  value->refCount = count;
  // A dynamic array starts without data; a fixed one gets its whole size, zeroed.
  if (arrIsDynamic(heapDesc)) return;
  uint32_t size = arrDataSize(heapDesc);
  if (mx_newzero(&value->data, size)) value->used = value->capacity = size;
}

// Struct elements must also agree in their element reference. A dynamic dimension in dst accepts
// any size: dst (0, 3) takes src (5, 3), but src (5, 4) fails at dimension 1, counted from 0.
bool arrCheckCompatible(const ARRAY_VALUE_T* dst, const ARRAY_VALUE_T* src) {
  if (dst->descriptor == src->descriptor) return true;
  const void* di = arrInnermost(dst->descriptor);
  const void* si = arrInnermost(src->descriptor);
  if (arrElemType(di) != arrElemType(si) ||
      (arrElemType(di) == TYPE_STRUCT && arrElemRef(di) != arrElemRef(si))) {
    postPair(BAD_TYPE, -1, src, dst);
    return false;
  }
  uint32_t dd[ARR_MAX_DIMS], sd[ARR_MAX_DIMS];
  // dst keeps 0 for a dynamic first dimension, while src reports its current size.
  uint32_t dn = flatDims(dst, false, dd), sn = flatDims(src, true, sd);
  if (dn != sn) {
    postPair(BAD_DIMS, -1, src, dst);
    return false;
  }
  for (uint32_t i = 0; i < dn; ++i) {
    if (dd[i] && dd[i] != sd[i]) {
      postPair(BAD_SIZE, int(i), src, dst);
      return false;
    }
  }
  return true;
}

bool arrCopyElements(ARRAY_VALUE_T* dst, const ARRAY_VALUE_T* src) {
  if (!src->descriptor) {
    errQuietWithText(VAL_ERR_NOT_CONVERTIBLE, UNINITIALIZED);
    return false;
  }
  if (dst->descriptor) {
    if (!arrCheckCompatible(dst, src)) return false;
  } else {
    arrSetDescriptor(dst, arrCopyDesc(src->descriptor));
    if (!dst->descriptor) return false;
  }
  // Both already use the same block, so there is nothing to copy.
  if (dst->data && dst->data == src->data) return true;
  // Shared storage is left before writing, or the other holders of dst would see the new elements.
  if (!arrDetach(dst)) return false;
  bool dynamic = arrIsDynamic(dst->descriptor);
  uint32_t size = arrElemSize(dst->descriptor);
  // An empty source empties a dynamic dst, while a fixed one keeps its size and is zeroed after
  // its elements are released.
  if (!src->used || !src->data) {
    if (dynamic) return setExactSize(dst, 0);
    if (size) arrReleaseElements(dst->descriptor, dst->data, dst->used / size);
    if (dst->data) std::memset(dst->data, 0, dst->used);
    return true;
  }
  if (dynamic && dst->used != src->used && !setExactSize(dst, src->used)) return false;
  // A fixed dst may differ in size from src, so the smaller size limits the copy.
  uint32_t bytes = dst->used < src->used ? dst->used : src->used;
  if (size) arrCopyElementRange(dst->descriptor, dst->data, src->data, bytes / size);
  return true;
}

void arrAssign(ARRAY_VALUE_T* dst, const ARRAY_VALUE_T* src) {
  if (dst == src) return;
  if (!src->refCount) {
    arrCopyElements(dst, src);
    return;
  }
  // Data without a count cannot be given up for shared storage, so the elements are copied into
  // it.
  if (dst->data && !dst->refCount) {
    arrCopyElements(dst, src);
    return;
  }
  if (dst->descriptor && !arrCheckCompatible(dst, src)) return;
  if (dst->refCount == src->refCount) return;   // already sharing
  // The new holder is counted before dst releases its old storage and takes over the pointers.
  ++*src->refCount;
  arrRelease(dst);
  *dst = *src;
}

void arrSwapValues(ARRAY_VALUE_T* a, ARRAY_VALUE_T* b) { std::swap(*a, *b); }

// Gives the value its own copy before a change. The shared count drops only after the copy
// succeeded, so a failure leaves the value as it was.
bool arrUnshare(ARRAY_VALUE_T* value) {
  if (!isShared(value)) return true;
  ARRAY_VALUE_T fresh{};
  arrSetDescriptor(&fresh, arrCopyDesc(value->descriptor));
  if (!fresh.descriptor) return false;
  if (!arrCopyElements(&fresh, value)) {
    arrRelease(&fresh);
    return false;
  }
  --*value->refCount;
  *value = fresh;
  return true;
}

// Sets the first dimension to n and returns 1, or 0 on failure; a negative n counts as 0. With
// 4-byte elements and dimensions (0, 3), n = 5 asks for 60 bytes.
int arrResize(ARRAY_VALUE_T* value, int32_t n) {
  if (!value->descriptor) return 0;
  if (n < 0) n = 0;
  uint64_t bytes = uint64_t(uint32_t(n)) * rowBytes(value->descriptor);
  // The limit is half the 32-bit range because growing allocates twice the wanted size.
  if (bytes > UINT32_MAX / 2) {
    error(ERR_OUT_OF_MEMORY);
    return 0;
  }
  if (!arrUnshare(value)) return 0;
  uint32_t want = uint32_t(bytes);
  if (want > value->capacity) {
    // Doubling leaves room for later growth: capacity 40 and a want of 44 give a block of 88 with
    // 44 used.
    uint8_t* p = static_cast<uint8_t*>(mx_resizezero(value->data, value->capacity, size_t(want) * 2));
    if (!p) return 0;
    std::memset(p + value->used, 0, size_t(want) * 2 - value->used);
    value->data = p;
    value->capacity = want * 2;
    value->used = want;
    return 1;
  }
  // Growth within the capacity only moves used, since the bytes beyond it are already zero.
  if (want >= value->used) {
    value->used = want;
    return 1;
  }
  uint32_t size = arrElemSize(value->descriptor);
  if (size) arrReleaseElements(value->descriptor, value->data + want, (value->used - want) / size);
  if (want == 0) {
    mx_free(&value->data);
    value->used = value->capacity = 0;
    return 1;
  }
  uint8_t* p = static_cast<uint8_t*>(mx_resize(value->data, want));
  if (!p) {   // keep the larger block; the dropped bytes are zero again
    std::memset(value->data + want, 0, value->used - want);
    value->used = want;
    return 1;
  }
  value->data = p;
  value->used = value->capacity = want;
  return 1;
}
