// VARIANT: 16 bytes on this target (type, three reserved words, 8 value
// bytes; a VT_RECORD value holds its record at 8 and its IRecordInfo at 12;
// a DECIMAL covers the whole record, its first word being the type).
// The calls keep their documented contracts; locale 0 reads and writes
// numbers with ".".
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/interfaces.h"

typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef double DATE;

enum : VARTYPE {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
  VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
  VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
  VT_INT = 22, VT_UINT = 23, VT_VOID = 24, VT_HRESULT = 25, VT_RECORD = 36,
  VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_TYPEMASK = 0x0FFF,
};
enum : VARIANT_BOOL { VARIANT_TRUE = -1, VARIANT_FALSE = 0 };
// Flags of VariantChangeType(Ex).
enum : uint16_t { VARIANT_NOVALUEPROP = 0x01, VARIANT_ALPHABOOL = 0x02 };

struct DECIMAL {
  uint16_t wReserved;
  uint8_t scale;  // digits after the point, 0..28
  uint8_t sign;   // DECIMAL_NEG or 0
  uint32_t Hi32;  // the 96-bit magnitude: Hi32, Mid32, Lo32
  uint32_t Lo32;
  uint32_t Mid32;
};
enum : uint8_t { DECIMAL_NEG = 0x80 };

struct SAFEARRAY;

struct VARIANT {
  union {
    struct {
      VARTYPE vt;
      uint16_t wReserved1, wReserved2, wReserved3;
      union {
        int64_t llVal;
        uint64_t ullVal;
        int32_t lVal;
        uint32_t ulVal;
        int32_t intVal;
        uint32_t uintVal;
        int16_t iVal;
        uint16_t uiVal;
        int8_t cVal;
        uint8_t bVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        int64_t cyVal;  // currency: value times 10000
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        void* byref;
        VARIANT* pvarVal;
        struct {
          void* pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    DECIMAL decVal;
  };
};
typedef VARIANT VARIANTARG;
static_assert(sizeof(DECIMAL) == 16, "DECIMAL is 16 bytes");
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");
static_assert(offsetof(VARIANT, pvRecord) == 8 && offsetof(VARIANT, pRecInfo) == 12, "VT_RECORD layout");

struct DISPPARAMS {
  VARIANTARG* rgvarg;        // arguments, last first
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
};

struct EXCEPINFO {
  uint16_t wCode;
  uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  uint32_t dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

void VariantInit(VARIANT* v);
// Frees what v owns (text, interface reference, array, record) and leaves
// it VT_EMPTY; DISP_E_BADVARTYPE for a type it does not know.
HRESULT VariantClear(VARIANT* v);
// Deep copy: texts and arrays duplicated, interfaces referenced again.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, with a by-reference source copied as the value it refers to.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts src into dest (which may be src). DISP_E_TYPEMISMATCH when the
// types do not convert, DISP_E_OVERFLOW when the value does not fit;
// numbers round half to even into integers.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, uint16_t flags, VARTYPE vt);
