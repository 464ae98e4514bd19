/*
 * Answers the frame's window and modeless calls through the runtime's callbacks.
 */
#include "runtime-ext/comlatch/CInPlaceFrame.h"

#include "runtime-ext/comlatch/latchstate.h"

HRESULT CInPlaceFrame::GetWindow(HWND* out) {
  if (!out) return E_POINTER;
  *out = HWND(latchCallbacks.getWindow ? latchCallbacks.getWindow(handle_) : 0);
  // An unset callback and a window of 0 both give E_FAIL.
  return *out ? S_OK : E_FAIL;
}

HRESULT CInPlaceFrame::EnableModeless(BOOL enable) {
  if (latchCallbacks.enableModeless) latchCallbacks.enableModeless(handle_, enable);
  return S_OK;
}
