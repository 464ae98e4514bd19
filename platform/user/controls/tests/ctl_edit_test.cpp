// The edit control: scripted keys and messages against the text, the
// selection and the notifications; lines of a multi-line edit, positions,
// the clipboard and its picture.
#include <cstdlib>
#include <functional>

#include "platform/clipboard/clipboard.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Empties the clipboard before and after each test, since it is shared by the whole process and a
// pasted text could otherwise come from another test. The helpers below add held keys and read the
// selection and the notifications.
class EditTest : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    platClipboardReset();
  }
  void TearDown() override {
    platClipboardReset();
    CtlTest::TearDown();
  }
  // Shift is let go and the queue pumped before returning, so that the next key arrives unshifted.
  void shifted(UINT vk) {
    platUserKey(VK_SHIFT, true);
    key(vk);
    platUserKey(VK_SHIFT, false);
    platUserPump();
  }
  void ctrl(UINT vk) {
    platUserKey(VK_CONTROL, true);
    key(vk);
    platUserKey(VK_CONTROL, false);
    platUserPump();
  }
  // EM_GETSEL writes both ends through its pointers. They are packed into two words to compare
  // with a MAKELONG, which suits positions up to 65535.
  DWORD sel(HWND e) {
    DWORD a = 0, b = 0;
    SendMessageA(e, EM_GETSEL, WPARAM(uintptr_t(&a)), LPARAM(uintptr_t(&b)));
    return MAKELONG(WORD(a), WORD(b));
  }
  int count(HWND e, WORD code) {
    int n = 0;
    for (WORD c : codes(e)) n += c == code;
    return n;
  }
};

// One scripted run: an edit with start and style gets the script, then its text, selection and
// number of changes are compared. Notes are cleared before the script, so changes leaves out what
// creation and focus sent.
struct KEYCASE_T {
  const char* name;
  DWORD style;
  const char* start;
  std::function<void(EditTest*, HWND)> script;
  const char* text;
  DWORD selection;   // MAKELONG(start, end)
  int changes;       // EN_CHANGE sent by the script
};

// The scripts receive an EditTest pointer and cast it to this class to reach the public wrappers,
// as the base helpers are protected. The cast holds because the scripts run from a TEST_P on
// EditKeys. cases() is static, so the rows can be counted before a fixture exists.
class EditKeys : public EditTest, public ::testing::WithParamInterface<int> {
 public:
  static const std::vector<KEYCASE_T>& cases();
  // Gives the protected helpers to the scripts.
  void Shifted(UINT vk) { shifted(vk); }
  void Ctrl(UINT vk) { ctrl(vk); }
  void Key(UINT vk) { key(vk); }
};

