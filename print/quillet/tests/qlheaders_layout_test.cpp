// Header and footer sections on the 300-dpi printer with the fixed faces
// (27 x 50 pixels a character of the 12-point font, descent 12). A section
// of one text line is 74 pixels high: the line and a quarter line of
// padding above and below it.
#include "print/quillet/tests/qlfixture.h"

#include <optional>

namespace {
// LH / 4 is cut to 12, so SECTION is 50 + 2 * 12 = 74. Texts are recorded at their baseline, LH -
// DESCENT = 38 below the top of the line; inside a section the padding comes on top of that, which
// puts the baseline 50 below the section's top.
constexpr int CW = 27, LH = 50, DESCENT = 12, SECTION = LH + 2 * (LH / 4);

// A section of one line of text.
void section(TQLDocument& doc, int type, int level, const std::string& text) {
  // Between BeginHeader and EndHeader added text is collected into the section and not put on the
  // page. Filling a slot again replaces what it held. Nothing is drawn until WriteHeader or a new
  // page calls for the section.
  ASSERT_TRUE(doc.Headers().BeginHeader(doc, type, level));
  ASSERT_TRUE(doc.AddText(text, true, 0, -1, 0));
  ASSERT_TRUE(doc.Headers().EndHeader(doc));
}

// Gives the first text that matches exactly, so a test can also use an empty result to show that a
// text is absent.
std::optional<QL_DRAWN_TEXT_T> find(const std::vector<QL_DRAWN_TEXT_T>& t, const std::string& text) {
  for (const QL_DRAWN_TEXT_T& d : t)
    if (d.text == text) return d;
  return std::nullopt;
}

// Measures are hundredths of an inch here, 3 pixels each at 300 dpi: the 50 high rectangle gives
// 150 pixels and the margin of 10 gives 30, so the text top goes from 0 to 180.
TEST_F(QlLayoutTest, APageHeaderMovesEveryPagesTextTopByItsHeightAndMarginBelow) {
  ASSERT_TRUE(doc_->SetMetrics(QL_INCH));
  ASSERT_TRUE(doc_->SetMargins(100, 0, 100, 100));   // the text top at the printable area's top
  begin();
  // A section half an inch high (a graphic item of that height, no frame)
  // with 0.1 inch below it.
  ASSERT_TRUE(doc_->Headers().BeginHeader(*doc_, 0, 0));
  ASSERT_TRUE(doc_->AddRectangle(0, 0, 100, 50, 0, 0, false, 0, false, false));
  ASSERT_TRUE(doc_->Headers().SetFrame(*doc_, 0, 0, 0, 0, false));
  ASSERT_TRUE(doc_->Headers().SetMargin(*doc_, 3, 10));
  ASSERT_TRUE(doc_->Headers().EndHeader(*doc_));
  EXPECT_EQ(doc_->Headers().Slot(0)->height, 150);
  // Closing the section has not moved the text top; only writing it does.
  EXPECT_EQ(doc_->Layout().textTop, 0);
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 0, 0));
  EXPECT_EQ(doc_->Layout().textTop, 180);
  // From 180 to 3158 there is room for at most 59 lines of 50 pixels, so 80 lines need a second
  // page.
  for (int i = 0; i < 80; ++i) ASSERT_TRUE(doc_->AddText("line " + std::to_string(i), true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_EQ(doc_->PageCount(), 2);
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    std::vector<QL_DRAWN_TEXT_T> t = texts(page);
    ASSERT_FALSE(t.empty());
    // Page 2 was begun by overflow, and its first line has the same baseline, 180 + 38 = 218,
    // because the header is written there too.
    EXPECT_EQ(t[0].y, 180 + LH - DESCENT);
    std::vector<QL_DRAWN_SHAPE_T> s = shapes(page);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].box.top, 0);
    EXPECT_EQ(s[0].box.bottom, 150);
  }
}

