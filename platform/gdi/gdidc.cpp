// Device contexts: window, screen and memory DCs, their attributes, saved
// states and capabilities, and the target a drawing call works on (the
// surface, the origin and the visible region of the window).
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdipriv.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/print/print.h"
#include "platform/user/usererror.h"
#include "platform/user/userinput.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
int screenW() { return GetSystemMetrics(SM_CXSCREEN); }
int screenH() { return GetSystemMetrics(SM_CYSCREEN); }

// Picks the stock objects each new DC starts with; the remaining attributes keep the initial
// values of DC_STATE_T.
DC_STATE_T defaultState() {
  GDI_STATE_T& s = gdiState();
  DC_STATE_T st;
  st.pen = s.stock[BLACK_PEN];
  st.brush = s.stock[WHITE_BRUSH];
  st.font = s.stock[SYSTEM_FONT];
  st.palette = s.stock[DEFAULT_PALETTE];
  return st;
}

}  // namespace

HDC gdiNewDc(DC_KIND kind, HWND hwnd) {
  auto dc = std::make_shared<DC_T>();
  dc->kind = kind;
  dc->hwnd = hwnd;
  dc->st = defaultState();
  // A memory DC starts on the shared monochrome stock bitmap, so drawing has a target before the
  // caller selects its own bitmap.
  if (kind == DC_MEMORY) dc->bitmap = gdiState().monoStock;
  HDC h = gdiNew(GDI_DC, dc);
  dc->self = h;
  return h;
}

