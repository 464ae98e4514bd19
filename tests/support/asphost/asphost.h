// An in-process page host for the ASP endpoint's tests: this platform has no
// ASP host, so this one implements the host's objects over the COM layer:
// ordered collections, a recorded page output and recorded cookies, a
// session whose Abandon is recorded, and a page runner that sets the
// thread's object context around a page, starts the page's objects with a
// scripting context, runs the page body and ends them.
//
// The objects answer no late-bound calls (IDispatch without members); the
// endpoint calls them through their interfaces.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "endpoints/pagewell/aspintf.h"
#include "platform/com/comobject.h"
#include "platform/com/comref.h"

namespace asphost {

// IDispatch of an object without late-bound members.
template <class I>
struct NoMembers : I {
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// A VARIANT that owns its value.
class Value {
 public:
  Value() { VariantInit(&v_); }
  Value(const std::u16string& text);
  Value(const char16_t* text) : Value(std::u16string(text)) {}
  explicit Value(IDispatch* object);  // adds a reference
  Value(const Value& o);
  Value& operator=(const Value& o);
  ~Value() { VariantClear(&v_); }
  const VARIANT& get() const { return v_; }
  VARIANT& get() { return v_; }

 private:
  VARIANT v_;
};

// The text a key VARIANT names: a text, or empty for an omitted argument;
// false for anything else.
bool keyText(const VARIANT& key, std::u16string& out);

// An ordered collection of named values, names compared without letter
// case; an absent name reads as VT_EMPTY. With a maker, naming an absent
// item adds the one it makes (the response's cookies).
class Dictionary final : public ComObject<Dictionary, NoMembers<IRequestDictionary>> {
 public:
  using Maker = std::function<Value()>;
  explicit Dictionary(Maker maker = {}) : maker_(std::move(maker)) {}
  void Add(const std::u16string& name, Value value);
  // The value named, or null.
  const Value* Find(const std::u16string& name) const;
  const std::vector<std::pair<std::u16string, Value>>& Items() const { return items_; }
  // Faults a test asks for: reading an item, or enumerating, fails.
  bool failItems = false, failEnum = false, enumWithoutInterface = false;

  HRESULT get_Item(VARIANT name, VARIANT* value) override;
  HRESULT get__NewEnum(IUnknown** keys) override;
  HRESULT get_Count(int32_t* count) override;

