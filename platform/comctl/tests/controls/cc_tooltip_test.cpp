// Tool tips: the pop-up after the initial delay on the test clock, its text
// given or asked for (ANSI, then wide), hiding on a click, and the tab
// control's tips.
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/controls/ctlpriv.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Checks when a tip appears and hides, where its text comes from and which window is asked for it.
// SetUp makes the clock manual before a tip is created, so time passes just through wait(), which
// moves the clock on and then pumps the timer messages that have come due. The handler stores each
// notification's code and id in tn_ and answers text questions in ANSI, if answerA_ allows, and in
// wide characters. Tools without a subclassed window get their mouse messages through relay().
class ToolTipTest : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    platClockSetManual(true, 1000);
    auto record = proc;
    proc = [this, record](HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      if (m == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(lp);
        tn_.push_back({nm->code, nm->idFrom});
        // With answerA_ off the text field is left as it came, which makes the control go on to
        // the wide question.
        if (nm->code == TTN_GETDISPINFOA && answerA_)
          strcpy(reinterpret_cast<NMTTDISPINFOA*>(lp)->szText, "from A");
        if (nm->code == TTN_GETDISPINFOW) {
          auto* w16 = reinterpret_cast<NMTTDISPINFOW*>(lp);
          const char* s = "wide";
          // Five units are copied: the four letters and the ending zero.
          for (int i = 0; i < 5; i++) w16->szText[i] = uint16_t(s[i]);
        }
        *r = 0;
        return true;
      }
      return record(w, m, wp, lp, r);
    };
  }
  void TearDown() override {
    CtlTest::TearDown();
    // Real time comes back after the fixture has cleared up, so the windows go away while the
    // clock still stands.
    platClockSetManual(false);
  }
  void relay(HWND tip, HWND w, UINT m, int x, int y) {
    // The coordinates are those of the window w, packed as a real mouse message has them.
    MSG msg{w, m, 0, LPARAM(MAKELONG(x, y)), 0, {}};
    SendMessageA(tip, TTM_RELAYEVENT, 0, ctlPtr(&msg));
  }
  void wait(UINT ms) {
    platClockAdvance(ms);
    platUserPump();
  }
  bool has(UINT code) const {
    for (auto& n : tn_)
      if (n.first == code) return true;
    return false;
  }
  std::vector<std::pair<UINT, UINT>> tn_;
  bool answerA_ = true;
};

TEST_F(ToolTipTest, TheTipShowsAfterTheDelayAndGoesOnAClick) {
  HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, "", WS_POPUP, 0, 0, 0, 0, parent_, 0, 0, nullptr);
  ASSERT_NE(tip, 0u);
  // The tool has id 7 and covers x 10 to 60 and y 10 to 40 of the parent, so (20, 20) is on it and
  // (100, 100) is off it.
  TOOLINFOA ti{sizeof ti, 0, parent_, 7, {10, 10, 60, 40}, 0, const_cast<LPSTR>("Save"), 0};
  ASSERT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, ctlPtr(&ti)));
  EXPECT_FALSE(SendMessageA(tip, TTM_ADDTOOLA, 0, ctlPtr(&ti))) << "one tool an id";
  SendMessageA(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 300);
  relay(tip, parent_, WM_MOUSEMOVE, 20, 20);
  // 200 ms is short of the 300 set above; the 150 that follow bring the total to 350 and past it.
  wait(200);
  EXPECT_FALSE(IsWindowVisible(tip)) << "before the delay";
  wait(150);
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_TRUE(has(TTN_SHOW));
  relay(tip, parent_, WM_LBUTTONDOWN, 20, 20);
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_TRUE(has(TTN_POP));
  // Leaving the tool and coming back offers the tip a fresh start; switching it off before the
  // delay ends must keep it hidden.
  relay(tip, parent_, WM_MOUSEMOVE, 100, 100);
  relay(tip, parent_, WM_MOUSEMOVE, 20, 20);
  SendMessageA(tip, TTM_ACTIVATE, FALSE, 0);
  wait(1000);
  EXPECT_FALSE(IsWindowVisible(tip)) << "an inactive tip stays hidden";
  EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  SendMessageA(tip, TTM_DELTOOLA, 0, ctlPtr(&ti));
  EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
  DestroyWindow(tip);
}

