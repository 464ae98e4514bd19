// Regions as lists of rectangles, their algebra, and the clip regions of DCs.
#include <algorithm>

#include "platform/gdi/gdipriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

// Represents an area as a list of half-open rectangles and builds set algebra, hit tests, clipping
// and fills on that list. The calls look up the REGION_T behind a handle and change it in place
// under GDI_LOCK, which must be re-entrant because several of them call one another while holding
// it. gdiRegionCombine does the set work and returns rectangles that don't overlap. A DC holds its
// clip as a copy in device units: clipRect converts logical rectangles on the way in, and
// GetClipBox converts the box back on the way out.
RECT REGION_T::box() const {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  // Starting from the first rectangle, not from zeros, keeps a region far from the origin from
  // being stretched to (0, 0).
  RECT b = rects[0];
  for (const RECT& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}
// Right and bottom edges are excluded: {0, 0, 10, 10} holds (9, 9) but not (10, 9).
// gdiRegionCombine needs this, as it tests a cell by its top-left corner.
bool REGION_T::contains(int x, int y) const {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}
void REGION_T::offset(int dx, int dy) {
  for (RECT& r : rects) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

REGION_T gdiRegionRect(const RECT& r) {
  REGION_T g;
  // A rectangle without width or height, or with swapped edges, becomes the empty region; callers
  // that accept corners in either order sort them first.
  if (r.right > r.left && r.bottom > r.top) g.rects.push_back(r);
  return g;
}

// Combines over the grid of every edge of both regions: each cell is in or
// out, cells are merged into spans along each band and equal bands joined.
REGION_T gdiRegionCombine(const REGION_T& a, const REGION_T& b, int mode) {
  // Returns before b is looked at, so a copy may pass an empty region for it.
  if (mode == RGN_COPY) return a;
  std::vector<LONG> xs, ys;
  for (const REGION_T* g : {&a, &b})
    for (const RECT& r : g->rects) {
      xs.push_back(r.left);
      xs.push_back(r.right);
      ys.push_back(r.top);
      ys.push_back(r.bottom);
    }
  std::sort(xs.begin(), xs.end());
  // With duplicates gone the edges rise strictly, so no cell of the grid has zero width.
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  REGION_T out;
  std::vector<std::pair<LONG, LONG>> prevSpans;
  size_t prevStart = 0;
  // Written as j + 1 < size() because size() - 1 would wrap around when both regions are empty.
  for (size_t j = 0; j + 1 < ys.size(); j++) {
    std::vector<std::pair<LONG, LONG>> spans;
    for (size_t i = 0; i + 1 < xs.size(); i++) {
      // No edge runs through the inside of a cell, so its top-left corner answers for the whole
      // cell.
      bool ina = a.contains(xs[i], ys[j]), inb = b.contains(xs[i], ys[j]);
      bool in = mode == RGN_AND ? (ina && inb) : mode == RGN_OR ? (ina || inb) : mode == RGN_XOR ? (ina != inb) : (ina && !inb);
      if (!in) continue;
      // A cell that starts where the last span ends extends it. For {0, 0, 10, 10} OR {5, 5, 15,
      // 15} the bands 0-5, 5-10 and 10-15 get the spans 0-10, 0-15 and 5-15, so three rectangles
      // come out.
      if (!spans.empty() && spans.back().second == xs[i]) spans.back().second = xs[i + 1];
      else spans.push_back({xs[i], xs[i + 1]});
    }
    // The rectangles from prevStart on belong to the last band written. If this band has the same
    // spans and touches it, they are made taller: {0, 0, 10, 10} OR {0, 10, 10, 20} ends as the
    // single rectangle {0, 0, 10, 20}.
    if (!spans.empty() && spans == prevSpans && out.rects.size() > prevStart &&
        out.rects.back().bottom == ys[j]) {
      for (size_t k = prevStart; k < out.rects.size(); k++) out.rects[k].bottom = ys[j + 1];
      continue;
    }
    prevStart = out.rects.size();
    for (auto& s : spans) out.rects.push_back(RECT{s.first, ys[j], s.second, ys[j + 1]});
    prevSpans = spans;
  }
  return out;
}

namespace {
// A rectangle of a region filled on a DC: logical, like the DC's drawing calls.
RECT deviceRect(const DC_STATE_T& st, const RECT& r) {
  RECT d = gdiRectToDevice(st, r);
  // A mapping that flips an axis swaps the edges, so they are put back in order before filling.
  return RECT{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right), std::max(d.top, d.bottom)};
}
}  // namespace

// ---- Calls ----

HRGN CreateRectRgn(int l, int t, int r, int b) {
  GDI_LOCK;
  auto g = std::make_shared<REGION_T>(gdiRegionRect(RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}));
  return gdiNew(GDI_REGION, g);
}
HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : 0; }

BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
  GDI_LOCK;
  auto g = gdiObj<REGION_T>(h, GDI_REGION);
  if (!g) return FALSE;
  *g = gdiRegionRect(RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)});
  return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  GDI_LOCK;
  auto d = gdiObj<REGION_T>(dst, GDI_REGION), ra = gdiObj<REGION_T>(a, GDI_REGION);
  auto rb = gdiObj<REGION_T>(b, GDI_REGION);
  // The range test relies on RGN_AND being the lowest mode and RGN_COPY the highest. Only RGN_COPY
  // may go without b.
  if (!d || !ra || mode < RGN_AND || mode > RGN_COPY || (mode != RGN_COPY && !rb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  // The result is complete before dst is overwritten, so dst may be the same region as a or b.
  REGION_T res = gdiRegionCombine(*ra, rb ? *rb : REGION_T{}, mode);
  *d = std::move(res);
  return d->kind();
}

int OffsetRgn(HRGN h, int dx, int dy) {
  GDI_LOCK;
  auto g = gdiObj<REGION_T>(h, GDI_REGION);
  if (!g) return RGN_ERROR;
  g->offset(dx, dy);
  return g->kind();
}
int GetRgnBox(HRGN h, RECT* r) {
  GDI_LOCK;
  auto g = gdiObj<REGION_T>(h, GDI_REGION);
  if (!g || !r) return RGN_ERROR;
  *r = g->box();
  return g->kind();
}
BOOL PtInRegion(HRGN h, int x, int y) {
  GDI_LOCK;
  auto g = gdiObj<REGION_T>(h, GDI_REGION);
  return g && g->contains(x, y);
}
BOOL RectInRegion(HRGN h, const RECT* r) {
  GDI_LOCK;
  auto g = gdiObj<REGION_T>(h, GDI_REGION);
  if (!g || !r) return FALSE;
  // Touching edges are no overlap: {0, 0, 10, 10} and {10, 0, 20, 10} give FALSE, and so does an r
  // with swapped edges.
  return !gdiRegionCombine(*g, gdiRegionRect(*r), RGN_AND).rects.empty();
}
BOOL EqualRgn(HRGN a, HRGN b) {
  GDI_LOCK;
  auto ra = gdiObj<REGION_T>(a, GDI_REGION), rb = gdiObj<REGION_T>(b, GDI_REGION);
  if (!ra || !rb) return FALSE;
  // Two lists can cut the same area up differently, so the areas are compared: equal ones leave
  // nothing under XOR.
  return gdiRegionCombine(*ra, *rb, RGN_XOR).rects.empty();
}

int ExtSelectClipRgn(HDC h, HRGN rgn, int mode) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return RGN_ERROR;
  if (dc->meta) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return RGN_ERROR;
  }
  auto g = gdiObj<REGION_T>(rgn, GDI_REGION);
  if (!g) {
    // A null region with RGN_COPY removes the clip region; with another mode, or with a handle
    // that isn't a region, it is an error.
    if (mode != RGN_COPY || rgn) return RGN_ERROR;
    dc->st.hasClip = false;
    dc->st.clip = REGION_T{};
  } else if (mode == RGN_COPY || !dc->st.hasClip) {
    // Without a clip region yet, the DC's whole area is combined.
    REGION_T base = dc->st.hasClip ? dc->st.clip : gdiRegionRect(RECT{-32768, -32768, 32767, 32767});
    // The DC stores its own copy, so rgn may be changed or deleted afterwards.
    dc->st.clip = mode == RGN_COPY ? *g : gdiRegionCombine(base, *g, mode);
    dc->st.hasClip = true;
  } else {
    dc->st.clip = gdiRegionCombine(dc->st.clip, *g, mode);
  }
  RECT box;
  // The returned kind describes the clip that gdiTarget reports for the DC, not just the region
  // stored above; the box itself is dropped.
  return GetClipBox(h, &box);
}
int SelectClipRgn(HDC h, HRGN rgn) { return ExtSelectClipRgn(h, rgn, RGN_COPY); }

namespace {
// Combines the DC's clip region with a rectangle by `mode`.
int clipRect(HDC h, int l, int t, int r, int b, int mode) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return RGN_ERROR;
  if (META_DC_T* m = gdiMetaOf(h)) {
    if (mode != RGN_AND) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return RGN_ERROR;
    }
    // A metafile DC records the logical rectangle unconverted. No region is computed here, so
    // success is reported as SIMPLEREGION.
    return gdiMetaBox(*m, EMR_INTERSECTCLIPRECT, l, t, r, b) ? SIMPLEREGION : RGN_ERROR;
  }
  RECT d = gdiRectToDevice(dc->st, RECT{l, t, r, b});
  // CreateRectRgn sorts the edges, which a flipped mapping may have swapped. The region can be
  // deleted right after the call, as the DC keeps a copy.
  HRGN tmp = CreateRectRgn(d.left, d.top, d.right, d.bottom);
  int k = ExtSelectClipRgn(h, tmp, mode);
  DeleteObject(tmp);
  return k;
}
}  // namespace

