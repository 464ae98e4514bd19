// The driver's static operation table and its binding export. Every slot
// holds the export of the same operation, so that slots 38 and 39, which
// the runtime does not look up by name, are filled before binding.
#include <cstring>

#include "drvops.h"
#include "drvsql.h"

namespace {
DRIVER_TABLE_T table = [] {
  DRIVER_TABLE_T t{};
  std::strncpy(t.name, drvBuild.driverName, sizeof t.name - 1);
  std::strncpy(t.suffix, drvBuild.suffix, sizeof t.suffix - 1);
  DRV_OP_T* slots = &t.Deinitialize;
  for (int32_t i = 0; i < API_DRIVER_SLOTS; ++i) slots[i] = drvOperationExport(i);
  return t;
}();
}  // namespace

DRIVER_TABLE_T* drvDriverTable() { return &table; }

LDR_EXPORT void mxDLLGetFuncTable(DRIVER_TABLE_T** out, char* prefix) {
  *out = &table;
  std::memcpy(prefix, DRV_PREFIX_TEXT, sizeof DRV_PREFIX_TEXT);
}
