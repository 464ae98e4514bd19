// The drawing layer: device contexts, pens, brushes, fonts, bitmaps, regions
// and palettes over the virtual screen, with the drawing calls of USER32
// (painting, rectangles, edges, text in rectangles, icons). Every top-level
// window draws into a 32-bit surface of its own; its children draw into it at
// their offset, clipped; the screen composes the surfaces in z-order, with an
// overlay for drawing on the screen itself (GetDC(0)).
//
// Pixels are set as the Windows drawing calls set them: no antialiasing,
// lines leave out their end point, rectangles their right and bottom edge,
// the binary and ternary raster operations act bitwise on the pixels. The
// mapping modes are MM_TEXT, MM_ISOTROPIC and MM_ANISOTROPIC: window and
// viewport origins move every drawing call, extents scale its coordinates;
// pen widths and font heights stay in device pixels. Objects are handles of
// a typed table (kind, generation, slot): a deleted object's handle fails
// cleanly. Enhanced metafiles record drawing calls as standard records
// (gdimeta*.cpp, at the end of this header).
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"

typedef uint32_t HDC;
typedef uint32_t HGDIOBJ;
typedef uint32_t HPEN;
typedef uint32_t HFONT;
typedef uint32_t HBITMAP;
typedef uint32_t HRGN;
typedef uint32_t HPALETTE;
typedef uint32_t COLORREF;
typedef uint32_t HENHMETAFILE;

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
inline constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
inline constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
inline constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// ---- Records ----
struct LOGPEN { UINT lopnStyle; POINT lopnWidth; COLORREF lopnColor; };
struct LOGBRUSH { UINT lbStyle; COLORREF lbColor; uint32_t lbHatch; };
constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA is 60 bytes");
struct TEXTMETRICA {
  LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth,
      tmWeight, tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
  BYTE tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar, tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily,
      tmCharSet;
};
static_assert(sizeof(TEXTMETRICA) == 56, "TEXTMETRICA is 56 bytes");
struct NEWTEXTMETRICA : TEXTMETRICA { DWORD ntmFlags; UINT ntmSizeEM, ntmCellHeight, ntmAvgWidth; };
struct ENUMLOGFONTA { LOGFONTA elfLogFont; BYTE elfFullName[64]; BYTE elfStyle[32]; };
typedef int (*FONTENUMPROCA)(const ENUMLOGFONTA* font, const NEWTEXTMETRICA* metrics, DWORD fontType, LPARAM param);

struct BITMAP {
  LONG bmType, bmWidth, bmHeight, bmWidthBytes;
  WORD bmPlanes, bmBitsPixel;
  LPVOID bmBits;
};
#pragma pack(push, 2)
struct BITMAPFILEHEADER { WORD bfType; DWORD bfSize; WORD bfReserved1, bfReserved2; DWORD bfOffBits; };
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth, biHeight;
  WORD biPlanes, biBitCount;
  DWORD biCompression, biSizeImage;
  LONG biXPelsPerMeter, biYPelsPerMeter;
  DWORD biClrUsed, biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
struct BITMAPCOREHEADER { DWORD bcSize; WORD bcWidth, bcHeight, bcPlanes, bcBitCount; };
struct RGBQUAD { BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved; };
struct BITMAPINFO { BITMAPINFOHEADER bmiHeader; RGBQUAD bmiColors[1]; };
struct DIBSECTION { BITMAP dsBm; BITMAPINFOHEADER dsBmih; DWORD dsBitfields[3]; HANDLE dshSection; DWORD dsOffset; };
struct ICONINFO { BOOL fIcon; DWORD xHotspot, yHotspot; HBITMAP hbmMask, hbmColor; };
struct PAINTSTRUCT { HDC hdc; BOOL fErase; RECT rcPaint; BOOL fRestore, fIncUpdate; BYTE rgbReserved[32]; };
static_assert(sizeof(PAINTSTRUCT) == 64, "PAINTSTRUCT is 64 bytes");
struct PALETTEENTRY { BYTE peRed, peGreen, peBlue, peFlags; };
struct LOGPALETTE { WORD palVersion, palNumEntries; PALETTEENTRY palPalEntry[1]; };

