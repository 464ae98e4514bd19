// SAFEARRAY: a descriptor with its bounds and a block of elements. The
// first index varies fastest in storage; the descriptor keeps its bounds
// last dimension first. Arrays of texts, VARIANTs, interfaces and records
// own their elements and free them when destroyed.
#pragma once
#include "platform/com/variant.h"

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};

struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];  // cDims of them, last dimension first
};
static_assert(sizeof(SAFEARRAY) == 24, "SAFEARRAY descriptor is 24 bytes with one bound");

enum : uint16_t {
  FADF_AUTO = 0x0001, FADF_STATIC = 0x0002, FADF_EMBEDDED = 0x0004, FADF_FIXEDSIZE = 0x0010,
  FADF_RECORD = 0x0020, FADF_HAVEIID = 0x0040, FADF_HAVEVARTYPE = 0x0080, FADF_BSTR = 0x0100,
  FADF_UNKNOWN = 0x0200, FADF_DISPATCH = 0x0400, FADF_VARIANT = 0x0800,
};

// Bounds in index order (first index first). Null for a bad type or count.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds);
// As SafeArrayCreate; for VT_RECORD, extra is the element's IRecordInfo.
SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds, void* extra);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lower, uint32_t count);
// DISP_E_ARRAYISLOCKED while locked; frees owned elements.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
uint32_t SafeArrayGetDim(SAFEARRAY* array);
uint32_t SafeArrayGetElemsize(SAFEARRAY* array);
// dim counts from 1; DISP_E_BADINDEX for a dimension out of range.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
HRESULT SafeArrayGetRecordInfo(SAFEARRAY* array, IRecordInfo** info);  // a new reference
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);  // E_UNEXPECTED when not locked
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);  // locks
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// The element at indices (first index first); DISP_E_BADINDEX out of bounds.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const int32_t* indices, void** element);
// Copies of elements: texts duplicated, VARIANTs deep-copied, interfaces
// referenced, records copied through the IRecordInfo.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const int32_t* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* indices, const void* value);
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
