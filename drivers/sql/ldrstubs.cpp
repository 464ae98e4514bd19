// Nothing missing: these pass-throughs are the driver's whole callback side, not a least form.
// The callback stubs and the two binding exports that every driver library
// has alike: the stored callback table and one pass-through per slot.
#include "ldrapi.h"

namespace {
LOADER_GLOBALS_T* loaderGlobals;
}

LOADER_GLOBALS_T* ldrGlobals() { return loaderGlobals; }

LDR_EXPORT uint16_t mxDLLGetModuleType() { return LDR_MODULE_DATABASE; }

LDR_EXPORT int16_t mxDLLSetLoaderGlobals(LOADER_GLOBALS_T* globals) {
  if (!globals) return -1;
  loaderGlobals = globals;
  return 0;
}

#define LDR_DEFINE(number, result, name, params, args)                      \
  result name params {                                                    \
    using SLOT_T = result(*) params;                                      \
    return reinterpret_cast<SLOT_T>(loaderGlobals->slot[number]) args;      \
  }
LDR_SLOTS(LDR_DEFINE)
#undef LDR_DEFINE
