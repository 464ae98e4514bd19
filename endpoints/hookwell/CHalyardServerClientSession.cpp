/*
 * Gives a program a COM object through which it answers an endpoint's requests, and carries the
 * server's events back to it. A program's call checks the current environment, packs its arguments
 * into a fixed-size message record and hands it to the shared CClientSession, which exchanges,
 * posts or buffers it. In the other direction the session thread invokes the event source, whose
 * Invoke runs on the program's thread and leads through the session to DeliverEvent and the
 * connected sinks. Failures inside a call travel as exceptions up to Guard, which turns them into
 * a COM error object. Creation starts the session thread, and destruction stops it before anything
 * it uses is released.
 */
#include "CHalyardServerClientSession.h"

#include <cstring>
#include <new>

#include "platform/com/comref.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/vartext.h"
#include "platform/com/untypeddispatch.h"
#include "platform/msgsink/msgsink.h"

namespace {

constexpr IID IID_NULL{};

// Number of arguments of each Fire method of the event source (101 to 116).
const uint32_t FIRE_ARGS[EVT_COUNT] = {1, 3, 4, 6, 3, 5, 3, 4, 4, 2, 4, 5, 0, 0, 4, 3};

// The event source: carries an event from the session thread to the
// program's thread, where it raises the event on the object's sinks.
class CEventSource final : public ComObject<CEventSource, UntypedDispatch<IHalyardServerClientSessionEventSource_12_0>> {
 public:
  // Holds the session weakly, so a reference to the event source does not keep the session's state
  // alive.
  explicit CEventSource(std::weak_ptr<CClientSession> session) : session_(std::move(session)) {}
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    // Just the first name is a method name; further names would be argument names, which are not
    // supported. They get DISPID_UNKNOWN and make the whole result DISP_E_UNKNOWNNAME, while
    // ids[0] still holds what was found.
    for (uint32_t i = 0; i < count; ++i) {
      ids[i] = i == 0 ? hookwellFindName(names[0], hookwellFireName, EVENT_SOURCE_DISPID_BASE + 1, EVT_COUNT)
                      : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t*) override {
    // Turns the dispatch id back into the event number that sinks see. With ids starting at 101,
    // id 103 is event 3 and must bring FIRE_ARGS[2], that is 4 arguments.
    const DISPID event = id - EVENT_SOURCE_DISPID_BASE;
    if (event < 1 || event > EVT_COUNT) return DISP_E_MEMBERNOTFOUND;
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    // Stands in for missing parameters, so the count check can read cArgs: an event without
    // arguments passes, another one fails with DISP_E_BADPARAMCOUNT.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    if (params->cArgs != FIRE_ARGS[event - 1]) return DISP_E_BADPARAMCOUNT;
    if (result) VariantInit(result);
    // The strong reference keeps the session alive until the delivery returns, even if the object
    // goes while a sink runs. An event that comes after the session has gone counts as delivered.
    std::shared_ptr<CClientSession> session = session_.lock();
    if (!session) return S_OK;
    // The text of this event is meant for the message box, not for the sinks: they get the event
    // with no arguments. An argument that is not a string gives no box.
    if (event == EVT_KILL_SESSION) {
      const VARIANT& text = params->rgvarg[0];
      const char16_t* box = text.vt == VT_BSTR ? text.bstrVal : nullptr;
      return session->DeliverFromSource(EVT_KILL_SESSION, &none, box);
    }
    return session->DeliverFromSource(event, params, nullptr);
  }

