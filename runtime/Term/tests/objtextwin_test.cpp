// The base handler's text-window and console messages and the console
// commands of the object group, on objects whose text windows lie on the
// character screen.
#include <string>

#include "console.h"
#include "objtimer.h"
#include "platform/keyqueue/keyqueue.h"
#include "runtime/Ui/objects/tests/ui_fixture.h"
#include "textwin.h"
#include "uistubs.h"

namespace {
// Sends numbered messages to UI objects and checks their text windows and the characters,
// attributes and entry log of the character screen. SetUp makes o_ with a window of 4 rows by 8
// columns of dots at row 5, column 10, so its cells lie on screen rows 5 to 8 and columns 10 to
// 17. Commands take another way: command() fills vm.code and vm.op1, then calls vmObjectCommands.
// The two handlers written here answer a few messages themselves and pass the rest to
// CUIOBJECT_HANDLER.
enum : int32_t {
  SIZE = 11, WINDOW_SIZE = 12, SET_VISIBLE = 112, CLEAR_REFRESH = 114, KEY_HOOK = 149, READ_KEY = 150,
  PRINT_SCREEN = 166, CLOSE_WINDOW = 221, CHANGE_FLAGS = 310, FLAGS = 311, FILL_ATTRIBUTE = 312,
  FORCED_REDRAW = 327, NO_INPUT = 466,
  CMD_WINDOW_MODE = 1118, CMD_HOLD = 1120,
};
// Object flag 10 as a mask. It follows SET_VISIBLE and is lent to a hidden object while
// FORCED_REDRAW runs.
const uint32_t F_DRAWABLE = 1u << 10;

// A class whose objects answer 150 with 'k' and keep the argument.
int32_t keyArgument = -1;
// The argument goes into a global because the test sees only the key that termReadKey returns; -1
// there means the handler has not been asked yet.
int32_t keyReader(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m != READ_KEY) return CUIOBJECT_HANDLER(o, m, a1, a2);
  keyArgument = a1;
  return 'k';
}

// A class whose objects, sent PROBE, select the object's window and write
// in another colour, or close the current window.
enum : int32_t { PROBE_SELECT = 6001, PROBE_CLOSE = 6002 };
// Leaves the window, cursor and colour changed when it returns, so putting them back falls to the
// sender.
int32_t screenChanger(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == PROBE_SELECT) {
    termSelectWindow(static_cast<TEXT_WINDOW_T*>(o->textWindow));
    termApplyTextColor(0x4F);
    termWriteText("zz");
    return 0;
  }
  if (m == PROBE_CLOSE) {
    termCloseWindow(termCurrentWindow());
    return 0;
  }
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}

class ObjectWindows : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    startOnScreen();
    ASSERT_NE(termBaseWindow(), nullptr);
    o_ = make(2, objFromId(OBJ_ID_DESKTOP));
    o_->textWindow = termCreateWindow(5, 10, 4, 8, 0x07, '.', 0);
    platKeyClear();
  }
  void TearDown() override {
    termSetKeyHook(nullptr);
    // The focus may still point at an object of the test, so it is dropped before the UI ends.
    objUi.focus = nullptr;
    // CLOSE_WINDOW sets the pointer to null, so a window that a test has closed is not deleted
    // twice. After a delete here the pointer is cleared too, so that objEndUi meets no stale one.
    if (o_->textWindow) termDeleteWindow(window());
    o_->textWindow = nullptr;
    platKeyClear();
    objEndUi();
    UiTest::TearDown();
  }
  TEXT_WINDOW_T* window() { return static_cast<TEXT_WINDOW_T*>(o_->textWindow); }
  static bool logged(int entry, int from = 0) {
    for (int32_t i = from; i < vscreenCallCount(); ++i)
      if (vscreenCall(i)->entry == entry) return true;
    return false;
  }
  static void command(int16_t code, int32_t operand) {
    vm.code = code;
    vm.op1 = pbConst(operand);
    vmObjectCommands();
  }
  OBJECT_T* o_ = nullptr;
};

