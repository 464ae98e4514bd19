// Programs that print on the "WINLST" device, run by vexrun with a WIN.INI
// of their own listing two PDF printers in the run's directory. The PDF
// files are read back with pdftotext (word positions) and pdfinfo (pages,
// page size).
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mxerror.h"
#include "mxheap.h"
#include "platform/print/print.h"
#include "seqdev.h"
#include "sysui.h"
#include "vexrun_fixture.h"

namespace fs = std::filesystem;

namespace {
struct WORD_T {
  double x, y;
  std::string text;
  int page;
};

class PrinterChannel : public VexrunTest {
 protected:
  void SetUp() override {
    VexrunTest::SetUp();
    // 10-point lines are 42 pixels at 300 dpi; the bottom margin leaves
    // 2539 pixels of page, 60 lines.
    std::ofstream(dir_ + "/win.ini", std::ios::binary)
        << "[windows]\r\nDevice=Default PDF,vxpdf," << pdf("default") << "\r\n[devices]\r\nTest PDF=vxpdf,"
        << pdf("test") << "\r\nDefault PDF=vxpdf," << pdf("default") << "\r\n[printer Test PDF]\r\n"
        << "Unprintable=42,42,42,778\r\n";
  }
  std::string pdf(const std::string& name) const { return dir_ + "/" + name + ".pdf"; }

  // Runs a program that opens the output channel on `channel`, writes each
  // line with a line end and closes the channel.
  RUN_T print(const std::string& channel, const std::vector<std::string>& lines) {
    std::string source = ".string dev 80 \"" + channel + "\"\n";
    for (size_t i = 0; i < lines.size(); ++i)
      source += ".string t" + std::to_string(i) + " 200 \"" + lines[i] + "\"\n";
    source += "        257 data:dev none\n";
    for (size_t i = 0; i < lines.size(); ++i) source += "        261 data:t" + std::to_string(i) + " none\n";
    source += "        259 none none\n        END\n";
    program(source);
    return runHere();
  }
  RUN_T runHere() { return run("VX_PROFILE_DIR=" + dir_ + " VX_FIXED_FONTS=1 VX_DISPLAY=none HOME=" + dir_); }

  std::string tool(const std::string& command) {
    std::string out = dir_ + "/tool.out";
    EXPECT_EQ(std::system((command + " > " + out + " 2>&1").c_str()), 0) << command;
    std::string text = tsReadFile(out);
    fs::remove(out);
    return text;
  }
  int pages(const std::string& file) {
    std::smatch m;
    std::string info = tool("pdfinfo '" + file + "'");
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
  }
  // The words of the PDF with their positions in points.
  std::vector<WORD_T> words(const std::string& file) {
    std::string xml = tool("pdftotext -bbox '" + file + "' -");
    std::vector<WORD_T> out;
    int page = 0;
    std::istringstream in(xml);
    std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    for (std::string line; std::getline(in, line);) {
      if (line.find("<page ") != std::string::npos) ++page;
      std::smatch m;
      if (std::regex_search(line, m, word)) out.push_back({std::stod(m[1]), std::stod(m[2]), m[3], page});
    }
    return out;
  }
  std::vector<std::string> texts(const std::string& file, int page) {
    std::vector<std::string> out;
    for (const WORD_T& w : words(file))
      if (w.page == page) out.push_back(w.text);
    return out;
  }
};

// Tabs move to the next multiple of 8 with at least one blank; the lines
// of a page follow each other; OEM text is printed as its characters.
TEST_F(PrinterChannel, PrintsLinesWithTabsAndOemText) {
  RUN_T r = print("WINLST:Test PDF", {"abc\\tX", "abcdefgh\\tY", "Gr\\x81n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(pdf("default")));
  std::vector<WORD_T> w = words(pdf("test"));
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0].text, "abc");
  // The width of one character from the 8-letter word.
  const WORD_T* eight = nullptr;
  for (const WORD_T& x : w)
    if (x.text == "abcdefgh") eight = &x;
  ASSERT_NE(eight, nullptr);
  std::string xml = tool("pdftotext -bbox '" + pdf("test") + "' -");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xml, m, std::regex("xMax=\"([0-9.]+)\"[^>]*>abcdefgh<")));
  const double width = (std::stod(m[1]) - eight->x) / 8;
  auto column = [&](const std::string& text) {
    for (const WORD_T& x : w)
      if (x.text == text) return int((x.x - w[0].x) / width + 0.5);
    return -1;
  };
  EXPECT_EQ(column("X"), 8) << "a tab at column 3 prints 5 blanks";
  EXPECT_EQ(column("Y"), 16) << "a tab at column 8 prints 8 blanks";
  EXPECT_EQ(column("Grün"), 0);
  std::vector<double> rows;
  for (const WORD_T& x : w)
    if (x.x == w[0].x) rows.push_back(x.y);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_LT(rows[0], rows[1]);
  EXPECT_NEAR(rows[1] - rows[0], rows[2] - rows[1], 0.01);
}

