// Pages drawn the way the printing and the preview draw them: onto a
// metafile DC referenced to a 300-dpi file printer (the records are read
// back), onto that printer itself (PNG) and onto a PDF printer (read with
// pdftotext). The fixed-metrics faces make every character 7 pixels wide.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/winprint.h"
#include "print/common/tests/qlpicturefiles.h"
#include "print/quillpress/qpdocument.h"
#include "print/quillpress/qpdraw.h"
#include "print/quillpress/qpexports.h"
#include "print/quillpress/qpsettings.h"
#include "print/quillpress/qpunits.h"

namespace fs = std::filesystem;

namespace {
// Checks page drawing by building a small document through the exported calls, drawing it and
// comparing what reached the DC with positions worked out from font metrics and hundredths of an
// inch. A test writes items to a page, may change the body size, then has the fixture draw a sheet
// into a metafile, whose text and shape records are read back into plain structs like this one.
// Drawing a sheet returns a continuation, which is fed in again as the start of the next sheet
// until it points back to item 1, offset 0. The document and the settings are reached through
// global functions, so setup and teardown create, restore and destroy them around each test. Some
// tests print to a PNG or PDF file instead and look at pixels or extracted text.
struct DRAWN_TEXT_T {
  std::string text;
  int x = 0, y = 0;
};
// One shape record in device pixels. A line's box keeps its drawing direction, so a vertical line
// has left equal to right, and a line drawn upwards has bottom above top.
struct DRAWN_SHAPE_T {
  DWORD type = 0;   // EMR_RECTANGLE, EMR_ELLIPSE, EMR_LINETO, EMR_STRETCHDIBITS
  RECT box{};       // a line: start in left/top, end in right/bottom
};

// One sheet drawn into a metafile.
struct SHEET_T {
  // The handle is also kept in the fixture's list, which deletes it at teardown; copies of this
  // struct share it, so a test must not delete it itself.
  HENHMETAFILE emf = 0;
  // Where the following sheet starts, as returned by the drawing. Item 1 with text offset 0 means
  // that the page is finished.
  QP_CONTINUATION_T next;
};

// Gives each test its own directory, printers, document and first page. Body size changes last for
// one test, because gtest builds a new fixture object each time.
class QpDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vxqpdrawXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The stream is a temporary, so the file is closed and complete before anything reads the
    // profile. Both printers have 300 dpi, so a hundredth of an inch is 3 pixels in all the
    // expected values.
    std::ofstream(dir_ + "/win.ini") << "[windows]\r\nDevice=Office,vxpng,FILE:\r\n"
                                        "[devices]\r\nOffice=vxpng,FILE:\r\nPaper=vxpdf,FILE:\r\n"
                                        "[printer Office]\r\nDpi=300\r\n[printer Paper]\r\nDpi=300\r\n";
    // Set before the document and the reference DC are created, so that both find the printers of
    // this directory.
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
    setenv("VX_REGISTRY_DIR", dir_.c_str(), 1);
    qpDocumentCreate();
    // A copy of the global settings; tests change them freely and teardown puts this copy back.
    settings_ = qpSettings();
    // An information context: it answers questions about metrics and paper size and serves as the
    // metafiles' reference, without starting a print job.
    ref_ = CreateICA(nullptr, "Office", nullptr, nullptr);
    ASSERT_NE(ref_, HDC(0));
    // Page 1, which the writing helpers use unless told otherwise.
    CreatePage(0);
  }
  // Releases what the test made and undoes its global changes. The settings are written back
  // because they are shared by the whole process, and the directory goes last, after the document
  // and the DC that were set up from it.
  void TearDown() override {
    for (SHEET_T& s : sheets_) DeleteEnhMetaFile(s.emf);
    DeleteDC(ref_);
    qpSettings() = settings_;
    qpDocumentDestroy();
    unsetenv("VX_PROFILE_DIR");
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(dir_);
  }
  SPrintout& printout() { return *qpDocument()->printout; }
  // Page numbers count from 1, the vector from 0. A number outside the document throws from at()
  // instead of reading beyond the vector; 0 wraps to a huge index and throws too.
  SPage& page(int n) { return *printout().pages.at(size_t(n - 1)); }

  // Writes into column 0. With lineEnd 0 the next text goes on in the same line. Decimals of -1
  // leave the text as it is, while 0 or more make it a number to be formatted. While a header
  // section is open the text goes into that section, not onto the page.
  int32_t write(const std::string& text, int32_t lineEnd = 1, int32_t page = 1, int32_t decimals = -1) {
    return WriteLineToPage(page, text.c_str(), int32_t(text.size()), lineEnd, 0, decimals);
  }
  // Like write(), on page 1, but at an x in hundredths of an inch: 100 is pixel 300.
  int32_t writeAt(const std::string& text, int32_t x, int32_t lineEnd = 1, int32_t decimals = -1) {
    return WriteLineToPositionInch(1, text.c_str(), int32_t(text.size()), lineEnd, x, decimals);
  }

  // Collects what one sheet needs. The body size is taken from the fixture at this moment, so a
  // test must set width_ and height_ before it draws. The offsets are a fixed 30 pixels, a tenth
  // of an inch, whatever the DC; the expected places of top headers and footers are worked out
  // from them.
  QP_PAGE_DRAW_T input(int pageNumber, QP_CONTINUATION_T start, int physical, HDC dc) {
    QP_PAGE_DRAW_T in;
    in.page = &page(pageNumber);
    in.dc = dc;
    in.width = width_;
    in.height = height_;
    in.start = start;
    in.physicalPage = physical;
    in.offsetX = in.offsetY = 30;
    return in;
  }
  // One sheet into a metafile of the whole paper.
  SHEET_T sheet(int pageNumber, QP_CONTINUATION_T start, int physical) {
    // The frame of a metafile is given in hundredths of a millimetre, while HORZSIZE and VERTSIZE
    // are in millimetres, hence the factor 100.
    RECT frame{0, 0, GetDeviceCaps(ref_, HORZSIZE) * 100, GetDeviceCaps(ref_, VERTSIZE) * 100};
    HDC dc = CreateEnhMetaFileA(ref_, nullptr, &frame, nullptr);
    SHEET_T s;
    // Drawing has to come before the close, which ends the DC and turns its records into the
    // metafile handle.
    s.next = qpDrawPage(input(pageNumber, start, physical, dc));
    s.emf = CloseEnhMetaFile(dc);
    // Kept in drawing order: teardown deletes the handles, and tests read the continuation of an
    // earlier sheet from here.
    sheets_.push_back(s);
    return s;
  }
  // Every sheet of a page, as printing draws them; the first is `physical`.
  std::vector<HENHMETAFILE> sheets(int pageNumber, int physical = 1) {
    std::vector<HENHMETAFILE> out;
    QP_CONTINUATION_T at;
    // The limit ends the loop when a faulty continuation never finishes the page; the tests then
    // fail on the number of sheets.
    for (int n = 0; n < 20; ++n) {
      SHEET_T s = sheet(pageNumber, at, physical + n);
      out.push_back(s.emf);
      // Item 1, offset 0 is also where a page starts, so it can mean "finished" only when looked
      // at after a sheet has been drawn.
      if (s.next.startItem == 1 && s.next.textOffset == 0) break;
      at = s.next;
    }
    return out;
  }

  // Calls f with each record of a metafile. The enumeration takes a plain function, so f travels
  // by address through the data parameter and the captureless lambda casts it back; this is valid
  // because the enumeration ends before f goes out of scope. No DC is needed, since the records
  // are read and not played.
  template <class F>
  static void eachRecord(HENHMETAFILE emf, F f) {
    EnumEnhMetaFile(
        0, emf,
        [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
          (*reinterpret_cast<F*>(p))(r);
          // A zero would stop the enumeration at this record.
          return 1;
        },
        &f, nullptr);
  }
  // The texts in the order they were drawn, which is not always from top to bottom. Each point is
  // the record's reference point: the left end of the text on its baseline, as the expected values
  // show even for right-aligned texts.
  static std::vector<DRAWN_TEXT_T> texts(HENHMETAFILE emf) {
    std::vector<DRAWN_TEXT_T> out;
    eachRecord(emf, [&](const ENHMETARECORD* r) {
      if (r->iType != EMR_EXTTEXTOUTW) return;
      const auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(r);
      // The string's offset counts bytes from the start of the record, not from the text structure
      // inside it.
      const auto* w = reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(r) + t->emrtext.offString);
      std::string s;
      // Takes the low byte of each UTF-16 unit, which is enough for the ASCII texts written here.
      // The count decides the length; no terminator is looked for.
      for (DWORD i = 0; i < t->emrtext.nChars; ++i) s += char(w[i]);
      out.push_back({s, t->emrtext.ptlReference.x, t->emrtext.ptlReference.y});
    });
    return out;
  }
  // Joins the drawn texts with "|", so that one comparison checks their wording, number and order.
  static std::string words(HENHMETAFILE emf) {
    std::string out;
    for (const DRAWN_TEXT_T& t : texts(emf)) out += (out.empty() ? "" : "|") + t.text;
    return out;
  }
  // Rectangles, ellipses, lines and pictures in drawing order. A line record holds just its end
  // point, so the current position is followed through the moves and lines before it to find the
  // start.
  static std::vector<DRAWN_SHAPE_T> shapes(HENHMETAFILE emf) {
    std::vector<DRAWN_SHAPE_T> out;
    POINT at{};
    eachRecord(emf, [&](const ENHMETARECORD* r) {
      switch (r->iType) {
        case EMR_RECTANGLE:
        // Both record types have the same layout, a header followed by the box, so one cast serves
        // both.
        case EMR_ELLIPSE: out.push_back({r->iType, reinterpret_cast<const EMRELLIPSE*>(r)->rclBox}); break;
        // A move record has the layout of a line record: a header and one point.
        case EMR_MOVETOEX: at = reinterpret_cast<const EMRLINETO*>(r)->ptl; break;
        case EMR_LINETO: {
          POINT to = reinterpret_cast<const EMRLINETO*>(r)->ptl;
          out.push_back({r->iType, RECT{at.x, at.y, to.x, to.y}});
          // Drawing a line moves the current position, so a second line without a move starts
          // where this one ended.
          at = to;
          break;
        }
        case EMR_STRETCHDIBITS: {
          const auto* s = reinterpret_cast<const EMRSTRETCHDIBITS*>(r);
          // The record gives an origin and a size; adding them makes the box comparable with those
          // of the other shapes.
          out.push_back({r->iType, RECT{s->xDest, s->yDest, s->xDest + s->cxDest, s->yDest + s->cyDest}});
          break;
        }
        default: break;
      }
    });
    return out;
  }
  static std::vector<uint8_t> bytes(HENHMETAFILE emf) {
    // With no buffer the call returns the size, and the second call fills the bytes.
    std::vector<uint8_t> b(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, UINT(b.size()), b.data());
    return b;
  }
  // The metrics of the 12-point face on the printer.
  TEXTMETRICA metrics(int size = 12) {
    // Apart from the size, the font keeps the defaults of SFont, as the texts of a new document
    // are expected to.
    SFont f;
    f.size = uint8_t(size);
    HFONT font = qpFontCreate(ref_, f);
    HGDIOBJ old = SelectObject(ref_, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(ref_, &tm);
    // The old font goes back in first, because a font must not be deleted while it is selected
    // into a DC.
    SelectObject(ref_, old);
    DeleteObject(font);
    return tm;
  }
  // The distance between the baselines of two 12-point lines, external leading included.
  int lineHeight() {
    TEXTMETRICA tm = metrics();
    return tm.tmHeight + tm.tmExternalLeading;
  }
  // The baseline of a first 12-point line below the body top. The internal leading is left out, so
  // the line sits higher than a full text height would put it.
  int firstBaseline() {
    TEXTMETRICA tm = metrics();
    return tm.tmHeight - tm.tmInternalLeading;
  }
  // Sheets printed by a printer of the document's kind ("Office" PNG, "Paper"
  // PDF) straight onto its DC; the output file.
  std::string print(const char* printer, int pageNumber, const std::string& name) {
    // The path given to the print job and returned on success. The PNG printer puts a sheet number
    // before the extension, so the tests open "frame-1.png" for "frame.png"; the PDF keeps the
    // name.
    std::string out = dir_ + "/" + name;
    HDC dc = CreateDCA(nullptr, printer, nullptr, nullptr);
    DOCINFOA info{sizeof(DOCINFOA), "qp", out.c_str(), nullptr, 0};
    bool ok = StartDocA(dc, &info) > 0;
    QP_CONTINUATION_T at;
    // The same walk through the continuations as for metafiles, with each sheet between StartPage
    // and EndPage. The sheet number n is also the physical page number that the page markers show.
    for (int n = 1; ok && n < 20; ++n) {
      ok = StartPage(dc) > 0;
      QP_CONTINUATION_T next = qpDrawPage(input(pageNumber, at, n, dc));
      ok = ok && EndPage(dc) > 0;
      if (next.startItem == 1 && next.textOffset == 0) break;
      at = next;
    }
    ok = ok && EndDoc(dc) > 0;
    DeleteDC(dc);
    // An empty string tells the test that some step of the job failed.
    return ok ? out : "";
  }
  // Extracts one sheet by using its number as both first and last page. If the tool fails, the
  // returned marker contains none of the expected words, so the test fails and prints the reason.
  std::string pdfText(const std::string& pdf, int sheet) {
    std::string txt = pdf + std::to_string(sheet) + ".txt";
    std::string cmd = "pdftotext -layout -f " + std::to_string(sheet) + " -l " + std::to_string(sheet) + " '" + pdf +
                      "' '" + txt + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "<pdftotext failed>";
    std::ifstream f(txt);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // A small 24-bit bitmap file.
  void writeBitmap(const std::string& path) {
    const uint8_t bmp[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                           24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 255, 0, 0, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
  }

  std::string dir_;
  HDC ref_ = 0;
  QP_SETTINGS_T settings_;
  // The body in device pixels: 6 by 9 inches at 300 dpi. Tests shrink it to force wrapping or a
  // new sheet.
  int32_t width_ = 1800, height_ = 2700;
  std::vector<SHEET_T> sheets_;
};

// The same end condition as in the sheet loops; the sub-page count plays no part in it.
bool complete(const QP_CONTINUATION_T& c) { return c.startItem == 1 && c.textOffset == 0; }

// ---- Lines and text ----
TEST_F(QpDraw, LinesStartBelowTheBodyTopAndFollowByTheirHeight) {
  write("one");
  write("two");
  SHEET_T s = sheet(1, {}, 1);
  EXPECT_TRUE(complete(s.next));
  // The number the next sheet would have: this sheet was sub-page 1.
  EXPECT_EQ(s.next.subPages, 2);
  std::vector<DRAWN_TEXT_T> t = texts(s.emf);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].x, 0);
  EXPECT_EQ(t[0].y, firstBaseline());
  EXPECT_EQ(t[1].y, firstBaseline() + lineHeight());
}

