// The built-in order of array elements, and the searches of arrays: binary
// search, search, count, minimum and maximum, with and without a method.
#include <cstring>

#include "argstack.h"
#include "arrprivate.h"
#include "collate.h"
#include "mxerror.h"
#include "number.h"
#include "objects.h"

namespace {
// Copies the bytes out instead of casting the pointer, so the element's address needs no
// particular alignment.
template <class T>
T read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
int order(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

int realOrder(double a, double b) {
  // The sign of the difference decides. A NaN on either side fails both tests and so ranks as
  // equal to everything; two infinities of the same sign also come out equal.
  double d = a - b;
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Compares collating weights, not bytes, so different characters with the same weight are equal. A
// text starts with its length in 4 bytes; a null text has length 0 and its characters are never
// touched, because the loop covers only the shorter length.
int textOrder(const uint8_t* a, const uint8_t* b) {
  const char* ba = elemTextPtr(a);
  const char* bb = elemTextPtr(b);
  uint32_t la = 0, lb = 0;
  if (ba) std::memcpy(&la, ba, 4);
  if (bb) std::memcpy(&lb, bb, 4);
  const uint8_t* w = collateGetTable();
  uint32_t n = la < lb ? la : lb;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t wa = w[uint8_t(ba[4 + i])], wb = w[uint8_t(bb[4 + i])];
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  // With equal weights throughout, the shorter text comes first, as AB before ABC.
  return order(la, lb);
}

// A result that is neither less nor greater becomes 0 and so counts as equal.
int compareCode(int code) { return code == COLLATE_LT ? -1 : (code == COLLATE_GT ? 1 : 0); }
}  // namespace

bool arrTypeHasOrder(int32_t type) {
  // The types shut out here have no case in arrCompareElements, whose default would call all their
  // elements equal.
  return type >= 0 && type < TYPE_COUNT && type != TYPE_STRUCT && type != TYPE_ARRAY &&
         type != TYPE_VARIANT && type != TYPE_ROWID && type != TYPE_UNASSIGNED;
}

// Answers -1, 0 or 1. forSort changes the result for addresses and booleans only.
int arrCompareElements(int32_t type, const uint8_t* a, const uint8_t* b, bool forSort) {
  switch (type) {
    case TYPE_STRING: return textOrder(a, b);
    case TYPE_NUMBER: case TYPE_DATE: {
      NUMBER_T x = read<NUMBER_T>(a), y = read<NUMBER_T>(b);
      return compareCode(numCompare(&x, &y));
    }
    case TYPE_DECIMAL: {
      DECIMAL_T x = read<DECIMAL_T>(a), y = read<DECIMAL_T>(b);
      return compareCode(decCompare(&x, &y));
    }
    case TYPE_INTEGER: return order(read<int32_t>(a), read<int32_t>(b));
    case TYPE_SHORT: return order(read<int16_t>(a), read<int16_t>(b));
    case TYPE_CHAR: return order(read<int8_t>(a), read<int8_t>(b));
    case TYPE_BIGINT: case TYPE_CURRENCY: return order(read<int64_t>(a), read<int64_t>(b));
    case TYPE_UCHAR: return order(a[0], b[0]);
    case TYPE_USHORT: return order(read<uint16_t>(a), read<uint16_t>(b));
    case TYPE_UINTEGER: return order(read<uint32_t>(a), read<uint32_t>(b));
    case TYPE_UBIGINT: return order(read<uint64_t>(a), read<uint64_t>(b));
    case TYPE_ADDRESS:
      // Sorting reads the value as unsigned, searching as signed: 0x80000000 comes after 1 in the
      // first and before 1 in the second.
      return forSort ? order(read<uint32_t>(a), read<uint32_t>(b)) : order(read<int32_t>(a), read<int32_t>(b));
    case TYPE_REAL: return realOrder(read<double>(a), read<double>(b));
    case TYPE_FLOAT: return realOrder(read<float>(a), read<float>(b));
    case TYPE_LOGICAL: return order(a[0] != 0, b[0] != 0);
    // For sorting, every nonzero byte is the same true value; otherwise the raw bytes count, so 2
    // differs from 1.
    case TYPE_BOOLEAN: return forSort ? order(a[0] != 0, b[0] != 0) : order(a[0], b[0]);
    case TYPE_TIME: {
      TIME_OF_DAY_T x = read<TIME_OF_DAY_T>(a), y = read<TIME_OF_DAY_T>(b);
      // Fields are compared from the largest unit down, and the first difference decides: 9:59:59
      // comes before 10:00:00.
      if (int c = order(x.hour, y.hour)) return c;
      if (int c = order(x.minute, y.minute)) return c;
      return order(x.second, y.second);
    }
    case TYPE_DATETIME: case TYPE_TIMESPAN: {
      DATETIME_T x = read<DATETIME_T>(a), y = read<DATETIME_T>(b);
      if (int c = order(x.year, y.year)) return c;
      if (int c = order(x.month, y.month)) return c;
      if (int c = order(x.day, y.day)) return c;
      if (int c = order(x.hour, y.hour)) return c;
      if (int c = order(x.minute, y.minute)) return c;
      return order(x.second, y.second);
    }
    default: return 0;
  }
}

namespace {
// The element type when the array passes the shape rule and has an order
// (4515 otherwise); -1 when the operation does nothing.
int32_t orderedType(const ARRAY_VALUE_T* a) {
  if (!arrShapeOk(a)) return -1;
  int32_t type = arrElemType(a->descriptor);
  if (!arrTypeHasOrder(type)) {
    error(ARR_ERR_SHAPE);
    return -1;
  }
  return type;
}

// The value's order against element i: the method is asked about
// (value, element).
int32_t askValue(ARR_METHOD_T method, const ARRAY_VALUE_T* a, ARR_KEY_T* key, uint32_t i) {
  // The key is loaded afresh for each question, because loading the element overwrites the
  // register.
  return arrMethodAnswer(method, a->descriptor, key->p, arrAt(a, i));
}

// Equal elements in the built-in order: the first index (count: the number).
int32_t scanEqual(const ARRAY_VALUE_T* a, bool counting) {
  int32_t type = orderedType(a);
  if (type < 0) return counting ? 0 : -1;
  // The value sought is whatever the register holds on entry; the key keeps a copy in element
  // form, to be freed on each way out.
  ARR_KEY_T key = arrKeyMake(a->descriptor);
  if (!key.p) return counting ? 0 : -1;
  int32_t found = 0;
  // Logical arrays are not scanned, so a count answers 0 and a search -1.
  uint32_t n = type == TYPE_LOGICAL ? 0 : arrElementCount(a);
  for (uint32_t i = 0; i < n; ++i) {
    if (arrCompareElements(type, arrAt(a, i), key.p, false) != 0) continue;
    if (!counting) {
      arrKeyFree(&key);
      return int32_t(i);
    }
    ++found;
  }
  arrKeyFree(&key);
  return counting ? found : -1;
}

int32_t scanEqualWith(const ARRAY_VALUE_T* a, ARR_METHOD_T method, bool counting) {
  // Only the shape is checked, not whether the type has an order: the method does the comparing,
  // so struct elements are accepted too.
  if (!arrShapeOk(a)) return counting ? 0 : -1;
  ARR_KEY_T key = arrKeyMake(a->descriptor);
  if (!key.p) return counting ? 0 : -1;
  valPushRegister();   // the value once, under the frame of the whole search
  vmPushFrame(0);
  int32_t found = counting ? 0 : -1;
  uint32_t n = arrElementCount(a);
  for (uint32_t i = 0; i < n; ++i) {
    // Any answer other than equal means no match, and no error is posted for unknown answers.
    if (askValue(method, a, &key, i) != COLLATE_EQ) continue;
    if (!counting) {
      found = int32_t(i);
      // Leaves the loop instead of returning, so that the frame is still left and the key freed
      // below.
      break;
    }
    ++found;
  }
  vmPopFrame();
  arrKeyFree(&key);
  return found;
}
}  // namespace

// The elements must already be in ascending built-in order. Among equal elements the answer is the
// one a midpoint hits first, not the lowest index: in 2, 4, 4, 4, 9 a search for 4 answers 2.
int32_t arrBinarySearch(const ARRAY_VALUE_T* a) {
  int32_t type = orderedType(a);
  if (type < 0 || type == TYPE_LOGICAL) return -1;
  ARR_KEY_T key = arrKeyMake(a->descriptor);
  if (!key.p) return -1;
  // An empty array gives hi = -1, so the loop is skipped and the answer stays -1.
  int32_t lo = 0, hi = int32_t(arrElementCount(a)) - 1, found = -1;
  while (lo <= hi) {
    // Halving the distance keeps the sum from overflowing, which lo + hi could do.
    int32_t mid = lo + (hi - lo) / 2;
    int c = arrCompareElements(type, key.p, arrAt(a, uint32_t(mid)), false);
    if (c == 0) {
      found = mid;
      break;
    }
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  arrKeyFree(&key);
  return found;
}

int32_t arrBinarySearchWith(const ARRAY_VALUE_T* a, ARR_METHOD_T method) {
  if (!arrShapeOk(a)) return -1;
  ARR_KEY_T key = arrKeyMake(a->descriptor);
  if (!key.p) return -1;
  // The value is pushed once below the frame that stays open for the whole search; each question
  // then pushes its own pair and uses a frame of its own.
  valPushRegister();
  vmPushFrame(0);
  int32_t lo = 0, hi = int32_t(arrElementCount(a)) - 1, found = -1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t answer = askValue(method, a, &key, uint32_t(mid));
    if (answer == COLLATE_EQ) {
      found = mid;
      break;
    }
    // The direction is opposite to the built-in search. The method gets the value first and the
    // element second, and less means that the second belongs before the first, so the search goes
    // on to the right. methodLess in the sort reads the answer the same way.
    if (answer == COLLATE_LT) lo = mid + 1;
    else if (answer == COLLATE_GT) hi = mid - 1;
    else {
      // An answer outside the three known ones gives no direction, so the search stops with an
      // error and answers -1.
      errorWithText(ARR_ERR_METHOD, ARR_METHOD_TEXT);
      break;
    }
  }
  vmPopFrame();
  arrKeyFree(&key);
  return found;
}

int32_t arrCount(const ARRAY_VALUE_T* a) { return scanEqual(a, true); }
int32_t arrSearch(const ARRAY_VALUE_T* a) { return scanEqual(a, false); }
int32_t arrCountWith(const ARRAY_VALUE_T* a, ARR_METHOD_T method) { return scanEqualWith(a, method, true); }
int32_t arrSearchWith(const ARRAY_VALUE_T* a, ARR_METHOD_T method) { return scanEqualWith(a, method, false); }

// Answers an index, not a value: -1 for a wrong shape or an empty array, but 0 together with the
// error for a type without order.
int32_t arrMinMax(const ARRAY_VALUE_T* a, bool largest) {
  if (!arrShapeOk(a)) return -1;
  uint32_t n = arrElementCount(a);
  if (n == 0) return -1;
  int32_t type = arrElemType(a->descriptor);
  if (!arrTypeHasOrder(type)) {
    error(ARR_ERR_SHAPE);
    return 0;
  }
  if (type == TYPE_LOGICAL) return 0;
  uint32_t best = 0;
  for (uint32_t i = 1; i < n; ++i) {
    int c = arrCompareElements(type, arrAt(a, best), arrAt(a, i), false);
    // The strict test keeps the first of equal elements: the largest of 3, 7, 7 is at index 1.
    if (largest ? c < 0 : c > 0) best = i;
  }
  return int32_t(best);
}

int32_t arrMinMaxWith(const ARRAY_VALUE_T* a, bool largest, ARR_METHOD_T method) {
  if (!arrShapeOk(a)) return -1;
  uint32_t n = arrElementCount(a);
  if (n == 0) return -1;
  uint32_t best = 0;
  for (uint32_t i = 1; i < n; ++i) {
    // The method is asked about (element, candidate).
    int32_t answer = arrMethodAnswer(method, a->descriptor, arrAt(a, i), arrAt(a, best));
    // Less means that the candidate belongs before the element, so the element is the larger one.
    // Equal or unknown answers keep the candidate.
    if (answer == (largest ? COLLATE_LT : COLLATE_GT)) best = i;
  }
  return int32_t(best);
}
