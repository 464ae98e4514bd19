// Report lines: adding items, measuring, drawing with word wrap, fitting.
#include "print/quillet/qlline.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/locale/localeinfo.h"
#include "print/quillet/qldocument.h"
#include "print/quillet/qlerrors.h"

namespace {
// The leading # keeps the three marks apart: "#pagecount#" is not found inside "#subpagecount#",
// where a "b" stands before "pagecount#", so the order in which they are replaced does not matter.
const char* const PAGE_COUNT = "#pagecount#";
const char* const SUB_PAGE_COUNT = "#subpagecount#";
const char* const ZERO_SUB_PAGE_COUNT = "#zerosubpagecount#";

bool replaceFirst(std::string& s, const std::string& mark, const std::string& by) {
  size_t at = s.find(mark);
  if (at == std::string::npos) return false;
  s.replace(at, mark.size(), by);
  return true;
}

// A separator of the user's locale; an empty one (the user chose none) stays
// empty, `fallback` only when there is none to be had.
std::string localeText(LCTYPE type, const char* fallback) {
  char buf[8] = "";
  int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf);
  // The count returned includes the terminating zero, so an empty separator gives 1 and only a
  // failed call gives 0 and the fallback.
  return n > 0 ? std::string(buf) : fallback;
}

// The text read as a number and written as "%*.*n" writes it: thousands
// separators, `decimals` decimals, at least `width` characters (blanks in
// front). Text that is not a number comes back unchanged.
std::string formatNumber(const std::string& text, int decimals, int width) {
  std::string dec = localeText(LOCALE_SDECIMAL, "."), thou = localeText(LOCALE_STHOUSAND, ",");
  // An empty separator would match at every position in the loop below without moving i on, and
  // the loop would never end.
  if (dec.empty()) dec = ".";
  size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  if (b == std::string::npos) return text;
  std::string s;
  for (size_t i = b; i <= e;) {
    // The locale's decimal separator becomes the point that strtod reads. With a decimal comma
    // "1,5" is read as 1.5, while "1.5" fails the test below and comes back as it was.
    if (text.compare(i, dec.size(), dec) == 0) {
      s += '.';
      i += dec.size();
      continue;
    }
    char c = text[i++];
    // Thousands separators and blanks inside the text are refused here, and so are the words and
    // hexadecimal forms that strtod would otherwise accept, such as "inf" or "0x1F".
    if (!(std::isdigit((unsigned char)c) || c == '-' || c == '+' || c == 'e' || c == 'E')) return text;
    s += c;
  }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // Text that is only partly a number, such as "1-2", leaves end before the terminator; it is
  // returned unchanged, as is a value out of range.
  if (end == s.c_str() || *end || errno == ERANGE || !std::isfinite(v)) return text;
  decimals = std::clamp(decimals, 0, 18);
  // The largest double has 309 digits before the point; with the point and 18 decimals that still
  // fits.
  char buf[400];
  // The sign is left off so that the grouping below counts digits only; it is put back at the end.
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v));
  if (n <= 0 || n >= int(sizeof buf)) return text;
  std::string digits(buf), whole = digits, frac;
  if (size_t dot = digits.find('.'); dot != std::string::npos) {
    whole = digits.substr(0, dot);
    frac = digits.substr(dot + 1);
  }
  std::string out;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes before a digit when the digits from it to the end are a multiple of three:
    // of the seven digits in 1234567, before the 2 (six left) and the 5 (three left).
    if (i && (whole.size() - i) % 3 == 0) out += thou;
    out += whole[i];
  }
  // A value that rounds to zero loses its sign: -0.004 with two decimals gives "0.00", not
  // "-0.00".
  bool zero = (whole + frac).find_first_not_of('0') == std::string::npos;
  if (!frac.empty()) out += dec + frac;
  if (std::signbit(v) && !zero) out = "-" + out;
  // With a width of 8, "12.50" gets three blanks in front and "1,234.50" none; longer numbers are
  // never cut.
  if (int(out.size()) < width) out.insert(0, size_t(width - int(out.size())), ' ');
  return out;
}

