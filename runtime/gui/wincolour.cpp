// Colour words into RGB and brushes, control-colour brushes, background
// painting, focus containment and OEM text output.
#include "runtime/gui/wincolour.h"

#include <cstdlib>
#include <cstring>

#include "focus.h"
#include "mxrun.h"
#include "platform/codepage/codepage.h"
#include "platform/profile/profile.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/gui/winprocs.h"
#include "textwin.h"
#include "uistubs.h"

namespace {
// Resolves colour words to RGB, makes brushes, paints window backgrounds and converts OEM text for
// drawing. Colour words go through a 16-entry table, the system colours or CONTROL.INI, while
// window part colours take a separate path that knows only RGB and system indexes. One shared
// state keeps the last control brush and the conversion buffer alive between calls, and one exit
// handler releases both, registered by whichever is needed first. Because the buffer is shared, a
// converted text must be used or copied before the next conversion.
enum : int32_t { PLACE_AT = 0, PLACE_STRETCHED = 1, PLACE_CENTRED = 2, PLACE_TILED = 3 };

struct COLOUR_STATE_T {
  HBRUSH controlBrush = 0;         // the brush handed out last for a control-colour message
  char* text = nullptr;            // the conversion buffer
  int32_t textSize = 0;
  bool exitRegistered = false;
};
COLOUR_STATE_T colourState;

// In the index, 1 adds blue, 2 green and 4 red, and 8 selects full intensity: 12 is 8 + 4, so
// RGB(255, 0, 0). Two entries leave the pattern: 7 is light grey, and 8 is black like 0.
const COLORREF ATTRIBUTE_COLOURS[16] = {
    RGB(0, 0, 0),       RGB(0, 0, 127),   RGB(0, 127, 0),   RGB(0, 127, 127),
    RGB(127, 0, 0),     RGB(127, 0, 127), RGB(127, 127, 0), RGB(192, 192, 192),
    RGB(0, 0, 0),       RGB(0, 0, 255),   RGB(0, 255, 0),   RGB(0, 255, 255),
    RGB(255, 0, 0),     RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255),
};

void freeAtExit() {
  // Clearing the flag lets a brush or buffer made after this run register the handler again. The
  // handles are zeroed for the same reason: a second run must not free them twice.
  colourState.exitRegistered = false;
  if (colourState.controlBrush) DeleteObject(colourState.controlBrush);
  colourState.controlBrush = 0;
  std::free(colourState.text);
  colourState.text = nullptr;
  colourState.textSize = 0;
}

void keepControlBrush(HBRUSH brush) {
  // The system still paints with a control brush after the message returns, so its deletion waits
  // until a successor arrives. Receiving the same handle again must not delete it.
  if (colourState.controlBrush && colourState.controlBrush != brush) DeleteObject(colourState.controlBrush);
  colourState.controlBrush = brush;
  if (!colourState.exitRegistered) {
    colourState.exitRegistered = true;
    shutAddHandler(freeAtExit);
  }
}

bool hasWindow(const WINDOW_PART_T* part) { return part && part->window && IsWindow(part->window); }

// The client origin in screen coordinates, for brush origins.
POINT clientOrigin(HWND window) {
  POINT p{0, 0};
  ClientToScreen(window, &p);
  return p;
}

// A negative length means the text is zero-terminated and is measured here; null counts as empty.
size_t textLength(const char* text, int32_t length) {
  if (!text) return 0;
  return length < 0 ? std::strlen(text) : size_t(length);
}

// The text converted into the buffer, terminated.
const char* convert(const char* text, size_t length) {
  if (!guiAllocTextBuffer(int32_t(length + 1))) return "";
  // OemToCharBuffA converts exactly `length` bytes and adds no terminator, hence the extra byte
  // requested above and the zero written below. The buffer is read from the state after the
  // allocation, because growing replaces it.
  if (length) OemToCharBuffA(text, colourState.text, DWORD(length));
  colourState.text[length] = 0;
  return colourState.text;
}

bool oemFont(HDC dc) {
  TEXTMETRICA tm{};
  return dc && GetTextMetricsA(dc, &tm) && tm.tmCharSet == OEM_CHARSET;
}
}  // namespace

