// Flow, counting and compare commands: command group 1 (end, jump,
// subroutines, chain, nested run, errors, retry, abort), group 2 (moves and
// counters), group 19 (server login, retry limit) and the compare codes (bit
// 14 set). Handlers read and write their operands only through the value
// register; a failure posts a runtime error and returns.
//
// The subroutine stack lives in the system integers: 60 is the depth d,
// 61 to 79 the return lines (the innermost at 60 + d). Whatever a program
// stores into the depth word, a call or a return touches no word outside
// 61 to 79.
#pragma once
#include <cstdint>

#include "progimage.h"
#include "value.h"
#include "vmstate.h"

enum : int32_t {
  FLOW_GOSUB_LIMIT = 19,          // the call that reaches this depth raises 97
  FLOW_RETURN_FIRST = 61,         // system integers of the return lines
  FLOW_RETURN_LAST = 79,
  FLOW_SI_KEY_DEPTH = 33,         // depth of the running key-handler subroutine
  FLOW_SERVER_MAX = 4096,
  FLOW_DRIVER_MAX = 81,
  FLOW_USER_MAX = 81,
  FLOW_EXTRA_MAX = 1024,
  FLOW_NESTED_TEXT_MAX = 255,
  FLOW_RETRY_LIMIT_AT_LOAD = 15,
};

// Run-mode bits (vm.runMode): what a chained or nested run keeps.
enum : uint32_t {
  FLOW_KEEP_FILES_SHARED = 1,     // bit 0
  FLOW_KEEP_FILES = 2,            // bit 1
  FLOW_KEEP_CHANNELS = 4,         // bit 2
  FLOW_OPTION_NO_CLOSE = 1u << 16,  // runtime option: a nested run leaves files open
};

// Runtime errors of the flow commands.
enum : int {
  ERR_FLOW_NO_MEMORY = 10,
  ERR_FLOW_BAD_IMAGE = 4131,
  ERR_FLOW_END_IN_TRANSACTION = 4236,
  ERR_FLOW_CHAIN_IN_TRANSACTION = 4237,
};

// Process-wide state of the flow commands.
struct FLOW_STATE_T {
  int32_t nestLevel;              // nested runs active (0 outermost), mirrored in system integer 81
  int32_t counter;                // last value produced by a counting command
  uint8_t retryLimit;             // transaction retries allowed
  char server[FLOW_SERVER_MAX + 1];
  char driver[FLOW_DRIVER_MAX + 1];
};
extern FLOW_STATE_T flow;

// ---- Subroutine stack ---------------------------------------------------------
// vmGosub (mxrun.h) pushes the next line and jumps; error 97 at depth 19.
// Return: clears the key-handler and trap depths that end here, continues at
// the innermost return line (or at operand 1 when it is not 0), pops a level.
void vmReturn();
// Depth word read as a usable level 0 to 19.
int32_t flowDepth();

// ---- Commands -----------------------------------------------------------------
// vmCmdFlow, vmCmdGroup2, vmCmdGroup19 and vmCmdCompare are in mxrun.h.
// Moves operand 1 into operand 2 converted to `type`.
void vmMove(int32_t type);
// Runs another program with its own chain inside this run and comes back;
// `text` is its name and arguments, `flags` the run-mode word for it.
void vmRunNested(const char* text, int32_t flags);
// True while a database transaction is open.
bool flowInTransaction();
// Operand `op` fetched as text, cut to `max` characters, into `out`
// (max + 1 bytes).
void flowOperandText(const OPERAND_T* op, char* out, uint32_t max);

// Operand as INTEGER, as valGetInt answers it; constants and plain system
// integers are read directly (the loop's hot path), everything else through
// the value register.
inline int32_t flowGetInt(const OPERAND_T* op) {
  if (op->type == TYPE_INTEGER) {
    if (op->opClass == OPERAND_CONSTANT) return op->value;
    uint32_t i = static_cast<uint32_t>(op->value);
    if (op->opClass == OPERAND_SYSINT && i < 0x8000u && i < sysint.count && i != SI_ROWS && i != SI_COLUMNS)
      return sysint.words[i];
  }
  return valGetInt(op);
}

// ---- Compare helpers ------------------------------------------------------------
// Position of `needle` inside `hay` (bytes), -1 when absent or the needle is
// empty.
int32_t vmFindBytes(const char* hay, int32_t hayLength, const char* needle, int32_t needleLength);
// Pattern test: "*" ends the compared part, "?" matches any one character.
bool flowPatternMatches(const char* pattern, int32_t patternLength, const char* text, int32_t textLength);
