// The print commands: page breaks, control breaks, texts and numbers in
// windows with their edit rules, running totals and word-wrap windows.
#include <cstring>
#include <fstream>
#include <sstream>

#include "console.h"
#include "datetime.h"
#include "formtest_fixture.h"
#include "mxini.h"
#include "seqdev.h"

namespace {
// All are command numbers for cmd() except NOTES, a file-list number chosen beside the fixture's 5
// and 6.
enum : int32_t {
  OUTPUT_TO = 512, OUTPUT_DEFAULT = 513, PRINT_PAGE = 514, PAGE_BREAK = 515, CONTROL_BREAK = 516,
  TEXT = 517, NUMBER = 518, RESET_BREAKS = 519, REAL = 520, WRAP = 521, WRAP_LINES = 522,
  NOTES = 9,
};

// Binary mode keeps CR LF and form feeds as written. A file that cannot be opened reads as "", the
// same as an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Print : public FormTest {
 protected:
  // Sends the output channel to a file, runs `body`, and answers what was written.
  template <class F>
  std::string printed(F body) {
    std::string path = dir + "/out.txt";
    // The operand lives in the program image, so it is made before start(); the tests below keep
    // the same order for their texts and variables.
    OPERAND_T name = text(path);
    start();
    cmd(OUTPUT_TO, name);
    expectNoError();
    body();
    // Moves the channel off the file before it is read back.
    cmd(OUTPUT_DEFAULT);
    return readFile(path);
  }
  NUMBER_T number(const char* text) {
    NUMBER_T n;
    numFromText(text, &n);
    return n;
  }
  // Writes the value into the builder's data at the new variable's offset and answers an operand
  // for that offset, so it has to run before start().
  OPERAND_T numberVar(const char* value) {
    uint32_t at = b.addVariable(PB_NUMBER);
    NUMBER_T n = number(value);
    b.patchData(at, &n, sizeof n);
    return pbData(at, PB_NUMBER);
  }
};

TEST_F(Print, PageBreakChecksTheRoomLeftOnThePage) {
  struct CASE_T {
    int32_t length, mode, lines, asked;
    const char* written;
    bool breaks;
  } cases[] = {
      {55, 0, 50, 6, "\f", true},
      {55, 0, 50, 5, "", false},
      {55, 60, 55, 10, "\r\n\r\n\r\n\r\n\r\n", true},
      {55, 60, 61, 10, "", true},
      {55, 0, 10000, 1, "", true},
      {0, 0, 500, 1, "", false},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " " << c.mode << " " << c.lines << " " << c.asked);
    // Each case starts a program of its own, since printed() adds a text to the builder and calls
    // start() again.
    progUnload();
    b = ProgBuilder();
    std::string out = printed([&] {
      si(25) = c.length;
      si(26) = c.mode;
      si(10) = c.lines;
      // The page count starts at 3 so that a break shows as 4, and the indicator starts on so that
      // a command without a break must turn it off.
      si(11) = 3;
      vm.indicators[IND_PAGE_BREAK] = 1;
      cmd(PAGE_BREAK, pbConst(c.asked));
      expectNoError();
      EXPECT_EQ(vm.indicators[IND_PAGE_BREAK], c.breaks ? 1 : 0);
      EXPECT_EQ(si(10), c.breaks ? 0 : c.lines);
      EXPECT_EQ(si(11), c.breaks ? 4 : 3);
    });
    EXPECT_EQ(out, c.written);
  }
}

TEST_F(Print, PageEndModeMinusOnePromptsAndKeepsTheKey) {
  start();
  // Queued before the command, which waits for a key at the page end: 55 + 1 lines pass the length
  // of 55.
  platKeyPush('q');
  si(25) = 55;
  si(26) = -1;
  si(10) = 55;
  termUseVscreen();
  cmd(PAGE_BREAK, pbConst(1));
  std::string console = vscreenTranscript();
  EXPECT_EQ(console, "PLEASE PRESS ANY KEY TO CONTINUE \n");
  EXPECT_EQ(si(SI_KEY_CODE), 'q');
}