namespace {
HDC newDc(DC_KIND kind, HWND hwnd) { return gdiNewDc(kind, hwnd); }

// The client rectangle starts at (0, 0), so its right and bottom are the width and height to add
// to the origin.
RECT clientScreen(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  return RECT{o.x, o.y, o.x + r.right, o.y + r.bottom};
}
RECT windowScreen(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}
bool visibleChain(HWND h) {
  // Climbs only from child windows, because for a popup GetParent returns the owner, whose
  // visibility doesn't matter here. One hidden ancestor hides the whole chain.
  for (HWND w = h; w; w = (GetWindowLongA(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : 0)
    if (!(GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE)) return false;
  return true;
}
void subtract(REGION_T& g, const RECT& r) { g = gdiRegionCombine(g, gdiRegionRect(r), RGN_DIFF); }
}  // namespace

// Climbs to the window whose surface holds the pixels of h. A child directly on the desktop, or
// without a parent, counts as a top window itself.
HWND gdiTopOf(HWND h) {
  HWND w = h;
  while (w && (GetWindowLongA(w, GWL_STYLE) & WS_CHILD)) {
    HWND p = GetParent(w);
    if (!p || p == GetDesktopWindow()) break;
    w = p;
  }
  return w;
}

// The visible region of a window (its client area or the whole window) in
// screen coordinates: inside every parent's client area, less the siblings
// above it that clip, less its children when it clips them.
REGION_T gdiVisibleRegion(HWND h, bool whole) {
  // A dead or hidden window gives an empty region, so drawing on it succeeds but changes no pixel.
  if (!IsWindow(h) || !visibleChain(h)) return REGION_T{};
  REGION_T vis = gdiRegionRect(whole ? windowScreen(h) : clientScreen(h));
  HWND top = gdiTopOf(h);
  // Clips level by level, since a sibling above any ancestor can cover h too. The loop ends before
  // the top window: other top windows aren't subtracted, as each one is drawn on the surface
  // gdiWindowSurface gives for it.
  for (HWND a = h; a && a != top; a = GetParent(a)) {
    HWND p = GetParent(a);
    if (!p) break;
    vis = gdiRegionCombine(vis, gdiRegionRect(clientScreen(p)), RGN_AND);
    if (GetWindowLongA(a, GWL_STYLE) & WS_CLIPSIBLINGS)
      for (HWND s = GetWindow(a, GW_HWNDPREV); s; s = GetWindow(s, GW_HWNDPREV))
        if (GetWindowLongA(s, GWL_STYLE) & WS_VISIBLE) subtract(vis, windowScreen(s));
  }
  // Only the children of h itself matter here, and each is removed with its frame, not just its
  // client area.
  if (GetWindowLongA(h, GWL_STYLE) & WS_CLIPCHILDREN)
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE) subtract(vis, windowScreen(c));
  return vis;
}

// Resolves a DC into a surface, the offset from DC to surface coordinates, and a clip region in
// surface coordinates. The target holds plain pointers, so callers keep GDI_LOCK from here until
// gdiTargetDone, which has to follow the drawing. On false the target isn't fit for drawing.
bool gdiTarget(HDC h, TARGET_T* t) {
  auto dc = gdiDc(h);
  if (!dc) return false;
  *t = TARGET_T{};
  t->dc = dc.get();
  REGION_T vis;
  if (dc->kind == DC_METAFILE || dc->kind == DC_PRINTER) {
    // A metafile DC has no pixels: its calls are recorded, not drawn. An
    // information DC of a printer draws nothing.
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  if (dc->kind == DC_MEMORY) {
    auto b = gdiObj<BITMAP_T>(dc->bitmap, GDI_BITMAP);
    if (!b) return false;
    // Brings the surface up to date from the bitmap's bits before it is used; gdiTargetDone does
    // the reverse with push.
    b->pull();
    t->bitmap = b.get();
    t->surface = b->surface.get();
    t->mono = b->bpp == 1 && !b->dib;   // a 1-bit DIB section keeps the two colours of its table
    vis = gdiRegionRect(RECT{0, 0, b->width, b->height});
  } else if (dc->kind == DC_SCREEN) {
    t->surface = gdiOverlay();
    vis = gdiRegionRect(RECT{0, 0, screenW(), screenH()});
  } else {
    // The window may have been destroyed since the DC was made.
    if (!IsWindow(dc->hwnd)) return false;
    HWND top = gdiTopOf(dc->hwnd);
    t->top = top;
    t->surface = gdiWindowSurface(top);
    if (!t->surface) return false;
    RECT tr = windowScreen(top);
    RECT area = dc->kind == DC_WINDOW ? windowScreen(dc->hwnd) : clientScreen(dc->hwnd);
    // Children share the surface of their top window, so DC coordinates are shifted by the
    // distance between the two. With the top window at (100, 50) and the client area at (108, 80),
    // ox is 8 and oy is 30.
    t->ox = area.left - tr.left;
    t->oy = area.top - tr.top;
    vis = gdiVisibleRegion(dc->hwnd, dc->kind == DC_WINDOW);
    // From screen coordinates to those of the surface. The intersection after it keeps drawing
    // within the surface even if its size differs from the window's.
    vis.offset(-tr.left, -tr.top);
    vis = gdiRegionCombine(vis, gdiRegionRect(RECT{0, 0, t->surface->width, t->surface->height}), RGN_AND);
  }
  // Both clip regions are kept relative to the DC's origin and need the same shift as the drawing.
  // They work on a copy, so the stored region stays put when the window moves.
  auto inDevice = [&](REGION_T g) {
    g.offset(t->ox, t->oy);
    return g;
  };
  // The paint clip and the selected clip can only narrow the visible region, so selecting a wider
  // clip during painting doesn't escape the paint clip.
  if (dc->hasPaintClip) vis = gdiRegionCombine(vis, inDevice(dc->paintClip), RGN_AND);
  if (dc->st.hasClip) vis = gdiRegionCombine(vis, inDevice(dc->st.clip), RGN_AND);
  t->clip = std::move(vis);
  return true;
}

// One per thread, so drawing on one thread doesn't mark the sink of another.
thread_local TEXT_SINK_T* gdiTextSink = nullptr;

// Finishes what gdiTarget began: adds the drawn box to the text sink's dirty area when the surface
// matches, writes the bitmap back, flushes the surface and reports the changed part of the screen.
// An empty drawn box skips the report, but not the write-back or the flush.
void gdiTargetDone(TARGET_T& t) {
  if (gdiTextSink && t.surface == gdiTextSink->surface && t.drawn.right > t.drawn.left) {
    RECT& d = gdiTextSink->dirty;
    if (d.right <= d.left) d = t.drawn;
    else UnionRect(&d, &d, &t.drawn);
  }
  if (t.bitmap) t.bitmap->push();
  // The pixels of a 32-bit section are the caller's: their fourth byte stays 0.
  if (t.bitmap && t.bitmap->shared)
    for (int y = t.drawn.top; y < t.drawn.bottom; y++)
      for (int x = t.drawn.left; x < t.drawn.right; x++) t.surface->at(x, y) &= 0xFFFFFF;
  // Flushed before the change is reported below, so whoever reacts to the report finds the new
  // pixels.
  if (t.surface) t.surface->flush();
  if (t.drawn.right <= t.drawn.left || !t.dc) return;
  if (t.dc->kind == DC_SCREEN) {
    gdiScreenChanged(t.drawn);
  } else if (t.dc->kind != DC_MEMORY && t.top) {
    // The drawn box counts from the top window's corner, while gdiScreenChanged gets screen
    // coordinates here, as it does for a screen DC.
    RECT tr = windowScreen(t.top);
    RECT r = t.drawn;
    OffsetRect(&r, tr.left, tr.top);
    gdiScreenChanged(r);
  }
}

HDC gdiWindowDc(HWND hwnd, bool whole, const REGION_T* clip) {
  GDI_LOCK;
  // No window, or the desktop, means the whole screen; a clip passed along is ignored in that
  // case.
  if (hwnd == 0 || hwnd == GetDesktopWindow()) return newDc(DC_SCREEN, 0);
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HDC h = newDc(whole ? DC_WINDOW : DC_CLIENT, hwnd);
  if (clip) {
    auto dc = gdiDc(h);
    dc->hasPaintClip = true;
    dc->paintClip = *clip;
  }
  return h;
}

// ---- Calls ----

HDC GetDC(HWND hwnd) { return gdiWindowDc(hwnd, false, nullptr); }
HDC GetWindowDC(HWND hwnd) { return gdiWindowDc(hwnd, true, nullptr); }
HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags) {
  GDI_LOCK;
  // A handle that isn't a region is treated like no region: the DC is made without a paint clip.
  auto g = clip ? gdiObj<REGION_T>(clip, GDI_REGION) : nullptr;
  REGION_T c;
  if (g) {
    // The region is in screen coordinates: into the DC's own.
    c = *g;
    RECT area = (flags & DCX_WINDOW) ? windowScreen(hwnd) : clientScreen(hwnd);
    c.offset(-area.left, -area.top);
  }
  return gdiWindowDc(hwnd, (flags & DCX_WINDOW) != 0, g ? &c : nullptr);
}

// The window argument plays no part. Memory, metafile and printer DCs are refused with 0 and stay
// alive; they don't come from GetDC.
int ReleaseDC(HWND, HDC h) {
  {
    GDI_LOCK;
    auto dc = gdiDc(h);
    if (!dc || dc->kind == DC_MEMORY || dc->kind == DC_METAFILE || dc->kind == DC_PRINTER) return 0;
    // The inner block ends the lock before the display is flushed.
    gdiFree(h);
  }
  platGdiFlushDisplay();
  return 1;
}

HDC CreateCompatibleDC(HDC h) {
  GDI_LOCK;
  // A null handle is accepted and means the screen. A given DC is only checked: the new one starts
  // from the defaults and copies none of its attributes.
  if (h && !gdiDc(h)) return 0;
  return newDc(DC_MEMORY, 0);
}

static bool isDisplay(LPCSTR driver, LPCSTR device) {
  // The device name counts only when no driver is given, so a printer driver with a device called
  // DISPLAY is still a printer.
  const char* name = driver ? driver : device;
  return name && (strcasecmp(name, "DISPLAY") == 0 || strcasecmp(name, "\\\\.\\DISPLAY1") == 0);
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const void* mode) {
  if (isDisplay(driver, device)) {
    GDI_LOCK;
    return newDc(DC_SCREEN, 0);
  }
  return gdiPrinterDc(device, mode, false);
}

// For the display this is an ordinary screen DC; for a printer the last argument asks for an
// information DC.
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* mode) {
  if (isDisplay(driver, device)) return CreateDCA(driver, device, port, mode);
  return gdiPrinterDc(device, mode, true);
}

