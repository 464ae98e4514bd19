// Lines, rectangles, polygons, pixels, flood fills and pattern fills.
#include <algorithm>
#include <cmath>

#include "platform/gdi/gdipriv.h"

namespace {
// A call's target and its pen and brush.
struct DRAW_T {
  TARGET_T t;
  std::shared_ptr<PEN_T> pen;
  std::shared_ptr<BRUSH_T> brush;
  bool ok = false;
  explicit DRAW_T(HDC h) {
    ok = gdiTarget(h, &t);
    if (ok) {
      pen = gdiCurrentPen(*t.dc);
      brush = gdiCurrentBrush(*t.dc);
    }
  }
  ~DRAW_T() {
    if (ok) gdiTargetDone(t);
  }
  // A logical point of the call into device coordinates.
  void map(int& x, int& y) const {
    POINT p = gdiToDevice(t.dc->st, x, y);
    x = p.x;
    y = p.y;
  }
  std::vector<POINT> map(const POINT* p, int n) const {
    std::vector<POINT> out(p, p + n);
    for (POINT& q : out) q = gdiToDevice(t.dc->st, q.x, q.y);
    return out;
  }
};

void order(int& a, int& b) {
  if (a > b) std::swap(a, b);
}

// Fills a polygon by the DC's fill mode: a pixel is inside when its centre is.
void fillPolygon(TARGET_T& t, const BRUSH_T& brush, const POINT* p, int n, int mode) {
  if (n < 3 || brush.style == BS_NULL) return;
  // The edges by their top row; each row looks only at the edges crossing
  // it, and only the rows the clip can show are filled, so that a polygon
  // of many points costs its visible rows times the edges they cross.
  struct EDGE_T { POINT a, b; int dir; };
  std::vector<EDGE_T> edges;
  edges.reserve(size_t(n));
  int y0 = p[0].y, y1 = p[0].y;
  for (int i = 0; i < n; i++) {
    POINT a = p[i], b = p[(i + 1) % n];
    y0 = std::min<int>(y0, a.y);
    y1 = std::max<int>(y1, a.y);
    if (a.y == b.y) continue;
    int dir = a.y < b.y ? 1 : -1;
    if (a.y > b.y) std::swap(a, b);
    edges.push_back(EDGE_T{a, b, dir});
  }
  RECT clip = t.clip.box();
  y0 = int(std::max<int64_t>(y0, int64_t(clip.top) - t.oy));
  y1 = int(std::min<int64_t>(y1, int64_t(clip.bottom) - t.oy));
  std::sort(edges.begin(), edges.end(), [](const EDGE_T& a, const EDGE_T& b) { return a.a.y < b.a.y; });
  size_t next = 0;
  std::vector<const EDGE_T*> active;
  std::vector<std::pair<double, int>> xs;
  for (int y = y0; y < y1; y++) {
    double yc = y + 0.5;
    while (next < edges.size() && edges[next].a.y <= yc) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [&](const EDGE_T* e) { return yc >= e->b.y; }), active.end());
    xs.clear();
    for (const EDGE_T* e : active)
      xs.push_back({e->a.x + (yc - e->a.y) * double(e->b.x - e->a.x) / double(e->b.y - e->a.y), e->dir});
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (size_t i = 0; i + 1 < xs.size(); i++) {
      wind += xs[i].second;
      bool in = mode == WINDING ? wind != 0 : (i % 2 == 0);
      if (!in) continue;
      int a = int(std::ceil(xs[i].first - 0.5)), b = int(std::ceil(xs[i + 1].first - 0.5));
      gdiBrushSpan(t, y, a, b, brush, 0);
    }
  }
}

void polyline(TARGET_T& t, const PEN_T& pen, const POINT* p, int n, bool close) {
  int phase = 0;
  for (int i = 0; i + 1 < n; i++) gdiPenLine(t, pen, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, &phase);
  if (close && n > 1) gdiPenLine(t, pen, p[n - 1].x, p[n - 1].y, p[0].x, p[0].y, &phase);
}

