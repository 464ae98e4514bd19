// The output window, the input and key-wait dialogs, and printing, over
// their records and the message sink.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "coninternal.h"
#include "mxheap.h"
#include "platform/globalmem/globalmem.h"
#include "platform/msgsink/msgsink.h"
#include "platform/user/userinput.h"
#include "runtime/Ui/objects/tests/ui_fixture.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/winbitmap.h"
#include "term_fixture.h"
#include "termdialogs.h"

namespace {
// Runs the output window, the input and key dialogs and bitmap printing, with queued lines and
// answers standing in for the user. Results are read from shared records (termOutputWindow,
// pCwin32Info, valReg, termLastKey) and from the message log. SetUp creates the state record
// before a test prints, since termConsoleWindow is fatal without it. TearDown closes the output
// window through its own button, so each test starts with it closed.
class Dialogs : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loadEmpty();
    conCreateInfo();
    platMessageLinesClear();
  }
  void TearDown() override {
    termOutputButton(OUTWIN_BUTTON_CLOSE);
    // A face can be set while the window is closed, so it is reset apart from the close. A face
    // left over would make the next request for it count as no change.
    std::memset(termOutputWindow.face, 0, sizeof termOutputWindow.face);
    termOutputWindow.fontChanges = 0;
    platMessageLinesClear();
    UiTest::TearDown();
  }
  static const std::string& edit() { return termOutputWindow.edit; }
  static std::string lastMessage() {
    const auto& log = platMessageLog();
    // back() on an empty log is undefined, so no message at all reads as an empty string.
    return log.empty() ? std::string() : log.back().caption + ": " + log.back().text;
  }
};

TEST_F(Dialogs, LinesAppendAndEnd) {
  termOutputText("abc", 1);
  EXPECT_EQ(termConsoleWindow(), &termOutputWindow) << "the first text opens the window";
  termOutputText("de", 1);
  // Columns is the length of the line being written, 3 + 2 = 5, not the widest line so far: after
  // the line end a single "x" brings it down to 1.
  EXPECT_EQ(pCwin32Info->columns, 5) << "the line's length after a text";
  termOutputLineEnd();
  EXPECT_EQ(lastMessage(), "Output Window: abcde");
  EXPECT_EQ(pCwin32Info->currentLine, 1);
  EXPECT_EQ(pCwin32Info->rows, 1);
  termOutputText("x", 1);
  EXPECT_EQ(pCwin32Info->columns, 1);
  termOutputLineEnd();
  EXPECT_EQ(edit(), "abcde\r\nx\r\n");
  EXPECT_EQ(pCwin32Info->rows, 2);
}

TEST_F(Dialogs, NothingOpensWithoutFlagOrText) {
  // A text without the flag and the flag without a text are each tried; neither may open the
  // window or allocate its buffer.
  termOutputText("abc", 0);
  termOutputText("", 1);
  EXPECT_EQ(termConsoleWindow(), nullptr);
  EXPECT_FALSE(termOutputWindow.open);
  EXPECT_EQ(termOutputWindow.capacity, 0u);
}

TEST_F(Dialogs, ClearAndCloseStartAgainAtLineZero) {
  termOutputText("one", 1);
  termOutputLineEnd();
  termOutputText("two", 1);
  termOutputButton(OUTWIN_BUTTON_CLEAR);
  EXPECT_EQ(termOutputWindow.capacity, 0u) << "Clear frees the buffer";
  termOutputText("new", 1);
  EXPECT_EQ(edit(), "new");
  EXPECT_EQ(pCwin32Info->currentLine, 0);
  termOutputLineEnd();
  termOutputButton(OUTWIN_BUTTON_CLOSE);
  EXPECT_EQ(termConsoleWindow(), nullptr);
  EXPECT_EQ(pCwin32Info->currentLine, 0);
  termOutputText("again", 1);
  EXPECT_EQ(edit(), "again") << "the next text opens it empty";
}

