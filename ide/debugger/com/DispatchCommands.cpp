// IDebuggerEngine through IDispatch: member names to dispids, and each
// dispid's arguments taken from the reversed argument list, checked and
// converted, before the vtable command runs.
#include <cctype>
#include <new>

#include "com/CDebuggerEngine.h"
#include "com/DebuggerIds.h"
#include "com/Module.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"

namespace tracewell {
namespace {
// The member names in dispid order (dispid = index + 1).
const char* const MEMBER_NAMES[] = {
    "StartProgram",  "StopProgram",       "Continue",
    "StepInto",      "StepOver",          "StepOut",
    "Pause",         "SetBreakPoint",     "RemoveBreakPoint",
    "SelectActiveQueueLevel", "Eval",     "UpdateViews",
    "AsyncEval",     "RunToLine",         "GetSourceLineFromCommand",
    "GetAllMessages", "IsValidSourceFile", "GetCommandFromSourceLine",
    "ReallocProgramBuffer",
};
// The last dispid is 19, so the table must have 19 names. This catches a missing entry but not two
// swapped ones; the order has to follow the enum by hand.
static_assert(sizeof MEMBER_NAMES / sizeof MEMBER_NAMES[0] == DISPID_ReallocProgramBuffer);

// Least and most positional arguments of each member.
struct ARITY_T {
  uint32_t least, most;
};
// Looked up with id - 1: Eval is dispid 11, so ARITY[10] = {1, 2} applies, a required expression
// and an optional by-reference result.
const ARITY_T ARITY[] = {
    {1, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 2}, {2, 2}, {1, 1},
    {1, 2}, {0, 0}, {3, 3}, {2, 2}, {1, 2}, {0, 0}, {1, 1}, {2, 2}, {2, 2},
};
static_assert(sizeof ARITY / sizeof ARITY[0] == DISPID_ReallocProgramBuffer);

bool sameName(const OLECHAR* name, const char* member) {
  for (; *name && *member; ++name, ++member) {
    // Must come before tolower, which is only defined for values that fit an unsigned char; a
    // UTF-16 unit may be larger.
    if (*name > 0x7F) return false;
    if (std::tolower(int(*name)) != std::tolower(static_cast<unsigned char>(*member))) return false;
  }
  // Both must have ended, so "Eval" does not match a longer name that starts with it.
  return *name == 0 && *member == 0;
}

// Positional arguments of one call, fetched by their natural position.
class CallArgs {
 public:
  CallArgs(DISPPARAMS* params, uint32_t* argError) : params_(params), argError_(argError) {}
  uint32_t count() const { return params_->cArgs; }
  // Present and not omitted (an omitted argument is VT_ERROR
  // DISP_E_PARAMNOTFOUND).
  bool has(uint32_t position) const {
    if (position >= params_->cArgs) return false;
    const VARIANT& v = slot(position);
    return !(v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
  }
  // With 3 arguments, position 0 is rgvarg[2] and position 2 is rgvarg[0]. There is no range
  // check: a position at or above cArgs would wrap around, so optional ones go through has()
  // first.
  VARIANT& slot(uint32_t position) const { return params_->rgvarg[params_->cArgs - 1 - position]; }

  // Converts the argument to a BSTR that the caller then owns; InvokeCommand keeps it in a Text.
  // On failure *out is null, which is harmless to free.
  HRESULT text(uint32_t position, BSTR* out) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = DispGetParam(params_, position, VT_BSTR, &v, argError_);
    *out = SUCCEEDED(hr) ? v.bstrVal : nullptr;
    return hr;
  }
  HRESULT i4(uint32_t position, int32_t* out) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = DispGetParam(params_, position, VT_I4, &v, argError_);
    // On failure *out keeps its value. The VARIANT needs no clearing, since an integer owns
    // nothing.
    if (SUCCEEDED(hr)) *out = v.lVal;
    return hr;
  }
  HRESULT ui4(uint32_t position, uint32_t* out) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = DispGetParam(params_, position, VT_UI4, &v, argError_);
    if (SUCCEEDED(hr)) *out = v.ulVal;
    return hr;
  }
  // The optional argument as it was passed (a copy the caller clears);
  // VT_ERROR when it was not.
  void optional(uint32_t position, VARIANT* out) {
    VariantInit(out);
    if (has(position)) {
      // Follows a by-reference argument to its value, so the copy does not depend on the caller's
      // variable.
      VariantCopyInd(out, &slot(position));
    } else {
      out->vt = VT_ERROR;
      out->scode = DISP_E_PARAMNOTFOUND;
    }
  }
  // A by-reference integer the member writes back to (32-bit, signed or
  // not), else null with DISP_E_TYPEMISMATCH at its position.
  HRESULT reference32(uint32_t position, int32_t** out) {
    VARIANT& v = slot(position);
    // No conversion is tried, because the result has to be written through this very pointer and a
    // converted copy would lose it. The four accepted types are all 32 bits wide; writing through
    // a reference to a 16-bit integer would overrun it.
    if ((v.vt == (VT_I4 | VT_BYREF) || v.vt == (VT_UI4 | VT_BYREF) || v.vt == (VT_INT | VT_BYREF) ||
         v.vt == (VT_UINT | VT_BYREF)) && v.byref) {
      *out = static_cast<int32_t*>(v.byref);
      return S_OK;
    }
    return mismatch(position);
  }
  // A by-reference text the member writes back to.
  HRESULT referenceText(uint32_t position, BSTR** out) {
    VARIANT& v = slot(position);
    if (v.vt == (VT_BSTR | VT_BYREF) && v.byref) {
      *out = static_cast<BSTR*>(v.byref);
      return S_OK;
    }
    return mismatch(position);
  }
  HRESULT mismatch(uint32_t position) {
    // Reported as an index into the reversed list: in a call with 2 arguments, position 1 gives 0.
    if (argError_) *argError_ = params_->cArgs - 1 - position;
    return DISP_E_TYPEMISMATCH;
  }

