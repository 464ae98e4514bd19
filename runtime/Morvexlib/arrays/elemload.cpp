// Loading the member or element an accessor reached into the value register,
// and storing the register into it.
#include <cstring>
#include <cstdio>

#include "mxbuffer.h"
#include "mxerror.h"
#include "mxheap.h"
#include "structarr.h"
#include "valhooks.h"

namespace {
// Moves values between the register valReg and the record an accessor has reached, choosing the
// path by acc->type. Loading copies the value and also leaves its original location in
// valReg.storage. Storing expects the register to hold a value of acc->type already, since nothing
// is converted between types here. Structs and whole arrays are assigned or swapped as values,
// while slices are copied as a run of elements. A store that finds a mismatch returns before it
// writes.
const char UNINITIALIZED[] = "Incompatible data types - cannot convert uninitialized array";
const char STRUCT_MISMATCH[] = "Incompatible data types - cannot convert 'struct %s' to 'struct %s'";

// With sizes 4, 3 and 5, from 1 gives 15 elements and from 2 gives 5; with no dimension left the
// result is 1.
uint32_t sliceCount(const void* desc, uint32_t from) {
  uint64_t n = 1;
  for (uint32_t d = from; d < arrDimCount(desc); ++d) n *= arrDim(desc, d);
  return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

// Descriptor of the dimensions a slice leaves, for a value of its own.
void* sliceDesc(const void* desc, uint32_t from) {
  uint32_t dims = arrDimCount(desc) - from;
  uint8_t* copy = nullptr;
  if (!mx_newzero(&copy, ARR_HEADER_SIZE + 4 * dims)) return nullptr;
  std::memcpy(copy, desc, ARR_NEXT);
  std::memcpy(copy + ARR_DIM_COUNT, &dims, 4);
  // Skips the sizes of dimensions already indexed: sizes 4, 3, 5 with one index used leave a count
  // of 2 and the sizes 3, 5.
  std::memcpy(copy + ARR_HEADER_SIZE, static_cast<const uint8_t*>(desc) + ARR_HEADER_SIZE + 4 * from, 4 * dims);
  return copy;
}

void loadSlice(ELEMENT_ACCESSOR_T* acc) {
  const ARRAY_VALUE_T* a = static_cast<const ARRAY_VALUE_T*>(acc->record);
  const void* desc = a->descriptor;
  ARRAY_VALUE_T* reg = &valReg.arrayValue;
  // Drops the register's old array before the slice's descriptor is set.
  arrSetDescriptor(reg, nullptr);
  arrSetDescriptor(reg, sliceDesc(desc, uint32_t(acc->indexedDims)));
  // Catches a failed descriptor copy as well as failed storage.
  if (!reg->data) return;
  uint32_t size = arrElemSize(desc);
  uint64_t from = uint64_t(acc->linearIndex) * size;
  uint32_t count = sliceCount(desc, uint32_t(acc->indexedDims));
  // Copies no further than the source's used bytes. With 4-byte elements, linearIndex 6, a slice
  // of 3 and 32 bytes used, the slice would end at 36, so only (32 - 24) / 4 = 2 elements are
  // copied. A slice starting beyond the used bytes copies none.
  if (from + uint64_t(count) * size > a->used) count = from < a->used ? uint32_t((a->used - from) / size) : 0;
  arrCopyElementRange(desc, reg->data, a->data + from, count);
}

void loadPlain(int32_t type, const uint8_t* p) {
  switch (type) {
    case TYPE_STRING: {
      // A text block is a 4-byte length followed by the characters. A null block loads as an empty
      // string.
      const char* block = elemTextPtr(p);
      uint32_t length = 0;
      if (block) std::memcpy(&length, block, 4);
      valSetText(block ? block + 4 : "", length);
      return;
    }
    // These types are sign-extended: the byte 0xFF loads as -1 here but as 255 for TYPE_UCHAR.
    case TYPE_LOGICAL: case TYPE_BOOLEAN: case TYPE_CHAR: valReg.integer = static_cast<int8_t>(p[0]); return;
    case TYPE_UCHAR: valReg.integer = p[0]; return;
    case TYPE_SHORT: { int16_t s; std::memcpy(&s, p, 2); valReg.integer = s; return; }
    case TYPE_USHORT: { uint16_t u; std::memcpy(&u, p, 2); valReg.integer = u; return; }
    case TYPE_INTEGER: case TYPE_UINTEGER: std::memcpy(&valReg.integer, p, 4); return;
    case TYPE_FLOAT: { float f; std::memcpy(&f, p, 4); valReg.real = valWidenFloat(f); return; }
    case TYPE_VARIANT: {
      VARIANT_T v;
      // The local is only an aligned view of the element's VARIANT. The element still owns the
      // contents, so v must not be cleared.
      std::memcpy(&v, p, sizeof v);
      valHooks.variantClear(&valReg.variant);
      valHooks.variantCopy(&valReg.variant, &v);
      return;
    }
    case TYPE_ROWID: {
      BUFFER_T b;
      std::memcpy(&b, p, sizeof b);
      valRowidCopy(&valReg.rowid, &b);
      return;
    }
    default:
      // A type without a register slot leaves the register unchanged.
      if (void* slot = valSlot(type)) std::memcpy(slot, p, valTypeSize(type));
      return;
  }
}

void storePlain(int32_t type, uint8_t* p) {
  switch (type) {
    case TYPE_STRING: {
      // Null text or a length of zero or less is stored as an empty string.
      uint32_t length = valReg.text && valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0;
      elemStoreText(p, valReg.text ? valReg.text : "", length);
      return;
    }
    case TYPE_LOGICAL: case TYPE_CHAR: case TYPE_UCHAR: p[0] = uint8_t(valReg.integer); return;
    // Any nonzero value becomes 1, so 256 stores 1, whereas the types above keep the low byte and
    // would store 0.
    case TYPE_BOOLEAN: p[0] = valReg.integer != 0; return;
    // Both types keep the low 16 bits, so 65537 is stored as 1.
    case TYPE_SHORT: case TYPE_USHORT: { uint16_t u = uint16_t(valReg.integer); std::memcpy(p, &u, 2); return; }
    case TYPE_INTEGER: case TYPE_UINTEGER: std::memcpy(p, &valReg.integer, 4); return;
    case TYPE_FLOAT: { float f = float(valReg.real); std::memcpy(p, &f, 4); return; }
    case TYPE_VARIANT: {
      VARIANT_T v;
      std::memcpy(&v, p, sizeof v);
      // Here the local stands for the element itself: its old contents are released, the new ones
      // copied in, and the bytes written back because the element may lie unaligned.
      valHooks.variantClear(&v);
      valHooks.variantCopy(&v, &valReg.variant);
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case TYPE_ROWID: {
      BUFFER_T b;
      std::memcpy(&b, p, sizeof b);
      valRowidCopy(&b, &valReg.rowid);
      // The copy may have changed the buffer's fields, so they must go back into the element.
      std::memcpy(p, &b, sizeof b);
      return;
    }
    default:
      if (void* slot = valSlot(type)) std::memcpy(p, slot, valTypeSize(type));
      return;
  }
}

void storeStruct(STRUCT_VALUE_T* dst) {
  STRUCT_VALUE_T* src = &valReg.structValue;
  if (src->descriptor != dst->descriptor) {
    char text[ERR_EXTRA_SIZE + 1];
    const char* from = sdtName(src->descriptor);
    const char* to = sdtName(dst->descriptor);
    std::snprintf(text, sizeof text, STRUCT_MISMATCH, from, to);
    errQuietWithText(VAL_ERR_NOT_CONVERTIBLE, text);
    return;
  }
  // When both sides have a reference count, exchanging them avoids a copy and leaves the old value
  // in the register. A struct lying inside another has no count, and its members must be copied in
  // place.
  if (src->refCount && dst->refCount) sdtSwapValues(src, dst);
  else sdtAssign(dst, src);
}

void storeSlice(ELEMENT_ACCESSOR_T* acc) {
  ARRAY_VALUE_T* dst = static_cast<ARRAY_VALUE_T*>(acc->record);
  const ARRAY_VALUE_T* src = &valReg.arrayValue;
  const void* dd = dst->descriptor;
  const void* sd = src->descriptor;
  if (!sd || arrElemType(sd) != arrElemType(dd) ||
      (arrElemType(dd) == TYPE_STRUCT && arrElemRef(sd) != arrElemRef(dd))) {
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return;
  }
  uint32_t size = arrElemSize(dd);
  uint32_t count = size ? src->used / size : 0;
  uint32_t room = sliceCount(dd, uint32_t(acc->indexedDims));
  uint64_t from = uint64_t(acc->linearIndex) * size;
  // The first test keeps the source out of the next slice. In a 4 by 3 array of 4-byte elements,
  // index 1 starts at byte 12 and has room for 3, so 5 elements are refused although they would
  // fit in the 48 bytes. A shorter source is accepted and leaves the rest of the slice as it was.
  if (count > room || from + uint64_t(count) * size > dst->used) {
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return;
  }
  arrCopyElementRange(dd, dst->data + from, src->data, count);
}

void storeArray(ELEMENT_ACCESSOR_T* acc) {
  if (acc->indexedDims > 0) return storeSlice(acc);
  ARRAY_VALUE_T* dst = static_cast<ARRAY_VALUE_T*>(acc->record);
  ARRAY_VALUE_T* src = &valReg.arrayValue;
  if (!src->descriptor) {
    errQuietWithText(VAL_ERR_NOT_CONVERTIBLE, UNINITIALIZED);
    return;
  }
  // A destination without a descriptor takes an array of any type.
  if (dst->descriptor && !arrCheckCompatible(dst, src)) return;
  if (src->refCount && dst->refCount) arrSwapValues(src, dst);
  else arrAssign(dst, src);
}
}  // namespace

void valLoadElement(ELEMENT_ACCESSOR_T* acc) {
  switch (acc->type) {
    case TYPE_STRUCT: {
      const STRUCT_VALUE_T* s = static_cast<const STRUCT_VALUE_T*>(acc->record);
      sdtSetDescriptor(&valReg.structValue, nullptr);
      sdtAssign(&valReg.structValue, s);
      valReg.storage = s->data;
      break;
    }
    case TYPE_ARRAY: {
      const ARRAY_VALUE_T* a = static_cast<const ARRAY_VALUE_T*>(acc->record);
      if (acc->indexedDims > 0) {
        loadSlice(acc);
        // Points at the slice's start in the source array, not at the copy in the register.
        valReg.storage = a->data + uint64_t(acc->linearIndex) * arrElemSize(a->descriptor);
      } else {
        arrSetDescriptor(&valReg.arrayValue, nullptr);
        arrAssign(&valReg.arrayValue, a);
        valReg.storage = a->data;
      }
      break;
    }
    default:
      loadPlain(acc->type, static_cast<const uint8_t*>(acc->record));
      valReg.storage = acc->record;
      break;
  }
  valReg.type = acc->type;
}

// The accessor must come from a walk for writing, which has unshared the values on the way and
// grown arrays as needed.
void valStoreElement(ELEMENT_ACCESSOR_T* acc) {
  switch (acc->type) {
    case TYPE_STRUCT: storeStruct(static_cast<STRUCT_VALUE_T*>(acc->record)); return;
    case TYPE_ARRAY: storeArray(acc); return;
    default: storePlain(acc->type, static_cast<uint8_t*>(acc->record)); return;
  }
}
