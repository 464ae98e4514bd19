// The commands of a tight loop (jump, counting, integer compare) in the form
// the interpreter loop runs inline: each answers false, having done nothing,
// unless its operands are plain INTEGER constants or system integers and its
// outcome is certain, so the caller then runs the group's handler instead.
#pragma once
#include <cstdint>

#include "flow.h"
#include "mxrun.h"
#include "value.h"
#include "vmstate.h"

enum : int32_t { HOT_CMD_JUMP = 65, HOT_CMD_COUNT_UP = 131, HOT_CMD_COUNT_DOWN = 135 };
enum : int32_t {
  HOT_COMPARE_BITS = 0xC000, HOT_COMPARE = 0x4000, HOT_CMP_INDICATOR_SHIFT = 6, HOT_CMP_INDICATOR_MASK = 0x7F,
  HOT_CMP_NEGATE = 0x2000, HOT_CMP_KIND_MASK = 0x3F, HOT_CMP_TYPED_LAST = 23, HOT_CMP_KIND_INTEGER = 2,
};

// Where the operand's INTEGER value is when reading it has no side effect (a
// constant, or a plain system integer in range), as flowGetInt would read it;
// else null.
[[gnu::always_inline]] inline const int32_t* hotDirectInt(const OPERAND_T* op) {
  if (op->type != TYPE_INTEGER) return nullptr;
  if (op->opClass == OPERAND_CONSTANT) return &op->value;
  uint32_t i = static_cast<uint32_t>(op->value);
  if (op->opClass != OPERAND_SYSINT || i >= 0x8000u || i >= sysint.count || i == SI_ROWS || i == SI_COLUMNS)
    return nullptr;
  return &sysint.words[i];
}

// Jump to operand 1's line.
[[gnu::always_inline]] inline bool hotJump(int32_t* next) {
  const int32_t* line = hotDirectInt(&vm.op1);
  if (!line || vmGroupTable[HOT_CMD_JUMP >> 6] != vmCmdFlow) return false;
  vm.nextLine = *next = *line;
  return true;
}

// Count the system integer of operand 1 by `step`, indicator 122 set past the limit.
[[gnu::always_inline]] inline bool hotCount(int32_t step) {
  const OPERAND_T* op = &vm.op1;
  uint32_t i = static_cast<uint32_t>(op->value);
  const int32_t* limit = hotDirectInt(&vm.op2);
  if (!limit || op->opClass == OPERAND_STACK || op->opClass == OPERAND_STACK_REF || !sysint.words ||
      i >= sysint.count || vmGroupTable[HOT_CMD_COUNT_UP >> 6] != vmCmdGroup2)
    return false;
  int32_t& word = sysint.words[i];
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(word) + static_cast<uint32_t>(step));
  word = v;   // the limit is read after the count: it may be the same word
  flow.counter = v;
  vm.indicators[IND_COUNTER] = (step > 0 ? v > *limit : v < *limit) ? 1 : 0;
  return true;
}

// Typed compare of two INTEGER operands into the indicator of the code.
[[gnu::always_inline]] inline bool hotCompareIntegers(int32_t code) {
  int32_t c = code & HOT_CMP_KIND_MASK;
  const int32_t* pa = hotDirectInt(&vm.op1);
  const int32_t* pb = hotDirectInt(&vm.op2);
  if (!pa || !pb || c > HOT_CMP_TYPED_LAST || (c & 3) != HOT_CMP_KIND_INTEGER || vmCompareEntry != vmCmdCompare)
    return false;
  int32_t a = *pa, b = *pb;
  bool result;
  switch (c >> 2) {
    case 0: result = a < b; break;
    case 1: result = a <= b; break;
    case 2: result = a == b; break;
    case 3: result = a >= b; break;
    case 4: result = a > b; break;
    default: result = a != b; break;
  }
  if (code & HOT_CMP_NEGATE) result = !result;
  vm.indicators[(code >> HOT_CMP_INDICATOR_SHIFT) & HOT_CMP_INDICATOR_MASK] = result ? 1 : 0;
  return true;
}