// ---- Colour words ----

COLORREF guiAttributeColor(int32_t index) { return ATTRIBUTE_COLOURS[index & 15]; }

// Attribute 0x1E gives foreground 14, yellow, and background 1, dark blue. With bit 7 set, 0x9E
// gives background 1 + 8 = 9, bright blue.
COLORREF guiResolveColor(uint32_t word, int32_t foreground) {
  if (word >= 256) {
    // The system flag is tested first and wins over the custom flag. A word such as 0x6003 matches
    // neither test and falls through to be read as attribute 3.
    if (word & GUI_COLOUR_SYSTEM) return GetSysColor(int(word & 0xFF));
    if ((word & GUI_COLOUR_CUSTOM) && !(word & GUI_COLOUR_NOT_CUSTOM)) return guiCustomColor(int32_t(word & 15));
  }
  uint32_t attribute = word & 0xFF;
  if (foreground) return ATTRIBUTE_COLOURS[attribute & 15];
  return ATTRIBUTE_COLOURS[((attribute >> 4) & 7) + ((attribute & 0x80) ? 8 : 0)];
}

COLORREF guiTextModeColor(uint32_t word, int32_t foreground) { return guiResolveColor(word, foreground); }

// Codes 1 and 2 are taken by the text screen, so attribute bytes 1 and 2 can be resolved only
// through guiResolveColor.
COLORREF guiColorOf(uint32_t code, int32_t foreground) {
  if (code == GUI_SCREEN_TEXT_ATTR || code == GUI_SCREEN_FILL_ATTR) {
    TEXT_WINDOW_T* w = termCurrentWindow();
    // Without a current text window, or with a negative attribute, 0x07 stands in: light grey on
    // black.
    int32_t attribute = w ? (code == GUI_SCREEN_TEXT_ATTR ? w->textAttr : w->fillAttr) : 0x07;
    return guiResolveColor(uint32_t(attribute < 0 ? 0x07 : attribute & 0xFF), foreground);
  }
  return guiResolveColor(code, foreground);
}

COLORREF guiCustomColor(int32_t n) {
  // The mask keeps the letter within A to P, so n = 17 reads the same key as n = 1, ColorB.
  char key[8] = {'C', 'o', 'l', 'o', 'r', char('A' + (n & 15)), 0};
  char value[32] = {};
  GetPrivateProfileStringA("Custom Colors", key, "0", value, sizeof value, "CONTROL.INI");
  // A COLORREF holds red in its lowest byte, so the text "FF8000" means blue 255, green 128, red
  // 0.
  return COLORREF(std::strtoul(value, nullptr, 16) & 0xFFFFFF);
}

// Attribute bytes have no meaning here: 0xFF is plain red, and 0x8000000F is system colour 15.
COLORREF guiPartColor(uint32_t colour) {
  return (colour & GUI_PART_SYSTEM_COLOUR) ? GetSysColor(int(colour & 0xFF)) : (colour & 0xFFFFFF);
}

// ---- Brushes ----

HBRUSH guiColorBrush(OBJECT_T*, uint32_t colour) { return CreateSolidBrush(guiPartColor(colour)); }

// A part's system colour (bit 31) is a negative colour word.
HBRUSH winMakeBrush(OBJECT_T* object, int32_t colour) { return guiColorBrush(object, uint32_t(colour)); }

HBRUSH bmpMakeBrush(HBITMAP bitmap) { return bitmap ? CreatePatternBrush(bitmap) : 0; }

HBRUSH guiBackgroundBrush(OBJECT_T* object) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return 0;
  // The result is either owned by the part or new, and the caller cannot tell which;
  // guiDeleteTempBrush settles it by comparing handles.
  return part->backBrush ? part->backBrush : guiColorBrush(object, part->backColour);
}

void guiDeleteTempBrush(WINDOW_PART_T* part, HBRUSH brush) {
  if (brush && (!part || brush != part->backBrush)) DeleteObject(brush);
}