// The sections are defined in a mixed order on purpose: the order on the page must come from their
// types. Type 1 appears on page 1 only, type 11 from page 2 on, and types 0, 2 and 3 on both.
TEST_F(QlLayoutTest, TheSectionsOfANewPageComeInTheirOrder) {
  ASSERT_TRUE(doc_->NewDocument(false));
  // No page yet: the first line begins page 1 as an overflow page.
  for (int type : {11, 3, 2, 1}) section(*doc_, type, 0, "T" + std::to_string(type));
  section(*doc_, 0, 0, "T0");
  ASSERT_TRUE(doc_->AddRectangle(0, 0, 10, 10, 0, 0, false, 0, false, true));
  // A page has at most 58 lines of 50 pixels in its 2908 pixels of text height, even before the
  // sections take their share, so 60 lines overflow.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(doc_->AddText("x", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_EQ(doc_->PageCount(), 2);
  auto heads = [&](int page) {
    std::string out;
    // Body lines are "x", so the first letter picks out the section texts.
    for (const QL_DRAWN_TEXT_T& t : texts(page))
      if (t.text[0] == 'T') out += t.text + " ";
    return out;
  };
  EXPECT_EQ(heads(1), "T0 T1 T2 T3 ");
  EXPECT_EQ(heads(2), "T0 T2 T11 T3 ");
  // The every-page rectangle (11 pixels wide) is drawn on page 2 after the
  // page header's frame, before the others' frames.
  std::vector<QL_DRAWN_SHAPE_T> s = shapes(2);
  // Four section frames and the repeated rectangle. Its 10 units are a tenth of a centimetre, 11.8
  // pixels at 300 dpi, cut to 11.
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[1].box.right - s[1].box.left, 11);
}

// With three columns in 1880 pixels a column is at most 626 wide. Four words and their blanks take
// 20 * 27 = 540, a fifth word would reach 648, so it is dropped and not carried to a second line.
TEST_F(QlLayoutTest, SectionLinesAreCutAtTheColumnAndNotWrapped) {
  begin(3);
  ASSERT_TRUE(doc_->Headers().BeginHeader(*doc_, 6, 0));
  // Without a frame the graphic's line is the only figure on the page.
  ASSERT_TRUE(doc_->Headers().SetFrame(*doc_, 0, 0, 0, 0, false));
  ASSERT_TRUE(doc_->AddText("aaaa bbbb cccc dddd eeee ffff", true, 0, -1, 0));
  // A graphic to the section's bottom: from its inner top to the inner bottom.
  ASSERT_TRUE(doc_->AddLine(0, 0, -998, true, 0, 1, false));
  ASSERT_TRUE(doc_->Headers().EndHeader(*doc_));
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 6, 0));
  ASSERT_TRUE(doc_->AddText("body", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  EXPECT_EQ(words(1), "aaaa bbbb cccc dddd |body");
  std::vector<QL_DRAWN_SHAPE_T> s = shapes(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].box.top, 250);
  // The section: the text line with its padding above, the graphic's line
  // (no text, no padding below).
  EXPECT_EQ(s[0].box.bottom, 250 + LH / 4 + LH);
}

// Each footer written takes its 74 pixels off the text bottom: 3158, then 3084, then 3010. The
// second lands above the first because it is placed against the bottom already lowered.
TEST_F(QlLayoutTest, TwoFootersAboveTheTextBottomStack) {
  begin();
  section(*doc_, 8, 0, "F1");
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 8, 0));
  EXPECT_EQ(doc_->Layout().textBottom, 3158 - SECTION);
  EXPECT_EQ(doc_->Layout().currentY, 250) << "the cursor stays";
  // This refills the slot, yet F1 stays on the page since it was already drawn there.
  section(*doc_, 8, 0, "F2");
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 8, 0));
  EXPECT_EQ(doc_->Layout().textBottom, 3158 - 2 * SECTION);
  ASSERT_TRUE(doc_->EndDocument());
  std::vector<QL_DRAWN_TEXT_T> t = texts(1);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].y, 3158 - SECTION + LH / 4 + LH - DESCENT);
  EXPECT_EQ(t[1].y, 3158 - 2 * SECTION + LH / 4 + LH - DESCENT) << "the second above the first";
}

