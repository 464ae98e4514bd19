/*
 * Builds SAFEARRAYs and hands out their elements. SafeArrayCreateEx makes two blocks, a descriptor
 * with a hidden header in front and a zeroed data block, and SafeArrayDestroy gives both back.
 * Feature flags chosen from the element type at creation steer clearElements and copyElement,
 * through which put, get, copy and destroy manage owned contents. Callers give bounds and indices
 * first dimension first, while the descriptor stores them reversed, so code that touches rgsabound
 * converts between the two orders. The lock count makes SafeArrayDestroy refuse until each lock
 * has been undone.
 */
#include "platform/com/safearray.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/varpriv.h"

namespace {
// Hidden before each descriptor: its element type and record type.
struct HIDDEN_T {
  // Holds a reference of its own, taken in SafeArrayCreateEx and released in SafeArrayDestroy.
  IRecordInfo* recordInfo;
  // The type exactly as given at creation. The feature flags cannot tell one plain scalar from
  // another, so SafeArrayGetVartype and SafeArrayCopy read it here.
  uint32_t vt;
};

// Steps back from the descriptor to its header, which is also the start of the heap block. This
// holds just for descriptors made by allocDescriptor.
HIDDEN_T* hiddenOf(SAFEARRAY* a) { return reinterpret_cast<HIDDEN_T*>(a) - 1; }

// Largest data block an array may own; every element offset then fits 32 bits.
constexpr uint64_t MAX_ARRAY_BYTES = 0x7FFFFFFFu;

// The product cannot wrap for an array made here, because dataBytes bounded it at creation. One
// zero bound makes it 0.
uint64_t elementCount(const SAFEARRAY* a) {
  uint64_t n = 1;
  for (uint32_t i = 0; i < a->cDims; ++i) n *= a->rgsabound[i].cElements;
  return n;
}

// The data size of `dims` bounds of `size`-byte elements; false when the element count or the
// byte size would pass MAX_ARRAY_BYTES (a product of bounds may otherwise wrap to a small number).
bool dataBytes(const SAFEARRAYBOUND* bounds, uint32_t dims, uint32_t size, uint64_t* bytes) {
  // Dividing the limit by the next bound tests the product before it is formed. For 0x20000000
  // elements of 4 bytes, 0x7FFFFFFF / 0x20000000 is 3, and 4 > 3 refuses the array. Once a zero
  // bound is met, later bounds are no longer multiplied and the size is 0.
  uint64_t n = size;
  bool empty = false;
  for (uint32_t i = 0; i < dims; ++i) {
    uint64_t c = bounds[i].cElements;
    if (c == 0) empty = true;
    else if (!empty && n > MAX_ARRAY_BYTES / c) return false;
    else if (!empty) n *= c;
  }
  *bytes = empty ? 0 : n;
  return true;
}

// Picks the ownership flag and element size for a type, or returns false for one an array cannot
// hold. For VT_RECORD the size set here is a placeholder that SafeArrayCreateEx replaces with the
// record's own.
bool elementType(VARTYPE vt, uint16_t* features, uint32_t* size) {
  *features = 0;
  switch (vt) {
    case VT_BSTR: *features = FADF_BSTR; break;
    case VT_UNKNOWN: *features = FADF_UNKNOWN; break;
    case VT_DISPATCH: *features = FADF_DISPATCH; break;
    case VT_VARIANT: *features = FADF_VARIANT; break;
    case VT_RECORD: *features = FADF_RECORD; break;
    case VT_EMPTY: case VT_NULL: return false;
    default: if (!varValidType(vt) || (vt & (VT_ARRAY | VT_BYREF))) return false;
  }
  *size = uint32_t(varScalarSize(vt));
  return true;
}

// Frees the owned contents of `count` elements at data.
void clearElements(SAFEARRAY* a, void* data, uint64_t count) {
  char* p = static_cast<char*>(data);
  for (uint64_t i = 0; i < count; ++i, p += a->cbElements) {
    if (a->fFeatures & FADF_BSTR) SysFreeString(*reinterpret_cast<BSTR*>(p)), *reinterpret_cast<BSTR*>(p) = nullptr;
    else if (a->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      // An IDispatch pointer can be released through IUnknown too, since it derives from it, so
      // both flags share this branch.
      IUnknown*& u = *reinterpret_cast<IUnknown**>(p);
      if (u) u->Release();
      u = nullptr;
    } else if (a->fFeatures & FADF_VARIANT) VariantClear(reinterpret_cast<VARIANT*>(p));
    else if ((a->fFeatures & FADF_RECORD) && hiddenOf(a)->recordInfo) hiddenOf(a)->recordInfo->RecordClear(p);
  }
}

// Copies one element from `from` to the cleared `to`.
HRESULT copyElement(SAFEARRAY* a, const void* from, void* to) {
  if (a->fFeatures & FADF_BSTR) {
    BSTR s = *static_cast<const BSTR*>(from);
    // Copying by byte length keeps embedded NULs and odd byte counts. A null text stays null.
    BSTR c = s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr;
    if (s && !c) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(to) = c;
  } else if (a->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* u = *static_cast<IUnknown* const*>(from);
    if (u) u->AddRef();
    *static_cast<IUnknown**>(to) = u;
  } else if (a->fFeatures & FADF_VARIANT) {
    // VariantCopy clears its destination first, so the raw memory must become a valid empty
    // VARIANT before the call.
    VariantInit(static_cast<VARIANT*>(to));
    return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
  } else if (a->fFeatures & FADF_RECORD) {
    IRecordInfo* info = hiddenOf(a)->recordInfo;
    return info ? info->RecordCopy(const_cast<void*>(from), to) : E_UNEXPECTED;
  } else {
    std::memcpy(to, from, a->cbElements);
  }
  return S_OK;
}

SAFEARRAY* allocDescriptor(uint32_t dims) {
  // SAFEARRAY already contains one bound, hence dims - 1; dims must be at least 1. The zeroed
  // block starts with no locks, no data and no record type.
  size_t size = sizeof(HIDDEN_T) + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
  auto* h = static_cast<HIDDEN_T*>(std::calloc(1, size));
  return h ? reinterpret_cast<SAFEARRAY*>(h + 1) : nullptr;
}
}  // namespace

SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds, void* extra) {
  uint16_t features;
  uint32_t size;
  // cDims has 16 bits, so a larger dimension count could not be stored.
  if (dims == 0 || dims > 0xFFFF || !bounds || !elementType(vt, &features, &size)) return nullptr;
  IRecordInfo* info = static_cast<IRecordInfo*>(extra);
  if (vt == VT_RECORD) {
    ULONG recordSize = 0;
    if (!info || FAILED(info->GetSize(&recordSize)) || recordSize == 0) return nullptr;
    size = recordSize;
  }
  uint64_t bytes = 0;
  if (!dataBytes(bounds, dims, size, &bytes)) return nullptr;
  SAFEARRAY* a = allocDescriptor(dims);
  if (!a) return nullptr;
  a->cDims = uint16_t(dims);
  a->fFeatures = uint16_t(features | (vt == VT_RECORD ? 0 : FADF_HAVEVARTYPE));
  a->cbElements = size;
  // Reverses the bounds: the first dimension's lands in the last slot.
  for (uint32_t i = 0; i < dims; ++i) a->rgsabound[dims - 1 - i] = bounds[i];
  hiddenOf(a)->vt = vt;
  // An empty array still gets one byte, so pvData is non-null and a null result means that memory
  // ran out.
  a->pvData = std::calloc(bytes ? size_t(bytes) : 1, 1);
  if (!a->pvData) {
    std::free(hiddenOf(a));
    return nullptr;
  }
  if (info) {
    info->AddRef();
    hiddenOf(a)->recordInfo = info;
    char* p = static_cast<char*>(a->pvData);
    for (uint64_t i = 0; i < elementCount(a); ++i) info->RecordInit(p + i * size);
  }
  return a;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds) {
  return vt == VT_RECORD ? nullptr : SafeArrayCreateEx(vt, dims, bounds, nullptr);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lower, uint32_t count) {
  SAFEARRAYBOUND b{count, lower};
  return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  // Contents go first, because clearing records calls through recordInfo, which is released next.
  if (a->pvData) clearElements(a, a->pvData, elementCount(a));
  if (hiddenOf(a)->recordInfo) hiddenOf(a)->recordInfo->Release();
  std::free(a->pvData);
  std::free(hiddenOf(a));
  return S_OK;
}

uint32_t SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }
uint32_t SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* a, uint32_t dim, int32_t* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim == 0 || dim > a->cDims) return DISP_E_BADINDEX;
  *bound = a->rgsabound[a->cDims - dim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, uint32_t dim, int32_t* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim == 0 || dim > a->cDims) return DISP_E_BADINDEX;
  // The sum is taken in 64 bits so that it cannot overflow midway. An empty dimension yields its
  // lower bound minus 1.
  const SAFEARRAYBOUND& b = a->rgsabound[a->cDims - dim];
  *bound = int32_t(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = VARTYPE(hiddenOf(a)->vt);
  return S_OK;
}

