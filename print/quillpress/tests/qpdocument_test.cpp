// The document as the exports build it: pages, text items and their fonts,
// shapes, pictures, escapes, header sections and the clearing exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "print/quillpress/qpdocument.h"
#include "print/quillpress/qpexports.h"

namespace {
// Builds a document through the exports and checks the records they leave behind, without drawing
// anything. Each fixture test gets a new temporary directory that stands in for both the profile
// and the registry, then a new document. The exports take no document argument: they work on the
// one that qpDocument() answers, and the helpers reach into that same one. Pages are numbered from
// 1 as in the exports, items from 0. The last two tests need no document and use their records
// directly.
class QpDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vxqpdocXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Both variables must be set before qpDocumentCreate, because a new document looks up the
    // default printer while it is being created.
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);   // no printers listed
    setenv("VX_REGISTRY_DIR", dir_.c_str(), 1);
    qpDocumentCreate();
  }
  void TearDown() override {
    // The document goes first, while its directory still exists. The variables are then cleared so
    // that later tests in the process do not look in a removed directory.
    qpDocumentDestroy();
    unsetenv("VX_PROFILE_DIR");
    unsetenv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(dir_);
  }
  SPrintout& printout() { return *qpDocument()->printout; }
  // at() throws for a page that does not exist, and page(0) turns into a huge index and throws
  // too, so a wrong number fails the test instead of reading outside the table.
  SPage& page(int n) { return *printout().pages.at(size_t(n - 1)); }
  SLine& item(int pageNumber, int i) { return *page(pageNumber).items.at(size_t(i)); }
  size_t items(int pageNumber) { return page(pageNumber).items.size(); }
  // A printer to measure header sections on, and a document standing on it.
  void listPrinter() {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the document is created from it.
    std::ofstream(dir_ + "/win.ini") << "[windows]\nDevice=Office,vxpng,FILE:\n[devices]\nOffice=vxpng,FILE:\n";
    // The document made by SetUp saw no win.ini, so a second one is needed to pick up the printer.
    // Call this before adding pages, since they would belong to the earlier document.
    qpDocumentCreate();
  }
  // Writes to column 0 with -1 decimals, which marks plain text; 0 or more would have the text
  // formatted as a number when it is drawn.
  int32_t write(int32_t pageNumber, const std::string& text, int32_t lineEnd = 1) {
    return WriteLineToPage(pageNumber, text.c_str(), int32_t(text.size()), lineEnd, 0, -1);
  }
  std::string dir_;
};

TEST_F(QpDocument, PagesNumberOnWhateverTheColumns) {
  EXPECT_EQ(CreatePage(0), 1);
  EXPECT_EQ(CreatePage(3), 2);
  EXPECT_EQ(CreatePage(-4), 3);
  EXPECT_EQ(page(2).columns, 3);
  EXPECT_EQ(page(3).columns, 0);   // negative counts become 0
  EXPECT_EQ(printout().pageCount, 3);
}

TEST_F(QpDocument, ANewDocumentHasItsDefaults) {
  SDocument& d = *qpDocument();
  EXPECT_EQ(d.currentFont.face, "Arial");
  EXPECT_EQ(d.currentFont.size, 12);
  EXPECT_EQ(d.ownsPrinter, 1);
  SPrintout& p = printout();
  EXPECT_EQ(p.marginLeft, 100);
  EXPECT_EQ(p.marginBottom, 100);
  EXPECT_EQ(p.printer, d.printer.get());
  EXPECT_EQ(p.charts.size(), 1u);   // slot 0, empty
  EXPECT_EQ(p.charts[0], nullptr);
  // This reference is read only before the lookup of page 12000 below, as growing the table may
  // move its entries.
  QP_CONTINUATION_T& c = qpContinuation(p, 1);
  EXPECT_EQ(c.startItem, 1);
  EXPECT_EQ(c.textOffset, 0);
  EXPECT_EQ(c.subPages, 1);
  // The table grows with the pages, past the 9,997 a fixed table would hold.
  EXPECT_EQ(qpContinuation(p, 12000).subPages, 1);
  EXPECT_GE(p.continuation.size(), 12000u);
  // The values are startItem, textOffset and subPages in that order. The reset puts the first two
  // back to 1 and 0 but leaves the 3 sub-pages.
  qpContinuation(p, 2) = {7, 30, 3};
  p.lastPhysicalPage = 4;
  p.currentLogicalPage = 2;
  qpContinuationReset(p);
  EXPECT_EQ(qpContinuation(p, 2).startItem, 1);
  EXPECT_EQ(qpContinuation(p, 2).textOffset, 0);
  EXPECT_EQ(qpContinuation(p, 2).subPages, 3);   // kept
  EXPECT_EQ(p.lastPhysicalPage, 0);
  EXPECT_EQ(p.currentLogicalPage, 0);
}