bool blank(char c) { return c == ' '; }
}  // namespace

// Works on a copy, so an item's stored text keeps its marks and can be filled in again with later
// counts. A second mark of the same kind stays in the text, and either pointer may be null.
std::string qlReplacePageCounts(const std::string& text, int pageCount, int subPageCount, bool* counted, bool* zeroed) {
  std::string s = text;
  bool a = replaceFirst(s, PAGE_COUNT, std::to_string(pageCount));
  bool b = replaceFirst(s, SUB_PAGE_COUNT, std::to_string(subPageCount));
  bool z = replaceFirst(s, ZERO_SUB_PAGE_COUNT, "");
  if (counted) *counted = a || b;
  if (zeroed) *zeroed = z;
  return s;
}

void TQLLine::ComputeExtent() {
  int flowing = 0, right = 0;
  bool anyPositioned = false;
  for (const TQLLineItem& it : items) {
    if (it.kind != QL_ITEM_TEXT) continue;
    if (it.positioned) {
      anyPositioned = true;
      right = std::max(right, it.x + it.width);
    } else {
      flowing += it.width;
    }
  }
  flowingWidth = flowing;
  // Shapes do not count. Flowing widths of 120 and 80 beside a positioned text at 300 that is 50
  // wide give max(200, 350) = 350.
  extent = anyPositioned && flowing == 0 ? right : std::max(flowing, anyPositioned ? right : 0);
}

// ---- Adding items ----

TQLLineItem TQLDocument::textItem(const std::string& text, int decimals, int width) {
  TQLLineItem it;
  it.kind = QL_ITEM_TEXT;
  it.text = text;
  // -1 means the text is taken as it is; any other value asks for number formatting, where
  // negative values count as 0 decimals.
  if (decimals != -1) {
    it.text = formatNumber(text, decimals, 8);
    // This changes the document's current font, so text added later is right-aligned too until the
    // alignment is set again. It must come before the alignment is copied into the item below.
    font_.align = QL_ALIGN_RIGHT;
  }
  // A width of 0 stays 0 as the sign for MeasureLine to fill in the measured width.
  it.width = width == 0 ? 0 : HorizontalToDevice(width);
  // The item takes its own copy of the font, because the line is drawn later, when the current
  // font may have changed.
  it.font = TQLItemFont{font_.face, font_.height, font_.bold, font_.italic, font_.underline, font_.strikeOut, font_.color};
  it.align = font_.align;
  return it;
}

TQLLineItem TQLDocument::shapeItem(int kind, int x, int y, int width, int height, uint32_t penColor,
                                   uint32_t fillColor, bool filled, int penWidth, bool advance) {
  TQLLineItem it;
  it.kind = kind;
  it.x = PositionX(x);
  it.y = VerticalToDevice(y);
  it.width = HorizontalToDevice(width);
  it.height = VerticalToDevice(height);
  it.penColor = PrintColor(penColor);
  it.fillColor = PrintColor(fillColor);
  it.filled = filled;
  it.penWidth = HorizontalToDevice(penWidth);
  it.advance = advance;
  return it;
}

bool TQLDocument::addItem(TQLLineItem item, bool endOfLine) {
  if (state_ != QL_BUILDING) return false;
  // While a section is being collected its items bypass the pending line, and the end of a line is
  // the section's business, so nothing is drawn here.
  if (inHeader_) return headers_->AddItem(*this, item, endOfLine);
  line_.items.push_back(std::move(item));
  return endOfLine ? FlushLine() : true;
}

bool TQLDocument::AddText(const std::string& text, bool endOfLine, int column, int decimals, int width) {
  if (state_ != QL_BUILDING) return false;
  TQLLineItem it = textItem(text, decimals, width);
  // A negative column becomes the first one here; a column past the last is only caught when the
  // line is drawn, since the layout may change until then.
  it.column = std::max(0, column);
  return addItem(std::move(it), endOfLine);
}

