// The report document on a 300-dpi file printer (A4, 50 pixels unprintable
// at each edge): units and conversions, margins, columns and text area,
// pages and their limits, the line-space check and the global items.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/msgsink/msgsink.h"
#include "platform/shm/vxshm.h"
#include "platform/shm/winmapping.h"
#include "platform/handles/handles.h"
#include "platform/module/winmodule.h"
#include "platform/process/winprocess.h"
#include "print/quillet/qldocument.h"

namespace {
namespace fs = std::filesystem;

// The texts in the platform's message log, in log order, so a test can compare both the wording
// and the number of messages.
std::vector<std::string> messages() {
  std::vector<std::string> out;
  for (const MSG_SINK_ENTRY_T& m : platMessageLog()) out.push_back(m.text);
  return out;
}

// Gives each test its own profile directory with one 300-dpi printer, Office, and a fresh document
// on it.
class QlDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The echo is turned off and the log emptied so that a test sees only the messages it caused
    // itself.
    platMessageSetEcho(false);
    platMessageLogClear();
    char tmpl[] = "/tmp/qldocXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    std::ofstream(dir_ + "/win.ini", std::ios::binary) << "[windows]\r\nDevice=Office,vxpng,FILE:\r\n"
                                                           "[devices]\r\nOffice=vxpng,FILE:\r\n"
                                                           "[printer Office]\r\nDpi=300\r\n";
    // The profile must be written and named before the document is made, so that Office is the
    // printer it finds.
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
    doc_ = std::make_unique<TQLDocument>();
  }
  void TearDown() override {
    // The document goes first, while the profile it was made under is still in place.
    doc_.reset();
    unsetenv("VX_PROFILE_DIR");
    fs::remove_all(dir_);
  }
  // The records of one type on a stored page.
  int countRecords(int page, DWORD type, RECTL* lastBox = nullptr) {
    HENHMETAFILE emf = 0;
    // -1 tells a page that cannot be read from a page without such records, which gives 0.
    if (!doc_->ReportData()->ReadPage(&emf, page)) return -1;
    // The callback captures nothing, as a plain function pointer requires, so the wanted type, the
    // count and the box travel through the LPARAM.
    struct C { DWORD type; int n; RECTL box; } c{type, 0, {}};
    EnumEnhMetaFile(
        0, emf,
        [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
          auto* c = reinterpret_cast<C*>(p);
          if (r->iType == c->type) {
            ++c->n;
            if (r->iType == EMR_RECTANGLE) c->box = reinterpret_cast<const EMRELLIPSE*>(r)->rclBox;
          }
          // A nonzero answer keeps the enumeration going to the last record.
          return 1;
        },
        &c, nullptr);
    DeleteEnhMetaFile(emf);
    if (lastBox) *lastBox = c.box;
    return c.n;
  }
  std::string dir_;
  std::unique_ptr<TQLDocument> doc_;
};

