/*
 * Answers questions about classes and dispatch calls from type information: the description of a
 * GUID, the default event source of a coclass, and whether an argument count fits a method.
 * Attribute blocks and interfaces obtained on the way are given back before returning, so a caller
 * owns only what arrives through its out argument.
 */
#include "platform/com/classinfo.h"

#include "platform/com/typedispatch.h"

HRESULT platTypeInfoOfGuid(HRESULT (*library)(ITypeLib**), REFGUID guid, ITypeInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!library) return E_INVALIDARG;
  ITypeLib* lib = nullptr;
  HRESULT hr = library(&lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(guid, out);
  lib->Release();
  return hr;
}

HRESULT platDefaultSourceOf(ITypeInfo* coclass, IID* out) {
  if (!coclass || !out) return E_INVALIDARG;
  *out = GUID{};
  TYPEATTR* attr = nullptr;
  HRESULT hr = coclass->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  // Copied out because attr is invalid once released. A type that is no coclass counts zero, skips
  // the loop and ends as not found.
  const uint16_t count = attr->typekind == TKIND_COCLASS ? attr->cImplTypes : 0;
  coclass->ReleaseTypeAttr(attr);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t flags = 0;
    HREFTYPE ref = 0;
    ITypeInfo* source = nullptr;
    TYPEATTR* sa = nullptr;
    if (FAILED(coclass->GetImplTypeFlags(i, &flags))) continue;
    if ((flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) != (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE) ||
        (flags & (IMPLTYPEFLAG_FRESTRICTED | IMPLTYPEFLAG_FDEFAULTVTABLE)))
      continue;
    if (FAILED(coclass->GetRefTypeOfImplType(i, &ref)) || FAILED(coclass->GetRefTypeInfo(ref, &source))) continue;
    // There is no break, so a later match overwrites an earlier one.
    if (SUCCEEDED(source->GetTypeAttr(&sa))) {
      *out = sa->guid;
      source->ReleaseTypeAttr(sa);
    }
    source->Release();
  }
  return *out == GUID{} ? TYPE_E_ELEMENTNOTFOUND : S_OK;
}

HRESULT platDispCheckCall(ITypeInfo* info, DISPID id, uint16_t flags, const DISPPARAMS* params) {
  if (!info || !params) return E_INVALIDARG;
  TYPEATTR* attr = nullptr;
  HRESULT hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  const uint16_t count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (uint32_t i = 0; i < count; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    const bool match = f->memid == id && (f->invkind & flags);
    // With 3 parameters, 1 of them optional, 2 or 3 arguments pass. Both bounds are read before f
    // is released.
    const int least = f->cParams - f->cParamsOpt, most = f->cParams;
    info->ReleaseFuncDesc(f);
    if (!match) continue;
    const int given = int(params->cArgs);
    // The first function matching id and kind decides; later ones are not tried.
    return given < least || given > most ? DISP_E_BADPARAMCOUNT : S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}