TEST_F(Dialogs, BufferGrowsInStepsAndLongTextsGoWhole) {
  termOutputText("a", 1);
  EXPECT_EQ(termOutputWindow.capacity, 2048u);
  std::string big(100000, 'z');
  termOutputText(big.c_str(), 1);
  EXPECT_EQ(edit().size(), 100001u);
  EXPECT_EQ(termOutputWindow.capacity % 256, 0u);
  EXPECT_GT(termOutputWindow.capacity, 100001u);
  // Columns holds 16 bits, so the length wraps: 100001 - 65536 = 34465.
  EXPECT_EQ(pCwin32Info->columns, uint16_t(100001));
}

// The faces are the installed ones, found through the window layer's font
// lookup (fontconfig's DejaVu faces, installed by scripts/setup); the face
// kept is spelt as installed.
TEST_F(Dialogs, FontFaceRules) {
  termOutputFontFace("dejavu sans mono");
  EXPECT_STREQ(termOutputWindow.face, "DejaVu Sans Mono") << "remembered while the window is closed";
  EXPECT_EQ(termOutputWindow.pitchAndFamily, FIXED_PITCH);
  EXPECT_EQ(termOutputWindow.charSet, ANSI_CHARSET);
  int32_t made = termOutputWindow.fontChanges;
  // Four requests must change nothing: a name of 33 characters, an empty one, the face already set
  // and one not installed. The change count is compared too, since making the same font again
  // would leave the name equal.
  std::string longFace(33, 'F');
  for (const char* face : {longFace.c_str(), "", "DejaVu Sans Mono", "Not Installed"}) {
    termOutputFontFace(face);
    EXPECT_EQ(termOutputWindow.fontChanges, made) << face;
    EXPECT_STREQ(termOutputWindow.face, "DejaVu Sans Mono") << face;
  }
  termOutputFontFace("DejaVu Sans");
  EXPECT_STREQ(termOutputWindow.face, "DejaVu Sans");
  EXPECT_EQ(termOutputWindow.pitchAndFamily, VARIABLE_PITCH);
  EXPECT_EQ(termOutputWindow.fontChanges, made + 1);
  // The order is width, then height, and a 0 leaves that measure alone, so the two calls together
  // give 9 by 20.
  termOutputFontSize(0, 20);
  termOutputFontSize(9, 0);
  EXPECT_EQ(termOutputWindow.fontHeight, 20);
  EXPECT_EQ(termOutputWindow.fontWidth, 9);
}

TEST_F(Dialogs, InputDialogOkAndCancel) {
  // The dialog takes its prompt from the string register, which is also what Cancel empties
  // further down.
  valSetText("Name?", 5);
  platMessageQueueLine("abcdef");
  char dest[16] = "keep";
  // The size counts the ending zero, so 4 leaves room for "abc". The answer is the size passed in,
  // not the length typed.
  EXPECT_EQ(termInputDialog(dest, 4), 4);
  EXPECT_STREQ(dest, "abc") << "cut to the size";
  EXPECT_EQ(lastMessage(), "Input Dialog: Name?");
  EXPECT_EQ(termLastKey, 2);
  // OK and Cancel both leave 2, so the old value is wiped; otherwise the check after Cancel would
  // prove nothing.
  termLastKey = 0;
  std::strcpy(dest, "keep");
  platMessageQueueAnswer(IDCANCEL);
  platMessageQueueLine("ignored");
  EXPECT_EQ(termInputDialog(dest, 16), 16);
  EXPECT_STREQ(dest, "keep");
  EXPECT_EQ(std::string(valReg.text), "") << "Cancel empties the string register";
  EXPECT_EQ(termLastKey, 2);
  // An empty text here also shows that the cancelled dialog used up its queued line; "ignored"
  // would turn up now if it had stayed.
  EXPECT_EQ(termInputDialog(dest, 16), 16);
  EXPECT_STREQ(dest, "") << "nothing typed: an empty text";
  EXPECT_FALSE(termInputTyped);
}

