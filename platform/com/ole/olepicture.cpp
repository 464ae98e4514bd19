// Picture objects over a bitmap or an icon handle.
#include "platform/com/ole/olepicture.h"

#include <cstring>

#include "platform/com/comerror.h"
#include "platform/com/comobject.h"
#include "platform/com/untypeddispatch.h"
#include "platform/com/variant.h"
#include "platform/gdi/wingdi.h"

namespace {

// Wraps a picture handle and its kind in a reference-counted object that answers both direct calls
// and late-bound ones. OleCreatePictureIndirect checks the description and builds the object;
// GetIDsOfNames maps a property name to an id, and Invoke turns that id into a value. The fields
// are set once in the constructor, and the destructor frees the handle only if it is owned.
class OlePicture final : public ComObject<OlePicture, UntypedDispatch<IPictureHandle>> {
 public:
  OlePicture(int16_t type, uint32_t handle, bool own) : type_(type), handle_(handle), own_(own) {}

  HRESULT get_Handle(uint32_t* handle) override {
    if (!handle) return E_POINTER;
    *handle = handle_;
    return S_OK;
  }
  HRESULT get_Type(int16_t* type) override {
    if (!type) return E_POINTER;
    *type = type_;
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
      // Only the first name can be a property; later ones would name arguments, and there are
      // none. {"handle", "x"} gives ids 0 and -1 and DISP_E_UNKNOWNNAME.
      ids[i] = i == 0 && same(names[i], u"Handle") ? DISPID_PICT_HANDLE
               : i == 0 && same(names[i], u"Type") ? DISPID_PICT_TYPE
                                                   : DISPID(-1);
      if (ids[i] == DISPID(-1)) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 uint32_t*) override {
    if (!(flags & DISPATCH_PROPERTYGET) || (id != DISPID_PICT_HANDLE && id != DISPID_PICT_TYPE))
      return DISP_E_MEMBERNOTFOUND;
    if (!result) return S_OK;
    VariantInit(result);
    if (id == DISPID_PICT_HANDLE) {
      result->vt = VT_I4;
      result->lVal = int32_t(handle_);
    } else {
      result->vt = VT_I2;
      result->iVal = type_;
    }
    return S_OK;
  }

 private:
  friend class ComObject<OlePicture, UntypedDispatch<IPictureHandle>>;
  ~OlePicture() {
    if (!own_ || !handle_) return;
    // Icons and bitmaps need different calls to free them.
    if (type_ == PICTYPE_ICON) DestroyIcon(HICON(handle_));
    else DeleteObject(HGDIOBJ(handle_));
  }
  static bool same(const OLECHAR* a, const char16_t* b) {
    if (!a) return false;
    // Ignores case for a to z only. The loop stops at the shorter string, so the final check is
    // what rejects "Types" against "Type".
    for (; *a && *b; ++a, ++b) {
      char16_t x = *a >= u'a' && *a <= u'z' ? char16_t(*a - 32) : *a;
      char16_t y = *b >= u'a' && *b <= u'z' ? char16_t(*b - 32) : *b;
      if (x != y) return false;
    }
    return !*a && !*b;
  }
  int16_t type_;
  uint32_t handle_;
  bool own_;
};

}  // namespace

HRESULT OleCreatePictureIndirect(const PICTDESC* desc, REFIID iid, BOOL own, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!desc || !desc->handle || (desc->picType != PICTYPE_BITMAP && desc->picType != PICTYPE_ICON))
    return E_INVALIDARG;
  auto* p = new OlePicture(int16_t(desc->picType), desc->handle, own != 0);
  HRESULT hr = p->QueryInterface(iid, out);
  // Drops the creation reference, leaving the caller's as the one that keeps the picture alive.
  p->Release();
  return hr;
}