// The list is a local static, built at the first call, so it is ready even when the instantiation
// below asks for its size during start-up.
const std::vector<KEYCASE_T>& EditKeys::cases() {
  // Captures the pointer and not the text, so it has to be given string literals.
  auto type = [](const char* s) { return [s](EditTest*, HWND) { platUserType(s); platUserPump(); }; };
  auto keys = [](std::vector<UINT> vks) {
    return [vks](EditTest* t, HWND) { for (UINT v : vks) static_cast<EditKeys*>(t)->Key(v); };
  };
  static const std::vector<KEYCASE_T> list = {
      {"typing", 0, "", type("abc"), "abc", MAKELONG(3, 3), 3},
      {"backspace at 0", 0, "abc", keys({VK_HOME, VK_BACK}), "abc", MAKELONG(0, 0), 0},
      {"backspace", 0, "abc", keys({VK_END, VK_BACK}), "ab", MAKELONG(2, 2), 1},
      {"delete", 0, "abc", keys({VK_HOME, VK_DELETE}), "bc", MAKELONG(0, 0), 1},
      {"shift end", 0, "hello", [](EditTest* t, HWND) {
         static_cast<EditKeys*>(t)->Key(VK_HOME);
         static_cast<EditKeys*>(t)->Key(VK_RIGHT);
         static_cast<EditKeys*>(t)->Shifted(VK_END);
       }, "hello", MAKELONG(1, 5), 0},
      {"typing replaces the selection", 0, "hello", [](EditTest* t, HWND e) {
         // Selects "ell". E replaces it and gives "hEo", then Y goes in after it: two changes,
         // caret at 3.
         SendMessageA(e, EM_SETSEL, 1, 4);
         platUserType("EY");
         platUserPump();
         (void)t;
       }, "hEYo", MAKELONG(3, 3), 2},
      {"ctrl arrows", 0, "one two three", [](EditTest* t, HWND) {
         // From 0 the caret goes to 4 and 8, the starts of the words, and Ctrl+Left brings it back
         // to 4.
         static_cast<EditKeys*>(t)->Key(VK_HOME);
         static_cast<EditKeys*>(t)->Ctrl(VK_RIGHT);
         static_cast<EditKeys*>(t)->Ctrl(VK_RIGHT);
         static_cast<EditKeys*>(t)->Ctrl(VK_LEFT);
       }, "one two three", MAKELONG(4, 4), 0},
      {"replace then undo", 0, "abc", [](EditTest*, HWND e) {
         // Replaces b. Undo brings back the text and the selection 1 to 2, and counts as the
         // second change.
         SendMessageA(e, EM_SETSEL, 1, 2);
         SendMessageA(e, EM_REPLACESEL, TRUE, LPARAM(uintptr_t("XY")));
         EXPECT_EQ(SendMessageA(e, EM_CANUNDO, 0, 0), TRUE);
         EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), TRUE);
       }, "abc", MAKELONG(1, 2), 2},
      {"undo of typing takes the word", 0, "", [](EditTest*, HWND e) {
         // Three letters and one undo make four changes; the undo takes the typing as a whole.
         platUserType("abc");
         platUserPump();
         SendMessageA(e, EM_UNDO, 0, 0);
       }, "", MAKELONG(0, 0), 4},
      {"uppercase", ES_UPPERCASE, "", [](EditTest*, HWND e) {
         platUserType("ab");
         platUserPump();
         SendMessageA(e, WM_CHAR, 0xE9, 0);   // a letter of the code page beyond ASCII
       }, "AB\xc9", MAKELONG(3, 3), 3},
      {"lowercase", ES_LOWERCASE, "", type("AbC"), "abc", MAKELONG(3, 3), 3},
      {"number refuses a letter", ES_NUMBER, "", type("1a2"), "12", MAKELONG(2, 2), 2},
      {"read-only takes no keys", ES_READONLY, "abc", [](EditTest* t, HWND) {
         platUserType("x");
         static_cast<EditKeys*>(t)->Key(VK_BACK);
         static_cast<EditKeys*>(t)->Key(VK_DELETE);
       }, "abc", MAKELONG(0, 0), 0},
      {"limit", 0, "", [](EditTest*, HWND e) {
         // The fourth letter is refused and sends no EN_CHANGE, so three are counted.
         SendMessageA(e, EM_LIMITTEXT, 3, 0);
         platUserType("abcd");
         platUserPump();
       }, "abc", MAKELONG(3, 3), 3},
      {"enter in a multi-line edit", ES_MULTILINE, "ab", [](EditTest* t, HWND) {
         // Return puts in two characters, 2 to 4, and c ends at 5. The first Left goes to 4, the
         // second to 2, since a line end is crossed in one step.
         static_cast<EditKeys*>(t)->Key(VK_END);
         static_cast<EditKeys*>(t)->Key(VK_RETURN);
         platUserType("c");
         platUserPump();
         static_cast<EditKeys*>(t)->Key(VK_LEFT);
         static_cast<EditKeys*>(t)->Key(VK_LEFT);
       }, "ab\r\nc", MAKELONG(2, 2), 2},
      {"backspace takes a line end whole", ES_MULTILINE, "ab\r\ncd", [](EditTest*, HWND e) {
         // Position 4 is just after the line end. Both of its characters go in one change, which
         // leaves the caret at 2.
         SendMessageA(e, EM_SETSEL, 4, 4);
         SendMessageA(e, WM_CHAR, VK_BACK, 0);
       }, "abcd", MAKELONG(2, 2), 1},
      {"down and page down keep to the lines", ES_MULTILINE, "one\r\ntwo\r\nthree", [](EditTest* t, HWND) {
         // The caret goes from 0 to 5, the start of "two", then to 8 at its end. Page Down reaches
         // the third line, which starts at 10, in column 3: 13.
         static_cast<EditKeys*>(t)->Ctrl(VK_HOME);
         static_cast<EditKeys*>(t)->Key(VK_DOWN);
         static_cast<EditKeys*>(t)->Key(VK_END);
         static_cast<EditKeys*>(t)->Key(VK_NEXT);
       }, "one\r\ntwo\r\nthree", MAKELONG(13, 13), 0},   // the column kept
      {"enter in a single-line edit", 0, "ab", keys({VK_END, VK_RETURN}), "ab", MAKELONG(2, 2), 0},
  };
  return list;
}