// The first page of a number is found and becomes the current page.
TEST_F(QpDocument, PageLookupMakesThePageCurrent) {
  CreatePage(0);
  CreatePage(0);
  EXPECT_EQ(qpPageFind(printout(), 2), &page(2));
  EXPECT_EQ(printout().currentPage, &page(2));
  EXPECT_EQ(qpPageFind(printout(), 5), nullptr);
  EXPECT_EQ(printout().currentPage, &page(2));   // a miss leaves it
  // Adding an item looks its page up in the same way, so the current page changes from 2 to 1 as a
  // side effect.
  write(1, "x");
  EXPECT_EQ(printout().currentPage, &page(1));
}

// Every item export given a page that no page has adds nothing and answers
// 0, except WriteLineToPage, which answers 1.
TEST_F(QpDocument, AnItemForAMissingPageAddsNothing) {
  listPrinter();
  ASSERT_EQ(CreatePage(0), 1);
  ASSERT_EQ(CreatePage(0), 2);
  ASSERT_EQ(CreatePage(0), 3);
  // The section exists so that WriteHeaderToPage below can fail only because of its page, not for
  // want of a section.
  ASSERT_EQ(BeginHeader(1, 0, 2), 1);
  // The section must be closed before the cases run: while one is open, texts and shapes go into
  // it and the page number is not looked at.
  ASSERT_EQ(EndHeader(), 1);
  struct CASE_T {
    const char* name;
    std::function<int32_t()> call;
    int32_t answer;
  };
  const CASE_T cases[] = {
      {"WriteLineToPage", [] { return WriteLineToPage(9, "x", 1, 1, 0, -1); }, 1},
      {"WriteLineToPositionInch", [] { return WriteLineToPositionInch(9, "x", 1, 1, 10, -1); }, 0},
      {"WriteLineToPositionMmEx", [] { return WriteLineToPositionMmEx(9, "x", 1, 1, 10, -1, 5); }, 0},
      {"ConfirmLines", [] { return ConfirmLines(9, 2); }, 0},
      {"DrawLineInch", [] { return DrawLineInch(9, 0, 0, 100, 0, 0, 0, 0); }, 0},
      {"DrawXYLineMm", [] { return DrawXYLineMm(9, 0, 0, 10, 10, 0, 0, 0, 0); }, 0},
      {"DrawRectInch", [] { return DrawRectInch(9, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0); }, 0},
      {"DrawEllipMm", [] { return DrawEllipMm(9, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0); }, 0},
      {"DrawBitmapToPageInch", [] { return DrawBitmapToPageInch(9, "a.bmp", 5, 0, 0, 10, 10, 0); }, 0},
      {"WriteEscape", [] { return WriteEscape(9, 4, "ab", 2); }, 0},
      {"WriteHeaderToPage", [] { return WriteHeaderToPage(9, 1, 0, 2); }, 0},
      {"WriteLineToPage page 0", [] { return WriteLineToPage(0, "x", 1, 1, 0, -1); }, 1},
  };
  for (const CASE_T& c : cases) {
    EXPECT_EQ(c.call(), c.answer) << c.name;
    // All three pages are counted after each call, so an item that lands on the wrong page is
    // reported under the name of the call that put it there.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(items(n), 0u) << c.name;
  }
  // The page is looked up before the current font is recorded: a refused item leaves no font
  // record behind either.
  EXPECT_EQ(printout().fonts.size(), 0u);
}

TEST_F(QpDocument, ItemsKeepTheFontTheyWereAddedWith) {
  CreatePage(0);
  write(1, "one");
  write(1, "two");
  ASSERT_EQ(SetFont("Courier New", 11), 1);
  SetBold(1);
  write(1, "three");
  ASSERT_EQ(items(1), 3u);
  // Items hold pointers into the printout's font list, so comparing the pointers shows whether a
  // record is shared, not merely whether two fonts look alike.
  EXPECT_EQ(item(1, 0).font, item(1, 1).font);   // equal fonts share one record
  EXPECT_NE(item(1, 0).font, item(1, 2).font);
  EXPECT_EQ(item(1, 0).font->face, "Arial");     // not changed by the later SetFont
  EXPECT_EQ(item(1, 2).font->face, "Courier New");
  EXPECT_EQ(item(1, 2).font->bold, 1);
  EXPECT_EQ(printout().fonts.size(), 2u);
  // Back to the first font: its record again, no third one.
  SetFont("Arial", 5);
  // Bold takes part in the comparison as well as the face. Without this line the font would be a
  // bold Arial and would get a third record.
  SetBold(0);
  write(1, "four");
  EXPECT_EQ(item(1, 3).font, item(1, 0).font);
  EXPECT_EQ(printout().fonts.size(), 2u);
  // The face compares with its case.
  SetFont("ARIAL", 5);
  write(1, "five");
  EXPECT_EQ(printout().fonts.size(), 3u);
}

