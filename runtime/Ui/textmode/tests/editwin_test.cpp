// The text-mode edit window: typing with word wrap, keys, blocks between
// windows and through the clipboard, search, channels and the status line.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "runtime/Ui/textmode/editint.h"
#include "textwin.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
enum : int32_t {
  EDIT_CLASS = 4, GET_LINE = 17, KEY = 55, GO = 86, MARK = 88, COPY_TO = 89, INSERT_TEXT = 92, FIND = 96,
  REPLACE = 97, WIDTH = 102, LINES = 103, BLOCK_MODE = 107, NAME = 109, CURSOR = 133, LOAD = 140,
  WRITE = 141, AS_STORED = 245, LIMIT = 268, LIMIT_GET = 269,
  K_ENTER = 257, K_MODE = 276, K_TAB = 296, K_PASTE = 305, K_COPY = 306, K_CUT = 307,
};
int32_t word(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
// Builds the first argument of COPY_TO: the high half cuts the block from the source, the low half
// clears the target first. packed(1, 1) is 0x00010001.
int32_t packed(int32_t cut, int32_t clear) { return (cut << 16) | clear; }
std::string text(int32_t answer) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(answer))); }

// Gives each test a started screen and a temporary directory of its own. Windows made through
// editor() are recorded, so that TearDown can destroy them while the object system is still
// running.
class EditWindows : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    startOnScreen();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char d[] = "/tmp/editXXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    dir_ = d;
  }
  void TearDown() override {
    // The insert mode is a global shared by the windows, and a test may end in overtype; without
    // the reset the next test would start that way.
    editInsertMode = 1;
    destroyMade();
    objEndUi();
    std::filesystem::remove_all(dir_);
    UiTest::TearDown();
  }
  // An edit window of width `w` (0: none set) holding `text` ("\n" ends a paragraph).
  static OBJECT_T* editor(int32_t w, const char* text = "") {
    OBJECT_T* o = objCreate(nullptr, objClassRecordSize(EDIT_CLASS), EDIT_CLASS, "ED", 1, 0, 0);
    made().push_back(o);
    // The width is set before the text goes in, so the text is wrapped as it is inserted.
    if (w) objSend(o, WIDTH, w, 0);
    objSend(o, INSERT_TEXT, word(text), 0);
    return o;
  }
  // Returns the window's stored lines, with "|" after each one that ends a paragraph. A line
  // without it continues on the next: "aaaa bbbb ", "cccc|" is one paragraph.
  static std::vector<std::string> lines(OBJECT_T* o) {
    std::vector<std::string> out;
    EDIT_T* e = editOf(o);
    for (int32_t i = 0; i <= e->lastLine; ++i) {
      int32_t n;
      bool para;
      const char* t = editLineText(e, i, &n, &para);
      out.push_back(std::string(t, size_t(n)) + (para ? "|" : ""));
    }
    return out;
  }
  static std::pair<int32_t, int32_t> cursor(OBJECT_T* o) {
    int32_t c = objSend(o, CURSOR, 0, 0);
    return {c >> 16, c & 0xFFFF};
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  std::string read(const std::string& name) const {
    // Binary mode keeps the line ends as they were written, since the tests compare them.
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string dir_;
};

using Lines = std::vector<std::string>;

TEST_F(EditWindows, TypingWrapsWordsWithinTheParagraph) {
  OBJECT_T* o = editor(10, "aaaa bbbb cccc");
  // "aaaa bbbb " fills the width of 10 exactly, its trailing space included.
  EXPECT_EQ(lines(o), (Lines{"aaaa bbbb ", "cccc|"}));
  objSend(o, GO, 0, 0);
  objSend(o, KEY, 'X', 0);
  // With the X, "Xaaaa bbbb " would take 11 characters, one over the width, so bbbb moves down and
  // joins cccc.
  EXPECT_EQ(lines(o), (Lines{"Xaaaa ", "bbbb cccc|"})) << "the last word moves to the next line, no new line";
  EXPECT_EQ(cursor(o), std::make_pair(0, 1));
  objSend(o, KEY, 277, 0);   // deleting pulls the word back
  // bbbb returns to the first line, but the space after it now starts the second.
  EXPECT_EQ(lines(o), (Lines{"Xaaa bbbb", " cccc|"}));
  EXPECT_EQ(objSend(o, MSG_RECORD_SIZE, 0, 0), 292);
  EXPECT_EQ(objSend(o, 100, 0, 0), 1);
}

TEST_F(EditWindows, AnUnsizedWindowDoesNotWrap) {
  OBJECT_T* o = editor(0);
  // The text is typed key by key, so that the typing path itself runs without a width.
  for (const char* p = "a long line typed before any width is set"; *p; ++p) objSend(o, KEY, *p, 0);
  EXPECT_EQ(lines(o), (Lines{"a long line typed before any width is set|"}));
  objSend(o, WIDTH, 12, 0);
  // "a long line " takes exactly 12 characters. "typed before " would take 13, so "typed " stands
  // alone.
  EXPECT_EQ(lines(o), (Lines{"a long line ", "typed ", "before any ", "width is set|"}));
  EXPECT_EQ(cursor(o), std::make_pair(0, 0));
  objSend(o, WIDTH, 40, 0);
  // The first line takes 38 characters; "set" would make it 41, over the width of 40.
  EXPECT_EQ(lines(o), (Lines{"a long line typed before any width is ", "set|"})) << "a wider width joins again";
}

TEST_F(EditWindows, KeysEnterTabAndTheLineLimit) {
  OBJECT_T* o = editor(40, "abc\ndef");
  objSend(o, GO, 0, 1);
  objSend(o, KEY, K_MODE, 0);
  ASSERT_EQ(editInsertMode, 0);
  // In overtype, enter just goes to the start of the next line. Back in insert mode, the same key
  // at (1, 0) puts an empty paragraph before "def".
  objSend(o, KEY, K_ENTER, 0);
  EXPECT_EQ(cursor(o), std::make_pair(1, 0));
  EXPECT_EQ(lines(o), (Lines{"abc|", "def|"})) << "enter in overtype changes nothing";
  objSend(o, KEY, K_MODE, 0);
  objSend(o, KEY, K_ENTER, 0);
  EXPECT_EQ(lines(o), (Lines{"abc|", "|", "def|"}));

  OBJECT_T* t = editor(40, "hello");
  // From column 5 the tab goes to the next multiple of 8, inserting three spaces.
  objSend(t, KEY, K_TAB, 0);
  EXPECT_EQ(lines(t), (Lines{"hello   |"}));
  EXPECT_EQ(cursor(t), std::make_pair(0, 8));
  // Line number -99 asks for the line the cursor is on, here "def" after the enter above.
  EXPECT_EQ(text(objSend(o, GET_LINE, -99, 0)), "def");
  objSend(o, GO, 1, 0);
  EXPECT_EQ(text(objSend(o, GET_LINE, -99, 0)), "");

  objSend(o, LIMIT, 10, 0);
  EXPECT_EQ(objSend(o, LIMIT_GET, 0, 0), 10);
  for (int i = 0; i < 20; ++i) objSend(o, 73, 0, 0);
  EXPECT_EQ(cursor(o).first, 9);
  objSend(o, 85, 50, 0);
  EXPECT_EQ(cursor(o).first, 9) << "a line beyond the limit changes nothing";
}

TEST_F(EditWindows, SearchAndReplace) {
  OBJECT_T* o = editor(40, "one two three\nfour two");
  objSend(o, GO, 0, 2);
  EXPECT_EQ(objSend(o, FIND, word("xyz"), 0), 0);
  EXPECT_EQ(cursor(o), std::make_pair(0, 2));
  EXPECT_EQ(objSend(o, FIND, word("TWO"), 0), 1) << "the first character compares in upper case";
  EXPECT_EQ(cursor(o), std::make_pair(0, 4));
  // Column 5 is one past the start of the first "two", so the search has to go on to the second
  // line.
  objSend(o, GO, 0, 5);
  EXPECT_EQ(objSend(o, FIND, word("two"), 0), 1);
  EXPECT_EQ(cursor(o), std::make_pair(1, 5));
  objSend(o, GO, 0, 0);
  EXPECT_EQ(objSend(o, REPLACE, word("two"), word("2")), 1);
  EXPECT_EQ(lines(o), (Lines{"one 2 three|", "four two|"}));
}

TEST_F(EditWindows, LoadAndWriteThroughChannels) {
  // The twelve words make a paragraph of 73 characters, which a window 20 wide must wrap. Writing
  // it has to join those lines into one again.
  std::string words;
  for (int i = 0; i < 12; ++i) words += (i ? " word" : "word") + std::to_string(i);
  write("in.txt", "one\ttwo\r\n" + words + "\r\nend\r\n");
  OBJECT_T* o = editor(20);
  objSend(o, LOAD, word(file("in.txt").c_str()), 0);
  ASSERT_FALSE(errState.pending) << errState.number;
  Lines l = lines(o);
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l.front(), "one     two|") << "a tab goes to the next multiple of 8";
  EXPECT_EQ(l.back(), "end|");
  objSend(o, WRITE, word(file("out.txt").c_str()), 0);
  ASSERT_FALSE(errState.pending) << errState.number;
  std::string out = read("out.txt");
  // The line end is taken from the output itself, so the test holds for either convention.
  std::string eol = out.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  EXPECT_EQ(out, "one     two" + eol + words + eol + "end" + eol);

  // The margin goes before every line of the window, also before the lines
  // that continue a paragraph; output bit 7 keeps the stored lines.
  OBJECT_T* p = editor(10, "aaaa bbbb cccc dddd eeee");
  ASSERT_EQ(lines(p).size(), 3u);
  objSend(p, 247, 2, 0);
  objSend(p, WRITE, word(file("joined.txt").c_str()), 0);
  // The three spaces between bbbb and cccc are the stored line's trailing space and the margin of
  // 2.
  EXPECT_EQ(read("joined.txt"), "  aaaa bbbb   cccc dddd   eeee" + eol);
  objSend(p, AS_STORED, 1, 0);
  objSend(p, WRITE, word(file("stored.txt").c_str()), 0);
  // With the lines kept as stored, the carriage return marks the line that ends the paragraph; the
  // two wrapped lines have none.
  EXPECT_EQ(read("stored.txt"), "  aaaa bbbb " + eol + "  cccc dddd " + eol + "  eeee\r" + eol);

  objSend(p, WRITE, word((dir_ + "/missing/x.txt").c_str()), 0);
  EXPECT_EQ(errState.number, 32);
  // The expected error is cleared so that it does not stay pending after the test.
  errClear();
}

