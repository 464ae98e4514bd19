// Still missing: the focus-tree broadcast (send option bit 5); meanwhile it reaches no object and answers 0.
#include "objects.h"

int32_t objBroadcastFocus(OBJECT_T*, int32_t, int32_t, int32_t, int32_t) {
  objState.commandArgs = 0;
  return 0;
}
