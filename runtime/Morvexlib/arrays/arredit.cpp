// Array operations that move or write elements: reverse, shuffle, copy of a
// range, resize and fill, fill.
#include <cstring>

#include "arrprivate.h"
#include "mxerror.h"
#include "rand48.h"

namespace {
// Bytes of one row of the first dimension (the elements of the later ones).
uint32_t rowSize(const void* desc) {
  // Multiplied in 64 bits so that a product above 32 bits is noticed and answered as 0, which
  // rowCount turns into no rows. Elements of 4 bytes in dimensions 10, 3 and 2 give rows of 24
  // bytes.
  uint64_t size = arrElemSize(desc);
  for (uint32_t d = 1; d < arrDimCount(desc); ++d) size *= arrDim(desc, d);
  return size > UINT32_MAX ? 0 : uint32_t(size);
}

uint32_t rowCount(const ARRAY_VALUE_T* a) {
  uint32_t row = rowSize(a->descriptor);
  return row && a->data ? a->used / row : 0;
}

// Exchanges rows i and j byte for byte.
void swapRows(uint8_t* data, uint32_t row, uint32_t i, uint32_t j) {
  uint8_t* x = data + size_t(i) * row;
  uint8_t* y = data + size_t(j) * row;
  uint8_t t[64];
  // Rows of any length pass through the small buffer in pieces: 150 bytes move as 64, 64 and 22.
  for (uint32_t done = 0; done < row;) {
    uint32_t n = row - done < sizeof t ? row - done : uint32_t(sizeof t);
    std::memcpy(t, x + done, n);
    std::memcpy(x + done, y + done, n);
    std::memcpy(y + done, t, n);
    done += n;
  }
}

// A descriptor copy whose first dimension is dynamic.
void* dynamicCopy(const void* desc) {
  uint8_t* copy = static_cast<uint8_t*>(arrCopyDesc(desc));
  if (copy) std::memset(copy + ARR_HEADER_SIZE, 0, 4);
  return copy;
}
}  // namespace

void arrReverse(ARRAY_VALUE_T* a) {
  // The storage is unshared before any row moves; otherwise other arrays that share it would
  // change too.
  if (!a->descriptor || !arrUnshare(a)) return;
  uint32_t n = rowCount(a), row = rowSize(a->descriptor);
  // Rows are paired from both ends and the middle one of an odd count stays: with 5 rows, 0 swaps
  // with 4 and 1 with 3.
  for (uint32_t i = 0; i < n / 2; ++i) swapRows(a->data, row, i, n - 1 - i);
}

void arrShuffle(ARRAY_VALUE_T* a) {
  if (!a->descriptor || !arrUnshare(a)) return;
  uint32_t n = rowCount(a), row = rowSize(a->descriptor);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t j = uint32_t(rand48Range(int32_t(n - 1)));
    // A negative draw turns into a large unsigned number, so this test also keeps it from reaching
    // outside the storage.
    if (j != i && j < n) swapRows(a->data, row, i, j);
  }
}

void arrCopyRange(ARRAY_VALUE_T* dst, const ARRAY_VALUE_T* src, int32_t first, int32_t last) {
  // dst is emptied before src is read, so the two must be different arrays. Every early return
  // before the new descriptor is set leaves dst empty.
  arrSetDescriptor(dst, nullptr);
  if (!src->descriptor) return;
  uint32_t n = rowCount(src);
  if (n == 0) return;
  // Bounds outside the array are cut to it: with 5 rows, -2 to 9 becomes 0 to 4. A range that is
  // still reversed gives dst a descriptor but no rows.
  if (last > int32_t(n - 1)) last = int32_t(n - 1);
  if (first < 0) first = 0;
  arrSetDescriptor(dst, dynamicCopy(src->descriptor));
  if (!dst->descriptor || first > last) return;
  uint32_t rows = uint32_t(last - first + 1);
  if (!arrResize(dst, int32_t(rows))) return;
  uint32_t size = arrElemSize(src->descriptor), row = rowSize(src->descriptor);
  if (!size || dst->used < size_t(rows) * row) return;
  // The count is in elements, not rows: 2 rows of 24 bytes with 4-byte elements are 12 elements.
  arrCopyElementRange(dst->descriptor, dst->data, src->data + size_t(first) * row, rows * (row / size));
}

int arrResizeFill(ARRAY_VALUE_T* a, int32_t n) {
  if (!a->descriptor) return 0;
  uint32_t size = arrElemSize(a->descriptor);
  // Counted before the resize, since only elements added behind the old ones get the register's
  // value.
  uint32_t before = size && a->data ? a->used / size : 0;
  if (!arrResize(a, n)) return 0;
  uint32_t after = arrElementCount(a);
  if (after > before && arrTotalDims(a->descriptor) == 1 && arrElemType(a->descriptor) != TYPE_ARRAY) {
    for (uint32_t i = before; i < after && !errState.pending; ++i) arrStoreAt(a->descriptor, arrAt(a, i));
  }
  return 1;
}

void arrFill(ARRAY_VALUE_T* a, int32_t first, int32_t last) {
  if (!arrShapeOk(a)) return;
  int32_t n = int32_t(arrElementCount(a));
  if (first < 0) first = 0;
  if (last > n - 1) last = n - 1;
  // An empty range returns before the unshare, so storage is not separated when nothing will be
  // written.
  if (first > last || !arrUnshare(a)) return;
  // A pending error ends the loop; the elements stored before it keep the new value.
  for (int32_t i = first; i <= last && !errState.pending; ++i) arrStoreAt(a->descriptor, arrAt(a, uint32_t(i)));
}
