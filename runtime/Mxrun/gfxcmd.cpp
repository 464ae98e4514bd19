// Graphics commands: drawing on the graphics window in world coordinates,
// bitmaps in and out, and the labelled values of a chart with their sum,
// count, minimum and maximum.
#include <string>
#include <vector>

#include "mxerror.h"
#include "mxrun.h"
#include "termconsole.h"
#include "termgraphics.h"
#include "termstubs.h"
#include "value.h"

namespace {
// Draws on the graphics window and keeps the values of one chart. vmCmdGraphics fetches the
// operands and draws only when no error is pending. What must last between commands is in g:
// CMD_ANCHOR sets a point that boxes, pies, arcs, the world and placed bitmaps use later, while
// the chart commands fill a list, keep its totals and walk it with a cursor. The anchor and pen
// are in world coordinates and are converted by pixelOf where a bitmap call needs pixels.
enum : int32_t {
  CMD_ANCHOR = 897, CMD_DEFAULT_WORLD = 898, CMD_TEXT_SIZE_1 = 899, CMD_MOVE = 900, CMD_LINE = 901,
  CMD_POINT = 902, CMD_RECTANGLE = 903, CMD_DISC = 904, CMD_PIE = 905, CMD_ARC = 906, CMD_ELLIPSE = 907,
  CMD_GET_PEN = 908, CMD_FETCH_TWO = 910, CMD_CIRCLE = 912, CMD_BAR = 913, CMD_PRINT = 914,
  CMD_TEXT_SIZE = 916, CMD_UNSUPPORTED = 917, CMD_SAVE_ALL = 918, CMD_SHOW_CORNER = 919,
  CMD_WORLD = 920, CMD_AREA = 921, CMD_CHART_RESET = 922, CMD_CHART_ADD = 923, CMD_CHART_SUM = 924,
  CMD_CHART_RANGE = 925, CMD_CHART_FIRST = 926, CMD_CHART_NEXT = 927, CMD_FILL = 928,
  CMD_LINE_STYLE = 929, CMD_SHOW_AT = 930, CMD_SAVE_RECT = 931, CMD_FETCH_TEXT = 932,
  CMD_WORLD_SIZE = 937, CMD_DRAW_TEXT = 938, CMD_CONSOLE_LINE = 939,
  ERR_UNSUPPORTED = 53,
  BITMAP_SIZE_MAX = 8,
};

// Entries stay in the order they were added, and equal labels remain separate entries.
struct CHART_ENTRY_T {
  std::string label;
  double value;
};

// A program must run CMD_CHART_RESET before its first CMD_CHART_ADD. The minimum and maximum start
// at 0 here, so adding 5 and 9 without a reset would leave a minimum of 0.
struct GRAPHICS_T {
  float anchorX = 0, anchorY = 0;
  int32_t textSize = 1;
  std::vector<CHART_ENTRY_T> chart;
  size_t cursor = 0;
  double sum = 0, minimum = 0, maximum = 0;
  int32_t count = 0;
};
GRAPHICS_T g;

void storeInt(const OPERAND_T* op, int32_t value) {
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

void storeReal(const OPERAND_T* op, double value) {
  valReg.real = value;
  valStore(op, TYPE_REAL);
}

// Returns a copy because valReg is shared and the next fetch overwrites it; CMD_SHOW_AT, for one,
// fetches a number while it still needs the file name. A failed fetch, null text or a negative
// length gives an empty string.
std::string opText(const OPERAND_T* op) {
  valFetchAs(op, TYPE_STRING);
  if (errState.pending || !valReg.text) return std::string();
  return std::string(valReg.text, size_t(valReg.textLength < 0 ? 0 : valReg.textLength));
}

// Both operands as coordinates; false when either fetch failed.
bool point(float* x, float* y) {
  valFetchFloat(&vm.op1, x);
  valFetchFloat(&vm.op2, y);
  return !errState.pending;
}

float one() {
  float v = 0;
  valFetchFloat(&vm.op1, &v);
  return v;
}

// The maximum starts at the lowest value, so that a chart of negative values
// has one of them as its maximum.
void chartReset() {
  g.chart.clear();
  g.cursor = 0;
  g.sum = 0.0;
  g.count = 0;
  // With these starting values the first entry becomes both minimum and maximum. A chart still
  // empty reports 1e300 and -1e300 through CMD_CHART_RANGE.
  g.minimum = 1e300;
  g.maximum = -1e300;
}

// Past the last entry it stores an empty label and 0 without raising an error, and the cursor
// stays at the end. The cursor moves before the stores, so a failed store still uses up the entry.
void chartRead() {
  std::string label;
  double value = 0.0;
  if (g.cursor < g.chart.size()) {
    label = g.chart[g.cursor].label;
    value = g.chart[g.cursor].value;
    ++g.cursor;
  }
  valSetText(label.data(), uint32_t(label.size()));
  valStore(&vm.op1, TYPE_STRING);
  if (!errState.pending) storeReal(&vm.op2, value);
}

// gfxPointToPixel takes the y result before the x result; this wrapper puts them back in x, y
// order for its callers.
void pixelOf(float x, float y, int32_t* px, int32_t* py) { gfxPointToPixel(x, y, py, px); }
}  // namespace

// Always sets out, to 0 on an error. The real value is narrowed to float, so digits beyond float
// precision are lost.
void valFetchFloat(const OPERAND_T* op, float* out) {
  valFetchAs(op, TYPE_REAL);
  *out = errState.pending ? 0.0f : static_cast<float>(valReg.real);
}

void vmCmdGraphics() {
  float x = 0, y = 0;
  switch (vm.code) {
    case CMD_ANCHOR:
      if (point(&x, &y)) g.anchorX = x, g.anchorY = y;
      break;
    case CMD_DEFAULT_WORLD: gfxSetWorld(0, 1000, 1000, 0); break;
    case CMD_TEXT_SIZE_1: g.textSize = 1; break;
    case CMD_MOVE: if (point(&x, &y)) gfxMoveTo(x, y); break;
    case CMD_LINE: if (point(&x, &y)) gfxLineTo(x, y); break;
    case CMD_POINT: if (point(&x, &y)) gfxPlot(x, y); break;
    case CMD_RECTANGLE: case CMD_BAR:
      // Both commands span anchor to operands and differ only in the last flag. The anchor does
      // not move, so further boxes can start from the same corner.
      if (point(&x, &y)) gfxBox(g.anchorX, g.anchorY, x, y, vm.code == CMD_BAR);
      break;
    case CMD_DISC: case CMD_CIRCLE: {
      float r = one();
      if (!errState.pending) gfxCircle(r, vm.code == CMD_DISC);
      break;
    }
    case CMD_PIE: {
      float end = one();
      int32_t colour = valGetInt(&vm.op2);
      if (!errState.pending) gfxPie(g.anchorX, g.anchorY, end, colour);
      break;
    }
    case CMD_ARC: {
      float end = one();
      if (!errState.pending) gfxArc(g.anchorX, g.anchorY, end);
      break;
    }
    case CMD_ELLIPSE: if (point(&x, &y)) gfxEllipse(x, y); break;
    case CMD_GET_PEN:
      gfxCurrentPosition(&x, &y);
      storeReal(&vm.op1, x);
      if (!errState.pending) storeReal(&vm.op2, y);
      break;
    case CMD_FETCH_TWO:
      valGetInt(&vm.op1);
      valGetInt(&vm.op2);
      break;
    case CMD_PRINT: gfxPrint(); break;
    case CMD_TEXT_SIZE: {
      int32_t v = valGetInt(&vm.op1);
      if (!errState.pending) g.textSize = v;
      break;
    }
    case CMD_UNSUPPORTED: error(ERR_UNSUPPORTED); break;
    case CMD_SAVE_ALL: {
      std::string file = opText(&vm.op1);
      if (!errState.pending) gfxSaveBitmap(file.c_str(), 0, 0, GFX_WIDTH, GFX_HEIGHT);
      break;
    }
    case CMD_SHOW_CORNER: {
      std::string file = opText(&vm.op1);
      if (!errState.pending) gfxShowBitmap(file.c_str(), 0, 0, 1);
      break;
    }
    case CMD_WORLD: if (point(&x, &y)) gfxSetWorld(g.anchorX, g.anchorY, x, y); break;
    case CMD_AREA: {
      int32_t w = 0, h = 0;
      // Null when the system words are absent or too few to include SI_RESULT; the figure then
      // starts at 0 and is not written back. Otherwise that word is both input to gfxInfo and
      // output from it.
      int32_t* colours = sysint.words && SI_RESULT < sysint.count ? &sysint.words[SI_RESULT] : nullptr;
      int32_t figure = colours ? *colours : 0;
      gfxInfo(&w, &h, &figure);
      storeInt(&vm.op1, w);
      if (!errState.pending) storeInt(&vm.op2, h);
      if (colours) *colours = figure;
      break;
    }
    case CMD_CHART_RESET: chartReset(); break;
    case CMD_CHART_ADD: {
      std::string label = opText(&vm.op1);
      valFetchAs(&vm.op2, TYPE_REAL);
      // Tested before anything is added, so a bad label or value leaves the list, sum and count in
      // step.
      if (errState.pending) break;
      double v = valReg.real;
      g.chart.push_back({label, v});
      g.sum += v;
      ++g.count;
      if (v < g.minimum) g.minimum = v;
      // A separate test, not an else, because the first value after a reset has to set both
      // limits.
      if (v > g.maximum) g.maximum = v;
      break;
    }
    case CMD_CHART_SUM:
      storeReal(&vm.op1, g.sum);
      if (!errState.pending) storeInt(&vm.op2, g.count);
      break;
    case CMD_CHART_RANGE:
      storeReal(&vm.op1, g.minimum);
      if (!errState.pending) storeReal(&vm.op2, g.maximum);
      break;
    case CMD_CHART_FIRST: g.cursor = 0; chartRead(); break;
    case CMD_CHART_NEXT: chartRead(); break;
    case CMD_FILL: {
      int32_t colour = valGetInt(&vm.op1);
      if (!errState.pending) gfxFill(colour);
      break;
    }
    case CMD_LINE_STYLE: {
      int32_t a = valGetInt(&vm.op1), b = valGetInt(&vm.op2);
      if (errState.pending) break;
      // Only the low two bits choose a style: 6 selects style 2, while 4 leaves the style as it
      // was. A width of 0 likewise means no change.
      if (a & 3) gfxSetPenStyle(a & 3);
      if (b != 0) gfxSetPenWidth(b);
      break;
    }
    case CMD_SHOW_AT: {
      std::string file = opText(&vm.op1);
      int32_t size = valGetInt(&vm.op2);
      if (errState.pending) break;
      // Brings the size into 1 to 8: 0 becomes 1 and 12 becomes 8.
      size = size < 1 ? 1 : size > BITMAP_SIZE_MAX ? BITMAP_SIZE_MAX : size;
      int32_t px, py;
      pixelOf(g.anchorX, g.anchorY, &px, &py);
      gfxShowBitmap(file.c_str(), px, py, size);
      break;
    }
    case CMD_SAVE_RECT: {
      std::string file = opText(&vm.op1);
      if (errState.pending) break;
      // The saved rectangle runs from the anchor to the pen. Afterwards the anchor moves to the
      // pen: with the anchor at (0, 0) and the pen at (100, 50), the next save starts from (100,
      // 50).
      gfxCurrentPosition(&x, &y);
      int32_t ax, ay, px, py;
      pixelOf(g.anchorX, g.anchorY, &ax, &ay);
      pixelOf(x, y, &px, &py);
      gfxSaveBitmap(file.c_str(), ax, ay, px, py);
      g.anchorX = x;
      g.anchorY = y;
      break;
    }
    case CMD_FETCH_TEXT: opText(&vm.op1); break;
    case CMD_WORLD_SIZE: {
      int32_t w = 0, h = 0;
      // The height comes first in this call, yet the program receives the width in op1 and the
      // height in op2.
      gfxSetWorldFromWindow(&h, &w);
      storeInt(&vm.op1, w);
      if (!errState.pending) storeInt(&vm.op2, h);
      break;
    }
    case CMD_DRAW_TEXT: {
      std::string t = opText(&vm.op1);
      if (!errState.pending) gfxText(t.c_str(), int32_t(t.size()), g.textSize);
      break;
    }
    case CMD_CONSOLE_LINE: {
      std::string t = opText(&vm.op1);
      if (!errState.pending) termPhysicalWrite((t + "\n").c_str());
      break;
    }
    default: break;
  }
}
