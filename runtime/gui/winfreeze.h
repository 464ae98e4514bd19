// Owned windows of a disabled main window. The modal-level freezing itself
// (winSetModalLevel, winModalLevel) is declared with the window layer's
// entry points in guistubs.h.
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"

// Disabling (enable 0) disables every enabled top-level runtime window of
// the thread that `owner` owns and remembers them together; enabling gives
// back the windows of the latest disabling. Nothing while a call runs.
void winDisableOwnedWindows(int32_t enable, HWND owner);