 private:
  std::weak_ptr<CClientSession> session_;
};

// Takes the length from the BSTR itself, so embedded NULs are kept; a null BSTR is the empty
// string.
std::u16string toWide(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
// Widens byte by byte without a code page, which is right for ASCII such as the method names in
// error texts. Text from the program goes through hwFromOem instead.
std::u16string toWide(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// Writes at most `limit` - 1 characters of `text` at byte `at` of a cleared record.
void putText(BYTE* record, size_t at, const std::u16string& text, size_t limit) {
  // The limit counts the terminator, which is not written but is the zero already in the record. A
  // limit of 255 copies at most 254 characters, 508 bytes, and silently cuts the rest. The limit
  // must be at least 1, or the subtraction wraps.
  size_t n = std::min(text.size(), limit - 1);
  std::memcpy(record + at, text.data(), n * 2);
}
void putI32(BYTE* record, size_t at, int32_t v) { std::memcpy(record + at, &v, 4); }

// A value record for an answer text; the program owns it.
int32_t newTextRecord(const std::u16string& text) {
  // Throws instead of returning 0, so it must run inside Guard.
  VALUE_RECORD_T* r = valueRecordFromText(text);
  if (!r) throw CClientSessionError{u"Out of memory"};
  return valueRecordHandle(r);
}

// Converts an argument of Invoke into `out` (which the caller clears).
HRESULT arg(DISPPARAMS* params, uint32_t position, VARTYPE vt, VARIANT* out, uint32_t* argError) {
  // The position counts from the left, although DISPPARAMS stores arguments last first;
  // DispGetParam does the reversal and the conversion to the wanted type.
  VariantInit(out);
  return DispGetParam(params, position, vt, out, argError);
}

}  // namespace

// ---- creation and destruction ----

CHalyardServerClientSession::CHalyardServerClientSession()
    : session_(std::make_shared<CClientSession>()),
      points_(this, {DIID_IHalyardServerClientSessionEvents_12_0, IID_IPropertyNotifySink}) {
  hookwellLock();
  eventSource_ = new CEventSource(session_);
}

// Stop has to come first: while it waits it still runs calls sent by the session thread, and these
// need the event source and the connection points. The library lock taken in the constructor is
// given back last.
CHalyardServerClientSession::~CHalyardServerClientSession() {
  session_->Stop();
  eventSource_->Release();
  hookwellUnlock();
}

HRESULT CHalyardServerClientSession::Create(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // If the start or the QueryInterface fails, the Release below destroys the object, and its
  // destructor stops whatever was started. On success the reference from QueryInterface is the one
  // left to the caller.
  auto* object = new (std::nothrow) CHalyardServerClientSession;
  if (!object) return E_OUTOFMEMORY;
  // The creator's reference is the temporary one: the start runs with it held.
  HRESULT hr = object->StartSessionThread();
  if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// The session keeps this object as a plain pointer without a reference, so the destructor must
// call Stop before the object goes.
HRESULT CHalyardServerClientSession::StartSessionThread() { return session_->Start(this, eventSource_); }

// ---- events ----

HRESULT CHalyardServerClientSession::DeliverEvent(DISPID event, DISPPARAMS* args, const char16_t* killText) {
  // The box comes before the sinks are called and appears even when no sink is connected.
  if (killText) {
    std::string text = hwToAnsi(killText);
    platMessageBox(text.c_str(), nullptr, MB_ICONEXCLAMATION);
  }
  ConnectionPointImpl* point = points_.point(DIID_IHalyardServerClientSessionEvents_12_0);
  if (!point) return S_OK;
  ComRef<IEnumConnections> sinks;
  if (FAILED(point->EnumConnections(sinks.put()))) return S_OK;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  CONNECTDATA item;
  ULONG fetched = 0;
  HRESULT hr = S_OK;
  while (sinks->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    // Next hands over a reference with each connection; adopting it releases it at the end of the
    // round, also on continue and return.
    ComRef<IUnknown> unknown = ComRef<IUnknown>::Adopt(item.pUnk);
    if (!unknown) continue;
    ComRef<IDispatch> sink;
    // A sink that has no IDispatch is skipped and does not fail the event.
    if (FAILED(unknown->QueryInterface(IDispatch::IID_, sink.putVoid())) || !sink) continue;
    VARIANT result;
    VariantInit(&result);
    hr = sink->Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, args ? args : &none, &result, nullptr,
                      nullptr);
    VariantClear(&result);
    // The first sink that fails ends the delivery: sinks after it do not get the event, and its
    // HRESULT goes back to whoever raised the event.
    if (FAILED(hr)) return hr;  // the sink's error object stays the thread's
  }
  return S_OK;
}

// ---- errors and the environment rule ----

HRESULT hookwellReportError(const std::u16string& text) {
  // Builds an error object and makes it the thread's current one, where the caller or Invoke picks
  // it up. The result is DISP_E_EXCEPTION on every path, even when no object could be made and the
  // text is lost. SetErrorInfo takes its own reference, so both references held here are released.
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return DISP_E_EXCEPTION;
  create->SetGUID(IID_NULL);
  create->SetSource(u"" HOOKWELL_PROGID);
  create->SetDescription(text.c_str());
  void* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IErrorInfo::IID_, &info))) {
    SetErrorInfo(0, static_cast<IErrorInfo*>(info));
    static_cast<IErrorInfo*>(info)->Release();
  }
  create->Release();
  return DISP_E_EXCEPTION;
}