HBRUSH guiControlBrush(OBJECT_T* object, HDC dc) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!hasWindow(part)) return 0;
  HBRUSH brush = 0;
  if (GetWindowLongA(part->window, GWL_EXSTYLE) & WS_EX_TRANSPARENT) {
    SetBkMode(dc, TRANSPARENT);
    LOGBRUSH hollow{BS_NULL, 0, 0};
    brush = CreateBrushIndirect(&hollow);
  } else {
    COLORREF back = guiPartColor(part->backColour);
    SetBkColor(dc, back);
    brush = CreateSolidBrush(back);
    POINT origin = clientOrigin(part->window);
    SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
  }
  // This deletes the brush of the previous call, for whichever object it was made, so a caller
  // must neither delete the returned brush nor keep it past the next call.
  keepControlBrush(brush);
  return brush;
}

LRESULT guiPaintMessage(HWND window, WNDPROC base, HDC dc, LPARAM lParam) {
  if (winIsFrozen(window)) {
    winPaintFrozen(window);
    return 0;
  }
  OBJECT_T* o = winObjectFromWindow(window);
  WINDOW_PART_T* part = guiWindowPart(o);
  if (!part) return 0;
  if (dc) SetBkColor(dc, guiPartColor(part->backColour));
  if (!base) {
    PAINTSTRUCT ps{};
    BeginPaint(window, &ps);
    objSend(o, MSG_PAINT_OBJECT, 0, 0);
    // The object's paint handler may destroy the window, and then there is nothing left to end
    // painting on.
    if (IsWindow(window)) EndPaint(window, &ps);
    return 0;
  }
  return CallWindowProcA(base, window, WM_PAINT, WPARAM(dc), lParam);
}

void guiPaintBackground(OBJECT_T* object, HDC dc, int32_t stretch) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!hasWindow(part) || !dc) return;
  SetBkColor(dc, guiPartColor(part->backColour));
  RECT client{};
  GetClientRect(part->window, &client);
  if (part->backDib) {
    const void* dib = GlobalLock(part->backDib);
    if (dib) {
      // A negative DIB height marks rows stored top down; the row count passed on must be
      // positive, so -200 is sent as 200.
      int32_t w = dibWidth(dib), h = dibHeight(dib);
      SetDIBitsToDevice(dc, 0, 0, DWORD(w), DWORD(h < 0 ? -h : h), 0, 0, 0, UINT(h < 0 ? -h : h), dibBits(dib),
                        static_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS);
      GlobalUnlock(part->backDib);
    }
    // A background DIB excludes the brush and the bitmap, so the area outside the DIB is left as
    // it was.
    return;
  }
  // A stretched or tiled bitmap reaches every edge of the client area, so filling beneath it first
  // would only add flicker.
  bool covered = part->backBitmap &&
                 (stretch || part->bitmapPlacement == PLACE_STRETCHED || part->bitmapPlacement == PLACE_TILED);
  if (!covered) {
    HBRUSH brush = guiBackgroundBrush(object);
    POINT origin = clientOrigin(part->window);
    // A pattern brush lays out its tiles from the brush origin, so the origin must be set before
    // the fill; a solid brush looks the same either way.
    SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
    FillRect(dc, &client, brush);
    guiDeleteTempBrush(part, brush);
  }
  HBITMAP bitmap = part->backBitmap;
  if (!bitmap) return;
  BITMAP bm{};
  if (!GetObjectA(bitmap, int(sizeof bm), &bm)) return;
  // The palette must be selected and realized before the bitmap is drawn. The DC belongs to the
  // caller, so the old palette goes back in at the end.
  HPALETTE oldPalette = part->palette ? SelectPalette(dc, part->palette, FALSE) : 0;
  if (part->palette) RealizePalette(dc);
  int32_t w = bm.bmWidth, h = bm.bmHeight;
  int32_t placement = stretch ? PLACE_STRETCHED : part->bitmapPlacement;
  switch (placement) {
    case PLACE_STRETCHED: bmpStretchDraw(dc, bitmap, 0, 0, client.right, client.bottom, 1); break;
    // In a client area 300 wide, a bitmap of 100 starts at 100, and one of 400 starts at -50,
    // losing 50 on each side.
    case PLACE_CENTRED: bmpStretchDraw(dc, bitmap, (client.right - w) / 2, (client.bottom - h) / 2, w, h, 1); break;
    case PLACE_TILED:
      // The tests for h > 0 and w > 0 keep a zero step from looping forever. With a client width
      // of 250 and a bitmap width of 100, tiles start at 0, 100 and 200.
      for (int32_t y = 0; h > 0 && y < client.bottom; y += h)
        for (int32_t x = 0; w > 0 && x < client.right; x += w) bmpStretchDraw(dc, bitmap, x, y, w, h, 1);
      break;
    default: bmpStretchDraw(dc, bitmap, part->bitmapX, part->bitmapY, w, h, 1); break;
  }
  if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
}

