// The printer exports and printing: the combined print code, the printer
// selection and its dialogs, and print jobs read back through the print job
// log and pdftotext (PDF) or the sheets' pixels (PNG).
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/winprint.h"
#include "platform/msgsink/msgsink.h"
#include "platform/profile/profile.h"
#include "print/quillpress/qpdocument.h"
#include "print/quillpress/qpexports.h"
#include "print/quillpress/qpprint.h"
#include "print/quillpress/qpsettings.h"
#include "print/quillpress/qpunits.h"

namespace fs = std::filesystem;

namespace {
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class QpPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxqpprintXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    pdf_ = dir_ + "/out.pdf";
    log_ = dir_ + "/print.log";
    std::ofstream(dir_ + "/win.ini") << "[windows]\r\nDevice=Paper,vxpdf," << pdf_
                                     << "\r\n[devices]\r\nPaper=vxpdf," << pdf_ << "\r\nOffice=vxpng," << dir_
                                     << "/sheet.png\r\n[printer Paper]\r\nDpi=300\r\nBins=7,1,4,2,14\r\n"
                                        "[printer Office]\r\nDpi=300\r\nUnprintable=42,100,42,42\r\n";
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
    setenv("VX_REGISTRY_DIR", dir_.c_str(), 1);
    setenv("VX_PRINT_LOG", log_.c_str(), 1);
    settings_ = qpSettings();
    platPrintDialogQueueClear();
    platMessageSetEcho(false);
    platMessageLogClear();
    qpDocumentCreate();
  }
  void TearDown() override {
    platPrintDialogQueueClear();
    qpSettings() = settings_;
    qpDocumentDestroy();
    unsetenv("VX_PROFILE_DIR");
    unsetenv("VX_REGISTRY_DIR");
    unsetenv("VX_PRINT_LOG");
    fs::remove_all(dir_);
  }
  QP_PRINTER_T& printer() { return *qpDocument()->printer; }
  DEVMODEA& mode() { return printer().devMode; }
  int32_t write(int32_t page, const std::string& text) {
    return WriteLineToPage(page, text.c_str(), int32_t(text.size()), 1, 0, -1);
  }
  // The log's lines that start with `kind`.
  std::vector<std::string> logLines(const std::string& kind) {
    std::vector<std::string> out;
    std::istringstream in(readFile(log_));
    for (std::string line; std::getline(in, line);)
      if (line.rfind(kind, 0) == 0) out.push_back(line);
    return out;
  }
  std::string pdfText(int sheet = 0) {
    std::string txt = dir_ + "/out.txt";
    std::string pages = sheet ? "-f " + std::to_string(sheet) + " -l " + std::to_string(sheet) + " " : "";
    std::string cmd = "pdftotext " + pages + "'" + pdf_ + "' '" + txt + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "<pdftotext failed>";
    std::string t = readFile(txt);
    // Only the words: pdftotext's line layout and page feeds are no part of it.
    std::string words;
    std::istringstream in(t);
    for (std::string w; in >> w;) words += (words.empty() ? "" : " ") + w;
    return words;
  }
  std::string dir_, pdf_, log_;
  QP_SETTINGS_T settings_;
};