// Pages end at form feeds, at the page's line count and at the close; a
// page is started only by output, so a form feed with nothing printed makes
// no page. NO_FF leaves the last page unended: it is not printed.
TEST_F(PrinterChannel, PagesEndAtFormFeedsLineCountAndClose) {
  std::vector<std::string> sixty, fiftyNine;
  for (int i = 1; i <= 60; ++i) sixty.push_back("Line " + std::to_string(i));
  fiftyNine.assign(sixty.begin(), sixty.end() - 1);
  struct CASE_T {
    std::string name;
    std::string channel;
    std::vector<std::string> lines;
    int pages;
  };
  const CASE_T cases[] = {
      {"form feeds before output", "WINLST:Test PDF", {"\\x0c\\x0conly"}, 1},
      {"form feed after output", "WINLST:Test PDF", {"one\\x0ctwo"}, 2},
      {"59 line ends fill the page", "WINLST:Test PDF", fiftyNine, 1},
      {"the 60th line end starts page 2", "WINLST:Test PDF", sixty, 2},
      {"NO_FF", "WINLST:Test PDF:NO_FF", {"one\\x0ctwo"}, 1},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pdf("test"));
    RUN_T r = print(c.channel, c.lines);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(pages(pdf("test")), c.pages);
  }
  std::vector<std::string> second = texts(pdf("test"), 1);
  EXPECT_EQ(second, (std::vector<std::string>{"one"})) << "the unended page is not printed";

  fs::remove(pdf("test"));
  ASSERT_EQ(print("WINLST:Test PDF", sixty).exitCode, 0);
  std::vector<std::string> page1 = texts(pdf("test"), 1), page2 = texts(pdf("test"), 2);
  ASSERT_EQ(page1.size(), 59u * 2);
  EXPECT_EQ(page1[page1.size() - 1], "59");
  EXPECT_EQ(page2, (std::vector<std::string>{"Line", "60"}));
}