// Follows one group over four pages. The header does not fit on page 1 and opens page 2, the b
// lines overflow to page 3 where it repeats, its footer is written there, and the c lines overflow
// to page 4 without it. Header type 4 and footer type 5 belong together through the level, here 1.
TEST_F(QlLayoutTest, AGroupHeaderThatDoesNotFitRepeatsOnNewPagesUntilItsFooterBegins) {
  begin();
  section(*doc_, 0, 0, "PAGE");
  section(*doc_, 4, 1, "GROUP");
  for (int i = 0; i < 56; ++i) ASSERT_TRUE(doc_->AddText("a" + std::to_string(i), true, 0, -1, 0));
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 4, 1));   // 52 pixels left: too few
  ASSERT_EQ(doc_->PageCount(), 2);
  // Under the group header at most 56 lines of 50 pixels fit, so 60 always run on to the next
  // page.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(doc_->AddText("b" + std::to_string(i), true, 0, -1, 0));
  ASSERT_EQ(doc_->PageCount(), 3);
  section(*doc_, 5, 1, "END");
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 5, 1));
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(doc_->AddText("c" + std::to_string(i), true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_EQ(doc_->PageCount(), 4);
  EXPECT_FALSE(find(texts(1), "GROUP"));
  for (int page = 2; page <= 3; ++page) {
    SCOPED_TRACE(page);
    std::vector<QL_DRAWN_TEXT_T> t = texts(page);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0].text, "PAGE");
    EXPECT_EQ(t[1].text, "GROUP");
    EXPECT_EQ(t[1].y, 250 + LH / 4 + LH - DESCENT) << "at the text top, after the page header in the margin";
    // The first body line follows the group header directly: 250 + 74 + 38 = 362. The page header
    // takes nothing from the text area here.
    EXPECT_EQ(t[2].y, 250 + SECTION + LH - DESCENT);
  }
  std::vector<QL_DRAWN_TEXT_T> four = texts(4);
  EXPECT_EQ(four[0].text, "PAGE");
  EXPECT_FALSE(find(four, "GROUP")) << "the group ended with its footer";
  EXPECT_TRUE(find(texts(3), "END"));
}

// SetWrap(false) stops the repeat on later pages but must not lose the header when it is first
// written too low on a page.
TEST_F(QlLayoutTest, AGroupHeaderThatDoesNotRepeatStillAppearsOnTheNextPageWhenItDoesNotFit) {
  begin();
  ASSERT_TRUE(doc_->Headers().BeginHeader(*doc_, 4, 1));
  ASSERT_TRUE(doc_->Headers().SetWrap(false));
  ASSERT_TRUE(doc_->AddText("GROUP", true, 0, -1, 0));
  ASSERT_TRUE(doc_->Headers().EndHeader(*doc_));
  for (int i = 0; i < 56; ++i) ASSERT_TRUE(doc_->AddText("a" + std::to_string(i), true, 0, -1, 0));
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 4, 1));   // too few pixels left
  // This line shows that the header was drawn once only: it has to come directly below a single
  // section, at 250 + 74 + 38 = 362.
  ASSERT_TRUE(doc_->AddText("b", true, 0, -1, 0));
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(doc_->AddText("c" + std::to_string(i), true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_EQ(doc_->PageCount(), 3);
  EXPECT_FALSE(find(texts(1), "GROUP"));
  std::vector<QL_DRAWN_TEXT_T> t = texts(2);
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0].text, "GROUP") << "drawn once, at the new page's text top";
  EXPECT_EQ(t[0].y, 250 + LH / 4 + LH - DESCENT);
  EXPECT_EQ(t[1].text, "b");
  EXPECT_EQ(t[1].y, 250 + SECTION + LH - DESCENT);
  EXPECT_FALSE(find(texts(3), "GROUP")) << "it does not repeat";
}

