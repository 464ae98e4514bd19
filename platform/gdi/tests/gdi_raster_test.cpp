// Pixels as the drawing calls set them: raster operations, lines, shapes,
// fills, regions and objects.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/gdi/tests/gdifixture.h"

namespace {
// Keeps the 24 colour bits. The formulas use ~ on 32-bit values, which also sets the top byte, so
// results are masked before they are compared.
constexpr uint32_t M = 0xFFFFFF;

// One ternary operation with a reference formula for it. The formula takes pattern, source and
// destination in that order as 0xRRGGBB values. As it works bit by bit, one call covers all three
// channels.
struct ROP3_CASE {
  const char* name;
  DWORD rop;
  uint32_t (*f)(uint32_t p, uint32_t s, uint32_t d);
};
// Worked on the first fixture pixel, with p = 0x3CC366, s = 0x123456 and d = 0x9ABCDE: SRCINVERT
// gives s ^ d = 0x888888, and MERGECOPY gives p & s = 0x100046.
const ROP3_CASE ROP3_CASES[] = {
    {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
    {"SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
    {"SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
    {"SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
    {"SRCERASE", SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
    {"NOTSRCCOPY", NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
    {"NOTSRCERASE", NOTSRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
    {"MERGECOPY", MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
    {"MERGEPAINT", MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
    {"PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
    {"PATPAINT", PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
    {"PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
    {"DSTINVERT", DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
    {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
    {"WHITENESS", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return M; }},
};

// A COLORREF as the 0xRRGGBB value the formulas work on, and back.
uint32_t rgb(COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }
// The BYTE casts drop bits above each channel. 0x9AC30F becomes RGB(0x9A, 0xC3, 0x0F), whose
// COLORREF has red in the low byte.
COLORREF ref(uint32_t v) { return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v)); }
}  // namespace

TEST_F(GdiTest, EachRasterOperationSetsItsPixelOnATwoByTwoFixture) {
  // Source and destination pair up by index. The second pair are exact complements, the third is
  // black over white and the fourth is white over a plain colour, so operations that agree on one
  // pair differ on another.
  const COLORREF srcPx[4] = {RGB(0x12, 0x34, 0x56), RGB(0xF0, 0x0F, 0xAA), RGB(0, 0, 0), RGB(255, 255, 255)};
  const COLORREF dstPx[4] = {RGB(0x9A, 0xBC, 0xDE), RGB(0x0F, 0xF0, 0x55), RGB(255, 255, 255), RGB(0x80, 0x40, 0x20)};
  const COLORREF pat = RGB(0x3C, 0xC3, 0x66);
  HDC src = memDc(2, 2, 0), dst = memDc(2, 2, 0);
  // Index i maps to column i % 2 and row i / 2, so index 3 is the pixel (1, 1).
  for (int i = 0; i < 4; i++) SetPixel(src, i % 2, i / 2, srcPx[i]);
  HBRUSH brush = CreateSolidBrush(pat);
  // The pattern operand of BitBlt is the brush selected into the destination DC, not the source
  // DC.
  SelectObject(dst, brush);
  for (const ROP3_CASE& c : ROP3_CASES) {
    // The previous operation overwrote the destination, so its pixels are set again for every
    // case; the source is just read and keeps its own.
    for (int i = 0; i < 4; i++) SetPixel(dst, i % 2, i / 2, dstPx[i]);
    ASSERT_TRUE(BitBlt(dst, 0, 0, 2, 2, src, 0, 0, c.rop)) << c.name;
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(px(dst, i % 2, i / 2), ref(c.f(rgb(pat), rgb(srcPx[i]), rgb(dstPx[i])) & M)) << c.name << " pixel " << i;
  }
  // Selecting a stock brush frees the test's brush, which could not be deleted while selected.
  SelectObject(dst, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

TEST_F(GdiTest, BinaryRasterOperationsOfThePenAreBitwise) {
  // The two values mix set and clear bits so that all four pen and destination bit pairs occur,
  // which is enough to tell the sixteen operations apart.
  const uint32_t pen = 0x3C55F0, dst = 0x9AC30F;
  // Ordered by R2 code. The codes start at 1, so code n uses entry n - 1: R2_XORPEN is 7 and uses
  // f[6], giving 0x3C55F0 ^ 0x9AC30F = 0xA696FF.
  uint32_t (*const f[16])(uint32_t, uint32_t) = {
      [](uint32_t, uint32_t) { return 0u; },              [](uint32_t p, uint32_t d) { return ~(p | d); },
      [](uint32_t p, uint32_t d) { return ~p & d; },      [](uint32_t p, uint32_t) { return ~p; },
      [](uint32_t p, uint32_t d) { return p & ~d; },      [](uint32_t, uint32_t d) { return ~d; },
      [](uint32_t p, uint32_t d) { return p ^ d; },       [](uint32_t p, uint32_t d) { return ~(p & d); },
      [](uint32_t p, uint32_t d) { return p & d; },       [](uint32_t p, uint32_t d) { return ~(p ^ d); },
      [](uint32_t, uint32_t d) { return d; },             [](uint32_t p, uint32_t d) { return ~p | d; },
      [](uint32_t p, uint32_t) { return p; },             [](uint32_t p, uint32_t d) { return p | ~d; },
      [](uint32_t p, uint32_t d) { return p | d; },       [](uint32_t, uint32_t) { return M; },
  };
  HDC dc = memDc(2, 1, ref(dst));
  HPEN p = CreatePen(PS_SOLID, 1, ref(pen));
  SelectObject(dc, p);
  for (int rop = R2_BLACK; rop <= R2_WHITE; rop++) {
    // The pixel is reset because the formula expects the original destination, not the result of
    // the preceding operation.
    SetPixel(dc, 0, 0, ref(dst));
    SetROP2(dc, rop);
    MoveToEx(dc, 0, 0, nullptr);
    // A line from (0, 0) to (1, 0) sets one pixel, so the second column shows whether the end
    // point was touched.
    LineTo(dc, 1, 0);
    EXPECT_EQ(px(dc, 0, 0), ref(f[rop - 1](pen, dst) & M)) << "R2 " << rop;
    EXPECT_EQ(px(dc, 1, 0), ref(dst)) << "the end point stays";
  }
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(p);
}

TEST_F(GdiTest, LinesLeaveOutTheirEndPoint) {
  // The set holds exactly the pixels the line should draw, without duplicates, since its size is
  // compared with the number of black pixels.
  struct CASE {
    POINT from, to;
    std::vector<POINT> set;
  };
  // The second case runs leftwards: the pixel left out is the one at the end of the direction
  // drawn, (0, 0), and not the one with the larger x.
  const CASE cases[] = {
      {{0, 0}, {5, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {{5, 0}, {0, 0}, {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}},
      {{1, 1}, {1, 4}, {{1, 1}, {1, 2}, {1, 3}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
  };
  for (const CASE& c : cases) {
    // A new white bitmap for each case keeps the count free of earlier lines; the DC draws with
    // its default black pen.
    HDC dc = memDc(6, 6, RGB(255, 255, 255));
    MoveToEx(dc, c.from.x, c.from.y, nullptr);
    LineTo(dc, c.to.x, c.to.y);
    int black = 0;
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 6; x++) black += px(dc, x, y) == 0;
    // The count and the membership check work together: as many black pixels as listed, and each
    // listed one black, means no others were drawn.
    EXPECT_EQ(black, int(c.set.size()));
    for (POINT p : c.set) EXPECT_EQ(px(dc, p.x, p.y), 0u) << p.x << "," << p.y;
    // The current position moves to the end point even though that pixel is not drawn, so a
    // following LineTo would start there.
    POINT cur;
    GetCurrentPositionEx(dc, &cur);
    EXPECT_EQ(cur.x, c.to.x);
  }
}

TEST_F(GdiTest, DottedXorRectangleDrawnTwiceLeavesEveryPixel) {
  HDC dc = memDc(20, 16, 0);
  // A varied picture shows misplaced pixels that a flat one could hide. x * 12 and y * 15 stay
  // below 256, but x * y reaches 285 and is masked to a byte.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 20; x++) SetPixel(dc, x, y, RGB(x * 12, y * 15, (x * y) & 0xFF));
  // Pixels are stored row by row, and the index i in the later loops walks them in the same order.
  std::vector<COLORREF> before;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 20; x++) before.push_back(px(dc, x, y));
  HPEN dotted = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  SelectObject(dc, dotted);
  // With a hollow brush just the outline is combined; a filled interior would be XORed as well.
  SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  SetROP2(dc, R2_XORPEN);
  // In transparent mode the gaps between the dots are left alone instead of being drawn in the
  // background colour.
  SetBkMode(dc, TRANSPARENT);
  // The pen is black: XOR with black changes nothing, so draw in white.
  HPEN white = CreatePen(PS_DOT, 1, RGB(255, 255, 255));
  SelectObject(dc, white);
  Rectangle(dc, 2, 2, 18, 13);
  int changed = 0;
  for (int y = 0, i = 0; y < 16; y++)
    for (int x = 0; x < 20; x++, i++) changed += px(dc, x, y) != before[size_t(i)];
  // Guards against an empty success: if nothing were drawn, the comparison after the second pass
  // would hold as well. The outline has 50 pixels, of which a dotted pen sets a part.
  EXPECT_GT(changed, 10);
  // XOR cancels only if the second pass puts its dots on the same pixels, so the dot pattern has
  // to start at the same place both times.
  Rectangle(dc, 2, 2, 18, 13);
  for (int y = 0, i = 0; y < 16; y++)
    for (int x = 0; x < 20; x++, i++) ASSERT_EQ(px(dc, x, y), before[size_t(i)]) << x << "," << y;
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(dotted);
  DeleteObject(white);
}

TEST_F(GdiTest, RectanglesFillInsideTheirPenAndLeaveRightAndBottom) {
  HDC dc = memDc(8, 8, RGB(255, 255, 255));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SelectObject(dc, red);
  // The right and bottom edges are exclusive: the figure covers columns 1 to 4 and rows 1 to 3, so
  // (4, 3) is its last outline pixel and (2, 2) lies inside the pen.
  Rectangle(dc, 1, 1, 5, 4);
  EXPECT_EQ(px(dc, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(px(dc, 4, 3), RGB(255, 0, 0));
  EXPECT_EQ(px(dc, 2, 2), RGB(0, 0, 0));
  EXPECT_EQ(px(dc, 5, 1), RGB(255, 255, 255));
  EXPECT_EQ(px(dc, 1, 4), RGB(255, 255, 255));
  // With the null pen the fill is one pixel smaller.
  SelectObject(dc, GetStockObject(NULL_PEN));
  RECT all{0, 0, 8, 8};
  // Clears the first figure so that the pixels read next come from the null pen call alone.
  FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  Rectangle(dc, 1, 1, 5, 4);
  // The fill now covers columns 1 to 3 and rows 1 to 2, which makes (3, 2) its last pixel.
  EXPECT_EQ(px(dc, 3, 2), RGB(0, 0, 0));
  EXPECT_EQ(px(dc, 4, 2), RGB(255, 255, 255));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(red);
}

TEST_F(GdiTest, FocusRectangleTwiceAndFloodFill) {
  HDC dc = memDc(10, 10, RGB(10, 20, 30));
  RECT r{1, 1, 9, 9};
  DrawFocusRect(dc, &r);
  // The focus rectangle inverts alternate pixels: 10, 20, 30 becomes 255 minus each, and the
  // neighbour at (2, 1) is skipped.
  EXPECT_EQ(px(dc, 1, 1), RGB(245, 235, 225));
  EXPECT_EQ(px(dc, 2, 1), RGB(10, 20, 30));
  // Inverting the same pixels again restores them, which is how a focus rectangle is removed.
  DrawFocusRect(dc, &r);
  EXPECT_EQ(px(dc, 1, 1), RGB(10, 20, 30));
  // A black frame, then a fill from inside stops at it.
  RECT f{2, 2, 8, 8};
  // The frame is one pixel thick, on rows and columns 2 and 7, so the area the fill may reach is 3
  // to 6.
  FrameRect(dc, &f, HBRUSH(GetStockObject(BLACK_BRUSH)));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  // With FLOODFILLBORDER the colour names the boundary: the fill spreads over whatever is not
  // black.
  EXPECT_TRUE(ExtFloodFill(dc, 4, 4, RGB(0, 0, 0), FLOODFILLBORDER));
  EXPECT_EQ(px(dc, 3, 3), RGB(255, 255, 255));
  EXPECT_EQ(px(dc, 2, 2), RGB(0, 0, 0));
  EXPECT_EQ(px(dc, 1, 1), RGB(10, 20, 30));
  // A start point that already has the border colour has nothing to fill, and the call fails.
  EXPECT_FALSE(ExtFloodFill(dc, 2, 2, RGB(0, 0, 0), FLOODFILLBORDER));
}

TEST_F(GdiTest, EllipseAndPieStayInsideTheirBox) {
  HDC dc = memDc(12, 12, RGB(255, 255, 255));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  // The box covers pixels 1 to 10. Its corner (1, 1) lies outside the curve, and the loop checks
  // that row and column 11, the exclusive edges, stay white.
  Ellipse(dc, 1, 1, 11, 11);
  EXPECT_EQ(px(dc, 5, 5), RGB(0, 0, 0));
  EXPECT_EQ(px(dc, 1, 1), RGB(255, 255, 255));
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(px(dc, 11, i), RGB(255, 255, 255));
    EXPECT_EQ(px(dc, i, 11), RGB(255, 255, 255));
  }
  RECT all{0, 0, 12, 12};
  FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  // The upper right quarter: from the right (3 o'clock) counter-clockwise to the top.
  Pie(dc, 0, 0, 12, 12, 12, 5, 5, 0);
  // The centre is at 6, so (8, 3) falls within the upper right quarter while (2, 8) is in the
  // opposite one.
  EXPECT_EQ(px(dc, 8, 3), RGB(0, 0, 0));
  EXPECT_EQ(px(dc, 2, 8), RGB(255, 255, 255));
}

TEST_F(GdiTest, RegionsCombineAndClip) {
  // The squares overlap in 5 to 10. CombineRgn writes into an existing region, so d is created
  // empty and then overwritten by each case.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
  struct CASE {
    int mode, kind;
    POINT in, out;
  };
  // The intersection is a single rectangle and therefore simple; the other results need several
  // rectangles. For RGN_OR, (12, 2) lies within the bounding box but in neither square.
  const CASE cases[] = {
      {RGN_AND, SIMPLEREGION, {7, 7}, {2, 2}},
      {RGN_OR, COMPLEXREGION, {12, 12}, {12, 2}},
      {RGN_XOR, COMPLEXREGION, {2, 2}, {7, 7}},
      {RGN_DIFF, COMPLEXREGION, {2, 7}, {7, 7}},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
    EXPECT_TRUE(PtInRegion(d, c.in.x, c.in.y)) << c.mode;
    EXPECT_FALSE(PtInRegion(d, c.out.x, c.out.y)) << c.mode;
  }
  HDC dc = memDc(16, 16, RGB(255, 255, 255));
  SelectClipRgn(dc, b);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 5);
  RECT all{0, 0, 16, 16};
  FillRect(dc, &all, HBRUSH(GetStockObject(BLACK_BRUSH)));
  // A region of 0 removes the clip. The pixels are read afterwards, because reading outside the
  // clip does not give a colour.
  SelectClipRgn(dc, 0);
  EXPECT_EQ(px(dc, 4, 4), RGB(255, 255, 255));
  EXPECT_EQ(px(dc, 5, 5), RGB(0, 0, 0));
  // With no clip set, excluding columns 0 to 7 leaves 8 to 15 of the bitmap, so the white fill
  // changes just that part.
  ExcludeClipRect(dc, 0, 0, 8, 16);
  FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(px(dc, 6, 6), CLR_INVALID) << "outside the clip";
  SelectClipRgn(dc, 0);
  // This pixel still has the black of the first fill, which shows that the excluded part was not
  // painted; (9, 9) has the white of the second.
  EXPECT_EQ(px(dc, 6, 6), RGB(0, 0, 0));
  EXPECT_EQ(px(dc, 9, 9), RGB(255, 255, 255));
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(d);
}

TEST_F(GdiTest, ObjectsSelectDeleteAndDescribe) {
  HDC dc = memDc(2, 2, 0);
  HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
  // SelectObject returns the object it replaces, which here is the DC's default pen. It is kept so
  // that it can be put back before the delete.
  HGDIOBJ old = SelectObject(dc, pen);
  EXPECT_EQ(old, GetStockObject(BLACK_PEN));
  EXPECT_FALSE(DeleteObject(pen)) << "a selected object is refused";
  LOGPEN lp{};
  EXPECT_EQ(GetObjectA(pen, sizeof lp, &lp), int(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, UINT(PS_DASH));
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(GetObjectType(pen), 0u) << "a deleted handle is stale";
  // Deleting a stock object reports success but has no effect, so callers need not tell stock
  // handles from their own.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), DWORD(OBJ_BRUSH)) << "stock objects stay";
  LOGFONTA lf{};
  lf.lfHeight = -12;
  // The name fills the whole array without a terminator. It comes back cut to 31 characters,
  // leaving the last of the 32 bytes for the zero.
  std::memset(lf.lfFaceName, 'A', sizeof lf.lfFaceName);
  HFONT f = CreateFontIndirectA(&lf);
  LOGFONTA back{};
  GetObjectA(f, sizeof back, &back);
  EXPECT_EQ(std::strlen(back.lfFaceName), 31u);
  DeleteObject(f);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  LOGBRUSH lb{};
  // Reading the brush back ties GetSysColorBrush to the same colour table as GetSysColor.
  GetObjectA(GetSysColorBrush(COLOR_BTNFACE), sizeof lb, &lb);
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));
}

TEST_F(GdiTest, AMillionBrushCyclesNeverReviveADeletedBrush) {
  // As a control's colour answer makes and deletes a brush each time.
  HDC dc = memDc(2, 2, 0);
  // Keeps every handle value handed out. Since each brush is deleted before the next is made, a
  // repeated value would mean that an old handle names a new brush.
  std::vector<uint32_t> seen;
  seen.reserve(1000000);
  for (int i = 0; i < 1000000; i++) {
    HBRUSH b = CreateSolidBrush(RGB(i & 0xFF, 0, 0));
    ASSERT_NE(b, 0u);
    seen.push_back(b);
    ASSERT_TRUE(DeleteObject(b));
  }
  // Sorting brings equal values next to each other, so one pass over neighbours finds any repeat
  // among the million.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a deleted brush named a new one";
  // One of the old handles is then tried directly: it has no type, and selecting it fails with 0
  // instead of picking up some later object.
  HGDIOBJ first = HGDIOBJ(seen.front());
  EXPECT_EQ(GetObjectType(first), 0u);
  EXPECT_EQ(SelectObject(dc, first), 0u);
}

TEST_F(GdiTest, SavedStatesAndDeviceCapabilities) {
  HDC dc = memDc(1, 1, 0);
  SetTextColor(dc, RGB(1, 1, 1));
  // The level returned names the state with colour 1, 1, 1; the second save is stacked on top of
  // it.
  int level = SaveDC(dc);
  SetTextColor(dc, RGB(2, 2, 2));
  SaveDC(dc);
  SetTextColor(dc, RGB(3, 3, 3));
  // Restoring an outer level also discards the states saved after it. The stack is then empty, so
  // the relative level -1, the latest save, has nothing to restore.
  EXPECT_TRUE(RestoreDC(dc, level));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 1, 1));
  EXPECT_FALSE(RestoreDC(dc, -1)) << "nothing saved any more";
  const std::pair<int, int> caps[] = {{LOGPIXELSX, 96}, {LOGPIXELSY, 96}, {BITSPIXEL, 32}, {PLANES, 1},
                                      {HORZRES, 1024}, {VERTRES, 768}, {SIZEPALETTE, 0}};
  for (auto [index, value] : caps) EXPECT_EQ(GetDeviceCaps(dc, index), value) << index;
  // SetMapMode returns the previous mode on success, so 0 means the request was refused.
  EXPECT_EQ(SetMapMode(dc, 2), 0) << "no metric mapping modes";
}

TEST_F(GdiTest, AWideXorLineDrawnTwiceLeavesEveryPixel) {
  HDC dc = memDc(12, 12, RGB(20, 40, 60));
  HPEN wide = CreatePen(PS_SOLID, 3, RGB(255, 255, 255));
  SelectObject(dc, wide);
  SetROP2(dc, R2_XORPEN);
  // The first pass checks that the line is really there, as otherwise an untouched bitmap would
  // satisfy the final loop. At x = 5 the line is at y = 2 + 3 * 5 / 7, about 4, and XOR with white
  // gives 255 - 20, 255 - 40 and 255 - 60.
  for (int pass = 0; pass < 2; pass++) {
    MoveToEx(dc, 2, 2, nullptr);
    LineTo(dc, 9, 7);
    if (pass == 0) EXPECT_EQ(px(dc, 5, 4), RGB(235, 215, 195)) << "on the line";
  }
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 12; x++) ASSERT_EQ(px(dc, x, y), RGB(20, 40, 60)) << x << "," << y;
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(wide);
}

TEST_F(GdiTest, AWidePenAlongALongLineCoversItsBandOnce) {
  HDC dc = memDc(64, 64, RGB(0, 0, 0));
  HPEN band = CreatePen(PS_SOLID, 9, RGB(255, 255, 255));
  SelectObject(dc, band);
  SetROP2(dc, R2_XORPEN);
  // The line is 40000 pixels long but the bitmap shows 64 of them. Nine rows centred on 20 are 16
  // to 24. Under XOR a pixel covered twice would turn black again, so a white band shows that it
  // was covered once.
  MoveToEx(dc, -20000, 20, nullptr);
  LineTo(dc, 20000, 20);
  for (int y = 0; y < 64; y++)
    EXPECT_EQ(px(dc, 30, y), (y >= 16 && y <= 24) ? RGB(255, 255, 255) : RGB(0, 0, 0)) << y;
  // As wide as a pen of a printer page: its memory follows the rows, not the area.
  HPEN wide = CreatePen(PS_SOLID, 200, RGB(9, 9, 9));
  SelectObject(dc, wide);
  // Copy mode makes the result independent of what the XOR band left in the bitmap.
  SetROP2(dc, R2_COPYPEN);
  MoveToEx(dc, 0, -10000, nullptr);
  // The line crosses row 0 at x = 15, and the pen reaches about 100 pixels to either side, so (0,
  // 0) is well within it.
  LineTo(dc, 30, 10000);
  EXPECT_EQ(px(dc, 0, 0), RGB(9, 9, 9));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(band);
  DeleteObject(wide);
}

TEST_F(GdiTest, FiguresDrawTheirOutlineWithThePensWidth) {
  // On the middle row of a 10..50 box: the outline of a solid pen is centred
  // on the edge, an inside frame keeps within the box; the brush starts
  // where the pen ends, and the pixel beyond the outline is untouched.
  const COLORREF bg = RGB(255, 255, 255), ink = RGB(200, 0, 0), fill = RGB(0, 0, 160);
  // filled is false for a figure without an interior, where the background follows the pen.
  // rightSide is false for the half figures, whose right end is not the edge of the box.
  struct FIGURE {
    const char* name;
    std::function<void(HDC)> draw;
    bool filled, rightSide;
  };
  // The rounded corners span just a few rows, so on the middle row that figure looks like the
  // plain rectangle.
  const FIGURE figures[] = {
      {"ellipse", [](HDC d) { Ellipse(d, 10, 10, 50, 50); }, true, true},
      {"rectangle", [](HDC d) { Rectangle(d, 10, 10, 50, 50); }, true, true},
      {"rounded rectangle", [](HDC d) { RoundRect(d, 10, 10, 50, 50, 8, 8); }, true, true},
      // From the top counter-clockwise to the bottom: the left half.
      {"pie", [](HDC d) { Pie(d, 10, 10, 50, 50, 30, 0, 30, 60); }, true, false},
      {"chord", [](HDC d) { Chord(d, 10, 10, 50, 50, 30, 0, 30, 60); }, true, false},
      {"arc", [](HDC d) { Arc(d, 10, 10, 50, 50, 30, 0, 30, 60); }, false, false},
  };
  // Odd and even widths are both needed, because an even pen cannot be centred exactly on the
  // edge.
  const int widths[] = {1, 2, 3, 4, 7};
  for (UINT style : {UINT(PS_SOLID), UINT(PS_INSIDEFRAME)})
    for (int w : widths)
      for (const FIGURE& f : figures) {
        HDC dc = memDc(60, 60, bg);
        HPEN pen = CreatePen(int(style), w, ink);
        HBRUSH brush = CreateSolidBrush(fill);
        SelectObject(dc, pen);
        SelectObject(dc, brush);
        f.draw(dc);
        // Splits the pen around the edge pixel, with the extra pixel of an even width on the
        // outside left. Width 4 gives lo = 2 and hi = 1: a solid pen covers 8 to 11 and 47 to 50,
        // an inside frame 10 to 13 and 46 to 49.
        int lo = w / 2, hi = w - 1 - lo;
        int first = style == PS_INSIDEFRAME ? 10 : 10 - lo, last = style == PS_INSIDEFRAME ? 49 : 49 + hi;
        // The box covers rows 10 to 49, so row 29 is in its middle, where the ellipse reaches its
        // full width.
        const int y = 29;
        std::string at = std::string(f.name) + " style " + std::to_string(style) + " width " + std::to_string(w);
        EXPECT_EQ(px(dc, first - 1, y), bg) << at;
        for (int x = first; x < first + w; x++) EXPECT_EQ(px(dc, x, y), ink) << at << " x " << x;
        // For width 4 and a solid pen this is pixel 12, the first one past the ink.
        EXPECT_EQ(px(dc, first + w, y), f.filled ? fill : bg) << at;
        if (f.rightSide) {
          EXPECT_EQ(px(dc, last + 1, y), bg) << at;
          for (int x = last - w + 1; x <= last; x++) EXPECT_EQ(px(dc, x, y), ink) << at << " x " << x;
          EXPECT_EQ(px(dc, last - w, y), fill) << at;
        }
        // Both objects must leave the DC before they can be deleted, or each round of the loops
        // would leave a pen and a brush behind.
        SelectObject(dc, GetStockObject(BLACK_PEN));
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(pen);
        DeleteObject(brush);
      }
}

TEST_F(GdiTest, AWidePenOnAFigureFarLargerThanTheTargetDrawsWhatTheTargetShows) {
  // Only the rows and columns the target shows are drawn: the left edge of a
  // huge ellipse crosses a small target as a band of the pen's width.
  HDC dc = memDc(40, 40, RGB(255, 255, 255));
  HPEN pen = CreatePen(PS_SOLID, 6, RGB(0, 0, 0));
  SelectObject(dc, pen);
  SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
  // Rows -16000 to 16040 are centred on row 20, so there the curve is at its leftmost, x = 20, and
  // runs almost vertically. A pen of 6 reaches 3 pixels to the left and 2 to the right: 17 to 22,
  // with the brush from 23 on.
  ASSERT_TRUE(Ellipse(dc, 20, -16000, 32020, 16040));
  EXPECT_EQ(px(dc, 16, 20), RGB(255, 255, 255));
  for (int x = 17; x < 23; x++) EXPECT_EQ(px(dc, x, 20), RGB(0, 0, 0)) << x;
  EXPECT_EQ(px(dc, 23, 20), RGB(192, 192, 192));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}