BOOL DeleteDC(HDC h) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return FALSE;
  // Releases the bitmap, which would otherwise go on naming a DC that no longer exists. The
  // comparison leaves alone a bitmap that names another DC, or none, such as the stock bitmap that
  // several memory DCs may hold.
  if (auto b = gdiObj<BITMAP_T>(dc->bitmap, GDI_BITMAP); b && b->selectedIn == h) b->selectedIn = 0;
  gdiFree(h);
  return TRUE;
}

// Gives 0 for screen and memory DCs too, since they are made without a window.
HWND WindowFromDC(HDC h) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  return dc ? dc->hwnd : 0;
}

int SaveDC(HDC h) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return 0;
  // The bitmap is saved beside the state because it isn't part of DC_STATE_T. The returned depth
  // is the level RestoreDC takes, counting from 1.
  dc->saved.push_back({dc->st, dc->bitmap});
  if (META_DC_T* m = gdiMetaOf(h)) gdiMetaValue(*m, EMR_SAVEDC, 0);
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC h, int level) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return FALSE;
  int n = int(dc->saved.size());
  // Negative levels count back from the newest: with three saved states, -1 is level 3 and -3 is
  // level 1. Zero gives n + 1 and is refused.
  int target = level < 0 ? n + level + 1 : level;
  if (target < 1 || target > n) return FALSE;
  // Copied out first, because the resize destroys this entry along with all saved after it.
  auto [st, bitmap] = dc->saved[size_t(target - 1)];
  dc->saved.resize(size_t(target - 1));
  dc->st = st;
  // Recorded relative to the top of the stack: going to level 1 of 3 is written as -3, to level 3
  // as -1.
  if (META_DC_T* m = gdiMetaOf(h)) gdiMetaValue(*m, EMR_RESTOREDC, DWORD(target - 1 - n));
  // The bitmap goes back through SelectObject instead of a plain assignment. If it has been
  // deleted since the save, the DC keeps its current one.
  if (dc->kind == DC_MEMORY && bitmap != dc->bitmap && gdiObj<BITMAP_T>(bitmap, GDI_BITMAP)) SelectObject(h, bitmap);
  return TRUE;
}

