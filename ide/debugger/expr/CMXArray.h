// One dimension of an array of the program, viewed in place: a byte offset
// into the array's data, the array type descriptor, the dimension it stands
// for (0 for the whole array), the bytes of the data it covers and the
// data's address. Nothing is read when a view is made; every operation reads
// the program as it is then.
#pragma once
#include <cstdint>
#include <string>

#include "expr/ResultType.h"

namespace expr {
class CMXArray {
 public:
  CMXArray() = default;
  CMXArray(uint32_t offset, uint32_t descriptor, int32_t dimension, uint32_t size, uint32_t data)
      : offset_(offset), descriptor_(descriptor), dimension_(dimension), size_(size), data_(data) {}
  // The whole array of the 20-byte array record at `record` (descriptor,
  // used size, data); an empty view for a null address.
  static CMXArray FromRecord(uint32_t record);

  // Elements in this view's dimension; 0 without descriptor, data size or
  // dimensions. A dynamic first dimension follows from the data size.
  int32_t ArrayElementCount() const;
  // Element `index`: a value of the last dimension (an lvalue slot for plain
  // types) or the view of the next dimension. Throws logic_error "Bad array
  // pointer" (no descriptor or no data) or "Array index out of bounds".
  ResultType ReadArrayElement(int32_t index) const;
  // "Array of N elements" ("element" for one).
  std::string Text() const;

  uint32_t Offset() const { return offset_; }
  uint32_t Descriptor() const { return descriptor_; }
  int32_t Dimension() const { return dimension_; }
  uint32_t Size() const { return size_; }
  uint32_t Data() const { return data_; }

 private:
  uint32_t offset_ = 0;
  uint32_t descriptor_ = 0;
  int32_t dimension_ = 0;
  uint32_t size_ = 0;
  uint32_t data_ = 0;
};

// The bytes of the data of an array type with fixed dimensions: all
// dimension sizes times the element size (4 when a later dimension is 0).
uint32_t ArrayFixedDataSize(uint32_t descriptor);
}  // namespace expr