// The negative rows show the two roundings: -1 hundredth of a centimetre is -1.18 pixels, so
// vertical gives -1 and horizontal -2. In inches -1 is exactly -3 both ways. The rows with -998
// and -999 must come back unconverted in either unit.
TEST_F(QlDocumentTest, ConversionsFontHeightsAndPrintColours) {
  struct { int unit, v, vertical, horizontal; } rows[] = {
      {QL_CENTIMETRE, 0, 0, 0},       {QL_CENTIMETRE, 254, 300, 300},   {QL_CENTIMETRE, 100, 118, 118},
      {QL_CENTIMETRE, -100, -118, -119}, {QL_CENTIMETRE, 1, 1, 1},      {QL_CENTIMETRE, -1, -1, -2},
      {QL_INCH, 100, 300, 300},       {QL_INCH, 1, 3, 3},               {QL_INCH, -1, -3, -3},
      {QL_INCH, 0, 0, 0},             {QL_CENTIMETRE, -999, -999, -999}, {QL_CENTIMETRE, -998, -998, -998},
      {QL_INCH, -999, -999, -999},    {QL_INCH, -998, -998, -998},
  };
  for (auto r : rows) {
    ASSERT_TRUE(doc_->SetMetrics(r.unit));
    EXPECT_EQ(doc_->VerticalToDevice(r.v), r.vertical) << r.unit << " " << r.v;
    EXPECT_EQ(doc_->HorizontalToDevice(r.v), r.horizontal) << r.unit << " " << r.v;
  }
  // Heights are cut, not rounded: 10 points are 41.67 pixels and give -41, 7 points are 29.17 and
  // give -29.
  struct { int points, height; } fonts[] = {{12, -50}, {10, -41}, {7, -29}, {72, -300}};
  for (auto f : fonts) EXPECT_EQ(doc_->FontHeight(f.points), f.height) << f.points;
  // Red sits in bits 8 to 15, green in 16 to 23 and blue in 24 to 31. The lowest byte carries
  // style bits, so 0xFF alone is black.
  struct { uint32_t print; COLORREF color; } colours[] = {
      {0xFF00u, RGB(255, 0, 0)}, {0xFFFFFF00u, RGB(255, 255, 255)}, {0x00FF0000u, RGB(0, 255, 0)}, {0xFF000000u, RGB(0, 0, 255)}, {0xFFu, 0}};
  for (auto c : colours) EXPECT_EQ(TQLDocument::PrintColor(c.print), c.color) << std::hex << c.print;

  doc_->SetFontStyle(0xFF00u + 16 + 4);   // red, bold, right
  // A reference to the document's own font, so it also shows the second SetFontStyle below.
  const TQLFont& f = doc_->Font();
  EXPECT_EQ(f.color, RGB(255, 0, 0));
  EXPECT_TRUE(f.bold);
  EXPECT_FALSE(f.italic || f.underline || f.strikeOut);
  EXPECT_EQ(f.align, QL_ALIGN_RIGHT);
  // Neither 16 nor a colour is in this word, so the bold and the red of the first call must be
  // gone.
  doc_->SetFontStyle(2 + 4 + 8 + 32 + 64);   // centre wins over right
  EXPECT_EQ(f.align, QL_ALIGN_CENTRE);
  EXPECT_FALSE(f.bold);
  EXPECT_TRUE(f.italic && f.underline && f.strikeOut);
  EXPECT_EQ(f.color, 0u);
  EXPECT_FALSE(doc_->SetFontHeight(0));
  EXPECT_FALSE(doc_->SetFontName(""));
}

// The default margin of 254 is one inch, 300 pixels at this resolution. The test then changes the
// unit between two margin calls to show that margins remember the unit they were given in.
TEST_F(QlDocumentTest, ANewDocumentWorksInCentimetresAndMarginsKeepTheirUnit) {
  EXPECT_EQ(doc_->GetDocumentStatus(), QL_NO_DOCUMENT);
  ASSERT_TRUE(doc_->NewDocument(false));
  EXPECT_EQ(doc_->GetDocumentStatus(), QL_BUILDING);
  EXPECT_EQ(doc_->GetMetrics(), QL_CENTIMETRE);
  // The reference stays bound to the document's margins, so the later checks read current values.
  const TQLMargins& m = doc_->Margins();
  EXPECT_EQ(m.left, 254);
  EXPECT_EQ(m.top, 254);
  EXPECT_EQ(m.right, 254);
  EXPECT_EQ(m.bottom, 254);
  EXPECT_EQ(m.devLeft, 300);
  EXPECT_EQ(m.devBottom, 300);
  EXPECT_EQ(doc_->Font().face, "Arial");
  EXPECT_EQ(doc_->Font().height, -50);
  EXPECT_EQ(doc_->ReportData()->ViewerWindow(), 0u);
  EXPECT_EQ(doc_->ReportData()->BlockCount(), 0);

  EXPECT_FALSE(doc_->SetMetrics(2));
  EXPECT_EQ(doc_->GetMetrics(), QL_CENTIMETRE);
  ASSERT_TRUE(doc_->SetMargins(508, 254, 254, 254));   // 2 cm
  EXPECT_EQ(m.devLeft, 600);
  ASSERT_TRUE(doc_->SetMetrics(QL_INCH));
  // Forces the pixels to be computed again under the new unit; had 508 been read as hundredths of
  // an inch, the left margin would become 1524.
  doc_->PrinterChanged();
  EXPECT_EQ(m.devLeft, 600) << "a margin set in centimetres keeps its pixels";
  ASSERT_TRUE(doc_->SetMargins(100, 100, 100, 100));   // 1 inch
  EXPECT_EQ(m.devLeft, 300);
  EXPECT_EQ(m.unit, QL_INCH);
  // One negative value refuses the whole call, and the earlier left margin of 100 remains.
  EXPECT_FALSE(doc_->SetMargins(-1, 0, 0, 0));
  EXPECT_EQ(m.left, 100);
}

