// VARIANT records that own their payloads: interface references and the
// runtime's by-reference records.
#include <cstring>

#include "comvalue.h"
#include "mxheap.h"
#include "platform/com/unknown.h"
#include "structarr.h"

namespace {
void* pointerOf(const VARIANT_T* v) { return v->byref; }
// Zeroes the whole 64-bit value first: where a pointer is narrower than that, writing byref alone
// would leave stale upper bytes behind.
void setPointer(VARIANT_T* v, void* p) {
  v->ullVal = 0;
  v->byref = p;
}

bool isComposite(int32_t type) { return type == TYPE_STRUCT || type == TYPE_ARRAY; }

// Only a struct or array gets its own element block; for other types the element pointer is copied
// as it stands. Null means no source or no memory, and a half-built copy is freed first.
VALUE_REF_T* copyRef(const VALUE_REF_T* from) {
  VALUE_REF_T* ref = nullptr;
  if (!from || !mx_new(&ref, sizeof *ref)) return nullptr;
  *ref = *from;
  if (isComposite(from->type) && from->element) {
    // The items lie directly behind the header, so an itemCount of 3 takes the header plus three
    // items.
    size_t size = sizeof(ELEMENT_REF_T) + size_t(from->element->itemCount) * sizeof(ELEMENT_ITEM_T);
    ELEMENT_REF_T* element = nullptr;
    if (!mx_new(&element, size)) {
      mx_free(&ref);
      return nullptr;
    }
    std::memcpy(element, from->element, size);
    ref->element = element;
  }
  return ref;
}
}  // namespace

void comVariantInit(VARIANT_T* v) {
  if (v) *v = VARIANT_T{};
}

void* comVariantInterface(const VARIANT_T* v) {
  return v && (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) ? pointerOf(v) : nullptr;
}

// Gives up the payload by its tag, then blanks the record, so a second clear finds nothing to
// release.
void comVariantClear(VARIANT_T* v) {
  if (!v) return;
  if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) comRelease(static_cast<COM_UNKNOWN_T*>(pointerOf(v)));
  else if (v->vt == VARIANT_BYREF) valFreeValueRef(static_cast<VALUE_REF_T*>(pointerOf(v)));
  *v = VARIANT_T{};
}

// The self-copy test must come before the clear, which would otherwise destroy the source. When a
// by-reference payload cannot be duplicated, dst stays empty instead of sharing the pointer.
void comVariantCopy(VARIANT_T* dst, const VARIANT_T* src) {
  if (!dst || dst == src) return;
  comVariantClear(dst);
  if (!src) return;
  VARIANT_T copy = *src;
  if (src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) {
    comAddRef(static_cast<COM_UNKNOWN_T*>(pointerOf(src)));
  } else if (src->vt == VARIANT_BYREF && pointerOf(src)) {
    VALUE_REF_T* ref = copyRef(static_cast<const VALUE_REF_T*>(pointerOf(src)));
    if (!ref) return;
    setPointer(&copy, ref);
  }
  *dst = copy;
}

// Takes over ref in every case: without a record to hold it, it is freed at once.
void comVariantSetRef(VARIANT_T* v, VALUE_REF_T* ref) {
  if (!v) {
    valFreeValueRef(ref);
    return;
  }
  comVariantClear(v);
  v->vt = VARIANT_BYREF;
  setPointer(v, ref);
}