TEST_F(QpDraw, TheLineTakesItsLargestFont) {
  write("small", 0);
  SetFontSize(24, 0);
  write("large");
  SetFontSize(12, 0);
  write("next");
  std::vector<DRAWN_TEXT_T> t = texts(sheet(1, {}, 1).emf);
  ASSERT_EQ(t.size(), 3u);
  TEXTMETRICA big = metrics(24);
  EXPECT_EQ(t[0].y, big.tmHeight - big.tmInternalLeading);
  EXPECT_EQ(t[1].y, t[0].y);
  // "small" has five characters, and the larger text follows directly after them.
  EXPECT_EQ(t[1].x, 5 * metrics().tmAveCharWidth);
  // The step down is the height of the 12-point line being started, not that of the 24-point line
  // above it.
  EXPECT_EQ(t[2].y, t[0].y + lineHeight());
}

TEST_F(QpDraw, ATextWiderThanTheLineBreaksAtTheLastSpaceThatFits) {
  int cw = metrics().tmAveCharWidth;
  // The text has 14 characters. Nine fit, which ends inside "ccc-dd", so the break goes back to
  // the space after "bbb".
  width_ = cw * 9;   // "aaa bbb c" fits, "aaa bbb ccc" does not
  write("aaa bbb ccc-dd");
  std::vector<DRAWN_TEXT_T> t = texts(sheet(1, {}, 1).emf);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "aaa bbb");   // the space at the break is not drawn
  EXPECT_EQ(t[1].text, "ccc-dd");
  EXPECT_EQ(t[1].x, 0);
  EXPECT_EQ(t[1].y, t[0].y + lineHeight());
}

