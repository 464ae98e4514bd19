// Block transfers: BitBlt and StretchBlt between DCs and from packed DIBs,
// with the ternary raster operations and the monochrome conversions.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdipriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Each raster operation byte is a truth table indexed by pattern*4 + source*2 + destination. The
// shift by two lines up the entries with source 1 against those with source 0, and the operation
// needs a source only if they differ. For SRCCOPY (0xCC) that is 0x33 against 0, so true; for
// PATCOPY (0xF0) it is 0x30 on both sides, so false.
bool usesSource(DWORD rop) {
  uint32_t c = (rop >> 16) & 0xFF;
  return ((c >> 2) & 0x33) != (c & 0x33);
}

struct SOURCE_T {
  const SURFACE_T* surface = nullptr;
  bool mono = false;
  COLORREF bk = 0xFFFFFF;                 // a colour source's background: white in a monochrome target
  int x = 0, y = 0, w = 0, h = 0;         // in surface coordinates; w or h negative mirrors
};

// Transfers `src` into [x, x+w) x [y, y+h) of the target (DC coordinates;
// negative w or h mirror), stretching by the nearest pixel.
void transfer(TARGET_T& t, int x, int y, int w, int h, const SOURCE_T& src, DWORD rop) {
  // Taken before the sizes are made positive below. Mirroring both the target and the source on
  // one axis cancels out.
  bool flipX = (w < 0) != (src.w < 0), flipY = (h < 0) != (src.h < 0);
  // A negative width runs leftwards from x and includes it: x = 10, w = -4 becomes x = 7, w = 4,
  // columns 7 to 10.
  if (w < 0) {
    x += w + 1;
    w = -w;
  }
  if (h < 0) {
    y += h + 1;
    h = -h;
  }
  int sw = std::abs(src.w), sh = std::abs(src.h);
  int sx0 = src.w < 0 ? src.x + src.w + 1 : src.x, sy0 = src.h < 0 ? src.y + src.h + 1 : src.y;
  if (w == 0 || h == 0 || (src.surface && (sw == 0 || sh == 0))) return;
  const DC_STATE_T& st = t.dc->st;
  auto brush = gdiCurrentBrush(*t.dc);
  // The source pixels, read first so that a DC can copy onto itself.
  std::vector<uint32_t> in;
  if (src.surface) {
    in.resize(size_t(w) * size_t(h));
    for (int j = 0; j < h; j++) {
      // Samples at the centre of each target row. Shrinking 4 rows to 2 picks rows 1 and 3;
      // stretching 2 to 4 picks 0, 0, 1, 1; equal sizes give j itself. The products are 64-bit so
      // that large sizes don't overflow.
      int sj = int((int64_t(j) * 2 + 1) * sh / (int64_t(h) * 2));
      if (flipY) sj = sh - 1 - sj;
      int syy = sy0 + sj;
      for (int i = 0; i < w; i++) {
        int si = int((int64_t(i) * 2 + 1) * sw / (int64_t(w) * 2));
        if (flipX) si = sw - 1 - si;
        int sxx = sx0 + si;
        // Source positions outside the surface read as opaque black, and still go through the
        // conversion below.
        uint32_t v = 0xFF000000u;
        if (sxx >= 0 && syy >= 0 && sxx < src.surface->width && syy < src.surface->height)
          v = const_cast<SURFACE_T*>(src.surface)->at(sxx, syy) | 0xFF000000u;
        // The colours come from the target DC, not the source: a set bit takes its background
        // colour, a clear bit its text colour. In the other direction, pixels equal to the
        // source's background turn white and the rest black.
        if (src.mono && !t.mono) v = (v & 0xFFFFFF) ? gdiPixel(st.bk) : gdiPixel(st.text);
        else if (!src.mono && t.mono) v = ((v & 0xFFFFFF) == (src.bk & 0xFFFFFF)) ? 0xFFFFFFFFu : 0xFF000000u;
        in[size_t(j) * w + i] = v;
      }
    }
  }
  // The same test for the pattern, between the high and low four bits: 0xF0 needs the brush, 0xCC
  // doesn't.
  bool pattern = ((((rop >> 16) & 0xFF) >> 4) & 0x0F) != (((rop >> 16) & 0xFF) & 0x0F);
  for (int j = 0; j < h; j++) {
    // dy stays in DC coordinates for the brush, while sy addresses the surface.
    int dy = y + j, sy = dy + t.oy;
    if (sy < 0 || sy >= t.surface->height) continue;
    // An operation that reads the target would act twice where two clip rectangles overlapped, so
    // the loop counts on disjoint ones. Columns are bounded only by these rectangles, which must
    // stay within the surface's width.
    for (const RECT& r : t.clip.rects) {
      if (sy < r.top || sy >= r.bottom) continue;
      int a = std::max<int>(x + t.ox, r.left), b = std::min<int>(x + w + t.ox, r.right);
      if (a >= b) continue;
      uint32_t* row = &t.surface->at(0, sy);
      for (int sx = a; sx < b; sx++) {
        uint32_t s = src.surface ? in[size_t(j) * w + (sx - t.ox - x)] : 0;
        uint32_t p = 0;
        // When the brush gives no pixel here, the target keeps its old one.
        if (pattern && !gdiBrushPixel(t, *brush, sx - t.ox, dy, &p)) continue;
        if (t.mono) p = gdiMonoPixel(p);
        row[sx] = gdiRop3(rop, p, s, row[sx]);
      }
      // Grows the bounding box of what was drawn, in surface coordinates; gdiTargetDone reports
      // the change from it.
      RECT& d = t.drawn;
      if (d.right <= d.left) d = RECT{a, sy, b, sy + 1};
      else d = RECT{std::min<LONG>(d.left, a), std::min<LONG>(d.top, sy), std::max<LONG>(d.right, b), std::max<LONG>(d.bottom, sy + 1)};
    }
  }
}

