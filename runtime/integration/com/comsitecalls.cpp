// The runtime's side of a control's site: the callbacks Comlatch's objects
// call with the runtime object they serve. Until the control classes take
// them over, the callbacks that answer with an HRESULT say E_NOTIMPL (and
// hand out nothing), the window callbacks answer no window and the
// notifications change nothing. A property change may always go ahead.
#include <cstring>

#include "platform/com/comerror.h"
#include "runtime/integration/com/combridge.h"

namespace {
void comSiteInvoke(uint32_t, int32_t, const void*, uint32_t, uint16_t, void*, void*, void*, uint32_t*) {}
void comSiteGetRect(uint32_t, void* rect) {
  if (rect) std::memset(rect, 0, 16);
}
void comSiteGetSize(uint32_t, void* rect) {
  if (rect) std::memset(rect, 0, 16);
}
void comSiteSetRect(uint32_t, const void*) {}
uint32_t comSiteGetWindow(uint32_t) { return 0; }
uint32_t comSiteGetWindowRef(uint32_t) { return 0; }
int32_t comSiteGetContainer(uint32_t, void** out) {
  if (out) *out = nullptr;
  return int32_t(E_NOTIMPL);
}
int32_t comSiteGetFrame(uint32_t, void** out) {
  if (out) *out = nullptr;
  return int32_t(E_NOTIMPL);
}
void comSiteSetInPlaceActive(uint32_t, int32_t) {}
void comSiteSetUIActive(uint32_t, int32_t) {}
void comSiteSetFocus(uint32_t, int32_t) {}
int32_t comSiteGetAmbient(uint32_t, int32_t, void*) { return int32_t(E_NOTIMPL); }
void comSiteInvalidate(uint32_t, uint32_t, int32_t) {}
void comSiteOnChanged(uint32_t, int32_t, int32_t) {}
int32_t comSiteRequestEdit(uint32_t, int32_t, int32_t) { return 0; }
int32_t comSiteTransformCoords(uint32_t, void*, void*, uint32_t) { return int32_t(E_NOTIMPL); }
void comSiteEnableModeless(uint32_t, int32_t) {}
}  // namespace

COM_SITE_CALLBACKS_T comSiteCallbacks() {
  return COM_SITE_CALLBACKS_T{
      .invoke = comSiteInvoke,
      .getRect = comSiteGetRect,
      .getSize = comSiteGetSize,
      .setRect = comSiteSetRect,
      .getWindow = comSiteGetWindow,
      .getWindowRef = comSiteGetWindowRef,
      .getContainer = comSiteGetContainer,
      .getFrame = comSiteGetFrame,
      .setInPlaceActive = comSiteSetInPlaceActive,
      .setUIActive = comSiteSetUIActive,
      .setFocus = comSiteSetFocus,
      .getAmbient = comSiteGetAmbient,
      .invalidate = comSiteInvalidate,
      .onChanged = comSiteOnChanged,
      .requestEdit = comSiteRequestEdit,
      .transformCoords = comSiteTransformCoords,
      .enableModeless = comSiteEnableModeless,
  };
}
