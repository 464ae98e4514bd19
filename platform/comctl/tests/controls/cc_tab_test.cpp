// Tab control: selection by the mouse and the keys with its notifications,
// hit tests, the display area's rectangle both ways and bad indexes.
#include "platform/comctl/commctrl.h"
#include "platform/user/controls/ctlpriv.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Drives a tab control with messages and simulated input and checks its answers, its selection and
// the notifications its parent receives. SetUp puts a handler in front of the fixture's one: it
// stores the WM_NOTIFY codes in codes_, answers TCN_SELCHANGING with refuse_ and passes other
// messages on. four() builds the control and empties codes_ last, so a test sees just the
// notifications it causes itself. A test that wants a refusal must set refuse_ before it clicks.
class TabTest : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    // The handler in place is copied and captured by value; calling proc from inside the new one
    // would call itself without end.
    auto record = proc;
    proc = [this, record](HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      if (m == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(lp);
        codes_.push_back(nm->code);
        // The selection is read while the notification is still being handled, which shows whether
        // the control changed it before or after telling the parent.
        if (nm->code == TCN_SELCHANGE) selAtChange_ = int(SendMessageA(nm->hwndFrom, TCM_GETCURSEL, 0, 0));
        *r = nm->code == TCN_SELCHANGING ? refuse_ : 0;
        return true;
      }
      return record(w, m, wp, lp, r);
    };
  }
  // At the default width the four tabs fit in the row; the scrolling tests pass 120 to make the
  // row too wide.
  HWND four(int width = 300) {
    HWND t = ctl(WC_TABCONTROLA, "", 0, 10, 10, width, 150, 3);
    const char* names[] = {"One", "Two", "Three", "Four"};
    for (int i = 0; i < 4; i++) {
      TCITEMA it{};
      it.mask = TCIF_TEXT | TCIF_PARAM;
      it.pszText = const_cast<LPSTR>(names[i]);
      // The values run from 10 to 13, so they differ from the indexes and a mix-up of the two
      // would show.
      it.lParam = 10 + i;
      EXPECT_EQ(SendMessageA(t, TCM_INSERTITEMA, WPARAM(i), ctlPtr(&it)), i);
    }
    codes_.clear();
    return t;
  }
  RECT tab(HWND t, int i) {
    RECT r{};
    SendMessageA(t, TCM_GETITEMRECT, WPARAM(i), ctlPtr(&r));
    return r;
  }
  std::vector<UINT> codes_;
  LRESULT refuse_ = 0;
  // Starts at a value that is neither a tab index nor the -1 for no selection, so a missing
  // TCN_SELCHANGE cannot pass for an answer.
  int selAtChange_ = -9;
};

TEST_F(TabTest, AClickOnTheThirdTabAsksThenTellsAndSelectsIt) {
  HWND t = four();
  EXPECT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), 0);
  RECT r = tab(t, 2);
  click(t, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(codes_, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  EXPECT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(selAtChange_, 2) << "the change is told once made";
}

TEST_F(TabTest, ARefusedChangeKeepsTheSelection) {
  HWND t = four();
  // A nonzero answer to TCN_SELCHANGING refuses the change.
  refuse_ = 1;
  RECT r = tab(t, 1);
  click(t, r.left + 3, r.top + 3);
  // The question is sent but no TCN_SELCHANGE follows it, as nothing changed.
  EXPECT_EQ(codes_, (std::vector<UINT>{TCN_SELCHANGING}));
  EXPECT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), 0);
}

TEST_F(TabTest, HitTestsOnAndBesideTheTabs) {
  HWND t = four();
  RECT last = tab(t, 3);
  // The cases share the top of the last tab, which relies on the four tabs standing in one row.
  // The last point, at y 100, is below the tabs but still inside the control's height of 150.
  struct {
    int x, y, want;
    UINT flags;
  } cases[] = {{last.right + 5, last.top + 3, -1, TCHT_NOWHERE},
               {last.left + 2, last.top + 3, 3, TCHT_ONITEM},
               {tab(t, 0).left + 1, last.top + 3, 0, TCHT_ONITEM},
               {last.left + 2, 100, -1, TCHT_NOWHERE}};
  for (const auto& c : cases) {
    TCHITTESTINFO ht{{c.x, c.y}, 0};
    EXPECT_EQ(SendMessageA(t, TCM_HITTEST, 0, ctlPtr(&ht)), c.want) << c.x << "," << c.y;
    EXPECT_EQ(ht.flags, c.flags);
  }
}

