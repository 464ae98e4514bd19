// Console and graphics commands over the dialog records, the message sink
// and the graphics state.
#include <string>
#include <vector>

#include "console.h"
#include "cmd_fixture.h"
#include "entry.h"
#include "platform/msgsink/msgsink.h"
#include "termdialogs.h"
#include "runtime/Term/coninternal.h"
#include "termgraphics.h"
#include "termstubs.h"

extern uint8_t vmFixedColour;

namespace {
enum : int32_t {
  INPUT = 320, WRITE_LINE = 321, WRITE = 322, KEY = 327, COLOUR = 328, NO_KEY = 329,
  CHECK_TOP = 337, CHECK_BOTTOM = 338, CHECK_VALUE = 339,
  MOVE = 900, LINE = 901, FILL = 928, UNSUPPORTED = 917, CHART_RESET = 922, CHART_ADD = 923,
  CHART_SUM = 924, CHART_RANGE = 925, CHART_FIRST = 926, CHART_NEXT = 927, DEFAULT_WORLD = 898,
};
enum : int32_t { OUT = 200, OUT2 = 201 };

// Gives each test a newly loaded program with one string, one date and two reals, whose data
// offsets the members keep. Message lines are cleared on both sides of a test, so queued answers
// cannot leak into the next one.
class Console : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    platMessageLinesClear();
    platMessageSetEcho(false);
    ProgBuilder b;
    a_ = b.addString(100);
    date_ = b.addVariable(PB_DATE);
    r1_ = b.addReal(0);
    r2_ = b.addReal(0);
    load(b);
  }
  void TearDown() override {
    platMessageLinesClear();
    // Echo is switched on again here because SetUp turned it off for the whole process, not just
    // for this fixture.
    platMessageSetEcho(true);
    CommandTest::TearDown();
  }
  // The output window's text after the command, from a fresh window.
  std::string written(int32_t code, const std::string& t) {
    setText(a_, t);
    termUseVscreen();
    conCreateInfo();
    termOutputButton(OUTWIN_BUTTON_CLOSE);
    exec(vmCmdConsole, code, str(a_));
    return termOutputWindow.edit;
  }
  uint32_t a_ = 0, date_ = 0, r1_ = 0, r2_ = 0;
};

TEST_F(Console, WritesWithAndWithoutLineBreak) {
  EXPECT_EQ(written(WRITE_LINE, "hi"), "hi\r\n");
  EXPECT_EQ(written(WRITE, "hi"), "hi");
}

// The first queued answer has month 13 and cannot be stored as a date, so the dialog must ask
// again and take the second.
TEST_F(Console, InputDialogRepeatsWhileTheTextDoesNotStore) {
  platMessageQueueLine("13/45/2024");
  platMessageQueueLine("12/31/2024");
  std::vector<int> dispatched;
  // The error display is a plain function pointer, so the lambda cannot capture. The static
  // pointer gives it access to the local list.
  static std::vector<int>* sink;
  sink = &dispatched;
  vmErrorDisplay = [] {
    sink->push_back(errState.number);
    // Clearing the error lets the command go on to the second answer and leaves nothing pending at
    // the end.
    errClear();
  };
  // A marker value: the command must leave this system integer as it was, even though a store
  // fails on the way.
  sysint.words[36] = 9;
  exec(vmCmdConsole, INPUT, pbData(date_, PB_DATE), pbConst(20));
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(dispatched.size(), 1u) << "the failed store went to the error dispatch";
  EXPECT_EQ(sysint.words[36], 9);
  valFetchAs(&vm.op1, TYPE_STRING);
  EXPECT_EQ(std::string(valReg.text), "12/31/2024");
}

// OK answers 1, which appears both in the indicator and as a one-byte text with the value 1. The
// second command must clear that indicator, the text and the indicator of function key 5.
TEST_F(Console, KeyDialogSetsTheKeyIndicatorAndText) {
  exec(vmCmdConsole, KEY, str(a_));
  EXPECT_EQ(vm.indicators[IND_KEY_CHECK], 1) << "OK answers 1";
  EXPECT_EQ(text(a_), "\x01");
  vm.keyNumber = 5;
  vm.indicators[IND_FUNCTION_BASE + 5] = 1;
  exec(vmCmdConsole, NO_KEY, str(a_));
  EXPECT_EQ(vm.indicators[IND_FUNCTION_BASE + 5], 0);
  EXPECT_EQ(vm.indicators[IND_KEY_CHECK], 0);
  EXPECT_EQ(text(a_), "");
}

