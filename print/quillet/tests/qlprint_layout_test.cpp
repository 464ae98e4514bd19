// The printer settings, the option codes, the print dialog and the print of
// the stored pages, on two file printers: "Office" (PDF, every bin) and
// "Proof" (PNG).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/gdi/winprint.h"
#include "platform/user/controls/winctl.h"
#include "platform/user/userinput.h"
#include "print/common/qlprintform.h"
#include "print/quillet/qlerrors.h"
#include "print/quillet/tests/qlfixture.h"

namespace fs = std::filesystem;

namespace {
// Drives the printer settings, the print dialog and PrintDocument on printers that write files,
// and reads the results back from the device mode, the job log and the PDF. Codes go through
// printer(), pages() makes a finished document, PrintDocument runs the job, and jobLog() and run()
// show what came out. Dialog tests set up steps that an idle hook plays while the dialog's own
// loop runs, so the steps must be in place before the dialog opens and must end by closing it.
class QlPrintTest : public QlLayoutTest {
 protected:
  void SetUp() override {
    QlLayoutTest::SetUp();
    // The old document goes before win.ini changes; the new one is made after the file and the log
    // variable are set, and so starts on Office, the default device.
    doc_.reset();
    // The order under [devices] gives the printers' indexes: Proof 0, Office 1. Proof lists no
    // bins, which the test of a refused bin relies on.
    std::ofstream(dir_ + "/win.ini", std::ios::binary)
        << "[windows]\r\nDevice=Office,vxpdf," << dir_ << "/out.pdf\r\n"
        << "[devices]\r\nProof=vxpng," << dir_ << "/proof.png\r\nOffice=vxpdf," << dir_ << "/out.pdf\r\n"
        << "[printer Office]\r\nDpi=300\r\nBins=7,1,2,3,4,5,6,8,9,10,11,14,15\r\n"
        << "[printer Proof]\r\nDpi=100\r\n";
    setenv("VX_PRINT_LOG", (dir_ + "/jobs.log").c_str(), 1);
    doc_ = std::make_unique<TQLDocument>();
  }
  void TearDown() override {
    unsetenv("VX_PRINT_LOG");
    platUserReset();
    QlLayoutTest::TearDown();
  }
  TQLPrinter& printer() { return doc_->Printer(); }
  // A copy, so a mode taken before a call can be compared with one taken after it.
  DEVMODEA mode() { return printer().CurrentMode(); }
  // A log file that does not exist gives an empty list, so a job that never began counts as no
  // lines.
  std::vector<std::string> jobLog() {
    std::vector<std::string> lines;
    std::ifstream in(dir_ + "/jobs.log");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // A document of `pages` pages with "Page n" on each.
  void pages(int count) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(doc_->NewDocument(false));
    for (int i = 1; i <= count; ++i) {
      ASSERT_TRUE(doc_->CreatePage(1));
      ASSERT_TRUE(doc_->AddText("Page " + std::to_string(i), true, 0, -1, 0));
    }
    ASSERT_TRUE(doc_->EndDocument());
  }
  // Goes through the shell, so the caller has to quote paths. Answers the standard output; the
  // exit status is not looked at, and a failed start gives an empty text.
  std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
  }
};

