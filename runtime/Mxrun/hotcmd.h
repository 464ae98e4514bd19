// The commands of a tight loop (no-op, jump, counting, integer compare) in a
// decoded form built when the program loads, one record per line, which the
// interpreter loop runs inline. A line is decoded only when its operands are
// plain INTEGER constants or system integers whose reading has no side
// effect; every other line stays with its group's handler. The image's own
// command records are left as they are for everything else that reads them.
#pragma once
#include <cstdint>

#include "progimage.h"

enum HOT_KIND : uint8_t { HOT_OTHER = 0, HOT_NOP, HOT_JUMP, HOT_COUNT_UP, HOT_COUNT_DOWN, HOT_COMPARE };
enum : uint8_t { HOT_A_CONST = 1, HOT_B_CONST = 2, HOT_NEGATE = 4 };

struct HOT_OP_T {
  uint8_t kind;       // HOT_KIND
  uint8_t flags;      // which operands are constants; a negated compare
  uint8_t compare;    // compare: 0 <, 1 <=, 2 =, 3 >=, 4 >, 5 <>
  uint8_t indicator;  // compare: the result indicator
  uint8_t test[3];    // the record's indicator tests
  uint8_t group;      // no-op: its command group (its handler must still be none)
  int32_t a, b;       // operand 1 and 2: the constant, or the system-integer index
};
static_assert(sizeof(HOT_OP_T) == 16, "decoded records are 16 bytes");

// Decodes the command segment; null (error 10 pending) when memory runs out.
// `sysintCount` is the size of the system integers at load: indices from it
// on are left to the handlers.
HOT_OP_T* hotDecode(const COMMAND_T* commands, uint32_t count, uint32_t sysintCount);
void hotFree(HOT_OP_T** ops);
// The command groups without a handler, one bit each: a decoded no-op runs
// inline only while its group still has none.
uint32_t hotGroupsWithoutHandler();