bool TQLDocument::AddTextAt(const std::string& text, bool endOfLine, int x, int decimals, int width) {
  if (state_ != QL_BUILDING) return false;
  TQLLineItem it = textItem(text, decimals, width);
  it.x = layout_.left[0] + HorizontalToDevice(x);
  it.positioned = true;
  // An EQLError raised while the line is placed, for instance by a new page, comes back as false
  // here; AddText lets it through to the caller.
  try {
    return addItem(std::move(it), endOfLine);
  } catch (const EQLError&) {
    return false;
  }
}

bool TQLDocument::AddRectangle(int x, int y, int width, int height, uint32_t penColor, uint32_t fillColor, bool filled,
                               int penWidth, bool advance, bool everyPage) {
  if (state_ != QL_BUILDING) return false;
  TQLLineItem it = shapeItem(QL_ITEM_RECTANGLE, x, y, width, height, penColor, fillColor, filled, penWidth, advance);
  // The shape is recorded twice: in the global list for the pages that follow, and as an item of
  // this line. Inside a section the everyPage flag has no effect.
  if (everyPage && !inHeader_)
    globalItems_.push_back(TQLGraphicItem{QL_RECTANGLE, it.x, it.y, it.penWidth, it.width, it.height, 0, 0,
                                          it.penColor, it.fillColor, filled});
  return addItem(std::move(it), false);
}

bool TQLDocument::AddEllipse(int x, int y, int width, int height, uint32_t penColor, uint32_t fillColor, bool filled,
                             int penWidth, bool advance, bool everyPage) {
  if (state_ != QL_BUILDING) return false;
  TQLLineItem it = shapeItem(QL_ITEM_ELLIPSE, x, y, width, height, penColor, fillColor, filled, penWidth, advance);
  if (everyPage && !inHeader_)
    globalItems_.push_back(TQLGraphicItem{QL_ELLIPSE, it.x, it.y, it.penWidth, it.width, it.height, 0, 0,
                                          it.penColor, it.fillColor, filled});
  return addItem(std::move(it), false);
}

bool TQLDocument::AddLine(int x, int y, int length, bool vertical, uint32_t color, int penWidth, bool advance) {
  if (state_ != QL_BUILDING) return false;
  TQLLineItem it;
  it.kind = QL_ITEM_LINE;
  it.x = PositionX(x);
  it.y = VerticalToDevice(y);
  // The length runs along one axis and the pen's thickness across it, so the two are converted
  // with different scales, which matters when the printer's horizontal and vertical resolutions
  // differ. The extent not set stays 0, which keeps the line straight.
  if (vertical) {
    it.height = VerticalToDevice(length);
    it.penWidth = HorizontalToDevice(penWidth);
  } else {
    it.width = HorizontalToDevice(length);
    it.penWidth = VerticalToDevice(penWidth);
  }
  it.penColor = PrintColor(color);
  it.advance = advance;
  return addItem(std::move(it), false);
}

bool TQLDocument::AddXYLine(int x1, int y1, int x2, int y2, uint32_t color, int penWidth, bool advance, bool everyPage) {
  if (state_ != QL_BUILDING) return false;
  TQLLineItem it;
  it.kind = QL_ITEM_XYLINE;
  it.x = PositionX(x1);
  it.y = VerticalToDevice(y1);
  it.width = x2 == QL_EDGE ? QL_EDGE : PositionX(x2);   // the edge is resolved when drawn
  // Width and height hold the second end point here, not a size; drawShape turns them into
  // differences once the first point is known.
  it.height = VerticalToDevice(y2);
  it.penColor = PrintColor(color);
  it.penWidth = VerticalToDevice(penWidth);
  it.advance = advance;
  if (everyPage && !inHeader_) {
    TQLGraphicItem g;
    g.kind = QL_LINE;
    g.x = it.x;
    g.y = it.y;
    g.x2 = it.width;
    g.y2 = it.height;
    g.penWidth = it.penWidth;
    g.penColor = it.penColor;
    globalItems_.push_back(g);
  }
  return addItem(std::move(it), false);
}

bool TQLDocument::AddPicture(const std::string& fileName, int x, int y, int width, int height, bool advance) {
  if (state_ != QL_BUILDING) return false;
  // No colours or pen width are needed, because drawShape uses a pen of its own for pictures.
  TQLLineItem it = shapeItem(QL_ITEM_PICTURE, x, y, width, height, 0, 0, false, 0, advance);
  it.text = fileName;
  return addItem(std::move(it), false);
}

