// The array operations of the language: sort, binary search, count, search,
// minimum and maximum (each in the built-in order or with a comparison
// method), reverse, shuffle, copy of a range, resize and fill, fill.
//
// Every operation works on an ARRAY_VALUE_T in place. Those that change it
// first give a shared array its own copy, so other variables keep the old
// contents. A value to search for, count or fill with is the value register's
// value of the element type (the caller converts it first).
//
// Shape rule: sorting, searching, counting, minimum, maximum and filling need
// exactly one dimension whose elements are not arrays; another shape posts
// 4515 and the operation does nothing (searches and minimum/maximum answer -1,
// counts 0). A value without descriptor is left alone with the same answers.
//
// A comparison method is an object id and a message number: the message is
// sent (stacked) with two values on the argument stack and answers LT (0), EQ
// (2) or GT (4). Built-in order: texts by collating weight (a prefix first),
// the numeric and integer types by value, LOGICAL and BOOLEAN false first,
// TIME, DATETIME and TIMESPAN field by field (milliseconds take no part);
// struct, VARIANT and ROWID have none (4515).
//
// On any failure the array keeps its contents (a method's wrong answer counts
// as equal, so the array still ends in some order).
#pragma once
#include <cstdint>

#include "value.h"

enum : int32_t {
  ARR_ERR_ROWID_TEXT = 4510,   // a row id text that is not lower-case hexadecimal
  ARR_ERR_FIXED = 4512,        // resizing an array that is not dynamic
  ARR_ERR_SHAPE = 4515,        // wrong shape, or an element type without built-in order
  ARR_ERR_METHOD = 4516,       // a comparison method answered other than LT, EQ or GT
  ARR_MESSAGE_NOCASE = 1534,   // sort texts without regard to case, without a call
  ARR_STRING_INSERTION = 25,   // text groups below this size are insertion-sorted
  ARR_STRING_GROUPS = 512,     // work stack of the text sort
};
#define ARR_METHOD_TEXT "User supplied function for comparison in binary search needs to return either EQ, GT or LT!"
#define ARR_SORT_MEMORY_TEXT "Cannot sort cause out of memory"

// A comparison method: the object and the message sent for every comparison.
struct ARR_METHOD_T {
  int32_t object;
  int32_t message;
};

void arrSort(ARRAY_VALUE_T* a);
void arrSortWith(ARRAY_VALUE_T* a, ARR_METHOD_T method);
// Index of an element equal to the register's value in an array sorted
// ascending, or -1.
int32_t arrBinarySearch(const ARRAY_VALUE_T* a);
int32_t arrBinarySearchWith(const ARRAY_VALUE_T* a, ARR_METHOD_T method);
// Number of elements equal to the register's value (with a method: answered EQ).
int32_t arrCount(const ARRAY_VALUE_T* a);
int32_t arrCountWith(const ARRAY_VALUE_T* a, ARR_METHOD_T method);
// First index equal to the register's value, or -1.
int32_t arrSearch(const ARRAY_VALUE_T* a);
int32_t arrSearchWith(const ARRAY_VALUE_T* a, ARR_METHOD_T method);
// Index of the first largest (smallest) element; -1 when empty.
int32_t arrMinMax(const ARRAY_VALUE_T* a, bool largest);
int32_t arrMinMaxWith(const ARRAY_VALUE_T* a, bool largest, ARR_METHOD_T method);

// Rows of the first dimension in reverse order (any shape).
void arrReverse(ARRAY_VALUE_T* a);
// Rows exchanged with ones drawn from the runtime's 48-bit generator.
void arrShuffle(ARRAY_VALUE_T* a);
// dst := rows first to last of src (clamped), with src's descriptor made
// dynamic in its first dimension; dst is released first.
void arrCopyRange(ARRAY_VALUE_T* dst, const ARRAY_VALUE_T* src, int32_t first, int32_t last);
// Resizes to n rows; new elements of a one-dimensional array take the
// register's value. 1, or 0 when memory runs out.
int arrResizeFill(ARRAY_VALUE_T* a, int32_t n);
// Elements first to last (clamped; FILL of all: 0, INT32_MAX) take the
// register's value.
void arrFill(ARRAY_VALUE_T* a, int32_t first, int32_t last);

// The built-in order of two elements of the element type at a and b: -1, 0
// or 1; `forSort` picks the sort's order for ADDRESS (unsigned) rather than
// the search's (signed). The type must have an order (arrTypeHasOrder).
int arrCompareElements(int32_t type, const uint8_t* a, const uint8_t* b, bool forSort);
bool arrTypeHasOrder(int32_t type);
