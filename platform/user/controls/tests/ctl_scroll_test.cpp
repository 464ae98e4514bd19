// Scroll bars: the control's messages to its parent from the mouse and the
// keys, the thumb drag, and the state calls on controls and window bars.
#include "platform/clock/clock.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Puts the clock under manual control from 1000, so a test steps the repeat timers itself with
// platClockAdvance and the number of repeats is exact. Teardown closes the fixture first and only
// then gives the clock back.
class ScrollTest : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    platClockSetManual(true, 1000);
  }
  void TearDown() override {
    CtlTest::TearDown();
    platClockSetManual(false);
  }
  // The scroll codes the parent got from `bar`, with the positions of thumb codes.
  std::vector<std::pair<UINT, int>> scrolls(HWND bar, UINT message = WM_VSCROLL) {
    std::vector<std::pair<UINT, int>> out;
    // A control puts its own handle in lParam, which tells its messages from those of other bars.
    // The high word carries a position for the thumb codes; the arrow click below shows it as 0
    // for line and end codes.
    for (const NOTE_T& n : notes_)
      if (n.message == message && HWND(n.lParam) == bar) out.emplace_back(LOWORD(n.wParam), int(HIWORD(n.wParam)));
    return out;
  }
  // Makes a bar 16 wide and 200 high with range 0 to 100 and page 10. The requested position 95 is
  // cut to the last one that still shows a full page, 100 - 10 + 1 = 91. The notes are cleared so
  // that a test sees just what it causes itself.
  HWND bar100(DWORD style = SBS_VERT) {
    HWND b = ctl("scrollbar", "", style, 20, 20, 16, 200, 4);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 95, 0};
    SetScrollInfo(b, SB_CTL, &si, TRUE);
    notes_.clear();
    return b;
  }
};

TEST_F(ScrollTest, TheDownArrowReachesTheParentWithTheControlHandle) {
  HWND b = bar100();
  EXPECT_EQ(GetScrollPos(b, SB_CTL), 91) << "the position stops a page short of the end";
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 95, 0};
  // The receiver sets the position; the bar only reports.
  click(b, 8, 195);
  EXPECT_EQ(scrolls(b), (std::vector<std::pair<UINT, int>>{{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}));
  EXPECT_EQ(GetScrollPos(b, SB_CTL), 91);
  notes_.clear();
  click(b, 8, 4);
  EXPECT_EQ(scrolls(b).front().first, UINT(SB_LINEUP));
  (void)si;
}

// The count goes 1 at the press, 2 after 400 ms, 3 after another 50 ms and 4 with the end code at
// the release. The last 500 ms must leave it at 4, which shows that the repeat timer was stopped.
TEST_F(ScrollTest, HoldingAnArrowRepeatsOnTheTimer) {
  HWND b = bar100();
  press(b, 8, 195);
  EXPECT_EQ(scrolls(b).size(), 1u);
  platClockAdvance(400);
  platUserPump();
  platClockAdvance(50);
  platUserPump();
  EXPECT_EQ(scrolls(b).size(), 3u) << "the first repeat after a pause, then quicker";
  release(b, 8, 195);
  EXPECT_EQ(scrolls(b).back().first, UINT(SB_ENDSCROLL));
  platClockAdvance(500);
  platUserPump();
  EXPECT_EQ(scrolls(b).size(), 4u) << "no repeat after the release";
}

TEST_F(ScrollTest, HoldingTheTrackPagesUntilTheThumbReachesThePointer) {
  HWND b = bar100();
  SetScrollPos(b, SB_CTL, 0, TRUE);
  // The parent moves the bar a page at a time, as a program does.
  auto record = proc;
  // This procedure stays installed when the test body ends, so it holds the recorder by value and
  // finds the bar through lParam instead of a captured local.
  proc = [record](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (m == WM_VSCROLL && LOWORD(wp) == SB_PAGEDOWN)
      SetScrollPos(HWND(lp), SB_CTL, GetScrollPos(HWND(lp), SB_CTL) + 10, TRUE);
    return record(h, m, wp, lp, r);
  };
  press(b, 8, 100);
  platClockAdvance(400);
  platUserPump();
  // The press, the first pause and these 20 steps leave room for far more than the ten pages that
  // would carry the bar to its end at 91. A position below 70 therefore shows that paging stopped
  // because the thumb had reached the pointer at half height.
  for (int i = 0; i < 20; i++) {
    platClockAdvance(50);
    platUserPump();
  }
  release(b, 8, 100);
  int pos = GetScrollPos(b, SB_CTL);
  EXPECT_GT(pos, 30);
  EXPECT_LT(pos, 70) << "the thumb stops under the pointer, not at the end";
}