// ---- Constants (values as the programs use them) ----
enum : int {
  WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
  HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11,
  ANSI_VAR_FONT = 12, SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15, SYSTEM_FIXED_FONT = 16,
  DEFAULT_GUI_FONT = 17, DC_BRUSH = 18, DC_PEN = 19,
};
enum : DWORD {
  OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8, OBJ_MEMDC = 10,
  OBJ_ENHMETADC = 12, OBJ_ENHMETAFILE = 13,
};
enum : UINT {
  PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_INSIDEFRAME = 6,
  PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF,
};
enum : UINT { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5 };
enum : int { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int {
  R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5, R2_NOT = 6,
  R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12,
  R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16,
};
enum : DWORD {
  SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA,
  MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062,
};
enum : UINT {
  TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8,
  TA_BASELINE = 24,
};
enum : UINT { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_PDY = 0x2000 };
// The escapement of text running downwards, turned a quarter clockwise.
constexpr LONG ESCAPEMENT_DOWN = 2700;
enum : int { MM_TEXT = 1, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum : UINT { FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1 };
enum : int { NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3, RGN_ERROR = 0 };
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum : DWORD { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };
enum : UINT { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };
enum : DWORD { CBM_INIT = 4 };   // CreateDIBitmap: set the bits
enum : int {
  FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500, FW_SEMIBOLD = 600,
  FW_BOLD = 700, FW_HEAVY = 900,
};
enum : BYTE { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255 };
enum : BYTE { DEFAULT_QUALITY = 0, DRAFT_QUALITY = 1 };
enum : BYTE {
  DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2, FF_DONTCARE = 0, FF_ROMAN = 16, FF_SWISS = 32,
  FF_MODERN = 48, TMPF_FIXED_PITCH = 1, TMPF_VECTOR = 2, TMPF_TRUETYPE = 4,
};
enum : DWORD { RASTER_FONTTYPE = 1, DEVICE_FONTTYPE = 2, TRUETYPE_FONTTYPE = 4 };
enum : int {
  TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14,
  NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90, SIZEPALETTE = 104, NUMRESERVED = 106,
  COLORRES = 108, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113,
  DT_RASDISPLAY = 1, DT_RASPRINTER = 2, RC_BITBLT = 1, RC_STRETCHBLT = 0x800, RC_DI_BITMAP = 0x80,
};
enum : UINT { IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2 };
enum : UINT {
  LR_DEFAULTCOLOR = 0, LR_MONOCHROME = 0x1, LR_LOADFROMFILE = 0x10, LR_LOADTRANSPARENT = 0x20,
  LR_DEFAULTSIZE = 0x40, LR_LOADMAP3DCOLORS = 0x1000, LR_CREATEDIBSECTION = 0x2000, LR_SHARED = 0x8000,
};
enum : UINT { DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3, DI_DEFAULTSIZE = 8 };
// DrawTextA formats.
enum : UINT {
  DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8, DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200,
  DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
};
// DrawEdge.
enum : UINT {
  BDR_RAISEDOUTER = 1, BDR_SUNKENOUTER = 2, BDR_RAISEDINNER = 4, BDR_SUNKENINNER = 8,
  EDGE_RAISED = 5, EDGE_SUNKEN = 10, EDGE_ETCHED = 6, EDGE_BUMP = 9,
  BF_LEFT = 1, BF_TOP = 2, BF_RIGHT = 4, BF_BOTTOM = 8, BF_RECT = 15, BF_MIDDLE = 0x800, BF_SOFT = 0x1000,
  BF_ADJUST = 0x2000, BF_FLAT = 0x4000, BF_MONO = 0x8000,
};
// DrawFrameControl.
enum : UINT {
  DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4,
  DFCS_CAPTIONCLOSE = 0, DFCS_CAPTIONMIN = 1, DFCS_CAPTIONMAX = 2, DFCS_CAPTIONRESTORE = 3,
  DFCS_MENUCHECK = 1, DFCS_SCROLLUP = 0, DFCS_SCROLLDOWN = 1, DFCS_SCROLLLEFT = 2, DFCS_SCROLLRIGHT = 3,
  DFCS_BUTTONCHECK = 0, DFCS_BUTTONRADIO = 4, DFCS_BUTTON3STATE = 8, DFCS_BUTTONPUSH = 0x10,
  DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200, DFCS_CHECKED = 0x400, DFCS_FLAT = 0x4000, DFCS_MONO = 0x8000,
};
// RedrawWindow.
enum : UINT {
  RDW_INVALIDATE = 0x1, RDW_INTERNALPAINT = 0x2, RDW_ERASE = 0x4, RDW_VALIDATE = 0x8, RDW_NOERASE = 0x20,
  RDW_ALLCHILDREN = 0x80, RDW_UPDATENOW = 0x100, RDW_ERASENOW = 0x200, RDW_FRAME = 0x400, RDW_NOFRAME = 0x800,
};
// System colours.
enum : int {
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_DESKTOP = 1, COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_3DFACE = 15,
  COLOR_BTNSHADOW = 16, COLOR_3DSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20, COLOR_3DHILIGHT = 20, COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28, COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30, COLOR_COUNT = 31,
};
// GetDCEx flags.
enum : DWORD { DCX_WINDOW = 0x1, DCX_CACHE = 0x2, DCX_CLIPCHILDREN = 0x8, DCX_CLIPSIBLINGS = 0x10 };

// ---- Device contexts (gdidc.cpp, gdipaint.cpp) ----
HDC GetDC(HWND hwnd);                         // 0: the screen (its overlay)
HDC GetWindowDC(HWND hwnd);                   // the whole window, frame included
HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
int ReleaseDC(HWND hwnd, HDC dc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC CreateCompatibleDC(HDC dc);               // holds a 1 x 1 monochrome bitmap until one is selected
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* mode);   // "DISPLAY" only
// An information DC of a listed printer (a DEVMODEA, or null for the stored
// mode): it answers GetDeviceCaps and the font calls with the fixed faces
// scaled, draws nothing and starts no job.
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* mode);
BOOL DeleteDC(HDC dc);
HWND WindowFromDC(HDC dc);
int SaveDC(HDC dc);                            // the new level
BOOL RestoreDC(HDC dc, int level);             // negative: relative to the current level
int GetDeviceCaps(HDC dc, int index);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetMapMode(HDC dc, int mode);             // MM_TEXT, MM_ISOTROPIC, MM_ANISOTROPIC; another fails with 0
int GetMapMode(HDC dc);
// Origins and extents: logical x maps to (x - window org) * viewport ext /
// window ext + viewport org, rounded to nearest. Extents count in the two
// anisotropic modes only (MM_ISOTROPIC keeps the scale equal in x and y by
// shrinking a viewport extent); MM_TEXT keeps them 1:1.
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old);
BOOL GetWindowOrgEx(HDC dc, POINT* p);
BOOL GetViewportOrgEx(HDC dc, POINT* p);
BOOL SetWindowExtEx(HDC dc, int cx, int cy, SIZE* old);
BOOL SetViewportExtEx(HDC dc, int cx, int cy, SIZE* old);
BOOL GetWindowExtEx(HDC dc, SIZE* s);
BOOL GetViewportExtEx(HDC dc, SIZE* s);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);
int SetStretchBltMode(HDC dc, int mode);
int SetPolyFillMode(HDC dc, int mode);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL GetCurrentPositionEx(HDC dc, POINT* p);
COLORREF SetDCBrushColor(HDC dc, COLORREF c);
COLORREF SetDCPenColor(HDC dc, COLORREF c);

