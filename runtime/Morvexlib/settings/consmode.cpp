// Console mode: switching between the standard console (0) and the windowed
// console (1); the colours are kept across a round trip through mode 0.
#include "collate.h"
#include "fiohost.h"

CON_MODE_HOOKS_T conModeHooks;

namespace {
int conMode = -1;  // none at start
}

void conSetMode(int mode) {
  if (mode == conMode) return;
  if (!conModeHooks.useStdConsole || !conModeHooks.useStdConsole()) return;
  if (mode == 0) {
    if (conModeHooks.saveColours) conModeHooks.saveColours();
    if (conModeHooks.initConsoles) conModeHooks.initConsoles("cwindow:", "cwin32:");
  } else if (mode == 1) {
    if (conModeHooks.initConsoles) conModeHooks.initConsoles("cwindow:", "cwin32:");
    if (conMode == 0 && conModeHooks.restoreColours) conModeHooks.restoreColours();
  } else {
    fioFatalCheck("Consmode", __LINE__, "Invalid console mode");
  }
  conMode = mode;
}

int conGetMode() { return conMode; }