int GetDeviceCaps(HDC h, int index) {
  GDI_LOCK;
  if (!gdiDc(h)) return 0;
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaDeviceCaps(*m, index);
  // Printer DCs carry their own table of values, indexed directly; an index outside it gives 0.
  if (auto dc = gdiDc(h); dc->kind == DC_PRINTER)
    return index >= 0 && index < int(dc->caps.size()) ? dc->caps[size_t(index)] : 0;
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Millimetres at 96 dots per inch, to agree with LOGPIXELSX: 25.4 / 96 written as 254 / 960 to
    // stay in integers. 1920 pixels give 508.
    case HORZSIZE: return screenW() * 254 / 960;
    case VERTSIZE: return screenH() * 254 / 960;
    case HORZRES: return screenW();
    case VERTRES: return screenH();
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    case LOGPIXELSX: case LOGPIXELSY: return 96;
    case SIZEPALETTE: case NUMRESERVED: return 0;
    case COLORRES: return 24;
  }
  return 0;
}

namespace {
// Puts `v` in one field of the DC's state; the field's old value, or `fail`
// for a bad DC.
template <class T, class F>
T swapState(HDC h, F DC_STATE_T::*field, T v, T fail) {
  // T is the type the call returns and F that of the field, so a field may be stored in a type
  // other than the API's.
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return fail;
  T old = T(dc->st.*field);
  dc->st.*field = v;
  return old;
}
// Puts (x, y) in one point of the DC's state, the old point in `old` when it
// is given; FALSE for a bad DC.
BOOL swapPoint(HDC h, POINT DC_STATE_T::*field, int x, int y, POINT* old) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return FALSE;
  if (old) *old = dc->st.*field;
  dc->st.*field = POINT{x, y};
  return TRUE;
}
}  // namespace

// Makes a getter that returns `fail` for a bad DC.
#define DC_ATTR(getter, type, field, fail)                  \
  type getter(HDC h) {                                      \
    GDI_LOCK;                                               \
    auto dc = gdiDc(h);                                     \
    return dc ? type(dc->st.field) : (fail);                \
  }
// Makes a setter that stores the value unchecked and, unlike recordedState, writes nothing to a
// metafile.
#define DC_SET(setter, type, field, fail) \
  type setter(HDC h, type v) { return swapState<type>(h, &DC_STATE_T::field, v, fail); }

DC_ATTR(GetTextColor, COLORREF, text, CLR_INVALID)
DC_ATTR(GetBkColor, COLORREF, bk, CLR_INVALID)
DC_ATTR(GetBkMode, int, bkMode, 0)
DC_ATTR(GetROP2, int, rop2, 0)
DC_ATTR(GetTextAlign, UINT, align, 0xFFFFFFFFu)