TEST_F(Console, ColourWordFixedFlagAndSystemInteger34) {
  exec(vmCmdConsole, COLOUR, pbConst(7));
  EXPECT_EQ(termGetTextColor(), 7);
  EXPECT_EQ(sysint.words[SI_COLOUR], 7 | 131072);
  // Bit 16 (65536) makes the command ignore the colour 3, and bit 18 (262144) sets the fixed flag.
  // The system integer becomes 7 + 131072 + 262144 = 393223.
  exec(vmCmdConsole, COLOUR, pbConst(131072 + 262144 + 65536 + 3));
  EXPECT_EQ(vmFixedColour, 1);
  EXPECT_EQ(termGetTextColor(), 7) << "bit 16 keeps the colour";
  EXPECT_EQ(sysint.words[SI_COLOUR], 7 | 131072 | 262144);
  // Without bit 18 the fixed flag goes off again, and without bit 16 the new colour 4 is taken.
  exec(vmCmdConsole, COLOUR, pbConst(131072 + 4));
  EXPECT_EQ(vmFixedColour, 0);
  EXPECT_EQ(termGetTextColor(), 4);
}

TEST_F(Console, CheckRectangleClampsAndHashes) {
  termUseVscreen();   // a 25 x 80 screen
  termGotoRowCol(2, 3);
  termApplyTextColor(6);
  termWriteChar('A');
  exec(vmCmdConsole, CHECK_TOP, pbConst(2), pbConst(3));
  // Bottom row 1 lies above top row 2 and is raised to it, leaving the single cell at row 2,
  // column 3. Its colour 6 plus 5 gives the expected 11.
  exec(vmCmdConsole, CHECK_BOTTOM, pbConst(1), pbConst(3));   // above the top: the top
  exec(vmCmdConsole, CHECK_VALUE, pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 6 + 5);
  // Row -4 becomes 0 and column 500 becomes 79. With the bottom corner clamped the same way, the
  // rectangle is again one cell.
  exec(vmCmdConsole, CHECK_TOP, pbConst(-4), pbConst(500));
  exec(vmCmdConsole, CHECK_BOTTOM, pbConst(0), pbConst(900));
  exec(vmCmdConsole, CHECK_VALUE, pbSysint(OUT2));
  int32_t a = 0, b = 0;
  // The expected figure is taken from the screen cell itself, so the test does not assume the
  // colour of an untouched cell.
  termCellValues(0, 79, &a, &b);
  EXPECT_EQ(sysint.words[OUT2], b + 5) << "clamped to row 0, column 79";
}

TEST_F(Console, ChartFiguresAndCursor) {
  exec(vmCmdGraphics, CHART_RESET);
  exec(vmCmdGraphics, CHART_RANGE, pbData(r1_, PB_REAL), pbData(r2_, PB_REAL));
  // After a reset the minimum starts very high and the maximum very low, so the first value added
  // replaces both.
  EXPECT_EQ(real(r1_), 1e300);
  EXPECT_EQ(real(r2_), -1e300);
  for (double v : {-3.0, -1.5}) {
    setText(a_, v < -2 ? "a" : "b");
    // The second real doubles as the input value here; the range command below overwrites it with
    // the maximum.
    std::memcpy(prog.data + r2_ - 1, &v, 8);
    exec(vmCmdGraphics, CHART_ADD, str(a_), pbData(r2_, PB_REAL));
  }
  exec(vmCmdGraphics, CHART_RANGE, pbData(r1_, PB_REAL), pbData(r2_, PB_REAL));
  EXPECT_EQ(real(r1_), -3.0);
  EXPECT_EQ(real(r2_), -1.5) << "the maximum of negative values is one of them";
  // The sum is -3.0 + -1.5 = -4.5, and the second operand receives the number of values, 2.
  exec(vmCmdGraphics, CHART_SUM, pbData(r1_, PB_REAL), pbSysint(OUT));
  EXPECT_EQ(real(r1_), -4.5);
  EXPECT_EQ(sysint.words[OUT], 2);
  std::vector<std::string> labels;
  exec(vmCmdGraphics, CHART_FIRST, str(a_), pbData(r1_, PB_REAL));
  labels.push_back(text(a_));
  // The first step reaches "b"; the second runs past the end and must give an empty label and the
  // value 0.
  for (int i = 0; i < 2; ++i) {
    exec(vmCmdGraphics, CHART_NEXT, str(a_), pbData(r1_, PB_REAL));
    labels.push_back(text(a_));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(real(r1_), 0.0);
}

TEST_F(Console, DrawingWithoutAGraphicsWindow) {
  exec(vmCmdGraphics, UNSUPPORTED);
  EXPECT_EQ(errState.number, 53);
  // The error of the unsupported command has to go before drawing, because the test ends by
  // expecting none pending.
  errClear();
  exec(vmCmdGraphics, DEFAULT_WORLD);
  termApplyTextColor(9);
  exec(vmCmdGraphics, MOVE, pbConst(0), pbConst(500));
  exec(vmCmdGraphics, LINE, pbConst(1000), pbConst(500));
  // The pen and brush are recorded even though there is no window to draw in.
  EXPECT_EQ(gfxLastDraw.pen, 9) << "the line takes the text colour";
  exec(vmCmdGraphics, FILL, pbConst(4));
  EXPECT_EQ(gfxLastDraw.brush, 4);
  EXPECT_EQ(gfxState.width, 0) << "no window: no area";
  EXPECT_FALSE(errState.pending);
}
}  // namespace