// The numbers grow from one digit to two, and a right-aligned text must then grow to the left. "
// Page 1" is 7 characters, 189 pixels, and starts at 1941; " Page 11" is 216 pixels and starts at
// 1914, both ending at 2130.
TEST_F(QlLayoutTest, APageCountInABottomFooterKeepsItsRightEdge) {
  begin();
  ASSERT_TRUE(doc_->Headers().BeginHeader(*doc_, 10, 0));
  ASSERT_TRUE(doc_->Headers().SetPlacement(2));
  // The false keeps the line open, so the next text continues it and the two counts share one
  // baseline.
  ASSERT_TRUE(doc_->AddText("#subpagecount#", false, 0, -1, 0));
  ASSERT_TRUE(doc_->AddText(" Page #pagecount#", true, 0, -1, 0));
  ASSERT_TRUE(doc_->Headers().EndHeader(*doc_));
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 10, 0));
  // With at most 58 lines a page, 600 lines need at least 11 pages, enough to reach two-digit
  // numbers.
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(doc_->AddText("x", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_GE(doc_->PageCount(), 11);
  for (int page = 1; page <= doc_->PageCount(); ++page) {
    SCOPED_TRACE(page);
    std::string label = " Page " + std::to_string(page);
    std::optional<QL_DRAWN_TEXT_T> t = find(texts(page), label);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->x + int(label.size()) * CW, 2130);
    // The sub-page count before it keeps its own right edge too (where
    // " Page 1" began).
    std::optional<QL_DRAWN_TEXT_T> sub = find(texts(page), std::to_string(page));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->x + int(std::to_string(page).size()) * CW, 2130 - 7 * CW);
    // At the page's bottom limit (3408), the body ending above it.
    EXPECT_EQ(t->y, 3408 - SECTION + LH / 4 + LH - DESCENT);
  }
}

// Writing the chapter section on page 3 sets the sub-page count to 0, and the next page begun
// counts up to 1. Page 3 keeps its "Sub 3", and page 4 starts again with "Sub 1".
TEST_F(QlLayoutTest, TheZeroSubPageMarkRestartsSubPageNumbering) {
  begin();
  section(*doc_, 10, 0, "Sub #subpagecount# of #pagecount#");
  section(*doc_, 6, 0, "#zerosubpagecount#Chapter");
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 10, 0));
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(doc_->AddText("x", true, 0, -1, 0));
  ASSERT_EQ(doc_->PageCount(), 3);
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 6, 0));
  EXPECT_EQ(doc_->SubPageCount(), 0);
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(doc_->AddText("y", true, 0, -1, 0));
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_EQ(doc_->PageCount(), 5);
  // The second number is that of the page itself and not the document's total: the first page says
  // "of 1" although five follow in all.
  const char* labels[] = {"Sub 1 of 1", "Sub 2 of 2", "Sub 3 of 3", "Sub 1 of 4", "Sub 2 of 5"};
  for (int page = 1; page <= 5; ++page) EXPECT_TRUE(find(texts(page), labels[page - 1])) << page;
  // The mark itself is not drawn; the text found is "Chapter" alone.
  EXPECT_TRUE(find(texts(3), "Chapter"));
}

