// The COM boundary (see comboundary.h): the value register to OLE
// VARIANTs and back, write-back through references, records and SAFEARRAYs.
#include "runtime/integration/com/comboundary.h"

#include <cstdio>
#include <cstring>

#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxlocale.h"
#include "objects.h"
#include "structarr.h"
#include "valconv.h"
#include "vmstate.h"

// Carries values between the runtime's value register and OLE VARIANTs in both directions.
// Outgoing arguments are converted in the register and stored in a VARIANT; incoming ones are
// loaded into the register, and changed values can be written back through VT_BYREF pointers.
// Structs and arrays recurse member by member and element by element, using the same scalar
// conversions. Since those conversions reuse the register, a struct or array taken from it is
// first held in a local value. A pending runtime error stops the loops, and struct types are
// matched by name between the program and the object's type library.
const char COM_TEXT_NOT_IN_LIBRARY[] = "Argument type lookup error. Struct type '%s' not found in type library.";
const char COM_TEXT_NOT_IN_PROGRAM[] = "Argument type lookup error. Struct type '%s' not found in program.";

namespace {
enum : uint32_t { LOCALE_USER_DEFAULT = 0x0400, NAME_SIZE = 256 };

void postLookup(const char* format, const char* name) {
  char text[NAME_SIZE + 96];
  std::snprintf(text, sizeof text, format, name ? name : "");
  apiPostError(uint16_t(COM_ERR_LOOKUP), text);
}

// The register converted to `want`; false while an error is pending.
bool registerAs(int32_t type, int32_t want) {
  if (errState.pending) return false;
  if (type != want) valConvert(type, want);
  if (errState.pending) return false;
  valReg.type = want;
  return true;
}

// Number texts cross with "." whatever separator the runtime writes.
void swapSeparator(char* text, int32_t length, char from, char to) {
  if (from == to || !text) return;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] == from) text[i] = to;
}

// The register's text as a VT_DECIMAL VARIANT; false when it is no number.
bool textToDecimal(VARIANT* v) {
  VARIANT text;
  VariantInit(&text);
  swapSeparator(valReg.text, valReg.textLength, localeFormats.decimalSeparator, '.');
  text.vt = VT_BSTR;
  text.bstrVal = comOemToBstr(valReg.text, valReg.textLength);
  swapSeparator(valReg.text, valReg.textLength, '.', localeFormats.decimalSeparator);
  HRESULT hr = VariantChangeTypeEx(v, &text, 0, 0, VT_DECIMAL);
  VariantClear(&text);
  if (FAILED(hr)) {
    VariantInit(v);
    return false;
  }
  return true;
}

// The name of member m of a struct descriptor (null when it has none): the
// data-area offset of its text in the word in front of the member's record.
const char* memberName(const void* desc, uint32_t m) {
  uint32_t at = descWord(desc, SDT_HEADER_SIZE - 4 + m * SDT_MEMBER_SIZE);
  const uint8_t* p = at ? valDescAt(at) : nullptr;
  if (!p) return nullptr;
  // The name counts only if a terminating zero lies inside the data area, so reading it as a C
  // string cannot run past the end. An empty name is treated as none.
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(prog.data + prog.dataSize - p)));
  return end && end != p ? reinterpret_cast<const char*>(p) : nullptr;
}

// The accessor on member m (false when the struct has no storage or the
// member cannot be reached).
bool onMember(const STRUCT_VALUE_T* s, uint32_t m, ELEMENT_ACCESSOR_T* acc, int forWriting) {
  if (!s || !s->descriptor || !s->data) return false;
  *acc = ELEMENT_ACCESSOR_T{};
  ELEMENT_ITEM_T item{};
  item.operand.value = int32_t(m);
  item.operand.opClass = OPERAND_CONSTANT;
  item.operand.type = TYPE_INTEGER;
  acc->type = TYPE_STRUCT;
  acc->record = const_cast<STRUCT_VALUE_T*>(s);
  acc->pending = 1;
  acc->next = &item;
  int ok = valSelectElement(acc, forWriting);
  // The item is a local of this function, so the link to it must not outlive the call.
  acc->next = nullptr;
  return ok != 0;
}

// The accessor on the element at `p` of an array of descriptor `desc`
// (false for a struct element type the program does not have).
bool onElement(const void* desc, uint8_t* p, ELEMENT_ACCESSOR_T* acc) {
  *acc = ELEMENT_ACCESSOR_T{};
  acc->type = arrElemType(desc);
  if (acc->type == TYPE_STRUCT) {
    const uint8_t* sd = sdtDescAt(arrElemRef(desc));
    if (!sd) return false;
    acc->embedded.structValue = STRUCT_VALUE_T{const_cast<uint8_t*>(sd), p, nullptr};
    acc->record = &acc->embedded.structValue;
    return true;
  }
  if (acc->type == TYPE_ARRAY) {
    ARRAY_VALUE_T* inner = reinterpret_cast<ARRAY_VALUE_T*>(p);
    // An inner array that was never set up gets its shape here from the outer descriptor. This
    // happens even when the element is just being read.
    if (!inner->descriptor) {
      void* next = arrNextDesc(desc);
      if (!next) return false;
      arrSetDescriptor(inner, arrCopyDesc(next));
      if (!inner->descriptor) return false;
    }
    acc->record = inner;
    return true;
  }
  acc->record = p;
  return true;
}

// Counts from the bytes in use: 40 bytes of 4-byte elements make 10. An array without a descriptor
// or data, or with element size 0, has none.
uint32_t elementCount(const ARRAY_VALUE_T* a) {
  if (!a || !a->descriptor || !a->data) return 0;
  uint32_t size = arrElemSize(a->descriptor);
  return size ? a->used / size : 0;
}

// The record information of the struct type `name` in the context's type
// library; posts 4399 when there is none.
IRecordInfo* recordInfoOf(const char* name, IDispatch* context) {
  IRecordInfo* info = nullptr;
  if (name && *name) {
    BSTR wide = comOemToBstr(name, int32_t(std::strlen(name)));
    ITypeLib* lib = comTypeLibOfObject(context);
    ITypeInfo* type = lib && wide ? comFindRecordType(lib, wide) : nullptr;
    if (type && FAILED(GetRecordInfoFromTypeInfo(type, &info))) info = nullptr;
    if (type) type->Release();
    if (lib) lib->Release();
    SysFreeString(wide);
  }
  if (!info) postLookup(COM_TEXT_NOT_IN_LIBRARY, name);
  return info;
}

