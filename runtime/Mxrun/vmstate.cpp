// The interpreter's process-wide records.
#include "vmstate.h"

SYSINT_T sysint;
VM_STATE_T vm;
PROG_STATE_T prog;