// Each level remembers its last value and sets the indicator of its own number when the value
// differs. After level 1 goes from 10 to 11, level 2 breaks on an unchanged 5. Level 0 stands
// apart: its change to 3 leaves level 1 unbroken on 11.
TEST_F(Print, ControlBreaksForceTheLowerLevels) {
  createTable("notes", 301, {{1, 300, NAT_ASCII, 0, "TEXT"}});
  listEntry(NOTES, "notes", "NOTES", "Notes");
  open(NOTES);
  start();
  std::string head(255, 'x');
  struct STEP_T {
    int32_t level;
    const char* value;   // a number, or the tail of a 300-byte text after 255 "x"
    int32_t indicator;
  } steps[] = {
      {1, "10", 1}, {2, "5", 1}, {1, "10", 0}, {2, "5", 0},
      {1, "11", 1}, {2, "5", 1},            // level 1 broke: level 2 breaks with it
      {0, "3", 1},  {0, "3", 0}, {1, "11", 0},
      {0, "#AAAA", 1}, {0, "#BBBB", 0},      // only the first 255 bytes count
      {-1, "7", -1}, {21, "7", -1},          // refused
  };
  for (const STEP_T& s : steps) {
    SCOPED_TRACE(testing::Message() << s.level << " " << s.value);
    if (s.value[0] == '#') {
      // Only the character after "#" is used: 255 "x" and 45 copies of it fill the 300-byte field.
      // Going from A to B changes nothing within the first 255 bytes, so no break follows.
      std::string t = head + std::string(45, s.value[1]);
      Set_Field_Value(NOTES, 1, t.data(), 0, int32_t(t.size()), 0);
      cmd(CONTROL_BREAK, pbConst(s.level), field(NOTES, 1, PB_STRING));
    } else {
      cmd(CONTROL_BREAK, pbConst(s.level), pbConst(std::atoi(s.value)));
    }
    expectNoError();
    // Refused levels raise no error, and -1 and 21 are not used to index the indicators.
    if (s.indicator >= 0) EXPECT_EQ(vm.indicators[s.level], s.indicator);
  }
  // The second 3 repeats the first, so the indicator is surely off before the reset; the same 3
  // must then turn it on.
  cmd(CONTROL_BREAK, pbConst(0), pbConst(3));
  cmd(CONTROL_BREAK, pbConst(0), pbConst(3));
  ASSERT_EQ(vm.indicators[0], 0);
  cmd(RESET_BREAKS);
  cmd(CONTROL_BREAK, pbConst(0), pbConst(3));
  EXPECT_EQ(vm.indicators[0], 1) << "an emptied break value counts as changed";
}

TEST_F(Print, NumbersAndTextsFollowTheWindowsEditRules) {
  Set_Attribute(0, 0, 0, MX_THOUSANDS_SEPARATOR, ',');
  // A window's fill byte picks from this table: 0 gives a blank, 1 gives "*".
  const uint8_t fills[8] = {' ', '*', 0, 0, 0, 0, 0, 0};
  b.setPrintTable(fills);
  // The cases show the flags one by one: 0x20 thousands separators, 0x40 currency sign, 0x80 minus
  // sign at the end with its place kept blank for positive numbers, 0x10 blank for zero, 0x08
  // capitals. Kind is the number of decimals, and extra digits are cut: 3.456 shows as 3.45. Kind
  // 255 is a text window, which cuts a long text at its width.
  struct CASE_T {
    uint8_t width, kind, flags, fill;
    const char* value;   // a number, or a text for 517 when it starts with "'"
    const char* shown;
  } cases[] = {
      {10, 0, 0x60, 0, "1234567", "$1,234,567"},
      {10, 0, 0x80, 0, "-5", "        5-"},
      {6, 0, 0x80, 0, "5", "    5 "},
      {6, 0, 0, 1, "42", "****42"},
      {6, 0, 0, 1, "-42", "-***42"},
      {8, 0, 0x20, 0, "-1234", "  -1,234"},
      {6, 0, 0x40, 0, "-5", "   -$5"},
      {4, 0, 0x60, 0, "1234", "1234"},          // no room: no separators, no currency
      {7, 2, 0, 0, "3.456", "   3.45"},
      {4, 0, 0x10, 0, "0", "    "},
      {6, 0, 0x08, 1, "'ab  ", "AB****"},
      {5, 255, 0, 0, "'abcdefg", "abcde"},
  };
  // One page with one window for each case, so window i + 1 belongs to cases[i].
  for (const CASE_T& c : cases) {
    PB_FIELD_T f;
    f.length = c.width;
    f.kind = c.kind;
    f.flags = c.flags;
    f.spare[0] = c.fill;
    b.addPlainPage({c.width}, f);
  }
  std::vector<OPERAND_T> values;
  for (const CASE_T& c : cases) values.push_back(c.value[0] == '\'' ? text(c.value + 1) : numberVar(c.value));
  start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].value);
    cmd(cases[i].value[0] == '\'' ? TEXT : NUMBER, values[i], numberWindow(int32_t(i + 1)));
    expectNoError();
    EXPECT_EQ(cells(int32_t(i + 1)), cases[i].shown);
  }
}

