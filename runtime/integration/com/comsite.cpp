// The site callbacks, the UI-active control, stock properties and the
// container and frame objects (see comsite.h).
#include "runtime/integration/com/comsite.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "argstack.h"
#include "comvalue.h"
#include "objects.h"
#include "uistubs.h"
#include "platform/com/comerror.h"
#include "platform/com/variant.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winpump.h"
#include "runtime/integration/com/comautomation.h"
#include "runtime/integration/com/comboundary.h"
#include "runtime/integration/com/combridge.h"
#include "runtime/integration/com/comdisp.h"
#include "value.h"

namespace {
// Answers the calls a hosted control makes to its site, and keeps the state behind them. Each
// callback turns its 32-bit handle back into an object and then sends that object or its parent a
// message, or calls one of the functions further down. Stock properties go through the IDispatch
// held by the object's driver child. Two pieces of state are shared: the one UI-active control,
// which decides whether the keyboard hook is set, and a map of the container and frame objects
// made per object. Both are cleaned up by an end-of-run handler, registered whenever either is
// filled.
constexpr IID NULL_IID{};
enum : uint16_t { GET_FLAGS = DISPATCH_METHOD | DISPATCH_PROPERTYGET, PUT_FLAGS = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF };
enum : DISPID { ID_ENABLED = -514, ID_FORECOLOR = -513, ID_BACKCOLOR = -501, ID_BORDERSTYLE = -504, ID_PUT = -3 };
enum : UINT { KEY_FIRST = 0x100, KEY_DOWN = 0x100, SYS_KEY_DOWN = 0x104, KEY_LAST = 0x108 };

// Not a counted reference: comForgetActiveControl must run before the object goes away, or the
// keyboard hook would use a dead pointer.
OBJECT_T* activeControl = nullptr;

// Each non-null pointer is one reference owned by the map and given up in comReleaseSiteObjects.
struct SITE_OBJECTS_T {
  IUnknown* container;
  IUnknown* frame;
};
std::unordered_map<OBJECT_T*, SITE_OBJECTS_T> siteObjects;

// Returns a new reference that the caller must release, or null when the object is null or lacks
// the interface. The pointer is reset on failure, so a callee that left something in it does no
// harm.
template <class I>
I* queryOf(IUnknown* object) {
  I* out = nullptr;
  if (object && FAILED(object->QueryInterface(I::IID_, reinterpret_cast<void**>(&out)))) out = nullptr;
  return out;
}
IUnknown* comObjectOf(OBJECT_T* o) {
  COM_PART_T* part = comPartOf(o);
  return part ? part->object : nullptr;
}
uint32_t stateOf(OBJECT_T* o) {
  COM_PART_T* part = comPartOf(o);
  return part ? part->state : 0;
}
// The stored handle can outlive its window, so IsWindow is asked before it is handed out.
HWND windowOf(OBJECT_T* o) {
  WINDOW_PART_T* p = guiWindowPart(o);
  return p && p->window && IsWindow(p->window) ? p->window : 0;
}
// The pointer is borrowed from the driver child. Code that needs it across a call which may end
// the object must take its own reference, as siteInvoke does.
IDispatch* contextOf(OBJECT_T* o) {
  COM_PART_T* part = comPartOf(o);
  return part ? comDispObject(part->driver) : nullptr;
}

// The control's extent in pixels; false when it has no IOleObject or does not answer.
bool extentInPixels(OBJECT_T* o, SIZEL* size) {
  IOleObject* ole = queryOf<IOleObject>(comObjectOf(o));
  if (!ole) return false;
  HRESULT hr = ole->GetExtent(DVASPECT_CONTENT, size);
  ole->Release();
  if (FAILED(hr)) return false;
  comHimetricToPixels(size);
  return true;
}

// ---- Callbacks ---------------------------------------------------------------------------
void siteInvoke(uint32_t handle, int32_t message, const void*, uint32_t, uint16_t, void* p, void*, void*, uint32_t*) {
  OBJECT_T* o = comObjectOfHandle(handle);
  DISPPARAMS* params = static_cast<DISPPARAMS*>(p);
  if (!o) return;
  uint32_t count = params && params->rgvarg ? params->cArgs : 0;
  int32_t top = argStack.top;
  for (uint32_t i = 0; i < count; ++i) {
    if (!comPushVariantArg(&params->rgvarg[i])) {
      // A type the boundary does not load arrives as an empty text.
      valSetText("", 0);
      valReg.type = TYPE_STRING;
    }
    valPushRegister();
  }
  // The method may destroy the object: what the write-back needs of it is
  // taken first.
  IDispatch* context = contextOf(o);
  if (context) context->AddRef();
  vmPushFrame(0);
  objSendStacked(o, message);
  for (uint32_t i = 0; i < count; ++i) {
    VARIANT* v = &params->rgvarg[i];
    // By-value arguments are skipped: what the method did to its own copy is not reported to the
    // caller.
    if (!(v->vt & VT_BYREF)) continue;
    // The cells are read before the frame is popped, at the positions the first loop gave them.
    valLoadCell(top + 1 + int32_t(i));
    comStoreVariantArg(v, valReg.type, context);
  }
  vmPopFrame();
  if (context) context->Release();
}

void siteGetRect(uint32_t handle, void* rect) {
  if (rect) comGetObjectRect(comObjectOfHandle(handle), static_cast<RECT*>(rect));
}

void siteGetSize(uint32_t handle, void* r) {
  if (!r) return;
  RECT* rect = static_cast<RECT*>(r);
  OBJECT_T* o = comObjectOfHandle(handle);
  // The parent answers both sizes in one word, width in the low half and height in the high half:
  // 0x00C80140 gives 320 by 200. The unsigned cast keeps a height of 0x8000 or more from turning
  // negative in the shift. Without a parent the rectangle is empty.
  int32_t size = o && o->parent ? objSend(o->parent, SITE_MSG_SIZE, 0, 0) : 0;
  *rect = RECT{0, 0, size & 0xFFFF, int32_t(uint32_t(size) >> 16)};
}

void siteSetRect(uint32_t handle, const void* rect) {
  if (rect) comSiteSetRect(comObjectOfHandle(handle), static_cast<const RECT*>(rect));
}

uint32_t siteGetWindow(uint32_t handle) {
  OBJECT_T* o = comObjectOfHandle(handle);
  return o ? uint32_t(objSend(o, SITE_MSG_WINDOW, 0, 0)) : 0;
}

uint32_t siteGetWindowRef(uint32_t handle) {
  OBJECT_T* o = comObjectOfHandle(handle);
  return o && o->parent ? uint32_t(objSend(o->parent, SITE_MSG_WINDOW, 0, 0)) : 0;
}

// Asks the parent for its container or frame as a 32-bit pointer, which is not released here.
// QueryInterface then gives the caller a reference of its own. The output is nulled before
// anything can fail, so an error never leaves a stale pointer in it.
int32_t siteObjectOfParent(uint32_t handle, int32_t message, const IID& iid, void** out) {
  if (!out) return int32_t(E_POINTER);
  *out = nullptr;
  OBJECT_T* o = comObjectOfHandle(handle);
  if (!o || !o->parent) return int32_t(E_FAIL);
  IUnknown* object = reinterpret_cast<IUnknown*>(uintptr_t(uint32_t(objSend(o->parent, message, 0, 0))));
  if (!object) return int32_t(E_FAIL);
  return int32_t(object->QueryInterface(iid, out));
}
int32_t siteGetContainer(uint32_t handle, void** out) {
  return siteObjectOfParent(handle, SITE_MSG_CONTAINER, IOleContainer::IID_, out);
}
int32_t siteGetFrame(uint32_t handle, void** out) {
  return siteObjectOfParent(handle, SITE_MSG_FRAME, IOleInPlaceFrame::IID_, out);
}

void siteSetInPlaceActive(uint32_t handle, int32_t active) {
  if (OBJECT_T* o = comObjectOfHandle(handle)) objSend(o, SITE_MSG_IN_PLACE, active, 0);
}
void siteSetUIActive(uint32_t handle, int32_t active) { comSetActiveControl(comObjectOfHandle(handle), active); }
void siteSetFocus(uint32_t handle, int32_t got) {
  if (OBJECT_T* o = comObjectOfHandle(handle)) objSend(o, SITE_MSG_FOCUS, got ? 1 : 0, 0);
}
int32_t siteGetAmbient(uint32_t handle, int32_t dispid, void* result) {
  return int32_t(comGetAmbientProperty(comObjectOfHandle(handle), dispid, static_cast<VARIANT*>(result)));
}
void siteInvalidate(uint32_t handle, uint32_t, int32_t) {
  OBJECT_T* o = comObjectOfHandle(handle);
  // A control that invalidates itself while being painted is ignored, since each paint would
  // otherwise ask for the next.
  if (!o || (stateOf(o) & COM_STATE_PAINTING)) return;
  if (HWND w = windowOf(o)) InvalidateRect(w, nullptr, TRUE);
}
void siteOnChanged(uint32_t handle, int32_t message, int32_t) {
  OBJECT_T* o = comObjectOfHandle(handle);
  if (!o) return;
  // A non-zero message runs a program method without arguments, in a frame of its own, and leaves
  // repainting to it. Zero means no method is mapped, and the window is simply redrawn.
  if (message) {
    vmPushFrame(0);
    objSendStacked(o, message);
    vmPopFrame();
    return;
  }
  if (HWND w = windowOf(o)) InvalidateRect(w, nullptr, TRUE);
}
// Zero is S_OK, which lets the control go ahead with the change.
int32_t siteRequestEdit(uint32_t, int32_t, int32_t) { return 0; }
int32_t siteTransformCoords(uint32_t handle, void* himetric, void* container, uint32_t flags) {
  return int32_t(comSiteTransformCoords(comObjectOfHandle(handle), static_cast<POINTL*>(himetric),
                                        static_cast<COM_POINTF_T*>(container), flags));
}
void siteEnableModeless(uint32_t, int32_t) {}

// ---- Stock properties ----------------------------------------------------------------------
bool getAs(OBJECT_T* o, DISPID id, uint16_t vt, VARIANT* out) {
  VARIANT v;
  VariantInit(&v);
  bool ok = comGetControlProperty(o, id, &v) && SUCCEEDED(VariantChangeType(out, &v, 0, vt));
  comVariantClear(&v);
  return ok;
}
// The put's result is dropped, so a control without the property ignores the request silently.
void putAs(OBJECT_T* o, DISPID id, uint16_t vt, int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  if (vt == VT_I2) v.iVal = int16_t(value);
  else if (vt == VT_BOOL) v.boolVal = int16_t(value);
  else v.lVal = value;
  comPutControlProperty(&v, o, id);
  comVariantClear(&v);
}
// Answers 0 when the property cannot be read or converted; callers cannot tell that from a real 0.
int32_t getI4(OBJECT_T* o, DISPID id) {
  VARIANT v;
  VariantInit(&v);
  int32_t answer = getAs(o, id, VT_I4, &v) ? v.lVal : 0;
  comVariantClear(&v);
  return answer;
}

// Must follow a lasting change of activeControl, so that the pump calls the hook only while a
// control can receive keys.
void setAcceleratorHook() { winSetAcceleratorHook(activeControl ? comTranslateAccelerator : nullptr); }

// The run's end frees its objects without their destroy message: their
// container and frame objects are released and a UI-active control of the
// run is forgotten first. A nested run's end leaves the outer run's alone.
bool ofThisRun(OBJECT_T* o) { return objFromId(o->id) == o; }
void releaseRunSiteObjects() {
  if (activeControl && ofThisRun(activeControl)) comForgetActiveControl(activeControl);
  // The objects are collected first because comReleaseSiteObjects erases from the map, which would
  // invalidate the iterator of a loop over it.
  std::vector<OBJECT_T*> ending;
  for (const auto& [o, s] : siteObjects)
    if (ofThisRun(o)) ending.push_back(o);
  for (OBJECT_T* o : ending) comReleaseSiteObjects(o);
}
// Creates an empty entry when there is none, so a caller that fails to fill it has to erase it
// again. The reference survives later insertions into the map, but not the erasing of its own
// entry.
SITE_OBJECTS_T& siteObjectsOf(OBJECT_T* o) {
  objAddEndHandler(releaseRunSiteObjects);
  return siteObjects[o];
}
}  // namespace

