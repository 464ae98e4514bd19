// Entry points for the element reference of a struct or array operand: bind
// the variable, walk its member numbers and indices, then load, store, take
// the address or the size of a dimension.
#include "argstack.h"
#include "elemwalk.h"
#include "mxerror.h"
#include "structarr.h"
#include "valhooks.h"

namespace {
const ELEMENT_ITEM_T* itemsOf(const ELEMENT_REF_T* ref) {
  return reinterpret_cast<const ELEMENT_ITEM_T*>(ref + 1);
}

// Binds for `type` and walks with `mode`; 1 on success.
int bindAndWalk(ELEMENT_ACCESSOR_T* acc, const ELEMENT_REF_T* ref, int32_t type, int mode) {
  *acc = ELEMENT_ACCESSOR_T{};
  int w = mode != ELEM_READ;
  int bound = type == TYPE_STRUCT ? sdtBindOperand(acc, ref->varClass, ref->varIndex, ref->descOffset, w)
                                  : arrBindOperand(acc, ref->varClass, ref->varIndex, ref->descOffset, w);
  if (!bound) return 0;
  if (type == TYPE_ARRAY && !static_cast<ARRAY_VALUE_T*>(acc->record)->descriptor && mode == ELEM_READ) {
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);   // the variable holds no array
    return 0;
  }
  acc->pending = int32_t(ref->itemCount);
  acc->next = ref->itemCount ? itemsOf(ref) : nullptr;
  return elemWalk(acc, mode);
}

void loadElement(const ELEMENT_REF_T* ref, int32_t type) {
  ELEMENT_ACCESSOR_T acc;
  if (bindAndWalk(&acc, ref, type, ELEM_READ)) valLoadElement(&acc);
}

// The register's value (of srcType) waits on the argument stack while index
// operands are fetched through the register.
void storeElement(const ELEMENT_REF_T* ref, int32_t type, int32_t srcType) {
  valReg.type = srcType;
  int32_t top = argStack.top;
  valPushRegister();
  bool pushed = argStack.top == top + 1;
  ELEMENT_ACCESSOR_T acc;
  int ok = bindAndWalk(&acc, ref, type, ELEM_WRITE);
  if (pushed) valPopCell();
  valReg.type = srcType;
  if (!ok || !pushed) return;
  int32_t target = acc.type;
  if (srcType != target) {
    if (target == TYPE_STRUCT || target == TYPE_ARRAY || srcType == TYPE_STRUCT || srcType == TYPE_ARRAY) {
      errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      return;
    }
    valHooks.convert(srcType, target);
    valReg.type = target;
  }
  valStoreElement(&acc);
}

void* elementAddress(const ELEMENT_REF_T* ref, int32_t type) {
  ELEMENT_ACCESSOR_T acc;
  if (!bindAndWalk(&acc, ref, type, ELEM_UNSHARE)) return nullptr;
  if (acc.type == TYPE_STRUCT) {
    STRUCT_VALUE_T* s = static_cast<STRUCT_VALUE_T*>(acc.record);
    if (!sdtUnshare(s)) return nullptr;
    return s->data;
  }
  if (acc.type == TYPE_ARRAY) {
    ARRAY_VALUE_T* a = static_cast<ARRAY_VALUE_T*>(acc.record);
    if (!arrUnshare(a) || !a->data) return nullptr;
    return a->data + uint64_t(acc.linearIndex) * arrElemSize(a->descriptor);
  }
  return acc.record;
}

int32_t nextDimSize(const ELEMENT_REF_T* ref, int32_t type) {
  ELEMENT_ACCESSOR_T acc;
  if (!bindAndWalk(&acc, ref, type, ELEM_READ) || acc.type != TYPE_ARRAY) return 0;
  return arrDimSize(static_cast<const ARRAY_VALUE_T*>(acc.record), acc.indexedDims);
}
}  // namespace

void sdtLoadMember(const ELEMENT_REF_T* ref) { loadElement(ref, TYPE_STRUCT); }
void arrLoadElement(const ELEMENT_REF_T* ref) { loadElement(ref, TYPE_ARRAY); }
void sdtStoreMember(const ELEMENT_REF_T* ref, int32_t srcType) { storeElement(ref, TYPE_STRUCT, srcType); }
void arrStoreElement(const ELEMENT_REF_T* ref, int32_t srcType) { storeElement(ref, TYPE_ARRAY, srcType); }
void* sdtMemberAddress(const ELEMENT_REF_T* ref) { return elementAddress(ref, TYPE_STRUCT); }
void* arrElementAddress(const ELEMENT_REF_T* ref) { return elementAddress(ref, TYPE_ARRAY); }
int32_t sdtMemberDimSize(const ELEMENT_REF_T* ref) { return nextDimSize(ref, TYPE_STRUCT); }
int32_t arrOperandDimSize(const ELEMENT_REF_T* ref) { return nextDimSize(ref, TYPE_ARRAY); }

// The value model reaches struct and array values through its hooks.
void elemLoadHook(const ELEMENT_REF_T* ref, int32_t type) { loadElement(ref, type); }
void elemStoreHook(const ELEMENT_REF_T* ref, int32_t type, int32_t srcType) { storeElement(ref, type, srcType); }
void elemStructRelease(STRUCT_VALUE_T* value) { sdtSetDescriptor(value, nullptr); }
void elemArrayRelease(ARRAY_VALUE_T* value) { arrSetDescriptor(value, nullptr); }
