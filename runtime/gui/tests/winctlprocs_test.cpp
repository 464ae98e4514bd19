// The control procedures and the procedures of the runtime's own classes,
// driven through real windows of their classes bound to objects of a
// recording class: what each message becomes, in which order, and what the
// base procedure still gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winctlprocs.h"
#include "window_fixture.h"

namespace {
// Objects get the record size that includes the tool panel part, so one handler can serve plain
// objects and the tool panel class registered further down.
enum : int32_t { CTL_RECORD_SIZE = GUI_RECORD_WITH_TOOL_PANEL, MSG_FONT_UNITS = 600 };
enum : LRESULT { HIT_TRANSPARENT = -1 };

// What the handler answers and what it notes down, one instance for the whole program. SetUp puts
// the defaults back, and a test changes just the fields it needs.
struct CTL_STATE_T {
  std::set<int32_t> selected;      // items the object calls selected (37)
  HWND nestedList = 0;             // 38 sends LB_SETSEL here once, its answer kept
  // Starts at a value the list box is not expected to answer, so a nested send that did not happen
  // cannot pass for the expected 0.
  LRESULT nestedAnswer = -7;
  int32_t scrollValue = 0, scrollRange = 100, lineStep = 10, pageStep = 25;
  // Unusual, distinct values: when 0x77 or 0x33 comes back from SendMessage, it can be traced to
  // the one object message that produced it.
  int32_t validateAnswer = 0x77, commandAnswer = 0x33, changedAnswer = 0;
  int32_t fontUnits = 0;
  HWND moveAgain = 0;              // 502 moves this window once more
  bool destroyOnClick = false;     // 259 destroys the object's window
  std::vector<std::pair<std::string, int32_t>> dropped;
};
CTL_STATE_T& ctl() {
  static CTL_STATE_T s;
  return s;
}

// Works in two passes: the first switch adjusts what is recorded, the second acts and answers. A
// call without an object leaves no record, and a message not listed here is recorded and answered
// with 0.
int32_t ctlHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == TEST_MSG_RECORD_SIZE) return CTL_RECORD_SIZE;
  if (!o) return 0;
  CTL_STATE_T& s = ctl();
  switch (m) {
    case MSG_ITEM_IS_SELECTED: break;
    case MSG_FILE_DROPPED:
      // The name is copied during the call because a1 is only an address. The step through
      // uint32_t keeps an address with the top bit set from being sign-extended where pointers are
      // wider than 32 bits.
      s.dropped.emplace_back(reinterpret_cast<const char*>(uintptr_t(uint32_t(a1))), a2);
      a1 = 0;   // the address is no fixed value
      break;
  }
  // Recorded before the answer is worked out, so messages caused by the answer, such as those of a
  // nested send or move, stand after this one in the list.
  winRecord().sent.push_back({o->id, m, a1, a2});
  switch (m) {
    case MSG_ITEM_IS_SELECTED: return s.selected.count(a1) ? 1 : 0;
    case MSG_ITEM_SELECT:
      // Entered before the nested send, so a 37 asked from here on already finds the item
      // selected.
      s.selected.insert(a1);
      if (HWND list = s.nestedList) {
        // Cleared before sending: if the send led back to 38, the handler would otherwise send
        // again without end.
        s.nestedList = 0;
        s.nestedAnswer = SendMessageA(list, LB_SETSEL, 1, 9);
      }
      return 0;
    case MSG_SCROLL_VALUE: return s.scrollValue;
    case MSG_SCROLL_SET: s.scrollValue = a1; return 0;
    case MSG_SCROLL_RANGE: return s.scrollRange;
    case MSG_SCROLL_LINE: return s.lineStep;
    case MSG_SCROLL_PAGE: return s.pageStep;
    case MSG_CTL_VALIDATE: return s.validateAnswer;
    case MSG_WIN_COMMAND: return s.commandAnswer;
    case MSG_ENTRY_CHANGED: return s.changedAnswer;
    case MSG_FONT_UNITS: return s.fontUnits;
    case MSG_WIN_MOVED:
      if (HWND w = s.moveAgain) {
        // Cleared first for the same reason as the nested list: the SetWindowPos below may bring
        // another 502 to this handler while it is still running.
        s.moveAgain = 0;
        SetWindowPos(w, 0, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case MSG_LBUTTON_DOWN:
      // The window disappears while its own procedure is still waiting for this answer, so nothing
      // after the call may count on the window.
      if (s.destroyOnClick) DestroyWindow(guiWindowPart(o)->window);
      return 0;
    case MSG_KEY:
      // Taking WINF_HANDLED away lets the key through. With passKeys off the flag stays as it was
      // on entry, and a flag left standing means the program took the key.
      if (winRecord().behave.passKeys) guiWindowPart(o)->flags &= ~WINF_HANDLED;
      return 0;
  }
  return 0;
}

// What reaches the edit procedure of a combo box's edit field.
std::vector<WPARAM> editChars;
// The procedure that was in place before recordingEdit. It must be stored before the recorder is
// installed, as the recorder hands each message to it.
WNDPROC editOriginal = nullptr;
// Notes the characters only and passes all messages on unchanged, so the edit field behaves as it
// would without the recorder.
LRESULT recordingEdit(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR) editChars.push_back(wParam);
  return CallWindowProcA(editOriginal, window, message, wParam, lParam);
}

