// The automation object of the driver tests, loaded by a program as an
// external library: comTestAttach(driver id) gives the driver object with
// that id a new instance, as a COM-hosting parent hands its driver the
// object it created. Members check the flags and argument shapes the driver
// must send and answer what they received.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "argstack.h"
#include "objects.h"
#include "platform/com/comobject.h"
#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/com/typelibbuilder.h"
#include "runtime/integration/com/combridge.h"
#include "runtime/integration/com/comdisp.h"
#include "value.h"

#define STDCALL __attribute__((stdcall))
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
enum : DISPID {
  JOIN = 1,          // (any...) -> the arguments as texts, in natural order, joined by ","
  COUNT = 2,         // () -> the number of arguments
  DOUBLE = 3,        // (byref I4 x): x = 2x
  DOUBLE_FAIL = 4,   // (byref I4 x): x = 2x, then an exception with a description
  BARE_EXCEPTION = 5,   // an exception without a description
  ITEM = 6,          // property Item(index) of I4 values
  REENTER = 7,       // (object id, message, tag): sends the message to the object, answers tag
  KIND = 8,          // (any) -> its VARIANT type * 10, + 1 when it holds a pointer
  DEFERRED = 9,      // an exception whose description is filled in on demand
  CODE_ONLY = 10,    // an exception with a wCode and no scode or description
  LIVE = 11,         // () -> the number of instances alive
  MAKE = 12,         // () -> a new object, which writes "released" to stderr when it goes
  SET_DECIMAL = 13,  // (byref DECIMAL x): x = 2.5, written as a whole DECIMAL
  SUM_POINT = 14,    // (Point p) -> p.x + p.y; the record type's name as the source of an exception otherwise
  MOVE_POINT = 15,   // (byref Point p): p.x += 10, p.label = "moved"
  SUM_ARRAY = 16,    // (array of I4, any bounds and dimensions) -> the sum of its elements
  MAKE_ARRAY = 17,   // () -> a 2 x 2 array of texts "r0c0" .. "r1c1"
};

// The server's type library: its interface and the record Point {x, y, label}.
constexpr GUID LIBID_TEST = {0x3C0A5E00, 0x0001, 0x4D21, {0x8A, 0x11, 0x20, 0x7E, 0x51, 0x0B, 0x9C, 0x42}};
constexpr GUID GUID_POINT = {0x3C0A5E00, 0x0002, 0x4D21, {0x8A, 0x11, 0x20, 0x7E, 0x51, 0x0B, 0x9C, 0x42}};
constexpr IID IID_TEST = {0x3C0A5E00, 0x0003, 0x4D21, {0x8A, 0x11, 0x20, 0x7E, 0x51, 0x0B, 0x9C, 0x42}};

// A new reference, null when it cannot be built.
ITypeLib* buildTestLibrary() {
  TypeLibBuilder b(LIBID_TEST, 1, 0, "ComTestServerLib");
  b.AddRecord(GUID_POINT, "Point", 12);
  b.AddField("x", VT_I4, 0);
  b.AddField("y", VT_I4, 4);
  b.AddField("label", VT_BSTR, 8);
  b.AddDispInterface(IID_TEST, "ITestServer");
  b.AddMember(SUM_POINT, "SumPoint", INVOKE_FUNC, VT_I4, {{"p", VT_VARIANT}});
  ITypeLib* out = nullptr;
  return SUCCEEDED(b.Build(&out)) ? out : nullptr;
}

struct POINT_RECORD_T {
  int32_t x, y;
  BSTR label;
};

int32_t live = 0;

std::string narrow(BSTR s) {
  std::string out;
  for (uint32_t i = 0; s && i < SysStringLen(s); ++i) out += char(s[i]);
  return out;
}
BSTR wide(const std::string& s) {
  std::u16string w(s.begin(), s.end());
  return SysAllocStringLen(w.data(), uint32_t(w.size()));
}

