/*
 * Connects a COM object's events to the runtime and takes the connection down again. Advise first
 * enters the sink in the global interface table, then settles source_ and connects to that
 * connection point. Events arrive in Invoke: on the creating thread they are looked up in map_ and
 * passed to the runtime's callback, on another thread they go through a proxy and enter Invoke a
 * second time on the creating thread. Unadvise undoes the connection first and the table entry
 * second. tableLock_ covers just the table pointer and its cookie; the map and the connection
 * cookie are used without it, so they belong to the creating thread.
 */
#include "runtime-ext/comlatch/CEventSink.h"

#include "platform/com/classinfo.h"
#include "platform/com/comclass.h"
#include "platform/com/comref.h"
#include "platform/com/connpoint.h"
#include "platform/process/winprocess.h"
#include "runtime-ext/comlatch/latchstate.h"

namespace {
constexpr GUID NULL_GUID{};
// Both bits of the first mask must be set, and one bit of the second is enough to reject. So 0x3
// is accepted, 0x2 (a source that is not the default) is not, and 0x7 is excluded.
enum : int32_t { FLAGS_DEFAULT_SOURCE = 0x3, FLAGS_EXCLUDED = 0xC };

// Connection point `source` of the object (null when it has none).
ComRef<IConnectionPoint> pointOf(IUnknown* object, const IID& source) {
  ComRef<IConnectionPointContainer> container;
  ComRef<IConnectionPoint> point;
  if (object && SUCCEEDED(object->QueryInterface(IConnectionPointContainer::IID_, container.putVoid())) && container)
    container->FindConnectionPoint(source, point.put());
  return point;
}
}  // namespace

// The constructing thread becomes the one that events run on, so the sink must be made on the
// runtime's thread.
CEventSink::CEventSink(uint32_t handle) : handle_(handle), thread_(GetCurrentThreadId()) {}

HRESULT CEventSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Until source_ is settled, a request for GUID_NULL must not match it. Advise sets source_
  // before connecting because a connection point may ask the sink for exactly that interface.
  if (iid == IUnknown::IID_ || iid == IDispatch::IID_ || (!(source_ == NULL_GUID) && iid == source_)) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CEventSink::Release() {
  // The count is kept in a local because the member is gone after the delete.
  ULONG left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT CEventSink::GetTypeInfoCount(uint32_t*) { return E_NOTIMPL; }
HRESULT CEventSink::GetTypeInfo(uint32_t, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CEventSink::GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CEventSink::Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, uint32_t* argError) {
  // map_ has no lock; this test keeps other threads away from it.
  if (GetCurrentThreadId() == thread_) {
    auto at = map_.find(id);
    if (at != map_.end() && latchCallbacks.invoke)
      latchCallbacks.invoke(handle_, at->second, &iid, lcid, flags, params, result, excep, argError);
    return S_OK;
  }
  // Another thread: the call runs on the sink's own thread, through the table.
  // The proxy is fetched without the lock: fetching it waits for the sink's
  // thread, which may be taking the lock to disconnect.
  IGlobalInterfaceTable* table = nullptr;
  uint32_t cookie = 0;
  {
    std::lock_guard<std::mutex> hold(tableLock_);
    table = table_;
    cookie = tableCookie_;
    // The extra reference keeps the table usable after the lock is dropped, even if Unadvise
    // releases the sink's own reference meanwhile.
    if (table) table->AddRef();
  }
  if (!table) return RPC_E_WRONG_THREAD;
  ComRef<IDispatch> proxy;
  HRESULT hr = table->GetInterfaceFromGlobal(cookie, IDispatch::IID_, proxy.putVoid());
  table->Release();
  // The entry can be revoked between copying the cookie and fetching the proxy; the event is then
  // refused like one without a table.
  if (FAILED(hr) || !proxy) return RPC_E_WRONG_THREAD;
  return proxy->Invoke(id, iid, lcid, flags, params, result, excep, argError);
}

void CEventSink::Advise(IUnknown* object, const IID* source) {
  if (!object) return;
  {
    std::lock_guard<std::mutex> hold(tableLock_);
    // An entry that exists already is kept, so a repeated Advise registers once. Registering
    // before connecting means that the first foreign event already finds the entry.
    if (!table_) {
      IGlobalInterfaceTable* table = nullptr;
      if (SUCCEEDED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                     IGlobalInterfaceTable::IID_, reinterpret_cast<void**>(&table))) &&
          table) {
        table_ = table;
        if (FAILED(table_->RegisterInterfaceInGlobal(static_cast<IDispatch*>(this), IDispatch::IID_, &tableCookie_)))
          tableCookie_ = 0;
      }
    }
  }
  // On a fresh sink a null pointer leaves source_ at GUID_NULL, so both ways of asking for the
  // default lead to the search below.
  if (source) source_ = *source;
  if (source_ == NULL_GUID && !FindDefaultSource(object)) return;
  ComRef<IConnectionPoint> point = pointOf(object, source_);
  uint32_t cookie = 0;
  if (point && SUCCEEDED(point->Advise(static_cast<IDispatch*>(this), &cookie))) {
    cookie_ = cookie;
    connected_ = true;
  }
}