TEST_F(ScrollTest, TheTrackPagesAndTheThumbDragsTrackThenPosition) {
  HWND b = bar100();
  SetScrollPos(b, SB_CTL, 0, TRUE);
  // Nobody moves the bar in answer to this page code, so the thumb is still at the top for the
  // press at y 20.
  click(b, 8, 150);   // below the thumb at the top
  EXPECT_EQ(scrolls(b).front().first, UINT(SB_PAGEDOWN));
  notes_.clear();
  press(b, 8, 20);    // on the thumb
  POINT p{8, 100};
  ClientToScreen(b, &p);
  // Button 0 makes this a plain move. The track position has to be read before the release, while
  // the drag is still going on.
  platUserMouse(p.x, p.y, 0, false);
  platUserPump();
  SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
  GetScrollInfo(b, SB_CTL, &si);
  release(b, 8, 100);
  auto got = scrolls(b);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0].first, UINT(SB_THUMBTRACK));
  EXPECT_GT(got[0].second, 0);
  EXPECT_EQ(si.nTrackPos, got[0].second) << "the track position is readable while dragging";
  // These are counted from the end because release() queues one more move before the button goes
  // up, which may add another track message. The fixed tail is the last track code, the position
  // code and the end code.
  EXPECT_EQ(got[got.size() - 2].first, UINT(SB_THUMBPOSITION));
  EXPECT_EQ(got[got.size() - 2].second, got[got.size() - 3].second) << "let go where it was last tracked";
  EXPECT_EQ(got.back().first, UINT(SB_ENDSCROLL));
}

TEST_F(ScrollTest, KeysOnAFocusedBarScrollIt) {
  HWND b = bar100(SBS_HORZ);
  // bar100 makes the control 16 by 200, so it is turned to lie flat for the horizontal style. Its
  // messages then arrive as WM_HSCROLL with the same code values, where line down means right.
  MoveWindow(b, 20, 20, 200, 16, TRUE);
  SetFocus(b);
  notes_.clear();
  const std::pair<UINT, UINT> keys[] = {{VK_RIGHT, SB_LINEDOWN}, {VK_LEFT, SB_LINEUP}, {VK_NEXT, SB_PAGEDOWN},
                                        {VK_HOME, SB_TOP}, {VK_END, SB_BOTTOM}};
  for (auto [vk, code] : keys) {
    notes_.clear();
    key(vk);
    auto got = scrolls(b, WM_HSCROLL);
    // One keystroke gives exactly two messages: the scroll code, then the end code.
    ASSERT_EQ(got.size(), 2u) << vk;
    EXPECT_EQ(got[0].first, code) << vk;
    EXPECT_EQ(got[1].first, UINT(SB_ENDSCROLL));
  }
  EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_WANTARROWS));
}

