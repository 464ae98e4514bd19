// Screen forms over a program's pages: value transfers with the character
// screen, page drawing, stored values and their checks, item layouts.
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "datetime.h"
#include "flow.h"
#include "forms.h"
#include "runtime/Ui/objects/tests/ui_fixture.h"
#include "uistubs.h"

namespace {
// Runs the form functions on small programs put together in memory. A Forms case first adds its
// pages and windows to the builder, then calls start to load them, and after that drives the
// windows through the operand and the value register, comparing cells, errors and the virtual
// screen. The last cases use object handlers that record or count messages, to check the layout
// told to a menu and the list of displayed objects. formState, vm and sysint are shared globals,
// so cases reset what would carry over.
enum : int32_t { TRAP_LINE = 3, SI_TRAP = 31, SI_WINDOW_NO = 7 };

class Forms : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    openScreen();
  }
  void TearDown() override {
    // formInitScreen replaces only bits 8 to 15 of the entry mode, so the other bits would reach
    // the next case without this.
    formState.entryMode = 0;
    UiTest::TearDown();
  }
  // Everything the case needs must be in the builder before this call, because the program is
  // loaded here.
  void start() {
    for (int i = 0; i < 4; ++i) b.add(CODE_RETURN);
    load(b);
    formInitScreen();
  }
  static void select(int32_t n) {
    // A pending error makes the number and real reads return early, so one left by an earlier row
    // would spoil the next.
    errClear();
    valOperand.value = n;
    formSelectField();
  }
  static void show(int32_t n, const std::string& text) {
    select(n);
    valSetText(text.data(), uint32_t(text.size()));
    formShowText();
  }
  // Selecting again clears errors and changes the current window, so error checks have to come
  // before this call. "?" marks a window without cells.
  static std::string cells(int32_t n) {
    select(n);
    FORM_WINDOW_T w;
    if (!formCurrentWindow(&w) || !w.cells) return "?";
    return std::string(reinterpret_cast<const char*>(w.cells), size_t(w.width));
  }
  static std::string regText() { return std::string(valReg.text, size_t(valReg.textLength)); }
  static NUMBER_T num(const char* t) {
    NUMBER_T n;
    numFromText(t, &n);
    return n;
  }
  // A plain page with one window of this shape; answers its number.
  uint32_t window(uint8_t length, uint8_t kind = 255, uint32_t flags = 0, uint8_t type = 0, uint32_t check = 0) {
    PB_FIELD_T f;
    f.kind = kind;
    f.flags = flags;
    f.valueType = type;
    f.checkOffset = check;
    b.addPlainPage({length}, f);
    // The window just added is the last field, and windows are numbered from 1, so the count is
    // also its number.
    return b.fieldCount();
  }
  ProgBuilder b;
};

TEST_F(Forms, TextsArePaddedOrCutToTheWindowAndReadBackTrimmed) {
  uint32_t w = window(5);
  start();
  struct CASE_T {
    std::string text, cells;
  } cases[] = {{"abc", "abc  "}, {"abcdefg", "abcde"}, {"", "     "}};
  for (const CASE_T& c : cases) {
    show(int32_t(w), c.text);
    EXPECT_EQ(cells(int32_t(w)), c.cells) << c.text;
    // The record is read by raw position, 24 bytes to a field with the state byte at 20; a change
    // of the record's layout has to be followed here.
    EXPECT_EQ(prog.fields[w * 24 + 20] & 0x80, 0x80) << "marked shown";
  }
  // Written straight into the cells, past formShowText, to get a blank followed by fill characters
  // at the end. Trimming has to remove both kinds to leave "12".
  std::memcpy(prog.formBuffer + reinterpret_cast<FORM_FIELD_T*>(prog.fields + w * 24)->cells, "12 __", 5);
  select(int32_t(w));
  formReadText();
  EXPECT_EQ(regText(), "12");
}