int IntersectClipRect(HDC h, int l, int t, int r, int b) { return clipRect(h, l, t, r, b, RGN_AND); }
int ExcludeClipRect(HDC h, int l, int t, int r, int b) { return clipRect(h, l, t, r, b, RGN_DIFF); }

int GetClipBox(HDC h, RECT* r) {
  GDI_LOCK;
  TARGET_T t;
  if (!r || !gdiTarget(h, &t)) return RGN_ERROR;
  REGION_T c = t.clip;
  // The target's clip is in surface coordinates; taking off the DC's origin gives device units.
  // With ox = 30, a left edge of 40 becomes 10.
  c.offset(-t.ox, -t.oy);
  RECT box = c.box();
  POINT a = gdiToLogical(t.dc->st, box.left, box.top), b = gdiToLogical(t.dc->st, box.right, box.bottom);
  *r = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  return c.kind();
}

// Returns -1 for a bad handle, 0 when the DC has no clip region (rgn is left as it was) and 1 when
// the clip, in device units, was copied into rgn.
int GetClipRgn(HDC h, HRGN rgn) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  auto g = gdiObj<REGION_T>(rgn, GDI_REGION);
  if (!dc || !g) return -1;
  if (!dc->st.hasClip) return 0;
  *g = dc->st.clip;
  return 1;
}

BOOL FillRgn(HDC h, HRGN rgn, HBRUSH brush) {
  GDI_LOCK;
  auto g = gdiObj<REGION_T>(rgn, GDI_REGION);
  auto b = gdiBrushArg(brush);
  TARGET_T t;
  // gdiTarget comes last in the test, so a bad region or brush returns before a target is obtained
  // that would need gdiTargetDone.
  if (!g || !b || !gdiTarget(h, &t)) return FALSE;
  for (const RECT& r : g->rects) gdiFillRectBrush(t, deviceRect(t.dc->st, r), *b, PATCOPY);
  gdiTargetDone(t);
  return TRUE;
}
BOOL PaintRgn(HDC h, HRGN rgn) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  return dc && FillRgn(h, rgn, dc->st.brush);
}
BOOL InvertRgn(HDC h, HRGN rgn) {
  GDI_LOCK;
  auto g = gdiObj<REGION_T>(rgn, GDI_REGION);
  if (!g) return FALSE;
  // Overlapping rectangles would invert the shared pixels twice and so restore them; this depends
  // on the list being free of overlaps.
  for (const RECT& r : g->rects) InvertRect(h, &r);
  return TRUE;
}
BOOL FrameRgn(HDC h, HRGN rgn, HBRUSH brush, int w, int hh) {
  GDI_LOCK;
  auto g = gdiObj<REGION_T>(rgn, GDI_REGION);
  auto b = gdiBrushArg(brush);
  TARGET_T t;
  if (!g || !b || !gdiTarget(h, &t)) return FALSE;
  // The frame is the region less the region shrunk by the frame's width and height.
  REGION_T inner = *g;
  // A point stays in inner only if the points w to either side and hh above and below are in the
  // region too. For a region from 0 to 10 across and w = 2, the shifted copies cover -2 to 8 and 2
  // to 12, so inner spans 2 to 8 and the frame gets 0-2 and 8-10.
  const int moves[4][2] = {{-w, 0}, {w, 0}, {0, -hh}, {0, hh}};
  for (const auto& m : moves) {
    REGION_T s = *g;
    s.offset(m[0], m[1]);
    inner = gdiRegionCombine(inner, s, RGN_AND);
  }
  REGION_T frame = gdiRegionCombine(*g, inner, RGN_DIFF);
  for (const RECT& r : frame.rects) gdiFillRectBrush(t, deviceRect(t.dc->st, r), *b, PATCOPY);
  gdiTargetDone(t);
  return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  RECT box;
  {
    GDI_LOCK;
    auto g = rgn ? gdiObj<REGION_T>(rgn, GDI_REGION) : nullptr;
    if (rgn && !g) return FALSE;
    if (!g) return InvalidateRect(hwnd, nullptr, erase);
    // Only the bounding box is passed on, so the missing corner of an L-shaped region is
    // invalidated too.
    box = g->box();
  }
  return InvalidateRect(hwnd, &box, erase);
}
