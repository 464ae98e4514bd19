// The COM test servers (VXCOMFIXTURES.DLL), registered by their own
// DllRegisterServer: ProgIDs "Vxfixtures.Automation", "Vxfixtures.Control"
// and "Vxfixtures.Document" (each with ".1").
//  - Automation: the dual interface IFixtureAutomation from the library
//    FixturesLib (built in code), the events _FixtureEvents through a
//    connection point, IProvideClassInfo2.
//  - Control: a windowed control whose embedding is set per test through
//    IFixtureControl, recording every call it receives in order.
//  - Document: IPersistFile and IPersistStorage over a stream "Colors" (two
//    COLORREF values), drawn through IViewObject as two halves, left and right.
#pragma once
#include "platform/com/bstr.h"
#include "platform/com/ole/oleif.h"
#include "platform/com/typelibbuilder.h"

#define FIXTURE_GUID(n) {0x5E0C7A00u + (n), 0x2B61, 0x4F3D, {0x9A, 0x14, 0x6C, 0x20, 0xE8, 0x51, 0x7D, 0x33}}
constexpr GUID FIXTURES_LIBID = FIXTURE_GUID(0);
constexpr IID FIXTURES_IID_AUTOMATION = FIXTURE_GUID(1);
constexpr IID FIXTURES_DIID_EVENTS = FIXTURE_GUID(2);
constexpr CLSID FIXTURES_CLSID_AUTOMATION = FIXTURE_GUID(3);
constexpr CLSID FIXTURES_CLSID_CONTROL = FIXTURE_GUID(4);
constexpr CLSID FIXTURES_CLSID_DOCUMENT = FIXTURE_GUID(5);
constexpr IID FIXTURES_IID_CONTROL = FIXTURE_GUID(6);
constexpr CLSID FIXTURES_CLSID_PAGE = FIXTURE_GUID(7);
#undef FIXTURE_GUID

enum : DISPID { FIXTURE_DISPID_VALUE = 1, FIXTURE_DISPID_FIRE = 2, FIXTURE_DISPID_FIREFROMTHREAD = 3, FIXTURE_DISPID_FIREREF = 4 };
enum : DISPID { FIXTURE_DISPID_PING = 1, FIXTURE_DISPID_PONG = 2 };

// Value (get/put, long); Fire(value): Ping(value) to every connected sink
// on the calling thread; FireFromThread(value): the same from a thread of
// its own, which ends before the call returns. FireRef(value): Pong(a, b)
// with a by reference and b by value, both the value; Value then holds
// a * 1000 + b as the sinks left them.
struct IFixtureAutomation : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = FIXTURES_IID_AUTOMATION;
  virtual HRESULT get_Value(int32_t* value) = 0;
  virtual HRESULT put_Value(int32_t value) = 0;
  virtual HRESULT Fire(int32_t value) = 0;
  virtual HRESULT FireFromThread(int32_t value) = 0;
  virtual HRESULT FireRef(int32_t value) = 0;
};

inline void fixturesDescribe(TypeLibBuilder& b) {
  b.AddDualInterface(FIXTURES_IID_AUTOMATION, "IFixtureAutomation");
  b.AddMember(FIXTURE_DISPID_VALUE, "Value", INVOKE_PROPERTYGET, VT_I4);
  b.AddMember(FIXTURE_DISPID_VALUE, "Value", INVOKE_PROPERTYPUT, VT_EMPTY, {{"value", VT_I4}});
  b.AddMember(FIXTURE_DISPID_FIRE, "Fire", INVOKE_FUNC, VT_EMPTY, {{"value", VT_I4}});
  b.AddMember(FIXTURE_DISPID_FIREFROMTHREAD, "FireFromThread", INVOKE_FUNC, VT_EMPTY, {{"value", VT_I4}});
  b.AddMember(FIXTURE_DISPID_FIREREF, "FireRef", INVOKE_FUNC, VT_EMPTY, {{"value", VT_I4}});
  b.AddDispInterface(FIXTURES_DIID_EVENTS, "_FixtureEvents");
  b.AddMember(FIXTURE_DISPID_PING, "Ping", INVOKE_FUNC, VT_EMPTY, {{"value", VT_I4}});
  b.AddMember(FIXTURE_DISPID_PONG, "Pong", INVOKE_FUNC, VT_EMPTY, {{"a", VARTYPE(VT_I4 | VT_BYREF)}, {"b", VT_I4}});
  b.AddCoClass(FIXTURES_CLSID_AUTOMATION, "Automation");
  b.AddImplType(FIXTURES_IID_AUTOMATION, IMPLTYPEFLAG_FDEFAULT);
  b.AddImplType(FIXTURES_DIID_EVENTS, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

// How the control persists itself: which of the persistence interfaces it
// answers.
enum : DWORD { FIXTURE_PERSIST_STREAMINIT = 0, FIXTURE_PERSIST_STREAM = 1, FIXTURE_PERSIST_STORAGE = 2, FIXTURE_PERSIST_NONE = 3 };

// The control's test face. Configure before the host queries it: the
// OLEMISC bits GetMiscStatus answers, the persistence kind, whether it
// answers IQuickActivate and whether it activates in place (a child window
// of the site's window) or only shows. CallLog answers the calls received
// so far, one line each: "Name(arguments)".
struct IFixtureControl : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = FIXTURES_IID_CONTROL;
  virtual HRESULT Configure(DWORD misc, DWORD persistence, BOOL quickActivate, BOOL inPlace) = 0;
  virtual HRESULT CallLog(BSTR* log) = 0;
};
