// The VARIANT record alone, for code that holds VARIANT values without
// calling the COM layer (the runtime's value register and argument cells):
// 16 bytes on this target (type, three reserved words, 8 value bytes; a
// VT_RECORD value holds its record at 8 and its IRecordInfo at 12; a
// DECIMAL covers the whole record, its first word being the type). The
// calls on it are in variant.h.
#pragma once
#include <cstddef>
#include <cstdint>

struct IUnknown;
struct IDispatch;
struct IRecordInfo;
struct SAFEARRAY;

typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;

enum : VARTYPE {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
  VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
  VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
  VT_INT = 22, VT_UINT = 23, VT_VOID = 24, VT_HRESULT = 25, VT_RECORD = 36,
  VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_TYPEMASK = 0x0FFF,
};
enum : VARIANT_BOOL { VARIANT_TRUE = -1, VARIANT_FALSE = 0 };

struct DECIMAL {
  uint16_t wReserved;
  uint8_t scale;  // digits after the point, 0..28
  uint8_t sign;   // DECIMAL_NEG or 0
  uint32_t Hi32;  // the 96-bit magnitude: Hi32, Mid32, Lo32
  uint32_t Lo32;
  uint32_t Mid32;
};
enum : uint8_t { DECIMAL_NEG = 0x80 };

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
        int32_t scode;
        int64_t cyVal;  // currency: value times 10000
        double date;    // an OLE date (oledate.h)
        char16_t* bstrVal;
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
static_assert(sizeof(DECIMAL) == 16, "DECIMAL is 16 bytes");
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");
static_assert(offsetof(VARIANT, pvRecord) == 8 && offsetof(VARIANT, pRecInfo) == 12, "VT_RECORD layout");
