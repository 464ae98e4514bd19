// The list box: the three selection kinds by mouse and keys, owner drawing
// of lists with and without data, scrolling, searching, the keyboard
// messages to the parent, bad indexes and its picture.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock/clock.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// The fixture wraps the parent window's message handler with one that records what a list box asks
// of its parent and gives the answers each test picks. A test sets the answer fields, creates
// lists, drives them by mouse, keys or messages, then compares the list's own replies with the
// recorded messages and notices. Messages the wrapper does not answer go on to the handler it
// replaced, so the base fixture still sees them. An answer has to be set before the action that
// asks for it, which for the item height means before the list is created.
class ListTest : public CtlTest {
 protected:
  // The clock stands still, so that two clicks are a double click however
  // loaded the machine is.
  void SetUp() override {
    platClockSetManual(true, 1000);
    CtlTest::SetUp();
    // A copy of the handler is kept before it is replaced; calling proc from inside the new one
    // would recurse without end.
    auto base = proc;
    proc = [this, base](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      // The struct is copied because lp points to it only while the message is handled. The
      // message still goes on to base below.
      if (m == WM_DRAWITEM) drawn_.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(uintptr_t(lp)));
      // A height of 0 leaves the question to base.
      if (m == WM_MEASUREITEM && measureHeight_) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(uintptr_t(lp))->itemHeight = UINT(measureHeight_);
        *r = TRUE;
        return true;
      }
      // Only counted here; the answer still comes from base.
      if (m == WM_CTLCOLORLISTBOX) colorAsks_++;
      if (m == WM_DELETEITEM) deleted_.push_back(reinterpret_cast<DELETEITEMSTRUCT*>(uintptr_t(lp))->itemData);
      if (m == WM_COMPAREITEM) {
        // Values sorted by their low byte.
        auto* ci = reinterpret_cast<COMPAREITEMSTRUCT*>(uintptr_t(lp));
        int a = int(ci->itemData1 & 0xFF), b = int(ci->itemData2 & 0xFF);
        *r = a < b ? -1 : a > b ? 1 : 0;
        return true;
      }
      // With -1 the message is neither recorded nor answered here, so keyAsks_ holds only the asks
      // that got a test's answer.
      if ((m == WM_VKEYTOITEM || m == WM_CHARTOITEM) && keyAnswer_ != -1) {
        keyAsks_.push_back(NOTE_T{m, wp, lp});
        *r = keyAnswer_;
        return true;
      }
      return base(h, m, wp, lp, r);
    };
  }
  void TearDown() override {
    CtlTest::TearDown();
    platClockSetManual(false);
  }
  // Makes a list with the texts "Item 0", "Item 1" and so on. A different x keeps several lists of
  // one test from covering each other.
  HWND list(DWORD style, int items, int height = 160, int x = 10) {
    HWND h = ctl("listbox", "", style, x, 10, 90, height, 5);
    for (int i = 0; i < items; i++) {
      std::string t = "Item " + std::to_string(i);
      SendMessageA(h, LB_ADDSTRING, 0, LPARAM(uintptr_t(t.c_str())));
    }
    // Handles what creation and filling left in the queue before the test goes on.
    platUserPump();
    return h;
  }
  // Clicks the middle of item i, with Shift and Ctrl held as asked.
  void clickItem(HWND h, int i, bool shift = false, bool ctrl = false) {
    if (shift) platUserKey(VK_SHIFT, true);
    if (ctrl) platUserKey(VK_CONTROL, true);
    // The height of item 0 stands for all rows. With rows of 16 and top index 0, item 7 is clicked
    // at y = 7 * 16 + 8 = 120. Nothing is scrolled, so the item must already be in view.
    int ih = int(SendMessageA(h, LB_GETITEMHEIGHT, 0, 0));
    int top = int(SendMessageA(h, LB_GETTOPINDEX, 0, 0));
    click(h, 20, (i - top) * ih + ih / 2);
    if (ctrl) platUserKey(VK_CONTROL, false);
    if (shift) platUserKey(VK_SHIFT, false);
    platUserPump();
  }
  // Presses a key with one modifier held around it; a mod of 0 means none.
  void keyWith(UINT mod, UINT vk) {
    if (mod) platUserKey(mod, true);
    key(vk);
    if (mod) platUserKey(mod, false);
    platUserPump();
  }
  // Reads the count first and then that many indexes. A single selection list answers LB_ERR (-1)
  // to the count; the max turns that into an empty vector instead of a huge size, so an empty
  // result can also mean the wrong kind of list.
  std::vector<int> selected(HWND h) {
    int n = int(SendMessageA(h, LB_GETSELCOUNT, 0, 0));
    std::vector<int> out(size_t(std::max(n, 0)));
    if (n > 0) EXPECT_EQ(SendMessageA(h, LB_GETSELITEMS, WPARAM(n), LPARAM(uintptr_t(out.data()))), n);
    return out;
  }
  // The ids come in the order of drawing, which shows the order as well as the set of items drawn.
  std::vector<UINT> drawnIds() {
    std::vector<UINT> ids;
    for (const DRAWITEMSTRUCT& d : drawn_) ids.push_back(d.itemID);
    return ids;
  }
  // Forgets earlier drawing first, then invalidates the whole client area, so that drawn_ holds
  // this repaint and not what creation painted.
  void repaint(HWND h) {
    drawn_.clear();
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
    platUserPump();
  }

  // The copies outlive their message, so their hDC must not be drawn on later.
  std::vector<DRAWITEMSTRUCT> drawn_;
  std::vector<DWORD> deleted_;
  int measureHeight_ = 0;
  int colorAsks_ = 0;
  // What the parent answers to a key: -1 leaves it to base, -2 says the parent has dealt with it,
  // and 0 or more is the index to go to.
  LRESULT keyAnswer_ = -1;
  std::vector<NOTE_T> keyAsks_;
};