bool TQLDocument::FlushLine() {
  // Measuring has to come first: RenderLine uses the line's height to decide whether it still fits
  // on the page. The line is emptied even when it could not be placed, so a dropped line is not
  // tried again with the next one.
  MeasureLine(line_);
  bool placed = RenderLine(line_, nullptr);
  line_.Clear();
  return placed;
}

// ---- Measuring ----

HFONT TQLDocument::itemFont(const TQLItemFont& f) const {
  // The colour is not part of the key, because it is set on the device context when the text is
  // drawn; items differing only in colour share a font.
  QL_FONT_KEY_T key{f.face, f.height, f.bold, f.italic, f.underline, f.strikeOut};
  auto it = fonts_.find(key);
  // The handle stays owned by fonts_. Callers must not delete it, nor keep it past a later call
  // for another font, which may drop it.
  if (it != fonts_.end()) return it->second;
  // A report of many faces keeps a few: when there are too many they all
  // go (see dropFonts).
  if (fonts_.size() >= QL_KEPT_FONTS) dropFonts();
  HFONT font = CreateFontA(f.height, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, f.italic, f.underline, f.strikeOut,
                           DEFAULT_CHARSET, 0, 0, 0, 0, f.face.c_str());
  // A font that could not be created is not kept, so the next call tries again.
  if (font) fonts_.emplace(std::move(key), font);
  return font;
}

void TQLDocument::dropFonts() const {
  // A font still selected on the page cannot be deleted yet: it stays kept,
  // or nothing would ever delete it.
  for (auto it = fonts_.begin(); it != fonts_.end();) it = DeleteObject(it->second) ? fonts_.erase(it) : std::next(it);
}

int TQLDocument::TextWidth(const std::string& text, const TQLItemFont& font) {
  if (!measure_) return 0;
  HFONT f = itemFont(font);
  HGDIOBJ old = SelectObject(measure_, f);
  SIZE size{0, 0};
  GetTextExtentPoint32A(measure_, text.c_str(), int(text.size()), &size);
  // The old font goes back at once, because a font left selected could not be deleted by
  // dropFonts.
  SelectObject(measure_, old);
  return size.cx;
}

void TQLDocument::MeasureLine(TQLLine& line) {
  if (!measure_) return;
  for (TQLLineItem& it : line.items) {
    if (it.kind != QL_ITEM_TEXT) continue;
    bool counted = false;
    std::string text = qlReplacePageCounts(it.text, pageCount_, subPageCount_, &counted, nullptr);
    // The number of digits may have changed since the last measuring, so a text with a count is
    // always measured afresh, even if the program gave it a width.
    if (counted) it.width = 0;
    HFONT f = itemFont(it.font);
    HGDIOBJ old = SelectObject(measure_, f);
    TEXTMETRICA tm{};
    GetTextMetricsA(measure_, &tm);
    SIZE size{0, 0};
    GetTextExtentPoint32A(measure_, text.c_str(), int(text.size()), &size);
    SelectObject(measure_, old);
    // The height is only ever raised here. A caller that has taken items out of the line must set
    // it to 0 first, as renderOnce does.
    if (line.height < tm.tmHeight + tm.tmExternalLeading) {
      line.height = tm.tmHeight + tm.tmExternalLeading;
      line.descent = tm.tmDescent;
    }
    if (it.width == 0) it.width = size.cx;
    else if (it.align != QL_ALIGN_LEFT) it.width = std::min(it.width, int(size.cx));
  }
  line.ComputeExtent();
}

