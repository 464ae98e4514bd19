// Window-layer settings of the environment commands: the GUI default of new
// windows, drag capture, the notification switch, the printer set-up dialog
// and the icon count. The window-class table the commands read and write is
// the registration's own (winclass.cpp).
#include <cstring>

#include "envservices.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/gui/wingeom.h"

namespace {
enum : int32_t { WINDOW_DEFAULT_START = 0 };
struct GUI_ENV_T {
  int32_t windowDefault = WINDOW_DEFAULT_START;
  int32_t dragCapture = 0;
  int32_t notify = 0;
};
GUI_ENV_T guiEnv{};
}  // namespace

// The set-up dialog of the named printer (either mode): 1 without a printer.
int32_t sysPrintSetupDialog(const char* printer, int32_t) { return guiPrinterSetup(printer); }

int32_t sysIconCount(const char* file) { return iconCount(file); }

void sysSetWindowDefault(int32_t value) { guiEnv.windowDefault = value == -1 ? WINDOW_DEFAULT_START : value; }
int32_t sysGetWindowDefault() { return guiEnv.windowDefault; }
void winSetDragCapture(int32_t flag) { guiEnv.dragCapture = flag; }
int32_t winGetDragCapture() { return guiEnv.dragCapture; }
void sysSetNotifyFlag(int32_t flag) { guiEnv.notify = flag; }
int32_t sysGetNotifyFlag() { return guiEnv.notify; }
