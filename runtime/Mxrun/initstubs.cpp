// Least forms of the core's start-up and value-register services, enough for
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

// ---- Value register work area ----------------------------------------------------------
namespace {
uint8_t valLeastWorkArea[VAL_WORK_AREA_SIZE];
}  // namespace

void valSaveWorkArea(uint8_t* out) { std::memcpy(out, valLeastWorkArea, VAL_WORK_AREA_SIZE); }
void valRestoreWorkArea(const uint8_t* in) { std::memcpy(valLeastWorkArea, in, VAL_WORK_AREA_SIZE); }
