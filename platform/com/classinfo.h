// What an object tells of its class: IProvideClassInfo (its type
// information) and IProvideClassInfo2 (GUIDs of the class, such as the
// events interface hosts connect to).
#pragma once
#include "platform/com/interfaces.h"
#include "platform/com/typeinfo.h"

enum : uint32_t { GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1 };

struct IProvideClassInfo : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};

struct IProvideClassInfo2 : IProvideClassInfo {
  using Base = IProvideClassInfo;
  static constexpr IID IID_ = {0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
  // E_INVALIDARG for a kind other than GUIDKIND_DEFAULT_SOURCE_DISP_IID.
  virtual HRESULT GetGUID(uint32_t kind, GUID* guid) = 0;
};

// Class information answered from a type library. A class uses it as
//   ComObject<Shape, ..., ClassInfoFromLibrary<Shape>>
// with `static HRESULT TypeLibrary(ITypeLib**)` (its component's library)
// and `static const CLSID& ClassId()` (its coclass in that library).

// The description of `guid` in the library `library` gives.
HRESULT platTypeInfoOfGuid(HRESULT (*library)(ITypeLib**), REFGUID guid, ITypeInfo** out);
// The default source interface of a coclass: its last implemented interface
// flagged IMPLTYPEFLAG_FDEFAULT and IMPLTYPEFLAG_FSOURCE and neither
// restricted nor a default vtable. TYPE_E_ELEMENTNOTFOUND (GUID_NULL) when
// it has none.
HRESULT platDefaultSourceOf(ITypeInfo* coclass, IID* out);

template <class Derived>
struct ClassInfoFromLibrary : IProvideClassInfo2 {
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    return platTypeInfoOfGuid(Derived::TypeLibrary, Derived::ClassId(), info);
  }
  HRESULT GetGUID(uint32_t kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = GUID{};
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    ITypeInfo* coclass = nullptr;
    HRESULT hr = GetClassInfo(&coclass);
    if (FAILED(hr)) return hr;
    hr = platDefaultSourceOf(coclass, guid);
    coclass->Release();
    return hr;
  }
};
