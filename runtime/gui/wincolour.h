// Colours, brushes and text output of the GUI objects.
//
// Objects carry colours in the words the text-mode screen uses for its
// attribute bytes, extended by flags:
//   0 to 255            an attribute byte: foreground its low 4 bits,
//                       background bits 4 to 6, plus 8 with bit 7
//   0x1000 (and >= 256) a Windows system colour, index in the low 8 bits
//   0x4000 without 0x2000  custom colour n (low 4 bits) from CONTROL.INI
//   any other >= 256    read like an attribute byte
// The window part's text and background colours hold an RGB value, or with
// bit 31 set a system colour index.
//
// Texts of the runtime are OEM; device contexts draw ANSI. Text drawn with a
// font of the OEM character set goes out unconverted.
#pragma once
#include <cstdint>

#include "platform/gdi/wingdi.h"
#include "runtime/gui/winbind.h"

enum : uint32_t {
  GUI_COLOUR_SYSTEM = 0x1000, GUI_COLOUR_CUSTOM = 0x4000, GUI_COLOUR_NOT_CUSTOM = 0x2000,
  GUI_PART_SYSTEM_COLOUR = 0x80000000u,   // window part colours: a system colour index
  GUI_TEXT_BUFFER_LEAST = 1024,
  GUI_SCREEN_TEXT_ATTR = 1, GUI_SCREEN_FILL_ATTR = 2,   // guiColorOf codes
  MSG_PAINT_OBJECT = 49,
};

// The 16 attribute colours.
COLORREF guiAttributeColor(int32_t index);
// The RGB of a colour word: its foreground (low nibble of an attribute) or
// background part.
COLORREF guiResolveColor(uint32_t colourWord, int32_t foreground);
// The same as the runtime core names it.
COLORREF guiTextModeColor(uint32_t colourWord, int32_t foreground);
// Code 1 resolves the text screen's current text attribute, 2 its fill
// attribute, any other code itself.
COLORREF guiColorOf(uint32_t code, int32_t foreground);
// Custom colour n: "Color" + ('A' + n) of [Custom Colors] in CONTROL.INI,
// hexadecimal (0 when absent).
COLORREF guiCustomColor(int32_t n);
// A window part colour (RGB, or bit 31 and a system colour index) as RGB.
COLORREF guiPartColor(uint32_t partColour);

// A new solid brush of an RGB colour, or of a system colour with bit 31.
HBRUSH guiColorBrush(OBJECT_T* object, uint32_t colour);
// A solid brush of a part's colour word; a negative one (bit 31) names the
// system colour of its low bits.
HBRUSH winMakeBrush(OBJECT_T* object, int32_t colour);
// A pattern brush of a background bitmap (0 for none).
HBRUSH bmpMakeBrush(HBITMAP bitmap);
// The part's background brush, else a new one of its background colour.
HBRUSH guiBackgroundBrush(OBJECT_T* object);
// Deletes the brush unless it is the part's own.
void guiDeleteTempBrush(WINDOW_PART_T* part, HBRUSH brush);
// The brush for a control-colour message: 0 without a window; a hollow
// brush (background mode transparent) for a WS_EX_TRANSPARENT window; else
// a solid brush of the background colour, which also becomes the DC's
// background colour. The brush handed out last is deleted when the next
// one is made and at exit.
HBRUSH guiControlBrush(OBJECT_T* object, HDC dc);
// WM_PAINT for a runtime window: a frozen one paints its snapshot; a bound
// one paints through the object (message 49) between BeginPaint and
// EndPaint, or through the base procedure when there is one.
LRESULT guiPaintMessage(HWND window, WNDPROC baseProcedure, HDC dc, LPARAM lParam);
// Paints the client area's background: the background DIB at its own size
// when there is one; else the brush (unless a bitmap covers everything)
// and the background bitmap by its placement (0 at its position, 1
// stretched, 2 centred, 3 tiled; `stretch` stretches it in any case).
void guiPaintBackground(OBJECT_T* object, HDC dc, int32_t stretch);

// Gives `target` the focus unless it is null, equals `current` or has it.
// (winFocusWindow and guiCheckFocus live in winbind.h.)
// 1 when the focus object's window is a child of the object's window; an
// object without a window part answers whether it is the desktop.
int32_t guiContainsFocusObject(OBJECT_T* object);

// The text to draw on `dc`: itself with an OEM font, else its ANSI
// conversion in the conversion buffer (length -1: the whole text).
const char* guiTextForDc(HDC dc, const char* text, int32_t length);
// The ANSI conversion of a whole text in the conversion buffer ("" for null).
const char* guiTextToAnsiBuffer(const char* text);
// TextOutA of the text, converted unless `isAnsi`.
BOOL winTextOutOem(HDC dc, int32_t x, int32_t y, const char* text, int32_t length, int32_t isAnsi);
// DrawTextA of the converted text.
int32_t guiDrawTextOem(HDC dc, const char* text, int32_t length, RECT* rect, UINT format);
// height << 16 | width of the text's bounding rectangle; 0 for length 0;
// length -1 measures the whole text.
int32_t guiMeasureText(HDC dc, const char* text, int32_t length, UINT format);
// The same two as the runtime core names them.
int32_t winTextExtent(HDC dc, const char* text, int32_t length, UINT format);
int32_t winDrawText(HDC dc, const char* text, int32_t length, RECT* rect, UINT format);
// (Re)allocates the conversion buffer, at least 1024 bytes, zero-filled;
// the first call registers its release at exit. Answers it (null when
// memory runs out).
char* guiAllocTextBuffer(int32_t size);
