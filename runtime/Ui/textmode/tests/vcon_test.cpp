// The virtual console class on the character screen: its window, writing,
// the cursor and scrolling, showing and the attribute messages.
#include <string>

#include "console.h"
#include "forms.h"
#include "objtimer.h"
#include "uistubs.h"
#include "runtime/Ui/objects/tests/ui_fixture.h"
#include "textwin.h"

namespace {
enum : int32_t {
  VCON = 26, WRITE_AT_ROW = 18, KEY = 55, SCROLL = 68, UP = 72, DOWN = 73, WRITE = 92, VISIBLE = 112,
  POINTER = 206, SHOW = 220, HIDE = 221, FILL = 273, ANSWER_ZERO = 225,
};
// F_SHOWN is set by VISIBLE and is a condition for SHOW: the object may be marked as shown while
// its window is still hidden.
const uint32_t F_PAGE_FREE = 1u << 9, F_SHOWN = 1u << 10;

// Messages carry addresses as int32_t, so this works only where an address fits into 32 bits.
int32_t textArg(const char* t) { return int32_t(reinterpret_cast<uintptr_t>(t)); }

class VirtualConsole : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    startOnScreen();
    ASSERT_NE(termBaseWindow(), nullptr);
    o_ = make(VCON, objFromId(OBJ_ID_DESKTOP));
    ASSERT_NE(window(), nullptr);
  }
  void TearDown() override {
    // The test deletes the window itself and then clears the pointer, so that ending the UI does
    // not meet a window that no longer exists.
    if (window()) termDeleteWindow(window());
    o_->textWindow = nullptr;
    objEndUi();
    UiTest::TearDown();
  }
  TEXT_WINDOW_T* window() { return static_cast<TEXT_WINDOW_T*>(o_->textWindow); }
  // Sized rows x columns and filled with one letter per row ('a', 'b', ...).
  void sized(int32_t rows, int32_t columns) {
    termResizeWindow(window(), rows, columns);
    for (int32_t r = 0; r < rows; ++r) {
      // The cursor is set for each row, so the filling does not depend on where a write of full
      // width leaves it.
      termSetWindowCursor(window(), r, 0);
      std::string line(size_t(columns), char('a' + r));
      termWindowWriteText(window(), line.data(), columns);
    }
  }
  std::string row(int32_t r) {
    TEXT_WINDOW_T* w = window();
    // The cells lie row after row without a terminator, so the length is given; row 1 of a window
    // ten columns wide starts at cell 10.
    return std::string(reinterpret_cast<const char*>(w->chars) + size_t(r) * size_t(w->columns), size_t(w->columns));
  }
  int32_t send(int32_t m, int32_t a1 = 0, int32_t a2 = 0) { return objSend(o_, m, a1, a2); }
  OBJECT_T* o_ = nullptr;
};

TEST_F(VirtualConsole, CreationOpensAHiddenOneByOneWindow) {
  TEXT_WINDOW_T* w = window();
  EXPECT_EQ(w->row, 0);
  EXPECT_EQ(w->column, 0);
  EXPECT_EQ(w->rows, 1);
  EXPECT_EQ(w->columns, 1);
  // The flags are compared as a whole: a new console has these two and no others.
  EXPECT_EQ(w->flags, TWIN_HIDDEN | TWIN_WRAP);
  EXPECT_EQ(w->textAttr, clsRecord(VCON)->colour1);
  EXPECT_NE(termCurrentWindow(), w) << "the current window stays current";
  EXPECT_TRUE(o_->flags & F_PAGE_FREE);
  EXPECT_EQ(o_->value, 0);
  EXPECT_EQ(clsFindHandler("MXVCONSOLE_HANDLER"), HELP_HANDLER) << "that name is not this class";
  EXPECT_EQ(send(ANSWER_ZERO), 0);
  EXPECT_EQ(send(POINTER), 0) << "no pointer position: outside";
}

TEST_F(VirtualConsole, TextEndingInALineFeed) {
  sized(3, 10);
  // Three letters are printed and the other seven cells keep their a. The line feed moves the
  // cursor to the start of row 1 without clearing anything.
  send(WRITE_AT_ROW, 0, textArg("AB\aC\n"));
  EXPECT_EQ(row(0), "ABCaaaaaaa") << "the bell acts on the cursor, prints nothing";
  EXPECT_EQ(window()->cursorRow, 1);
  EXPECT_EQ(window()->cursorColumn, 0);
  // Row 2 is the last, so the closing line feed scrolls: the row of a and ABC is lost, b moves to
  // row 0 and xy ends up on row 1 while the cursor stays on row 2.
  send(WRITE_AT_ROW, 2, textArg("xy\n"));
  EXPECT_EQ(window()->cursorRow, 2) << "on the last row the window scrolls";
  EXPECT_EQ(window()->cursorColumn, 0);
  EXPECT_EQ(row(0), "bbbbbbbbbb");
  EXPECT_EQ(row(1), "xycccccccc");
}

