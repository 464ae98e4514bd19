/*
 * Implements the Automation object that holds one ASP session's connection to the server and the
 * page context other objects share. Initialize opens the endpoint session and publishes its pipe
 * in info_; OnStartPage and OnEndPage count nested pages, fill and release the page's objects in
 * info_, and attach and detach the server session around the outermost page. GetHalyardContextInfo
 * hands out the address of info_, and Invoke maps late-bound script calls to these methods. The
 * transporter must always be dropped before the endpoint session whose pipe it uses.
 */
#include "endpoints/pagewell/CHalyardServerAspSession.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>

#include "endpoints/session/CHalyardServerEndPointSession.h"
#include "platform/com/comref.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objcontext.h"

namespace {
const char16_t INTERNAL_ERROR[] =
    u"Internal error during Web Application Server session initialization. Technical details: ";
const char16_t NO_CONTEXT[] = u"Unable to retrieve context properties.";
const char16_t NO_SESSION[] = u"Unable to retrieve ASP session object.";
const char16_t NO_SESSION_ID[] = u"Unable to retrieve ASP session ID.";
const char16_t NO_REQUEST[] = u"Unable to retrieve ASP request object.";
const char16_t NO_ADDRESS[] = u"Unable to retrieve remote address.";
const char16_t CONNECT_ERROR[] =
    u"Error during Web Application Server session initialization, please try again later. Technical details for "
    u"the site administrator: ";
const char16_t EVENT_LOG_HINT[] = u" Please check the Windows event log for further information about the problem.";

// GetIDsOfNames searches this table and Invoke switches on the same ids, so a new method needs an
// entry here and a case there.
const PAGEWELL_NAME_T NAMES[] = {
    {DISPID_SESSION_ON_START_PAGE, "OnStartPage"},
    {DISPID_SESSION_ON_END_PAGE, "OnEndPage"},
    {DISPID_SESSION_INITIALIZE, "Initialize"},
    {DISPID_SESSION_GET_CONTEXT_INFO, "GetHalyardContextInfo"},
};

HRESULT fail(const std::u16string& text) { return pagewellReportError(ASP_SESSION_PROGID, text); }

struct OwnedVariant {
  VARIANT v;
  OwnedVariant() { VariantInit(&v); }
  ~OwnedVariant() { VariantClear(&v); }
};

// A context property as the interface I; null when absent or of another kind.
template <class I>
ComRef<I> contextObject(IGetContextProperties* properties, const char16_t* name) {
  ComRef<I> out;
  BSTR n = SysAllocString(name);
  OwnedVariant value;
  HRESULT hr = properties->GetProperty(n, &value.v);
  // Freed before the result is examined, so no outcome leaks the name. The returned reference is
  // separate from the VARIANT's and outlives it.
  SysFreeString(n);
  if (SUCCEEDED(hr) && value.v.vt == VT_DISPATCH && value.v.pdispVal)
    value.v.pdispVal->QueryInterface(I::IID_, out.putVoid());
  return out;
}

// The SessionID text as a 32-bit number (decimal, an optional sign, blanks
// around it); false when it is none.
bool sessionNumber(const std::u16string& text, uint32_t& out) {
  size_t i = 0, end = text.size();
  while (i < end && (text[i] == u' ' || text[i] == u'\t')) ++i;
  while (end > i && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  bool negative = false;
  // The sign is consumed here, so a second one fails the digit test below, and a text of blanks or
  // a lone sign ends at the next check.
  if (i < end && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i == end) return false;
  uint64_t value = 0;
  for (; i < end; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    value = value * 10 + uint64_t(text[i] - u'0');
    // Tested after every digit, so value never exceeds 32 bits before the next multiplication and
    // the 64-bit sum cannot overflow.
    if (value > 0xFFFFFFFFull) return false;
  }
  // The lowest accepted number is -2147483648. Negative ids wrap to their 32-bit pattern, so "-1"
  // yields 0xFFFFFFFF.
  if (negative && value > 0x80000000ull) return false;
  out = negative ? uint32_t(-int64_t(value)) : uint32_t(value);
  return true;
}

// Nulls the field after the release, so a second call does nothing and OnStartPage, which fills
// only null fields, fetches the object anew.
template <class I>
void releaseField(I*& field) {
  if (field) field->Release();
  field = nullptr;
}
}  // namespace

// This object owns its context, so GetContext returns info_ without a lookup, and the page methods
// use the result without a null check. That holds as long as ForgetContext is not called on it.
// The module lock is paired with the unlock in the destructor.
CHalyardServerAspSession::CHalyardServerAspSession() : CAspEndPointHandler(u"") {
  pagewellLock();
  UseContext(&info_);
}

CHalyardServerAspSession::~CHalyardServerAspSession() {
  // The base's transporter sits on the endpoint session's pipe: it goes
  // first, then the session ends the server session and closes the pipe.
  DropTransporter();
  endpoint_.reset();
  info_.pipe = -1;
  // Needed when the object dies inside a page, before OnEndPage has released these; null fields
  // are skipped.
  releaseField(info_.request);
  releaseField(info_.response);
  releaseField(info_.server);
  releaseField(info_.session);
  releaseField(info_.application);
  pagewellUnlock();
}

HRESULT CHalyardServerAspSession::Create(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = new (std::nothrow) CHalyardServerAspSession;
  if (!object) return E_OUTOFMEMORY;
  // QueryInterface takes the caller's reference and Release then gives up the creation reference,
  // which destroys the object when the interface was refused.
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// Gathers session id, remote address and application name before touching an existing connection,
// so a failure up to that point leaves the earlier endpoint session open. Only then is the old
// session ended and the new one opened.
HRESULT CHalyardServerAspSession::Initialize(BSTR applicationName) {
  ComRef<IGetContextProperties> properties;
  if (FAILED(CoGetObjectContext(IGetContextProperties::IID_, properties.putVoid())) || !properties)
    return fail(INTERNAL_ERROR + std::u16string(NO_CONTEXT));
  ComRef<ISessionObject> session = contextObject<ISessionObject>(properties.get(), u"Session");
  if (!session) return fail(INTERNAL_ERROR + std::u16string(NO_SESSION));
  // From here on a failure abandons the ASP session, so that the client's
  // next request starts afresh.
  auto abandon = [&](const char16_t* detail) {
    session->Abandon();
    return fail(INTERNAL_ERROR + std::u16string(detail));
  };
  BSTR idText = nullptr;
  HRESULT hr = session->get_SessionID(&idText);
  std::u16string sessionIdText = idText ? std::u16string(idText, SysStringLen(idText)) : std::u16string();
  // Freed before the result is checked, as the text has been copied and every later path may
  // return.
  SysFreeString(idText);
  uint32_t number = 0;
  if (FAILED(hr) || !sessionNumber(sessionIdText, number)) return abandon(NO_SESSION_ID);
  ComRef<IRequest> request = contextObject<IRequest>(properties.get(), u"Request");
  if (!request) return abandon(NO_REQUEST);
  std::u16string remoteAddress;
  {
    ComRef<IRequestDictionary> variables;
    OwnedVariant key, value, text;
    key.v.vt = VT_BSTR;
    key.v.bstrVal = SysAllocString(u"REMOTE_ADDR");
    if (FAILED(request->get_ServerVariables(variables.put())) || !variables ||
        FAILED(variables->get_Item(key.v, &value.v)) ||
        FAILED(VariantChangeType(&text.v, &value.v, 0, VT_BSTR)) || text.v.vt != VT_BSTR)
      return abandon(NO_ADDRESS);
    if (text.v.bstrVal) remoteAddress.assign(text.v.bstrVal, SysStringLen(text.v.bstrVal));
  }
  char hex[16];
  // A session number of 255 gives "ASP:FF". The longest result is 4 + 8 characters and a NUL, 13
  // bytes, so the buffer suffices.
  std::snprintf(hex, sizeof hex, "ASP:%X", number);
  std::u16string sessionId(hex, hex + std::char_traits<char>::length(hex));
  std::u16string application = applicationName ? std::u16string(applicationName, SysStringLen(applicationName))
                                                : std::u16string();

  // The server refuses a second session under the same id, so the earlier
  // session (if any) ends before the new one opens; the transporter on its
  // pipe goes first.
  DropTransporter();
  EndEarlierSession();
  try {
    endpoint_ = std::make_unique<CHalyardServerEndPointSession>(application, sessionId, remoteAddress);
  } catch (const CHalyardServerException& e) {
    // endpoint_ is null and the pipe is -1 at this point, so objects sharing the context are
    // refused until a later Initialize succeeds.
    session->Abandon();
    return fail(CONNECT_ERROR + e.GetText() + EVENT_LOG_HINT);
  } catch (const std::bad_alloc&) {
    session->Abandon();
    return fail(CONNECT_ERROR + std::u16string(u"Out of memory.") + EVENT_LOG_HINT);
  }
  // Objects holding the address of info_ see the new pipe here, and their next EnsureTransporter
  // moves them onto it.
  info_.pipe = endpoint_->PipeHandle();
  info_.debugPipe = endpoint_->IsDebugPipe();
  // When script calls Initialize in the middle of a page, the Attach of OnStartPage came before
  // this pipe existed, so the page is attached now.
  if (inPage_) Attach();
  return S_OK;
}

void CHalyardServerAspSession::EndEarlierSession() {
  if (!endpoint_) return;
  // The server forgets a session id only once it has ended that session,
  // which it tells by closing the connection: wait (bounded) for that close,
  // so that a new session under the same id is not refused.
  int pipe = endpoint_->PipeHandle();
  try {
    BYTE end[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(end, MSG_END_SESSION, false);
    endpoint_->Transporter().SendMessage(end);
    // One deadline on the steady clock covers the whole wait, so neither stray data nor a change
    // of the system time prolongs it.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetMessageTimeout());
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{pipe, POLLIN, 0};
      // Waits in slices of at most a second: with 2500 ms left it polls for 1000, 1000 and then
      // about 500 ms.
      int ready = ::poll(&p, 1, int(std::min<int64_t>(left.count(), 1000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (ready == 0) continue;
      BYTE scrap[512];
      // Data still in the pipe is read and thrown away, because the end of the stream shows only
      // after it. A read of 0 bytes is the close being waited for.
      ssize_t n = ::read(pipe, scrap, sizeof scrap);
      if (n <= 0 && !(n < 0 && errno == EINTR)) break;  // closed (or failed): the session is over
    }
  } catch (const CHalyardServerException&) {
    // The connection is gone already.
  }
  endpoint_.reset();
  // Resets the shared context together with the endpoint, so no other object builds a transporter
  // on the closed handle.
  info_.pipe = -1;
  info_.debugPipe = false;
}

HRESULT CHalyardServerAspSession::OnStartPage(IUnknown* scriptingContext) {
  HalyardContextInfo* c = GetContext();
  // Only the outermost page fills the context; a nested start just raises the count, so start,
  // start, end, end runs through 1, 2, 1, 0.
  if (++c->pageCount == 1) {
    ComRef<IScriptingContext> page;
    if (scriptingContext &&
        SUCCEEDED(scriptingContext->QueryInterface(IScriptingContext::IID_, page.putVoid())) && page) {
      // The getters hand over a reference that OnEndPage or the destructor gives back; a field
      // already set is kept, since overwriting it would lose its reference.
      if (!c->request) page->get_Request(&c->request);
      if (!c->response) page->get_Response(&c->response);
      if (!c->server) page->get_Server(&c->server);
      if (!c->session) page->get_Session(&c->session);
      if (!c->application) page->get_Application(&c->application);
    }
    Attach();
  }
  inPage_ = true;
  return S_OK;
}

HRESULT CHalyardServerAspSession::OnEndPage() {
  HalyardContextInfo* c = GetContext();
  // The count is tested first, so an end without a start cannot take it below zero.
  if (c->pageCount > 0 && --c->pageCount == 0) {
    // Detaches before releasing the objects, because the program may still ask for page values or
    // write output while that transaction runs.
    Detach();
    releaseField(c->request);
    releaseField(c->response);
    releaseField(c->server);
    releaseField(c->session);
    releaseField(c->application);
  }
  // A nested page's end leaves the outer page running.
  inPage_ = c->pageCount > 0;
  return S_OK;
}

// Gives the address of a member, not a copy or a counted reference: callers must not free it or
// use it after this object is gone.
HRESULT CHalyardServerAspSession::GetHalyardContextInfo(void** context) {
  if (!context) return E_POINTER;
  *context = &info_;
  return S_OK;
}

HRESULT CHalyardServerAspSession::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IHalyardServerSession_12_0::IID_ ? S_OK : S_FALSE;
}

HRESULT CHalyardServerAspSession::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CHalyardServerAspSession::GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) {
  return pagewellInterfaceInfo(IHalyardServerSession_12_0::IID_, index, info);
}

HRESULT CHalyardServerAspSession::GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    // Only the first name is a method; further ones would name arguments, which are not supported
    // here, so they are marked unknown and the call reports DISP_E_UNKNOWNNAME.
    ids[i] = i == 0 ? pagewellFindName(names[0], NAMES, std::size(NAMES)) : DISPID_UNKNOWN;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CHalyardServerAspSession::Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO* excep, uint32_t* argError) {
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  // Initialised, not cleared: the result is an output whose old content may be garbage, which
  // VariantClear would try to free.
  if (result) VariantInit(result);
  HRESULT hr;
  switch (id) {
    case DISPID_SESSION_ON_START_PAGE: {
      if (FAILED(hr = platDispArgCount(params, 1, 1))) return hr;
      OwnedVariant page;
      // The converted argument stays owned by page until the call returns; OnStartPage takes
      // references of its own for what it keeps.
      if (FAILED(hr = DispGetParam(params, 0, VT_UNKNOWN, &page.v, argError))) return hr;
      return OnStartPage(page.v.punkVal);
    }
    case DISPID_SESSION_ON_END_PAGE:
      if (FAILED(hr = platDispArgCount(params, 0, 0))) return hr;
      return OnEndPage();
    case DISPID_SESSION_INITIALIZE: {
      if (FAILED(hr = platDispArgCount(params, 1, 1))) return hr;
      OwnedVariant name;
      if (FAILED(hr = DispGetParam(params, 0, VT_BSTR, &name.v, argError))) return hr;
      hr = Initialize(name.v.bstrVal);
      // Initialize is the method here that reports an error text, so its result is carried into
      // the exception record for late-bound callers.
      pagewellFillException(hr, excep);
      return hr;
    }
    case DISPID_SESSION_GET_CONTEXT_INFO: {
      if (FAILED(hr = platDispArgCount(params, 0, 0))) return hr;
      void* address = nullptr;
      GetHalyardContextInfo(&address);
      if (result) {
        result->vt = VT_I4;
        result->lVal = int32_t(reinterpret_cast<intptr_t>(address));
      }
      return S_OK;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}
