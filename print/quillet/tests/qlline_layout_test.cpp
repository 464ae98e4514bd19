// Report lines on the 300-dpi printer with the fixed faces: every character
// of the 12-point font is 27 pixels wide, a line 50 pixels high (descent 12)
// and one pixel apart from the next. With three columns the first runs from
// x 250 to 876 (23 characters).
#include "print/quillet/tests/qlfixture.h"
#include "platform/gdi/winprint.h"
#include "print/common/qlpicture.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

// Builds small reports through doc_ and compares what was drawn on the stored pages with pixel
// positions worked out by hand. A test calls begin with a column count, adds texts, headers or
// graphics in the order they should flow, and calls EndDocument before it reads the texts, words
// or shapes of a page. Lengths go in as tenths of a millimetre, so 254 is one inch or 300 pixels.
// The last test also plays its pages to a PDF printer and reads the words back.
extern char** environ;

namespace {
// 250 is the left text edge too, which the tests write out. Lines advance by LH + 1 = 51 pixels,
// so the 2908 pixels from 250 to 3158 hold 57 of them; several tests use that count to force a
// second page.
constexpr int CW = 27, LH = 50, DESCENT = 12, TOP = 250;

// The baseline of line n (0-based) of a page whose text starts at `top`.
int baseline(int n, int top = TOP) { return top + n * (LH + 1) + LH - DESCENT; }

TEST_F(QlLayoutTest, TheFixedFaceHasTheMetricsTheseTestsCountWith) {
  begin();
  EXPECT_EQ(qlCharWidth(*doc_), CW);
  EXPECT_EQ(qlLineHeight(*doc_), LH);
}

// In the first row the 23rd character falls inside eeee, so the line goes back to the blank after
// dddd and keeps it: 20 characters. In the second the 23 end with eee and the three blanks behind
// it are dropped. The long word has no blank to go back to and is cut after its 23rd letter, w.
TEST_F(QlLayoutTest, TextWiderThanItsColumnWrapsAtBlanksOrIsCut) {
  struct {
    const char* name;
    const char* text;
    int points;
    std::vector<std::string> lines;
  } rows[] = {
      {"breaks at the last blank that fits", "aaaa bbbb cccc dddd eeee ffff", 12,
       {"aaaa bbbb cccc dddd ", "eeee ffff"}},
      {"blanks after the break do not start the line", "aaaa bbbb cccc dddd eee   ffff", 12,
       {"aaaa bbbb cccc dddd eee", "ffff"}},
      {"a word longer than the column is cut", "abcdefghijklmnopqrstuvwxyz0123 end", 12,
       {"abcdefghijklmnopqrstuvw", "xyz0123 end"}},
      {"CR LF breaks a text that fits", "A\r\nB", 12, {"A", "B"}},
      {"CR LF after a blank", "one \r\ntwo", 12, {"one ", "two"}},
      {"a text ending in CR LF leaves an empty line", "end\r\n", 12, {"end", ""}},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    begin(3);
    ASSERT_TRUE(doc_->SetFontHeight(r.points));
    // After the text come: whether it ends the line, the column, the decimals (-1 for plain text)
    // and a width in tenths of a millimetre (0 for the natural one).
    ASSERT_TRUE(doc_->AddText(r.text, true, 0, -1, 0));
    ASSERT_TRUE(doc_->EndDocument());
    std::vector<QL_DRAWN_TEXT_T> t = texts(1);
    ASSERT_EQ(t.size(), r.lines.size());
    for (size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(t[i].text, r.lines[i]) << i;
      EXPECT_EQ(t[i].x, 250) << i;
      EXPECT_EQ(t[i].y, baseline(int(i))) << i;
    }
  }
}

// Not one character fits, 108 pixels against 89. The wrap must still take one a line, or it would
// stay at the same character for ever.
TEST_F(QlLayoutTest, ACharacterWiderThanTheColumnStillAdvancesOneALine) {
  begin(21);   // columns of 89 pixels
  ASSERT_TRUE(doc_->SetFontHeight(48));   // 108 pixels a character
  ASSERT_TRUE(doc_->AddText("ABCD", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  EXPECT_EQ(words(1), "A|B|C|D");
}

TEST_F(QlLayoutTest, AWrappedRemainderContinuesOnANewPageAfterItsHeaders) {
  begin(3);
  // What is added up to EndHeader is kept for pages begun later. Page 1 is already open, so HEAD
  // first appears on page 2 and page 1 keeps room for all its 57 lines.
  ASSERT_TRUE(doc_->Headers().BeginHeader(*doc_, 0, 0));
  ASSERT_TRUE(doc_->AddText("HEAD", true, 0, -1, 0));
  ASSERT_TRUE(doc_->Headers().EndHeader(*doc_));
  // 57 lines fit between 250 and 3158: 56 single ones, then three of the wrap.
  for (int i = 0; i < 56; ++i) ASSERT_TRUE(doc_->AddText("x" + std::to_string(i), true, 0, -1, 0));
  // 54 characters, which wrap into 20, 20 and 14. The first piece takes the last line of page 1;
  // the other two follow on page 2.
  ASSERT_TRUE(doc_->AddText("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_EQ(doc_->PageCount(), 2);
  std::vector<QL_DRAWN_TEXT_T> one = texts(1);
  ASSERT_EQ(one.size(), 57u);
  EXPECT_EQ(one.back().text, "aaaa bbbb cccc dddd ");
  EXPECT_EQ(one.back().y, baseline(56));
  std::vector<QL_DRAWN_TEXT_T> two = texts(2);
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0].text, "HEAD");
  EXPECT_EQ(two[1].text, "eeee ffff gggg hhhh ");
  EXPECT_EQ(two[2].text, "iiii jjjj kkkk");
  // The page header lies in the top margin (at the printable area's top):
  // the text starts at the text top.
  EXPECT_EQ(two[0].y, LH / 4 + LH - DESCENT);
  // Baselines 288 and 339, as on a page without a header: a header in the margin takes no line
  // from the body.
  EXPECT_EQ(two[1].y, baseline(0));
  EXPECT_EQ(two[2].y, baseline(1));
}

// The item at 20 cm would start at 250 + 2362 pixels, far past 876. It is not drawn, and the rest
// of its line is lost with it; the following text starts a fresh line.
TEST_F(QlLayoutTest, AnItemStartingRightOfItsColumnEndsTheLine) {
  begin(3);
  ASSERT_TRUE(doc_->AddText("one", false, 0, -1, 0));
  ASSERT_TRUE(doc_->AddTextAt("far", false, 2000, -1, 0));   // 20 cm: past the column
  ASSERT_TRUE(doc_->AddText("after", true, 0, -1, 0));
  ASSERT_TRUE(doc_->AddText("next line", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  EXPECT_EQ(words(1), "one|next line");
}

TEST(QlPageCounts, OnlyTheFirstOfEachMarkIsReplaced) {
  // The page count is 12 and the sub count 3; the zero mark becomes nothing. counted answers for
  // either of the first two marks, zeroed for the last. In the fourth row all three stand in one
  // text and 12-3 is left.
  struct { const char* text; const char* out; bool counted, zeroed; } rows[] = {
      {"Page #pagecount# of #pagecount#", "Page 12 of #pagecount#", true, false},
      {"#subpagecount#/#subpagecount#", "3/#subpagecount#", true, false},
      {"#zerosubpagecount#A#zerosubpagecount#", "A#zerosubpagecount#", false, true},
      {"#pagecount#-#subpagecount##zerosubpagecount#", "12-3", true, true},
      {"plain #page", "plain #page", false, false},
  };
  for (auto& r : rows) {
    bool counted = false, zeroed = false;
    EXPECT_EQ(qlReplacePageCounts(r.text, 12, 3, &counted, &zeroed), r.out) << r.text;
    EXPECT_EQ(counted, r.counted) << r.text;
    EXPECT_EQ(zeroed, r.zeroed) << r.text;
  }
}

// A width of 254 is 300 pixels, so cd starts at 550 instead of right after ab at 304. With right
// alignment the width is ignored: ef takes its own 54 pixels and starts at 2076.
TEST_F(QlLayoutTest, AWidthGivenToALeftAlignedTextIsAFixedCell) {
  begin();
  ASSERT_TRUE(doc_->AddText("ab", false, 0, -1, 254));   // 1 inch
  ASSERT_TRUE(doc_->AddText("cd", false, 0, -1, 0));
  doc_->SetAlign(QL_ALIGN_RIGHT);
  ASSERT_TRUE(doc_->AddText("ef", true, 0, -1, 254));   // right-aligned: its natural width
  // Drawn with its 16 characters but placed as the six of "body 1": x is 2130 - 162 = 1968.
  ASSERT_TRUE(doc_->AddText("body #pagecount#", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  std::vector<QL_DRAWN_TEXT_T> t = texts(1);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[1].x, 250 + 300);
  EXPECT_EQ(t[2].x, 2130 - 2 * CW);
  EXPECT_EQ(t[3].text, "body #pagecount#") << "body text is drawn as written";
  EXPECT_EQ(t[3].x, 2130 - 6 * CW) << "and measured with the count put in";
}

// The first column's cursor runs 250, 304, 358 as ab, cd and z are added; z falls back to the
// first column. Texts of the second column do not flow but share its left edge, 876.
TEST_F(QlLayoutTest, ItemsOfOneColumnFlowAndOtherColumnsStartAtTheirLeftEdge) {
  begin(3);
  ASSERT_TRUE(doc_->AddText("ab", false, 0, -1, 0));
  ASSERT_TRUE(doc_->AddText("cd", false, 0, -1, 0));
  ASSERT_TRUE(doc_->AddText("z", false, 7, -1, 0));   // no column 7: the first
  ASSERT_TRUE(doc_->AddText("x", false, 1, -1, 0));
  ASSERT_TRUE(doc_->AddText("y", false, 1, -1, 0));
  // Any text moves the first column's cursor to its right edge: a text of
  // the first column after those of the second starts past its column.
  ASSERT_TRUE(doc_->AddText("gone", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  std::vector<QL_DRAWN_TEXT_T> t = texts(1);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].x, 250);
  EXPECT_EQ(t[1].x, 250 + 2 * CW);
  EXPECT_EQ(t[2].x, 250 + 4 * CW);
  EXPECT_EQ(t[3].x, 876);
  EXPECT_EQ(t[4].x, 876) << "both at the column's left edge";
}

TEST_F(QlLayoutTest, NumbersWithDecimalsAreFormattedAndRightAligned) {
  // With decimals of 0 or more a text that reads as a number is rounded, grouped by thousands and
  // padded to 8 characters; a longer one such as -1,234,567.9 keeps its 12. Blanks around the
  // input are ignored and 1e3 counts as 1000. A text that is no number stays as written but is
  // right-aligned too.
  struct { const char* text; int decimals; const char* shown; } rows[] = {
      {"1234.5", 2, "1,234.50"},        {"-1234567.891", 1, "-1,234,567.9"}, {"5", 0, "       5"},
      {"0.004", 2, "    0.00"},         {" 12 ", 0, "      12"},           {"abc", 2, "abc"},
      {"12a", 2, "12a"},                {"1e3", 1, " 1,000.0"},
  };
  begin();
  for (auto& r : rows) ASSERT_TRUE(doc_->AddText(r.text, true, 0, r.decimals, 0));
  ASSERT_TRUE(doc_->AddText("after", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  std::vector<QL_DRAWN_TEXT_T> t = texts(1);
  ASSERT_EQ(t.size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(t[i].text, rows[i].shown) << rows[i].text;
    EXPECT_EQ(t[i].x, 2130 - int(t[i].text.size()) * CW) << "right-aligned: " << rows[i].text;
  }
  EXPECT_EQ(t.back().x, 2130 - 5 * CW) << "the alignment stays right";
  EXPECT_EQ(doc_->Font().align, QL_ALIGN_RIGHT);
}

// The separators are the user's own, none for thousands when the user
// chose none.
TEST_F(QlLayoutTest, NumbersTakeTheUsersSeparators) {
  // The decimal sign works both ways: the comma in the input is read as one and the result is
  // written with it. 1234,50 has 7 characters and gets one blank to reach 8.
  struct { const char* decimal; const char* thousand; const char* text; const char* shown; } rows[] = {
      {",", "", "1234,5", " 1234,50"},
      {",", ".", "-1234567,891", "-1.234.567,89"},
  };
  setenv("VX_REGISTRY_DIR", dir_.c_str(), 1);
  // Clears the variable however the test ends; a failed ASSERT returns from the middle of the
  // loop.
  struct UNSET_T {
    ~UNSET_T() { unsetenv("VX_REGISTRY_DIR"); }
  } unset;
  for (auto& r : rows) {
    SCOPED_TRACE(r.text);
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, "sDecimal", 0, REG_SZ, reinterpret_cast<const BYTE*>(r.decimal), DWORD(strlen(r.decimal) + 1));
    // The length counts the closing zero, so an empty separator is stored as one zero byte:
    // present and empty, which is not the same as no value.
    RegSetValueExA(k, "sThousand", 0, REG_SZ, reinterpret_cast<const BYTE*>(r.thousand),
                   DWORD(strlen(r.thousand) + 1));
    RegCloseKey(k);
    // Made after the values are written, so that it cannot go on with the separators of the row
    // before.
    doc_ = std::make_unique<TQLDocument>();
    begin();
    ASSERT_TRUE(doc_->AddText(r.text, true, 0, 2, 0));
    ASSERT_TRUE(doc_->EndDocument());
    std::vector<QL_DRAWN_TEXT_T> t = texts(1);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, r.shown);
  }
}

// Both alignments ignore the column asked for, here 2, and work in the first, 626 pixels wide. R
// starts at 849; CC leaves 572 pixels over and starts half of them in, at 536.
TEST_F(QlLayoutTest, RightAndCentreAlignmentUseTheFirstColumn) {
  begin(3);
  doc_->SetAlign(QL_ALIGN_RIGHT);
  ASSERT_TRUE(doc_->AddText("R", true, 2, -1, 0));
  doc_->SetAlign(QL_ALIGN_CENTRE);
  ASSERT_TRUE(doc_->AddText("CC", true, 2, -1, 0));
  // Positioned: right ends at its x, centre straddles it.
  doc_->SetAlign(QL_ALIGN_RIGHT);
  ASSERT_TRUE(doc_->AddTextAt("RR", true, 254, -1, 0));
  doc_->SetAlign(QL_ALIGN_CENTRE);
  ASSERT_TRUE(doc_->AddTextAt("CCC", true, 254, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  std::vector<QL_DRAWN_TEXT_T> t = texts(1);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].x, 876 - CW) << "ends at the first column's right edge";
  EXPECT_EQ(t[1].x, 250 + (626 - 2 * CW) / 2);
  EXPECT_EQ(t[2].x, 550 - 2 * CW);
  // Half of the 81 pixels is 40.5, and 509.5 is cut to 509; halving in whole numbers first would
  // give 510.
  EXPECT_EQ(t[3].x, 509) << "trunc(550 - 81 / 2)";
}

TEST_F(QlLayoutTest, RightAndCentredTextWiderThanTheColumnWrapsInsideIt) {
  begin();
  std::string text;
  for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i) + " ";
  for (int align : {QL_ALIGN_RIGHT, QL_ALIGN_CENTRE}) {
    doc_->SetAlign(align);
    ASSERT_TRUE(doc_->AddText(text, true, 0, -1, 0));
  }
  ASSERT_TRUE(doc_->EndDocument());
  std::string all;
  for (const QL_DRAWN_TEXT_T& t : texts(1)) {
    EXPECT_GE(t.x, 250) << t.text;
    EXPECT_LE(t.x + int(t.text.size()) * CW, 2130 + CW) << t.text;   // its last blank may stand past the edge
    // A piece may have lost its blank at the break; the one added here keeps neighbouring words
    // apart, and the comparison by words ignores extra blanks.
    all += t.text + " ";
  }
  std::istringstream drawn(all), written(text + text);
  EXPECT_EQ(std::vector<std::string>(std::istream_iterator<std::string>(drawn), {}),
            std::vector<std::string>(std::istream_iterator<std::string>(written), {}))
      << "every word is drawn, in its order";
}

TEST_F(QlLayoutTest, GraphicItemsArePlacedFromTheTextTopAndTheCursor) {
  // As a position -999 stands for the cursor; as a size or end point -998 stands for the right or
  // bottom edge of the text area.
  begin();
  // A rectangle 1 cm below the text top, to the edges.
  ASSERT_TRUE(doc_->AddRectangle(0, 100, -998, -998, 0xFF00u, 0, false, 0, false, false));
  ASSERT_TRUE(doc_->AddText("ab", false, 0, -1, 0));
  // An ellipse at the cursor (after "ab", at the line's top).
  ASSERT_TRUE(doc_->AddEllipse(-999, -999, 100, 100, 0, 0, true, 1, false, false));
  ASSERT_TRUE(doc_->AddLine(0, 0, 254, true, 0, 1, false));                // vertical, 1 inch
  ASSERT_TRUE(doc_->AddXYLine(-999, -999, 254, 254, 0, 1, false, false));  // to 1 inch below the text top
  ASSERT_TRUE(doc_->AddXYLine(0, 0, -998, -998, 0, 1, false, false));      // to the edges
  // An empty text that ends the line, so that the items waiting on it reach the page.
  ASSERT_TRUE(doc_->AddText("", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  std::vector<QL_DRAWN_SHAPE_T> s = shapes(1);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].type, DWORD(EMR_RECTANGLE));
  EXPECT_EQ(s[0].box.left, 250);
  EXPECT_EQ(s[0].box.top, 250 + 118);
  EXPECT_EQ(s[0].box.right, 2130);
  EXPECT_EQ(s[0].box.bottom, 3158);
  // At the cursor: after "ab", one pixel below the line's top.
  EXPECT_EQ(s[1].type, DWORD(EMR_ELLIPSE));
  EXPECT_EQ(s[1].box.left, 250 + 2 * CW);
  EXPECT_EQ(s[1].box.top, 251);
  EXPECT_EQ(s[1].box.right, 250 + 2 * CW + 118);
  EXPECT_EQ(s[2].box.left, 250);
  EXPECT_EQ(s[2].box.bottom, 250 + 300);
  EXPECT_EQ(s[3].box.left, 250 + 2 * CW);
  EXPECT_EQ(s[3].box.top, 251);
  // The second point is counted from the text edges and not from the line's start: 550, although
  // it starts at 304.
  EXPECT_EQ(s[3].box.right, 250 + 300);
  EXPECT_EQ(s[3].box.bottom, 250 + 300) << "the end lands 1 inch below the text top";
  EXPECT_EQ(s[4].box.right, 2130);
  EXPECT_EQ(s[4].box.bottom, 3158);
}

// -998 means the edge itself. Were it taken as the full width of 1880 from the start, the first
// line would run from 550 to 2430.
TEST_F(QlLayoutTest, ALineBetweenPointsEndsAtTheRightEdgeFromAnyStart) {
  begin();
  // From 1 inch right of the column's left edge (kept for every page too),
  // and from the cursor.
  ASSERT_TRUE(doc_->AddXYLine(254, 0, -998, 254, 0, 1, false, true));
  ASSERT_TRUE(doc_->AddText("ab", false, 0, -1, 0));
  ASSERT_TRUE(doc_->AddXYLine(-999, 0, -998, 0, 0, 1, false, false));
  ASSERT_TRUE(doc_->AddText("", true, 0, -1, 0));
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(doc_->AddText("line", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  std::vector<QL_DRAWN_SHAPE_T> s = shapes(1);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].box.left, 250 + 300);
  EXPECT_EQ(s[0].box.right, 2130);
  EXPECT_EQ(s[0].box.bottom, 250 + 300);
  EXPECT_EQ(s[1].box.left, 250 + 2 * CW);
  EXPECT_EQ(s[1].box.right, 2130);
  // The line from the cursor belongs to page 1 alone; the one added with its last argument true
  // comes back here.
  s = shapes(2);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].box.left, 250 + 300);
  EXPECT_EQ(s[0].box.right, 2130) << "on an overflow page too";
}

// The rectangle starts at the cursor, x 277, and is 300 pixels square from the text top. The flag,
// its last argument but one, moves the cursor to 577, and b gets the baseline 550 - 12 = 538.
TEST_F(QlLayoutTest, TheAdvanceFlagMovesTheCursorPastTheGraphic) {
  begin();
  ASSERT_TRUE(doc_->AddText("a", false, 0, -1, 0));
  ASSERT_TRUE(doc_->AddRectangle(-999, 0, 254, 254, 0, 0, false, 0, true, false));
  ASSERT_TRUE(doc_->AddText("b", true, 0, -1, 0));
  ASSERT_TRUE(doc_->AddText("c", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  std::vector<QL_DRAWN_TEXT_T> t = texts(1);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].x, 250);
  EXPECT_EQ(t[1].x, 250 + CW + 300) << "right of the graphic";
  EXPECT_EQ(t[1].y, 250 + 300 - DESCENT) << "on the graphic's bottom edge";
  // The cursor is left one line above the graphic's bottom: the next line
  // shares the bottom edge.
  EXPECT_EQ(t[2].y, 250 + 300 - DESCENT);
}

TEST_F(QlLayoutTest, EveryPageGraphicsJoinTheLineAndRepeatOnOverflowPages) {
  begin();
  ASSERT_TRUE(doc_->AddRectangle(0, 0, 100, 100, 0, 0, false, 0, false, true));
  ASSERT_TRUE(doc_->AddText("first", true, 0, -1, 0));
  // Kept in the document's list besides being drawn with its line; page 1 must still show it once.
  EXPECT_EQ(doc_->GlobalItems().size(), 1u);
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(doc_->AddText("line", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_EQ(doc_->PageCount(), 2);
  EXPECT_EQ(shapes(1).size(), 1u);
  ASSERT_EQ(shapes(2).size(), 1u);
  EXPECT_EQ(shapes(2)[0].box.top, 250);
}

// 57 lines fill page 1. The next one needs a new page whose header does not fit, so AddText gives
// the message and drops the line. Nothing is left pending, and EndDocument still succeeds.
TEST_F(QlLayoutTest, ABodyLineDroppedForWantOfAPageAnswersFalse) {
  begin();
  // A page header taller than the page: the page it begins cannot hold it.
  ASSERT_TRUE(doc_->Headers().BeginHeader(*doc_, 8, 0));
  ASSERT_TRUE(doc_->AddText("F", true, 0, -1, 0));
  ASSERT_TRUE(doc_->Headers().SetExtraLineCheck(*doc_, 100));
  ASSERT_TRUE(doc_->Headers().EndHeader(*doc_));
  for (int i = 0; i < 57; ++i) ASSERT_TRUE(doc_->AddText("x", true, 0, -1, 0));
  EXPECT_FALSE(doc_->AddText("too many", true, 0, -1, 0));
  EXPECT_EQ(messages(), std::vector<std::string>{"Quillet Error: Header Overflow. Header or footer section too large!"});
  EXPECT_FALSE(doc_->PendingLine().HasItems());
  EXPECT_TRUE(doc_->EndDocument());
}

// Runs a program by its argument vector; its exit status.
int run(std::vector<std::string> args) {
  // posix_spawnp wants writable char pointers. These point into args, the function's own copy,
  // which must not change before the program is started.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // Answers an error number on failure and looks the program up in PATH. The -1 stands for a
  // failed start and, at the end, for a program ended by a signal.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The words and their blanks make 8790 characters. At 69 to a line that is over 127 lines: more
// than two pages of 57 and, even with what wrapping wastes, less than three.
TEST_F(QlLayoutTest, AThreePageWrappedReportReadsInOrderFromItsPdf) {
  begin();
  std::string all;
  for (int i = 0; i < 1100; ++i) all += "word" + std::to_string(i) + " ";
  ASSERT_TRUE(doc_->AddText(all, true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_EQ(doc_->PageCount(), 3);
  // The stream is a temporary closed at the end of the statement, so the file is complete before
  // the device context is made. Both printers have 300 dpi like the stored pages, which keeps the
  // play at its own scale.
  std::ofstream(dir_ + "/win.ini", std::ios::binary) << "[windows]\r\nDevice=Office,vxpng,FILE:\r\n"
                                                         "[devices]\r\nOffice=vxpng,FILE:\r\nPaper=vxpdf,FILE:\r\n"
                                                         "[printer Office]\r\nDpi=300\r\n[printer Paper]\r\nDpi=300\r\n";
  std::string pdf = dir_ + "/report.pdf";
  HDC dc = CreateDCA(nullptr, "Paper", nullptr, nullptr);
  ASSERT_NE(dc, 0u);
  DOCINFOA info{sizeof(DOCINFOA), "report", pdf.c_str(), nullptr, 0};
  ASSERT_GT(StartDocA(dc, &info), 0);
  RECT area{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
  for (int p = 1; p <= 3; ++p) {
    HENHMETAFILE emf = 0;
    ASSERT_TRUE(doc_->ReportData()->ReadPage(&emf, p));
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_TRUE(qlPlayPageRecords(dc, emf, &area));
    ASSERT_GT(EndPage(dc), 0);
    DeleteEnhMetaFile(emf);
  }
  // EndDoc finishes the PDF, so it has to come before pdftotext reads it.
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  ASSERT_EQ(run({"pdftotext", "-layout", pdf, dir_ + "/report.txt"}), 0);
  std::ifstream in(dir_ + "/report.txt");
  std::vector<std::string> read;
  // Line and page breaks separate words just as blanks do, so the list holds the report's words in
  // reading order.
  for (std::string w; in >> w;) read.push_back(w);
  ASSERT_EQ(read.size(), 1100u);
  for (int i = 0; i < 1100; ++i) ASSERT_EQ(read[size_t(i)], "word" + std::to_string(i));
}
}  // namespace
