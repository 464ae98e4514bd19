// VARIANT values (the record is in varrecord.h) and the records of
// IDispatch calls. The calls keep their documented contracts; locale 0
// reads and writes numbers with ".".
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/interfaces.h"
#include "platform/com/varrecord.h"

typedef double DATE;
// Flags of VariantChangeType(Ex).
enum : uint16_t { VARIANT_NOVALUEPROP = 0x01, VARIANT_ALPHABOOL = 0x02 };

typedef VARIANT VARIANTARG;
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
