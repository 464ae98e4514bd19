// The two classes of the metabase library and its lock count (private to
// the library and its tests).
#pragma once
#include "platform/metabase/metabase.h"

// A new object of each class answering `iid` (no aggregation).
HRESULT mbCreateAdminBase(IUnknown* outer, REFIID iid, void** out);
HRESULT mbCreateWamAdmin(IUnknown* outer, REFIID iid, void** out);

// Held by every object and class object while it lives.
void mbModuleLock();
void mbModuleUnlock();
uint32_t mbModuleLockCount();