TEST_F(ListTest, ExtendedSelectionTakesRangesFromTheAnchorAndTogglesWithCtrl) {
  // The list must be tall enough to show item 9, as clickItem does not scroll.
  HWND lb = list(LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT, 10, 200);
  clickItem(lb, 2);
  EXPECT_EQ(selected(lb), std::vector<int>{2});
  EXPECT_EQ(codes(lb), (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE}));
  EXPECT_EQ(SendMessageA(lb, LB_GETANCHORINDEX, 0, 0), 2);

  notes_.clear();
  // The anchor stays at 2, so the range runs from 2 to 7.
  clickItem(lb, 7, true);
  EXPECT_EQ(selected(lb), (std::vector<int>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(codes(lb), std::vector<WORD>{LBN_SELCHANGE}) << "one notice for the whole range";
  EXPECT_EQ(SendMessageA(lb, LB_GETCARETINDEX, 0, 0), 7);

  // Ctrl toggles item 4 off and leaves the others alone.
  clickItem(lb, 4, false, true);
  EXPECT_EQ(selected(lb), (std::vector<int>{2, 3, 5, 6, 7}));
  clickItem(lb, 9, false, true);
  EXPECT_EQ(selected(lb), (std::vector<int>{2, 3, 5, 6, 7, 9}));
  // The range runs backwards from the anchor 9 to 7 and replaces the old selection, so 2, 3, 5 and
  // 6 go.
  clickItem(lb, 7, true);
  EXPECT_EQ(selected(lb), (std::vector<int>{7, 8, 9})) << "Ctrl moved the anchor to 9";

  // The keys: Shift extends from the anchor, Ctrl moves the caret alone, Ctrl+Space toggles.
  struct STEP_T {
    UINT mod, vk;
    std::vector<int> sel;
    int caret;
  } steps[] = {
      {0, VK_HOME, {0}, 0},
      {VK_SHIFT, VK_DOWN, {0, 1}, 1},
      {VK_SHIFT, VK_DOWN, {0, 1, 2}, 2},
      {0, VK_DOWN, {3}, 3},
      {VK_CONTROL, VK_DOWN, {3}, 4},
      {VK_CONTROL, VK_SPACE, {3, 4}, 4},
      {VK_SHIFT, VK_END, {4, 5, 6, 7, 8, 9}, 9},
  };
  // Each step starts from the state the last one left, so their order matters. Ctrl+Down takes the
  // caret to 4 and leaves 3 selected; Ctrl+Space adds 4 and puts the anchor there; Shift+End then
  // selects 4 to 9 and drops 3.
  for (const STEP_T& s : steps) {
    keyWith(s.mod, s.vk);
    EXPECT_EQ(selected(lb), s.sel) << s.vk;
    EXPECT_EQ(SendMessageA(lb, LB_GETCARETINDEX, 0, 0), s.caret) << s.vk;
  }

  // Before any anchor is set, ranges start at the caret, and go on growing.
  HWND fresh = list(LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT, 6, 120, 120);
  // Focus is set by call, since a click would set the anchor. Two steps are needed: if the second
  // took the caret as a new anchor, the result would be 1 and 2 without 0.
  SetFocus(fresh);
  keyWith(VK_SHIFT, VK_DOWN);
  keyWith(VK_SHIFT, VK_DOWN);
  EXPECT_EQ(selected(fresh), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(SendMessageA(fresh, LB_GETANCHORINDEX, 0, 0), 0);
  HWND clicked = list(LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT, 6, 120, 230);
  clickItem(clicked, 3, true);
  EXPECT_EQ(selected(clicked), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ListTest, SingleAndMultipleSelectionFollowTheirOwnRules) {
  HWND one = list(LBS_NOTIFY, 6);
  clickItem(one, 3);
  EXPECT_EQ(SendMessageA(one, LB_GETCURSEL, 0, 0), 3);
  key(VK_DOWN);
  EXPECT_EQ(SendMessageA(one, LB_GETCURSEL, 0, 0), 4);
  key(VK_END);
  EXPECT_EQ(SendMessageA(one, LB_GETCURSEL, 0, 0), 5);
  // One focus notice, then one change each for the click, Down and End.
  std::vector<WORD> want{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE};
  EXPECT_EQ(codes(one), want);
  clickItem(one, 5);
  EXPECT_EQ(codes(one), want) << "a click on the selected item changes nothing";
  EXPECT_EQ(SendMessageA(one, LB_SETSEL, TRUE, 1), LB_ERR) << "LB_SETSEL is for multiple selection";
  EXPECT_EQ(SendMessageA(one, LB_GETSELCOUNT, 0, 0), LB_ERR);
  // LB_SETCURSEL with -1 answers LB_ERR even when it works, so the next line checks the effect.
  EXPECT_EQ(SendMessageA(one, LB_SETCURSEL, WPARAM(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessageA(one, LB_GETCURSEL, 0, 0), LB_ERR) << "-1 cleared it";

  HWND quiet = list(0, 3, 100, 110);
  notes_.clear();
  clickItem(quiet, 1);
  EXPECT_EQ(SendMessageA(quiet, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(codes(quiet), std::vector<WORD>{LBN_SETFOCUS}) << "without LBS_NOTIFY no selection notices";

  HWND many = list(LBS_NOTIFY | LBS_MULTIPLESEL, 6, 160, 210);
  clickItem(many, 1);
  clickItem(many, 4);
  clickItem(many, 1);
  EXPECT_EQ(selected(many), std::vector<int>{4}) << "clicks toggle";
  EXPECT_EQ(SendMessageA(many, LB_SETSEL, TRUE, 2), LB_OKAY);
  EXPECT_EQ(SendMessageA(many, LB_GETSEL, 2, 0), 1);
  EXPECT_EQ(SendMessageA(many, LB_SETCURSEL, 2, 0), LB_ERR);
  // The index -1 means all items.
  EXPECT_EQ(SendMessageA(many, LB_SETSEL, TRUE, -1), LB_OKAY);
  EXPECT_EQ(SendMessageA(many, LB_GETSELCOUNT, 0, 0), 6);
  key(VK_UP);
  EXPECT_EQ(SendMessageA(many, LB_GETSELCOUNT, 0, 0), 6) << "arrows move only the caret";
  // All six are selected, so Space takes one away wherever the caret stands: 6 becomes 5.
  key(VK_SPACE);
  EXPECT_EQ(SendMessageA(many, LB_GETSELCOUNT, 0, 0), 5);
}

TEST_F(ListTest, AnOwnerDrawnListWithoutDataDrawsEachItemWithItsState) {
  // Set before the list is made, because a fixed height owner drawn list asks for its item height
  // while it is created.
  measureHeight_ = 20;
  HWND lb = ctl("listbox", "", LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 10, 10, 120,
                150, 6);
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0), 20) << "the parent's WM_MEASUREITEM answer";
  EXPECT_EQ(SendMessageA(lb, LB_SETCOUNT, 5, 0), LB_OKAY);
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(SendMessageA(lb, LB_SETCOUNT, 0x7FFFFFE, 0), LB_ERRSPACE) << "more than the list can hold";
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 5) << "and the count stays";
  repaint(lb);
  EXPECT_EQ(drawnIds(), (std::vector<UINT>{0, 1, 2, 3, 4}));
  for (const DRAWITEMSTRUCT& d : drawn_) {
    EXPECT_EQ(d.CtlType, UINT(ODT_LISTBOX));
    EXPECT_EQ(d.CtlID, 6u);
    EXPECT_EQ(d.hwndItem, lb);
    EXPECT_EQ(d.itemAction, UINT(ODA_DRAWENTIRE));
    // Holds with the top index at 0: item 3 spans 60 to 80.
    EXPECT_EQ(d.rcItem.top, LONG(20 * d.itemID));
    EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, 20);
    EXPECT_EQ(d.itemState, 0u);
  }
  // ODS_FOCUS is expected only now; the first repaint came before the list had the focus.
  SetFocus(lb);
  SendMessageA(lb, LB_SETCURSEL, 2, 0);
  repaint(lb);
  // Stops the test here if the count is wrong, as the lines below index into drawn_.
  ASSERT_EQ(drawn_.size(), 5u);
  EXPECT_EQ(drawn_[2].itemState, UINT(ODS_SELECTED | ODS_FOCUS));
  EXPECT_EQ(drawn_[1].itemState, 0u);

  HWND plain = list(0, 2);
  EXPECT_EQ(SendMessageA(plain, LB_SETCOUNT, 5, 0), LB_ERR) << "only a list without data takes a count";
}

TEST_F(ListTest, TheTopIndexScrollsTheItemsAndTheBar) {
  measureHeight_ = 16;
  HWND lb = ctl("listbox", "", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_VSCROLL, 10, 10, 120, 163, 7);
  for (int i = 0; i < 30; i++) SendMessageA(lb, LB_ADDSTRING, 0, LPARAM(uintptr_t("x")));
  RECT cr;
  GetClientRect(lb, &cr);
  EXPECT_EQ(cr.bottom % 16, 0) << "cut to whole items";
  // None of these heights is a multiple of 16 (170 is 10 * 16 + 10), so a client area left uncut
  // would show a remainder.
  for (int height : {170, 131, 200}) {
    SetWindowPos(lb, 0, 0, 0, 120, height, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(lb, &cr);
    EXPECT_EQ(cr.bottom % 16, 0) << "cut again when sized to " << height;
  }
  HWND loose = ctl("listbox", "", LBS_NOINTEGRALHEIGHT, 140, 10, 120, 100, 17);
  SetWindowPos(loose, 0, 0, 0, 120, 107, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(loose, &cr);
  EXPECT_EQ(cr.bottom, 107) << "LBS_NOINTEGRALHEIGHT keeps any height";
  DestroyWindow(loose);
  SetWindowPos(lb, 0, 0, 0, 120, 163, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(lb, &cr);
  // Worked out from the client area, not written as a number. A height of 163 cut to 160 gives 10
  // rows, and the limits below follow from it.
  const int shown = int(cr.bottom / 16);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(lb, SB_VERT, &si));
  // nMax is the last index, not the count. With a page of 10 the highest position is 29 - 10 + 1 =
  // 20, the same limit LB_SETTOPINDEX meets below.
  EXPECT_EQ(si.nMax, 29);
  EXPECT_EQ(si.nPage, UINT(shown));

  EXPECT_EQ(SendMessageA(lb, LB_SETTOPINDEX, 12, 0), LB_OKAY);
  EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 12);
  EXPECT_EQ(GetScrollPos(lb, SB_VERT), 12);
  repaint(lb);
  ASSERT_FALSE(drawn_.empty());
  EXPECT_EQ(drawn_.front().itemID, 12u);
  EXPECT_EQ(drawn_.front().rcItem.top, 0);
  RECT r{};
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMRECT, 13, LPARAM(uintptr_t(&r))), 1);
  // Item 13 is one row below the top item 12.
  EXPECT_EQ(r.top, 16);
  // y = 20 lies in row 20 / 16 = 1, and 12 + 1 is 13.
  EXPECT_EQ(SendMessageA(lb, LB_ITEMFROMPOINT, 0, MAKELONG(5, 20)), LRESULT(13));
  EXPECT_EQ(HIWORD(DWORD(SendMessageA(lb, LB_ITEMFROMPOINT, 0, MAKELONG(5, 2000)))), 1) << "outside";

  SendMessageA(lb, LB_SETTOPINDEX, 29, 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 30 - shown) << "the last page stays full";
  SendMessageA(lb, WM_VSCROLL, SB_TOP, 0);
  SendMessageA(lb, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 1);
  // Item 25 is below the view, which starts at 1. The list scrolls just far enough to make it the
  // last row: with 10 rows the top becomes 16.
  SendMessageA(lb, LB_SETCURSEL, 25, 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 26 - shown) << "the selection is scrolled into view";
}

TEST_F(ListTest, SortedItemsAreFoundByPrefixOrWholeAndKeepTheirData) {
  HWND lb = ctl("listbox", "", LBS_SORT | LBS_NOTIFY, 10, 10, 120, 100, 8);
  const char* fruit[] = {"pear", "Apple", "banana", "plum"};
  for (const char* f : fruit) SendMessageA(lb, LB_ADDSTRING, 0, LPARAM(uintptr_t(f)));
  char buf[32];
  const char* order[] = {"Apple", "banana", "pear", "plum"};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(SendMessageA(lb, LB_GETTEXT, WPARAM(i), LPARAM(uintptr_t(buf))), LRESULT(std::strlen(order[i])));
    EXPECT_STREQ(buf, order[i]);
  }
  struct CASE_T {
    UINT msg;
    // The search begins after this index and wraps round to the top; -1 begins at item 0. From 3,
    // "P" wraps and finds "pear" at 2, whatever the case of the letters.
    int start;
    const char* text;
    LRESULT want;
  } cases[] = {
      {LB_FINDSTRING, -1, "b", 1},       {LB_FINDSTRING, 2, "p", 3},       {LB_FINDSTRING, 3, "P", 2},
      {LB_FINDSTRING, 2, "a", 0},        {LB_FINDSTRING, -1, "q", LB_ERR}, {LB_FINDSTRINGEXACT, -1, "BANANA", 1},
      {LB_FINDSTRINGEXACT, -1, "ban", LB_ERR}, {LB_SELECTSTRING, -1, "pl", 3},
  };
  // LB_SELECTSTRING must stay the last case, as the selection it leaves is checked next.
  for (const CASE_T& c : cases)
    EXPECT_EQ(SendMessageA(lb, c.msg, WPARAM(c.start), LPARAM(uintptr_t(c.text))), c.want) << c.msg << c.text;
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 3) << "LB_SELECTSTRING selects";
  EXPECT_TRUE(codes(lb).empty()) << "a program's change is not notified";

  EXPECT_EQ(SendMessageA(lb, LB_SETITEMDATA, 1, 0x5150), LB_OKAY);
  // All items move down by one: the data set on item 1 is now at 2, and the selection goes from 3
  // to 4.
  EXPECT_EQ(SendMessageA(lb, LB_INSERTSTRING, 0, LPARAM(uintptr_t("zebra"))), 0) << "inserting does not sort";
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 2, 0), 0x5150) << "the data moved with its item";
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 4) << "so did the selection";
  EXPECT_EQ(SendMessageA(lb, LB_DELETESTRING, 0, 0), 4) << "the count left";
  EXPECT_EQ(SendMessageA(lb, LB_GETTEXTLEN, 0, 0), 5);
  SendMessageA(lb, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListTest, ASortedListWithoutStringsAsksTheParentToCompareAndTellsOfDeletions) {
  // Without LBS_HASSTRINGS the lParam of LB_ADDSTRING is the item's value itself, not a pointer to
  // text.
  HWND lb = ctl("listbox", "", LBS_OWNERDRAWFIXED | LBS_SORT, 10, 10, 120, 100, 11);
  // The low bytes are 3, 1, 2 and 0, so the order the parent's answers give differs from both the
  // order of adding and that of the whole numbers.
  for (DWORD v : {0x103u, 0x201u, 0x302u, 0x400u}) SendMessageA(lb, LB_ADDSTRING, 0, LPARAM(v));
  std::vector<DWORD> order;
  for (int i = 0; i < 4; i++) order.push_back(DWORD(SendMessageA(lb, LB_GETITEMDATA, WPARAM(i), 0)));
  EXPECT_EQ(order, (std::vector<DWORD>{0x400, 0x201, 0x302, 0x103}));
  EXPECT_EQ(SendMessageA(lb, LB_FINDSTRING, WPARAM(-1), 0x302), 2) << "a value is found by equality";
  SendMessageA(lb, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(deleted_, std::vector<DWORD>{0x201});
  SendMessageA(lb, LB_RESETCONTENT, 0, 0);
  // deleted_ still starts with the single deletion; the reset adds the remaining three from the
  // top down.
  EXPECT_EQ(deleted_, (std::vector<DWORD>{0x201, 0x400, 0x302, 0x103}));
}

TEST_F(ListTest, IndexesOutOfRangeAndANullBufferAnswerLbErr) {
  // Extended selection lets LB_SETSEL and the anchor messages apply, so that they fail for the
  // index and not for the kind of list.
  HWND lb = list(LBS_EXTENDEDSEL, 3);
  char buf[16];
  RECT r;
  struct CASE_T {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
  } cases[] = {
      {LB_GETTEXT, 3, LPARAM(uintptr_t(buf))}, {LB_GETTEXT, 0, 0},         {LB_GETTEXTLEN, WPARAM(-1), 0},
      {LB_DELETESTRING, 5, 0},                 {LB_INSERTSTRING, 7, LPARAM(uintptr_t("x"))},
      {LB_SETITEMDATA, 9, 1},                  {LB_GETITEMDATA, 3, 0},     {LB_GETITEMRECT, 4, LPARAM(uintptr_t(&r))},
      {LB_SETITEMHEIGHT, 0, 300},              {LB_SETCARETINDEX, 9, 0},   {LB_SETTOPINDEX, 9, 0},
      {LB_GETSEL, 9, 0},                       {LB_SETSEL, TRUE, 3},       {LB_SETANCHORINDEX, 3, 0},
      {LB_GETITEMRECT, 0, 0},
  };
  // With three items, 3 is the first bad index. LB_SETSEL carries its index in lParam. The cases
  // with index 0 have a good index and fail for the null buffer or the height of 300.
  for (const CASE_T& c : cases) EXPECT_EQ(SendMessageA(lb, c.msg, c.wp, c.lp), LB_ERR) << std::hex << c.msg;
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 3) << "nothing changed";
}

