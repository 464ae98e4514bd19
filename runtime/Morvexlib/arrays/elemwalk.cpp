// Walking a member-or-element access: member numbers through structs,
// indices through array levels, growth of dynamic arrays when writing.
#include <cstring>

#include "elemwalk.h"
#include "mxerror.h"
#include "mxheap.h"
#include "structarr.h"

namespace {
// Follows the items of an access, each a member number or an index, down to the storage they name.
// elemWalk steps through structs and hands arrays to arrWalkIndices, which folds indices into one
// linear position and passes a complete set to reachElement; nested values lead back into either
// walker. Modes other than ELEM_READ unshare values on the way, and only ELEM_WRITE lets a walk
// grow an array. Inline structs and arrays get a temporary record in acc->embedded, so an accessor
// must not be copied while record points there.
int32_t nextItem(ELEMENT_ACCESSOR_T* acc) {
  OPERAND_T op;
  std::memcpy(&op, &acc->next->operand, sizeof op);
  ++acc->next;
  --acc->pending;
  return valGetInt(&op);
}

// Gives how many elements one step of the dimension before from skips: sizes 4, 3, 5 give 15 from
// 1, 5 from 2 and 1 from 3. A product that no longer fits stops at UINT32_MAX.
uint32_t productFrom(const void* desc, uint32_t from) {
  uint64_t p = 1;
  for (uint32_t d = from; d < arrDimCount(desc); ++d) {
    p *= arrDim(desc, d);
    if (p > UINT32_MAX) return UINT32_MAX;
  }
  return uint32_t(p);
}

// A nested array counts its own dimensions, so the outer position must not carry over.
void onArray(ELEMENT_ACCESSOR_T* acc, ARRAY_VALUE_T* array) {
  acc->type = TYPE_ARRAY;
  acc->record = array;
  acc->indexedDims = 0;
  acc->linearIndex = 0;
}

// A nested array element without a descriptor gets a copy of the next level's.
bool ensureInner(ARRAY_VALUE_T* inner, const void* outerDesc) {
  // The descriptor is created on first contact, even when only reading.
  if (inner->descriptor) return true;
  void* next = arrNextDesc(outerDesc);
  if (!next) {
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return false;
  }
  arrSetDescriptor(inner, arrCopyDesc(next));
  return inner->descriptor != nullptr;
}

// The accessor reaches element storage `p` of an array with descriptor `desc`.
int reachElement(ELEMENT_ACCESSOR_T* acc, const void* desc, uint8_t* p, int mode) {
  int32_t type = arrElemType(desc);
  if (type == TYPE_STRUCT) {
    const uint8_t* sd = sdtDescAt(arrElemRef(desc));
    if (!sd) return 0;
    // desc and p were read earlier, so embedded may be overwritten even if the outer array's
    // record lay in it.
    acc->embedded.structValue = STRUCT_VALUE_T{const_cast<uint8_t*>(sd), p, nullptr};
    acc->type = TYPE_STRUCT;
    acc->record = &acc->embedded.structValue;
    acc->indexedDims = acc->linearIndex = 0;
    return acc->pending > 0 ? elemWalk(acc, mode) : 1;
  }
  if (type == TYPE_ARRAY) {
    ARRAY_VALUE_T* inner = reinterpret_cast<ARRAY_VALUE_T*>(p);
    if (!ensureInner(inner, desc)) return 0;
    onArray(acc, inner);
    return acc->pending > 0 ? arrWalkIndices(acc, mode) : 1;
  }
  // Items left over after a plain element are not consumed.
  acc->type = type;
  acc->record = p;
  return 1;
}
}  // namespace

