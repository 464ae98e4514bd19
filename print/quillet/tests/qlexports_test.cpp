// The exports in process, called through standard-convention pointers as the
// runtime calls them, on the document the library's start-up makes: the
// state each needs, what they answer, what a refused call leaves alone, the
// font style word, the texts they take and give.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/gdi/winprint.h"
#include "platform/msgsink/msgsink.h"
#include "platform/user/userinput.h"
#include "platform/user/winuser.h"
#include "print/common/qlprintform.h"
#include "print/quillet/qldocument.h"
#include "print/quillet/tests/qlexportcases.h"

namespace {
namespace fs = std::filesystem;

// The print dialog is driven at the idle moments of its message loop.
std::vector<std::function<void()>> steps;
// Index of the next step to run, and so also the number of steps run so far. Tests read it to
// learn whether a dialog's message loop ever became idle, so it must be reset together with steps.
size_t nextStep = 0;
LRESULT idleHook(int code, WPARAM w, LPARAM l) {
  // One step runs per idle call, which lets the messages caused by a step be handled before the
  // next. The index moves on before the step is called, so a step that itself enters a message
  // loop does not run again.
  if (nextStep < steps.size()) steps[nextStep++]();
  return CallNextHookEx(0, code, w, l);
}
void clickOk() {
  // The form is found by its window class with any title, so the step does not depend on the
  // caption.
  HWND form = FindWindowA(QL_PRINT_FORM_CLASS, nullptr);
  RECT r{};
  GetWindowRect(GetDlgItem(form, IDOK), &r);
  // The click goes to the middle of the OK button in screen coordinates, as user input and not as
  // a message sent to the button. Both the press and the release are needed to make a click.
  int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  platUserMouse(x, y, VK_LBUTTON, true);
  platUserMouse(x, y, VK_LBUTTON, false);
}

// One text output record, joined with the colour and font that were in force when it was drawn.
// The fields are filled by pageTexts.
struct QL_TEXT_RECORD_T {
  std::string text;
  int x = 0, width = 0;   // reference point and the clip box's width
  COLORREF color = 0;
  LOGFONTW font{};
};

// Gives each test its own directory with a printer profile and job log, a freshly attached
// document and the idle hook. Tests reach the exports through call, bring the document to a known
// state with enterState, and check the result through the stored page or the job log.
class QlExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platMessageSetEcho(false);
    platMessageLogClear();
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/qlexportsXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    // "Office" (PDF, 300 dpi) is the default; "Proof" prints PNG pages.
    std::ofstream(dir_ + "/win.ini", std::ios::binary)
        << "[windows]\r\nDevice=Office,vxpdf," << dir_ << "/out.pdf\r\n"
        << "[devices]\r\nProof=vxpng," << dir_ << "/proof.png\r\nOffice=vxpdf," << dir_ << "/out.pdf\r\n"
        << "A printer name of 31 characters=vxpdf," << dir_ << "/long.pdf\r\n"
        << "[printer Office]\r\nDpi=300\r\n[printer Proof]\r\nDpi=100\r\n";
    // Both variables are set before the document is attached, so that it is made with this
    // directory's printers and log already named.
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
    setenv("VX_PRINT_LOG", (dir_ + "/jobs.log").c_str(), 1);
    ASSERT_TRUE(qlAttachDocument());
    hook_ = SetWindowsHookExA(WH_FOREGROUNDIDLE, idleHook, 0, 0);
  }
  void TearDown() override {
    // The hook goes first so that no step can run during the teardown. The steps and their index
    // are globals that outlive the fixture, so they are emptied here for the next test. The
    // directory is removed last, after the document has been detached.
    UnhookWindowsHookEx(hook_);
    steps.clear();
    nextStep = 0;
    platPrintDialogQueueClear();
    qlDetachDocument();
    platUserReset();
    unsetenv("VX_PRINT_LOG");
    unsetenv("VX_PROFILE_DIR");
    fs::remove_all(dir_);
  }
  // Calls an export by name; the callee must remove its own parameters.
  int32_t call(const QL_CALL_T& c) {
    // The lookup goes by name through the symbols loaded in the process, so a missing or renamed
    // export fails here at run time and not at link time.
    void* f = dlsym(RTLD_DEFAULT, c.name);
    EXPECT_NE(f, nullptr) << c.name;
    // EXPECT does not stop the function, so a missing export must return before the call. The
    // value is one that no test expects as an answer, so the caller's comparison fails as well.
    if (!f) return 0x7FFFFFFF;
    // Starts at a wrong value, so the check below fails if the helper never writes the difference.
    int32_t delta = 1;
    int32_t answer = qlTestCallStd(f, c.words.data(), int32_t(c.words.size()), &delta);
    EXPECT_EQ(delta, 0) << c.name << " left the stack pointer off";
    return answer;
  }
  int32_t call(const char* name, std::vector<uint32_t> words = {}) { return call(QL_CALL_T{name, std::move(words)}); }
  // The document in a state, with the settings the cases start from.
  void enterState(int state) {
    // Clearing comes first because it is accepted in all three states and leads back to state 0.
    // The settings are then reset one by one, since the previous case may have changed any of
    // them.
    call("ClearDocument");
    call("SetMetrics", {0});
    call("SetMargins", {254, 254, 254, 254});
    call("SetAbsoluteMargins", {0, 0, 0});
    call("ClearPrinter");
    call("SetFontStyle", {0});
    if (state == 0) return;
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // the document in whatever state was reached.
    ASSERT_EQ(call("NewDocument", {0}), -1);
    ASSERT_EQ(call("CreatePage", {1}), 1);
    if (state == 1) return;
    // Gives the finished document one page with a text on it, so that state 2 has something to
    // print.
    ASSERT_EQ(call("WriteText", {qlWord("page"), 1, 0, uint32_t(-1), 0}), -1);
    ASSERT_EQ(call("EndDocument"), -1);
  }
  bool messageShown(const char* caption) {
    for (const MSG_SINK_ENTRY_T& m : platMessageLog())
      if (m.caption == caption) return true;
    return false;
  }
  // The texts of a stored page with the colour and font each was drawn in.
  std::vector<QL_TEXT_RECORD_T> pageTexts(int page) {
    // The enumeration callback is a lambda without captures, as a plain function pointer requires,
    // so what it must remember travels through the LPARAM.
    struct STATE_T {
      std::vector<QL_TEXT_RECORD_T> out;
      std::map<DWORD, LOGFONTW> fonts;
      LOGFONTW font{};
      COLORREF color = 0;
    } st;
    HENHMETAFILE emf = 0;
    TQLReportData* store = qlDocument()->ReportData();
    if (!store || !store->ReadPage(&emf, page)) return {};
    EnumEnhMetaFile(
        0, emf,
        [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
          auto* s = reinterpret_cast<STATE_T*>(p);
          if (r->iType == EMR_EXTCREATEFONTINDIRECTW) {
            const auto* f = reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(r);
            // Fonts are remembered under their index in the metafile's handle table, which is how
            // a later select record refers to them.
            s->fonts[f->ihFont] = f->elfw.elfLogFont;
          } else if (r->iType == EMR_SELECTOBJECT) {
            DWORD h = reinterpret_cast<const EMRSELECTOBJECT*>(r)->ihObject;
            // Select records also name pens, brushes and stock objects. Those indexes are not in
            // the map and must leave the current font as it is.
            if (s->fonts.count(h)) s->font = s->fonts[h];
          } else if (r->iType == EMR_SETTEXTCOLOR) {
            s->color = reinterpret_cast<const EMRSETTEXTCOLOR*>(r)->crColor;
          } else if (r->iType == EMR_EXTTEXTOUTW) {
            const auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(r);
            // offString counts bytes from the start of the record, so it is added to a byte
            // pointer before the cast to 16-bit characters.
            const auto* w = reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(r) + t->emrtext.offString);
            QL_TEXT_RECORD_T rec;
            // Keeps only the low byte of each character, which is enough for the ASCII texts
            // written by these tests.
            for (DWORD i = 0; i < t->emrtext.nChars; ++i) rec.text += char(w[i]);
            rec.x = t->emrtext.ptlReference.x;
            rec.width = t->emrtext.rcl.right - t->emrtext.rcl.left;   // the clip box: the text's extent
            rec.color = s->color;
            rec.font = s->font;
            s->out.push_back(rec);
          }
          // A zero would end the enumeration at this record.
          return 1;
        },
        &st, nullptr);
    // ReadPage hands over a metafile handle that is released here; the records above were copied,
    // so nothing returned points into it.
    DeleteEnhMetaFile(emf);
    return st.out;
  }
  std::string jobLog() {
    // If no job was logged the file does not open and the result is an empty string, so a search
    // in it finds nothing.
    std::ifstream in(dir_ + "/jobs.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Holds win.ini, the job log and the files the printers write; removed with its contents in
  // TearDown.
  std::string dir_;
  HHOOK hook_ = 0;
};

TEST_F(QlExportsTest, EveryExportAnswersAsItsStateAllows) {
  for (const QL_EXPORT_CASE_T& c : qlExportCases()) {
    for (int state = 0; state <= 2; ++state) {
      SCOPED_TRACE(std::string(c.call.name) + " in state " + std::to_string(state));
      // Entered anew for each state and row, because a call such as EndDocument or NewDocument
      // moves the document on.
      enterState(state);
      // The answers are not checked, since some of these calls are meant to be refused in some
      // states, such as BeginHeader before a document.
      for (const QL_CALL_T& p : c.prepare) call(p);
      // Cleared after the preparing calls, so that a message found later belongs to the call under
      // test.
      platMessageLogClear();
      steps.clear();
      nextStep = 0;
      if (c.dialog == QL_SETUP_DIALOG) {
        // The setup dialog takes a queued answer, while the print dialog is a real window and is
        // operated by a click from the idle hook.
        PRINT_DIALOG_ANSWER_T answer;
        answer.printer = "Office";
        platPrintDialogQueueAnswer(answer);
      } else if (c.dialog == QL_PRINT_DIALOG) {
        steps = {clickOk};
      }
      EXPECT_EQ(call(c.call), c.answer[state]);
      // A dialog is shown only where its state allows it.
      if (c.dialog == QL_SETUP_DIALOG) {
        EXPECT_EQ(messageShown("Print Setup"), c.answer[state] != 0);
      } else if (c.dialog == QL_PRINT_DIALOG) {
        EXPECT_EQ(nextStep, c.answer[state] != 0 ? 1u : 0u);
      }
      // Where the export refused to show its dialog, the queued answer was not used up and would
      // otherwise be taken by a later case.
      platPrintDialogQueueClear();
      steps.clear();
    }
  }
}

TEST_F(QlExportsTest, ACallOutsideItsStateChangesNothing) {
  // Before a document: the text is not kept for the next one.
  enterState(0);
  EXPECT_EQ(call("WriteText", {qlWord("lost"), 0, 0, uint32_t(-1), 0}), 0);
  // Code 4 means right. Had it been accepted, the text written below would not start at the left
  // edge.
  EXPECT_EQ(call("SetAlign", {4}), 0);
  EXPECT_EQ(call("BeginHeader", {0, 0}), 0);
  ASSERT_EQ(call("NewDocument", {0}), -1);
  ASSERT_EQ(call("CreatePage", {1}), 1);
  ASSERT_EQ(call("WriteText", {qlWord("kept"), 1, 0, uint32_t(-1), 0}), -1);
  ASSERT_EQ(call("EndDocument"), -1);
  std::vector<QL_TEXT_RECORD_T> t = pageTexts(1);
  // Exactly one text shows that "lost" did not wait for the new document; the same check at the
  // end does so for "late".
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "kept");
  EXPECT_EQ(t[0].x, qlDocument()->Layout().left[0]) << "still aligned left: the refused SetAlign changed nothing";
  // After the end: no page, text or section is added.
  EXPECT_EQ(call("CreatePage", {1}), 0);
  EXPECT_EQ(call("WriteText", {qlWord("late"), 1, 0, uint32_t(-1), 0}), 0);
  EXPECT_EQ(call("EndDocument"), 0);
  EXPECT_EQ(call("GetDocumentStatus"), 2);
  EXPECT_EQ(qlDocument()->PageCount(), 1);
  ASSERT_EQ(pageTexts(1).size(), 1u);
}