TEST_F(EditWindows, BlocksCopyAndCutIntoAnotherWindowAndTheClipboard) {
  // The block runs from the mark at (l1, c1) to the cursor at (l2, c2), whose column is exclusive
  // in the stream and column modes. Line mode takes whole lines and ignores both columns.
  struct Case {
    int32_t mode, l1, c1, l2, c2;
    Lines copied, left;
  };
  const Case cases[] = {
      {EDIT_BLOCK_STREAM, 0, 6, 1, 5, {"beta|", "gamma|"}, {"alpha  delta|", "epsilon|"}},
      {EDIT_BLOCK_COLUMN, 0, 0, 2, 3, {"alp|", "gam|", "eps|"}, {"ha beta|", "ma delta|", "ilon|"}},
      {EDIT_BLOCK_LINE, 0, 3, 1, 0, {"alpha beta|", "gamma delta|"}, {"epsilon|"}},
  };
  for (const Case& c : cases) {
    OBJECT_T* source = editor(20, "alpha beta\ngamma delta\nepsilon");
    OBJECT_T* target = editor(20);
    objSend(source, BLOCK_MODE, c.mode, 0);
    objSend(source, GO, c.l1, c.c1);
    objSend(source, MARK, 0, 0);
    objSend(source, GO, c.l2, c.c2);
    objSend(source, COPY_TO, packed(0, 0), target->id);
    EXPECT_EQ(lines(target), c.copied) << c.mode;
    EXPECT_EQ(lines(source), (Lines{"alpha beta|", "gamma delta|", "epsilon|"})) << c.mode;
    EXPECT_EQ(objSend(source, 99, 0, 0) >> 16, EDIT_NO_BLOCK) << "the source block is cleared";

    // The block is marked again because the copy above cleared it. The target still holds the
    // first copy, so it would show the text twice if it were not cleared.
    objSend(source, GO, c.l1, c.c1);
    objSend(source, MARK, 0, 0);
    objSend(source, GO, c.l2, c.c2);
    objSend(source, COPY_TO, packed(1, 1), target->id);
    EXPECT_EQ(lines(target), c.copied) << "cleared first, " << c.mode;
    EXPECT_EQ(lines(source), c.left) << c.mode;
  }

  // Through the clipboard: cut a block, paste it in another window.
  OBJECT_T* a = editor(20, "first\nsecond\nthird");
  OBJECT_T* b = editor(20, "x");
  objSend(a, BLOCK_MODE, EDIT_BLOCK_LINE, 0);
  objSend(a, GO, 1, 0);
  objSend(a, KEY, 310, 0);
  objSend(a, KEY, K_CUT, 0);
  EXPECT_EQ(lines(a), (Lines{"first|", "third|"}));
  EXPECT_EQ(lines(objFromId(OBJ_ID_CLIPBOARD)), (Lines{"second|"}));
  objSend(b, GO, 0, 1);
  objSend(b, KEY, K_PASTE, 0);
  // The pasted line joins the text before the cursor, and no empty line follows it.
  EXPECT_EQ(lines(b), (Lines{"xsecond|"}));
  objSend(a, GO, 0, 0);
  objSend(a, KEY, K_COPY, 0);   // no block: the current line
  // The new copy replaces "second" in the clipboard object instead of being added to it.
  EXPECT_EQ(lines(objFromId(OBJ_ID_CLIPBOARD)), (Lines{"first|"}));
  EXPECT_EQ(lines(a), (Lines{"first|", "third|"}));
}