// ---- The combined print code ----
TEST_F(QpPrint, PrintCodesSetReadAndTest) {
  // Each code is set on the default printer (paper 9, bin 7, portrait, no
  // range and no print-to-file flags, quality the printer's dpi).
  struct CASE_T {
    int32_t code;
    int32_t answer;
    int16_t paper, bin, orientation, quality;
    DWORD flags;          // the range and print-to-file flags after setting
    int32_t readBack;     // GetPrintDialogFlags afterwards
    std::vector<int32_t> held;
    int32_t notHeld;
  };
  const DWORD FILEFLAGS = PD_PRINTTOFILE | PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE;
  const CASE_T cases[] = {
      {200000 + 4 + 90 + 1000, 1, 9, 7, 2, 300, PD_PAGENUMS, 201094, {200000, 1000, 90, 4, 0}, 7500},
      {5, 1, 9, 7, 2, 300, PD_DISABLEPRINTTOFILE, 1095, {1000, 90, 4, 1}, 3},
      {0, 1, 9, 7, 1, 300, 0, 1090, {1000, 90}, 4},
      {400, 1, 40, 7, 1, 300, 0, 1400, {1000, 400}, 40},
      {40, 1, 4, 7, 1, 300, 0, 1040, {1000, 40}, 400},
      {280, 1, 29, 7, 1, 300, 0, 1280, {280}, 290},
      {290, 1, 30, 7, 1, 300, 0, 1290, {290}, 280},
      {300, 1, 28, 7, 1, 300, 0, 1300, {300}, 280},
      {410, 1, 41, 7, 1, 300, 0, 1410, {410}, 420},
      {420, 1, 41, 7, 1, 300, 0, 1410, {410}, 420},
      {430, 1, 256, 7, 1, 300, 0, 1430, {430}, 410},
      {4500, 1, 9, 1, 1, 300, 0, 7590, {7500}, 4500},
      {7500 + 2, 1, 9, 1, 1, 300, PD_HIDEPRINTTOFILE, 7592, {7500, 2}, 1},
      {1500 + 3, 1, 9, 2, 1, 300, PD_PRINTTOFILE, 1593, {1500, 3}, 2},
      {8000, 1, 9, 15, 1, 300, 0, 8090, {8000}, 1000},
      {10000, 1, 9, 7, 1, DMRES_HIGH, 0, 11090, {10000}, 20000},
      {20000, 1, 9, 7, 1, DMRES_MEDIUM, 0, 21090, {20000}, 10000},
      {30000, 1, 9, 7, 1, DMRES_LOW, 0, 31090, {30000}, 40000},
      {40000 + 2000 + 4, 1, 9, 14, 2, DMRES_DRAFT, 0, 42094, {40000, 2000, 90, 4}, 30000},
      {100000, 1, 9, 7, 1, 300, PD_NOPAGENUMS, 101090, {100000, 1000}, 200000},
      // What is left over answers 0; the parts understood stay applied.
      {999, 0, 256, 7, 2, 300, PD_PRINTTOFILE, 1437, {430, 4, 3}, 2},
      {9, 0, 9, 7, 2, 300, PD_PRINTTOFILE, 1097, {4, 3}, 1},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.code);
    ClearPrinter();
    EXPECT_EQ(SetPrintDialogFlags(c.code), c.answer);
    EXPECT_EQ(mode().dmPaperSize, c.paper);
    EXPECT_EQ(mode().dmDefaultSource, c.bin);
    EXPECT_EQ(mode().dmOrientation, c.orientation);
    EXPECT_EQ(mode().dmPrintQuality, c.quality);
    EXPECT_EQ(printer().dialogFlags & (FILEFLAGS | PD_PAGENUMS | PD_NOPAGENUMS), c.flags);
    EXPECT_EQ(GetPrintDialogFlags(), c.readBack);
    for (int32_t part : c.held) EXPECT_EQ(IsPrintDialogFlag(part), 1) << part;
    EXPECT_EQ(IsPrintDialogFlag(c.notHeld), 0) << c.notHeld;
  }
}

TEST_F(QpPrint, ACodeWithoutARangeClearsOneRangeFlag) {
  SetPrintDialogFlags(200000);
  SetPrintDialogFlags(100000);   // page numbers stay
  EXPECT_EQ(printer().dialogFlags & (PD_PAGENUMS | PD_NOPAGENUMS), PD_PAGENUMS | PD_NOPAGENUMS);
  EXPECT_EQ(SetPrintDialogFlags(0), 1);
  EXPECT_EQ(printer().dialogFlags & (PD_PAGENUMS | PD_NOPAGENUMS), PD_PAGENUMS);
  EXPECT_EQ(SetPrintDialogFlags(0), 1);
  EXPECT_EQ(printer().dialogFlags & (PD_PAGENUMS | PD_NOPAGENUMS), 0u);
}