TEST(QlOptionCodes, DeviceModeValuesOfTheCodeTable) {
  // Papers are steps of 10 below 500, sources steps of 500 from 1000 to 8000, qualities steps of
  // 10000. A 0 means that the code names nothing of that kind, so a row has at most one value.
  // Papers are not simply a tenth of the code: 280, 290 and 300 give 29, 30 and 28.
  struct {
    int code;
    int16_t paper, bin, quality;
  } rows[] = {
      {10, 1, 0, 0},       {90, 9, 0, 0},       {270, 27, 0, 0},     {280, 29, 0, 0},     {290, 30, 0, 0},
      {300, 28, 0, 0},     {410, 41, 0, 0},     {420, 0, 0, 0},      {430, 256, 0, 0},    {95, 0, 0, 0},
      {440, 0, 0, 0},      {1000, 0, 7, 0},     {1500, 0, 2, 0},     {2000, 0, 14, 0},    {2500, 0, 4, 0},
      {3000, 0, 5, 0},     {3500, 0, 3, 0},     {4000, 0, 6, 0},     {4500, 0, 1, 0},     {5000, 0, 1, 0},
      {5500, 0, 9, 0},     {6000, 0, 11, 0},    {6500, 0, 8, 0},     {7000, 0, 10, 0},    {7500, 0, 1, 0},
      {8000, 0, 15, 0},    {1250, 0, 0, 0},     {8500, 0, 0, 0},     {10000, 0, 0, -4},   {20000, 0, 0, -3},
      {30000, 0, 0, -2},   {40000, 0, 0, -1},   {15000, 0, 0, 0},    {0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(qlPaperValue(r.code), r.paper) << r.code;
    EXPECT_EQ(qlBinValue(r.code), r.bin) << r.code;
    EXPECT_EQ(qlQualityValue(r.code), r.quality) << r.code;
  }
}

// Each code set alone is reported set, lands in its field with its bit, and
// is part of the answered sum.
TEST_F(QlPrintTest, EachCodeIsSetTestedAndAnswered) {
  struct {
    int code;
    // A pointer to the member, so that one loop can check whichever field the code should reach.
    int16_t DEVMODEA::*field;
    int16_t value;
    DWORD bit;
  } rows[] = {
      {4, &DEVMODEA::dmOrientation, 2, DM_ORIENTATION},  {90, &DEVMODEA::dmPaperSize, 9, DM_PAPERSIZE},
      {280, &DEVMODEA::dmPaperSize, 29, DM_PAPERSIZE},   {300, &DEVMODEA::dmPaperSize, 28, DM_PAPERSIZE},
      {50, &DEVMODEA::dmPaperSize, 5, DM_PAPERSIZE},     {1000, &DEVMODEA::dmDefaultSource, 7, DM_DEFAULTSOURCE},
      {2500, &DEVMODEA::dmDefaultSource, 4, DM_DEFAULTSOURCE},
      {8000, &DEVMODEA::dmDefaultSource, 15, DM_DEFAULTSOURCE},
      {10000, &DEVMODEA::dmPrintQuality, -4, DM_PRINTQUALITY},
      {30000, &DEVMODEA::dmPrintQuality, -2, DM_PRINTQUALITY},
  };
  for (const auto& r : rows) {
    // Starts the row from an empty sum, so that the setting of the row before does not show.
    ASSERT_TRUE(printer().SetPrintDialogFlags(0));
    ASSERT_TRUE(printer().SetSpecificPrintDialogFlag(r.code)) << r.code;
    DEVMODEA m = mode();
    EXPECT_EQ(m.*r.field, r.value) << r.code;
    EXPECT_TRUE(m.dmFields & r.bit) << r.code;
    EXPECT_TRUE(printer().IsPrintDialogFlagSet(r.code)) << r.code;
    int sum = printer().GetPrintDialogFlags();
    if (r.bit == DM_ORIENTATION) EXPECT_EQ(sum % 10, 4);
    // Paper codes stay below 500, orientation and options below 10.
    if (r.bit == DM_PAPERSIZE) EXPECT_EQ(sum % 500 - sum % 10, r.code);
    // The sum is taken apart by the steps of the table. For 12594, 2594 less 94 leaves the source
    // 2500, and 94 less its last digit leaves the paper 90.
    if (r.bit == DM_DEFAULTSOURCE) EXPECT_EQ(sum % 10000 - sum % 500, r.code);
    // No option of 100000 or more is on yet, so what stands above 10000 is the quality alone.
    if (r.bit == DM_PRINTQUALITY) EXPECT_EQ(sum / 10000 * 10000, r.code);
  }
  for (int option : {1, 2, 3, 100000, 200000}) {
    // The options before this one are already on: 3 must not read as set just because 1 and 2 are.
    EXPECT_FALSE(printer().IsPrintDialogFlagSet(option)) << option;
    printer().SetSpecificPrintDialogFlag(option);
    EXPECT_TRUE(printer().IsPrintDialogFlagSet(option)) << option;
  }
  EXPECT_FALSE(printer().IsPrintDialogFlagSet(5));
  EXPECT_FALSE(printer().IsPrintDialogFlagSet(99999));
}

TEST_F(QlPrintTest, ASumOfCodesIsDecodedAndAnsweredTheSame) {
  // 341097. The last digit carries two things at once: 7 is landscape, 4, plus option 3.
  const int sum = 200000 + 100000 + 40000 + 1000 + 90 + 4 + 3;
  ASSERT_TRUE(printer().SetPrintDialogFlags(sum));
  DEVMODEA m = mode();
  EXPECT_EQ(m.dmOrientation, DMORIENT_LANDSCAPE);
  // The printer counts landscape as 1, while the device mode's own value for it is 2.
  EXPECT_EQ(printer().Orientation(), 1);
  EXPECT_EQ(m.dmPaperSize, 9);
  EXPECT_EQ(m.dmDefaultSource, 7);
  EXPECT_EQ(m.dmPrintQuality, DMRES_DRAFT);
  EXPECT_TRUE(printer().Option(QL_OPT_NO_PAGE_RANGE));
  EXPECT_TRUE(printer().Option(QL_OPT_RANGE_PRESELECTED));
  EXPECT_TRUE(printer().Option(QL_OPT_PRINT_TO_FILE));
  EXPECT_FALSE(printer().Option(QL_OPT_HIDE_PRINT_TO_FILE));
  EXPECT_FALSE(printer().Option(QL_OPT_DISABLE_PRINT_TO_FILE));
  EXPECT_EQ(printer().GetPrintDialogFlags(), sum);
  // Landscape turns the page: the layout follows the printer.
  EXPECT_GT(printer().Metrics().pageWidth, printer().Metrics().pageHeight);
  // Options are only ever switched on; the rest of the sum is 2 + 1 here.
  ASSERT_TRUE(printer().SetPrintDialogFlags(410 + 2));
  // Still on, though 412 does not name it. Orientation is different: without the 4 the page is
  // portrait again.
  EXPECT_TRUE(printer().Option(QL_OPT_NO_PAGE_RANGE));
  EXPECT_TRUE(printer().Option(QL_OPT_HIDE_PRINT_TO_FILE));
  EXPECT_EQ(mode().dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(mode().dmPaperSize, 41);
  // 5 works here as the sum 4 + 1; as a single code it names nothing.
  ASSERT_TRUE(printer().SetPrintDialogFlags(4 + 1));
  EXPECT_EQ(mode().dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_TRUE(printer().Option(QL_OPT_DISABLE_PRINT_TO_FILE));
  // A sum the driver refuses as a whole (430 without a size) keeps the mode.
  DEVMODEA before = mode();
  ASSERT_TRUE(printer().SetPrintDialogFlags(430));
  DEVMODEA after = mode();
  // The call answers true even so; only the unchanged mode shows that the driver refused.
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
}

TEST_F(QlPrintTest, CodesOutsideTheTableAndModesTheDriverRefusesChangeNothing) {
  DEVMODEA before = mode();
  // 5 and 7 mean something in a sum, but a single code has to stand in the table itself. The
  // answer is true all the same, so a caller learns of a miss only from the mode.
  for (int code : {5, 7, 999, 9000, 50000, 150000}) {
    EXPECT_TRUE(printer().SetSpecificPrintDialogFlag(code)) << code;
    DEVMODEA now = mode();
    EXPECT_EQ(memcmp(&now, &before, sizeof now), 0) << code;
  }
  // 420 names no paper: the printer keeps the A4 it had.
  EXPECT_TRUE(printer().SetSpecificPrintDialogFlag(420));
  EXPECT_EQ(mode().dmPaperSize, 9);
  // A bin the printer does not have (2000 is bin 14 on Office, not on Proof).
  ASSERT_TRUE(printer().SelectPrinter("Proof"));
  EXPECT_TRUE(printer().SetSpecificPrintDialogFlag(2000));
  EXPECT_EQ(mode().dmDefaultSource, DMBIN_AUTO);
}

TEST_F(QlPrintTest, UserDefinedPaperReadsBackAndSizesThePage) {
  // The length is in the high word and the width in the low one, both in tenths of a millimetre:
  // 297 by 210 mm.
  EXPECT_TRUE(printer().SetUserDefinedPapersize(2970u * 65536u + 2100u));
  DEVMODEA m = mode();
  EXPECT_EQ(m.dmPaperSize, 0);
  EXPECT_EQ(m.dmPaperLength, 2970);
  EXPECT_EQ(m.dmPaperWidth, 2100);
  EXPECT_EQ(m.dmFields & (DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH), DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
  EXPECT_EQ(printer().GetUserDefinedPapersize(), 2970u * 65536u + 2100u);
  EXPECT_EQ(printer().Metrics().physicalWidth, 2480);   // 210 mm at 300 dpi
  EXPECT_EQ(printer().Metrics().physicalHeight, 3508);
  EXPECT_TRUE(printer().SetUserDefinedPapersize(1480u * 65536u + 1050u));
  // 105 mm are 1240 pixels at 300 dpi. The metrics follow the new size at once, without selecting
  // the printer again.
  EXPECT_EQ(printer().Metrics().physicalWidth, 1240);
  // A fresh printer's mode names its paper only: no user size.
  ASSERT_TRUE(printer().SelectPrinter("Office"));
  EXPECT_EQ(printer().GetUserDefinedPapersize(), 0u);
}

TEST_F(QlPrintTest, PrintersAreChosenByTheirWholeName) {
  char device[32];
  printer().GetCurrentDevice(device);
  EXPECT_STREQ(device, "Office");
  EXPECT_EQ(printer().Index(), 1);
  const int dpiBefore = printer().Metrics().dpiX;
  // The start of a name, a longer name and one with a blank behind it all miss, and a miss leaves
  // the current printer in place.
  for (const char* name : {"", "no such", "Offic", "Office2", "Proof "}) {
    EXPECT_FALSE(printer().SelectPrinter(name)) << name;
    EXPECT_EQ(printer().Device(), "Office") << name;
  }
  EXPECT_FALSE(printer().SelectPrinter(nullptr));
  // Set so that the portrait found after the change shows that the mode came new from the driver.
  ASSERT_TRUE(printer().SetSpecificPrintDialogFlag(4));
  // Upper and lower case make no difference.
  ASSERT_TRUE(printer().SelectPrinter("pROOF"));
  printer().GetCurrentDevice(device);
  EXPECT_STREQ(device, "Proof");
  EXPECT_EQ(printer().Index(), 0);
  EXPECT_EQ(printer().Metrics().dpiX, 100);
  EXPECT_NE(dpiBefore, 100);
  // The driver's default mode: portrait again.
  EXPECT_EQ(mode().dmOrientation, DMORIENT_PORTRAIT);
  // The document measures with the new printer, its font at 12 points.
  EXPECT_EQ(doc_->Font().height, -(12 * 100 / 72));
  // ClearPrinter goes back to the default and drops the settings.
  printer().SetFirstPagePaperSource(2500);
  printer().SetSpecificPrintDialogFlag(3);
  // With the source and the option above, this gives ClearPrinter something of each kind to drop.
  printer().SetPrintRange(2, 3);
  ASSERT_TRUE(printer().ClearPrinter());
  EXPECT_EQ(printer().Device(), "Office");
  EXPECT_EQ(printer().FirstPagePaperSource(), 0);
  EXPECT_EQ(printer().Options(), 0u);
  EXPECT_FALSE(printer().PrintRange().set);
}

// Calls that need a device mode throw EQLError with their own text when there is none. The lambdas
// hold p by reference, so one printer serves all rows; no call gives it a mode.
TEST(QlPrinterMode, APrinterWithoutADeviceModeFailsWithItsText) {
  TQLPrinter p;   // never selected: nothing to select again
  struct {
    const char* text;
    std::function<void()> call;
  } rows[] = {
      {"Could not set printer attributes", [&] { p.SetSpecificPrintDialogFlag(90); }},
      {"Could not set printer attributes", [&] { p.SetUserDefinedPapersize(1); }},
      {"Could not get default bin", [&] { p.GetPrintDialogFlags(); }},
      {"Could not get default bin", [&] { p.IsPrintDialogFlagSet(1000); }},
      {"Could not set printer Collate attribute", [&] { p.Collate(); }},
      {"Could not set printer Collate attribute", [&] { p.SetCollate(true); }},
      {"Could not retrieve printer attributes", [&] { p.GetUserDefinedPapersize(); }},
  };
  for (const auto& r : rows) {
    try {
      r.call();
      // Reached only if the call returned instead of throwing.
      ADD_FAILURE() << "no failure for " << r.text;
    } catch (const EQLError& e) {
      EXPECT_STREQ(e.what(), r.text);
    }
  }
}

TEST_F(QlPrintTest, TheFirstPageOfTheRangeComesFromTheFirstPageSource) {
  pages(5);
  ASSERT_TRUE(printer().SetSpecificPrintDialogFlag(4500));   // bin 1
  ASSERT_TRUE(printer().SetFirstPagePaperSource(2500));      // manual feed, bin 4
  // The special source goes to the first page printed, here page 2, and not to page 1 of the
  // document. Pages 3 to 5 come from bin 1.
  printer().SetPrintRange(2, 5);
  ASSERT_TRUE(doc_->PrintDocument());
  std::vector<std::string> log = jobLog();
  std::vector<std::string> bins;
  // Five characters are "bin=" and one digit, enough for bins 1 and 4.
  for (const std::string& l : log)
    if (l.rfind("page ", 0) == 0) bins.push_back(l.substr(l.find("bin="), 5));
  EXPECT_EQ(bins, (std::vector<std::string>{"bin=4", "bin=1", "bin=1", "bin=1"}));
  EXPECT_EQ(log.back(), "enddoc");
  // The printer keeps its own source for later jobs.
  EXPECT_EQ(mode().dmDefaultSource, 1);
  // A code that is no source clears the first-page source.
  EXPECT_TRUE(printer().SetFirstPagePaperSource(2600));
  EXPECT_EQ(printer().FirstPagePaperSource(), 0);
}

TEST_F(QlPrintTest, TheStoredPagesPrintWithTheirPictures) {
  EXPECT_FALSE(doc_->PrintDocument()) << "no document yet";
  std::string jpeg = dir_ + "/blue.jpg";
  ASSERT_TRUE(qlWriteJpeg(jpeg, 8, 8, std::vector<uint32_t>(64, 0x0000FF)));
  doc_->SetTitle("Monthly figures");
  ASSERT_TRUE(doc_->NewDocument(false));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(doc_->CreatePage(1));
    ASSERT_TRUE(doc_->AddText("Page " + std::to_string(i) + " of three", true, 0, -1, 0));
    if (i == 2) {
      ASSERT_TRUE(doc_->AddPicture(jpeg, 0, 254, 254, 254, false));
      // Ends the line, so that the picture is on page 2 before the next CreatePage.
      ASSERT_TRUE(doc_->FlushLine());
    }
  }
  ASSERT_TRUE(doc_->EndDocument());
  printer().SetNumberOfPrintCopies(1);
  ASSERT_TRUE(doc_->PrintDocument());
  std::string pdf = dir_ + "/out.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  std::string text = run("pdftotext -layout '" + pdf + "' - 2>/dev/null");
  size_t a = text.find("Page 1 of three"), b = text.find("Page 2 of three"), c = text.find("Page 3 of three");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  ASSERT_NE(c, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // pdftotext ends each page with a form feed, so this counts the pages.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
  std::vector<std::string> log = jobLog();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.front().find("startdoc \"Monthly figures\""), std::string::npos) << log.front();
  // Page 2 at 30 dpi: the picture fills its inch one inch below the text top.
  run("pdftoppm -r 30 -f 2 -l 2 -png '" + pdf + "' '" + dir_ + "/page' 2>/dev/null");
  std::string png;
  // Found by the start of its name, because pdftoppm adds the page number itself.
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().rfind("page", 0) == 0) png = e.path().string();
  ASSERT_FALSE(png.empty());
  // The text top is at 1 inch (margins 2.54 cm): the picture from x 1 inch,
  // y 2 inches, one inch square (the JPEG's blue is not quite pure).
  long inside = qlPngPixel(png, 45, 75);
  // At 30 dpi the picture covers x 30 to 60 and y 60 to 90. This point is its middle; the next one
  // checked lies 10 pixels below it.
  EXPECT_TRUE((inside & 0xFF) > 0xF0 && (inside >> 8) < 0x10) << std::hex << inside;
  EXPECT_EQ(qlPngPixel(png, 45, 100), 0xFFFFFF);
  EXPECT_EQ(goldenDiffer(png, "print-page2.png"), 0);
}

TEST_F(QlPrintTest, ThePrinterSetUpDialogChoosesThePrinterAndItsMode) {
  platPrintDialogQueueClear();
  EXPECT_FALSE(printer().ExecutePrinterSetupDialog(0)) << "an empty queue answers Cancel";
  EXPECT_EQ(printer().Device(), "Office");
  PRINT_DIALOG_ANSWER_T answer;
  answer.printer = "Proof";
  // Queued before the dialog runs, which takes its answer from the queue instead of from a user.
  platPrintDialogQueueAnswer(answer);
  platMessageLogClear();
  EXPECT_TRUE(printer().ExecutePrinterSetupDialog(0));
  EXPECT_EQ(printer().Device(), "Proof");
  EXPECT_EQ(printer().Metrics().dpiX, 100);
  ASSERT_FALSE(platMessageLog().empty());
  EXPECT_EQ(platMessageLog().back().caption, "Print Setup");
  // The chosen printer prints, with the copies the program asked for.
  pages(1);
  printer().SetNumberOfPrintCopies(2);
  ASSERT_TRUE(doc_->PrintDocument());
  std::vector<std::string> log = jobLog();
  // Guards the two lookups below: the first line names the output file, the second the copies.
  ASSERT_GE(log.size(), 2u);
  EXPECT_NE(log[0].find("proof.png"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("copies=2"), std::string::npos) << log[1];
}

// ---- The print dialog, driven as a user drives it ----

// Steps run one at each idle moment of the dialog's message loop.
std::vector<std::function<void()>> steps;
// The step to run next. It equals steps.size() once the script is done, which the teardown checks.
size_t nextStep = 0;
// Runs a single step each time the loop falls idle, so the input of one step can be handled before
// the next begins. The step is copied and the index moved on before it runs: a step may pump
// messages itself, and a nested call must not start it again.
LRESULT idleHook(int code, WPARAM w, LPARAM l) {
  if (nextStep < steps.size()) {
    auto step = steps[nextStep++];
    step();
  }
  return CallNextHookEx(0, code, w, l);
}

// 0 when no dialog is up. Looked up anew on each call, since every dialog run has its own window.
HWND formWindow() { return FindWindowA(QL_PRINT_FORM_CLASS, nullptr); }
HWND control(int id) { return GetDlgItem(formWindow(), id); }
// Presses and releases at the middle of the control in screen coordinates, so a disabled control
// ignores it as it would a user's click.
void click(int id) {
  RECT r{};
  GetWindowRect(control(id), &r);
  int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  platUserMouse(x, y, VK_LBUTTON, true);
  platUserMouse(x, y, VK_LBUTTON, false);
}
// Clears the field with backspaces and types the text into it.
// The keys go to the focus as they are pressed: the click is run first.
void typeInto(int id, const char* text) {
  click(id);
  platUserPump();
  char buf[64] = {};
  GetWindowTextA(control(id), buf, sizeof buf);
  // One backspace for each character now in the field, so that the new text replaces the old and
  // is not added to it.
  for (size_t i = 0; i < strlen(buf); ++i) {
    platUserKey(VK_BACK, true);
    platUserKey(VK_BACK, false);
  }
  platUserType(text);
}

// Adds the idle hook to the printer tests. The script is emptied first because steps and nextStep
// outlive a test, and the hook is removed before the rest is torn down.
class QlPrintDialogTest : public QlPrintTest {
 protected:
  void SetUp() override {
    QlPrintTest::SetUp();
    steps.clear();
    nextStep = 0;
    hook_ = SetWindowsHookExA(WH_FOREGROUNDIDLE, idleHook, 0, 0);
  }
  void TearDown() override {
    UnhookWindowsHookEx(hook_);
    // A script that ran out leaves the dialog waiting: none may be left.
    EXPECT_EQ(nextStep, steps.size());
    QlPrintTest::TearDown();
  }
  // The messages given so far. The name hides the texts of the base class, which reads a page.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& m : platMessageLog()) out.push_back(m.text);
    return out;
  }
  HHOOK hook_ = 0;
};

// One refusal: what is typed into the three fields, the message it must give, and the control that
// must have the focus afterwards so that the user can correct it.
struct DIALOG_CASE_T {
  const char* name;
  const char* from;
  const char* to;
  const char* copies;
  std::string message;
  int focus;
};

TEST_F(QlPrintDialogTest, OkIsRefusedUntilTheFieldsHold) {
  pages(4);
  const DIALOG_CASE_T rows[] = {
      {"end before start", "3", "2", "1", "The end page should be after the start page", QL_ID_TO},
      {"from past the last", "5", "4", "1", "The \"Page From\" value needs to be a number between 1 and 4", QL_ID_FROM},
      {"from not a number", "x", "4", "1", "The \"Page From\" value needs to be a number between 1 and 4", QL_ID_FROM},
      {"to zero", "1", "0", "1", "The \"Page To\" value needs to be a number between 1 and 4", QL_ID_TO},
      {"copies 100", "1", "2", "100", "The \"Number of Copies\" value needs to be a number between 1 and 99",
       QL_ID_COPIES},
      {"copies 0", "1", "2", "0", "The \"Number of Copies\" value needs to be a number between 1 and 99",
       QL_ID_COPIES},
  };
  for (const DIALOG_CASE_T& r : rows) {
    SCOPED_TRACE(r.name);
    platMessageLogClear();
    steps.clear();
    nextStep = 0;
    int focus = 0;
    // OK is refused, so the form stays open for the last step, which notes the focus and then
    // cancels. Without that click the dialog would go on waiting.
    steps = {
        [&] { typeInto(QL_ID_FROM, r.from); },
        [&] { typeInto(QL_ID_TO, r.to); },
        [&] { typeInto(QL_ID_COPIES, r.copies); },
        [&] { click(IDOK); },
        [&] {
          focus = GetDlgCtrlID(GetFocus());
          click(IDCANCEL);
        },
    };
    EXPECT_FALSE(doc_->ExecutePrintDialog(0));
    EXPECT_EQ(texts(), std::vector<std::string>{r.message});
    EXPECT_EQ(focus, r.focus);
    // A cancelled dialog stores nothing.
    EXPECT_FALSE(printer().PrintRange().set);
  }
}

TEST_F(QlPrintDialogTest, OkStoresTheChosenRangeAndCopies) {
  pages(4);
  // The current page is 4, the last one made. Typing into From chooses Pages by itself and leaves
  // To at the last page, hence 2 to 4.
  struct {
    const char* name;
    std::function<void()> choose;
    int first, last;
  } rows[] = {
      {"current page", [] { click(QL_ID_CURRENT); }, 4, 4},
      {"all", [] { click(QL_ID_ALL); }, 1, 4},
      {"typing a page selects Pages", [] { typeInto(QL_ID_FROM, "2"); }, 2, 4},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    steps = {r.choose, [] { typeInto(QL_ID_COPIES, "3"); }, [] { click(QL_ID_COLLATE); }, [] { click(IDOK); }};
    nextStep = 0;
    // The click turns the check box over, so collate has to start off in each row; the row before
    // left it on.
    printer().SetCollate(false);
    ASSERT_TRUE(doc_->ExecutePrintDialog(0));
    EXPECT_TRUE(printer().PrintRange().set);
    EXPECT_EQ(printer().PrintRange().first, r.first);
    EXPECT_EQ(printer().PrintRange().last, r.last);
    EXPECT_EQ(printer().Copies(), 3);
    EXPECT_TRUE(printer().Collate());
    EXPECT_TRUE(mode().dmFields & DM_COLLATE);
  }
}

TEST_F(QlPrintDialogTest, TheFormPaintsItsFaceAndThePrinterName) {
  pages(2);
  COLORREF face = 0;
  long inked = 0;
  steps = {[&] {
    // The form has to paint before its pixels are read, so the step forces the painting and runs
    // the waiting messages first.
    UpdateWindow(formWindow());
    platUserPump();
    HDC dc = GetDC(formWindow());
    face = GetPixel(dc, 4, 4);
    ReleaseDC(formWindow(), dc);
    // The name field shows the name: pixels of another colour than its own
    // background.
    HWND name = control(QL_ID_PRINTER);
    RECT r{};
    GetClientRect(name, &r);
    dc = GetDC(name);
    // Taken near the right end, where the short name does not reach. Each pixel that differs from
    // it counts as ink.
    COLORREF ground = GetPixel(dc, r.right - 2, r.bottom / 2);
    for (int y = 0; y < r.bottom; y++)
      for (int x = 0; x < r.right; x++) inked += GetPixel(dc, x, y) != ground;
    ReleaseDC(name, dc);
    click(IDCANCEL);
  }};
  EXPECT_FALSE(doc_->ExecutePrintDialog(0));
  EXPECT_EQ(face, GetSysColor(COLOR_BTNFACE));
  EXPECT_GT(inked, 0) << "the printer name is drawn";
}

TEST_F(QlPrintDialogTest, TheFormShowsThePrinterAndLeavesTheModeAloneOnCancel) {
  pages(2);
  doc_->SetTitle("Quarter");
  DEVMODEA before = mode();
  std::string caption, name, all;
  // These start as the opposite of what is expected, so a step that never ran makes the test fail.
  bool toFileVisible = true, toFileEnabled = true, centred = false;
  steps = {[&] {
    char buf[64];
    GetWindowTextA(formWindow(), buf, sizeof buf);
    caption = buf;
    GetWindowTextA(control(QL_ID_PRINTER), buf, sizeof buf);
    name = buf;
    GetWindowTextA(control(QL_ID_ALL), buf, sizeof buf);
    all = buf;
    toFileVisible = IsWindowVisible(control(QL_ID_TO_FILE));
    toFileEnabled = IsWindowEnabled(control(QL_ID_TO_FILE));
    RECT r{};
    GetWindowRect(formWindow(), &r);
    int sw = 0, sh = 0;
    platUserScreenSize(&sw, &sh);
    // left + right equals the screen's width when the form is centred, or 1 less when the space
    // left over is odd: on 1024 pixels a form of 401 runs from 311 to 712, in all 1023.
    centred = r.left + r.right == sw || r.left + r.right == sw - 1;
    click(IDCANCEL);
  }};
  EXPECT_FALSE(doc_->ExecutePrintDialog(0));
  EXPECT_EQ(caption, "Quarter");
  EXPECT_EQ(name, "Office");
  EXPECT_EQ(all, "All");
  EXPECT_FALSE(toFileVisible);
  EXPECT_FALSE(toFileEnabled);
  EXPECT_TRUE(centred);
  DEVMODEA after = mode();
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "reading collate changed the device mode";
  EXPECT_EQ(formWindow(), 0u);
}

TEST_F(QlPrintDialogTest, WithoutAnEndedDocumentThePageRangeIsOff) {
  ASSERT_TRUE(doc_->NewDocument(false));
  ASSERT_TRUE(doc_->CreatePage(1));
  bool pagesEnabled = true, fromEnabled = true;
  steps = {[&] {
             pagesEnabled = IsWindowEnabled(control(QL_ID_PAGES));
             fromEnabled = IsWindowEnabled(control(QL_ID_FROM));
             // A disabled button does not take the click, so OK goes through without a range and
             // the printer's range stays unset.
             click(QL_ID_PAGES);
           },
           [] { click(IDOK); }};
  EXPECT_TRUE(doc_->ExecutePrintDialog(0));
  EXPECT_FALSE(pagesEnabled);
  EXPECT_FALSE(fromEnabled);
  EXPECT_FALSE(printer().PrintRange().set);
}

TEST_F(QlPrintDialogTest, TheTextsComeFromQuillsightIni) {
  ASSERT_TRUE(qlWriteFile(dir_ + "/Quillsight.ini",
                          "[Captions]\r\nAll=Alle\r\nPrintSetup=Drucken\r\n[Errors]\r\nFromAfterToError=Falsch\r\n"));
  // Texts named in the file replace the built-in ones and the others stay, as currentPage does. A
  // folder without the file gives the built-in texts.
  QL_PRINT_TEXTS_T t = qlReadPrintTexts(dir_);
  EXPECT_EQ(t.all, "Alle");
  EXPECT_EQ(t.printSetup, "Drucken");
  EXPECT_EQ(t.fromAfterToError, "Falsch");
  EXPECT_EQ(t.currentPage, "Current Page");
  EXPECT_EQ(qlReadPrintTexts(dir_ + "/none").all, "All");
  char self[4096] = {};
  // readlink adds no closing zero; the zeroed buffer and the size less 1 make sure there is one.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(qlProgramFolder(), fs::path(self).parent_path().string());

  TfrmPrintSetupNoPrinterSelection form(t);
  std::string all, caption;
  steps = {[&] {
             char buf[64];
             GetWindowTextA(control(QL_ID_ALL), buf, sizeof buf);
             all = buf;
             GetWindowTextA(formWindow(), buf, sizeof buf);
             caption = buf;
             typeInto(QL_ID_FROM, "2");
           },
           [] { typeInto(QL_ID_TO, "1"); }, [] { click(IDOK); }, [] { click(IDCANCEL); }};
  QL_PRINT_FORM_PRINTER_T p;
  p.name = "Office";
  bool toFile = false;
  int first = 0, last = 0;
  // The form runs here without a document. The empty title lets the caption come from printSetup,
  // and the range 2 to 1 brings the refusal text read from the file.
  EXPECT_FALSE(form.Execute(0, "", 1, 3, 0, p, &toFile, &first, &last));
  EXPECT_EQ(all, "Alle");
  EXPECT_EQ(caption, "Drucken");
  EXPECT_EQ(texts(), std::vector<std::string>{"Falsch"});
}
}  // namespace

namespace {
TEST_F(QlPrintDialogTest, APreselectedRangeOpensOnPages) {
  pages(4);
  ASSERT_TRUE(printer().SetSpecificPrintDialogFlag(200000));
  // -1 is neither BST_CHECKED nor BST_UNCHECKED, so a step that did not run cannot pass.
  LRESULT pagesCheck = -1, allCheck = -1;
  steps = {[&] {
             pagesCheck = SendMessageA(control(QL_ID_PAGES), BM_GETCHECK, 0, 0);
             allCheck = SendMessageA(control(QL_ID_ALL), BM_GETCHECK, 0, 0);
             // From is not touched and keeps its 1, which gives the range 1 to 3.
             typeInto(QL_ID_TO, "3");
           },
           [] { click(IDOK); }};
  ASSERT_TRUE(doc_->ExecutePrintDialog(0));
  EXPECT_EQ(pagesCheck, BST_CHECKED);
  EXPECT_EQ(allCheck, BST_UNCHECKED);
  EXPECT_EQ(printer().PrintRange().first, 1);
  EXPECT_EQ(printer().PrintRange().last, 3);
}

TEST_F(QlPrintDialogTest, ThePrinterNameIsBoldAndTakesNoTyping) {
  pages(1);
  int weight = 0;
  std::string name;
  steps = {[&] {
             HFONT f = HFONT(SendMessageA(control(QL_ID_PRINTER), WM_GETFONT, 0, 0));
             LOGFONTA lf{};
             // A control without a font of its own answers 0 to WM_GETFONT; the weight then stays
             // 0 and the check fails.
             if (f && GetObjectA(f, sizeof lf, &lf)) weight = lf.lfWeight;
             // Sends a backspace for each of the six letters and then an x. The name is read in
             // the next step, when these keys have been handled.
             typeInto(QL_ID_PRINTER, "x");
           },
           [&] {
             char buf[64] = {};
             GetWindowTextA(control(QL_ID_PRINTER), buf, sizeof buf);
             name = buf;
             click(IDCANCEL);
           }};
  EXPECT_FALSE(doc_->ExecutePrintDialog(0));
  EXPECT_EQ(weight, FW_BOLD);
  EXPECT_EQ(name, "Office");
}
}  // namespace

namespace {
// While the report is still being built, the finished pages print; the one
// being recorded is not in the store yet and is not printed blank.
TEST_F(QlPrintTest, AnUnendedDocumentPrintsItsFinishedPages) {
  ASSERT_TRUE(doc_->NewDocument(false));
  ASSERT_TRUE(doc_->CreatePage(1));
  ASSERT_TRUE(doc_->AddText("Page 1 of two", true, 0, -1, 0));
  EXPECT_FALSE(doc_->PrintDocument()) << "no page is finished yet";
  // Beginning page 2 finishes page 1 and puts it in the store, so the next print has one page.
  ASSERT_TRUE(doc_->CreatePage(1));
  ASSERT_TRUE(doc_->AddText("Page 2 of two", true, 0, -1, 0));
  ASSERT_TRUE(doc_->PrintDocument());
  std::vector<std::string> pagesLogged;
  for (const std::string& l : jobLog())
    if (l.rfind("page ", 0) == 0) pagesLogged.push_back(l);
  EXPECT_EQ(pagesLogged.size(), 1u);
  std::string text = run("pdftotext -layout '" + dir_ + "/out.pdf' - 2>/dev/null");
  EXPECT_NE(text.find("Page 1 of two"), std::string::npos) << text;
  // One form feed: page 2 is left out altogether and not printed as an empty sheet.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 1) << text;
  // Ended, both pages print.
  ASSERT_TRUE(doc_->EndDocument());
  ASSERT_TRUE(doc_->PrintDocument());
  text = run("pdftotext -layout '" + dir_ + "/out.pdf' - 2>/dev/null");
  EXPECT_NE(text.find("Page 2 of two"), std::string::npos) << text;
}
}  // namespace

namespace {
// A quit posted while the dialog is up closes it as cancelled and is still
// there for the program's own loop.
TEST_F(QlPrintDialogTest, AQuitWhileOpenCancelsAndIsKept) {
  pages(2);
  // The quit is the only step. Nothing clicks Cancel, so the dialog has to close by itself.
  steps = {[] { PostQuitMessage(7); }};
  EXPECT_FALSE(doc_->ExecutePrintDialog(0));
  EXPECT_EQ(formWindow(), 0u);
  MSG msg{};
  // Also takes the quit out of the queue, where it could otherwise end the loop of a later test.
  ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, WPARAM(7));
}
}  // namespace

