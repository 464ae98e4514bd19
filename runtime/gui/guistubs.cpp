// The version words of the window layer.
#include "runtime/gui/guistubs.h"

int32_t sysGetVersionMajor() { return GUI_VERSION_MAJOR; }
int32_t sysGetVersionMinor() { return GUI_VERSION_MINOR; }
int32_t sysGetVersionRevision() { return GUI_VERSION_REVISION; }
int32_t sysGetLegacyWord1() { return 0; }
int32_t sysGetLegacyWord2() { return 0; }
int32_t sysGetLegacyWord3() { return 0; }