// The pixels of an ellipse inscribed in [l, r) x [t, b), row by row.
struct ELLIPSE_T {
  int top = 0;
  std::vector<std::pair<int, int>> rows;   // x0, x1 (x1 excluded); empty when x0 >= x1
  double cx = 0, cy = 0, a = 0, b = 0;
  bool in(int x, int y) const {
    int i = y - top;
    return i >= 0 && i < int(rows.size()) && x >= rows[size_t(i)].first && x < rows[size_t(i)].second;
  }
  bool edge(int x, int y) const { return in(x, y) && (!in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1)); }
};
ELLIPSE_T ellipseOf(int l, int t, int r, int b) {
  ELLIPSE_T e;
  e.top = t;
  e.cx = (l + r - 1) / 2.0;
  e.cy = (t + b - 1) / 2.0;
  e.a = (r - l - 1) / 2.0;
  e.b = (b - t - 1) / 2.0;
  for (int y = t; y < b; y++) {
    double dy = y - e.cy;
    double half = e.b <= 0 ? e.a : e.a * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / ((e.b + 0.5) * (e.b + 0.5))));
    if (e.b > 0 && std::fabs(dy) > e.b + 0.5) {
      e.rows.push_back({0, 0});
      continue;
    }
    int x0 = int(std::ceil(e.cx - half - 0.01)), x1 = int(std::floor(e.cx + half + 0.01)) + 1;
    e.rows.push_back({std::max(x0, l), std::min(x1, r)});
  }
  return e;
}

// Where a pen of the figure's box draws. A solid pen is centred on the
// figure's edge, half its width outside the box; an inside frame pen keeps
// within the box, the figure shrunk to make room. `path` is the figure the
// pen follows, `outer` the box its outline covers, `inner` the box inside
// the outline (what the brush fills under a wide pen).
struct PEN_BOX_T {
  bool wide = false;    // a pen wider than a pixel; a thin pen draws the edge pixels
  RECT path{}, outer{}, inner{};
};
PEN_BOX_T penBox(const PEN_T& pen, int l, int t, int r, int b) {
  PEN_BOX_T p;
  p.path = p.outer = p.inner = RECT{l, t, r, b};
  int w = pen.width;
  p.wide = pen.style != PS_NULL && w > 1;
  if (!p.wide) return p;
  int lo = w / 2, hi = w - 1 - lo;   // the pen's reach before and after the pixel it is centred on
  if (pen.style == PS_INSIDEFRAME) {
    p.path = RECT{l + lo, t + lo, r - hi, b - hi};
    // A box narrower than the pen: the figure becomes the line through its middle.
    if (p.path.right <= p.path.left) p.path.right = (p.path.left = (l + r - 1) / 2) + 1;
    if (p.path.bottom <= p.path.top) p.path.bottom = (p.path.top = (t + b - 1) / 2) + 1;
  }
  p.outer = RECT{p.path.left - lo, p.path.top - lo, p.path.right + hi, p.path.bottom + hi};
  p.inner = RECT{p.outer.left + w, p.outer.top + w, p.outer.right - w, p.outer.bottom - w};
  if (p.inner.right <= p.inner.left || p.inner.bottom <= p.inner.top) p.inner = RECT{0, 0, 0, 0};
  return p;
}
ELLIPSE_T ellipseOf(const RECT& r) { return ellipseOf(int(r.left), int(r.top), int(r.right), int(r.bottom)); }

// The part of box `r` that the clip can show, as [x0, x1) x [y0, y1).
struct CLIP_BOX_T {
  int x0, y0, x1, y1;
};
CLIP_BOX_T clipBox(const TARGET_T& t, const RECT& r) {
  RECT c = t.clip.box();
  return CLIP_BOX_T{int(std::max<int64_t>(r.left, int64_t(c.left) - t.ox)), int(std::max<int64_t>(r.top, int64_t(c.top) - t.oy)),
                    int(std::min<int64_t>(r.right, int64_t(c.right) - t.ox)),
                    int(std::min<int64_t>(r.bottom, int64_t(c.bottom) - t.oy))};
}

