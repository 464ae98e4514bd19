// Console graphics: world window, mappings and position over a 640 x 480
// window of the platform's window layer, and the operations without one.
#include <cmath>

#include <gtest/gtest.h>

#include "console.h"
#include "platform/user/userinput.h"
#include "platform/user/winuser.h"
#include "runtime/gui/winbitmap.h"
#include "termdialogs.h"
#include "termgraphics.h"

namespace {
// Exercises the graphics calls and reads their effect from two shared records, gfxState for the
// mapping and position and gfxLastDraw for the last operation. The fixture puts both back to a
// windowless start around each test, since they outlive a test. A test that needs pixels first
// calls withArea, which makes a window, hands it to the graphics and measures it. The others run
// without a window, where sizes come out as 0.
constexpr HINSTANCE INST = 0x4711;

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    platUserReset();
    WNDCLASSA wc{0, DefWindowProcA, 0, 0, INST, 0, 0, 0, nullptr, "gfxwindow"};
    ASSERT_TRUE(RegisterClassA(&wc));
    gfxSetWindow(0);
    gfxReset();
  }
  void TearDown() override {
    gfxSetWindow(0);
    gfxReset();
    platUserReset();
  }
  // A borderless window whose client area is width x height.
  void withArea(int width, int height) {
    HWND h = CreateWindowExA(0, "gfxwindow", "", WS_POPUP, 0, 0, width, height, 0, 0, INST, nullptr);
    // A failed ASSERT here leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(IsWindow(h));
    gfxSetWindow(h);
    gfxMeasure();
    ASSERT_EQ(gfxState.width, width);
    ASSERT_EQ(gfxState.height, height);
  }
};

TEST_F(Graphics, WorldWindowOfNoWidthOrHeightLeavesTheOldOne) {
  gfxSetWorld(-10, 20, 30, -40);
  // Here x0 equals x1, and in the next call y0 equals y1. Such a call is refused whole, while the
  // first one, with y0 above y1, is accepted.
  gfxSetWorld(5, 0, 5, 100);
  gfxSetWorld(0, 7, 100, 7);
  EXPECT_EQ(gfxState.x0, -10);
  EXPECT_EQ(gfxState.y0, 20);
  EXPECT_EQ(gfxState.x1, 30);
  EXPECT_EQ(gfxState.y1, -40);
}

TEST_F(Graphics, MappingsOverA640By480Area) {
  withArea(640, 480);
  // The world after a reset spans 1000 units each way, so x = 250 gives 250 / 1000 * 640 = column
  // 160.
  struct CASE_T {
    float x, y;
    int32_t column, row;
  } cases[] = {
      {500, 500, 320, 240},   // the middle
      {1000, 1000, 640, 480}, // the bottom-right corner
      {-250, 0, 160, 0},      // left of x0: the mirror column
      {250, 0, 160, 0},
      {1000, 0, 640, 0},
  };
  for (const CASE_T& c : cases) {
    int32_t column = -1, row = -1;
    gfxMapPoint(c.x, c.y, &column, &row);
    EXPECT_EQ(column, c.column) << c.x << "," << c.y;
    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
  }
  EXPECT_EQ(gfxMoveTo(500, 500), 240) << "move answers the row";
  EXPECT_EQ(gfxState.column, 320);
  int32_t h = 0, v = 0;
  gfxMapRadii(100, &h, &v);
  EXPECT_EQ(h, 64);
  // Worked out as 1.333 * 100 / 1000 * 480, about 64 pixels like the horizontal radius, so the
  // circle looks round.
  EXPECT_EQ(v, int32_t(640.0f / 480.0f * 100 / 1000 * 480)) << "the vertical radius takes the aspect";
}

