// Records shared by the drawing layer's files. One recursive lock guards the
// object table, the surfaces and every DC; it is never held while a message
// is sent.
#pragma once
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"

typedef struct _cairo_surface cairo_surface_t;
struct META_DC_T;
struct PRINT_DC_T;

// The kinds are the top four bits of a handle; the window system's take 1 to 3.
enum GDI_KIND : uint32_t {
  GDI_EMF = 7, GDI_DC = 8, GDI_PEN = 9, GDI_BRUSH = 10, GDI_FONT = 11, GDI_BITMAP = 12, GDI_REGION = 13,
  GDI_PALETTE = 14, GDI_ICON = 15,
};

// ---- Pixels ----
// A surface of 32-bit pixels 0xAARRGGBB in cairo's image layout; drawing
// sets alpha 0xFF. The screen overlay starts transparent. The cairo surface
// over the pixels is made when cairo first draws on or from them.
struct SURFACE_T {
  int width = 0, height = 0;
  uint32_t* pixels = nullptr;
  int stride = 0;              // in pixels
  SURFACE_T(int w, int h, bool clear = false);
  SURFACE_T(int w, int h, uint32_t* external, int strideBytes);   // over memory the caller owns
  ~SURFACE_T();
  SURFACE_T(const SURFACE_T&) = delete;
  SURFACE_T& operator=(const SURFACE_T&) = delete;
  // False when the surface could not be made (larger than cairo takes, no memory): it has no pixels.
  bool ok() const { return pixels != nullptr; }
  uint32_t& at(int x, int y) { return pixels[size_t(y) * stride + x]; }
  void flush();                // tells cairo the pixels were written
  cairo_surface_t* cairo();    // the cairo surface over the pixels (loads the engine)
 private:
  cairo_surface_t* cairoSurface = nullptr;
  bool borrowed = false;        // the pixels are the caller's
};
inline uint32_t gdiPixel(COLORREF c) { return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }
inline COLORREF gdiColor(uint32_t p) { return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)); }
// The nearest of black and white, as a monochrome bitmap stores a colour.
inline uint32_t gdiMonoPixel(uint32_t p) {
  int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return (r * 30 + g * 59 + b * 11) >= 12800 ? 0xFFFFFFFFu : 0xFF000000u;
}
// The binary raster operation of pen and destination, bitwise on RGB.
uint32_t gdiRop2(int rop2, uint32_t pen, uint32_t dst);
// The ternary raster operation (its index in bits 16..23) of pattern, source and destination.
uint32_t gdiRop3(DWORD rop, uint32_t pat, uint32_t src, uint32_t dst);

