// Units, coordinate conversion, margins and the font of a document.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "print/quillet/qldocument.h"

namespace {
// These two values are position markers, not lengths, so the conversions must hand them on
// unchanged.
bool sentinel(int v) { return v == QL_CURRENT || v == QL_EDGE; }
}  // namespace

// The conversions are carried out in extended precision, so that whole
// hundredths of a centimetre land on the pixel they name.
int TQLDocument::VerticalToDevice(int v) const {
  if (v == 0 || sentinel(v)) return v;
  // At 300 dpi, -100 hundredths of a centimetre are -118.11 pixels, cut towards zero to -118. The
  // horizontal conversion rounds down instead and gives -119.
  long double d = (long double)printer_.Metrics().dpiY * v / 100;
  if (unit_ == QL_CENTIMETRE) d /= 2.54L;
  return int(std::trunc(d));
}

int TQLDocument::HorizontalToDevice(int v) const {
  if (v == 0 || sentinel(v)) return v;
  long double d = (long double)printer_.Metrics().dpiX * v / 100;
  if (unit_ == QL_CENTIMETRE) d /= 2.54L;
  return int(std::floor(d));
}

// A height past the 32-bit range is held at its end; SetFontHeight refuses
// the sizes that would get there.
int TQLDocument::FontHeight(int points) const {
  // 12 points at 300 dpi are 3600 / 72 = 50 pixels, returned as -50: a negative height asks the
  // font mapper for a character height without internal leading.
  int64_t pixels = int64_t(points) * printer_.Metrics().dpiY / 72;
  return -int(std::min<int64_t>(pixels, INT32_MAX));
}

bool TQLDocument::SetMetrics(int unit) {
  if (unit != QL_INCH && unit != QL_CENTIMETRE) return false;
  unit_ = unit;
  return true;
}

// A centimetre margin counts 254 to the inch, so 508 at 300 dpi gives 600 pixels. The 64-bit
// product keeps large margins from overflowing before the division.
int TQLDocument::marginToDevice(int v, int unit, int dpi) const {
  return int(int64_t(v) * dpi / (unit == QL_INCH ? 100 : 254));
}

// Each group is converted with the unit it was set in, not with the current unit_, so SetMetrics
// does not move existing margins.
void TQLDocument::marginsToDevice() {
  const QL_PRINTER_METRICS_T& m = printer_.Metrics();
  TQLMargins& g = margins_;
  g.devLeft = marginToDevice(g.left, g.unit, m.dpiX);
  g.devRight = marginToDevice(g.right, g.unit, m.dpiX);
  g.devTop = marginToDevice(g.top, g.unit, m.dpiY);
  g.devBottom = marginToDevice(g.bottom, g.unit, m.dpiY);
  g.devAbsTop = marginToDevice(g.absTop, g.absUnit, m.dpiY);
  g.devAbsBottom = marginToDevice(g.absBottom, g.absUnit, m.dpiY);
}

// The pixel margins must be renewed before the text area is worked out from them; the font keeps
// its points and gets a new pixel height.
void TQLDocument::PrinterChanged() {
  marginsToDevice();
  font_.height = FontHeight(font_.points);
  RecalcTextArea();
}

bool TQLDocument::SetMargins(int left, int top, int right, int bottom) {
  if (left < 0 || top < 0 || right < 0 || bottom < 0) return false;
  margins_.left = left;
  margins_.top = top;
  margins_.right = right;
  margins_.bottom = bottom;
  margins_.unit = unit_;
  marginsToDevice();
  RecalcTextArea();
  return true;
}

// Unlike SetMargins, this leaves the current text area as it is.
bool TQLDocument::SetAbsoluteMargins(int top, int bottom, bool allPages) {
  if (top < 0 || bottom < 0) return false;
  margins_.absTop = top;
  margins_.absBottom = bottom;
  margins_.absUnit = unit_;
  margins_.absAllPages = allPages;
  marginsToDevice();
  return true;
}

// LF_FACESIZE counts the terminating zero, so 31 characters is the longest name accepted.
bool TQLDocument::SetFontName(const char* face) {
  if (!face || !*face || std::strlen(face) >= LF_FACESIZE) return false;
  font_.face = face;
  return true;
}

bool TQLDocument::SetFontHeight(int points) {
  if (points < 1 || int64_t(points) * printer_.Metrics().dpiY / 72 > INT32_MAX) return false;
  font_.points = points;
  font_.height = FontHeight(points);
  return true;
}

// The whole style is replaced: a bit that is absent switches its attribute off, and the upper 24
// bits set the colour.
void TQLDocument::SetFontStyle(uint32_t word) {
  font_.align = (word & 2) ? QL_ALIGN_CENTRE : (word & 4) ? QL_ALIGN_RIGHT : QL_ALIGN_LEFT;
  font_.underline = (word & 8) != 0;
  font_.bold = (word & 16) != 0;
  font_.italic = (word & 32) != 0;
  font_.strikeOut = (word & 64) != 0;
  font_.color = PrintColor(word & 0xFFFFFF00u);
}

// The caller owns the font and must delete it.
HFONT TQLDocument::makeFont() const {
  return CreateFontA(font_.height, 0, 0, 0, font_.bold ? FW_BOLD : FW_NORMAL, font_.italic, font_.underline,
                     font_.strikeOut, DEFAULT_CHARSET, 0, 0, 0, 0, font_.face.c_str());
}
