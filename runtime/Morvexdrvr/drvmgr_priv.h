// Inside the driver manager: loading that answers the table, unloading of
// every driver, and the links to the modules it calls at the layer's start
// and end (one file, drvmgr_links.cpp, so their owners can be switched in).
#pragma once
#include <cstdint>

#include "dbapi.h"

// Load_Driver answering the listed table (null when no driver was added).
DRIVER_TABLE_T* drvLoad(const char* name);
// From the last driver to the first: library drivers unloaded (logged out
// and deinitialised once), the built-in driver deinitialised; list emptied.
void drvUnloadAll();

// The built-in driver's static table, null until it is part of the runtime.
DRIVER_TABLE_T* drvLinkBuiltinTable();
// Abandons the structure under a new-file handle (-1..-4095).
void drvLinkStructureAbort(int32_t handle);
