// The shapes test server: Shape objects answer IShape through their type
// description and tell their class through it. The type library is built
// once per process, on first use, and kept in the process; from then on
// the library stays loaded, since the kept library is made of its code.
#include <atomic>
#include <mutex>

#include "platform/com/classinfo.h"
#include "platform/com/comobject.h"
#include "platform/com/dispatch.h"
#include "platform/com/inprocserver.h"
#include "platform/com/probe/shapeprobe.h"
#include "platform/com/typedispatch.h"

namespace {
std::atomic<uint32_t> moduleLocks{0};
std::atomic<bool> libraryBuilt{false};

// Hands out a new reference to the one shared library. The result of the first build is
// remembered, so a failed build is not tried again and later calls return the same error. A null
// `out` still runs the build before it is refused.
HRESULT shapesLibrary(ITypeLib** out) {
  static std::once_flag once;
  static ITypeLib* lib = nullptr;
  static HRESULT built = E_UNEXPECTED;
  std::call_once(once, [] {
    TypeLibBuilder b(SHAPES_LIBID, 1, 0, "ShapesLib", "Shapes 1.0 Type Library");
    shapesDescribe(b);
    built = b.Build(&lib);
    if (SUCCEEDED(built)) {
      platTypeLibKeep(lib);
      libraryBuilt = true;
    }
  });
  if (!out) return E_INVALIDARG;
  *out = lib;
  if (lib) lib->AddRef();
  return built;
}

// Each living object counts in moduleLocks, the counter that lock() and unlock() also use, so one
// comparison with zero covers objects and server locks.
class Shape final : public ComObject<Shape, TypedDispatch<Shape, IShape>, ClassInfoFromLibrary<Shape>> {
 public:
  Shape() { ++moduleLocks; }
  static HRESULT TypeLibrary(ITypeLib** out) { return shapesLibrary(out); }
  static const CLSID& ClassId() { return SHAPES_CLSID_SHAPE; }

  HRESULT Move(int32_t dx, int32_t dy) override {
    x_ += dx, y_ += dy;
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(u"square");
    return S_OK;
  }
  // A Point record with the position, its record information taken from
  // the library's own description of Point.
  HRESULT get_Origin(VARIANT* origin) override {
    if (!origin) return E_POINTER;
    VariantInit(origin);
    ITypeLib* lib = nullptr;
    ITypeInfo* point = nullptr;
    IRecordInfo* info = nullptr;
    HRESULT hr = TypeLibrary(&lib);
    if (SUCCEEDED(hr)) hr = lib->GetTypeInfoOfGuid(SHAPES_POINT, &point);
    if (SUCCEEDED(hr)) hr = GetRecordInfoFromTypeInfo(point, &info);
    // Both are needed just to reach the record information, so they are released on success and
    // failure alike, before the result is tested.
    if (point) point->Release();
    if (lib) lib->Release();
    if (FAILED(hr)) return hr;
    auto* p = static_cast<SHAPE_POINT_T*>(info->RecordCreate());
    if (!p) {
      info->Release();
      return E_OUTOFMEMORY;
    }
    p->x = x_, p->y = y_;
    p->name = SysAllocString(u"origin");
    // From here the VARIANT owns the record and the reference to its information, which is why
    // info is not released on this path.
    origin->vt = VT_RECORD;
    origin->pvRecord = p;
    origin->pRecInfo = info;
    return S_OK;
  }

  // Runs a member by its id: unpacks the arguments, calls the same methods as the vtable callers
  // and stores what they return.
  HRESULT InvokeMember(DISPID id, uint16_t, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, uint32_t* argError) {
    VARIANT a, b, ignored;
    VariantInit(&a), VariantInit(&b), VariantInit(&ignored);
    // A caller that wants no result still needs somewhere for the getters to write; what lands
    // there is cleared at the end.
    if (!result) result = &ignored;
    HRESULT hr = S_OK;
    switch (id) {
      case SHAPE_DISPID_MOVE:
        // Position 0 is dx and 1 is dy. DispGetParam copes with the reversed order in DISPPARAMS
        // and converts to VT_I4, so a string "5" moves by 5.
        hr = DispGetParam(params, 0, VT_I4, &a, argError);
        if (SUCCEEDED(hr)) hr = DispGetParam(params, 1, VT_I4, &b, argError);
        if (SUCCEEDED(hr)) hr = Move(a.lVal, b.lVal);
        break;
      case SHAPE_DISPID_NAME:
        VariantClear(result);
        result->vt = VT_BSTR;
        hr = get_Name(&result->bstrVal);
        break;
      // Ids other than Move and Name are answered as Origin, so a new member needs its own case
      // above.
      default:
        VariantClear(result);
        hr = get_Origin(result);
        break;
    }
    VariantClear(&a), VariantClear(&b), VariantClear(&ignored);
    return hr;
  }

 private:
  // The destructor is private, so an object ends through its reference count and not by a stray
  // delete; the base needs access for that.
  friend class ComObject<Shape, TypedDispatch<Shape, IShape>, ClassInfoFromLibrary<Shape>>;
  ~Shape() { --moduleLocks; }
  int32_t x_ = 0, y_ = 0;
};

HRESULT createShape(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* s = new Shape;
  HRESULT hr = s->QueryInterface(iid, out);
  // Gives up the creator's reference. After a successful query the caller's reference keeps the
  // object alive; after a failed one the object goes here.
  s->Release();
  return hr;
}

void lock() { ++moduleLocks; }
void unlock() { --moduleLocks; }

const INPROC_CLASS_T CLASSES[] = {{&SHAPES_CLSID_SHAPE, "Shape", createShape}};
// Must equal the number of entries in CLASSES.
const uint32_t CLASS_COUNT = 1;
const INPROC_SERVER_T SERVER = {"VXSHAPES.DLL", "Vxshapes.", ".1", "Apartment", CLASSES, &CLASS_COUNT, lock, unlock};
}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return inprocGetClassObject(SERVER, clsid, iid, out);
}

extern "C" HRESULT DllCanUnloadNow() { return moduleLocks == 0 && !libraryBuilt ? S_OK : S_FALSE; }

// The classes' keys and the type library's, which is kept in the
// registering process too.
extern "C" HRESULT DllRegisterServer() {
  HRESULT hr = inprocRegister(SERVER);
  ITypeLib* lib = nullptr;
  if (SUCCEEDED(hr)) hr = shapesLibrary(&lib);
  if (SUCCEEDED(hr)) hr = RegisterTypeLib(lib, u"VXSHAPES.DLL", nullptr);
  if (lib) lib->Release();
  // Undoes the class keys when a later step fails, so a failed registration does not leave the
  // classes registered without their type library.
  if (FAILED(hr)) inprocUnregister(SERVER);
  return hr;
}

extern "C" HRESULT DllUnregisterServer() {
  // The outcome of both removals is ignored, so unregistering a server that was not registered
  // also succeeds.
  inprocUnregister(SERVER);
  UnRegisterTypeLib(SHAPES_LIBID, 1, 0, 0, SYS_WIN32);
  return S_OK;
}
