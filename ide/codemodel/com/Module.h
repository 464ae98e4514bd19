// The component's server face: the class table, the module's lock count,
// the class objects and the self-registration, behind the exports
// DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer of libcodemere.so (registered as "CODEMERE.DLL").
#pragma once
#include <cstdint>

#include "platform/com/inprocserver.h"
#include "platform/com/interfaces.h"

namespace codemere {

// One class of the component. Its ProgIDs are "Codemere.<name>.12.0" and
// the version-independent "Codemere.<name>" (whose CurVer names the
// first), its description "<name> Object"; its `create` makes a new object
// (outer: the controlling unknown when aggregated, else null) that holds a
// module lock while it lives.
using ClassRow = INPROC_CLASS_T;

// Every class of the component, in registration order.
extern const ClassRow CLASS_TABLE[];
extern const std::uint32_t CLASS_COUNT;
const ClassRow* FindClass(REFCLSID clsid);  // null when the component has no such class

// The module lock count: each live object and class object holds one, and
// IClassFactory::LockServer(TRUE) adds one.
void ModuleLock();
void ModuleUnlock();
std::uint32_t ModuleLockCount();

// A holder of one module lock for the object that has it as a member.
struct ModuleLockHolder {
  ModuleLockHolder() { ModuleLock(); }
  ~ModuleLockHolder() { ModuleUnlock(); }
  ModuleLockHolder(const ModuleLockHolder&) = delete;
  ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

}  // namespace codemere

extern "C" {
// The class object of a class of the table; CLASS_E_CLASSNOTAVAILABLE for another.
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
// S_OK when no lock is held and nobody holds the component's record information.
HRESULT DllCanUnloadNow();
// Writes, for each class, HKEY_CLASSES_ROOT\CLSID\{clsid} (description;
// InprocServer32 "CODEMERE.DLL" with ThreadingModel "Apartment"; ProgID;
// VersionIndependentProgID) and both ProgID keys (description and CLSID;
// CurVer under the version-independent one).
HRESULT DllRegisterServer();
// Removes the keys DllRegisterServer writes (a key that holds keys of
// others stays).
HRESULT DllUnregisterServer();
}