TEST_F(QpDraw, AWordWiderThanTheLineIsCutAfterWhatFits) {
  width_ = metrics().tmAveCharWidth * 4;
  write("abcdefghij");
  write("x");
  // Without a space to go back to, ten characters in a width of four split as 4, 4 and 2. "x" does
  // not join "ij", because the first text ended its line.
  EXPECT_EQ(words(sheet(1, {}, 1).emf), "abcd|efgh|ij|x");
}

TEST_F(QpDraw, AWrapThatRunsOutOfRoomContinuesOnTheNextSheet) {
  width_ = metrics().tmAveCharWidth * 4;
  // The second baseline falls exactly on the body's bottom and still counts as fitting.
  height_ = firstBaseline() + lineHeight();   // two lines
  write("aaa bbb ccc ddd eee");
  std::vector<HENHMETAFILE> s = sheets(1);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(words(s[0]), "aaa|bbb");
  EXPECT_EQ(words(s[1]), "ccc|ddd");
  EXPECT_EQ(words(s[2]), "eee");
  // Offsets count characters in the whole stored text, skipped spaces included: "aaa bbb " is 8
  // long, and two such pairs make 16.
  EXPECT_EQ(sheets_[0].next.textOffset, 8);
  EXPECT_EQ(sheets_[1].next.textOffset, 16);
}

TEST_F(QpDraw, PushTextPopTextPutsTheSecondWhereTheFirstBegan) {
  write("##quillet.currentposition!push##", 0);
  write("first");
  // "first" has ended its line, yet the pop returns to the x and y saved before it. The marker
  // texts themselves leave no text record.
  write("##quillet.currentposition!pop##", 0);
  write("second");
  write("##quillet.currentposition!pop##", 0);   // an empty stack: nothing happens
  write("third");
  std::vector<DRAWN_TEXT_T> t = texts(sheet(1, {}, 1).emf);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].x, t[0].x);
  EXPECT_EQ(t[1].y, t[0].y);
  EXPECT_EQ(t[2].y, t[1].y + lineHeight());
}

TEST_F(QpDraw, WithoutPositionUpdatesTextsOfALineStartAtOneX) {
  write("A", 0);
  write(QP_MARK_NOUPDATE_ON, 0);
  write("BB", 0);
  write("CCC", 0);
  write(QP_MARK_NOUPDATE_OFF, 0);
  write("DD", 0);
  write("E");
  std::vector<DRAWN_TEXT_T> t = texts(sheet(1, {}, 1).emf);
  ASSERT_EQ(t.size(), 5u);
  int cw = metrics().tmAveCharWidth;
  EXPECT_EQ(t[1].x, cw);
  EXPECT_EQ(t[2].x, cw);
  EXPECT_EQ(t[3].x, cw);   // the last no-update text put the position back
  // "A" is one character wide and "DD" two. The widths of "BB" and "CCC" do not count, since both
  // were written without moving the position.
  EXPECT_EQ(t[4].x, 3 * cw);
}

TEST_F(QpDraw, ExplicitPositionsAlignmentAndWidthLimits) {
  int cw = metrics().tmAveCharWidth;
  writeAt("left", 100);
  // The tests use 4 for right-aligned, 2 for centred and 0 for left-aligned. At an explicit x the
  // text ends at or is centred on that x; in the flow the body width takes that role.
  SetAlign(4);
  writeAt("right", 100);
  write("flow right");
  SetAlign(2);
  writeAt("mid", 100);
  write("flow mid");
  SetAlign(0);
  writeAt("12.5", 200, 1, 2);   // numbers end at their position
  // The width limit is in hundredths of an inch, rounded up from four characters. With characters
  // of 7 pixels that is (28 + 2) / 3 = 10, or 30 pixels: room for four characters but not for
  // five.
  WriteLineToPositionInchEx(1, "limited text", 12, 1, 10, -1, (4 * cw + 2) / 3);   // four characters
  // 700 is pixel 2100, beyond the body's 1800.
  writeAt("gone", 700);         // at the right limit: not drawn
  SHEET_T s = sheet(1, {}, 1);
  std::vector<DRAWN_TEXT_T> t = texts(s.emf);
  ASSERT_EQ(t.size(), 7u) << words(s.emf);
  EXPECT_EQ(t[0].x, 300);
  EXPECT_EQ(t[1].x, 300 - 5 * cw);
  EXPECT_EQ(t[2].x, width_ - 10 * cw);
  EXPECT_EQ(t[3].x, 300 - 3 * cw / 2);
  EXPECT_EQ(t[4].x, width_ / 2 - 8 * cw / 2);
  EXPECT_EQ(t[5].text, "12.50");
  // Position 200 is pixel 600, and the five characters of "12.50" end there although left
  // alignment is set.
  EXPECT_EQ(t[5].x, 600 - 5 * cw);
  EXPECT_EQ(t[6].text, "limi") << words(s.emf);
  EXPECT_EQ(t[6].x, 30);
}