TEST_F(ObjectWindows, SizeAndFlagsOfTheTextWindow) {
  objSend(o_, SIZE, 0, 5);
  // Rows are in the high 16 bits and columns in the low ones: 1 row and 5 columns give 65536 + 5 =
  // 65541.
  EXPECT_EQ(objSend(o_, WINDOW_SIZE, 0, 0), (1 << 16) + 5) << "0 rows count as 1";
  // The first argument is a mask; the second sets its bits when 1 and clears them when 0. FLAGS
  // answers the flags under its mask, so -1 shows them all.
  objSend(o_, CHANGE_FLAGS, TWIN_WRAP | TWIN_UNCLIPPED, 1);
  EXPECT_EQ(objSend(o_, FLAGS, TWIN_WRAP, 0), TWIN_WRAP);
  objSend(o_, CHANGE_FLAGS, TWIN_WRAP, 0);
  EXPECT_EQ(objSend(o_, FLAGS, -1, 0), TWIN_UNCLIPPED);

  OBJECT_T* bare = make(2, objFromId(OBJ_ID_DESKTOP));
  // An object without a text window must answer 0 to each of these messages and not follow the
  // null pointer.
  for (int32_t m : {WINDOW_SIZE, FLAGS, CHANGE_FLAGS, FILL_ATTRIBUTE, CLOSE_WINDOW, FORCED_REDRAW})
    EXPECT_EQ(objSend(bare, m, -1, 1), 0) << m;
  EXPECT_TRUE(shown().empty());
}

TEST_F(ObjectWindows, HiddenObjectsDrawWhenShownOrForced) {
  objSend(o_, SET_VISIBLE, 0, 0);
  EXPECT_FALSE(o_->flags & F_DRAWABLE);
  EXPECT_TRUE(termGetWindowFlags(window()) & TWIN_SUSPENDED);
  termSetWindowCursor(window(), 0, 0);
  // While the window is suspended the text goes only into its own cells; the screen keeps the dots
  // until a redraw copies them.
  termWindowWriteText(window(), "hidden", 6);
  EXPECT_EQ(std::string(vscreenRowText(5)).substr(10, 8), "........");

  objSend(o_, FORCED_REDRAW, 0, 0);
  EXPECT_EQ(std::string(vscreenRowText(5)).substr(10, 8), "hidden..");
  EXPECT_FALSE(o_->flags & F_DRAWABLE) << "flag 10 only for the duration";

  termSetWindowCursor(window(), 1, 0);
  termWindowWriteText(window(), "later", 5);
  // Showing the object lifts the suspension and also draws what was written in the meantime, with
  // no redraw message needed.
  objSend(o_, SET_VISIBLE, 1, 0);
  EXPECT_TRUE(o_->flags & F_DRAWABLE);
  EXPECT_EQ(termGetWindowFlags(window()) & TWIN_SUSPENDED, 0);
  EXPECT_EQ(std::string(vscreenRowText(6)).substr(10, 8), "later...");
}

TEST_F(ObjectWindows, AttributeRectangleTakesTheTextColour) {
  termApplyTextColor(0x1E);
  // Both corners are packed as row and column within the window, and both belong to the rectangle:
  // 1,2 to 2,4. With the window at 5,10 that is screen rows 6 to 7 and columns 12 to 14; the other
  // cells keep 0x07.
  objSend(o_, FILL_ATTRIBUTE, (1 << 16) + 2, (2 << 16) + 4);
  for (int32_t r = 5; r < 9; ++r)
    for (int32_t c = 10; c < 18; ++c) {
      bool inside = r >= 6 && r <= 7 && c >= 12 && c <= 14;
      EXPECT_EQ(vscreenAttr(r, c), inside ? 0x1E : 0x07) << r << "," << c;
    }
}

TEST_F(ObjectWindows, ClosingTheWindowForgetsItAndUncoversTheScreen) {
  objSend(o_, CLOSE_WINDOW, 0, 0);
  EXPECT_EQ(o_->textWindow, nullptr);
  EXPECT_EQ(std::string(vscreenRowText(5)).substr(10, 8), std::string(8, ' '));
  EXPECT_EQ(termCurrentWindow(), termBaseWindow());
}

TEST_F(ObjectWindows, ClearAndRefreshThePrintScreenAndTheInputCheck) {
  termWriteText("abc");   // into the base window, below the object's
  vscreenClearLog();
  // Argument 1 refreshes the screen and keeps the text; argument 0 further down clears the base
  // window but not the window lying above it.
  objSend(o_, CLEAR_REFRESH, 1, 0);
  EXPECT_TRUE(logged(CON_REFRESH));
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, 3), "abc");
  objSend(o_, CLEAR_REFRESH, 0, 0);
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, 3), "   ");
  EXPECT_EQ(std::string(vscreenRowText(5)).substr(10, 8), "........") << "the window above stays";

  vscreenClearLog();
  objSend(o_, PRINT_SCREEN, 0, 0);
  EXPECT_TRUE(logged(CON_PRINT_SCREEN));

  // The answer is 1 for an empty queue and turns to 0 once a key waits.
  EXPECT_EQ(objSend(o_, NO_INPUT, 0, 0), 1);
  platKeyPush('a');
  EXPECT_EQ(objSend(o_, NO_INPUT, 0, 0), 0);
}