// The program's struct type of a record type: its descriptor offset, 0
// after 4399.
uint32_t structOfRecord(IRecordInfo* info) {
  BSTR wide = nullptr;
  char name[NAME_SIZE] = "";
  if (info && SUCCEEDED(info->GetName(&wide)) && wide) comBstrToOem(wide, name, sizeof name);
  SysFreeString(wide);
  uint32_t offset = name[0] ? sdtFindByName(name) : 0;
  if (offset && !sdtDescAt(offset)) offset = 0;
  if (!offset) postLookup(COM_TEXT_NOT_IN_PROGRAM, name);
  return offset;
}

// The SAFEARRAY of a VARIANT, through its reference when it has one.
SAFEARRAY* safeArrayOf(const VARIANT* v) {
  if (!v || !(v->vt & VT_ARRAY)) return nullptr;
  if (!(v->vt & VT_BYREF)) return v->parray;
  SAFEARRAY** at = static_cast<SAFEARRAY**>(v->byref);
  return at ? *at : nullptr;
}

// The element type of a SAFEARRAY VARIANT.
uint16_t elementVarType(const VARIANT* v, SAFEARRAY* sa) {
  uint16_t base = uint16_t(v->vt & VT_TYPEMASK);
  VARTYPE vt = 0;
  if (!base && sa && SUCCEEDED(SafeArrayGetVartype(sa, &vt))) base = vt;
  return base;
}

// Total element count of a SAFEARRAY and its index vector at the first
// element (each dimension at its lower bound); 0 for no elements.
uint64_t firstIndex(SAFEARRAY* sa, int32_t* index) {
  uint32_t dims = SafeArrayGetDim(sa);
  uint64_t total = dims ? 1 : 0;
  for (uint32_t d = 0; d < dims; ++d) {
    int32_t lo = 0, hi = -1;
    if (FAILED(SafeArrayGetLBound(sa, d + 1, &lo)) || FAILED(SafeArrayGetUBound(sa, d + 1, &hi)) || hi < lo)
      return 0;
    index[d] = lo;
    // Widened to 64 bits first, because hi - lo + 1 can exceed 32 bits when the bounds lie far
    // apart.
    total *= uint64_t(int64_t(hi) - lo + 1);
  }
  return total;
}

// What both directions of an element transfer between a runtime array and a
// SAFEARRAY start from: the SAFEARRAY, the array's element layout, the index
// vector at the first element (owned) and the number of elements to move.
struct ARRAY_WALK_T {
  SAFEARRAY* sa;
  const void* desc;
  int32_t elemType;
  uint32_t elemSize;
  int32_t* index;
  uint32_t count;
  uint16_t element;
};

// One-dimensional arrays of one plain element layout on both sides move as
// one block (from the SAFEARRAY into `data` when toSafeArray is false);
// false when the layouts differ and the elements go one by one.
bool copyPlainBlock(const ARRAY_WALK_T* w, uint8_t* data, bool toSafeArray) {
  // One dimension is required because a SAFEARRAY stores its first dimension fastest while the
  // walk runs the last one fastest, so blocks of more dimensions would come out transposed. The
  // type is compared besides the size, since a 4-byte float and a 4-byte integer would pass on
  // size alone.
  if (SafeArrayGetDim(w->sa) != 1 || !comIsPlainElementType(w->elemType) ||
      SafeArrayGetElemsize(w->sa) != w->elemSize || w->element != comVarTypeOfValType(w->elemType))
    return false;
  void* block = nullptr;
  if (SUCCEEDED(SafeArrayLock(w->sa))) {
    if (SUCCEEDED(SafeArrayAccessData(w->sa, &block))) {
      size_t bytes = size_t(w->count) * w->elemSize;
      if (toSafeArray) std::memcpy(block, data, bytes);
      else std::memcpy(data, block, bytes);
      SafeArrayUnaccessData(w->sa);
    }
    SafeArrayUnlock(w->sa);
  }
  return true;
}

// Sets up the walk of `a` against the SAFEARRAY of `v` and moves a
// same-layout array as one block. True when the elements are to go one by
// one: the SAFEARRAY is then locked and w->index is the caller's to free.
// False, with nothing held, when the move is done or there is nothing to
// walk (either side missing, no dimensions).
bool beginElementWalk(ARRAY_WALK_T* w, const ARRAY_VALUE_T* a, const VARIANT* v, bool toSafeArray) {
  w->sa = safeArrayOf(v);
  if (!w->sa || !a || !a->descriptor || !a->data) return false;
  w->desc = a->descriptor;
  w->elemType = arrElemType(w->desc);
  w->elemSize = arrElemSize(w->desc);
  uint32_t dims = SafeArrayGetDim(w->sa);
  w->index = nullptr;
  if (dims == 0 || !mx_newzero(&w->index, dims * sizeof(int32_t))) return false;
  uint64_t total = firstIndex(w->sa, w->index);
  w->count = elementCount(a);
  if (total < w->count) w->count = uint32_t(total);
  w->element = elementVarType(v, w->sa);
  // For a block move the index vector has done its work once the elements are counted, so it is
  // freed here together with the case of a failed lock.
  if (copyPlainBlock(w, a->data, toSafeArray) || FAILED(SafeArrayLock(w->sa))) {
    mx_free(&w->index);
    return false;
  }
  return true;
}

// A local struct or array value sharing the register's, so that loading
// members and elements through the register leaves it intact.
struct HELD_STRUCT_T {
  STRUCT_VALUE_T value{};
  explicit HELD_STRUCT_T(const STRUCT_VALUE_T* from) {
    // Without a source descriptor the held value stays empty, and the conversions it is passed to
    // return early or report a missing type.
    if (from && from->descriptor) sdtAssign(&value, from);
  }
  ~HELD_STRUCT_T() { sdtSetDescriptor(&value, nullptr); }
};
struct HELD_ARRAY_T {
  ARRAY_VALUE_T value{};
  explicit HELD_ARRAY_T(const ARRAY_VALUE_T* from) {
    if (from && from->descriptor) arrAssign(&value, from);
  }
  ~HELD_ARRAY_T() { arrSetDescriptor(&value, nullptr); }
};

