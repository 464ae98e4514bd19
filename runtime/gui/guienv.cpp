// Window-layer settings of the environment commands: the GUI default of new
// windows, drag capture, the notification switch, and the printer dialog and
// icon count, which have no display here. The window-class table the
// commands read and write is the registration's own (winclass.cpp).
#include <cstring>

#include "envservices.h"
#include "platform/fileio/platfile.h"

namespace {
enum : int32_t { WINDOW_DEFAULT_START = 0 };
struct GUI_ENV_T {
  int32_t windowDefault = WINDOW_DEFAULT_START;
  int32_t dragCapture = 0;
  int32_t notify = 0;
};
GUI_ENV_T guiEnv{};
}  // namespace

// Without a display there is no printer dialog to answer: cancelled.
int32_t sysPrintSetupDialog(const char*, int32_t) { return 0; }

// An icon file (".ico") holds the count in its header; any other file has none.
int32_t sysIconCount(const char* file) {
  if (!file || !*file) return 0;
  int fd = platOpenFile(file, PLAT_READ, PLAT_SHARE_ALL);
  if (fd < 0) return 0;
  uint8_t header[6] = {};
  int32_t n = platReadFile(fd, header, sizeof header);
  platCloseFile(fd);
  if (n != 6 || header[0] || header[1] || header[2] != 1 || header[3]) return 0;
  return header[4] | (header[5] << 8);
}

void sysSetWindowDefault(int32_t value) { guiEnv.windowDefault = value == -1 ? WINDOW_DEFAULT_START : value; }
int32_t sysGetWindowDefault() { return guiEnv.windowDefault; }
void winSetDragCapture(int32_t flag) { guiEnv.dragCapture = flag; }
int32_t winGetDragCapture() { return guiEnv.dragCapture; }
void sysSetNotifyFlag(int32_t flag) { guiEnv.notify = flag; }
int32_t sysGetNotifyFlag() { return guiEnv.notify; }