TEST_F(QpDocument, FontExports) {
  // The font exports change this record in place, so the reference shows the result of each later
  // call.
  SFont& f = qpDocument()->currentFont;
  EXPECT_EQ(SetFont("", 0), 0);
  EXPECT_EQ(SetFont(nullptr, 6), 0);
  EXPECT_EQ(SetFont("\0abc", 4), 0);   // empty before its NUL
  EXPECT_EQ(f.face, "Arial");
  // The length cuts the name: the first 15 bytes are "Times New Roman" and the "XYZ" after them is
  // dropped.
  EXPECT_EQ(SetFont("Times New RomanXYZ", 15), 1);
  EXPECT_EQ(f.face, "Times New Roman");
  EXPECT_EQ(f.faceLength, 15);
  // 300 does not fit in a byte and wraps to 44.
  EXPECT_EQ(SetFontSize(300, 7), 1);   // kept in one byte
  EXPECT_EQ(f.size, 300 % 256);
  EXPECT_EQ(f.width, 7);
  // One argument carries either style bits or a colour. The bits here all lie in the low byte,
  // which a print colour leaves at 0: red 1, green 2, blue 3 gives 0x03020100, and dropping the
  // low byte leaves 0x030201.
  struct STYLE_T {
    int32_t style;
    uint8_t underline, bold, italic, strikeOut, align;
    uint32_t color;
  } styles[] = {
      {8, 1, 0, 0, 0, 0, 0},  {16 | 32, 0, 1, 1, 0, 0, 0}, {64 | 2, 0, 0, 0, 1, 1, 0},
      {4, 0, 0, 0, 0, 2, 0},  {2 | 4, 0, 0, 0, 0, 1, 0},
      {RGBToQuillpressColor(1, 2, 3), 0, 0, 0, 0, 0, 0x030201},
  };
  // The calls build on one another without a reset, so the zeros in each row also show that
  // SetFontStyle replaces the whole style: bold and italic from the second row are gone in the
  // third.
  for (const STYLE_T& s : styles) {
    EXPECT_EQ(SetFontStyle(s.style), 1);
    EXPECT_EQ(f.underline, s.underline) << s.style;
    EXPECT_EQ(f.bold, s.bold) << s.style;
    EXPECT_EQ(f.italic, s.italic) << s.style;
    EXPECT_EQ(f.strikeOut, s.strikeOut) << s.style;
    EXPECT_EQ(f.align, s.align) << s.style;
    EXPECT_EQ(f.color, s.color) << s.style;
  }
  // Only exactly 2 and 4 choose an alignment. They are not tested as bits, so 6 gives 0, and any
  // other value also sets 0 rather than keeping the previous one.
  struct ALIGN_T {
    int32_t given;
    uint8_t align;
  } aligns[] = {{2, 1}, {4, 2}, {1, 0}, {0, 0}, {6, 0}};
  for (const ALIGN_T& a : aligns) {
    EXPECT_EQ(SetAlign(a.given), 1);
    EXPECT_EQ(f.align, a.align) << a.given;
  }
  EXPECT_EQ(SetColor(RGBToQuillpressColor(255, 0, 0)), 1);
  EXPECT_EQ(f.color, 0xffu);
  // The flags are stored as 0 or 1, so 5 becomes 1.
  EXPECT_EQ(SetUnderline(5), 1);
  EXPECT_EQ(f.underline, 1);
  EXPECT_EQ(SetStrikeout(0), 1);
  EXPECT_EQ(f.strikeOut, 0);
  EXPECT_EQ(RGBToQuillpressColor(255, 0, 0), 65280);
}