// The register's VARIANT slot as an OLE VARIANT in v (VT_VARIANT requests
// and VARIANT members).
void registerVariantToOle(VARIANT* v, IDispatch* context) {
  if (valReg.variant.vt & VT_RUNTIME_REF) {
    VARIANT_T ref{};
    // The reference is copied out first, because resolving it loads the register that holds it.
    comVariantCopy(&ref, &valReg.variant);
    int32_t type = comVariantToValue(&ref);
    comVariantClear(&ref);
    if (errState.pending) return;
    valReg.type = type;
    if (type == TYPE_STRUCT) {
      HELD_STRUCT_T s(&valReg.structValue);
      comStructToRecord(v, &s.value, context);
    } else if (type == TYPE_ARRAY) {
      HELD_ARRAY_T a(&valReg.arrayValue);
      comArrayToSafeArray(v, &a.value, context);
    } else if (registerAs(type, TYPE_VARIANT)) {
      // A VARIANT variable referenced may hold a struct or an array of its
      // own; a reference held there is no OLE value.
      uint16_t held = valReg.variant.vt;
      // The resolved value now sits in the register's VARIANT, so the second call takes the struct
      // or array branch below.
      if (held == VT_RUNTIME_STRUCT || held == VT_RUNTIME_ARRAY) registerVariantToOle(v, context);
      else if (held & VT_RUNTIME_REF) errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      else VariantCopy(v, &valReg.variant);
    }
    return;
  }
  if (valReg.variant.vt == VT_RUNTIME_STRUCT) {
    comVariantToValueAs(&valReg.variant, TYPE_STRUCT);
    HELD_STRUCT_T s(&valReg.structValue);
    comStructToRecord(v, &s.value, context);
    return;
  }
  if (valReg.variant.vt == VT_RUNTIME_ARRAY) {
    comVariantToValueAs(&valReg.variant, TYPE_ARRAY);
    HELD_ARRAY_T a(&valReg.arrayValue);
    comArrayToSafeArray(v, &a.value, context);
    return;
  }
  VariantCopy(v, &valReg.variant);
}

// The register's interface for a VT_DISPATCH or VT_UNKNOWN request; null
// (and 4381) when its VARIANT holds none.
bool registerInterface(int32_t type, uint16_t base, VARIANT* out) {
  if (!registerAs(type, TYPE_VARIANT)) return false;
  comVariantResolveRef(&valReg.variant);
  if (valReg.variant.vt != VT_DISPATCH && valReg.variant.vt != VT_UNKNOWN) {
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return false;
  }
  VariantInit(out);
  if (FAILED(VariantCopy(out, &valReg.variant))) return false;
  // Converting between the two interface types asks the object for the other interface, which
  // fails when the object lacks it.
  if (out->vt != base && FAILED(VariantChangeType(out, out, 0, base))) {
    VariantClear(out);
    return false;
  }
  if (base == VT_DISPATCH && out->vt != VT_DISPATCH) {
    VariantClear(out);
    return false;
  }
  return true;
}
}  // namespace

// ---- Arguments -------------------------------------------------------------------------

void* comValueToComVariant(VARIANT* v, uint16_t vt, int32_t type, IDispatch* context) {
  if (!v) return nullptr;
  if (vt & VT_ARRAY) {
    if (!registerAs(type, TYPE_ARRAY)) return nullptr;
    HELD_ARRAY_T a(&valReg.arrayValue);
    comArrayToSafeArray(v, &a.value, context);
    // Success is read from v, as comArrayToSafeArray sets the array type just when it made one.
    return (v->vt & VT_ARRAY) ? static_cast<void*>(&v->parray) : nullptr;
  }
  uint16_t base = uint16_t(vt & VT_TYPEMASK);
  switch (base) {
    case VT_I2:
      if (!registerAs(type, TYPE_SHORT)) return nullptr;
      v->vt = vt;
      v->iVal = int16_t(valReg.integer);
      return &v->iVal;
    case VT_I4: case VT_INT:
      if (!registerAs(type, TYPE_INTEGER)) return nullptr;
      v->vt = vt;
      v->lVal = valReg.integer;
      return &v->lVal;
    case VT_R4:
      if (!registerAs(type, TYPE_FLOAT)) return nullptr;
      v->vt = vt;
      v->fltVal = float(valRoundFloat(valReg.real));
      return &v->fltVal;
    case VT_R8:
      if (!registerAs(type, TYPE_REAL)) return nullptr;
      v->vt = vt;
      v->dblVal = valReg.real;
      return &v->dblVal;
    case VT_CY:
      if (!registerAs(type, TYPE_CURRENCY)) return nullptr;
      v->vt = vt;
      v->cyVal = valReg.big;
      return &v->cyVal;
    case VT_DATE:
      if (!registerAs(type, TYPE_DATETIME)) return nullptr;
      v->vt = vt;
      v->date = comDateOfDatetime(&valReg.datetime);
      return &v->date;
    case VT_BSTR:
      if (!registerAs(type, TYPE_STRING)) return nullptr;
      v->vt = vt;
      v->bstrVal = comOemToBstr(valReg.text, valReg.textLength);
      return &v->bstrVal;
    case VT_DISPATCH: case VT_UNKNOWN: {
      VARIANT object;
      bool ok = registerInterface(type, base, &object);
      v->vt = vt;
      // A failed conversion still answers an address, with a null interface behind it. A reference
      // from registerInterface moves into v without another AddRef.
      v->punkVal = ok ? object.punkVal : nullptr;
      return &v->punkVal;
    }
    case VT_BOOL:
      if (!registerAs(type, TYPE_LOGICAL)) return nullptr;
      v->vt = vt;
      // Automation's true is -1, all bits set, so the register's 1 cannot be passed on unchanged.
      v->boolVal = valReg.integer ? VARIANT_TRUE : VARIANT_FALSE;
      return &v->boolVal;
    case VT_VARIANT:
      VariantInit(v);
      // Structs and arrays are converted straight from the register, without first being packed
      // into its VARIANT.
      if (type == TYPE_STRUCT) {
        HELD_STRUCT_T s(&valReg.structValue);
        comStructToRecord(v, &s.value, context);
      } else if (type == TYPE_ARRAY) {
        HELD_ARRAY_T a(&valReg.arrayValue);
        comArrayToSafeArray(v, &a.value, context);
      } else if (registerAs(type, TYPE_VARIANT)) {
        registerVariantToOle(v, context);
      }
      return v;
    case VT_DECIMAL:
      // Goes through the text form, so the digits are not forced through a double on the way to
      // the decimal.
      if (!registerAs(type, TYPE_STRING)) return nullptr;
      if (!textToDecimal(v)) {
        errQuiet(VAL_ERR_NOT_CONVERTIBLE);
        return nullptr;
      }
      // A DECIMAL overlays the VARIANT from its first byte, so the address of the data is v
      // itself.
      return v;
    case VT_I1:
      if (!registerAs(type, TYPE_CHAR)) return nullptr;
      v->vt = vt;
      v->cVal = int8_t(valReg.integer);
      return &v->cVal;
    case VT_UI1:
      if (!registerAs(type, TYPE_UCHAR)) return nullptr;
      v->vt = vt;
      v->bVal = uint8_t(valReg.integer);
      return &v->bVal;
    case VT_UI2:
      if (!registerAs(type, TYPE_USHORT)) return nullptr;
      v->vt = vt;
      v->uiVal = uint16_t(valReg.integer);
      return &v->uiVal;
    case VT_UI4: case VT_UINT:
      if (!registerAs(type, TYPE_UINTEGER)) return nullptr;
      v->vt = vt;
      v->ulVal = uint32_t(valReg.integer);
      return &v->ulVal;
    case VT_RECORD: {
      if (!registerAs(type, TYPE_STRUCT)) return nullptr;
      HELD_STRUCT_T s(&valReg.structValue);
      comStructToRecord(v, &s.value, context);
      return (v->vt & VT_TYPEMASK) == VT_RECORD ? v->pvRecord : nullptr;
    }
    default: return nullptr;   // VT_EMPTY, VT_NULL, VT_ERROR, 15, VT_I8, VT_UI8 and the rest
  }
}

