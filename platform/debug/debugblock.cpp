// The debugger's side of the link's shared block: made anew, never taken
// over from another user, and the debugger's own.
#include "platform/debug/debuggee.h"
#include "platform/shm/vxshm.h"

int platDebugBlockCreate(const char* name, uint32_t size, PLAT_SHM_T* shm) {
  int rc = platShmCreateAnew(name, size, shm);
  if (rc == PLAT_SHM_OK) platShmSetRemoveAtClose(shm, true);
  return rc;
}