// A child of another window class: it paints itself with the brush its
// parent answers to WM_CTLCOLORSTATIC, and answers the reflected message
// with the brush in its user data.
LRESULT colourChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // User data of 0, the state of a window nobody gave a brush, reads as "no answer" to the parent.
  if (message == UINT(WM_CTLCOLORSTATIC) + UINT(WIN_REFLECT)) return LRESULT(GetWindowLongA(window, GWL_USERDATA));
  if (message == WM_PAINT) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    // The parent may send the reflected message back to this window before it answers, so this
    // procedure is entered a second time while the paint is still open.
    HBRUSH brush = HBRUSH(SendMessageA(GetParent(window), WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(window)));
    RECT r{};
    GetClientRect(window, &r);
    FillRect(dc, &r, brush);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class ControlProcs : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    // The state and the character list outlive the fixture object, so what an earlier test left in
    // them has to go before this one creates its objects.
    ctl() = CTL_STATE_T{};
    editChars.clear();
    ctlCls_ = clsAddClass(ctlHandler, 2, 0, 0, 0, -1);
    top_ = window(object());
  }
  void TearDown() override {
    // A test may end with Shift still down, by a failed assertion or by leaving it so; the next
    // test's list box selections would then run as range selections.
    platUserKey(VK_SHIFT, false);
    WindowLayer::TearDown();
  }
  OBJECT_T* ctlObject() {
    return objCreate(objFromId(OBJ_ID_DESKTOP), CTL_RECORD_SIZE, ctlCls_, "", 1, 0, 0);
  }
  // A child of the top window, of a runtime class, bound to `o`.
  HWND child(OBJECT_T* o, const char* className, DWORD style = 0, int width = 100, int height = 60, HWND parent = 0) {
    // The object travels as the creation parameter, by which the window procedure can bind it. For
    // a child window the menu argument is the control identifier, here the object's id, or 0
    // without an object.
    HWND w = CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | style, 10, 10, width, height,
                             parent ? parent : top_, HMENU(o ? o->id : 0), winClassInstance(), o);
    windows_.push_back(w);
    return w;
  }
  // The messages object `o` received, with their arguments.
  std::vector<SENT_T> sentTo(OBJECT_T* o) const {
    // Filters the common record by id and keeps the order of arrival. clearSent, in contrast,
    // empties the record for all objects at once.
    std::vector<SENT_T> v;
    for (const SENT_T& s : winRecord().sent)
      if (s.id == o->id) v.push_back(s);
    return v;
  }
  // Writes each message as number(a1,a2) followed by a blank, so expected strings need the
  // trailing blank too. No messages give the empty string.
  static std::string seq(const std::vector<SENT_T>& v) {
    std::string out;
    for (const SENT_T& s : v)
      out += std::to_string(s.message) + "(" + std::to_string(s.a1) + "," + std::to_string(s.a2) + ") ";
    return out;
  }
  void clearSent() { winRecord().sent.clear(); }
  // The Shift key held down or let go, as the thread's key state sees it.
  static void shift(bool down) {
    platUserKey(VK_SHIFT, down);
    // The thread's key state changes when the key message is taken from the queue, not when the
    // key is pressed, so without the pump the next send would still see the old state.
    platUserPump();
  }
  int32_t ctlCls_ = 0;
  HWND top_ = 0;
};

// ---- The shared treatments ----

// Focus notices after the base, moves in the parent's coordinates, the
// hit test of a frozen window or one outside the modal object, and a
// click whose handler destroys the window.
TEST_F(ControlProcs, TheControlsShareFocusMoveHitTestAndMouseTreatments) {
  // One control class with the hit test answer it gives while live, and whether a move reaches its
  // object as 502.
  struct CASE_T {
    const char* className;
    DWORD style;
    LRESULT liveHit;
    bool movesTold;
  };
  const CASE_T cases[] = {
      {"MXedit", 0, HTCLIENT, false}, {"MXstatic", SS_LEFT, HIT_TRANSPARENT, false},
      {"MXbutton", BS_PUSHBUTTON, HTCLIENT, false}, {"MXentry", 0, HTCLIENT, false},
      {"MXlistbox", LBS_HASSTRINGS, HTCLIENT, true}, {"MXtextbox", 0, HTCLIENT, true},
      {"MXeditbox", ES_MULTILINE, HTCLIENT, true},
      {"MXgroup", BS_GROUPBOX, HTCLIENT, true},   // the base's "transparent" becomes the client area
  };
  for (const CASE_T& c : cases) {
    OBJECT_T* o = ctlObject();
    HWND w = child(o, c.className, c.style);
    ASSERT_TRUE(w) << c.className;
    ASSERT_EQ(winObjectFromWindow(w), o) << c.className;
    clearSent();
    // Sent straight to the procedure instead of calling SetFocus, so no other window loses the
    // focus and the record holds this control's notices alone.
    SendMessageA(w, WM_SETFOCUS, 0, 0);
    std::vector<int32_t> focus;
    for (int32_t m : messagesTo(o))
      if (m == MSG_WIN_FOCUS || m == MSG_WIN_FOCUS_STATE) focus.push_back(m);
    EXPECT_EQ(focus, (std::vector<int32_t>{MSG_WIN_FOCUS, MSG_WIN_FOCUS_STATE})) << c.className;
    clearSent();
    // The arguments of 502 are row first: moving to x 20, y 25 is told as 502(25,20). Classes with
    // movesTold false must stay silent.
    SetWindowPos(w, 0, 20, 25, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(seq(sentTo(o)), c.movesTold ? "502(25,20) " : "") << c.className;
    RECT r{};
    GetWindowRect(w, &r);
    // WM_NCHITTEST takes screen coordinates. The point is 30 across and 20 down in a window of 100
    // by 60, well clear of its edges.
    LPARAM inside = MAKELONG(WORD(r.left + 30), WORD(r.top + 20));
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, inside), c.liveHit) << c.className;
    // The modal object and `o` both hang on the desktop object, so `o` is not below it and its
    // window must refuse the hit.
    OBJECT_T* modal = ctlObject();
    modalPush(modal);
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, inside), LRESULT(HTERROR)) << c.className;
    // Taken off before the freeze, so the HTERROR that follows can come from the freeze alone.
    modalRemove(modal);
    ASSERT_TRUE(winFreezeWindow(w)) << c.className;
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, inside), LRESULT(HTERROR)) << c.className;
    // An answer of 1 tells the system the background is done, so a frozen control is not wiped.
    // The two classes left out here are not held to that.
    if (std::string(c.className) != "MXtextbox" && std::string(c.className) != "MXgroup")
      EXPECT_EQ(SendMessageA(w, WM_ERASEBKGND, 0, 0), 1) << c.className;
    clearSent();
    SendMessageA(w, WM_SETFOCUS, 0, 0);
    EXPECT_TRUE(sentTo(o).empty()) << "a frozen window has no object " << c.className;
    // Needed before the click: while frozen the window has no object, so the handler that is to
    // destroy it would not be called.
    winThawWindow(w);
    ctl().destroyOnClick = true;
    // The handler destroys the window in the middle of this message. The procedure still has to
    // come back with 0 and do without the window and what belonged to it.
    EXPECT_EQ(SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 5)), 0) << c.className;
    EXPECT_FALSE(IsWindow(w)) << c.className;
    ctl().destroyOnClick = false;
  }
}

TEST_F(ControlProcs, AnEditBoxKeepsItsCaretAfterTypingAndClicks) {
  OBJECT_T* o = ctlObject();
  HWND box = child(o, "MXeditbox", ES_MULTILINE, 200, 80);
  SetFocus(box);
  platUserType("ab");
  platUserKey(VK_RETURN, true);
  platUserKey(VK_RETURN, false);
  platUserType("cde");
  platUserPump();
  GUI_CONTROL_FIELDS_T* f = guiControlFields(o);
  EXPECT_EQ(f->caret.line, 2);
  EXPECT_EQ(f->caret.column, 4);
  SendMessageA(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(1, 1));
  SendMessageA(box, WM_LBUTTONUP, 0, MAKELONG(1, 1));
  EXPECT_EQ(f->caret.line, 1);
  EXPECT_EQ(f->caret.column, 1);
}