// Picks the runtime type that matches vt and has argument n of the message converted to it, so
// comValueToComVariant finds the register in the right type already. A type with no counterpart
// answers null before the argument is evaluated.
void* comArgToComVariant(VARIANT* v, uint16_t vt, int32_t message, int32_t n, IDispatch* context) {
  int32_t type;
  if (vt & VT_ARRAY) {
    type = TYPE_ARRAY;
  } else {
    switch (vt & VT_TYPEMASK) {
      case VT_I2: type = TYPE_SHORT; break;
      case VT_I4: case VT_INT: type = TYPE_INTEGER; break;
      case VT_R4: type = TYPE_FLOAT; break;
      case VT_R8: type = TYPE_REAL; break;
      case VT_CY: type = TYPE_CURRENCY; break;
      case VT_DATE: type = TYPE_DATETIME; break;
      case VT_BSTR: case VT_DECIMAL: type = TYPE_STRING; break;
      case VT_DISPATCH: case VT_VARIANT: case VT_UNKNOWN: type = TYPE_VARIANT; break;
      case VT_BOOL: type = TYPE_LOGICAL; break;
      case VT_I1: type = TYPE_CHAR; break;
      case VT_UI1: type = TYPE_UCHAR; break;
      case VT_UI2: type = TYPE_USHORT; break;
      case VT_UI4: case VT_UINT: type = TYPE_UINTEGER; break;
      case VT_RECORD: type = TYPE_STRUCT; break;
      default: return nullptr;
    }
  }
  objArgConverted(n, message, type);
  if (errState.pending) return nullptr;
  return comValueToComVariant(v, vt, type, context);
}

// Stores the pointer for types that comValueToComVariant can point at. For others, such as
// VT_EMPTY, VT_ERROR, VT_I8 or a lone VT_RECORD, the type is set and the data field keeps what it
// held.
void comVariantSetDataPtr(VARIANT* v, uint16_t vt, void* data) {
  if (!v) return;
  v->vt = vt;
  uint16_t base = uint16_t(vt & VT_TYPEMASK);
  bool pointer = (vt & VT_ARRAY) || (base >= VT_I2 && base <= VT_DISPATCH) ||
                 (base >= VT_BOOL && base <= VT_DECIMAL) || (base >= VT_I1 && base <= VT_UI4) || base == VT_INT ||
                 base == VT_UINT;
  if (pointer) v->byref = data;
}

// ---- Event arguments --------------------------------------------------------------------

