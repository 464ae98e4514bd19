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

// An enumeration of VARIANT values (a collection's _NewEnum).
struct IEnumVARIANT : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Copies up to `count` next values into `values` (which the caller
  // initialised and clears) and their number into *fetched (may be null);
  // S_FALSE when fewer than `count` were left.
  virtual HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) = 0;
  // Passes over `count` values; S_FALSE when fewer were left.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // A second enumeration over the same values, at the same position.
  virtual HRESULT Clone(IEnumVARIANT** out) = 0;
};

// An enumeration over copies of `count` values, positioned at the first:
// S_OK with a new reference in *out, E_POINTER for a null `out`.
HRESULT platCreateEnumVariant(const VARIANT* values, uint32_t count, IEnumVARIANT** out);
