// The subroutine stack in the system integers: 60 the depth, 61 to 79 the
// return lines. The depth word is program-writable, so every access is
// bounded to the return-line words whatever it holds.
#include "flow.h"
#include "mxerror.h"
#include "mxrun.h"
#include "value.h"

namespace {
// The system-integer block always has the return-line words; this guards a
// block shrunk by a broken caller.
bool stackWordsExist() { return sysint.words && sysint.count > static_cast<uint32_t>(FLOW_RETURN_LAST); }
}  // namespace

int32_t flowDepth() {
  if (!stackWordsExist()) return 0;
  int32_t d = sysint.words[SI_DEPTH];
  if (d < 0) return 0;
  return d > FLOW_GOSUB_LIMIT ? FLOW_GOSUB_LIMIT : d;
}

// A call at the full depth (error 97 being ignored) overwrites the innermost
// return line instead of writing past the stack.
void vmGosub(int32_t line) {
  if (!stackWordsExist()) return;
  int32_t depth = flowDepth() + 1;
  if (depth > FLOW_GOSUB_LIMIT) depth = FLOW_GOSUB_LIMIT;
  sysint.words[SI_DEPTH + depth] = vm.nextLine;
  sysint.words[SI_DEPTH] = depth;
  sysint.words[SI_GOSUB_LINE] = vm.currentLine;
  vm.nextLine = line;
  if (depth >= FLOW_GOSUB_LIMIT) error(ERR_GOSUB_FULL);
}

// With an empty stack the return pops nothing and the run goes on at the
// next line (or at operand 1's line).
void vmReturn() {
  if (!stackWordsExist()) return;
  int32_t depth = flowDepth();
  if (depth == sysint.words[FLOW_SI_KEY_DEPTH]) sysint.words[FLOW_SI_KEY_DEPTH] = 0;
  if (depth == vm.trapDepth) vm.trapDepth = 0;
  if (depth > 0) {
    vm.nextLine = sysint.words[SI_DEPTH + depth];
    sysint.words[SI_DEPTH] = depth - 1;
  } else {
    sysint.words[SI_DEPTH] = 0;
  }
  if (vm.op1.opClass != OPERAND_NONE) {
    int32_t line = flowGetInt(&vm.op1);
    if (line != 0) vm.nextLine = line;
  }
}