namespace {
// Sets one attribute and, on a metafile DC, records it.
template <class T, class F>
T recordedState(HDC h, F DC_STATE_T::*field, T v, T fail, DWORD record) {
  // Held across both steps, so the metafile's records keep the order of the changes. swapState
  // takes the lock again, so GDI_LOCK has to allow nesting.
  GDI_LOCK;
  T old = swapState<T>(h, field, v, fail);
  if (META_DC_T* m = gdiMetaOf(h)) gdiMetaValue(*m, record, DWORD(v));
  return old;
}
}  // namespace

COLORREF SetTextColor(HDC h, COLORREF c) {
  // The top byte is dropped, so a stored colour can't equal CLR_INVALID and a returned CLR_INVALID
  // means a bad DC.
  return recordedState<COLORREF>(h, &DC_STATE_T::text, c & 0xFFFFFF, CLR_INVALID, EMR_SETTEXTCOLOR);
}
COLORREF SetBkColor(HDC h, COLORREF c) {
  return recordedState<COLORREF>(h, &DC_STATE_T::bk, c & 0xFFFFFF, CLR_INVALID, EMR_SETBKCOLOR);
}
int SetBkMode(HDC h, int mode) {
  // An unknown mode leaves the state untouched and gives 0, as a bad DC does.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return recordedState<int>(h, &DC_STATE_T::bkMode, mode, 0, EMR_SETBKMODE);
}
int SetROP2(HDC h, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  return recordedState<int>(h, &DC_STATE_T::rop2, rop2, 0, EMR_SETROP2);
}
UINT SetTextAlign(HDC h, UINT align) {
  return recordedState<UINT>(h, &DC_STATE_T::align, align, 0xFFFFFFFFu, EMR_SETTEXTALIGN);
}
DC_SET(SetStretchBltMode, int, stretchMode, 0)
DC_SET(SetPolyFillMode, int, polyFill, 0)
DC_SET(SetDCBrushColor, COLORREF, dcBrush, CLR_INVALID)
DC_SET(SetDCPenColor, COLORREF, dcPen, CLR_INVALID)

// ---- Mapping ----

LONG gdiClampLong(int64_t v) { return LONG(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); }

// Computes v * num / den rounded to the nearest integer, halves away from zero, and clamped to 32
// bits. A zero denominator returns v unscaled instead of dividing.
LONG gdiMulDivRound(int64_t v, int64_t num, int64_t den) {
  if (den == 0) return gdiClampLong(v);
  // With both factors below 2^31 in size the product stays under 2^62, leaving room for the half
  // added before the division.
  constexpr int64_t EXACT = int64_t(1) << 31;
  if (v <= -EXACT || v >= EXACT || num <= -EXACT || num >= EXACT) {
    // Beyond what 64 bits hold exactly: near enough, and clamped.
    long double q = (long double)v * (long double)num / (long double)den;
    // llround has no defined result outside 64 bits, so huge quotients are replaced before it is
    // called.
    return gdiClampLong(q >= 9e18L ? INT64_MAX : q <= -9e18L ? INT64_MIN : std::llround(q));
  }
  int64_t p = v * num;
  // The sign is set aside and the division done on magnitudes, so both directions round alike: -5
  // * 1 / 2 becomes (5 + 1) / 2 = 3, then -3. Integer division of negative numbers would truncate
  // towards zero instead.
  bool negative = (p < 0) != (den < 0);
  int64_t a = p < 0 ? -p : p, d = den < 0 ? -den : den;
  int64_t q = (a + d / 2) / d;
  return gdiClampLong(negative ? -q : q);
}

// The axis of the larger scale is shrunk to the other's (pixels are
// square), keeping its sign.
void gdiMapIsotropic(DC_STATE_T& st) {
  // A zero window extent has no scale to compare, so nothing changes.
  if (st.mapMode != MM_ISOTROPIC || !st.winExt.cx || !st.winExt.cy) return;
  int64_t wx = std::abs(int64_t(st.winExt.cx)), wy = std::abs(int64_t(st.winExt.cy));
  int64_t vx = std::abs(int64_t(st.vpExt.cx)), vy = std::abs(int64_t(st.vpExt.cy));
  // Compares vx / wx with vy / wy by cross-multiplying, which avoids fractions. With a window of
  // 100 x 100 and a viewport of 200 x 100 the second branch applies, and the viewport becomes 100
  // x 100.
  if (vx * wy < vy * wx) {
    LONG cy = gdiMulDivRound(vx, wy, wx);
    st.vpExt.cy = st.vpExt.cy < 0 ? -cy : cy;
  } else if (vy * wx < vx * wy) {
    LONG cx = gdiMulDivRound(vy, wx, wy);
    st.vpExt.cx = st.vpExt.cx < 0 ? -cx : cx;
  }
}

