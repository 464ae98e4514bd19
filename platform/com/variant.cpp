/*
 * Manages what a VARIANT owns: clearing frees it by type, and copying duplicates it so that both
 * sides can be cleared independently. VariantCopy and VariantCopyInd share copyValue, which builds
 * the whole result before storing it; VariantCopyInd first turns a reference into a temporary that
 * only borrows the value. A by-reference VARIANT owns nothing, so it is reset or copied as plain
 * bits. The type checks and sizes used here also serve the conversion code.
 */
#include "platform/com/variant.h"

#include <cstring>

#include "platform/com/safearray.h"
#include "platform/com/varpriv.h"

void VariantInit(VARIANT* v) {
  if (v) std::memset(v, 0, sizeof *v);
}

namespace {
// VT_VARIANT is left out because a VARIANT cannot directly hold another; callers admit it where an
// array or reference is allowed.
bool knownScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
    case VT_RECORD:
      return true;
    default:
      return false;
  }
}
}  // namespace

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  VARTYPE vt = v->vt;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      if (!knownScalar(vt & VT_TYPEMASK) && (vt & VT_TYPEMASK) != VT_VARIANT) return DISP_E_BADVARTYPE;
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        // v keeps its type and array when the destroy fails, so it can be cleared again later.
        if (FAILED(hr)) return hr;
      }
    } else if (!knownScalar(vt)) {
      return DISP_E_BADVARTYPE;
    } else if (vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (v->punkVal) v->punkVal->Release();
    } else if (vt == VT_RECORD) {
      if (v->pRecInfo) {
        // The record goes first, because the interface released next is what knows how to free it.
        if (v->pvRecord) v->pRecInfo->RecordDestroy(v->pvRecord);
        v->pRecInfo->Release();
      }
    }
  }
  VariantInit(v);
  return S_OK;
}

namespace {
// The deep copy of a value (not by reference) into a cleared dest.
HRESULT copyValue(VARIANT* dest, const VARIANT* src) {
  // Starts as a copy of the bits, so plain values are done at once; the branches below replace or
  // reference whatever is owned. A failure returns before dest is written.
  VARIANT out = *src;
  VARTYPE vt = src->vt;
  if (vt & VT_ARRAY) {
    out.parray = nullptr;
    if (src->parray) {
      HRESULT hr = SafeArrayCopy(src->parray, &out.parray);
      if (FAILED(hr)) return hr;
    }
  } else if (vt == VT_BSTR) {
    if (src->bstrVal) {
      // Copies by byte length, which keeps embedded nulls and an odd last byte.
      out.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
      if (!out.bstrVal) return E_OUTOFMEMORY;
    }
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (src->punkVal) src->punkVal->AddRef();
  } else if (vt == VT_RECORD) {
    if (src->pRecInfo) {
      out.pvRecord = nullptr;
      if (src->pvRecord) {
        HRESULT hr = src->pRecInfo->RecordCreateCopy(src->pvRecord, &out.pvRecord);
        if (FAILED(hr)) return hr;
      }
      src->pRecInfo->AddRef();
    }
  }
  *dest = out;
  return S_OK;
}

}  // namespace

bool varValidType(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
  return knownScalar(base) || (base == VT_VARIANT && (vt & (VT_ARRAY | VT_BYREF)));
}

size_t varScalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_DECIMAL: case VT_VARIANT: return 16;
    // Covers the pointer types too, as pointers take 4 bytes on this target.
    default: return 4;
  }
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!varValidType(src->vt)) return DISP_E_BADVARTYPE;
  // Must come before the clear, which would free the very value to be copied.
  if (dest == src) return S_OK;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  if (src->vt & VT_BYREF) {
    *dest = *src;
    return S_OK;
  }
  return copyValue(dest, src);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!varValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  if (!src->byref) return E_INVALIDARG;
  VARIANT value;
  VariantInit(&value);
  VARTYPE base = src->vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    if (inner->vt & VT_BYREF) return E_INVALIDARG;  // one level only
    value = *inner;
  } else if (base == VT_DECIMAL) {
    std::memcpy(&value.decVal, src->byref, sizeof(DECIMAL));
  } else if (base == VT_RECORD) {
    return E_INVALIDARG;
  } else {
    std::memcpy(&value.llVal, src->byref, (base & VT_ARRAY) ? sizeof(void*) : varScalarSize(base));
  }
  // The DECIMAL copy overwrote the type word, so the type is set after it. A referenced VARIANT
  // keeps its own type.
  value.vt = base == VT_VARIANT ? value.vt : base;
  VARIANT out;
  HRESULT hr = copyValue(&out, &value);
  if (FAILED(hr)) return hr;
  // Clearing waits until the copy exists, since the referenced value may depend on dest. When dest
  // is src it is a reference and owns nothing.
  if (dest != src) VariantClear(dest);
  *dest = out;
  return S_OK;
}