// With two decimals 3.456 is expected as 3.45, cut and not rounded. Zero is blank only in the
// window that carries the flag.
TEST_F(Forms, NumbersAndDatesTakeTheirWindowsShape) {
  uint32_t blank = window(5, 2, FORM_BLANK_WHEN_ZERO), plain = window(6, 2), narrow = window(8, 128),
           wide = window(10, 128);
  start();
  struct CASE_T {
    uint32_t window;
    NUMBER_T value;
    std::string cells;
  } cases[] = {
      {blank, num("0"), "     "},
      {plain, num("0"), "  0.00"},
      {plain, num("3.456"), "  3.45"},
  };
  for (const CASE_T& c : cases) {
    select(int32_t(c.window));
    valReg.number = c.value;
    formShowNumber();
    EXPECT_EQ(cells(int32_t(c.window)), c.cells);
  }
  NUMBER_T date;
  dateFromText("03/15/2024", &date);
  for (uint32_t w : {narrow, wide}) {
    select(int32_t(w));
    valReg.number = date;
    formShowNumber();
  }
  EXPECT_EQ(cells(int32_t(narrow)), "03/15/24");
  EXPECT_EQ(cells(int32_t(wide)), "03/15/2024");
}

TEST_F(Forms, WindowZeroWithoutAnEntryContextIsErrorTwelveAndStaysSelected) {
  uint32_t w = window(4);
  start();
  select(int32_t(w));
  EXPECT_EQ(sysint.words[SI_WINDOW_NO], int32_t(w));
  // Zero, a negative number and one past the last window. A valid window was selected before, so
  // the fall back to 0 shows.
  for (int32_t n : {0, -3, int32_t(w) + 1}) {
    select(n);
    EXPECT_TRUE(errState.pending) << n;
    EXPECT_EQ(errState.number, FORM_ERR_WINDOW);
    EXPECT_EQ(vm.currentField, 0);
    EXPECT_EQ(sysint.words[SI_WINDOW_NO], 0);
  }
  errClear();
}

TEST_F(Forms, TypedNumbersAreReadAsLiteralArithmeticOnly) {
  // Type 40 makes the first window a masked one. Kind 130 lies above the date kind and is read as
  // an expression, and 255 is the text kind, which formReadReal evaluates too.
  uint32_t masked = window(8, 0, 0, 40), expr = window(12, 130), real = window(12, 255);
  start();
  struct CASE_T {
    uint32_t window;
    std::string text, value;
    int32_t error;
  } cases[] = {
      {masked, "$1,234", "1234", 0},
      {masked, "1.2.3", "0", FORM_ERR_NUMBER_TEXT},
      {masked, "--5", "0", FORM_ERR_NUMBER_TEXT},
      {expr, "2*3", "6", 0},
      {expr, "(1+2)*4", "12", 0},
      {expr, "Len(\"abc\")", "", 4381},
      {expr, "@Msg(1)", "", 4381},
  };
  for (const CASE_T& c : cases) {
    show(int32_t(c.window), c.text);
    select(int32_t(c.window));
    formReadNumber();
    if (c.error) {
      EXPECT_TRUE(errState.pending) << c.text;
      EXPECT_EQ(errState.number, c.error) << c.text;
    } else {
      EXPECT_FALSE(errState.pending) << c.text << " " << errState.number;
    }
    // An empty value marks the rows where only the error counts; the refused masked texts must
    // also leave zero.
    if (!c.value.empty()) {
      char text[64];
      numToText(&valReg.number, text, -1, 0);
      EXPECT_EQ(numToInt(&valReg.number), std::stoi(c.value)) << c.text << " read " << text;
    }
  }
  show(int32_t(real), "1.5*2");
  select(int32_t(real));
  formReadReal();
  EXPECT_FALSE(errState.pending);
  EXPECT_DOUBLE_EQ(valReg.real, 3.0);
  errClear();
}

