// What the driver manager takes from modules built beside it: the built-in
// driver's table and the abandoning of structures at the layer's end.
#include "builtin.h"
#include "drvmgr_priv.h"

namespace {
using DRV_STRUCTURE_ABORT_T = void (*)(int32_t handle);
}

DRIVER_TABLE_T* drvLinkBuiltinTable() { return &natDriverTable; }

void drvLinkStructureAbort(int32_t handle) {
  FILE_RECORD_T* record = apiGetFileRecord(handle);
  if (!record) return;
  if (record->table && record->table->StructureAbort)
    reinterpret_cast<DRV_STRUCTURE_ABORT_T>(record->table->StructureAbort)(handle);
  apiUnregisterFile(handle);
}
