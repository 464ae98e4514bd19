// Text output: TextOutA, ExtTextOutA and DrawTextA with its formats.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi/gdipriv.h"

namespace {
// A span along the text's direction at distance v below its baseline axis,
// from u0 to u1 (u1 excluded), relative to the device point (x, y): across
// the device for plain text, down it for text turned a quarter clockwise.
void textSpan(TARGET_T& t, bool turned, int x, int y, int v, int u0, int u1, uint32_t color) {
  if (!turned) {
    gdiSpan(t, y + v, x + u0, x + u1, color, R2_COPYPEN);
    return;
  }
  // Turned text runs down the device, so u adds to y and a growing v moves left. The span is a
  // column, so it is plotted pixel by pixel.
  for (int u = u0; u < u1; u++) gdiPlot(t, x - v, y + u, color, R2_COPYPEN);
}
}  // namespace

// Draws glyphs from a baseline start (x, y) in device units. If dx is given, its entries replace
// the glyphs' own advances.
void gdiDrawRun(TARGET_T& t, FONT_T& f, int x, int y, const uint32_t* text, int length, uint32_t color,
                const int* dx, bool scaled, bool turned) {
  // When the target is the sink's surface, the run is recorded in surface coordinates with its
  // text, advances and clip, and no pixels are drawn.
  if (gdiTextSink && t.surface == gdiTextSink->surface) {
    TEXT_RUN_T run;
    run.x = x + t.ox;
    run.y = y + t.oy;
    run.text.assign(text, text + length);
    for (int i = 0; i < length; i++) run.advances.push_back(dx ? dx[i] : gdiGlyph(f, text[i], scaled).advance);
    run.color = color;
    run.turned = turned;
    run.font = gdiVectorFont(f, scaled);
    run.clip = t.clip.rects;
    gdiTextSink->runs.push_back(std::move(run));
    return;
  }
  int pen = 0;
  for (int i = 0; i < length; i++) {
    const GLYPH_T& g = gdiGlyph(f, text[i], scaled);
    for (int r = 0; r < g.rows; r++) {
      const uint8_t* row = &g.bits[size_t(r) * g.pitch];
      // Bitmap row g.top lies on the baseline: with top = 7, row 0 is drawn 7 pixels above it.
      int v = r - g.top;
      int run = -1;
      // Runs one column past the glyph, where on is false, to close a run that touches the right
      // edge. A 3-wide row with all bits set opens at c = 0 and is drawn as 0 to 3 when c reaches
      // 3.
      for (int c = 0; c <= g.width; c++) {
        bool on = c < g.width && (row[c >> 3] & (0x80 >> (c & 7)));
        if (on && run < 0) run = c;
        if (!on && run >= 0) {
          textSpan(t, turned, x, y, v, pen + g.left + run, pen + g.left + c, color);
          run = -1;
        }
      }
    }
    pen += dx ? dx[i] : g.advance;
  }
}

