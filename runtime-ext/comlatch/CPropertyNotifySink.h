// The property-change sink of one runtime object: a control's changed and
// about-to-change properties go to the runtime's callbacks, a changed one
// with the message its DISPID is mapped to (0 when none).
#pragma once
#include <cstdint>
#include <map>

#include "platform/com/comobject.h"
#include "platform/com/ole/oleif.h"

class CPropertyNotifySink final : public ComObject<CPropertyNotifySink, IPropertyNotifySink> {
 public:
  explicit CPropertyNotifySink(uint32_t handle) : handle_(handle) {}
  HRESULT OnChanged(DISPID id) override;
  HRESULT OnRequestEdit(DISPID id) override;

  void Advise(IUnknown* object);
  void Unadvise(IUnknown* object);
  void MapDispId(DISPID id, int32_t message) { map_[id] = message; }
  bool connected() const { return connected_; }

 private:
  friend class ComObject<CPropertyNotifySink, IPropertyNotifySink>;
  ~CPropertyNotifySink() = default;
  uint32_t handle_;
  uint32_t cookie_ = 0;
  bool connected_ = false;
  std::map<DISPID, int32_t> map_;
};