TEST_F(Dialogs, KeyDialogAnswersOne) {
  EXPECT_EQ(termKeyDialog(), 1);
  EXPECT_EQ(lastMessage(), "Inkey: Press OK to continue:");
}

TEST_F(Dialogs, ConsoleWindowBeforeTheStateRecordIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Without the record the two output calls must return quietly, and only termConsoleWindow
  // aborts. The child passes on the abort code only when the message names pCwin32Info and exits
  // with 1 otherwise, so the single code 5 covers both checks.
  EXPECT_EXIT(
      {
        mx_free(&pCwin32Info);
        termOutputText("ignored", 1);
        termOutputLineEnd();
        int code = abortCode([] { termConsoleWindow(); });
        bool named = lastMessage().find("pCwin32Info") != std::string::npos;
        std::exit(named ? code : 1);
      },
      ::testing::ExitedWithCode(5), "");
}

TEST_F(Dialogs, PrintingCapturesTheScreenButFindsNoPrinter) {
  // A handle that is no window ends in -1 before anything is captured. Null takes the whole-screen
  // path, where the missing printer is reported as PRINT_SCREEN_FAILED.
  EXPECT_EQ(termPrintScreen(reinterpret_cast<void*>(uintptr_t(0x12345))), -1) << "not a window";
  EXPECT_EQ(termPrintScreen(nullptr), int(PRINT_SCREEN_FAILED)) << "the screen is captured, no printer takes it";
  RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HGLOBAL shot = bmpCopyScreenRectToDib(&screen);
  ASSERT_NE(shot, 0u);
  const void* shotHeader = GlobalLock(shot);
  EXPECT_EQ(dibWidth(shotHeader), screen.right);
  EXPECT_EQ(dibHeight(shotHeader), screen.bottom);
  EXPECT_EQ(dibBitsOf(shotHeader), 32);
  GlobalUnlock(shot);
  bmpFreeGlobal(shot);
  EXPECT_EQ(termPrintBitmap(0, 1, 0, 0, "doc"), PRINT_NO_BITMAP);
  // A 40-byte header and 2 by 2 pixels of four bytes. termPrintBitmap checks only the block's size
  // and the header's first field, so this is enough to get as far as the printer step.
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 16);
  ASSERT_NE(dib, 0u);
  uint8_t* p = static_cast<uint8_t*>(GlobalLock(dib));
  const int32_t header[3] = {40, 2, 2};
  std::memcpy(p, header, sizeof header);
  GlobalUnlock(dib);
  EXPECT_EQ(termPrintBitmap(dib, 1, 0, 0, "doc"), PRINT_NO_PRINTER);
  GlobalFree(dib);
}

TEST_F(Dialogs, PrintDestinationByMode) {
  // A 200 x 100 bitmap on a 4800 x 6600 page at 600 x 300 pixels per inch.
  TERM_PRINT_RECT_T r = termPrintDestination(1, 0, 0, 200, 100, 4800, 6600, 600, 300);
  EXPECT_EQ(r.width, 4800);
  // The width fills the page and the height follows the two resolutions: 144000000 / 120000 =
  // 1200.
  EXPECT_EQ(r.height, 4800 * 100 * 300 / (200 * 600));
  // The factors apply to the bitmap's own size, 200 * 2.5 and 100 * 3; page and resolution play no
  // part.
  r = termPrintDestination(3, 2.5, 3, 200, 100, 4800, 6600, 600, 300);
  EXPECT_EQ(r.width, 500);
  EXPECT_EQ(r.height, 300);
  // Mode 2 takes the last return: the whole page, whatever the bitmap's proportions.
  r = termPrintDestination(2, 0, 0, 200, 100, 4800, 6600, 600, 300);
  EXPECT_EQ(r.width, 4800);
  EXPECT_EQ(r.height, 6600);
}
}  // namespace