TEST_F(QlExportsTest, TheStyleWordSetsEveryStyleAndTheColour) {
  // Red lands in the second byte, 255 * 256 = 65280, which leaves the low byte free for the style
  // values added to it.
  const int32_t red = call("RGBToQuillpressColor", {255, 0, 0});
  EXPECT_EQ(red, 65280);
  EXPECT_EQ(call("RGBToQuillpressColor", {0, 0, 255}), int32_t(0xFF000000u)) << "32-bit arithmetic";
  EXPECT_EQ(call("RGBToQuillpressColor", {256, 0, 0}), 65536) << "a component past 255 runs into the next";
  enum { LEFT, RIGHT, CENTRE };
  struct {
    // The colour occupies the upper three bytes and the styles the lowest. For {0, 128, 255} the
    // colour part is 0xFF800000, which shifted down by 8 bits gives the COLORREF 0xFF8000 expected
    // in that row.
    uint32_t word;
    int align;
    LONG weight;
    bool underline, italic, strikeOut;
    COLORREF color;
  } rows[] = {
      {uint32_t(red) + 16 + 4, RIGHT, FW_BOLD, false, false, false, 0x0000FF},
      {2 + 4, CENTRE, FW_NORMAL, false, false, false, 0},
      {8 + 32 + 64, LEFT, FW_NORMAL, true, true, true, 0},
      {uint32_t(call("RGBToQuillpressColor", {0, 128, 255})) + 2, CENTRE, FW_NORMAL, false, false, false, 0xFF8000},
      {0, LEFT, FW_NORMAL, false, false, false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.word);
    enterState(1);
    // Styles the word does not name are switched off.
    call("SetFontBold", {1});
    call("SetFontItalic", {1});
    call("SetFontUnderline", {1});
    call("SetFontStrikeout", {1});
    // Green is set first, so a word without a colour part passes only if it really puts the text
    // back to black.
    call("SetFontColor", {uint32_t(call("RGBToQuillpressColor", {0, 255, 0}))});
    EXPECT_EQ(call("SetFontStyle", {r.word}), -1);
    ASSERT_EQ(call("WriteText", {qlWord("Total"), 1, 0, uint32_t(-1), 0}), -1);
    ASSERT_EQ(call("EndDocument"), -1);
    std::vector<QL_TEXT_RECORD_T> t = pageTexts(1);
    ASSERT_EQ(t.size(), 1u);
    const QL_LAYOUT_T& l = qlDocument()->Layout();
    ASSERT_GT(t[0].width, 0);
    // The expected position follows from the measured width. With edges 300 and 2180 and a width
    // of 100, right gives 2180 - 100 = 2080 and centre gives 300 + (1880 - 100) / 2 = 1190.
    int x = r.align == LEFT ? l.left[0] : r.align == RIGHT ? l.right[0] - t[0].width
                                                           : l.left[0] + (l.right[0] - l.left[0] - t[0].width) / 2;
    // One pixel of tolerance covers the rounding when the free space is an odd number.
    EXPECT_NEAR(t[0].x, x, 1);
    EXPECT_EQ(t[0].font.lfWeight, r.weight);
    EXPECT_EQ(t[0].font.lfUnderline != 0, r.underline);
    EXPECT_EQ(t[0].font.lfItalic != 0, r.italic);
    EXPECT_EQ(t[0].font.lfStrikeOut != 0, r.strikeOut);
    EXPECT_EQ(t[0].color, r.color);
  }
}