int32_t comPushVariantArg(const VARIANT* v) {
  if (!v) return 0;
  bool byref = (v->vt & VT_BYREF) != 0;
  uint16_t base = uint16_t(v->vt & VT_TYPEMASK);
  if (v->vt & VT_ARRAY) {
    SAFEARRAY* sa = safeArrayOf(v);
    if (!sa || SafeArrayGetDim(sa) == 0) return 0;
    ARRAY_VALUE_T loaded{};
    // Loaded into a local first and then swapped in, because converting the elements goes through
    // the register too.
    comSafeArrayToArray(&loaded, v);
    arrSetDescriptor(&valReg.arrayValue, nullptr);
    arrSwapValues(&valReg.arrayValue, &loaded);
    valReg.type = TYPE_ARRAY;
    return 1;
  }
  if (base == VT_RECORD) {
    // A record, by value or by reference, carries its data and information itself.
    if (!v->pRecInfo || !v->pvRecord) return 0;
    STRUCT_VALUE_T loaded{};
    // If the program has no struct of that name, the lookup error is posted and the register ends
    // up with an empty struct value.
    comRecordToNewStruct(&loaded, v);
    sdtSetDescriptor(&valReg.structValue, nullptr);
    sdtSwapValues(&valReg.structValue, &loaded);
    sdtSetDescriptor(&loaded, nullptr);
    valReg.type = TYPE_STRUCT;
    return 1;
  }
  if (base == VT_VARIANT) {
    if (!byref) return 0;
    const VARIANT* inner = static_cast<const VARIANT*>(v->byref);
    // A VARIANT that refers to itself is not followed. An inner value that cannot be loaded,
    // VT_EMPTY for instance, arrives as an empty VARIANT and still counts as loaded.
    if (inner && inner != v && comPushVariantArg(inner)) {
      registerAs(valReg.type, TYPE_VARIANT);
    } else {
      comVariantClear(&valReg.variant);
    }
    valReg.type = TYPE_VARIANT;
    return 1;
  }
  // From here one pointer serves both forms: the caller's variable for a reference, or the data
  // field inside v for a value.
  const void* p = byref ? v->byref : static_cast<const void*>(&v->llVal);
  if (!p) return 0;
  int32_t type;
  switch (base) {
    case VT_I2: valReg.integer = *static_cast<const int16_t*>(p); type = TYPE_SHORT; break;
    case VT_I4: case VT_INT: valReg.integer = *static_cast<const int32_t*>(p); type = TYPE_INTEGER; break;
    case VT_R4: valReg.real = valFloatToReal(*static_cast<const float*>(p)); type = TYPE_FLOAT; break;
    case VT_R8: valReg.real = *static_cast<const double*>(p); type = TYPE_REAL; break;
    case VT_CY: valReg.big = *static_cast<const int64_t*>(p); type = TYPE_CURRENCY; break;
    case VT_DATE: comDatetimeOfDate(*static_cast<const double*>(p), &valReg.datetime); type = TYPE_DATETIME; break;
    case VT_BSTR:
      if (!valReg.text) return 0;
      // The capacity passed includes the terminating zero, hence one more than the longest text
      // the register takes.
      valReg.textLength = comBstrToOem(*static_cast<BSTR const*>(p), valReg.text, int32_t(valReg.maxLength) + 1);
      type = TYPE_STRING;
      break;
    case VT_DISPATCH: case VT_UNKNOWN: {
      VARIANT copy;
      VariantInit(&copy);
      // VariantCopyInd follows the reference and adds one count, which then moves into the
      // register. The old content is cleared after the copy has succeeded.
      if (FAILED(VariantCopyInd(&copy, v))) return 0;
      comVariantClear(&valReg.variant);
      valReg.variant = copy;   // the register takes the reference
      type = TYPE_VARIANT;
      break;
    }
    case VT_BOOL: valReg.integer = *static_cast<const int16_t*>(p) ? 1 : 0; type = TYPE_LOGICAL; break;
    case VT_DECIMAL: {
      VARIANT d;
      // By value the decimal begins at the start of the VARIANT, not at its data field, so v is
      // copied instead of p. The type is set again afterwards because a referenced DECIMAL has a
      // reserved word in that place.
      std::memcpy(static_cast<void*>(&d), byref ? p : static_cast<const void*>(v), sizeof d);
      d.vt = VT_DECIMAL;
      comVariantToValueAs(&d, TYPE_NUMBER);
      type = TYPE_NUMBER;
      break;
    }
    case VT_I1: valReg.integer = *static_cast<const int8_t*>(p); type = TYPE_CHAR; break;
    case VT_UI1: valReg.integer = *static_cast<const uint8_t*>(p); type = TYPE_UCHAR; break;
    case VT_UI2: valReg.integer = *static_cast<const uint16_t*>(p); type = TYPE_USHORT; break;
    // Values above INT32_MAX keep their bits and appear negative in the integer field; the
    // unsigned type restores their meaning.
    case VT_UI4: case VT_UINT: valReg.integer = int32_t(*static_cast<const uint32_t*>(p)); type = TYPE_UINTEGER; break;
    default: return 0;   // VT_EMPTY, VT_NULL, VT_ERROR, 15, VT_I8, VT_UI8 and the rest
  }
  valReg.type = type;
  return 1;
}

// Writes the register back into the variable an argument refers to. Values that are no reference,
// null pointers and a pending error leave the target alone.
void comStoreVariantArg(VARIANT* v, int32_t type, IDispatch* context) {
  if (!v || !(v->vt & VT_BYREF) || !v->byref || errState.pending) return;
  void* p = v->byref;
  uint16_t base = uint16_t(v->vt & VT_TYPEMASK);
  if (v->vt & VT_ARRAY) {
    if (!registerAs(type, TYPE_ARRAY)) return;
    VARIANT made;
    VariantInit(&made);
    {
      HELD_ARRAY_T a(&valReg.arrayValue);
      comArrayToSafeArray(&made, &a.value, context);
    }
    // The new array is complete before the old one is destroyed, so a failed conversion leaves the
    // caller's array in place.
    if (!(made.vt & VT_ARRAY) || !made.parray) return;
    SAFEARRAY** at = static_cast<SAFEARRAY**>(p);
    if (*at) SafeArrayDestroy(*at);
    *at = made.parray;
    return;
  }
  VARIANT value;
  VariantInit(&value);
  switch (base) {
    case VT_I2: case VT_I4: case VT_INT: case VT_R4: case VT_R8: case VT_CY: case VT_I1: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_UINT: {
      void* at = comValueToComVariant(&value, base, type, context);
      // The caller's variable is exactly as wide as its type, so 8, 2, 1 or 4 bytes are copied: 8
      // for VT_R8 and VT_CY, 4 for VT_I4, VT_INT, VT_R4, VT_UI4 and VT_UINT. More would overwrite
      // what follows it.
      if (at) std::memcpy(p, at, base == VT_R8 || base == VT_CY ? 8 : base == VT_I2 || base == VT_UI2 ? 2
                                : base == VT_I1 || base == VT_UI1                ? 1
                                                                                 : 4);
      return;
    }
    case VT_DATE:
      // The empty datetime is written as the empty date.
      if (registerAs(type, TYPE_DATETIME)) *static_cast<double*>(p) = comDateOfDatetime(&valReg.datetime);
      return;
    case VT_BSTR: {
      if (!registerAs(type, TYPE_STRING)) return;
      BSTR* at = static_cast<BSTR*>(p);
      // Text passed by reference belongs to the variable, so the old BSTR is freed before the new
      // one takes its place.
      if (*at) SysFreeString(*at);
      *at = comOemToBstr(valReg.text, valReg.textLength);
      return;
    }
    case VT_BOOL:
      if (registerAs(type, TYPE_LOGICAL)) *static_cast<int16_t*>(p) = valReg.integer ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VT_DISPATCH: case VT_UNKNOWN: {
      IUnknown** at = static_cast<IUnknown**>(p);
      IUnknown* object = nullptr;
      bool held = false;   // an interface, or no object (a null one)
      if (type == TYPE_VARIANT) {
        comVariantResolveRef(&valReg.variant);
        uint16_t vt = valReg.variant.vt;
        // A VT_UNKNOWN target also takes a dispatch interface, since each one is an IUnknown; a
        // VT_DISPATCH target does not take a bare VT_UNKNOWN.
        held = vt == VT_DISPATCH || (base == VT_UNKNOWN && vt == VT_UNKNOWN);
        if (held) object = valReg.variant.punkVal;
      }
      // The new reference is added before the old one is released, so storing the same object
      // again cannot destroy it in between. A value that is no interface posts the error and
      // stores null.
      if (object) object->AddRef();
      if (!held) errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      // The interface written over is given back.
      if (*at) (*at)->Release();
      *at = object;
      return;
    }
    case VT_VARIANT: {
      VARIANT* at = static_cast<VARIANT*>(p);
      // The old content is released before the conversion, so it is gone even if nothing can be
      // stored in its place.
      VariantClear(at);
      comValueToComVariant(at, comVarTypeOfValType(type), type, context);
      return;
    }
    case VT_DECIMAL:
      if (!registerAs(type, TYPE_STRING)) return;
      if (textToDecimal(&value)) std::memcpy(p, &value, sizeof value);
      return;
    default: return;   // VT_ERROR, 15, VT_I8, VT_UI8, VT_RECORD and the rest
  }
}

