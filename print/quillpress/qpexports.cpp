// The exports that build the document: pages, the current font, margins,
// text, shapes, pictures, escapes and header sections.
#include "print/quillpress/qpexports.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/user/winuser.h"
#include "print/quillpress/qpdocument.h"
#include "print/quillpress/qpdraw.h"
#include "print/quillpress/qptext.h"
#include "print/quillpress/qpunits.h"

namespace {
// Turns export calls into items of the process's document, without drawing anything. Each call
// looks the document up afresh; text, shapes and pictures go into the open header section if there
// is one, otherwise to the page with the given number. Text takes the current font at the time of
// the call, so font calls must come before the text they affect. BeginHeader opens a section,
// EndHeader measures and closes it, and WriteHeaderToPage then places it. The Mm exports convert
// their lengths and pass on to the Inch ones.
enum : int32_t { QP_OK = 1, QP_FAILED = 0 };

// An item's 16-bit coordinate: values beyond its range stay at its ends, so
// that none turns into a sentinel.
int16_t coord(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }
// Testing for non-zero before narrowing matters: 256 cast straight to uint8_t would be 0.
uint8_t flag(int32_t v) { return v ? 1 : 0; }

// Null while no document exists; callers turn that into their own answer. The pointer must not be
// kept across ClearDocument or ClearPrinter, which replace the document.
SPrintout* printout() {
  SDocument* d = qpDocument();
  return d ? d->printout.get() : nullptr;
}
SFont* currentFont() {
  SDocument* d = qpDocument();
  return d ? &d->currentFont : nullptr;
}

// Adds an item to the open header section, when there is one and `routed`,
// else to the page of that number. Answers 0 when neither takes it.
int32_t addItem(int32_t pageNumber, std::unique_ptr<SLine> item, bool routed) {
  // When no place is found, the item is freed with its unique_ptr on return. The page lookup also
  // makes the page it finds the current one.
  SPrintout* p = printout();
  if (!p) return QP_FAILED;
  if (SHeader* h = routed ? qpHeaderOpen(*p) : nullptr) {
    qpHeaderAdd(*h, std::move(item));
    return QP_OK;
  }
  SPage* page = qpPageFind(*p, pageNumber);
  if (!page) return QP_FAILED;
  qpPageAdd(*page, std::move(item));
  return QP_OK;
}

// One text item per line of the text, all in the current font; the last one
// ends its line only when the caller says so.
int32_t addText(int32_t pageNumber, const char* text, int32_t length, int32_t lineEnd, int32_t column, int32_t x,
                int32_t decimals, int32_t widthLimit) {
  SPrintout* p = printout();
  if (!p) return QP_FAILED;
  SHeader* header = qpHeaderOpen(*p);
  SPage* page = header ? nullptr : qpPageFind(*p, pageNumber);
  if (!header && !page) return QP_FAILED;
  if (column < 0) column = 0;
  // A page with 3 columns takes 0 to 2; any other column, and every column inside a section,
  // becomes 0.
  if (!page || column >= page->columns) column = 0;
  // The item needs a pointer that outlives later font changes, so it gets the printout's record
  // and not the current font itself. currentFont() cannot be null here, since printout() has
  // already found the document.
  const SFont* font = qpFontIntern(*p, *currentFont());
  std::vector<std::string> lines = qpSplitLines(qpCopyText(text, length));
  for (size_t i = 0; i < lines.size(); ++i) {
    auto item = std::make_unique<SLine>();
    item->kind = QP_ITEM_TEXT;
    item->text = lines[i];
    item->lengthOrMove = uint16_t(std::min<size_t>(lines[i].size(), UINT16_MAX));
    item->x = coord(x);
    item->widthLimit = coord(widthLimit);
    item->font = font;
    // Three lines with lineEnd 0 get the flags 1, 1, 0, so a following text can continue on the
    // last line.
    item->lineEndOrHollow = i + 1 < lines.size() ? 1 : flag(lineEnd);
    item->alwaysDrawOrSingle = header ? 1 : 0;
    item->column = uint8_t(std::min(column, 255));
    item->decimalsOrPenWidth = coord(decimals);
    // A line counts as a marker only when it equals the marker exactly. qpDrawPage then switches
    // the position update and does not draw the text.
    item->positionMode = lines[i] == QP_MARK_NOUPDATE_ON ? 1 : lines[i] == QP_MARK_NOUPDATE_OFF ? 2 : 0;
    if (header)
      qpHeaderAdd(*header, std::move(item));
    else
      qpPageAdd(*page, std::move(item));
  }
  return QP_OK;
}

// Several SLine fields have a second meaning for shapes: the pen width sits in the decimals field,
// hollow in the line-end field and the move flag in the length field. `single` 0 lets repeatBefore
// draw ellipses, rectangles and XY lines again on continuation sheets.
int32_t addShape(int32_t page, int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h, int32_t penColor,
                 int32_t fillColor, int32_t hollow, int32_t penWidth, int32_t move, int32_t single) {
  auto item = std::make_unique<SLine>();
  item->kind = QP_ITEM_SHAPE;
  item->shapeKind = kind;
  item->x = coord(x);
  item->y = coord(y);
  item->widthOrX2 = coord(w);
  item->heightOrY2 = coord(h);
  item->penColor = qpColor(penColor);
  item->fillColor = qpColor(fillColor);
  item->lineEndOrHollow = flag(hollow);
  item->alwaysDrawOrSingle = flag(single);
  item->decimalsOrPenWidth = coord(penWidth);
  item->lengthOrMove = flag(move);
  return addItem(page, std::move(item), true);
}

// The box shapes: rectangles and ellipses.
int32_t addBox(int32_t page, int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
               int32_t fillColor, int32_t filled, int32_t penWidth, int32_t move, int32_t everyPage) {
  // Callers say filled and every page, while the item stores hollow and single, so both are
  // inverted here.
  return addShape(page, kind, x, y, width, height, penColor, fillColor, !filled, penWidth, move, !everyPage);
}

// Positions use the keeping conversion because -999 and -998 are not lengths, and scaling them
// would lose their meaning.
int32_t mmPos(int32_t v) { return qpMmToInchKeep(v, true, true); }
// Zero skips the conversion and so reaches the inch export as exactly 0, which for a text's width
// limit is also what the calls without a limit pass.
int32_t mmNonZero(int32_t v) { return v ? qpMmToInch(v) : 0; }

// Shows the wait cursor while the document is replaced.
template <typename F>
int32_t withWaitCursor(F replace) {
  // SetCursor answers the cursor it replaces, which is put back once the document has been
  // exchanged.
  HCURSOR before = SetCursor(LoadCursorA(0, MAKEINTRESOURCEA(IDC_WAIT_ID)));
  replace();
  SetCursor(before);
  return QP_OK;
}
}  // namespace

