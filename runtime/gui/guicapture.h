// The window layer's capture and client-size services as the text-mode
// layer uses them. There is no display here: nothing can be captured.
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"
#include "platform/wintypes/wintypes.h"

enum : int32_t { GUI_CAPTURE_CLIENT = 2, GUI_CAPTURE_WINDOW = 1 };

// A packed device-independent bitmap of the window (mode 1 whole window, 2
// client area) or a screen rectangle, in global memory; 0 when nothing can be
// captured (always, without a display).
HGLOBAL bmpCopyWindowToDib(HWND window, int32_t mode);
HGLOBAL bmpCopyScreenRectToDib(const RECT* rect);
// Frees such a block; answers 0.
HGLOBAL bmpFreeGlobal(HGLOBAL block);

// The client area in scaled units: pixels here, since no window of this
// system is bound to an object that answers its units.
void guiScaledClientSize(HWND window, int32_t* height, int32_t* width);