COM_SITE_CALLBACKS_T comSiteCallbacks() {
  return COM_SITE_CALLBACKS_T{
      .invoke = siteInvoke,
      .getRect = siteGetRect,
      .getSize = siteGetSize,
      .setRect = siteSetRect,
      .getWindow = siteGetWindow,
      .getWindowRef = siteGetWindowRef,
      .getContainer = siteGetContainer,
      .getFrame = siteGetFrame,
      .setInPlaceActive = siteSetInPlaceActive,
      .setUIActive = siteSetUIActive,
      .setFocus = siteSetFocus,
      .getAmbient = siteGetAmbient,
      .invalidate = siteInvalidate,
      .onChanged = siteOnChanged,
      .requestEdit = siteRequestEdit,
      .transformCoords = siteTransformCoords,
      .enableModeless = siteEnableModeless,
  };
}

// Starts from the recorded position and size, then lets the control's extent replace the size: an
// object at 10, 20 with an extent of 300 by 100 gives {10, 20, 310, 120}. When the extent cannot
// be had, the recorded size stands. An object without a window part yields an empty rectangle.
void comGetObjectRect(OBJECT_T* o, RECT* rect) {
  if (!rect) return;
  *rect = RECT{};
  WINDOW_PART_T* p = guiWindowPart(o);
  if (!p) return;
  *rect = RECT{p->x, p->y, p->x + p->width, p->y + p->height};
  SIZEL extent{};
  if (!(stateOf(o) & COM_STATE_KEEP_SIZE) && extentInPixels(o, &extent)) {
    rect->right = rect->left + extent.cx;
    rect->bottom = rect->top + extent.cy;
  }
}