// The pixels of a rectangle whose corners are cut by quarters of a w x h
// ellipse; corners under two pixels stay square.
struct ROUND_T {
  RECT box{};
  int w = 0, h = 0;
  ELLIPSE_T e;
  bool in(int x, int y) const {
    int l = box.left, t = box.top, r = box.right, b = box.bottom;
    if (x < l || x >= r || y < t || y >= b) return false;
    int ex = x - l < w / 2 ? x - l : (r - 1 - x < w / 2 ? w - 1 - (r - 1 - x) : -1);
    int ey = y - t < h / 2 ? y - t : (b - 1 - y < h / 2 ? h - 1 - (b - 1 - y) : -1);
    if (ex < 0 || ey < 0) return true;
    return e.in(ex, ey);
  }
  bool edge(int x, int y) const { return in(x, y) && (!in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1)); }
};
ROUND_T roundOf(const RECT& box, int w, int h) {
  ROUND_T q;
  q.box = box;
  w = std::min<int>(w, box.right - box.left);
  h = std::min<int>(h, box.bottom - box.top);
  if (w >= 2 && h >= 2) {
    q.w = w;
    q.h = h;
    q.e = ellipseOf(0, 0, w, h);
  }
  return q;
}

constexpr double TWO_PI = 6.283185307179586;
double angleOf(const ELLIPSE_T& e, double x, double y) {
  double a = std::atan2(-(y - e.cy), x - e.cx);
  return a < 0 ? a + TWO_PI : a;
}
// Whether angle `a` lies on the counter-clockwise way from `s` to `f`.
bool between(double a, double s, double f) {
  double span = std::fmod(f - s + TWO_PI, TWO_PI), off = std::fmod(a - s + TWO_PI, TWO_PI);
  return span == 0 || off <= span;
}

enum ARC_KIND { ARC_ONLY, ARC_PIE, ARC_CHORD };
BOOL arcShape(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2, ARC_KIND kind) {
  GDI_LOCK;
  static const DWORD RECORD[] = {EMR_ARC, EMR_PIE, EMR_CHORD};
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaArc(*m, RECORD[kind], l, t, r, b, x1, y1, x2, y2);
  DRAW_T d(h);
  if (!d.ok) return FALSE;
  d.map(l, t);
  d.map(r, b);
  d.map(x1, y1);
  d.map(x2, y2);
  order(l, r);
  order(t, b);
  PEN_BOX_T pb = penBox(*d.pen, l, t, r, b);
  ELLIPSE_T e = ellipseOf(pb.path);
  ELLIPSE_T outer = pb.wide ? ellipseOf(pb.outer) : ELLIPSE_T{}, inner = pb.wide ? ellipseOf(pb.inner) : ELLIPSE_T{};
  double s = angleOf(e, x1, y1), f = angleOf(e, x2, y2);
  auto onEllipse = [&](double ang) {
    return POINT{LONG(std::lround(e.cx + e.a * std::cos(ang))), LONG(std::lround(e.cy - e.b * std::sin(ang)))};
  };
  POINT ps = onEllipse(s), pf = onEllipse(f);
  TARGET_T& tg = d.t;
  // Under a thin pen the outline is the figure's edge pixels; a wide pen
  // covers the ring between the outer and inner ellipses.
  auto onPen = [&](int x, int y) { return pb.wide ? outer.in(x, y) && !inner.in(x, y) : e.edge(x, y); };
  // The inside: a sector for a pie; for a chord, the side of the chord line
  // that holds the arc (its left going from the arc's start to its end).
  auto inside = [&](int x, int y) {
    if (!(pb.wide ? inner.in(x, y) : e.in(x, y) && !e.edge(x, y))) return false;
    if (kind == ARC_PIE) return between(angleOf(e, x, y), s, f);
    double cross = double(pf.x - ps.x) * (y - ps.y) - double(pf.y - ps.y) * (x - ps.x);
    return cross >= 0;
  };
  // Only the pixels the clip can show are looked at: a box far larger than
  // the target costs no more than the target.
  CLIP_BOX_T cb = clipBox(tg, pb.outer);
  if (kind != ARC_ONLY && d.brush->style != BS_NULL)
    for (int y = cb.y0; y < cb.y1; y++)
      for (int x = cb.x0; x < cb.x1; x++)
        if (inside(x, y)) gdiBrushSpan(tg, y, x, x + 1, *d.brush, 0);
  if (d.pen->style != PS_NULL) {
    uint32_t c = gdiPixel(d.pen->color);
    for (int y = cb.y0; y < cb.y1; y++)
      for (int x = cb.x0; x < cb.x1; x++)
        if (onPen(x, y) && between(angleOf(e, x, y), s, f)) gdiPlot(tg, x, y, c, tg.dc->st.rop2);
    int phase = 0;
    if (kind == ARC_PIE) {
      POINT c0{LONG(std::lround(e.cx)), LONG(std::lround(e.cy))};
      gdiPenLine(tg, *d.pen, pf.x, pf.y, c0.x, c0.y, &phase);
      gdiPenLine(tg, *d.pen, c0.x, c0.y, ps.x, ps.y, &phase);
    } else if (kind == ARC_CHORD) {
      gdiPenLine(tg, *d.pen, pf.x, pf.y, ps.x, ps.y, &phase);
    }
  }
  return TRUE;
}
// A rectangle in device coordinates.
BOOL rectangle(DRAW_T& d, int l, int t, int r, int b) {
  order(l, r);
  order(t, b);
  if (r - l < 1 || b - t < 1) return TRUE;
  RECT path = penBox(*d.pen, l, t, r, b).path;
  l = path.left;
  t = path.top;
  r = path.right;
  b = path.bottom;
  if (d.pen->style == PS_NULL) {
    gdiFillRectBrush(d.t, RECT{l, t, r - 1, b - 1}, *d.brush, 0);
    return TRUE;
  }
  gdiFillRectBrush(d.t, RECT{l + 1, t + 1, r - 1, b - 1}, *d.brush, 0);
  POINT p[4] = {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}};
  if (r - l == 1 || b - t == 1) {
    // A rectangle one pixel wide or high is one line, each pixel once.
    int phase = 0;
    gdiPenLine(d.t, *d.pen, l, t, r - 1 == l ? l : r, b - 1 == t ? t : b, &phase);
    return TRUE;
  }
  polyline(d.t, *d.pen, p, 4, true);
  return TRUE;
}
}  // namespace