// The 300-pixel margin is measured from the paper edge, so 250 remain beyond the 50-pixel strip.
// Three columns get 1880 / 3 = 626 pixels, the remainder being dropped. A request of 0 or less
// becomes one column and 40 is held at 21, each 89 wide.
TEST_F(QlDocumentTest, PagesSplitTheUsableWidthIntoEqualColumns) {
  ASSERT_TRUE(doc_->NewDocument(false));
  // Usable width: 2380 printable, less 250 left and 250 right beyond the strips.
  struct { int asked, count, width; } rows[] = {{0, 1, 1880}, {1, 1, 1880}, {3, 3, 626}, {-4, 1, 1880}, {40, 21, 89}};
  for (auto r : rows) {
    ASSERT_TRUE(doc_->CreatePage(r.asked)) << r.asked;
    const QL_LAYOUT_T& l = doc_->Layout();
    ASSERT_EQ(l.columnCount, r.count) << r.asked;
    for (int i = 0; i < r.count; ++i) {
      EXPECT_EQ(l.left[i], 250 + i * r.width) << r.asked << " column " << i;
      EXPECT_EQ(l.right[i], 250 + (i + 1) * r.width) << r.asked << " column " << i;
      EXPECT_EQ(l.currentX[i], l.left[i]);
    }
    EXPECT_EQ(l.textTop, 250);
    // The paper's height less the top strip is 3458 pixels; taking off the 300-pixel bottom margin
    // leaves 3158.
    EXPECT_EQ(l.textBottom, 3158);
    EXPECT_EQ(l.currentY, 250);
  }
  // Each of the five rows began one page, and the pages accumulate in the same document.
  EXPECT_EQ(doc_->PageCount(), 5);
  EXPECT_EQ(doc_->SubPageCount(), 5);
}

// 508 is 2 cm short of nothing in centimetre units: 600 pixels from the paper edge, so the text
// runs from 600 - 50 = 550 to 3458 - 600 = 2858. Without the all-pages flag, page 2 returns to the
// ordinary 250 and 3158.
TEST_F(QlDocumentTest, AbsoluteMarginsHoldForPageOneUnlessForAllPages) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "all pages" : "page 1");
    ASSERT_TRUE(doc_->NewDocument(false));
    ASSERT_TRUE(doc_->SetAbsoluteMargins(508, 508, all));   // 600 pixels from each paper edge
    ASSERT_TRUE(doc_->CreatePage(1));
    EXPECT_EQ(doc_->Layout().textTop, 550);
    EXPECT_EQ(doc_->Layout().textBottom, 2858);
    ASSERT_TRUE(doc_->CreatePage(1));
    EXPECT_EQ(doc_->Layout().textTop, all ? 550 : 250);
    EXPECT_EQ(doc_->Layout().textBottom, all ? 2858 : 3158);
    // Clears the absolute margins before the next round.
    ASSERT_TRUE(doc_->SetAbsoluteMargins(0, 0, false));
  }
}

