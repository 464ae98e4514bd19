/*
 * Lets clients subscribe sinks to an object's events and calls them when an event fires.
 * ConnectionPoints holds one point per event interface; Advise stores a sink under a cookie,
 * deliver invokes the stored sinks, and Unadvise drops one by its cookie. Enumerators work on
 * copies of the lists, so later changes do not disturb them. No locks are taken here, so calls on
 * one point must not overlap across threads.
 */
#include "platform/com/connpoint.h"

#include <algorithm>
#include <new>

namespace {
// These overloads let the Enumerator template count references alike for plain interface pointers
// and for CONNECTDATA.
void holdItem(IUnknown* p) { p->AddRef(); }
void dropItem(IUnknown* p) { p->Release(); }
void holdItem(const CONNECTDATA& d) { d.pUnk->AddRef(); }
void dropItem(const CONNECTDATA& d) { d.pUnk->Release(); }

// An enumerator over a snapshot of items, each held by one reference.
template <class IEnum, class Item>
class Enumerator final : public ComObject<Enumerator<IEnum, Item>, IEnum> {
 public:
  // Takes references of its own on the items.
  Enumerator(const std::vector<Item>& items, size_t at) : items_(items), at_(at) {
    for (const Item& i : items_) holdItem(i);
  }
  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    // Without fetched the caller could not learn of a partial result, so it may be null only for a
    // single item.
    if (!out || (!fetched && count != 1)) return E_POINTER;
    ULONG n = 0;
    // From position 2 of 3 items, a request for 2 hands out one, reports 1 and answers S_FALSE.
    // Each item handed out carries a reference the caller must release.
    for (; n < count && at_ < items_.size(); ++n, ++at_) {
      out[n] = items_[at_];
      holdItem(out[n]);
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Cannot wrap, since at_ never passes the end. Skipping 5 from position 1 of 3 stops at 3 with
    // S_FALSE.
    size_t left = items_.size() - at_;
    at_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  // The copy starts at the current position and holds its own references.
  HRESULT Clone(IEnum** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) Enumerator(items_, at_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // ComObject::Release deletes the object through this private destructor.
  friend class ComObject<Enumerator<IEnum, Item>, IEnum>;
  ~Enumerator() {
    for (const Item& i : items_) dropItem(i);
  }
  std::vector<Item> items_;
  size_t at_;
};
using ConnectionsEnumerator = Enumerator<IEnumConnections, CONNECTDATA>;
using PointsEnumerator = Enumerator<IEnumConnectionPoints, IConnectionPoint*>;
}  // namespace

HRESULT platNewConnectionsEnumerator(const std::vector<CONNECTDATA>& items, IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) ConnectionsEnumerator(items, 0);
  return *out ? S_OK : E_OUTOFMEMORY;
}

ConnectionPointImpl::ConnectionPointImpl(REFIID events, IConnectionPointContainer* container)
    : events_(events), container_(container) {}

ConnectionPointImpl::~ConnectionPointImpl() {
  for (const SINK_T& s : sinks_) s.events->Release();
}

uint32_t ConnectionPointImpl::fire(DISPID id, DISPPARAMS* params) { return deliver(id, params, false); }

uint32_t ConnectionPointImpl::fireUntilFailure(DISPID id, DISPPARAMS* params) { return deliver(id, params, true); }

uint32_t ConnectionPointImpl::deliver(DISPID id, DISPPARAMS* params, bool stopOnFailure) {
  // A snapshot, each sink held, so that an unadvise during the event (which
  // releases the point's reference) leaves the call safe; the point holds
  // itself too, in case a sink lets the container go.
  AddRef();
  std::vector<SINK_T> now = sinks_;
  for (const SINK_T& s : now) s.events->AddRef();
  uint32_t called = 0;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  static constexpr IID IID_NULL{};
  for (const SINK_T& s : now) {
    // Asks the live list, not the snapshot. If A, B and C are advised and A unadvises B, then A
    // and C are called and the answer is 2. A sink added meanwhile waits for the next event.
    // Cookies are compared because one object may be advised twice.
    bool advised = std::any_of(sinks_.begin(), sinks_.end(), [&](const SINK_T& t) { return t.cookie == s.cookie; });
    if (!advised) continue;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr =
        s.events->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, params ? params : &none, &result, nullptr, nullptr);
    // The result is not used, but a sink may have stored something in it that must be freed.
    VariantClear(&result);
    ++called;
    // Comes after the count, so the failing sink is included.
    if (stopOnFailure && FAILED(hr)) break;
  }
  for (const SINK_T& s : now) s.events->Release();
  // Must be last: it may destroy this object, so only the local count is used after it.
  Release();
  return called;
}

HRESULT ConnectionPointImpl::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = events_;
  return S_OK;
}

HRESULT ConnectionPointImpl::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = container_;
  if (!container_) return E_UNEXPECTED;
  container_->AddRef();
  return S_OK;
}

HRESULT ConnectionPointImpl::Advise(IUnknown* sink, uint32_t* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  void* events = nullptr;
  // The reference gained here becomes the point's own, given up in Unadvise or the destructor. The
  // sink must answer the event interface itself, and that interface must derive from IDispatch for
  // the cast below to hold.
  if (FAILED(sink->QueryInterface(events_, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
  *cookie = nextCookie_++;
  sinks_.push_back({*cookie, static_cast<IDispatch*>(events)});
  return S_OK;
}

HRESULT ConnectionPointImpl::Unadvise(uint32_t cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const SINK_T& s) { return s.cookie == cookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  IDispatch* events = it->events;
  sinks_.erase(it);
  events->Release();  // after the erase: releasing may re-enter the point
  return S_OK;
}

HRESULT ConnectionPointImpl::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  std::vector<CONNECTDATA> items;
  // The pointers are borrowed here; the enumerator's constructor adds its own references.
  for (const SINK_T& s : sinks_) items.push_back({s.events, s.cookie});
  return platNewConnectionsEnumerator(items, out);
}

ConnectionPoints::ConnectionPoints(IConnectionPointContainer* owner, std::initializer_list<IID> events) {
  for (const IID& iid : events) points_.push_back(new ConnectionPointImpl(iid, owner));
}

ConnectionPoints::~ConnectionPoints() {
  for (ConnectionPointImpl* p : points_) {
    // A client may keep the point alive past this Release, so its link to the container is cut
    // first.
    p->detach();
    p->Release();
  }
}

// Gives a borrowed pointer, null when no point serves the interface; find adds the reference its
// callers own.
ConnectionPointImpl* ConnectionPoints::point(REFIID events) const {
  for (ConnectionPointImpl* p : points_) {
    IID iid;
    p->GetConnectionInterface(&iid);
    if (iid == events) return p;
  }
  return nullptr;
}

HRESULT ConnectionPoints::find(REFIID events, IConnectionPoint** out) const {
  if (!out) return E_POINTER;
  *out = point(events);
  if (!*out) return CONNECT_E_NOCONNECTION;
  (*out)->AddRef();
  return S_OK;
}

HRESULT ConnectionPoints::enumerate(IEnumConnectionPoints** out) const {
  if (!out) return E_POINTER;
  std::vector<IConnectionPoint*> items(points_.begin(), points_.end());
  *out = new (std::nothrow) PointsEnumerator(items, 0);
  return *out ? S_OK : E_OUTOFMEMORY;
}