namespace {
// Draws UTF-16 text with its alignment, background and decorations, or
// records it on a metafile DC. Lock held.
BOOL textOut(HDC h, int x, int y, UINT options, const RECT* r, const std::u16string& wide, const int* dx) {
  // A metafile DC takes the text with its logical coordinates, before any measuring or mapping.
  if (META_DC_T* m = gdiMetaOf(h)) return gdiMetaText(*m, x, y, options, r, wide, dx);
  TARGET_T t;
  if (!gdiTarget(h, &t)) return FALSE;
  DC_T& dc = *t.dc;
  auto f = gdiCurrentFont(dc);
  bool scaled = dc.scaledFonts, turned = f->lf.lfEscapement == ESCAPEMENT_DOWN;
  std::vector<uint32_t> text = gdiWideCodePoints(*f, wide.data(), int(wide.size()));
  int length = int(text.size());
  const FONT_METRICS_T& m = gdiFontMetrics(*f, scaled);
  int width = 0;
  // This sum fixes the alignment, the background, the underline and the move of the current
  // position, so it has to add the same advances that gdiDrawRun uses.
  for (int i = 0; i < length; i++) width += dx ? dx[i] : gdiGlyph(*f, text[size_t(i)], scaled).advance;
  UINT align = dc.st.align;
  // With TA_UPDATECP the x and y passed in are ignored in favour of the current position.
  if (align & TA_UPDATECP) {
    x = dc.st.pos.x;
    y = dc.st.pos.y;
  }
  POINT at = gdiToDevice(dc.st, x, y);
  // In the text's own axes: u along the baseline from the reference point, v below it.
  int left = 0;
  // TA_CENTER contains the TA_RIGHT bit, so the full mask must be compared first; TA_BASELINE and
  // TA_BOTTOM below overlap in the same way. A width of 40 gives left = -20 centred, -40
  // right-aligned and 0 otherwise.
  if ((align & TA_CENTER) == TA_CENTER) left = -width / 2;
  else if (align & TA_RIGHT) left = -width;
  // Distance from the reference point to the baseline. With ascent 12 and descent 3 it is 12 for
  // top, 0 for baseline and -3 for bottom alignment.
  int baseline = m.ascent;
  if ((align & TA_BASELINE) == TA_BASELINE) baseline = 0;
  else if (align & TA_BOTTOM) baseline = -m.descent;
  RECT box{};
  if (r) {
    RECT d = gdiRectToDevice(dc.st, *r);
    box = RECT{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right), std::max(d.top, d.bottom)};
  }
  if (r && (options & ETO_CLIPPED)) {
    REGION_T clip = gdiRegionRect(box);
    // The box is in device units but the target's clip is in surface coordinates, hence the shift
    // by the origin. Only this call's target is narrowed; the DC keeps its clip.
    clip.offset(t.ox, t.oy);
    t.clip = gdiRegionCombine(t.clip, clip, RGN_AND);
  }
  uint32_t bk = gdiPixel(dc.st.bk), fg = gdiPixel(dc.st.text);
  if (r && (options & ETO_OPAQUE))
    for (int yy = box.top; yy < box.bottom; yy++) gdiSpan(t, yy, box.left, box.right, bk, R2_COPYPEN);
  // The background must go down before the glyphs or it would cover them.
  if (dc.st.bkMode == OPAQUE)
    for (int v = baseline - m.ascent; v < baseline + m.descent; v++) textSpan(t, turned, at.x, at.y, v, left, left + width, bk);
  // Where the run starts on its baseline. For a point at (100, 50), left = -20 and baseline = 12,
  // plain text starts at (80, 62) and turned text at (88, 30).
  int bx = turned ? at.x - baseline : at.x + left, by = turned ? at.y + left : at.y + baseline;
  gdiDrawRun(t, *f, bx, by, text.data(), length, fg, dx, scaled, turned);
  if (f->lf.lfUnderline)
    for (int k = 0; k < m.underlineThick; k++)
      textSpan(t, turned, at.x, at.y, baseline + m.underlinePos + k, left, left + width, fg);
  // The line sits a third of the ascent above the baseline, 4 pixels for an ascent of 12.
  if (f->lf.lfStrikeOut) textSpan(t, turned, at.x, at.y, baseline - m.ascent / 3, left, left + width, fg);
  if (align & TA_UPDATECP) {
    // Left-aligned text moves the position to its end and right-aligned text to its start, while
    // centred text leaves it alone. For turned text y moves instead of x.
    int advance = ((align & TA_CENTER) == TA_CENTER) ? 0 : (align & TA_RIGHT) ? -width : width;
    (turned ? dc.st.pos.y : dc.st.pos.x) += advance;
  }
  gdiTargetDone(t);
  return TRUE;
}

// Narrow text as the UTF-16 text the DC's font shows.
bool wideOf(HDC h, const char* text, int length, std::u16string* out) {
  auto dc = gdiDc(h);
  if (!dc || length < 0 || (length > 0 && !text)) return false;
  auto f = gdiCurrentFont(*dc);
  out->resize(size_t(length));
  // Gives one UTF-16 unit per byte, so indexes into the narrow text stay valid. The cast keeps
  // bytes above 127 from turning negative.
  for (int i = 0; i < length; i++) (*out)[size_t(i)] = char16_t(gdiCharOf(*f, uint8_t(text[i])));
  return true;
}

// One output line with its prefix characters already removed; underline indexes this stripped text
// and is -1 when nothing is marked.
struct LINE_T {
  std::string text;
  int underline = -1;                  // index of the character the prefix marks
};

// Removes the prefix characters ("&&" is one "&", "&x" marks x).
LINE_T stripPrefix(const std::string& s, bool prefix) {
  LINE_T l;
  if (!prefix) {
    l.text = s;
    return l;
  }
  for (size_t i = 0; i < s.size(); i++) {
    // "A&&B &C" becomes "A&B C" with underline 4. A lone "&" at the end is dropped, and with
    // several marks the last one wins.
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        l.text.push_back('&');
        i++;
      } else if (i + 1 < s.size()) {
        l.underline = int(l.text.size());
      }
      continue;
    }
    l.text.push_back(s[i]);
  }
  return l;
}