// ---- Records ----------------------------------------------------------------------------

ITypeLib* comTypeLibOfObject(IDispatch* object) {
  if (!object) return nullptr;
  ITypeInfo* info = nullptr;
  if (FAILED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) || !info) return nullptr;
  ITypeLib* lib = nullptr;
  uint32_t index = 0;
  if (FAILED(info->GetContainingTypeLib(&lib, &index))) lib = nullptr;
  info->Release();
  return lib;
}

bool comIsRecordType(ITypeInfo* info) {
  if (!info) return false;
  ITypeInfo2* info2 = nullptr;
  // The kind is asked through ITypeInfo2, so type information without that interface does not
  // count as a record.
  if (FAILED(info->QueryInterface(ITypeInfo2::IID_, reinterpret_cast<void**>(&info2))) || !info2) return false;
  TYPEKIND kind = TKIND_ENUM;
  bool record = SUCCEEDED(info2->GetTypeKind(&kind)) && kind == TKIND_RECORD;
  info2->Release();
  return record;
}

ITypeInfo* comFindRecordType(ITypeLib* lib, BSTR name) {
  if (!lib || !name) return nullptr;
  ITypeInfo* info = nullptr;
  MEMBERID id = 0;
  // Room for one match: the first type found under the name decides. If it is no record, the
  // answer is null and no further match is tried.
  uint16_t found = 1;
  if (FAILED(lib->FindName(name, 0, &info, &id, &found)) || found == 0 || !info) return nullptr;
  if (comIsRecordType(info)) return info;
  info->Release();
  return nullptr;
}

// v is not cleared first and stays unchanged when no record can be made, so it should come in
// empty. Afterwards it owns the new record and the reference to its information.
void comStructToRecord(VARIANT* v, const STRUCT_VALUE_T* s, IDispatch* context) {
  if (!v) return;
  IRecordInfo* info = recordInfoOf(s && s->descriptor ? sdtName(s->descriptor) : "", context);
  if (!info) return;
  void* data = info->RecordCreate();
  if (!data) {
    info->Release();
    error(VAL_ERR_NO_MEMORY);
    return;
  }
  v->vt = VT_RECORD;
  v->pvRecord = data;
  v->pRecInfo = info;
  comFillRecord(s, v, context);
}

// Members and fields are paired by name, so their order may differ. Members without a name or
// without reachable storage are passed over.
void comFillRecord(const STRUCT_VALUE_T* s, VARIANT* record, IDispatch* context) {
  if (!s || !s->descriptor || !record || !record->pRecInfo || !record->pvRecord) return;
  const void* desc = s->descriptor;
  uint32_t members = sdtMemberCount(desc);
  for (uint32_t m = 0; m < members && !errState.pending; ++m) {
    const char* name = memberName(desc, m);
    ELEMENT_ACCESSOR_T acc;
    if (!name || !onMember(s, m, &acc, 0)) continue;
    VARIANT field;
    VariantInit(&field);
    if (acc.type == TYPE_STRUCT) {
      // Nested structs and arrays build their own record or SAFEARRAY in field; other members go
      // through the register as a VT_VARIANT request, which keeps their natural type.
      comStructToRecord(&field, static_cast<STRUCT_VALUE_T*>(acc.record), context);
    } else if (acc.type == TYPE_ARRAY) {
      comArrayToSafeArray(&field, static_cast<ARRAY_VALUE_T*>(acc.record), context);
    } else {
      valLoadElement(&acc);
      comValueToComVariant(&field, VT_VARIANT, acc.type, context);
    }
    if (errState.pending) {
      VariantClear(&field);
      break;
    }
    BSTR wide = comOemToBstr(name, int32_t(std::strlen(name)));
    if (wide) record->pRecInfo->PutFieldNoCopy(INVOKE_PROPERTYPUT, record->pvRecord, wide, &field);
    SysFreeString(wide);
    // The record keeps a copy of what it took.
    VariantClear(&field);
  }
}

// The reverse of comFillRecord. The struct's declared member types decide: each field is converted
// to its member's type, and members with no matching field keep their value.
void comRecordToStruct(STRUCT_VALUE_T* s, const VARIANT* record) {
  if (!s || !s->descriptor || !record || !record->pRecInfo || !record->pvRecord) return;
  const void* desc = s->descriptor;
  uint32_t members = sdtMemberCount(desc);
  for (uint32_t m = 0; m < members && !errState.pending; ++m) {
    const char* name = memberName(desc, m);
    ELEMENT_ACCESSOR_T acc;
    if (!name || !onMember(s, m, &acc, 1)) continue;
    BSTR wide = comOemToBstr(name, int32_t(std::strlen(name)));
    VARIANT field;
    VariantInit(&field);
    void* data = nullptr;
    // The field comes back as a view into the record's own storage, so it is not cleared after
    // use; clearing it could free what the record still owns.
    HRESULT hr = wide ? record->pRecInfo->GetFieldNoCopy(record->pvRecord, wide, &field, &data) : E_OUTOFMEMORY;
    SysFreeString(wide);
    if (FAILED(hr)) continue;   // a field the record does not have
    if (acc.type == TYPE_ARRAY) {
      if ((field.vt & VT_ARRAY) && safeArrayOf(&field))
        comSafeArrayToArray(static_cast<ARRAY_VALUE_T*>(acc.record), &field);
    } else if (acc.type == TYPE_STRUCT) {
      // A nested record fills the member's existing struct in place, again by field name, instead
      // of looking up a type for it.
      if ((field.vt & VT_TYPEMASK) == VT_RECORD) comRecordToStruct(static_cast<STRUCT_VALUE_T*>(acc.record), &field);
    } else if (comPushVariantArg(&field)) {
      if (registerAs(valReg.type, acc.type)) valStoreElement(&acc);
    }
  }
}