// Runs one row. ES_AUTOHSCROLL is added to each style so that the width does not refuse text, and
// the focus is set before the notes are cleared so that its own note is left out.
TEST_P(EditKeys, ScriptGivesItsTextSelectionAndChanges) {
  const KEYCASE_T& c = cases()[size_t(GetParam())];
  HWND e = ctl("edit", c.start, DWORD(WS_BORDER) | DWORD(ES_AUTOHSCROLL) | c.style, 10, 10, 200, 80, 9);
  SetFocus(e);
  platUserPump();
  notes_.clear();
  c.script(this, e);
  // The row's name goes with each check, because the test itself is known just by its number.
  EXPECT_EQ(text(e), c.text) << c.name;
  DWORD s = sel(e);
  EXPECT_EQ(LOWORD(s), LOWORD(c.selection)) << c.name;
  EXPECT_EQ(HIWORD(s), HIWORD(c.selection)) << c.name;
  EXPECT_EQ(count(e, EN_CHANGE), c.changes) << c.name;
  EXPECT_EQ(count(e, EN_UPDATE), c.changes) << c.name << ": EN_UPDATE goes with each change";
}
// The end of Range is left out, so the rows are 0 to size - 1 and a new row is picked up by
// itself.
INSTANTIATE_TEST_SUITE_P(Cases, EditKeys, ::testing::Range(0, int(EditKeys::cases().size())));

// Three ways to be full: a set limit, a negative limit standing for the largest, and a field
// without horizontal scrolling.
TEST_F(EditTest, ALimitReachedTellsTheParentAndNegativeMeansTheLargest) {
  HWND e = ctl("edit", "", ES_AUTOHSCROLL, 10, 10, 200, 24, 9);
  SendMessageA(e, EM_LIMITTEXT, 2, 0);
  // Text that is too long is cut, not refused: "ab" goes in, and the parent is told once.
  SendMessageA(e, EM_REPLACESEL, TRUE, LPARAM(uintptr_t("abcdef")));
  EXPECT_EQ(text(e), "ab");
  EXPECT_EQ(count(e, EN_MAXTEXT), 1);
  // Nothing fits any more, yet the parent is told again.
  SendMessageA(e, EM_REPLACESEL, TRUE, LPARAM(uintptr_t("x")));
  EXPECT_EQ(text(e), "ab") << "never past the limit";
  EXPECT_EQ(count(e, EN_MAXTEXT), 2);
  EXPECT_EQ(SendMessageA(e, EM_GETLIMITTEXT, 0, 0), 2);
  SendMessageA(e, EM_SETLIMITTEXT, WPARAM(-5), 0);
  EXPECT_EQ(SendMessageA(e, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);

  // Without ES_AUTOHSCROLL a single-line edit is as full as its width.
  HWND narrow = ctl("edit", "", 0, 10, 40, 40, 24, 10);
  SendMessageA(narrow, EM_REPLACESEL, TRUE, LPARAM(uintptr_t("a rather long line of text")));
  std::string kept = text(narrow);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), 26u);
  // What was kept must be the start of the text, whatever the font lets through of its 26
  // characters.
  EXPECT_EQ(kept, std::string("a rather long line of text").substr(0, kept.size()));
  EXPECT_EQ(count(narrow, EN_MAXTEXT), 1);
}

