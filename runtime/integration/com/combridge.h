// The runtime's binding to Comlatch, the library of its COM event sinks and
// OLE site objects (runtime-ext/comlatch/comlatch.h). Every COM object the
// runtime makes takes one use of the library (comLoadBridge) and gives it
// back when destroyed (comUnloadBridge). The first use initialises COM on
// the runtime's thread, loads the library by name and exchanges the tables:
// the library's 17 functions into comBridge.table, the runtime's 17
// callbacks to the library. Without the library the run ends: a box
// "Cannot find COMLATCH.DLL" captioned "Failure", exit code 223.
//
// Bridge functions and callbacks name a runtime object by its object
// record's address as a 32-bit value.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/wintypes/wintypes.h"
#include "runtime-ext/comlatch/comlatch.h"

struct COM_BRIDGE_STATE_T {
  int32_t useCount;     // COM objects holding a use
  HMODULE module;       // 0 while not loaded
  COM_BRIDGE_T table;   // keeps its last contents while unloaded
};
extern COM_BRIDGE_STATE_T comBridge;

void comLoadBridge();
// The last use forgets the library (it stays loaded) and uninitialises COM.
void comUnloadBridge();

// The runtime's callbacks in slot order.
COM_SITE_CALLBACKS_T comSiteCallbacks();

// The handle of a runtime object.
inline uint32_t comHandleOf(OBJECT_T* object) { return uint32_t(reinterpret_cast<uintptr_t>(object)); }