TEST_F(QlExportsTest, SetAlignTakesTwoForCentreFourForRightAndLeftForTheRest) {
  enum { LEFT, RIGHT, CENTRE };
  struct {
    // The code is compared as a whole and not bit by bit: 6 contains both 2 and 4 yet aligns left,
    // as does -4. Such codes still answer -1.
    int32_t code;
    int align;
  } rows[] = {{2, CENTRE}, {4, RIGHT}, {0, LEFT}, {1, LEFT}, {6, LEFT}, {-4, LEFT}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    enterState(1);
    EXPECT_EQ(call("SetAlign", {uint32_t(r.code)}), -1);
    ASSERT_EQ(call("WriteText", {qlWord("Sum"), 1, 0, uint32_t(-1), 0}), -1);
    ASSERT_EQ(call("EndDocument"), -1);
    std::vector<QL_TEXT_RECORD_T> t = pageTexts(1);
    ASSERT_EQ(t.size(), 1u);
    const QL_LAYOUT_T& l = qlDocument()->Layout();
    int x = r.align == LEFT ? l.left[0] : r.align == RIGHT ? l.right[0] - t[0].width
                                                           : l.left[0] + (l.right[0] - l.left[0] - t[0].width) / 2;
    EXPECT_NEAR(t[0].x, x, 1);
  }
}

