// COM on a thread and the classes it can create. CoInitialize(Ex) is
// counted per thread; class objects come from the in-process table
// (platComRegisterClass), looked up by CLSID, then from the registry store.
// Objects are created on the calling thread and stay there.
#pragma once
#include "platform/com/interfaces.h"

enum : uint32_t { COINIT_APARTMENTTHREADED = 0x2, COINIT_MULTITHREADED = 0x0 };
enum : uint32_t { CLSCTX_INPROC_SERVER = 0x1, CLSCTX_INPROC_HANDLER = 0x2, CLSCTX_LOCAL_SERVER = 0x4,
                  CLSCTX_ALL = 0x17 };

// S_OK the first time on a thread, S_FALSE after; RPC_E_CHANGED_MODE when
// the model differs from the thread's first call (nothing is counted).
HRESULT CoInitializeEx(void* reserved, uint32_t model);
HRESULT CoInitialize(void* reserved);  // the apartment model
void CoUninitialize();                 // one per successful CoInitialize(Ex)

// Registers `factory` (a new reference is kept) as the class object of
// clsid for this process; a second registration of the same CLSID
// replaces the first. A null factory removes the class.
HRESULT platComRegisterClass(REFCLSID clsid, IClassFactory* factory);

// The class object from the in-process table, else (for an in-process
// server context) from the registry store (classreg.h). The global
// interface table's class (gitable.h) is built in.
// CO_E_NOTINITIALIZED before CoInitialize on this thread,
// REGDB_E_CLASSNOTREG for a class not known.
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* server, REFIID iid, void** out);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** out);
