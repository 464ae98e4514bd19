// An in-process server for the class tests: one class whose objects answer
// a fixed number; the library may be unloaded when no object and no lock of
// its factory remain.
#include <atomic>

#include "platform/com/comobject.h"
#include "platform/com/probe/comprobe.h"

namespace {
std::atomic<int> liveObjects{0};
std::atomic<int> serverLocks{0};

struct Probe final : ComObject<Probe, IComProbe> {
  Probe() { ++liveObjects; }
  ~Probe() { --liveObjects; }
  int answer() override { return 42; }
};

struct Factory final : ComObject<Factory, IClassFactory> {
  Factory() { ++liveObjects; }
  ~Factory() { --liveObjects; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* p = new Probe;
    HRESULT hr = p->QueryInterface(iid, out);
    p->Release();
    return hr;
  }
  HRESULT LockServer(int32_t lock) override {
    serverLocks += lock ? 1 : -1;
    return S_OK;
  }
};
}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!(clsid == COMPROBE_CLSID)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new Factory;
  HRESULT hr = f->QueryInterface(iid, out);
  f->Release();
  return hr;
}

extern "C" HRESULT DllCanUnloadNow() { return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE; }