TEST_F(ListTest, KeyboardInputGoesToTheParentFirstWhenAsked) {
  HWND lb = list(LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, 6);
  // Gives the list the focus and puts the caret on 1, which the parent is later told.
  clickItem(lb, 1);
  keyAnswer_ = -2;   // handled by the parent
  key(VK_DOWN);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 1);
  ASSERT_EQ(keyAsks_.size(), 1u);
  EXPECT_EQ(keyAsks_[0].message, UINT(WM_VKEYTOITEM));
  EXPECT_EQ(keyAsks_[0].wParam, MAKELONG(VK_DOWN, 1)) << "the key and the caret";
  EXPECT_EQ(HWND(keyAsks_[0].lParam), lb);
  // Down alone would have gone to 2, so 4 can only come from the parent's answer.
  keyAnswer_ = 4;    // go to item 4
  key(VK_DOWN);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 4);
  keyAnswer_ = -1;
  // Every text begins with "Item", so the search from 4 stops at the very next one, 5.
  platUserType("i");
  platUserPump();
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 5) << "a letter finds the next item that begins with it";

  keyAsks_.clear();
  keyAnswer_ = 2;
  HWND od = ctl("listbox", "", LBS_OWNERDRAWFIXED | LBS_WANTKEYBOARDINPUT, 160, 10, 100, 100, 9);
  for (int i = 0; i < 4; i++) SendMessageA(od, LB_ADDSTRING, 0, 100 + i);
  SetFocus(od);
  platUserType("z");
  platUserPump();
  // Only the last ask is looked at, so others that typing may cause before it do no harm.
  ASSERT_FALSE(keyAsks_.empty());
  EXPECT_EQ(keyAsks_.back().message, UINT(WM_CHARTOITEM)) << "a list without strings asks about characters";
  EXPECT_EQ(SendMessageA(od, LB_GETCURSEL, 0, 0), 2);
  DWORD value = 0;
  // A list without strings copies the item's 32-bit value to the buffer and answers its size, 4
  // bytes. Item 3 was added as 100 + 3.
  EXPECT_EQ(SendMessageA(od, LB_GETTEXT, 3, LPARAM(uintptr_t(&value))), 4);
  EXPECT_EQ(value, 103u) << "the item's value in place of a text";
}