// ---- List box selection ----

TEST_F(ControlProcs, ShiftSelectionWalksFromTheIndexTowardsTheAnchor) {
  OBJECT_T* o = ctlObject();
  HWND list = child(o, "MXlistbox", LBS_EXTENDEDSEL | LBS_HASSTRINGS, 100, 200);
  ASSERT_TRUE(list);
  EXPECT_EQ(GetDlgCtrlID(list), o->id) << "the control takes its object's identifier";
  for (int i = 0; i < 10; ++i) SendMessageA(list, LB_ADDSTRING, 0, LPARAM("item"));
  // Set beforehand so that the check after the walk can tell whether the flag survived it.
  o->flags |= 0x200;
  clearSent();
  // Without Shift one item is asked about (37) and, being unselected, selected (38). Item 2 also
  // becomes the anchor for the range that follows.
  SendMessageA(list, LB_SETSEL, 1, 2);
  EXPECT_EQ(seq(sentTo(o)), "37(2,0) 38(2,1) ");
  clearSent();
  shift(true);
  ctl().nestedList = list;
  // With the anchor at 2 and the index at 7, the walk visits 7, 6, 5, 4 and 3 and stops short of
  // the anchor, which is selected already. A single 14 with the index closes it.
  SendMessageA(list, LB_SETSEL, 1, 7);
  // The nested request for item 9 is refused with 0 and leaves no trace: 9 does not occur in the
  // record, and the outer walk carries on undisturbed.
  EXPECT_EQ(ctl().nestedAnswer, 0) << "a second LB_SETSEL during the walk";
  EXPECT_EQ(seq(sentTo(o)), "37(7,0) 38(7,1) 37(6,0) 38(6,1) 37(5,0) 38(5,1) 37(4,0) 38(4,1) 37(3,0) 38(3,1) 14(7,0) ");
  EXPECT_TRUE(o->flags & 0x200) << "the object flag comes back";

  // The anchor is now 7: already selected items are asked but not selected again.
  clearSent();
  // From 5 towards the anchor 7 the walk asks about 5 and 6. Both were selected by the walk
  // before, so no 38 follows, but the closing 14 is still sent.
  SendMessageA(list, LB_SETSEL, 1, 5);
  EXPECT_EQ(seq(sentTo(o)), "37(5,0) 37(6,0) 14(5,0) ");
  shift(false);

  // -99 names the current item.
  clearSent();
  // Item 4 was selected by the earlier walk. Forgetting the selection makes the object answer 0 to
  // 37, so that a 38 is due again.
  ctl().selected.clear();
  SendMessageA(list, LB_SETCARETINDEX, 4, 0);
  SendMessageA(list, LB_SETSEL, 1, WIN_CURRENT_ITEM);
  EXPECT_EQ(seq(sentTo(o)), "37(4,0) 38(4,1) ");
  // Deselecting asks nothing.
  clearSent();
  SendMessageA(list, LB_SETSEL, 0, 3);
  EXPECT_EQ(seq(sentTo(o)), "");
}

TEST_F(ControlProcs, AnAnchorBeyondAShrunkListEndsTheWalkAtItsLastItem) {
  OBJECT_T* o = ctlObject();
  HWND list = child(o, "MXlistbox", LBS_EXTENDEDSEL | LBS_HASSTRINGS, 100, 200);
  for (int i = 0; i < 10; ++i) SendMessageA(list, LB_ADDSTRING, 0, LPARAM("item"));
  // Makes item 8 the anchor while the list still has ten items.
  SendMessageA(list, LB_SETSEL, 1, 8);
  // Each deletion moves the later items up by one, so deleting index 5 five times removes the old
  // items 5 to 9 and leaves 0 to 4.
  for (int i = 0; i < 5; ++i) SendMessageA(list, LB_DELETESTRING, 5, 0);
  ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 5);
  clearSent();
  shift(true);
  // The anchor 8 no longer exists. The walk runs upwards from 2 through 3 and 4, the last item
  // left, and must not ask the object about 5, 6 or 7.
  SendMessageA(list, LB_SETSEL, 1, 2);
  EXPECT_EQ(seq(sentTo(o)), "37(2,0) 38(2,1) 37(3,0) 38(3,1) 37(4,0) 38(4,1) 14(2,0) ");
}

// ---- Scroll bar ----

TEST_F(ControlProcs, ScrollCodesMoveTheValueWithinTheRange) {
  OBJECT_T* o = ctlObject();
  HWND bar = child(o, "MXscrollbar", SBS_VERT, 16, 100);
  struct CASE_T {
    int32_t low, high, value;
    UINT code;
    int32_t thumb;
    const char* sent;     // after 566 and 521 (and the step)
  };
  // 565 sets the new value and 68 tells the distance moved, with 31 for up and 30 for down in
  // value. From 95 a step of 10 would give 105; it is held at 100, so the distance is 5. At 100
  // nothing moves and 68 is left out. Only the line and page codes ask for a step.
  const CASE_T cases[] = {
      {0, 100, 95, SB_LINEDOWN, 0, "525(0,0) 565(100,0) 68(31,5) "},
      {0, 100, 100, SB_LINEDOWN, 0, "525(0,0) 565(100,0) "},
      {0, 100, 5, SB_LINEUP, 0, "525(0,0) 565(0,0) 68(30,5) "},
      {0, 100, 50, SB_PAGEDOWN, 0, "523(0,0) 565(75,0) 68(31,25) "},
      {0, 100, 50, SB_THUMBPOSITION, 40, "565(40,0) 68(30,10) "},
      {0, 100, 50, SB_TOP, 0, "565(0,0) 68(30,50) "},
      {0, 100, 50, SB_BOTTOM, 0, "565(100,0) 68(31,50) "},
      {-50, 50, 0, SB_TOP, 0, "565(-50,0) 68(30,50) "},   // the minimum is signed
  };
  for (const CASE_T& c : cases) {
    // Set afresh for each case, because the 565 of the case before has overwritten it through the
    // handler.
    ctl().scrollValue = c.value;
    // Both ends of the range travel in one 32-bit answer, the low end as the first argument of
    // guiPack.
    ctl().scrollRange = guiPack(c.low, c.high);
    clearSent();
    EXPECT_EQ(SendMessageA(bar, WM_VSCROLL, MAKELONG(WORD(c.code), WORD(c.thumb)), LPARAM(bar)), 0);
    EXPECT_EQ(seq(sentTo(o)), std::string("566(0,0) 521(0,0) ") + c.sent) << c.code << " from " << c.value;
  }
  clearSent();
  SendMessageA(bar, WM_VSCROLL, SB_ENDSCROLL, LPARAM(bar));
  EXPECT_EQ(seq(sentTo(o)), "") << "the end of a scroll asks nothing";
}