TEST_F(Graphics, PositionReadBackAfterAMove) {
  withArea(640, 480);
  const float points[][2] = {{500, 500}, {123.4f, 877.7f}, {999, 1}, {0, 0}};
  for (const auto& p : points) {
    gfxMoveTo(p[0], p[1]);
    float x = -1, y = -1;
    gfxCurrentPosition(&x, &y);
    // A position goes through whole pixels, so it comes back within one pixel: 1.5625 units across
    // and about 2.08 down.
    EXPECT_NEAR(x, p[0], 1000.0 / 640) << p[0];
    EXPECT_NEAR(y, p[1], 1000.0 / 480) << p[1];
  }
  gfxLineTo(1000, 0);
  // The last move went to (0, 0), which is where this line starts.
  EXPECT_EQ(gfxLastDraw.points[0], 0);
  EXPECT_EQ(gfxState.column, 640) << "the end of a line is the new position";
}

TEST_F(Graphics, ColourZeroChoosesTheNullPenAndBrush) {
  termSetTextColor(0);
  gfxLineTo(10, 10);
  EXPECT_EQ(gfxLastDraw.pen, -1);
  gfxBox(0, 0, 10, 10, false);
  EXPECT_EQ(gfxLastDraw.pen, -1);
  EXPECT_EQ(gfxLastDraw.brush, -1);
  gfxCircle(5, true);
  EXPECT_EQ(gfxLastDraw.pen, -1);
  EXPECT_EQ(gfxLastDraw.brush, -1);
  // With a colour other than 0 the brush takes the text colour as it is.
  termSetTextColor(0x1E);
  gfxBox(0, 0, 10, 10, true);
  EXPECT_EQ(gfxLastDraw.pen, -1) << "a filled box has no pen";
  EXPECT_EQ(gfxLastDraw.brush, 0x1E);
  gfxPlot(1, 1);
  EXPECT_EQ(gfxLastDraw.pen, 0xFFFFFF) << "points are white";
}

TEST_F(Graphics, WithoutAWindowNothingHasASize) {
  gfxMoveTo(500, 500);
  EXPECT_EQ(gfxState.column, 0);
  EXPECT_EQ(gfxState.row, 0);
  float x = -1, y = -1;
  gfxCurrentPosition(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Values other than 0 show which outputs are written: the sizes become 0 and the colour count
  // stays 77.
  int32_t w = 9, h = 9, colours = 77;
  gfxInfo(&w, &h, &colours);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(colours, 77);
  gfxCircle(50, false);
  gfxPie(50, 0, 3.14159f, 4);
  EXPECT_EQ(gfxLastDraw.radiusX, 0);
  gfxSetWorldFromWindow(&h, &w);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(gfxState.x1, 1000) << "an empty area leaves the world window";
  // Without a window the whole screen is captured; no printer takes it.
  EXPECT_EQ(gfxPrint(), int(PRINT_SCREEN_FAILED)) << "no printer";
}

TEST_F(Graphics, WorldFromTheWindowAndPenStyles) {
  withArea(300, 200);
  int32_t h = 0, w = 0;
  gfxSetWorldFromWindow(&h, &w);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(gfxState.y0, 200);
  EXPECT_EQ(gfxState.x1, 300);
  // What the printing captures of the window: its client area, pixel for pixel.
  HGLOBAL dib = bmpCopyWindowToDib(gfxState.window, GUI_CAPTURE_CLIENT);
  ASSERT_NE(dib, 0u);
  const void* header = GlobalLock(dib);
  // The header pointer is good only between GlobalLock and GlobalUnlock, so the sizes are read
  // before the unlock.
  EXPECT_EQ(dibWidth(header), 300);
  EXPECT_EQ(dibHeight(header), 200);
  GlobalUnlock(dib);
  bmpFreeGlobal(dib);
  // Each pair is the style asked for and the one stored: one less, held between 0 and 6.
  const int32_t styles[][2] = {{1, 0}, {0, 0}, {-5, 0}, {7, 6}, {99, 6}};
  for (const auto& s : styles) {
    gfxSetPenStyle(s[0]);
    EXPECT_EQ(gfxState.penStyle, s[1]) << s[0];
  }
}
}  // namespace
