// Console graphics: the world window, the pen and the current position over
// the graphics window's client area. The drawing steps need a device context
// of the window; without one (always, here) each operation measures, maps and
// chooses its pen and brush, records them, and draws nothing.
#include "termgraphics.h"

#include <cmath>

#include "console.h"
#include "platform/user/winuser.h"
#include "runtime/gui/wingeom.h"

GFX_STATE_T gfxState = {0, 0, 1000, 1000, 0, 0, 0, 0, 0, 0, 0, 1};
GFX_DRAW_T gfxLastDraw;

namespace {
enum : int32_t { NO_PEN = -1 };

// A colour value of 0 selects the null pen or brush, as does "none".
int32_t penOf(int32_t colour) { return colour == 0 ? NO_PEN : colour; }

void choose(int32_t pen, int32_t brush) {
  gfxLastDraw = GFX_DRAW_T{};
  gfxLastDraw.pen = pen;
  gfxLastDraw.brush = brush;
}

// Measures, then chooses the pen and brush of one drawing operation. The
// device context it would draw into does not exist, so nothing is drawn.
void begin(int32_t pen, int32_t brush) {
  gfxMeasure();
  choose(pen, brush);
}

int32_t textColour() { return termGetTextColor(); }

// (float value, truncated, then made positive)
int32_t absTrunc(double v) {
  if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483647.0) return 0;
  int32_t t = static_cast<int32_t>(v);
  return t < 0 ? -t : t;
}
}  // namespace

void gfxReset() {
  uint32_t window = gfxState.window;
  gfxState = GFX_STATE_T{window, 0, 1000, 1000, 0, 0, 0, 0, 0, 0, 0, 1};
  gfxLastDraw = GFX_DRAW_T{};
}

void gfxSetWindow(uint32_t window) { gfxState.window = window; }

void gfxMeasure() {
  RECT r{0, 0, 0, 0};
  HWND w = gfxState.window;
  if (!w || !IsWindow(w) || !GetClientRect(w, &r)) r = RECT{0, 0, 0, 0};
  gfxState.width = r.right - r.left > 0 ? r.right - r.left : 0;
  gfxState.height = r.bottom - r.top > 0 ? r.bottom - r.top : 0;
  gfxState.aspect = gfxState.height ? float(gfxState.width) / float(gfxState.height) : 0.0f;
}

void gfxMapPoint(float x, float y, int32_t* column, int32_t* row) {
  const GFX_STATE_T& s = gfxState;
  *column = absTrunc(double(x - s.x0) / double(s.x1 - s.x0) * s.width);
  *row = absTrunc(double(y - s.y1) / double(s.y1 - s.y0) * s.height);
}

void gfxMapRadii(float r, int32_t* horizontal, int32_t* vertical) {
  const GFX_STATE_T& s = gfxState;
  *horizontal = absTrunc(double(r) / double(s.x1 - s.x0) * s.width);
  *vertical = absTrunc(double(s.aspect) * double(r) / double(s.y1 - s.y0) * s.height);
}

void gfxSetWorld(float x0, float y0, float x1, float y1) {
  if (x0 == x1 || y0 == y1) return;
  gfxState.x0 = x0;
  gfxState.y0 = y0;
  gfxState.x1 = x1;
  gfxState.y1 = y1;
}

void gfxSetWorldFromWindow(int32_t* height, int32_t* width) {
  int32_t h = 0, w = 0;
  guiScaledClientSize(gfxState.window, &h, &w);
  // An empty area would give a world window of no width: the old one stays.
  gfxSetWorld(0, float(h), float(w), 0);
  *height = h;
  *width = w;
}

void gfxSetPenStyle(int32_t n) {
  int32_t i = n - 1;
  gfxState.penStyle = i < 0 ? 0 : i > GFX_STYLE_MAX ? GFX_STYLE_MAX : i;
}
void gfxSetPenWidth(int32_t n) { gfxState.penWidth = n; }

int32_t gfxMoveTo(float x, float y) {
  gfxMeasure();
  gfxMapPoint(x, y, &gfxState.column, &gfxState.row);
  return gfxState.row;
}

void gfxPointToPixel(float x, float y, int32_t* row, int32_t* column) {
  gfxMeasure();
  gfxMapPoint(x, y, column, row);
}