TEST_F(QpDocument, TextIsSplitAtLineBreaks) {
  CreatePage(0);
  const char text[] = "A\r\n\r\nB";
  // Six bytes: A, CR, LF, CR, LF, B. Each CR LF pair ends one line, which leaves an empty piece
  // between the two pairs.
  EXPECT_EQ(WriteLineToPage(1, text, 6, 0, 0, -1), 1);
  ASSERT_EQ(items(1), 3u);
  const char* texts[] = {"A", "", "B"};
  const uint8_t ends[] = {1, 1, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(item(1, i).text, texts[i]);
    // Pieces before the last end their line whatever the caller passed; only the last one takes
    // the lineEnd argument, here 0.
    EXPECT_EQ(item(1, i).lineEndOrHollow, ends[i]);
    EXPECT_EQ(item(1, i).sequence, i + 1);
    EXPECT_EQ(item(1, i).font, item(1, 0).font);
  }
  // A length beyond the text stops at its NUL; a negative one is empty.
  EXPECT_EQ(WriteLineToPage(1, "xy", 50, 1, 0, 2), 1);
  EXPECT_EQ(item(1, 3).text, "xy");
  EXPECT_EQ(item(1, 3).lengthOrMove, 2);
  // Adding only records the number of decimals. The text stays as given until it is drawn, when it
  // is formatted once.
  EXPECT_EQ(item(1, 3).decimalsOrPenWidth, 2);
  // An empty text still adds an item, so a blank line keeps its place on the page.
  EXPECT_EQ(WriteLineToPage(1, "xy", -3, 1, 0, -1), 1);
  EXPECT_EQ(WriteLineToPage(1, nullptr, 4, 1, 0, -1), 1);
  EXPECT_EQ(item(1, 4).text, "");
  EXPECT_EQ(item(1, 5).text, "");
  // The marker is recognised as it is added. Items with positionMode set are passed over when the
  // largest font of a line is looked for.
  EXPECT_EQ(WriteLineToPage(1, QP_MARK_NOUPDATE_ON, int32_t(strlen(QP_MARK_NOUPDATE_ON)), 1, 0, -1), 1);
  EXPECT_EQ(item(1, 6).positionMode, 1);
}