std::string expandTabs(const std::string& s, FONT_T& f, bool expand) {
  if (!expand || s.find('\t') == std::string::npos) return s;
  std::string out;
  // At least 1, since the tab distance is used as a divisor below.
  int w = std::max(1, gdiFontMetrics(f).aveWidth);
  for (char c : s) {
    if (c != '\t') {
      out.push_back(c);
      continue;
    }
    int cur = gdiTextWidth(f, out.data(), int(out.size()));
    // The next stop strictly beyond the current width. With w = 6 the stops lie 48 apart: a width
    // of 30 goes to 48, and exactly 48 goes on to 96.
    int stop = (cur / (8 * w) + 1) * 8 * w;
    while (gdiTextWidth(f, out.data(), int(out.size())) < stop) out.push_back(' ');
  }
  return out;
}

// Breaks a line at blanks so that each piece fits `width` (a word wider than
// it stays whole on its own line).
std::vector<LINE_T> wrap(const LINE_T& line, FONT_T& f, int width) {
  std::vector<LINE_T> out;
  const std::string& s = line.text;
  size_t start = 0;
  while (true) {
    size_t end = s.size();
    // If the rest fits, it is the last piece. Otherwise the cut is at the last blank whose
    // preceding text fits: with 10-pixel characters and width 70, "one two six" gives "one two"
    // and "six".
    if (gdiTextWidth(f, s.data() + start, int(end - start)) > width) {
      size_t best = std::string::npos;
      for (size_t i = start; i < s.size(); i++) {
        if (s[i] != ' ') continue;
        if (gdiTextWidth(f, s.data() + start, int(i - start)) <= width) best = i;
        else break;
      }
      // Not even the first word fits, so it is taken whole up to the next blank, which also
      // guarantees that the loop moves on.
      if (best == std::string::npos) {
        best = s.find(' ', start);
        if (best == std::string::npos) best = s.size();
      }
      end = best;
    }
    LINE_T piece;
    piece.text = s.substr(start, end - start);
    // The mark moves to the piece that contains it, counted from that piece's start.
    if (line.underline >= int(start) && line.underline < int(end)) piece.underline = line.underline - int(start);
    out.push_back(piece);
    if (end >= s.size()) break;
    start = end;
    while (start < s.size() && s[start] == ' ') start++;
    // Trailing blanks don't produce an extra empty piece. An empty line still yields one, added
    // before the loop ends, so blank lines keep their height.
    if (start >= s.size()) break;
  }
  return out;
}
}  // namespace

BOOL TextOutA(HDC h, int x, int y, LPCSTR text, int length) {
  GDI_LOCK;
  std::u16string w;
  return wideOf(h, text, length, &w) && textOut(h, x, y, 0, nullptr, w, nullptr);
}

BOOL ExtTextOutA(HDC h, int x, int y, UINT options, const RECT* r, LPCSTR text, UINT length, const int* dx) {
  GDI_LOCK;
  std::u16string w;
  return wideOf(h, text, int(length), &w) && textOut(h, x, y, options, r, w, dx);
}

BOOL TextOutW(HDC h, int x, int y, LPCWSTR text, int length) {
  // A negative length becomes a value that ExtTextOutW turns back into a negative int and rejects.
  return ExtTextOutW(h, x, y, 0, nullptr, text, length < 0 ? 0xFFFFFFFFu : UINT(length), nullptr);
}

BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* r, LPCWSTR text, UINT length, const int* dx) {
  GDI_LOCK;
  if (!gdiDc(h) || int(length) < 0 || (length > 0 && !text)) return FALSE;
  return textOut(h, x, y, options, r, std::u16string(text ? text : u"", length), dx);
}

