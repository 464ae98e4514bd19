// The raster: raster operations on pixels, spans and pixels through the
// clip, brush patterns and pen lines.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi/gdipriv.h"

uint32_t gdiRop2(int rop2, uint32_t pen, uint32_t dst) {
  uint32_t t = uint32_t(rop2 - 1) & 15, p = pen, d = dst, r = 0;
  // The operation's four bits are its results for (pen, destination) bit pairs 00, 01, 10, 11.
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return 0xFF000000u | (r & 0xFFFFFF);
}

uint32_t gdiRop3(DWORD rop, uint32_t pat, uint32_t src, uint32_t dst) {
  uint32_t code = (rop >> 16) & 0xFF, r = 0;
  // Bit i of the operation index is the result for pattern, source, destination bits (i >> 2, i >> 1, i) & 1.
  for (int i = 0; i < 8; i++) {
    if (!(code & (1u << i))) continue;
    uint32_t p = (i & 4) ? pat : ~pat, s = (i & 2) ? src : ~src, d = (i & 1) ? dst : ~dst;
    r |= p & s & d;
  }
  return 0xFF000000u | (r & 0xFFFFFF);
}

namespace {
void grow(RECT& d, int x0, int y, int x1) {
  if (d.right <= d.left) {
    d = RECT{x0, y, x1, y + 1};
    return;
  }
  d.left = std::min<LONG>(d.left, x0);
  d.right = std::max<LONG>(d.right, x1);
  d.top = std::min<LONG>(d.top, y);
  d.bottom = std::max<LONG>(d.bottom, y + 1);
}

// Calls f(surfaceX0, surfaceX1, surfaceY) for each piece of the span inside the clip.
template <class F>
void clipped(TARGET_T& t, int y, int x0, int x1, F f) {
  int sy = y + t.oy;
  if (x1 <= x0 || sy < 0 || sy >= t.surface->height) return;
  int sx0 = x0 + t.ox, sx1 = x1 + t.ox;
  for (const RECT& r : t.clip.rects) {
    if (sy < r.top || sy >= r.bottom) continue;
    int a = std::max<int>(sx0, r.left), b = std::min<int>(sx1, r.right);
    if (a < b) {
      f(a, b, sy);
      grow(t.drawn, a, sy, b);
    }
  }
}
}  // namespace

void gdiSpan(TARGET_T& t, int y, int x0, int x1, uint32_t color, int rop2) {
  if (t.mono) color = gdiMonoPixel(color);
  if (rop2 == R2_NOP) return;
  clipped(t, y, x0, x1, [&](int a, int b, int sy) {
    uint32_t* row = &t.surface->at(0, sy);
    if (rop2 == R2_COPYPEN) std::fill(row + a, row + b, color);
    else
      for (int x = a; x < b; x++) row[x] = gdiRop2(rop2, color, row[x]);
  });
}

void gdiPlot(TARGET_T& t, int x, int y, uint32_t color, int rop2) { gdiSpan(t, y, x, x + 1, color, rop2); }

bool gdiBrushPixel(const TARGET_T& t, const BRUSH_T& b, int x, int y, uint32_t* out) {
  const DC_STATE_T& st = t.dc->st;
  int px = x - st.brushOrg.x, py = y - st.brushOrg.y;
  switch (b.style) {
    case BS_NULL: return false;
    case BS_HATCHED: {
      int hx = px & 7, hy = py & 7;
      bool on = false;
      switch (b.hatch) {
        case HS_HORIZONTAL: on = hy == 0; break;
        case HS_VERTICAL: on = hx == 0; break;
        case HS_FDIAGONAL: on = hx == hy; break;
        case HS_BDIAGONAL: on = hx + hy == 7; break;
        case HS_CROSS: on = hx == 0 || hy == 0; break;
        case HS_DIAGCROSS: on = hx == hy || hx + hy == 7; break;
      }
      if (on) *out = gdiPixel(b.color);
      else if (st.bkMode == OPAQUE) *out = gdiPixel(st.bk);
      else return false;
      return true;
    }
    case BS_PATTERN: {
      const BITMAP_T& p = *b.pattern;
      int bx = ((px % p.width) + p.width) % p.width, by = ((py % p.height) + p.height) % p.height;
      uint32_t v = p.surface->at(bx, by);
      // A monochrome pattern takes the DC's colours: 0 the text colour, 1 the background.
      if (p.bpp == 1) v = (v & 0xFFFFFF) ? gdiPixel(st.bk) : gdiPixel(st.text);
      *out = 0xFF000000u | v;
      return true;
    }
  }
  *out = gdiPixel(b.sysColor >= 0 ? GetSysColor(b.sysColor) : b.color);
  return true;
}