int TQLDocument::FitChars(const std::string& text, const TQLItemFont& font, int maxWidth) {
  if (text.empty()) return 0;
  int fit = 0;
  SIZE size{0, 0};
  if (measure_) {
    HFONT f = itemFont(font);
    HGDIOBJ old = SelectObject(measure_, f);
    GetTextExtentExPointA(measure_, text.c_str(), int(text.size()), std::max(0, maxWidth), &fit, nullptr, &size);
    SelectObject(measure_, old);
  }
  // If 9 characters of "Total amount due" fit, the cut would fall inside "amount", so it moves
  // back to 6, just after the blank. When the first character that does not fit is itself a blank,
  // the cut is already at the end of a word.
  if (fit < int(text.size()) && size.cx > maxWidth && !blank(text[size_t(fit)])) {
    // Back to just after the last blank that fits; a word alone is cut.
    for (int p = fit; p > 0; --p)
      if (blank(text[size_t(p - 1)])) {
        fit = p;
        break;
      }
  }
  // At least one character is taken even when none fits, or RenderLine would go round for ever on
  // a column narrower than one letter.
  return std::max(fit, 1);
}

// ---- Drawing ----

bool TQLDocument::RenderLine(TQLLine& line, TQLHeader* section) {
  for (;;) {
    // Each pass draws one printed line and leaves what remains in the line object, so the caller's
    // line is used up by wrapping. Parts already drawn stay on the page if a later pass cannot get
    // a new one.
    RENDER_STEP step = renderOnce(line, section);
    if (step == RENDER_DONE) return true;
    if (step == RENDER_DROPPED) return false;
  }
}

