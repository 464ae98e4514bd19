// The class of the library's documents, registered in the platform's class
// table when the library is initialised, so that any COM client of the
// process can create a document (IUnknown), and the library's own create
// goes the same way.
#include "platform/com/comclass.h"
#include "runtime-ext/markloom/mlpriv.h"

namespace {
// {2933BF90-7B36-11D2-B20E-00C04F983E60}
const CLSID DOCUMENT_CLSID = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// One class object for the process; it lives as long as the library.
struct DocumentFactory : IClassFactory {
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(iid == IUnknown::IID_) && !(iid == IClassFactory::IID_)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    DocObj* d = mlNewDocument();
    COM_UNKNOWN_T* unknown = &d->com;
    HRESULT hr = unknown->vtbl->QueryInterface(unknown, &iid, out);
    mlRelease(d);
    return hr;
  }
  HRESULT LockServer(int32_t) override { return S_OK; }
};
DocumentFactory documentFactory;
}  // namespace

void mlRegisterDocumentClass() { platComRegisterClass(DOCUMENT_CLSID, &documentFactory); }

int32_t mlCreateDocument(int32_t* slot) {
  void* made = nullptr;
  HRESULT hr = CoCreateInstance(DOCUMENT_CLSID, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID_, &made);
  *slot = hr == S_OK ? int32_t(uint32_t(reinterpret_cast<uintptr_t>(made))) : 0;
  return hr;
}
