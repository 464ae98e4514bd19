// Sorting arrays: a most-significant-first radix sort of texts over
// collating weights, least-significant-first byte radix sorts of the decimal
// and integer records, and an index merge sort with the type's comparison or
// a comparison method for the rest.
#include <cstring>

#include "arrprivate.h"
#include "collate.h"
#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"

namespace {
enum : uint32_t { BYTE_VALUES = 256, TEXT_BUCKETS = 257 };

// The allocation has posted error 10 already; it gets the sort's text.
void postNoMemory() {
  if (errState.pending && errState.number == ERR_OUT_OF_MEMORY) errSetExtraText(ARR_SORT_MEMORY_TEXT);
  else errorWithText(ERR_OUT_OF_MEMORY, ARR_SORT_MEMORY_TEXT);
}

// ---- Texts ----------------------------------------------------------------------

struct TEXT_SORT_T {
  const uint8_t* weights;
  uint32_t* work;         // placement area, as long as the array
};

inline uint32_t textLength(uint32_t word) {
  if (!word) return 0;
  uint32_t n;
  std::memcpy(&n, reinterpret_cast<const void*>(uintptr_t(word)), 4);
  return n;
}
inline const uint8_t* textChars(uint32_t word) { return reinterpret_cast<const uint8_t*>(uintptr_t(word)) + 4; }

// Bucket of a text at a position: 0 once it has ended, else weight + 1.
inline uint32_t textKey(const TEXT_SORT_T& s, uint32_t word, uint32_t pos) {
  return pos < textLength(word) ? uint32_t(s.weights[textChars(word)[pos]]) + 1 : 0;
}

// a strictly after b, comparing weights from pos on (a prefix comes first).
bool textGreater(const TEXT_SORT_T& s, uint32_t a, uint32_t b, uint32_t pos) {
  uint32_t la = textLength(a), lb = textLength(b);
  const uint8_t* ca = la ? textChars(a) : nullptr;
  const uint8_t* cb = lb ? textChars(b) : nullptr;
  for (uint32_t i = pos;; ++i) {
    if (i >= lb) return i < la;
    if (i >= la) return false;
    uint8_t wa = s.weights[ca[i]], wb = s.weights[cb[i]];
    if (wa != wb) return wa > wb;
  }
}

void textInsertion(const TEXT_SORT_T& s, uint32_t* v, uint32_t n, uint32_t pos) {
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t t = v[i];
    uint32_t j = i;
    while (j > 0 && textGreater(s, v[j - 1], t, pos)) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = t;
  }
}

struct TEXT_GROUP_T {
  uint32_t first, count, pos;
};

void textRadix(const TEXT_SORT_T& s, uint32_t* v, uint32_t first, uint32_t count, uint32_t pos) {
  TEXT_GROUP_T stack[ARR_STRING_GROUPS];
  uint32_t top = 0;
  stack[top++] = TEXT_GROUP_T{first, count, pos};
  uint32_t counts[TEXT_BUCKETS];
  while (top) {
    TEXT_GROUP_T g = stack[--top];
    uint32_t* p = v + g.first;
    if (g.count < uint32_t(ARR_STRING_INSERTION)) {
      textInsertion(s, p, g.count, g.pos);
      continue;
    }
    std::memset(counts, 0, sizeof counts);
    for (uint32_t i = 0; i < g.count; ++i) ++counts[textKey(s, p[i], g.pos)];
    if (counts[0] == g.count) continue;   // every text has ended
    uint32_t starts[TEXT_BUCKETS], at = 0;
    uint32_t largest = 0;   // 0: no bucket of two or more
    for (uint32_t b = 0; b < TEXT_BUCKETS; ++b) {
      starts[b] = at;
      at += counts[b];
      if (b && counts[b] >= 2 && (!largest || counts[b] > counts[largest])) largest = b;
    }
    if (counts[largest] != g.count) {   // distribute stably through the work area
      uint32_t next[TEXT_BUCKETS];
      std::memcpy(next, starts, sizeof next);
      for (uint32_t i = 0; i < g.count; ++i) s.work[next[textKey(s, p[i], g.pos)]++] = p[i];
      std::memcpy(p, s.work, sizeof *p * size_t(g.count));
    }
    if (!largest) continue;
    // Buckets of two or more texts go on at the next position; the largest
    // is pushed first so that it is taken last.
    auto pushGroup = [&](uint32_t b) {
      TEXT_GROUP_T sub{g.first + starts[b], counts[b], g.pos + 1};
      if (top < uint32_t(ARR_STRING_GROUPS)) stack[top++] = sub;
      else textRadix(s, v, sub.first, sub.count, sub.pos);
    };
    pushGroup(largest);
    for (uint32_t b = 1; b < TEXT_BUCKETS; ++b)
      if (b != largest && counts[b] >= 2) pushGroup(b);
  }
}