namespace {
// A page the store cannot give back (its entry damaged by the other side)
// fails the job; the first page's source is back on the printer even when
// the job stops on or right after that page.
TEST_F(QlPrintTest, ADamagedPageFailsTheJobAndTheSourceIsPutBack) {
  // 1 stops the job on the page that comes from the special source, 2 on the page right after it.
  for (int damaged : {1, 2}) {
    SCOPED_TRACE(damaged);
    pages(3);
    ASSERT_TRUE(printer().SetSpecificPrintDialogFlag(4500));   // bin 1
    ASSERT_TRUE(printer().SetFirstPagePaperSource(2500));      // bin 4
    // Directory entries count from 0 and pages from 1. Without its size the page cannot be read
    // back.
    doc_->ReportData()->Directory()[damaged - 1].size = 0;
    // Lines of the job before must not be counted with this one's.
    fs::remove(dir_ + "/jobs.log");
    EXPECT_FALSE(doc_->PrintDocument());
    std::vector<std::string> log = jobLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "abortdoc");
    // Only the pages before the damaged one were printed: none for 1, one for 2.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("page ", 0) == 0; }),
              damaged - 1);
    EXPECT_EQ(mode().dmDefaultSource, 1);
    EXPECT_FALSE(fs::exists(dir_ + "/out.pdf"));
  }
}
}  // namespace