// Puts ten lines into an edit 50 high. Without a way to scroll down it takes the lines that fit;
// with ES_AUTOVSCROLL or a vertical bar it takes them all.
TEST_F(EditTest, AMultiLineEditThatDoesNotScrollDownIsAsFullAsItsHeight) {
  std::string many;
  for (int i = 0; i < 10; i++) many += "line\r\n";
  struct {
    const char* name;
    DWORD style;
    bool all;
  } rows[] = {
      {"no ES_AUTOVSCROLL", 0, false},
      {"ES_AUTOVSCROLL", ES_AUTOVSCROLL, true},
      {"a vertical bar", WS_VSCROLL, true},
  };
  int id = 20;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    HWND e = ctl("edit", "", ES_MULTILINE | ES_AUTOHSCROLL | r.style, 10, 10, 200, 50, id++);
    SendMessageA(e, EM_REPLACESEL, TRUE, LPARAM(uintptr_t(many.c_str())));
    if (r.all) {
      EXPECT_EQ(text(e), many);
      EXPECT_EQ(count(e, EN_MAXTEXT), 0);
      continue;
    }
    RECT fr{};
    SendMessageA(e, EM_GETRECT, 0, LPARAM(uintptr_t(&fr)));
    // The height of the formatting rectangle over that of a character in the base units, rounded
    // down: 48 over 16 would make 3 lines.
    int visible = int(fr.bottom - fr.top) / HIWORD(DWORD(GetDialogBaseUnits()));
    EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), visible);
    EXPECT_EQ(text(e), many.substr(0, text(e).size())) << "the lines that fit, whole";
    EXPECT_EQ(count(e, EN_MAXTEXT), 1);
    EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    SetFocus(e);
    platUserPump();
    // A further line would not fit, so Return changes nothing and sends the second EN_MAXTEXT.
    key(VK_RETURN);
    EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), visible) << "Enter on the last line is refused";
    EXPECT_EQ(count(e, EN_MAXTEXT), 2);
  }
}

TEST_F(EditTest, ThreeLinesPastedIntoAMultiLineEditAreThreeLines) {
  HWND e = ctl("edit", "", DWORD(WS_BORDER) | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL, 10, 10, 200, 100, 9);
  // The length: 5 + 2, 11 + 2 and 1 make 21.
  platClipboardSetText("first\r\nsecond line\r\nx", 21);
  SendMessageA(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text(e), "first\r\nsecond line\r\nx");
  EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 3);
  // Line starts count both characters of a line end, so 7 = 5 + 2 and 20 = 7 + 11 + 2; the lengths
  // leave them out.
  const int index[] = {0, 7, 20}, length[] = {5, 11, 1};
  for (int l = 0; l < 3; l++) {
    EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, WPARAM(l), 0), index[l]) << l;
    EXPECT_EQ(SendMessageA(e, EM_LINELENGTH, WPARAM(index[l]), 0), length[l]) << l;
    EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, WPARAM(index[l]), 0), l) << l;
  }
  EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 3, 0), -1);
  char buf[16] = {};
  *reinterpret_cast<WORD*>(buf) = 4;
  // The first word of the buffer gives its size, here 4. Four characters come back without an
  // ending zero, which is why the string is built with a length.
  EXPECT_EQ(SendMessageA(e, EM_GETLINE, 1, LPARAM(uintptr_t(buf))), 4);
  EXPECT_EQ(std::string(buf, 4), "seco");
  char none[8] = {0, 0, 'k', 'e', 'p', 't', 0, 0};
  EXPECT_EQ(SendMessageA(e, EM_GETLINE, 0, LPARAM(uintptr_t(none))), 0) << "a size word of 0 copies nothing";
  EXPECT_EQ(std::string(none + 2), "kept");
  EXPECT_EQ(count(e, EN_CHANGE), 1);

  // A single-line edit takes the first line of what is pasted.
  HWND one = ctl("edit", "", ES_AUTOHSCROLL, 10, 120, 200, 24, 10);
  SendMessageA(one, WM_PASTE, 0, 0);
  EXPECT_EQ(text(one), "first");
}