// For a struct without a type yet: the record's type name selects the program's struct. When the
// lookup fails, s is left as it was.
void comRecordToNewStruct(STRUCT_VALUE_T* s, const VARIANT* record) {
  if (!s || !record || !record->pRecInfo) return;
  uint32_t offset = structOfRecord(record->pRecInfo);
  if (!offset) return;
  sdtSetDescriptor(s, sdtDescAt(offset));
  comRecordToStruct(s, record);
}

// ---- SAFEARRAYs -------------------------------------------------------------------------

bool comIsPlainElementType(int32_t type) {
  switch (type) {
    case TYPE_INTEGER: case TYPE_REAL: case TYPE_FLOAT: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT:
    case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_CURRENCY: return true;
    default: return false;
  }
}

void comNextSafeArrayIndex(int32_t* index, SAFEARRAY* sa) {
  uint32_t dims = sa ? SafeArrayGetDim(sa) : 0;
  if (!index || dims == 0) return;
  // Counts like an odometer with the last dimension fastest: with bounds 0..1 and 0..2, (0, 2) is
  // followed by (1, 0). After the last element the first index is left above its bound, so the
  // caller's element count has to end the loop.
  for (uint32_t k = dims; k-- > 0;) {
    ++index[k];
    int32_t hi = 0, lo = 0;
    if (FAILED(SafeArrayGetUBound(sa, k + 1, &hi)) || index[k] <= hi) return;
    if (k == 0) return;   // past the last element: the walk is over
    SafeArrayGetLBound(sa, k + 1, &lo);
    index[k] = lo;
  }
}

// Makes a SAFEARRAY of the same dimensions, with all lower bounds 0, and fills it. v is written
// over without being cleared, and stays unchanged when no array can be made.
void comArrayToSafeArray(VARIANT* v, const ARRAY_VALUE_T* a, IDispatch* context) {
  if (!v || !a || !a->descriptor) return;
  const void* desc = a->descriptor;
  uint32_t dims = arrDimCount(desc);
  if (dims == 0 || dims > ARR_MAX_DIMS) return;
  SAFEARRAYBOUND bounds[ARR_MAX_DIMS];
  for (uint32_t d = 0; d < dims; ++d) {
    int32_t size = arrDimSize(a, int32_t(d));
    // A dimension without elements, as in a dynamic array not yet sized, becomes 0 elements, so an
    // empty array still crosses as an array.
    bounds[d].cElements = uint32_t(size > 0 ? size : 0);
    bounds[d].lLbound = 0;
  }
  int32_t elemType = arrElemType(desc);
  SAFEARRAY* sa = nullptr;
  uint16_t vt;
  if (elemType == TYPE_STRUCT) {
    const uint8_t* sd = sdtDescAt(arrElemRef(desc));
    IRecordInfo* info = recordInfoOf(sd ? sdtName(sd) : "", context);
    if (!info) return;
    sa = SafeArrayCreateEx(VT_RECORD, dims, bounds, info);
    // The SAFEARRAY keeps its own reference to the record information, so this one can go.
    info->Release();
    vt = VT_ARRAY | VT_RECORD;
  } else if (elemType == TYPE_ARRAY) {
    // Arrays of arrays become a SAFEARRAY of VARIANTs, each holding the inner array with its own
    // size.
    sa = SafeArrayCreate(VT_VARIANT, dims, bounds);
    vt = VT_ARRAY | VT_VARIANT;
  } else {
    uint16_t element = comVarTypeOfValType(elemType);
    sa = SafeArrayCreate(element, dims, bounds);
    vt = uint16_t(VT_ARRAY | element);
  }
  if (!sa) return;
  v->vt = vt;
  v->parray = sa;
  if (a->data) comFillSafeArray(v, a, context);
}

void comFillSafeArray(VARIANT* v, const ARRAY_VALUE_T* a, IDispatch* context) {
  ARRAY_WALK_T w;
  if (!beginElementWalk(&w, a, v, true)) return;
  uint32_t saElemSize = SafeArrayGetElemsize(w.sa);
  // The index advances in the loop header, so an element skipped by continue still moves both
  // sides on together.
  for (uint32_t i = 0; i < w.count && !errState.pending; ++i, comNextSafeArrayIndex(w.index, w.sa)) {
    ELEMENT_ACCESSOR_T acc;
    if (!onElement(w.desc, a->data + uint64_t(i) * w.elemSize, &acc)) continue;
    void* target = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(w.sa, w.index, &target))) target = nullptr;
    if (acc.type == TYPE_STRUCT) {
      IRecordInfo* info = nullptr;
      if (!target || FAILED(SafeArrayGetRecordInfo(w.sa, &info)) || !info) continue;
      VARIANT record;
      VariantInit(&record);
      record.vt = VT_RECORD;
      // The record lies inside the SAFEARRAY's own memory and is filled in place. It is therefore
      // not cleared here; just the reference to its information is released.
      record.pvRecord = target;
      record.pRecInfo = info;
      comFillRecord(static_cast<STRUCT_VALUE_T*>(acc.record), &record, context);
      info->Release();
    } else if (acc.type == TYPE_ARRAY) {
      // The target is a VARIANT element of the SAFEARRAY, which receives and then owns the inner
      // SAFEARRAY.
      if (target) comArrayToSafeArray(static_cast<VARIANT*>(target), static_cast<ARRAY_VALUE_T*>(acc.record), context);
    } else {
      valLoadElement(&acc);
      VARIANT value;
      VariantInit(&value);
      void* at = comValueToComVariant(&value, w.element, acc.type, context);
      // The SAFEARRAY takes over what the value owns (texts, interfaces).
      if (at && target) std::memcpy(target, at, saElemSize);
      else VariantClear(&value);
    }
  }
  // Gives back what beginElementWalk left with the caller: the lock and the index vector.
  SafeArrayUnlock(w.sa);
  mx_free(&w.index);
}