// ---- Objects (gdiobject.cpp) ----
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);   // a region: SelectClipRgn, answering its kind
// FALSE for a handle selected into a DC; a stock object is left and answers TRUE.
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, LPVOID out);
DWORD GetObjectType(HGDIOBJ object);
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// ---- Regions and clipping (gdiregion.cpp); rectangles in the DC's coordinates ----
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* r);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* r);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* r);
BOOL EqualRgn(HRGN a, HRGN b);
int SelectClipRgn(HDC dc, HRGN rgn);           // a copy; 0 removes the clip region
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* r);
int GetClipRgn(HDC dc, HRGN rgn);              // 1 with a copy, 0 without a clip region
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC dc, HRGN rgn);
BOOL InvertRgn(HDC dc, HRGN rgn);
BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int width, int height);
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);

// ---- Drawing (gdidraw.cpp, gdishape.cpp) ----
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Arc(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL Pie(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL Chord(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);         // CLR_INVALID outside the clip
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT type);
BOOL FloodFill(HDC dc, int x, int y, COLORREF border);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
int FillRect(HDC dc, const RECT* r, HBRUSH brush);   // brush: a handle or a system colour index + 1
int FrameRect(HDC dc, const RECT* r, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* r);
BOOL DrawFocusRect(HDC dc, const RECT* r);          // inverts every other pixel: twice restores
BOOL DrawEdge(HDC dc, RECT* r, UINT edge, UINT flags);
BOOL DrawFrameControl(HDC dc, RECT* r, UINT type, UINT state);

// ---- Bitmaps (gdibitmap.cpp, gdiblt.cpp) ----
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);  // 1 or 32 bits
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A DIB section of 1, 4, 8, 16, 24 or 32 bits, bottom-up (positive height)
// or top-down; *bits receives the pixels the caller may read and write.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage);
// Rows `start` .. of the bitmap into `bits` in the format of `info` (null
// bits: completes the header and colour table); the rows copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
int StretchDIBits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage);
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
// Without a module an id of 32512 to 32516 or 32640 to 32651 gives one of
// the system's predefined images (32 x 32).
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
enum : uint32_t {
  PREDEFINED_BITMAP_FIRST = 32512, PREDEFINED_BITMAP_FIRST_END = 32516,
  PREDEFINED_BITMAP_SECOND = 32640, PREDEFINED_BITMAP_SECOND_END = 32651, PREDEFINED_BITMAP_SIZE = 32,
};
// BMP and ICO files (LR_LOADFROMFILE) or resources of a module; every size
// and offset is checked against the data: a short or malformed image fails.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags);