TEST_F(QlExportsTest, TextsAreTakenUpToTheirEndAndANullTextIsEmpty) {
  enterState(1);
  // A null text adds an empty item; a null name or face is refused.
  EXPECT_EQ(call("WriteText", {0, 0, 0, uint32_t(-1), 0}), -1);
  EXPECT_EQ(call("WriteText", {qlWord("after"), 1, 0, uint32_t(-1), 0}), -1);
  EXPECT_EQ(call("SetFontName", {0}), 0);
  EXPECT_EQ(call("SelectPrinter", {0}), 0);
  EXPECT_EQ(call("SetReportTitle", {0}), 0);
  EXPECT_EQ(call("DisplayMessageBox", {0, 0}), -1);
  EXPECT_EQ(call("GetCurrentDevice", {0}), 0);
  ASSERT_EQ(call("EndDocument"), -1);
  std::vector<QL_TEXT_RECORD_T> t = pageTexts(1);
  // The pieces are joined, so the check holds whether or not the empty item left a record of its
  // own on the page.
  std::string all;
  for (const QL_TEXT_RECORD_T& r : t) all += r.text;
  EXPECT_EQ(all, "after");

  // The device name: at most 32 bytes with its NUL, the rest of the buffer untouched.
  char buffer[48];
  struct {
    const char* printer;
    const char* device;
  } rows[] = {{"Proof", "Proof"}, {"A printer name of 31 characters", "A printer name of 31 characters"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.printer);
    // The filler makes bytes written past the name visible. The long name has 31 characters, so
    // with its NUL it ends at index 31 and indexes 32 to 47 must still hold 0x7E.
    std::memset(buffer, 0x7E, sizeof buffer);
    ASSERT_EQ(call("SelectPrinter", {qlWord(r.printer)}), -1);
    ASSERT_EQ(call("GetCurrentDevice", {qlWord(buffer)}), -1);
    EXPECT_STREQ(buffer, r.device);
    for (size_t i = std::strlen(r.device) + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x7E) << i;
  }
  EXPECT_EQ(call("SelectPrinter", {qlWord("Nowhere")}), 0);
  ASSERT_EQ(call("GetCurrentDevice", {qlWord(buffer)}), -1);
  EXPECT_STREQ(buffer, "A printer name of 31 characters") << "an unknown name keeps the printer";
}

