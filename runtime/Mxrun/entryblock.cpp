// The entry-block commands of group 10 (codes 640 to 648) and the block
// operations: display, update, clear, and the return to an earlier window.
#include <cstring>

#include "entry.h"
#include "entrypriv.h"
#include "flow.h"
#include "mxbits.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxrun.h"
#include "uistubs.h"

namespace {
enum : int32_t {
  CMD_ENTRY_UPDATE = 640, CMD_ENTRY_FIND = 641, CMD_ENTRY_FIND_RELATED = 642, CMD_ENTRY_DISPLAY = 643,
  CMD_ENTRY_CLEAR = 644, CMD_SKIP_ON = 645, CMD_SKIP_OFF = 646, CMD_REPEAT_CALLER = 647,
  CMD_PREVIOUS_ENTRY = 648,
  KEY_KEEP_NONE = 13,          // after this key number the block clear keeps nothing
  CLEAR_FILL_LENGTH = 255,
};
const char ENTRY_FILL_DEFAULT = '_';

int32_t windowType(const OPERAND_T* window) {
  return window->opClass == OPERAND_FORM_NUMBER ? TYPE_NUMBER : TYPE_STRING;
}

bool inTouchedSet(int32_t file) { return file > 0 && file < int32_t(FILE_SET_BITS) && bitsTest(bitsTouchedFiles, file); }

// A line of the command table, or null outside it.
const COMMAND_T* commandAt(int32_t line) {
  if (line < 0 || line > vm.lastLine || static_cast<uint32_t>(line) >= prog.commandCount) return nullptr;
  return &prog.commands[line];
}

// A window the previous-entry search may return to.
bool isEnterable(const COMMAND_T* r) {
  if (r->code == CMD_READ_WINDOW) return true;
  if (!(r->code & WF_CODE_BIT) || (r->code & WF_SKIP)) return false;
  if (!(r->code & WF_SKIP_WITH_RECORD)) return true;
  return Get_Attribute(entryOperandFile(&r->op1), 0, 0, MX_FILE_STATUS) == 0;
}

// Command 648: after the repeat-caller step, the innermost return line goes
// back to the nearest enterable window before the caller, inside the block.
void previousEntry() {
  vmEntryRepeatCaller();
  if (vm.repeatSlot) {
    for (int32_t line = vm.repeatLine - 1; line >= vm.blockStart && line >= 0; --line) {
      const COMMAND_T* r = commandAt(line);
      if (!r) continue;
      if (r->code == CMD_RETURN_CODE) break;
      if (isEnterable(r) && entryTestsPass(r)) {
        entrySetSysint(static_cast<uint32_t>(vm.repeatSlot), line);
        break;
      }
    }
  }
  if (const COMMAND_T* r = commandAt(vm.currentLine)) {
    vm.current = const_cast<COMMAND_T*>(r);
    vmLoadCommandOperands();
  }
}

int32_t updateFileOperand() {
  if (vm.op1.opClass == OPERAND_FIELD) return entryOperandFile(&vm.op1);
  return vm.op1.opClass == OPERAND_NONE ? 0 : valGetInt(&vm.op1);
}
}  // namespace

void vmEntryDisplay() {
  entryWalkBlock([] {
    if (vm.op1.opClass != OPERAND_EXPRESSION && !inTouchedSet(entryOperandFile(&vm.op1))) return;
    vmMove(windowType(&vm.op2));
    FORM_WINDOW_T w;
    if (!errState.pending && formCurrentWindow(&w))
      *w.state = static_cast<uint8_t>(*w.state & ~(FORM_STATE_SHOWN | FORM_STATE_MARKED));
  });
}

// Bit 2 alone keeps a window out of the update of every file (file 0); with
// bit 3 it keeps it out of every update.
void vmEntryUpdate(int32_t file) {
  entryWalkBlock([file] {
    int32_t code = vm.code;
    if ((code & (WF_NO_PLAIN_UPDATE | WF_SKIP)) == (WF_NO_PLAIN_UPDATE | WF_SKIP)) return;
    if ((code & WF_NO_PLAIN_UPDATE) && file == 0) return;
    if (vm.op1.opClass == WF_NO_UPDATE_CLASS) return;
    if (file != 0 && entryOperandFile(&vm.op1) != file) return;
    entrySelectOperandWindow(&vm.op2);
    FORM_WINDOW_T w;
    if (errState.pending || !formCurrentWindow(&w)) return;
    if (!(*w.state & FORM_STATE_SHOWN) && !(code & WF_ALWAYS_UPDATE)) return;
    int32_t type = windowType(&vm.op2);
    valFetchAs(&vm.op2, type);
    if (!errState.pending) valStore(&vm.op1, type);
  });
}

void vmEntryClear() {
  const bool keep = vm.prevKey != KEY_KEEP_NONE;
  const char fill = iniOptions.entryFill ? iniOptions.entryFill : ENTRY_FILL_DEFAULT;
  entryWalkBlock([keep, fill] {
    entrySelectOperandWindow(&vm.op2);
    FORM_WINDOW_T w;
    if (errState.pending || !formCurrentWindow(&w)) return;
    if ((keep && (vm.code & WF_RETAIN_UNLESS_13)) || (vm.code & WF_RETAIN)) {
      *w.state |= FORM_STATE_SHOWN;
      return;
    }
    char text[CLEAR_FILL_LENGTH];
    std::memset(text, fill, sizeof text);
    valSetText(text, sizeof text);
    valHooks.formShowText();
  });
}

// At depth 0 there is no return line: the depth word itself is left alone.
void vmEntryRepeatCaller() {
  vm.repeatSlot = 0;
  int32_t depth = flowDepth();
  if (depth == 0) return;
  uint32_t slot = static_cast<uint32_t>(SI_DEPTH + depth);
  entrySetSysint(slot, entrySysint(slot) - 1);
  vm.repeatSlot = static_cast<int32_t>(slot);
  vm.repeatLine = entrySysint(slot);
}

void vmCmdEntryBlock() {
  vm.blockStart = entrySysint(SI_BLOCK_FIRST);
  int32_t mode = 0;
  switch (vm.code) {
    case CMD_ENTRY_UPDATE: {
      int32_t file = updateFileOperand();
      if (!errState.pending) vmEntryUpdate(file);
      break;
    }
    case CMD_ENTRY_FIND:
      if (vmEntryFindArgs(&mode)) vmEntryFind(mode, false, 0);
      break;
    case CMD_ENTRY_FIND_RELATED:
      if (vmEntryFindArgs(&mode)) vmEntryFind(mode, true, entrySysint(SI_MAIN_FILE));
      break;
    case CMD_ENTRY_DISPLAY: vmEntryDisplay(); break;
    case CMD_ENTRY_CLEAR: vmEntryClear(); break;
    case CMD_SKIP_ON: vm.skipFlag = 1; break;
    case CMD_SKIP_OFF: vm.skipFlag = 0; break;
    case CMD_REPEAT_CALLER: vmEntryRepeatCaller(); break;
    case CMD_PREVIOUS_ENTRY: previousEntry(); break;
    default: break;
  }
}
