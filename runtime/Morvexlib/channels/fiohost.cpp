// What the file layer, the collating sequence and the channels take from
// their neighbours: shutdown handlers and the internal check.
#include "fiohost.h"

#include "errneighbours.h"
#include "mxerror.h"

void fioAtShutdown(void (*handler)()) { shutAddHandler(handler); }

void fioFatalCheck(const char* source, int line, const char* condition) {
  sysFatalError(source, line, condition);
  errAbortCode(FIO_FATAL_EXIT_CODE);  // a second failed check: the first one already reported
}
