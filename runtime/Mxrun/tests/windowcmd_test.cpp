// The screen-page and window commands: clearing windows, marks, page bytes,
// reading a window, and the chain of continued pages.
#include "formtest_fixture.h"
#include "termstubs.h"

namespace {
enum : int32_t {
  SHOW_PAGE = 448, READ_WINDOW = 449, CLEAR_FILL = 451, CLEAR_BLANK = 452, PAGE_CHAIN = 453,
  TEST_MARK = 454, MARK = 455, PAGE_PLACE = 456, PAGE_COLOURS = 457,
};

// Builds three text pages with windows 1 to 4, where pages 2 and 3 continue the page before them.
class WindowCommands : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    b.addTextPage("A __ B ___\n");   // windows 1, 2
    b.addTextPage("C ____\n");       // window 3
    b.addTextPage("D _\n");          // window 4
    b.page(2).flags = FORM_PAGE_CONTINUED;
    b.page(3).flags = FORM_PAGE_CONTINUED;
    start();
  }
  // Returns the windows drawn since the last call and empties the record, so each case sees only
  // its own.
  std::vector<int32_t> shownWindows() {
    std::vector<int32_t> w;
    for (const SHOWN_T& s : shownTexts) w.push_back(s.window);
    shownTexts.clear();
    return w;
  }
};

TEST_F(WindowCommands, ClearFillsTheNamedWindows) {
  struct CASE_T {
    int32_t code;
    OPERAND_T first, last;
    std::vector<int32_t> windows;
  } cases[] = {
      {CLEAR_FILL, pbConst(1), pbNone(), {1, 2}},
      {CLEAR_FILL, pbConst(0), pbNone(), {1, 2, 3, 4}},
      {CLEAR_BLANK, window(2), window(3), {2, 3}},
      {CLEAR_BLANK, window(4), pbConst(0), {4}},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.windows.size());
    termApplyTextColor(5);
    // Sets a known colour: CLEAR_BLANK must leave 5 in place, while CLEAR_FILL must change to
    // vm.clearColour.
    cmd(c.code, c.first, c.last);
    expectNoError();
    EXPECT_EQ(shownWindows(), c.windows);
    EXPECT_EQ(termGetTextColor(), termResolveColor(c.code == CLEAR_BLANK ? 5 : vm.clearColour));
  }
  // The last clear of window 3 was CLEAR_BLANK, which leaves spaces; window 1 was only filled and
  // shows its underscores.
  EXPECT_EQ(cells(3), "    ");
  EXPECT_EQ(cells(1), "__");
  // With this bit set CLEAR_FILL must keep the current colour as well.
  si(34) |= 262144;  // the console commands' fixed colour
  termApplyTextColor(5);
  cmd(CLEAR_FILL, pbConst(3));
  EXPECT_EQ(termGetTextColor(), 5);
}

TEST_F(WindowCommands, MarksAndPageBytes) {
  cmd(MARK, window(2));
  cmd(TEST_MARK, window(2));
  EXPECT_EQ(vm.indicators[IND_COUNTER], 1);
  cmd(TEST_MARK, window(1));
  EXPECT_EQ(vm.indicators[IND_COUNTER], 0);
  si(SI_PAGE_TARGET) = 2;
  // The fields are single bytes, so 0x105 is stored as 5. The first operand goes to byte 12 and
  // the second to byte 11.
  cmd(PAGE_PLACE, pbConst(0x105), pbConst(7));
  cmd(PAGE_COLOURS, pbConst(0), pbConst(9));
  // The page number indexes the records directly, with no 1 subtracted.
  const uint8_t* page = prog.pages + 2 * PROG_PAGE_RECORD_SIZE;
  EXPECT_EQ(page[12], 5);
  EXPECT_EQ(page[11], 7);
  EXPECT_EQ(page[13], 255) << "0 leaves the window colour";
  EXPECT_EQ(page[14], 9);
}

TEST_F(WindowCommands, ReadWindowStoresItInTheOperandsOwnType) {
  uint32_t into = b.addString(10);
  (void)into;
  OPERAND_T value = text("xy");
  // The variables were added to b after SetUp had started the program, so it has to be started
  // again to contain them.
  progUnload();
  start();
  OPERAND_T w = window(3);
  valSetText("hi", 2);
  valStore(&w, TYPE_STRING);
  // A value other than 0 shows that READ_WINDOW resets the line.
  vm.lastFieldLine = 4;
  cmd(READ_WINDOW, window(3), value);
  expectNoError();
  EXPECT_EQ(vm.lastFieldLine, 0);
  valFetchAs(&value, TYPE_STRING);
  EXPECT_EQ(std::string(valReg.text), "hi");
}

TEST_F(WindowCommands, PageChainShowsContinuedPagesWhileTheNextPageKeyIsPressed) {
  struct CASE_T {
    std::vector<int32_t> keys;
    int32_t keysLeft;
  } cases[] = {{{KEY_NEXT_PAGE, KEY_NEXT_PAGE, 'z'}, 1}, {{'q', 'z'}, 1}};
  // In the first case pages 2 and 3 use up one next-page key each and the chain ends. In the
  // second, q ends it after one page. Both leave z unread.
  for (const CASE_T& c : cases) {
    cmd(SHOW_PAGE, pbConst(1));
    for (int32_t k : c.keys) platKeyPush(k);
    cmd(PAGE_CHAIN, pbConst(0));
    expectNoError();
    EXPECT_EQ(vm.currentPage, 1) << "the page current at the start is shown again";
    EXPECT_EQ(termReadKey(), 'z') << "keys consumed: one per page shown";
  }
  platKeyClear();
  cmd(PAGE_CHAIN, pbConst(1));   // page 1 is not a continued page
  EXPECT_EQ(vm.currentPage, 1);
}
}  // namespace