// ---- Icons (gdiicon.cpp) ----
HICON CreateIconIndirect(const ICONINFO* info);
HICON CreateIcon(HINSTANCE instance, int width, int height, BYTE planes, BYTE bitsPerPixel, const BYTE* andBits, const BYTE* xorBits);
BOOL GetIconInfo(HICON icon, ICONINFO* info);   // the bitmaps are new copies for the caller
BOOL DestroyIcon(HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
HICON CopyIcon(HICON icon);
// The icon `index` of an icon file (index 0xFFFFFFFF: how many it holds);
// 1 for a file that is not an icon file, 0 for no file or no such icon.
HICON ExtractIconA(HINSTANCE instance, LPCSTR file, UINT index);

// ---- Palettes (gdipalette.cpp): accepted, no effect on 32-bit surfaces ----
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE CreateHalftonePalette(HDC dc);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);

// ---- Fonts and text (gdifont.cpp, gditext.cpp) ----
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int length, SIZE* size);
// How many characters fit into maxExtent (*fit, when fit is given), the
// extent of each prefix (dx[i]: characters 0..i, when dx is given) and the
// whole text's size.
BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int length, int maxExtent, int* fit, int* dx, SIZE* size);
BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, int* widths);
BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int* widths);
int GetTextFaceA(HDC dc, int size, LPSTR face);
int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM param);
// Adds the fonts of a font file in memory for this process; 0 when the data
// holds no font. *count receives the number of faces.
HANDLE AddFontMemResourceEx(const void* data, DWORD size, void* reserved, DWORD* count);
BOOL RemoveFontMemResourceEx(HANDLE fonts);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* r, LPCSTR text, UINT length, const int* dx);
// UTF-16 text through the font's code page (1252 for an ANSI font): a
// character that page cannot show is drawn as "?". A font of escapement 2700
// runs its text downwards, turned a quarter clockwise.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* r, LPCWSTR text, UINT length, const int* dx);
// The text's height; with DT_CALCRECT only measures, setting r's right and bottom.
int DrawTextA(HDC dc, LPCSTR text, int length, RECT* r, UINT format);

// ---- Painting and windows (gdipaint.cpp) ----
BOOL RedrawWindow(HWND hwnd, const RECT* r, HRGN rgn, UINT flags);

// ---- Rectangles (gdirect.cpp) ----
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* r);
BOOL CopyRect(RECT* dst, const RECT* src);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b);
BOOL SubtractRect(RECT* dst, const RECT* a, const RECT* b);
BOOL IsRectEmpty(const RECT* r);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* r, POINT p);