BOOL LineTo(HDC h, int x, int y) {
  GDI_LOCK;
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaLineTo(*m, x, y);
  DRAW_T d(h);
  if (!d.ok) return FALSE;
  int phase = 0;
  int x0 = d.t.dc->st.pos.x, y0 = d.t.dc->st.pos.y, x1 = x, y1 = y;
  d.map(x0, y0);
  d.map(x1, y1);
  if (!gdiSinkShape(d.t, SHAPE_LINES, {POINT{x0, y0}, POINT{x1, y1}}, *d.pen, *d.brush))
    gdiPenLine(d.t, *d.pen, x0, y0, x1, y1, &phase);
  d.t.dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC h, const POINT* p, int n) {
  GDI_LOCK;
  if (!p || n < 2) return FALSE;
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaPoly(*m, false, p, n);
  DRAW_T d(h);
  if (!d.ok) return FALSE;
  std::vector<POINT> q = d.map(p, n);
  if (gdiSinkShape(d.t, SHAPE_LINES, q, *d.pen, *d.brush)) return TRUE;
  polyline(d.t, *d.pen, q.data(), n, false);
  return TRUE;
}

BOOL Polygon(HDC h, const POINT* p, int n) {
  GDI_LOCK;
  if (!p || n < 2) return FALSE;
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaPoly(*m, true, p, n);
  DRAW_T d(h);
  if (!d.ok) return FALSE;
  std::vector<POINT> q = d.map(p, n);
  if (gdiSinkShape(d.t, SHAPE_POLYGON, q, *d.pen, *d.brush)) return TRUE;
  fillPolygon(d.t, *d.brush, q.data(), n, d.t.dc->st.polyFill);
  polyline(d.t, *d.pen, q.data(), n, true);
  return TRUE;
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  GDI_LOCK;
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaBox(*m, EMR_RECTANGLE, l, t, r, b);
  DRAW_T d(h);
  if (!d.ok) return FALSE;
  d.map(l, t);
  d.map(r, b);
  order(l, r);
  order(t, b);
  RECT path = penBox(*d.pen, l, t, r, b).path;
  if (r - l >= 2 && b - t >= 2 &&
      gdiSinkShape(d.t, SHAPE_RECT, {POINT{path.left, path.top}, POINT{path.right, path.bottom}}, *d.pen, *d.brush))
    return TRUE;
  return rectangle(d, l, t, r, b);
}

