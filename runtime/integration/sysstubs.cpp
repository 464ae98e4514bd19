// Still missing: GUI start-up, program registry settings, external calls; meanwhile success, 0, or error 4355.
#include "sysstubs.h"

#include <cstdlib>

#include "mxerror.h"
#include "value.h"

namespace {
enum : int32_t { SYS_ERR_NO_EXTERNAL = 4355 };
}  // namespace

int sysGuiStartup() { return 1; }

int sysLoadProgramSettings(const char*) { return 0; }


// Declared functions are not called yet: every call answers as one of an
// undeclared id does.
void sysCallExternal(int32_t) {
  error(SYS_ERR_NO_EXTERNAL);
  valSetText("", 0);
  valReg.type = TYPE_INTEGER;
  valReg.integer = 0;
}

// The runtime installs no operating-system signal handlers here, as on its
// original platform.
void sysSignalHook(int, void (*)(int)) {}
