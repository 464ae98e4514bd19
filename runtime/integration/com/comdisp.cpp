// The IDispatch driver class and its call sequence (see comdisp.h).
#include "runtime/integration/com/comdisp.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "argstack.h"
#include "comvalue.h"
#include "runtime/integration/com/comboundary.h"
#include "dbapi.h"
#include "msgdesc.h"
#include "mxerror.h"
#include "mxheap.h"
#include "structarr.h"
#include "uistubs.h"
#include "valconv.h"
#include "value.h"

namespace {
enum : uint16_t { INVOKE_FLAGS = DISPATCH_METHOD | DISPATCH_PROPERTYGET, PUT_FLAGS = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF };
enum : int32_t { DESCRIPTION_SIZE = 1024 };

const char NO_OBJECT_TEXT[] = "Attempt to use object before it's been initialized, pvComObject is NULL.";

constexpr IID IID_NULL{};

DISP_CALL_T* dispPending = nullptr;

DISP_DRIVER_T* driverOf(OBJECT_T* o) { return reinterpret_cast<DISP_DRIVER_T*>(o); }

// The drivers holding an object, by id and record: the run's end frees its
// objects without their destroy message, and their COM objects go first.
std::vector<std::pair<int32_t, DISP_DRIVER_T*>> holders;

void forget(DISP_DRIVER_T* d) {
  for (size_t i = 0; i < holders.size(); ++i)
    if (holders[i].second == d) {
      holders.erase(holders.begin() + long(i));
      return;
    }
}

// Only drivers of this run: a nested run's end leaves the outer run's alone.
void releaseRunObjects() {
  std::vector<std::pair<int32_t, DISP_DRIVER_T*>> kept;
  for (const auto& [id, d] : holders) {
    if (objFromId(id) != &d->object) {
      kept.push_back({id, d});
      continue;
    }
    if (d->dispatch) d->dispatch->Release();
    d->dispatch = nullptr;
  }
  holders = std::move(kept);
}

void postCallError(const char* text) { apiPostError(uint16_t(DISP_ERR_CALL), text); }

// ---- Arguments of the current send -------------------------------------------------
bool stackedArguments(int32_t message) {
  return objState.kind == KIND_HANDLER_C && msgDescRaw(msgDescriptor(message));
}

// Loads argument n with its own type; answers the type.
int32_t fetchArgument(int32_t list, int32_t n, int32_t message) {
  if (stackedArguments(message)) {
    valLoadLocal(-(n + 1));
    return valReg.type;
  }
  OPERAND_T op;
  if (!objArgOperand(list, n, &op)) return TYPE_STRING;
  valFetch(&op);
  return valReg.type;
}

int32_t argumentAsInteger(int32_t list, int32_t n, int32_t message) {
  int32_t type = fetchArgument(list, n, message);
  if (type != TYPE_INTEGER) valConvert(type, TYPE_INTEGER);
  return valReg.integer;
}

// The variable behind argument n, when the send names one.
VALUE_REF_T* argumentReference(int32_t list, int32_t n, int32_t message) {
  if (stackedArguments(message)) return nullptr;
  OPERAND_T op;
  if (!objArgOperand(list, n, &op)) return nullptr;
  switch (op.opClass) {
    case OPERAND_DATA: case OPERAND_SYSINT: case OPERAND_STACK: case OPERAND_STACK_REF: break;
    default: return nullptr;   // constants and expressions name no variable
  }
  int32_t type = valReg.type;
  VALUE_REF_T* ref = valMakeOperandRef(&op);
  valReg.type = type;
  return ref;
}

// Whether the value crosses as a record or a SAFEARRAY: a record or array
// type asked for, or a struct or array passed as it is.
bool crossesAsComposite(int32_t type, uint16_t vt) {
  if ((vt & VT_ARRAY) || (vt & VT_TYPEMASK) == VT_RECORD) return true;
  if (vt != VT_VARIANT && vt != VT_EMPTY) return false;
  if (type == TYPE_STRUCT || type == TYPE_ARRAY) return true;
  if (type != TYPE_VARIANT) return false;
  const VARIANT_T& held = valReg.variant;
  if (held.vt == VT_RUNTIME_STRUCT || held.vt == VT_RUNTIME_ARRAY) return true;
  const VALUE_REF_T* ref = (held.vt & VT_RUNTIME_REF) ? static_cast<const VALUE_REF_T*>(held.byref) : nullptr;
  return ref && (ref->type == TYPE_STRUCT || ref->type == TYPE_ARRAY);
}

// The register's value, of `type`, as a VARIANT of type vt (VT_VARIANT or
// VT_EMPTY: as the value is); records are looked up in the context's type
// library. False after posting an error.
bool argumentVariant(VARIANT* out, int32_t type, uint16_t vt, IDispatch* context) {
  comVariantClear(out);
  if (crossesAsComposite(type, vt)) {
    comValueToComVariant(out, vt == VT_EMPTY ? uint16_t(VT_VARIANT) : vt, type, context);
    return !errState.pending && out->vt != VT_EMPTY;
  }
  comValueToVariant(out, type);
  if (errState.pending) return false;
  comVariantResolveRef(out);
  if (out->vt == VT_RUNTIME_STRUCT || out->vt == VT_RUNTIME_ARRAY) {
    comVariantClear(out);
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return false;
  }
  if (vt == VT_VARIANT || vt == VT_EMPTY || out->vt == vt) return true;
  if (FAILED(VariantChangeType(out, out, 0, vt))) {
    comVariantClear(out);
    postCallError("Argument type mismatch");
    return false;
  }
  return true;
}

// Where a by-reference argument of base type `base` points into its saved VARIANT.
void* byrefData(VARIANT* saved, uint16_t base) {
  if (base == VT_VARIANT) return saved;
  if (base == VT_DECIMAL) return &saved->decVal;
  return &saved->llVal;
}

void addArgument(DISP_DRIVER_T* d, int32_t list, int32_t n, int32_t message) {
  DISP_CALL_T* call = dispPending;
  if (!call || !call->params->rgvarg || call->remaining <= 0) return;
  uint16_t vt = uint16_t(argumentAsInteger(list, n, message));
  if (errState.pending) return;
  int32_t i = --call->remaining;
  VARIANT* slot = &call->params->rgvarg[i];
  int32_t type = fetchArgument(list, n + 1, message);
  if (errState.pending) return;
  if (!(vt & VT_BYREF)) {
    argumentVariant(slot, type, vt, d->dispatch);
    return;
  }
  uint16_t base = uint16_t(vt & ~VT_BYREF);
  if (base == VT_RECORD) {
    // A record by reference keeps its data in the argument itself.
    if (!argumentVariant(slot, type, base, d->dispatch)) return;
    slot->vt = uint16_t(VT_BYREF | VT_RECORD);
    call->links[i] = argumentReference(list, n + 1, message);
    return;
  }
  VARIANT* saved = &call->saved[i];
  if (!argumentVariant(saved, type, base, d->dispatch)) return;
  // An array's element type is the array's own.
  slot->vt = (base & VT_ARRAY) ? uint16_t(VT_BYREF | saved->vt) : vt;
  slot->byref = byrefData(saved, base);
  call->links[i] = argumentReference(list, n + 1, message);
}

// ---- The pending call ----------------------------------------------------------------
DISP_CALL_T* newCall(int32_t n) {
  // A count whose tables cannot be sized is a failed allocation.
  if (n > 0 && uint64_t(n) * sizeof(VARIANT) > uint64_t(INT32_MAX)) {
    error(VAL_ERR_NO_MEMORY);
    return nullptr;
  }
  DISP_CALL_T* call = nullptr;
  if (!mx_newzero(&call, sizeof *call)) return nullptr;
  if (!mx_newzero(&call->params, sizeof *call->params)) {
    mx_free(&call);
    return nullptr;
  }
  if (n > 0) {
    if (!mx_newzero(&call->params->rgvarg, size_t(n) * sizeof(VARIANT)) ||
        !mx_newzero(&call->links, size_t(n) * sizeof(VALUE_REF_T*)) ||
        !mx_newzero(&call->saved, size_t(n) * sizeof(VARIANT))) {
      mx_free(&call->params->rgvarg);
      mx_free(&call->links);
      mx_free(&call->params);
      mx_free(&call);
      return nullptr;
    }
    for (int32_t i = 0; i < n; ++i) {
      VariantInit(&call->params->rgvarg[i]);
      VariantInit(&call->saved[i]);
    }
  }
  call->params->cArgs = uint32_t(n > 0 ? n : 0);
  call->remaining = n > 0 ? n : 0;
  return call;
}

// An OLE VARIANT from a COM object freed, a record through its own information.
void clearOleVariant(VARIANT* v) {
  if ((v->vt & VT_TYPEMASK) == VT_RECORD && !(v->vt & VT_BYREF) && v->pRecInfo) {
    if (v->pvRecord) v->pRecInfo->RecordDestroy(v->pvRecord);
    v->pvRecord = nullptr;
    v->pRecInfo->Release();
    *v = VARIANT{};
    return;
  }
  VariantClear(v);
  VariantInit(v);
}

void freeCall(DISP_CALL_T* call) {
  if (!call) return;
  DISPPARAMS* p = call->params;
  if (p && p->rgvarg) {
    for (uint32_t i = 0; i < p->cArgs; ++i) {
      // By-reference slots point into the saved VARIANTs: only those own
      // data, and a record by reference, which holds its own.
      VARIANT* slot = &p->rgvarg[i];
      if (slot->vt == (VT_BYREF | VT_RECORD)) slot->vt = VT_RECORD;
      if (!(slot->vt & VT_BYREF)) clearOleVariant(slot);
      clearOleVariant(&call->saved[i]);
      valFreeValueRef(call->links[i]);
    }
  }
  if (p) mx_free(&p->rgvarg);
  mx_free(&call->links);
  mx_free(&call->saved);
  mx_free(&call->params);
  mx_free(&call);
}

// ---- Results --------------------------------------------------------------------------
bool isObjectType(uint16_t vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_VARIANT; }

// Loads a value a COM object handed back into the register; answers its
// type, or -1 when it does not load.
int32_t loadReturned(const VARIANT* v) {
  // A record by reference is read where it lies.
  if (v->vt == (VT_BYREF | VT_RECORD)) return comPushVariantArg(v) && !errState.pending ? valReg.type : -1;
  VARIANT value;
  VariantInit(&value);
  if (FAILED(VariantCopyInd(&value, v))) return -1;
  int32_t type = -1;
  if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) {
    comVariantClear(&valReg.variant);
    valReg.variant = value;   // the register takes the reference
    return TYPE_VARIANT;
  }
  if ((value.vt & VT_TYPEMASK) == VT_RECORD || (value.vt & VT_ARRAY)) {
    // A record becomes the program's struct of its name, an array one of its dimensions.
    type = comPushVariantArg(&value) && !errState.pending ? valReg.type : -1;
  } else {
    type = comVariantToValue(&value);
    if (errState.pending) type = -1;
  }
  clearOleVariant(&value);
  return type;
}