TEST_F(QpDraw, ColumnsSplitTheBodyWidth) {
  // Page 2 gets two columns, numbered from 0; column 1 starts at pixel 900 of 1800.
  CreatePage(2);
  int cw = metrics().tmAveCharWidth;
  WriteLineToPage(2, "left", 4, 0, 0, -1);
  WriteLineToPage(2, "right", 5, 1, 1, -1);
  SetAlign(4);
  WriteLineToPage(2, "end", 3, 1, 1, -1);   // right-aligned in a later column: ends at its left edge
  std::vector<DRAWN_TEXT_T> t = texts(sheet(2, {}, 1).emf);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].x, 0);
  EXPECT_EQ(t[1].x, width_ / 2);
  EXPECT_EQ(t[1].y, t[0].y);
  EXPECT_EQ(t[2].x, width_ / 2 - 3 * cw);
}

// ---- Markers and sheets ----
TEST_F(QpDraw, PageMarkersGiveTheSheetAndSubPageNumbers) {
  write("Page #pagecount# of 12");
  write("sub #subpagecount# here");
  write("#zerosubpagecount#");
  write("after #subpagecount#");
  // Starts at item 1, offset 0, as sub-page 7, and draws as physical page 3.
  SHEET_T s = sheet(1, {1, 0, 7}, 3);
  // A number takes the place of its marker and of all text after it, so " of 12" and " here"
  // vanish. The zeroing marker draws nothing itself but sets the count for the texts that follow.
  EXPECT_EQ(words(s.emf), "Page 3|sub 7|after 0");
  // The count was set to 0 on this sheet, so the next one is 1.
  EXPECT_EQ(s.next.subPages, 1);
  EXPECT_EQ(page(1).items[0]->text, "Page #pagecount# of 12");   // the stored text stays
}

TEST_F(QpDraw, ConfirmLinesWithTooLittleRoomEndsTheSheet) {
  for (int i = 0; i < 3; ++i) write("line " + std::to_string(i));
  // Below the third line's baseline there is room for four lines, not five.
  height_ = firstBaseline() + 2 * lineHeight() + 4 * lineHeight() + lineHeight() / 2;
  ConfirmLines(1, 5);
  write("after");
  std::vector<HENHMETAFILE> s = sheets(1);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(words(s[0]), "line 0|line 1|line 2");
  // Items count from 1: three lines, the ConfirmLines item as the fourth, then "after". The next
  // sheet starts behind the ConfirmLines item, so the check is not made again there.
  EXPECT_EQ(sheets_[0].next.startItem, 5);
  EXPECT_EQ(words(s[1]), "after");
  EXPECT_EQ(texts(s[1])[0].y, firstBaseline());
  // With room for five it goes on.
  ConfirmLines(1, 4);
  write("last");
  sheets_.clear();
  // Starts at item 5. Only one line stands above the new check, which leaves more than six lines
  // below it, so asking for four does not end the sheet.
  EXPECT_EQ(words(sheet(1, {5, 0, 1}, 2).emf), "after|last");
}

TEST_F(QpDraw, ThreeSheetsRepeatThePageHeaderAndTheEveryPageRectangle) {
  BeginHeader(1, 0, 2);
  // Takes away the frame a section has by default; otherwise its rectangle would be counted among
  // the shapes below.
  SetHeaderFrameInch(0, 0, 0, 0, 0);
  write("Page #pagecount# of 12");
  EndHeader();
  WriteHeaderToPage(1, 1, 0, 2);
  DrawRectInch(1, 0, 0, 600, 900, 0, 0, 0, 0, 0, 1);   // every page
  DrawRectInch(1, 10, 10, 20, 20, 0, 0, 0, 0, 0, 0);   // only where it stands
  height_ = firstBaseline() + 9 * lineHeight();         // ten lines a sheet
  for (int i = 0; i < 22; ++i) write("body " + std::to_string(i));
  std::vector<HENHMETAFILE> s = sheets(1);
  ASSERT_EQ(s.size(), 3u);
  for (int n = 0; n < 3; ++n) {
    std::vector<DRAWN_TEXT_T> t = texts(s[size_t(n)]);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].text, "Page " + std::to_string(n + 1)) << n;
    std::vector<DRAWN_SHAPE_T> r = shapes(s[size_t(n)]);
    // The first sheet has both rectangles, the later ones just the one marked for every page.
    ASSERT_EQ(r.size(), n == 0 ? 2u : 1u) << n;
    EXPECT_EQ(r[0].box.right, 1800) << n;
  }
  // Each sheet goes on with the text after the last one of the sheet before.
  for (int n = 1; n < 3; ++n) {
    // Cuts "body " from the last text to get its number. On the following sheet text 0 is the
    // repeated header, so the body goes on at text 1.
    std::string last = texts(s[size_t(n - 1)]).back().text;
    EXPECT_EQ(texts(s[size_t(n)])[1].text, "body " + std::to_string(std::stoi(last.substr(5)) + 1)) << n;
  }
  EXPECT_EQ(texts(s[2]).back().text, "body 21");

  std::string pdf = print("Paper", 1, "three.pdf");
  ASSERT_FALSE(pdf.empty());
  std::string third = pdfText(pdf, 3);
  EXPECT_NE(third.find("Page 3"), std::string::npos) << third;
  EXPECT_EQ(third.find("of 12"), std::string::npos) << third;
  EXPECT_NE(third.find("body 21"), std::string::npos) << third;
}

TEST_F(QpDraw, TheSamePageDrawnTwiceGivesTheSameBytes) {
  write("1234.5", 1, 1, 2);
  // The value -999 stands for the current position, here for both x and y.
  DrawEllipInch(1, -999, -999, 50, 50, 0, RGBToQuillpressColor(200, 0, 0), 1, 2, 1, 0);
  write("Page #pagecount#");
  std::vector<uint8_t> a = bytes(sheet(1, {}, 1).emf);
  std::vector<uint8_t> b = bytes(sheet(1, {}, 1).emf);
  // Equal bytes show that the first drawing left nothing in the page or the document that changes
  // the second one.
  EXPECT_EQ(a, b);
  // Unlike a page marker, which stays in the stored text and is replaced at each drawing, a
  // formatted number replaces the item's text.
  EXPECT_EQ(page(1).items[0]->text, "1 234.50");   // formatted once and kept
}

