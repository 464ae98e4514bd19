/*
 * Presents one control site to an OLE control as a single COM object made of several parts.
 * CControlSite holds the reference count and answers QueryInterface, handing out pointers to its
 * member parts; the parts send their IUnknown calls back to it. The real work goes through the
 * latchCallbacks table, with the site's handle as first argument. A callback that is not set makes
 * a notification do nothing and still succeed, while most requests for an answer then return
 * E_NOTIMPL.
 */
#include "runtime-ext/comlatch/CControlSite.h"

#include "platform/com/comclass.h"
#include "platform/com/guidtext.h"
#include "platform/dbgout/debugstring.h"
#include "runtime-ext/comlatch/latchstate.h"

// A part never answers for itself: COM requires the same set of interfaces, and the same IUnknown,
// from whichever pointer the control holds.
template <class I>
HRESULT CSiteInterface<I>::QueryInterface(REFIID iid, void** out) {
  return site_->QueryInterface(iid, out);
}
template <class I>
ULONG CSiteInterface<I>::AddRef() {
  return site_->AddRef();
}
// The last release deletes the site and this part with it, so nothing of the object may be used
// after the call.
template <class I>
ULONG CSiteInterface<I>::Release() {
  return site_->Release();
}

// ---- Client site ------------------------------------------------------------------------

HRESULT CSiteClient::GetContainer(IOleContainer** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The pointer is cleared first, so the caller finds null when no callback is set.
  return latchCallbacks.getContainer ? latchCallbacks.getContainer(handle_, reinterpret_cast<void**>(out))
                                     : E_NOTIMPL;
}

// ---- In-place site ----------------------------------------------------------------------

namespace {
// The container's window: S_OK, or E_FAIL when there is none.
HRESULT containerWindow(uint32_t handle, HWND* out) {
  // A window of 0 counts as failure, whether the callback is missing or has none to give. The
  // in-place site and the UI window both answer through here and so agree.
  if (!out) return E_POINTER;
  *out = HWND(latchCallbacks.getWindowRef ? latchCallbacks.getWindowRef(handle) : 0);
  return *out ? S_OK : E_FAIL;
}
void inPlaceActive(uint32_t handle, int32_t on) {
  if (latchCallbacks.setInPlaceActive) latchCallbacks.setInPlaceActive(handle, on);
}
void uiActive(uint32_t handle, int32_t on) {
  if (latchCallbacks.setUIActive) latchCallbacks.setUIActive(handle, on);
}
}  // namespace

HRESULT CSiteInPlace::GetWindow(HWND* out) { return containerWindow(handle_, out); }

HRESULT CSiteInPlace::OnInPlaceActivate() {
  inPlaceActive(handle_, 1);
  return S_OK;
}

HRESULT CSiteInPlace::OnInPlaceActivateEx(BOOL* noRedraw, DWORD) {
  inPlaceActive(handle_, 1);
  // FALSE tells the control that it has to redraw itself on activation.
  if (noRedraw) *noRedraw = FALSE;
  return S_OK;
}

HRESULT CSiteInPlace::OnInPlaceDeactivate() {
  inPlaceActive(handle_, 0);
  return S_OK;
}

// The no-redraw hint is not used; both ways of deactivating have the same effect.
HRESULT CSiteInPlace::OnInPlaceDeactivateEx(BOOL) {
  inPlaceActive(handle_, 0);
  return S_OK;
}

HRESULT CSiteInPlace::OnUIActivate() {
  uiActive(handle_, 1);
  return S_OK;
}

HRESULT CSiteInPlace::OnUIDeactivate(BOOL) {
  uiActive(handle_, 0);
  return S_OK;
}

HRESULT CSiteInPlace::OnPosRectChange(const RECT* pos) {
  if (latchCallbacks.setRect) latchCallbacks.setRect(handle_, pos);
  return S_OK;
}

