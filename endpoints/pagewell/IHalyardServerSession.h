// The ASP session object's interface, as the endpoint's own objects reach
// it through the session's static objects (the global file declares it
// with the id "HalyardServerSession").
#pragma once
#include "platform/com/variant.h"

struct IHalyardServerSession_12_0 : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xB16BE471, 0x3BFF, 0x4BCA, {0x91, 0xA0, 0x84, 0x7F, 0x42, 0x60, 0x25, 0x35}};
  virtual HRESULT OnStartPage(IUnknown* scriptingContext) = 0;
  virtual HRESULT OnEndPage() = 0;
  virtual HRESULT Initialize(BSTR application) = 0;
  // The address of the object's page context (valid while the object lives,
  // in this process only).
  virtual HRESULT GetHalyardContextInfo(void** context) = 0;
};
