// The masked-entry window as a real window on the virtual screen: keystroke
// scripts typed through the window system's test interface, with what the
// control then shows, stores and tells its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/clock/clock.h"
#include "platform/comctl/commctrl.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/user/controls/tests/ctlfixture.h"
#include "platform/user/userinput.h"
#include "runtime-ext/maskwork/maskwork.h"

namespace {
// The control's own messages lie above WM_USER (1024). Others appear in the tests as bare numbers:
// 176 and 177 are the standard EM_GETSEL and EM_SETSEL, 1066 fills in the rectangle of the text,
// and 1073 answers how far the text is scrolled.
enum : UINT {
  HM_GETVALUE = 1064, HM_SETVALUE = 1065, HM_SETBUTTON = 1088, HM_GETTEXTPTR = 1089, HM_BUTTONCLICK = 1090,
  HM_GETBUTTON = 1091, HM_SPIN = 1094, HM_OVERWRITE = 1069, HM_SETOVERWRITE = 1070, HM_MAXLENGTH = 1068,
  HM_TYPE = 1132, HM_QUIET = 1143, HM_ACCEPT = 1155, HM_NOVALUE = 1156, HM_SETMAX = 1084, HM_GETMIN = 1085,
};

// These are globals because a window procedure is a plain function and can't carry a test's state.
// SetUp empties the list, as it outlives a single test.
std::vector<std::pair<UINT, LPARAM>> controlMessages;
WNDPROC controlProc = nullptr;
// Notes the two button messages and passes everything on, so the control behaves as before.
// controlProc must be set before this procedure is installed.
LRESULT recordingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == HM_BUTTONCLICK || m == HM_SPIN) controlMessages.push_back({m, lp});
  return CallWindowProcA(controlProc, h, m, wp, lp);
}

// The fixture plays the owner of the controls. Its parent window records notifications, and a test
// can have it answer chosen codes by accepting the value or by destroying the control.
class HEditTest : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    // The common controls must exist before the loop below can look up "msctls_updown32".
    InitCommonControls();
    ASSERT_EQ(MaskworkRegisterClasses(), 1);
    // The runtime's button classes, over the standard ones.
    for (auto [base, name] : {std::pair{"button", "HPromptBtn"}, std::pair{"msctls_updown32", "HSpinBtn"}}) {
      // The standard class is read, renamed and registered again, so the new class keeps the
      // standard window procedure and differs in name and instance.
      WNDCLASSA wc{};
      ASSERT_TRUE(GetClassInfoA(0, base, &wc));
      wc.lpszClassName = name;
      wc.hInstance = 0x1234;
      ASSERT_NE(RegisterClassA(&wc), 0);
    }
    proc = [this](HWND, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      if (m == WM_COMMAND) {
        // For a control's WM_COMMAND, lParam is its window handle. The check comes before the
        // owner's own reactions, since those may destroy the window.
        if (!IsWindow(HWND(lp))) ++fromGone_;
        notes_.push_back(NOTE_T{m, wp, lp});
        // The acceptance is sent from inside the notification, while the control is still waiting
        // for the owner's answer. Destroying comes last because the acceptance needs a live
        // window.
        if (accept_.count(HIWORD(wp))) SendMessageA(HWND(lp), HM_ACCEPT, 0, 0);
        if (destroyOn_.count(HIWORD(wp))) DestroyWindow(HWND(lp));
      }
      // Tab in an entry ends up here as a request to move on. Giving the focus to the plain edit
      // control is what makes key(VK_TAB) leave the entry and commit its value.
      if (m == WM_NEXTDLGCTL) {
        SetFocus(other_);
        *r = 0;
        return true;
      }
      return false;
    };
    other_ = ctl("edit", "", 0, 10, 200, 100, 20, 99);
    platClipboardReset();
    // The platform's list of beeps goes on growing across tests, so its present length is the zero
    // point for newBeeps.
    beeps_ = platUserBeeps().size();
    controlMessages.clear();
  }
  void TearDown() override {
    // A clock left in manual mode would stand still for the tests that follow.
    if (platClockIsManual()) platClockSetManual(false);
    if (platWallClockIsManual()) platWallClockSetManual(false);
    CtlTest::TearDown();
  }
  // A creation text starting with % gives a type letter and a storage letter, then optionally a
  // mask, a length or a range: "%nd|0;100|" is a number stored as a double between 0 and 100.
  // Without the % the whole string is the initial text.
  HWND entry(const char* creation, DWORD style = 0, int id = 7) {
    HWND h = ctl("HEdit_SS", creation, style, 10, 10, 200, 24, id);
    // Overwrite mode is shared by the controls, so one test's Insert key could change another's
    // typing unless it is reset here.
    if (h) SendMessageA(h, HM_SETOVERWRITE, 0, 0);
    return h;
  }
  // The message answers with a pointer to the control's text. Copying it at once keeps the result
  // from changing with later typing.
  static std::string shown(HWND h) { return reinterpret_cast<const char*>(SendMessageA(h, HM_GETTEXTPTR, 0, 0)); }
  // T must match the storage letter: int32_t for l, double for d, int8_t for b. This reads the
  // committed value, so the tests usually press Tab first; what is still being typed is seen
  // through shown.
  template <class T>
  static T stored(HWND h) {
    T v{};
    SendMessageA(h, HM_GETVALUE, sizeof v, LPARAM(&v));
    return v;
  }
  // The size passed in limits the copy to this buffer. The test of the longest text brings a
  // larger one of its own.
  static std::string storedText(HWND h) {
    char buf[256] = {};
    SendMessageA(h, HM_GETVALUE, sizeof buf, LPARAM(buf));
    return buf;
  }
  // The codes the control sent, without the per-character 0x400 and 0x300.
  std::vector<WORD> events(HWND h) const {
    std::vector<WORD> out;
    for (WORD c : codes(h))
      if (c != 0x300 && c != 0x400) out.push_back(c);
    return out;
  }
  // Typing only queues the input; the pump delivers it, so the control has reacted by the time
  // this returns.
  void type(const char* keys) {
    platUserType(keys);
    platUserPump();
  }
  // The modifier stays down while the key is handled, because the control has to see both
  // together.
  void chord(UINT modifier, UINT vk) {
    platUserKey(modifier, true);
    key(vk);
    platUserKey(modifier, false);
    platUserPump();
  }
  // Counts from the start of the test, not from the last call, so tests with several refusals
  // expect a running total.
  size_t newBeeps() const { return platUserBeeps().size() - beeps_; }

  HWND other_ = 0;
  // Both sets hold notification codes, the high word of wParam, and stay in force until the test
  // changes them.
  std::set<WORD> accept_, destroyOn_;
  int fromGone_ = 0;  // notifications from a control already destroyed
  size_t beeps_ = 0;
};