// An array without a descriptor takes its shape from the SAFEARRAY. One with a descriptor keeps
// its element type and later dimensions; if it is dynamic, its first dimension is resized.
void comSafeArrayToArray(ARRAY_VALUE_T* a, const VARIANT* v) {
  SAFEARRAY* sa = safeArrayOf(v);
  uint32_t dims = sa ? SafeArrayGetDim(sa) : 0;
  if (!a || dims == 0 || dims > ARR_MAX_DIMS) return;
  int32_t lo = 0, hi = -1;
  if (FAILED(SafeArrayGetLBound(sa, 1, &lo)) || FAILED(SafeArrayGetUBound(sa, 1, &hi))) return;
  if (!a->descriptor) {
    uint16_t element = elementVarType(v, sa);
    int32_t elemType = comValTypeOfVarType(element);
    uint32_t elemRef = DESC_NONE;
    if (element == VT_RECORD) {
      IRecordInfo* info = nullptr;
      if (FAILED(SafeArrayGetRecordInfo(sa, &info))) info = nullptr;
      elemRef = structOfRecord(info);
      if (info) info->Release();
      if (!elemRef) return;
    }
    // A shape whose rows could not be addressed is not loaded.
    uint64_t row = valTypeSize(elemType) ? valTypeSize(elemType) : 4;
    if (elemType == TYPE_STRUCT) row = sdtSize(sdtDescAt(elemRef));
    // row becomes the byte size of one step of the first dimension: 4-byte elements with later
    // dimensions 4 and 5 give 80. The loop stops once it passes INT32_MAX, so the 64-bit product
    // cannot overflow.
    for (uint32_t d = 1; d < dims && row <= uint64_t(INT32_MAX); ++d) {
      int32_t dlo = 0, dhi = -1;
      SafeArrayGetLBound(sa, d + 1, &dlo);
      SafeArrayGetUBound(sa, d + 1, &dhi);
      row *= dhi >= dlo ? uint64_t(int64_t(dhi) - dlo + 1) : 1;
    }
    if (row == 0 || row > uint64_t(INT32_MAX) || (int64_t(hi) - lo + 1) * int64_t(row) > int64_t(INT32_MAX)) return;
    uint8_t* desc = nullptr;
    if (!mx_newzero(&desc, ARR_HEADER_SIZE + 4 * dims)) return;
    // The descriptor starts with the element type, its struct reference, a zero word and the
    // dimension count; the dimension sizes follow. The first size stays 0 from mx_newzero, which
    // marks it as dynamic, and arrResize below sets the actual length.
    uint32_t words[4] = {uint32_t(elemType), elemRef, 0, dims};
    std::memcpy(desc, words, sizeof words);
    for (uint32_t d = 1; d < dims; ++d) {
      int32_t dlo = 0, dhi = -1;
      SafeArrayGetLBound(sa, d + 1, &dlo);
      SafeArrayGetUBound(sa, d + 1, &dhi);
      // An empty later dimension would read as dynamic: one element keeps it fixed.
      uint32_t size = dhi >= dlo ? uint32_t(int64_t(dhi) - dlo + 1) : 1;
      std::memcpy(desc + ARR_HEADER_SIZE + 4 * d, &size, 4);
    }
    arrSetDescriptor(a, desc);
    if (!a->descriptor) return;
  }
  if (arrIsDynamic(a->descriptor)) {
    // Bounds with hi below lo mean no elements, so the array is resized to 0 and the filling below
    // is skipped.
    int64_t n = hi >= lo ? int64_t(hi) - lo + 1 : 0;
    if (n > INT32_MAX || !arrResize(a, int32_t(n))) return;
  }
  if (a->data && a->used) comFillArrayFromSafeArray(a, v);
}

void comFillArrayFromSafeArray(ARRAY_VALUE_T* a, const VARIANT* v) {
  if (!safeArrayOf(v) || !a || !a->descriptor || !a->data) return;
  // Storage shared with other array values is separated before writing, so they keep their
  // contents. This comes before the walk is set up, because the walk and the block copy write
  // through a->data.
  if (!arrUnshare(a)) return;
  ARRAY_WALK_T w;
  if (!beginElementWalk(&w, a, v, false)) return;
  for (uint32_t i = 0; i < w.count && !errState.pending; ++i, comNextSafeArrayIndex(w.index, w.sa)) {
    ELEMENT_ACCESSOR_T acc;
    void* source = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(w.sa, w.index, &source)) || !source) continue;
    if (!onElement(w.desc, a->data + uint64_t(i) * w.elemSize, &acc)) continue;
    if (acc.type == TYPE_STRUCT) {
      IRecordInfo* info = nullptr;
      // A struct element can be filled just from a record element; with other element types it
      // keeps its value.
      if (w.element != VT_RECORD || FAILED(SafeArrayGetRecordInfo(w.sa, &info)) || !info) continue;
      VARIANT record;
      VariantInit(&record);
      record.vt = VT_RECORD;
      record.pvRecord = source;
      record.pRecInfo = info;
      comRecordToStruct(static_cast<STRUCT_VALUE_T*>(acc.record), &record);
      info->Release();
      continue;
    }
    VARIANT ref;
    VariantInit(&ref);
    // A reference to the element in place lets comPushVariantArg read it without a copy, so
    // nothing has to be cleared after each step.
    comVariantSetDataPtr(&ref, uint16_t(w.element | VT_BYREF), source);
    if (acc.type == TYPE_ARRAY) {
      // An array element takes the SAFEARRAY its VARIANT holds.
      const VARIANT* held = w.element == VT_VARIANT ? static_cast<const VARIANT*>(source) : nullptr;
      if (held && (held->vt & VT_ARRAY)) comSafeArrayToArray(static_cast<ARRAY_VALUE_T*>(acc.record), held);
      continue;
    }
    // The loaded value is converted to the array's own element type before it is stored. An
    // element with no runtime counterpart is skipped and keeps its old value.
    if (comPushVariantArg(&ref) && registerAs(valReg.type, acc.type)) valStoreElement(&acc);
  }
  SafeArrayUnlock(w.sa);
  mx_free(&w.index);
}