 private:
  Maker maker_;
  std::vector<std::pair<std::u16string, Value>> items_;
};

// A request cookie: its own value and its keyed values.
class ReadCookie final : public ComObject<ReadCookie, NoMembers<IReadCookie>> {
 public:
  std::u16string value;
  std::vector<std::pair<std::u16string, std::u16string>> keys;
  HRESULT get_Item(VARIANT key, VARIANT* out) override;
  HRESULT get_HasKeys(VARIANT_BOOL* hasKeys) override;
  HRESULT get__NewEnum(IUnknown** out) override;
};

// A response cookie as the page left it.
class WriteCookie final : public ComObject<WriteCookie, NoMembers<IWriteCookie>> {
 public:
  std::u16string value;
  std::map<std::u16string, std::u16string> keys;
  DATE expires = 0;
  bool expiresSet = false, domainSet = false, pathSet = false, secureSet = false;
  std::u16string domain, path;
  VARIANT_BOOL secure = VARIANT_FALSE;
  HRESULT put_Item(VARIANT key, BSTR value) override;
  HRESULT put_Expires(DATE when) override;
  HRESULT put_Domain(BSTR text) override;
  HRESULT put_Path(BSTR text) override;
  HRESULT put_Secure(VARIANT_BOOL flag) override;
  HRESULT get_HasKeys(VARIANT_BOOL* hasKeys) override;
  HRESULT get__NewEnum(IUnknown** out) override;
};

class Request final : public ComObject<Request, NoMembers<IRequest>> {
 public:
  Request();
  ComRef<Dictionary> queryString, form, serverVariables, cookies;
  // Adds a request cookie (own value, keyed values).
  ReadCookie* AddCookie(const std::u16string& name, const std::u16string& value,
                        std::vector<std::pair<std::u16string, std::u16string>> keys = {});
  bool failQueryString = false, failForm = false, failServerVariables = false, failCookies = false;
  HRESULT get_QueryString(IRequestDictionary** out) override;
  HRESULT get_Form(IRequestDictionary** out) override;
  HRESULT get_ServerVariables(IRequestDictionary** out) override;
  HRESULT get_Cookies(IRequestDictionary** out) override;
};

class Response final : public ComObject<Response, NoMembers<IResponse>> {
 public:
  Response();
  std::vector<std::u16string> writes;  // every Write, in call order
  ComRef<Dictionary> cookies;          // of WriteCookie objects, made when first named
  std::u16string Output() const;
  // The response cookie named, or null when the page never named it.
  WriteCookie* Cookie(const std::u16string& name) const;
  HRESULT Write(VARIANT text) override;
  HRESULT get_Cookies(IRequestDictionary** out) override;
};

class Server final : public ComObject<Server, NoMembers<IServer>> {
 public:
  int32_t scriptTimeout = 90;
  bool failEncode = false;
  // "&", "<", ">" and '"' as character references.
  HRESULT HTMLEncode(BSTR text, BSTR* encoded) override;
  HRESULT get_ScriptTimeout(int32_t* seconds) override;
  HRESULT put_ScriptTimeout(int32_t seconds) override;
};

class VariantDictionary final : public ComObject<VariantDictionary, NoMembers<IVariantDictionary>> {
 public:
  ComRef<Dictionary> items;
  VariantDictionary();
  HRESULT get_Item(VARIANT name, VARIANT* value) override { return items->get_Item(name, value); }
  HRESULT get__NewEnum(IUnknown** keys) override { return items->get__NewEnum(keys); }
  HRESULT get_Count(int32_t* count) override { return items->get_Count(count); }
};

class Session final : public ComObject<Session, NoMembers<ISessionObject>> {
 public:
  explicit Session(std::u16string id);
  std::u16string id;
  ComRef<VariantDictionary> staticObjects;
  int abandoned = 0;  // Abandon calls
  HRESULT get_SessionID(BSTR* out) override;
  HRESULT get_StaticObjects(IVariantDictionary** out) override;
  HRESULT Abandon() override;
};

class Application final : public ComObject<Application, NoMembers<IApplicationObject>> {
 public:
  ComRef<Dictionary> values;
  Application();
  HRESULT get_Value(BSTR name, VARIANT* value) override;
  HRESULT put_Value(BSTR name, VARIANT value) override;
};

// The objects of one page.
class ScriptingContext final : public ComObject<ScriptingContext, NoMembers<IScriptingContext>> {
 public:
  ComRef<Request> request;
  ComRef<Response> response;
  ComRef<Server> server;
  ComRef<Session> session;
  ComRef<Application> application;
  HRESULT get_Request(IRequest** out) override;
  HRESULT get_Response(IResponse** out) override;
  HRESULT get_Server(IServer** out) override;
  HRESULT get_Session(ISessionObject** out) override;
  HRESULT get_Application(IApplicationObject** out) override;
};

// The object context of a page's call: "Session" and "Request".
class ObjectContext final : public ComObject<ObjectContext, IGetContextProperties> {
 public:
  ComRef<Session> session;
  ComRef<Request> request;
  HRESULT Count(int32_t* count) override;
  HRESULT GetProperty(BSTR name, VARIANT* value) override;
};

// One ASP session of an application and the pages run in it.
class Host {
 public:
  explicit Host(std::u16string sessionId = u"4711");
  // Declares a session-scope object of the global file (its id and object).
  void DeclareSessionObject(const std::u16string& id, IDispatch* object);
  // A fresh page: new Request and Response, the session's Server, Session
  // and Application.
  ComRef<ScriptingContext> NewPage();
  // Runs a page: the object context is set on this thread, every page
  // object (created by the page or declared in session scope) is given
  // OnStartPage with the page's scripting context, the body runs, then
  // OnEndPage in reverse order, and the previous context is restored.
  void RunPage(ScriptingContext* page, const std::vector<IDispatch*>& pageObjects, const std::function<void()>& body);
  // The global file's session start: creates the class `progId` by ProgID,
  // declares it in session scope as `id` and calls its Initialize with the
  // application's name by name, inside an object context of the session
  // and a request from `remoteAddress`. Answers what Initialize answered
  // (the object stays declared even when it failed); `excep` receives its
  // exception.
  HRESULT StartSession(const std::u16string& application, EXCEPINFO* excep = nullptr,
                       const std::u16string& progId = u"HalyardServer.Session",
                       const std::u16string& id = u"HalyardServerSession");
  // The session's end: the session-scope objects are released.
  void EndSession();
  // The session object that StartSession created, or null.
  IDispatch* SessionObject() const { return sessionObject.get(); }

  std::u16string remoteAddress = u"192.0.2.7";
  ComRef<IDispatch> sessionObject;

  ComRef<Session> session;
  ComRef<Server> server;
  ComRef<Application> application;
};

// Sets the thread's object context for the life of the scope.
class ContextScope {
 public:
  explicit ContextScope(IUnknown* context);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  IUnknown* previous_;
};

}  // namespace asphost