 private:
  DISPPARAMS* params_;
  uint32_t* argError_;
};

// A BSTR argument freed when the call is done.
struct Text {
  BSTR b = nullptr;
  ~Text() { SysFreeString(b); }
};

void boolResult(VARIANT* result, VARIANT_BOOL value) {
  // A caller that does not want the value passes no result.
  if (!result) return;
  result->vt = VT_BOOL;
  result->boolVal = value;
}

void i4Result(VARIANT* result, int32_t value) {
  if (!result) return;
  result->vt = VT_I4;
  result->lVal = value;
}

// The thread's error object copied into EXCEPINFO; the object stays set.
void describeFailure(EXCEPINFO* excep) {
  if (!excep) return;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return;
  *excep = EXCEPINFO{};
  // The texts fetched into EXCEPINFO belong to the caller of Invoke, who frees them.
  info->GetSource(&excep->bstrSource);
  info->GetDescription(&excep->bstrDescription);
  info->GetHelpFile(&excep->bstrHelpFile);
  info->GetHelpContext(&excep->dwHelpContext);
  excep->scode = DISP_E_EXCEPTION;
  // GetErrorInfo takes the object off the thread, so it is put back for a client that asks for it
  // itself.
  SetErrorInfo(0, info);
  info->Release();
}
}  // namespace

