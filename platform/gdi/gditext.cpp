// Text output: TextOutA, ExtTextOutA and DrawTextA with its formats.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi/gdipriv.h"

void gdiDrawRun(TARGET_T& t, FONT_T& f, int x, int y, const char* text, int length, uint32_t color, const int* dx) {
  int pen = x;
  for (int i = 0; i < length; i++) {
    const GLYPH_T& g = gdiGlyph(f, gdiCharOf(f, uint8_t(text[i])));
    for (int r = 0; r < g.rows; r++) {
      const uint8_t* row = &g.bits[size_t(r) * g.pitch];
      int py = y - g.top + r;
      int run = -1;
      for (int c = 0; c <= g.width; c++) {
        bool on = c < g.width && (row[c >> 3] & (0x80 >> (c & 7)));
        if (on && run < 0) run = c;
        if (!on && run >= 0) {
          gdiSpan(t, py, pen + g.left + run, pen + g.left + c, color, R2_COPYPEN);
          run = -1;
        }
      }
    }
    pen += dx ? dx[i] : g.advance;
  }
}

namespace {
// Draws text with its alignment, background and decorations; `cell` gets
// the text's box in DC coordinates. Lock held.
BOOL textOut(HDC h, int x, int y, UINT options, const RECT* r, const char* text, int length, const int* dx) {
  TARGET_T t;
  if (!gdiTarget(h, &t) || length < 0 || (length > 0 && !text)) return FALSE;
  DC_T& dc = *t.dc;
  auto f = gdiCurrentFont(dc);
  const FONT_METRICS_T& m = gdiFontMetrics(*f);
  int width = 0;
  for (int i = 0; i < length; i++) width += dx ? dx[i] : gdiGlyph(*f, gdiCharOf(*f, uint8_t(text[i]))).advance;
  UINT align = dc.st.align;
  if (align & TA_UPDATECP) {
    x = dc.st.pos.x;
    y = dc.st.pos.y;
  }
  int left = x;
  if ((align & TA_CENTER) == TA_CENTER) left = x - width / 2;
  else if (align & TA_RIGHT) left = x - width;
  int baseline = y + m.ascent;
  if ((align & TA_BASELINE) == TA_BASELINE) baseline = y;
  else if (align & TA_BOTTOM) baseline = y - m.descent;
  if (r && (options & ETO_CLIPPED)) {
    REGION_T box = gdiRegionRect(*r);
    box.offset(t.ox, t.oy);
    t.clip = gdiRegionCombine(t.clip, box, RGN_AND);
  }
  uint32_t bk = gdiPixel(dc.st.bk), fg = gdiPixel(dc.st.text);
  if (r && (options & ETO_OPAQUE))
    for (int yy = r->top; yy < r->bottom; yy++) gdiSpan(t, yy, r->left, r->right, bk, R2_COPYPEN);
  if (dc.st.bkMode == OPAQUE)
    for (int yy = baseline - m.ascent; yy < baseline + m.descent; yy++) gdiSpan(t, yy, left, left + width, bk, R2_COPYPEN);
  gdiDrawRun(t, *f, left, baseline, text, length, fg, dx);
  if (f->lf.lfUnderline)
    for (int k = 0; k < m.underlineThick; k++) gdiSpan(t, baseline + m.underlinePos + k, left, left + width, fg, R2_COPYPEN);
  if (f->lf.lfStrikeOut) gdiSpan(t, baseline - m.ascent / 3, left, left + width, fg, R2_COPYPEN);
  if (align & TA_UPDATECP) dc.st.pos.x = ((align & TA_CENTER) == TA_CENTER) ? x : (align & TA_RIGHT) ? left : left + width;
  gdiTargetDone(t);
  return TRUE;
}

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
  int w = std::max(1, gdiFontMetrics(f).aveWidth);
  for (char c : s) {
    if (c != '\t') {
      out.push_back(c);
      continue;
    }
    int cur = gdiTextWidth(f, out.data(), int(out.size()));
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
    if (gdiTextWidth(f, s.data() + start, int(end - start)) > width) {
      size_t best = std::string::npos;
      for (size_t i = start; i < s.size(); i++) {
        if (s[i] != ' ') continue;
        if (gdiTextWidth(f, s.data() + start, int(i - start)) <= width) best = i;
        else break;
      }
      if (best == std::string::npos) {
        best = s.find(' ', start);
        if (best == std::string::npos) best = s.size();
      }
      end = best;
    }
    LINE_T piece;
    piece.text = s.substr(start, end - start);
    if (line.underline >= int(start) && line.underline < int(end)) piece.underline = line.underline - int(start);
    out.push_back(piece);
    if (end >= s.size()) break;
    start = end;
    while (start < s.size() && s[start] == ' ') start++;
    if (start >= s.size()) break;
  }
  return out;
}
}  // namespace

