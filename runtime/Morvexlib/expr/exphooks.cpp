// The services the expression engine takes from the object system (least
// forms until its owner installs the real ones) and the expression compiler.
#include "expparse.h"
#include "expr.h"
#include "mxerror.h"

namespace {
// Without an object system there is no object: every id is the null object.
void* noObject(int32_t) { return nullptr; }
// A message to no object, or a call without routines, answers INTEGER 0.
int32_t noSend(void*, int32_t, int32_t, int32_t) {
  valReg.type = TYPE_INTEGER;
  return 0;
}
int32_t noRoutine(int32_t) {
  valReg.type = TYPE_INTEGER;
  return 0;
}
int noAnswerLength() { return 0; }

constexpr EXP_HOOKS_T DEFAULT_HOOKS{noObject, noSend, noRoutine, noAnswerLength, expCompileText};
}  // namespace

EXP_HOOKS_T expHooks = DEFAULT_HOOKS;

void expHooksReset() { expHooks = DEFAULT_HOOKS; }