bool sortTexts(ARRAY_VALUE_T* a, const uint8_t* weights) {
  uint32_t n = arrElementCount(a);
  if (n < 2) return true;
  TEXT_SORT_T s{weights, nullptr};
  uint32_t* v = nullptr;
  if (!mx_new(&v, sizeof *v * size_t(n)) || !mx_new(&s.work, sizeof *v * size_t(n))) {
    mx_free(&v);
    postNoMemory();
    return false;
  }
  std::memcpy(v, a->data, sizeof *v * size_t(n));
  textRadix(s, v, 0, n, 0);
  std::memcpy(a->data, v, sizeof *v * size_t(n));
  mx_free(&v);
  mx_free(&s.work);
  return true;
}

// ---- Fixed-size records -----------------------------------------------------------

enum SIGN_MODE { SIGN_NONE, SIGN_TWOS, SIGN_BYTE };

// Stable counting passes over the record bytes keyed[0], keyed[1], ... (the
// least significant first); with SIGN_TWOS the last pass takes the buckets
// 128 to 255 first; with SIGN_BYTE a final pass puts the records whose
// `signAt` byte is 255 first, in reverse order.
bool radixRecords(ARRAY_VALUE_T* a, const uint32_t* keyed, uint32_t passes, SIGN_MODE mode, uint32_t signAt) {
  uint32_t n = arrElementCount(a);
  if (n < 2) return true;
  uint32_t size = arrElemSize(a->descriptor);
  uint8_t* work = nullptr;
  if (!mx_new(&work, size_t(n) * size)) {
    postNoMemory();
    return false;
  }
  uint8_t* from = a->data;
  uint8_t* to = work;
  uint32_t counts[BYTE_VALUES];
  for (uint32_t pass = 0; pass < passes; ++pass) {
    uint32_t k = keyed[pass];
    std::memset(counts, 0, sizeof counts);
    for (uint32_t i = 0; i < n; ++i) ++counts[from[size_t(i) * size + k]];
    if (counts[from[k]] == n) continue;   // every record has the same byte here
    uint32_t starts[BYTE_VALUES], at = 0;
    bool twos = mode == SIGN_TWOS && pass + 1 == passes;
    for (uint32_t j = 0; j < BYTE_VALUES; ++j) {
      uint32_t b = twos ? (j + 128) & 255 : j;
      starts[b] = at;
      at += counts[b];
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* r = from + size_t(i) * size;
      std::memcpy(to + size_t(starts[r[k]]++) * size, r, size);
    }
    uint8_t* t = from;
    from = to;
    to = t;
  }
  if (mode == SIGN_BYTE) {
    uint32_t negatives = 0;
    for (uint32_t i = 0; i < n; ++i) negatives += from[size_t(i) * size + signAt] == 255;
    if (negatives) {
      uint32_t neg = negatives, pos = negatives;
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = from + size_t(i) * size;
        std::memcpy(to + size_t(r[signAt] == 255 ? --neg : pos++) * size, r, size);
      }
      uint8_t* t = from;
      from = to;
      to = t;
    }
  }
  if (from != a->data) std::memcpy(a->data, from, size_t(n) * size);
  mx_free(&work);
  return true;
}

bool sortDecimal(ARRAY_VALUE_T* a, uint32_t digitBytes) {
  uint32_t keyed[sizeof(DECIMAL_T)];
  for (uint32_t i = 0; i < digitBytes; ++i) keyed[i] = digitBytes - 1 - i;
  return radixRecords(a, keyed, digitBytes, SIGN_BYTE, digitBytes);
}