// ---- Numbers ----
TEST(QpNumbers, FormatWithTheSettingsSeparators) {
  struct CASE_T {
    const char* text;
    int decimals;
    char decimalIn, decimalOut, thousands;
    const char* shown;
  };
  // In "1.234,5" the comma comes last and becomes the point, while the full stop is dropped as
  // grouping. A thousands character of 0 means no grouping. Reading stops at the first character
  // that is not part of a number, so "12abc" gives 12 and "abc" gives 0. "0.125" lies exactly
  // halfway between two results and comes out as 0.12, not 0.13.
  const CASE_T cases[] = {
      {"1234567.5", 2, ',', ',', '.', "1.234.567,50"},
      {"-1234.56", 1, ',', ',', '.', "-1.234,6"},
      {"1234567890", 0, ',', '.', ',', "1234,567,890"},
      {"1234567890", 0, ',', '.', 0, "1234567890"},
      {"1234,5", 1, ',', '.', 0, "1234.5"},        // the input decimal character
      {"1.234,5", 2, ',', '.', ' ', "1 234.50"},   // the last decimal character is the point
      {"999", 0, ',', '.', ' ', "999"},
      {"12abc", 1, ',', '.', ' ', "12.0"},
      {"abc", 2, ',', '.', ' ', "0.00"},
      {"0.125", 2, ',', '.', ' ', "0.12"},
  };
  for (const CASE_T& c : cases)
    EXPECT_EQ(qpFormatNumber(c.text, c.decimals, c.decimalIn, c.decimalOut, c.thousands), c.shown) << c.text;
}

TEST_F(QpDraw, NumberItemsAreDrawnFormatted) {
  qpSettings().decimalOut = ',';
  qpSettings().thousands = '.';
  write("1234567.5", 1, 1, 2);
  // Formatted as a number it would come out as "0.00", like any text without digits; instead it
  // shows physical page 2.
  write("#pagecount#", 1, 1, 2);   // a flow number with the page marker is not formatted
  EXPECT_EQ(words(sheet(1, {}, 2).emf), "1.234.567,50|2");
}

// ---- Graphic items ----
TEST_F(QpDraw, ShapesTakeTheCurrentPositionAndTheLimits) {
  write("text");
  // The value -999 takes the current position and -998 reaches to the body's right or bottom
  // limit. Here x is 300 and y is the baseline of "text", with a size of 150 by 60 pixels.
  DrawRectInch(1, 100, -999, 50, 20, 0, 0, 1, 0, 0, 1);
  DrawLineInch(1, 0, 100, -998, 0, 0, 0, 0);
  DrawLineInch(1, 100, 0, -998, 1, 0, 0, 0);
  // Ends at the right limit and the current y. That y is still the baseline of "text", so the
  // three shapes before it have not moved the position.
  DrawXYLineInch(1, 10, 20, -998, -999, 0, 0, 0, 1);
  // Starts at the right limit, 1800, and is 30 wide and 150 high, so the position moves to y 150.
  DrawEllipInch(1, -998, 0, 10, 50, 0, 0, 1, 0, 1, 1);   // moves to its far corner
  write("moved");
  SHEET_T s = sheet(1, {}, 1);
  std::vector<DRAWN_SHAPE_T> r = shapes(s.emf);
  int y = firstBaseline();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].type, DWORD(EMR_RECTANGLE));
  EXPECT_EQ((std::vector<LONG>{r[0].box.left, r[0].box.top, r[0].box.right, r[0].box.bottom}),
            (std::vector<LONG>{300, y, 450, y + 60}));
  EXPECT_EQ((std::vector<LONG>{r[1].box.left, r[1].box.top, r[1].box.right, r[1].box.bottom}),
            (std::vector<LONG>{0, 300, 1800, 300}));
  EXPECT_EQ((std::vector<LONG>{r[2].box.left, r[2].box.top, r[2].box.right, r[2].box.bottom}),
            (std::vector<LONG>{300, 0, 300, 2700}));
  EXPECT_EQ((std::vector<LONG>{r[3].box.left, r[3].box.top, r[3].box.right, r[3].box.bottom}),
            (std::vector<LONG>{30, 60, 1800, y}));
  EXPECT_EQ(r[4].type, DWORD(EMR_ELLIPSE));
  EXPECT_EQ((std::vector<LONG>{r[4].box.left, r[4].box.top, r[4].box.right, r[4].box.bottom}),
            (std::vector<LONG>{1800, 0, 1830, 150}));
  std::vector<DRAWN_TEXT_T> t = texts(s.emf);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].y, 150 + lineHeight());   // the next line goes on from the ellipse's corner
}

TEST_F(QpDraw, PicturesAreFoundAlongThePicturePath) {
  fs::create_directories(dir_ + "/a");
  fs::create_directories(dir_ + "/b");
  writeBitmap(dir_ + "/b/logo.bmp");
  writeBitmap(dir_ + "/here.bmp");
  std::ofstream(dir_ + "/a/bad.bmp") << "not a bitmap";
  qpSettings().picturePath = dir_ + "/a;" + dir_ + "/b";
  std::string here = dir_ + "/here.bmp";
  DrawBitmapToPageInch(1, here.c_str(), int32_t(here.size()), 10, 20, 100, 50, 0);
  // The directory of this name does not exist here; the file name alone is looked for along the
  // picture path and found in its second directory. The width of -998 reaches to the body's right
  // limit.
  DrawBitmapToPageInch(1, "C:\\pictures\\logo.bmp", 20, 0, 0, -998, 10, 0);
  DrawBitmapToPageInch(1, "missing.bmp", 11, 0, 0, 10, 10, 0);
  DrawBitmapToPageInch(1, "bad.bmp", 7, 0, 0, 10, 10, 0);
  std::vector<DRAWN_SHAPE_T> r = shapes(sheet(1, {}, 1).emf);
  // The missing file and the one that is no bitmap leave no record, and the drawing goes on
  // without them.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ((std::vector<LONG>{r[0].box.left, r[0].box.top, r[0].box.right, r[0].box.bottom}),
            (std::vector<LONG>{30, 60, 330, 210}));
  EXPECT_EQ((std::vector<LONG>{r[1].box.left, r[1].box.top, r[1].box.right, r[1].box.bottom}),
            (std::vector<LONG>{0, 0, 1800, 30}));
}

TEST_F(QpDraw, PicturesAreBitmapsOnly) {
  ASSERT_TRUE(qlWriteRle8Bitmap(dir_ + "/coded.rle"));
  ASSERT_TRUE(qlWriteJpeg(dir_ + "/photo.jpg", 2, 2, {0xff0000, 0xff0000, 0xff0000, 0xff0000}));
  std::string whole = qlReadFile(dir_ + "/coded.rle");
  // Cuts the last six bytes, so the headers are intact but the coded pixel data ends early.
  ASSERT_TRUE(qlWriteFile(dir_ + "/cut.bmp", whole.substr(0, whole.size() - 6)));
  qpSettings().picturePath = dir_;
  DrawBitmapToPageInch(1, "coded.rle", 9, 0, 0, 40, 20, 0);
  DrawBitmapToPageInch(1, "photo.jpg", 9, 0, 100, 40, 20, 0);
  DrawBitmapToPageInch(1, "cut.bmp", 7, 0, 200, 40, 20, 0);
  std::string png = print("Office", 1, "pictures.png");
  ASSERT_FALSE(png.empty());
  std::string got = dir_ + "/pictures-1.png";
  // Reads one pixel of the printed sheet. Rows are found by the stride, which can be larger than
  // the width times 4, and the mask drops the top byte, leaving red, green and blue.
  auto pixel = [&](int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(got.c_str());
    uint32_t v = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                    y * cairo_image_surface_get_stride(s) + x * 4) &
                 0xFFFFFF;
    cairo_surface_destroy(s);
    return v;
  };
  // The printer's origin is its printable area: 50 pixels in from the edge.
  EXPECT_EQ(pixel(50 + 60, 50 + 10), 0xff0000u);   // the coded bitmap: red over blue
  EXPECT_EQ(pixel(50 + 60, 50 + 50), 0x0000ffu);
  EXPECT_EQ(pixel(50 + 60, 50 + 330), 0xffffffu);  // a JPEG leaves its box empty
  std::vector<DRAWN_SHAPE_T> r = shapes(sheet(1, {}, 1).emf);
  EXPECT_EQ(r.size(), 1u);                          // and so does a damaged bitmap
}