void storeResult(VARIANT* result, uint16_t vt, int32_t list) {
  if (result->vt == VT_EMPTY || result->vt == VT_VOID || vt == VT_EMPTY || vt == VT_VOID) return;
  if (result->vt != vt && vt != VT_VARIANT && FAILED(VariantChangeType(result, result, 0, vt))) {
    postCallError("Argument type mismatch");
    return;
  }
  int32_t type = loadReturned(result);
  if (type >= 0) objArgStoreTyped(list, 3, type);
}

void copyBack(DISP_CALL_T* call) {
  DISPPARAMS* p = call->params;
  for (uint32_t i = 0; p->rgvarg && i < p->cArgs; ++i) {
    VALUE_REF_T* link = call->links[i];
    if (!link) continue;
    // A DECIMAL written whole through the reference covers the saved
    // VARIANT's type word: the type is the one the argument was sent as.
    if (p->rgvarg[i].vt == (VT_BYREF | VT_DECIMAL)) call->saved[i].vt = VT_DECIMAL;
    VARIANT* from = link->type == TYPE_STRUCT ? &p->rgvarg[i] : &call->saved[i];
    int32_t type = loadReturned(from);
    if (type >= 0) comStoreReference(link, type);
    if (errState.pending) return;
  }
}

// Runs IDispatch::Invoke with the pending call detached, then puts it back.
HRESULT invokeDetached(IDispatch* object, DISP_CALL_T* call, DISPID id, uint16_t flags, VARIANT* result,
                       EXCEPINFO* excep) {
  uint32_t argError = uint32_t(-1);
  dispPending = nullptr;
  HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, call->params, result, excep, &argError);
  // A call a handler began during the invoke and never made is dropped.
  if (dispPending) freeCall(dispPending);
  dispPending = call;
  return hr;
}