// The cases run in turn on the same bar, so each one starts from the state the last one left. A
// page of 500 is cut to the 101 values of 0 to 100, which leaves 0 as the only position. The
// reversed range 10 to 5 collapses to 10 to 10 and lifts position 7 to 10.
TEST_F(ScrollTest, StateCallsClampAndKeepASmallRangeDisabledInSight) {
  HWND b = bar100();
  struct CASE_T {
    UINT mask;
    int min, max;
    UINT page;
    int pos;
    int wantMin, wantMax;
    UINT wantPage;
    int wantPos;
  } cases[] = {
      {SIF_POS, 0, 0, 0, 500, 0, 100, 10, 91},
      {SIF_POS, 0, 0, 0, -5, 0, 100, 10, 0},
      {SIF_PAGE, 0, 0, 500, 0, 0, 100, 101, 0},
      {SIF_RANGE | SIF_PAGE | SIF_POS, 10, 5, 0, 7, 10, 10, 0, 10},   // a reversed range is empty
  };
  for (const CASE_T& c : cases) {
    SCROLLINFO si{sizeof si, c.mask, c.min, c.max, c.page, c.pos, 0};
    SetScrollInfo(b, SB_CTL, &si, TRUE);
    // The fields start with values that no case expects, so one that the call failed to fill in
    // would show up.
    SCROLLINFO got{sizeof got, SIF_ALL, -1, -1, 99, -1, -1};
    ASSERT_TRUE(GetScrollInfo(b, SB_CTL, &got));
    EXPECT_EQ(got.nMin, c.wantMin);
    EXPECT_EQ(got.nMax, c.wantMax);
    EXPECT_EQ(got.nPage, c.wantPage);
    EXPECT_EQ(got.nPos, c.wantPos);
  }
  HWND win = make(WS_CHILD | WS_VISIBLE | WS_VSCROLL, parent_, 100, 20, 150, 150);
  // The range 0 to 5 has six values, so the page of 20 becomes 6 and nothing is left to scroll.
  // SIF_DISABLENOSCROLL is then all that keeps the bar in sight; the same call without it removes
  // the style, and the client area gets its full width of 150 back.
  SCROLLINFO small{sizeof small, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 5, 20, 0, 0};
  SetScrollInfo(win, SB_VERT, &small, TRUE);
  SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(win, SB_VERT, &got));
  EXPECT_EQ(got.nMax, 5);
  EXPECT_EQ(got.nPage, 6u) << "the page is at most the range";
  EXPECT_TRUE(GetWindowLongA(win, GWL_STYLE) & WS_VSCROLL) << "kept in sight, disabled";
  small.fMask = SIF_RANGE | SIF_PAGE;
  SetScrollInfo(win, SB_VERT, &small, TRUE);
  EXPECT_FALSE(GetWindowLongA(win, GWL_STYLE) & WS_VSCROLL) << "without it a bar with nothing to scroll goes";
  RECT c;
  GetClientRect(win, &c);
  EXPECT_EQ(c.right, 150);
  SetScrollRange(win, SB_VERT, 0, 300, TRUE);
  EXPECT_TRUE(GetWindowLongA(win, GWL_STYLE) & WS_VSCROLL) << "and comes back with something to scroll";
  int lo = -1, hi = -1;
  EXPECT_TRUE(GetScrollRange(win, SB_VERT, &lo, &hi));
  EXPECT_EQ(hi, 300);
  EXPECT_EQ(SetScrollPos(win, SB_VERT, 40, TRUE), 0);
  EXPECT_EQ(GetScrollPos(win, SB_VERT), 40);
  EXPECT_TRUE(ShowScrollBar(win, SB_HORZ, TRUE));
  EXPECT_TRUE(GetWindowLongA(win, GWL_STYLE) & WS_HSCROLL);
  EXPECT_TRUE(EnableScrollBar(win, SB_VERT, ESB_DISABLE_BOTH));
  EXPECT_FALSE(EnableScrollBar(win, SB_VERT, ESB_DISABLE_BOTH)) << "nothing changed";
  // A cbSize of 0 is refused. The position is 40 by now, so the result 0 marks a failure and
  // cannot be mistaken for the current position.
  SCROLLINFO bad{0, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_EQ(SetScrollInfo(win, SB_VERT, &bad, TRUE), 0);
  EXPECT_FALSE(GetScrollInfo(win, 7, &got));
}

TEST_F(ScrollTest, ControlMessagesAnswerAsTheCalls) {
  HWND b = bar100();
  EXPECT_EQ(SendMessageA(b, SBM_GETPOS, 0, 0), 91);
  // SBM_SETPOS answers with the position it replaced, so 91 comes back once more although 20 is
  // now set.
  EXPECT_EQ(SendMessageA(b, SBM_SETPOS, 20, TRUE), 91);
  int lo = -1, hi = -1;
  SendMessageA(b, SBM_GETRANGE, WPARAM(uintptr_t(&lo)), LPARAM(uintptr_t(&hi)));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 100);
  SendMessageA(b, SBM_SETRANGE, 0, 50);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  SendMessageA(b, SBM_GETSCROLLINFO, 0, LPARAM(uintptr_t(&si)));
  EXPECT_EQ(si.nMax, 50);
  EXPECT_TRUE(SendMessageA(b, SBM_ENABLE_ARROWS, ESB_DISABLE_BOTH, 0));
  notes_.clear();
  click(b, 8, 195);
  // Not even an end code is sent, since the press never starts any tracking.
  EXPECT_TRUE(scrolls(b).empty()) << "a disabled bar does not scroll";
}

TEST_F(ScrollTest, APressOnAWindowsBarScrollsTheWindow) {
  HWND win = make(WS_CHILD | WS_VISIBLE | WS_VSCROLL, parent_, 100, 20, 150, 150);
  SetScrollRange(win, SB_VERT, 0, 100, TRUE);
  std::vector<UINT> got;
  proc = [&](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT*) {
    if (h == win && m == WM_VSCROLL) {
      got.push_back(LOWORD(wp));
      EXPECT_EQ(lp, 0) << "a window's bar leaves lParam 0";
    }
    return false;
  };
  // The bar lies outside the client area of win, so the point is worked out from the parent: 142,
  // 146 inside the window, plus the window's own place at 100, 20. press() would not do here,
  // because it pumps messages before a release is queued.
  POINT p{150 - 8, 150 - 4};   // on the down arrow at the bottom of the bar
  ClientToScreen(parent_, &p);
  p.x += 100;
  p.y += 20;
  // Press and release are queued together: the bar's tracking takes both.
  platUserMouse(p.x, p.y, VK_LBUTTON, true);
  platUserMouse(p.x, p.y, VK_LBUTTON, false);
  platUserPump();
  EXPECT_EQ(got, (std::vector<UINT>{SB_LINEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(GetCapture(), 0u);
}
}  // namespace