struct TestServer final : ComObject<TestServer, IDispatch> {
  TestServer() : lib(buildTestLibrary()) { ++live; }
  ~TestServer() {
    if (lib) lib->Release();
    --live;
    if (made) std::fputs("released\n", stderr);
  }
  ITypeLib* lib;   // one for each instance, given back with it
  bool made = false;
  int32_t items[8] = {};
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0 || !lib) return DISP_E_BADINDEX;
    return lib->GetTypeInfoOfGuid(IID_TEST, info);
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO* excep,
                 uint32_t*) override {
    bool call = flags == (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    bool put = flags == (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    if (!call && !(put && id == ITEM)) return DISP_E_MEMBERNOTFOUND;
    if (call && p->cNamedArgs) return DISP_E_NONAMEDARGS;
    // Natural position i is rgvarg[cArgs - 1 - i].
    auto arg = [p](uint32_t i) { return &p->rgvarg[p->cArgs - 1 - i]; };
    switch (id) {
      case JOIN: {
        std::string joined;
        for (uint32_t i = 0; i < p->cArgs; ++i) {
          VARIANT text;
          VariantInit(&text);
          if (FAILED(VariantChangeType(&text, arg(i), 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
          joined += (i ? "," : "") + narrow(text.bstrVal);
          VariantClear(&text);
        }
        result->vt = VT_BSTR;
        result->bstrVal = wide(joined);
        return S_OK;
      }
      case COUNT:
        result->vt = VT_I4;
        result->lVal = int32_t(p->cArgs);
        return S_OK;
      case DOUBLE: case DOUBLE_FAIL:
        if (p->cArgs != 1 || arg(0)->vt != (VT_BYREF | VT_I4)) return DISP_E_TYPEMISMATCH;
        *static_cast<int32_t*>(arg(0)->byref) *= 2;
        if (id == DOUBLE) return S_OK;
        excep->scode = E_FAIL;
        excep->bstrDescription = wide("doubled and failed");
        return DISP_E_EXCEPTION;
      case BARE_EXCEPTION:
        excep->scode = E_FAIL;
        return DISP_E_EXCEPTION;
      case ITEM: {
        // A put carries the value as the one named argument, in element 0.
        uint32_t indexAt = put ? 1 : 0;
        if (put && (p->cArgs != 2 || p->cNamedArgs != 1 || p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
          return DISP_E_BADPARAMCOUNT;
        if (!put && p->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        VARIANT& index = p->rgvarg[indexAt];
        if (index.vt != VT_I4 || index.lVal < 0 || index.lVal >= 8) return DISP_E_BADINDEX;
        if (put) {
          if (p->rgvarg[0].vt != VT_I4) return DISP_E_TYPEMISMATCH;
          items[index.lVal] = p->rgvarg[0].lVal;
        } else {
          result->vt = VT_I4;
          result->lVal = items[index.lVal];
        }
        return S_OK;
      }
      case REENTER: {
        if (p->cArgs != 3) return DISP_E_BADPARAMCOUNT;
        // As an event handler would run: the program's method for the
        // message, in a frame of its own, the register kept around it.
        OBJECT_T* o = objFromId(arg(0)->lVal);
        if (!o) return E_INVALIDARG;
        int32_t savedType = valReg.type, savedInteger = valReg.integer;
        vmPushFrame(0);
        objSend(o, arg(1)->lVal, 0, 0);
        vmPopFrame();
        valReg.type = savedType;
        valReg.integer = savedInteger;
        VariantCopy(result, arg(2));
        return S_OK;
      }
      case KIND:
        if (p->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        result->vt = VT_I4;
        result->lVal = arg(0)->vt * 10 + (arg(0)->byref ? 1 : 0);
        return S_OK;
      case DEFERRED:
        excep->scode = E_FAIL;
        excep->pfnDeferredFillIn = [](EXCEPINFO* e) -> HRESULT {
          e->bstrDescription = wide("filled in later");
          return S_OK;
        };
        return DISP_E_EXCEPTION;
      case CODE_ONLY:
        excep->wCode = 1001;
        excep->bstrDescription = wide("");
        return DISP_E_EXCEPTION;
      case LIVE:
        result->vt = VT_I4;
        result->lVal = live;
        return S_OK;
      case SET_DECIMAL: {
        if (p->cArgs != 1 || arg(0)->vt != (VT_BYREF | VT_DECIMAL)) return DISP_E_TYPEMISMATCH;
        DECIMAL d{};   // its first word is 0, as a server's own DECIMAL has it
        d.scale = 1;
        d.Lo32 = 25;
        *static_cast<DECIMAL*>(arg(0)->byref) = d;
        return S_OK;
      }
      case MAKE: {
        auto* made = new TestServer;
        made->made = true;
        result->vt = VT_DISPATCH;
        result->pdispVal = made;   // the caller takes the one reference
        return S_OK;
      }
      case SUM_POINT: {
        const VARIANT* a = p->cArgs == 1 ? arg(0) : nullptr;
        if (!a || a->vt != VT_RECORD || !a->pRecInfo || !a->pvRecord) return DISP_E_TYPEMISMATCH;
        BSTR name = nullptr;
        a->pRecInfo->GetName(&name);
        bool point = narrow(name) == "Point";
        SysFreeString(name);
        if (!point) return DISP_E_TYPEMISMATCH;
        const auto* r = static_cast<const POINT_RECORD_T*>(a->pvRecord);
        result->vt = VT_I4;
        result->lVal = r->x + r->y;
        return S_OK;
      }
      case MOVE_POINT: {
        const VARIANT* a = p->cArgs == 1 ? arg(0) : nullptr;
        if (!a || a->vt != (VT_BYREF | VT_RECORD) || !a->pvRecord) return DISP_E_TYPEMISMATCH;
        auto* r = static_cast<POINT_RECORD_T*>(a->pvRecord);
        r->x += 10;
        SysFreeString(r->label);
        r->label = wide("moved");
        return S_OK;
      }
      case SUM_ARRAY: {
        const VARIANT* a = p->cArgs == 1 ? arg(0) : nullptr;
        if (a && a->vt == (VT_BYREF | VT_VARIANT)) a = a->pvarVal;
        SAFEARRAY* sa = !a ? nullptr : a->vt == (VT_ARRAY | VT_I4) ? a->parray
                                     : a->vt == (VT_BYREF | VT_ARRAY | VT_I4) ? *static_cast<SAFEARRAY**>(a->byref)
                                                                            : nullptr;
        if (!sa) return DISP_E_TYPEMISMATCH;
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(sa, &data))) return DISP_E_TYPEMISMATCH;
        uint64_t count = 1;
        for (uint32_t d = 0; d < sa->cDims; ++d) count *= sa->rgsabound[d].cElements;
        int32_t sum = 0;
        for (uint64_t i = 0; i < count; ++i) sum += static_cast<const int32_t*>(data)[i];
        SafeArrayUnaccessData(sa);
        result->vt = VT_I4;
        result->lVal = sum;
        return S_OK;
      }
      case MAKE_ARRAY: {
        SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
        SAFEARRAY* sa = SafeArrayCreate(VT_BSTR, 2, bounds);
        for (int32_t r = 0; r < 2; ++r)
          for (int32_t c = 0; c < 2; ++c) {
            int32_t index[2] = {r, c};
            BSTR text = wide("r" + std::to_string(r) + "c" + std::to_string(c));
            SafeArrayPutElement(sa, index, text);
            SysFreeString(text);
          }
        result->vt = VT_ARRAY | VT_BSTR;
        result->parray = sa;
        return S_OK;
      }
      default: return DISP_E_UNKNOWNNAME;
    }
  }
};
}  // namespace

EXPORT STDCALL int32_t comTestAttach(int32_t driverId) {
  OBJECT_T* driver = objFromId(driverId);
  if (!driver) return 0;
  auto* server = new TestServer;
  comDispSetObject(driver, server);
  server->Release();
  return 1;
}

// A COM object's use of Comlatch, as the COM-hosting classes take and give
// it back: each answers the uses left.
EXPORT STDCALL int32_t comTestUseBridge() {
  comLoadBridge();
  return comBridge.useCount;
}
EXPORT STDCALL int32_t comTestDropBridge() {
  comUnloadBridge();
  return comBridge.useCount;
}