void comSiteSetRect(OBJECT_T* o, const RECT* r) {
  WINDOW_PART_T* p = guiWindowPart(o);
  if (!p || !r) return;
  int32_t width = r->right - r->left, height = r->bottom - r->top;
  SIZEL extent{};
  // A document server reports its own moves this way: its own size asked
  // for again changes nothing, wherever it asks to be.
  if ((stateOf(o) & COM_STATE_KEEP_SIZE) && extentInPixels(o, &extent) && extent.cx == width &&
      extent.cy == height)
    return;
  // Both comparisons are made before the first message, so what a move handler changes cannot hide
  // a resize. For an object at 10, 20 sized 100 by 50, the request {10, 30, 110, 80} differs only
  // in its top and sends the move alone.
  bool moved = r->left != p->x || r->top != p->y, sized = width != p->width || height != p->height;
  // The vertical value comes first in both messages: top before left, height before width.
  if (moved) objSend(o, SITE_MSG_MOVE, r->top, r->left);
  if (sized) objSend(o, SITE_MSG_RESIZE, height, width);
  if (moved || sized) objSend(o, SITE_MSG_DIALOG_UNITS, 0, 0);
}

OBJECT_T* comActiveControl() { return activeControl; }

void comUIDeactivate(OBJECT_T* o) {
  if (IOleInPlaceObject* ip = queryOf<IOleInPlaceObject>(comObjectOf(o))) {
    ip->UIDeactivate();
    ip->Release();
  }
}