BOOL RoundRect(HDC h, int l, int t, int r, int b, int w, int hh) {
  GDI_LOCK;
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaRoundRect(*m, l, t, r, b, w, hh);
  DRAW_T d(h);
  if (!d.ok) return FALSE;
  int x0 = 0, y0 = 0;
  d.map(x0, y0);
  d.map(w, hh);
  w -= x0;
  hh -= y0;
  d.map(l, t);
  d.map(r, b);
  order(l, r);
  order(t, b);
  w = std::min(std::abs(w), r - l);
  hh = std::min(std::abs(hh), b - t);
  if (w < 2 || hh < 2) return rectangle(d, l, t, r, b);
  // A wide pen's outline runs from the corners grown by its width to the
  // corners shrunk by it; an inside frame figure has its corners shrunk first.
  PEN_BOX_T pb = penBox(*d.pen, l, t, r, b);
  int pen = d.pen->width;
  if (pb.wide && d.pen->style == PS_INSIDEFRAME) {
    w -= pen - 1;
    hh -= pen - 1;
  }
  int grow = pb.wide ? pen - 1 : 0;
  ROUND_T outer = roundOf(pb.outer, w + grow, hh + grow), inner = roundOf(pb.inner, w + grow - 2 * pen, hh + grow - 2 * pen);
  auto onPen = [&](int x, int y) { return pb.wide ? !inner.in(x, y) : outer.edge(x, y); };
  uint32_t pc = gdiPixel(d.pen->color);
  CLIP_BOX_T cb = clipBox(d.t, pb.outer);
  for (int y = cb.y0; y < cb.y1; y++)
    for (int x = cb.x0; x < cb.x1; x++) {
      if (!outer.in(x, y)) continue;
      if (d.pen->style != PS_NULL && onPen(x, y)) gdiPlot(d.t, x, y, pc, d.t.dc->st.rop2);
      else gdiBrushSpan(d.t, y, x, x + 1, *d.brush, 0);
    }
  return TRUE;
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
  GDI_LOCK;
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaBox(*m, EMR_ELLIPSE, l, t, r, b);
  DRAW_T d(h);
  if (!d.ok) return FALSE;
  d.map(l, t);
  d.map(r, b);
  order(l, r);
  order(t, b);
  PEN_BOX_T pb = penBox(*d.pen, l, t, r, b);
  if (r - l >= 2 && b - t >= 2 &&
      gdiSinkShape(d.t, SHAPE_ELLIPSE, {POINT{pb.path.left, pb.path.top}, POINT{pb.path.right, pb.path.bottom}}, *d.pen,
                   *d.brush))
    return TRUE;
  uint32_t pc = gdiPixel(d.pen->color);
  if (pb.wide) {
    // Row by row: the pen from the outer ellipse to the inner one on each
    // side, the brush between.
    ELLIPSE_T outer = ellipseOf(pb.outer), inner = ellipseOf(pb.inner);
    CLIP_BOX_T cb = clipBox(d.t, pb.outer);
    for (int y = cb.y0; y < cb.y1; y++) {
      auto [x0, x1] = outer.rows[size_t(y - outer.top)];
      x0 = std::max(x0, cb.x0);
      x1 = std::min(x1, cb.x1);
      if (x0 >= x1) continue;
      int i0 = x1, i1 = x1;
      size_t k = size_t(y - inner.top);
      if (y >= inner.top && k < inner.rows.size() && inner.rows[k].first < inner.rows[k].second) {
        i0 = std::clamp(inner.rows[k].first, x0, x1);
        i1 = std::clamp(inner.rows[k].second, x0, x1);
      }
      if (x0 < i0) gdiSpan(d.t, y, x0, i0, pc, d.t.dc->st.rop2);
      if (i0 < i1) gdiBrushSpan(d.t, y, i0, i1, *d.brush, 0);
      if (i1 < x1) gdiSpan(d.t, y, i1, x1, pc, d.t.dc->st.rop2);
    }
    return TRUE;
  }
  ELLIPSE_T e = ellipseOf(l, t, r, b);
  bool pen = d.pen->style != PS_NULL;
  // Only the pixels the clip can show are looked at.
  RECT clip = d.t.clip.box();
  int cx0 = int(int64_t(clip.left) - d.t.ox), cx1 = int(int64_t(clip.right) - d.t.ox);
  int cy0 = int(std::max<int64_t>(t, int64_t(clip.top) - d.t.oy)), cy1 = int(std::min<int64_t>(b, int64_t(clip.bottom) - d.t.oy));
  for (int y = cy0; y < cy1; y++) {
    auto [x0, x1] = e.rows[size_t(y - t)];
    x0 = std::max(x0, cx0);
    x1 = std::min(x1, cx1);
    for (int x = x0; x < x1; x++) {
      if (pen && e.edge(x, y)) gdiPlot(d.t, x, y, pc, d.t.dc->st.rop2);
      else gdiBrushSpan(d.t, y, x, x + 1, *d.brush, 0);
    }
  }
  return TRUE;
}