// ---- Enhanced metafiles (gdimetarec.cpp, gdimetabits.cpp, gdimetaplay.cpp) ----
// A metafile DC records the drawing calls as records in the standard
// enhanced-metafile layout, little-endian: every record is {type, size,
// payload}, its size a multiple of 4; the header record first, the end
// record last. Text is stored as EMR_EXTTEXTOUTW (UTF-16 with the advances
// measured on the reference device), bitmaps as EMR_STRETCHDIBITS with a
// 24-bit DIB. Calls without a record of their own (FillRect excepted, which
// is stored as a rectangle) fail on a metafile DC.
enum : DWORD {
  EMR_HEADER = 1, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_SETWINDOWEXTEX = 9, EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_EOF = 14, EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18,
  EMR_SETROP2 = 20, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_MOVETOEX = 27,
  EMR_INTERSECTCLIPRECT = 30, EMR_SAVEDC = 33, EMR_RESTOREDC = 34, EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44,
  EMR_ARC = 45, EMR_CHORD = 46, EMR_PIE = 47, EMR_LINETO = 54, EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTW = 84, EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87,
};
constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;   // " EMF"
constexpr DWORD ENHMETA_STOCK_OBJECT = 0x80000000;  // an object index naming a stock object
enum : DWORD { GM_COMPATIBLE = 1 };

typedef RECT RECTL;
typedef POINT POINTL;
typedef SIZE SIZEL;
struct POINTS { int16_t x, y; };
struct EMR { DWORD iType, nSize; };
struct ENHMETARECORD { DWORD iType, nSize; DWORD dParm[1]; };
// The header record: bounds in device pixels (inclusive), frame in 0.01 mm,
// the counts of the whole stream, the reference device's size.
struct ENHMETAHEADER {
  DWORD iType, nSize;
  RECTL rclBounds, rclFrame;
  DWORD dSignature, nVersion, nBytes, nRecords;
  WORD nHandles, sReserved;
  DWORD nDescription, offDescription, nPalEntries;
  SIZEL szlDevice, szlMillimeters;
  DWORD cbPixelFormat, offPixelFormat, bOpenGL;
  SIZEL szlMicrometers;
};
static_assert(sizeof(ENHMETAHEADER) == 108, "ENHMETAHEADER is 108 bytes");
constexpr DWORD ENHMETA_HEADER_MIN = 88;   // the header of the first version
struct EMRSETVIEWPORTORGEX { EMR emr; POINTL ptlOrigin; };
struct EMRSETVIEWPORTEXTEX { EMR emr; SIZEL szlExtent; };
struct EMRSETTEXTCOLOR { EMR emr; COLORREF crColor; };
struct EMRSETMAPMODE { EMR emr; DWORD iMode; };         // and SETBKMODE, SETROP2, SETTEXTALIGN
struct EMRLINETO { EMR emr; POINTL ptl; };               // and MOVETOEX
struct EMRINTERSECTCLIPRECT { EMR emr; RECTL rclClip; };
struct EMRRESTOREDC { EMR emr; LONG iRelative; };
struct EMRSELECTOBJECT { EMR emr; DWORD ihObject; };     // and DELETEOBJECT
struct LOGPEN32 { UINT lopnStyle; POINTL lopnWidth; COLORREF lopnColor; };
struct EMRCREATEPEN { EMR emr; DWORD ihPen; LOGPEN32 lopn; };
struct LOGBRUSH32 { UINT lbStyle; COLORREF lbColor; DWORD lbHatch; };
struct EMRCREATEBRUSHINDIRECT { EMR emr; DWORD ihBrush; LOGBRUSH32 lb; };
struct EMRELLIPSE { EMR emr; RECTL rclBox; };            // and RECTANGLE
struct EMRROUNDRECT { EMR emr; RECTL rclBox; SIZEL szlCorner; };
struct EMRARC { EMR emr; RECTL rclBox; POINTL ptlStart, ptlEnd; };   // and CHORD, PIE
struct EMRPOLYLINE16 { EMR emr; RECTL rclBounds; DWORD cpts; POINTS apts[1]; };
struct EMRPOLYLINE { EMR emr; RECTL rclBounds; DWORD cptl; POINTL aptl[1]; };
struct EMRSTRETCHDIBITS {
  EMR emr;
  RECTL rclBounds;
  LONG xDest, yDest, xSrc, ySrc, cxSrc, cySrc;
  DWORD offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc, iUsageSrc, dwRop;
  LONG cxDest, cyDest;
};
struct LOGFONTW {
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
struct PANOSE { BYTE bytes[10]; };
struct EXTLOGFONTW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[64], elfStyle[32];
  DWORD elfVersion, elfStyleSize, elfMatch, elfReserved;
  BYTE elfVendorId[4];
  DWORD elfCulture;
  PANOSE elfPanose;
};
struct EMREXTCREATEFONTINDIRECTW { EMR emr; DWORD ihFont; EXTLOGFONTW elfw; };
// Text: the reference point, the characters at offString and their
// advances at offDx (offsets from the record's start).
struct EMRTEXT { POINTL ptlReference; DWORD nChars, offString, fOptions; RECTL rcl; DWORD offDx; };
struct EMREXTTEXTOUTW { EMR emr; RECTL rclBounds; DWORD iGraphicsMode; float exScale, eyScale; EMRTEXT emrtext; };
struct EMREOF { EMR emr; DWORD nPalEntries, offPalEntries, nSizeLast; };
static_assert(sizeof(EMRSETVIEWPORTORGEX) == 16 && sizeof(EMRSETTEXTCOLOR) == 12 && sizeof(EMRLINETO) == 16, "EMR sizes");
static_assert(sizeof(EMRINTERSECTCLIPRECT) == 24 && sizeof(EMRRESTOREDC) == 12 && sizeof(EMRSELECTOBJECT) == 12, "EMR sizes");
static_assert(sizeof(EMRCREATEPEN) == 28 && sizeof(EMRCREATEBRUSHINDIRECT) == 24 && sizeof(EMRELLIPSE) == 24, "EMR sizes");
static_assert(sizeof(EMRROUNDRECT) == 32 && sizeof(EMRARC) == 40 && sizeof(EMRPOLYLINE16) == 32, "EMR sizes");
static_assert(sizeof(EMRPOLYLINE) == 36 && sizeof(EMRSTRETCHDIBITS) == 80 && sizeof(LOGFONTW) == 92, "EMR sizes");
static_assert(sizeof(EXTLOGFONTW) == 320 && sizeof(EMREXTCREATEFONTINDIRECTW) == 332, "EMR sizes");
static_assert(sizeof(EMRTEXT) == 40 && sizeof(EMREXTTEXTOUTW) == 76 && sizeof(EMREOF) == 20, "EMR sizes");

