// Text windows drawn on the character screen.
#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "mxerror.h"
#include "platform/msgsink/msgsink.h"
#include "term_fixture.h"
#include "textwin.h"

namespace {
// Runs the text windows against a virtual screen that logs the console calls it receives and keeps
// the resulting characters. Tests build windows, usually clear the log, perform one operation,
// then compare the logged blocks or the screen rows with what should have been sent. The window
// list and the log are shared by all tests, so the fixture frees the windows before and after each
// one. Console types are registered before termInitConsoles opens them by name.
class TextWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    errClear();
    termFreeAllWindows();
    termRegisterConsoleTypes();
    termRegisterCwindow();
    termRegisterVscreen();
    vscreenReset();
    termInitConsoles("dummy:", "vscreen:");
  }
  void TearDown() override { termFreeAllWindows(); }
  // Each comparison adds 0 or 1, so the sum is the number of text blocks logged since call `from`.
  static int writes(int from = 0) {
    int n = 0;
    for (int32_t i = from; i < vscreenCallCount(); ++i) n += vscreenCall(i)->entry == CON_WRITE_BLOCK;
    return n;
  }
  // Joins the blocks with a bar, so "01|23456789" shows two separate sends and not one.
  static std::string blocks(int from = 0) {
    std::string s;
    for (int32_t i = from; i < vscreenCallCount(); ++i)
      if (vscreenCall(i)->entry == CON_WRITE_BLOCK) s += std::string(s.empty() ? "" : "|") + vscreenCall(i)->text;
    return s;
  }
  // Cuts each row to the given width and ends it with a newline, so one string compares a whole
  // corner of the screen.
  static std::string grid(int rows, int columns) {
    std::string s;
    for (int r = 0; r < rows; ++r) s += std::string(vscreenRowText(r)).substr(0, columns) + "\n";
    return s;
  }
};

TEST_F(TextWindows, SizeFitsBeforePositionOnCreateAndPositionOnMove) {
  // On the 25-row screen, creation cuts the height to 25 - 20 = 5 and keeps row 20. A move keeps
  // the height, so the second window ends at row 25 - 10 = 15.
  TEXT_WINDOW_T* created = termCreateWindow(20, 0, 10, 10, 7, ' ', 0);
  EXPECT_EQ(created->row, 20);
  EXPECT_EQ(created->rows, 5);
  TEXT_WINDOW_T* moved = termCreateWindow(0, 0, 10, 10, 7, ' ', 0);
  termMoveWindow(moved, 20, 0);
  EXPECT_EQ(moved->row, 15);
}

TEST_F(TextWindows, AZeroRowWindowDrawsNothing) {
  vscreenClearLog();
  TEXT_WINDOW_T* w = termCreateWindow(0, 0, 0, 10, 7, ' ', 0);
  // Row 0 is already past the last row of a window without rows, so the write and the clear both
  // return before they touch the buffers.
  termWindowWriteText(w, "abc", 3);
  termClearWindowToEnd(w, 0, 0);
  EXPECT_EQ(writes(), 0);
}

TEST_F(TextWindows, TheSameTextTwiceIsSentOnce) {
  TEXT_WINDOW_T* w = termCreateWindow(2, 2, 3, 20, 7, ' ', 0);
  termSetWindowCursor(w, 0, 0);
  vscreenClearLog();
  termWindowWriteText(w, "hello", 5);
  EXPECT_EQ(blocks(), "hello");
  termSetWindowCursor(w, 0, 0);
  // The log is emptied after the cursor is set, because that call itself sends a goto.
  vscreenClearLog();
  termWindowWriteText(w, "hello", 5);
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(w->cursorColumn, 5);
  EXPECT_EQ(std::string(vscreenRowText(2)).substr(2, 5), "hello");
}