// The line height is measured with the font a new document starts with, Arial at -50, because the
// room on the page is built from it.
TEST_F(QlDocumentTest, ConfirmLinesStartsAPageWhenTheLinesDoNotFit) {
  HDC ic = CreateICA("vxpng", "Office", nullptr, nullptr);
  HFONT font = CreateFontA(-50, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = SelectObject(ic, font);
  SIZE space{};
  ASSERT_TRUE(GetTextExtentPoint32A(ic, " ", 1, &space));
  SelectObject(ic, old);
  DeleteObject(font);
  DeleteDC(ic);
  int h = space.cy;
  ASSERT_GT(h, 0);

  ASSERT_TRUE(doc_->NewDocument(false));
  ASSERT_TRUE(doc_->SetMetrics(QL_INCH));
  // Room for four and a half lines: text top 250, text bottom 3458 less the
  // bottom margin (3 pixels a hundredth).
  int bottom = (3208 - (4 * h + h / 2)) / 3;
  // The division by 3 turns pixels into hundredths of an inch. With a line height of 56, say, the
  // margin is (3208 - 252) / 3 = 985, or 2955 pixels, and the room is 253: more than four lines
  // (224) and less than five (280).
  ASSERT_TRUE(doc_->SetMargins(100, 100, 100, bottom));
  ASSERT_TRUE(doc_->CreatePage(1));
  int room = doc_->Layout().textBottom - doc_->Layout().textTop;
  ASSERT_GE(room, 4 * h);
  ASSERT_LT(room, 5 * h);
  // Both calls answer true; the page count tells whether the lines fitted or a new page was begun.
  EXPECT_TRUE(doc_->ConfirmLines(4));
  EXPECT_EQ(doc_->PageCount(), 1);
  EXPECT_TRUE(doc_->ConfirmLines(5));
  EXPECT_EQ(doc_->PageCount(), 2);
  EXPECT_EQ(doc_->ReportData()->Entry(1).block, 1) << "page 1 is stored when page 2 begins";
}

// A global item is drawn on the current page and again on a page begun by overflow, but a page the
// program creates itself drops the items. Hence one rectangle each on pages 1 and 2 and none on
// page 3.
TEST_F(QlDocumentTest, GlobalItemsRepeatOnPagesBegunByOverflowOnly) {
  ASSERT_TRUE(doc_->NewDocument(false));
  ASSERT_TRUE(doc_->CreatePage(1));
  TQLGraphicItem box;
  box.kind = QL_RECTANGLE;
  box.x = QL_CURRENT;
  box.y = doc_->PositionY(100);   // 1 cm below the text top
  box.width = QL_EDGE;
  box.height = QL_EDGE;
  box.penColor = TQLDocument::PrintColor(0xFF00u);
  ASSERT_TRUE(doc_->AddGlobalGraphicItem(box));
  // A thousand lines are far more than a page holds, so a new page is certain.
  ASSERT_TRUE(doc_->ConfirmLines(1000));   // page 2, begun by overflow
  ASSERT_TRUE(doc_->CreatePage(1));        // page 3
  EXPECT_TRUE(doc_->GlobalItems().empty());
  ASSERT_TRUE(doc_->EndDocument());
  EXPECT_EQ(doc_->GetDocumentStatus(), QL_ENDED);
  // The document has already left the building state, so ending it twice is refused.
  EXPECT_FALSE(doc_->EndDocument());
  EXPECT_EQ(doc_->PageCount(), 3);

  RECTL drawn{};
  EXPECT_EQ(countRecords(1, EMR_RECTANGLE), 1);
  EXPECT_EQ(countRecords(2, EMR_RECTANGLE, &drawn), 1);
  EXPECT_EQ(countRecords(3, EMR_RECTANGLE), 0) << "EndDocument stores the last page";
  // At the first column's x, 118 pixels below the text top, to the column's
  // right edge and the text bottom.
  EXPECT_EQ(drawn.left, 250);
  // The text top of 250 plus 118 pixels for 1 cm.
  EXPECT_EQ(drawn.top, 368);
  EXPECT_EQ(drawn.right, 2130);
  EXPECT_EQ(drawn.bottom, 3158);

  std::string dirName = "QLRP-" + std::to_string(GetCurrentProcessId());
  // Comes after the record counts, because clearing the document takes away the store they read
  // from.
  doc_->ClearDocument();
  EXPECT_EQ(doc_->GetDocumentStatus(), QL_NO_DOCUMENT);
  EXPECT_EQ(doc_->ReportData(), nullptr);
  HANDLE gone = OpenFileMappingA(FILE_MAP_READ, FALSE, dirName.c_str());
  EXPECT_EQ(gone, 0u) << "the cleared document leaves no store";
  if (gone) CloseHandle(gone);
}

// The first round runs without a document. It finishes by making one and ending it, so the second
// round repeats the same calls on an ended document.
TEST_F(QlDocumentTest, OutsideStateOneNothingIsBuilt) {
  TQLGraphicItem line;
  line.kind = QL_LINE;
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step == 0 ? "no document" : "ended");
    EXPECT_FALSE(doc_->CreatePage(1));
    EXPECT_FALSE(doc_->NewPage(1, false));
    EXPECT_FALSE(doc_->ConfirmLines(1));
    EXPECT_FALSE(doc_->AddGlobalGraphicItem(line));
    EXPECT_FALSE(doc_->EndDocument());
    ASSERT_TRUE(doc_->NewDocument(false));
    ASSERT_TRUE(doc_->EndDocument());
  }
  EXPECT_EQ(doc_->PageCount(), 0);
  // These refusals are silent: the false answer is the only sign.
  EXPECT_TRUE(messages().empty());
}

