// The commands of a tight loop (no-op, jump, counting, integer compare, the
// moves) in a decoded form built when the program loads, one record per
// line, which the interpreter loop runs inline. A jump, count or compare is
// decoded only when its operands are plain INTEGER constants or system
// integers whose reading has no side effect; a move runs its group's handler
// from inside the loop. Every other line stays with its group's handler. The
// image's own command records are left as they are for everything else that
// reads them.
//
// A count, compare or move whose next line is a jump that no constant jump
// of the program targets is fused with it: its record's kind says that the
// jump on the next line runs straight after it (count and compare only with
// a jump that has an indicator test). The jump's own record stays as it is,
// for a run that reaches it any other way.
#pragma once
#include <cstdint>

#include "progimage.h"

enum HOT_KIND : uint8_t {
  HOT_OTHER = 0, HOT_NOP, HOT_JUMP, HOT_COUNT_UP, HOT_COUNT_DOWN, HOT_COMPARE, HOT_MOVE,
  HOT_COUNT_UP_JUMP, HOT_COUNT_DOWN_JUMP, HOT_COMPARE_JUMP, HOT_MOVE_JUMP,  // fused with the next line's jump
  HOT_TESTED,  // dispatch kind of a record with indicator tests: the tests first, then its own kind
  HOT_KIND_COUNT,
};
enum : uint8_t {
  HOT_A_CONST = 1, HOT_B_CONST = 2, HOT_NEGATE = 4,
  // A fused count or compare whose jump has one test, of the indicator this
  // record sets: the jump runs when the result is on (off with HOT_PAIR_OFF).
  HOT_PAIR_ON_RESULT = 8, HOT_PAIR_OFF = 16,
};

struct HOT_OP_T {
  uint8_t dispatch;   // the kind the loop dispatches on: HOT_TESTED or the kind
  uint8_t flags;      // which operands are constants; a negated compare; the pair's test
  uint8_t compare;    // compare: 0 <, 1 <=, 2 =, 3 >=, 4 >, 5 <>
  uint8_t indicator;  // compare: the result indicator
  uint8_t test[3];    // the record's indicator tests
  uint8_t kind;       // HOT_KIND
  int32_t a, b;       // operand 1 and 2: the constant, or the system-integer index
};
static_assert(sizeof(HOT_OP_T) == 16, "decoded records are 16 bytes");

// The kind a fused record has alone (the kind itself for any other).
inline uint8_t hotFirstKind(uint8_t kind) {
  switch (kind) {
    case HOT_COUNT_UP_JUMP: return HOT_COUNT_UP;
    case HOT_COUNT_DOWN_JUMP: return HOT_COUNT_DOWN;
    case HOT_COMPARE_JUMP: return HOT_COMPARE;
    case HOT_MOVE_JUMP: return HOT_MOVE;
    default: return kind;
  }
}

// Decodes the command segment; null (error 10 pending) when memory runs out.
// `sysintCount` is the size of the system integers at load: indices from it
// on are left to the handlers.
HOT_OP_T* hotDecode(const COMMAND_T* commands, uint32_t count, uint32_t sysintCount);
void hotFree(HOT_OP_T** ops);
// The command groups without a handler, one bit each: a decoded no-op runs
// inline only while its group still has none.
uint32_t hotGroupsWithoutHandler();
