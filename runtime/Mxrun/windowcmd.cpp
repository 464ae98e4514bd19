// The screen-page and window commands of group 7 (codes 448 to 457) and the
// chain of continued pages.
#include <cstring>

#include "entry.h"
#include "entrypriv.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxrun.h"
#include "termstubs.h"
#include "uistubs.h"

namespace {
// Carries out the group 7 commands, which select, clear, read and mark form windows and alter page
// records. vmCmdGroup7 picks the action from vm.code and takes its arguments from vm.op1 and
// vm.op2. Helpers report failure through errState.pending, so the steps test it after decoding an
// operand or selecting a window and before they store anything. Page changes are written straight
// into the program's page segment and so last beyond the command.
enum : int32_t {
  CMD_SHOW_PAGE = 448, CMD_READ_WINDOW_INTO = 449, CMD_MOVE_OWN_TYPE = 450, CMD_CLEAR_FILL = 451,
  CMD_CLEAR_BLANK = 452, CMD_PAGE_CHAIN = 453, CMD_TEST_MARK = 454, CMD_MARK = 455,
  CMD_PAGE_PLACE = 456, CMD_PAGE_COLOURS = 457,
  CLASS_LOW_BITS = 15, CLASS_NO_STORE = 7,
  PAGE_FLAGS_BYTE = 10, PAGE_COLUMN_BYTE = 11, PAGE_ROW_BYTE = 12, PAGE_WINDOW_COLOUR = 13,
  PAGE_COLOUR = 14, PAGE_FIRST_WINDOW = 6, PAGE_LAST_WINDOW = 8,
  SI_CONSOLE_COLOUR = 34, CONSOLE_FIXED_COLOUR = 262144,  // the console commands' colour setting
  CLEAR_LENGTH = 255,
};
const char WINDOW_FILL_DEFAULT = '_';

// Page n is record n of the page segment (record 0 is a scratch record).
uint8_t* pageRecord(int32_t page) {
  // pageCount includes the scratch record: with a count of 4, pages 1 to 3 are valid, while 0 and
  // 4 give null.
  if (!prog.pages || page < 1 || static_cast<uint32_t>(page) >= prog.pageCount) return nullptr;
  return prog.pages + static_cast<size_t>(page) * PROG_PAGE_RECORD_SIZE;
}
// Low byte first: the bytes 44 and 1 give 44 + 256 = 300.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool continued(int32_t page) {
  const uint8_t* r = pageRecord(page);
  return r && (r[PAGE_FLAGS_BYTE] & FORM_PAGE_CONTINUED);
}

// A window number from an operand: a form operand's decoded number, else
// the operand as INTEGER (none: 0).
int32_t windowNumber(const OPERAND_T* op) {
  if (op->opClass == OPERAND_NONE) return 0;
  if (entryIsFormClass(op->opClass)) return valDecodeOperand(op) ? valOperand.value : 0;
  return valGetInt(op);
}

// The range comes from form operands, from a page record, or for page 0 from all windows. Form
// operand 5 with no second operand clears window 5 alone.
void clearWindows(bool blanks) {
  int32_t first = 0, last = 0;
  if (entryIsFormClass(vm.op1.opClass)) {
    first = windowNumber(&vm.op1);
    last = windowNumber(&vm.op2);
    if (last == 0) last = first;
  } else {
    int32_t page = valGetInt(&vm.op1);
    if (page == 0) {
      first = 1;
      last = entrySysint(SI_WINDOW_COUNT);
    } else if (const uint8_t* r = pageRecord(page)) {
      first = le16(r + PAGE_FIRST_WINDOW);
      last = le16(r + PAGE_LAST_WINDOW);
    }
  }
  if (errState.pending) return;
  int32_t textColour = termGetTextColor();
  if (!(entrySysint(SI_CONSOLE_COLOUR) & CONSOLE_FIXED_COLOUR)) termApplyTextColor(vm.clearColour);
  char text[CLEAR_LENGTH];
  std::memset(text, blanks ? ' ' : (iniOptions.entryFill ? iniOptions.entryFill : WINDOW_FILL_DEFAULT), sizeof text);
  // A page without a record leaves first at 0, and the n > 0 test then keeps the loop from
  // running.
  for (int32_t n = first; n <= last && n > 0 && !errState.pending; ++n) {
    entrySelectWindow(n);
    if (errState.pending) break;
    valSetText(text, sizeof text);
    valHooks.formShowText();
  }
  if (blanks) termApplyTextColor(textColour);
}