// Runs the body of an interface method and turns a session failure or lack of memory into an
// HRESULT, since C++ exceptions must not cross a COM interface. Methods clear their out parameters
// before calling it, so a failed call leaves 0 or null there.
template <class F>
HRESULT CHalyardServerClientSession::Guard(F&& body) {
  try {
    body();
    return S_OK;
  } catch (const CClientSessionError& e) {
    return hookwellReportError(e.text);
  } catch (const std::bad_alloc&) {
    return hookwellReportError(u"Out of memory");
  }
}

namespace {
std::u16string unsupported(const char* name) {
  return u"Unsupported endpoint subsystem operation. " + toWide(name) + u" is not available.";
}
}  // namespace

void CHalyardServerClientSession::RequireAsp(const char* name) const {
  WORD e = session_->Environment();
  // An environment of 0, the session's initial value, passes as well, so a call is refused only
  // when a different environment has been set.
  if (e != 0 && e != SENDER_ASP_ENDPOINT) throw CClientSessionError{unsupported(name)};
}

void CHalyardServerClientSession::RequireWebService(const char* name) const {
  WORD e = session_->Environment();
  if (e != 0 && e != SENDER_WEB_SERVICE_ENDPOINT) throw CClientSessionError{unsupported(name)};
}

// ---- the program's interface ----

HRESULT CHalyardServerClientSession::OutputString(BSTR html) {
  // The text goes to the session's output buffer as kind 0, so it may reach the endpoint later
  // than this call returns.
  return Guard([&] {
    RequireAsp("OutputString");
    session_->AppendOutput(toWide(html), 0);
  });
}

HRESULT CHalyardServerClientSession::OutputPlainText(BSTR text) {
  return Guard([&] {
    RequireAsp("OutputPlainText");
    // Kind 1 marks plain text. Switching between this and HTML output makes AppendOutput flush
    // first, which keeps the pieces in the order they were written.
    session_->AppendOutput(toWide(text), 1);
  });
}

HRESULT CHalyardServerClientSession::OutputData(int32_t lpData) {
  return Guard([&] {
    RequireAsp("OutputData");
    // The argument is the 32-bit address of a NUL-terminated OEM string. Going through uint32_t
    // avoids sign extension on a wider pointer: -16 becomes 0xFFFFFFF0, not an address with the
    // upper half set. A null address appends empty text.
    const char* text = reinterpret_cast<const char*>(uintptr_t(uint32_t(lpData)));
    session_->AppendOutput(text ? hwFromOem(text, std::strlen(text)) : std::u16string(), 0);
  });
}

HRESULT CHalyardServerClientSession::RequestFileRecords(int32_t hWbpo) {
  return Guard([&] {
    RequireAsp("RequestFileRecords");
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    // The last argument tells whether an answer is expected and must agree with the way of
    // sending: true goes with CallEndPoint, false with PostToEndPoint.
    CMessageTransporter::InitMessage(record, MSG_REQUEST_FILE_RECORDS, true);
    putI32(record, 112, hWbpo);
    // The null answer means that the call still waits for the endpoint's reply but takes no text
    // from it.
    session_->CallEndPoint(nullptr, record);
  });
}

