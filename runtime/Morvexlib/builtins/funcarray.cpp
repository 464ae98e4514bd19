// Array built-ins: thin entry points that take the array (and value, object,
// message and indices) off the value stack, run the array operation and push
// the answer or the array.
#include <cstring>

#include "arrayops.h"
#include "expprivate.h"
#include "funcprivate.h"
#include "mxerror.h"
#include "mxheap.h"
#include "structarr.h"

namespace {
// The array argument into a local value that holds it until it is pushed
// back or released.
void popArray(ARRAY_VALUE_T* a) {
  *a = ARRAY_VALUE_T{};
  expPopArray(a);
}

// Pushes the array as the result; the local value is left empty.
void pushArray(ARRAY_VALUE_T* a) {
  ARRAY_VALUE_T fresh{};
  arrSwapValues(&fresh, a);
  if (!expPushBytes(&fresh, sizeof fresh)) arrSetDescriptor(&fresh, nullptr);
}

void release(ARRAY_VALUE_T* a) { arrSetDescriptor(a, nullptr); }

ARR_METHOD_T popMethod() {
  ARR_METHOD_T m;
  m.message = expPop32();
  m.object = expPop32();
  return m;
}

bool validType(int32_t t) { return t >= 0 && t < TYPE_COUNT && t != TYPE_UNASSIGNED; }

// ---- Searches, counts and fills: the value is the first argument ---------------

enum VALUE_OP { OP_BSEARCH, OP_COUNT, OP_SEARCH, OP_FILL, OP_FILL_RANGE };

struct VALUE_CALL_T {
  VALUE_OP op;
  bool withMethod;
};

int32_t runValueOp(const VALUE_CALL_T& call, ARRAY_VALUE_T* a, ARR_METHOD_T method, int32_t first, int32_t last) {
  switch (call.op) {
    case OP_BSEARCH: return call.withMethod ? arrBinarySearchWith(a, method) : arrBinarySearch(a);
    case OP_COUNT: return call.withMethod ? arrCountWith(a, method) : arrCount(a);
    case OP_SEARCH: return call.withMethod ? arrSearchWith(a, method) : arrSearch(a);
    case OP_FILL: arrFill(a, 0, INT32_MAX); return 0;
    case OP_FILL_RANGE: arrFill(a, first, last); return 0;
  }
  return 0;
}

void valueCall(const VALUE_CALL_T& call) {
  int32_t s = expInlineWord();
  if (!validType(s)) {
    expInvalidOp();
    return;
  }
  bool fills = call.op == OP_FILL || call.op == OP_FILL_RANGE;
  ARR_METHOD_T method{};
  int32_t first = 0, last = 0;
  if (call.withMethod) method = popMethod();
  if (call.op == OP_FILL_RANGE) {
    last = expPop32();
    first = expPop32();
  }
  ARRAY_VALUE_T a;
  popArray(&a);
  auto answer = [&](int32_t result) {
    if (fills) pushArray(&a);
    else expPush32(result);
    release(&a);
  };
  if (!a.descriptor) {   // nothing to work on: the value goes too
    expPopToRegister(s);
    answer(-1);
    return;
  }
  int32_t e = arrElemType(a.descriptor);
  // The value into the register (a text is already there); a conversion to
  // STRING takes a string of its own, after the value has left the stack.
  if (s != TYPE_STRING) expPopToRegister(s);
  bool textPushed = s != TYPE_STRING && e == TYPE_STRING;
  if (textPushed && !expPushString()) {
    answer(-1);
    return;
  }
  if (s != e) expConvert(s, e);
  valReg.type = e;
  if (errState.pending) {   // the run ends: nothing is left on the stack to own the array
    release(&a);
    expErrorStop();
    return;
  }
  int32_t result = runValueOp(call, &a, method, first, last);
  if (s == TYPE_STRING || textPushed) popString();
  answer(result);
}

// ---- Operations on the array alone -------------------------------------------------

enum ARRAY_OP { OP_SORT, OP_MIN, OP_MAX, OP_REVERSE, OP_SHUFFLE };

void arrayCall(ARRAY_OP op, bool withMethod) {
  ARR_METHOD_T method{};
  if (withMethod) method = popMethod();
  ARRAY_VALUE_T a;
  popArray(&a);
  // A method may use the register's string: the texts live now are kept.
  bool guarded = withMethod && expPushString();
  int32_t result = 0;
  switch (op) {
    case OP_SORT: withMethod ? arrSortWith(&a, method) : arrSort(&a); break;
    case OP_MIN: result = withMethod ? arrMinMaxWith(&a, false, method) : arrMinMax(&a, false); break;
    case OP_MAX: result = withMethod ? arrMinMaxWith(&a, true, method) : arrMinMax(&a, true); break;
    case OP_REVERSE: arrReverse(&a); break;
    case OP_SHUFFLE: arrShuffle(&a); break;
  }
  if (guarded) popString();
  if (op == OP_MIN || op == OP_MAX) {
    expPush32(result);
    release(&a);
  } else {
    pushArray(&a);
  }
}
}  // namespace