TEST_F(Forms, PagesAreDrawnWithTheirWindowsAtTheirPlace) {
  b.addTextPage("Name: ____\nAge:  __");
  b.page(1).row = 2;
  b.page(1).column = 4;
  b.page(1).pageColour = 0x1E;
  b.addTextPage("Full");
  b.page(2).pageColour = 0x4F;   // row and column 255: the whole screen
  start();
  // The page is not current yet, so this only fills the cells; selecting the page must then draw
  // them.
  show(1, "Ann");
  formSelectPage(1);
  EXPECT_EQ(sysint.words[9], 1);
  EXPECT_EQ(std::string(vscreenRowText(2)).substr(4, 10), "Name: Ann ");
  EXPECT_EQ(std::string(vscreenRowText(3)).substr(4, 8), "Age:  __");
  EXPECT_EQ(vscreenAttr(2, 4), 0x1E);
  show(2, "42");   // the page is current: drawn at once
  // The page starts at column 4 and "Age:  " takes six characters, which puts the window at column
  // 10.
  EXPECT_EQ(std::string(vscreenRowText(3)).substr(10, 2), "42");

  formSelectPage(2);
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, 5), "Full ");
  EXPECT_EQ(std::string(vscreenRowText(2)).substr(0, 10), std::string(10, ' ')) << "cleared";
  EXPECT_EQ(vscreenAttr(10, 40), 0x4F) << "cleared in the page colour";
}

TEST_F(Forms, StoredValuesFailTheirChecksAtTheTrapLine) {
  const char colours[] = "RED GREEN BLUE";
  // sizeof takes in the terminating zero, which the list check must find inside the data area.
  uint32_t list = b.addBytes(colours, sizeof colours);
  NUMBER_T lo = num("10"), hi = num("20");
  uint8_t range[24];
  // The range record is two 12-byte numbers, the minimum first. 15 lies inside 10 to 20, while 21
  // and 9 fall out on either side.
  std::memcpy(range, &lo, 12);
  std::memcpy(range + 12, &hi, 12);
  uint32_t rangeAt = b.addBytes(range, 24);
  uint32_t listed = window(6, 255, FORM_CHECK_LIST, 0, list);
  uint32_t required = window(6, 255, FORM_REQUIRED);
  uint32_t ranged = window(6, 0, FORM_CHECK_RANGE, 0, rangeAt);
  start();
  struct CASE_T {
    uint32_t window;
    const char* text;
    int32_t error;
  } cases[] = {
      {listed, "GREEN", 0}, {listed, "PINK", FORM_ERR_NOT_IN_LIST},
      {required, "x", 0},   {required, "   ", FORM_ERR_REQUIRED},
      {ranged, "15", 0},    {ranged, "21", FORM_ERR_RANGE}, {ranged, "9", FORM_ERR_RANGE},
  };
  for (const CASE_T& c : cases) {
    errClear();
    // With the next line back at 0, reaching the trap line can only come from this row's own
    // failure.
    vm.nextLine = 0;
    vm.indicators[IND_ERROR] = 0;
    vm.trapDepth = 0;
    sysint.words[SI_TRAP] = TRAP_LINE;
    // formStoreValue selects the window itself from the operand, so select is not called here.
    valOperand.value = int32_t(c.window);
    EXPECT_EQ(formStoreValue(c.text), c.error ? 1 : 0) << c.text;
    if (c.error) {
      EXPECT_EQ(vm.nextLine, TRAP_LINE) << c.text;
      EXPECT_EQ(sysint.words[SI_ERROR_NUMBER], c.error) << c.text;
    } else {
      EXPECT_EQ(vm.nextLine, 0) << c.text;
    }
  }
  errClear();
}

// Items lying three to a row on four rows.
int32_t gridAnswer[2][2];
// Keeps the arguments of message 417 in row 0 and of message 127 in row 1, and passes other
// messages on to the standard handler.
int32_t gridHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == 417 || m == 127) {
    gridAnswer[m == 417 ? 0 : 1][0] = a1;
    gridAnswer[m == 417 ? 0 : 1][1] = a2;
    return 0;
  }
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}