// Sections that never fit: each new page begins another one.
class OverflowingHeaders : public TQLHeaders {
 public:
  int written = 0;
  // Beginning a page from inside the header writing brings the document back here, so the calls
  // nest until NewPage refuses.
  bool WriteAllHeaders(TQLDocument& doc) override {
    ++written;
    return doc.NewPage(doc.Layout().columnCount, false);
  }
};

// Page 1 comes from CreatePage and page 2 from ConfirmLines. Its headers begin page 3, whose
// headers begin page 4, and the third call's request is refused. That makes three header calls,
// four pages and one message.
TEST_F(QlDocumentTest, AThirdNestedHeaderPageIsRefusedAndLaterPagesStillWork) {
  auto headers = std::make_unique<OverflowingHeaders>();
  // The document owns the headers after the move; this pointer stays usable as long as the
  // document keeps them.
  OverflowingHeaders* h = headers.get();
  doc_->SetHeaders(std::move(headers));
  ASSERT_TRUE(doc_->NewDocument(false));
  ASSERT_TRUE(doc_->CreatePage(1));
  EXPECT_FALSE(doc_->ConfirmLines(100000));
  EXPECT_EQ(h->written, 3);
  EXPECT_EQ(messages(), std::vector<std::string>{"Quillet Error: Header Overflow. Header or footer section too large!"});
  EXPECT_EQ(doc_->GetDocumentStatus(), QL_BUILDING);
  int pages = doc_->PageCount();
  EXPECT_EQ(pages, 4);
  // Shows that the nesting count is back at its start after the refusal; otherwise this page would
  // be refused as well.
  EXPECT_TRUE(doc_->CreatePage(1));
  EXPECT_EQ(doc_->PageCount(), pages + 1);
  EXPECT_TRUE(doc_->EndDocument());
}