TEST_F(VirtualConsole, CursorDownOnTheLastRowScrolls) {
  sized(3, 4);
  termSetWindowCursor(window(), 2, 1);
  // The text moves up and the cursor keeps its row. From row 0 the same message only moves the
  // cursor, as the last send shows.
  send(DOWN);
  EXPECT_EQ(window()->cursorRow, 2);
  EXPECT_EQ(row(0), "bbbb");
  termSetWindowCursor(window(), 0, 1);
  send(UP);
  EXPECT_EQ(window()->cursorRow, 0) << "no row above the first";
  send(DOWN);
  EXPECT_EQ(window()->cursorRow, 1);
}

TEST_F(VirtualConsole, HugeScrollReturnsBlank) {
  sized(4, 5);
  // The count is far beyond the four rows; the scroll must still come back, with the window blank.
  send(SCROLL, 0, 2147483647);
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(row(r), "     ") << r;
  sized(4, 5);
  // A count of 0 is taken as 1, so the row of b moves to the top.
  send(SCROLL, 0, 0);
  EXPECT_EQ(row(0), "bbbbb") << "at least once";
}

TEST_F(VirtualConsole, ShowingTakesOneAndTheShownFlag) {
  // The flag is set by hand, so only the argument 0 can keep the window hidden. Below it is the
  // other way round: the argument is 1 and the flag is missing.
  o_->flags |= F_SHOWN;
  send(SHOW, 0);
  EXPECT_TRUE(window()->flags & TWIN_HIDDEN) << "220 with 0 does not show";
  o_->flags &= ~F_SHOWN;
  send(SHOW, 1);
  EXPECT_TRUE(window()->flags & TWIN_HIDDEN) << "not shown without flag 10";
  send(VISIBLE, 1);
  EXPECT_TRUE(o_->flags & F_SHOWN);
  TEXT_WINDOW_T* current = termCurrentWindow();
  send(SHOW, 1);
  // Equal to TWIN_WRAP alone means that just the hidden flag went away; showing must not change
  // the current window either.
  EXPECT_EQ(window()->flags, TWIN_WRAP);
  EXPECT_EQ(termCurrentWindow(), current);
  send(HIDE);
  EXPECT_TRUE(window()->flags & TWIN_HIDDEN);
  EXPECT_NE(window(), nullptr) << "221 only hides";
}

TEST_F(VirtualConsole, FillGivesEveryCellTheFillAttribute) {
  sized(2, 3);
  send(FILL, 0x1E, 0x4F);
  EXPECT_EQ(window()->textAttr, 0x1E);
  EXPECT_EQ(window()->fillAttr, 0x4F);
  // Two rows of three columns make six cells. They take the second argument, the fill attribute,
  // and not the text attribute.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(window()->attrs[i], 0x4F) << i;
}

TEST_F(VirtualConsole, PlaceAndAttributesAreReadIntoTheCallersWords) {
  sized(2, 3);
  send(FILL, 0x1E, 0x4F);
  send(6, 4, 7);
  EXPECT_EQ(window()->row, 4);
  EXPECT_EQ(window()->column, 7);
  int32_t row = -1, column = -1;
  formGetObjectPosition(o_, &row, &column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 7);
  // Row and column in one word: (4 << 16) + 7 = 262151.
  EXPECT_EQ(send(5), (4 << 16) + 7);
  int32_t text = -1, fill = -1;
  // Message 222 writes through the two addresses. The casts to const char* are there only to pass
  // them through textArg.
  send(222, textArg(reinterpret_cast<const char*>(&text)), textArg(reinterpret_cast<const char*>(&fill)));
  EXPECT_EQ(text, 0x1E);
  EXPECT_EQ(fill, 0x4F);
  EXPECT_EQ(window()->textAttr, 0x1E) << "reading leaves the window as it was";
  EXPECT_EQ(window()->fillAttr, 0x4F);
  EXPECT_EQ(window()->row, 4);
  EXPECT_EQ(send(330), (0x1E << 16) + 0x4F) << "the base handler's colour pair reads through 222";
}

TEST_F(VirtualConsole, LeaveKeyTellsTheFocusObject) {
  EXPECT_EQ(send(KEY, 'a'), 0);
  // The answer tells the keys apart: 257 gives 1, an ordinary letter 0.
  EXPECT_EQ(send(KEY, 257), 1);
}
}  // namespace