int elemWalk(ELEMENT_ACCESSOR_T* acc, int mode) {
  while (acc->pending > 0) {
    if (acc->type == TYPE_ARRAY) return arrWalkIndices(acc, mode);
    if (acc->type != TYPE_STRUCT) return 1;   // a plain member ends the walk
    STRUCT_VALUE_T* s = static_cast<STRUCT_VALUE_T*>(acc->record);
    if (!s || !s->descriptor || !s->data) {
      errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      return 0;
    }
    // Must come before s->data is used, because unsharing may give the struct new storage.
    if (mode != ELEM_READ && !sdtUnshare(s)) return 0;
    const void* desc = s->descriptor;
    int32_t m = nextItem(acc);
    if (m < 0 || uint32_t(m) >= sdtMemberCount(desc)) {
      errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      return 0;
    }
    int32_t type = sdtMemberType(desc, uint32_t(m));
    uint32_t ref = sdtMemberRef(desc, uint32_t(m));
    uint8_t* p = s->data + sdtMemberOffset(desc, uint32_t(m));
    if (type == TYPE_STRUCT) {
      const uint8_t* inner = sdtDescAt(ref);
      if (!inner) return 0;
      acc->embedded.structValue = STRUCT_VALUE_T{const_cast<uint8_t*>(inner), p, nullptr};
      acc->record = &acc->embedded.structValue;
      continue;
    }
    if (type == TYPE_ARRAY) {
      const uint8_t* ad = arrDescAt(ref);
      if (!ad) return 0;
      if (!arrNeedsHeap(ad)) {
        uint32_t size = arrDataSize(ad);
        // An inline array counts as fully used, so each position within its declared size passes
        // the range check.
        acc->embedded.arrayValue = ARRAY_VALUE_T{const_cast<uint8_t*>(ad), size, size, p, nullptr};
        onArray(acc, &acc->embedded.arrayValue);
        continue;
      }
      uint32_t word;
      std::memcpy(&word, p, 4);
      ARRAY_VALUE_T* heap = reinterpret_cast<ARRAY_VALUE_T*>(static_cast<uintptr_t>(word));
      // A null word means the array has not been created yet. Its record is made here in every
      // mode and linked into the member.
      if (!heap) {
        if (!mx_newzero(&heap, sizeof *heap)) return 0;
        arrSetDescriptor(heap, arrCopyDataDesc(ad));
        word = uint32_t(reinterpret_cast<uintptr_t>(heap));
        std::memcpy(p, &word, 4);
      }
      onArray(acc, heap);
      continue;
    }
    acc->type = type;
    acc->record = p;
    return 1;
  }
  return 1;
}

int arrWalkIndices(ELEMENT_ACCESSOR_T* acc, int mode) {
  ARRAY_VALUE_T* a = static_cast<ARRAY_VALUE_T*>(acc->record);
  if (!a || !a->descriptor) {
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return 0;
  }
  if (acc->pending <= 0) return 1;
  // As with structs, unsharing comes before the descriptor and data are read.
  if (mode != ELEM_READ && !arrUnshare(a)) return 0;
  const void* desc = a->descriptor;
  uint32_t dims = arrDimCount(desc);
  bool dynamic = arrIsDynamic(desc);
  // Stays -1 unless the first dimension of a dynamic array is indexed in this call; growth is
  // possible only then.
  int64_t grow = -1;
  // Starts from the stored position, so indexing can go on from a slice.
  int64_t linear = acc->linearIndex;
  while (acc->pending > 0 && uint32_t(acc->indexedDims) < dims) {
    int32_t index = nextItem(acc);
    uint32_t d = uint32_t(acc->indexedDims);
    if (index < 0) {
      error(VAL_ERR_INDEX);
      return 0;
    }
    // The first index of a dynamic array is not held to the declared size; the used bytes decide
    // below. Index 4 asks for 5 rows.
    if (d == 0 && dynamic) grow = int64_t(index) + 1;
    else if (uint32_t(index) >= arrDim(desc, d)) {
      error(VAL_ERR_INDEX);
      return 0;
    }
    // With sizes 4, 3, 5, the indices 2, 1, 4 add 30, 5 and 4, giving element 39.
    linear += int64_t(index) * productFrom(desc, d + 1);
    ++acc->indexedDims;
  }
  uint64_t offset = uint64_t(linear) * arrElemSize(desc);
  if (offset >= a->used) {
    if (grow < 0 || mode != ELEM_WRITE || grow > INT32_MAX) {
      error(VAL_ERR_INDEX);
      return 0;
    }
    // With rows of three 4-byte elements and 24 bytes used, writing at row 4 gives offset 48 and
    // resizes to 5 rows. The position is tested again afterwards, as the new size may still not
    // reach it.
    if (!arrResize(a, int32_t(grow))) return 0;
    if (offset >= a->used) {
      error(VAL_ERR_INDEX);
      return 0;
    }
  }
  acc->linearIndex = int32_t(linear);
  // The record remains the whole array, and indexedDims with linearIndex tells where the slice
  // begins.
  if (uint32_t(acc->indexedDims) < dims) return 1;   // a slice
  // a->data is read only now, since a resize may have moved it.
  return reachElement(acc, desc, a->data + offset, mode);
}

