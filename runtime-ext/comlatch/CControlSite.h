// The site of one ActiveX control: its IDispatch answers the ambient
// properties, and four companion objects, made and destroyed with the site,
// give the client-site, in-place site, UI-window and control-site
// interfaces. The companions share the site's identity and reference count.
// Everything that needs the runtime goes through its callbacks.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/com/ole/oleif.h"
#include "platform/com/variant.h"

class CControlSite;

// What the four companions share: the site and the handle, identity and
// counting passed to the site.
template <class I>
class CSiteInterface : public I {
 public:
  CSiteInterface(CControlSite* site, uint32_t handle) : site_(site), handle_(handle) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

 protected:
  CControlSite* site_;
  uint32_t handle_;
};

class CSiteClient final : public CSiteInterface<IOleClientSite> {
 public:
  using CSiteInterface::CSiteInterface;
  HRESULT SaveObject() override { return S_OK; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetContainer(IOleContainer** out) override;
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
};

class CSiteInPlace final : public CSiteInterface<IOleInPlaceSiteEx> {
 public:
  using CSiteInterface::CSiteInterface;
  HRESULT GetWindow(HWND* out) override;
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override;
  HRESULT OnUIActivate() override;
  HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* pos, RECT* clip,
                           OLEINPLACEFRAMEINFO* info) override;
  HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL) override;
  HRESULT OnInPlaceDeactivate() override;
  HRESULT DiscardUndoState() override { return S_OK; }
  HRESULT DeactivateAndUndo() override { return S_OK; }
  HRESULT OnPosRectChange(const RECT* pos) override;
  HRESULT OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) override;
  HRESULT OnInPlaceDeactivateEx(BOOL noRedraw) override;
  HRESULT RequestUIActivate() override { return S_OK; }
};

class CSiteUIWindow final : public CSiteInterface<IOleInPlaceUIWindow> {
 public:
  using CSiteInterface::CSiteInterface;
  HRESULT GetWindow(HWND* out) override;
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT GetBorder(RECT*) override { return E_NOTIMPL; }
  HRESULT RequestBorderSpace(const BORDERWIDTHS*) override { return E_NOTIMPL; }
  HRESULT SetBorderSpace(const BORDERWIDTHS*) override { return E_NOTIMPL; }
  HRESULT SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
};

class CSiteControl final : public CSiteInterface<IOleControlSite> {
 public:
  using CSiteInterface::CSiteInterface;
  HRESULT OnControlInfoChanged() override { return S_OK; }
  HRESULT LockInPlaceActive(BOOL) override { return E_NOTIMPL; }
  HRESULT GetExtendedControl(IDispatch**) override { return E_NOTIMPL; }
  HRESULT TransformCoords(POINTL* himetric, void* container, DWORD flags) override;
  HRESULT TranslateAccelerator(MSG*, DWORD) override { return E_NOTIMPL; }
  HRESULT OnFocus(BOOL got) override;
  HRESULT ShowPropertyFrame() override { return E_NOTIMPL; }
};

class CControlSite final : public IDispatch {
 public:
  explicit CControlSite(uint32_t handle);

  // IUnknown and IDispatch: the site; the OLE site interfaces: its
  // companions; any other interface is refused and named on the debug output.
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override;
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  // An ambient property: the runtime answers it.
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override;

 private:
  ~CControlSite() = default;
  uint32_t handle_;
  std::atomic<ULONG> count_{1};
  CSiteClient client_;
  CSiteInPlace inPlace_;
  CSiteUIWindow uiWindow_;
  CSiteControl control_;
};