// Eight cells leave room for a two-digit year, ten for all four digits.
TEST_F(Print, DateWindowsShowTheYearByTheirWidth) {
  NUMBER_T date;
  dateFromText("12/25/2026", &date);
  ASSERT_FALSE(errState.pending);
  PB_FIELD_T f;
  f.kind = FORM_KIND_DATE;
  b.addPlainPage({8, 10}, f);
  uint32_t at = b.addVariable(PB_DATE);
  b.patchData(at, &date, sizeof date);
  start();
  for (int32_t w : {1, 2}) cmd(NUMBER, pbData(at, PB_DATE), numberWindow(w));
  expectNoError();
  EXPECT_EQ(cells(1), "12/25/26");
  EXPECT_EQ(cells(2), "12/25/2026");
}

// Bits 0-1 = 1 add the value as shown (to the window's decimals) into the
// window's running total.
TEST_F(Print, RunningTotalsAddWhatIsShown) {
  // One total of each type, because the window adds into the variable at checkOffset in that
  // variable's own type.
  uint32_t total = b.addVariable(PB_NUMBER), realTotal = b.addVariable(PB_REAL);
  PB_FIELD_T f;
  f.kind = 2;
  f.flags = PRT_TOTAL_ADD;
  f.checkOffset = total;
  b.addPlainPage({8}, f);
  f.checkOffset = realTotal;
  b.addPlainPage({8}, f);
  OPERAND_T first = numberVar("12.345"), second = numberVar("0.5");
  uint32_t r = b.addReal(1.256);
  start();
  cmd(NUMBER, first, numberWindow(1));
  cmd(NUMBER, second, numberWindow(1));
  cmd(REAL, pbData(r, PB_REAL), numberWindow(2));
  cmd(REAL, pbData(r, PB_REAL), numberWindow(2));
  expectNoError();
  EXPECT_EQ(cells(1), "    0.50");
  EXPECT_EQ(cells(2), "    1.26");
  OPERAND_T sum = pbData(total, PB_NUMBER);
  valFetchAs(&sum, TYPE_STRING);
  // 12.345 is cut to 12.34 as shown, and 12.34 + 0.50 = 12.84; adding the full values would give
  // 12.845.
  EXPECT_EQ(std::string(valReg.text), "12.84");
  double realSum;
  // Data offsets count from 1, hence the - 1.
  std::memcpy(&realSum, prog.data + realTotal - 1, sizeof realSum);
  // A real is rounded, not cut: 1.256 shows as 1.26, and twice that is 2.52 rather than 2.512.
  EXPECT_DOUBLE_EQ(realSum, 2.52);
}

