// Console graphics: a world coordinate system of the program's choice over
// the client area of the graphics window, the pen style and width, and the
// current position. Every operation measures the drawing area first; the
// drawing itself needs a device context of the window, which this system
// has none of, so the operations keep their state (position, pen) and draw
// nothing. With no window the area is 0 x 0 and no mapping divides by zero.
#pragma once
#include <cstdint>



enum : int32_t { GFX_STYLE_MAX = 6, GFX_PLOT_COLOUR = 0xFFFFFF, GFX_FONT_STEP = 12 };

struct GFX_STATE_T {
  uint32_t window;              // window handle; 0: no graphics window
  float x0, y0, x1, y1;         // world window (initially (0, 1000) - (1000, 0))
  int32_t width, height;        // client area in pixels, measured before each operation
  float aspect;                 // width / height (0 without an area)
  int32_t column, row;          // current position in pixels
  int32_t penStyle, penWidth;   // style index 0 to 6 (solid ... inside frame), width
};
extern GFX_STATE_T gfxState;

// Back to the initial world window, pen and position (the window is kept).
void gfxReset();
// The window the operations draw into (0: none).
void gfxSetWindow(uint32_t window);
// Measures the client area of the graphics window into the state.
void gfxMeasure();

// Mappings over the measured area: column |(x - x0) / (x1 - x0) * width|,
// row |(y - y1) / (y1 - y0) * height|, each truncated before the absolute
// value; radii |r / (x1 - x0) * width| and |aspect * r / (y1 - y0) * height|.
void gfxMapPoint(float x, float y, int32_t* column, int32_t* row);
void gfxMapRadii(float r, int32_t* horizontal, int32_t* vertical);

// Stored when x0 != x1 and y0 != y1, else ignored.
void gfxSetWorld(float x0, float y0, float x1, float y1);
// World (0, h) - (w, 0) from the window's client size in scaled units; h and
// w rounded go out. Without an area the world window stays.
void gfxSetWorldFromWindow(int32_t* height, int32_t* width);
void gfxSetPenStyle(int32_t n);      // style index := n - 1, limited to 0 .. 6
void gfxSetPenWidth(int32_t n);
// Current position := the mapped point; answers its row.
int32_t gfxMoveTo(float x, float y);
void gfxPointToPixel(float x, float y, int32_t* row, int32_t* column);
// The current position in world coordinates (x0 and y1 without an area).
void gfxCurrentPosition(float* x, float* y);
// Width, height and number of colours of the window's device; without a
// device context 0 x 0 and the colours left as they are.
void gfxInfo(int32_t* width, int32_t* height, int32_t* colours);

void gfxPlot(float x, float y);
void gfxLineTo(float x, float y);                 // the end becomes the current position
void gfxBox(float x1, float y1, float x2, float y2, bool filled);
void gfxCircle(float r, bool filled);
void gfxEllipse(float r, float ratio);
void gfxPie(float r, float start, float end, int32_t fillColour);
void gfxArc(float r, float start, float end);
void gfxFill(int32_t colour);
void gfxTextFont(int32_t size);
void gfxText(const char* text, int32_t length, int32_t size);
// The graphics window on the default printer (termPrintScreen's result).
int gfxPrint();

// What the last drawing operation chose: its pen and brush (colour, or -1 for
// the null pen or brush) and the pixel points it mapped; nothing is drawn.
struct GFX_DRAW_T {
  int32_t pen, brush;
  int32_t points[4];
  int32_t radiusX, radiusY;
};
extern GFX_DRAW_T gfxLastDraw;
