// Classes named in the registry store. The key InprocServer32 below
// HKEY_CLASSES_ROOT\CLSID\{...} names the class's library by plain name
// ("PROBE.DLL"): it is loaded through the platform's library directories, never from a path,
// and answers for its classes through its export DllGetClassObject. A
// library stays loaded until CoFreeUnusedLibraries finds that its
// DllCanUnloadNow answers S_OK. HKEY_CLASSES_ROOT\<ProgID>\CLSID maps a
// ProgID to its class, HKEY_CLASSES_ROOT\CLSID\{...}\ProgID back.
#pragma once
#include "platform/com/interfaces.h"

// The exports of an in-process server library.
typedef HRESULT (*DLL_GET_CLASS_OBJECT_T)(REFCLSID clsid, REFIID iid, void** out);
typedef HRESULT (*DLL_CAN_UNLOAD_NOW_T)();

// The class object of a class of the registry store.
// REGDB_E_CLASSNOTREG when the class has no InprocServer32 text;
// CO_E_DLLNOTFOUND when the text names a directory or a library that is not
// found; CO_E_ERRORINDLL when the library has no DllGetClassObject; else
// what DllGetClassObject answers.
HRESULT comRegistryClassObject(REFCLSID clsid, REFIID iid, void** out);

// Unloads every library whose DllCanUnloadNow answers S_OK (a library
// without that export stays).
void CoFreeUnusedLibraries();
// Hands a library loaded with LoadLibraryA to CoFreeUnusedLibraries, which
// frees it (FreeLibrary) once its DllCanUnloadNow answers S_OK.
void comAutoFreeLibrary(uint32_t module);
// The number of server libraries loaded now.
uint32_t platComLoadedLibraries();

// A ProgID ("Vendor.Component.1", at most 39 characters, no "\") to its
// class; CO_E_CLASSSTRING when it is malformed or not registered.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out);
// A class text in braces or a ProgID to the class; CO_E_CLASSSTRING when
// neither. A null text is GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
// The class's ProgID in a CoTaskMem block the caller frees;
// REGDB_E_CLASSNOTREG when it has none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out);