TQLDocument::RENDER_STEP TQLDocument::renderOnce(TQLLine& line, TQLHeader* section) {
  QL_LAYOUT_T& l = layout_;
  // Only body lines begin a page here; a section's lines are drawn where they are. The height is
  // not tested again on the new page, so a line taller than the text area is drawn anyway instead
  // of beginning pages without end.
  if (!section && (!canvas_ || l.currentY + line.height > l.textBottom)) {
    if (!NewPage(l.columnCount, false)) return RENDER_DROPPED;
  }
  if (!canvas_) return RENDER_DROPPED;
  HDC dc = canvas_;
  SetTextAlign(dc, TA_BASELINE);
  SetBkMode(dc, TRANSPARENT);
  RECT lineRect{l.left[0], l.currentY, l.right[0], 0};
  l.currentY += line.height;
  lineRect.bottom = l.currentY;
  // The zero point for the y of shapes: inside the frame and inner top margin of a section, or the
  // text top of the page for body lines.
  int origin = section ? section->top + section->penWidth + section->margin[1] : l.textTop;
  // One pixel separates lines: from y 100 with a height of 20 the text band is 100 to 120 and the
  // next line starts at 121.
  l.currentY += 1;
  RENDER_STEP result = RENDER_DONE;
  for (size_t i = 0; i < line.items.size(); ++i) {
    SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    TQLLineItem& it = line.items[i];
    if (it.kind != QL_ITEM_TEXT) {
      drawShape(line, it, section, origin, &lineRect);
      continue;
    }
    HFONT font = itemFont(it.font);
    HGDIOBJ oldFont = SelectObject(dc, font);
    std::string text = it.text;
    if (section) {
      bool counted = false, zeroed = false;
      text = qlReplacePageCounts(it.text, pageCount_, subPageCount_, &counted, &zeroed);
      // The reset follows the replacement, so the text carrying the mark still shows the old sub
      // page count and the items after it get 0.
      if (zeroed) subPageCount_ = 0;
      if (counted) {
        // Measuring again puts the counts into this item and the ones after
        // it: each left-aligned text whose width changes keeps its right
        // edge (right and centre alignment keep their own reference point).
        std::vector<int> oldWidths;
        for (const TQLLineItem& other : line.items) oldWidths.push_back(other.width);
        MeasureLine(line);
        for (size_t j = i; j < line.items.size(); ++j) {
          TQLLineItem& m = line.items[j];
          // An item at 100 whose width shrinks from 60 to 45 moves to 115 and still ends at 160.
          // Items before this one are already drawn and are left alone; the lower limit keeps a
          // growing text inside the section's frame.
          if (m.kind == QL_ITEM_TEXT && m.positioned && oldWidths[j] && m.align == QL_ALIGN_LEFT)
            m.x = std::max(l.left[0] + section->penWidth, m.x + oldWidths[j] - m.width);
        }
      }
    }
    int col = it.column < l.columnCount ? it.column : 0;
    int x;
    if (it.positioned) {
      // For positioned text x is the reference point of the alignment: the centre, the right edge
      // or the left edge. Centred on 500 with a width of 201 it starts at 399.
      x = it.align == QL_ALIGN_CENTRE ? int(std::trunc(it.x - it.width / 2.0))
          : it.align == QL_ALIGN_RIGHT ? it.x - it.width
                                       : it.x;
    } else if (section || it.align == QL_ALIGN_LEFT) {
      // In a section flowing texts follow one another from the running x, whatever their own
      // alignment.
      x = l.currentX[col];
    } else {
      x = it.align == QL_ALIGN_RIGHT ? l.right[0] - it.width
                                     : l.left[0] + int(std::trunc((l.right[0] - l.left[0] - it.width) / 2.0));
      // A text wider than the column starts at its left edge and wraps
      // there, rather than running off the page.
      x = std::max(x, l.left[0]);
    }
    int colRight = l.right[col];
    // Nothing can be shown from here on, so this item and those after it on the line are left out
    // and the line counts as done.
    if (x >= colRight) {
      SelectObject(dc, oldFont);
      break;
    }
    RECT r{x, lineRect.top, x + it.width, lineRect.bottom};
    size_t crlf = text.find("\r\n");
    bool wrapped = false;
    if (colRight < x + it.width || crlf != std::string::npos) {
      r.right = colRight;
      size_t n = size_t(FitChars(text, it.font, colRight - x));
      // A line break inside the part that fits ends it early: "ab\r\ncd" gives 2 characters. If
      // the text has to wrap before the break, the break stays in the rest for a later pass.
      if (crlf != std::string::npos && n >= crlf + 1) n = crlf;
      if (!section && (n > 0 || crlf != std::string::npos)) {
        // The rest starts after the part taken, its blanks and one line break.
        size_t at = n;
        while (at < text.size() && blank(text[at])) ++at;
        bool lineBreak = false;
        if (at < text.size() && text[at] == '\r') ++at, lineBreak = true;
        // Only one break is used up, so of "a\r\n\r\nb" the rest is "\r\nb", which gives an empty
        // line before "b".
        if (at < text.size() && text[at] == '\n') ++at, lineBreak = true;
        std::string taken = text.substr(0, n);
        // The rest keeps the item's position, alignment and font, so a positioned text continues
        // below at the same reference point.
        TQLLineItem rest = it;
        rest.text = text.substr(at);
        rest.width = TextWidth(rest.text, rest.font);
        // The items before this one are drawn already and go. Erasing shifts the elements that
        // `it` refers to, so from here on only the copies in rest and taken may be used.
        line.items.erase(line.items.begin(), line.items.begin() + std::ptrdiff_t(i));
        line.items[0] = rest;
        // A text used up without a line break leaves no line of its own.
        if (rest.text.empty() && !lineBreak) line.items.erase(line.items.begin());
        SetTextColor(dc, rest.font.color);
        // This has to be drawn before the line is measured again, because it needs the descent of
        // the line as it was.
        ExtTextOutA(dc, x, r.bottom - line.descent, ETO_CLIPPED, &r, taken.c_str(), UINT(taken.size()), nullptr);
        // Starting from 0 lets the next line be lower when the item with the tallest font has
        // already been drawn.
        line.height = 0;
        MeasureLine(line);
        // Measuring may have given the rest the width its text has with page counts put in. Body
        // text is drawn as it stands, so its plain width is set back and the extent computed
        // again.
        if (!rest.text.empty() || lineBreak) line.items[0].width = rest.width;
        line.ComputeExtent();
        wrapped = true;
      } else {
        // Sections do not wrap: the text is cut to what fits, because the section's height was
        // fixed when it was laid out.
        text.resize(n);
      }
    }
    if (wrapped) {
      // The rest is drawn as a line of its own, on a new page when it must.
      SelectObject(dc, oldFont);
      result = line.items.empty() ? RENDER_DONE : RENDER_AGAIN;
      break;
    }
    // The next flowing item starts at the end of this item's rectangle, which is its given width
    // even when the text is shorter. Text wider than the rectangle is clipped below.
    l.currentX[0] = r.right;
    SetTextColor(dc, it.font.color);
    ExtTextOutA(dc, x, r.bottom - line.descent, ETO_CLIPPED, &r, text.c_str(), UINT(text.size()), nullptr);
    SelectObject(dc, oldFont);
  }
  l.currentX[0] = l.left[0];
  return result;
}

