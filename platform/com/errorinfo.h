// The error object of a thread: a server sets it before returning a
// failure, the caller reads it once (GetErrorInfo hands over the
// reference and clears the thread's slot).
#pragma once
#include "platform/com/bstr.h"
#include "platform/com/interfaces.h"

struct IErrorInfo : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;  // each text a new BSTR the caller frees
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(uint32_t* context) = 0;
};

struct ICreateErrorInfo : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPCOLESTR source) = 0;
  virtual HRESULT SetDescription(LPCOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPCOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(uint32_t context) = 0;
};

// A new, empty error object.
HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Replaces the thread's error object (null clears it); a reference is kept.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// The thread's error object, handed over and cleared; S_FALSE and null
// when there is none.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** out);
