// vxdrawprobe: draws a line of text in a memory DC with the installed faces,
// telling on its output whether the drawing engine was loaded before and
// after; exits 0 when the text drew.
#include <cstdio>

#include "platform/gdi/gdiengine.h"
#include "platform/gdi/wingdi.h"

int main() {
  std::printf("before %d\n", gdiEngineLoaded() ? 1 : 0);
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 32);
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::printf("dc %d\n", gdiEngineLoaded() ? 1 : 0);
  HFONT font = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SelectObject(dc, font);
  BOOL drew = TextOutA(dc, 0, 0, "Ag", 2);
  std::printf("after %d\n", gdiEngineLoaded() ? 1 : 0);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return drew ? 0 : 1;
}
