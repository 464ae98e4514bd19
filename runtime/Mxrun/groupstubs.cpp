// Command groups whose handlers are not built yet: each command of these
// groups does nothing.
#include "mxerror.h"
#include "mxrun.h"

void vmCmdConsole() {}
void vmCmdGraphics() {}