// A logical rectangle given by origin and size into device coordinates.
void mapBox(const DC_STATE_T& st, int& x, int& y, int& w, int& h) {
  // Both corners are mapped and then subtracted, so an axis with a negative scale yields a
  // negative size, which transfer takes as mirroring.
  POINT a = gdiToDevice(st, x, y), b = gdiToDevice(st, x + w, y + h);
  x = a.x;
  y = a.y;
  w = b.x - a.x;
  h = b.y - a.y;
}

BOOL blt(HDC dst, int x, int y, int w, int h, HDC srcDc, int sx, int sy, int sw, int sh, DWORD rop) {
  GDI_LOCK;
  // Must come before gdiTarget, which refuses metafile DCs.
  if (META_DC_T* m = gdiMetaOf(dst)) return gdiMetaBlt(*m, x, y, w, h, srcDc, sx, sy, sw, sh, rop);
  TARGET_T t;
  if (!gdiTarget(dst, &t)) return FALSE;
  mapBox(t.dc->st, x, y, w, h);
  SOURCE_T src;
  TARGET_T s;
  // srcDc is looked at only when the operation reads a source, so a pattern or blackness fill may
  // pass a null one.
  if (usesSource(rop)) {
    if (!gdiTarget(srcDc, &s)) return FALSE;
    mapBox(s.dc->st, sx, sy, sw, sh);
    src.surface = s.surface;
    src.mono = s.mono;
    src.bk = s.dc->st.bk;
    // Moves the source into the coordinates of its surface. The source DC's clip region plays no
    // part in what is read.
    src.x = sx + s.ox;
    src.y = sy + s.oy;
    src.w = sw;
    src.h = sh;
    if (srcDc == dst && t.bitmap) src.surface = t.surface;
  }
  transfer(t, x, y, w, h, src, rop);
  gdiTargetDone(t);
  return TRUE;
}