// ---- Pages, fonts and margins ----
QP_EXPORT int32_t CreatePage(int32_t columns) {
  // Success answers the new page's number, which the item exports take as their page argument; 0
  // means there is no document.
  SPrintout* p = printout();
  return p ? qpPageCreate(*p, columns) : QP_FAILED;
}

QP_EXPORT int32_t SetFont(const char* face, int32_t faceLength) {
  SFont* f = currentFont();
  std::string name = qpCopyText(face, faceLength);
  // An empty name fails before anything is changed, so the earlier face stays.
  if (!f || name.empty()) return QP_FAILED;
  f->face = name;
  f->faceLength = uint16_t(std::min<size_t>(name.size(), UINT16_MAX));
  return QP_OK;
}

QP_EXPORT int32_t SetFontSize(int32_t size, int32_t width) {
  SFont* f = currentFont();
  if (!f) return QP_FAILED;
  // Both values keep only their low 8 bits: 300 is stored as 44.
  f->size = uint8_t(size);
  f->width = uint8_t(width);
  return QP_OK;
}

QP_EXPORT int32_t SetFontStyle(int32_t style) {
  SFont* f = currentFont();
  if (!f) return QP_FAILED;
  // The whole style is replaced: a bit that is not set switches its attribute off. 18 is 16 + 2,
  // bold and centred. Centred wins when both alignment bits are set.
  f->underline = flag(style & 8);
  f->bold = flag(style & 16);
  f->italic = flag(style & 32);
  f->strikeOut = flag(style & 64);
  f->align = (style & 2) ? 1 : (style & 4) ? 2 : 0;
  // The same number also supplies the colour, so this call overrides an earlier SetColor.
  f->color = qpColor(style);
  return QP_OK;
}