BOOL TextOutA(HDC h, int x, int y, LPCSTR text, int length) {
  GDI_LOCK;
  return textOut(h, x, y, 0, nullptr, text, length, nullptr);
}

BOOL ExtTextOutA(HDC h, int x, int y, UINT options, const RECT* r, LPCSTR text, UINT length, const int* dx) {
  GDI_LOCK;
  return textOut(h, x, y, options, r, text, int(length), dx);
}

int DrawTextA(HDC h, LPCSTR text, int length, RECT* r, UINT format) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || !r || (!text && length != 0)) return 0;
  if (length < 0) length = int(std::strlen(text));
  auto f = gdiCurrentFont(*dc);
  const FONT_METRICS_T& m = gdiFontMetrics(*f);
  int lineHeight = m.ascent + m.descent + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
  std::string all(text ? text : "", size_t(length));
  std::vector<LINE_T> lines;
  bool prefix = !(format & DT_NOPREFIX);
  if (format & DT_SINGLELINE) {
    lines.push_back(stripPrefix(expandTabs(all, *f, format & DT_EXPANDTABS), prefix));
  } else {
    size_t start = 0;
    for (size_t i = 0; i <= all.size(); i++) {
      if (i < all.size() && all[i] != '\n' && all[i] != '\r') continue;
      LINE_T l = stripPrefix(expandTabs(all.substr(start, i - start), *f, format & DT_EXPANDTABS), prefix);
      if (format & DT_WORDBREAK) {
        for (LINE_T& piece : wrap(l, *f, r->right - r->left)) lines.push_back(piece);
      } else {
        lines.push_back(l);
      }
      if (i < all.size() && all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') i++;
      start = i + 1;
    }
  }
  int widest = 0;
  for (const LINE_T& l : lines) widest = std::max(widest, gdiTextWidth(*f, l.text.data(), int(l.text.size())));
  int height = lineHeight * int(lines.size());
  if (format & DT_CALCRECT) {
    r->right = r->left + widest;
    r->bottom = r->top + height;
    return height;
  }
  int y = r->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = r->top + ((r->bottom - r->top) - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = r->bottom - lineHeight;
  }
  UINT oldAlign = dc->st.align;
  dc->st.align = TA_LEFT | TA_TOP;
  for (const LINE_T& l : lines) {
    int w = gdiTextWidth(*f, l.text.data(), int(l.text.size()));
    int x = r->left;
    if (format & DT_CENTER) x = r->left + ((r->right - r->left) - w) / 2;
    else if (format & DT_RIGHT) x = r->right - w;
    textOut(h, x, y, (format & DT_NOCLIP) ? 0u : UINT(ETO_CLIPPED), r, l.text.data(), int(l.text.size()), nullptr);
    if (l.underline >= 0 && l.underline < int(l.text.size())) {
      TARGET_T t;
      if (gdiTarget(h, &t)) {
        if (!(format & DT_NOCLIP)) {
          REGION_T box = gdiRegionRect(*r);
          box.offset(t.ox, t.oy);
          t.clip = gdiRegionCombine(t.clip, box, RGN_AND);
        }
        int ux = x + gdiTextWidth(*f, l.text.data(), l.underline);
        int uw = gdiGlyph(*f, gdiCharOf(*f, uint8_t(l.text[size_t(l.underline)]))).advance;
        gdiSpan(t, y + m.ascent + m.underlinePos, ux, ux + uw, gdiPixel(dc->st.text), R2_COPYPEN);
        gdiTargetDone(t);
      }
    }
    y += lineHeight;
  }
  dc->st.align = oldAlign;
  return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? (y - r->top) : height;
}