HRESULT SafeArrayGetRecordInfo(SAFEARRAY* a, IRecordInfo** info) {
  if (!a || !info) return E_INVALIDARG;
  *info = hiddenOf(a)->recordInfo;
  if (!*info) return E_INVALIDARG;
  (*info)->AddRef();
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0xFFFF) return E_UNEXPECTED;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(a);
  if (SUCCEEDED(hr)) *data = a->pvData;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, const int32_t* indices, void** element) {
  if (!a || !indices || !element) return E_INVALIDARG;
  uint64_t offset = 0, stride = 1;
  for (uint32_t d = 0; d < a->cDims; ++d) {  // indices[0] is the first dimension, varying fastest
    const SAFEARRAYBOUND& b = a->rgsabound[a->cDims - 1 - d];
    // The 64-bit difference cannot overflow for extreme indices. With bounds [1..2] and [-1..1],
    // index (2, 0) gives 1 * 1 + 1 * 2 = element 3, which is 12 bytes in for VT_I4.
    int64_t i = int64_t(indices[d]) - b.lLbound;
    if (i < 0 || i >= int64_t(b.cElements)) return DISP_E_BADINDEX;
    offset += uint64_t(i) * stride;
    stride *= b.cElements;
  }
  *element = static_cast<char*>(a->pvData) + offset * a->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const int32_t* indices, void* value) {
  if (!value) return E_INVALIDARG;
  void* p;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &p);
  if (FAILED(hr)) return hr;
  // The destination is treated as cleared: whatever it owned before is not freed, and the caller
  // owns the copy.
  return copyElement(a, p, value);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, const int32_t* indices, const void* value) {
  void* p;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &p);
  if (FAILED(hr)) return hr;
  // Texts and interfaces are passed as themselves, other elements by address.
  const void* from = value;
  // Taking the address of the parameter makes the pointer look like a stored element, which is
  // what copyElement reads. A null text or interface is therefore a valid value.
  if (a->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) from = &value;
  else if (!value) return E_INVALIDARG;
  char tmp[16];
  // Building the copy aside also means that a failure leaves the old element untouched. The bytes
  // are then moved into place, and ownership goes with them.
  if (a->cbElements <= sizeof tmp && !(a->fFeatures & FADF_RECORD)) {
    hr = copyElement(a, from, tmp);  // copy first: the value may be this element
    if (FAILED(hr)) return hr;
    clearElements(a, p, 1);
    std::memcpy(p, tmp, a->cbElements);
    return S_OK;
  }
  // Clearing first would destroy the source when a record is put onto itself.
  if (from == p) return S_OK;
  clearElements(a, p, 1);
  return copyElement(a, from, p);
}

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!a) return S_OK;
  SAFEARRAYBOUND bounds[64] = {};
  SAFEARRAYBOUND* b = a->cDims <= 64 ? bounds : static_cast<SAFEARRAYBOUND*>(std::malloc(a->cDims * sizeof *b));
  if (!b) return E_OUTOFMEMORY;
  // Back to index order, because SafeArrayCreateEx reverses the bounds again.
  for (uint32_t i = 0; i < a->cDims; ++i) b[i] = a->rgsabound[a->cDims - 1 - i];
  SAFEARRAY* c = SafeArrayCreateEx(VARTYPE(hiddenOf(a)->vt), a->cDims, b, hiddenOf(a)->recordInfo);
  if (b != bounds) std::free(b);
  if (!c) return E_OUTOFMEMORY;
  uint64_t n = elementCount(a);
  for (uint64_t i = 0; i < n; ++i) {
    void* to = static_cast<char*>(c->pvData) + i * c->cbElements;
    // Creation ran RecordInit on this element, and copyElement expects a cleared destination.
    if (c->fFeatures & FADF_RECORD) hiddenOf(c)->recordInfo->RecordClear(to);
    HRESULT hr = copyElement(a, static_cast<char*>(a->pvData) + i * a->cbElements, to);
    if (FAILED(hr)) {
      // Elements not reached yet are still zeroed or initialised, so destroying the partial copy
      // frees what was copied so far.
      SafeArrayDestroy(c);
      return hr;
    }
  }
  *copy = c;
  return S_OK;
}