void gdiBrushSpan(TARGET_T& t, int y, int x0, int x1, const BRUSH_T& b, DWORD rop3) {
  if (b.style == BS_NULL) return;
  if (b.style == BS_SOLID && (rop3 == 0 || rop3 == PATCOPY)) {
    uint32_t c;
    gdiBrushPixel(t, b, 0, 0, &c);
    gdiSpan(t, y, x0, x1, c, rop3 ? R2_COPYPEN : t.dc->st.rop2);
    return;
  }
  int rop2 = t.dc->st.rop2;
  clipped(t, y, x0, x1, [&](int a, int bb, int sy) {
    uint32_t* row = &t.surface->at(0, sy);
    for (int x = a; x < bb; x++) {
      uint32_t c;
      if (!gdiBrushPixel(t, b, x - t.ox, y, &c)) continue;
      if (t.mono) c = gdiMonoPixel(c);
      row[x] = rop3 ? gdiRop3(rop3, c, 0, row[x]) : gdiRop2(rop2, c, row[x]);
    }
  });
}

void gdiFillRectBrush(TARGET_T& t, RECT r, const BRUSH_T& b, DWORD rop3) {
  for (int y = r.top; y < r.bottom; y++) gdiBrushSpan(t, y, r.left, r.right, b, rop3);
}

namespace {
// The on and off runs of the cosmetic pen styles, in pixels.
const std::vector<int>& styleRuns(UINT style) {
  static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3}, alt{1, 1}, none;
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    case PS_ALTERNATE: return alt;
  }
  return none;
}
// Whether the pattern is on at step `phase`.
bool styleOn(const std::vector<int>& runs, int phase) {
  if (runs.empty()) return true;
  int total = 0;
  for (int r : runs) total += r;
  int p = phase % total;
  for (size_t i = 0; i < runs.size(); i++) {
    if (p < runs[i]) return i % 2 == 0;
    p -= runs[i];
  }
  return true;
}
}  // namespace

void gdiPenLine(TARGET_T& t, const PEN_T& pen, int x0, int y0, int x1, int y1, int* phase) {
  if (pen.style == PS_NULL) return;
  const DC_STATE_T& st = t.dc->st;
  uint32_t on = gdiPixel(pen.color), off = gdiPixel(st.bk);
  const auto& style = styleRuns(pen.style);
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy, x = x0, y = y0;
  int w = pen.width, half = w / 2;
  // A wide pen is a square moved along the line. What it covers is convex,
  // so each row holds one run of it: kept as the run's ends, so that each
  // pixel is set once and memory grows with the rows, not the area.
  int rowTop = std::min(y0, y1) - half;
  std::vector<std::pair<int, int>> rows;   // from rowTop down: first and last x
  while (x != x1 || y != y1) {
    bool draw = styleOn(style, (*phase)++);
    if (draw || st.bkMode == OPAQUE) {
      uint32_t c = draw ? on : off;
      if (w <= 1) {
        gdiPlot(t, x, y, c, st.rop2);
      } else {
        for (int j = 0; j < w; j++) {
          size_t row = size_t(y - half + j - rowTop);
          if (rows.size() <= row) rows.resize(row + 1, {1, 0});
          auto& r = rows[row];
          if (r.first > r.second) r = {x - half, x - half + w - 1};
          else r = {std::min(r.first, x - half), std::max(r.second, x - half + w - 1)};
        }
      }
    }
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].first <= rows[i].second) gdiSpan(t, rowTop + int(i), rows[i].first, rows[i].second + 1, on, st.rop2);
}