HRESULT CHalyardServerClientSession::RequestFileFieldValues(int32_t hWbpo) {
  return Guard([&] {
    RequireAsp("RequestFileFieldValues");
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_REQUEST_FILE_FIELD_VALUES, true);
    putI32(record, 112, hWbpo);
    session_->CallEndPoint(nullptr, record);
  });
}

HRESULT CHalyardServerClientSession::HtmlFormValue(BSTR formName, int32_t* pValue) {
  if (!pValue) return E_POINTER;
  *pValue = 0;
  return Guard([&] {
    RequireAsp("HtmlFormValue");
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_HTML_FORM_VALUE, true);
    // Names longer than 254 characters are cut to fit the field.
    putText(record, 112, toWide(formName), 255);
    std::u16string answer;
    session_->CallEndPoint(&answer, record);
    *pValue = newTextRecord(answer);
  });
}

HRESULT CHalyardServerClientSession::HtmlQueryString(BSTR variable, BSTR* retVal) {
  if (!retVal) return E_POINTER;
  *retVal = nullptr;
  return Guard([&] {
    RequireAsp("HtmlQueryString");
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_HTML_QUERY_STRING, true);
    putText(record, 112, toWide(variable), 255);
    std::u16string answer;
    session_->CallEndPoint(&answer, record);
    *retVal = SysAllocStringLen(answer.data(), uint32_t(answer.size()));
    // An empty answer still gives an allocated, empty BSTR, so null here can only mean that memory
    // ran out. The caller frees the string.
    if (!*retVal) throw CClientSessionError{u"Out of memory"};
  });
}

// Has no environment check, unlike the output and request methods, and waits for no answer. The
// text follows the 4-byte type at byte 116 and is cut after 254 characters.
HRESULT CHalyardServerClientSession::LogEvent(int32_t eventType, BSTR event) {
  return Guard([&] {
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_LOG_EVENT, false);
    putI32(record, 112, eventType);
    putText(record, 116, toWide(event), 255);
    session_->PostToEndPoint(record);
  });
}

HRESULT CHalyardServerClientSession::GetCookie(BSTR cookieName, BSTR cookieKeyName, int32_t* pValue) {
  if (!pValue) return E_POINTER;
  *pValue = 0;
  return Guard([&] {
    RequireAsp("GetCookie");
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_GET_COOKIE, true);
    putText(record, 112, toWide(cookieName), 255);
    // The second name starts right behind the first field: 112 + 255 * 2 = 622.
    putText(record, 622, toWide(cookieKeyName), 255);
    std::u16string answer;
    session_->CallEndPoint(&answer, record);
    *pValue = newTextRecord(answer);
  });
}

HRESULT CHalyardServerClientSession::SetCookie(BSTR cookieName, BSTR cookieKeyName, BSTR value) {
  return Guard([&] {
    RequireAsp("SetCookie");
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_SET_COOKIE, false);
    putText(record, 112, toWide(cookieName), 255);
    putText(record, 622, toWide(cookieKeyName), 255);
    std::u16string v = toWide(value);
    // A value of up to 253 characters fits the field at 1132 with its terminator. From 254
    // characters on it travels as a blob behind the record, here 508 bytes, and the field stays
    // empty. The blob length must be in the record before it is posted.
    if (v.size() > CClientSession::FIELD_TEXT_CHARS) {
      DWORD bytes = DWORD(v.size() * 2);  // no NUL
      recordSetBlobLength(record, bytes);
      session_->PostToEndPoint(record, v.data(), bytes);
    } else {
      putText(record, 1132, v, 254);
      session_->PostToEndPoint(record);
    }
  });
}