// Fills the document exactly to its limit, then asks for one page more. The line drawn before the
// refusal identifies page 25000, so a refused call that replaced or blanked that page would be
// noticed.
TEST_F(QlDocumentTest, The25001stPageIsRefusedAndPage25000Stays) {
  ASSERT_TRUE(doc_->NewDocument(false));
  for (int i = 1; i <= 25000; ++i) ASSERT_TRUE(doc_->CreatePage(1)) << i;
  TQLGraphicItem mark;
  mark.kind = QL_LINE;
  mark.x2 = 100;
  ASSERT_TRUE(doc_->AddGlobalGraphicItem(mark));   // drawn on page 25000
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(doc_->CreatePage(1));
  EXPECT_EQ(messages(), std::vector<std::string>{"Maximum pages (25000) exceeded."});
  EXPECT_EQ(doc_->GetDocumentStatus(), QL_BUILDING);
  EXPECT_EQ(doc_->PageCount(), 25000);
  ASSERT_TRUE(doc_->EndDocument());
  EXPECT_EQ(countRecords(25000, EMR_LINETO), 1) << "page 25000 is the one drawn, not an empty page";
  // The page before has no line, so the count above really belongs to page 25000.
  EXPECT_EQ(countRecords(24999, EMR_LINETO), 0);
}

// A page is stored when the next one begins or when the document ends, so both ways are tried.
// Each must report the failure by its answer and one message, without throwing, and leave the
// document in the building state.
TEST_F(QlDocumentTest, AStoreThatCannotMapItsBlockFailsThePageWithItsText) {
  // Something else holds the name of block 1, too small for it.
  std::string blockName = "QLRO-" + std::to_string(GetCurrentProcessId()) + "-1";
  const char* text = "Failed to map view of global memory for report output.";
  for (bool atEnd : {true, false}) {
    SCOPED_TRACE(atEnd ? "EndDocument" : "CreatePage");
    platMessageLogClear();
    ASSERT_TRUE(doc_->NewDocument(false));
    ASSERT_TRUE(doc_->CreatePage(1));
    // Taken after page 1 has begun but before it is stored, which is when block 1 is needed.
    HANDLE squatter = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, blockName.c_str());
    ASSERT_NE(squatter, 0u);
    // Starts as true so that the check below proves the call itself answered false.
    bool answer = true;
    EXPECT_NO_THROW(answer = atEnd ? doc_->EndDocument() : doc_->CreatePage(1));
    EXPECT_FALSE(answer);
    EXPECT_EQ(messages(), std::vector<std::string>{text});
    EXPECT_EQ(doc_->GetDocumentStatus(), QL_BUILDING);
    CloseHandle(squatter);
    // With the name free again the document goes on and stores its pages.
    ASSERT_TRUE(doc_->CreatePage(1));
    ASSERT_TRUE(doc_->EndDocument());
    // A metafile has exactly one header record, so a count of 1 means the last page was stored and
    // can be read back.
    EXPECT_EQ(countRecords(doc_->PageCount(), EMR_HEADER), 1);
  }
}

// Each row blocks one of the two mappings made for a new document and expects that mapping's own
// text. After the failure there must be no half-made document: no store, no state and no pages.
TEST_F(QlDocumentTest, ANewDocumentWhoseStoreCannotBeMadeIsRefusedWithItsText) {
  struct { const char* prefix; const char* text; } rows[] = {
      {"QLVH", "Failed to map view of global memory for viewer window handle."},
      {"QLRP", "Failed to map view of global memory for report pages."},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.prefix);
    platMessageLogClear();
    // Something else holds the name, too small for what the store maps.
    std::string name = std::string(r.prefix) + "-" + std::to_string(GetCurrentProcessId());
    HANDLE squatter = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2, name.c_str());
    ASSERT_NE(squatter, 0u);
    bool answer = true;
    EXPECT_NO_THROW(answer = doc_->NewDocument(false));
    EXPECT_FALSE(answer);
    EXPECT_EQ(messages(), std::vector<std::string>{r.text});
    EXPECT_EQ(doc_->GetDocumentStatus(), QL_NO_DOCUMENT);
    EXPECT_EQ(doc_->ReportData(), nullptr);
    EXPECT_FALSE(doc_->CreatePage(1));
    CloseHandle(squatter);
  }
  // With both names released the same object can still make a document, so the failures left
  // nothing blocking it.
  EXPECT_TRUE(doc_->NewDocument(false));
}