TEST_F(QpPrint, ACodeOfNothingTestsNothing) {
  mode().dmFields = 0;
  ASSERT_EQ(GetPrintDialogFlags(), 0);
  EXPECT_EQ(IsPrintDialogFlag(0), 0);
  SetPrintDialogFlags(90);
  EXPECT_EQ(IsPrintDialogFlag(0), 1);   // any code holds the part 0
  EXPECT_EQ(IsPrintDialogFlag(9), 0);
}

TEST_F(QpPrint, OnePartReplacesThePartOfItsKind) {
  struct CASE_T {
    int32_t start, part, answer, after;
  };
  const CASE_T cases[] = {
      {201094, 300, 1, 201304},    // paper 9 becomes 28
      {201094, 0, 1, 201090},      // portrait
      {1090, 4, 1, 1094},
      {1093, 1, 1, 1091},          // print to file becomes disabled
      {1093, 2, 1, 1092},
      {201094, 7500, 1, 207594},   // the automatic bin becomes the upper one
      {21090, 40000, 1, 41090},
      {201094, 100000, 1, 101094},
      {1090, 200000, 1, 201090},
      // No part: nothing changes.
      {201094, 15, 0, 201094},
      {201094, 435, 0, 201094},
      {201094, 1250, 0, 201094},
      {201094, 50000, 0, 201094},
      {201094, 300000, 0, 201094},
      {201094, -4, 0, 201094},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " with " + std::to_string(c.part));
    ClearPrinter();
    ASSERT_EQ(SetPrintDialogFlags(c.start), 1);
    DEVMODEA before = mode();
    EXPECT_EQ(SetSpecificPrintDialogFlag(c.part), c.answer);
    EXPECT_EQ(GetPrintDialogFlags(), c.after);
    if (!c.answer) {
      EXPECT_EQ(std::memcmp(&before, &mode(), sizeof before), 0);
    }
  }
}

TEST_F(QpPrint, AUserPaperTakesItsOwnSize) {
  EXPECT_EQ(SetUserDefinedPapersize((2970 << 16) + 2100), 0);   // paper 9 has its size
  EXPECT_EQ(GetUserDefinedPapersize(), 0);
  SetPrintDialogFlags(430);
  EXPECT_EQ(SetUserDefinedPapersize((2970 << 16) + 1480), 1);
  EXPECT_EQ(mode().dmPaperLength, 2970);
  EXPECT_EQ(mode().dmPaperWidth, 1480);
  EXPECT_EQ(mode().dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH), DM_PAPERLENGTH | DM_PAPERWIDTH);
  EXPECT_EQ(GetUserDefinedPapersize(), (2970 << 16) + 1480);
}

// ---- The printer selection ----
TEST_F(QpPrint, SelectingAPrinterStoresItsNames) {
  char buffer[64];
  EXPECT_EQ(GetCurrentDriver(nullptr), 5);   // "vxpdf"
  EXPECT_EQ(GetCurrentDevice(nullptr), 5);
  EXPECT_EQ(GetCurrentPort(nullptr), int32_t(pdf_.size()));
  EXPECT_EQ(GetCurrentPort(buffer), 1);
  EXPECT_EQ(buffer, pdf_);

  std::string png = dir_ + "/sheet.png";
  EXPECT_EQ(SelectPrinter("vxpng", 5, "Office", 6, png.c_str(), int32_t(png.size()), 0), 1);
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetCurrentDevice(buffer), 1);
  EXPECT_STREQ(buffer, "Office");
  EXPECT_EQ(GetCurrentDriver(buffer), 1);
  EXPECT_STREQ(buffer, "vxpng");
  EXPECT_STREQ(reinterpret_cast<const char*>(mode().dmDeviceName), "Paper");   // not asked to change
  SelectPrinter("vxpng", 5, "Office", 6, png.c_str(), int32_t(png.size()), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(mode().dmDeviceName), "Office");

  // The device name field takes at most its 32 bytes.
  std::string longName(40, 'L');
  SelectPrinter("vxpng", 5, longName.c_str(), 40, "FILE:", 5, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mode().dmDeviceName), 32), longName.substr(0, 32));
  EXPECT_EQ(GetCurrentDevice(nullptr), 40);
}