TEST_F(EditWindows, TheStatusLineAndTheTextOnTheScreen) {
  OBJECT_T* o = editor(0);
  objSend(o, 104, 1, 0);
  objSend(o, 11, 3, 30);
  // One of the 30 columns is not used for text, which leaves a width of 29.
  EXPECT_EQ(objSend(o, 167, 0, 0), 29) << "sizing sets the width when none is set";
  objSend(o, NAME, word("memo"), 0);
  objSend(o, 220, 1, 0);
  objSend(o, INSERT_TEXT, word("hello\nworld"), 0);
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, 30), "hello" + std::string(25, ' '));
  EXPECT_EQ(std::string(vscreenRowText(1)).substr(0, 5), "world");
  std::string status = std::string(vscreenRowText(3)).substr(0, 30);
  // The name with its star takes 5 characters and the position with the mode 12, so 13 blanks fill
  // the 30 columns. The position counts from 1: the cursor at (1, 5) shows as 2 : 6.
  EXPECT_EQ(status, "memo*" + std::string(30 - 5 - 12, ' ') + " 2 : 6 [INS]");
  objSend(o, KEY, K_MODE, 0);
  // Message 101 with 0 takes away the star after the name.
  objSend(o, 101, 0, 0);
  EXPECT_EQ(std::string(vscreenRowText(3)).substr(0, 30), "memo " + std::string(30 - 5 - 12, ' ') + " 2 : 6 [OVR]");
  objSend(o, MSG_DESTROY, 0, 0);
  EXPECT_FALSE(errState.pending);
}
}  // namespace