namespace {
LONG mulDivRound(int64_t v, int64_t num, int64_t den) { return gdiMulDivRound(v, num, den); }
void isotropic(DC_STATE_T& st) { gdiMapIsotropic(st); }

// Sets an origin or an extent of the DC and records it on a metafile DC.
template <class P>
BOOL setMapping(HDC h, P DC_STATE_T::*field, int a, int b, P* old, DWORD record, bool extent) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return FALSE;
  // The old value is handed out before the extents are checked, so it is filled in even when a
  // zero extent then fails.
  if (old) *old = dc->st.*field;
  if (extent) {
    if (a == 0 || b == 0) return FALSE;
    // The fixed mode keeps its extents.
    if (dc->st.mapMode == MM_TEXT) return TRUE;
  }
  dc->st.*field = P{a, b};
  // Either extent can change the scale, so both lead here. Only the viewport extent is shrunk, and
  // the requested one isn't kept: a later window extent starts from the shrunk value.
  if (extent) isotropic(dc->st);
  // The metafile gets the values as passed, not the adjusted viewport extent.
  if (META_DC_T* m = gdiMetaOf(h)) gdiMetaPoint(*m, record, a, b);
  return TRUE;
}

template <class P>
BOOL getMapping(HDC h, P DC_STATE_T::*field, P* out) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || !out) return FALSE;
  *out = dc->st.*field;
  return TRUE;
}
}  // namespace

// True when mapping changes no coordinate: equal origins cancel out and equal extents scale by 1.
// In MM_TEXT the extents don't take part.
bool gdiMapIdentity(const DC_STATE_T& st) {
  return st.winOrg.x == st.vpOrg.x && st.winOrg.y == st.vpOrg.y &&
         (st.mapMode == MM_TEXT || (st.winExt.cx == st.vpExt.cx && st.winExt.cy == st.vpExt.cy));
}

// Coordinates beyond 32 bits are clamped.
POINT gdiToDevice(const DC_STATE_T& st, int x, int y) {
  // MM_TEXT only shifts. Otherwise the window origin is taken off, the scale applied and the
  // viewport origin added: with window origin 10, window extent 100, viewport extent 50 and
  // viewport origin 5, x = 30 gives 20 * 50 / 100 + 5 = 15.
  if (st.mapMode == MM_TEXT)
    return POINT{gdiClampLong(int64_t(x) - st.winOrg.x + st.vpOrg.x), gdiClampLong(int64_t(y) - st.winOrg.y + st.vpOrg.y)};
  return POINT{gdiClampLong(int64_t(mulDivRound(int64_t(x) - st.winOrg.x, st.vpExt.cx, st.winExt.cx)) + st.vpOrg.x),
               gdiClampLong(int64_t(mulDivRound(int64_t(y) - st.winOrg.y, st.vpExt.cy, st.winExt.cy)) + st.vpOrg.y)};
}

// The inverse of gdiToDevice, with the extents swapped. Rounding can shift a round trip: with the
// numbers given there, 31 maps to 16 and comes back as 32.
POINT gdiToLogical(const DC_STATE_T& st, int x, int y) {
  if (st.mapMode == MM_TEXT)
    return POINT{gdiClampLong(int64_t(x) - st.vpOrg.x + st.winOrg.x), gdiClampLong(int64_t(y) - st.vpOrg.y + st.winOrg.y)};
  return POINT{gdiClampLong(int64_t(mulDivRound(int64_t(x) - st.vpOrg.x, st.winExt.cx, st.vpExt.cx)) + st.winOrg.x),
               gdiClampLong(int64_t(mulDivRound(int64_t(y) - st.vpOrg.y, st.winExt.cy, st.vpExt.cy)) + st.winOrg.y)};
}

