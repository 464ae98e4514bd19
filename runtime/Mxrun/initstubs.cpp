// Least forms of the core's settings, channel, expression, resource,
// console-mode, value-register and transaction-retry services, enough for
// start-up, a run and its end to complete. Each module replaces its part.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbstubs.h"
#include "mxerror.h"
#include "mxinit.h"
#include "mxrun.h"
#include "sysstubs.h"
#include "termstubs.h"

// ---- Settings and start-up ----------------------------------------------------------
bool iniStartRuntime(const char* inputConsole, const char* outputConsole,
                     void (*settingsReader)(const char*), INI_SIGNAL_T abortHandler,
                     INI_SIGNAL_T breakHandler, INI_SIGNAL_T termHandler,
                     INI_STARTUP_T collateStartup, ...) {
  va_list ap;
  va_start(ap, collateStartup);
  while (INI_STARTUP_T f = va_arg(ap, INI_STARTUP_T)) f();
  va_end(ap);
  if (!termInitConsoles(nullptr, nullptr)) {
    if (collateStartup) collateStartup();
    if (apiInitialize(iniGetSetting("MXINI"), iniGetSetting("MXPATH")) == 0) shutAddHandler(apiTerminate);
    if (settingsReader) settingsReader(iniGetSetting("MXINI"));
    if (inputConsole || outputConsole) termInitConsoles(inputConsole, outputConsole);
  }
  vmInitSignals(abortHandler, breakHandler, termHandler);
  sysStartRuntimeServices();
  return errState.pending != 0;
}

void iniReadConfigFile(const char*) {}
void collateInit() {}
void vmInitDatabase() {}
const char* iniGetSetting(const char* name) { return std::getenv(name); }

int32_t iniGetPageValue(int which) {
  enum : int32_t { PAGE_LENGTH_DEFAULT = 55 };
  return which == 0 ? PAGE_LENGTH_DEFAULT : 0;
}

uint8_t iniGetScreenOption() { return 0; }
void termRegisterCwin32() {}
void termRegisterCwindow() {}

void errDefaultDisplay() {
  if (!errState.pending) return;
  std::fprintf(stderr, "error %d on line %ld%s%s\n", errState.number, static_cast<long>(errState.line),
               errState.extra[0] ? ": " : "", errState.extra);
  errClear();
}

// ---- Channels ---------------------------------------------------------------------
struct sfcbtype {
  char name[64];
  int mode;
  int open;
};

uint32_t seqBlockSize() { return sizeof(sfcbtype); }
void seqRegisterStartupDevices() {}
void seqInitChannelTable() {}

void seqOpen(sfcbtype* block, const char* name, int mode) {
  if (!block) return;
  std::snprintf(block->name, sizeof block->name, "%s", name ? name : "");
  block->mode = mode;
  block->open = 1;
}

void seqClose(sfcbtype* block) {
  if (block) block->open = 0;
}

void seqEndRunChannels() {
  seqClose(infile);
  seqClose(outfile);
  seqOpen(infile, "CON:", SEQ_MODE_INPUT);
  seqOpen(outfile, "LST:", SEQ_MODE_OUTPUT);
}

// ---- Expression engine, console mode, resources --------------------------------------
void expInit() {}
void conSetMode(int32_t) {}
int32_t rscOpen(const char*) { return 0; }
void rscClose() {}

// ---- Value register work area ----------------------------------------------------------
namespace {
uint8_t valLeastWorkArea[VAL_WORK_AREA_SIZE];
int32_t tranLeastState = TRAN_IDLE;
}  // namespace

void valSaveWorkArea(uint8_t* out) { std::memcpy(out, valLeastWorkArea, VAL_WORK_AREA_SIZE); }
void valRestoreWorkArea(const uint8_t* in) { std::memcpy(valLeastWorkArea, in, VAL_WORK_AREA_SIZE); }

// ---- Transaction retry -------------------------------------------------------------------
int vmTranCheckRetry() { return 0; }
int32_t vmTranGetState() { return tranLeastState; }
void vmTranUnwind(int32_t) {}
void vmTranPoll() {}
int32_t vmTranGetResult() { return 0; }
int32_t vmTranResultLine() { return 0; }
void vmTranReset() { tranLeastState = TRAN_IDLE; }
void vmTranClearRetries() {}