int valSelectElement(ELEMENT_ACCESSOR_T* acc, int forWriting) {
  return elemWalk(acc, forWriting ? ELEM_WRITE : ELEM_READ);
}

int arrSelectIndices(ELEMENT_ACCESSOR_T* acc, int forWriting) {
  return arrWalkIndices(acc, forWriting ? ELEM_WRITE : ELEM_READ);
}

uint8_t* arrElementPointer(ELEMENT_ACCESSOR_T* acc, int32_t index, int grow) {
  ARRAY_VALUE_T* a = static_cast<ARRAY_VALUE_T*>(acc->record);
  if (!a || !a->descriptor || index < 0) return nullptr;
  const void* desc = a->descriptor;
  // Bytes in one step of the first dimension: 4-byte elements in rows of 3 give 12.
  uint64_t row = uint64_t(arrElemSize(desc)) * productFrom(desc, 1);
  uint64_t offset = uint64_t(index) * row;
  if (offset >= a->used) {
    if (!grow || !arrIsDynamic(desc) || !row) return nullptr;
    if (!arrUnshare(a)) return nullptr;
    // Grows one row at a time: with 24 bytes used and 12 per row, index 4 resizes to 3, 4 and then
    // 5 rows.
    while (offset >= a->used)
      if (!arrResize(a, int32_t(a->used / row) + 1)) return nullptr;
  }
  uint8_t* p = a->data + offset;
  if (arrElemType(desc) == TYPE_ARRAY && !ensureInner(reinterpret_cast<ARRAY_VALUE_T*>(p), desc)) return nullptr;
  // The accessor changes only on success, and its record stays the array.
  acc->indexedDims = 1;
  acc->linearIndex = int32_t(uint64_t(index) * productFrom(desc, 1));
  return p;
}

uint8_t* arrStorageElement(ARRAY_VALUE_T* array, uint32_t index, int grow) {
  const void* desc = array->descriptor;
  uint32_t size = arrElemSize(desc), perRow = productFrom(desc, 1);
  if (!size || !perRow) return nullptr;
  if (!grow) {
    uint64_t offset = uint64_t(index) * size;
    // Without growth the whole element must lie within the used bytes.
    return offset + size <= array->used ? array->data + offset : nullptr;
  }
  ELEMENT_ACCESSOR_T at{};
  at.type = TYPE_ARRAY;
  at.record = array;
  // The flat index is split into row and remainder: with 3 per row, index 7 is element 1 of row 2.
  // The temporary accessor only carries the array.
  uint8_t* row = arrElementPointer(&at, int32_t(index / perRow), 1);
  return row ? row + uint64_t(index % perRow) * size : nullptr;
}

void arrStorageAccessor(ELEMENT_ACCESSOR_T* acc, const void* arrayDesc, uint8_t* p) {
  *acc = ELEMENT_ACCESSOR_T{};
  acc->type = arrElemType(arrayDesc);
  if (acc->type == TYPE_STRUCT) {
    // Struct elements have no record of their own, so one without a reference count is built
    // around the bytes.
    acc->embedded.structValue = STRUCT_VALUE_T{const_cast<uint8_t*>(sdtDescAt(arrElemRef(arrayDesc))), p, nullptr};
    acc->record = &acc->embedded.structValue;
  } else {
    acc->record = p;
  }
}