// Follows the clipboard through copy, cut and clear, then shows that a password edit leaves the
// earlier text there.
TEST_F(EditTest, CutCopyAndClearGoThroughTheClipboard) {
  HWND e = ctl("edit", "hello world", ES_AUTOHSCROLL, 10, 10, 200, 24, 9);
  SendMessageA(e, EM_SETSEL, 0, 5);
  SendMessageA(e, WM_COPY, 0, 0);
  EXPECT_EQ(platClipboardGetText(), "hello");
  // From 5 to 11 is " world", with its space, so "hello" is left.
  SendMessageA(e, EM_SETSEL, 5, 11);
  SendMessageA(e, WM_CUT, 0, 0);
  EXPECT_EQ(platClipboardGetText(), " world");
  EXPECT_EQ(text(e), "hello");
  // The pair 0 and -1 selects the whole text.
  SendMessageA(e, EM_SETSEL, 0, -1);
  SendMessageA(e, WM_CLEAR, 0, 0);
  EXPECT_EQ(text(e), "");
  HWND pw = ctl("edit", "secret", ES_PASSWORD | ES_AUTOHSCROLL, 10, 40, 200, 24, 10);
  EXPECT_EQ(SendMessageA(pw, EM_GETPASSWORDCHAR, 0, 0), '*');
  SendMessageA(pw, EM_SETSEL, 0, -1);
  SendMessageA(pw, WM_COPY, 0, 0);
  EXPECT_EQ(platClipboardGetText(), " world") << "a password is not copied out";
  SendMessageA(pw, WM_CUT, 0, 0);
  EXPECT_EQ(platClipboardGetText(), " world");
  EXPECT_EQ(text(pw), "secret") << "nor cut away";
  SetFocus(pw);
  SendMessageA(pw, EM_SETSEL, 0, -1);
  // The same command as a typed character, which takes another way in than WM_CUT.
  SendMessageA(pw, WM_CHAR, 0x18, 0);   // Ctrl+X
  EXPECT_EQ(text(pw), "secret");
}

// Asks for the pixel of a character and the character at that pixel, and expects them to agree.
// Positions count the line end, so in this text of 11 characters 9 is the y of the second line.
TEST_F(EditTest, PositionsAndCharactersAtPixelsAgree) {
  HWND e = ctl("edit", "abcdef\r\nxyz", ES_MULTILINE | ES_AUTOHSCROLL, 10, 10, 200, 100, 9);
  LRESULT p3 = SendMessageA(e, EM_POSFROMCHAR, 3, 0);
  LRESULT p9 = SendMessageA(e, EM_POSFROMCHAR, 9, 0);
  EXPECT_GT(GET_X_LPARAM(p3), GET_X_LPARAM(SendMessageA(e, EM_POSFROMCHAR, 0, 0)));
  EXPECT_GT(GET_Y_LPARAM(p9), GET_Y_LPARAM(p3)) << "the second line lies lower";
  // One pixel right and two down from the corner, so the point lies inside character 3. The answer
  // has the position in the low word and the line in the high word.
  LRESULT at = SendMessageA(e, EM_CHARFROMPOS, 0, LPARAM(MAKELONG(WORD(GET_X_LPARAM(p3) + 1), WORD(GET_Y_LPARAM(p3) + 2))));
  EXPECT_EQ(LOWORD(DWORD(at)), 3);
  EXPECT_EQ(HIWORD(DWORD(at)), 0);
  at = SendMessageA(e, EM_CHARFROMPOS, 0, LPARAM(MAKELONG(190, WORD(GET_Y_LPARAM(p9) + 2))));
  EXPECT_EQ(LOWORD(DWORD(at)), 11) << "past a line's end: its end";
  EXPECT_EQ(HIWORD(DWORD(at)), 1);
  // Clicking there puts the caret there, and the caret is where the edit says.
  SendMessageA(e, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(MAKELONG(WORD(GET_X_LPARAM(p3) + 1), WORD(GET_Y_LPARAM(p3) + 2))));
  SendMessageA(e, WM_LBUTTONUP, 0, LPARAM(MAKELONG(WORD(GET_X_LPARAM(p3) + 1), WORD(GET_Y_LPARAM(p3) + 2))));
  EXPECT_EQ(LOWORD(sel(e)), 3);
  POINT caret{};
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_EQ(caret.x, GET_X_LPARAM(p3));
  EXPECT_EQ(caret.y, GET_Y_LPARAM(p3));
  // Out-of-range positions are clamped.
  EXPECT_EQ(SendMessageA(e, EM_POSFROMCHAR, 999, 0), SendMessageA(e, EM_POSFROMCHAR, 11, 0));
  // An end beyond the text is brought back to its length, 11.
  SendMessageA(e, EM_SETSEL, 5, 999);
  EXPECT_EQ(HIWORD(sel(e)), 11);
}