// POINTS sets the font's size for that open only; NO_OEMTRANSLATE prints
// the bytes as ANSI text.
TEST_F(PrinterChannel, OptionsSetTheSizeAndTheTranslation) {
  auto spacing = [&](const std::string& file) {
    std::vector<WORD_T> w = words(file);
    return w.size() == 2 ? w[1].y - w[0].y : -1.0;
  };
  ASSERT_EQ(print("WINLST:Test PDF", {"a", "b"}).exitCode, 0);
  const double normal = spacing(pdf("test"));
  ASSERT_GT(normal, 0);
  fs::remove(pdf("test"));
  // Two channels one after the other in one run.
  program(R"(
.string big 60 "WINLST:Test PDF:POINTS:20"
.string plain 60 "WINLST:Default PDF"
.string a 4 "a"
.string b 4 "b"
        257 data:big none
        261 data:a none
        261 data:b none
        259 none none
        257 data:plain none
        261 data:a none
        261 data:b none
        259 none none
        END
)");
  ASSERT_EQ(runHere().exitCode, 0);
  EXPECT_NEAR(spacing(pdf("test")), 2 * normal, 0.5);
  EXPECT_NEAR(spacing(pdf("default")), normal, 0.01) << "the next open has the default size again";

  // The ANSI u-umlaut is another letter in OEM.
  for (bool translate : {false, true}) {
    fs::remove(pdf("test"));
    ASSERT_EQ(print(translate ? "WINLST:Test PDF" : "WINLST:Test PDF:NO_OEMTRANSLATE", {"Gr\\xfcn"}).exitCode, 0);
    std::vector<std::string> printed = texts(pdf("test"), 1);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0] == "Grün", !translate) << printed[0];
  }
}

// LANDSCAPE stores the orientation as the printer's default and prints
// landscape pages; a later open without it stores portrait again.
TEST_F(PrinterChannel, LandscapeBecomesThePrintersOrientation) {
  auto stored = [&] {
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
    HANDLE h = 0;
    char name[] = "Test PDF";
    int16_t orientation = 0;
    if (OpenPrinterA(name, &h, nullptr)) {
      DWORD needed = 0;
      GetPrinterA(h, 2, nullptr, 0, &needed);
      std::vector<BYTE> info(needed);
      if (needed && GetPrinterA(h, 2, info.data(), needed, &needed))
        if (auto* p = reinterpret_cast<PRINTER_INFO_2A*>(info.data()); p->pDevMode)
          orientation = p->pDevMode->dmOrientation;
      ClosePrinter(h);
    }
    unsetenv("VX_PROFILE_DIR");
    return orientation;
  };
  auto size = [&] {
    std::smatch m;
    std::string info = tool("pdfinfo '" + pdf("test") + "'");
    return std::regex_search(info, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+)"))
               ? std::make_pair(std::stod(m[1]), std::stod(m[2]))
               : std::make_pair(0.0, 0.0);
  };
  ASSERT_EQ(print("WINLST:Test PDF:LANDSCAPE", {"wide"}).exitCode, 0);
  EXPECT_EQ(stored(), DMORIENT_LANDSCAPE);
  EXPECT_GT(size().first, size().second);
  ASSERT_EQ(print("WINLST:Test PDF:LANDSCAPE:PORTRAIT", {"tall"}).exitCode, 0);
  EXPECT_EQ(stored(), DMORIENT_PORTRAIT);
  EXPECT_LT(size().first, size().second);
}

// A printer WIN.INI does not list fails the open with error 32 and prints
// nothing; the program sees the error at its trap line.
TEST_F(PrinterChannel, AnUnlistedPrinterFailsWithError32) {
  program(R"(
.header trapline 4
.string dev 60 "WINLST:Nowhere"
.string t 20 "lost"
        257 data:dev none
        261 data:t none
        END
        259 none none
        261 sysint:5 none
        END
)");
  RUN_T r = runHere();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "32\r\n");
  EXPECT_FALSE(fs::exists(pdf("test")));
  EXPECT_FALSE(fs::exists(pdf("default")));
}

// The printer device the start-up names in MXPRINTER ("WINLST:") prints on
// the default printer; "LST:" itself stays the program's standard output.
TEST_F(PrinterChannel, TheStartUpPrinterDevicePrintsOnTheDefaultPrinter) {
  program(R"(
.string name 20 "MXPRINTER"
.string value 40
.string t 20 "to the default"
.string screen 20 "on the screen"
        719 data:name data:value
        257 data:value none
        261 data:t none
        259 none none
        261 data:value none
        261 data:screen none
        END
)");
  RUN_T r = runHere();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "WINLST:\r\non the screen\r\n");
  EXPECT_FALSE(fs::exists(pdf("test")));
  EXPECT_EQ(texts(pdf("default"), 1), (std::vector<std::string>{"to", "the", "default"}));
}
}  // namespace

