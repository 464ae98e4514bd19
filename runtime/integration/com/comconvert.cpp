// The value register to and from VARIANTs, by data type and by VARIANT type.
#include <cstring>

#include "comalign.h"
#include "comvalue.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxlocale.h"
#include "platform/com/oledate.h"
#include "platform/com/variant.h"
#include "structarr.h"
#include "valconv.h"
#include "valhooks.h"

namespace {
// Moves values between the shared register valReg and VARIANTs, with two switches mapping data
// types to VARIANT types and back. An outgoing value is first converted inside the register to a
// type that has a direct store, then written; an incoming one fills a register field, and the
// returned type tells the caller which. A VARIANT may instead hold a reference to a runtime
// variable or element, and the store or load then goes through to that target. Callers check
// errState.pending afterwards, because a returned type alone does not show failure.
bool isComposite(int32_t type) { return type == TYPE_STRUCT || type == TYPE_ARRAY; }

// Null means either no reference flag or a flagged VARIANT with a null pointer; comVariantToValue
// tests the flag itself to tell the two apart.
const VALUE_REF_T* refOf(const VARIANT_T* v) {
  return (v->vt & VT_RUNTIME_REF) ? static_cast<const VALUE_REF_T*>(v->byref) : nullptr;
}

// The type the register is converted to before its value is stored.
int32_t registerTypeFor(int32_t type) {
  // Must agree with the switch in comValueToVariant, which reads the register field of the type
  // chosen here: a TYPE_DATE is read from valReg.datetime, a TYPE_NUMBER from valReg.text.
  switch (type) {
    case TYPE_NUMBER: case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_DECIMAL: return TYPE_STRING;
    case TYPE_DATE: case TYPE_TIME: case TYPE_TIMESPAN: return TYPE_DATETIME;
    case TYPE_ADDRESS: return TYPE_INTEGER;
    case TYPE_LOGICAL: return TYPE_BOOLEAN;
    default: return type;
  }
}

// Number texts cross with "." (locale 0) whatever separator the runtime uses.
void swapSeparator(char* text, int32_t length, char from, char to) {
  if (from == to || !text) return;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] == from) text[i] = to;
}

void loadText(BSTR text) {
  int32_t capacity = int32_t(valReg.maxLength) + 1;
  // Without a text buffer nothing is loaded and textLength keeps its earlier value.
  if (!valReg.text) return;
  valReg.textLength = comBstrToOem(text, valReg.text, capacity);
}

void loadDecimal(const VARIANT_T* v) {
  // Goes by way of text: 12.5 becomes the BSTR "12.5", comVariantToValue puts that in valReg.text,
  // a runtime separator of "," makes it "12,5", and only then can valConvert read it as a number.
  VARIANT_T text;
  VariantInit(&text);
  if (FAILED(VariantChangeTypeEx(&text, v, 0, 0, VT_BSTR))) {
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return;
  }
  comVariantToValue(&text);
  VariantClear(&text);
  swapSeparator(valReg.text, valReg.textLength, '.', localeFormats.decimalSeparator);
  valConvert(TYPE_STRING, TYPE_NUMBER);
}
}  // namespace

// ---- Types -------------------------------------------------------------------------------

uint16_t comVarTypeOfValType(int32_t type) {
  // Not reversible through comValTypeOfVarType: TYPE_BIGINT maps to VT_DECIMAL, which maps back to
  // TYPE_NUMBER.
  switch (type) {
    case TYPE_STRING: return VT_BSTR;
    case TYPE_NUMBER: case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_DECIMAL: return VT_DECIMAL;
    case TYPE_DATE: case TYPE_TIME: case TYPE_DATETIME: case TYPE_TIMESPAN: return VT_DATE;
    case TYPE_INTEGER: return VT_I4;
    case TYPE_REAL: return VT_R8;
    case TYPE_LOGICAL: case TYPE_BOOLEAN: return VT_BOOL;
    case TYPE_ADDRESS: return VT_INT;
    case TYPE_FLOAT: return VT_R4;
    case TYPE_CHAR: return VT_I1;
    case TYPE_UCHAR: return VT_UI1;
    case TYPE_SHORT: return VT_I2;
    case TYPE_USHORT: return VT_UI2;
    case TYPE_UINTEGER: return VT_UI4;
    case TYPE_CURRENCY: return VT_CY;
    case TYPE_STRUCT: return VT_RUNTIME_STRUCT;
    case TYPE_ARRAY: return VT_RUNTIME_ARRAY;
    case TYPE_VARIANT: return VT_VARIANT;
    default: return VT_EMPTY;   // ROWID and the ids without a type
  }
}

