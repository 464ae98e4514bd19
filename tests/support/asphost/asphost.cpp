/*
 * Plays the page host's side of ASP by answering COM calls from plain C++ containers that a test
 * fills beforehand and reads afterwards. Host keeps one session, server and application and shares
 * them with each page it makes, while request and response are new per page. RunPage and
 * StartSession put an object context on the thread before calling into the objects under test,
 * which then reach the collections through the getters. Named lookups in the collections go
 * through keyText and Dictionary, and the fail flags make chosen calls return E_FAIL. Objects
 * start with one reference, which ComRef's Adopt takes over or an explicit Release gives up.
 */
#include "tests/support/asphost/asphost.h"

#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/dispatch.h"
#include "platform/com/objcontext.h"

namespace asphost {

namespace {
// Folds the letters A to Z and leaves other characters alone: 'Q' (81) becomes 'q' (113), but an
// accented capital stays different from its small form.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
bool sameName(const std::u16string& a, const std::u16string& b) {
  // Equal sizes are needed before the loop, which indexes b by a's length.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}
// The length is passed explicitly, so a null character inside the text survives. The caller owns
// the new BSTR.
BSTR bstrOf(const std::u16string& s) { return SysAllocStringLen(s.data(), uint32_t(s.size())); }
// A null BSTR counts as empty text, so callers need no null check of their own.
std::u16string textOf(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// Gives a getter's caller its own reference to the object. An empty ComRef yields a null pointer
// and still S_OK.
template <class I, class T>
HRESULT hand(const ComRef<T>& object, I** out) {
  if (!out) return E_POINTER;
  *out = object.get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

HRESULT keysEnum(const std::vector<std::u16string>& names, IUnknown** out) {
  if (!out) return E_POINTER;
  std::vector<Value> keys(names.begin(), names.end());
  std::vector<VARIANT> raw;
  // These are shallow copies that share their texts with keys. Only keys clears them, so it has to
  // outlive the enumerator's creation and raw must not be cleared.
  for (auto& k : keys) raw.push_back(k.get());
  IEnumVARIANT* e = nullptr;
  HRESULT hr = platCreateEnumVariant(raw.data(), uint32_t(raw.size()), &e);
  *out = e;
  return hr;
}
}  // namespace

Value::Value(const std::u16string& text) {
  VariantInit(&v_);
  v_.vt = VT_BSTR;
  v_.bstrVal = bstrOf(text);
}
// The added reference balances the release done by VariantClear in the destructor. A null object
// stays a VT_DISPATCH holding null, not VT_EMPTY.
Value::Value(IDispatch* object) {
  VariantInit(&v_);
  v_.vt = VT_DISPATCH;
  v_.pdispVal = object;
  if (object) object->AddRef();
}
Value::Value(const Value& o) {
  // VariantCopy clears its target first, so v_ has to be a valid empty VARIANT before the copy or
  // stray bits would be freed as a value.
  VariantInit(&v_);
  VariantCopy(&v_, &o.v_);
}
Value& Value::operator=(const Value& o) {
  if (this != &o) VariantCopy(&v_, &o.v_);
  return *this;
}

bool keyText(const VARIANT& key, std::u16string& out) {
  if (key.vt == VT_BSTR) {
    out = textOf(key.bstrVal);
    return true;
  }
  // COM passes an omitted optional argument as this error code. Mapping it to empty text lets a
  // cookie's default item be read or written without a key. On a false return, out is left as it
  // was.
  if (key.vt == VT_ERROR && key.scode == DISP_E_PARAMNOTFOUND) {
    out.clear();
    return true;
  }
  return false;
}

// Appends without looking for an equal name. Value declares a copy constructor and no move, so
// std::move still copies here, and an object value gains a reference until the parameter is
// destroyed.
void Dictionary::Add(const std::u16string& name, Value value) { items_.emplace_back(name, std::move(value)); }

// Scans in insertion order, so the first of several equal names wins. The pointer leads into
// items_ and may dangle after the next Add, which can move the storage.
const Value* Dictionary::Find(const std::u16string& name) const {
  for (const auto& [n, v] : items_)
    if (sameName(n, name)) return &v;
  return nullptr;
}

HRESULT Dictionary::get_Item(VARIANT name, VARIANT* value) {
  if (!value) return E_POINTER;
  // Set to empty before the failure exits, so a caller may clear the value whatever the result.
  // The old content is not freed, so value must not own anything on entry.
  VariantInit(value);
  std::u16string key;
  if (failItems) return E_FAIL;
  if (!keyText(name, key)) return E_INVALIDARG;
  const Value* found = Find(key);
  // With a maker, reading an unknown name creates the item: the first read of cookie "a" adds it
  // and later reads find the same object. Without one, an unknown name gives S_OK and VT_EMPTY.
  if (!found && maker_) {
    Add(key, maker_());
    found = &items_.back().second;
  }
  return found ? VariantCopy(value, &found->get()) : S_OK;
}

HRESULT Dictionary::get__NewEnum(IUnknown** keys) {
  if (failEnum) return E_FAIL;
  std::vector<std::u16string> names;
  for (const auto& item : items_) names.push_back(item.first);
  if (enumWithoutInterface) {
    // An object that answers no enumeration interface.
    if (!keys) return E_POINTER;
    *keys = static_cast<IRequestDictionary*>(new Dictionary);
    return S_OK;
  }
  return keysEnum(names, keys);
}

HRESULT Dictionary::get_Count(int32_t* count) {
  if (!count) return E_POINTER;
  *count = int32_t(items_.size());
  return S_OK;
}

HRESULT ReadCookie::get_Item(VARIANT key, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  std::u16string k;
  if (!keyText(key, k)) return E_INVALIDARG;
  // An empty or omitted key means the cookie's own value; other keys search the keyed values, and
  // an unknown one leaves VT_EMPTY with S_OK.
  if (k.empty()) {
    out->vt = VT_BSTR;
    out->bstrVal = bstrOf(value);
    return S_OK;
  }
  for (const auto& [name, v] : keys)
    if (sameName(name, k)) {
      out->vt = VT_BSTR;
      out->bstrVal = bstrOf(v);
    }
  return S_OK;
}
HRESULT ReadCookie::get_HasKeys(VARIANT_BOOL* hasKeys) {
  if (!hasKeys) return E_POINTER;
  *hasKeys = keys.empty() ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}
HRESULT ReadCookie::get__NewEnum(IUnknown** out) {
  std::vector<std::u16string> names;
  for (const auto& k : keys) names.push_back(k.first);
  return keysEnum(names, out);
}

HRESULT WriteCookie::put_Item(VARIANT key, BSTR text) {
  std::u16string k;
  if (!keyText(key, k)) return E_INVALIDARG;
  // The same rule as for reading: no key sets the cookie's own value, a key sets or replaces one
  // keyed value.
  if (k.empty())
    value = textOf(text);
  else
    keys[k] = textOf(text);
  return S_OK;
}
HRESULT WriteCookie::put_Expires(DATE when) {
  expires = when;
  // The flag tells a written date of 0 from one that was not written, since both leave expires at
  // 0. Domain, path and secure have flags for the same reason.
  expiresSet = true;
  return S_OK;
}
HRESULT WriteCookie::put_Domain(BSTR text) {
  domain = textOf(text);
  domainSet = true;
  return S_OK;
}
HRESULT WriteCookie::put_Path(BSTR text) {
  path = textOf(text);
  pathSet = true;
  return S_OK;
}
HRESULT WriteCookie::put_Secure(VARIANT_BOOL flag) {
  secure = flag;
  secureSet = true;
  return S_OK;
}
HRESULT WriteCookie::get_HasKeys(VARIANT_BOOL* hasKeys) {
  if (!hasKeys) return E_POINTER;
  *hasKeys = keys.empty() ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}
HRESULT WriteCookie::get__NewEnum(IUnknown** out) {
  // keys is a std::map, so the names come out sorted by character code, not in the order the page
  // wrote them.
  std::vector<std::u16string> names;
  for (const auto& k : keys) names.push_back(k.first);
  return keysEnum(names, out);
}

Request::Request() {
  for (auto* d : {&queryString, &form, &serverVariables, &cookies}) *d = ComRef<Dictionary>::Adopt(new Dictionary);
}
// The returned pointer is borrowed: it stays valid while the cookies collection holds the entry,
// and the caller must not release it.
ReadCookie* Request::AddCookie(const std::u16string& name, const std::u16string& value,
                               std::vector<std::pair<std::u16string, std::u16string>> keys) {
  auto* c = new ReadCookie;
  c->value = value;
  c->keys = std::move(keys);
  cookies->Add(name, Value(static_cast<IDispatch*>(c)));
  c->Release();  // the collection holds it
  return c;
}
HRESULT Request::get_QueryString(IRequestDictionary** out) {
  // On the forced failure out is not touched. The other three collection getters behave alike.
  return failQueryString ? E_FAIL : hand<IRequestDictionary>(queryString, out);
}
HRESULT Request::get_Form(IRequestDictionary** out) { return failForm ? E_FAIL : hand<IRequestDictionary>(form, out); }
HRESULT Request::get_ServerVariables(IRequestDictionary** out) {
  return failServerVariables ? E_FAIL : hand<IRequestDictionary>(serverVariables, out);
}
HRESULT Request::get_Cookies(IRequestDictionary** out) {
  return failCookies ? E_FAIL : hand<IRequestDictionary>(cookies, out);
}

Response::Response() {
  // The maker runs when get_Item meets an unknown name. Value adds a second reference to the new
  // cookie, and the Release drops the first, leaving the value as owner.
  cookies = ComRef<Dictionary>::Adopt(new Dictionary([] {
    auto* c = new WriteCookie;
    Value v(static_cast<IDispatch*>(c));
    c->Release();
    return v;
  }));
}
std::u16string Response::Output() const {
  std::u16string all;
  for (const auto& w : writes) all += w;
  return all;
}
WriteCookie* Response::Cookie(const std::u16string& name) const {
  // Find does not run the maker, so a test that asks for a cookie does not create it.
  const Value* v = cookies->Find(name);
  if (!v || v->get().vt != VT_DISPATCH) return nullptr;
  // Steps back down the inheritance chain from the stored IDispatch. static_cast checks nothing,
  // so this relies on object entries being the WriteCookie objects the constructor's maker makes.
  return static_cast<WriteCookie*>(static_cast<NoMembers<IWriteCookie>*>(v->get().pdispVal));
}
HRESULT Response::Write(VARIANT text) {
  VARIANT t;
  VariantInit(&t);
  // Converts into a separate VARIANT, so a number is recorded as its text and the caller's
  // argument stays unchanged. A value that cannot be converted records nothing.
  HRESULT hr = VariantChangeType(&t, &text, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  writes.push_back(textOf(t.bstrVal));
  VariantClear(&t);
  return S_OK;
}
HRESULT Response::get_Cookies(IRequestDictionary** out) { return hand<IRequestDictionary>(cookies, out); }

HRESULT Server::HTMLEncode(BSTR text, BSTR* encoded) {
  if (!encoded) return E_POINTER;
  *encoded = nullptr;
  if (failEncode) return E_FAIL;
  std::u16string out;
  // Each source character is handled once, so the ampersand of an inserted reference is not
  // encoded again: a<b becomes a&lt;b.
  for (char16_t c : textOf(text)) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      default:
        out += c;
    }
  }
  *encoded = bstrOf(out);
  return S_OK;
}
HRESULT Server::get_ScriptTimeout(int32_t* seconds) {
  if (!seconds) return E_POINTER;
  *seconds = scriptTimeout;
  return S_OK;
}
HRESULT Server::put_ScriptTimeout(int32_t seconds) {
  scriptTimeout = seconds;
  return S_OK;
}

VariantDictionary::VariantDictionary() : items(ComRef<Dictionary>::Adopt(new Dictionary)) {}

Session::Session(std::u16string sessionId)
    : id(std::move(sessionId)), staticObjects(ComRef<VariantDictionary>::Adopt(new VariantDictionary)) {}
HRESULT Session::get_SessionID(BSTR* out) {
  if (!out) return E_POINTER;
  *out = bstrOf(id);
  return S_OK;
}
HRESULT Session::get_StaticObjects(IVariantDictionary** out) { return hand<IVariantDictionary>(staticObjects, out); }
HRESULT Session::Abandon() {
  // Counts the call and changes nothing else; the session and its objects stay usable.
  ++abandoned;
  return S_OK;
}

Application::Application() : values(ComRef<Dictionary>::Adopt(new Dictionary)) {}
HRESULT Application::get_Value(BSTR name, VARIANT* value) {
  // The temporary Value owns the key's text and frees it on return; get_Item merely reads it.
  Value key(textOf(name));
  return values->get_Item(key.get(), value);
}
HRESULT Application::put_Value(BSTR name, VARIANT value) {
  Value v;
  VariantCopy(&v.get(), &value);
  values->Add(textOf(name), v);
  return S_OK;
}

HRESULT ScriptingContext::get_Request(IRequest** out) { return hand<IRequest>(request, out); }
HRESULT ScriptingContext::get_Response(IResponse** out) { return hand<IResponse>(response, out); }
HRESULT ScriptingContext::get_Server(IServer** out) { return hand<IServer>(server, out); }
HRESULT ScriptingContext::get_Session(ISessionObject** out) { return hand<ISessionObject>(session, out); }
HRESULT ScriptingContext::get_Application(IApplicationObject** out) {
  return hand<IApplicationObject>(application, out);
}

// The two properties are the names GetProperty knows; a new name there needs a new count here.
HRESULT ObjectContext::Count(int32_t* count) {
  if (!count) return E_POINTER;
  *count = 2;
  return S_OK;
}
HRESULT ObjectContext::GetProperty(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  std::u16string n = textOf(name);
  // The step through NoMembers picks the IDispatch base of each object. An unset session or
  // request gives null here and is answered like an unknown name.
  IDispatch* object =
      sameName(n, u"Session")   ? static_cast<IDispatch*>(static_cast<NoMembers<ISessionObject>*>(session.get()))
      : sameName(n, u"Request") ? static_cast<IDispatch*>(static_cast<NoMembers<IRequest>*>(request.get()))
                                : nullptr;
  if (!object) return E_INVALIDARG;
  value->vt = VT_DISPATCH;
  value->pdispVal = object;
  object->AddRef();
  return S_OK;
}

ContextScope::ContextScope(IUnknown* context) : previous_(comSetObjectContext(context)) {}
ContextScope::~ContextScope() {
  // Putting the old context back returns the one this scope set. Both pointers that
  // comSetObjectContext returned are treated as carrying a reference, hence the two releases.
  // Scopes must end in reverse order of their start, as nested blocks do.
  IUnknown* mine = comSetObjectContext(previous_);
  if (mine) mine->Release();
  if (previous_) previous_->Release();
}

Host::Host(std::u16string sessionId)
    : session(ComRef<Session>::Adopt(new Session(std::move(sessionId)))),
      server(ComRef<Server>::Adopt(new Server)),
      application(ComRef<Application>::Adopt(new Application)) {}

void Host::DeclareSessionObject(const std::u16string& id, IDispatch* object) {
  // Value takes its own reference, so the caller keeps and still has to release the one it had.
  session->staticObjects->items->Add(id, Value(object));
}

ComRef<ScriptingContext> Host::NewPage() {
  auto page = ComRef<ScriptingContext>::Adopt(new ScriptingContext);
  page->request = ComRef<Request>::Adopt(new Request);
  page->response = ComRef<Response>::Adopt(new Response);
  page->server = server;
  page->session = session;
  page->application = application;
  return page;
}

namespace {
// Calls the object's method `name` by name, as a page host does; an object
// without it is passed over.
void callByName(IDispatch* object, const char16_t* name, IUnknown* argument) {
  // GetIDsOfNames takes non-const text, so the name is copied into a writable string.
  std::u16string n(name);
  LPOLESTR names[] = {n.data()};
  DISPID id = 0;
  if (FAILED(object->GetIDsOfNames(IID{}, names, 1, 0, &id))) return;
  VARIANT arg;
  VariantInit(&arg);
  if (argument) {
    arg.vt = VT_UNKNOWN;
    // Borrowed without AddRef, so arg is not cleared after the call. The result of the call is
    // dropped, so a failing OnStartPage does not stop the page.
    arg.punkVal = argument;
  }
  platDispCall(object, id, DISPATCH_METHOD, argument ? &arg : nullptr, argument ? 1 : 0, nullptr, nullptr, nullptr);
}
}  // namespace

void Host::RunPage(ScriptingContext* page, const std::vector<IDispatch*>& pageObjects,
                   const std::function<void()>& body) {
  auto context = ComRef<ObjectContext>::Adopt(new ObjectContext);
  context->session = page->session;
  context->request = page->request;
  // Declared after context, so it is destroyed first and restores the old context while this one
  // is still held. It also covers the OnEndPage calls.
  ContextScope scope(static_cast<IGetContextProperties*>(context.get()));
  IUnknown* scripting = static_cast<IScriptingContext*>(static_cast<NoMembers<IScriptingContext>*>(page));
  for (IDispatch* o : pageObjects) callByName(o, u"OnStartPage", scripting);
  body();
  // For objects A and B the order is A start, B start, body, B end, A end.
  for (auto it = pageObjects.rbegin(); it != pageObjects.rend(); ++it) callByName(*it, u"OnEndPage", nullptr);
}

HRESULT Host::StartSession(const std::u16string& application, EXCEPINFO* excep, const std::u16string& progId,
                           const std::u16string& id) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
  if (FAILED(hr)) return hr;
  ComRef<IDispatch> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::IID_, object.putVoid());
  // Success without an object is turned into a failure, so the code below can rely on a non-null
  // object.
  if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_NOINTERFACE;
  sessionObject = object;
  DeclareSessionObject(id, object.get());
  auto context = ComRef<ObjectContext>::Adopt(new ObjectContext);
  context->session = session;
  context->request = ComRef<Request>::Adopt(new Request);
  // The request of a session start carries just this one server variable; its other collections
  // are empty.
  context->request->serverVariables->Add(u"REMOTE_ADDR", remoteAddress);
  ContextScope scope(static_cast<IGetContextProperties*>(context.get()));
  std::u16string name = u"Initialize";
  LPOLESTR names[] = {name.data()};
  DISPID member = 0;
  if (FAILED(hr = object->GetIDsOfNames(IID{}, names, 1, 0, &member))) return hr;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = bstrOf(application);
  hr = platDispCall(object.get(), member, DISPATCH_METHOD, &arg, 1, nullptr, excep, nullptr);
  // Frees the text made for the argument whether or not the call succeeded; hr keeps the call's
  // result.
  VariantClear(&arg);
  return hr;
}

void Host::EndSession() {
  auto fresh = ComRef<VariantDictionary>::Adopt(new VariantDictionary);
  // Replaces the whole collection instead of emptying it, so a caller still holding the old one
  // keeps its objects alive. The host's own reference in sessionObject must go too before the
  // session object can be destroyed.
  session->staticObjects = fresh;
  sessionObject = ComRef<IDispatch>();
}

}  // namespace asphost
