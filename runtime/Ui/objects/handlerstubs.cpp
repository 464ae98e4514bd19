// Least form of the focus-tree broadcast, which its own module replaces:
// until then no object has activated children.
#include "objects.h"

int32_t objBroadcastFocus(OBJECT_T*, int32_t, int32_t, int32_t, int32_t) {
  objState.commandArgs = 0;
  return 0;
}
