// The caret: made, shown, moved, hidden in counts, blinking on the clock and
// drawn inverted.
#include "platform/clock/clock.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Runs the caret on a clock that stands at 1000 until a test moves it, so it cannot blink between
// two shots. TearDown destroys the caret before the base fixture is taken down, and lets the clock
// run again last.
class CaretTest : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    platClockSetManual(true, 1000);
  }
  void TearDown() override {
    DestroyCaret();
    CtlTest::TearDown();
    platClockSetManual(false);
  }
};

// Tells the caret's state from single pixels: background means hidden, another colour means drawn.
// Hides add up, so two of them need two shows.
TEST_F(CaretTest, CreateShowAndMoveAndTwoHidesNeedTwoShows) {
  HWND w = make(WS_CHILD | WS_VISIBLE, parent_, 10, 10, 100, 50);
  UpdateWindow(w);
  COLORREF back = GetSysColor(COLOR_WINDOW);
  ASSERT_TRUE(CreateCaret(w, 0, 2, 10));
  EXPECT_EQ(shot(w, 0, 0), back) << "a new caret is hidden";
  ASSERT_TRUE(ShowCaret(w));
  EXPECT_NE(shot(w, 0, 0), back) << "drawn inverted";
  ASSERT_TRUE(SetCaretPos(30, 20));
  POINT p{};
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 20);
  EXPECT_EQ(shot(w, 0, 0), back) << "the old place is restored";
  // The caret is 2 by 10 at 30, 20 and covers x 30 to 31 and y 20 to 29, so this point lies
  // inside.
  EXPECT_NE(shot(w, 31, 25), back);
  HideCaret(w);
  HideCaret(w);
  EXPECT_EQ(shot(w, 31, 25), back);
  ShowCaret(w);
  EXPECT_EQ(shot(w, 31, 25), back) << "one show is not enough after two hides";
  ShowCaret(w);
  EXPECT_NE(shot(w, 31, 25), back);
  EXPECT_FALSE(ShowCaret(parent_)) << "only the caret's window shows it";
  ASSERT_TRUE(DestroyCaret());
  EXPECT_EQ(shot(w, 31, 25), back);
  EXPECT_FALSE(GetCaretPos(&p));
}

TEST_F(CaretTest, PaintingTheWindowLeavesTheCaretWhole) {
  HWND w = make(WS_CHILD | WS_VISIBLE, parent_, 10, 10, 100, 50);
  UpdateWindow(w);
  COLORREF back = GetSysColor(COLOR_WINDOW);
  ASSERT_TRUE(CreateCaret(w, 0, 2, 10));
  ASSERT_TRUE(ShowCaret(w));
  // The background painted over where the caret is: it is put back after.
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  EXPECT_NE(shot(w, 0, 0), back) << "still shown after the paint";
  ASSERT_TRUE(DestroyCaret());
  EXPECT_EQ(shot(w, 0, 0), back) << "no mark is left behind";
}

TEST_F(CaretTest, TheCaretBlinksOnTheClock) {
  HWND w = make(WS_CHILD | WS_VISIBLE, parent_, 10, 10, 100, 50);
  UpdateWindow(w);
  COLORREF back = GetSysColor(COLOR_WINDOW);
  EXPECT_TRUE(SetCaretBlinkTime(200));
  EXPECT_EQ(GetCaretBlinkTime(), 200u);
  // Zero is refused and 200 stays, which the steps below rely on.
  EXPECT_FALSE(SetCaretBlinkTime(0));
  CreateCaret(w, 0, 2, 10);
  ShowCaret(w);
  std::vector<bool> on;
  // Each step of 200 is one blink time, so the shots alternate, starting with the caret on.
  for (int i = 0; i < 4; i++) {
    on.push_back(shot(w, 0, 0) != back);
    platClockAdvance(200);
    platUserPump();
  }
  EXPECT_EQ(on, (std::vector<bool>{true, false, true, false}));
  // Keeps the 200 from carrying over into later tests.
  SetCaretBlinkTime(530);
}
}  // namespace
