// The drawing layer's own interface beside the Windows calls: the screen,
// snapshots and golden-image comparison for tests, the fixed-metrics fonts,
// and the display. Headless by default: with DISPLAY set and the setting
// VX_DISPLAY not "none", the display library libvxx11.so is loaded by name
// on first use and shows the screen in one window.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gdi/wingdi.h"

// Registers the drawing calls as exports of GDI32 (and USER32's drawing
// calls); done on the first drawing call.
void platGdiRegisterExports();
// The fixed-metrics faces for every logical font (the setting VX_FIXED_FONTS
// chooses them at start).
void platGdiSetFixedFonts(bool on);

// The composed screen (hwnd 0) or a window's area of its top-level surface
// (frame included), as 0x00RRGGBB pixels row after row.
bool platGdiCapture(HWND hwnd, std::vector<uint32_t>* pixels, int* width, int* height);
// Writes that picture as a PNG file; false on failure.
bool platGdiSnapshot(HWND hwnd, const char* pngPath);
// Compares that picture with a PNG file pixel by pixel: true when they are
// equal; *differing gets the count of differing pixels (every pixel when the
// sizes differ or the file cannot be read).
bool platGdiMatchesPng(HWND hwnd, const char* pngPath, long* differing);
// Drops every window surface and clears the screen overlay, for tests.
void platGdiResetScreen();
// The screen overlay (what is drawn on the screen DC above the windows),
// raw: the w x h pixels at (x, y), transparency included (outside the
// screen: transparent), and their writing back. Something drawn on the
// screen DC for a while goes without a trace when its pixels are put back.
void platGdiOverlayRead(int x, int y, int w, int h, std::vector<uint32_t>* pixels);
void platGdiOverlayWrite(int x, int y, int w, int h, const std::vector<uint32_t>& pixels);

// ---- Display ----
bool platGdiDisplayActive();
// Shows what changed since the last time on the display (after painting).
void platGdiFlushDisplay();
// Reads the display's input into the window system's queues.
void platGdiPollDisplay();
// For tests: the display's picture read back, and a click sent to it.
bool platGdiDisplayReadBack(std::vector<uint32_t>* pixels);
bool platGdiDisplayClick(int x, int y);
void platGdiDisplayStop();