TEST_F(QpDocument, ColumnsAndPositionsOfTexts) {
  CreatePage(3);
  // The page has three columns, so 0 to 2 are kept and anything else falls back to column 0,
  // including 300, which would be 44 in one byte.
  struct CASE_T {
    int32_t column;
    uint8_t kept;
  } cases[] = {{0, 0}, {2, 2}, {3, 0}, {-1, 0}, {300, 0}};
  for (const CASE_T& c : cases) WriteLineToPage(1, "t", 1, 1, c.column, -1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(item(1, int(i)).column, cases[i].kept) << cases[i].column;
  size_t at = items(1);
  EXPECT_EQ(WriteLineToPositionInch(1, "t", 1, 1, -50, -1), 1);
  EXPECT_EQ(WriteLineToPositionInchEx(1, "t", 1, 1, 250, -1, 120), 1);
  // Drawing takes an x of 0 to mean "at the flow position", so a negative x is stored as 0 to get
  // the same treatment.
  EXPECT_EQ(item(1, int(at)).x, 0);   // negative x is the flow
  EXPECT_EQ(item(1, int(at + 1)).x, 250);
  EXPECT_EQ(item(1, int(at + 1)).widthLimit, 120);
}

// The millimetre twins convert what their inch twins store, and keep the
// sentinels where they may stand.
TEST_F(QpDocument, MillimetreExportsStoreWhatTheirInchTwinsWould) {
  CreatePage(0);
  struct CASE_T {
    const char* name;
    std::function<int32_t()> call;
    int16_t x, y, w, h, pen, limit;
  };
  // 254 converts to 100.39 and is cut to 100; 508 gives 200 and 127 gives 50. A sentinel is kept
  // only where that argument allows it: elsewhere -999 and -998 are ordinary lengths and both
  // become -394. The argument after the length in the DrawLine calls is stored as 0 or 1, so 7 is
  // kept as 1.
  const CASE_T cases[] = {
      {"DrawLineMm", [] { return DrawLineMm(1, 254, -999, 254, 1, 0, 254, 0); }, 100, -999, 100, 1, 100, 0},
      {"DrawLineMm edges", [] { return DrawLineMm(1, -998, -999, -998, 0, 0, 0, 0); }, -998, -999, -998, 0, 0, 0},
      {"DrawLineMm current length", [] { return DrawLineMm(1, 0, 0, -999, 0, 0, 0, 0); }, 0, 0, -394, 0, 0, 0},
      {"DrawXYLineMm", [] { return DrawXYLineMm(1, -999, -999, -998, -998, 0, 0, 0, 0); },
       -999, -999, -998, -998, 0, 0},
      {"DrawXYLineMm swapped", [] { return DrawXYLineMm(1, -998, -998, -999, -999, 0, 254, 0, 0); },
       -394, -394, -394, -394, 100, 0},
      {"DrawRectMm", [] { return DrawRectMm(1, 254, -999, -998, 508, 0, 0, 1, 0, 0, 0); }, 100, -999, -998, 200, 0, 0},
      {"DrawEllipMm", [] { return DrawEllipMm(1, -998, 127, 254, -999, 0, 0, 0, 1, 0, 0); }, -998, 50, 100, -999, 0, 0},
      {"DrawBitmapToPageMm", [] { return DrawBitmapToPageMm(1, "a", 1, 254, -999, -998, 254, 0); },
       100, -999, -998, 100, -1, 0},
      {"DrawLineInch", [] { return DrawLineInch(1, 254, -999, 254, 7, 0, 254, 0); }, 254, -999, 254, 1, 254, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CASE_T& c = cases[i];
    EXPECT_EQ(c.call(), 1) << c.name;
    // Each call must add exactly one item, or index i below would no longer belong to case i;
    // hence the fatal check.
    ASSERT_EQ(items(1), i + 1) << c.name;
    SLine& l = item(1, int(i));
    EXPECT_EQ(l.x, c.x) << c.name;
    EXPECT_EQ(l.y, c.y) << c.name;
    EXPECT_EQ(l.widthOrX2, c.w) << c.name;
    EXPECT_EQ(l.heightOrY2, c.h) << c.name;
    EXPECT_EQ(l.decimalsOrPenWidth, c.pen) << c.name;
  }
  size_t at = items(1);
  WriteLineToPositionMm(1, "t", 1, 1, 254, -1);
  // The x of -254 becomes -100 and then 0, the flow position, while the width limit of 254 is
  // converted to 100 independently of it.
  WriteLineToPositionMmEx(1, "t", 1, 1, -254, -1, 254);
  WriteLineToPositionMmEx(1, "t", 1, 1, 254, -1, 0);
  EXPECT_EQ(item(1, int(at)).x, 100);
  EXPECT_EQ(item(1, int(at + 1)).x, 0);
  EXPECT_EQ(item(1, int(at + 1)).widthLimit, 100);
  EXPECT_EQ(item(1, int(at + 2)).widthLimit, 0);
  SetMarginsMm(254, 508, 0, -254);
  EXPECT_EQ(printout().marginLeft, 100);
  EXPECT_EQ(printout().marginTop, 200);
  EXPECT_EQ(printout().marginRight, 0);
  // Margins are converted without a lower bound, so a negative one stays negative.
  EXPECT_EQ(printout().marginBottom, -100);
  SetAbsoluteMarginsMm(254, 127, 1);
  EXPECT_EQ(printout().absoluteTop, 100);
  EXPECT_EQ(printout().absoluteBottom, 50);
  EXPECT_EQ(printout().absoluteEveryPage, 1);
}

TEST_F(QpDocument, ShapesPicturesAndEscapes) {
  CreatePage(0);
  int32_t red = RGBToQuillpressColor(255, 0, 0), blue = RGBToQuillpressColor(0, 0, 255);
  // The rectangle passes its flags set and the ellipse passes them clear. Two of the fields hold
  // the opposite of the argument: filled is stored as hollow 0, and repeated on every sheet as
  // single 0.
  EXPECT_EQ(DrawRectInch(1, 10, 20, 30, 40, red, blue, 1, 3, 1, 1), 1);
  EXPECT_EQ(DrawEllipInch(1, 10, 20, 30, 40, red, blue, 0, 0, 0, 0), 1);
  EXPECT_EQ(DrawXYLineInch(1, 1, 2, 3, 4, blue, 2, 0, 0), 1);
  // The 12 bytes include four trailing spaces, which are trimmed from the stored name.
  EXPECT_EQ(DrawBitmapToPageInch(1, "logo.bmp    ", 12, 5, 6, 7, 8, 1), 1);
  EXPECT_EQ(WriteEscape(1, 4103, "data", 4), 1);
  EXPECT_EQ(ConfirmLines(1, 3), 1);
  SLine& rect = item(1, 0);
  EXPECT_EQ(rect.kind, QP_ITEM_SHAPE);
  EXPECT_EQ(rect.shapeKind, QP_SHAPE_RECT);
  EXPECT_EQ(rect.penColor, 0xffu);
  EXPECT_EQ(rect.fillColor, 0xff0000u);
  EXPECT_EQ(rect.lineEndOrHollow, 0);      // filled
  EXPECT_EQ(rect.alwaysDrawOrSingle, 0);   // drawn again on every sheet
  EXPECT_EQ(rect.lengthOrMove, 1);
  SLine& ellipse = item(1, 1);
  EXPECT_EQ(ellipse.shapeKind, QP_SHAPE_ELLIPSE);
  EXPECT_EQ(ellipse.lineEndOrHollow, 1);
  EXPECT_EQ(ellipse.alwaysDrawOrSingle, 1);
  EXPECT_EQ(item(1, 2).shapeKind, QP_SHAPE_XYLINE);
  SLine& picture = item(1, 3);
  EXPECT_EQ(picture.kind, QP_ITEM_PICTURE);
  EXPECT_EQ(picture.picture, 1);
  EXPECT_EQ(picture.text, "logo.bmp");
  SLine& escape = item(1, 4);
  EXPECT_EQ(escape.shapeKind, QP_SHAPE_ESCAPE);
  // An escape has no position; its x field carries the escape number instead.
  EXPECT_EQ(escape.x, 4103);
  EXPECT_EQ(escape.text, "data");
  EXPECT_EQ(escape.lengthOrMove, 4);
  SLine& confirm = item(1, 5);
  EXPECT_EQ(confirm.kind, QP_ITEM_CONFIRM);
  EXPECT_EQ(confirm.linesToConfirm, 3);
  // The font is needed because the room check multiplies its line height by the line count: with a
  // height of 20 at y 100, three lines need a bottom limit of at least 160.
  EXPECT_NE(confirm.font, nullptr);
  // Coordinates beyond 16 bits stay at its ends and never become a sentinel.
  EXPECT_EQ(DrawLineInch(1, 65536 - 999, 70000, 10, 0, 0, 0, 0), 1);
  EXPECT_EQ(item(1, 6).x, 32767);
  EXPECT_EQ(item(1, 6).y, 32767);
}

TEST_F(QpDocument, HeaderSectionsTakeItemsWhileOpen) {
  listPrinter();
  // With two columns, column 1 would be valid on the page, so the 0 checked below comes from the
  // text being in a section.
  CreatePage(2);
  ASSERT_EQ(BeginHeader(5, 0, 2), 1);
  SHeader* h = printout().currentHeader;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->placement, 1);
  EXPECT_EQ(h->frameKind, 1);
  EXPECT_EQ(h->repeatMode, 1);
  EXPECT_EQ(h->framePenWidth, 0);
  EXPECT_EQ(WriteLineToPage(77, "in the header", 13, 1, 1, -1), 1);   // the page is not looked at
  EXPECT_EQ(DrawRectInch(77, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(DrawBitmapToPageInch(77, "p.bmp", 5, 0, 0, 10, 10, 0), 1);
  // This and the escape below go to page 1 although a section is open, which is why the page ends
  // up with two items and the section with three.
  EXPECT_EQ(ConfirmLines(1, 1), 1);    // always to the page
  EXPECT_EQ(WriteEscape(1, 1, "", 0), 1);
  EXPECT_EQ(SetHeaderPlacement(2), 1);
  EXPECT_EQ(SetHeaderFrameMm(2, RGBToQuillpressColor(0, 255, 0), 254, 0, 1), 1);
  EXPECT_EQ(SetHeaderWrap(2), 1);
  // The size has to change before SetExtraLineCheck, which records the font that is current at
  // that moment.
  SetFontSize(20, 0);
  EXPECT_EQ(SetExtraLineCheck(2), 1);
  ASSERT_EQ(h->items.size(), 3u);
  EXPECT_EQ(h->items[0]->alwaysDrawOrSingle, 1);   // header texts always draw
  EXPECT_EQ(h->items[0]->column, 0);
  EXPECT_EQ(h->items[2]->sequence, 3);
  EXPECT_EQ(items(1), 2u);
  EXPECT_EQ(h->placement, 2);
  EXPECT_EQ(h->frameKind, 2);
  EXPECT_EQ(h->framePenColor, 0xff00u);
  EXPECT_EQ(h->framePenWidth, 100);
  EXPECT_EQ(h->filled, 1);
  EXPECT_EQ(h->repeatMode, 2);
  EXPECT_EQ(h->extraLines, 2);
  ASSERT_NE(h->extraLineFont, nullptr);
  EXPECT_EQ(h->extraLineFont->size, 20);
  EXPECT_EQ(EndHeader(), 1);
  EXPECT_EQ(h->closed, 1);
  // EndHeader only ends the collecting. The printout still holds the section, so h stays valid for
  // the checks that follow.
  EXPECT_EQ(printout().currentHeader, nullptr);
  // Closed: settings change nothing, items go to the page again.
  EXPECT_EQ(SetHeaderPlacement(0), 1);
  EXPECT_EQ(h->placement, 2);
  EXPECT_EQ(EndHeader(), 1);
  EXPECT_EQ(WriteLineToPage(1, "body", 4, 1, 0, -1), 1);
  EXPECT_EQ(items(1), 3u);
  EXPECT_EQ(item(1, 2).alwaysDrawOrSingle, 0);
  EXPECT_EQ(WriteHeaderToPage(1, 5, 0, 2), 1);
  EXPECT_EQ(item(1, 3).kind, QP_ITEM_HEADER);
  // The page item points at the section itself and not at a copy.
  EXPECT_EQ(item(1, 3).header, h);
}

TEST_F(QpDocument, HeaderTablesAndTheirBounds) {
  CreatePage(0);
  ASSERT_EQ(BeginHeader(5, 0, 2), 1);
  SHeader* two = printout().currentHeader;
  EndHeader();
  ASSERT_EQ(WriteHeaderToPage(1, 5, 0, 2), 1);
  // Types 2 and 11 share their table: the type-11 section replaces it.
  ASSERT_EQ(BeginHeader(5, 0, 11), 1);
  SHeader* eleven = printout().currentHeader;
  EndHeader();
  EXPECT_EQ(qpHeaderFind(printout(), 5, 0, 2), eleven);
  EXPECT_EQ(eleven->type, 11);
  // Replacing a table entry must not destroy the old section while a page item refers to it; both
  // this check and the next rely on it being alive.
  EXPECT_EQ(item(1, 0).header, two);   // the page keeps the section it refers to
  EXPECT_EQ(two->type, 2);
  // Types outside 0 to 11 are type 4, placed by row and id.
  ASSERT_EQ(BeginHeader(3, 7, 42), 1);
  EXPECT_EQ(printout().currentHeader->type, 4);
  EXPECT_EQ(printout().currentHeader->row, 7);
  EndHeader();
  EXPECT_NE(qpHeaderFind(printout(), 3, 7, 4), nullptr);
  EXPECT_EQ(qpHeaderFind(printout(), 3, 6, 4), nullptr);
  EXPECT_EQ(WriteHeaderToPage(1, 3, 6, 4), 0);
  // The lookup maps types as BeginHeader does: -1 is outside 0 to 11, becomes 4, and finds the
  // section stored under 42.
  EXPECT_EQ(WriteHeaderToPage(1, 3, 7, -1), 1);
  // Types 0 to 3 go by id, and 9998 is the last one accepted. Types 4 and 5 go by id and row, with
  // ids 0 to 19 and rows 0 to 9998.
  struct CASE_T {
    int32_t id, row, type, answer;
  } cases[] = {
      {10000, 0, 2, 0}, {9999, 0, 0, 0}, {9998, 0, 0, 1}, {-1, 0, 1, 0}, {20, 0, 4, 0},
      {19, 9998, 5, 1}, {0, 9999, 5, 0}, {0, -1, 4, 0},   {300, 0, 3, 1},
  };
  for (const CASE_T& c : cases) {
    EXPECT_EQ(BeginHeader(c.id, c.row, c.type), c.answer) << c.id << " " << c.row << " " << c.type;
    // Runs after refused cases too, where it has nothing to close, so that no case starts inside
    // the section of the one before.
    EndHeader();
  }
  // The section is found under its full id 300, while its own id field is one byte and holds 44.
  EXPECT_EQ(qpHeaderFind(printout(), 300, 0, 3)->id, 300 % 256);
  EXPECT_EQ(WriteHeaderToPage(1, 10000, 0, 2), 0);
}

TEST_F(QpDocument, ClearingKeepsOrRenewsThePrinterObject) {
  CreatePage(0);
  write(1, "x");
  SetFont("Courier", 7);
  SetMarginsInch(1, 2, 3, 4);
  SetFirstPagePaperSource(2500);
  QP_PRINTER_T* printer = qpDocument()->printer.get();
  printer->copies = 3;
  EXPECT_EQ(ClearDocument(), 1);
  EXPECT_EQ(qpDocument()->printer.get(), printer);
  EXPECT_EQ(qpDocument()->printer->copies, 3);   // the settings survive
  EXPECT_EQ(printout().printer, printer);
  EXPECT_EQ(printout().pages.size(), 0u);
  EXPECT_EQ(printout().marginTop, 100);
  EXPECT_EQ(printout().firstPagePaperSource, 0);
  EXPECT_EQ(qpDocument()->currentFont.face, "Arial");
  EXPECT_EQ(CreatePage(0), 1);
  EXPECT_EQ(ClearPrinter(), 1);
  // The number of copies tells the new object from the old one. The address would not, since a new
  // object may be given the same one, and the earlier pointer must not be read after ClearPrinter.
  EXPECT_EQ(qpDocument()->printer->copies, 1);
  // The printout keeps a plain pointer to the printer, so it has to be set again whenever the
  // object is renewed.
  EXPECT_EQ(printout().printer, qpDocument()->printer.get());
  EXPECT_EQ(CreatePage(0), 1);
}

// A new printer object stands on the default printer with its stored device
// mode; ClearPrinter goes back to it, ClearDocument keeps what was chosen.
TEST_F(QpDocument, ThePrinterObjectStartsOnTheDefaultPrinter) {
  EXPECT_TRUE(qpDocument()->printer->device.empty());   // none listed
  EXPECT_FALSE(qpDocument()->printer->hasDevMode);
  // Office comes first in the device list but the Device entry names Proofs, so the checks show
  // that the default comes from that entry and not from the order of the list.
  std::ofstream(dir_ + "/win.ini") << "[devices]\nOffice=vxpdf,FILE:\nProofs=vxpng,out/proof\n"
                                      "[windows]\nDevice=Proofs,vxpng,out/proof\n"
                                      "[printer Proofs]\nPaper=1\n";
  EXPECT_EQ(ClearPrinter(), 1);
  // Fetched only after ClearPrinter, which renews the object.
  QP_PRINTER_T* printer = qpDocument()->printer.get();
  EXPECT_EQ(printer->device, "Proofs");
  EXPECT_EQ(printer->driver, "vxpng");
  EXPECT_EQ(printer->port, "out/proof");
  ASSERT_TRUE(printer->hasDevMode);
  EXPECT_EQ(printer->devMode.dmPaperSize, DMPAPER_LETTER);
  // Stands for a printer chosen by the user: ClearDocument has to keep it, while ClearPrinter has
  // to return to Proofs.
  printer->device = "Office";
  EXPECT_EQ(ClearDocument(), 1);
  EXPECT_EQ(qpDocument()->printer->device, "Office");
  EXPECT_EQ(ClearPrinter(), 1);
  EXPECT_EQ(qpDocument()->printer->device, "Proofs");
}

TEST_F(QpDocument, FirstPagePaperSourceTakesBinCodes) {
  struct CASE_T {
    int32_t code, answer;
    int16_t bin;
  } cases[] = {
      {1000, 1, 7}, {1500, 1, 2}, {2000, 1, 14}, {2500, 1, 4},  {3000, 1, 5},  {3500, 1, 3},  {4000, 1, 6},
      {4500, 1, 1}, {5000, 1, 1}, {5500, 1, 9},  {6000, 1, 11}, {6500, 1, 8},  {7000, 1, 10}, {7500, 1, 1},
      {8000, 1, 15}, {1001, 0, 15}, {500, 0, 15}, {8500, 0, 15}, {0, 0, 15},
  };
  // The order of the rows matters. The refused codes come last, after 8000 has set bin 15, so each
  // of them must still show 15.
  for (const CASE_T& c : cases) {
    EXPECT_EQ(SetFirstPagePaperSource(c.code), c.answer) << c.code;
    EXPECT_EQ(printout().firstPagePaperSource, c.bin) << c.code;   // a refused code changes nothing
  }
}

TEST(QpPositions, TheTwentyFirstPushIsIgnored) {
  QP_POSITIONS_T s;
  // Pushes (1, -1) to (21, -21). The stack holds 20, and the last push is dropped rather than
  // replacing the top, so the first pop gives 20.
  for (int i = 1; i <= 21; ++i) s.push(i, -i);
  EXPECT_EQ(s.depth(), 20);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(s.pop(&x, &y));
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, -20);
  // Nineteen more pops run from 19 down to 1 and empty the stack; the next one answers false, on
  // which the drawing code leaves the position alone.
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(s.pop(&x, &y));
  EXPECT_EQ(x, 1);
  EXPECT_FALSE(s.pop(&x, &y));
}

TEST(QpCharts, ChartsTakeIdsUpTo9998) {
  SPrintout p;
  EXPECT_EQ(qpChartFind(p, 0), nullptr);
  // A chart's id is its index in the table. Slot 0 is taken from the start, so ids begin at 1 and
  // 0 is free to mean that the table is full.
  for (int32_t id = 1; id <= 9998; ++id) ASSERT_EQ(qpChartAdd(p, std::make_unique<SDiagram>()), id);
  EXPECT_EQ(qpChartAdd(p, std::make_unique<SDiagram>()), 0);
  EXPECT_EQ(qpChartFind(p, 9998)->id, 9998);
  EXPECT_EQ(qpChartFind(p, 9999), nullptr);
  EXPECT_EQ(qpChartFind(p, -1), nullptr);
}
}  // namespace