// This and the next three switches change one attribute and leave the rest of the current font
// alone. Items already added keep the font record they point at.
QP_EXPORT int32_t SetUnderline(int32_t on) {
  SFont* f = currentFont();
  return f ? (f->underline = flag(on), QP_OK) : QP_FAILED;
}
QP_EXPORT int32_t SetBold(int32_t on) {
  SFont* f = currentFont();
  return f ? (f->bold = flag(on), QP_OK) : QP_FAILED;
}
QP_EXPORT int32_t SetItalic(int32_t on) {
  SFont* f = currentFont();
  return f ? (f->italic = flag(on), QP_OK) : QP_FAILED;
}
QP_EXPORT int32_t SetStrikeout(int32_t on) {
  SFont* f = currentFont();
  return f ? (f->strikeOut = flag(on), QP_OK) : QP_FAILED;
}

QP_EXPORT int32_t SetAlign(int32_t alignment) {
  SFont* f = currentFont();
  if (!f) return QP_FAILED;
  // The codes match SetFontStyle's alignment bits but are compared as whole values: 6 means left
  // here and centred there.
  f->align = alignment == 2 ? 1 : alignment == 4 ? 2 : 0;
  return QP_OK;
}

QP_EXPORT int32_t SetColor(int32_t color) {
  SFont* f = currentFont();
  return f ? (f->color = qpColor(color), QP_OK) : QP_FAILED;
}

// Needs no document, so it also works before one is made.
QP_EXPORT int32_t RGBToQuillpressColor(int32_t red, int32_t green, int32_t blue) {
  return qpPrintColor(red, green, blue);
}

QP_EXPORT int32_t SetMarginsInch(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  SPrintout* p = printout();
  if (!p) return QP_FAILED;
  // Margins belong to the printout and pages hold none of their own, so the last call counts for
  // pages created earlier as well.
  p->marginLeft = left;
  p->marginTop = top;
  p->marginRight = right;
  p->marginBottom = bottom;
  return QP_OK;
}

QP_EXPORT int32_t SetMarginsMm(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return SetMarginsInch(qpMmToInch(left), qpMmToInch(top), qpMmToInch(right), qpMmToInch(bottom));
}

QP_EXPORT int32_t SetAbsoluteMarginsInch(int32_t top, int32_t bottom, int32_t everyPage) {
  SPrintout* p = printout();
  if (!p) return QP_FAILED;
  p->absoluteTop = top;
  p->absoluteBottom = bottom;
  // qpDrawPage reads this flag: the absolute margins are applied on physical page 1, and on later
  // sheets only when it is set.
  p->absoluteEveryPage = flag(everyPage);
  return QP_OK;
}

QP_EXPORT int32_t SetAbsoluteMarginsMm(int32_t top, int32_t bottom, int32_t everyPage) {
  return SetAbsoluteMarginsInch(qpMmToInch(top), qpMmToInch(bottom), everyPage);
}

