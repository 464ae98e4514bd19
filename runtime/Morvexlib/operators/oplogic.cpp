// The logical NOT: the LOGICAL column of unary minus and the built-in NOT.
#include "oparith.h"

void opNot() {
  int32_t v;
  if (!opPopOne(&v)) return;
  opPush(int32_t(v == 0 ? 1 : 0));
}
