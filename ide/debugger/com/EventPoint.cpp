/*
 * Keeps a list of event sinks, each with one owned reference and a cookie, and calls them in the
 * order they were advised. Advise and Unadvise edit the list under lock_, while fire works on a
 * copy of it, so a sink may advise or unadvise from inside an event. A failing sink ends the
 * round, and its exception details go to the thread's error object before fire returns its result.
 */
#include "com/EventPoint.h"

#include <algorithm>
#include <new>

#include "com/DebuggerIds.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/vartext.h"

namespace tracewell {
namespace {
// The sink's exception as the thread's error object.
void keepException(EXCEPINFO* e) {
  platExcepInfoFill(e);
  ICreateErrorInfo* create = nullptr;
  // Without a new error object the thread keeps its previous one; fire still returns the sink's
  // failure.
  if (FAILED(CreateErrorInfo(&create))) return;
  create->SetGUID(DIID_IDebuggerEngineEvents);
  create->SetSource(e->bstrSource ? e->bstrSource : u"");
  create->SetDescription(e->bstrDescription ? e->bstrDescription : u"");
  create->SetHelpFile(e->bstrHelpFile);
  create->SetHelpContext(e->dwHelpContext);
  void* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IErrorInfo::IID_, &info))) {
    SetErrorInfo(0, static_cast<IErrorInfo*>(info));
    static_cast<IErrorInfo*>(info)->Release();
  }
  create->Release();
}
}  // namespace

EventPoint::~EventPoint() {
  for (const SINK_T& s : sinks_) s.events->Release();
}

void EventPoint::detach() {
  std::lock_guard<std::mutex> g(lock_);
  container_ = nullptr;
}

// The copy fixes who is called: a sink removed during the round may still get the event, and one
// added waits for the next. All sinks share `args`, so a by-reference value written by one is seen
// by the next. With no sinks the result is S_OK.
HRESULT EventPoint::fire(DISPID id, VARIANT* args, uint32_t count) {
  std::vector<SINK_T> now;
  {
    std::lock_guard<std::mutex> g(lock_);
    now = sinks_;
    // Keeps a sink alive if Unadvise drops the list's reference during the round.
    for (const SINK_T& s : now) s.events->AddRef();
  }
  static constexpr IID IID_NULL{};
  HRESULT result = S_OK;
  for (const SINK_T& s : now) {
    DISPPARAMS params{count ? args : nullptr, nullptr, count, 0};
    VARIANT answer;
    VariantInit(&answer);
    EXCEPINFO excep{};
    HRESULT hr = s.events->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &answer, &excep, nullptr);
    VariantClear(&answer);
    if (FAILED(hr)) {
      keepException(&excep);
      platExcepInfoClear(&excep);
      result = hr;
      // Leaves the loop rather than the method, so that the references of the uncalled sinks are
      // released too.
      break;
    }
    platExcepInfoClear(&excep);
  }
  for (const SINK_T& s : now) s.events->Release();
  return result;
}

HRESULT EventPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = DIID_IDebuggerEngineEvents;
  return S_OK;
}

HRESULT EventPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  *out = container_;
  if (!container_) return E_UNEXPECTED;
  // Taken under the lock, so detach cannot come between the test and the AddRef.
  container_->AddRef();
  return S_OK;
}

HRESULT EventPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  void* events = nullptr;
  // Asked before locking, so the sink's code does not run under the lock. The reference gained
  // here is the one the list keeps.
  if (FAILED(sink->QueryInterface(DIID_IDebuggerEngineEvents, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> g(lock_);
  *cookie = nextCookie_++;
  sinks_.push_back({*cookie, static_cast<IDispatch*>(events)});
  return S_OK;
}

HRESULT EventPoint::Unadvise(uint32_t cookie) {
  IDispatch* events = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const SINK_T& s) { return s.cookie == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    events = it->events;
    sinks_.erase(it);
  }
  // Released after unlocking, because a last release can run the sink's destructor, and a call
  // back into this object would deadlock on the non-recursive mutex.
  events->Release();
  return S_OK;
}

HRESULT EventPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  std::vector<CONNECTDATA> items;
  // The items borrow the list's pointers; holding the lock until the enumerator is built stops
  // Unadvise from releasing one meanwhile.
  for (const SINK_T& s : sinks_) items.push_back({s.events, s.cookie});
  return platNewConnectionsEnumerator(items, out);
}
}  // namespace tracewell