QP_EXPORT int32_t SetFirstPagePaperSource(int32_t binCode) {
  SPrintout* p = printout();
  int16_t bin = qpPaperBin(binCode);
  // A bin of 0 stands for a code that cannot be used; the call then fails and the earlier source
  // stays.
  if (!p || bin == 0) return QP_FAILED;
  p->firstPagePaperSource = bin;
  return QP_OK;
}

// ---- Items ----
QP_EXPORT int32_t WriteLineToPage(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t column,
                                  int32_t decimals) {
  // Position 0 leaves the text in the flow, and width limit 0 is passed along with it. Unlike the
  // position exports, this one drops addText's answer.
  addText(page, text, length, lineEnd, column, 0, decimals, 0);
  return QP_OK;   // also when no page has the number
}

QP_EXPORT int32_t WriteLineToPositionInch(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t x,
                                          int32_t decimals) {
  return WriteLineToPositionInchEx(page, text, length, lineEnd, x, decimals, 0);
}

QP_EXPORT int32_t WriteLineToPositionMm(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t x,
                                        int32_t decimals) {
  return WriteLineToPositionInch(page, text, length, lineEnd, qpMmToInch(x), decimals);
}

QP_EXPORT int32_t WriteLineToPositionInchEx(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t x,
                                            int32_t decimals, int32_t widthLimit) {
  // A negative x becomes 0 and the text flows, so the -999 sentinel has no effect of its own here.
  // These texts are stored in column 0.
  return addText(page, text, length, lineEnd, 0, x < 0 ? 0 : x, decimals, widthLimit);
}

QP_EXPORT int32_t WriteLineToPositionMmEx(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t x,
                                          int32_t decimals, int32_t widthLimit) {
  return WriteLineToPositionInchEx(page, text, length, lineEnd, qpMmToInch(x), decimals, mmNonZero(widthLimit));
}

QP_EXPORT int32_t ConfirmLines(int32_t page, int32_t lines) {
  SPrintout* p = printout();
  // Goes straight to the page, even while a header section is open.
  SPage* target = p ? qpPageFind(*p, page) : nullptr;
  if (!target) return QP_FAILED;
  auto item = std::make_unique<SLine>();
  item->kind = QP_ITEM_CONFIRM;
  // Clamping keeps a large request large: 300 becomes 255, where a cast would give 44.
  item->linesToConfirm = uint8_t(std::clamp(lines, 0, 255));
  // The font is fixed at this point, so changing it afterwards does not affect the check.
  item->font = qpFontIntern(*p, *currentFont());
  qpPageAdd(*target, std::move(item));
  return QP_OK;
}

QP_EXPORT int32_t DrawLineInch(int32_t page, int32_t x, int32_t y, int32_t length, int32_t vertical, int32_t color,
                               int32_t penWidth, int32_t move) {
  // A straight line has no every-page choice: it is drawn where it stands.
  return addShape(page, QP_SHAPE_LINE, x, y, length, flag(vertical), color, 0, 0, penWidth, move, 1);
}

QP_EXPORT int32_t DrawLineMm(int32_t page, int32_t x, int32_t y, int32_t length, int32_t vertical, int32_t color,
                             int32_t penWidth, int32_t move) {
  // The length may be -998, the edge of the body, so it is converted with the keeping variant and
  // different flags from the position.
  return DrawLineInch(page, mmPos(x), mmPos(y), qpMmToInchKeep(length, false, true), vertical, color,
                      qpMmToInch(penWidth), move);
}

QP_EXPORT int32_t DrawXYLineInch(int32_t page, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color,
                                 int32_t penWidth, int32_t move, int32_t everyPage) {
  return addShape(page, QP_SHAPE_XYLINE, x1, y1, x2, y2, color, 0, 0, penWidth, move, !everyPage);
}

QP_EXPORT int32_t DrawXYLineMm(int32_t page, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color,
                               int32_t penWidth, int32_t move, int32_t everyPage) {
  // Start and end points are converted with opposite flags, as the two ends of a line accept
  // different sentinels.
  return DrawXYLineInch(page, qpMmToInchKeep(x1, true, false), qpMmToInchKeep(y1, true, false),
                        qpMmToInchKeep(x2, false, true), qpMmToInchKeep(y2, false, true), color, mmNonZero(penWidth),
                        move, everyPage);
}

