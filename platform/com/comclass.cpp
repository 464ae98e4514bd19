/*
 * Counts COM initialization per thread and hands out class objects, with registered factories kept
 * in a process-wide table under a mutex. CoCreateInstance goes through CoGetClassObject, which
 * tries the built-in class, the table, the registry and a local server as the context bits allow.
 * The table owns one reference to each factory, and factories are queried or released only outside
 * the lock.
 */
#include "platform/com/comclass.h"

#include <mutex>
#include <vector>

#include "platform/com/classreg.h"
#include "platform/com/gitable.h"
#include "platform/com/local/comlocal.h"

namespace {
// One per thread; model has meaning only while count is above zero, so a thread that has fully
// uninitialized may choose another model.
struct APARTMENT_T {
  uint32_t count = 0;
  uint32_t model = 0;
};
thread_local APARTMENT_T apartment;

struct CLASS_T {
  CLSID clsid;
  IClassFactory* factory;
};
struct CLASS_TABLE_T {
  std::mutex lock;
  std::vector<CLASS_T> classes;
};
CLASS_TABLE_T& classTable() {
  static CLASS_TABLE_T table;
  return table;
}
}  // namespace

HRESULT CoInitializeEx(void*, uint32_t model) {
  // Bits 0x2, 0x4 and 0x8 are accepted but only 0x2 is remembered, so 0x6 after 0x2 is no change
  // of model.
  if (model & ~uint32_t(0xE)) return E_INVALIDARG;
  uint32_t threading = model & COINIT_APARTMENTTHREADED;
  if (apartment.count && apartment.model != threading) return RPC_E_CHANGED_MODE;
  apartment.model = threading;
  return apartment.count++ ? S_FALSE : S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // A surplus call at count zero does nothing.
  if (apartment.count && --apartment.count == 0) comGitThreadEnd();
}

HRESULT platComRegisterClass(REFCLSID clsid, IClassFactory* factory) {
  CLASS_TABLE_T& t = classTable();
  IClassFactory* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.classes.begin();
    while (it != t.classes.end() && !(it->clsid == clsid)) ++it;
    if (it != t.classes.end()) {
      old = it->factory;
      if (factory) it->factory = factory;
      else t.classes.erase(it);
    } else if (factory) {
      t.classes.push_back({clsid, factory});
    }
    // Taken before old is released, so registering the same factory again cannot drop its last
    // reference.
    if (factory) factory->AddRef();
  }
  if (old) old->Release();  // outside the lock: it may run a destructor that registers
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void*, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!apartment.count) return CO_E_NOTINITIALIZED;
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) {
    if (context & CLSCTX_LOCAL_SERVER) return comLocalClassObject(clsid, iid, out);
    return REGDB_E_CLASSNOTREG;
  }
  if (clsid == CLSID_StdGlobalInterfaceTable) return comGitClassObject(iid, out);
  IClassFactory* factory = nullptr;
  {
    CLASS_TABLE_T& t = classTable();
    std::lock_guard<std::mutex> hold(t.lock);
    for (const CLASS_T& c : t.classes)
      if (c.clsid == clsid) factory = c.factory;
    // Taken under the lock, so that a replacement on another thread cannot destroy the factory
    // before it is queried.
    if (factory) factory->AddRef();
  }
  if (!factory) {
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    HRESULT hr = comRegistryClassObject(clsid, iid, out);
    // Only REGDB_E_CLASSNOTREG moves on to the local server; a library that is registered but not
    // found reports its own error.
    if (hr == REGDB_E_CLASSNOTREG && (context & CLSCTX_LOCAL_SERVER)) return comLocalClassObject(clsid, iid, out);
    return hr;
  }
  HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  void* p = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::IID_, &p);
  if (FAILED(hr)) return hr;
  auto* factory = static_cast<IClassFactory*>(p);
  hr = factory->CreateInstance(outer, iid, out);
  factory->Release();
  return hr;
}