TEST_F(QpPrint, TheDialogsShowThePrintDataAndTakeTheAnswer) {
  printer().dialogFlags |= PD_PRINTSETUP;
  PRINT_DIALOG_ANSWER_T answer;
  answer.from = 3;
  answer.to = 4;
  platPrintDialogQueueAnswer(answer);
  EXPECT_EQ(ExecutePrintDialog(0), 1);
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].caption, "Print");
  EXPECT_NE(platMessageLog()[0].text.find("flags=0x40004 "), std::string::npos) << platMessageLog()[0].text;
  EXPECT_EQ(printer().dialogFlags & (PD_PAGENUMS | PD_COLLATE | PD_PRINTSETUP), PD_PAGENUMS | PD_COLLATE);
  EXPECT_EQ(printer().fromPage, 3);
  EXPECT_EQ(printer().toPage, 4);
  EXPECT_EQ(printer().minPage, 1);
  EXPECT_EQ(printer().maxPage, QP_LAST_PAGE);

  // The set-up dialog, cancelled: nothing taken, the collation flag set all the same.
  printer().dialogFlags &= ~PD_COLLATE;
  EXPECT_EQ(ExecutePrintSetup(0), 0);
  EXPECT_EQ(platMessageLog().back().caption, "Print Setup");
  EXPECT_TRUE(printer().dialogFlags & PD_COLLATE);
  EXPECT_EQ(printer().fromPage, 3);

  answer = {};
  answer.printer = "Office";
  platPrintDialogQueueAnswer(answer);
  EXPECT_EQ(ExecutePrintSetup(0), 1);
  EXPECT_EQ(printer().device, "Office");
  EXPECT_EQ(printer().driver, "vxpng");
  EXPECT_STREQ(reinterpret_cast<const char*>(mode().dmDeviceName), "Office");
}

TEST_F(QpPrint, EscapesAreAskedOfThePrinter) {
  EXPECT_EQ(QueryWriteEscape(QUERYESCSUPPORT), 1);
  EXPECT_EQ(QueryWriteEscape(PASSTHROUGH), 1);
  EXPECT_EQ(QueryWriteEscape(4103), 0);
  SelectPrinter("vxpdf", 5, "Nowhere", 7, "FILE:", 5, 0);
  EXPECT_EQ(QueryWriteEscape(QUERYESCSUPPORT), 0);   // no DC
}

// ---- Print jobs ----
TEST_F(QpPrint, AFirstPageSourceFeedsOnlyTheFirstSheet) {
  for (int i = 0; i < 3; ++i) write(CreatePage(0), "page " + std::to_string(i + 1));
  ASSERT_EQ(SetFirstPagePaperSource(2500), 1);   // the manual bin, 4
  ASSERT_EQ(SetSpecificPrintDialogFlag(1500), 1);   // the lower bin, 2
  EXPECT_EQ(PrintDocument(0), 1);
  std::vector<std::string> pages = logLines("page ");
  ASSERT_EQ(pages.size(), 3u) << readFile(log_);
  EXPECT_NE(pages[0].find(" bin=4 "), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find(" bin=2 "), std::string::npos) << pages[1];
  EXPECT_NE(pages[2].find(" bin=2 "), std::string::npos) << pages[2];
  EXPECT_EQ(mode().dmDefaultSource, 2);
  EXPECT_EQ(pdfText(), "page 1 page 2 page 3");
  // The document prints from its start again.
  EXPECT_EQ(qpDocument()->printout->lastPhysicalPage, 0);
  EXPECT_EQ(qpDocument()->printout->currentLogicalPage, 0);
}

