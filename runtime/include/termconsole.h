// Console services of the console and graphics commands: the dialog console
// (input and key dialogs), the output window's font, and a drawing area in world coordinates. Without a display the
// dialogs answer from a script (tests and unattended runs queue texts and
// keys) and the drawing area is a raster in memory.
#pragma once
#include "console.h"
#include "textwin.h"
#include <cstdint>

// ---- Dialog console -------------------------------------------------------------
// Queues one answer of the next dialog: the text entered and the key that ended it.
void termScriptDialog(const char* text, int32_t key);
void termClearScript();
// Shows the input dialog; the text entered (at most maxLength characters)
// goes to `buffer` (maxLength + 1 bytes). Answers the ending key; -1 (and
// an empty text) when no dialog can be shown: nothing is scripted.
int32_t termInputDialog(const char* title, char* buffer, int32_t maxLength);
// Shows the key dialog and answers the key pressed (-1 when none is scripted).
int32_t termKeyDialog(const char* title, const char* prompt);

// ---- Output window ----------------------------------------------------------------
// The output window's font: true when the face was taken.
bool termSetFontFace(const char* face);
const char* termFontFace();
void termSetFontSize(int32_t height, int32_t width);
void termGetFontSize(int32_t* height, int32_t* width);
void termPrintScreen();

// ---- Drawing area ---------------------------------------------------------------
enum : int32_t { GFX_WIDTH = 640, GFX_HEIGHT = 480, GFX_PLANES = 1, GFX_BITS = 24 };
void gfxSetWorld(float left, float top, float right, float bottom);
void gfxMoveTo(float x, float y);
void gfxGetPen(float* x, float* y);
void gfxLineTo(float x, float y);
void gfxSetPixel(float x, float y);
void gfxRectangle(float x1, float y1, float x2, float y2, bool filled);
void gfxEllipse(float rx, float ry, bool filled);   // around the pen
void gfxArc(float radius, float start, float end, int32_t fillColour, bool pie);
void gfxFloodFill(int32_t colour);
void gfxSetLineStyle(int32_t style, int32_t width);
void gfxText(const char* text, int32_t size);
void gfxAreaSize(int32_t* width, int32_t* height);   // pixels
void gfxWorldSize(float* width, float* height);     // of the drawing area, in world units
int32_t gfxPixel(int32_t px, int32_t py);            // colour at a pixel, -1 outside
// Bitmap files of a pixel rectangle and shown at a pixel corner; true when done.
bool gfxSaveBitmap(const char* file, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool gfxShowBitmap(const char* file, int32_t left, int32_t top, int32_t size);
// World to pixel.
void gfxToPixel(float x, float y, int32_t* px, int32_t* py);