TEST_F(QlExportsTest, WithoutAPreviewTheTitleStillNamesThePrintJob) {
  enterState(1);
  // The 0 reports only that no preview took the title. The title is kept all the same and turns up
  // in the job log below.
  EXPECT_EQ(call("SetReportTitle", {qlWord("Monthly figures")}), 0) << "no preview received it";
  EXPECT_EQ(call("PreviewDocument", {1, 0, 1}), 0);
  EXPECT_EQ(call("DisplayMessageBox", {qlWord("Report"), qlWord("Print it?")}), -1);
  EXPECT_TRUE(platMessageLog().empty()) << "no box is shown";
  ASSERT_EQ(call("WriteText", {qlWord("body"), 1, 0, uint32_t(-1), 0}), -1);
  ASSERT_EQ(call("EndDocument"), -1);
  ASSERT_EQ(call("PrintDocument", {0}), -1);
  EXPECT_NE(jobLog().find("startdoc \"Monthly figures\""), std::string::npos) << jobLog();
  EXPECT_TRUE(fs::exists(dir_ + "/out.pdf"));
}

TEST_F(QlExportsTest, AnyFlagOtherThanZeroIsSet) {
  enterState(1);
  ASSERT_EQ(call("SetFontBold", {2}), -1);
  ASSERT_EQ(call("WriteText", {qlWord("first"), 2, 0, uint32_t(-1), 0}), -1);
  ASSERT_EQ(call("SetFontBold", {0}), -1);
  // The second text checks -7 as a line end flag and the third shows its effect: if only 1
  // counted, "second" and "third" would continue the line of "first" and miss the left edge.
  ASSERT_EQ(call("WriteText", {qlWord("second"), uint32_t(-7), 0, uint32_t(-1), 0}), -1);
  ASSERT_EQ(call("WriteText", {qlWord("third"), 0, 0, uint32_t(-1), 0}), -1);
  ASSERT_EQ(call("EndDocument"), -1);
  std::vector<QL_TEXT_RECORD_T> t = pageTexts(1);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].font.lfWeight, FW_BOLD);
  EXPECT_EQ(t[1].font.lfWeight, FW_NORMAL);
  // Each flagged text ended its line: all three start at the column's left edge.
  for (const QL_TEXT_RECORD_T& r : t) EXPECT_EQ(r.x, qlDocument()->Layout().left[0]) << r.text;
}