// 449: the window's value in operand 1's own type into operand 2.
void readWindow() {
  vm.lastFieldLine = 0;
  entrySelectOperandWindow(&vm.op1);
  if (errState.pending) return;
  // The keyboard entry would run here; it is an empty operation.
  if ((vm.op2.opClass & CLASS_LOW_BITS) == CLASS_NO_STORE) return;
  int32_t type = valFetchType(&vm.op1);
  if (!errState.pending) valStore(&vm.op2, type);
}

// Values are cut to one byte before the zero test: 300 stores 44, and 256 becomes 0. With keepZero
// a 0 leaves the old byte, so one colour can be changed without the other.
void changePage(int32_t firstByte, int32_t secondByte, bool keepZero) {
  int32_t a = valGetInt(&vm.op1) & 255, b = valGetInt(&vm.op2) & 255;
  uint8_t* r = pageRecord(entrySysint(SI_PAGE_TARGET));
  if (errState.pending || !r) return;
  if (!keepZero || a) r[firstByte] = static_cast<uint8_t>(a);
  if (!keepZero || b) r[secondByte] = static_cast<uint8_t>(b);
}

// The pointer leads to the window's own state byte, so callers can set flags through it; null
// means the selection failed or there is no current window.
uint8_t* windowState(const OPERAND_T* op) {
  entrySelectOperandWindow(op);
  FORM_WINDOW_T w;
  return !errState.pending && formCurrentWindow(&w) ? w.state : nullptr;
}
}  // namespace

void vmShowPageChain(int32_t page) {
  // Remembered because the pages shown below replace the current one; it is selected again at the
  // end.
  const int32_t start = vm.currentPage;
  if (page == 0) {
    if (start == 0) return;
    // Page 0 stands for the page after the current one.
    page = start + 1;
  }
  if (continued(page)) {
    for (;;) {
      if (page > entrySysint(SI_PAGE_COUNT)) break;
      formSelectPage(page);
      if (termReadKey() != KEY_NEXT_PAGE) break;
      // From page 4, with 4 and 5 flagged and 6 not, the next-page key moves on to 5, and a second
      // press ends the chain. Any other key ends it at once.
      if (!continued(++page)) break;
    }
  }
  if (start != 0) formSelectPage(start);
}

void vmCmdGroup7() {
  switch (vm.code) {
    case CMD_SHOW_PAGE: {
      int32_t page = valGetInt(&vm.op1);
      if (!errState.pending) formSelectPage(page);
      break;
    }
    case CMD_READ_WINDOW_INTO: readWindow(); break;
    case CMD_MOVE_OWN_TYPE: {
      int32_t type = valFetchType(&vm.op1);
      if (!errState.pending) valStore(&vm.op2, type);
      break;
    }
    case CMD_CLEAR_FILL: clearWindows(false); break;
    case CMD_CLEAR_BLANK: clearWindows(true); break;
    case CMD_PAGE_CHAIN: {
      int32_t page = valGetInt(&vm.op1);
      if (!errState.pending) vmShowPageChain(page);
      break;
    }
    case CMD_TEST_MARK:
      // When the window cannot be selected, the indicator keeps its earlier value.
      if (uint8_t* state = windowState(&vm.op1)) vm.indicators[IND_COUNTER] = (*state & FORM_STATE_MARKED) ? 1 : 0;
      break;
    case CMD_MARK:
      if (uint8_t* state = windowState(&vm.op1)) *state |= FORM_STATE_MARKED | FORM_STATE_SHOWN;
      break;
    case CMD_PAGE_PLACE: changePage(PAGE_ROW_BYTE, PAGE_COLUMN_BYTE, false); break;
    case CMD_PAGE_COLOURS: changePage(PAGE_WINDOW_COLOUR, PAGE_COLOUR, true); break;
    default: break;
  }
}