// ---- Regions: non-overlapping rectangles in bands ----
struct REGION_T {
  std::vector<RECT> rects;
  RECT box() const;
  bool contains(int x, int y) const;
  int kind() const { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
  void offset(int dx, int dy);
};
REGION_T gdiRegionRect(const RECT& r);
REGION_T gdiRegionCombine(const REGION_T& a, const REGION_T& b, int mode);

// ---- Objects ----
struct BITMAP_T;
struct PEN_T {
  UINT style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};
struct BRUSH_T {
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  int sysColor = -1;                     // a system colour brush follows the table
  std::shared_ptr<BITMAP_T> pattern;     // BS_PATTERN: a copy of the bitmap
};
struct FONT_FACE_T;
struct FONT_T {
  LOGFONTA lf{};
  std::shared_ptr<FONT_FACE_T> face;     // resolved on first use
  std::shared_ptr<FONT_FACE_T> scaledFace;   // the fixed face scaled to the height
};
struct BITMAP_T {
  int width = 0, height = 0;
  int bpp = 32;                          // 1 for monochrome; a DIB section's own depth
  std::unique_ptr<SURFACE_T> surface;    // the pixels drawing works on
  // A DIB section keeps its bits in its own format for the caller, beside
  // the surface (except 32-bit top-down ones, whose bits are the surface).
  bool dib = false, topDown = false, shared = false;
  std::vector<RGBQUAD> colors;
  uint8_t* bits = nullptr;
  int rowBytes = 0;
  HDC selectedIn = 0;
  ~BITMAP_T();
  void pull();                           // bits -> surface
  void push();                           // surface -> bits
};
struct PALETTE_T {
  std::vector<PALETTEENTRY> entries;
};
struct ICON_T {
  bool icon = true;
  DWORD hotX = 0, hotY = 0;
  int width = 0, height = 0;
  std::shared_ptr<BITMAP_T> mask, color;  // mask: 1 bit; color may be null (mask of double height)
};

// ---- Device contexts ----
enum DC_KIND : int { DC_CLIENT, DC_WINDOW, DC_SCREEN, DC_MEMORY, DC_METAFILE, DC_PRINTER };
struct DC_STATE_T {
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HPALETTE palette = 0;
  COLORREF text = 0, bk = 0xFFFFFF;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, stretchMode = BLACKONWHITE, polyFill = ALTERNATE;
  UINT align = 0;
  POINT pos{}, brushOrg{};
  COLORREF dcBrush = 0xFFFFFF, dcPen = 0;
  bool hasClip = false;
  REGION_T clip;                          // DC coordinates
  int mapMode = MM_TEXT;
  POINT winOrg{}, vpOrg{};
  SIZE winExt{1, 1}, vpExt{1, 1};
};
struct DC_T {
  DC_KIND kind = DC_CLIENT;
  HDC self = 0;
  HWND hwnd = 0;
  HBITMAP bitmap = 0;                     // memory DC
  DC_STATE_T st;
  HBITMAP selectedBitmap = 0;
  std::vector<std::pair<DC_STATE_T, HBITMAP>> saved;
  bool paint = false;                     // from BeginPaint
  bool hasPaintClip = false;
  REGION_T paintClip;                     // DC coordinates, from BeginPaint or GetDCEx
  // The fixed-metrics faces scale with the font's height (printer DCs, and
  // metafile DCs over one); screen and memory DCs keep 7 x 13.
  bool scaledFonts = false;
  std::shared_ptr<META_DC_T> meta; // a metafile DC's recording
  std::vector<int> caps;                  // a printer DC's GetDeviceCaps, by index
  std::shared_ptr<PRINT_DC_T> print;      // a printer DC's printer, mode and job (gdiprint.cpp)
};

// Logical to device coordinates by the DC's origins and extents, rounded to nearest.
POINT gdiToDevice(const DC_STATE_T& st, int x, int y);
POINT gdiToLogical(const DC_STATE_T& st, int x, int y);
RECT gdiRectToDevice(const DC_STATE_T& st, const RECT& r);   // both corners; not reordered
bool gdiMapIdentity(const DC_STATE_T& st);
// MM_ISOTROPIC: shrinks a viewport extent so that x and y scale alike.
void gdiMapIsotropic(DC_STATE_T& st);
// v clamped to 32 bits.
LONG gdiClampLong(int64_t v);
// v * num / den rounded to nearest, halves away from zero (den 0: v), clamped.
LONG gdiMulDivRound(int64_t v, int64_t num, int64_t den);
// A DC of a listed printer under a device mode (null: the stored one); an
// information DC draws nothing (gdiprint.cpp).
HDC gdiPrinterDc(const char* device, const void* mode, bool info);
// A new DC of a kind in its default state; lock held.
HDC gdiNewDc(DC_KIND kind, HWND hwnd);

// A DC made ready for one drawing call: the surface, the offset of DC
// coordinates in it and the clip in surface coordinates.
struct TARGET_T {
  DC_T* dc = nullptr;
  SURFACE_T* surface = nullptr;
  BITMAP_T* bitmap = nullptr;             // a memory DC's bitmap, pushed back after drawing
  int ox = 0, oy = 0;
  REGION_T clip;
  bool mono = false;
  RECT drawn{0, 0, 0, 0};                 // surface coordinates touched, for the display
  HWND top = 0;
};

struct GDI_STATE_T {
  std::recursive_mutex lock;
  std::vector<HGDIOBJ> stock;             // by stock index
  std::array<HBRUSH, COLOR_COUNT> sysBrushes{};
  HBITMAP monoStock = 0;                  // the 1 x 1 bitmap of a new memory DC
  bool fixedFonts = false;
};
GDI_STATE_T& gdiState();
#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdiGuard_(gdiState().lock)

// Object table (gdiobject.cpp); lock held.
HGDIOBJ gdiNew(uint32_t kind, std::shared_ptr<void> object, bool stock = false);
std::shared_ptr<void> gdiGet(HGDIOBJ handle, uint32_t kind);
bool gdiIsStock(HGDIOBJ handle);
uint32_t gdiKind(HGDIOBJ handle);
void gdiFree(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> gdiObj(HGDIOBJ h, uint32_t kind) { return std::static_pointer_cast<T>(gdiGet(h, kind)); }
std::shared_ptr<DC_T> gdiDc(HDC h);        // null with ERROR_INVALID_HANDLE
// A brush given to FillRect and friends: a handle, or a system colour index + 1.
std::shared_ptr<BRUSH_T> gdiBrushArg(HBRUSH h);

// Bitmaps (gdibitmap.cpp).
// Null when a side is not 1 to 32767, the pixels pass 16 M, or there is no
// memory for them.
std::shared_ptr<BITMAP_T> gdiBitmapNew(int width, int height, int bpp);
std::shared_ptr<BITMAP_T> gdiBitmapCopy(const BITMAP_T& b);
// A DIB section from a header (info header or core header, with its colour
// table); null when the header is malformed.
std::shared_ptr<BITMAP_T> gdiDibNew(const BITMAPINFO* info, UINT usage, size_t infoSize);
// Reads rows of packed bits in a DIB's format into a bitmap's surface.
bool gdiDibRead(BITMAP_T& b, const BITMAPINFOHEADER& h, const RGBQUAD* colors, int ncolors, const uint8_t* bits,
                size_t bitsSize);
// Size of the colour table of a header (entries), or -1 when the header is malformed.
int gdiDibColorCount(const BITMAPINFOHEADER& h);
inline int gdiRowBytes(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

// DCs (gdidc.cpp): a DC made ready for drawing, or false; lock held.
bool gdiTarget(HDC dc, TARGET_T* t);
// Ends a drawing call: pushes a DIB's bits, tells the display what changed.
void gdiTargetDone(TARGET_T& t);
// DCs of a window (gdidc.cpp): `clip` in the DC's coordinates.
HDC gdiWindowDc(HWND hwnd, bool whole, const REGION_T* clip);
HWND gdiTopOf(HWND hwnd);
REGION_T gdiVisibleRegion(HWND hwnd, bool whole);   // screen coordinates
// Sets the window system's drawing hooks (gdipaint.cpp).
void gdiPaintInstall();

// Raster (gdiraster.cpp): spans and pixels through the clip.
void gdiSpan(TARGET_T& t, int y, int x0, int x1, uint32_t color, int rop2);   // DC coordinates, x1 excluded
void gdiPlot(TARGET_T& t, int x, int y, uint32_t color, int rop2);
// A span of a brush (its pattern at the DC's brush origin) with a raster
// operation, or with the DC's binary operation when rop3 is 0.
void gdiBrushSpan(TARGET_T& t, int y, int x0, int x1, const BRUSH_T& brush, DWORD rop3);
void gdiFillRectBrush(TARGET_T& t, RECT r, const BRUSH_T& brush, DWORD rop3);
// The brush's pixel at a device point, false where a hatch shows nothing.
bool gdiBrushPixel(const TARGET_T& t, const BRUSH_T& brush, int dx, int dy, uint32_t* out);
// A line in the pen of the DC from (x0,y0) to (x1,y1), its end point left
// out; the style pattern goes on from `*phase`.
void gdiPenLine(TARGET_T& t, const PEN_T& pen, int x0, int y0, int x1, int y1, int* phase);
std::shared_ptr<PEN_T> gdiCurrentPen(const DC_T& dc);
std::shared_ptr<BRUSH_T> gdiCurrentBrush(const DC_T& dc);

// Screen (gdiscreen.cpp): the surface of a top-level window (made or resized
// to the window), the overlay; lock held.
SURFACE_T* gdiWindowSurface(HWND top);
SURFACE_T* gdiOverlay();
void gdiScreenChanged(const RECT& screenRect);   // tells the display
void gdiDisplayStartOnce();

// Fonts (gdifont.cpp).
struct GLYPH_T {
  int advance = 0;
  int left = 0, top = 0;                  // bitmap position from the pen point on the baseline
  int width = 0, rows = 0, pitch = 0;
  std::vector<uint8_t> bits;              // 1 bit a pixel, most significant first
};
struct FONT_METRICS_T {
  int ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0, aveWidth = 0, maxWidth = 0;
  int underlinePos = 1, underlineThick = 1;
};
// `scaled`: the DC's scaledFonts.
std::shared_ptr<FONT_T> gdiCurrentFont(const DC_T& dc);
const FONT_METRICS_T& gdiFontMetrics(FONT_T& f, bool scaled = false);
const GLYPH_T& gdiGlyph(FONT_T& f, uint32_t codePoint, bool scaled = false);
// The code point of a byte of text in the font's character set.
uint32_t gdiCharOf(const FONT_T& f, uint8_t c);
// The code point a UTF-16 character is drawn as: itself when the font's code
// page has it, else "?".
uint32_t gdiWideCharOf(const FONT_T& f, WCHAR c);
// Text as the code points it is drawn with.
std::vector<uint32_t> gdiCodePoints(const FONT_T& f, const char* text, int length);
std::vector<uint32_t> gdiWideCodePoints(const FONT_T& f, const WCHAR* text, int length);
int gdiTextWidth(FONT_T& f, const char* text, int length, bool scaled = false);
// Draws a run of text with its pen point at (x, baseline y), DC coordinates;
// `turned`: running downwards (escapement 2700).
void gdiDrawRun(TARGET_T& t, FONT_T& f, int x, int y, const uint32_t* text, int length, uint32_t color,
                const int* dx, bool scaled, bool turned);

// Text runs taken aside instead of drawn: while a sink is set on this thread,
// runs drawn onto its surface are kept (surface coordinates, the advances
// they were drawn with, the clip) so that a printer page can show them as
// glyphs; the rectangle of the pixels drawn otherwise grows in `dirty`.
struct VECTOR_FONT_T {
  std::string family, style;             // the face fontconfig is asked for
  double sx = 0, sy = 0;                 // the font matrix in pixels
};
// Plain shapes are taken aside alike (solid pens and brushes, the copying
// operation, no clip but the surface's): the box of a rectangle or ellipse
// (right and bottom excluded), the points of lines and polygons.
enum SHAPE_KIND : int { SHAPE_TEXT, SHAPE_RECT, SHAPE_ELLIPSE, SHAPE_LINES, SHAPE_POLYGON };
struct TEXT_RUN_T {
  int shape = SHAPE_TEXT;
  std::vector<POINT> points;
  int penWidth = 0;                      // 0: no pen
  uint32_t penColor = 0, fill = 0;
  bool filled = false, winding = false;
  int x = 0, y = 0;                      // the pen point on the baseline
  std::vector<uint32_t> text;
  std::vector<int> advances;
  uint32_t color = 0;
  bool turned = false;
  VECTOR_FONT_T font;
  std::vector<RECT> clip;
};
struct TEXT_SINK_T {
  SURFACE_T* surface = nullptr;
  std::vector<TEXT_RUN_T> runs;
  RECT dirty{0, 0, 0, 0};
};
extern thread_local TEXT_SINK_T* gdiTextSink;
// Takes a shape aside (device coordinates of the target) when a sink is set
// on its surface and the shape is plain; false: it is to be drawn.
bool gdiSinkShape(const TARGET_T& t, int kind, const std::vector<POINT>& points, const PEN_T& pen, const BRUSH_T& brush);
// The face and size a run of the font is shown with as glyphs: the face
// itself, or for a fixed-metrics face DejaVu Sans Mono stretched to its cells.
VECTOR_FONT_T gdiVectorFont(FONT_T& f, bool scaled);
// fontconfig initialised, and let go when the process ends.
void gdiFontconfigReady();
// Builds the default face (the installed DejaVu Sans, found through
// fontconfig) into the runtime library's module as resource "BIN" 111;
// AddFontMemResourceEx of those bytes also names the face "MS SANS SERIF".
#define PLAT_DEFAULT_FACE_TYPE "BIN"
enum : uint16_t { PLAT_DEFAULT_FACE_RESOURCE = 111 };
void gdiAddDefaultFaceResource();
// Has gdiAddDefaultFaceResource run the first time that resource is looked
// for: reading the face costs every start of a program that never draws text.
void gdiDeferDefaultFaceResource();

// Metafiles (gdimeta*.cpp); lock held.
// A packed DIB as a 32-bit bitmap; null when malformed (gdiblt.cpp).
std::shared_ptr<BITMAP_T> gdiDibDecode(const BITMAPINFO* info, const void* bits, UINT usage);
// The recording of a metafile DC, or null for any other DC.
META_DC_T* gdiMetaOf(HDC h);
// A deleted object leaves the object tables of the metafiles being recorded.
void gdiMetaObjectDeleted(HGDIOBJ object);
// Records a call on a metafile DC (the DC's state is already updated).
void gdiMetaValue(META_DC_T& m, DWORD type, DWORD value);                   // one-value records
void gdiMetaPoint(META_DC_T& m, DWORD type, int x, int y);                  // origins, extents, MOVETOEX
BOOL gdiMetaSelect(META_DC_T& m, HGDIOBJ object);
BOOL gdiMetaBox(META_DC_T& m, DWORD type, int l, int t, int r, int b);      // ELLIPSE, RECTANGLE, INTERSECTCLIPRECT
BOOL gdiMetaRoundRect(META_DC_T& m, int l, int t, int r, int b, int w, int h);
BOOL gdiMetaArc(META_DC_T& m, DWORD type, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL gdiMetaLineTo(META_DC_T& m, int x, int y);
BOOL gdiMetaPoly(META_DC_T& m, bool closed, const POINT* p, int n);
BOOL gdiMetaFillRect(META_DC_T& m, const RECT& r, HBRUSH brush);
BOOL gdiMetaText(META_DC_T& m, int x, int y, UINT options, const RECT* r, const std::u16string& text, const int* dx);
// A block transfer from a DC with a surface, or from a packed DIB.
BOOL gdiMetaBlt(META_DC_T& m, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
BOOL gdiMetaDib(META_DC_T& m, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                const BITMAPINFO* info, UINT usage, DWORD rop);
// The metafile DC's reference device capability.
int gdiMetaDeviceCaps(const META_DC_T& m, int index);
