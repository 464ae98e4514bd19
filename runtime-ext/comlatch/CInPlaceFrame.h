// The in-place frame of a runtime object's controls: its window is the
// object's own; menus, borders and status texts are not offered.
#pragma once
#include <cstdint>

#include "platform/com/comobject.h"
#include "platform/com/ole/oleif.h"

// The frame keeps no state but the handle, which picks the runtime object in the callbacks. Calls
// it does not support answer E_NOTIMPL.
class CInPlaceFrame final : public ComObject<CInPlaceFrame, IOleInPlaceFrame> {
 public:
  explicit CInPlaceFrame(uint32_t handle) : handle_(handle) {}
  HRESULT GetWindow(HWND* out) override;
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT GetBorder(RECT*) override { return E_NOTIMPL; }
  HRESULT RequestBorderSpace(const BORDERWIDTHS*) override { return E_NOTIMPL; }
  HRESULT SetBorderSpace(const BORDERWIDTHS*) override { return E_NOTIMPL; }
  // Accepted with S_OK, but the active object is not stored and no reference to it is taken.
  HRESULT SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  HRESULT InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) override { return E_NOTIMPL; }
  HRESULT SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  HRESULT RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT SetStatusText(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT EnableModeless(BOOL enable) override;
  HRESULT TranslateAccelerator(MSG*, WORD) override { return E_NOTIMPL; }

 private:
  // The destructor is private, so the frame must live on the heap and end through its reference
  // count; the base needs this friendship to delete it.
  friend class ComObject<CInPlaceFrame, IOleInPlaceFrame>;
  ~CInPlaceFrame() = default;
  uint32_t handle_;
};