int32_t comValTypeOfVarType(uint16_t vt) {
  // Tested before masking, because the mask drops the array flag: VT_ARRAY | VT_I4 would otherwise
  // come out as TYPE_INTEGER.
  if (vt & VT_ARRAY) return TYPE_ARRAY;
  switch (vt & VT_TYPEMASK) {
    case VT_I2: return TYPE_SHORT;
    case VT_I4: case VT_INT: return TYPE_INTEGER;
    case VT_R4: return TYPE_FLOAT;
    case VT_R8: return TYPE_REAL;
    case VT_CY: return TYPE_CURRENCY;
    case VT_DATE: return TYPE_DATETIME;
    case VT_BSTR: return TYPE_STRING;
    case VT_DISPATCH: case VT_VARIANT: case VT_UNKNOWN: return TYPE_VARIANT;
    case VT_BOOL: return TYPE_LOGICAL;
    case VT_DECIMAL: return TYPE_NUMBER;
    case VT_I1: return TYPE_CHAR;
    case VT_UI1: return TYPE_UCHAR;
    case VT_UI2: return TYPE_USHORT;
    case VT_UI4: case VT_UINT: return TYPE_UINTEGER;
    case VT_RECORD: return TYPE_STRUCT;
    default: return TYPE_STRING;
  }
}

// ---- Dates -------------------------------------------------------------------------------

double comDateOfDatetime(const DATETIME_T* dt) {
  if (!dt->year && !dt->month && !dt->day && !dt->minute && !dt->second) return 0.0;
  SYSTEMTIME st{};
  st.wYear = uint16_t(dt->year);
  st.wMonth = dt->month;
  st.wDay = dt->day;
  st.wHour = dt->hour;
  st.wMinute = dt->minute;
  st.wSecond = dt->second;
  st.wMilliseconds = uint16_t(dt->millisecond);
  double date = 0.0;
  // A datetime the calendar refuses is the empty date, never stale bits.
  if (!SystemTimeToVariantTime(&st, &date)) return 0.0;
  return date;
}

void comDatetimeOfDate(double date, DATETIME_T* dt) {
  *dt = DATETIME_T{};
  SYSTEMTIME st{};
  // 0.0 stands for the empty date here, not for midnight of 30 December 1899, and a date that
  // cannot be converted also leaves dt cleared.
  if (date == 0.0 || !VariantTimeToSystemTime(date, &st)) return;
  dt->year = int16_t(st.wYear);
  dt->month = st.wMonth;
  dt->day = st.wDay;
  dt->hour = st.wHour;
  dt->minute = st.wMinute;
  dt->second = st.wSecond;
  dt->millisecond = st.wMilliseconds;
}

// ---- Register to VARIANT -------------------------------------------------------------