void comInPlaceDeactivate(OBJECT_T* o) {
  if (IOleInPlaceObject* ip = queryOf<IOleInPlaceObject>(comObjectOf(o))) {
    ip->InPlaceDeactivate();
    ip->Release();
  }
  // The bit is cleared even when the control offers no IOleInPlaceObject. The part is looked up
  // after the call, not kept across it.
  if (COM_PART_T* part = comPartOf(o)) part->state &= ~COM_STATE_IN_PLACE;
}

void comSetActiveControl(OBJECT_T* o, int32_t flag) {
  if (!o) return;
  if (!flag) {
    comForgetActiveControl(o);
    return;
  }
  if (activeControl && activeControl != o) {
    OBJECT_T* previous = activeControl;
    // Cleared before the old control is deactivated, because that call can come back through
    // siteSetUIActive. The nested call then finds nothing to forget, and no key is routed to a
    // control on its way out.
    activeControl = nullptr;
    comUIDeactivate(previous);
    COM_CONTROL_PART_T* c = comControlPartOf(previous);
    // Controls marked OLEMISC_ACTIVATEWHENVISIBLE stay in-place active and lose only their
    // UI-active state; the others are deactivated fully.
    if (!c || !(c->miscStatus & OLEMISC_ACTIVATEWHENVISIBLE)) comInPlaceDeactivate(previous);
  }
  activeControl = o;
  objAddEndHandler(releaseRunSiteObjects);
  setAcceleratorHook();
  // Skipped when the object already has the focus, so activation started by the runtime is not
  // requested a second time.
  if (objUi.focus != o) objSend(objFromId(OBJ_ID_DESKTOP), SITE_MSG_ACTIVATE, o->id, 0);
}

