// What the library's objects share: the runtime's callbacks, copied by
// comlatchInit.
#pragma once
#include "runtime-ext/comlatch/comlatch.h"

extern COM_SITE_CALLBACKS_T latchCallbacks;