// ---- Combo box ----

TEST_F(ControlProcs, AComboBoxTellsItsStoredHeightOnlyWhenItHasOne) {
  OBJECT_T* o = ctlObject();
  HWND combo = child(o, "MXcombobox", CBS_DROPDOWN, 100, 120);
  ASSERT_TRUE(combo);
  for (int32_t stored : {0, 25}) {
    // With a stored height the object is told 25, not the 130 asked of the window; with 0 it is
    // told nothing at all.
    guiWindowPart(o)->height = stored;
    clearSent();
    // The width differs in each round, 90 and then 115, so both calls are real size changes. The
    // second argument of 650 is that width.
    SetWindowPos(combo, 0, 0, 0, 90 + stored, 130, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::vector<int32_t> got = messagesTo(o);
    if (stored) EXPECT_EQ(seq(sentTo(o)), "650(25,115) ");
    else EXPECT_EQ(got, std::vector<int32_t>{}) << seq(sentTo(o));
  }
}

TEST_F(ControlProcs, DialogKeysTypedIntoAComboEditStayOutOfTheEdit) {
  OBJECT_T* o = ctlObject();
  HWND combo = child(o, "MXcombobox", CBS_DROPDOWN, 100, 120);
  HWND edit = winComboEditOf(combo);
  ASSERT_TRUE(edit);
  // The recorder goes in before winSubclassComboEdit is called, so it lies beneath the procedure
  // put on there and sees what that one lets through.
  editOriginal = reinterpret_cast<WNDPROC>(uintptr_t(GetWindowLongA(edit, GWL_WNDPROC)));
  // The procedure's address passes through a LONG, so it has to fit into 32 bits.
  SetWindowLongA(edit, GWL_WNDPROC, LONG(uintptr_t(&recordingEdit)));
  ASSERT_EQ(winSubclassComboEdit(combo), edit);
  EXPECT_EQ(HWND(GetPropA(edit, "ComboControl")), combo);
  // Tab (9), Return (13) and Escape (27) belong to the dialog and are held back, while the letters
  // before and after them pass. This shows that holding one back does not affect the next.
  for (WPARAM c : {WPARAM('a'), WPARAM(9), WPARAM(13), WPARAM(27), WPARAM('b')}) SendMessageA(edit, WM_CHAR, c, 1);
  EXPECT_EQ(editChars, (std::vector<WPARAM>{'a', 'b'}));
  // A key the program took leaves its character out as well, once.
  editChars.clear();
  // The handler now leaves WINF_HANDLED standing, which marks the key as taken by the program. The
  // character belonging to that key must then be dropped.
  winRecord().behave.passKeys = false;
  SendMessageA(edit, WM_KEYDOWN, 'C', 1);
  EXPECT_TRUE(guiWindowPart(o)->flags & WINF_HANDLED);
  SendMessageA(edit, WM_CHAR, 'c', 1);
  // Tab is held back for being a dialog key, whatever the mark says. By the check below the mark
  // is used up, so the later 'd' reaches the edit again.
  SendMessageA(edit, WM_CHAR, 9, 1);
  EXPECT_TRUE(editChars.empty());
  EXPECT_FALSE(guiWindowPart(o)->flags & WINF_HANDLED);
  SendMessageA(edit, WM_CHAR, 'd', 1);
  EXPECT_EQ(editChars, (std::vector<WPARAM>{'d'}));
  // Focus notices go to the combo box's object.
  clearSent();
  SendMessageA(edit, WM_SETFOCUS, 0, 0);
  std::vector<int32_t> focus;
  for (int32_t m : messagesTo(o))
    if (m == MSG_WIN_FOCUS || m == MSG_WIN_FOCUS_STATE) focus.push_back(m);
  EXPECT_EQ(focus, (std::vector<int32_t>{MSG_WIN_FOCUS, MSG_WIN_FOCUS_STATE}));
}

// The masked entry's own messages and the thumb of a spin.
TEST_F(ControlProcs, EntryMessagesBecomeObjectMessagesWithTheWindowIdentifier) {
 // Both classes must translate these messages alike, so the same cases run for each.
 for (const char* className : {"MXentry", "MXcombobox"}) {
  OBJECT_T* o = ctlObject();
  HWND entry = child(o, className, 0, 100, 20);
  ASSERT_TRUE(entry);
  // The first argument of each object message is the window's identifier, which `child` set to the
  // object's id.
  int32_t id = o->id;
  struct CASE_T {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int32_t sent, a2;
    LRESULT answer;
  };
  // The validation passes its lParam on as the second argument and returns the object's answer,
  // 0x77. A thumb move passes the position from the high word, here 12; the other two carry 0.
  const CASE_T cases[] = {
      {0x442, 0, 0, MSG_CTL_SPUN, 0, 0},
      {0x444, 0, 0, MSG_CTL_PROMPT, 0, 0},
      {0x446, 0, 5, MSG_CTL_VALIDATE, 5, 0x77},
      {WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, 12), 0, MSG_CTL_SPUN, 12, 0},
  };
  for (const CASE_T& c : cases) {
    clearSent();
    EXPECT_EQ(SendMessageA(entry, c.message, c.wParam, c.lParam), c.answer) << className << " " << c.message;
    EXPECT_EQ(seq(sentTo(o)), std::to_string(c.sent) + "(" + std::to_string(id) + "," + std::to_string(c.a2) + ") ")
        << className;
  }
  clearSent();
  // Of the scroll codes tried, only the thumb position counts as a spin. A line step is swallowed
  // with 0 and the object hears nothing.
  EXPECT_EQ(SendMessageA(entry, WM_VSCROLL, SB_LINEDOWN, 0), 0);
  EXPECT_TRUE(sentTo(o).empty());
 }
}

// ---- Group box colours ----

