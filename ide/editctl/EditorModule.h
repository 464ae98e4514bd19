// The editor library's server face (libvxeditctl.so, registered as
// "VXEDITCTL.DLL"): the classes a host or a component creates by CLSID or
// ProgID ("Vxeditctl.<name>.12.0", version-independent "Vxeditctl.<name>"),
// the library's lock count, and the exports DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer and DllUnregisterServer.
#pragma once
#include <cstdint>
#include <exception>
#include <new>

#include "platform/com/inprocserver.h"
#include "platform/com/interfaces.h"

namespace editctl {

using ClassRow = INPROC_CLASS_T;  // its objects take no aggregation
extern const ClassRow CLASS_TABLE[];
extern const uint32_t CLASS_COUNT;

// Each live object and class object holds one lock, as does LockServer(TRUE).
void ModuleLock();
void ModuleUnlock();
uint32_t ModuleLockCount();

struct ModuleLockHolder {
  ModuleLockHolder() { ModuleLock(); }
  ~ModuleLockHolder() { ModuleUnlock(); }
  ModuleLockHolder(const ModuleLockHolder&) = delete;
  ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

// Runs a COM method's body: memory running out becomes E_OUTOFMEMORY and
// any other standard exception E_FAIL; nothing is thrown past the method.
template <class Body>
HRESULT ComBody(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

// A new object of class T (default-constructed) answering `iid`.
template <class T>
HRESULT CreateObject(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  T* object = new (std::nothrow) T;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

}  // namespace editctl

extern "C" {
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT DllCanUnloadNow();  // S_OK when no lock is held
// For each class: HKEY_CLASSES_ROOT\CLSID\{clsid} (description "<name>
// Object"; InprocServer32 "VXEDITCTL.DLL", ThreadingModel "Apartment";
// ProgID; VersionIndependentProgID) and both ProgID keys.
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();  // removes what DllRegisterServer wrote
}
