// Least forms of the core's settings, expression,
// value-register and transaction-retry services, enough for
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
void termRegisterCwin32() {}
void termRegisterCwindow() {}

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
void vmTranArm(int32_t, int32_t, int32_t) {
  if (tranLeastState == TRAN_IDLE) tranLeastState = TRAN_ARMED;
}
void vmTranClearRetries() {}
