// The bitmap files of the graphics commands: a raster in memory that
// bitmap files are shown into and saved from (the console graphics of
// termgraphics.h draw nothing into it without a device context).
#pragma once
#include "console.h"
#include "textwin.h"
#include <cstdint>

// ---- Drawing area ---------------------------------------------------------------
enum : int32_t { GFX_WIDTH = 640, GFX_HEIGHT = 480, GFX_PLANES = 1, GFX_BITS = 24 };
int32_t gfxPixel(int32_t px, int32_t py);            // colour at a pixel, -1 outside
// Bitmap files of a pixel rectangle and shown at a pixel corner; true when done.
bool gfxSaveBitmap(const char* file, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool gfxShowBitmap(const char* file, int32_t left, int32_t top, int32_t size);