void fnSortArray() { arrayCall(OP_SORT, false); }
void fnSortArrayEx() { arrayCall(OP_SORT, true); }
void fnMinArray() { arrayCall(OP_MIN, false); }
void fnMinArrayEx() { arrayCall(OP_MIN, true); }
void fnMaxArray() { arrayCall(OP_MAX, false); }
void fnMaxArrayEx() { arrayCall(OP_MAX, true); }
void fnReverseArray() { arrayCall(OP_REVERSE, false); }
void fnShuffleArray() { arrayCall(OP_SHUFFLE, false); }

void fnBinarySearchArray() { valueCall({OP_BSEARCH, false}); }
void fnBinarySearchArrayEx() { valueCall({OP_BSEARCH, true}); }
void fnCountArray() { valueCall({OP_COUNT, false}); }
void fnCountArrayEx() { valueCall({OP_COUNT, true}); }
void fnSearchArray() { valueCall({OP_SEARCH, false}); }
void fnSearchArrayEx() { valueCall({OP_SEARCH, true}); }
void fnFillArray() { valueCall({OP_FILL, false}); }
void fnFillArrayEx() { valueCall({OP_FILL_RANGE, false}); }

void fnSizeOfArray() {
  ARRAY_VALUE_T a;
  popArray(&a);
  int32_t n = arrDimSize(&a, 0);
  release(&a);
  expPush32(n);
}

void fnResizeArray() {
  int32_t n = expPop32();
  ARRAY_VALUE_T a;
  popArray(&a);
  if (a.descriptor && arrIsDynamic(a.descriptor)) arrResize(&a, n);
  else error(ARR_ERR_FIXED);
  pushArray(&a);
}

void fnCopyArray() {
  int32_t last = expPop32();
  int32_t first = expPop32();
  ARRAY_VALUE_T a, copy{};
  popArray(&a);
  arrCopyRange(&copy, &a, first, last);
  release(&a);
  pushArray(&copy);
}

// resizearrayex(a, n, v): the value is the last argument, on top.
void fnResizeArrayEx() {
  int32_t s = expInlineWord();
  if (!validType(s)) {
    expInvalidOp();
    return;
  }
  char* text = nullptr;   // a text value, kept while the arguments below it come off
  uint32_t length = 0;
  if (s == TYPE_STRING) {
    length = valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0;
    if (!mx_new(&text, length + 1)) return;
    std::memcpy(text, valReg.text, length);
    text[length] = 0;
    popString();
  } else {
    expPopToRegister(s);
  }
  int32_t n = expPop32();
  ARRAY_VALUE_T a;
  popArray(&a);
  if (!a.descriptor || !arrIsDynamic(a.descriptor)) {
    mx_free(&text);
    error(ARR_ERR_FIXED);
    release(&a);
    expErrorStop();
    return;
  }
  int32_t e = arrElemType(a.descriptor);
  bool textLive = s == TYPE_STRING || e == TYPE_STRING;
  if (textLive && !expPushString()) {
    mx_free(&text);
    pushArray(&a);
    return;
  }
  if (text) valSetText(text, length);
  mx_free(&text);
  if (s != e) expConvert(s, e);
  valReg.type = e;
  if (errState.pending) {
    if (textLive) popString();
    release(&a);
    expErrorStop();
    return;
  }
  arrResizeFill(&a, n);
  if (textLive) popString();
  pushArray(&a);
}