// A one-bit bitmap keeps the two colours of its colour table.
TEST_F(QpDraw, OneBitPicturesKeepTheirColours) {
  // 2 x 2 pixels, colour 0 red and colour 1 blue; each row is 0, 1.
  const uint8_t bmp[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                         1, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 255, 0, 255, 0, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 0};
  std::ofstream(dir_ + "/mono.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
  std::string name = dir_ + "/mono.bmp";
  DrawBitmapToPageInch(1, name.c_str(), int32_t(name.size()), 0, 0, 40, 20, 0);
  std::string png = print("Office", 1, "mono.png");
  ASSERT_FALSE(png.empty());
  cairo_surface_t* s = cairo_image_surface_create_from_png((dir_ + "/mono-1.png").c_str());
  // Checked before any pixel is read, because a surface that failed to load has no pixel data.
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  auto pixel = [&](int x, int y) {
    return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) +
                                              x * 4) &
           0xFFFFFF;
  };
  // The printer's origin is its printable area: 50 pixels in from the edge.
  EXPECT_EQ(pixel(50 + 30, 50 + 30), 0xff0000u);
  EXPECT_EQ(pixel(50 + 90, 50 + 30), 0x0000ffu);
  cairo_surface_destroy(s);
}

TEST_F(QpDraw, EscapesGoOnlyToAPrinter) {
  std::string log = dir_ + "/print.log";
  // Set before the metafile is drawn too, so that an escape sent from there would show up in the
  // log.
  setenv("VX_PRINT_LOG", log.c_str(), 1);
  // PASSTHROUGH data starts with a 16-bit byte count, here 3, followed by that many bytes: five in
  // all.
  const char data[] = {3, 0, 'a', 'b', 'c'};
  WriteEscape(1, PASSTHROUGH, data, 5);
  write("x");
  sheet(1, {}, 1);   // a metafile: not sent
  std::string pdf = print("Paper", 1, "esc.pdf");
  // Removed before the assertion, which may leave the test early and would otherwise carry the
  // setting over to later tests.
  unsetenv("VX_PRINT_LOG");
  ASSERT_FALSE(pdf.empty());
  std::ifstream f(log);
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  size_t first = text.find("escape 19 616263");
  EXPECT_NE(first, std::string::npos) << text;
  // Exactly one escape is logged, the printed one; the bytes appear in hexadecimal and without
  // their count.
  EXPECT_EQ(text.find("escape", first + 1), std::string::npos) << text;
}

// ---- Header sections ----
TEST_F(QpDraw, ClosingASectionMeasuresIt) {
  int cw = metrics().tmAveCharWidth;
  BeginHeader(1, 0, 4);
  SetHeaderFrameInch(0, 0, 0, 0, 0);
  write("ABCD");
  // Set after the text, so the section's size still comes from the 12-point line, while the two
  // extra lines asked for below are measured in 20 points.
  SetFontSize(20, 0);
  SetExtraLineCheck(2);
  EndHeader();
  SHeader* h = qpHeaderFind(printout(), 1, 0, 4);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->closed, 1);
  EXPECT_EQ(h->measuring, 0);
  // Once the section is closed, later items go to the page again.
  EXPECT_EQ(printout().currentHeader, nullptr);
  EXPECT_EQ(h->width, qpFromDevice(5 * cw, 300));   // the text and one character more
  EXPECT_EQ(h->height, qpFromDevice(firstBaseline() + lineHeight() / 2, 300));
  TEXTMETRICA big = metrics(20);
  EXPECT_EQ(h->extraLineHeight, 2 * (big.tmHeight + big.tmExternalLeading));

  // Aligned texts measure by their own width; a text at its own x by where
  // it ends.
  SetFontSize(12, 0);
  BeginHeader(3, 0, 2);
  SetAlign(2);
  write("MID");
  EndHeader();
  EXPECT_EQ(qpHeaderFind(printout(), 3, 0, 2)->width, qpFromDevice(4 * cw, 300));
  SetAlign(0);
  BeginHeader(4, 0, 2);
  writeAt("AT", 100);
  EndHeader();
  // The x of 100 is 300 pixels, then two characters for "AT" and the extra one.
  EXPECT_EQ(qpHeaderFind(printout(), 4, 0, 2)->width, qpFromDevice(300 + 3 * cw, 300));

  BeginHeader(2, 0, 2);
  DrawRectInch(1, 0, 0, 100, 50, 0, 0, 0, 0, 0, 0);
  // Were it measured, the height would be about 500 and not that of the first rectangle.
  DrawRectInch(1, 0, 0, -998, 500, 0, 0, 0, 0, 0, 0);   // up to the edge: not measured
  EndHeader();
  h = qpHeaderFind(printout(), 2, 0, 2);
  EXPECT_EQ(h->width, 100);
  EXPECT_EQ(h->height, 51);   // the frame's pen above and below
}

// A page number in a section is measured as three digits wide, so that the
// section holds the numbers of long documents.
TEST_F(QpDraw, APageNumberIsMeasuredThreeDigitsWide) {
  int cw = metrics().tmAveCharWidth;
  BeginHeader(1, 0, 2);
  SetHeaderFrameInch(2, 0, 0, 0, 0);
  write("Page #pagecount#");
  EndHeader();
  SHeader* h = qpHeaderFind(printout(), 1, 0, 2);
  // Three digits are assumed whatever the real number is, so the width is known before any sheet
  // is drawn; physical page 12 below uses two of them.
  EXPECT_EQ(h->width, qpFromDevice(9 * cw, 300));   // "Page 666" and one character more
  WriteHeaderToPage(1, 1, 0, 2);
  std::vector<DRAWN_TEXT_T> t = texts(sheet(1, {}, 12).emf);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "Page 12");
}

TEST_F(QpDraw, APageHeaderOfOneInchMovesTheBodyTop) {
  BeginHeader(1, 0, 2);
  SetHeaderFrameInch(0, 0, 0, 0, 0);
  DrawRectInch(1, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0);
  EndHeader();
  ASSERT_EQ(qpHeaderFind(printout(), 1, 0, 2)->height, 100);
  WriteHeaderToPage(1, 1, 0, 2);
  write("below");
  SHEET_T s = sheet(1, {}, 1);
  std::vector<DRAWN_TEXT_T> t = texts(s.emf);
  ASSERT_EQ(t.size(), 1u);
  // The header is 100 hundredths of an inch high, or 300 pixels, and the first line is placed
  // below that just as it would be below the body top.
  EXPECT_EQ(t[0].y, 300 + firstBaseline());
  // Drawing the sheet stores this in the page, so it can be checked only afterwards.
  EXPECT_EQ(page(1).bodyTop, 300);
  std::vector<DRAWN_SHAPE_T> r = shapes(s.emf);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].box.left, 1800 / 2 - 300 / 2);   // centred
}

