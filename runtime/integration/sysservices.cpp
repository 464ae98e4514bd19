// The runtime's operating-system services, started as the last step of the
// runtime environment's start-up: the default printer device, the file list
// of the settings in force, the clipboard and printer devices, the text
// conversion buffer and the data-type library Typegard, in that order.
#include <cstdlib>

#include "mxerror.h"
#include "filelist.h"
#include "mxini.h"
#include "sysstartup.h"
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
  const char* environment = getenv(PRINTER_SETTING);
  if ((printer == nullptr || *printer == '\0') && (environment == nullptr || *environment == '\0'))
    setenv(PRINTER_SETTING, DEFAULT_PRINTER, 1);

  // 2. A file list named by the registry settings in force.
  if (SETTINGS_FRAME_T* f = sysSettingsFrame())
    if (f->fileList && *f->fileList) flSetName(f->fileList);

  // 3. The devices of this layer: the clipboard and the printers.
  sysRegisterClipboardDevice();
  sysRegisterPrinterDevice();

  // 4. The text conversion buffer of the window layer's text output.
  if (!sysTextBuffer) sysTextBuffer = static_cast<char*>(std::calloc(1, SYS_TEXT_BUFFER_SIZE));

  // 5. Without Typegard no date-time or currency operation can answer: the
  //    run ends here (its message has been shown).
  if (!sysLoadTypesLibrary()) errAbort();
}
