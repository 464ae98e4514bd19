/*
 * Translates between natural argument order and the reversed rgvarg array on both sides of
 * IDispatch::Invoke. On the server side a position is matched against the named arguments first,
 * then counted back from the end of the array, and the value found is converted into the caller's
 * VARIANT. On the client side the arguments are copied in reverse, passed to Invoke and copied
 * back. The exception helpers complete the texts of an EXCEPINFO and free them.
 */
#include "platform/com/dispatch.h"

#include <cstring>
#include <vector>

namespace {
bool omitted(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// The index in rgvarg of the argument at `position`, or -1.
int64_t argumentIndex(const DISPPARAMS* p, uint32_t position) {
  // The cast lets a negative DISPID such as DISPID_PROPERTYPUT, passed as an unsigned position,
  // match its named argument.
  for (uint32_t i = 0; i < p->cNamedArgs && i < p->cArgs; ++i)
    if (p->rgdispidNamedArgs && p->rgdispidNamedArgs[i] == DISPID(position)) return i;
  uint32_t named = p->cNamedArgs < p->cArgs ? p->cNamedArgs : p->cArgs;
  // Named arguments sit at the front of rgvarg and are not reached by counting: with cArgs 3 and
  // one named, position 0 is index 2, position 1 is index 1 and position 2 answers -1.
  if (position >= p->cArgs - named) return -1;
  return int64_t(p->cArgs - 1 - position);
}
}  // namespace

HRESULT platDispArgCount(const DISPPARAMS* params, uint32_t least, uint32_t most) {
  if (!params) return E_INVALIDARG;
  uint32_t named = params->cNamedArgs < params->cArgs ? params->cNamedArgs : params->cArgs;
  uint32_t positional = params->cArgs - named;
  return positional < least || positional > most ? DISP_E_BADPARAMCOUNT : S_OK;
}

HRESULT DispGetParam(DISPPARAMS* params, uint32_t position, VARTYPE vt, VARIANT* result, uint32_t* argError) {
  if (!params || !result || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
  int64_t index = argumentIndex(params, position);
  if (index < 0 || omitted(params->rgvarg[index])) return DISP_E_PARAMNOTFOUND;
  const VARIANT* arg = &params->rgvarg[index];
  // A reference to a VARIANT can itself lead to the omitted marker, so the check looks one level
  // down before anything is converted.
  if ((arg->vt & VT_BYREF) && arg->pvarVal && (arg->vt & ~VT_BYREF) == VT_VARIANT && omitted(*arg->pvarVal))
    return DISP_E_PARAMNOTFOUND;
  HRESULT hr = vt == VT_VARIANT ? VariantCopyInd(result, arg) : VariantChangeType(result, arg, 0, vt);
  // Other failures leave *argError untouched.
  if (FAILED(hr) && argError && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)) *argError = uint32_t(index);
  return hr;
}

HRESULT platDispCall(IDispatch* object, DISPID id, uint16_t flags, VARIANT* args, uint32_t count, VARIANT* result,
                     EXCEPINFO* excep, uint32_t* argError) {
  if (!object || (count && !args)) return E_INVALIDARG;
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put && count == 0) return E_INVALIDARG;
  // Bitwise copies, last first; copied back after the call so that what the
  // caller clears is what the member left.
  std::vector<VARIANT> reversed(count);
  for (uint32_t i = 0; i < count; ++i) reversed[count - 1 - i] = args[i];
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{count ? reversed.data() : nullptr, put ? &named : nullptr, count, put ? 1u : 0u};
  uint32_t at = uint32_t(-1);
  static constexpr IID IID_NULL{};
  HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : result, excep, &at);
  for (uint32_t i = 0; i < count; ++i) args[i] = reversed[count - 1 - i];
  // An index that Invoke never set is still out of range and passes through unchanged; otherwise,
  // with count 3, index 0 becomes position 2.
  if (argError) *argError = at < count ? count - 1 - at : at;
  return hr;
}

void platExcepInfoFill(EXCEPINFO* excep) {
  if (!excep || !excep->pfnDeferredFillIn) return;
  HRESULT (*fill)(EXCEPINFO*) = excep->pfnDeferredFillIn;
  // Cleared before the call, so a nested call from the callback returns at once.
  excep->pfnDeferredFillIn = nullptr;
  fill(excep);
}

void platExcepInfoClear(EXCEPINFO* excep) {
  if (!excep) return;
  SysFreeString(excep->bstrSource);
  SysFreeString(excep->bstrDescription);
  SysFreeString(excep->bstrHelpFile);
  // Zeroing also drops a fill-in that has not run, and makes a second clear free nothing.
  std::memset(excep, 0, sizeof *excep);
}