namespace {
// Codes between the table's steps name nothing, custom paper on or not.
TEST_F(QlPrintTest, CodesBetweenTheStepsNameNothing) {
  ASSERT_TRUE(printer().SetUserDefinedPapersize(2970u * 65536u + 2100u));
  // Code 90 takes the place of the custom size, so the comparison starts from a named paper.
  ASSERT_TRUE(printer().SetSpecificPrintDialogFlag(90));
  ASSERT_EQ(mode().dmPaperSize, 9);
  DEVMODEA before = mode();
  for (int code : {95, 15, 1250, 15000}) {
    EXPECT_TRUE(printer().SetSpecificPrintDialogFlag(code)) << code;
    DEVMODEA now = mode();
    EXPECT_EQ(memcmp(&now, &before, sizeof now), 0) << code;
  }
  ASSERT_TRUE(printer().SetUserDefinedPapersize(2970u * 65536u + 2100u));
  // With a custom size dmPaperSize is 0, which is also what qlPaperValue gives for a code that
  // names no paper. Comparing just these two would report 95 as set.
  for (int code : {95, 15, 1250, 15000}) EXPECT_FALSE(printer().IsPrintDialogFlagSet(code)) << code;
}
}  // namespace

namespace {
// The answered sum sets the same again, custom paper included.
TEST_F(QlPrintTest, TheAnsweredSumSetsTheSameAgain) {
  ASSERT_TRUE(printer().SetUserDefinedPapersize(2970u * 65536u + 2100u));
  ASSERT_TRUE(printer().SetSpecificPrintDialogFlag(1000));
  // The measures themselves fill 32 bits and are not in the sum; setting it again has to leave
  // those already in the mode alone.
  const int sum = printer().GetPrintDialogFlags();
  DEVMODEA before = mode();
  ASSERT_TRUE(printer().SetPrintDialogFlags(sum));
  DEVMODEA after = mode();
  EXPECT_EQ(after.dmPaperSize, 0);
  EXPECT_EQ(after.dmOrientation, DMORIENT_PORTRAIT);
  // The custom paper's part of the sum must not be read as options.
  EXPECT_EQ(printer().Options(), 0u) << sum;
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << sum;
  EXPECT_EQ(printer().GetPrintDialogFlags(), sum);
}
}  // namespace

namespace {
// A stored range is kept within the document's pages.
TEST_F(QlPrintTest, AStoredRangeIsKeptWithinThePages) {
  pages(3);
  // 0 to 9 is cut to 1 to 3, and 2 to 9 to 2 to 3. A range that starts past the last page, or ends
  // before it starts, holds no page: PrintDocument answers false and no page is logged.
  const struct {
    int first, last;
    bool printed;
    size_t pagesLogged;
  } rows[] = {{0, 9, true, 3}, {2, 9, true, 2}, {3, 3, true, 1}, {4, 6, false, 0}, {3, 2, false, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.first) + " to " + std::to_string(r.last));
    // The pages of the row before must not be counted again; with no log at all the count is 0.
    fs::remove(dir_ + "/jobs.log");
    printer().SetPrintRange(r.first, r.last);
    EXPECT_EQ(doc_->PrintDocument(), r.printed);
    std::vector<std::string> log = jobLog();
    EXPECT_EQ(size_t(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("page ", 0) == 0; })),
              r.pagesLogged);
  }
}
}  // namespace
