// The view-change sink of one runtime object: a control's view changes ask
// the runtime to redraw it.
#pragma once
#include <cstdint>

#include "platform/com/comobject.h"
#include "platform/com/ole/oleif.h"

class CViewAdviseSink final : public ComObject<CViewAdviseSink, IAdviseSink> {
 public:
  explicit CViewAdviseSink(uint32_t handle) : handle_(handle) {}
  void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
  void OnViewChange(DWORD aspect, LONG index) override;
  void OnRename(IMoniker*) override {}
  void OnSave() override {}
  void OnClose() override {}

  // Through the object's IViewObject; connected also when it has none.
  void Advise(IUnknown* object);
  void Unadvise(IUnknown* object);
  bool connected() const { return connected_; }

 private:
  friend class ComObject<CViewAdviseSink, IAdviseSink>;
  ~CViewAdviseSink() = default;
  uint32_t handle_;
  bool connected_ = false;
};
