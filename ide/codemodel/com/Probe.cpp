/*
 * Implements a small COM object that echoes text, raises an error on request, fires an event and
 * reports a version. A dispatch call goes from DualInterface::Invoke through the DISPATCH table to
 * a call... handler, which checks and coerces the arguments, calls the same virtual method a
 * direct caller uses, and moves the outcome into the result. Event sinks attach through points_,
 * which Fire then calls.
 */
#include "com/Probe.h"

#include <new>
#include <stdexcept>

#include "com/ComError.h"
#include "com/DispatchTable.h"
#include "com/Module.h"
#include "platform/com/classinfo.h"
#include "platform/com/connpoint.h"
#include "utils/bstrconv.h"

namespace codemere {

namespace {

class Probe final : public ComObject<Probe, DualInterface<Probe, IProbe>, IConnectionPointContainer,
                                     IProvideClassInfo2, ISupportErrorInfo> {
 public:
  static const DispMember<Probe> DISPATCH[4];

  HRESULT Echo(BSTR text, BSTR* out) override {
    // Checked outside ComMethod, so a null pointer is answered with a plain code; out is then
    // nulled so that a failed conversion leaves no stale pointer.
    if (!out) return E_POINTER;
    *out = nullptr;
    return ComMethod(CLSID_Probe, [&] {
      *out = utils::ToBSTR(utils::ToString(text));
      return S_OK;
    });
  }
  HRESULT Fail(BSTR text) override {
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    return ComMethod(CLSID_Probe, [&]() -> HRESULT { throw std::runtime_error(utils::ToString(text)); });
  }
  HRESULT Fire(int32_t value, int32_t* called) override {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    // params points at arg on this stack frame, so it is valid only during this call; arg needs no
    // clearing, since a VT_I4 owns nothing.
    uint32_t n = points_.point(_IProbeEvents::IID_)->fireUntilFailure(DISPID_OnProbe, &params);
    if (called) *called = int32_t(n);
    // Success does not mean that a sink was reached; that shows only in the count.
    return S_OK;
  }
  HRESULT get_Version(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return ComMethod(CLSID_Probe, [&] {
      *out = utils::ToBSTR("12.0");
      return S_OK;
    });
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points_.find(iid, out); }

  // There is no type information in this COM layer.
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetGUID(uint32_t kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = GUID{};
    // The GUID has already been zeroed, so an unsupported kind gives a zero GUID along with the
    // error.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = _IProbeEvents::IID_;
    return S_OK;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IProbe::IID_ ? S_OK : S_FALSE; }

 private:
  friend class ComObject<Probe, DualInterface<Probe, IProbe>, IConnectionPointContainer, IProvideClassInfo2,
                         ISupportErrorInfo>;
  // Private, so outside code cannot delete a Probe or put one on the stack; the befriended base
  // can still reach it.
  ~Probe() = default;
  // Declared before points_ and so destroyed after it: the module stays locked while the
  // connection points are torn down.
  ModuleLockHolder lock_;
  ConnectionPoints points_{this, {_IProbeEvents::IID_}};
};

// Dispatch handlers: arguments by DispGetParam, results into `result` when asked for.
HRESULT textArgument(DISPPARAMS* params, uint32_t* argError, VARIANT* text) {
  HRESULT hr = platDispArgCount(params, 1, 1);
  // text is not touched when the count is wrong, so callers must initialise it beforehand; they
  // can then clear it on every path.
  return FAILED(hr) ? hr : DispGetParam(params, 0, VT_BSTR, text, argError);
}

HRESULT callEcho(Probe& self, DISPPARAMS* params, VARIANT* result, uint32_t* argError) {
  VARIANT text;
  VariantInit(&text);
  HRESULT hr = textArgument(params, argError, &text);
  BSTR out = nullptr;
  if (SUCCEEDED(hr)) hr = self.Echo(text.bstrVal, &out);
  // Only after Echo has returned, because the VARIANT owns the string passed to it.
  VariantClear(&text);
  if (SUCCEEDED(hr) && result) {
    VariantClear(result);
    result->vt = VT_BSTR;
    result->bstrVal = out;
  } else {
    // Reached on failure, when out is null and freeing does nothing, and on success without a
    // result, when the string has no other owner.
    SysFreeString(out);
  }
  return hr;
}

HRESULT callFail(Probe& self, DISPPARAMS* params, VARIANT*, uint32_t* argError) {
  VARIANT text;
  VariantInit(&text);
  HRESULT hr = textArgument(params, argError, &text);
  if (SUCCEEDED(hr)) hr = self.Fail(text.bstrVal);
  VariantClear(&text);
  return hr;
}

HRESULT callFire(Probe& self, DISPPARAMS* params, VARIANT* result, uint32_t* argError) {
  HRESULT hr = platDispArgCount(params, 1, 1);
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(hr)) hr = DispGetParam(params, 0, VT_I4, &value, argError);
  int32_t called = 0;
  if (SUCCEEDED(hr)) hr = self.Fire(value.lVal, &called);
  if (SUCCEEDED(hr) && result) {
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = called;
  }
  return hr;
}

HRESULT callVersion(Probe& self, DISPPARAMS* params, VARIANT* result, uint32_t*) {
  HRESULT hr = platDispArgCount(params, 0, 0);
  BSTR out = nullptr;
  if (SUCCEEDED(hr)) hr = self.get_Version(&out);
  if (SUCCEEDED(hr) && result) {
    VariantClear(result);
    result->vt = VT_BSTR;
    result->bstrVal = out;
  } else {
    SysFreeString(out);
  }
  return hr;
}
}  // namespace

// Invoke needs one shared bit between the request and the kinds here: Version (2) answers a
// request for method or property get (3), but a method-only request (1) gets
// DISP_E_MEMBERNOTFOUND.
const DispMember<Probe> Probe::DISPATCH[4] = {
    {"Echo", 1, DISPATCH_METHOD, callEcho},
    {"Fail", 2, DISPATCH_METHOD, callFail},
    {"Fire", 3, DISPATCH_METHOD, callFire},
    {"Version", 4, DISPATCH_PROPERTYGET, callVersion},
};

HRESULT CreateProbe(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* p = new (std::nothrow) Probe;
  if (!p) return E_OUTOFMEMORY;
  HRESULT hr = p->QueryInterface(iid, out);
  // Gives up the creating reference: after a successful query the caller's reference keeps the
  // object alive, and after a failed one nothing does.
  p->Release();
  return hr;
}

}  // namespace codemere
