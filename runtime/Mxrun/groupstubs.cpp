// Command groups whose handlers are not built yet: each command of these
// groups does nothing. The subroutine call is the least the error trap needs.
#include "mxerror.h"
#include "mxrun.h"

void vmCmdFlow() {}
void vmCmdGroup2() {}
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
void vmCmdGroup19() {}
void vmCmdDbApi() {}
void vmCmdEnvironment() {}
void vmCmdFileSystem() {}
void vmCmdWindowField() {}
void vmCmdCompare() {}

void vmGosub(int32_t line) {
  enum : int32_t { GOSUB_MAX_DEPTH = 19 };
  int32_t depth = sysint.words[SI_DEPTH] + 1;
  if (static_cast<int32_t>(SI_DEPTH) + depth < static_cast<int32_t>(sysint.count)) sysint.words[SI_DEPTH + depth] = vm.nextLine;
  sysint.words[SI_DEPTH] = depth;
  sysint.words[SI_GOSUB_LINE] = vm.currentLine;
  vm.nextLine = line;
  if (depth >= GOSUB_MAX_DEPTH) error(ERR_GOSUB_FULL);
}