TEST_F(HEditTest, DatesTypeDigitOverDigitAndJumpSeparators) {
  HWND h = entry("%dl");
  EXPECT_EQ(shown(h), "  /  /    ");  // a zero value: blanks and separators
  SetFocus(h);
  EXPECT_EQ(shown(h), " / /    ");  // the locale's edit layout
  SetFocus(other_);

  struct ROW {
    const char* keys;
    const char* edited;
    int32_t value;
    std::vector<WORD> events;
    std::set<WORD> accepts;
  } rows[] = {
      {"2/29/2004", "2/29/2004", 20040229, {0x100, 0x200, 0x107}, {}},
      {"12292004", "12/29/2004", 20041229, {0x100, 0x200, 0x107}, {}},
      {"2//29/2004", "2/29/2004", 20040229, {0x100, 0x200, 0x107}, {}},  // a second separator goes no further
      {"2/30/2001", "2/30/2001", 20010228, {0x100, 0x602, 0x200, 0x107}, {}},
      {"2/30/2001", "2/30/2001", 20010230, {0x100, 0x602, 0x200, 0x107}, {0x602}},  // the owner keeps it
  };
  // On focus the control sends 0x100, and on leaving 0x200 and then 0x107. For 30 February 0x602
  // comes before those two: unanswered, the value falls back to the month's last day, 20010228;
  // accepted, it stays 20010230.
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.keys);
    HWND e = entry("%dl", 0, 8);
    accept_ = r.accepts;
    notes_.clear();
    SetFocus(e);
    type(r.keys);
    EXPECT_EQ(shown(e), r.edited);
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), other_);
    EXPECT_EQ(stored<int32_t>(e), r.value);
    EXPECT_EQ(events(e), r.events);
    DestroyWindow(e);
  }

  // A blank clears the field under the caret; other characters are refused.
  SetFocus(h);
  type("2/29/2004");
  // Home puts the caret in the month, so the blank clears just that field and leaves "29" and
  // "2004" alone.
  key(VK_HOME);
  type(" ");
  EXPECT_EQ(shown(h), " /29/2004");
  size_t before = newBeeps();
  type("x");
  EXPECT_EQ(newBeeps(), before + 1);
  type("-");  // no separator of the mask: ignored
  EXPECT_EQ(shown(h), " /29/2004");
  EXPECT_EQ(newBeeps(), before + 1);
}

TEST_F(HEditTest, TimesTypeOverTheirFieldsAndTheAmPmLetter) {
  struct ROW {
    const char* creation;
    const char* keys;
    const char* edited;
    const char* text;  // WM_GETTEXT after Tab: the shown text (null: not compared)
  } rows[] = {
      {"%tihh:mm:ss", "9:30:15", "9:30:15", "09:30:15"},
      {"%tihh:mm:ss", "1230", "12:30:  ", "12:30:00"},  // no separators typed
      {"%tihh:mm ap", "7:05p", "7:05 pm", "07:05 pm"},
      {"%tihh:mm ap", "7:05pa", "7:05 am", "07:05 am"},
      {"%tihh:mm ap", "7:05x", "7:05   ", nullptr},  // no other letter
  };
  // The shown text is read before Tab and the window text after it, because leaving completes the
  // entry: "9:30:15" gains its leading zero, and the blank seconds of "12:30:  " become 00. A
  // later a or p replaces the earlier one.
  for (const ROW& r : rows) {
    SCOPED_TRACE(std::string(r.creation) + " " + r.keys);
    HWND e = entry(r.creation);
    SetFocus(e);
    type(r.keys);
    EXPECT_EQ(shown(e), r.edited);
    key(VK_TAB);
    if (r.text) EXPECT_EQ(text(e), r.text);
    DestroyWindow(e);
  }
}

