// IDispatch of an object that offers no type description: GetTypeInfoCount
// answers 0 and GetTypeInfo E_NOTIMPL. A class derives from
// UntypedDispatch<I> in place of I and implements the rest of I.
#pragma once
#include "platform/com/interfaces.h"

template <class I>
struct UntypedDispatch : I {
  using Base = typename I::Base;
  static constexpr IID IID_ = I::IID_;

  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
};