TEST_F(ObjectWindows, KeyHookReadsThroughTheFocusObject) {
  int32_t readerClass = clsAddClass(keyReader, 2, 0, 0, 0, -1);
  OBJECT_T* reader = make(readerClass, objFromId(OBJ_ID_DESKTOP));
  objSend(o_, KEY_HOOK, 1, 0);
  ASSERT_NE(termGetKeyHook(), nullptr);
  // The hook looks up the focus at each read, so changing the focus redirects the next read
  // without installing the hook again.
  objUi.focus = reader;
  EXPECT_EQ(termReadKey(), 'k');
  EXPECT_EQ(keyArgument, 0) << "the hook word (1) less one";

  objUi.focus = o_;   // its own 150 reads the console, not the hook again
  platKeyPush('z');
  EXPECT_EQ(termReadKey(), 'z');
  EXPECT_EQ(objSend(o_, READ_KEY, 0, 0), 0) << "the hook is running no more; no key queued";

  objSend(o_, KEY_HOOK, 0, 0);
  EXPECT_EQ(termGetKeyHook(), nullptr);
}

TEST_F(ObjectWindows, WindowModeAndHoldCommands) {
  vscreenClearLog();
  command(CMD_HOLD, 5);
  command(CMD_HOLD, 0);
  int32_t holds = 0;
  // The first hold must carry 1 and the second 0, so the operand 5 arrives as a plain 1. The total
  // is checked after the loop, as no holds at all would pass inside it.
  for (int32_t i = 0; i < vscreenCallCount(); ++i)
    if (vscreenCall(i)->entry == CON_HOLD) EXPECT_EQ(vscreenCall(i)->a1, holds++ == 0 ? 1 : 0);
  EXPECT_EQ(holds, 2);

  termSelectWindow(window());
  // In mode 0 position 0,0 is the corner of the screen and the window's cells stay untouched. In
  // mode 1 it is the corner of the window, which shows at row 5, column 10.
  command(CMD_WINDOW_MODE, 0);
  termGotoRowCol(0, 0);
  termWriteChar('x');
  EXPECT_EQ(window()->chars[0], '.') << "straight to the screen";
  EXPECT_EQ(vscreenRowText(0)[0], 'x');
  command(CMD_WINDOW_MODE, 1);
  termGotoRowCol(0, 0);
  termWriteChar('y');
  EXPECT_EQ(window()->chars[0], 'y');
  EXPECT_EQ(vscreenRowText(5)[10], 'y');
}
}  // namespace

namespace {
TEST_F(ObjectWindows, SendsFromOutsideTheFlowKeepTheCurrentWindowAndColour) {
  OBJECT_T* changer = make(clsAddClass(screenChanger, 2, 0, 0, 0, -1), objFromId(OBJ_ID_DESKTOP));
  changer->textWindow = termCreateWindow(0, 40, 2, 10, 0x07, ' ', 0);
  termApplyTextColor(0x1E);
  // The cursor is moved off 0,0, so that a base window merely selected afresh with its cursor at
  // the start would not pass.
  termSetWindowCursor(termBaseWindow(), 3, 4);
  ASSERT_EQ(termCurrentWindow(), termBaseWindow());
  objSendPreserving(changer, PROBE_SELECT, 0, 0);
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(40, 2), "zz");
  EXPECT_EQ(termCurrentWindow(), termBaseWindow());
  EXPECT_EQ(termBaseWindow()->cursorRow, 3);
  EXPECT_EQ(termBaseWindow()->cursorColumn, 4);
  EXPECT_EQ(termGetTextColor(), 0x1E);

  // Now the window to be closed is the current one. Selecting the remembered pointer after the
  // send would use a deleted window, so the base window has to take over.
  termSelectWindow(static_cast<TEXT_WINDOW_T*>(changer->textWindow));
  objSendPreserving(changer, PROBE_CLOSE, 0, 0);
  // The handler closed the window with termCloseWindow and not through the object's CLOSE_WINDOW
  // message, so the test clears the object's pointer itself.
  changer->textWindow = nullptr;
  EXPECT_EQ(termCurrentWindow(), termBaseWindow()) << "a closed window is not selected again";
}
}  // namespace