// A subclassing tool's window needs no relaying: the tip sees its mouse
// messages, and the window gets its own procedure back when the tool goes.
TEST_F(ToolTipTest, ASubclassingToolSeesItsWindowsMouse) {
  HWND button = ctl("BUTTON", "Go", BS_PUSHBUTTON, 10, 10, 60, 30, 5);
  // Kept to check that the button's own procedure is back in place at the end of each round.
  LONG own = GetWindowLongA(button, GWL_WNDPROC);
  // The subclassing has to be undone both when the tool is deleted and when the tip is destroyed
  // with the tool still in it.
  for (bool destroyTip : {false, true}) {
    SCOPED_TRACE(destroyTip ? "tip destroyed" : "tool deleted");
    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, "", WS_POPUP, 0, 0, 0, 0, parent_, 0, 0, nullptr);
    // With TTF_IDISHWND the id is the button's handle and the tool is the whole window, so the
    // rectangle stays empty.
    TOOLINFOA ti{sizeof ti, TTF_IDISHWND | TTF_SUBCLASS, parent_, UINT(uintptr_t(button)), {}, 0,
                 const_cast<LPSTR>("Go on"), 0};
    ASSERT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, ctlPtr(&ti)));
    EXPECT_NE(GetWindowLongA(button, GWL_WNDPROC), own);
    // Sent straight to the button with no relay; the tip can learn of it just through the replaced
    // procedure.
    SendMessageA(button, WM_MOUSEMOVE, 0, MAKELONG(5, 5));
    wait(600);
    EXPECT_TRUE(IsWindowVisible(tip));
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 5));
    SendMessageA(button, WM_LBUTTONUP, 0, MAKELONG(5, 5));
    EXPECT_FALSE(IsWindowVisible(tip)) << "a click hides it";
    if (destroyTip) DestroyWindow(tip);
    else SendMessageA(tip, TTM_DELTOOLA, 0, ctlPtr(&ti));
    EXPECT_EQ(GetWindowLongA(button, GWL_WNDPROC), own);
    if (!destroyTip) DestroyWindow(tip);
  }
  // The length of "Go" is 2, which shows that the restored procedure works and is not merely the
  // same number.
  EXPECT_EQ(SendMessageA(button, WM_GETTEXTLENGTH, 0, 0), 2) << "the button still answers";
}

TEST_F(ToolTipTest, ACallbackTextIsAskedInAnsiThenWide) {
  for (bool a : {true, false}) {
    answerA_ = a;
    tn_.clear();
    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, "", WS_POPUP, 0, 0, 0, 0, parent_, 0, 0, nullptr);
    // LPSTR_TEXTCALLBACKA stands in place of a text and makes the tip ask for one when it is about
    // to show.
    TOOLINFOA ti{sizeof ti, 0, parent_, 3, {0, 0, 50, 50}, 0, LPSTR_TEXTCALLBACKA, 0};
    SendMessageA(tip, TTM_ADDTOOLA, 0, ctlPtr(&ti));
    relay(tip, parent_, WM_MOUSEMOVE, 5, 5);
    wait(600);
    EXPECT_TRUE(IsWindowVisible(tip)) << a;
    EXPECT_TRUE(has(TTN_NEEDTEXTA));
    EXPECT_EQ(has(TTN_NEEDTEXTW), !a) << "the wide question only when the ANSI one brings nothing";
    DestroyWindow(tip);
  }
}

// A window tool's questions go to the window given as its owner, even when
// that is not the tool window's own parent.
TEST_F(ToolTipTest, AWindowToolAsksItsOwner) {
  // The panel is the inner window's parent, so a question sent there would miss the handler that
  // records for parent_.
  HWND panel = ctl("STATIC", "", 0, 0, 0, 200, 100, 4);
  HWND inner = CreateWindowExA(0, "STATIC", "x", WS_CHILD | WS_VISIBLE, 10, 10, 50, 30, panel, HMENU(5), 0, nullptr);
  ASSERT_NE(inner, 0u);
  HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, "", WS_POPUP, 0, 0, 0, 0, parent_, 0, 0, nullptr);
  TOOLINFOA ti{sizeof ti, TTF_IDISHWND, parent_, UINT(uintptr_t(inner)), {}, 0, LPSTR_TEXTCALLBACKA, 0};
  ASSERT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, ctlPtr(&ti)));
  // The point is relative to the inner window, which is itself the tool.
  relay(tip, inner, WM_MOUSEMOVE, 5, 5);
  wait(600);
  EXPECT_TRUE(has(TTN_NEEDTEXTA));
  EXPECT_TRUE(IsWindowVisible(tip));
  DestroyWindow(tip);
}

TEST_F(ToolTipTest, HoveringATabAsksItsParentForTheText) {
  HWND t = ctl(WC_TABCONTROLA, "", TCS_TOOLTIPS, 10, 10, 300, 100, 3);
  // The style alone makes the control create its own tip window.
  ASSERT_NE(SendMessageA(t, TCM_GETTOOLTIPS, 0, 0), 0);
  const char* names[] = {"One", "Two"};
  for (int i = 0; i < 2; i++) {
    TCITEMA it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPSTR>(names[i]);
    SendMessageA(t, TCM_INSERTITEMA, WPARAM(i), ctlPtr(&it));
  }
  RECT r{};
  SendMessageA(t, TCM_GETITEMRECT, 1, ctlPtr(&r));
  POINT p{r.left + 3, r.top + 3};
  // The simulated mouse takes screen coordinates, while the item rectangle is in the control's
  // own.
  ClientToScreen(t, &p);
  platUserMouse(p.x, p.y, 0, false);
  platUserPump();
  // Cleared after the move and before the delay, so the codes that follow come from the hovering.
  tn_.clear();
  wait(600);
  ASSERT_TRUE(has(TTN_NEEDTEXTA));
  for (auto& n : tn_)
    if (n.first == TTN_NEEDTEXTA) EXPECT_EQ(n.second, 1u) << "tagged with the tab";
}
}  // namespace