namespace {
// Texts written whole (as the runtime's own writers do): runs of printable
// characters go out at once, every other byte through the character rules,
// so OEM letters are converted and tabs expanded inside a text too.
TEST_F(PrinterChannel, TextsTakeTheCharacterRulesOutsideRuns) {
  setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
  setenv("VX_FIXED_FONTS", "1", 1);
  sysRegisterPrinterDevice();
  sfcbtype* b = nullptr;
  ASSERT_TRUE(mx_newzero(&b, seqBlockSize()));
  seqOpen(b, "WINLST:Test PDF", SEQ_OUTPUT);
  ASSERT_FALSE(seqState.eof);
  seqWriteLine(b, "Gr\x81n\x81\tx\a\x0c");
  seqWriteLine(b, "page two");
  seqClose(b);
  mx_free(&b);
  unsetenv("VX_PROFILE_DIR");
  unsetenv("VX_FIXED_FONTS");
  EXPECT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(pages(pdf("test")), 2);
  EXPECT_EQ(texts(pdf("test"), 1), (std::vector<std::string>{"Grünü", "x"}));
  std::vector<WORD_T> w = words(pdf("test"));
  ASSERT_EQ(w.size(), 4u);
  EXPECT_GT(w[1].x - w[0].x, 0) << "the tab moved on to column 8";

  sfcbtype* closed = nullptr;
  ASSERT_TRUE(mx_newzero(&closed, seqBlockSize()));
  seqOpen(closed, "WINLST:Nowhere", SEQ_OUTPUT);
  EXPECT_TRUE(seqState.eof);
  EXPECT_EQ(errState.number, 32);
  errClear();
  seqWriteLine(closed, "nothing");
  EXPECT_TRUE(seqState.eof) << "a failed channel's writes set the error flag";
  seqClose(closed);
  mx_free(&closed);
  EXPECT_FALSE(errState.pending);
}
}  // namespace

namespace {
// "LST:" under a MXPRINTER that names a printer prints there, and the job
// is finished when the run ends without closing the channel.
TEST_F(PrinterChannel, ANamedPrinterTakesTheProgramsOutput) {
  program(R"(
.string t 20 "on paper"
        261 data:t none
        END
)");
  RUN_T r = run("MXPRINTER='WINLST:Test PDF' VX_PROFILE_DIR=" + dir_ + " VX_FIXED_FONTS=1 VX_DISPLAY=none HOME=" + dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(pdf("default")));
  EXPECT_EQ(texts(pdf("test"), 1), (std::vector<std::string>{"on", "paper"}));
}

// A job whose file cannot be written when it ends (its directory went
// away) fails the close with error 45 instead of reporting it printed.
TEST_F(PrinterChannel, AJobThatCannotBeWrittenFailsTheClose) {
  fs::create_directories(dir_ + "/gone");
  std::ofstream(dir_ + "/win.ini", std::ios::binary) << "[devices]\r\nGone PDF=vxpdf," << dir_ << "/gone/out.pdf\r\n";
  setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
  setenv("VX_FIXED_FONTS", "1", 1);
  sysRegisterPrinterDevice();
  errClear();
  sfcbtype* b = nullptr;
  ASSERT_TRUE(mx_newzero(&b, seqBlockSize()));
  seqOpen(b, "WINLST:Gone PDF", SEQ_OUTPUT);
  EXPECT_FALSE(seqState.eof);
  seqWriteLine(b, "text");
  fs::remove_all(dir_ + "/gone");
  seqClose(b);
  mx_free(&b);
  unsetenv("VX_PROFILE_DIR");
  unsetenv("VX_FIXED_FONTS");
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, 45);
  errClear();
}
}  // namespace
