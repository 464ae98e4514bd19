// The decoded form of the loop commands, built at load.
#include "hotcmd.h"

#include <cstring>

#include "flow.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "value.h"
#include "vmstate.h"

namespace {
// The group is the code divided by 64: 65 lies in group 1, and 128 to 135 in group 2. The
// interpreter loop runs these inline only while those two table entries hold their built-in
// handlers.
enum : int32_t {
  CMD_JUMP = 65, CMD_MOVE_STRING = 128, CMD_MOVE_NUMBER = 129, CMD_MOVE_INTEGER = 130, CMD_COUNT_UP = 131,
  CMD_MOVE_DATE = 132, CMD_MOVE_REAL = 133, CMD_MOVE = 134, CMD_COUNT_DOWN = 135,
};
// A compare has bit 14 set and bit 15 clear. 0x414A splits into indicator 5 (bits 6 to 12), no
// negation (bit 13) and kind 10, whose low two bits give the type, 2 for integer, and whose upper
// bits give the comparison, 2 for "=".
enum : int32_t {
  COMPARE_BITS = 0xC000, COMPARE = 0x4000, CMP_INDICATOR_SHIFT = 6, CMP_INDICATOR_MASK = 0x7F, CMP_NEGATE = 0x2000,
  CMP_KIND_MASK = 0x3F, CMP_TYPED_LAST = 23, CMP_KIND_INTEGER = 2,
};
enum : uint32_t { SYSINT_SPECIAL = 0x8000, GROUP_MASK = 0x3FF };
enum : uint8_t { TEST_NEGATE = 0x80, TEST_INDICATOR = 0x7F };  // system integers from 0x8000 on are computed

// Reads the operand as a plain INTEGER without side effect: a constant, or a
// system integer below `plain` that is not computed on reading.
bool directInt(const OPERAND_T& op, uint32_t plain, int32_t* value, bool* constant) {
  if (op.type != TYPE_INTEGER) return false;
  int32_t v;
  std::memcpy(&v, &op.value, sizeof v);
  if (op.opClass == OPERAND_CONSTANT) {
    *value = v;
    *constant = true;
    return true;
  }
  // A negative index turns into a huge unsigned one here and fails the range test with the rest.
  uint32_t i = static_cast<uint32_t>(v);
  if (op.opClass != OPERAND_SYSINT || i >= plain || i == SI_ROWS || i == SI_COLUMNS) return false;
  *value = v;
  *constant = false;
  return true;
}

// Fills one record. A line that fits no case, or whose operands fail directInt, keeps kind
// HOT_OTHER and so goes to its handler; its constant flags may still be set, but nothing uses them
// then.
void decodeLine(const COMMAND_T& r, uint32_t sysintCount, HOT_OP_T* op) {
  uint32_t plain = sysintCount < SYSINT_SPECIAL ? sysintCount : SYSINT_SPECIAL;
  *op = HOT_OP_T{};
  for (int i = 0; i < 3; ++i) op->test[i] = r.test[i];
  int32_t code = r.code;
  bool aConst = false, bConst = false;
  int32_t group = (static_cast<uint32_t>(code) >> 6) & GROUP_MASK;
  // Compare codes start at 0x4000, which is group 256, so they fall past the group table and reach
  // their own case below.
  if (code >= 0 && group < VM_GROUP_COUNT && !vmGroupTable[group]) {
    op->kind = HOT_NOP;
  } else if (code == CMD_MOVE_STRING || code == CMD_MOVE_NUMBER || code == CMD_MOVE_INTEGER || code == CMD_MOVE_DATE ||
             code == CMD_MOVE_REAL || code == CMD_MOVE) {
    op->kind = HOT_MOVE;
  } else if (code == CMD_JUMP) {
    if (directInt(r.op1, plain, &op->a, &aConst)) op->kind = HOT_JUMP;
  } else if (code == CMD_COUNT_UP || code == CMD_COUNT_DOWN) {
    int32_t counted;
    std::memcpy(&counted, &r.op1.value, sizeof counted);
    // Operand 1 is written as well as read, so its value must be an index inside the block;
    // HOT_A_CONST stays clear for a count.
    if (directInt(r.op2, plain, &op->b, &bConst) && r.op1.opClass != OPERAND_STACK &&
        r.op1.opClass != OPERAND_STACK_REF && static_cast<uint32_t>(counted) < sysintCount) {
      op->kind = code == CMD_COUNT_UP ? HOT_COUNT_UP : HOT_COUNT_DOWN;
      op->a = counted;
    }
  } else if ((code & COMPARE_BITS) == COMPARE) {
    int32_t kind = code & CMP_KIND_MASK;
    // The integer kinds up to 23 are 2, 6, 10, 14, 18 and 22; shifted right by two they give 0 to
    // 5, the range the interpreter's outcome table covers.
    if (kind <= CMP_TYPED_LAST && (kind & 3) == CMP_KIND_INTEGER && directInt(r.op1, plain, &op->a, &aConst) &&
        directInt(r.op2, plain, &op->b, &bConst)) {
      op->kind = HOT_COMPARE;
      op->compare = static_cast<uint8_t>(kind >> 2);
      op->indicator = static_cast<uint8_t>((code >> CMP_INDICATOR_SHIFT) & CMP_INDICATOR_MASK);
      if (code & CMP_NEGATE) op->flags |= HOT_NEGATE;
    }
  }
  if (aConst) op->flags |= HOT_A_CONST;
  if (bConst) op->flags |= HOT_B_CONST;
}


// The fused kind of `first` followed by the jump `second`, or its own kind.
uint8_t fusedKind(const HOT_OP_T& first, const HOT_OP_T& second) {
  if (second.kind != HOT_JUMP) return first.kind;
  bool tested = second.test[0] != 0;
  switch (first.kind) {
    case HOT_COUNT_UP: return tested ? HOT_COUNT_UP_JUMP : first.kind;
    case HOT_COUNT_DOWN: return tested ? HOT_COUNT_DOWN_JUMP : first.kind;
    case HOT_COMPARE: return tested ? HOT_COMPARE_JUMP : first.kind;
    case HOT_MOVE: return HOT_MOVE_JUMP;
    default: return first.kind;
  }
}
}  // namespace