void comValueToVariant(VARIANT_T* at, int32_t type) {
  if (!at) return;
  COM_ALIGNED_T aligned(at);
  VARIANT_T* v = aligned.get();
  // Comes before any clearing of v: a destination that holds a reference keeps it, and the value
  // goes into the variable or element it names.
  if (const VALUE_REF_T* ref = refOf(v)) {
    if (isComposite(ref->type)) comStoreReferencedElement(ref, type);
    else comStoreReferencedVariable(ref, type);
    return;
  }
  if (type == TYPE_VARIANT) {
    // When v is the register's own slot the value is already in place.
    if (v != &valReg.variant) comVariantCopy(v, &valReg.variant);
    return;
  }
  uint16_t vt = comVarTypeOfValType(type);
  if (vt == VT_EMPTY) {
    comVariantClear(v);
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return;
  }
  // The conversion changes the register itself, so afterwards it holds the value as type `as`,
  // while the switch below still selects by the original type. A failed conversion empties the
  // destination instead of leaving its old value.
  int32_t as = registerTypeFor(type);
  if (as != type) {
    valConvert(type, as);
    if (errState.pending) {
      comVariantClear(v);
      return;
    }
  }
  comVariantClear(v);
  switch (type) {
    case TYPE_STRING:
      v->bstrVal = comOemToBstr(valReg.text, valReg.textLength);
      break;
    case TYPE_NUMBER: case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_DECIMAL: {
      VARIANT_T text;
      VariantInit(&text);
      text.vt = VT_BSTR;
      // Rewrites the register's text in place and does not restore it: with a separator of ",",
      // "3,25" stays "3.25" in valReg.text after the store.
      swapSeparator(valReg.text, valReg.textLength, localeFormats.decimalSeparator, '.');
      text.bstrVal = comOemToBstr(valReg.text, valReg.textLength);
      HRESULT hr = VariantChangeTypeEx(v, &text, 0, 0, VT_DECIMAL);
      VariantClear(&text);
      if (FAILED(hr)) {
        *v = VARIANT_T{};
        errQuiet(VAL_ERR_OUT_OF_RANGE);
      }
      return;   // VariantChangeType typed the VARIANT
    }
    case TYPE_DATE: case TYPE_TIME: case TYPE_DATETIME: case TYPE_TIMESPAN:
      v->date = comDateOfDatetime(&valReg.datetime);
      break;
    case TYPE_INTEGER: case TYPE_ADDRESS: case TYPE_UINTEGER: v->lVal = valReg.integer; break;
    case TYPE_REAL: v->dblVal = valReg.real; break;
    // Any nonzero integer becomes VARIANT_TRUE, which is -1; loading turns it back into 1.
    case TYPE_LOGICAL: case TYPE_BOOLEAN: v->boolVal = valReg.integer ? VARIANT_TRUE : VARIANT_FALSE; break;
    case TYPE_FLOAT: v->fltVal = float(valRoundFloat(valReg.real)); break;
    case TYPE_CHAR: case TYPE_UCHAR: v->bVal = uint8_t(valReg.integer); break;
    // Keeps the low 16 bits without a range check, so 70000 is stored as 4464.
    case TYPE_SHORT: case TYPE_USHORT: v->uiVal = uint16_t(valReg.integer); break;
    case TYPE_CURRENCY: v->cyVal = valReg.big; break;
    case TYPE_STRUCT: {
      // The VARIANT gets a zeroed record of its own, assigned from the register, because the next
      // load replaces what valReg.structValue holds.
      STRUCT_VALUE_T* s = nullptr;
      if (!mx_newzero(&s, sizeof *s)) return;
      sdtAssign(s, &valReg.structValue);
      v->byref = s;
      break;
    }
    case TYPE_ARRAY: {
      ARRAY_VALUE_T* a = nullptr;
      if (!mx_newzero(&a, sizeof *a)) return;
      arrAssign(a, &valReg.arrayValue);
      v->byref = a;
      break;
    }
    default: break;
  }
  // Set last, so the early returns after a failed allocation never leave a struct or array type
  // over a missing pointer.
  v->vt = vt;
}

// ---- VARIANT to register -------------------------------------------------------------

int32_t comVariantToValue(const VARIANT_T* at) {
  // A null source reports TYPE_STRING but leaves the register as it was.
  if (!at) return TYPE_STRING;
  COM_ALIGNED_VIEW_T view(at);
  const VARIANT_T* v = view.get();
  if (v->vt & VT_RUNTIME_REF) {
    if (!refOf(v)) {
      errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      return TYPE_STRING;
    }
    if (v != &valReg.variant) return comLoadReference(refOf(v));
    // Loading overwrites the register's VARIANT slot: work on a copy.
    VARIANT_T copy{};
    comVariantCopy(&copy, v);
    int32_t type = refOf(&copy) ? comLoadReference(refOf(&copy)) : TYPE_STRING;
    comVariantClear(&copy);
    return type;
  }
  switch (v->vt) {
    case VT_EMPTY: valSetText("", 0); return TYPE_STRING;
    case VT_I2: valReg.integer = v->iVal; return TYPE_SHORT;
    case VT_I4: case VT_INT: valReg.integer = v->lVal; return TYPE_INTEGER;
    case VT_R4: valReg.real = valFloatToReal(v->fltVal); return TYPE_FLOAT;
    case VT_R8: valReg.real = v->dblVal; return TYPE_REAL;
    case VT_CY: valReg.big = v->cyVal; return TYPE_CURRENCY;
    case VT_DATE: comDatetimeOfDate(v->date, &valReg.datetime); return TYPE_DATETIME;
    case VT_BSTR: loadText(v->bstrVal); return TYPE_STRING;
    case VT_DISPATCH: case VT_UNKNOWN:
      // An interface is no integer: the register gets 0, never an unowned pointer.
      errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      valReg.integer = 0;
      return TYPE_INTEGER;
    // Answers TYPE_BOOLEAN, whereas comValTypeOfVarType gives TYPE_LOGICAL for the same VT_BOOL.
    case VT_BOOL: valReg.integer = v->boolVal ? 1 : 0; return TYPE_BOOLEAN;
    case VT_DECIMAL: loadDecimal(v); return TYPE_NUMBER;
    case VT_I1: valReg.integer = v->cVal; return TYPE_CHAR;
    case VT_UI1: valReg.integer = v->bVal; return TYPE_UCHAR;
    case VT_UI2: valReg.integer = v->uiVal; return TYPE_USHORT;
    case VT_UI4: case VT_UINT: valReg.integer = v->lVal; return TYPE_UINTEGER;
    case VT_RUNTIME_STRUCT:
      // Drops the previous struct's descriptor first, so a null byref yields a struct without one
      // rather than the last value loaded.
      sdtSetDescriptor(&valReg.structValue, nullptr);
      if (const auto* s = static_cast<const STRUCT_VALUE_T*>(v->byref)) sdtAssign(&valReg.structValue, s);
      return TYPE_STRUCT;
    case VT_RUNTIME_ARRAY:
      arrSetDescriptor(&valReg.arrayValue, nullptr);
      if (const auto* a = static_cast<const ARRAY_VALUE_T*>(v->byref)) arrAssign(&valReg.arrayValue, a);
      return TYPE_ARRAY;
    default:
      // The switch compares vt whole, with no mask, so a type without its own case, such as
      // VT_NULL, ends here as an error.
      errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      return TYPE_STRING;
  }
}

