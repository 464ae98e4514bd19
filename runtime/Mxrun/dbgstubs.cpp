// Least form of the debugger link: no debugger is ever attached, so the
// link opens and every hook returns at once.
#include "mxinit.h"

// Set by tests to stand for a process without the shared block.
bool dbgLeastMissingBlock;

bool dbgInit() { return !dbgLeastMissingBlock; }
void dbgClose() {}
void dbgProgramLoaded() {}
void dbgBeforeCommand() {}
void dbgAfterCommand() {}
bool dbgIsAttached() { return false; }