// Takes the pixels from EM_POSFROMCHAR, so the drag does not depend on the font's widths. Pressing
// captures the mouse and takes the focus, and the release frees the capture.
TEST_F(EditTest, MouseDragSelectsWithTheMouseCaptured) {
  HWND e = ctl("edit", "abcdefgh", ES_AUTOHSCROLL, 10, 10, 200, 24, 9);
  LRESULT p1 = SendMessageA(e, EM_POSFROMCHAR, 1, 0), p5 = SendMessageA(e, EM_POSFROMCHAR, 5, 0);
  press(e, GET_X_LPARAM(p1) + 1, 4);
  EXPECT_EQ(GetCapture(), e);
  EXPECT_EQ(GetFocus(), e);
  release(e, GET_X_LPARAM(p5) + 1, 4);
  EXPECT_EQ(sel(e), DWORD(MAKELONG(1, 5)));
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(EditTest, FormattingRectMarginsAndTabStops) {
  HWND e = ctl("edit", "a\tb", ES_MULTILINE | ES_AUTOHSCROLL, 10, 10, 200, 100, 9);
  RECT r{};
  SendMessageA(e, EM_GETRECT, 0, LPARAM(uintptr_t(&r)));
  RECT c;
  GetClientRect(e, &c);
  EXPECT_LE(r.right, c.right);
  // The left margin is in the low word and the right one in the high word; the right is measured
  // from the client's right edge.
  SendMessageA(e, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, LPARAM(MAKELONG(10, 20)));
  SendMessageA(e, EM_GETRECT, 0, LPARAM(uintptr_t(&r)));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, c.right - 20);
  EXPECT_EQ(SendMessageA(e, EM_GETMARGINS, 0, 0), LRESULT(MAKELONG(10, 20)));
  SendMessageA(e, EM_SETMARGINS, EC_USEFONTINFO, 0);
  EXPECT_GT(LOWORD(DWORD(SendMessageA(e, EM_GETMARGINS, 0, 0))), 0);
  RECT mine{5, 5, 150, 90};
  SendMessageA(e, EM_SETRECTNP, 0, LPARAM(uintptr_t(&mine)));
  SendMessageA(e, EM_GETRECT, 0, LPARAM(uintptr_t(&r)));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 90);
  // The tab stop in dialog units: the b after the tab moves with it.
  int x8 = GET_X_LPARAM(SendMessageA(e, EM_POSFROMCHAR, 2, 0));
  // Moves the stop from the default 32 dialog units to 64. A unit across is a quarter of the base
  // width, so with a base width of 8 the b moves 32 * 8 / 4 = 64 pixels.
  int stops = 64;
  SendMessageA(e, EM_SETTABSTOPS, 1, LPARAM(uintptr_t(&stops)));
  int x16 = GET_X_LPARAM(SendMessageA(e, EM_POSFROMCHAR, 2, 0));
  LONG units = GetDialogBaseUnits();
  EXPECT_EQ(x16 - x8, 32 * LOWORD(DWORD(units)) / 4);
}

// Works through one edit in a fixed order: filling it, scrolling it, then making it read-only.
// Later steps start from the line where the earlier ones left it.
TEST_F(EditTest, ModifyReadOnlyAndScrollingMessages) {
  HWND e = ctl("edit", "", DWORD(WS_VSCROLL) | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, 10, 10, 200, 60, 9);
  EXPECT_EQ(SendMessageA(e, EM_GETMODIFY, 0, 0), FALSE);
  std::string many;
  // Twenty line ends make 21 lines, the last one empty, so 20 is the highest first line reached
  // below.
  for (int i = 0; i < 20; i++) many += "line\r\n";
  // FALSE asks for no undo, which EM_CANUNDO then shows, though the text counts as modified.
  SendMessageA(e, EM_REPLACESEL, FALSE, LPARAM(uintptr_t(many.c_str())));
  EXPECT_EQ(SendMessageA(e, EM_GETMODIFY, 0, 0), TRUE);
  EXPECT_EQ(SendMessageA(e, EM_CANUNDO, 0, 0), FALSE) << "replaced without undo";
  EXPECT_GT(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "the caret was kept in sight";
  SendMessageA(e, EM_SETSEL, 0, 0);
  SendMessageA(e, EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessageA(e, EM_LINESCROLL, 0, 5);
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 5);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 5) << "the bar follows";
  // Scrolling past either end stops at it.
  SendMessageA(e, EM_LINESCROLL, 0x7FFFFFFF, 0x7FFFFFFF);
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 20);
  // The smallest 32-bit number. The cast keeps it negative where LPARAM is wider.
  SendMessageA(e, EM_LINESCROLL, 0, LPARAM(int32_t(0x80000000u)));
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessageA(e, EM_LINESCROLL, 0, 5);
  notes_.clear();
  SendMessageA(e, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 6);
  EXPECT_EQ(count(e, EN_VSCROLL), 1);
  SendMessageA(e, EM_SETMODIFY, FALSE, 0);
  EXPECT_EQ(SendMessageA(e, EM_GETMODIFY, 0, 0), FALSE);
  SendMessageA(e, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongA(e, GWL_STYLE) & ES_READONLY);
  SendMessageA(e, WM_CHAR, 'x', 0);
  EXPECT_EQ(text(e), many);
  EXPECT_EQ(SendMessageA(e, EM_FMTLINES, TRUE, 0), FALSE);
}

