// What the ASP endpoint calls on the page host that runs it: the object
// context of the current call, the scripting context handed to a page's
// objects and the host's intrinsic objects with their collections. The
// host implements all of them; this library only calls them.
//
// Every collection answers items as VARIANTs: a name or key that it does
// not hold reads as VT_EMPTY. `_NewEnum` enumerates the keys (as texts) in
// the host's order.
#pragma once
#include "platform/com/variant.h"


// The properties of the calling object's context; inside a page's call
// "Session" (answering ISessionObject) and "Request" (answering IRequest)
// name the current session and request, as dispatch pointers.
struct IGetContextProperties : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0xE5CFF6FF, 0xDBEF, 0x49E3, {0xAB, 0x0C, 0xA1, 0xF6, 0x80, 0xF2, 0x3C, 0x66}};
  virtual HRESULT Count(int32_t* count) = 0;
  // E_INVALIDARG for a property the context does not have.
  virtual HRESULT GetProperty(BSTR name, VARIANT* value) = 0;
};

// A read-only collection of the request (Form, QueryString,
// ServerVariables, Cookies) or the write side of the response's cookies.
struct IRequestDictionary : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xA31C398C, 0x0912, 0x4805, {0xBB, 0x47, 0xCA, 0xE2, 0x6A, 0xA7, 0x2D, 0x44}};
  virtual HRESULT get_Item(VARIANT name, VARIANT* value) = 0;
  virtual HRESULT get__NewEnum(IUnknown** keys) = 0;
  virtual HRESULT get_Count(int32_t* count) = 0;
};

// The objects that the application's global file declares for a scope.
struct IVariantDictionary : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xC53FB4C0, 0xB587, 0x4EDC, {0xAA, 0x76, 0xCC, 0x1B, 0x77, 0xC8, 0x40, 0xBD}};
  virtual HRESULT get_Item(VARIANT name, VARIANT* value) = 0;
  virtual HRESULT get__NewEnum(IUnknown** keys) = 0;
  virtual HRESULT get_Count(int32_t* count) = 0;
};

// One cookie of the request: its own value (no key) or the value of a key.
struct IReadCookie : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xF18A7178, 0x5D77, 0x42B5, {0x93, 0xE3, 0xB9, 0x8F, 0x96, 0x16, 0xD6, 0xDA}};
  // A key of VT_ERROR (DISP_E_PARAMNOTFOUND) asks for the cookie's own value.
  virtual HRESULT get_Item(VARIANT key, VARIANT* value) = 0;
  virtual HRESULT get_HasKeys(VARIANT_BOOL* hasKeys) = 0;
  virtual HRESULT get__NewEnum(IUnknown** keys) = 0;
};

// One cookie of the response, as the page sets it.
struct IWriteCookie : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x80940F73, 0x5120, 0x4756, {0x9E, 0x6B, 0x24, 0xEE, 0x05, 0xE1, 0xAA, 0x28}};
  // A key of VT_ERROR (DISP_E_PARAMNOTFOUND) sets the cookie's own value.
  virtual HRESULT put_Item(VARIANT key, BSTR value) = 0;
  virtual HRESULT put_Expires(DATE expires) = 0;
  virtual HRESULT put_Domain(BSTR domain) = 0;
  virtual HRESULT put_Path(BSTR path) = 0;
  virtual HRESULT put_Secure(VARIANT_BOOL secure) = 0;
  virtual HRESULT get_HasKeys(VARIANT_BOOL* hasKeys) = 0;
  virtual HRESULT get__NewEnum(IUnknown** keys) = 0;
};

struct IRequest : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xB8B9D27B, 0xCC8E, 0x4AB6, {0xA1, 0xDD, 0x59, 0xA1, 0xE2, 0x4C, 0xD4, 0x1E}};
  virtual HRESULT get_QueryString(IRequestDictionary** collection) = 0;
  virtual HRESULT get_Form(IRequestDictionary** collection) = 0;
  virtual HRESULT get_ServerVariables(IRequestDictionary** collection) = 0;
  // Items are dispatch pointers answering IReadCookie.
  virtual HRESULT get_Cookies(IRequestDictionary** collection) = 0;
};

struct IResponse : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x2F846643, 0x447B, 0x4869, {0x98, 0x7C, 0x44, 0xC5, 0x7D, 0xB4, 0xCB, 0x3F}};
  // Appends the value's text to the page's output.
  virtual HRESULT Write(VARIANT text) = 0;
  // Items are dispatch pointers answering IWriteCookie; naming a cookie
  // that is not there yet adds it.
  virtual HRESULT get_Cookies(IRequestDictionary** collection) = 0;
};

struct IServer : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x3556F7CF, 0x6C12, 0x4858, {0xAD, 0xCE, 0x4A, 0x76, 0xF6, 0x7C, 0x8A, 0x90}};
  virtual HRESULT HTMLEncode(BSTR text, BSTR* encoded) = 0;
  virtual HRESULT get_ScriptTimeout(int32_t* seconds) = 0;
  virtual HRESULT put_ScriptTimeout(int32_t seconds) = 0;
};

struct ISessionObject : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xDA211908, 0x90D8, 0x4B15, {0xBF, 0x7F, 0xEA, 0x25, 0xDE, 0x52, 0xC3, 0xD5}};
  virtual HRESULT get_SessionID(BSTR* id) = 0;
  virtual HRESULT get_StaticObjects(IVariantDictionary** objects) = 0;
  // Ends the session after the current page.
  virtual HRESULT Abandon() = 0;
};

struct IApplicationObject : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xF38ECAAC, 0x6BD2, 0x4B25, {0x96, 0xEC, 0xCB, 0x8C, 0x47, 0xAB, 0x42, 0x4D}};
  virtual HRESULT get_Value(BSTR name, VARIANT* value) = 0;
  virtual HRESULT put_Value(BSTR name, VARIANT value) = 0;
};

// What the host hands a page's object at OnStartPage.
struct IScriptingContext : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xE555FEA9, 0x0D53, 0x45B3, {0x90, 0x47, 0xC3, 0xDD, 0xB9, 0xF9, 0xE8, 0x1A}};
  virtual HRESULT get_Request(IRequest** request) = 0;
  virtual HRESULT get_Response(IResponse** response) = 0;
  virtual HRESULT get_Server(IServer** server) = 0;
  virtual HRESULT get_Session(ISessionObject** session) = 0;
  virtual HRESULT get_Application(IApplicationObject** application) = 0;
};
