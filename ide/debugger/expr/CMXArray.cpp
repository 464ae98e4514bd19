/*
 * Presents arrays in the paused program's memory as values that can be counted and indexed. A view
 * combines a type descriptor, a dimension and a span of bytes in the array's data. FromRecord
 * starts at the first dimension; each ReadArrayElement checks the index against ArrayElementCount
 * and narrows the span to one element, giving a view of the next dimension or, at the last, the
 * element itself.
 */
#include "expr/CMXArray.h"

#include <climits>

#include "expr/CMXStruct.h"
#include "expr/ProgramData.h"

namespace expr {
namespace {
enum : int32_t { T_STRUCT = 19, T_ARRAY = 21 };
enum : uint32_t { MAX_DIMENSIONS = 64 };   // more is a damaged descriptor: no dimensions

// The head of an array type descriptor: element type, element struct
// reference, next-level descriptor, dimension count.
struct ArrayType {
  explicit ArrayType(uint32_t descriptor) : address(descriptor), head(descriptor) {}
  int32_t elementType() { return head.As<uint8_t>(0); }
  uint32_t elementStruct() { return head.As<uint32_t>(4); }
  uint32_t nextLevel() { return head.As<uint32_t>(8); }
  uint32_t dimensions() {
    uint32_t n = head.As<uint32_t>(12);
    return n > MAX_DIMENSIONS ? 0 : n;
  }
  // The sizes follow the 16-byte head, 4 bytes each; callers keep k below dimensions().
  uint32_t dimension(uint32_t k) { return dbg::ReadDebuggeeDword(address + 16 + 4 * k); }
  uint32_t elementSize() {
    if (elementType() != T_STRUCT) return SlotTypeSize(elementType());
    uint32_t s = DataAreaAddress(elementStruct());
    return s ? dbg::ReadDebuggeeDword(s + 4) : 0;
  }
  uint32_t address;
  dbg::CachedDebuggeeBlock16 head;
};

int32_t clampCount(uint64_t n) { return n > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(n); }
}  // namespace

CMXArray CMXArray::FromRecord(uint32_t record) {
  if (!record) return CMXArray();
  dbg::CachedDebuggeeBlock20 r(record);
  return CMXArray(0, r.As<uint32_t>(0), 0, r.As<uint32_t>(4), r.As<uint32_t>(12));
}

uint32_t ArrayFixedDataSize(uint32_t descriptor) {
  ArrayType t(descriptor);
  uint32_t n = t.dimensions();
  uint64_t size = t.elementSize();
  for (uint32_t k = 0; k < n; k++) {
    uint32_t d = t.dimension(k);
    // A zero size after the first dimension settles the result at 4; a zero first size makes the
    // product 0.
    if (d == 0 && k > 0) return 4;
    size *= d;
    if (size > UINT32_MAX) size = UINT32_MAX;
  }
  return uint32_t(size);
}

int32_t CMXArray::ArrayElementCount() const {
  if (!descriptor_ || !size_) return 0;
  ArrayType t(descriptor_);
  uint32_t n = t.dimensions();
  if (n == 0 || dimension_ < 0 || uint32_t(dimension_) >= n) return 0;
  if (dimension_ > 0) return clampCount(t.dimension(uint32_t(dimension_)));
  if (uint32_t first = t.dimension(0)) return clampCount(first);
  // An open first dimension is counted from the byte size: 48 bytes of 4-byte elements with an
  // inner size of 3 give per = 12 and 4 elements.
  uint64_t per = t.elementSize();
  for (uint32_t k = 1; k < n && per != 0; k++) per *= t.dimension(k);
  return per == 0 ? 0 : clampCount(size_ / per);
}

ResultType CMXArray::ReadArrayElement(int32_t index) const {
  if (!descriptor_ || !size_) throw std::logic_error("Bad array pointer");
  int32_t count = ArrayElementCount();
  if (index < 0 || index >= count) throw std::logic_error("Array index out of bounds");
  // The bounds check has ruled out a zero count. For 2 x 3 elements of 4 bytes, index 1 has stride
  // 24 / 2 = 12 and offset 12; index 2 within that has stride 4 and offset 20.
  uint32_t stride = size_ / uint32_t(count);
  uint32_t at = offset_ + stride * uint32_t(index);
  uint32_t address = data_ + at;
  ArrayType t(descriptor_);
  if (uint32_t(dimension_) + 1 != t.dimensions())
    return ResultType(T_ARRAY, CMXArray(at, descriptor_, dimension_ + 1, stride, data_));
  switch (t.elementType()) {
    case T_STRUCT: {
      uint32_t d = DataAreaAddress(t.elementStruct());
      return ResultType(T_STRUCT, CMXStruct(d, address));
    }
    case T_ARRAY: {
      // An element that is an array holds its array record in place.
      if (!address) return ResultType();
      dbg::CachedDebuggeeBlock20 r(address);
      // The inner descriptor comes from nextLevel(), not from the record's first field as in
      // FromRecord.
      return ResultType(T_ARRAY, CMXArray(0, t.nextLevel(), 0, r.As<uint32_t>(4), r.As<uint32_t>(12)));
    }
    default:
      return SlotValue(t.elementType(), address);
  }
}

std::string CMXArray::Text() const {
  int32_t n = ArrayElementCount();
  return "Array of " + std::to_string(n) + (n == 1 ? " element" : " elements");
}
}  // namespace expr
