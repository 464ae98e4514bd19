// The window layer's capture, font-lookup and client-size services as the
// text-mode layer uses them. There is no display here: nothing can be
// captured, and no typeface is installed unless a test adds one.
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"
#include "platform/wintypes/wintypes.h"

enum : int32_t { GUI_FACE_SIZE = 33, GUI_CAPTURE_CLIENT = 2, GUI_CAPTURE_WINDOW = 1 };

// What a font is made from: size, character set, pitch and family, face.
struct GUI_FONT_DESC_T {
  int32_t height, width;
  uint8_t charSet, pitchAndFamily;
  char faceName[GUI_FACE_SIZE];
};

// A packed device-independent bitmap of the window (mode 1 whole window, 2
// client area) or a screen rectangle, in global memory; 0 when nothing can be
// captured (always, without a display).
HGLOBAL bmpCopyWindowToDib(HWND window, int32_t mode);
HGLOBAL bmpCopyScreenRectToDib(const RECT* rect);
// Frees such a block; answers 0.
HGLOBAL bmpFreeGlobal(HGLOBAL block);

// Fills `out` (face, character set, pitch and family) for an installed face;
// false when the face is not installed.
bool fontFindFace(const char* face, GUI_FONT_DESC_T* out);
// Tests: install a face, forget every installed face.
void fontAddInstalledFace(const char* face, uint8_t charSet, uint8_t pitchAndFamily);
void fontClearInstalledFaces();

// The client area in scaled units: pixels here, since no window of this
// system is bound to an object that answers its units.
void guiScaledClientSize(HWND window, int32_t* height, int32_t* width);
