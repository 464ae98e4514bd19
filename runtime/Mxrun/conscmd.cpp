// Console commands: the output window, the input and key dialogs, colours,
// clearing and the cursor, the console's font, the check value of a screen
// rectangle and the reload of the settings file.
#include <cstring>
#include <string>

#include "entry.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxrun.h"
#include "objects.h"
#include "termdialogs.h"
#include "textwin.h"
#include "termstubs.h"
#include "value.h"

// Carries out the console commands: vmCmdConsole switches on vm.code and moves operand values
// through the shared register valReg. A failed fetch or store leaves errState.pending set, and the
// write, colour, cursor and font commands test it before they touch the terminal. The colour and
// the two corners of the check rectangle stay in cons between commands, so the top corner has to
// be set before the bottom one, and both before the check value is asked for. The dialog commands
// save the operands and the text colour first and put them back before storing a result.
uint8_t vmFixedColour = 0;

namespace {
enum : int32_t {
  CMD_INPUT = 320, CMD_WRITE_LINE = 321, CMD_WRITE = 322, CMD_NEW_LINE = 323, CMD_CLEAR = 324,
  CMD_CURSOR = 325, CMD_CLEAR_TO_END = 326, CMD_KEY = 327, CMD_COLOUR = 328, CMD_NO_KEY = 329,
  CMD_RAISE = 331, CMD_SETTINGS = 332, CMD_GET_CURSOR = 333, CMD_GET_COLOURS = 334,
  CMD_GET_MODE = 335, CMD_SET_MODE = 336, CMD_CHECK_TOP = 337, CMD_CHECK_BOTTOM = 338,
  CMD_CHECK_VALUE = 339, CMD_GET_FLAG = 340, CMD_SET_FLAG = 341, CMD_FONT_FACE = 342,
  CMD_FONT_SIZE = 343,
  SI_SCREEN_PAGE = 9, SI_DIALOG_OPEN = 36,
  COLOUR_SET_FIXED = 131072, COLOUR_FIXED = 262144, COLOUR_KEEP = 65536,
};

// Both corners belong to the rectangle and count from 0, so the initial zeros describe the single
// cell at row 0, column 0.
struct CONSOLE_CMD_T {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int32_t colour = -1;   // the current colour; the console's until set
};
CONSOLE_CMD_T cons;

// Answers null when the table is absent or too short. Callers test the result, and the command
// then goes on without that system integer.
int32_t* word(uint32_t index) { return sysint.words && index < sysint.count ? &sysint.words[index] : nullptr; }

void storeInt(const OPERAND_T* op, int32_t value) {
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

// Copies the text out, because valReg is shared and the next fetch may overwrite it. A failed
// fetch also gives an empty string, so only errState.pending tells the two apart.
std::string opText(const OPERAND_T* op) {
  valFetchAs(op, TYPE_STRING);
  if (errState.pending || !valReg.text) return std::string();
  return std::string(valReg.text, size_t(valReg.textLength < 0 ? 0 : valReg.textLength));
}

bool hasOperand(const OPERAND_T* op) { return op->opClass != OPERAND_NONE; }

// What a dialog's message handling may change while it is open.
struct KEPT_T {
  OPERAND_T op1, op2;
  int32_t type, colour;
};
KEPT_T keep() { return {vm.op1, vm.op2, valReg.type, termGetTextColor()}; }
void restore(const KEPT_T& k) {
  vm.op1 = k.op1;
  vm.op2 = k.op2;
  valReg.type = k.type;
  termApplyTextColor(k.colour);
}

void cmdInput() {
  int32_t* open = word(SI_DIALOG_OPEN);
  int32_t saved36 = open ? *open : 0;
  // The slot reads 0 while the dialog runs and gets its old value back at the end of the command.
  if (open) *open = 0;
  int32_t maxLength = valGetInt(&vm.op2);
  // A negative length or one beyond the buffer becomes the buffer's full length: with
  // valReg.maxLength at 255, both -1 and 300 give 255, and the dialog is passed 256 to leave room
  // for the terminator.
  if (maxLength < 0 || uint32_t(maxLength) > valReg.maxLength) maxLength = int32_t(valReg.maxLength);
  int32_t key = 0;
  for (;;) {
    // Taken before a pending error is dispatched, so that restore undoes what the dispatch or the
    // dialog did to the operands before operand 1 is stored.
    KEPT_T kept = keep();
    if (errState.pending) vmDispatchError();
    std::string second = valReg.scratch ? valReg.scratch : "";
    termInputDialog(valReg.text, maxLength + 1);
    key = termLastKey;
    if (valReg.text) valSetTextLength();
    if (valReg.scratch) std::memcpy(valReg.scratch, second.c_str(), second.size() + 1);
    restore(kept);
    valStore(&vm.op1, TYPE_STRING);
    // With nobody typing, asking again would give the same text: the failure stays pending.
    if (!errState.pending || !termInputTyped) break;
  }
  // Sent after the store has been tried, so a handler of the key finds the typed text already in
  // operand 1.
  if (key > 0) vmKeyEvent(key);
  if (open) *open = saved36;
}

// With `read` false no dialog opens and the key stays 0: the command then clears the indicators
// and stores an empty text, if there is an operand 1.
void cmdKey(bool read) {
  int32_t key = 0;
  if (read) {
    KEPT_T kept = keep();
    std::string text = valReg.text ? std::string(valReg.text, size_t(valReg.textLength)) : std::string();
    std::string second = valReg.scratch ? valReg.scratch : "";
    key = termKeyDialog();
    valSetText(text.data(), uint32_t(text.size()));
    if (valReg.scratch) std::memcpy(valReg.scratch, second.c_str(), second.size() + 1);
    restore(kept);
  }
  if (key != 0) vmKeyEvent(key);
  else if (vm.keyNumber >= 0 && vm.keyNumber <= KEY_LAST_FUNCTION) vm.indicators[IND_FUNCTION_BASE + vm.keyNumber] = 0;
  vm.indicators[IND_KEY_CHECK] = uint8_t(key & 0xFF);
  if (hasOperand(&vm.op1)) {
    char c = char(key & 0xFF);
    // The length follows the whole key and not its low byte: key 0x141 stores the one character
    // 0x41, key 0x100 stores one NUL character, and key 0 stores an empty text.
    valSetText(&c, key ? 1 : 0);
    valStore(&vm.op1, TYPE_STRING);
  }
}

void cmdColour() {
  int32_t v = valGetInt(&vm.op1);
  if (errState.pending) return;
  if (cons.colour < 0) cons.colour = termGetTextColor();
  // Flag bits sit above a 16-bit colour. 131079 (131072 + 7) turns the fixed flag off and sets
  // colour 7; 458752 (131072 + 262144 + 65536) turns it on and leaves the colour alone.
  if (v & COLOUR_SET_FIXED) vmFixedColour = (v & COLOUR_FIXED) ? 1 : 0;
  if (!(v & COLOUR_KEEP)) {
    cons.colour = v & 0xFFFF;
    termApplyTextColor(cons.colour);
  }
  if (int32_t* w = word(SI_COLOUR)) *w = cons.colour | COLOUR_SET_FIXED | (vmFixedColour ? COLOUR_FIXED : 0);
}

int32_t clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

void cmdCheckCorner(bool top) {
  int32_t row = valGetInt(&vm.op1), column = valGetInt(&vm.op2);
  if (errState.pending) return;
  int32_t rows = termScreenRows(), columns = termScreenColumns();
  if (top) {
    cons.top = clamp(row, 0, rows - 1);
    cons.left = clamp(column, 0, columns - 1);
    return;
  }
  // Here a value out of range on either side means the last row or column: on a screen of 25 by
  // 80, -1 and -1 give 24 and 79. A corner above or left of the top one is moved to it.
  if (row < 0 || row > rows - 1) row = rows - 1;
  if (row < cons.top) row = cons.top;
  if (column < 0 || column > columns - 1) column = columns - 1;
  if (column < cons.left) column = cons.left;
  cons.bottom = row;
  cons.right = column;
}

int32_t checkValue() {
  uint32_t h = 0;
  for (int32_t r = cons.top; r <= cons.bottom; ++r)
    for (int32_t c = cons.left; c <= cons.right; ++c) {
      int32_t a = 0, b = 0;
      termCellValues(r, c, &a, &b);
      // Depends on the order of the cells, and unsigned arithmetic lets it wrap. Two cells with a
      // = 7 and b = 65 give 65 + 16 * 0 + 5 = 70, then 65 + 16 * 70 + 5 = 1190. An empty rectangle
      // gives 0.
      h = uint32_t(b) + (uint32_t(a) + 9u) * h + 5u;
    }
  return int32_t(h);
}
}  // namespace

void vmCmdConsole() {
  switch (vm.code) {
    case CMD_INPUT: cmdInput(); break;
    case CMD_WRITE_LINE: case CMD_WRITE: {
      std::string t = opText(&vm.op1);
      if (errState.pending) break;
      termOutputText(t.c_str(), 1);
      if (vm.code == CMD_WRITE_LINE) termOutputLineEnd();
      break;
    }
    case CMD_NEW_LINE: termOutputLineEnd(); break;
    case CMD_CLEAR:
      if (hasOperand(&vm.op1)) {
        int32_t colour = valGetInt(&vm.op1);
        // A bad colour operand ends the command before anything is cleared.
        if (errState.pending) break;
        termApplyFillColor(colour);
      }
      termClearScreen();
      vm.currentPage = 0;
      if (int32_t* w = word(SI_SCREEN_PAGE)) *w = 0;
      break;
    case CMD_CURSOR: case CMD_CLEAR_TO_END: {
      int32_t row = valGetInt(&vm.op1), column = valGetInt(&vm.op2);
      if (errState.pending) break;
      if (vm.code == CMD_CURSOR) termMoveCursor(row, column);
      else termClearToEnd(row, column);
      break;
    }
    case CMD_KEY: cmdKey(true); break;
    case CMD_COLOUR: cmdColour(); break;
    case CMD_NO_KEY: cmdKey(false); break;
    case CMD_RAISE:
      if (int32_t* w = word(SI_NEST_LEVEL); w && *w > 0) termRestackWindow(termCurrentWindow());
      break;
    case CMD_SETTINGS: {
      std::string name = opText(&vm.op1);
      if (errState.pending) break;
      iniReadConfigFile(name.c_str());
      clsApplyDefaults();
      break;
    }
    case CMD_GET_CURSOR: {
      int32_t row = 0, column = 0;
      termGetCursor(&row, &column);
      storeInt(&vm.op1, row);
      if (!errState.pending) storeInt(&vm.op2, column);
      break;
    }
    case CMD_GET_COLOURS:
      storeInt(&vm.op1, termGetTextColor());
      if (!errState.pending) storeInt(&vm.op2, termGetFillColor());
      break;
    case CMD_GET_MODE: storeInt(&vm.op1, termGetConsoleMode()); break;
    case CMD_SET_MODE: {
      int32_t v = valGetInt(&vm.op1);
      if (errState.pending) break;
      termSetConsoleMode(v);
      termSyncLogicalSize();
      break;
    }
    case CMD_CHECK_TOP: cmdCheckCorner(true); break;
    case CMD_CHECK_BOTTOM: cmdCheckCorner(false); break;
    case CMD_CHECK_VALUE: storeInt(&vm.op1, checkValue()); break;
    case CMD_GET_FLAG: storeInt(&vm.op1, termGetDialogState()); break;
    case CMD_SET_FLAG: {
      int32_t v = valGetInt(&vm.op1);
      if (!errState.pending) termSetDialogState(v & 0xFF);
      break;
    }
    case CMD_FONT_FACE: {
      std::string face = opText(&vm.op1);
      if (!errState.pending) termOutputFontFace(face.c_str());
      break;
    }
    case CMD_FONT_SIZE: {
      int32_t h = valGetInt(&vm.op1), w = valGetInt(&vm.op2);
      // The operands come as height, then width, but the call takes the width first.
      if (!errState.pending) termOutputFontSize(w, h);
      break;
    }
    default: break;
  }
}