TEST_F(QlExportsTest, CopiesBelowOneAreRefused) {
  struct {
    int32_t copies, answer;
  } rows[] = {{1, -1}, {3, -1}, {0, 0}, {-2, 0}};
  // The order of the rows matters: 3 is the last accepted count, and the two refused ones follow
  // it.
  for (const auto& r : rows) EXPECT_EQ(call("SetNumberOfPrintCopies", {uint32_t(r.copies)}), r.answer) << r.copies;
  EXPECT_EQ(qlDocument()->Printer().Copies(), 3) << "the refused counts leave the last one";
}

TEST_F(QlExportsTest, CopiesTheDeviceModeCannotHoldAreRefused) {
  enterState(1);
  ASSERT_EQ(call("SetNumberOfPrintCopies", {2}), -1);
  // 65537 would reach the job as one copy, 40000 as a negative count.
  for (uint32_t copies : {32768u, 40000u, 65537u, 0x7FFFFFFFu})
    EXPECT_EQ(call("SetNumberOfPrintCopies", {copies}), 0) << copies;
  ASSERT_EQ(call("WriteText", {qlWord("body"), 1, 0, uint32_t(-1), 0}), -1);
  ASSERT_EQ(call("EndDocument"), -1);
  ASSERT_EQ(call("PrintDocument", {0}), -1);
  // The log shows the count that reached the job, so this proves that none of the refused values
  // replaced the 2.
  EXPECT_NE(jobLog().find("copies=2"), std::string::npos) << jobLog();
  EXPECT_EQ(call("SetNumberOfPrintCopies", {32767}), -1) << "the largest count the device mode holds";
}

