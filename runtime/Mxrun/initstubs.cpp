// Still missing: the value register's own work area; meanwhile nested runs keep a private 31-byte area.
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

// ---- Value register work area ----------------------------------------------------------
namespace {
uint8_t valLeastWorkArea[VAL_WORK_AREA_SIZE];
}  // namespace

void valSaveWorkArea(uint8_t* out) { std::memcpy(out, valLeastWorkArea, VAL_WORK_AREA_SIZE); }
void valRestoreWorkArea(const uint8_t* in) { std::memcpy(valLeastWorkArea, in, VAL_WORK_AREA_SIZE); }
