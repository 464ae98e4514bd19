// The system's message texts of the Windows error codes the platform layer
// and the server family meet, in the neutral language. Each text ends in CR
// LF, and inserts such as "%1" stand as they are, as the system's message
// table has them.
#pragma once
#include "platform/wintypes/wintypes.h"

// The text of a Windows error code, or null when the table has none.
const char* platWinErrorText(DWORD code);
