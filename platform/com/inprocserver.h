// The server face that an in-process server library builds on: its class
// table, the class object of each class, and the self-registration its
// exports DllGetClassObject, DllRegisterServer and DllUnregisterServer do.
// Each library describes itself by one INPROC_SERVER_T and keeps its own
// class table and lock count; these functions hold no state of their own.
// They stay inside the library that links them (hidden), so that in a host
// that loads several servers, one library's calls never reach another's copy.
#pragma once
#include <cstdint>
#include <string>

#include "platform/com/interfaces.h"

#define INPROC_LOCAL __attribute__((visibility("hidden")))

// One class of a server library. Its ProgIDs are "<prefix><name><version>"
// and the version-independent "<prefix><name>" (whose CurVer names the
// first), its description "<name> Object".
struct INPROC_CLASS_T {
  const CLSID* clsid;
  const char* name;
  // A new object (outer: the controlling unknown when aggregated, else null)
  // answering `iid`; the object holds a lock of its library while it lives.
  HRESULT (*create)(IUnknown* outer, REFIID iid, void** out);
};

// A server library as its exports see it.
struct INPROC_SERVER_T {
  const char* fileName;        // the InprocServer32 text ("NAME.DLL")
  const char* progIdPrefix;    // "Vendor."
  const char* versionSuffix;   // ".12.0"
  const char* threadingModel;  // the ThreadingModel text ("Apartment")
  const INPROC_CLASS_T* classes;  // in registration order
  const std::uint32_t* classCount;
  void (*lock)();  // the library's lock count, held by each class object
  void (*unlock)();
};

// The row of `clsid` in the server's table; null when it has no such class.
INPROC_LOCAL const INPROC_CLASS_T* inprocFindClass(const INPROC_SERVER_T& server, REFCLSID clsid);
// A class object of a class of the table (IClassFactory; it holds a lock of
// the library while it lives, LockServer(TRUE) adds one);
// CLASS_E_CLASSNOTAVAILABLE for another class.
INPROC_LOCAL HRESULT inprocGetClassObject(const INPROC_SERVER_T& server, REFCLSID clsid, REFIID iid, void** out);
// "<prefix><name><version>".
INPROC_LOCAL std::string inprocVersionedProgId(const INPROC_SERVER_T& server, const INPROC_CLASS_T& row);
// Writes, for each class, HKEY_CLASSES_ROOT\CLSID\{clsid} (description;
// InprocServer32 with ThreadingModel; ProgID; VersionIndependentProgID) and
// both ProgID keys (description and CLSID; CurVer under the
// version-independent one). On a failure what was written is removed again.
INPROC_LOCAL HRESULT inprocRegister(const INPROC_SERVER_T& server);
// Removes the keys inprocRegister writes, deepest first (a key that holds
// keys of others stays).
INPROC_LOCAL void inprocUnregister(const INPROC_SERVER_T& server);
