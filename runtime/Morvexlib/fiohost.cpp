// What the file layer, the collating sequence and the channels take from
// their neighbours: settings, shutdown handlers and the internal check.
// Neighbours that are not linked into this build are done without.
#include <cstdio>
#include <cstdlib>

#include "fileio.h"
#include "fiohost.h"
#include "mxerror.h"
#include "platform/msgsink/msgsink.h"

int shutAddHandler(void (*handler)()) __attribute__((weak));
void sysFatalError(const char* source, int line, const char* condition) __attribute__((weak));

const char* fioGetEnv(const char* name) { return std::getenv(name); }

void fioAtShutdown(void (*handler)()) {
  if (shutAddHandler) shutAddHandler(handler);
}

void fioFatalCheck(const char* source, int line, const char* condition) {
  if (sysFatalError) sysFatalError(source, line, condition);
  char text[512];
  std::snprintf(text, sizeof text, "Program Aborted at %s:%d, %s, errno=%d", source, line, condition, 0);
  platMessageBox(text, "Morvex Internal Error", MB_OK | MB_ICONHAND);
  errAbortCode(FIO_FATAL_EXIT_CODE);
}
