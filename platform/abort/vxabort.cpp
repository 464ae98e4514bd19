/*
 * Turns an abort request into a thrown VX_ABORT_T whose exit code counts.
 */
#include "platform/abort/vxabort.h"

void platRaiseAbort(uint32_t code, int32_t exitCode) {
  throw VX_ABORT_T{code, exitCode, true};
}
