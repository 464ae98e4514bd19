// IDispatch of a dual interface answered from its type description: a
// class implements I's methods and one dispatcher,
//   HRESULT InvokeMember(DISPID id, uint16_t flags, DISPPARAMS* params,
//                        VARIANT* result, EXCEPINFO* excep, uint32_t* argError);
// and `static HRESULT TypeLibrary(ITypeLib**)`, its component's library,
// which describes I. GetTypeInfo(0) answers I's description (whose
// containing library is the component's), names are looked up there, and
// Invoke reaches InvokeMember only for a member the description has, with
// the call kind and the count of arguments it declares.
#pragma once
#include "platform/com/typeinfo.h"

// DISP_E_MEMBERNOTFOUND when the description has no member `id` of a kind
// in `flags`, DISP_E_BADPARAMCOUNT when the positional arguments are not as
// many as it declares; S_OK otherwise.
HRESULT platDispCheckCall(ITypeInfo* info, DISPID id, uint16_t flags, const DISPPARAMS* params);

template <class Derived, class I>
struct TypedDispatch : I {
  using Base = typename I::Base;
  static constexpr IID IID_ = I::IID_;

  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeLib* lib = nullptr;
    HRESULT hr = Derived::TypeLibrary(&lib);
    if (FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(I::IID_, info);
    lib->Release();
    return hr;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = GetTypeInfo(0, lcid, &info);
    if (FAILED(hr)) return hr;
    hr = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = GetTypeInfo(0, lcid, &info);
    if (FAILED(hr)) return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    hr = platDispCheckCall(info, id, flags, params);
    info->Release();
    if (FAILED(hr)) return hr;
    return static_cast<Derived&>(*this).InvokeMember(id, flags, params, result, excep, argError);
  }
};