// A graphic item of the line, its position resolved against the cursor.
void TQLDocument::drawShape(TQLLine& line, TQLLineItem& it, TQLHeader* section, int origin, RECT* lineRect) {
  QL_LAYOUT_T& l = layout_;
  HDC dc = canvas_;
  int width = it.width, height = it.height;
  if (it.kind == QL_ITEM_XYLINE) {
    int x1 = it.x == QL_CURRENT ? l.currentX[0] : it.x;
    // The end point becomes an extent: from x 100 to 400 is 300. With an origin of 200, y1 = 10
    // and y2 = 60 the line starts at 210 and the height is 200 + 60 - 210 = 50.
    width = it.width == QL_EDGE ? QL_EDGE : it.width - x1;
    int y1 = it.y == QL_CURRENT ? l.currentY - line.height : origin + it.y;
    height = it.height == QL_EDGE ? QL_EDGE : origin + it.height - y1;
  }
  int x = it.x == QL_CURRENT ? l.currentX[0] : it.x;
  int y = it.y == QL_CURRENT ? l.currentY - line.height : origin + it.y;
  if (width == QL_EDGE) width = l.right[0] - (it.kind == QL_ITEM_RECTANGLE || it.kind == QL_ITEM_ELLIPSE ? l.currentX[0] : x);
  // Down to the edge means to just above the inner bottom margin and frame of a section, or to the
  // bottom extent of the page in the body.
  if (height == QL_EDGE)
    height = section ? section->height + section->top - section->penWidth - section->margin[2] - y : l.bottomExtent - y;

  HGDIOBJ oldBrush = GetCurrentObject(dc, OBJ_BRUSH);
  HPEN pen = it.kind == QL_ITEM_PICTURE ? CreatePen(PS_INSIDEFRAME, 1, RGB(255, 0, 0))
                                        : CreatePen(PS_INSIDEFRAME, it.penWidth, it.penColor);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HBRUSH fill = 0;
  if ((it.kind == QL_ITEM_RECTANGLE || it.kind == QL_ITEM_ELLIPSE) && it.filled) fill = CreateSolidBrush(it.fillColor);
  // Without a fill the stock hollow brush lets what lies beneath show through. It is not ours to
  // delete, so fill stays null and only a brush created here is deleted below.
  SelectObject(dc, fill ? fill : HBRUSH(GetStockObject(HOLLOW_BRUSH)));
  switch (it.kind) {
    case QL_ITEM_RECTANGLE: Rectangle(dc, x, y, x + width, y + height); break;
    case QL_ITEM_ELLIPSE: Ellipse(dc, x, y, x + width, y + height); break;
    case QL_ITEM_LINE:
    case QL_ITEM_XYLINE:
      MoveToEx(dc, x, y, nullptr);
      LineTo(dc, x + width, y + height);
      break;
    case QL_ITEM_PICTURE: {
      // Only a rounded frame and the file name, cut to 256 characters, are drawn here; the page is
      // marked in the store as having pictures.
      RoundRect(dc, x, y, x + width, y + height, 5, 5);
      std::string name = it.text.substr(0, 256);
      SetTextAlign(dc, TA_BASELINE);
      TextOutA(dc, x, y + height, name.c_str(), int(name.size()));
      if (store_) store_->SetHasPictures(pageCount_, true);
      break;
    }
    default: break;
  }
  // The old brush and pen go back first, because GDI objects must not be deleted while selected in
  // a device context.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  if (fill) DeleteObject(fill);
  if (it.advance) {
    l.currentX[0] = x + width;
    lineRect->bottom = y + height;
    lineRect->top = y + height - line.height;
    l.currentY = y + height - line.height;
  }
}