// The objects a playback created, by the records' object indexes (0 is the
// metafile itself).
struct HANDLETABLE { HGDIOBJ objectHandle[1]; };
// Answers 0 to end the enumeration.
typedef int (*ENHMFENUMPROC)(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM data);

// A metafile DC measuring on `refDC` (0: the screen): GetDeviceCaps, text
// metrics and extents answer as that device does. Only a null file name
// (a name gives 0 with ERROR_NOT_SUPPORTED). frame: the picture's frame in
// 0.01 mm (null: the whole reference device). description: application and
// picture name, each ending in NUL, then a NUL.
HDC CreateEnhMetaFileA(HDC refDC, LPCSTR fileName, const RECT* frame, LPCSTR description);
HENHMETAFILE CloseEnhMetaFile(HDC dc);
BOOL DeleteEnhMetaFile(HENHMETAFILE emf);
HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE emf, LPCSTR fileName);   // null name only
// The stream's bytes (null data: its size); 0 when `size` is too small.
UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT size, LPBYTE data);
// A metafile from bytes, which may come from another process: the whole
// stream is checked first (header and signature, every record's size and
// place, the counts, object indexes, point counts and text and bitmap
// offsets inside their records, the end record last); 0 with
// ERROR_INVALID_DATA otherwise.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);
// The header record (null header: its size).
UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT size, ENHMETAHEADER* header);
// Calls proc for every record, in order. With a DC, while proc runs the DC
// maps the frame onto `rect` (null: the frame's own size at 0, 0): the
// records proc plays (PlayEnhMetaFileRecord) and its own drawing in a
// record's coordinates land scaled. The DC's state is restored afterwards.
// FALSE when proc answers 0.
BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE emf, ENHMFENUMPROC proc, LPVOID data, const RECT* rect);
// Plays one record on dc; objects are created into `table`. Records this
// layer does not write are skipped.
BOOL PlayEnhMetaFileRecord(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, UINT handles);
// Plays the whole metafile with its frame mapped onto `rect`: coordinates,
// pen widths (at least 1), font heights and text advances scale alike.
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE emf, const RECT* rect);