namespace {
// The scroll bar's track in the column right of the window, below its up arrow.
std::string trackAt(int32_t column, int32_t rows) {
  std::string out;
  for (int32_t r = 1; r <= rows; ++r) out += vscreenRowText(r)[column];
  return out;
}

TEST_F(EditWindows, TheScrollBarFollowsTheWindowSize) {
  OBJECT_T* o = editor(0, "a\nb\nc\nd\ne\nf\ng");
  objSend(o, 11, 3, 20);
  objSend(o, 220, 1, 0);
  ASSERT_NE(editOf(o)->scrollBar, 0) << "showing the window makes its scroll bar";
  const char track = char(176);
  // The bar stands at column 20, just right of a window 20 wide. Three rows give a track of 2, and
  // five rows one of 4.
  EXPECT_EQ(trackAt(20, 2), std::string(2, track));
  objSend(o, 11, 5, 30);
  EXPECT_EQ(trackAt(30, 4), std::string(4, track));
  EXPECT_EQ(trackAt(20, 4), "    ") << "the old bar is gone from the screen";
  objSend(o, 142, 2, 0);
  // The offset was sent to the edit window; asking the bar directly shows that it was passed on.
  EXPECT_EQ(objSend(objFromId(editOf(o)->scrollBar), 143, 0, 0), 2) << "the offset is the scroll bar's";
  EXPECT_EQ(objSend(o, 143, 0, 0), 2);
  objSend(o, MSG_DESTROY, 0, 0);
  EXPECT_FALSE(errState.pending);
}
}  // namespace