TEST_F(TextWindows, LongTextWrapsOrIsCut) {
  // Two cells are left at column 6 of 8. With wrapping the other eight characters fill the next
  // row, and the cursor rests at column 8, one past the edge, until another write needs the next
  // row.
  struct { int32_t flags; const char* sent; int32_t row, column; } cases[] = {
      {TWIN_WRAP, "01|23456789", 1, 8},
      {0, "01", 0, 8},
  };
  for (auto c : cases) {
    termFreeAllWindows();
    TEXT_WINDOW_T* w = termCreateWindow(0, 0, 3, 8, 7, ' ', c.flags);
    termSetWindowCursor(w, 0, 6);
    vscreenClearLog();
    termWindowWriteText(w, "0123456789", 10);
    EXPECT_EQ(blocks(), c.sent) << c.flags;
    EXPECT_EQ(w->cursorRow, c.row);
    EXPECT_EQ(w->cursorColumn, c.column);
  }
}

TEST_F(TextWindows, RaisingOrRestackingWithoutChangeSendsNothing) {
  TEXT_WINDOW_T* lower = termCreateWindow(0, 0, 3, 3, 7, ' ', 0);
  TEXT_WINDOW_T* upper = termCreateWindow(10, 10, 3, 3, 7, ' ', 0);
  vscreenClearLog();
  // The two windows share no cell, so there is nothing to uncover, and only the stacking order
  // changes.
  termRaiseWindow(lower);
  EXPECT_EQ(vscreenCallCount(), 0);
  EXPECT_EQ(termTopWindow(), lower);
  // The lower window is now directly above the upper one, so this order is already in place and
  // the answer is the window above.
  EXPECT_EQ(termRestackWindow(upper, lower), lower);
  EXPECT_EQ(termRestackWindow(upper, upper), lower);
  EXPECT_EQ(termTopWindow(), lower);
  EXPECT_EQ(vscreenCallCount(), 0);
}

TEST_F(TextWindows, ClearingTheFullScreenBaseWindowIsOneClear) {
  termInitConsoles("cwindow:", "vscreen:");
  ASSERT_NE(termBaseWindow(), nullptr);
  vscreenClearLog();
  termClearScreen();
  int clears = 0;
  for (int32_t i = 0; i < vscreenCallCount(); ++i) clears += vscreenCall(i)->entry == CON_CLEAR;
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(writes(), 0);
}

TEST_F(TextWindows, FrozenBitCannotChange) {
  TEXT_WINDOW_T* frozen = termCreateWindow(0, 0, 2, 2, 7, ' ', TWIN_FROZEN);
  TEXT_WINDOW_T* plain = termCreateWindow(5, 5, 2, 2, 7, ' ', 0);
  // The frozen bit is settled at creation: a later call can neither take it away nor add it, while
  // TWIN_WRAP goes through.
  termSetWindowFlags(frozen, 0);
  termSetWindowFlags(plain, TWIN_FROZEN | TWIN_WRAP);
  EXPECT_EQ(termGetWindowFlags(frozen), TWIN_FROZEN);
  EXPECT_EQ(termGetWindowFlags(plain), TWIN_WRAP);
}

TEST_F(TextWindows, ANullWindowAborts) {
  platMessageSetEcho(false);
  platMessageLogClear();
  EXPECT_EQ(abortCode([] { termClearWindow(nullptr); }), 223);
  ASSERT_FALSE(platMessageLog().empty());
  EXPECT_NE(platMessageLog().back().text.find("Internal Morvex Window System Error!!"), std::string::npos);
}