TEST_F(QlExportsTest, AFontSizeTooLargeForThePrinterIsRefused) {
  // At 300 dpi a point is 300/72 pixels: the largest size whose height in
  // pixels still fits in 32 bits is 515,396,075 points.
  struct {
    uint32_t points;
    int32_t answer;
  } rows[] = {{0x7FFFFFFFu, 0}, {515396076u, 0}, {515396075u, -1}, {0, 0}};
  // 515396075 * 300 / 72 is about 2147483645.8, just within the signed 32-bit limit of 2147483647,
  // while one point more gives 2147483650. Zero is refused as well.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.points);
    enterState(1);
    EXPECT_EQ(call("SetFontHeight", {r.points}), r.answer);
  }
  // A refused size keeps the one before.
  enterState(1);
  ASSERT_EQ(call("SetFontHeight", {30}), -1);
  EXPECT_EQ(call("SetFontHeight", {0x7FFFFFFFu}), 0);
  ASSERT_EQ(call("WriteText", {qlWord("sized"), 1, 0, uint32_t(-1), 0}), -1);
  ASSERT_EQ(call("EndDocument"), -1);
  std::vector<QL_TEXT_RECORD_T> t = pageTexts(1);
  ASSERT_EQ(t.size(), 1u);
  // 30 * 300 / 72 = 125. The minus sign is the LOGFONT way to ask for a character height and not a
  // cell height.
  EXPECT_EQ(t[0].font.lfHeight, -125) << "30 points at 300 dpi";
}

// How many more drawing objects the process can make now (the objects made
// to count are deleted again).
size_t gdiRoom() {
  std::vector<HFONT> made;
  // Creates fonts until the system refuses one, so the count is the room left at this moment.
  for (HFONT f; (f = CreateFontA(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial"));)
    made.push_back(f);
  // Without this the process would stay out of drawing objects and whatever is drawn next would
  // fail.
  for (HFONT f : made) DeleteObject(f);
  return made.size();
}

TEST_F(QlExportsTest, AReportOfManyFontsGivesBackEveryFont) {
  // More fonts than the document keeps, in lines whose first text wraps:
  // measuring the rest of such a line makes room for its other fonts while
  // the wrapped text's font is still in use on the page.
  qlDetachDocument();
  const size_t room = gdiRoom();
  ASSERT_TRUE(qlAttachDocument());
  enterState(1);
  const std::string wide(300, 'w');
  for (int line = 0; line < 20; ++line) {
    ASSERT_EQ(call("SetFontHeight", {10}), -1);
    ASSERT_EQ(call("WriteText", {qlWord(wide.c_str()), 0, 0, uint32_t(-1), 0}), -1);
    // With the 10 point text this puts 41 font sizes on each line, 820 texts in all. The
    // expression points == 50 is the line end flag, so only the last text closes the line.
    for (uint32_t points = 11; points < 51; ++points) {
      ASSERT_EQ(call("SetFontHeight", {points}), -1);
      ASSERT_EQ(call("WriteText", {qlWord("x"), points == 50, 0, uint32_t(-1), 0}), -1);
    }
  }
  ASSERT_EQ(call("EndDocument"), -1);
  call("ClearDocument");
  qlDetachDocument();
  // A font that was not released would make this count smaller than the one taken at the start.
  EXPECT_EQ(gdiRoom(), room) << "every object the document made is given back with it";
  // Attached again because TearDown detaches a document in any case.
  ASSERT_TRUE(qlAttachDocument());
}
}  // namespace

