/*
 * Reads the arguments of one dispatch call and stores its result. The constructor checks the
 * count; the readers then use raw, which finds the slot, or get, which coerces a copy. They share
 * hr_, so after a first failure later reads give null or empty values, and a handler must check
 * hr() before acting on what it read. Coerced copies and queried interfaces stay in held_ and
 * objects_ until the destructor.
 */
#include "com/DispatchArgs.h"

#include "platform/com/recinfo.h"
#include "platform/com/safearray.h"

namespace codemere {

Args::Args(DISPPARAMS* params, std::uint32_t* argError, std::uint32_t count)
    : params_(params), argError_(argError), hr_(platDispArgCount(params, count, count)) {}

Args::~Args() {
  // Pointers from Text and Object are given up here, so a handler that keeps one longer needs its
  // own copy or reference.
  for (VARIANT& v : held_) VariantClear(&v);
  for (IUnknown* u : objects_) u->Release();
}

std::int32_t Args::I4(std::uint32_t pos) { return get(pos, VT_I4).lVal; }

VARIANT_BOOL Args::Bool(std::uint32_t pos) { return get(pos, VT_BOOL).boolVal ? 1 : 0; }

BSTR Args::Text(std::uint32_t pos) {
  const VARIANT* v = raw(pos);
  // Tested before coercion, because converting an empty VARIANT to VT_BSTR yields an empty string,
  // not null.
  if (!v || v->vt == VT_EMPTY || v->vt == VT_NULL) return nullptr;
  return get(pos, VT_BSTR).bstrVal;
}

VARIANT Args::Variant(std::uint32_t pos) {
  VARIANT none;
  VariantInit(&none);
  const VARIANT* v = raw(pos);
  if (!v) return none;
  // Both returns are shallow copies: a string, array or object inside still belongs to the
  // caller's arguments, so the copy must not be cleared.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) return *v->pvarVal;
  return *v;
}

SAFEARRAY* Args::Array(std::uint32_t pos, VARTYPE element) {
  const VARIANT* v = raw(pos);
  if (!v || v->vt == VT_EMPTY || v->vt == VT_NULL) return nullptr;
  if (v->vt == (VT_ARRAY | element)) return v->parray;
  if (v->vt == (VT_BYREF | VT_ARRAY | element)) return v->byref ? *static_cast<SAFEARRAY**>(v->byref) : nullptr;
  mismatch(pos);
  return nullptr;
}

void* Args::RecordRef(std::uint32_t pos, REFGUID record) {
  const VARIANT* v = raw(pos);
  if (!v) return nullptr;
  GUID kind{};
  if ((v->vt == (VT_BYREF | VT_RECORD) || v->vt == VT_RECORD) && v->pvRecord && v->pRecInfo &&
      SUCCEEDED(v->pRecInfo->GetGuid(&kind)) && kind == record)
    return v->pvRecord;
  mismatch(pos);
  return nullptr;
}

void* Args::object(std::uint32_t pos, REFIID iid) {
  const VARIANT* v = raw(pos);
  if (!v || v->vt == VT_EMPTY || v->vt == VT_NULL) return nullptr;
  IUnknown* unknown = nullptr;
  if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) unknown = v->punkVal;
  else if (v->vt == (VT_BYREF | VT_DISPATCH) || v->vt == (VT_BYREF | VT_UNKNOWN))
    unknown = v->byref ? *static_cast<IUnknown**>(v->byref) : nullptr;
  else {
    mismatch(pos);
    return nullptr;
  }
  if (!unknown) return nullptr;
  void* out = nullptr;
  if (FAILED(unknown->QueryInterface(iid, &out)) || !out) {
    mismatch(pos);
    return nullptr;
  }
  objects_.push_back(static_cast<IUnknown*>(out));
  return out;
}

const VARIANT* Args::raw(std::uint32_t pos) {
  if (FAILED(hr_) || pos >= params_->cArgs) return nullptr;
  // rgvarg holds positional arguments last first: with cArgs 3, position 0 is rgvarg[2] and
  // position 2 is rgvarg[0].
  return &params_->rgvarg[params_->cArgs - 1 - pos];
}

void Args::mismatch(std::uint32_t pos) {
  if (SUCCEEDED(hr_)) {
    hr_ = DISP_E_TYPEMISMATCH;
    if (argError_) *argError_ = params_->cArgs - 1 - pos;
  }
}

const VARIANT& Args::get(std::uint32_t pos, VARTYPE vt) {
  // An entry is added even after a failure, so there is something to return; the deque keeps
  // references to earlier entries valid as it grows.
  held_.emplace_back();
  VariantInit(&held_.back());
  if (SUCCEEDED(hr_)) hr_ = DispGetParam(params_, pos, vt, &held_.back(), argError_);
  return held_.back();
}

HRESULT answer(HRESULT hr, VARIANT* result, VARTYPE vt, std::function<void(VARIANT&)> set) {
  if (FAILED(hr) || !result) return hr;
  VariantClear(result);
  result->vt = vt;
  set(*result);
  return hr;
}
HRESULT answerHandle(HRESULT hr, VARIANT* result, OLE_HANDLE h) {
  return answer(hr, result, VT_I4, [&](VARIANT& v) { v.lVal = std::int32_t(h); });
}
HRESULT answerI4(HRESULT hr, VARIANT* result, std::int32_t n) {
  return answer(hr, result, VT_I4, [&](VARIANT& v) { v.lVal = n; });
}
HRESULT answerBool(HRESULT hr, VARIANT* result, VARIANT_BOOL b) {
  return answer(hr, result, VT_BOOL, [&](VARIANT& v) { v.boolVal = b; });
}
HRESULT answerText(HRESULT hr, VARIANT* result, BSTR text) {
  if (FAILED(hr) || !result) {
    // answer would return without running its callback in this case, so nobody else would free the
    // text.
    SysFreeString(text);
    return hr;
  }
  return answer(hr, result, VT_BSTR, [&](VARIANT& v) { v.bstrVal = text; });
}
HRESULT answerArray(HRESULT hr, VARIANT* result, VARTYPE element, SAFEARRAY* array) {
  if (FAILED(hr) || !result) {
    if (array) SafeArrayDestroy(array);
    return hr;
  }
  return answer(hr, result, VARTYPE(VT_ARRAY | element), [&](VARIANT& v) { v.parray = array; });
}

}  // namespace codemere