void comForgetActiveControl(OBJECT_T* o) {
  if (o && activeControl == o) {
    activeControl = nullptr;
    setAcceleratorHook();
  }
}

int32_t comTranslateAccelerator(MSG* msg) {
  OBJECT_T* o = activeControl;
  // Messages outside 0x100 to 0x108 are not keyboard input and go back to the pump untouched.
  if (!o || !msg || msg->message < KEY_FIRST || msg->message > KEY_LAST) return 0;
  IUnknown* object = comObjectOf(o);
  if (!object) return 0;
  if (msg->message == KEY_DOWN || msg->message == SYS_KEY_DOWN) {
    WINDOW_PART_T* p = guiWindowPart(o);
    // Cleared beforehand, so that finding the flag set afterwards means this very key was handled.
    p->flags &= ~WINF_HANDLED;
    // Key presses are offered to the runtime's own dispatch before the control sees them. Releases
    // and characters, such as 0x101 and 0x102, skip this block and go straight to the control.
    if (int32_t answer = winDispatchKey(o, int32_t(msg->wParam), msg->message == SYS_KEY_DOWN ? 1 : 0)) return answer;
    // The key road may have ended the control meanwhile.
    if (activeControl != o) return 1;
    if (p->flags & WINF_HANDLED) return 1;
    // ... or let the control's object go.
    object = comObjectOf(o);
  }
  IOleInPlaceActiveObject* active = queryOf<IOleInPlaceActiveObject>(object);
  if (!active) return 0;
  HRESULT hr = active->TranslateAccelerator(msg);
  active->Release();
  // S_FALSE means the control did not translate the key; testing with SUCCEEDED would swallow such
  // keys.
  return hr == S_OK ? 1 : 0;
}

bool comGetControlProperty(OBJECT_T* o, DISPID id, VARIANT* result) {
  IDispatch* d = contextOf(o);
  if (!d) return false;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Method and property-get flags are passed together, as some servers expose a property as a
  // plain method. The caller owns the result and must clear it.
  return d->Invoke(id, NULL_IID, 0, GET_FLAGS, &none, result, nullptr, nullptr) == S_OK;
}

bool comPutControlProperty(VARIANT* value, OBJECT_T* o, DISPID id) {
  IDispatch* d = contextOf(o);
  if (!d || !value) return false;
  // A property put must name its single argument DISPID_PROPERTYPUT (-3). The value remains the
  // caller's to clear.
  DISPID named = ID_PUT;
  DISPPARAMS params{value, &named, 1, 1};
  return d->Invoke(id, NULL_IID, 0, PUT_FLAGS, &params, nullptr, nullptr, nullptr) == S_OK;
}