QP_EXPORT int32_t DrawRectInch(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                               int32_t fillColor, int32_t filled, int32_t penWidth, int32_t move, int32_t everyPage) {
  return addBox(page, QP_SHAPE_RECT, x, y, width, height, penColor, fillColor, filled, penWidth, move, everyPage);
}

QP_EXPORT int32_t DrawRectMm(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                             int32_t fillColor, int32_t filled, int32_t penWidth, int32_t move, int32_t everyPage) {
  return DrawRectInch(page, mmPos(x), mmPos(y), mmPos(width), mmPos(height), penColor, fillColor, filled,
                      mmNonZero(penWidth), move, everyPage);
}

QP_EXPORT int32_t DrawEllipInch(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                                int32_t fillColor, int32_t filled, int32_t penWidth, int32_t move, int32_t everyPage) {
  return addBox(page, QP_SHAPE_ELLIPSE, x, y, width, height, penColor, fillColor, filled, penWidth, move, everyPage);
}

QP_EXPORT int32_t DrawEllipMm(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                              int32_t fillColor, int32_t filled, int32_t penWidth, int32_t move, int32_t everyPage) {
  return DrawEllipInch(page, mmPos(x), mmPos(y), mmPos(width), mmPos(height), penColor, fillColor, filled,
                       mmNonZero(penWidth), move, everyPage);
}

QP_EXPORT int32_t DrawBitmapToPageInch(int32_t page, const char* name, int32_t length, int32_t x, int32_t y,
                                       int32_t width, int32_t height, int32_t move) {
  auto item = std::make_unique<SLine>();
  item->kind = QP_ITEM_PICTURE;
  item->picture = 1;
  // Only the trimmed name is stored, so success here does not mean that the picture can be loaded.
  item->text = qpTrimName(qpCopyText(name, length));
  item->x = coord(x);
  item->y = coord(y);
  item->widthOrX2 = coord(width);
  item->heightOrY2 = coord(height);
  item->lengthOrMove = flag(move);
  return addItem(page, std::move(item), true);
}

QP_EXPORT int32_t DrawBitmapToPageMm(int32_t page, const char* name, int32_t length, int32_t x, int32_t y,
                                     int32_t width, int32_t height, int32_t move) {
  return DrawBitmapToPageInch(page, name, length, mmPos(x), mmPos(y), mmPos(width), mmPos(height), move);
}

QP_EXPORT int32_t WriteEscape(int32_t page, int32_t escape, const char* data, int32_t length) {
  auto item = std::make_unique<SLine>();
  item->kind = QP_ITEM_ESCAPE;
  item->shapeKind = QP_SHAPE_ESCAPE;
  // The escape number travels in the x field and is held to 16 bits like a coordinate.
  item->x = coord(escape);
  // Escape data is bytes, not text: a NUL (as in a pass-through count) is
  // part of it.
  if (data && length > 0) item->text.assign(data, size_t(std::min<int32_t>(length, UINT16_MAX)));
  item->lengthOrMove = uint16_t(std::min<size_t>(item->text.size(), UINT16_MAX));
  // Not routed: an escape goes to the page even while a section is open.
  return addItem(page, std::move(item), false);
}

// ---- Header sections ----
QP_EXPORT int32_t BeginHeader(int32_t id, int32_t row, int32_t type) {
  SPrintout* p = printout();
  // On success the new section is current, and text, shapes and pictures go into it whatever page
  // number they carry, until it is closed. A section already in that slot is replaced.
  return p && qpHeaderBegin(*p, id, row, type) ? QP_OK : QP_FAILED;
}