TEST_F(TextWindows, OverlappingWindowsComposeTheScreen) {
  TEXT_WINDOW_T* a = termCreateWindow(0, 0, 3, 6, 7, 'a', 0);
  TEXT_WINDOW_T* b = termCreateWindow(1, 2, 3, 6, 7, 'b', 0);
  TEXT_WINDOW_T* c = termCreateWindow(2, 4, 2, 4, 7, 'c', 0);
  EXPECT_EQ(grid(5, 10), "aaaaaa    \naabbbbbb  \naabbcccc  \n  bbcccc  \n          \n");
  // The cells c leaves in rows 2 and 3 are repainted from b, which lies under them.
  termMoveWindow(c, 0, 6);
  EXPECT_EQ(grid(5, 10), "aaaaaacccc\naabbbbcccc\naabbbbbb  \n  bbbbbb  \n          \n");
  // Only rows 1 and 2, columns 2 to 5, were hidden by b, and c begins at column 6, so it stays
  // untouched.
  termRaiseWindow(a);
  EXPECT_EQ(grid(5, 10), "aaaaaacccc\naaaaaacccc\naaaaaabb  \n  bbbbbb  \n          \n");
  termDeleteWindow(a);
  // Cells that no window holds keep what was last sent.
  EXPECT_EQ(grid(5, 10), "aaaaaacccc\naabbbbcccc\naabbbbbb  \n  bbbbbb  \n          \n");
  termDeleteWindow(c);
  termDeleteWindow(b);
}

TEST_F(TextWindows, NegativeCursorStaysInsideTheBuffers) {
  TEXT_WINDOW_T* w = termCreateWindow(0, 0, 2, 4, 7, '.', 0);
  termSetWindowCursor(w, -3, -2);
  termWindowWriteText(w, "xy", 2);
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, 4), "xy..");
  // The cursor still goes to column 1 of row 0, although nothing is cleared.
  termClearWindowToEnd(w, -1, 1);
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, 4), "xy..") << "a negative place clears nothing";
  termClearWindowToEnd(w, 0, 1);
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, 4), "x...");
}

// A window that is not drawn leaves the screen as it was when its text
// scrolls, even while it is the topmost window.
TEST_F(TextWindows, UndrawnTopWindowScrollsOnlyItsBuffers) {
  for (int32_t flags : {TWIN_HIDDEN, TWIN_HIDDEN2, TWIN_SUSPENDED}) {
    termFreeAllWindows();
    termCreateWindow(0, 0, 3, 6, 7, 'a', 0);
    const std::string before = grid(4, 8);
    TEXT_WINDOW_T* w = termCreateWindow(0, 0, 2, 6, 7, ' ', flags);
    ASSERT_EQ(termTopWindow(), w);
    // With two rows, the newline after "two" scrolls once and the one after "three" scrolls again,
    // which leaves "three" in the first row.
    for (const char* line : {"one", "two", "three"}) {
      termWindowWriteText(w, line, int32_t(std::string(line).size()));
      termWindowNewLine(w);
    }
    EXPECT_EQ(grid(4, 8), before) << flags;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w->chars), 6), "three ") << "the buffers scrolled";
  }
}

// A wrapping window turns a column beyond its width into rows; a column past
// the whole buffer is a place below the last row, where text is dropped.
TEST_F(TextWindows, WrappingCursorColumnsBecomeRows) {
  struct Case {
    int32_t columns, row, column, cursorRow, cursorColumn;
  };
  // The buffer has 3 rows. Column 9 of a 4-wide window is 2 rows and 1 column. A huge column
  // counts as 3 rows only, and the last case would pass INT32_MAX, so the row stops there.
  const Case cases[] = {
      {4, 0, 9, 2, 1},
      {1, 1, 1, 2, 0},
      {1, 0, 2000000000, 3, 0},
      {4, INT32_MAX - 1, 2000000000, INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    termFreeAllWindows();
    TEXT_WINDOW_T* w = termCreateWindow(0, 0, 3, c.columns, 7, '.', TWIN_WRAP);
    termSetWindowCursor(w, c.row, c.column);
    EXPECT_EQ(w->cursorRow, c.cursorRow) << c.columns << " " << c.column;
    EXPECT_EQ(w->cursorColumn, c.cursorColumn) << c.columns << " " << c.column;
    // Creating the window painted its dots, so any character that was not dropped would show in
    // row 0.
    if (c.cursorRow >= 3) {
      termWindowWriteText(w, "xyz", 3);
      EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, size_t(c.columns)), std::string(size_t(c.columns), '.'));
    }
  }
}
}  // namespace