TEST_F(QpPrint, ASourceNeverSavedIsNotWrittenBack) {
  write(CreatePage(0), "one");
  SetFirstPagePaperSource(2500);
  SDocument& d = *qpDocument();
  d.previewShown = 1;   // a preview's page mapping is kept
  d.printout->lastPhysicalPage = 1;
  d.printout->currentLogicalPage = 1;
  qpContinuationReset(*d.printout);   // as a preview closing without printing
  d.previewShown = 0;
  SelectPrinter("vxpdf", 5, "Nowhere", 7, "FILE:", 5, 0);
  EXPECT_EQ(PrintDocument(0), 0);   // no DC: no sheet was asked for
  EXPECT_EQ(mode().dmDefaultSource, DMBIN_AUTO);
}

TEST_F(QpPrint, ARangeStartsWhereTheWholeDocumentWould) {
  // Page 1 takes two sheets; pages 2 and 3 one each.
  int32_t first = CreatePage(0);
  for (int i = 1; i <= 90; ++i) write(first, "one-" + std::to_string(i));
  write(CreatePage(0), "two");
  write(CreatePage(0), "three");
  ASSERT_EQ(PrintDocument(0), 1);
  ASSERT_EQ(logLines("page ").size(), 4u) << readFile(log_);
  std::string second = pdfText(2);
  EXPECT_EQ(pdfText(3), "two");
  EXPECT_EQ(pdfText(4), "three");
  ASSERT_NE(second.find("one-90"), std::string::npos);
  ASSERT_EQ(second.find("one-1 "), std::string::npos);

  fs::remove(log_);
  PRINT_DIALOG_ANSWER_T answer;
  answer.from = 3;
  answer.to = 4;
  platPrintDialogQueueAnswer(answer);
  ASSERT_EQ(ExecutePrintDialog(0), 1);
  ASSERT_EQ(PrintDocument(0), 1);
  EXPECT_EQ(logLines("page ").size(), 2u) << readFile(log_);
  EXPECT_EQ(pdfText(), "two three");
  // The range is used once.
  EXPECT_FALSE(printer().dialogFlags & PD_PAGENUMS);
  EXPECT_EQ(printer().fromPage, -1);
  EXPECT_EQ(printer().toPage, -1);

  // A range from the second sheet continues page 1 where its first sheet ended.
  answer.from = 2;
  answer.to = 2;
  platPrintDialogQueueAnswer(answer);
  ASSERT_EQ(ExecutePrintDialog(0), 1);
  ASSERT_EQ(PrintDocument(0), 1);
  EXPECT_EQ(pdfText(), second);
}

TEST_F(QpPrint, ADocumentWithoutPagesPrintsNoSheet) {
  EXPECT_EQ(PrintDocument(0), 1);
  EXPECT_EQ(logLines("startdoc").size(), 1u) << readFile(log_);
  EXPECT_TRUE(logLines("page ").empty()) << readFile(log_);
  EXPECT_EQ(logLines("enddoc").size(), 1u) << readFile(log_);
}

TEST_F(QpPrint, AJobSendsEscapesAndCopies) {
  int32_t page = CreatePage(0);
  const char data[] = {3, 0, 'a', 'b', 'c'};
  WriteEscape(page, PASSTHROUGH, data, 5);
  write(page, "x");
  SetNumberOfPrintCopies(3);
  EXPECT_EQ(PrintDocument(0), 1);
  std::vector<std::string> escapes = logLines("escape ");
  ASSERT_EQ(escapes.size(), 1u) << readFile(log_);
  EXPECT_EQ(escapes[0], "escape 19 616263");
  std::vector<std::string> pages = logLines("page ");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("copies=3"), std::string::npos) << pages[0];
}

TEST_F(QpPrint, APrinterWithoutADcPrintsNothing) {
  write(CreatePage(0), "x");
  SelectPrinter("vxpdf", 5, "Nowhere", 7, "FILE:", 5, 0);
  EXPECT_EQ(PrintDocument(0), 0);
  EXPECT_TRUE(logLines("startdoc").empty());
}