bool sortInteger(ARRAY_VALUE_T* a, uint32_t bytes, bool isSigned) {
  uint32_t keyed[8];
  for (uint32_t i = 0; i < bytes; ++i) keyed[i] = i;
  return radixRecords(a, keyed, bytes, isSigned ? SIGN_TWOS : SIGN_NONE, 0);
}

// ---- Comparison sorts -----------------------------------------------------------

struct COMPARE_SORT_T {
  const ARRAY_VALUE_T* a;
  int32_t type;
  ARR_METHOD_T method;
};

bool builtinLess(void* context, uint32_t i, uint32_t j) {
  const COMPARE_SORT_T* c = static_cast<const COMPARE_SORT_T*>(context);
  return arrCompareElements(c->type, arrAt(c->a, i), arrAt(c->a, j), true) < 0;
}

// The method is asked about (b, a); LT puts a before b.
bool methodLess(void* context, uint32_t i, uint32_t j) {
  const COMPARE_SORT_T* c = static_cast<const COMPARE_SORT_T*>(context);
  int32_t answer = arrMethodAnswer(c->method, c->a->descriptor, arrAt(c->a, j), arrAt(c->a, i));
  if (answer == COLLATE_LT) return true;
  if (answer != COLLATE_EQ && answer != COLLATE_GT) errorWithText(ARR_ERR_METHOD, ARR_METHOD_TEXT);
  return false;
}

// Puts the elements in the order found (element records move as a whole).
bool sortByOrder(ARRAY_VALUE_T* a, ARR_LESS_T less, COMPARE_SORT_T* context) {
  uint32_t n = arrElementCount(a);
  if (n < 2) return true;
  uint32_t size = arrElemSize(a->descriptor);
  uint32_t* order = nullptr;
  uint8_t* copy = nullptr;
  if (!mx_new(&order, sizeof *order * size_t(n)) || !mx_new(&copy, size_t(n) * size)) {
    mx_free(&order);
    postNoMemory();
    return false;
  }
  if (!arrMergeOrder(n, less, context, order)) {
    mx_free(&order);
    mx_free(&copy);
    postNoMemory();
    return false;
  }
  std::memcpy(copy, a->data, size_t(n) * size);
  for (uint32_t k = 0; k < n; ++k) std::memcpy(a->data + size_t(k) * size, copy + size_t(order[k]) * size, size);
  mx_free(&order);
  mx_free(&copy);
  return true;
}
}  // namespace

void arrSort(ARRAY_VALUE_T* a) {
  if (!arrShapeOk(a)) return;
  int32_t type = arrElemType(a->descriptor);
  if (!arrTypeHasOrder(type)) {
    error(ARR_ERR_SHAPE);
    return;
  }
  if (!arrUnshare(a)) return;
  switch (type) {
    case TYPE_STRING: sortTexts(a, collateGetTable()); return;
    case TYPE_NUMBER: case TYPE_DATE: sortDecimal(a, sizeof(NUMBER_T) - 1); return;
    case TYPE_DECIMAL: sortDecimal(a, sizeof(DECIMAL_T) - 1); return;
    case TYPE_CHAR: sortInteger(a, 1, true); return;
    case TYPE_SHORT: sortInteger(a, 2, true); return;
    case TYPE_INTEGER: sortInteger(a, 4, true); return;
    case TYPE_BIGINT: case TYPE_CURRENCY: sortInteger(a, 8, true); return;
    case TYPE_UCHAR: sortInteger(a, 1, false); return;
    case TYPE_USHORT: sortInteger(a, 2, false); return;
    case TYPE_UINTEGER: case TYPE_ADDRESS: sortInteger(a, 4, false); return;
    case TYPE_UBIGINT: sortInteger(a, 8, false); return;
    default: {
      COMPARE_SORT_T context{a, type, {}};
      sortByOrder(a, builtinLess, &context);
      return;
    }
  }
}

void arrSortWith(ARRAY_VALUE_T* a, ARR_METHOD_T method) {
  if (!arrShapeOk(a)) return;
  if (!arrUnshare(a)) return;
  int32_t type = arrElemType(a->descriptor);
  if (type == TYPE_STRING && method.message == ARR_MESSAGE_NOCASE) {
    sortTexts(a, apiDefaultUpperTable());
    return;
  }
  COMPARE_SORT_T context{a, type, method};
  sortByOrder(a, methodLess, &context);
}
