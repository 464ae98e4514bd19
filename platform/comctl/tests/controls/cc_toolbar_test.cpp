// Tool bar: buttons with the standard images, a separator, a check button
// and texts from a strings block; states, clicks, groups, bad input and the
// questions of customising.
#include <cstdlib>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/comctl/commctrl.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/user/controls/ctlpriv.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Checks the tool bar through its messages, simulated clicks and a picture comparison. The handler
// from SetUp records notification codes in tn_, supplies tip texts while noting the asked ids in
// tipIds_, and offers two buttons when the bar is customised; messages other than WM_NOTIFY reach
// the fixture's handler, where the tests find WM_COMMAND in notes_. bar() makes the four-button
// bar the tests start from and clears notes_ once it is laid out and painted. clickButton and
// moveTo ask the bar for a button's rectangle, so they follow its layout.
class ToolbarTest : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    auto record = proc;
    proc = [this, record](HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      if (m == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMTOOLBARA*>(lp);
        tn_.push_back(nm->hdr.code);
        *r = 0;
        // The code is tested before iItem is read, since other notifications arrive with a
        // different structure. Items 0 and 1 get a button; item 2 gets the answer 0, which ends
        // the questions.
        if (nm->hdr.code == TBN_GETBUTTONINFOA && nm->iItem < 2) {
          nm->tbButton = TBBUTTON{nm->iItem, 300 + nm->iItem, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, -1};
          *r = TRUE;
        }
        if (nm->hdr.code == TTN_GETDISPINFOA) {
          tipIds_.push_back(nm->hdr.idFrom);
          strcpy(reinterpret_cast<NMTTDISPINFOA*>(lp)->szText, "tip");
        }
        if (nm->hdr.code == TBN_QUERYDELETE || nm->hdr.code == TBN_QUERYINSERT) *r = TRUE;
        return true;
      }
      return record(w, m, wp, lp, r);
    };
  }
  // New, Open, a separator, Bold (a check button), with texts.
  HWND bar(DWORD style = CCS_ADJUSTABLE) {
    HWND t = ctl(TOOLBARCLASSNAMEA, "", style, 0, 0, 300, 40, 8);
    // The size has to be told before buttons are added, or the bar refuses them.
    SendMessageA(t, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    TBADDBITMAP std{HINST_COMMCTRL, IDB_STD_SMALL_COLOR};
    EXPECT_EQ(SendMessageA(t, TB_ADDBITMAP, 15, ctlPtr(&std)), 0);
    // The literal's own ending zero is the second zero that closes the block.
    static const char block[] = "New\0Open\0Bold\0";
    EXPECT_EQ(SendMessageA(t, TB_ADDSTRINGA, 0, ctlPtr(block)), 0);
    // The last field is the text's index in the block above and the first the picture's index in
    // the strip; -1 on the separator means no text.
    TBBUTTON b[] = {{6, 101, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
                    {7, 102, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 1},
                    {0, 0, 0, TBSTYLE_SEP, {}, 0, -1},
                    {13, 103, TBSTATE_ENABLED, TBSTYLE_CHECK, {}, 0, 2}};
    EXPECT_TRUE(SendMessageA(t, TB_ADDBUTTONSA, 4, ctlPtr(b)));
    // With buttons 40 wide and a separator of 8, the left edges are 0, 40, 80 and 88, and a height
    // of 36 leaves room for text under a 16-pixel picture.
    SendMessageA(t, TB_SETBUTTONSIZE, 0, MAKELONG(40, 36));
    SendMessageA(t, TB_AUTOSIZE, 0, 0);
    UpdateWindow(parent_);
    // Pending messages are handled before notes_ is cleared, so none of them shows up in a test.
    platUserPump();
    notes_.clear();
    return t;
  }
  void clickButton(HWND t, int index) {
    RECT r{};
    ASSERT_TRUE(SendMessageA(t, TB_GETITEMRECT, WPARAM(index), ctlPtr(&r)));
    click(t, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // dx shifts the point sideways from the button's centre, for a move that stays within the same
  // button.
  void moveTo(HWND t, int index, int dx = 0) {
    RECT r{};
    ASSERT_TRUE(SendMessageA(t, TB_GETITEMRECT, WPARAM(index), ctlPtr(&r)));
    SendMessageA(t, WM_MOUSEMOVE, 0, MAKELONG((r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2));
  }
  std::vector<UINT> tn_, tipIds_;
};

TEST_F(ToolbarTest, AClickSendsTheCommandAndADisabledButtonIsSilent) {
  HWND t = bar();
  EXPECT_EQ(SendMessageA(t, TB_BUTTONCOUNT, 0, 0), 4);
  clickButton(t, 1);
  ASSERT_FALSE(notes_.empty());
  EXPECT_EQ(notes_.back().message, UINT(WM_COMMAND));
  EXPECT_EQ(LOWORD(notes_.back().wParam), 102);
  EXPECT_TRUE(SendMessageA(t, TB_ENABLEBUTTON, 102, FALSE));
  // Enabled was the one bit set, so clearing it leaves 0 and not the -1 of an unknown command.
  EXPECT_EQ(SendMessageA(t, TB_GETSTATE, 102, 0), 0) << "no longer enabled";
  notes_.clear();
  clickButton(t, 1);
  EXPECT_TRUE(notes_.empty() || notes_.back().message != WM_COMMAND);
}

// The tip of a button stays up while the mouse moves within the button and
// moves on to the next button's tip, asked of the parent with its command.
TEST_F(ToolbarTest, ButtonTipsFollowTheMouse) {
  // The clock is made manual before the bar and its tip exist, so that the delay runs on test time
  // from the start.
  platClockSetManual(true, 1000);
  HWND t = bar(TBSTYLE_TOOLTIPS);
  HWND tip = HWND(SendMessageA(t, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tip, 0u);
  auto wait = [](UINT ms) {
    platClockAdvance(ms);
    platUserPump();
  };
  moveTo(t, 0);
  // 600 ms is more than the tip's initial delay.
  wait(600);
  EXPECT_TRUE(IsWindowVisible(tip));
  ASSERT_FALSE(tipIds_.empty());
  EXPECT_EQ(tipIds_.back(), 101u);
  moveTo(t, 0, 2);
  platUserPump();
  EXPECT_TRUE(IsWindowVisible(tip)) << "a move within the button keeps its tip";
  moveTo(t, 1);
  platUserPump();
  // Reaching another button hides the old tip at once, and the new one has to wait out its own
  // delay.
  EXPECT_FALSE(IsWindowVisible(tip));
  wait(600);
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(tipIds_.back(), 102u);
  platClockSetManual(false);
}

// The standard strips are bitmaps of the COMCTL32 module, loadable as any
// program's resources are.
TEST_F(ToolbarTest, TheStandardStripsAreResourcesOfTheModule) {
  HMODULE comctl = GetModuleHandleA("COMCTL32");
  ASSERT_NE(comctl, HMODULE(0));
  // A strip is as wide as its number of pictures times the picture size: 15 pictures of 16 make
  // 240 by 16.
  struct {
    UINT id;
    int cx, cy;
  } strips[] = {{IDB_STD_SMALL_COLOR, 15 * 16, 16},
                {IDB_STD_LARGE_COLOR, 15 * 24, 24},
                {IDB_VIEW_SMALL_COLOR, 11 * 16, 16},
                {IDB_VIEW_LARGE_COLOR, 11 * 24, 24}};
  for (auto& s : strips) {
    SCOPED_TRACE(s.id);
    EXPECT_NE(FindResourceA(comctl, MAKEINTRESOURCEA(CC_STRIP_RESOURCE + s.id), RT_BITMAP), HRSRC(0));
    HBITMAP bm = HBITMAP(uintptr_t(
        LoadImageA(comctl, MAKEINTRESOURCEA(CC_STRIP_RESOURCE + s.id), IMAGE_BITMAP, 0, 0, 0)));
    ASSERT_NE(bm, HBITMAP(0));
    BITMAP info{};
    GetObjectA(bm, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, s.cx);
    EXPECT_EQ(info.bmHeight, s.cy);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, bm);
    // The corner lies in the margin around the first picture, so it shows the background.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 255)) << "the transparent colour";
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
  }
}

TEST_F(ToolbarTest, CheckButtonsAndGroups) {
  HWND t = bar();
  clickButton(t, 3);
  EXPECT_EQ(SendMessageA(t, TB_GETSTATE, 103, 0), TBSTATE_ENABLED | TBSTATE_CHECKED);
  clickButton(t, 3);
  EXPECT_EQ(SendMessageA(t, TB_GETSTATE, 103, 0), TBSTATE_ENABLED);
  // The two land at indexes 4 and 5, next to each other, which makes them one group. The check
  // button before them at index 3 lacks the group style and stays out of it.
  TBBUTTON g[] = {{0, 201, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {}, 0, -1},
                  {1, 202, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {}, 0, -1}};
  SendMessageA(t, TB_ADDBUTTONSA, 2, ctlPtr(g));
  clickButton(t, 4);
  clickButton(t, 5);
  EXPECT_EQ(SendMessageA(t, TB_GETSTATE, 201, 0), TBSTATE_ENABLED) << "one of a group is checked";
  EXPECT_EQ(SendMessageA(t, TB_GETSTATE, 202, 0), TBSTATE_ENABLED | TBSTATE_CHECKED);
  // Checking by message has to clear the rest of the group just as a click does.
  EXPECT_TRUE(SendMessageA(t, TB_CHECKBUTTON, 201, TRUE));
  EXPECT_EQ(SendMessageA(t, TB_GETSTATE, 202, 0), TBSTATE_ENABLED);
}

TEST_F(ToolbarTest, ButtonsAndBadInput) {
  HWND t = bar();
  // The separator at index 2 counts, which puts the third command at index 3.
  EXPECT_EQ(SendMessageA(t, TB_COMMANDTOINDEX, 103, 0), 3);
  EXPECT_EQ(SendMessageA(t, TB_COMMANDTOINDEX, 999, 0), -1);
  EXPECT_EQ(SendMessageA(t, TB_GETSTATE, 999, 0), -1);
  TBBUTTON b{};
  EXPECT_FALSE(SendMessageA(t, TB_GETBUTTON, 4, ctlPtr(&b)));
  EXPECT_FALSE(SendMessageA(t, TB_DELETEBUTTON, 9, 0));
  ASSERT_TRUE(SendMessageA(t, TB_GETBUTTON, 3, ctlPtr(&b)));
  EXPECT_EQ(b.idCommand, 103);
  // Inserted at the front and deleted again, so the count below is back at 4.
  TBBUTTON ins{2, 104, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, -1};
  EXPECT_TRUE(SendMessageA(t, TB_INSERTBUTTONA, 0, ctlPtr(&ins)));
  EXPECT_EQ(SendMessageA(t, TB_COMMANDTOINDEX, 104, 0), 0);
  EXPECT_TRUE(SendMessageA(t, TB_DELETEBUTTON, 0, 0));
  // Any size other than that of TBBUTTON will do to make the bar refuse the records.
  SendMessageA(t, TB_BUTTONSTRUCTSIZE, 24, 0);
  EXPECT_FALSE(SendMessageA(t, TB_ADDBUTTONSA, 1, ctlPtr(&ins))) << "a record of another size is refused";
  EXPECT_EQ(SendMessageA(t, TB_BUTTONCOUNT, 0, 0), 4);
  // A block of one text (the literal's own zero makes the second).
  static const char tail[] = "Last\0";
  // The answer is the index of the first added text, after the three from bar().
  EXPECT_EQ(SendMessageA(t, TB_ADDSTRINGA, 0, ctlPtr(tail)), 3);
  TBADDBITMAP none{HINST_COMMCTRL, 99};
  EXPECT_EQ(SendMessageA(t, TB_ADDBITMAP, 1, ctlPtr(&none)), -1);
  TBADDBITMAP view{HINST_COMMCTRL, IDB_VIEW_SMALL_COLOR};
  EXPECT_EQ(SendMessageA(t, TB_ADDBITMAP, 11, ctlPtr(&view)), 15) << "after the 15 standard pictures";
}

TEST_F(ToolbarTest, CustomisingAsksForTheOfferedButtons) {
  HWND t = bar();
  SendMessageA(t, TB_CUSTOMIZE, 0, 0);
  int infos = 0;
  for (UINT c : tn_) infos += c == TBN_GETBUTTONINFOA;
  // Items 0 and 1 are offered and the refused question for item 2 is counted too.
  EXPECT_EQ(infos, 3) << "asked until the parent has no more";
  EXPECT_EQ(tn_.front(), TBN_BEGINADJUST);
  EXPECT_EQ(tn_.back(), TBN_ENDADJUST);
  EXPECT_NE(std::find(tn_.begin(), tn_.end(), TBN_QUERYDELETE), tn_.end());
}

TEST_F(ToolbarTest, Picture) {
  HWND t = bar();
  SendMessageA(t, TB_CHECKBUTTON, 103, TRUE);
  SendMessageA(t, TB_ENABLEBUTTON, 102, FALSE);
  UpdateWindow(parent_);
  platUserPump();
  const std::string path = golden("toolbar.png");
  // With the variable set, the picture is written first and then compared with itself; otherwise
  // the stored one is the measure.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(parent_, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(parent_, path.c_str(), &differing)) << differing << " pixels differ from " << path;
}
}  // namespace