int32_t invoke(DISP_DRIVER_T* d, DISPID id, uint16_t vt) {
  int32_t list = objArgValue();
  if (!dispPending) dispPending = newCall(0);
  DISP_CALL_T* call = dispPending;
  if (!call) return 0;
  EXCEPINFO excep{};
  VARIANT result;
  VariantInit(&result);
  if (!d->dispatch) {
    postCallError(NO_OBJECT_TEXT);
  } else {
    HRESULT hr = invokeDetached(d->dispatch, call, id, INVOKE_FLAGS, &result, &excep);
    if (SUCCEEDED(hr)) {
      storeResult(&result, vt, list);
      copyBack(call);
    } else {
      clearOleVariant(&result);
      if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        comVariantClear(&valReg.variant);
        valReg.variant.vt = vt;   // a null object
        objArgStoreTyped(list, 3, TYPE_VARIANT);
      }
      comDispReportError(hr, &excep);
    }
  }
  platExcepInfoClear(&excep);
  clearOleVariant(&result);
  comDispEnd();
  return 0;
}

int32_t put(DISP_DRIVER_T* d) {
  int32_t list = objArgValue();
  DISPID id = argumentAsInteger(list, 1, DISP_MSG_PUT);
  if (!dispPending) comDispBegin(1);
  DISP_CALL_T* call = dispPending;
  if (!call) return 0;
  addArgument(d, list, 2, DISP_MSG_PUT);
  call->named = DISPID_PROPERTYPUT;
  call->params->rgdispidNamedArgs = &call->named;
  call->params->cNamedArgs = 1;
  if (!d->dispatch) {
    postCallError(NO_OBJECT_TEXT);
  } else if (!errState.pending) {
    EXCEPINFO excep{};
    HRESULT hr = invokeDetached(d->dispatch, call, id, PUT_FLAGS, nullptr, &excep);
    if (SUCCEEDED(hr)) copyBack(call);
    else comDispReportError(hr, &excep);
    platExcepInfoClear(&excep);
  }
  comDispEnd();
  return 0;
}

