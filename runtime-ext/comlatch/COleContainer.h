// The container object a control's site hands out: it names nothing and
// enumerates nothing.
#pragma once
#include <cstdint>

#include "platform/com/comobject.h"
#include "platform/com/ole/oleif.h"

class COleContainer final : public ComObject<COleContainer, IOleContainer> {
 public:
  explicit COleContainer(uint32_t handle) : handle_(handle) {}
  HRESULT ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
  HRESULT LockContainer(BOOL) override { return E_NOTIMPL; }
  uint32_t handle() const { return handle_; }

 private:
  friend class ComObject<COleContainer, IOleContainer>;
  ~COleContainer() = default;
  uint32_t handle_;
};