TEST_F(QpDraw, FirstPageAndLaterPageHeadersChooseTheirSheets) {
  BeginHeader(1, 0, 1);
  write("ONE");
  EndHeader();
  BeginHeader(2, 0, 11);
  write("ELEVEN");
  EndHeader();
  CreatePage(0);
  // Both pages hold both headers. Type 1 shows on the first page and type 11 on the later one, so
  // each sheet drops one of them.
  for (int p = 1; p <= 2; ++p) {
    WriteHeaderToPage(p, 1, 0, 1);
    WriteHeaderToPage(p, 2, 0, 11);
    write("body", 1, p);
  }
  EXPECT_EQ(words(sheet(1, {}, 1).emf), "ONE|body");
  EXPECT_EQ(words(sheet(2, {}, 2).emf), "ELEVEN|body");
}

TEST_F(QpDraw, ASectionNeverEndedIsNeverDrawnAndTakesTheLaterItems) {
  write("before");
  BeginHeader(1, 0, 2);
  write("hidden");
  WriteHeaderToPage(1, 1, 0, 2);
  write("later");
  DrawRectInch(1, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0);
  SHEET_T s = sheet(1, {}, 1);
  EXPECT_EQ(words(s.emf), "before");
  EXPECT_TRUE(shapes(s.emf).empty());
  // "hidden", "later" and the rectangle. The call that places the header is not among them.
  EXPECT_EQ(qpHeaderFind(printout(), 1, 0, 2)->items.size(), 3u);
}

TEST_F(QpDraw, AbsoluteMarginsOfTheFirstPagePlaceTheTopHeaderThereOnly) {
  SetAbsoluteMarginsInch(50, 0, 0);
  BeginHeader(1, 0, 0);
  SetHeaderFrameInch(0, 0, 0, 0, 0);
  SetHeaderPlacement(0);
  DrawRectInch(1, 0, 0, 100, 10, 0, 0, 0, 0, 0, 0);
  EndHeader();
  CreatePage(0);
  WriteHeaderToPage(1, 1, 0, 0);
  WriteHeaderToPage(2, 1, 0, 0);
  std::vector<DRAWN_SHAPE_T> first = shapes(sheet(1, {}, 1).emf);
  std::vector<DRAWN_SHAPE_T> second = shapes(sheet(2, {}, 2).emf);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  // The drawing's y 0 lies 300 pixels below the paper's edge, so places in the top margin are
  // negative: here -150, and -270 on the second page.
  EXPECT_EQ(first[0].box.top, 150 - 300);   // the absolute margin, from the paper's edge
  EXPECT_EQ(second[0].box.top, 30 - 300);   // the printable area's top edge
  // A header of type 0 stands in the margin and takes no room from the body.
  EXPECT_EQ(page(1).bodyTop, 0);
}

TEST_F(QpDraw, RowHeadersRepeatWhileTheyAreCurrent) {
  // A section takes its measured height, which reaches below its baseline, so fewer than four
  // texts fit once a section is on the sheet.
  height_ = firstBaseline() + 3 * lineHeight();   // four lines a sheet
  // All groups share id 1 and type 4 and differ by row; placing row 1 makes it the current one in
  // place of row 0.
  auto group = [&](int row, const char* title) {
    BeginHeader(1, row, 4);
    SetHeaderFrameInch(0, 0, 0, 0, 0);
    write(title);
    EndHeader();
    WriteHeaderToPage(1, 1, row, 4);
  };
  group(0, "G0");
  write("a");
  group(1, "G1");
  for (int i = 0; i < 4; ++i) write("b" + std::to_string(i));
  std::vector<HENHMETAFILE> s = sheets(1);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(words(s[0]), "G0|a|G1");
  EXPECT_EQ(words(s[1]), "G1|b0|b1");   // G0 is no longer its group's current one
  EXPECT_EQ(words(s[2]), "G1|b2|b3");
}

TEST_F(QpDraw, FootersSitAboveTheBodyBottomOrThePaperEdge) {
  struct CASE_T {
    int type;
    bool preview;
    int absoluteBottom;
    int top, bodyBottom;
  };
  // A body of 2700 with a bottom margin of 300 and the printer's offset 30;
  // each footer is one inch (300) high.
  const CASE_T cases[] = {
      {7, false, 0, 2400, 2400},
      {9, false, 0, 2400, 2400},
      {10, false, 0, 2670, 2670},
      {10, true, 0, 2640, 2640},
      {10, false, 50, 2550, 2550},
  };
  int id = 0;
  for (const CASE_T& c : cases) {
    ++id;
    SetAbsoluteMarginsInch(0, c.absoluteBottom, 0);
    // The flag stays set in the printout, so each case writes it, false included.
    printout().previewPainting = c.preview;
    BeginHeader(id, 0, c.type);
    SetHeaderFrameInch(0, 0, 0, 0, 0);
    DrawRectInch(1, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0);
    EndHeader();
    // Returns the new page's number; each case has its own page, so its footer is the only one
    // there.
    int n = CreatePage(0);
    WriteHeaderToPage(n, id, 0, c.type);
    std::vector<DRAWN_SHAPE_T> r = shapes(sheet(n, {}, 1).emf);
    ASSERT_EQ(r.size(), 1u) << id;
    EXPECT_EQ(r[0].box.top, c.top) << id;
    EXPECT_EQ(page(n).bodyBottom, c.bodyBottom) << id;
  }
}

TEST_F(QpDraw, RepeatModesChooseWhatASheetDrawsAgain) {
  // The mode passed to SetHeaderWrap decides about repeating: 0 never repeats, 1 repeats, and 2
  // repeats unless a section with a smaller id starts the sheet.
  auto section = [&](int id, int row, int type, int mode, const char* text) {
    BeginHeader(id, row, type);
    SetHeaderWrap(mode);
    write(text);
    EndHeader();
    WriteHeaderToPage(1, id, row, type);
  };
  section(1, 0, 2, 1, "KEEP");
  section(2, 0, 2, 0, "ONCE");
  section(3, 0, 6, 1, "SIX");
  section(5, 0, 4, 2, "A5");
  write("x");
  section(1, 0, 4, 1, "B1");
  write("y");
  // A sheet starting at B1: a mode-2 row header gives way to a smaller id.
  EXPECT_EQ(words(sheet(1, {6, 0, 1}, 2).emf), "KEEP|B1|y");
  // Starting at "y", no smaller id opens the sheet, so A5 returns, and B1 with it as another
  // current row header.
  EXPECT_EQ(words(sheet(1, {7, 0, 1}, 2).emf), "KEEP|A5|B1|y");
}