const char* tableText(HRESULT hr) {
  switch (hr) {
    case DISP_E_UNKNOWNINTERFACE: return "Internal error - REFIID is not IID_NULL";
    case DISP_E_MEMBERNOTFOUND:
      return "Object does not support this method or property. Possibly incorrect IDispatch interface pointer "
             "attached to VMX proxy object.";
    case DISP_E_PARAMNOTFOUND: return "Invalid argument";
    case DISP_E_TYPEMISMATCH: return "Argument type mismatch";
    case DISP_E_NONAMEDARGS: return "Internal error - Named arguments not supported";
    case DISP_E_BADVARTYPE: return "One or more of the arguments is not a valid VARIANT type";
    case DISP_E_OVERFLOW: return "Overflow error";
    case DISP_E_UNKNOWNLCID: return "Internal error - Method requires a specific locale ID";
    case DISP_E_BADPARAMCOUNT:
      return "Wrong number of arguments. Possibly incorrect IDispatch interface pointer attached to VMX proxy "
             "object.";
    case DISP_E_PARAMNOTOPTIONAL: return "Required argument missing";
    default: return nullptr;
  }
}
}  // namespace

DISP_CALL_T* comDispPending() { return dispPending; }

void comDispBegin(int32_t n) {
  if (dispPending) freeCall(dispPending);
  dispPending = newCall(n);
}

void comDispEnd() {
  freeCall(dispPending);
  dispPending = nullptr;
}

void comDispReportError(HRESULT hr, EXCEPINFO* excep) {
  char text[DESCRIPTION_SIZE + 32];
  if (hr == DISP_E_EXCEPTION) {
    if (excep && !excep->bstrDescription && excep->pfnDeferredFillIn) platExcepInfoFill(excep);
    int32_t length = excep ? comBstrToOem(excep->bstrDescription, text, DESCRIPTION_SIZE + 1) : 0;
    if (length > 0) {
      postCallError(text);
      return;
    }
    // Without a description the failure still shows, with its code.
    uint32_t code = excep ? uint32_t(excep->scode) : 0;
    if (!code && excep) code = excep->wCode;
    std::snprintf(text, sizeof text, "Exception 0x%08X", code);
    postCallError(text);
    return;
  }
  if (const char* fixed = tableText(hr)) {
    postCallError(fixed);
    return;
  }
  std::snprintf(text, sizeof text, "Unknown error. Error code: 0x%x", uint32_t(hr));
  postCallError(text);
}

void comDispSetObject(OBJECT_T* driver, IDispatch* object) {
  if (!driver) return;
  DISP_DRIVER_T* d = driverOf(driver);
  if (object) object->AddRef();
  if (d->dispatch) d->dispatch->Release();
  d->dispatch = object;
  forget(d);
  if (object) {
    holders.push_back({driver->id, d});
    objAddEndHandler(releaseRunObjects);
  }
}

IDispatch* comDispObject(OBJECT_T* driver) { return driver ? driverOf(driver)->dispatch : nullptr; }

int32_t COMIDISPATCHDRIVER_HANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  if (message == MSG_RECORD_SIZE) return DISP_RECORD_SIZE;
  if (!o) return COBJECT_HANDLER(o, message, a1, a2);
  DISP_DRIVER_T* d = driverOf(o);
  switch (message) {
    case MSG_CREATE:
      COBJECT_HANDLER(o, message, a1, a2);
      d->dispatch = nullptr;
      return 0;
    case MSG_DESTROY:
      comDispSetObject(o, nullptr);
      if (o->parent) objSendQuiet(o->parent, DISP_MSG_DRIVER_GONE, 0, 0);
      return COBJECT_HANDLER(o, message, a1, a2);
    case DISP_MSG_BEGIN: comDispBegin(a1); return 0;
    case DISP_MSG_ADD_ARG: addArgument(d, objArgValue(), 1, message); return 0;
    case DISP_MSG_INVOKE: case DISP_MSG_INVOKE2: return invoke(d, a1, uint16_t(a2));
    case DISP_MSG_PUT: return put(d);
  }
  return COBJECT_HANDLER(o, message, a1, a2);
}