TEST_F(QpPrint, TheBodyStandsInsideTheMargins) {
  std::string png = dir_ + "/sheet.png";
  ASSERT_EQ(SelectPrinter("vxpng", 5, "Office", 6, png.c_str(), int32_t(png.size()), 1), 1);
  SetMarginsInch(100, 50, 100, 100);
  int32_t page = CreatePage(0);
  // A filled box from the body's top-left corner to its right edge.
  DrawRectInch(page, 0, 0, QP_TO_EDGE, 20, 0, 0, 1, 0, 0, 1);
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    SetSpecificPrintDialogFlag(landscape ? 4 : 0);
    ASSERT_EQ(PrintDocument(0), 1);
    cairo_surface_t* s = cairo_image_surface_create_from_png((dir_ + "/sheet-1.png").c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    auto dark = [&](int x, int y) {
      const uint8_t* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
      return (*reinterpret_cast<const uint32_t*>(row + x * 4) & 0xFFFFFF) == 0;
    };
    int width = cairo_image_surface_get_width(s);
    // The sheet is the paper; the margins count from its edges, whatever
    // the printer cannot reach at its left and top (50 and 118 pixels).
    int y = 150 + 10;
    EXPECT_FALSE(dark(300 - 2, y));
    EXPECT_TRUE(dark(300 + 2, y));
    // The right edge: the printer's size in whole millimetres leaves the
    // body a few pixels short of the margin, never beyond it.
    int last = 0;
    for (int x = 0; x < width; ++x)
      if (dark(x, y)) last = x;
    EXPECT_LE(last, width - 300);
    EXPECT_GE(last, width - 300 - 10);
    EXPECT_FALSE(dark(310, 150 - 3));
    EXPECT_TRUE(dark(310, 150 + 3));
    EXPECT_EQ(width, landscape ? 3508 : 2480);
    cairo_surface_destroy(s);
  }
}
}  // namespace

namespace {
// ---- Printing to a file on Windows 3.x ----
TEST_F(QpPrint, TheOldPlatformSwitchesThePortInWinIni) {
  struct CASE_T {
    const char* port;
    const char* ports;     // the "PrinterPorts" entry
    const char* devices;   // the "Devices" entry
    const char* target;
    const char* portsAfter;
    const char* devicesAfter;
    const char* portAfter;
  };
  const CASE_T cases[] = {
      {"LPT1:", "hppcl,LPT1:,15,45", "hppcl,lpt1:", "FILE:", "HPPCL,FILE:,15,45", "HPPCL,FILE:", "FILE:"},
      {"FILE:", "HPPCL,FILE:,15,45", "HPPCL,FILE:", "LPT1:", "HPPCL,LPT1:,15,45", "HPPCL,LPT1:", "LPT1:"},
      {"/tmp/a.pdf", "vxpdf,/tmp/a.pdf,15,45", "vxpdf,/tmp/a.pdf", "FILE:", "VXPDF,FILE:,15,45", "VXPDF,FILE:",
       "FILE:"},
      // The port already is the target.
      {"file:", "hppcl,file:,15,45", "hppcl,file:", "FILE:", "hppcl,file:,15,45", "hppcl,file:", "file:"},
      // Without the first entry nothing happens.
      {"LPT1:", "", "hppcl,LPT1:", "FILE:", "", "hppcl,LPT1:", "LPT1:"},
      // An entry without the port stays; the printer moves all the same.
      {"LPT2:", "hppcl,LPT1:,15,45", "hppcl,LPT2:", "FILE:", "hppcl,LPT1:,15,45", "HPPCL,FILE:", "FILE:"},
      // A file port with a drive letter is replaced whole, and comes back whole.
      {"C:\\OUT\\REPORT.PDF", "vxpdf,c:\\out\\report.pdf,15,45", "vxpdf,c:\\out\\report.pdf", "FILE:",
       "VXPDF,FILE:,15,45", "VXPDF,FILE:", "FILE:"},
      {"FILE:", "VXPDF,FILE:,15,45", "VXPDF,FILE:", "C:\\OUT\\REPORT.PDF", "VXPDF,C:\\OUT\\REPORT.PDF,15,45",
       "VXPDF,C:\\OUT\\REPORT.PDF", "C:\\OUT\\REPORT.PDF"},
      // A device port named without its colon takes the entry's colon along.
      {"LPT1", "hppcl,LPT1:,15,45", "hppcl,LPT1:", "FILE:", "HPPCL,FILE:,15,45", "HPPCL,FILE:", "FILE:"},
      // Without the second entry neither changes: nothing would put the first back.
      {"LPT1:", "hppcl,LPT1:,15,45", "", "FILE:", "hppcl,LPT1:,15,45", "", "LPT1:"},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " to " + c.target);
    WriteProfileStringA("PrinterPorts", "Laser", *c.ports ? c.ports : nullptr);
    WriteProfileStringA("Devices", "Laser", *c.devices ? c.devices : nullptr);
    QP_PRINTER_T p;
    p.driver = "hppcl";
    p.device = "Laser";
    p.port = c.port;
    qpSwitchPort(p, c.target);
    char value[256];
    GetProfileStringA("PrinterPorts", "Laser", "", value, sizeof value);
    EXPECT_STREQ(value, c.portsAfter);
    GetProfileStringA("Devices", "Laser", "", value, sizeof value);
    EXPECT_STREQ(value, c.devicesAfter);
    EXPECT_EQ(p.port, c.portAfter);
    if (p.port != c.port) {
      EXPECT_STREQ(reinterpret_cast<const char*>(p.devMode.dmDeviceName), "Laser");
    }
  }
}