HRESULT CHalyardServerClientSession::SetCookieAttrib(BSTR cookieName, DATE expires, BSTR domain, BSTR path,
                                                     VARIANT_BOOL secure) {
  return Guard([&] {
    RequireAsp("SetCookieAttrib");
    alignas(8) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_SET_COOKIE_ATTRIB, false);
    putText(record, 112, toWide(cookieName), 255);
    // The date is an 8-byte double, so it starts at 624, the next multiple of 8 after the name's
    // end at 622. The rest follows without gaps: domain at 632, path at 632 + 510 = 1142, the flag
    // at 1142 + 510 = 1652.
    std::memcpy(record + 624, &expires, 8);
    putText(record, 632, toWide(domain), 255);
    putText(record, 1142, toWide(path), 255);
    putI32(record, 1652, int32_t(secure));
    session_->PostToEndPoint(record);
  });
}

HRESULT CHalyardServerClientSession::HttpServerVariable(BSTR variableName, int32_t* pValue) {
  if (!pValue) return E_POINTER;
  *pValue = 0;
  return Guard([&] {
    RequireAsp("HttpServerVariable");
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_HTTP_SERVER_VARIABLE, true);
    putText(record, 112, toWide(variableName), 255);
    std::u16string answer;
    session_->CallEndPoint(&answer, record);
    *pValue = newTextRecord(answer);
  });
}

HRESULT CHalyardServerClientSession::GetWebServiceRequestHeaders(int32_t* pValue) {
  if (!pValue) return E_POINTER;
  *pValue = 0;
  return Guard([&] {
    RequireWebService("WebServiceRequestHeaders");
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_GET_WEB_SERVICE_REQUEST_HEADERS, true);
    std::u16string answer;
    session_->CallEndPoint(&answer, record);
    // With no headers the program still gets a record handle, from a record made without text, so
    // it can treat the result the same way in both cases.
    if (answer.empty()) {
      VALUE_RECORD_T* r = valueRecordNew();
      if (!r) throw CClientSessionError{u"Out of memory"};
      *pValue = valueRecordHandle(r);
    } else {
      *pValue = newTextRecord(answer);
    }
  });
}