// Checks what the edit tells a dialog, its focus notes and its font.
TEST_F(EditTest, DialogCodesFocusNotesAndFont) {
  HWND one = ctl("edit", "", ES_AUTOHSCROLL, 10, 10, 200, 24, 9);
  HWND multiLine = ctl("edit", "", ES_MULTILINE, 10, 40, 200, 60, 10);
  HWND want = ctl("edit", "", ES_MULTILINE | ES_WANTRETURN, 10, 110, 200, 60, 11);
  // A dialog passes the pending key with WM_GETDLGCODE. For Return the multi-line edit claims it
  // just with ES_WANTRETURN; otherwise the key is left to the dialog.
  MSG enter{0, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_EQ(SendMessageA(one, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, 0);
  EXPECT_NE(SendMessageA(one, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL, 0);
  EXPECT_EQ(SendMessageA(multiLine, WM_GETDLGCODE, VK_RETURN, LPARAM(uintptr_t(&enter))) & DLGC_WANTALLKEYS, 0);
  EXPECT_NE(SendMessageA(want, WM_GETDLGCODE, VK_RETURN, LPARAM(uintptr_t(&enter))) & DLGC_WANTALLKEYS, 0);
  SetFocus(one);
  SetFocus(multiLine);
  EXPECT_EQ(codes(one), (std::vector<WORD>{EN_SETFOCUS, EN_KILLFOCUS}));
  HFONT f = HFONT(GetStockObject(ANSI_VAR_FONT));
  SendMessageA(one, WM_SETFONT, WPARAM(f), TRUE);
  EXPECT_EQ(HFONT(SendMessageA(one, WM_GETFONT, 0, 0)), f);
  bool colour = false;
  for (const NOTE_T& n : notes_) colour = colour || (n.message == WM_CTLCOLOREDIT && HWND(n.lParam) == one);
  EXPECT_TRUE(colour);
}

TEST_F(EditTest, EveryByteOfTheTextIsKept) {
  HWND e = ctl("edit", "", ES_MULTILINE | ES_AUTOHSCROLL, 10, 10, 200, 60, 9);
  std::string bytes;
  // Starts at 1, since a zero would end the string. The 255 bytes include a lone line feed, a lone
  // return and a tab, which must come back unchanged.
  for (int c = 1; c < 256; c++) bytes += char(c);
  SetWindowTextA(e, bytes.c_str());
  EXPECT_EQ(text(e), bytes);
}

TEST_F(EditTest, AMultiLineEditWithASelectionAndTheCaretMatchesItsGolden) {
  HWND e = ctl("edit", "First line\r\nSecond\tline\r\nThird", DWORD(WS_BORDER) | ES_MULTILINE | ES_AUTOHSCROLL, 20, 20, 180,
               80, 9);
  SetFocus(e);
  // Starts inside "First" and ends after "Seco", as the second line begins at 12, so the picture
  // shows a selection that runs over a line end.
  SendMessageA(e, EM_SETSEL, 3, 16);
  UpdateWindow(parent_);
  platUserPump();
  const std::string path = golden("edit.png");
  // With the variable set the golden is rewritten from this picture and the comparison then passes
  // by itself.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(parent_, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(parent_, path.c_str(), &differing)) << differing << " pixels differ from " << path;
}
}  // namespace