TEST_F(ControlProcs, AGroupBoxColoursForeignChildrenThroughTheReflectedMessage) {
  HBRUSH red = CreateSolidBrush(RGB(200, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 200));
  WNDCLASSA wc{};
  wc.lpfnWndProc = colourChildProc;
  wc.hInstance = winClassInstance();
  // The brush the silent child has to end up with: its own reflected answer is 0, so the colour
  // must come from its class.
  wc.hbrBackground = blue;
  wc.lpszClassName = "VxColourChild";
  ASSERT_NE(RegisterClassA(&wc), 0);
  OBJECT_T* group = ctlObject();
  HWND box = child(group, "MXgroup", BS_GROUPBOX, 200, 100);
  ASSERT_TRUE(box);
  HWND answering = CreateWindowExA(0, "VxColourChild", "", WS_CHILD | WS_VISIBLE, 10, 20, 30, 30, box, 0,
                                   winClassInstance(), nullptr);
  // Set before anything is painted, as painting waits for the UpdateWindow and the pump below. The
  // second child gets no brush and so stays at 0.
  SetWindowLongA(answering, GWL_USERDATA, LONG(red));
  HWND silent = CreateWindowExA(0, "VxColourChild", "", WS_CHILD | WS_VISIBLE, 50, 20, 30, 30, box, 0,
                                winClassInstance(), nullptr);
  OBJECT_T* own = ctlObject();
  guiWindowPart(own)->backColour = RGB(0, 160, 0);
  // A child of the group box, not of the top window, so its colour question goes to the same
  // procedure as those of the two foreign children.
  HWND ours = child(own, "MXstatic", SS_LEFT, 30, 30, box);
  // `child` places its windows at 10,10, where this one would overlap the first foreign child. At
  // 90,20 the three stand side by side.
  MoveWindow(ours, 90, 20, 30, 30, TRUE);
  UpdateWindow(top_);
  platUserPump();
  auto pixel = [](HWND w) {
    HDC dc = GetDC(w);
    // The middle of a 30 by 30 window, away from its edges.
    COLORREF c = GetPixel(dc, 15, 15);
    ReleaseDC(w, dc);
    return c;
  };
  EXPECT_EQ(pixel(answering), RGB(200, 0, 0)) << "the reflected answer";
  EXPECT_EQ(pixel(silent), RGB(0, 0, 200)) << "no answer: the child's class brush";
  EXPECT_EQ(pixel(ours), RGB(0, 160, 0)) << "a runtime child: its object's brush";
  // The children go with the box. This has to come before UnregisterClassA, which fails while a
  // window of the class still exists.
  DestroyWindow(box);
  UnregisterClassA("VxColourChild", winClassInstance());
  DeleteObject(red);
  DeleteObject(blue);
}

// ---- Line control ----

TEST_F(ControlProcs, ALinePaintsOnlyWithALineColour) {
  struct CASE_T {
    int32_t colour, width, orientation;
    POINT onLine;
    bool drawn;
  };
  // Without a colour nothing is drawn. A horizontal line runs along the top edge, so (10,0) lies
  // on it; a vertical one runs down the left edge, so (0,10) does.
  const CASE_T cases[] = {{0, 2, 1, {10, 0}, false}, {1, 2, 1, {10, 0}, true}, {1, 1, 0, {0, 10}, true}};
  for (const CASE_T& c : cases) {
    OBJECT_T* o = ctlObject();
    WINDOW_PART_T* part = guiWindowPart(o);
    part->width = 50;
    part->height = 20;
    GUI_LINE_WORDS_T* l = guiLineWords(o);
    ASSERT_TRUE(l);
    l->colour1 = c.colour;
    l->colour2 = 0;
    l->width = c.width;
    l->horizontal = c.orientation;
    HWND line = child(o, "MXline", 0, 50, 20);
    ASSERT_TRUE(line);
    // Lets the first paint happen now. Otherwise it could come after the green fill and be
    // mistaken for the one under test.
    platUserPump();
    HDC dc = GetDC(line);
    RECT all{0, 0, 50, 20};
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    // Green serves as the witness: wherever the control neither draws nor erases, it is still
    // there after the repaint.
    FillRect(dc, &all, green);
    DeleteObject(green);
    ReleaseDC(line, dc);
    // TRUE asks for the background to be erased as well, so green at a place off the line shows
    // that the control declined to do it.
    InvalidateRect(line, nullptr, TRUE);
    UpdateWindow(line);
    dc = GetDC(line);
    // (25,12) lies off the line in both orientations.
    COLORREF on = GetPixel(dc, c.onLine.x, c.onLine.y), off = GetPixel(dc, 25, 12);
    ReleaseDC(line, dc);
    // The colour is an index into the system colours, not an RGB value, so 1 is expected as
    // GetSysColor(1).
    EXPECT_EQ(on, c.drawn ? GetSysColor(c.colour) : RGB(0, 160, 0)) << c.colour << " " << c.orientation;
    EXPECT_EQ(off, RGB(0, 160, 0)) << "nothing is erased";
    DestroyWindow(line);
  }
}

// ---- Forms ----

TEST_F(ControlProcs, AnEntryChangeInAFormAsksWhetherTheChangeIsDone) {
  OBJECT_T* form = ctlObject();
  HWND formWindow = child(form, "MXform", 0, 200, 100);
  OBJECT_T* entry = ctlObject();
  HWND edit = child(entry, "MXedit", 0, 80, 20, formWindow);
  ASSERT_TRUE(edit);
  int32_t id = entry->id;
  for (int32_t changed : {0, 1}) {
    ctl().changedAnswer = changed;
    clearSent();
    // Sent to the form as the edit control would notify it. The form passes it to the entry's
    // object as 648 with both parameters and hears nothing itself.
    LRESULT answer = SendMessageA(formWindow, WM_COMMAND, MAKELONG(WORD(id), EN_CHANGE), LPARAM(edit));
    EXPECT_EQ(answer, 0x33);
    // The object's answer to 648 is not only returned but also stored as the key target.
    EXPECT_EQ(objGetKeyTarget(), 0x33);
    std::string expected = "648(" + std::to_string(MAKELONG(WORD(id), EN_CHANGE)) + "," + std::to_string(edit) +
                           ") 145(" + std::to_string(id) + ",0) ";
    // After 648 the entry is asked 145. An answer of 0 brings a 146 as well; any other answer,
    // here 1, ends the matter.
    if (!changed) expected += "146(" + std::to_string(id) + ",1) ";
    EXPECT_EQ(seq(sentTo(entry)), expected);
    EXPECT_TRUE(sentTo(form).empty());
  }
  // 0x33 is a made-up answer and no object, and the key target outlives the test, so it is
  // cleared.
  objSetKeyTarget(0);
}

// ---- Dialogs ----