HRESULT CHalyardServerClientSession::AddWebServiceResponseHeader(int32_t lpData) {
  return Guard([&] {
    RequireWebService("AddWebServiceResponseHeader");
    const char* text = reinterpret_cast<const char*>(uintptr_t(uint32_t(lpData)));
    // The length in bytes, not in converted characters, chooses between field and blob and sets
    // the blob's size.
    const size_t narrow = text ? std::strlen(text) : 0;
    std::u16string wide = hwFromOem(text, narrow);
    alignas(4) BYTE record[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(record, MSG_ADD_WEB_SERVICE_RESPONSE_HEADER, false);
    if (narrow > CClientSession::FIELD_TEXT_CHARS) {
      // Unlike the cookie value, this blob includes a terminator: 300 bytes of text give 301
      // characters, 602 bytes. Where the code page uses several bytes for one character, the
      // converted text is shorter and the remainder stays zero.
      std::u16string blob(narrow + 1, u'\0');  // the converted text, then zeros
      std::copy(wide.begin(), wide.begin() + std::min(wide.size(), narrow), blob.begin());
      DWORD bytes = DWORD(blob.size() * 2);
      recordSetBlobLength(record, bytes);
      session_->PostToEndPoint(record, blob.data(), bytes);
    } else {
      putText(record, 112, wide, 254);
      session_->PostToEndPoint(record);
    }
  });
}

HRESULT CHalyardServerClientSession::get_CurrentEnvironment(int32_t* pVal) {
  if (!pVal) return E_POINTER;
  // An environment that is neither of the two known ones, including the initial 0, is reported as
  // envNone. Nothing here throws, so Guard is not needed.
  WORD e = session_->Environment();
  *pVal = e == SENDER_ASP_ENDPOINT ? envASP : e == SENDER_WEB_SERVICE_ENDPOINT ? envWebService : envNone;
  return S_OK;
}

// Not implemented, like the two methods below; the flag is still set, so a program that ignores
// the HRESULT reads false.
HRESULT CHalyardServerClientSession::OutputImage(BSTR, VARIANT_BOOL* retVal) {
  if (retVal) *retVal = VARIANT_FALSE;
  return E_NOTIMPL;
}
HRESULT CHalyardServerClientSession::OutputTextFile(BSTR, VARIANT_BOOL* retVal) {
  if (retVal) *retVal = VARIANT_FALSE;
  return E_NOTIMPL;
}
HRESULT CHalyardServerClientSession::SetDevelopmentOnly() { return E_NOTIMPL; }

// ---- IDispatch ----

HRESULT CHalyardServerClientSession::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

// Agrees with the count of 0 above: callers bind by name through GetIDsOfNames and Invoke.
HRESULT CHalyardServerClientSession::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CHalyardServerClientSession::GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    // The ids run from 1 to MTH_COUNT, the range that Invoke accepts. As in the event source,
    // argument names are not resolved.
    ids[i] = i == 0 ? hookwellFindName(names[0], hookwellMethodName, 1, MTH_COUNT) : DISPID_UNKNOWN;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CHalyardServerClientSession::Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params,
                                            VARIANT* result, EXCEPINFO* excep, uint32_t* argError) {
  if (id < 1 || id > MTH_COUNT) return DISP_E_MEMBERNOTFOUND;
  const bool get = id == MTH_CURRENT_ENVIRONMENT;
  // The one property may be read with either flag, as some callers use method syntax for it; the
  // other ids are plain methods.
  if (get ? !(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) : !(flags & DISPATCH_METHOD))
    return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  // Both this table and TYPES are indexed by id - 1 and must stay in step with the ids and the
  // switch. For id 11, ARGS[10] is 5 and TYPES[10] lists five types, the arguments of
  // SetCookieAttrib. Passing the count as both minimum and maximum rules out optional arguments.
  static const uint32_t ARGS[MTH_COUNT] = {1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 5, 1, 3, 0, 1, 0, 0, 1};
  HRESULT hr = platDispArgCount(params, ARGS[id - 1], ARGS[id - 1]);
  if (FAILED(hr)) return hr;
  VARIANT a[5];
  // Initialises all five, also those the method does not use, because the clearing at the end
  // covers the whole array even when a conversion stops early.
  for (VARIANT& v : a) VariantInit(&v);
  // The types of each method's arguments, in natural order.
  static const VARTYPE TYPES[MTH_COUNT][5] = {
      {VT_BSTR}, {VT_I4}, {VT_BSTR}, {VT_BSTR}, {VT_I4, VT_BSTR}, {VT_BSTR}, {VT_BSTR}, {VT_I4}, {VT_BSTR},
      {VT_BSTR, VT_BSTR}, {VT_BSTR, VT_DATE, VT_BSTR, VT_BSTR, VT_BOOL}, {VT_BSTR}, {VT_BSTR, VT_BSTR, VT_BSTR},
      {}, {VT_I4}, {}, {}, {VT_I4}};
  for (uint32_t i = 0; i < ARGS[id - 1] && SUCCEEDED(hr); ++i) hr = arg(params, i, TYPES[id - 1][i], &a[i], argError);
  if (SUCCEEDED(hr)) {
    int32_t n = 0;
    BSTR text = nullptr;
    VARIANT_BOOL flag = VARIANT_FALSE;
    VARTYPE out = VT_EMPTY;
    switch (id) {
      case MTH_OUTPUT_STRING: hr = OutputString(a[0].bstrVal); break;
      case MTH_REQUEST_FILE_RECORDS: hr = RequestFileRecords(a[0].lVal); break;
      case MTH_HTML_FORM_VALUE: hr = HtmlFormValue(a[0].bstrVal, &n), out = VT_I4; break;
      case MTH_HTML_QUERY_STRING: hr = HtmlQueryString(a[0].bstrVal, &text), out = VT_BSTR; break;
      case MTH_LOG_EVENT: hr = LogEvent(a[0].lVal, a[1].bstrVal); break;
      case MTH_OUTPUT_IMAGE: hr = OutputImage(a[0].bstrVal, &flag), out = VT_BOOL; break;
      case MTH_OUTPUT_TEXT_FILE: hr = OutputTextFile(a[0].bstrVal, &flag), out = VT_BOOL; break;
      case MTH_REQUEST_FILE_FIELD_VALUES: hr = RequestFileFieldValues(a[0].lVal); break;
      case MTH_OUTPUT_PLAIN_TEXT: hr = OutputPlainText(a[0].bstrVal); break;
      case MTH_GET_COOKIE: hr = GetCookie(a[0].bstrVal, a[1].bstrVal, &n), out = VT_I4; break;
      case MTH_SET_COOKIE_ATTRIB:
        hr = SetCookieAttrib(a[0].bstrVal, a[1].date, a[2].bstrVal, a[3].bstrVal, a[4].boolVal);
        break;
      case MTH_HTTP_SERVER_VARIABLE: hr = HttpServerVariable(a[0].bstrVal, &n), out = VT_I4; break;
      case MTH_SET_COOKIE: hr = SetCookie(a[0].bstrVal, a[1].bstrVal, a[2].bstrVal); break;
      case MTH_SET_DEVELOPMENT_ONLY: hr = SetDevelopmentOnly(); break;
      case MTH_OUTPUT_DATA: hr = OutputData(a[0].lVal); break;
      case MTH_CURRENT_ENVIRONMENT: hr = get_CurrentEnvironment(&n), out = VT_I4; break;
      case MTH_GET_WEB_SERVICE_REQUEST_HEADERS: hr = GetWebServiceRequestHeaders(&n), out = VT_I4; break;
      // The range check at the top leaves just one id for this branch, so a new method needs its
      // own case as well as table entries.
      default: hr = AddWebServiceResponseHeader(a[0].lVal); break;
    }
    // The result is written only on success. A string moves into it and `text` is nulled, so the
    // SysFreeString below frees it only when the caller asked for no result.
    if (SUCCEEDED(hr) && result && out != VT_EMPTY) {
      VariantInit(result);
      result->vt = out;
      if (out == VT_I4) result->lVal = n;
      else if (out == VT_BSTR) result->bstrVal = text, text = nullptr;
      else result->boolVal = flag;
    }
    SysFreeString(text);
  }
  // Frees the converted copies of the arguments; the methods have copied what they need into
  // records or the output buffer by now.
  for (VARIANT& v : a) VariantClear(&v);
  // Callers of Invoke expect the error in EXCEPINFO, so the source and text are copied there from
  // the error object that Guard left on the thread. The caller frees both strings.
  if (hr == DISP_E_EXCEPTION && excep) {
    std::memset(excep, 0, sizeof *excep);
    excep->scode = DISP_E_EXCEPTION;
    IErrorInfo* info = nullptr;
    // GetErrorInfo also takes the object off the thread, which is why it has to be set again for
    // callers that read it themselves.
    if (GetErrorInfo(0, &info) == S_OK && info) {
      info->GetSource(&excep->bstrSource);
      info->GetDescription(&excep->bstrDescription);
      SetErrorInfo(0, info);  // stays the thread's too
      info->Release();
    }
  }
  return hr;
}

// ---- class information, connection points, error support ----

HRESULT CHalyardServerClientSession::GetClassInfo(ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CHalyardServerClientSession::GetGUID(uint32_t kind, GUID* guid) {
  if (!guid) return E_POINTER;
  // The default event interface is the only kind known here; for another kind the GUID is cleared
  // before the failure is returned.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *guid = GUID{};
    return E_INVALIDARG;
  }
  *guid = DIID_IHalyardServerClientSessionEvents_12_0;
  return S_OK;
}

HRESULT CHalyardServerClientSession::EnumConnectionPoints(IEnumConnectionPoints** out) {
  return points_.enumerate(out);
}

HRESULT CHalyardServerClientSession::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  return points_.find(iid, out);
}

HRESULT CHalyardServerClientSession::InterfaceSupportsErrorInfo(REFIID iid) {
  // Callers ask this before they rely on the thread's error object. S_OK is given just for the
  // interface whose methods report through Guard.
  return iid == IID_IHalyardServerClientSession_12_0 ? S_OK : S_FALSE;
}