BOOL Arc(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return arcShape(h, l, t, r, b, x1, y1, x2, y2, ARC_ONLY);
}
BOOL Pie(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return arcShape(h, l, t, r, b, x1, y1, x2, y2, ARC_PIE);
}
BOOL Chord(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return arcShape(h, l, t, r, b, x1, y1, x2, y2, ARC_CHORD);
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF c) {
  GDI_LOCK;
  DRAW_T d(h);
  if (!d.ok) return CLR_INVALID;
  d.map(x, y);
  uint32_t p = gdiPixel(c);
  if (d.t.mono) p = gdiMonoPixel(p);
  if (!d.t.clip.contains(x + d.t.ox, y + d.t.oy)) return CLR_INVALID;
  gdiPlot(d.t, x, y, p, R2_COPYPEN);
  return gdiColor(p);
}
BOOL SetPixelV(HDC h, int x, int y, COLORREF c) { return SetPixel(h, x, y, c) != CLR_INVALID; }

COLORREF GetPixel(HDC h, int x, int y) {
  GDI_LOCK;
  TARGET_T t;
  if (!gdiTarget(h, &t)) return CLR_INVALID;
  POINT dp = gdiToDevice(t.dc->st, x, y);
  int sx = dp.x + t.ox, sy = dp.y + t.oy;
  if (!t.clip.contains(sx, sy)) return CLR_INVALID;
  return gdiColor(t.surface->at(sx, sy));
}

BOOL ExtFloodFill(HDC h, int x, int y, COLORREF color, UINT type) {
  GDI_LOCK;
  DRAW_T d(h);
  if (!d.ok) return FALSE;
  TARGET_T& t = d.t;
  d.map(x, y);
  int sx = x + t.ox, sy = y + t.oy;
  if (!t.clip.contains(sx, sy)) return FALSE;
  uint32_t key = gdiPixel(color) & 0xFFFFFF;
  if (t.mono) key = gdiMonoPixel(key) & 0xFFFFFF;
  auto fillable = [&](int px, int py) {
    uint32_t v = t.surface->at(px, py) & 0xFFFFFF;
    return type == FLOODFILLSURFACE ? v == key : v != key;
  };
  if (!fillable(sx, sy)) return FALSE;
  int w = t.surface->width, hh = t.surface->height;
  std::vector<uint8_t> seen(size_t(w) * size_t(hh), 0);
  std::vector<POINT> todo{{sx, sy}};
  std::vector<POINT> fill;
  while (!todo.empty()) {
    POINT p = todo.back();
    todo.pop_back();
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= hh) continue;
    size_t i = size_t(p.y) * w + p.x;
    if (seen[i] || !t.clip.contains(p.x, p.y) || !fillable(p.x, p.y)) continue;
    seen[i] = 1;
    fill.push_back(p);
    todo.push_back({p.x + 1, p.y});
    todo.push_back({p.x - 1, p.y});
    todo.push_back({p.x, p.y + 1});
    todo.push_back({p.x, p.y - 1});
  }
  for (POINT p : fill) gdiBrushSpan(t, p.y - t.oy, p.x - t.ox, p.x - t.ox + 1, *d.brush, PATCOPY);
  return TRUE;
}
BOOL FloodFill(HDC h, int x, int y, COLORREF border) { return ExtFloodFill(h, x, y, border, FLOODFILLBORDER); }