TEST_F(ControlProcs, DialogSizeLimitsAreTheObjectsUnitsTimesItsLimits) {
  OBJECT_T* o = ctlObject();
  HWND dialog = window(o, "MXDialogClass");
  ASSERT_TRUE(dialog);
  MINMAXINFO system{};
  // The limits the system gives by itself, for comparison in the cases where the object's limits
  // do not apply.
  DefWindowProcA(dialog, WM_GETMINMAXINFO, 0, LPARAM(&system));
  struct CASE_T {
    int32_t unitX, unitY, minWidth, minHeight;
    POINT expected;
  };
  // A limit is multiplied by its unit and divided by 10000: 100 * 20000 / 10000 = 200. With units
  // 5000 and 15000 the limits 3 and 1 both give 1.5, cut to 1. Unequal units also reveal swapped
  // axes, as 3 * 15000 would give 4.
  const CASE_T cases[] = {
      {20000, 20000, 100, 50, {200, 100}},
      {5000, 15000, 3, 1, {1, 1}},               // toward zero
      {20000, 20000, 0, 0, system.ptMinTrackSize},
      {1, 1, 1, 1, system.ptMinTrackSize},       // a result of 0 keeps the system's value
  };
  for (const CASE_T& c : cases) {
    // The vertical unit comes first in the packed answer.
    ctl().fontUnits = guiPack(c.unitY, c.unitX);
    guiWindowPart(o)->layout[10] = c.minWidth;
    guiWindowPart(o)->layout[11] = c.minHeight;
    // Starts as zeros, so the system values found in it afterwards must have been filled in while
    // the message was handled.
    MINMAXINFO info{};
    EXPECT_EQ(SendMessageA(dialog, WM_GETMINMAXINFO, 0, LPARAM(&info)), 0);
    EXPECT_EQ(info.ptMinTrackSize.x, c.expected.x) << c.minWidth;
    EXPECT_EQ(info.ptMinTrackSize.y, c.expected.y) << c.minHeight;
    EXPECT_EQ(info.ptMaxTrackSize.x, system.ptMaxTrackSize.x) << "zero maxima leave the system's";
    EXPECT_EQ(info.ptMaxTrackSize.y, system.ptMaxTrackSize.y);
  }
}