// A property that reads as VARIANT_TRUE is answered as -1, whereas the window fallback answers 1,
// so callers should test for non-zero. With neither a property nor a window the object counts as
// enabled.
int32_t comGetEnabled(OBJECT_T* o) {
  VARIANT v;
  VariantInit(&v);
  bool ok = getAs(o, ID_ENABLED, VT_BOOL, &v);
  int32_t answer = ok ? int32_t(v.boolVal) : 0;
  comVariantClear(&v);
  if (ok) return answer;
  HWND w = windowOf(o);
  return w ? (IsWindowEnabled(w) ? 1 : 0) : 1;
}

void comSetEnabled(OBJECT_T* o, int32_t flag) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = int16_t(flag);
  bool ok = comPutControlProperty(&v, o, ID_ENABLED);
  comVariantClear(&v);
  // The window is switched directly only when the control refused the property, leaving a control
  // that accepts it to manage its own window.
  if (!ok)
    if (HWND w = windowOf(o)) EnableWindow(w, flag ? TRUE : FALSE);
}

uint32_t comGetForeColor(OBJECT_T* o) { return uint32_t(getI4(o, ID_FORECOLOR)); }
void comSetForeColor(OBJECT_T* o, uint32_t colour) { putAs(o, ID_FORECOLOR, VT_I4, int32_t(colour)); }
uint32_t comGetBackColor(OBJECT_T* o) { return uint32_t(getI4(o, ID_BACKCOLOR)); }
void comSetBackColor(OBJECT_T* o, uint32_t colour) { putAs(o, ID_BACKCOLOR, VT_I4, int32_t(colour)); }
int32_t comGetBorderStyle(OBJECT_T* o) { return getI4(o, ID_BORDERSTYLE); }
void comSetBorderStyle(OBJECT_T* o, int32_t style) { putAs(o, ID_BORDERSTYLE, VT_I2, style); }

// The returned pointer is borrowed: the map keeps the reference until comReleaseSiteObjects, and
// further calls return the same object. Comlatch receives the address of the map's field and fills
// it in.
IUnknown* comCreateContainerObject(OBJECT_T* o) {
  if (!o) return nullptr;
  SITE_OBJECTS_T& s = siteObjectsOf(o);
  if (!s.container && comBridge.module && comBridge.table.slot[COM_CONTAINER_CREATE])
    comBridge.table.slot[COM_CONTAINER_CREATE](comHandleOf(o), uint32_t(reinterpret_cast<uintptr_t>(&s.container)), 0);
  // Copied out first, because erasing the entry below leaves s dangling. The entry goes only when
  // the frame is missing too, so a failed creation leaves nothing behind.
  IUnknown* answer = s.container;
  if (!s.container && !s.frame) siteObjects.erase(o);
  return answer;
}

IUnknown* comCreateFrameObject(OBJECT_T* o) {
  if (!o) return nullptr;
  SITE_OBJECTS_T& s = siteObjectsOf(o);
  if (!s.frame && comBridge.module && comBridge.table.slot[COM_FRAME_CREATE])
    comBridge.table.slot[COM_FRAME_CREATE](comHandleOf(o), uint32_t(reinterpret_cast<uintptr_t>(&s.frame)), 0);
  IUnknown* answer = s.frame;
  if (!s.container && !s.frame) siteObjects.erase(o);
  return answer;
}

void comReleaseSiteObjects(OBJECT_T* o) {
  comForgetActiveControl(o);
  auto at = siteObjects.find(o);
  if (at == siteObjects.end()) return;
  // The entry is copied and removed before the releases, so a Release that leads back here finds
  // nothing and cannot release twice.
  SITE_OBJECTS_T s = at->second;
  siteObjects.erase(at);
  if (s.container) s.container->Release();
  if (s.frame) s.frame->Release();
}
