// Command groups whose handlers are not built yet: each command of these
// groups does nothing.
#include "mxerror.h"
#include "mxrun.h"

void vmCmdDatabase() {}
void vmCmdConsole() {}
void vmCmdGroup6() {}
void vmCmdGroup7() {}
void vmCmdPrint() {}
void vmCmdString() {}
void vmCmdEntryBlock() {}
void vmCmdSystem() {}
void vmCmdGroup12() {}
void vmCmdRelate() {}
void vmCmdGraphics() {}
void vmObjectCommands() {}
void vmCmdDbApi() {}
void vmCmdEnvironment() {}
void vmCmdFileSystem() {}
void vmCmdWindowField() {}
