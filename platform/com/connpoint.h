// Connection points: how an object fires events to the sinks that clients
// advise on it. An object offers IConnectionPointContainer and keeps one
// ConnectionPointImpl per event interface (ConnectionPoints holds them);
// each point lists its sinks under cookies counted from 1 and fires an
// event to every sink's IDispatch::Invoke in advise order. Points are used
// on the object's own thread and take no locks.
#pragma once
#include <initializer_list>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/variant.h"

struct CONNECTDATA {
  IUnknown* pUnk;
  uint32_t dwCookie;
};

struct IConnectionPointContainer;

struct IEnumConnections : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  // Each item handed out holds a reference the caller releases; S_FALSE when
  // fewer than `count` were left.
  virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** out) = 0;
};

struct IConnectionPoint : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;
};

struct IConnectionPointContainer : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) = 0;
};

// An enumerator over a snapshot of `items`, each held by a reference of its
// own; E_OUTOFMEMORY when none can be made. For points that keep their
// sinks in a list of their own.
HRESULT platNewConnectionsEnumerator(const std::vector<CONNECTDATA>& items, IEnumConnections** out);

// The point of one event interface (a dispinterface: sinks are called
// through IDispatch::Invoke).
class ConnectionPointImpl final : public ComObject<ConnectionPointImpl, IConnectionPoint> {
 public:
  // `container` is not referenced: it detaches its points when it goes.
  ConnectionPointImpl(REFIID events, IConnectionPointContainer* container);
  void detach() { container_ = nullptr; }

  // Invoke(id, DISPATCH_METHOD, params) on every sink in advise order, each
  // with a result of its own that is cleared after it. A sink advised during
  // the event waits for the next one; a sink unadvised during it (also by
  // itself) is not called after. Answers the number of sinks called.
  uint32_t fire(DISPID id, DISPPARAMS* params);
  // As fire, but the delivery ends at the first sink whose Invoke answers a
  // failure code: the sinks after it receive nothing of this event.
  // Answers the number of sinks called, the failing one included.
  uint32_t fireUntilFailure(DISPID id, DISPPARAMS* params);
  uint32_t sinkCount() const { return uint32_t(sinks_.size()); }

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  // CONNECT_E_CANNOTCONNECT when the sink lacks the event interface.
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  // CONNECT_E_NOCONNECTION for a cookie not advised.
  HRESULT Unadvise(uint32_t cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

 private:
  friend class ComObject<ConnectionPointImpl, IConnectionPoint>;
  ~ConnectionPointImpl();
  uint32_t deliver(DISPID id, DISPPARAMS* params, bool stopOnFailure);
  struct SINK_T {
    uint32_t cookie;
    IDispatch* events;  // the sink's event interface; one reference
  };
  IID events_;
  IConnectionPointContainer* container_;
  std::vector<SINK_T> sinks_;  // advise order
  uint32_t nextCookie_ = 1;
};

// The points of one object, answering for its IConnectionPointContainer.
class ConnectionPoints {
 public:
  ConnectionPoints(IConnectionPointContainer* owner, std::initializer_list<IID> events);
  ~ConnectionPoints();  // detaches and releases every point
  ConnectionPoints(const ConnectionPoints&) = delete;
  ConnectionPoints& operator=(const ConnectionPoints&) = delete;

  // The point of an event interface (no new reference), null when none.
  ConnectionPointImpl* point(REFIID events) const;
  // FindConnectionPoint: CONNECT_E_NOCONNECTION when there is no point.
  HRESULT find(REFIID events, IConnectionPoint** out) const;
  HRESULT enumerate(IEnumConnectionPoints** out) const;

 private:
  std::vector<ConnectionPointImpl*> points_;
};