TEST_F(ControlProcs, MovingAChildDialogTellsItsPlaceInTheParentOnce) {
  OBJECT_T* o = ctlObject();
  guiWindowPart(o)->style = WS_CHILD | WS_VISIBLE;
  HWND dialog = child(o, "MXDialogClass", WS_CAPTION, 120, 80);
  ASSERT_TRUE(dialog);
  clearSent();
  // Armed after creation, so the move made from inside 502 happens during the SetWindowPos below
  // and not while the window is being set up.
  ctl().moveAgain = dialog;
  SetWindowPos(dialog, 0, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(seq(sentTo(o)), "502(40,30) 630(0,0) ") << "the move made during 502 is not told";
  RECT r{};
  GetWindowRect(dialog, &r);
  MapWindowPoints(0, top_, reinterpret_cast<POINT*>(&r), 2);
  // The inner move to 60,70 was carried out although the object was not told of it. Only the
  // notice is held back, not the move.
  EXPECT_EQ(r.left, 60);
  clearSent();
  SetWindowPos(dialog, 0, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A change of size is told height first, as 650(50,100) for 100 wide and 50 high, and 630
  // follows it as it follows a move.
  EXPECT_EQ(seq(sentTo(o)), "650(50,100) 630(0,0) ");
}

// ---- Dropped files ----

TEST_F(ControlProcs, DroppedFilesReachTheWindowsObjectOneByOne) {
  OBJECT_T* o = ctlObject();
  // Has to be set before the window is created, since the extended style checked below follows
  // from it.
  guiWindowPart(o)->dropFiles = 1;
  HWND w = window(o, "MXWinClass");
  ASSERT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  std::string longName(300, 'n');
  RECT r{};
  GetWindowRect(w, &r);
  // The names cover a plain one, one with a byte above 127 that has to change code page (0xE9
  // becomes 0x82), and one of 300 characters. The second argument of each notice is 1 only for the
  // last file.
  ASSERT_TRUE(platUserDropFiles(r.left + 150, r.top + 100, {"/tmp/a.txt", "caf\xE9.txt", longName}));
  platUserPump();
  ASSERT_EQ(ctl().dropped.size(), 3u);
  EXPECT_EQ(ctl().dropped[0], std::make_pair(std::string("/tmp/a.txt"), 0));
  EXPECT_EQ(ctl().dropped[1], std::make_pair(std::string("caf\x82.txt"), 0)) << "in the OEM code page";
  EXPECT_EQ(ctl().dropped[2], std::make_pair(longName.substr(0, 259), 1)) << "cut to 259, the last with 1";
}

TEST_F(ControlProcs, ADropOnAWindowWithoutObjectIsStillFinished) {
  HWND w = window(nullptr, "MXWinClass");
  // No object is there to ask for drops, so the window is made to accept them directly.
  DragAcceptFiles(w, TRUE);
  RECT r{};
  GetWindowRect(w, &r);
  ASSERT_TRUE(platUserDropFiles(r.left + 150, r.top + 100, {"/tmp/a.txt", "/tmp/b.txt"}));
  MSG m{};
  // Taken from the queue by hand because the test needs the drop handle before and after the
  // message is handled.
  ASSERT_TRUE(PeekMessageA(&m, w, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
  HDROP drop = HDROP(m.wParam);
  // The index 0xFFFFFFFF asks for the number of files. It is 2 while the drop is open and 0 once
  // the handle has been given back.
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  DispatchMessageA(&m);
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u) << "the drop is finished";
  EXPECT_TRUE(ctl().dropped.empty());
}

// ---- MDI ----

TEST_F(ControlProcs, AnActivatedMdiChildPutsItsMenuIntoTheFrame) {
  OBJECT_T* frameObject = ctlObject();
  HWND frame = window(frameObject, "MXFrameClass");
  ASSERT_TRUE(frame);
  OBJECT_T* clientObject = ctlObject();
  // The creation parameter of an MDI client is taken up by its CLIENTCREATESTRUCT, so the object
  // is handed over through this global instead. The client must clear it, or the next window could
  // claim the same object.
  guiSetCreatingObject(clientObject);
  CLIENTCREATESTRUCT ccs{0, 100};
  HWND client = CreateWindowExA(0, "MXMDIClient", "", WS_CHILD | WS_VISIBLE, 0, 0, 280, 160, frame, 0,
                                winClassInstance(), &ccs);
  ASSERT_TRUE(client);
  EXPECT_EQ(guiGetCreatingObject(), nullptr) << "the client takes the object under creation";
  EXPECT_EQ(winObjectFromWindow(client), clientObject);
  // The frame has to know its client window before a document is opened in it.
  guiWindowFields(frameObject)->clientWindow = client;
  OBJECT_T* menu = ctlObject();
  HMENU bar = CreateMenu();
  // A menu object keeps its menu handle in the window field. The child below names this object by
  // id, and the handle is found through it.
  guiWindowPart(menu)->window = HWND(bar);
  OBJECT_T* childObject = ctlObject();
  ASSERT_TRUE(guiContainerOf(childObject));
  guiContainerOf(childObject)->menuObject = menu->id;
  clearSent();
  // Set again for the document, since the client has used up the earlier setting.
  guiSetCreatingObject(childObject);
  // A visible new document is activated during its creation, and that activation is what puts the
  // menu into the frame.
  HWND doc = CreateMDIWindowA("MXMDIChildClass", "doc", WS_VISIBLE, 0, 0, 100, 80, client, winClassInstance(), 0);
  ASSERT_TRUE(doc);
  EXPECT_EQ(GetMenu(frame), bar);
  bool drawn = false;
  // GetMenu shows only that the menu was attached. This checks that the frame's menu bar was
  // redrawn as well.
  for (HWND h : platUserMenuBarsDrawn()) drawn |= h == frame;
  EXPECT_TRUE(drawn);
  EXPECT_EQ(guiContainerOf(frameObject)->activeMenuObject, menu->id) << "the frame keeps the menu shown";
  std::vector<int32_t> got = messagesTo(childObject);
  EXPECT_NE(std::find(got.begin(), got.end(), MSG_CHILD_ACTIVATE), got.end()) << seq(sentTo(childObject));
  DestroyWindow(frame);
  // The object gives up the handle before the menu behind it is destroyed.
  guiWindowPart(menu)->window = 0;
  DestroyMenu(bar);
}

// ---- Ancestry ----

TEST_F(ControlProcs, AncestryTests) {
  OBJECT_T* a = ctlObject();
  OBJECT_T* b = objCreate(a, CTL_RECORD_SIZE, ctlCls_, "", 1, 0, 0);
  // An object counts as part of its own chain, the relation runs upwards only, and a null on
  // either side gives 0.
  EXPECT_EQ(objIsInParentChain(b, a), 1);
  EXPECT_EQ(objIsInParentChain(b, b), 1);
  EXPECT_EQ(objIsInParentChain(a, b), 0);
  EXPECT_EQ(objIsInParentChain(nullptr, a), 0);
  EXPECT_EQ(objIsInParentChain(a, nullptr), 0);
  HWND inner = child(ctlObject(), "MXstatic");
  EXPECT_EQ(winIsSameOrDescendant(inner, top_), 1);
  EXPECT_EQ(winIsSameOrDescendant(inner, inner), 1);
  EXPECT_EQ(winIsSameOrDescendant(top_, inner), 0);
  // Equal handles give 1 before anything else matters, even two zeros. A zero against a real
  // window gives 0.
  EXPECT_EQ(winIsSameOrDescendant(0, 0), 1);
  EXPECT_EQ(winIsSameOrDescendant(0, top_), 0);
  EXPECT_EQ(winIsSameOrDescendant(0x12345678, 0x12345678), 1) << "no window: the handles are compared";
}
}  // namespace

namespace {
// ---- Program-defined classes ----

// A class derived from "MXcontrol": a mapped mouse message goes first to
// the program, which may take it; otherwise the click is told as usual.
TEST_F(ControlProcs, AProgramClassOverTheRuntimesControlMapsItsMouseMessages) {
  int32_t index = winRegisterCustomClass("VxPad", "MXcontrol");
  ASSERT_GT(index, 0);
  // WIN_CUSTOM_FAILED is above 0, so a positive index alone does not prove success; both bounds
  // have to be checked.
  ASSERT_LT(index, WIN_CUSTOM_FAILED);
  OBJECT_T* o = ctlObject();
  // The flag and the index must be in the object before CreateWindowExA, because the binding takes
  // place at WM_NCCREATE.
  guiWindowPart(o)->flags |= WINF_CUSTOM_CLASS;
  guiWindowPart(o)->customClass = index;
  HWND pad = child(o, "VxPad", 0, 80, 40);
  ASSERT_TRUE(pad);
  ASSERT_EQ(winObjectFromWindow(pad), o) << "bound at WM_NCCREATE";
  winMapMessage(index, WM_LBUTTONDOWN, 901);
  clearSent();
  SendMessageA(pad, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(3, 4));
  // The handler answers 0 to 901, so the program does not take the click and the usual two
  // messages follow. The unmapped button release brings only its usual pair.
  EXPECT_EQ(messagesTo(o), (std::vector<int32_t>{901, MSG_POINTER_POSITION, MSG_LBUTTON_DOWN}));
  clearSent();
  SendMessageA(pad, WM_LBUTTONUP, 0, MAKELONG(3, 4));
  EXPECT_EQ(messagesTo(o), (std::vector<int32_t>{MSG_POINTER_POSITION, MSG_LBUTTON_UP})) << "unmapped";
  DestroyWindow(pad);
}

// 1525 to a docking tool panel's window: only an open gate clears the
// state bit.
TEST_F(ControlProcs, TheToolPanelMessageNeedsTheOpenGate) {
  // The same recording handler under another class type, so that the object gets the tool panel
  // fields the test sets.
  int32_t panelClass = clsAddClass(ctlHandler, UI_CLASS_TOOL_PANEL, 0, 0, 0, -1);
  ASSERT_GT(panelClass, 0);
  for (int32_t gate : {0, 1}) {
    OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), CTL_RECORD_SIZE, panelClass, "", 1, 0, 0);
    HWND w = window(o, "MXWinClass");
    GUI_TOOL_PANEL_FIELDS_T* f = guiToolPanelFields(o);
    ASSERT_TRUE(f);
    f->gate = gate;
    f->state = 0xF;
    // WM_USER is 1024, so this is message 1525. With the gate open the state goes from 0xF to 0x7,
    // losing the bit of value 8; with it closed all four bits stay.
    EXPECT_EQ(SendMessageA(w, WM_USER + 501, 0, 0), 0);
    EXPECT_EQ(f->state, gate ? 0x7 : 0xF) << gate;
  }
}
}  // namespace

