// Dual interfaces without type information: a class lists its dispatch
// members in a table (name, DISPID, the call kinds it answers, a handler
// that takes its arguments through DispGetParam), and DualInterface
// answers IDispatch from that table. Names match without regard to case;
// there is no type information (GetTypeInfoCount answers 0).
#pragma once
#include <cstdint>

#include "platform/com/dispatch.h"

namespace codemere {

template <class T>
struct DispMember {
  const char* name;
  DISPID id;
  std::uint16_t kinds;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, ... it answers
  HRESULT (*call)(T& self, DISPPARAMS* params, VARIANT* result, std::uint32_t* argError);
};

// True when the wide name is the member's name, ASCII letters without
// regard to case.
bool DispSameName(const char* member, LPCOLESTR name);

// I's IDispatch answered from Derived::DISPATCH (an array of
// DispMember<Derived>), for Derived's COM object.
template <class Derived, class I>
struct DualInterface : I {
  using Base = typename I::Base;
  static constexpr IID IID_ = I::IID_;

  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // The first name is the member's; any further names (of arguments) are unknown.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    ids[0] = DISPID_UNKNOWN;
    for (const DispMember<Derived>& m : Derived::DISPATCH)
      if (names[0] && ids[0] == DISPID_UNKNOWN && DispSameName(m.name, names[0])) ids[0] = m.id;
    for (std::uint32_t i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }
  // DISP_E_MEMBERNOTFOUND for a DISPID or a call kind the table lacks.
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t kinds, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 std::uint32_t* argError) override {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (const DispMember<Derived>& m : Derived::DISPATCH)
      if (m.id == id && (m.kinds & kinds))
        return m.call(static_cast<Derived&>(*this), params ? params : &none, result, argError);
    return DISP_E_MEMBERNOTFOUND;
  }
};

}  // namespace codemere