int DrawTextA(HDC h, LPCSTR text, int length, RECT* r, UINT format) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  // Null text passes only with length 0, so the strlen below never gets a null pointer.
  if (!dc || !r || (!text && length != 0)) return 0;
  if (length < 0) length = int(std::strlen(text));
  auto f = gdiCurrentFont(*dc);
  const FONT_METRICS_T& m = gdiFontMetrics(*f, dc->scaledFonts);
  int lineHeight = m.ascent + m.descent + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
  std::string all(text ? text : "", size_t(length));
  std::vector<LINE_T> lines;
  bool prefix = !(format & DT_NOPREFIX);
  if (format & DT_SINGLELINE) {
    lines.push_back(stripPrefix(expandTabs(all, *f, format & DT_EXPANDTABS), prefix));
  } else {
    size_t start = 0;
    // Goes one step past the end so that the last line is closed without a line break. "a\n"
    // therefore gives two lines, the second one empty.
    for (size_t i = 0; i <= all.size(); i++) {
      if (i < all.size() && all[i] != '\n' && all[i] != '\r') continue;
      LINE_T l = stripPrefix(expandTabs(all.substr(start, i - start), *f, format & DT_EXPANDTABS), prefix);
      if (format & DT_WORDBREAK) {
        for (LINE_T& piece : wrap(l, *f, r->right - r->left)) lines.push_back(piece);
      } else {
        lines.push_back(l);
      }
      // Skips the second half of "\r\n", which would otherwise count as another, empty line.
      if (i < all.size() && all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') i++;
      start = i + 1;
    }
  }
  int widest = 0;
  for (const LINE_T& l : lines) widest = std::max(widest, gdiTextWidth(*f, l.text.data(), int(l.text.size()), dc->scaledFonts));
  int height = lineHeight * int(lines.size());
  // Measures only: right and bottom are rewritten to fit the text and nothing is drawn.
  if (format & DT_CALCRECT) {
    r->right = r->left + widest;
    r->bottom = r->top + height;
    return height;
  }
  int y = r->top;
  if (format & DT_SINGLELINE) {
    // In a rectangle from 10 to 50 with a line height of 16, y becomes 10 + (40 - 16) / 2 = 22.
    if (format & DT_VCENTER) y = r->top + ((r->bottom - r->top) - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = r->bottom - lineHeight;
  }
  // The lines are placed from their tops; a metafile DC records the change
  // (and its undoing), so that its text plays back where it was drawn.
  UINT oldAlign = dc->st.align;
  bool recorded = gdiMetaOf(h) && oldAlign != (TA_LEFT | TA_TOP);
  if (recorded) SetTextAlign(h, TA_LEFT | TA_TOP);
  // textOut reads the alignment from the DC state, so it is forced here and put back after the
  // loop; otherwise the x and y computed below would be shifted again.
  dc->st.align = TA_LEFT | TA_TOP;
  for (const LINE_T& l : lines) {
    int w = gdiTextWidth(*f, l.text.data(), int(l.text.size()), dc->scaledFonts);
    int x = r->left;
    // For a line wider than the rectangle x falls left of it, and the overhang is clipped unless
    // DT_NOCLIP is given.
    if (format & DT_CENTER) x = r->left + ((r->right - r->left) - w) / 2;
    else if (format & DT_RIGHT) x = r->right - w;
    std::u16string wide;
    wideOf(h, l.text.data(), int(l.text.size()), &wide);
    textOut(h, x, y, (format & DT_NOCLIP) ? 0u : UINT(ETO_CLIPPED), r, wide, nullptr);
    if (l.underline >= 0 && l.underline < int(l.text.size())) {
      TARGET_T t;
      if (gdiTarget(h, &t)) {
        // The clipping textOut did was on its own target, so the underline has to be clipped to
        // the rectangle again.
        if (!(format & DT_NOCLIP)) {
          REGION_T box = gdiRegionRect(gdiRectToDevice(dc->st, *r));
          box.offset(t.ox, t.oy);
          t.clip = gdiRegionCombine(t.clip, box, RGN_AND);
        }
        POINT at = gdiToDevice(dc->st, x, y);
        // The underline starts after the width of the characters before the marked one and is as
        // wide as that character's advance.
        int ux = at.x + gdiTextWidth(*f, l.text.data(), l.underline);
        int uw = gdiGlyph(*f, gdiCharOf(*f, uint8_t(l.text[size_t(l.underline)]))).advance;
        gdiSpan(t, at.y + m.ascent + m.underlinePos, ux, ux + uw, gdiPixel(dc->st.text), R2_COPYPEN);
        gdiTargetDone(t);
      }
    }
    y += lineHeight;
  }
  if (recorded) SetTextAlign(h, oldAlign);
  dc->st.align = oldAlign;
  // y has already moved past the line, so this is the distance from the rectangle's top to the
  // text's bottom: in the example above, 22 + 16 - 10 = 28.
  return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? (y - r->top) : height;
}
