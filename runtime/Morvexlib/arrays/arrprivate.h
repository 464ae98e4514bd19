// Internals shared by the array operations' files: the shape rule, element
// positions, elements moved through the value register, a copy of the
// register's value in element form, and the call of a comparison method.
#pragma once
#include <cstdint>

#include "arrayops.h"
#include "structarr.h"

// True for an array the shape rule accepts. A value with a descriptor of
// another shape posts 4515; a value without descriptor posts nothing.
bool arrShapeOk(const ARRAY_VALUE_T* a);
// Elements in the storage (used size over element size).
uint32_t arrElementCount(const ARRAY_VALUE_T* a);
inline uint8_t* arrAt(const ARRAY_VALUE_T* a, uint32_t i) { return a->data + size_t(i) * arrElemSize(a->descriptor); }

// Loads the element at p of an array with descriptor desc into the register,
// and stores the register (of the element type) into it.
void arrLoadAt(const void* desc, uint8_t* p);
void arrStoreAt(const void* desc, uint8_t* p);

// The register's value kept in element form, for comparisons and for loading
// it again between method calls.
struct ARR_KEY_T {
  const void* desc;
  uint8_t* p;     // null after the allocation failed (error 10 pending)
};
ARR_KEY_T arrKeyMake(const void* desc);
void arrKeyFree(ARR_KEY_T* key);

// Pushes `first` and then `second` (elements or keys of desc), enters a
// frame, sends the method's message stacked and leaves the frame; answers
// the method's answer.
int32_t arrMethodAnswer(ARR_METHOD_T method, const void* desc, uint8_t* first, uint8_t* second);

// Orders n items by less(i, j) with a stable merge sort over their indices:
// whatever less answers, every index stays inside 0 .. n - 1. Writes the
// order into `order` (n entries); false when memory runs out (error 10).
typedef bool (*ARR_LESS_T)(void* context, uint32_t i, uint32_t j);
bool arrMergeOrder(uint32_t n, ARR_LESS_T less, void* context, uint32_t* order);