TEST_F(Forms, ItemLayoutIsToldToTheMenu) {
  b.addTextPage("_ _ _\n_ _ _\n_ _ _\n_ _ _");
  b.addTextPage("_ _\n_");
  start();
  objStartUi();
  OBJECT_T* menu = make(clsAddClass(gridHandler, 2, 0, 0, 0, -1), objFromId(OBJ_ID_DESKTOP));
  struct CASE_T {
    int32_t page, grid0, grid1, layout0, layout1;
  } cases[] = {{1, 3, 1, 3, 4}, {2, 0, 0, 3, 1}};
  for (const CASE_T& c : cases) {
    menu->value = c.page;
    formShowItems(menu);
    EXPECT_EQ(gridAnswer[0][0], c.grid0);
    EXPECT_EQ(gridAnswer[0][1], c.grid1);
    EXPECT_EQ(gridAnswer[1][0], c.layout0);
    EXPECT_EQ(gridAnswer[1][1], c.layout1);
  }
  EXPECT_EQ(formGroupItemCount(1), 12);
  // The first page takes fields 1 to 12, so the second item of page 2 is field 14.
  EXPECT_EQ(formItemField(2, 2), 14);
  objEndUi();
}

// The list of displayed objects grows as they come: each shown one is told
// to make its window (message 220), and a nested run gives back the list
// whole, however far the inner run grew it.
int32_t windowsMade;
// Message 220 is answered here without the standard handler, so the 5000 objects are counted and
// no windows are made for them.
int32_t countingHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m != 220) return CUIOBJECT_HANDLER(o, m, a1, a2);
  ++windowsMade;
  return 0;
}

class DisplayedObjects : public UiTest {};

TEST_F(DisplayedObjects, ListGrowsPastItsFirstRoomAndSurvivesANestedRun) {
  // The inner run is larger than the outer one, so its list has to grow beyond the size the outer
  // list had reached.
  enum : int32_t { SHOWN = 5000, INNER = 9000 };
  loadEmpty();
  objStartUi();
  ASSERT_FALSE(errState.pending);
  int32_t counting = clsAddClass(countingHandler, 2, 0, 0, 0, -1);
  std::vector<int32_t> ids;
  windowsMade = 0;
  for (int32_t i = 0; i < SHOWN; ++i) {
    OBJECT_T* o = make(counting, objFromId(OBJ_ID_DESKTOP));
    formDisplayAdd(o);
    ids.push_back(o->id);
  }
  EXPECT_EQ(windowsMade, SHOWN);
  // Checks both directions, from id to place and from place to id, so a moved or lost entry shows
  // up.
  auto walked = [&] {
    if (objUi.displayedCount != SHOWN) return false;
    for (int32_t i = 0; i < SHOWN; ++i)
      if (formDisplayFind(ids[size_t(i)]) != i || objUi.displayed[i] != ids[size_t(i)]) return false;
    return true;
  };
  EXPECT_TRUE(walked());

  flow.nestLevel = 1;
  void* state = objSaveUiState();
  ASSERT_NE(state, nullptr);
  objStartUi();
  for (int32_t i = 0; i < INNER; ++i) {
    OBJECT_T* o = make(2, objFromId(OBJ_ID_DESKTOP));
    o->flags |= 1u << 8;  // hidden: in the list, no window made
    formDisplayAdd(o);
  }
  EXPECT_EQ(objUi.displayedCount, INNER);
  // The inner run has to end before the outer state is put back, otherwise objEndUi would act on
  // the restored list.
  objEndUi();
  objRestoreUiState(state);
  flow.nestLevel = 0;
  EXPECT_TRUE(walked());
  objEndUi();
}
}  // namespace