// The corners aren't sorted: a negative scale gives a rectangle with left beyond right or top
// beyond bottom.
RECT gdiRectToDevice(const DC_STATE_T& st, const RECT& r) {
  POINT a = gdiToDevice(st, r.left, r.top), b = gdiToDevice(st, r.right, r.bottom);
  return RECT{a.x, a.y, b.x, b.y};
}

int SetMapMode(HDC h, int mode) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC)) return 0;
  int old = dc->st.mapMode;
  dc->st.mapMode = mode;
  // Leaves a scale of 1 behind, so a later switch to a scaled mode starts at one to one until
  // extents are set.
  if (mode == MM_TEXT) dc->st.winExt = dc->st.vpExt = SIZE{1, 1};
  isotropic(dc->st);
  if (META_DC_T* m = gdiMetaOf(h)) gdiMetaValue(*m, EMR_SETMAPMODE, DWORD(mode));
  return old;
}
int GetMapMode(HDC h) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  return dc ? dc->st.mapMode : 0;
}

BOOL SetWindowOrgEx(HDC h, int x, int y, POINT* old) {
  return setMapping(h, &DC_STATE_T::winOrg, x, y, old, EMR_SETWINDOWORGEX, false);
}
BOOL SetViewportOrgEx(HDC h, int x, int y, POINT* old) {
  return setMapping(h, &DC_STATE_T::vpOrg, x, y, old, EMR_SETVIEWPORTORGEX, false);
}
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, POINT* old) {
  GDI_LOCK;
  POINT cur;
  if (!getMapping(h, &DC_STATE_T::vpOrg, &cur)) return FALSE;
  // Going through SetViewportOrgEx records the resulting absolute origin on a metafile DC. The
  // lock held here keeps the origin from changing between the read and the write.
  return SetViewportOrgEx(h, cur.x + dx, cur.y + dy, old);
}
BOOL GetWindowOrgEx(HDC h, POINT* p) { return getMapping(h, &DC_STATE_T::winOrg, p); }
BOOL GetViewportOrgEx(HDC h, POINT* p) { return getMapping(h, &DC_STATE_T::vpOrg, p); }
BOOL SetWindowExtEx(HDC h, int cx, int cy, SIZE* old) {
  return setMapping(h, &DC_STATE_T::winExt, cx, cy, old, EMR_SETWINDOWEXTEX, true);
}
BOOL SetViewportExtEx(HDC h, int cx, int cy, SIZE* old) {
  return setMapping(h, &DC_STATE_T::vpExt, cx, cy, old, EMR_SETVIEWPORTEXTEX, true);
}
BOOL GetWindowExtEx(HDC h, SIZE* s) { return getMapping(h, &DC_STATE_T::winExt, s); }
BOOL GetViewportExtEx(HDC h, SIZE* s) { return getMapping(h, &DC_STATE_T::vpExt, s); }

BOOL LPtoDP(HDC h, POINT* p, int n) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  // Zero points succeed, even with a null array; a negative count fails.
  if (!dc || (n > 0 && !p) || n < 0) return FALSE;
  for (int i = 0; i < n; i++) p[i] = gdiToDevice(dc->st, p[i].x, p[i].y);
  return TRUE;
}
BOOL DPtoLP(HDC h, POINT* p, int n) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || (n > 0 && !p) || n < 0) return FALSE;
  for (int i = 0; i < n; i++) p[i] = gdiToLogical(dc->st, p[i].x, p[i].y);
  return TRUE;
}

// Unlike MoveToEx, this isn't recorded on a metafile DC.
BOOL SetBrushOrgEx(HDC h, int x, int y, POINT* old) { return swapPoint(h, &DC_STATE_T::brushOrg, x, y, old); }
BOOL MoveToEx(HDC h, int x, int y, POINT* old) {
  GDI_LOCK;
  // The position is stored in logical coordinates, unmapped, so a later change of mapping moves
  // the device point it stands for.
  if (!swapPoint(h, &DC_STATE_T::pos, x, y, old)) return FALSE;
  if (META_DC_T* m = gdiMetaOf(h)) gdiMetaPoint(*m, EMR_MOVETOEX, x, y);
  return TRUE;
}
BOOL GetCurrentPositionEx(HDC h, POINT* p) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || !p) return FALSE;
  *p = dc->st.pos;
  return TRUE;
}
