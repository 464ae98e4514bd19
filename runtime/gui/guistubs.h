// The window layer's entry points the runtime core needs beside the
// binding of windows (winbind.h): modal levels (winfreeze.cpp) and the
// version numbers.
#pragma once
#include <cstdint>

#include "runtime/gui/winbind.h"

enum : int32_t { GUI_VERSION_MAJOR = 12, GUI_VERSION_MINOR = 0, GUI_VERSION_REVISION = 91 };

// Level above 0 freezes the runtime's windows not yet frozen, tagging them
// with the level; below 0 thaws those tagged with minus the level.
void winSetModalLevel(int32_t level);
// The innermost level frozen (0: none).
int32_t winModalLevel();

int32_t sysGetVersionMajor();
int32_t sysGetVersionMinor();
int32_t sysGetVersionRevision();
int32_t sysGetLegacyWord1();
int32_t sysGetLegacyWord2();
int32_t sysGetLegacyWord3();