void gfxCurrentPosition(float* x, float* y) {
  gfxMeasure();
  const GFX_STATE_T& s = gfxState;
  *x = s.width ? s.x0 + (s.x1 - s.x0) * float(s.column) / float(s.width) : s.x0;
  *y = s.height ? s.y1 - (s.y1 - s.y0) * float(s.row) / float(s.height) : s.y1;
}

void gfxInfo(int32_t* width, int32_t* height, int32_t* colours) {
  gfxMeasure();
  // The device's planes and bits per pixel come from its device context,
  // which this system cannot give: no size, colours left as they are.
  (void)colours;
  *width = 0;
  *height = 0;
}

void gfxPlot(float x, float y) {
  begin(GFX_PLOT_COLOUR, NO_PEN);
  gfxMapPoint(x, y, &gfxLastDraw.points[0], &gfxLastDraw.points[1]);
}

void gfxLineTo(float x, float y) {
  begin(penOf(textColour()), NO_PEN);
  gfxLastDraw.points[0] = gfxState.column;
  gfxLastDraw.points[1] = gfxState.row;
  gfxMapPoint(x, y, &gfxState.column, &gfxState.row);
  gfxLastDraw.points[2] = gfxState.column;
  gfxLastDraw.points[3] = gfxState.row;
}

void gfxBox(float x1, float y1, float x2, float y2, bool filled) {
  int32_t c = textColour();
  if (filled) begin(NO_PEN, penOf(c));
  else begin(penOf(c), NO_PEN);
  gfxMapPoint(x1, y1, &gfxLastDraw.points[0], &gfxLastDraw.points[1]);
  gfxMapPoint(x2, y2, &gfxLastDraw.points[2], &gfxLastDraw.points[3]);
}

void gfxCircle(float r, bool filled) {
  int32_t c = textColour();
  if (filled) begin(NO_PEN, penOf(c));
  else begin(penOf(c), NO_PEN);
  gfxMapRadii(r, &gfxLastDraw.radiusX, &gfxLastDraw.radiusY);
  gfxLastDraw.points[0] = gfxState.column;
  gfxLastDraw.points[1] = gfxState.row;
}

void gfxEllipse(float r, float ratio) {
  begin(NO_PEN, penOf(textColour()));
  int32_t unused = 0;
  gfxMapRadii(r, &gfxLastDraw.radiusX, &unused);
  gfxMapRadii(r * ratio, &unused, &gfxLastDraw.radiusY);
  gfxLastDraw.points[0] = gfxState.column;
  gfxLastDraw.points[1] = gfxState.row;
}

namespace {
// The circle around the current position and the radial end points of the
// two angles (radians).
void arcPoints(float r, float start, float end) {
  gfxMapRadii(r, &gfxLastDraw.radiusX, &gfxLastDraw.radiusY);
  const float angles[2] = {start, end};
  for (int i = 0; i < 2; ++i) {
    gfxLastDraw.points[2 * i] = gfxState.column + int32_t(std::lround(std::cos(angles[i]) * gfxLastDraw.radiusX));
    gfxLastDraw.points[2 * i + 1] = gfxState.row - int32_t(std::lround(std::sin(angles[i]) * gfxLastDraw.radiusY));
  }
}
}  // namespace

void gfxPie(float r, float start, float end, int32_t fillColour) {
  begin(penOf(textColour() & 0xFF), penOf(fillColour));
  arcPoints(r, start, end);
}

void gfxArc(float r, float start, float end) {
  begin(penOf(textColour()), NO_PEN);
  arcPoints(r, start, end);
}

void gfxFill(int32_t colour) {
  begin(penOf(textColour()), penOf(colour));
  gfxLastDraw.points[0] = gfxState.column;
  gfxLastDraw.points[1] = gfxState.row;
}

void gfxTextFont(int32_t size) {
  begin(NO_PEN, NO_PEN);
  gfxLastDraw.radiusY = size * GFX_FONT_STEP;
}

void gfxText(const char*, int32_t, int32_t size) {
  begin(penOf(textColour()), NO_PEN);
  gfxLastDraw.radiusY = size * GFX_FONT_STEP;
  gfxLastDraw.points[0] = gfxState.column;
  gfxLastDraw.points[1] = gfxState.row;
}