// ---- Focus ----

int32_t guiContainsFocusObject(OBJECT_T* object) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return object && objTable.records && objTable.highest >= OBJ_ID_DESKTOP &&
                 object == objTable.records[OBJ_ID_DESKTOP];
  OBJECT_T* focus = objFocusObject();
  WINDOW_PART_T* fp = guiWindowPart(focus);
  if (!fp || !fp->window || !part->window) return 0;
  // IsChild accepts descendants at any depth but not the window itself, so an object whose own
  // window has the focus answers 0.
  return IsChild(part->window, fp->window) ? 1 : 0;
}

// ---- Text ----

char* guiAllocTextBuffer(int32_t size) {
  if (size < int32_t(GUI_TEXT_BUFFER_LEAST)) size = int32_t(GUI_TEXT_BUFFER_LEAST);
  // A reused buffer keeps its old contents; only a fresh one is zero-filled.
  if (colourState.text && size <= colourState.textSize) return colourState.text;
  // The new block is obtained before the old one is freed, so a failure leaves the old buffer and
  // its size valid. The old contents are not carried over.
  char* grown = static_cast<char*>(std::calloc(size_t(size), 1));
  if (!grown) return nullptr;
  std::free(colourState.text);
  colourState.text = grown;
  colourState.textSize = size;
  if (!colourState.exitRegistered) {
    colourState.exitRegistered = true;
    shutAddHandler(freeAtExit);
  }
  return grown;
}

const char* guiTextForDc(HDC dc, const char* text, int32_t length) {
  if (!text) return "";
  // The caller's own pointer comes back here, and it need not be terminated at `length`, so the
  // length must be passed on with the result.
  if (oemFont(dc)) return text;
  size_t n = textLength(text, length);
  return convert(text, n);
}

const char* guiTextToAnsiBuffer(const char* text) {
  if (!text) return convert("", 0);
  return convert(text, std::strlen(text));
}

BOOL winTextOutOem(HDC dc, int32_t x, int32_t y, const char* text, int32_t length, int32_t isAnsi) {
  if (!text) return FALSE;
  // The conversion maps byte to byte, so the count taken from the source also fits the converted
  // text.
  int32_t n = int32_t(textLength(text, length));
  const char* out = isAnsi ? text : guiTextForDc(dc, text, n);
  return TextOutA(dc, x, y, out, n);
}

int32_t guiDrawTextOem(HDC dc, const char* text, int32_t length, RECT* rect, UINT format) {
  if (!text) return 0;
  int32_t n = int32_t(textLength(text, length));
  return DrawTextA(dc, guiTextForDc(dc, text, n), n, rect, format);
}

int32_t guiMeasureText(HDC dc, const char* text, int32_t length, UINT format) {
  if (!text || length == 0) return 0;
  int32_t n = int32_t(textLength(text, length));
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT makes DrawTextA only grow the rectangle; nothing is drawn.
  guiDrawTextOem(dc, text, n, &r, format | DT_CALCRECT);
  // A text 16 high and 120 wide gives 0x00100078. Width beyond 16 bits is cut off so that it
  // cannot spill into the height.
  return int32_t((uint32_t(r.bottom - r.top) << 16) | uint32_t((r.right - r.left) & 0xFFFF));
}

int32_t winTextExtent(HDC dc, const char* text, int32_t length, UINT format) {
  return guiMeasureText(dc, text, length, format);
}
int32_t winDrawText(HDC dc, const char* text, int32_t length, RECT* rect, UINT format) {
  return guiDrawTextOem(dc, text, length, rect, format);
}
