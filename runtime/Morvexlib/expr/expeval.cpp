// Text to value: a single literal is read directly, any other text is
// compiled into the code area and run there.
#include "expprivate.h"
#include "mxerror.h"

void expEvalTextAs(const char* text, int32_t type) {
  if (!text) text = "";
  if (expEvalLiteral(text, type)) return;
  // The top is held as a 32-bit word index: the compiled code may use more
  // than 32767 words.
  if (!expEngine.base) expGrowCode(0);
  int32_t mark = expCodeIndex();
  expEngine.emitted = 0;
  expHooks.compileText(text, type, expEngine.restricted);
  if (expEngine.emitted & 1) expEmit(0);
  if (expEngine.emitted == 0) {
    // Nothing compiled: the empty value of the wanted type.
    if (type >= 0) {
      valClearSlot(type);
      valReg.type = type;
    }
  } else if (!errState.pending) {
    expRun(expCodeAddress(mark));
  }
  expSetCodeTop(mark);
}
