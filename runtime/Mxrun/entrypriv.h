// Helpers the entry-block, window and print commands share.
#pragma once
#include <cstdint>

#include "dbapi.h"
#include "entry.h"
#include "mxerror.h"
#include "mxrun.h"
#include "valhooks.h"
#include "value.h"
#include "vmstate.h"

inline int32_t entrySysint(uint32_t i) { return sysint.words && i < sysint.count ? sysint.words[i] : 0; }
inline void entrySetSysint(uint32_t i, int32_t v) {
  if (sysint.words && i < sysint.count) sysint.words[i] = v;
}

// True for the screen-form operand classes (text, number, real windows).
inline bool entryIsFormClass(int32_t opClass) {
  return opClass == OPERAND_FORM_TEXT || opClass == OPERAND_FORM_NUMBER || opClass == OPERAND_FORM_REAL;
}

// Selects window n (formSelectField takes the decoded operand's value).
inline void entrySelectWindow(int32_t n) {
  valOperand.value = n;
  valHooks.formSelectField();
}

// Selects the window an operand names: a form operand by its (decoded)
// number, any other operand by its INTEGER value.
inline void entrySelectOperandWindow(const OPERAND_T* op) {
  if (entryIsFormClass(op->opClass)) {
    if (valDecodeOperand(op)) valHooks.formSelectField();
    return;
  }
  int32_t n = valGetInt(op);
  if (!errState.pending) entrySelectWindow(n);
}

// The file of a database-field operand, 0 for any other operand.
inline int32_t entryOperandFile(const OPERAND_T* op) {
  if (op->opClass != OPERAND_FIELD || !valDecodeOperand(op)) return 0;
  return valOperand.low;
}

// The file has a current record (status 1 or 2).
inline bool entryHasRecord(int32_t file) {
  int32_t status = Get_Attribute(file, 0, 0, MX_FILE_STATUS);
  return status == 1 || status == 2;
}

// A record's indicator tests pass (a 0 byte ends the tests).
inline bool entryTestsPass(const COMMAND_T* record) {
  for (uint8_t t : record->test) {
    if (t == 0) return true;
    bool on = vm.indicators[t & 0x7F] != 0;
    if ((t & 0x80) ? on : !on) return false;
  }
  return true;
}

// Runs `treat` on every window-field command of the block, with the
// command's code and operands loaded as the current command; stops at the
// first return command, the end of the command table or an error. The
// running command's own state is as it was afterwards.
template <class F>
void entryWalkBlock(F treat) {
  const int32_t nextLine = vm.nextLine, currentLine = vm.currentLine, errorLine = vm.errorLine;
  COMMAND_T* const current = vm.current;
  const int32_t code = vm.code;
  const uint32_t group = vm.group;
  const OPERAND_T op1 = vm.op1, op2 = vm.op2;
  const uint8_t stop = vm.stop;
  vm.stop = 0;
  vm.nextLine = entrySysint(14);
  for (;;) {
    vmStepLine();
    if (vm.stop) break;  // past the end of the command table
    vmLoadCommandOperands();
    if (vm.code == CMD_RETURN_CODE) break;
    if (vm.code & WF_CODE_BIT) treat();
    if (errState.pending) break;
  }
  vm.nextLine = nextLine;
  vm.currentLine = currentLine;
  vm.errorLine = errorLine;  // an error keeps the line of the command that raised it
  vm.current = current;
  vm.code = code;
  vm.group = group;
  vm.op1 = op1;
  vm.op2 = op2;
  vm.stop = stop;
}
