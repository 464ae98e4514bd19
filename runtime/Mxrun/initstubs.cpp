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

// ---- Start-up ---------------------------------------------------------------------
void collateInit() {}
void termRegisterCwin32() {}
void termRegisterCwindow() {}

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