// All four margins are set to a centimetre, 118 pixels, but the cursor moves by just two of them,
// to 486. The inner pair and the pen width count for nothing when there is no line to enclose.
TEST_F(QlLayoutTest, ASectionWithoutLinesHasNoHeightAndOnlyItsOuterMarginsMove) {
  begin();
  ASSERT_TRUE(doc_->Headers().BeginHeader(*doc_, 6, 0));
  ASSERT_TRUE(doc_->Headers().SetFrame(*doc_, 1, 0, 10, 0, true));
  for (int which = 0; which < 4; ++which) ASSERT_TRUE(doc_->Headers().SetMargin(*doc_, which, 100));
  EXPECT_FALSE(doc_->Headers().SetMargin(*doc_, 4, 100));
  ASSERT_TRUE(doc_->Headers().EndHeader(*doc_));
  EXPECT_EQ(doc_->Headers().Slot(6)->height, 0);
  ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 6, 0));
  EXPECT_EQ(doc_->Layout().currentY, 250 + 2 * 118);
  ASSERT_TRUE(doc_->EndDocument());
  EXPECT_TRUE(shapes(1).empty()) << "no frame";
}

TEST_F(QlLayoutTest, SectionBlocksAlignTheirTextAndFrames) {
  // The pen of 10 units is 11 pixels and the text area is 1880 wide. Centred, the 108 pixel block
  // starts at 250 + 886 = 1136 and ends at 1244. On the right, frame 2 closes round the block:
  // 2130 - 108 - 22 = 2000.
  struct { int placement; int frame; int rightEnd; int frameLeft, frameRight; } rows[] = {
      // Left, framed across the column: the right-aligned text ends at the
      // edge less the pen width.
      {0, 1, 2130 - 11, 250, 2130},
      // Centred: one block of the widest flowing width (4 characters).
      {1, 1, 250 + (1880 - 4 * CW) / 2 + 4 * CW, 250, 2130},
      // Right: the block ends at the edge less the pen width.
      {2, 2, 2130 - 11, 2130 - 4 * CW - 22, 2130},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.placement);
    // Each row starts a new document, so page 1 holds this row's section alone.
    begin();
    ASSERT_TRUE(doc_->Headers().BeginHeader(*doc_, 6, 0));
    ASSERT_TRUE(doc_->Headers().SetPlacement(r.placement));
    ASSERT_TRUE(doc_->Headers().SetFrame(*doc_, r.frame, 0xFF00u, 10, 0, false));
    ASSERT_TRUE(doc_->AddText("LEFT", true, 0, -1, 0));
    doc_->SetAlign(QL_ALIGN_RIGHT);
    ASSERT_TRUE(doc_->AddText("R", true, 0, -1, 0));
    doc_->SetAlign(QL_ALIGN_LEFT);
    ASSERT_TRUE(doc_->Headers().EndHeader(*doc_));
    // The slot keeps the section until the next NewDocument, so h can still be read after
    // EndDocument below.
    const TQLHeader* h = doc_->Headers().Slot(6);
    // Two lines, the padding of 12 twice and the pen twice: 100 + 24 + 22 = 146.
    EXPECT_EQ(h->height, 2 * LH + 2 * (LH / 4) + 2 * 11);
    ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, 6, 0));
    EXPECT_EQ(doc_->Layout().currentY, 250 + h->height);
    ASSERT_TRUE(doc_->EndDocument());
    std::optional<QL_DRAWN_TEXT_T> t = find(texts(1), "R");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->x + CW, r.rightEnd);
    std::vector<QL_DRAWN_SHAPE_T> s = shapes(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].box.left, r.frameLeft);
    EXPECT_EQ(s[0].box.right, r.frameRight);
    EXPECT_EQ(s[0].box.top, 250);
    EXPECT_EQ(s[0].box.bottom, 250 + h->height);
  }
}