TEST_F(HEditTest, NumbersKeepTheirRangeUnlessTheOwnerAccepts) {
  struct ROW {
    const char* creation;
    const char* keys;
    const char* edited;
    double value;
    std::vector<WORD> events;
    std::set<WORD> accepts;
  } rows[] = {
      {"%nd|0;100|", "150", "150.0", 100, {0x100, 0x604, 0x200, 0x107}, {}},
      {"%nd|0;100|", "150", "150.0", 150, {0x100, 0x604, 0x200, 0x107}, {0x604}},
      {"%nd|10;100|", "5", "5.0", 10, {0x100, 0x603, 0x200, 0x107}, {}},
      {"%nd|x;100|", "-5", "-5.0", -5, {0x100, 0x200, 0x107}, {}},  // a minimum that does not parse is none
      {"%nd", "12.75", "12.75", 12.75, {0x100, 0x200, 0x107}, {}},  // the separator jumps into the fraction
      {"%nd#0.00", "123", "12.30", 12.3, {0x100, 0x200, 0x107}, {}},  // the integer part is full
      {"%nd#0.00", "3.5", "3.50", 3.5, {0x100, 0x200, 0x107}, {}},
      {"%zd0.0", "12.5", "12.5", 12.5, {0x100, 0x200, 0x107}, {}},    // calculator entry
      {"%zd0.0", "125-", "-12.5", -12.5, {0x100, 0x200, 0x107}, {}},
      {"%zd0.0", "125-+", "12.5", 12.5, {0x100, 0x200, 0x107}, {}},
  };
  // The edited text is compared before Tab, so it still shows "150.0" where the stored value
  // becomes 100. With the mask "#0.00" the integer part holds two digits, and the third digit of
  // "123" goes into the fraction: 12.30. In calculator entry digits move in from the right, so
  // "125" reads 12.5.
  for (const ROW& r : rows) {
    SCOPED_TRACE(std::string(r.creation) + " " + r.keys);
    HWND e = entry(r.creation);
    accept_ = r.accepts;
    notes_.clear();
    SetFocus(e);
    type(r.keys);
    EXPECT_EQ(shown(e), r.edited);
    key(VK_TAB);
    EXPECT_DOUBLE_EQ(stored<double>(e), r.value);
    EXPECT_EQ(events(e), r.events);
    DestroyWindow(e);
  }
}

TEST_F(HEditTest, TheMinusSignGoesOnlyAtTheStart) {
  HWND e = entry("%nd");
  SetFocus(e);
  // After "5" the caret is no longer at the start, so the sign is dropped with a beep. The same
  // key is taken once Home has moved the caret back.
  type("5-");
  EXPECT_EQ(shown(e), "5.0");
  EXPECT_EQ(newBeeps(), 1u);
  key(VK_HOME);
  type("-");
  EXPECT_EQ(shown(e), "-5.0");
  key(VK_TAB);
  EXPECT_DOUBLE_EQ(stored<double>(e), -5);
}

TEST_F(HEditTest, BooleansMaskedTextsAndSingleCharacters) {
  struct ROW {
    const char* creation;
    const char* keys;
    const char* edited;
    const char* text;  // WM_GETTEXT after Tab
  } rows[] = {
      {"%bbYes;No", "N", "No", "No"},
      {"%bbYes;No", "ny", "Yes", "Yes"},
      {"%bbYes;No", "y ", "No", "No"},  // a blank toggles
      {"%ms(###) ###", "12a345", "(123) 45_", "12345"},  // a letter does not fit '#'
      {"%hh", "xq", "q", "q"},
  };
  // For a boolean the last key decides, so "ny" ends as Yes. In the masked text an underscore
  // marks an unfilled place, and the window text leaves out the mask's own characters: "(123) 45_"
  // is read as "12345".
  for (const ROW& r : rows) {
    SCOPED_TRACE(std::string(r.creation) + " " + r.keys);
    HWND e = entry(r.creation);
    SetFocus(e);
    type(r.keys);
    EXPECT_EQ(shown(e), r.edited);
    key(VK_TAB);
    EXPECT_EQ(text(e), r.text);
    DestroyWindow(e);
  }
  HWND b = entry("%bbYes;No");
  SetFocus(b);
  type("n");
  key(VK_TAB);
  // The text "No" is stored as 0 in a single byte.
  EXPECT_EQ(stored<int8_t>(b), 0);
}

