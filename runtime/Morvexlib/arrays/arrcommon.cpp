// Shared parts of the array operations: the shape rule, elements moved
// through the value register, the register's value in element form, method
// calls and the index merge sort that every comparison sort uses.
#include <cstring>

#include "argstack.h"
#include "arrprivate.h"
#include "mxerror.h"
#include "mxheap.h"
#include "objects.h"

bool arrShapeOk(const ARRAY_VALUE_T* a) {
  const void* desc = a ? a->descriptor : nullptr;
  if (!desc) return false;
  // The element size must not be zero because callers divide by it and step through the storage
  // with it.
  if (arrDimCount(desc) != 1 || arrElemType(desc) == TYPE_ARRAY || arrElemSize(desc) == 0) {
    error(ARR_ERR_SHAPE);
    return false;
  }
  return true;
}

uint32_t arrElementCount(const ARRAY_VALUE_T* a) {
  // Integer division leaves out an incomplete last element: 10 used bytes with elements of 4 bytes
  // count as 2.
  if (!a->descriptor || !a->data) return 0;
  uint32_t size = arrElemSize(a->descriptor);
  return size ? a->used / size : 0;
}

namespace {
// The accessor positioned on one element (plain or struct) of desc at p.
ELEMENT_ACCESSOR_T elementAt(const void* desc, uint8_t* p) {
  ELEMENT_ACCESSOR_T acc{};
  int32_t type = arrElemType(desc);
  if (type == TYPE_STRUCT) {
    acc.embedded.structValue = STRUCT_VALUE_T{const_cast<uint8_t*>(sdtDescAt(arrElemRef(desc))), p, nullptr};
    acc.record = &acc.embedded.structValue;
  } else {
    acc.record = p;
  }
  acc.type = type;
  return acc;
}
}  // namespace

void arrLoadAt(const void* desc, uint8_t* p) {
  ELEMENT_ACCESSOR_T acc = elementAt(desc, p);
  // A struct whose descriptor cannot be found is skipped, so the register keeps its earlier value.
  if (acc.type == TYPE_STRUCT && !acc.embedded.structValue.descriptor) return;
  valLoadElement(&acc);
}

void arrStoreAt(const void* desc, uint8_t* p) {
  ELEMENT_ACCESSOR_T acc = elementAt(desc, p);
  if (acc.type == TYPE_STRUCT && !acc.embedded.structValue.descriptor) return;
  valStoreElement(&acc);
}

ARR_KEY_T arrKeyMake(const void* desc) {
  ARR_KEY_T key{desc, nullptr};
  // The slot starts zeroed so that the store below finds an empty element and not leftover bytes.
  if (!mx_newzero(&key.p, arrElemSize(desc))) return key;
  arrStoreAt(desc, key.p);
  return key;
}

void arrKeyFree(ARR_KEY_T* key) {
  if (key->p) arrReleaseElements(key->desc, key->p, 1);
  mx_free(&key->p);
}

// Both values pass through the one register, so the first is pushed before the second is loaded
// over it. The register's earlier contents are lost, which is why searches keep their value in a
// key.
int32_t arrMethodAnswer(ARR_METHOD_T method, const void* desc, uint8_t* first, uint8_t* second) {
  arrLoadAt(desc, first);
  valPushRegister();
  arrLoadAt(desc, second);
  valPushRegister();
  vmPushFrame(0);
  int32_t answer = objSendStacked(objFromId(method.object), method.message);
  vmPopFrame();
  return answer;
}

bool arrMergeOrder(uint32_t n, ARR_LESS_T less, void* context, uint32_t* order) {
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  if (n < 2) return true;
  uint32_t* work = nullptr;
  if (!mx_new(&work, sizeof *work * size_t(n))) return false;
  uint32_t* from = order;
  uint32_t* to = work;
  // Runs of sorted indices double in length with each pass: for n = 5 the widths are 1, 2 and 4.
  for (uint32_t width = 1; width < n; width *= 2) {
    for (uint32_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are cut at n. With n = 5, width 2 and lo 4, mid and hi are both 5, so the lone
      // index is just copied.
      uint32_t mid = lo + width < n ? lo + width : n;
      uint32_t hi = mid + width < n ? mid + width : n;
      // The right run gives an index only when it is strictly less; on a tie the left one goes
      // first, which keeps the sort stable.
      uint32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = less(context, from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    uint32_t* t = from;
    from = to;
    to = t;
  }
  // After an odd number of passes the result lies in the work area: n = 5 takes three passes and
  // needs this copy, n = 4 takes two and does not.
  if (from != order) std::memcpy(order, from, sizeof *order * size_t(n));
  mx_free(&work);
  return true;
}