HRESULT CSiteInPlace::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* pos, RECT* clip,
                                       OLEINPLACEFRAMEINFO* info) {
  if (!frame) return E_POINTER;
  *frame = nullptr;
  // The frame comes first because it is the one part that can fail the call: on an error the other
  // outputs are left untouched.
  HRESULT hr = latchCallbacks.getFrame ? latchCallbacks.getFrame(handle_, reinterpret_cast<void**>(frame)) : E_NOTIMPL;
  if (FAILED(hr)) return hr;
  // The reference gained here belongs to the caller, who releases it. The result is not tested
  // because the site always answers for this interface.
  if (doc) site_->QueryInterface(IOleInPlaceUIWindow::IID_, reinterpret_cast<void**>(doc));
  if (pos && latchCallbacks.getRect) latchCallbacks.getRect(handle_, pos);
  if (clip && latchCallbacks.getSize) latchCallbacks.getSize(handle_, clip);
  if (info) {
    // The size field stays as the caller set it.
    info->fMDIApp = TRUE;
    // The callback may succeed without giving a frame; hwndFrame is then 0.
    HWND window = 0;
    if (*frame) (*frame)->GetWindow(&window);
    info->hwndFrame = window;
    // No accelerator table is offered, so the handle and the count are both 0.
    info->haccel = 0;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

// ---- UI window and control site ---------------------------------------------------------

HRESULT CSiteUIWindow::GetWindow(HWND* out) { return containerWindow(handle_, out); }

HRESULT CSiteControl::TransformCoords(POINTL* himetric, void* container, DWORD flags) {
  return latchCallbacks.transformCoords ? latchCallbacks.transformCoords(handle_, himetric, container, flags)
                                        : E_NOTIMPL;
}

HRESULT CSiteControl::OnFocus(BOOL got) {
  if (latchCallbacks.setFocus) latchCallbacks.setFocus(handle_, got);
  return S_OK;
}

// ---- The site ---------------------------------------------------------------------------

CControlSite::CControlSite(uint32_t handle)
    : handle_(handle), client_(this, handle), inPlace_(this, handle), uiWindow_(this, handle), control_(this, handle) {}

ULONG CControlSite::Release() {
  // The count is copied to a local because the member is gone once the object deletes itself. That
  // also means a site has to be created with new.
  ULONG left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT CControlSite::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IUnknown and IDispatch give the same pointer, which keeps the object's identity stable. The
  // casts matter: each must yield the address of the named interface before it is stored as void*,
  // or the control would call through the wrong table.
  if (iid == IUnknown::IID_ || iid == IDispatch::IID_) *out = static_cast<IDispatch*>(this);
  else if (iid == IOleClientSite::IID_) *out = static_cast<IOleClientSite*>(&client_);
  else if (iid == IOleWindow::IID_ || iid == IOleInPlaceSite::IID_ || iid == IOleInPlaceSiteEx::IID_)
    *out = static_cast<IOleInPlaceSiteEx*>(&inPlace_);
  else if (iid == IOleInPlaceUIWindow::IID_) *out = static_cast<IOleInPlaceUIWindow*>(&uiWindow_);
  else if (iid == IOleControlSite::IID_) *out = static_cast<IOleControlSite*>(&control_);
  if (!*out) {
    OutputDebugStringA("QueryInterface E_NOINTERFACE\n");
    LPOLESTR text = nullptr;
    // StringFromIID allocates the text with the COM task allocator, so CoTaskMemFree has to
    // release it.
    if (SUCCEEDED(StringFromIID(iid, &text)) && text) {
      OutputDebugStringW(text);
      CoTaskMemFree(text);
    }
    OutputDebugStringA("\n");
    return E_NOINTERFACE;
  }
  // Counted on the site whichever part was handed out, so one outstanding pointer keeps all the
  // parts alive.
  AddRef();
  return S_OK;
}

// Every call is taken as a read of an ambient property: only the id and the result pointer are
// passed on, while the call flags and the arguments are ignored.
HRESULT CControlSite::Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                             uint32_t*) {
  return latchCallbacks.getAmbient ? latchCallbacks.getAmbient(handle_, id, result) : E_NOTIMPL;
}