// A bitmap made from a packed DIB's header and bits; null when malformed.
std::shared_ptr<BITMAP_T> dibBitmap(const BITMAPINFO* info, const void* bits, UINT usage, int firstLine, int lines) {
  if (!info || !bits || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER h = info->bmiHeader;
  int total = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (h.biWidth <= 0 || total <= 0 || h.biCompression != BI_RGB || h.biPlanes != 1) return nullptr;
  // A negative count asks for all lines; a larger one is cut to those remaining after firstLine.
  if (lines < 0) lines = total;
  lines = std::min(lines, total - firstLine);
  if (lines <= 0) return nullptr;
  int nc = gdiDibColorCount(h);
  if (nc < 0) return nullptr;
  std::vector<RGBQUAD> colors;
  if (h.biBitCount <= 8) {
    // The colour table follows the header at the size the header itself gives, which may exceed
    // BITMAPINFOHEADER.
    const RGBQUAD* tbl = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
    if (usage == DIB_PAL_COLORS) {
      for (int i = 0; i < nc; i++) colors.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
    } else {
      colors.assign(tbl, tbl + nc);
    }
  }
  auto b = gdiBitmapNew(h.biWidth, lines, 32);
  if (!b) return nullptr;
  BITMAPINFOHEADER band = h;
  // Keeps the sign of the height, so the band is read in the same row order as the whole DIB.
  band.biHeight = h.biHeight < 0 ? -lines : lines;
  size_t row = size_t(gdiRowBytes(h.biWidth, h.biBitCount));
  const uint8_t* start = static_cast<const uint8_t*>(bits) + row * size_t(firstLine);
  if (!gdiDibRead(*b, band, colors.data(), int(colors.size()), start, row * size_t(lines))) return nullptr;
  return b;
}
}  // namespace

std::shared_ptr<BITMAP_T> gdiDibDecode(const BITMAPINFO* info, const void* bits, UINT usage) {
  return dibBitmap(info, bits, usage, 0, -1);
}

// Both DCs map w and h themselves, so a copy between DCs of different scales still stretches.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  return blt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  return blt(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

int StretchDIBits(HDC dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  GDI_LOCK;
  if (META_DC_T* m = gdiMetaOf(dst)) return gdiMetaDib(*m, x, y, w, h, sx, sy, sw, sh, bits, info, usage, rop) ? sh : 0;
  TARGET_T t;
  if (!gdiTarget(dst, &t)) return 0;
  mapBox(t.dc->st, x, y, w, h);
  // The DIB is decoded, and can fail, only when the operation reads a source. Its coordinates are
  // DIB pixels and aren't mapped.
  auto b = usesSource(rop) ? dibBitmap(info, bits, usage, 0, -1) : nullptr;
  if (usesSource(rop) && !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SOURCE_T src;
  if (b) {
    src.surface = b->surface.get();
    // Source coordinates count from the DIB's bottom left for a bottom-up DIB.
    bool bottomUp = info->bmiHeader.biHeight > 0;
    src.x = sx;
    // In a bottom-up DIB 10 rows high, sy = 2 and sh = 3 give rows 5 to 7 from the top.
    src.y = bottomUp ? b->height - sy - sh : sy;
    src.w = sw;
    src.h = sh;
  }
  transfer(t, x, y, w, h, src, rop);
  gdiTargetDone(t);
  return b ? b->height : h;
}

int SetDIBitsToDevice(HDC dst, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  GDI_LOCK;
  TARGET_T t;
  if (!gdiTarget(dst, &t)) return 0;
  auto b = dibBitmap(info, bits, usage, 0, int(start + lines));
  if (!b) return 0;
  // Only the position is mapped; w and h are device pixels already, so the image isn't scaled by
  // the mapping mode.
  POINT at = gdiToDevice(t.dc->st, x, y);
  x = at.x;
  y = at.y;
  bool bottomUp = info->bmiHeader.biHeight > 0;
  int total = bottomUp ? info->bmiHeader.biHeight : -info->bmiHeader.biHeight;
  (void)total;
  SOURCE_T src;
  src.surface = b->surface.get();
  src.x = sx;
  src.y = bottomUp ? b->height - sy - int(h) : sy;
  src.w = int(w);
  src.h = int(h);
  transfer(t, x, y, int(w), int(h), src, SRCCOPY);
  gdiTargetDone(t);
  return int(lines);
}