TEST_F(HEditTest, AFixedLengthTextRefusesTheFourthCharacter) {
  HWND e = entry("%ss3");
  EXPECT_EQ(SendMessageA(e, HM_MAXLENGTH, 0, 0), 3);
  SetFocus(e);
  type("abcd");
  EXPECT_EQ(shown(e), "abc");
  // 0x501 reports that the length was reached. The fourth character causes it, together with the
  // beep.
  EXPECT_EQ(events(e), (std::vector<WORD>{0x100, 0x501}));
  EXPECT_EQ(newBeeps(), 1u);
  key(VK_TAB);
  EXPECT_EQ(storedText(e), "abc");
  // Text set from outside is cut to the length, with the same notice.
  notes_.clear();
  // Text set this way is stored at once, without the focus or a Tab, so 0x501 is the sole notice.
  SetWindowTextA(e, "wxyz");
  EXPECT_EQ(storedText(e), "wxy");
  EXPECT_EQ(events(e), std::vector<WORD>{0x501});
}

TEST_F(HEditTest, NotificationsSwitchedOffReachNoOwner) {
  HWND e = entry("%nd|0;100|");
  EXPECT_EQ(SendMessageA(e, HM_QUIET, 1, 0), 1);
  notes_.clear();
  SetFocus(e);
  // In other tests this input would bring 0x604 for the range, and Return and Tab would bring
  // codes of their own. codes is checked instead of events so that per-character notices count
  // too.
  type("150x");
  key(VK_RETURN);
  key(VK_TAB);
  EXPECT_TRUE(codes(e).empty());
  // Silence doesn't lift the range: nobody accepted 150, so the maximum is stored.
  EXPECT_DOUBLE_EQ(stored<double>(e), 100);
}

