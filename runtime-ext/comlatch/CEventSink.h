// The event sink of one runtime object: the IDispatch that a COM object's
// connection point calls for its events. A DISPID the runtime mapped to a
// message runs the runtime's invoke callback with it; other DISPIDs are
// answered S_OK and go nowhere. An event fired on another thread is run on
// the thread that made the sink, through the global interface table in
// which the sink registers itself when it connects; without that entry it
// is refused with RPC_E_WRONG_THREAD and the runtime is not called.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/com/gitable.h"
#include "platform/com/variant.h"

class CEventSink final : public IDispatch {
 public:
  explicit CEventSink(uint32_t handle);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override;
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override;

  // Connects to the object's event interface `source` (null or GUID_NULL:
  // its default source interface); nothing when there is none.
  void Advise(IUnknown* object, const IID* source);
  // Disconnects and leaves the global interface table.
  void Unadvise(IUnknown* object);
  void MapDispId(DISPID id, int32_t message);
  // Finds the object's default source interface: through
  // IProvideClassInfo2, else the coclass's [default, source] interface.
  bool FindDefaultSource(IUnknown* object);

  bool connected() const { return connected_; }
  const IID& source() const { return source_; }

 private:
  ~CEventSink() = default;
  uint32_t handle_;
  uint32_t cookie_ = 0;
  IID source_{};
  bool connected_ = false;
  std::map<DISPID, int32_t> map_;
  uint32_t thread_;
  std::mutex tableLock_;   // the table and its cookie, read from other threads
  IGlobalInterfaceTable* table_ = nullptr;
  uint32_t tableCookie_ = 0;
  std::atomic<ULONG> count_{1};
};
