// The component's probe class: a small object through which a host (or a
// test) checks that the component is registered and answers: it echoes
// texts, reports a failure the way every class of the component does, and
// fires its one event to the sinks connected to it.
#pragma once
#include "platform/com/bstr.h"

namespace codemere {

// {EE21E399-D592-4E78-8CD6-E78A6D637178}
constexpr CLSID CLSID_Probe = {0xEE21E399, 0xD592, 0x4E78, {0x8C, 0xD6, 0xE7, 0x8A, 0x6D, 0x63, 0x71, 0x78}};

// The probe's dual interface; DISPIDs in brackets.
struct IProbe : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x854AF391, 0xAF60, 0x489C, {0xA3, 0x64, 0xBF, 0xF7, 0x8C, 0xDC, 0x74, 0x63}};
  // [1] A copy of the text.
  virtual HRESULT Echo(BSTR text, BSTR* out) = 0;
  // [2] Fails with the text as the class's COM error (DISP_E_EXCEPTION).
  virtual HRESULT Fail(BSTR text) = 0;
  // [3] Fires OnProbe(value) to the sinks in connection order, ending at the
  // first that fails; *called is the number of sinks called.
  virtual HRESULT Fire(int32_t value, int32_t* called) = 0;
  // [4] The component's version, "12.0" (a property).
  virtual HRESULT get_Version(BSTR* out) = 0;
};

// The probe's events (a dispinterface): [1] OnProbe(value).
struct _IProbeEvents : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x2436F844, 0x639F, 0x4D6F, {0x9D, 0xFB, 0x9A, 0x78, 0x9D, 0xE2, 0xE1, 0xF4}};
};
constexpr DISPID DISPID_OnProbe = 1;

// A new probe answering `iid` (no aggregation).
HRESULT CreateProbe(IUnknown* outer, REFIID iid, void** out);

}  // namespace codemere