// Covers the limits of types, levels, placements and lines, and which refusals leave a message.
// BeginHeader refuses silently, and no section is open afterwards.
TEST_F(QlLayoutTest, SectionsRefuseWhatTheyCannotHold) {
  begin();
  EXPECT_FALSE(doc_->Headers().EndHeader(*doc_));
  EXPECT_FALSE(doc_->Headers().SetPlacement(0)) << "no section being collected";
  // Group types 4 and 5 need a level of their own: 0, 10 and -1 are refused, while the tests above
  // use 1.
  struct { int type, level; } refused[] = {{7, 0}, {12, 0}, {-1, 0}, {4, 0}, {4, 10}, {5, -1}};
  for (auto r : refused) EXPECT_FALSE(doc_->Headers().BeginHeader(*doc_, r.type, r.level)) << r.type << " " << r.level;
  EXPECT_FALSE(doc_->InHeader());
  EXPECT_TRUE(messages().empty());

  ASSERT_TRUE(doc_->Headers().BeginHeader(*doc_, 2, 0));
  EXPECT_FALSE(doc_->Headers().SetPlacement(3));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(doc_->AddText("line", true, 0, -1, 0)) << i;
  EXPECT_FALSE(doc_->AddText("51st", true, 0, -1, 0));
  // A graphic counts against the same 50 lines as text, which is why the message comes twice.
  EXPECT_FALSE(doc_->AddRectangle(0, 0, 10, 10, 0, 0, false, 0, false, false));
  ASSERT_TRUE(doc_->Headers().EndHeader(*doc_));
  EXPECT_EQ(doc_->Headers().Slot(2)->lines.size(), 50u);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Invalid Header Placement value",
                                                  "Maximum number of lines exceeded in report header.",
                                                  "Maximum number of lines exceeded in report header."}));
  // The log accumulates, so it is emptied before the next exact comparison.
  platMessageLogClear();
  EXPECT_FALSE(doc_->Headers().WriteHeader(*doc_, 7, 0));
  EXPECT_FALSE(doc_->Headers().WriteHeader(*doc_, 13, 0));
  EXPECT_EQ(messages(), (std::vector<std::string>{"Invalid Header Type", "Invalid Header Type"}));
  EXPECT_FALSE(doc_->Headers().WriteHeader(*doc_, 4, 1)) << "an empty group slot";
  EXPECT_FALSE(doc_->Headers().WriteHeader(*doc_, 4, 10));
  // Skipping counts as success, and the cursor below has not moved.
  EXPECT_TRUE(doc_->Headers().WriteHeader(*doc_, 11, 0)) << "skipped on page 1";
  EXPECT_EQ(doc_->Layout().currentY, 250);
  // A section lives on in its slot until the next document.
  ASSERT_TRUE(doc_->NewDocument(false));
  EXPECT_TRUE(doc_->Headers().Slot(2)->lines.empty());
}

// Checks that a section which can fit on no page ends in one message and a usable document, not in
// endless new pages.
TEST_F(QlLayoutTest, ASectionLargerThanThePageGivesTheOverflowMessageOnce) {
  // Type 8 is written on every new page: the pages it begins nest until the
  // third; type 9 is not, and overflows the fresh page itself.
  for (int type : {8, 9}) {
    SCOPED_TRACE(type);
    platMessageLogClear();
    begin();
    section(*doc_, type, 0, "BIG");
    // The height is forced after the section is closed; 4000 exceeds the 2908 pixels of a whole
    // text area, so a fresh page cannot help.
    doc_->Headers().Slot(type)->extraHeight = 4000;
    int pages = doc_->PageCount();
    ASSERT_TRUE(doc_->Headers().WriteHeader(*doc_, type, 0)) << "the failure is swallowed";
    EXPECT_EQ(messages(), std::vector<std::string>{"Quillet Error: Header Overflow. Header or footer section too large!"});
    EXPECT_EQ(doc_->PageCount(), pages + (type == 8 ? 3 : 1));
    EXPECT_EQ(doc_->GetDocumentStatus(), QL_BUILDING);
    // The document must still take pages and text after the overflow, and the last page holds this
    // one text only.
    EXPECT_TRUE(doc_->CreatePage(1));
    ASSERT_TRUE(doc_->AddText("still", true, 0, -1, 0));
    ASSERT_TRUE(doc_->EndDocument());
    EXPECT_EQ(words(doc_->PageCount()), "still");
  }
}
}  // namespace
