// The combo box in its three kinds: the edit field, dropping and closing the
// list by keys and mouse, the notifications in their order, the messages
// passed to the list, and owner drawing.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/clock/clock.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Wraps the fixture's message hook to record owner drawing. WM_DRAWITEM is noted and still passed
// to the former hook, while WM_MEASUREITEM is answered here and does not reach it.
class ComboTest : public CtlTest {
 protected:
  // The clock stands still, so that two clicks are a double click however
  // loaded the machine is.
  void SetUp() override {
    platClockSetManual(true, 1000);
    CtlTest::SetUp();
    auto base = proc;
    proc = [this, base](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      // Copied, because the record lives only during the message. The device context in the copy
      // must not be used afterwards.
      if (m == WM_DRAWITEM) drawn_.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(uintptr_t(lp)));
      if (m == WM_MEASUREITEM) {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(uintptr_t(lp));
        // Stored before the height is changed, so measured_ holds what the combo sent, not the
        // answer.
        measured_.push_back(*mi);
        mi->itemHeight = 18;
        *r = TRUE;
        return true;
      }
      return base(h, m, wp, lp, r);
    };
  }
  void TearDown() override {
    CtlTest::TearDown();
    platClockSetManual(false);
  }
  // Makes a combo with four strings. Indexes follow the order of adding, Alpha 0 to Delta 3,
  // unless CBS_SORT is given, which puts Delta at 2 and Gamma at 3.
  HWND combo(DWORD style, int x = 10) {
    HWND h = ctl("combobox", "", style, x, 10, 140, 120, 21);
    for (const char* s : {"Alpha", "Beta", "Gamma", "Delta"}) SendMessageA(h, CB_ADDSTRING, 0, LPARAM(uintptr_t(s)));
    platUserPump();
    return h;
  }
  // Alt stays down around the whole Down key, which makes it the drop command and not a move of
  // the selection.
  void altDown() {
    platUserKey(VK_MENU, true);
    key(VK_DOWN);
    platUserKey(VK_MENU, false);
    platUserPump();
  }
  // Clicks a screen point.
  void clickAt(int x, int y) {
    platUserMouse(x, y, VK_LBUTTON, true);
    platUserPump();
    platUserMouse(x, y, VK_LBUTTON, false);
    platUserPump();
  }
  // The screen point of item i of a dropped list.
  POINT itemPoint(HWND cb, int i) {
    RECT r;
    GetWindowRect(cb, &r);
    int ih = int(SendMessageA(cb, CB_GETITEMHEIGHT, 0, 0));
    return POINT{r.left + 20, r.bottom + 1 + ih * i + ih / 2};
  }
  std::vector<DRAWITEMSTRUCT> drawn_;
  std::vector<MEASUREITEMSTRUCT> measured_;
};

// Takes the three kinds through one script, with edit and drops saying where they differ. notes_
// is cleared before each step, so each list of codes belongs to that step alone.
TEST_F(ComboTest, EachKindTypesDropsSelectsAndSearchesAsItShould) {
  struct CASE_T {
    DWORD style;
    bool edit, drops;
  } cases[] = {{CBS_SIMPLE, true, false}, {CBS_DROPDOWN, true, true}, {CBS_DROPDOWNLIST, false, true}};
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.style);
    notes_.clear();
    HWND cb = combo(c.style);
    HWND edit = GetDlgItem(cb, COMBO_EDIT_ID);
    EXPECT_EQ(edit != 0, c.edit);
    if (edit) EXPECT_EQ(GetDlgCtrlID(edit), COMBO_EDIT_ID);
    SetFocus(cb);
    platUserPump();
    // With an edit field the focus moves on into it; a drop-down list keeps it itself.
    EXPECT_EQ(GetFocus(), c.edit ? edit : cb);
    EXPECT_EQ(codes(cb), std::vector<WORD>{CBN_SETFOCUS});

    if (c.edit) {
      notes_.clear();
      platUserType("Be");
      platUserPump();
      // Two letters give two pairs, the update before the change.
      EXPECT_EQ(codes(cb), (std::vector<WORD>{CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE, CBN_EDITCHANGE}));
      EXPECT_EQ(text(cb), "Be");
    }

    notes_.clear();
    // Opens the list of the two dropping kinds; a simple combo stays at 0.
    key(VK_F4);
    EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0), c.drops ? 1 : 0);
    // From no selection, the first Down selects item 0 and the second item 1, Beta.
    key(VK_DOWN);
    key(VK_DOWN);
    key(VK_RETURN);
    EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(text(cb), "Beta");
    // Return accepts and closes a dropped list, so SELENDOK comes before CLOSEUP. A simple combo
    // has nothing to close and reports just the two moves.
    if (c.drops)
      EXPECT_EQ(codes(cb), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    else
      EXPECT_EQ(codes(cb), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE}));

    if (!c.edit) {
      // Letters search the items of a drop-down list.
      notes_.clear();
      // From Beta, g finds Gamma at 2. From there a passes Delta and goes round to Alpha at 0.
      platUserType("g");
      platUserPump();
      EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 2);
      platUserType("a");
      platUserPump();
      EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 0) << "the search wraps";
      EXPECT_EQ(codes(cb), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE}));
    }
    SetFocus(parent_);
    EXPECT_EQ(codes(cb).back(), CBN_KILLFOCUS);
    DestroyWindow(cb);
  }
}