TEST_F(TabTest, TheDisplayAreaAndTheWindowRectangleRoundTrip) {
  HWND t = four();
  // The sizes differ from the control's own and one corner is negative, so the result has to come
  // from the rectangle passed in.
  RECT rects[] = {{0, 0, 300, 150}, {10, 20, 200, 90}, {-5, -5, 40, 40}};
  for (const RECT& start : rects) {
    RECT r = start;
    SendMessageA(t, TCM_ADJUSTRECT, FALSE, ctlPtr(&r));
    EXPECT_GT(r.top, start.top) << "the tabs are above the display area";
    EXPECT_GT(r.left, start.left);
    EXPECT_LT(r.right, start.right);
    // TRUE goes from the display area back to the window rectangle, and the margins must cancel
    // out exactly on all four sides.
    SendMessageA(t, TCM_ADJUSTRECT, TRUE, ctlPtr(&r));
    EXPECT_EQ(r.left, start.left);
    EXPECT_EQ(r.top, start.top);
    EXPECT_EQ(r.right, start.right);
    EXPECT_EQ(r.bottom, start.bottom);
  }
  RECT area{0, 0, 300, 150};
  SendMessageA(t, TCM_ADJUSTRECT, FALSE, ctlPtr(&area));
  EXPECT_GE(area.top, tab(t, 0).bottom);
}

TEST_F(TabTest, ArrowKeysAndControlTabMoveTheSelection) {
  HWND t = four();
  SetFocus(t);
  key(VK_RIGHT);
  EXPECT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), 1);
  key(VK_LEFT);
  // From tab 1 the first press reaches tab 0 and the second has nowhere to go; wrapping here would
  // give 3.
  key(VK_LEFT);
  EXPECT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), 0) << "the first tab holds";
  SendMessageA(t, TCM_SETCURSEL, 3, 0);
  // Control is held down around the Tab key and released afterwards, so that later keys are not
  // taken as combinations.
  platUserKey(VK_CONTROL, true);
  key(VK_TAB);
  platUserKey(VK_CONTROL, false);
  platUserPump();
  EXPECT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), 0) << "Ctrl+Tab goes round";
}

TEST_F(TabTest, ATooWideRowScrollsWithArrows) {
  HWND t = four(120);
  RECT c{};
  GetClientRect(t, &c);
  // A point 20 pixels from the right edge lies on the left arrow and one 4 pixels from it on the
  // right arrow; the clicks below use both.
  TCHITTESTINFO ht{{c.right - 20, tab(t, 0).top + 3}, 0};
  EXPECT_EQ(SendMessageA(t, TCM_HITTEST, 0, ctlPtr(&ht)), -1) << "the arrows cover the row's end";
  int before = tab(t, 1).left;
  click(t, c.right - 4, 6);
  // Item rectangles follow the scrolling, so the same tab reports another left edge after a click
  // on an arrow.
  EXPECT_EQ(tab(t, 1).left, 2) << "the right arrow brings the second tab first";
  EXPECT_GT(before, 2);
  click(t, c.right - 20, 6);
  EXPECT_EQ(tab(t, 1).left, before);
}

// A selection made with the keys in a too-wide row is scrolled into view.
TEST_F(TabTest, TheKeysBringTheSelectedTabIntoView) {
  HWND t = four(120);
  RECT c{};
  GetClientRect(t, &c);
  SetFocus(t);
  // The last 32 pixels belong to the two arrows, so a tab reaching into them does not count as
  // shown. In a client area 120 wide the right edge may be 88 at most.
  auto inView = [&](int i) {
    RECT r = tab(t, i);
    return r.right > r.left && r.left >= 0 && r.right <= c.right - 32;
  };
  for (int i = 0; i < 3; i++) key(VK_RIGHT);
  ASSERT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), 3);
  EXPECT_TRUE(inView(3)) << "the last tab is shown";
  platUserKey(VK_CONTROL, true);
  key(VK_TAB);
  platUserKey(VK_CONTROL, false);
  platUserPump();
  ASSERT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(inView(0)) << "going round shows the first again";
}

TEST_F(TabTest, ItemsAndBadIndexes) {
  HWND t = four();
  char buf[16] = {};
  TCITEMA it{};
  it.mask = TCIF_TEXT | TCIF_PARAM;
  it.pszText = buf;
  it.cchTextMax = sizeof buf;
  ASSERT_TRUE(SendMessageA(t, TCM_GETITEMA, 2, ctlPtr(&it)));
  EXPECT_STREQ(buf, "Three");
  EXPECT_EQ(it.lParam, 12);
  // With four tabs, index 4 is the first one past the end.
  EXPECT_FALSE(SendMessageA(t, TCM_GETITEMA, 4, ctlPtr(&it)));
  // A bad index answers -1 and leaves the selection where it was.
  EXPECT_EQ(SendMessageA(t, TCM_SETCURSEL, 7, 0), -1);
  EXPECT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_FALSE(SendMessageA(t, TCM_DELETEITEM, WPARAM(-1), 0));
  EXPECT_TRUE(SendMessageA(t, TCM_DELETEITEM, 0, 0));
  EXPECT_EQ(SendMessageA(t, TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_TRUE(SendMessageA(t, TCM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(SendMessageA(t, TCM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(t, TCM_GETCURSEL, 0, 0), -1);
  EXPECT_TRUE(codes_.empty()) << "a program's changes are not notified";
}
}  // namespace