// Without a listed printer, attaching must answer false and leave no document. The second half
// lists one and loads the real library, whose start-up makes its own document.
TEST(QlLibrary, TheDocumentIsMadeAtLoadOnlyWithPrintersInstalled) {
  char tmpl[] = "/tmp/qllibXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string dir = tmpl;
  std::ofstream(dir + "/win.ini", std::ios::binary) << "[devices]\r\n";
  setenv("VX_PROFILE_DIR", dir.c_str(), 1);
  EXPECT_FALSE(qlAttachDocument());
  EXPECT_EQ(qlDocument(), nullptr);

  // Written before the library is loaded, because its start-up reads the printer list at that
  // moment.
  std::ofstream(dir + "/win.ini", std::ios::binary) << "[devices]\r\nOffice=vxpdf,FILE:\r\n";
  ASSERT_NE(getenv("VX_BUILD_DIR"), nullptr);
  // Loaded the way a report program names it.
  setenv("VX_LIBRARY_PATH", (std::string(getenv("VX_BUILD_DIR")) + "/lib").c_str(), 1);
  HMODULE module = LoadLibraryA("QUILLET.DLL");
  unsetenv("VX_LIBRARY_PATH");
  ASSERT_NE(module, 0u);
  // Only the exports leave the library: the device of the document's
  // printer answers for the document.
  using GET_DEVICE = int32_t __attribute__((stdcall)) (*)(char*);
  // The function type must carry the export's calling convention, or the call would disturb the
  // stack where stdcall differs from the default.
  auto getDevice = reinterpret_cast<GET_DEVICE>(reinterpret_cast<void*>(GetProcAddress(module, "GetCurrentDevice")));
  ASSERT_NE(getDevice, nullptr);
  // 32 bytes is the size GetCurrentDevice expects: 31 characters and the zero.
  char device[32] = "";
  EXPECT_EQ(getDevice(device), -1) << "made when the library was loaded";
  EXPECT_STREQ(device, "Office");
  // The mangled name of an internal function must not be found among the exports.
  EXPECT_EQ(GetProcAddress(module, "_Z10qlDocumentv"), nullptr);
  unsetenv("VX_PROFILE_DIR");
  fs::remove_all(dir);
}
// The document is left to the process's own ending, so the test needs a separate process. The
// store's names carry the process id, which lets the parent look for the child's names afterwards.
TEST(QlLibrary, AProgramThatEndsWithoutClearingItsDocumentLeavesNoStoreBehind) {
  char tmpl[] = "/tmp/qlendXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string dir = tmpl;
  std::ofstream(dir + "/win.ini", std::ios::binary) << "[windows]\r\nDevice=Office,vxpng,FILE:\r\n"
                                                       "[devices]\r\nOffice=vxpng,FILE:\r\n";
  setenv("VX_PROFILE_DIR", dir.c_str(), 1);
  pid_t child = fork();
  if (child == 0) {
    // A report program's life: the document made at start-up, two pages,
    // and the program ends without clearing it.
    bool ok = qlAttachDocument() && qlDocument()->NewDocument(false) && qlDocument()->CreatePage(1) &&
              qlDocument()->CreatePage(1) && qlDocument()->EndDocument();
    // A normal exit runs the static destructors, which _exit would skip. The exit status is how
    // the child reports, since a failed check inside it would not reach the parent's test result.
    std::exit(ok ? 0 : 3);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Cleaned up before the status checks, so a failed child does not leave the directory behind.
  unsetenv("VX_PROFILE_DIR");
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string pid = std::to_string(child);
  for (std::string name : {"QLVH-" + pid, "QLRP-" + pid, "QLRO-" + pid + "-1"}) {
    HANDLE left = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_EQ(left, 0u) << name << " is left behind";
    if (left) {
      CloseHandle(left);
      // Removes a leftover by name so that it does not outlive a failed run.
      platShmRemove(name.c_str());
    }
  }
}
}  // namespace
