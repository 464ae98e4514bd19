// The commands of a tight loop (jump, counting, integer compare) in the form
// the interpreter loop runs inline. Each answers false, having done nothing,
// unless its operands are plain INTEGER constants or system integers, its
// group's handler is the built-in one and its outcome is certain; the loop
// then leaves the command to the handler.
#pragma once
#include <cstdint>
#include <cstring>

#include "flow.h"
#include "mxrun.h"
#include "value.h"
#include "vmstate.h"

enum : int32_t { HOT_CMD_JUMP = 65, HOT_CMD_COUNT_UP = 131, HOT_CMD_COUNT_DOWN = 135 };
enum : int32_t {
  HOT_COMPARE_BITS = 0xC000, HOT_COMPARE = 0x4000, HOT_CMP_INDICATOR_SHIFT = 6, HOT_CMP_INDICATOR_MASK = 0x7F,
  HOT_CMP_NEGATE = 0x2000, HOT_CMP_KIND_MASK = 0x3F, HOT_CMP_TYPED_LAST = 23, HOT_CMP_KIND_INTEGER = 2,
};
enum : uint32_t { HOT_SYSINT_SPECIAL = 0x8000 };   // system integers from here on are computed

// What the inline commands need, read once while nothing else runs.
struct HOT_CONTEXT_T {
  int32_t* words;       // the system integers
  uint32_t count;
  uint32_t plainCount;  // system integers below this are read directly
  bool jump, counting, compare;   // the groups' handlers are the built-in ones
};

[[gnu::always_inline]] inline void hotContext(HOT_CONTEXT_T* c) {
  c->words = sysint.words;
  c->count = sysint.words ? sysint.count : 0;
  c->plainCount = c->count < HOT_SYSINT_SPECIAL ? c->count : HOT_SYSINT_SPECIAL;
  c->jump = vmGroupTable[HOT_CMD_JUMP >> 6] == vmCmdFlow;
  c->counting = vmGroupTable[HOT_CMD_COUNT_UP >> 6] == vmCmdGroup2;
  c->compare = vmCompareEntry == vmCmdCompare;
}

// The 32-bit word at `p`, which may be unaligned (inside a packed operand).
[[gnu::always_inline]] inline int32_t hotWord(const void* p) {
  int32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Where the operand's INTEGER value is when reading it has no side effect (a
// constant, or a plain system integer in range), as flowGetInt reads it; else null.
[[gnu::always_inline]] inline const void* hotDirectInt(const HOT_CONTEXT_T* c, const OPERAND_T* op) {
  if (op->type != TYPE_INTEGER) return nullptr;
  if (op->opClass == OPERAND_CONSTANT) return &op->value;
  uint32_t i = static_cast<uint32_t>(op->value);
  if (op->opClass != OPERAND_SYSINT || i >= c->plainCount || i == SI_ROWS || i == SI_COLUMNS) return nullptr;
  return &c->words[i];
}

// Jump to operand 1's line.
[[gnu::always_inline]] inline bool hotJump(const HOT_CONTEXT_T* c, const COMMAND_T* r, int32_t* next) {
  const void* line = hotDirectInt(c, &r->op1);
  if (!line || !c->jump) return false;
  *next = hotWord(line);
  return true;
}

// Count the system integer of operand 1 by `step`; indicator 122 set past the
// limit of operand 2.
[[gnu::always_inline]] inline bool hotCount(const HOT_CONTEXT_T* c, const COMMAND_T* r, int32_t step) {
  uint32_t i = static_cast<uint32_t>(r->op1.value);
  const void* limit = hotDirectInt(c, &r->op2);
  if (!limit || !c->counting || r->op1.opClass == OPERAND_STACK || r->op1.opClass == OPERAND_STACK_REF ||
      i >= c->count)
    return false;
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(c->words[i]) + static_cast<uint32_t>(step));
  c->words[i] = v;   // the limit is read after the count: it may be the same word
  flow.counter = v;
  vm.indicators[IND_COUNTER] = (step > 0 ? v > hotWord(limit) : v < hotWord(limit)) ? 1 : 0;
  return true;
}

// Typed compare of two INTEGER operands into the indicator of the code.
[[gnu::always_inline]] inline bool hotCompareIntegers(const HOT_CONTEXT_T* c, const COMMAND_T* r, int32_t code) {
  int32_t kind = code & HOT_CMP_KIND_MASK;
  const void* pa = hotDirectInt(c, &r->op1);
  const void* pb = hotDirectInt(c, &r->op2);
  if (!pa || !pb || !c->compare || kind > HOT_CMP_TYPED_LAST || (kind & 3) != HOT_CMP_KIND_INTEGER) return false;
  int32_t a = hotWord(pa), b = hotWord(pb);
  // Three bits per comparison (less, equal, greater order), in code order:
  // <, <=, =, >=, >, <>.
  constexpr uint32_t OUTCOMES = 0b001u | 0b011u << 3 | 0b010u << 6 | 0b110u << 9 | 0b100u << 12 | 0b101u << 15;
  uint32_t order = a < b ? 0 : a == b ? 1 : 2;
  bool result = (OUTCOMES >> (3 * uint32_t(kind >> 2) + order)) & 1;
  if (code & HOT_CMP_NEGATE) result = !result;
  vm.indicators[(code >> HOT_CMP_INDICATOR_SHIFT) & HOT_CMP_INDICATOR_MASK] = result ? 1 : 0;
  return true;
}

// Runs the record inline when it is one of the loop commands with plain
// operands; false leaves it to its group's handler. `next` is the line after.
[[gnu::always_inline]] inline bool hotRun(const HOT_CONTEXT_T* c, const COMMAND_T* r, int32_t* next) {
  int32_t code = r->code;
  switch (code) {
    case HOT_CMD_JUMP: return hotJump(c, r, next);
    case HOT_CMD_COUNT_UP: return hotCount(c, r, 1);
    case HOT_CMD_COUNT_DOWN: return hotCount(c, r, -1);
    default: return (code & HOT_COMPARE_BITS) == HOT_COMPARE && hotCompareIntegers(c, r, code);
  }
}
