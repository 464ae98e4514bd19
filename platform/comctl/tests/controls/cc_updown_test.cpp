// Up-down control: stepping through the arrows and keys, wrapping, the
// buddy's text and the parent's right to refuse a step.
#include "platform/clock/clock.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Checks an up-down control together with the edit that is its buddy. The handler from SetUp
// catches UDN_DELTAPOS, stores the position and step in deltas_ and answers with refuse_; the
// rest, scroll messages included, goes to the fixture's handler and ends up in notes_. spinner()
// makes the edit first, joins the two and sets the range before clearing notes_. The clock is
// manual, so the repeat of a held arrow happens when a test moves time on and pumps.
class UpDownTest : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    platClockSetManual(true, 1000);
    auto record = proc;
    proc = [this, record](HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      if (m == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lp);
        if (nm->hdr.code == UDN_DELTAPOS) {
          deltas_.push_back({nm->iPos, nm->iDelta});
          *r = refuse_;
          return true;
        }
      }
      return record(w, m, wp, lp, r);
    };
  }
  void TearDown() override {
    CtlTest::TearDown();
    platClockSetManual(false);
  }
  // A buddy edit with an up-down at its right, range 0..10.
  HWND spinner(DWORD style) {
    edit_ = ctl("edit", "", WS_BORDER, 20, 20, 80, 24, 5);
    // UDS_SETBUDDYINT makes the control write its position as the buddy's text, which is what the
    // tests read through edit_.
    HWND u = ctl(UPDOWN_CLASSA, "", style | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 16, 24, 6);
    SendMessageA(u, UDM_SETBUDDY, WPARAM(edit_), 0);
    SendMessageA(u, UDM_SETRANGE32, 0, 10);
    notes_.clear();
    return u;
  }
  std::vector<std::pair<int, int>> deltas_;
  LRESULT refuse_ = 0;
  HWND edit_ = 0;
};

TEST_F(UpDownTest, UpAtTheTopWrapsToTheBottomAndTheBuddyShowsIt) {
  HWND u = spinner(UDS_WRAP);
  SendMessageA(u, UDM_SETPOS, 0, 10);
  EXPECT_EQ(text(edit_), "10");
  // The control is 24 high with the up arrow in the upper half, so y 3 steps up and y 20 steps
  // down.
  click(u, 8, 3);
  EXPECT_EQ(LOWORD(SendMessageA(u, UDM_GETPOS, 0, 0)), 0);
  EXPECT_EQ(text(edit_), "0");
  ASSERT_EQ(deltas_.size(), 1u);
  // The parent is told the position before the step and the plain step of 1, not the 0 that
  // wrapping leads to.
  EXPECT_EQ(deltas_[0], (std::pair<int, int>{10, 1}));
  std::vector<std::pair<int, int>> scrolls;
  for (const NOTE_T& n : notes_)
    if (n.message == WM_VSCROLL && HWND(n.lParam) == u) scrolls.emplace_back(LOWORD(n.wParam), HIWORD(n.wParam));
  // The new position is told first and the end of scrolling after it, both with the wrapped value
  // 0.
  EXPECT_EQ(scrolls, (std::vector<std::pair<int, int>>{{SB_THUMBPOSITION, 0}, {SB_ENDSCROLL, 0}}));
  RECT er{}, ur{};
  GetWindowRect(edit_, &er);
  GetWindowRect(u, &ur);
  EXPECT_EQ(ur.top, er.top) << "aligned on the buddy's right";
  EXPECT_LT(ur.left, er.right);
}

TEST_F(UpDownTest, WithoutWrapTheEndsHold) {
  HWND u = spinner(0);
  SendMessageA(u, UDM_SETPOS, 0, 10);
  click(u, 8, 3);
  EXPECT_EQ(LOWORD(SendMessageA(u, UDM_GETPOS, 0, 0)), 10);
  SendMessageA(u, UDM_SETPOS, 0, 0);
  click(u, 8, 20);
  EXPECT_EQ(text(edit_), "0");
  SendMessageA(u, UDM_SETPOS, 0, 50);
  EXPECT_EQ(LOWORD(SendMessageA(u, UDM_GETPOS, 0, 0)), 10) << "a position out of range is held at the end";
}

TEST_F(UpDownTest, AParentAnsweringTheDeltaWithOneStopsTheChange) {
  HWND u = spinner(UDS_WRAP);
  SendMessageA(u, UDM_SETPOS, 0, 4);
  refuse_ = 1;
  click(u, 8, 3);
  EXPECT_EQ(LOWORD(SendMessageA(u, UDM_GETPOS, 0, 0)), 4);
  EXPECT_EQ(text(edit_), "4");
  EXPECT_EQ(deltas_.size(), 1u);
  // SB_ENDSCROLL may still come when the arrow is released; just the message that tells of a new
  // position is ruled out.
  for (const NOTE_T& n : notes_)
    if (n.message == WM_VSCROLL) EXPECT_NE(LOWORD(n.wParam), SB_THUMBPOSITION) << "no scroll after a refusal";
}

TEST_F(UpDownTest, TheBuddysTypedNumberIsWhereTheStepStarts) {
  HWND u = spinner(0);
  // The text changes without a message to the up-down, so a result of 6 shows that the step read
  // the buddy and not its stored position.
  SetWindowTextA(edit_, "7");
  click(u, 8, 20);
  EXPECT_EQ(text(edit_), "6");
  SetWindowTextA(edit_, "abc");
  // The position is in the low word, and a nonzero high word marks it as not to be relied on.
  EXPECT_NE(HIWORD(SendMessageA(u, UDM_GETPOS, 0, 0)), 0) << "a text that is no number is reported";
}

TEST_F(UpDownTest, HoldingAnArrowRepeatsAndArrowKeysStep) {
  HWND u = spinner(UDS_ARROWKEYS);
  // The press itself steps once, from 0 to 1, before any time has passed.
  press(u, 8, 3);
  EXPECT_EQ(text(edit_), "1");
  platClockAdvance(500);
  // Pumping after each advance lets the repeats fall due one by one: 2 after 500 ms and 3 after
  // another 100.
  platUserPump();
  platClockAdvance(100);
  platUserPump();
  EXPECT_EQ(text(edit_), "3");
  release(u, 8, 3);
  platClockAdvance(500);
  platUserPump();
  EXPECT_EQ(text(edit_), "3") << "no repeat after the release";
  SetFocus(u);
  key(VK_DOWN);
  EXPECT_EQ(text(edit_), "2");
}

TEST_F(UpDownTest, TheSixteenBitRangeMayRunBackwards) {
  HWND u = spinner(0);
  // The low word is the upper end and the high word the lower end, so going up from 5 means
  // counting down to 4.
  SendMessageA(u, UDM_SETRANGE, 0, MAKELONG(0, 10));   // upper 0, lower 10
  SendMessageA(u, UDM_SETPOS, 0, 5);
  click(u, 8, 3);
  EXPECT_EQ(text(edit_), "4") << "up goes towards the upper end";
  EXPECT_EQ(deltas_.back().second, -1);
}
}  // namespace