TEST_F(QpDraw, ASheetsFirstItemDrawsEvenWhenItDoesNotFit) {
  height_ = 10;   // not one line
  write("a");
  write("b");
  // Drawing the first item regardless moves each sheet forward by at least one item; otherwise a
  // body this low would produce sheets without end.
  std::vector<HENHMETAFILE> s = sheets(1);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(words(s[0]), "a");
  EXPECT_EQ(words(s[1]), "b");
  sheets_.clear();
  // A ConfirmLines item that ends the page leaves no empty sheet behind.
  CreatePage(0);
  write("c", 1, 2);
  // Fifty lines do not fit, but nothing follows the check, so the page counts as finished.
  ConfirmLines(2, 50);
  EXPECT_TRUE(complete(sheet(2, {}, 1).next));
}

TEST_F(QpDraw, ChartsTakeTheirBoxAndTheHeightOfTheirTexts) {
  // Stands in for the chart drawing: the first function gives the height of the box, the second
  // draws it and returns the height its texts add below. Static, because the address is registered
  // and used later, during drawing.
  static const QP_CHART_OPS_T ops = {
      [](const SDiagram&, HDC) { return int32_t(120); },
      [](SDiagram&, HDC dc) {
        POINT at{};
        // The drawing function is not given coordinates; it finds its place in the DC's current
        // position.
        GetCurrentPositionEx(dc, &at);
        Rectangle(dc, at.x, at.y, at.x + 10, at.y + 120);
        return int32_t(30);
      },
  };
  qpChartSetOps(&ops);
  int32_t id = qpChartAdd(printout(), std::make_unique<SDiagram>());
  write("before");
  auto chart = std::make_unique<SLine>();
  chart->kind = QP_ITEM_CHART;
  // The diagram itself was moved into the printout above; the item refers to it there.
  chart->chart = qpChartFind(printout(), id);
  chart->x = 10;
  chart->y = -999;
  // Makes the chart move the position, so that the next text goes below it.
  chart->lengthOrMove = 1;
  qpPageAdd(page(1), std::move(chart));
  write("after");
  SHEET_T s = sheet(1, {}, 1);
  // Takes the local functions out again, so that no other test draws with them.
  qpChartSetOps(nullptr);
  std::vector<DRAWN_SHAPE_T> r = shapes(s.emf);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].box.left, 30);
  EXPECT_EQ(r[0].box.top, firstBaseline());
  std::vector<DRAWN_TEXT_T> t = texts(s.emf);
  ASSERT_EQ(t.size(), 2u);
  // The box of 120 and the texts of 30 together move the line down by 150.
  EXPECT_EQ(t[1].y, firstBaseline() + 150 + lineHeight());
  // Without room for its box the sheet ends before it.
  qpChartSetOps(&ops);
  // Leaves 100 pixels below the first line, less than the box's 120. The chart is item 2, where
  // the next sheet starts.
  height_ = firstBaseline() + 100;
  SHEET_T cut = sheet(1, {}, 1);
  qpChartSetOps(nullptr);
  EXPECT_EQ(cut.next.startItem, 2);
  EXPECT_EQ(words(cut.emf), "before");
}

TEST_F(QpDraw, ANewSectionIsCentredInAFullWidthBlackFrame) {
  width_ = 1800;
  BeginHeader(1, 0, 2);
  write("HEAD");
  EndHeader();
  WriteHeaderToPage(1, 1, 0, 2);
  write("body");
  SHEET_T s = sheet(1, {}, 1);
  std::vector<DRAWN_SHAPE_T> r = shapes(s.emf);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].box.left, 0);
  EXPECT_EQ(r[0].box.right, 1800);
  std::vector<DRAWN_TEXT_T> t = texts(s.emf);
  ASSERT_EQ(t.size(), 2u);
  int w = qpToDevice(qpHeaderFind(printout(), 1, 0, 2)->width, 300);
  // The measured width includes one spare character, so the text starts half a character further
  // left than if centred by itself.
  EXPECT_EQ(t[0].x, 900 - w / 2);

  std::string png = print("Office", 1, "frame.png");
  ASSERT_FALSE(png.empty());
  std::string got = dir_ + "/frame-1.png";
  std::string golden = std::string(VX_QP_GOLDEN_DIR) + "/section-frame.png";
  // With this variable set, the printed sheet becomes the new reference picture first, and the
  // comparison below then passes against it.
  if (std::getenv("VX_UPDATE_GOLDEN")) fs::copy_file(got, golden, fs::copy_options::overwrite_existing);
  cairo_surface_t* a = cairo_image_surface_create_from_png(got.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(golden.c_str());
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(b), CAIRO_STATUS_SUCCESS);
  // Equal sizes are required before the loops, which use the same coordinates in both surfaces.
  ASSERT_EQ(cairo_image_surface_get_width(a), cairo_image_surface_get_width(b));
  ASSERT_EQ(cairo_image_surface_get_height(a), cairo_image_surface_get_height(b));
  long differ = 0;
  int h = cairo_image_surface_get_height(a), wd = cairo_image_surface_get_width(a);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < wd; ++x) {
      auto px = [&](cairo_surface_t* s2) {
        return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s2) +
                                                  y * cairo_image_surface_get_stride(s2) + x * 4) &
               0xFFFFFF;
      };
      if (px(a) != px(b)) ++differ;
    }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  // No tolerance: a single different pixel fails the test.
  EXPECT_EQ(differ, 0);
}

// A section's texts keep to their line: a left-placed section in a
// full-width frame lays its texts across the whole body, and one wider than
// that is drawn whole rather than wrapped below the section.
TEST_F(QpDraw, SectionTextsAreNotWrapped) {
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "WORD WORD ";   // 300 characters, wider than the body
  BeginHeader(1, 0, 2);
  SetHeaderPlacement(0);
  // 300 characters of 7 pixels make 2100, more than the body's 1800. A page text would wrap here;
  // in a section it stays one record.
  write(wide);
  write("NEXT");
  EndHeader();
  WriteHeaderToPage(1, 1, 0, 2);
  write("body");
  SHEET_T s = sheet(1, {}, 1);
  std::vector<DRAWN_TEXT_T> t = texts(s.emf);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text, wide);
  EXPECT_EQ(t[0].x, 0);
  EXPECT_EQ(t[1].text, "NEXT");
  EXPECT_EQ(t[1].y, t[0].y + lineHeight());
  EXPECT_EQ(t[2].text, "body");
  EXPECT_GT(t[2].y, t[1].y);
}

TEST_F(QpDraw, WithoutAPrinterClosingASectionLeavesItOpen) {
  // With the profile gone there is no default printer to fall back on, and thus no DC to measure
  // the section with.
  fs::remove(dir_ + "/win.ini");
  ClearPrinter();
  BeginHeader(1, 0, 2);
  write("x");
  EXPECT_EQ(EndHeader(), 1);
  SHeader* h = qpHeaderFind(printout(), 1, 0, 2);
  EXPECT_EQ(h->closed, 0);
  // The section remains the current one, so items written from here on would still go into it.
  EXPECT_EQ(printout().currentHeader, h);
}
}  // namespace
