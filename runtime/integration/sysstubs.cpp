// The operating-system signal hook.
#include "sysstubs.h"

// The runtime installs no operating-system signal handlers here, as on its
// original platform.
void sysSignalHook(int, void (*)(int)) {}
