// The connection point of _IDebuggerEngineEvents. Sinks are advised from
// the host's thread and called from the debug thread and Rigwatch's, so the
// list is kept under a lock of its own; the lock is never held while a sink
// runs.
#pragma once
#include <mutex>
#include <vector>

#include "platform/com/connpoint.h"

namespace tracewell {
class EventPoint final : public ComObject<EventPoint, IConnectionPoint> {
 public:
  // `container` is not referenced: it detaches the point when it goes.
  explicit EventPoint(IConnectionPointContainer* container) : container_(container) {}
  void detach();

  // Calls Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD) on each
  // sink in connection order with `args` (already in reverse order). At the
  // first failure the sink's EXCEPINFO becomes the calling thread's error
  // object and firing stops there; that result is answered.
  HRESULT fire(DISPID id, VARIANT* args, uint32_t count);

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  // CONNECT_E_CANNOTCONNECT when the sink does not answer the events
  // interface (an IDispatch).
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

 private:
  friend class ComObject<EventPoint, IConnectionPoint>;
  ~EventPoint();
  struct SINK_T {
    uint32_t cookie;
    IDispatch* events;   // one reference
  };
  std::mutex lock_;
  IConnectionPointContainer* container_;
  std::vector<SINK_T> sinks_;
  uint32_t nextCookie_ = 1;
};
}  // namespace tracewell
