// The runtime's operating-system services, started as the last step of the
// runtime environment's start-up: the default printer device, the file list
// of the settings in force, the clipboard and printer devices, the text
// conversion buffer and the data-type library Typegard, in that order.
#include <cstdlib>

#include "mxerror.h"
#include "mxini.h"
#include "sysstubs.h"
#include "sysui.h"
#include "typegard_load.h"

namespace {
const char PRINTER_SETTING[] = "MXPRINTER";
const char DEFAULT_PRINTER[] = "WINLST:";
}  // namespace

void sysStartRuntimeServices() {
  // 1. The printer list is the default printer device; a printer the user
  //    named (environment or settings file) is kept.
  const char* printer = iniGetSetting(PRINTER_SETTING);
  if (printer == nullptr || *printer == '\0') setenv(PRINTER_SETTING, DEFAULT_PRINTER, 1);

  // 2. The settings frame in force names no file list until the registry
  //    settings are read into it by the window layer's start-up; the file
  //    list stays the one of the database start-up.

  // 3. The devices of this layer. The printer device needs a printer layer,
  //    which this platform does not have: "LST:" then writes to the standard
  //    output even when MXPRINTER names "WINLST:".
  sysRegisterClipboardDevice();

  // 4. The text conversion buffer belongs to the window layer's text output,
  //    which allocates it on first use.

  // 5. Without Typegard no date-time or currency operation can answer: the
  //    run ends here (its message has been shown).
  if (!sysLoadTypesLibrary()) errAbort();
}
