/*
 * Finds the fake driver's control table through the module loader and copies it once; a failed
 * attempt is not remembered, so the next call tries again.
 */
#include "tests/support/fakeodbc/fakeodbc.h"

#include "platform/module/module.h"

const FAKEODBC_CONTROL_T* fakeodbcControl() {
  static FAKEODBC_CONTROL_T control;
  static bool loaded = false;
  if (loaded) return &control;
  void* module = platLoadModule("VXFAKEODBC");
  if (!module) return nullptr;
  using GET_T = const FAKEODBC_CONTROL_T* (*)();
  auto get = reinterpret_cast<GET_T>(platModuleSymbol(module, "fakeodbcGetControl"));
  if (!get) return nullptr;
  control = *get();
  loaded = true;
  return &control;
}
