// Device fonts of item fonts, the unit conversions and the position of the
// drawing state.
#include <cstdint>

#include "print/quillpress/qpdraw.h"
#include "print/quillpress/qpdrawpriv.h"
#include "print/quillpress/qpunits.h"

namespace {
// a x b / c rounded half away from zero.
int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  int64_t n = int64_t(a) * b;
  // Integer division cuts toward zero, so half the divisor is first added on the side of the sign:
  // 9 x 100 / 72 is 12.5 and gives 936 / 72 = 13, and -9 gives -13.
  int64_t q = (n < 0) != (c < 0) ? (n - c / 2) / c : (n + c / 2) / c;
  return int32_t(q);
}
}  // namespace

HFONT qpFontCreate(HDC dc, const SFont& f) {
  // A negative height asks GDI for the character height without internal leading. Size 12 at 600
  // dots per inch gives -100.
  int32_t height = -mulDiv(f.size, GetDeviceCaps(dc, LOGPIXELSY), 72);
  int32_t width = f.width ? -mulDiv(f.width, GetDeviceCaps(dc, LOGPIXELSX), 72) : 0;
  return CreateFontA(height, width, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, f.italic, f.underline, f.strikeOut,
                     DEFAULT_CHARSET, 0, 0, DEFAULT_QUALITY, DEFAULT_PITCH, f.face.c_str());
}

int32_t qpDevX(const QP_DRAW_T& st, int32_t v) { return qpToDevice(v, st.dpiX); }
int32_t qpDevY(const QP_DRAW_T& st, int32_t v) { return qpToDevice(v, st.dpiY); }

POINT qpPos(const QP_DRAW_T& st) {
  POINT at{};
  GetCurrentPositionEx(st.dc, &at);
  // The DC's position includes the drawing origin; item coordinates do not. qpMove adds the same
  // origin back, so the two must change together.
  at.x -= st.originX;
  at.y -= st.originY;
  return at;
}

void qpMove(QP_DRAW_T& st, int32_t x, int32_t y) { MoveToEx(st.dc, x + st.originX, y + st.originY, nullptr); }

QP_FONT_SCOPE_T::QP_FONT_SCOPE_T(HDC dc, const SFont* font, bool colour) : dc_(dc), colour_(colour) {
  SFont plain;
  const SFont& f = font ? *font : plain;
  font_ = qpFontCreate(dc, f);
  old_ = SelectObject(dc, font_);
  if (colour_) oldColour_ = SetTextColor(dc, f.color);
  GetTextMetricsA(dc, &tm_);
}

QP_FONT_SCOPE_T::~QP_FONT_SCOPE_T() {
  if (colour_) SetTextColor(dc_, oldColour_);
  // The font has to leave the DC before it is deleted, as GDI objects must not be deleted while
  // selected.
  SelectObject(dc_, old_);
  DeleteObject(font_);
}