QP_EXPORT int32_t SetHeaderPlacement(int32_t placement) {
  SPrintout* p = printout();
  // Works only between BeginHeader and EndHeader; without an open section nothing changes, yet the
  // answer is still success. Unknown values mean left.
  if (SHeader* h = p ? qpHeaderOpen(*p) : nullptr) h->placement = placement == 1 ? 1 : placement == 2 ? 2 : 0;
  return QP_OK;
}

QP_EXPORT int32_t SetHeaderFrameInch(int32_t kind, int32_t penColor, int32_t penWidth, int32_t fillColor,
                                     int32_t filled) {
  SPrintout* p = printout();
  if (SHeader* h = p ? qpHeaderOpen(*p) : nullptr) {
    // Unknown kinds become 1, the full body width.
    h->frameKind = kind == 0 ? 0 : kind == 2 ? 2 : 1;
    h->framePenColor = qpColor(penColor);
    // A negative width becomes 0 instead of wrapping to a very thick pen.
    h->framePenWidth = uint16_t(std::clamp<int32_t>(penWidth, 0, UINT16_MAX));
    h->frameFillColor = qpColor(fillColor);
    h->filled = flag(filled);
  }
  return QP_OK;
}

QP_EXPORT int32_t SetHeaderFrameMm(int32_t kind, int32_t penColor, int32_t penWidth, int32_t fillColor,
                                   int32_t filled) {
  return SetHeaderFrameInch(kind, penColor, qpMmToInch(penWidth), fillColor, filled);
}

QP_EXPORT int32_t SetHeaderWrap(int32_t repeatMode) {
  SPrintout* p = printout();
  // On continuation sheets 0 stops the section from being repeated, and 2 also drops a type 4
  // section when the sheet opens with a type 4 header of a lower id.
  if (SHeader* h = p ? qpHeaderOpen(*p) : nullptr) h->repeatMode = uint8_t(repeatMode);
  return QP_OK;
}

QP_EXPORT int32_t SetExtraLineCheck(int32_t lines) {
  SPrintout* p = printout();
  if (SHeader* h = p ? qpHeaderOpen(*p) : nullptr) {
    h->extraLines = uint8_t(std::clamp(lines, 0, 255));
    // Must be called before EndHeader, whose measuring works out the extra lines' height.
    h->extraLineFont = qpFontIntern(*p, *currentFont());
  }
  return QP_OK;
}

QP_EXPORT int32_t EndHeader() {
  SPrintout* p = printout();
  if (!p) return QP_OK;
  // qpHeaderMeasure clears the current section itself, except when it gets no DC: the section then
  // stays open and keeps taking items. The other branch only drops a leftover pointer.
  if (SHeader* h = qpHeaderOpen(*p))
    qpHeaderMeasure(*p, *h);
  else
    p->currentHeader = nullptr;
  return QP_OK;
}

QP_EXPORT int32_t WriteHeaderToPage(int32_t page, int32_t id, int32_t row, int32_t type) {
  SPrintout* p = printout();
  SHeader* h = p ? qpHeaderFind(*p, id, row, type) : nullptr;
  if (!h) return QP_FAILED;
  auto item = std::make_unique<SLine>();
  item->kind = QP_ITEM_HEADER;
  // The item borrows the section, which the printout owns, so one section can be placed many
  // times. Starting a new section under the same id later does not alter this reference.
  item->header = h;
  // Not routed, so a reference never ends up inside an open section.
  return addItem(page, std::move(item), false);
}

// ---- The document ----
QP_EXPORT int32_t ClearDocument() {
  // The current font and margins belong to the replaced document, so they start from their
  // defaults again, and earlier page numbers no longer apply. The printer object is kept.
  return withWaitCursor([] { qpDocumentClear(); });
}

QP_EXPORT int32_t ClearPrinter() {
  // Like ClearDocument, but the printer object is replaced as well, so the selection returns to
  // the default printer.
  return withWaitCursor([] { qpDocumentClearPrinter(); });
}