TEST_F(QpPrint, PrintingToAFileOnTheOldPlatformPutsThePortBack) {
  write(CreatePage(0), "x");
  WriteProfileStringA("PrinterPorts", "Paper", ("vxpdf," + pdf_ + ",15,45").c_str());
  SetSpecificPrintDialogFlag(3);
  // The new platform leaves WIN.INI alone and prints to the printer's port.
  EXPECT_EQ(PrintDocument(0), 1);
  EXPECT_TRUE(fs::exists(pdf_));
  char value[256];
  GetProfileStringA("PrinterPorts", "Paper", "", value, sizeof value);
  EXPECT_EQ(value, "vxpdf," + pdf_ + ",15,45");

  // The old one prints to "FILE:", which has no file name to give: the job
  // fails, and the port is what it was.
  qpSettings().platformFlag = 0;
  fs::remove(pdf_);
  EXPECT_EQ(PrintDocument(0), 0);
  EXPECT_FALSE(fs::exists(pdf_));
  GetProfileStringA("PrinterPorts", "Paper", "", value, sizeof value);
  EXPECT_EQ(value, "VXPDF," + pdf_ + ",15,45");
  GetProfileStringA("Devices", "Paper", "", value, sizeof value);
  EXPECT_EQ(value, "VXPDF," + pdf_);
  EXPECT_EQ(printer().port, pdf_);
  // And the printer prints there again.
  qpSettings().platformFlag = 1;
  EXPECT_EQ(PrintDocument(0), 1);
  EXPECT_TRUE(fs::exists(pdf_));
}
}  // namespace

