/*
 * Passes a control's property notifications to the runtime's callbacks. Advise connects to the
 * object's IPropertyNotifySink connection point and keeps the cookie; Unadvise needs the same
 * object again to find that point.
 */
#include "runtime-ext/comlatch/CPropertyNotifySink.h"

#include "platform/com/comref.h"
#include "platform/com/connpoint.h"
#include "runtime-ext/comlatch/latchstate.h"

namespace {
ComRef<IConnectionPoint> propertyPoint(IUnknown* object) {
  ComRef<IConnectionPointContainer> container;
  ComRef<IConnectionPoint> point;
  if (object && SUCCEEDED(object->QueryInterface(IConnectionPointContainer::IID_, container.putVoid())) && container)
    container->FindConnectionPoint(IPropertyNotifySink::IID_, point.put());
  return point;
}
}  // namespace

HRESULT CPropertyNotifySink::OnChanged(DISPID id) {
  auto at = map_.find(id);
  // Unlike an unmapped event, an unmapped property is still reported, with message 0.
  if (latchCallbacks.onChanged) latchCallbacks.onChanged(handle_, at != map_.end() ? at->second : 0, id);
  return S_OK;
}

HRESULT CPropertyNotifySink::OnRequestEdit(DISPID id) {
  // The callback's answer goes back to the control as it is; without a callback S_OK permits the
  // edit.
  return latchCallbacks.requestEdit ? latchCallbacks.requestEdit(handle_, 0, id) : S_OK;
}

void CPropertyNotifySink::Advise(IUnknown* object) {
  ComRef<IConnectionPoint> point = propertyPoint(object);
  uint32_t cookie = 0;
  if (point && SUCCEEDED(point->Advise(static_cast<IPropertyNotifySink*>(this), &cookie))) {
    cookie_ = cookie;
    connected_ = true;
  }
}

void CPropertyNotifySink::Unadvise(IUnknown* object) {
  if (!connected_) return;
  ComRef<IConnectionPoint> point = propertyPoint(object);
  if (point) point->Unadvise(cookie_);
  connected_ = false;
  cookie_ = 0;
}