// A page kept in the screen-page buffer and one whose text stays in the
// image both print with their windows' contents.
TEST_F(Print, PagesPrintWithTheirWindowsContents) {
  const std::string pageText = "Name: ____ Qty: ___\n";
  b.addTextPage(pageText);          // page 1, windows 1 and 2
  PB_FIELD_T f;
  f.page = 2;
  f.length = 4;
  b.addField(f);
  f.length = 3;
  b.addField(f);
  PB_PAGE_T p;
  p.fixedBlock = true;
  p.height = 2;
  p.firstField = 3;
  p.lastField = 4;
  b.addPage(p);                     // page 2, windows 3 and 4, its text in the image
  std::string path = dir + "/pages.txt";
  OPERAND_T name = text(path), ann = text("Ann"), bob = text("Bob"), five = numberVar("5"), twelve = numberVar("12");
  // Lays out the image first, because the block number of page 1's text is known only afterwards.
  // Page 2 is then pointed at that same block.
  b.image();
  b.page(2).block = uint16_t(b.layout().pageTextBlock[0]);
  b.page(2).length = uint16_t(pageText.size());
  start();
  si(10) = 0;
  cmd(OUTPUT_TO, name);
  cmd(TEXT, ann, window(1));
  cmd(NUMBER, five, numberWindow(2));
  cmd(TEXT, bob, window(3));
  cmd(NUMBER, twelve, numberWindow(4));
  cmd(PRINT_PAGE, pbConst(1));
  cmd(PRINT_PAGE, pbConst(2));
  expectNoError();
  // Each page counts as two lines, though its text writes only one line end.
  EXPECT_EQ(si(10), 4);
  cmd(OUTPUT_DEFAULT);
  EXPECT_EQ(readFile(path), "Name: Ann  Qty:   5\r\nName: Bob  Qty:  12\r\n");
}

// The text is the window's own text, never a device or file name.
TEST_F(Print, WrapWindowPrintsItsTextLineByLine) {
  // Gives file 5 a current record, so that "DBMS:5,1" would name real data if the text were taken
  // for a device.
  open(PEOPLE);
  addPerson(42, "Secret");
  const std::string notice =
      "Reports print long notes over several lines; each line breaks after a blank and never inside a word.";
  ASSERT_EQ(notice.size(), 100u);
  struct CASE_T {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {notice, {"Reports print long notes over", "several lines; each line", "breaks after a blank and",
                "never inside a word."}},
      {"DBMS:5,1", {"DBMS:5,1"}},
      {"WIDTH:30:/etc/hostname", {"WIDTH:30:/etc/hostname"}},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.text);
    progUnload();
    b = ProgBuilder();
    b.addPlainPage({30});
    OPERAND_T t = text(c.text);
    start();
    cmd(WRAP, t, window(1));
    expectNoError();
    std::vector<std::string> lines;
    // The longest text needs four lines and one more call to report the end; the bound stops the
    // loop if the indicator never comes on.
    for (int i = 0; i < 10; ++i) {
      cmd(WRAP_LINES, pbConst(1));
      expectNoError();
      if (vm.indicators[IND_WRAP_DONE]) break;
      std::string shown = cells(1);
      // Cells are padded to the window's width, so trailing blanks are dropped before comparing.
      lines.push_back(shown.substr(0, shown.find_last_not_of(' ') + 1));
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(vm.wrapWindows, nullptr) << "exhausted windows are freed";
    vm.indicators[IND_WRAP_DONE] = 0;
    cmd(WRAP_LINES, pbConst(1));
    EXPECT_EQ(vm.indicators[IND_WRAP_DONE], 0) << "with no windows nothing happens";
  }
}

// Windows of other pages keep their lines; a page's windows end together.
TEST_F(Print, WrapLinesServeOnlyTheGivenPage) {
  b.addPlainPage({10, 10});
  b.addPlainPage({10});
  OPERAND_T a = text("one two three four"), c = text("x"), other = text("elsewhere");
  start();
  cmd(WRAP, a, window(1));
  cmd(WRAP, c, window(2));
  cmd(WRAP, other, window(3));
  std::vector<std::string> seen;
  // The call that finds no line left turns the indicator on, so the cells are not read after it.
  // Window 2 runs out after "x" and shows blanks until window 1 ends too.
  for (int i = 0; i < 6 && !vm.indicators[IND_WRAP_DONE]; ++i) {
    cmd(WRAP_LINES, pbConst(1));
    if (!vm.indicators[IND_WRAP_DONE]) seen.push_back(cells(1) + "|" + cells(2));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"one two   |x         ", "three     |          ",
                                            "four      |          "}));
  // Window 3 is on page 2, so its text is still waiting after page 1 has finished.
  ASSERT_NE(vm.wrapWindows, nullptr);
  cmd(WRAP_LINES, pbConst(2));
  EXPECT_EQ(cells(3), "elsewhere ");
}
}  // namespace