bool CEventSink::FindDefaultSource(IUnknown* object) {
  source_ = NULL_GUID;
  if (!object) return false;
  ComRef<IProvideClassInfo2> info2;
  // The outcome is judged by the GUID and not by GetGUID's result: while source_ is still
  // GUID_NULL, the search goes on through the coclass.
  if (SUCCEEDED(object->QueryInterface(IProvideClassInfo2::IID_, info2.putVoid())) && info2)
    info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source_);
  if (!(source_ == NULL_GUID)) return true;
  source_ = NULL_GUID;
  ComRef<IProvideClassInfo> info;
  ComRef<ITypeInfo> coclass;
  if (FAILED(object->QueryInterface(IProvideClassInfo::IID_, info.putVoid())) || !info ||
      FAILED(info->GetClassInfo(coclass.put())) || !coclass)
    return false;
  TYPEATTR* attr = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attr)) || !attr) return false;
  // The count is copied out because attr may not be read after ReleaseTypeAttr.
  uint16_t count = attr->cImplTypes;
  coclass->ReleaseTypeAttr(attr);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t flags = 0;
    if (FAILED(coclass->GetImplTypeFlags(i, &flags))) continue;
    if ((flags & FLAGS_DEFAULT_SOURCE) != FLAGS_DEFAULT_SOURCE || (flags & FLAGS_EXCLUDED)) continue;
    HREFTYPE ref = 0;
    ComRef<ITypeInfo> events;
    if (FAILED(coclass->GetRefTypeOfImplType(i, &ref)) || FAILED(coclass->GetRefTypeInfo(ref, events.put())) ||
        !events)
      continue;
    TYPEATTR* eventsAttr = nullptr;
    if (SUCCEEDED(events->GetTypeAttr(&eventsAttr)) && eventsAttr) {
      source_ = eventsAttr->guid;   // the last such interface wins
      events->ReleaseTypeAttr(eventsAttr);
    }
  }
  return !(source_ == NULL_GUID);
}

void CEventSink::Unadvise(IUnknown* object) {
  if (connected_) {
    ComRef<IConnectionPoint> point = pointOf(object, source_);
    if (point) point->Unadvise(cookie_);
    // Cleared even when the object no longer yields the connection point, so a second call does
    // not use the old cookie.
    connected_ = false;
    cookie_ = 0;
  }
  IGlobalInterfaceTable* table = nullptr;
  uint32_t cookie = 0;
  {
    // The table is taken out of the members under the lock but revoked after it, so a foreign
    // Invoke is not held up by the revocation.
    std::lock_guard<std::mutex> hold(tableLock_);
    table = table_;
    cookie = tableCookie_;
    table_ = nullptr;
    tableCookie_ = 0;
  }
  if (table) {
    // Revoking may give back the table's reference to this sink: last.
    AddRef();
    if (cookie) table->RevokeInterfaceFromGlobal(cookie);
    table->Release();
    Release();
  }
}

void CEventSink::MapDispId(DISPID id, int32_t message) { map_[id] = message; }
