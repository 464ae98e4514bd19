// The static control: text placement, bitmaps and icons, clicks.
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
using StaticTest = CtlTest;

// Columns of `h`'s picture holding text (not the background colour).
std::pair<int, int> inkColumns(HWND h, COLORREF background) {
  // Scans column by column and leaves a column at its first pixel that differs from the
  // background. The picture is stored row by row with red in the high colour byte, while a
  // COLORREF has red in the low one, hence the repacking. A picture without text gives -1 for both
  // ends.
  std::vector<uint32_t> px;
  int w = 0, hgt = 0;
  platGdiCapture(h, &px, &w, &hgt);
  int first = -1, last = -1;
  for (int x = 0; x < w; x++)
    for (int y = 0; y < hgt; y++) {
      uint32_t p = px[size_t(y * w + x)];
      COLORREF c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      if (c != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  return {first, last};
}

TEST_F(StaticTest, TextIsPlacedByItsAlignment) {
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  HWND left = ctl("static", "Mid", SS_LEFT, 10, 10, 200, 20, 1);
  HWND centre = ctl("static", "Mid", SS_CENTER, 10, 40, 200, 20, 2);
  HWND right = ctl("static", "Mid", SS_RIGHT, 10, 70, 200, 20, 3);
  auto l = inkColumns(left, face), c = inkColumns(centre, face), r = inkColumns(right, face);
  ASSERT_GE(l.first, 0);
  EXPECT_LE(l.first, 1);
  // This is the distance between the first and last inked columns, one less than their count. With
  // ink from 0 to 20 it is 20, and the centred text should start near (200 - 20) / 2 = 90. The
  // tolerances absorb rounding and the blank edges of glyphs.
  int width = l.second - l.first;
  EXPECT_NEAR(c.first, (200 - width) / 2, 2) << "centred";
  EXPECT_NEAR(c.second - c.first, width, 1);
  EXPECT_GE(r.second, 197) << "against the right edge";
  SetWindowTextA(centre, "");
  platUserPump();
  // Clearing the text must leave no ink, which shows that the old letters are erased and not just
  // drawn over.
  EXPECT_EQ(inkColumns(centre, face).first, -1) << "new text repaints";
}

TEST_F(StaticTest, ABitmapStaticShowsTheImageSetOnIt) {
  HWND s = ctl("static", "", SS_BITMAP, 10, 10, 100, 100, 1);
  HDC screen = GetDC(0);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 8, 6);
  ReleaseDC(0, screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 8, 6}, dot{2, 2, 4, 4};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(mem, &all, red);
  FillRect(mem, &dot, blue);
  // A bitmap can be selected into only one device context at a time, so it is taken out of mem
  // before the control gets it.
  SelectObject(mem, old);
  DeleteDC(mem);
  // The answer is the image held before, and a new control has none.
  EXPECT_EQ(SendMessageA(s, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bmp)), 0);
  EXPECT_EQ(HBITMAP(SendMessageA(s, STM_GETIMAGE, IMAGE_BITMAP, 0)), bmp);
  UpdateWindow(parent_);
  platUserPump();
  EXPECT_EQ(shot(s, 0, 0), RGB(255, 0, 0));
  // FillRect leaves out the right and bottom edges, so the blue dot covers pixels 2 and 3 each
  // way. The point 7, 5 is the last pixel of the 8 by 6 image.
  EXPECT_EQ(shot(s, 3, 3), RGB(0, 0, 255));
  EXPECT_EQ(shot(s, 7, 5), RGB(255, 0, 0));
  RECT r;
  GetClientRect(s, &r);
  EXPECT_EQ(r.right, 8) << "the control takes the bitmap's size";
  EXPECT_EQ(r.bottom, 6);
  // The test still owns the bitmap, so the control that shows it goes first.
  DestroyWindow(s);
  DeleteObject(bmp);
  DeleteObject(red);
  DeleteObject(blue);
}

TEST_F(StaticTest, OnlyANotifyingStaticTakesClicks) {
  HWND quiet = ctl("static", "Quiet", SS_LEFT, 10, 10, 100, 20, 1);
  HWND loud = ctl("static", "Loud", SS_LEFT | SS_NOTIFY, 10, 40, 100, 20, 2);
  // HTTRANSPARENT passes the mouse on to the window beneath, so a static without SS_NOTIFY never
  // receives the click itself.
  EXPECT_EQ(SendMessageA(quiet, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  click(loud, 5, 5);
  EXPECT_EQ(codes(loud), std::vector<WORD>{STN_CLICKED});
  EXPECT_EQ(SendMessageA(loud, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_STATIC));
  bool colour = false;
  // The colour request was recorded when the control was painted, so this works only while notes_
  // has not been cleared since.
  for (const NOTE_T& n : notes_) colour = colour || (n.message == WM_CTLCOLORSTATIC && HWND(n.lParam) == loud);
  EXPECT_TRUE(colour);
  HFONT f = HFONT(GetStockObject(ANSI_VAR_FONT));
  SendMessageA(quiet, WM_SETFONT, WPARAM(f), FALSE);
  EXPECT_EQ(HFONT(SendMessageA(quiet, WM_GETFONT, 0, 0)), f);
}
}  // namespace
