/*
 * Passes view changes to the runtime's invalidate callback, and sets or clears the sink as the
 * advise sink of the object's IViewObject.
 */
#include "runtime-ext/comlatch/CViewAdviseSink.h"

#include "platform/com/comref.h"
#include "runtime-ext/comlatch/latchstate.h"

void CViewAdviseSink::OnViewChange(DWORD aspect, LONG index) {
  if (latchCallbacks.invalidate) latchCallbacks.invalidate(handle_, aspect, index);
}

void CViewAdviseSink::Advise(IUnknown* object) {
  if (!object) return;
  ComRef<IViewObject> view;
  if (SUCCEEDED(object->QueryInterface(IViewObject::IID_, view.putVoid())) && view)
    view->SetAdvise(DVASPECT_CONTENT, 0, static_cast<IAdviseSink*>(this));
  connected_ = true;
}

void CViewAdviseSink::Unadvise(IUnknown* object) {
  if (!object || !connected_) return;
  ComRef<IViewObject> view;
  if (SUCCEEDED(object->QueryInterface(IViewObject::IID_, view.putVoid())) && view)
    view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
  connected_ = false;
}
