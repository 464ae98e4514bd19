// Bitmaps, icons and screen captures of the window layer.
//
// Programs name bitmaps and icons by text: a bitmap resource of the
// program's module, a file along the directory search path, a predefined
// system image (an id of 32512 to 32516 or 32640 to 32651), an icon inside a
// file ("file,n") or the clipboard ("CLIPBOARD:"). Captures copy screen and
// window areas into bitmaps or into packed device-independent bitmaps (a
// header, its colour table and the bits in one global memory block).
//
// Every failure answers a null handle (or 0) and reports nothing; a channel
// that cannot be opened leaves its error pending.
#pragma once
#include <cstdint>

#include "platform/gdi/wingdi.h"
#include "platform/globalmem/globalmem.h"

enum : int32_t {
  GUI_CAPTURE_WINDOW = 1,          // bmpCopyWindowToDib: the whole window
  GUI_CAPTURE_CLIENT = 2,          //   its client area
  BMP_FILE_HEADER_SIZE = 14,
  BMP_INFO_HEADER_SIZE = 40,
  BMP_RASTER_COUNT = 6,            // bmpStretchDraw's raster indexes 1 to 6
  ICON_MAX_SIDE = 256,             // the largest icon image iconFromImage takes
};

// ---- Loading ----
// "CLIPBOARD:" exactly, or a name with options after "/" ("3d" maps the
// grey shades to the 3-D colours, "t" the first pixel's colour to the window
// colour): the program's bitmap resource of that name, else bmpLoadByName
// with the options kept for the file.
HBITMAP bmpLoad(const char* nameWithOptions);
// Upper-cases `name` in place. "CLIPBOARD:" answers a copy of the
// clipboard's bitmap; a predefined id its image; "file,n" a bitmap of that
// icon; anything else the first file of that name along the directory
// search path, as a DIB section. Null when none.
HBITMAP bmpLoadByName(char* name);
// An independent copy of a bitmap (same size and depth).
HBITMAP bmpCopy(HBITMAP bitmap);
// A palette for the bitmap: a DIB section's own colour table when it has at
// most 256 colours, else a halftone palette.
HPALETTE bmpPaletteOf(HBITMAP bitmap);

// ---- Drawing ----
// The bitmap at its own size at the DC's top left.
void bmpDraw(HDC dc, HBITMAP bitmap);
// Stretched into the rectangle with the raster operation of the index:
// 1 SRCCOPY, 2 NOTSRCCOPY, 3 SRCINVERT, 4 SRCPAINT, 5 SRCAND, 6 NOTSRCERASE;
// nothing for any other index.
void bmpStretchDraw(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t rasterIndex);
DWORD bmpRasterOp(int32_t rasterIndex);   // 0 outside 1 to 6
// Loads the named bitmap (bmpLoad) and draws it at the screen's top left;
// the other arguments are not used. 1 when it was drawn.
int32_t bmpShowOnScreen(const char* name, int32_t x, int32_t y, int32_t size);

// ---- Captures ----
// A bitmap of the screen rectangle (what the screen shows, windows
// included), clipped to the screen; null for an empty rectangle or one
// wholly outside.
HBITMAP bmpCaptureScreenRect(const RECT* rect);
// A bitmap of that part of the window's client area (window 0: the screen).
HBITMAP bmpCaptureWindowRect(HWND window, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Packed DIBs of the screen rectangle, of the whole window (1) or its
// client area (2); 0 for any other mode, no window or nothing to capture.
HGLOBAL bmpCopyScreenRectToDib(const RECT* rect);
HGLOBAL bmpCopyWindowToDib(HWND window, int32_t mode);
// Frees such a block; answers 0.
HGLOBAL bmpFreeGlobal(HGLOBAL block);
// Saves the screen rectangle (corners in any order; name upper-cased) as a
// BMP file through the channel "BINARY: <name>" at the display's depth,
// rows bottom-up padded to 4 bytes: 1 when written and closed, 0 when the
// channel could not be opened (its error pending), nothing could be
// captured or a write failed. "CLIPBOARD:" puts the picture on the emptied
// clipboard (CF_BITMAP): 1 when it is there.
int32_t bmpSaveScreenRect(const char* name, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// ---- Packed DIBs ----
// A packed DIB of the bitmap in movable zero-filled global memory, its
// colours through `palette` (0: the default palette); 0 on failure.
HGLOBAL dibFromBitmap(HBITMAP bitmap, HPALETTE palette);
// The parts of a packed DIB, from its header (an info header or a core
// header, told apart by the size word): colour-table entries (biClrUsed
// when set, else 2, 16 or 256 for 1, 4 or 8 bits, none above), the table's
// bytes (4 an entry, 3 after a core header), the bits after the table,
// width, height and bits per pixel.
int32_t dibColorCount(const void* header);
int32_t dibColorTableSize(const void* header);
const uint8_t* dibBits(const void* packedDib);
int32_t dibWidth(const void* header);
int32_t dibHeight(const void* header);
int32_t dibBitsOf(const void* header);
// A palette whose entries are the display's palette indexes (PC_EXPLICIT);
// 0 on a display without a palette.
HPALETTE dibExplicitPalette();

// ---- Icons ----
// The icons in an icon file (a file of another kind, or none, has 0).
int32_t iconCount(const char* fileName);
// Global memory holding the first image of an icon file (read through the
// channel "BINARY: <name>"), null for anything else. The directory's type
// must be 1 and its first entry's size and offset must lie in the file.
HGLOBAL iconReadFile(const char* name);
// An icon from such an image (a header of double height, colour table,
// XOR bits, AND mask); null when the header's width, height, depth or
// table do not fit the image. Any size up to 256 x 256.
HICON iconFromImage(HGLOBAL image);
// A number above 32000: that predefined icon; "file,n": icon n of the file;
// else the first image of the icon file. Null when none.
HICON iconLoad(const char* name);
// A bitmap of the system icon size with the named icon drawn on white.
HBITMAP bmpFromIcon(const char* name);
// The program's icon resource at the size asked for, else at the default
// size, else iconLoad(name); 0 when none.
HICON bmpLoadIcon(const char* name, int32_t width, int32_t height);