namespace {
TEST_F(QpPrint, APreviewKeepsItsPageMappingThroughAJob) {
  int32_t first = CreatePage(0);
  for (int i = 1; i <= 90; ++i) write(first, "one-" + std::to_string(i));
  write(CreatePage(0), "two");
  SDocument& d = *qpDocument();
  SPrintout& p = *d.printout;
  d.previewShown = 1;
  p.lastPhysicalPage = 3;
  p.currentLogicalPage = 2;
  QP_CONTINUATION_T second{7, 0, 2};
  qpContinuation(p, 2) = second;
  EXPECT_EQ(PrintDocument(0), 1);
  EXPECT_EQ(logLines("page ").size(), 3u) << readFile(log_);   // the job printed from the start
  EXPECT_EQ(p.lastPhysicalPage, 3);
  EXPECT_EQ(p.currentLogicalPage, 2);

  // Without a preview the table is reset for the next drawing; the sub-page
  // counts stay.
  d.previewShown = 0;
  EXPECT_EQ(PrintDocument(0), 1);
  EXPECT_EQ(p.lastPhysicalPage, 0);
  EXPECT_EQ(p.currentLogicalPage, 0);
  for (const QP_CONTINUATION_T& c : p.continuation) {
    EXPECT_EQ(c.startItem, 1);
    EXPECT_EQ(c.textOffset, 0);
  }
  EXPECT_GT(p.continuation.at(1).subPages, 1);
}
}  // namespace

namespace {
// The copies a job makes: the dialog's (kept in the device mode), or the
// program's when it set them since, up to what the printer can make.
TEST_F(QpPrint, AJobMakesTheCopiesLastAskedFor) {
  struct CASE_T {
    int32_t dialog;    // copies chosen in the print dialog; 0: no dialog
    int32_t program;   // SetNumberOfPrintCopies afterwards; 0: not called
    int32_t made;
  };
  const CASE_T cases[] = {
      {3, 0, 3}, {3, 1, 1}, {3, 2, 2}, {0, 2, 2}, {0, 150, 99}, {200, 0, 99},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialog) + " then " + std::to_string(c.program));
    ClearPrinter();
    fs::remove(log_);
    write(CreatePage(0), "one");
    write(CreatePage(0), "two");
    SetFirstPagePaperSource(2500);   // the second sheet resets the DC
    if (c.dialog) {
      PRINT_DIALOG_ANSWER_T answer;
      answer.copies = c.dialog;
      platPrintDialogQueueAnswer(answer);
      ASSERT_EQ(ExecutePrintDialog(0), 1);
    }
    if (c.program) SetNumberOfPrintCopies(c.program);
    EXPECT_EQ(QueryWriteEscape(QUERYESCSUPPORT), 1);   // the printer still gives DCs
    EXPECT_EQ(PrintDocument(0), 1);
    std::vector<std::string> pages = logLines("page ");
    ASSERT_EQ(pages.size(), 2u) << readFile(log_);
    for (const std::string& page : pages)
      EXPECT_NE(page.find(" copies=" + std::to_string(c.made)), std::string::npos) << page;
  }
}
}  // namespace

namespace {
// A job that ends on its first sheet puts the paper source back itself: a
// preview's jobs leave the table alone, and a later job would take the
// first-page bin for the source to return to.
TEST_F(QpPrint, AJobEndingOnItsFirstSheetPutsTheSourceBack) {
  write(CreatePage(0), "one");
  write(CreatePage(0), "two");
  SetFirstPagePaperSource(2500);      // the manual bin, 4
  SetSpecificPrintDialogFlag(1500);   // the lower bin, 2
  qpDocument()->previewShown = 1;
  PRINT_DIALOG_ANSWER_T answer;
  answer.from = 1;
  answer.to = 1;
  platPrintDialogQueueAnswer(answer);
  ASSERT_EQ(ExecutePrintDialog(0), 1);
  ASSERT_EQ(PrintDocument(0), 1);
  ASSERT_EQ(logLines("page ").size(), 1u) << readFile(log_);
  EXPECT_EQ(mode().dmDefaultSource, 2);

  fs::remove(log_);
  ASSERT_EQ(PrintDocument(0), 1);
  std::vector<std::string> pages = logLines("page ");
  ASSERT_EQ(pages.size(), 2u) << readFile(log_);
  EXPECT_NE(pages[0].find(" bin=4 "), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find(" bin=2 "), std::string::npos) << pages[1];
  EXPECT_EQ(mode().dmDefaultSource, 2);
}
}  // namespace
