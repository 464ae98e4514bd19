// VARIANT records that own their payloads: interface references, the
// runtime's reference records, struct and array values, and OLE values.
#include <cstring>

#include "comalign.h"
#include "comvalue.h"
#include "mxheap.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "structarr.h"

namespace {
// Gives VARIANT records value semantics for the runtime's own payloads as well as OLE's. The type
// word decides who owns the pointer: reference records, structs and arrays are copied deeply and
// freed here, interfaces are counted, and the rest is left to OLE's functions. Clearing ends with
// an empty record, so it may be repeated, and both copying and setting a reference clear their
// target first.
void* pointerOf(const VARIANT_T* v) { return v->byref; }
// The whole 8-byte payload is zeroed first, since a 32-bit pointer would leave old bits in the
// upper half.
void setPointer(VARIANT_T* v, void* p) {
  v->ullVal = 0;
  v->byref = p;
}

bool isComposite(int32_t type) { return type == TYPE_STRUCT || type == TYPE_ARRAY; }

// Struct and array references also own an element path, a header followed by itemCount items,
// which is duplicated so that each record can be freed alone. If the path cannot be allocated, the
// half-made record is freed and null returned.
VALUE_REF_T* copyRef(const VALUE_REF_T* from) {
  VALUE_REF_T* ref = nullptr;
  if (!from || !mx_new(&ref, sizeof *ref)) return nullptr;
  *ref = *from;
  if (isComposite(from->type) && from->element) {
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

// The pointer is borrowed, with no reference added. The types are compared exactly, so a
// by-reference interface yields null.
void* comVariantInterface(const VARIANT_T* at) {
  COM_ALIGNED_VIEW_T view(at);
  const VARIANT_T* v = view.get();
  return v && (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) ? pointerOf(v) : nullptr;
}

void comVariantClear(VARIANT_T* at) {
  COM_ALIGNED_T aligned(at);
  VARIANT_T* v = aligned.get();
  if (!v) return;
  if (v->vt & VT_RUNTIME_REF) {
    // A runtime reference is never an OLE by-reference value: nothing it
    // points at belongs to COM.
    valFreeValueRef(static_cast<VALUE_REF_T*>(pointerOf(v)));
  } else if (v->vt == VT_RUNTIME_STRUCT) {
    if (auto* s = static_cast<STRUCT_VALUE_T*>(pointerOf(v))) {
      sdtSetDescriptor(s, nullptr);
      mx_free(&s);
    }
  } else if (v->vt == VT_RUNTIME_ARRAY) {
    if (auto* a = static_cast<ARRAY_VALUE_T*>(pointerOf(v))) {
      arrSetDescriptor(a, nullptr);
      mx_free(&a);
    }
  } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
    comRelease(static_cast<COM_UNKNOWN_T*>(pointerOf(v)));
  } else {
    VariantClear(v);
  }
  *v = VARIANT_T{};
}

void comVariantCopy(VARIANT_T* dstAt, const VARIANT_T* srcAt) {
  // Copying a record onto itself must stop here, as clearing the target would destroy the source.
  if (!dstAt || dstAt == srcAt) return;
  COM_ALIGNED_T aligned(dstAt);
  COM_ALIGNED_VIEW_T view(srcAt);
  VARIANT_T* dst = aligned.get();
  const VARIANT_T* src = view.get();
  comVariantClear(dst);
  if (!src) return;
  // The new value is built aside and stored last, so a failed allocation or copy leaves the target
  // empty, never half filled.
  VARIANT_T copy = *src;
  if (src->vt & VT_RUNTIME_REF) {
    if (pointerOf(src)) {
      VALUE_REF_T* ref = copyRef(static_cast<const VALUE_REF_T*>(pointerOf(src)));
      if (!ref) return;
      setPointer(&copy, ref);
    }
  } else if (src->vt == VT_RUNTIME_STRUCT) {
    STRUCT_VALUE_T* s = nullptr;
    if (!mx_newzero(&s, sizeof *s)) return;
    if (const auto* from = static_cast<const STRUCT_VALUE_T*>(pointerOf(src))) sdtAssign(s, from);
    setPointer(&copy, s);
  } else if (src->vt == VT_RUNTIME_ARRAY) {
    ARRAY_VALUE_T* a = nullptr;
    if (!mx_newzero(&a, sizeof *a)) return;
    if (const auto* from = static_cast<const ARRAY_VALUE_T*>(pointerOf(src))) arrAssign(a, from);
    setPointer(&copy, a);
  } else if (src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) {
    comAddRef(static_cast<COM_UNKNOWN_T*>(pointerOf(src)));
  } else {
    // VariantCopy clears its destination, and the copy still holds the source's bits; without this
    // reset it would free the source's payload.
    VariantInit(&copy);
    if (FAILED(VariantCopy(&copy, src))) return;
  }
  *dst = copy;
}

// Takes ownership of the reference even without a target, in which case it is freed at once.
void comVariantSetRef(VARIANT_T* at, VALUE_REF_T* ref) {
  COM_ALIGNED_T aligned(at);
  VARIANT_T* v = aligned.get();
  if (!v) {
    valFreeValueRef(ref);
    return;
  }
  comVariantClear(v);
  v->vt = VT_RUNTIME_REF;
  setPointer(v, ref);
}
