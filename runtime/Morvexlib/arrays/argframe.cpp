// Call frames on the argument stack.
#include "argstack.h"
#include "value.h"

// Builds and removes call frames: above the arguments lie a link cell with the old frameBase, a
// cell with the argument count, then the locals. frameBase points at the count cell, and
// vmPopFrame uses both cells to free locals and arguments and return to the caller's frame.
void vmPushFrame(int32_t m) {
  if (m < 0) m = 0;
  if (m > ARG_MAX_LOCALS) m = ARG_MAX_LOCALS;
  if (vmEnsureStack(argStack.top + m + 2)) return;
  int32_t link = ++argStack.top;
  argStack.types[link] = TYPE_FRAME_LINK;
  argStack.values[link] = argStack.frameBase;
  int32_t count = ++argStack.top;
  argStack.types[count] = TYPE_INTEGER;
  argStack.values[count] = argStack.pending;
  argStack.frameBase = count;
  for (int32_t i = 0; i < m; ++i) {
    int32_t local = ++argStack.top;
    argStack.types[local] = TYPE_STRING;
    argStack.values[local] = 0;
  }
  argStack.pending = 0;
}

void vmPopFrame() {
  int32_t base = argStack.frameBase;
  // Without a link cell below the base there is no frame to remove.
  if (base < 2 || base > argStack.top || argStack.types[base - 1] != TYPE_FRAME_LINK) return;
  while (argStack.top > base) valFreeCell(argStack.top--);
  int32_t count = argStack.values[base];
  argStack.values[base] = 0;
  --argStack.top;
  argStack.frameBase = argStack.values[argStack.top];
  argStack.values[argStack.top] = 0;
  --argStack.top;
  if (count < 0) count = 0;
  if (count > argStack.top) count = argStack.top;
  for (; count > 0; --count) valFreeCell(argStack.top--);
  argStack.pending = 0;
}

void vmPushEmptyLocals(int32_t k) {
  valReg.type = TYPE_STRING;
  valSetText("", 0);
  for (int32_t i = 0; i < k; ++i) {
    valPushRegister();
    // valPushRegister counts each push as an argument; locals must not be counted.
    --argStack.pending;
  }
}