BOOL PatBlt(HDC h, int x, int y, int w, int hh, DWORD rop) {
  GDI_LOCK;
  DRAW_T d(h);
  if (!d.ok) return FALSE;
  int x1 = x + w, y1 = y + hh;
  d.map(x, y);
  d.map(x1, y1);
  w = x1 - x;
  hh = y1 - y;
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (hh < 0) {
    y += hh;
    hh = -hh;
  }
  BRUSH_T solid;
  const BRUSH_T* b = d.brush.get();
  uint32_t code = (rop >> 16) & 0xFF;
  bool usesPattern = ((code >> 4) & 0x0F) != (code & 0x0F);
  if (!usesPattern) {
    solid.color = 0;
    b = &solid;
  }
  gdiFillRectBrush(d.t, RECT{x, y, x + w, y + hh}, *b, rop);
  return TRUE;
}

int FillRect(HDC h, const RECT* r, HBRUSH brush) {
  GDI_LOCK;
  auto b = gdiBrushArg(brush);
  if (!r || !b) return 0;
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaFillRect(*m, *r, brush);
  TARGET_T t;
  if (!gdiTarget(h, &t)) return 0;
  gdiFillRectBrush(t, gdiRectToDevice(t.dc->st, *r), *b, PATCOPY);
  gdiTargetDone(t);
  return 1;
}

int FrameRect(HDC h, const RECT* rect, HBRUSH brush) {
  GDI_LOCK;
  auto b = gdiBrushArg(brush);
  if (!rect || !b) return 0;
  TARGET_T t;
  if (!gdiTarget(h, &t)) return 0;
  RECT dr = gdiRectToDevice(t.dc->st, *rect);
  const RECT* r = &dr;
  if (r->right <= r->left || r->bottom <= r->top) {
    gdiTargetDone(t);
    return 1;
  }
  gdiFillRectBrush(t, RECT{r->left, r->top, r->right, r->top + 1}, *b, PATCOPY);
  if (r->bottom - r->top > 1) gdiFillRectBrush(t, RECT{r->left, r->bottom - 1, r->right, r->bottom}, *b, PATCOPY);
  gdiFillRectBrush(t, RECT{r->left, r->top + 1, r->left + 1, r->bottom - 1}, *b, PATCOPY);
  if (r->right - r->left > 1) gdiFillRectBrush(t, RECT{r->right - 1, r->top + 1, r->right, r->bottom - 1}, *b, PATCOPY);
  gdiTargetDone(t);
  return 1;
}

BOOL InvertRect(HDC h, const RECT* r) {
  if (!r) return FALSE;
  return PatBlt(h, r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC h, const RECT* rect) {
  GDI_LOCK;
  if (!rect) return FALSE;
  TARGET_T t;
  if (!gdiTarget(h, &t)) return FALSE;
  RECT dr = gdiRectToDevice(t.dc->st, *rect);
  const RECT* r = &dr;
  int l = r->left, tp = r->top, rt = r->right - 1, b = r->bottom - 1;
  if (rt < l || b < tp) return TRUE;
  auto dot = [&](int x, int y) {
    if (((x + y) & 1) == 0) gdiPlot(t, x, y, 0xFFFFFFFFu, R2_XORPEN);
  };
  for (int x = l; x <= rt; x++) {
    dot(x, tp);
    if (b != tp) dot(x, b);
  }
  for (int y = tp + 1; y < b; y++) {
    dot(l, y);
    if (rt != l) dot(rt, y);
  }
  gdiTargetDone(t);
  return TRUE;
}