// The selection held when the list drops is the one a cancel returns to: 2 moves to 3 with Down,
// and Escape makes it 2 again. That return sends no CBN_SELCHANGE of its own.
TEST_F(ComboTest, EscapeAndFocusLossCancelAndPutTheSelectionBack) {
  HWND cb = combo(CBS_DROPDOWNLIST);
  SendMessageA(cb, CB_SETCURSEL, 2, 0);
  SetFocus(cb);
  notes_.clear();
  altDown();
  EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0), 1);
  key(VK_DOWN);
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 3);
  key(VK_ESCAPE);
  EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(codes(cb), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDCANCEL, CBN_CLOSEUP}));

  notes_.clear();
  key(VK_F4);
  // Losing the focus counts as a cancel, and the list is closed before CBN_KILLFOCUS is sent. The
  // mouse capture must be free afterwards.
  SetFocus(parent_);
  EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0), 0) << "the list closes with the focus";
  EXPECT_EQ(codes(cb), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_KILLFOCUS}));
  EXPECT_EQ(GetCapture(), 0u);
}

// Clicks at screen points, because the dropped list lies outside the combo's own window. r is read
// once and stays valid, as the closed combo does not move.
TEST_F(ComboTest, TheMouseDropsTheListChoosesAnItemAndClosesOutside) {
  HWND cb = combo(CBS_DROPDOWN);
  RECT r;
  GetWindowRect(cb, &r);
  // The height of 120 asked for at creation includes the list.
  EXPECT_LT(r.bottom - r.top, 120) << "a drop-down keeps only its selection field";
  clickAt(r.right - 5, r.top + 5);   // the button
  EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0), 1) << "the release after the press leaves it open";
  notes_.clear();
  POINT p = itemPoint(cb, 2);
  clickAt(p.x, p.y);
  EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(text(cb), "Gamma");
  EXPECT_EQ(codes(cb), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));

  clickAt(r.right - 5, r.top + 5);
  // Cleared after the drop, so that CBN_DROPDOWN is not among the codes expected below.
  notes_.clear();
  clickAt(300, 230);   // the parent, far from the list
  EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(codes(cb), (std::vector<WORD>{CBN_SELENDCANCEL, CBN_CLOSEUP}));

  // A simple combo's list is there all the time: a double click selects and tells.
  HWND simple = combo(CBS_SIMPLE, 170);
  notes_.clear();
  // The field is its item height plus 6, the same sum that makes 20 into 26 in the next test. The
  // list starts beneath it, so field + ih + ih / 2 is the middle of item 1.
  int field = int(SendMessageA(simple, CB_GETITEMHEIGHT, WPARAM(-1), 0)) + 6;
  int ih = int(SendMessageA(simple, CB_GETITEMHEIGHT, 0, 0));
  // The clock does not move between the two clicks, so the second one makes a double click.
  click(simple, 20, field + ih + ih / 2);
  click(simple, 20, field + ih + ih / 2);
  EXPECT_EQ(SendMessageA(simple, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(text(simple), "Beta");
  EXPECT_EQ(GetFocus(), GetDlgItem(simple, COMBO_EDIT_ID)) << "a click on the list focuses the combo";
  std::vector<WORD> got = codes(simple);
  EXPECT_EQ(got.front(), CBN_SETFOCUS);
  EXPECT_NE(std::find(got.begin(), got.end(), CBN_SELCHANGE), got.end());
  EXPECT_EQ(got.back(), CBN_DBLCLK);
}

// Drives the combo by messages alone. The steps share one combo and build on each other, so their
// order matters.
TEST_F(ComboTest, ItsMessagesReachTheListAndTheEditField) {
  HWND cb = combo(CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL);
  char buf[32];
  EXPECT_EQ(SendMessageA(cb, CB_GETLBTEXT, 1, LPARAM(uintptr_t(buf))), 4);
  EXPECT_STREQ(buf, "Beta") << "sorted";
  // The rows run in order on one combo: the item data set to 77 is read back by the next row, and
  // the last row selects Alpha for the check after the loop. Four items make 4, 7 and 9 out of
  // range. "ga" matches as a prefix without regard to case, while "del" fails where the whole
  // string is asked for.
  struct CASE_T {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT want;
  } cases[] = {
      {CB_GETCOUNT, 0, 0, 4},
      {CB_GETLBTEXTLEN, 3, 0, 5},
      {CB_FINDSTRING, WPARAM(-1), LPARAM(uintptr_t("ga")), 3},
      {CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(uintptr_t("delta")), 2},
      {CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(uintptr_t("del")), CB_ERR},
      {CB_GETLBTEXT, 4, LPARAM(uintptr_t(buf)), CB_ERR},
      {CB_GETLBTEXTLEN, WPARAM(-1), 0, CB_ERR},
      {CB_SETCURSEL, 9, 0, CB_ERR},
      {CB_SETITEMDATA, 7, 1, CB_ERR},
      {CB_DELETESTRING, 4, 0, CB_ERR},
      {CB_SETITEMHEIGHT, 0, 300, CB_ERR},
      {CB_SETITEMDATA, 1, 77, CB_OKAY},
      {CB_GETITEMDATA, 1, 0, 77},
      {CB_SELECTSTRING, WPARAM(-1), LPARAM(uintptr_t("Al")), 0},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(SendMessageA(cb, c.msg, c.wp, c.lp), c.want) << std::hex << c.msg;
  EXPECT_EQ(text(cb), "Alpha") << "CB_SELECTSTRING shows the item";
  EXPECT_EQ(SendMessageA(cb, CB_SETCURSEL, 3, 0), 3);
  EXPECT_EQ(text(cb), "Gamma");
  EXPECT_TRUE(codes(cb).empty()) << "a program's change is not notified";

  HWND edit = GetDlgItem(cb, COMBO_EDIT_ID);
  EXPECT_TRUE(SendMessageA(cb, CB_LIMITTEXT, 6, 0));
  EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 6);
  // The start goes in the low word and the end in the high word.
  EXPECT_TRUE(SendMessageA(cb, CB_SETEDITSEL, 0, MAKELONG(1, 3)));
  DWORD a = 0, b = 0;
  EXPECT_EQ(SendMessageA(cb, CB_GETEDITSEL, WPARAM(uintptr_t(&a)), LPARAM(uintptr_t(&b))), LRESULT(MAKELONG(1, 3)));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 3u);
  // Index -1 means the selection field, not an item of the list.
  EXPECT_EQ(SendMessageA(cb, CB_SETITEMHEIGHT, WPARAM(-1), 20), CB_OKAY);
  EXPECT_EQ(SendMessageA(cb, CB_GETITEMHEIGHT, WPARAM(-1), 0), 20);
  RECT r;
  GetWindowRect(cb, &r);
  EXPECT_EQ(r.bottom - r.top, 26) << "the field grew with its item";
  SendMessageA(cb, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageA(cb, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(text(cb), "");

  HWND list = combo(CBS_DROPDOWNLIST, 170);
  EXPECT_EQ(SendMessageA(list, CB_LIMITTEXT, 6, 0), CB_ERR) << "no edit field";
  EXPECT_EQ(SendMessageA(list, CB_GETEDITSEL, 0, 0), CB_ERR);
  SendMessageA(list, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(text(list), "Beta") << "the window text is the selection";

  HWND upper = ctl("combobox", "", CBS_SIMPLE | CBS_UPPERCASE, 10, 130, 120, 90, 22);
  SetFocus(upper);
  platUserType("ab");
  platUserPump();
  EXPECT_EQ(text(upper), "AB");
  // Without CBS_AUTOHSCROLL typing stops at the field's width.
  for (DWORD autoScroll : {DWORD(0), DWORD(CBS_AUTOHSCROLL)}) {
    HWND narrow = ctl("combobox", "", CBS_DROPDOWN | autoScroll, 170, 10, 80, 90, 24);
    SetFocus(narrow);
    platUserType("abcdefghijklmnopqrstuvwxyz");
    // A field 80 wide has no room for the 26 letters, so without scrolling some are refused.
    platUserPump();
    if (autoScroll) EXPECT_EQ(text(narrow), "abcdefghijklmnopqrstuvwxyz");
    else EXPECT_LT(text(narrow).size(), 26u);
    DestroyWindow(narrow);
  }

  // The case holds for the list's items too, whichever way they come in.
  struct CASED_T {
    DWORD style;
    UINT msg;
    const char* want;
  } kinds[] = {
      {CBS_DROPDOWNLIST | CBS_UPPERCASE, CB_ADDSTRING, "\xC9T\xC9 ONE"},
      {CBS_DROPDOWN | CBS_UPPERCASE, CB_INSERTSTRING, "\xC9T\xC9 ONE"},
      {CBS_SIMPLE | CBS_LOWERCASE, CB_ADDSTRING, "\xE9t\xE9 one"},
      {CBS_DROPDOWNLIST, CB_ADDSTRING, "\xE9t\xC9 One"},
  };
  int id = 30;
  for (const CASED_T& k : kinds) {
    HWND cased = ctl("combobox", "", k.style, 170, 130, 120, 90, id++);
    // CB_INSERTSTRING takes -1 as the end of the list. In an empty combo both messages return
    // index 0.
    EXPECT_EQ(SendMessageA(cased, k.msg, WPARAM(-1), LPARAM(uintptr_t("\xE9t\xC9 One"))), 0);
    EXPECT_EQ(SendMessageA(cased, CB_GETLBTEXT, 0, LPARAM(uintptr_t(buf))), 7);
    EXPECT_STREQ(buf, k.want) << std::hex << k.style;
    SendMessageA(cased, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(text(cased), k.want) << "the selection field shows the item so";
    DestroyWindow(cased);
  }
}

// Checks that the requests carry the combo's own type, identifier and handle, though the items are
// drawn in a separate list window.
TEST_F(ComboTest, AnOwnerDrawnComboMeasuresAndDrawsAsItself) {
  HWND cb = ctl("combobox", "", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 10, 10, 140, 120, 23);
  // Filled while the combo is being made: one request for the selection field and at least one for
  // the items.
  ASSERT_GE(measured_.size(), 2u);
  for (const MEASUREITEMSTRUCT& m : measured_) {
    EXPECT_EQ(m.CtlType, UINT(ODT_COMBOBOX));
    EXPECT_EQ(m.CtlID, 23u);
  }
  EXPECT_EQ(measured_[0].itemID, UINT(-1)) << "the selection field first";
  EXPECT_EQ(SendMessageA(cb, CB_GETITEMHEIGHT, WPARAM(-1), 0), 18);
  EXPECT_EQ(SendMessageA(cb, CB_GETITEMHEIGHT, 0, 0), 18);
  for (const char* s : {"One", "Two", "Three"}) SendMessageA(cb, CB_ADDSTRING, 0, LPARAM(uintptr_t(s)));
  SendMessageA(cb, CB_SETCURSEL, 1, 0);
  // Drops the earlier records, so that the last one comes from the update below.
  drawn_.clear();
  UpdateWindow(cb);
  ASSERT_FALSE(drawn_.empty());
  EXPECT_EQ(drawn_.back().itemID, 1u);
  EXPECT_EQ(drawn_.back().CtlType, UINT(ODT_COMBOBOX));
  EXPECT_EQ(drawn_.back().hwndItem, cb);
  EXPECT_TRUE(drawn_.back().itemState & ODS_COMBOBOXEDIT);

  SendMessageA(cb, CB_SHOWDROPDOWN, TRUE, 0);
  drawn_.clear();
  platUserPump();
  // The dropped list is a top-level window whose handle the test does not have, so the desktop's
  // children are all updated.
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) UpdateWindow(w);
  // Collects the list's rows and leaves out the selection field, which may be repainted in
  // between. Three rows painted once, from the top, give 0, 1, 2.
  std::vector<UINT> ids;
  for (const DRAWITEMSTRUCT& d : drawn_)
    if (!(d.itemState & ODS_COMBOBOXEDIT)) {
      ids.push_back(d.itemID);
      EXPECT_EQ(d.CtlID, 23u);
      EXPECT_EQ(d.hwndItem, cb);
    }
  EXPECT_EQ(ids, (std::vector<UINT>{0, 1, 2}));
  SendMessageA(cb, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0), 0);
}
}  // namespace