TEST_F(ListTest, FocusDoubleClicksAndColoursReachTheParent) {
  HWND lb = list(LBS_NOTIFY, 4);
  // Reset after the list is made, since its first painting may have asked already.
  colorAsks_ = 0;
  InvalidateRect(lb, nullptr, TRUE);
  UpdateWindow(lb);
  EXPECT_GT(colorAsks_, 0) << "WM_CTLCOLORLISTBOX as it paints";
  clickItem(lb, 2);
  // The clock has not moved, so this second click counts as a double click. It selects nothing
  // new, hence a single LBN_SELCHANGE below.
  clickItem(lb, 2);
  SetFocus(parent_);
  EXPECT_EQ(codes(lb), (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_DBLCLK, LBN_KILLFOCUS}));
}

TEST_F(ListTest, AnOwnerDrawnListWithSelectionAndFocusMatchesItsGolden) {
  measureHeight_ = 18;
  // A second layer over the fixture's handler, so measureHeight_ still works through base.
  auto base = proc;
  proc = [base](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (m != WM_DRAWITEM) return base(h, m, wp, lp, r);
    // Called for its recording; the result it leaves is overwritten below.
    base(h, m, wp, lp, r);
    const DRAWITEMSTRUCT* d = reinterpret_cast<const DRAWITEMSTRUCT*>(uintptr_t(lp));
    HDC dc = HDC(d->hDC);
    bool sel = d->itemState & ODS_SELECTED;
    FillRect(dc, &d->rcItem, GetSysColorBrush(sel ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // In a row 18 high this is a square of 12 by 12.
    RECT swatch{d->rcItem.left + 2, d->rcItem.top + 3, d->rcItem.left + 14, d->rcItem.bottom - 3};
    // The colour depends on the index, so a row drawn in the wrong place changes the picture. Item
    // 3 gets RGB(120, 120, 110).
    HBRUSH b = CreateSolidBrush(RGB(40 * d->itemID, 120, 200 - 30 * d->itemID));
    FillRect(dc, &swatch, b);
    // This brush is made anew for each item and must be freed; the ones from GetSysColorBrush
    // belong to the system and must not be.
    DeleteObject(b);
    char text[32];
    // LB_GETTEXT is given no buffer size, so the texts added below must stay under 32 characters.
    SendMessageA(d->hwndItem, LB_GETTEXT, d->itemID, LPARAM(uintptr_t(text)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    TextOutA(dc, d->rcItem.left + 18, d->rcItem.top + 1, text, int(std::strlen(text)));
    // Drawn last, as the fill would cover it.
    if (d->itemState & ODS_FOCUS) DrawFocusRect(dc, &d->rcItem);
    *r = TRUE;
    return true;
  };
  HWND lb = ctl("listbox", "", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_MULTIPLESEL | WS_BORDER | WS_VSCROLL, 20,
                20, 160, 120, 10);
  for (const char* s : {"Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "Black", "White"})
    SendMessageA(lb, LB_ADDSTRING, 0, LPARAM(uintptr_t(s)));
  // Item 1 is selected without the caret and item 3 with it, so the picture has both looks. The
  // top index of 1 also puts the scroll bar off its start.
  SendMessageA(lb, LB_SETSEL, TRUE, 1);
  SendMessageA(lb, LB_SETSEL, TRUE, 3);
  SendMessageA(lb, LB_SETCARETINDEX, 3, 0);
  SendMessageA(lb, LB_SETTOPINDEX, 1, 0);
  SetFocus(lb);
  // Painting has to be finished before the window's pixels are compared.
  UpdateWindow(parent_);
  platUserPump();
  const std::string path = golden("listbox.png");
  // With the variable set, the golden is rewritten first and the comparison below then runs
  // against the new picture.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(parent_, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(parent_, path.c_str(), &differing)) << differing << " pixels differ from " << path;
}
}  // namespace