void comVariantToValueAs(const VARIANT_T* v, int32_t type) {
  if (type == TYPE_VARIANT) {
    // The VARIANT is copied as it stands; a reference in it is not followed.
    if (v != &valReg.variant) comVariantCopy(&valReg.variant, v);
    return;
  }
  int32_t loaded = comVariantToValue(v);
  // Skipped while an error is pending, including one raised before this call, so a failed load is
  // not converted as if it held a value.
  if (loaded != type && !errState.pending) valConvert(loaded, type);
}

void comVariantLoadAs(int32_t type) { comVariantToValueAs(&valReg.variant, type); }

void comVariantDeref(VARIANT_T* dstAt, const VARIANT_T* srcAt) {
  // Equal pointers must stop here, since clearing dst below would destroy the source before it is
  // read.
  if (!dstAt || !srcAt || dstAt == srcAt) return;
  COM_ALIGNED_T aligned(dstAt);
  COM_ALIGNED_VIEW_T view(srcAt);
  VARIANT_T* dst = aligned.get();
  const VARIANT_T* src = view.get();
  comVariantClear(dst);
  const VALUE_REF_T* ref = refOf(src);
  if (!ref) {
    comVariantCopy(dst, src);
    return;
  }
  int32_t type;
  if (src == &valReg.variant) {
    // The load may overwrite the register's slot, and with it the reference being followed, so a
    // copy keeps the reference alive until the load is done.
    VARIANT_T copy{};
    comVariantCopy(&copy, src);
    type = refOf(&copy) ? comLoadReference(refOf(&copy)) : TYPE_STRING;
    comVariantClear(&copy);
  } else {
    type = comLoadReference(ref);
  }
  if (type != TYPE_VARIANT) {
    // The slot must be emptied first: if it still held a reference, comValueToVariant would write
    // through it into a variable instead of filling the slot.
    comVariantClear(&valReg.variant);
    comValueToVariant(&valReg.variant, type);
  }
  // Both paths meet in valReg.variant, so following a reference replaces the register's previous
  // VARIANT as a side effect.
  comVariantCopy(dst, &valReg.variant);
}

void comVariantResolveRef(VARIANT_T* at) {
  COM_ALIGNED_T aligned(at);
  VARIANT_T* v = aligned.get();
  if (!v || !refOf(v)) return;
  VARIANT_T ref{};
  // comVariantDeref clears its destination before reading and ignores equal pointers, so resolving
  // in place needs the reference held in a separate VARIANT.
  comVariantCopy(&ref, v);
  comVariantDeref(v, &ref);
  comVariantClear(&ref);
}

void comInstallValueHooks() {
  // Code that calls through valHooks and convHooks reaches these conversions only once this has
  // run.
  valHooks.valueToVariant = comValueToVariant;
  convHooks.variantLoadAs = comVariantLoadAs;
}