TEST_F(HEditTest, ClipboardKeysWorkOnTheSelection) {
  HWND e = entry("hello world");
  SetFocus(e);  // all selected
  chord(VK_CONTROL, 'C');
  EXPECT_EQ(platClipboardGetText(), "hello world");
  key(VK_END);
  type("!");  // the character of Ctrl+C is not this one
  EXPECT_EQ(shown(e), "hello world!");
  // Six steps left from the end of "hello world!" select "world!", which the cut then removes.
  for (int i = 0; i < 6; ++i) chord(VK_SHIFT, VK_LEFT);
  chord(VK_CONTROL, 'X');
  EXPECT_EQ(platClipboardGetText(), "world!");
  EXPECT_EQ(shown(e), "hello ");
  key(VK_HOME);
  chord(VK_CONTROL, 'V');
  EXPECT_EQ(shown(e), "world!hello ");
  // Nothing has been committed since the focus arrived, so the stored value is still the first
  // text, 11 characters long.
  chord(VK_CONTROL, 'Z');  // the stored value again, all selected
  EXPECT_EQ(shown(e), "hello world");
  DWORD a = 0, b = 0;
  SendMessageA(e, 176, WPARAM(&a), LPARAM(&b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 11u);

  // A paste into a masked text keeps the characters that fit.
  HWND m = entry("%ms###-###", 0, 9);
  platClipboardSetText("1a2b3c45", 8);
  SetFocus(m);
  // The mask takes the digits 1 to 5, skips the letters and supplies the hyphen itself; the sixth
  // place stays open.
  chord(VK_CONTROL, 'V');
  EXPECT_EQ(shown(m), "123-45_");
}

TEST_F(HEditTest, InsertTogglesOverwriteForEveryControl) {
  HWND a = entry("abc"), b = entry("xyz", 0, 8);
  // The key is pressed in one control and the state read from the other, which shows that the mode
  // is shared. Q then replaces x, and after the second Insert R is put in before y.
  SetFocus(a);
  key(VK_HOME);
  key(VK_INSERT);
  EXPECT_EQ(SendMessageA(b, HM_OVERWRITE, 0, 0), 1);
  SetFocus(b);
  key(VK_HOME);
  type("Q");
  EXPECT_EQ(shown(b), "Qyz");
  key(VK_INSERT);
  EXPECT_EQ(SendMessageA(a, HM_OVERWRITE, 0, 0), 0);
  type("R");
  EXPECT_EQ(shown(b), "QRyz");
}

TEST_F(HEditTest, PasswordTextShowsStarsAndIsNotCopied) {
  HWND p = ctl("HEdit_SS", "abc", 0x20, 10, 10, 100, 24, 7);
  HWND plain = ctl("HEdit_SS", "***", 0, 10, 40, 100, 24, 8);
  UpdateWindow(parent_);
  platUserPump();
  std::vector<uint32_t> pa, pb;
  int wa = 0, ha = 0, wb = 0, hb = 0;
  // Both controls have the same size and neither has the focus yet, so a selection or caret can't
  // make the pictures differ. Equal pixels mean "abc" is drawn just as "***" is.
  ASSERT_TRUE(platGdiCapture(p, &pa, &wa, &ha));
  ASSERT_TRUE(platGdiCapture(plain, &pb, &wb, &hb));
  EXPECT_EQ(pa, pb);
  platClipboardSetText("kept", 4);
  SetFocus(p);
  chord(VK_CONTROL, 'C');
  EXPECT_EQ(SendMessageA(p, WM_COPY, 0, 0), 0);
  EXPECT_EQ(SendMessageA(p, WM_CUT, 0, 0), 0);
  EXPECT_EQ(platClipboardGetText(), "kept");
  // The refused Ctrl+C, WM_COPY and WM_CUT beep once each.
  EXPECT_EQ(newBeeps(), 3u);
  EXPECT_EQ(shown(p), "abc");
}

TEST_F(HEditTest, ThePromptAndSpinButtonsReportToTheControl) {
  HWND e = entry("%nd");
  // The original procedure is saved before the replacement goes in, since recordingProc forwards
  // to it from the first message on.
  controlProc = WNDPROC(GetWindowLongA(e, GWL_WNDPROC));
  SetWindowLongA(e, GWL_WNDPROC, LONG(reinterpret_cast<uintptr_t>(&recordingProc)));
  RECT before{}, after{};
  SendMessageA(e, 1066, 0, LPARAM(&before));
  SendMessageA(e, HM_SETBUTTON, 1, LPARAM("..."));
  HWND button = HWND(SendMessageA(e, HM_GETBUTTON, 0, 0));
  ASSERT_NE(button, 0u);
  SendMessageA(e, 1066, 0, LPARAM(&after));
  EXPECT_LT(after.right, before.right);  // the text makes room for it
  RECT br{};
  GetClientRect(button, &br);
  click(button, br.right / 2, br.bottom / 2);
  ASSERT_EQ(controlMessages.size(), 1u);
  EXPECT_EQ(controlMessages[0].first, UINT(HM_BUTTONCLICK));
  EXPECT_EQ(HWND(controlMessages[0].second), button);

  controlMessages.clear();
  // A 1 asks for a prompt button with the given caption, a 2 for a spin button. The new one
  // replaces the old, whose window is destroyed.
  SendMessageA(e, HM_SETBUTTON, 2, 0);
  HWND spin = HWND(SendMessageA(e, HM_GETBUTTON, 0, 0));
  ASSERT_NE(spin, 0u);
  EXPECT_FALSE(IsWindow(button));
  SendMessageA(spin, UDM_SETRANGE32, 0, 10);
  SendMessageA(spin, UDM_SETPOS, 0, 4);
  GetClientRect(spin, &br);
  click(spin, br.right / 2, 2);  // the up arrow
  ASSERT_FALSE(controlMessages.empty());
  EXPECT_EQ(controlMessages[0].first, UINT(HM_SPIN));
  // The high word carries the step up, 1, and the low word the position 4 set above, not the 5 it
  // would move to: 65540 in all.
  EXPECT_EQ(controlMessages[0].second, LPARAM(1 * 65536 + 4));
  // The control gets its own procedure back, so its destruction no longer passes through the
  // recorder.
  SetWindowLongA(e, GWL_WNDPROC, LONG(reinterpret_cast<uintptr_t>(controlProc)));
}

TEST_F(HEditTest, TheLiveClockTicksBySecondsOrMinutes) {
  // Two clocks are at work: the wall clock supplies the time shown, and the other one makes timers
  // fall due. Both are stopped before the controls are created, so their timers start from 0 and
  // 3600 seconds reads as 01:00:00.
  platClockSetManual(true, 0);
  platWallClockSetManual(true, 3600);
  HWND s = entry("%kThh:mm:ss"), m = entry("%kThh:mm", 0, 8);
  EXPECT_EQ(shown(s), "01:00:00");
  EXPECT_EQ(shown(m), "01:00");
  platWallClockAdvance(60);
  platClockAdvance(1000);
  platUserPump();
  EXPECT_EQ(shown(s), "01:01:00");
  EXPECT_EQ(shown(m), "01:00");  // its timer is not due yet
  // Together with the 1000 above this makes 60000 milliseconds, when the minute timer falls due.
  // The wall clock hasn't moved again, so the text becomes 01:01.
  platClockAdvance(59000);
  platUserPump();
  EXPECT_EQ(shown(m), "01:01");
}

TEST_F(HEditTest, MouseAndDoubleClick) {
  platClockSetManual(true, 0);  // clicks a second apart are no double click
  HWND e = entry("alpha beta gamma");
  RECT f{};
  SendMessageA(e, 1066, 0, LPARAM(&f));
  HDC dc = GetDC(e);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  // The measured width turns character positions into pixels: the left edge plus seven widths is
  // the boundary after seven characters. This holds while the characters are all as wide as "a".
  SIZE one{};
  GetTextExtentPoint32A(dc, "a", 1, &one);
  ReleaseDC(e, dc);
  int cy = (f.top + f.bottom) / 2;
  click(e, f.left + one.cx * 7, cy);  // takes the focus: all selected
  EXPECT_EQ(GetFocus(), e);
  platClockAdvance(1000);
  click(e, f.left + one.cx * 7, cy);
  DWORD sel = DWORD(SendMessageA(e, 176, 0, 0));
  EXPECT_EQ(sel, MAKELONG(7, 7));
  platClockAdvance(1000);
  press(e, f.left + one.cx * 8, cy);
  // The mouse move takes screen coordinates, unlike the press and release helpers. The drag runs
  // from boundary 8 to 14, answered as the low and high words of the selection.
  POINT p{f.left + one.cx * 14, cy};
  ClientToScreen(e, &p);
  platUserMouse(p.x, p.y, 0, true);
  platUserPump();
  release(e, f.left + one.cx * 14, cy);
  EXPECT_EQ(DWORD(SendMessageA(e, 176, 0, 0)), MAKELONG(8, 14));
  notes_.clear();
  platClockAdvance(1000);
  // No time passes between these two clicks, so they count as a double click. Position 13 lies in
  // "gamma", which runs from 11 to 16.
  click(e, f.left + one.cx * 13, cy);
  click(e, f.left + one.cx * 13, cy);
  EXPECT_EQ(DWORD(SendMessageA(e, 176, 0, 0)), MAKELONG(11, 16));
  EXPECT_EQ(events(e), std::vector<WORD>{0x10C});
}

TEST_F(HEditTest, MessagesAndBadInput) {
  HWND e = entry("%qq");  // unknown letters: a text
  EXPECT_EQ(SendMessageA(e, HM_TYPE, 0, 0), 's');
  SetWindowTextA(e, "abcdef");
  EXPECT_EQ(storedText(e), "abcdef");
  EXPECT_EQ(SendMessageA(e, WM_SETTEXT, 0, 0), -2);
  // A limit of -1 falls back to 32 characters, and one that is too large is cut to 65533. A number
  // control refuses a limit with -1.
  EXPECT_EQ(SendMessageA(e, 197, WPARAM(-1), 0), 1);  // EM_LIMITTEXT
  EXPECT_EQ(SendMessageA(e, HM_MAXLENGTH, 0, 0), 32);
  EXPECT_EQ(SendMessageA(e, 197, 0x7FFFFFFF, 0), 1);
  EXPECT_EQ(SendMessageA(e, HM_MAXLENGTH, 0, 0), 65533);
  EXPECT_EQ(SendMessageA(e, 1025, 1, 2), 1);  // WM_USER + 1: EM_SETSEL
  EXPECT_EQ(DWORD(SendMessageA(e, 176, 0, 0)), MAKELONG(1, 2));
  // WM_USER, the older EM_GETSEL: its two words are answered over, never written through.
  EXPECT_EQ(DWORD(SendMessageA(e, WM_USER, 0, MAKELONG(3, 5))), MAKELONG(1, 2));

  HWND n = entry("%nd#,##0.00;-#,##0.00;none", 0, 8);
  EXPECT_EQ(SendMessageA(n, 197, 5, 0), -1);
  // A null pointer means no value here, and the third section of the mask, "none", is then shown.
  EXPECT_EQ(SendMessageA(n, HM_SETVALUE, 0, 0), 1);  // no value: the empty text
  EXPECT_EQ(SendMessageA(n, HM_NOVALUE, 0, 0), 1);
  EXPECT_EQ(shown(n), "none");
  double v = -1234.5;
  SendMessageA(n, HM_SETVALUE, 0, LPARAM(&v));
  EXPECT_EQ(shown(n), "-1,234.50");
  // The window text of a number is the plain value, without the mask's thousands separator or
  // padding.
  EXPECT_EQ(text(n), "-1234.5");
  double limit = 100;
  SendMessageA(n, HM_SETMAX, 0, LPARAM(&limit));
  SetWindowTextA(n, "250");
  EXPECT_DOUBLE_EQ(stored<double>(n), 100);
  double bound = 0;
  // This ties the variable to the control and copies the present value into it; the 8 is the size
  // of a double. Later commits write through the pointer, so the variable must live as long as the
  // control uses it.
  EXPECT_EQ(SendMessageA(n, 1136, 0, LPARAM(&bound)), 8);
  EXPECT_DOUBLE_EQ(bound, 100);
  SetWindowTextA(n, "42");
  EXPECT_DOUBLE_EQ(bound, 42);
  SetFocus(n);  // all selected
  type("99");
  // The selected 42 was replaced by 99 but not yet committed, so destruction itself has to do the
  // commit.
  DestroyWindow(n);  // what was typed still reaches the bound value
  EXPECT_DOUBLE_EQ(bound, 99);

  HWND d = entry("%dl|1/1/2000;12/31/2000|", 0, 9);
  int32_t lo = 0;
  SendMessageA(d, HM_GETMIN, 0, LPARAM(&lo));
  EXPECT_EQ(lo, 20000101);
  SetWindowTextA(d, "6/15/1999");
  // 15 June 1999 lies below the minimum, so the value is raised to it and the text follows.
  EXPECT_EQ(stored<int32_t>(d), 20000101);
  EXPECT_EQ(text(d), "1/1/2000");
}

// A validation callback gets the raw stored value. Nonzero refuses it and 0 accepts it, so 7 is
// refused and 8 passes.
int32_t refuseOdd(HWND, int32_t, const void* value) {
  double v;
  std::memcpy(&v, value, sizeof v);
  return int64_t(v) % 2 != 0;
}

TEST_F(HEditTest, AValidationCallbackRefusesAndTakesTheFocusBack) {
  HWND e = entry("%nd");
  SendMessageA(e, 1079, 0, LPARAM(&refuseOdd));
  SetFocus(e);
  type("7");
  notes_.clear();
  key(VK_TAB);
  // The refusal posts the control's request for the focus, which comes back.
  EXPECT_EQ(events(e), (std::vector<WORD>{0x602, 0x200, 0x107, 0x100}));
  EXPECT_EQ(GetFocus(), e);
  // Message 1080 answers 1 while the last value stands refused, and 0 again after the 8 has been
  // accepted.
  EXPECT_EQ(SendMessageA(e, 1080, 0, 0), 1);
  // The returning focus selects the text, so 8 replaces the 7; otherwise the value would be 78.
  type("8");
  key(VK_TAB);
  // Any posted request for the focus would be delivered here, so the next check shows that it
  // stays away this time.
  platUserPump();
  EXPECT_EQ(GetFocus(), other_);
  EXPECT_DOUBLE_EQ(stored<double>(e), 8);
  EXPECT_EQ(SendMessageA(e, 1080, 0, 0), 0);
}

TEST_F(HEditTest, KeysThatNotifyTheOwner) {
  struct ROW {
    UINT vk;
    std::vector<WORD> events;
  } rows[] = {{VK_RETURN, {0x101}}, {VK_ESCAPE, {0x102}}, {VK_F1, {0x10D, 0x102}}};
  HWND e = entry("%ss");
  SetFocus(e);
  for (const ROW& r : rows) {
    notes_.clear();
    key(r.vk);
    EXPECT_EQ(events(e), r.events) << r.vk;
  }
  // Without the 0x1000 style the control asks for characters and arrows but not for all keys; with
  // it, it claims them all.
  EXPECT_EQ(SendMessageA(e, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS));
  HWND all = entry("%ss", 0x1000, 8);
  EXPECT_EQ(SendMessageA(all, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_WANTALLKEYS | DLGC_HASSETSEL));
}

// Accepts any value, so the row that uses it goes through the callback and still reaches 0x200,
// where the owner destroys the control.
int32_t acceptAll(HWND, int32_t, const void*) { return 0; }

// An owner may destroy the control while it handles a notification (a cell
// editor that goes away when it loses the focus): the control then touches
// nothing of itself and tells the owner nothing more.
TEST_F(HEditTest, AnOwnerMayDestroyTheControlInANotification) {
  struct ROW {
    const char* creation;
    const char* keys;
    UINT vk;  // pressed after the keys (0: none)
    WORD destroyOn;
    bool callback;
  } rows[] = {
      {"%ss", "a", 0, 0x400, false},          {"%ss", "a", 0, 0x300, false},
      {"%nd|0;100|", "150", VK_TAB, 0x604, false}, {"%ss", "", VK_TAB, 0x200, false},
      {"%nd", "5", VK_TAB, 0x200, true},      {"%ss", "", VK_F1, 0x10D, false},
  };
  // The rows destroy the control during typing, during the range check, after a callback, on
  // losing the focus and in the middle of F1, which would otherwise send 0x102 as well.
  for (const ROW& r : rows) {
    SCOPED_TRACE(std::string(r.creation) + " " + r.keys + " " + std::to_string(r.destroyOn));
    HWND e = entry(r.creation);
    if (r.callback) SendMessageA(e, 1079, 0, LPARAM(&acceptAll));
    SetFocus(e);
    notes_.clear();
    fromGone_ = 0;
    // Set after the focus has arrived, so that the keys below and not the set-up trigger the
    // destruction.
    destroyOn_ = {r.destroyOn};
    type(r.keys);
    if (r.vk) key(r.vk);
    platUserPump();
    destroyOn_.clear();
    EXPECT_FALSE(IsWindow(e));
    // events would drop 0x300 and 0x400, which two of the rows wait for.
    std::vector<WORD> got = codes(e);
    EXPECT_NE(std::find(got.begin(), got.end(), r.destroyOn), got.end());
    EXPECT_EQ(fromGone_, 0);  // nothing after the window is gone
  }
}

TEST_F(HEditTest, StylesShapeWhatTypingDoes) {
  // Upper case, read-only, and a text that must fit without scrolling.
  HWND up = entry("%ss", 0x8);
  SetFocus(up);
  type("abc");
  EXPECT_EQ(shown(up), "ABC");
  HWND ro = entry("%ssfixed", 0x2000, 8);
  SetFocus(ro);
  type("x");
  EXPECT_EQ(SendMessageA(ro, WM_CUT, 0, 0), 0);
  EXPECT_EQ(shown(ro), "fixed");
  // One beep is for the typed x, the other for the refused cut.
  EXPECT_EQ(newBeeps(), 2u);

  HWND narrow = ctl("HEdit_SS", "%ss", 0, 10, 40, 40, 24, 9);
  RECT f{};
  SendMessageA(narrow, 1066, 0, LPARAM(&f));
  SetFocus(narrow);
  type("abcdefghijklmnop");
  std::string kept = shown(narrow);
  // The 40-pixel control has no room for all 16 letters. What it keeps must be an unbroken
  // beginning of the typed text, so the length isn't tied to a font width.
  EXPECT_LT(kept.size(), 16u);
  EXPECT_EQ(kept, std::string("abcdefghijklmnop").substr(0, kept.size()));

  // With horizontal scrolling the text goes on and the view follows the caret.
  HWND wide = ctl("HEdit_SS", "%ss", 0x80, 10, 70, 40, 24, 10);
  SetFocus(wide);
  notes_.clear();
  type("abcdefghijklmnop");
  EXPECT_EQ(shown(wide), "abcdefghijklmnop");
  EXPECT_GT(SendMessageA(wide, 1073, 0, 0), 0);
  auto c = codes(wide);
  EXPECT_NE(std::find(c.begin(), c.end(), WORD(0x601)), c.end());
  key(VK_HOME);
  EXPECT_EQ(SendMessageA(wide, 1073, 0, 0), 0);

  // The scroll bar scrolls the text, and its thumb and the owner follow.
  HWND bar = ctl("HEdit_SS", "%ssabcdefghijklmnop", WS_HSCROLL, 10, 100, 40, 40, 11);
  notes_.clear();
  // One step of the scroll bar moves the text by one, and the thumb shows the same number. The
  // owner hears of it once, as 0x601.
  SendMessageA(bar, WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_EQ(SendMessageA(bar, 1073, 0, 0), 1);
  EXPECT_EQ(GetScrollPos(bar, SB_HORZ), 1);
  EXPECT_EQ(codes(bar), std::vector<WORD>{0x601});

  // A text grows no longer than the longest text a value holds.
  std::string longest(65533, 'x');
  SetWindowTextA(wide, longest.c_str());
  SetFocus(wide);
  key(VK_END);
  size_t before = newBeeps();
  type("y");
  EXPECT_EQ(newBeeps(), before + 1);
  SetFocus(other_);
  std::vector<char> got(70000, 0);
  // The answer counts the terminating zero: 65533 characters and one more.
  EXPECT_EQ(SendMessageA(wide, HM_GETVALUE, got.size(), LPARAM(got.data())), 65534);
  EXPECT_EQ(std::string(got.data()), longest);
  // Text set later is read by the same % rules as a creation text, so "%ss" is not part of the
  // value, and the two z characters fall beyond the limit.
  SetWindowTextA(wide, ("%ss" + longest + "zz").c_str());  // a longer initial text is cut
  EXPECT_EQ(SendMessageA(wide, HM_GETVALUE, got.size(), LPARAM(got.data())), 65534);
  EXPECT_EQ(std::string(got.data()), longest);
}

TEST_F(HEditTest, UndoPutsBackTheTextOfTheFocus) {
  HWND e = entry("%nd");
  double v = 5;
  SendMessageA(e, HM_SETVALUE, 0, LPARAM(&v));
  SetFocus(e);
  type("9");
  // The stored value is 9 by now, yet undo returns both text and value to the 5 they had when the
  // focus arrived.
  EXPECT_EQ(SendMessageA(e, 184, 0, 0), 1);  // EM_GETMODIFY commits first
  EXPECT_DOUBLE_EQ(stored<double>(e), 9);
  EXPECT_EQ(SendMessageA(e, WM_UNDO, 0, 0), 1);
  EXPECT_EQ(shown(e), "5.0");
  EXPECT_DOUBLE_EQ(stored<double>(e), 5);
}

TEST_F(HEditTest, AFocusedSelectionMatchesItsGolden) {
  platClockSetManual(true, 0);
  HWND e = entry("masked entry", DWORD(WS_BORDER));
  SetFocus(e);
  // Selects positions 2 to 8, "sked e", so the picture holds selected and plain text side by side.
  SendMessageA(e, 177, 2, 8);
  UpdateWindow(parent_);
  platUserPump();
  const std::string path = std::string(VX_HEDIT_GOLDEN_DIR) + "/hedit.png";
  // With this variable set the picture is written anew first, and the comparison below then reads
  // that same file.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(parent_, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(parent_, path.c_str(), &differing)) << differing << " pixels differ from " << path;
}
}  // namespace
