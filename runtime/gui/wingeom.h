// Geometry of the GUI objects: scaling units, client rectangles, borders,
// placement with the runtime's size limits, style refresh, the visual-styles
// binding and the printer set-up dialog.
//
// Objects place and size themselves in units chosen per object. A length
// of n units is n x unit / 10000 pixels (a unit of 10000 is a pixel):
//   mode 0  pixels                  (10000, 10000)
//   mode 1, 2  the object's font    (average width x 10000 / 4, height x 10000 / 8)
//   mode 3  the client area         (client width, client height)
#pragma once
#include <cstdint>

#include "platform/gdi/wingdi.h"
#include "runtime/gui/winbind.h"

enum : int32_t {
  GUI_UNIT_PIXELS = 10000,         // the unit of mode 0: one pixel
  GUI_UNIT_MODE_PIXELS = 0, GUI_UNIT_MODE_FONT = 1, GUI_UNIT_MODE_OWN_FONT = 2, GUI_UNIT_MODE_CLIENT = 3,
  MSG_OBJECT_UNITS = 503,          // the object's units: vertical high half, horizontal low half
  MSG_UNITS_CHANGED = 603,         // (object id, argument) after the client units were renewed
  MSG_REPAINT_OBJECT = 49,
  GUI_MIN_WIDTH_WORD = 10, GUI_MIN_HEIGHT_WORD = 11,   // layout words 41 to 44 (index into layout[])
  GUI_MAX_WIDTH_WORD = 12, GUI_MAX_HEIGHT_WORD = 13,
  GUI_FRAME_NONE = 0, GUI_FRAME_BORDER = 1, GUI_FRAME_DLG = 2, GUI_FRAME_THICK = 3,
  GUI_FRAME_CLIENT_EDGE = 4, GUI_FRAME_WINDOW_EDGE = 5, GUI_FRAME_STATIC_EDGE = 6,
  GUI_COMCTL_THEMED = 0x60000,     // the common-controls version that brings visual styles
};

// The scaling fields of a GUI object record, right after the GUI class
// handlers' words (GUI_WINDOW_FIELDS_T).
struct GUI_UNITS_T {
  int32_t mode;
  int32_t horizontal, vertical;    // pixels per 10000 units; 0 counts as 10000
};
enum : int32_t { GUI_UNITS_OFFSET = GUI_RECORD_WITH_FIELDS, GUI_RECORD_WITH_UNITS = GUI_UNITS_OFFSET + 12 };
static_assert(sizeof(GUI_UNITS_T) == 12, "three words of units");

// The object's scaling fields; null when its record does not hold them and
// for item-list objects, whose list reaches into them.
GUI_UNITS_T* guiUnitsOf(OBJECT_T* object);
// n units of `unit` in pixels (truncating); a unit of 0 counts as pixels.
int32_t guiUnitsToPixels(int32_t n, int32_t unit);

// Sets the mode and its units: 0 pixels; 1 and 2 the units of the object's
// font (kept when it has none); 3 pixels until guiUpdateClientUnits.
void guiSetUnitMode(OBJECT_T* object, int32_t mode);
// The mode of the object or of its nearest top-level ancestor (window flag
// bit 1), else of the topmost ancestor; -1 without a window part.
int32_t guiUnitModeOf(OBJECT_T* object);
// (vertical << 16) + horizontal for mode-1 units of `font`, measured on the
// window's DC (a display DC without a window): the average width is the
// extent of the 52 letters / 26 / 2, the height tmHeight. 0 without a font.
int32_t guiFontUnits(HWND window, HFONT font);
// Mode 3: the units become the client width and height. An empty client
// area (a minimised or zero-size container) keeps the units it had.
void guiUpdateClientUnits(OBJECT_T* object);
// The same, then message 603 (object id, argument) to the object.
void guiUpdateUnitsAndNotify(OBJECT_T* object, int32_t argument);
// The client size in the window object's units (message 503); pixels for
// a window without an object or without units. False for no window.
bool guiWindowScale(HWND window, double* height, double* width);
// The same, truncated to integers.
void guiScaledClientSize(HWND window, int32_t* height, int32_t* width);

// Border pixels of a frame kind (GUI_FRAME_*), and of a window part by its
// style: client, window or static edge first, then dialog frame, sizing
// frame, border.
int32_t guiFrameWidth(int32_t kind);
int32_t guiBorderWidth(const WINDOW_PART_T* part);
// The client rectangle of the object's window, or without one from the
// window part: size less the borders and scroll bars (at least 1), a
// top-level part less its caption. The FromSize form always computes, and
// leaves the caption out.
void guiClientRect(OBJECT_T* object, RECT* rect);
void guiClientRectFromSize(OBJECT_T* object, RECT* rect);
// SetWindowPos with x and y at least 0 and size at least 1 x 1; nothing
// for a null window.
void winSetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags);
// Stores and applies a new size: at least twice the border plus one; while
// there is no window, the part's minimum and maximum (layout words 41 to
// 44 in units; `units` vertical high half, horizontal low half) apply. The
// window is moved (unless minimised) with size and move reports held back,
// and the object gets 49 when it is visible.
void guiSetSize(OBJECT_T* object, int32_t height, int32_t width, int32_t units);
// A screen point into the client coordinates of the window's parent, or of
// the object's container window (580) when no window is given.
void winScreenToParent(OBJECT_T* object, HWND window, POINT* point);
// Writes the part's style and extended style into the window (keeping its
// maximised or minimised state) and redraws the frame.
void guiApplyStyle(OBJECT_T* object);
// Updates a visible window and redraws its caption: modes 0 and 4 active
// when the focus lies in it, 1 active, 2 inactive, 3 and above no caption.
// In mode 0 a restored window is first shown without activation when no
// window has the focus or the focused window belongs to the program module.
void winRefreshWindow(HWND window, int32_t mode);

// ---- Visual styles ----
// The visual-styles functions, bound when the common controls are 6.0 or later.
struct GUI_THEME_T {
  void* openThemeData;
  void* closeThemeData;
  void* drawThemeBackground;
  void* enableThemeDialogTexture;
  void* isAppThemed;
  void* drawThemeText;
  void* isThemeActive;
  void* getThemeBackgroundContentRect;
  void* isThemeBackgroundPartiallyTransparent;
  void* drawThemeParentBackground;
  void* getThemeAppProperties;
};
// Binds them from UXTHEME.DLL when winCommonControlsVersion("comctl32.dll")
// is at least 6.0; each stays null when the library or the function is missing.
void winThemeBind();
const GUI_THEME_T& winTheme();
// major << 16 | minor of the library's DllGetVersion; 0 when the library
// or the function is missing.
int32_t winCommonControlsVersion(const char* library);

// ---- Printer set-up ----
// 1 when no printer is configured (the "device" entry of [windows] for an
// empty name, the name's entry of [devices] otherwise); else the answer of
// the printer set-up dialog.
int32_t guiPrinterSetup(const char* deviceName);