HOT_OP_T* hotDecode(const COMMAND_T* commands, uint32_t count, uint32_t sysintCount) {
  HOT_OP_T* ops = nullptr;
  uint8_t* targets = nullptr;
  // An empty program also answers null, but with no error raised here.
  if (!commands || !count || !mx_new(&ops, count * sizeof(HOT_OP_T))) return nullptr;
  for (uint32_t line = 0; line < count; ++line) decodeLine(commands[line], sysintCount, &ops[line]);
  // The lines a constant jump goes to; without room for the map nothing is
  // fused, and the load goes on as it was.
  ERROR_STATE_T kept = errState;
  if (!mx_newzero(&targets, count)) {
    errState = kept;
    return ops;
  }
  // Jumps through a system integer can't be marked, as their target is known only at run time; a
  // negative constant target fails the unsigned test.
  for (uint32_t line = 0; line < count; ++line)
    if (ops[line].kind == HOT_JUMP && (ops[line].flags & HOT_A_CONST) && uint32_t(ops[line].a) < count)
      targets[ops[line].a] = 1;
  for (uint32_t line = 0; line + 1 < count; ++line)
    if (!targets[line + 1]) {
      HOT_OP_T& first = ops[line];
      const HOT_OP_T& jump = ops[line + 1];
      first.kind = fusedKind(first, jump);
      uint8_t result = first.kind == HOT_COMPARE_JUMP ? first.indicator : uint8_t(IND_COUNTER);
      // The pair flags need a fused count or compare and a jump whose single test names the
      // indicator just set. After a compare into indicator 5, a jump test of 0x85 sets both flags:
      // it jumps when the result is off, without reading the indicator.
      if (first.kind != HOT_MOVE_JUMP && first.kind != hotFirstKind(first.kind) && jump.test[1] == 0 &&
          (jump.test[0] & TEST_INDICATOR) == result)
        first.flags |= uint8_t(HOT_PAIR_ON_RESULT | ((jump.test[0] & TEST_NEGATE) ? HOT_PAIR_OFF : 0));
    }
  // This has to follow the fusing, since an untested record dispatches on its final kind. A tested
  // one goes through HOT_TESTED first and then on to its kind.
  for (uint32_t line = 0; line < count; ++line) ops[line].dispatch = ops[line].test[0] ? uint8_t(HOT_TESTED) : ops[line].kind;
  mx_free(&targets);
  return ops;
}

void hotFree(HOT_OP_T** ops) { mx_free(ops); }

// The mask taken at load is kept with the program and compared with a fresh one at each inline
// run: a group that has gained a handler since loses its bit, and no-ops stop running inline.
uint32_t hotGroupsWithoutHandler() {
  uint32_t mask = 0;
  for (uint32_t g = 0; g < VM_GROUP_COUNT; ++g)
    if (!vmGroupTable[g]) mask |= 1u << g;
  return mask;
}
