// The window-field command and the key that ends a data entry.
#include "dbops.h"
#include "entry.h"
#include "entrypriv.h"
#include "flow.h"
#include "mxerror.h"
#include "mxrun.h"
#include "uistubs.h"

namespace {
// Keys that end an entry without the required-record check when their
// handler subroutine has started.
bool isLeavingKey(int32_t key) {
  switch (key) {
    case 3: case 6: case 7: case 8: case 13: case 14: case 15: case 18: return true;
    default: return false;
  }
}
}  // namespace

void vmKeyEvent(int32_t keyCode) {
  vm.prevKey = vm.keyNumber;
  entrySetSysint(SI_ENTRY_LINE, vm.currentLine);
  entrySetSysint(SI_KEY_CODE, keyCode);
  if (vm.prevKey >= 0 && vm.prevKey <= KEY_LAST_FUNCTION) vm.indicators[IND_FUNCTION_BASE + vm.prevKey] = 0;
  int32_t key = (keyCode & KEY_FUNCTION_BIT) ? (keyCode & 255) : 0;
  vm.keyNumber = key;
  entrySetSysint(SI_KEY_NUMBER, key);
  if (key < 1 || key > KEY_LAST_FUNCTION) return;
  vm.indicators[IND_FUNCTION_BASE + key] = 1;
  if (entrySysint(SI_KEY_DEPTH) != 0) return;
  // The key's own subroutine is called first so that the every-key one,
  // called last, runs first and returns into it.
  int32_t own = entrySysint(SI_KEY_LINES + key);
  if (own != 0) {
    vmGosub(own);
    entrySetSysint(SI_KEY_DEPTH, flowDepth());
  }
  int32_t every = entrySysint(SI_KEY_LINES);
  if (every != 0) {
    vmGosub(every);
    if (own == 0) entrySetSysint(SI_KEY_DEPTH, flowDepth());
  }
}

void vmCmdWindowField() {
  const int32_t code = vm.code;
  if (!valDecodeOperand(&vm.op1)) return;
  int32_t file = valOperand.low, field = valOperand.high;
  bool sameField = file == entrySysint(SI_CURRENT_FILE) && field == entrySysint(SI_CURRENT_FIELD);
  vm.entryFile = file;
  vm.entryField = field;
  entrySetSysint(SI_CURRENT_FILE, file);
  entrySetSysint(SI_CURRENT_FIELD, field);
  const int32_t depth = flowDepth(), keyDepth = entrySysint(SI_KEY_DEPTH);
  vm.lastFieldLine = vm.currentLine;

  entrySelectOperandWindow(&vm.op2);
  if (errState.pending) return;
  bool skip = (code & WF_SKIP) || vm.skipFlag ||
              (!sameField && (code & WF_SKIP_WITH_RECORD) && entryHasRecord(file));
  FORM_WINDOW_T window;
  if (skip && formCurrentWindow(&window) && (window.flags & WF_OPTION_ENTER_EMPTY)) {
    valHooks.formReadText();
    if (errState.pending) return;
    if (valReg.textLength == 0) {
      skip = false;
      vm.skipFlag = 0;
    }
  }
  if (skip) vmKeyEvent(KEY_FUNCTION_1);
  // Otherwise the keyboard entry would run here; it is an empty operation.

  bool findFailed = false;
  if ((code & WF_AUTO_FIND) && vm.keyNumber == 1 &&
      (file == entrySysint(SI_MAIN_FILE) || vm.indicators[IND_FIND_ANYWAY] || !vm.indicators[IND_MAIN_FOUND])) {
    vmEntryFind((code & WF_FIND_GE) ? FIND_GE : FIND_EQ, false, 0);
    if (errState.pending) {
      apiClearErrors();
      findFailed = true;
    } else if (int32_t routine = entrySysint(SI_FIND_ROUTINE)) {
      vmGosub(routine);
    } else {
      vmEntryDisplay();
    }
  }

  if (!(code & WF_FIND_REQUIRED)) return;
  if (isLeavingKey(vm.keyNumber) && flowDepth() != depth) return;
  if (!findFailed && entryHasRecord(vm.entryFile)) return;
  error(ENTRY_ERR_REQUIRED);
  vm.skipFlag = 0;
  entrySetSysint(SI_DEPTH, depth);
  entrySetSysint(SI_KEY_DEPTH, keyDepth);
  vm.nextLine = vm.currentLine;
}