HRESULT CDebuggerEngine::GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  ids[0] = DISPID_UNKNOWN;
  for (DISPID i = 0; i < DISPID_ReallocProgramBuffer; i++)
    if (names[0] && sameName(names[0], MEMBER_NAMES[i])) ids[0] = i + 1;
  if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  // Arguments are passed by position only.
  for (uint32_t n = 1; n < count; n++) {
    ids[n] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CDebuggerEngine::Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* excep, uint32_t* argError) {
  // Also keeps id - 1 inside ARITY below.
  if (id < DISPID_StartProgram || id > DISPID_ReallocProgramBuffer) return DISP_E_MEMBERNOTFOUND;
  // Only this bit is tested, so a call flagged as both method and property get is accepted.
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A call without params counts as one with no arguments and goes through the same count check.
  if (!params) params = &none;
  if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  // From here on the required positions exist, so InvokeCommand may use slot() on them without
  // has().
  if (FAILED(platDispArgCount(params, ARITY[id - 1].least, ARITY[id - 1].most))) return DISP_E_BADPARAMCOUNT;
  // Initialized rather than cleared, since an out argument's old content is not ours to free. A
  // member that sets no result leaves it VT_EMPTY.
  if (result) VariantInit(result);
  HRESULT hr;
  try {
    hr = InvokeCommand(id, params, result, argError);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  // Has to follow the command directly: the text is read from the error object that Fail has just
  // set on this thread.
  if (hr == DISP_E_EXCEPTION) describeFailure(excep);
  return hr;
}

HRESULT CDebuggerEngine::InvokeCommand(DISPID id, DISPPARAMS* params, VARIANT* result, uint32_t* argError) {
  CallArgs args(params, argError);
  // Holds the call's text argument, whatever it means to the member, and frees it on every return
  // path below.
  Text file;
  HRESULT hr = S_OK;
  switch (id) {
    case DISPID_StartProgram: {
      if (FAILED(hr = args.text(0, &file.b))) return hr;
      VARIANT halyard, url;
      args.optional(1, &halyard);
      args.optional(2, &url);
      hr = StartProgram(file.b, halyard, url);
      // StartProgram got the VARIANTs by value, but the strings in them are still owned here and
      // are freed once, after the call.
      VariantClear(&halyard);
      VariantClear(&url);
      return hr;
    }
    case DISPID_StopProgram: return StopProgram();
    case DISPID_Continue: return Continue();
    case DISPID_StepInto: return StepInto();
    case DISPID_StepOver: return StepOver();
    case DISPID_StepOut: return StepOut();
    case DISPID_Pause: return Pause();
    case DISPID_UpdateViews: return UpdateViews();
    case DISPID_SetBreakPoint: {
      // The line is in/out: a by-reference line is written back.
      int32_t* back = nullptr;
      uint32_t line = 0;
      if (FAILED(hr = args.text(0, &file.b))) return hr;
      VARTYPE vt = args.slot(1).vt;
      // A by-value 7 is only read, and a changed line is then lost to the caller. A by-reference 7
      // is read here and overwritten after the call, even if the call fails.
      if (vt & VT_BYREF) {
        if (FAILED(hr = args.reference32(1, &back))) return hr;
        line = uint32_t(*back);
      } else if (FAILED(hr = args.ui4(1, &line))) {
        return hr;
      }
      VARIANT_BOOL set = 0;
      hr = SetBreakPoint(file.b, &line, &set);
      if (back) *back = int32_t(line);
      boolResult(result, set);
      return hr;
    }
    case DISPID_RemoveBreakPoint: {
      uint32_t line = 0;
      if (FAILED(hr = args.text(0, &file.b)) || FAILED(hr = args.ui4(1, &line))) return hr;
      VARIANT_BOOL hasCode = 0;
      hr = RemoveBreakPoint(file.b, line, &hasCode);
      boolResult(result, hasCode);
      return hr;
    }
    case DISPID_SelectActiveQueueLevel: {
      int32_t level = 0;
      if (FAILED(hr = args.i4(0, &level))) return hr;
      return SelectActiveQueueLevel(level);
    }
    case DISPID_Eval: {
      BSTR* back = nullptr;
      if (FAILED(hr = args.text(0, &file.b))) return hr;
      if (args.has(1) && FAILED(hr = args.referenceText(1, &back))) return hr;
      BSTR text = nullptr;
      VARIANT_BOOL done = 0;
      hr = Eval(file.b, &text, &done);
      if (back && text) {
        // Unlike the vtable Eval, whose out argument is simply overwritten, a by-reference BSTR
        // here already holds a string of the caller's, which must be freed before it is replaced.
        // With no new text the old one stays.
        SysFreeString(*back);
        *back = text;
      } else {
        SysFreeString(text);
      }
      if (SUCCEEDED(hr)) boolResult(result, done);
      return hr;
    }
    case DISPID_AsyncEval: {
      int32_t window = 0, exprId = 0;
      if (FAILED(hr = args.i4(0, &window)) || FAILED(hr = args.i4(1, &exprId)) || FAILED(hr = args.text(2, &file.b)))
        return hr;
      // Widened through uint32_t so that the handle is extended with zeros: -1 becomes 0xFFFFFFFF,
      // not a 64-bit value of all ones.
      return AsyncEval(reinterpret_cast<void*>(uintptr_t(uint32_t(window))), exprId, file.b);
    }
    case DISPID_RunToLine: {
      uint32_t line = 0;
      if (FAILED(hr = args.text(0, &file.b)) || FAILED(hr = args.ui4(1, &line))) return hr;
      return RunToLine(file.b, line);
    }
    case DISPID_GetSourceLineFromCommand: {
      int32_t cmd = 0, line = 0;
      int32_t* back = nullptr;
      if (FAILED(hr = args.i4(0, &cmd))) return hr;
      if (args.has(1) && FAILED(hr = args.reference32(1, &back))) return hr;
      BSTR name = nullptr;
      hr = GetSourceLineFromCommand(cmd, &line, &name);
      if (back) *back = line;
      // The name either moves into the result, whose owner then frees it, or is freed here, when
      // nobody wants it or the command failed.
      if (result && SUCCEEDED(hr)) {
        result->vt = VT_BSTR;
        result->bstrVal = name;
      } else {
        SysFreeString(name);
      }
      return hr;
    }
    case DISPID_GetAllMessages: {
      SAFEARRAY* names = nullptr;
      hr = GetAllMessages(&names);
      // Ownership of the array passes to the result in the same way; otherwise it is destroyed
      // here.
      if (result && SUCCEEDED(hr)) {
        result->vt = VT_ARRAY | VT_BSTR;
        result->parray = names;
      } else if (names) {
        SafeArrayDestroy(names);
      }
      return hr;
    }
    case DISPID_IsValidSourceFile: {
      if (FAILED(hr = args.text(0, &file.b))) return hr;
      VARIANT_BOOL valid = 0;
      hr = IsValidSourceFile(file.b, &valid);
      boolResult(result, valid);
      return hr;
    }
    case DISPID_GetCommandFromSourceLine: {
      uint32_t line = 0;
      if (FAILED(hr = args.text(0, &file.b)) || FAILED(hr = args.ui4(1, &line))) return hr;
      int32_t cmd = 0;
      hr = GetCommandFromSourceLine(file.b, line, &cmd);
      i4Result(result, cmd);
      return hr;
    }
    case DISPID_ReallocProgramBuffer: {
      int32_t address = 0, size = 0;
      if (FAILED(hr = args.i4(0, &address)) || FAILED(hr = args.i4(1, &size))) return hr;
      char* block = nullptr;
      hr = ReallocProgramBuffer(reinterpret_cast<char*>(uintptr_t(uint32_t(address))), size, &block);
      // The reverse of the widening on the way in. An address from 0x80000000 up comes out as a
      // negative VT_I4, and casting it back to uint32_t restores it.
      if (SUCCEEDED(hr)) i4Result(result, int32_t(uint32_t(reinterpret_cast<uintptr_t>(block))));
      return hr;
    }
    // Invoke has already refused ids outside the enum, so this catches a dispid added there
    // without a case here.
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}
}  // namespace tracewell