namespace {
std::vector<DRAWITEMSTRUCT> painted;
// Copies the structure, as the pointer belongs to the message and cannot be kept beyond the call.
void recordPainted(DRAWITEMSTRUCT* item) { painted.push_back(*item); }

// Owner-drawn rows reach the list classes' painters with the object's id
// as their item data; the combo box's own item data becomes the item.
TEST_F(ControlProcs, OwnerDrawnRowsGoToThePaintersWithTheObjectsId) {
  painted.clear();
  winItemPainters = {recordPainted, recordPainted};
  struct CASE_T {
    const char* className;
    LRESULT answer;
    UINT itemId;
  };
  for (const CASE_T& c : {CASE_T{"MXlistbox", 1, 3}, CASE_T{"MXcombobox", 0, 42}}) {
    OBJECT_T* o = ctlObject();
    HWND w = child(o, c.className, 0, 100, 100);
    DRAWITEMSTRUCT item{};
    // Row 3 and item data 42 differ from each other, so the result shows which of them reached the
    // painter as the item: 3 for the list box, 42 for the combo box.
    item.itemID = 3;
    item.itemData = 42;
    item.hwndItem = w;
    painted.clear();
    EXPECT_EQ(SendMessageA(w, WM_DRAWITEM, 0, LPARAM(&item)), c.answer) << c.className;
    ASSERT_EQ(painted.size(), 1u) << c.className;
    EXPECT_EQ(painted[0].itemData, DWORD(o->id)) << c.className;
    EXPECT_EQ(painted[0].itemID, c.itemId) << c.className;
  }
  // The painters are shared by the whole program, so the recording ones are taken out again.
  winItemPainters = {};
}
}  // namespace

namespace {
// A program class over one of the runtime's controls: the program's method
// for a mapped message runs once, and what the message becomes is told once.
TEST_F(ControlProcs, AProgramClassOverARuntimeControlHearsEachMessageOnce) {
  struct CASE_T {
    const char* name;
    const char* base;
    DWORD style;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int32_t told;      // the object message the Windows message becomes
  };
  // The bases cover focus, mouse and key messages. WM_KILLFOCUS is expected as the same object
  // message as WM_SETFOCUS, so the combo box case also checks losing the focus.
  const CASE_T cases[] = {
      {"VxEditPad", "MXedit", 0, WM_SETFOCUS, 0, 0, MSG_WIN_FOCUS},
      {"VxListPad", "MXlistbox", LBS_HASSTRINGS, WM_SETFOCUS, 0, 0, MSG_WIN_FOCUS},
      {"VxComboPad", "MXcombobox", CBS_DROPDOWN, WM_KILLFOCUS, 0, 0, MSG_WIN_FOCUS},
      {"VxButtonPad", "MXbutton", BS_PUSHBUTTON, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(3, 4), MSG_LBUTTON_DOWN},
      {"VxTextPad", "MXtextbox", 0, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(3, 4), MSG_LBUTTON_DOWN},
      {"VxFormPad", "MXform", 0, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(3, 4), MSG_LBUTTON_DOWN},
      {"VxLinePad", "MXline", 0, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(3, 4), MSG_LBUTTON_DOWN},
      {"VxMenuPad", "MXmenu", 0, WM_KEYDOWN, 'K', 1, MSG_KEY},
  };
  for (const CASE_T& c : cases) {
    int32_t index = winRegisterCustomClass(c.name, c.base);
    ASSERT_GT(index, 0) << c.name;
    ASSERT_LT(index, WIN_CUSTOM_FAILED) << c.name;
    OBJECT_T* o = ctlObject();
    guiWindowPart(o)->flags |= WINF_CUSTOM_CLASS;
    guiWindowPart(o)->customClass = index;
    HWND w = child(o, c.name, c.style, 100, 60);
    ASSERT_TRUE(w) << c.name;
    ASSERT_EQ(winObjectFromWindow(w), o) << c.name;
    winMapMessage(index, int32_t(c.message), 901);
    clearSent();
    SendMessageA(w, c.message, c.wParam, c.lParam);
    std::vector<int32_t> got = messagesTo(o);
    // The program's class procedure and the base control's procedure both lie in the path of the
    // message. Counting exactly one of each catches a message told by both of them as well as one
    // told by neither.
    EXPECT_EQ(std::count(got.begin(), got.end(), 901), 1) << c.name << ": " << seq(sentTo(o));
    EXPECT_EQ(std::count(got.begin(), got.end(), c.told), 1) << c.name << ": " << seq(sentTo(o));
    DestroyWindow(w);
  }
}
}  // namespace

namespace {
// A container that keeps the names of the files dropped on it.
std::vector<std::pair<std::string, int32_t>> containerDrops;
// Keeps the drop notices to itself and leaves the rest, including 1611, to the container handler.
// That one sends the files back to the same object, so they arrive here as MSG_FILE_DROPPED.
int32_t dropContainerHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_FILE_DROPPED && o) {
    containerDrops.emplace_back(reinterpret_cast<const char*>(uintptr_t(uint32_t(a1))), a2);
    return 0;
  }
  return MXGUICONTAINERHANDLER(o, m, a1, a2);
}

// The container's hand-over (1611) of a drop the program received: the
// files reach the container's object like those dropped on its window.
TEST_F(ControlProcs, AContainerHandsADropOnToItsObject) {
  containerDrops.clear();
  int32_t cls = clsAddClass(dropContainerHandler, 31, 0, 0, 0, -1);
  ASSERT_GT(cls, 0);
  OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), GUI_CONTAINER_RECORD_SIZE, cls, "", 1, 0, 0);
  ASSERT_TRUE(o);
  HWND w = window(o, "MXWinClass");
  ASSERT_EQ(guiWindowPart(o)->window, w);
  DragAcceptFiles(w, TRUE);
  RECT r{};
  GetWindowRect(w, &r);
  ASSERT_TRUE(platUserDropFiles(r.left + 150, r.top + 100, {"/tmp/a.txt", "/tmp/b.txt"}));
  // The message is removed without being dispatched, so the window procedure does not see the drop
  // and the files can only arrive through 1611.
  MSG m{};
  ASSERT_TRUE(PeekMessageA(&m, w, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
  HDROP drop = HDROP(m.wParam);
  // The handle is passed as a 32-bit message argument. The hand-over also ends the drop, so the
  // handle must not be used for its files afterwards.
  objSend(o, 1611, int32_t(uintptr_t(drop)), 0);
  EXPECT_EQ(containerDrops, (std::vector<std::pair<std::string, int32_t>>{{"/tmp/a.txt", 0}, {"/tmp/b.txt", 1}}));
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u) << "the drop is finished";
}
}  // namespace
