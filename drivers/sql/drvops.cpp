// The operation exports. The operations of the table, record, field,
// attribute, transaction, restructure and driver-function layers that are not
// part of this library yet answer 0 and post 4099 naming the operation, so a
// program gets a clear error and the runtime still finds every export.
#include <cstdio>

#include "drvfunc.h"
#include "drvops.h"
#include "drvsql.h"

namespace {
void notBuilt(const char* operation) {
  char text[64];
  std::snprintf(text, sizeof text, "Source = %s.%s", drvBuild.driverName, operation);
  ldrPostError(DRVE_BAD_ARGUMENT, text);
}
}  // namespace

// Not built yet: one line per operation, its parameters as the runtime passes them.
#define DRV_NOT_BUILT(result, name, params)      \
  DRV_EXPORT result DRV_OP(name) params {        \
    notBuilt(#name);                             \
    return result();                             \
  }
DRV_NOT_BUILT(int32_t, StructureEnd, (int32_t, int32_t, int32_t, void*))
#undef DRV_NOT_BUILT


namespace {
struct DRV_OPERATION_T {
  const char* name;
  DRV_OP_T function;
};
#define OP(name) {#name, reinterpret_cast<DRV_OP_T>(&DRV_OP(name))}
const DRV_OPERATION_T operations[API_DRIVER_SLOTS] = {
    OP(Deinitialize), OP(FileLock), OP(FileUnlock), OP(FileReread), OP(FileOpen), OP(FileClear),
    OP(FileClose), OP(FileDeleteAllRecords), OP(FileDelete), OP(FileSort), OP(RecordDelete),
    OP(RecordSave), OP(RecordFind), OP(FieldGetString), OP(FieldPutString), OP(FieldGetBCD),
    OP(FieldPutBCD), OP(FieldFill), OP(FieldMap), OP(FieldCreate), OP(FieldDelete), OP(IndexCreate),
    OP(IndexDelete), OP(TransactionStart), OP(TransactionCommit), OP(TransactionAbort),
    OP(StructureStart), OP(StructureEnd), OP(StructureAbort), OP(StructureCopy),
    OP(AttributeGetNumeric), OP(AttributeGetString), OP(AttributeSetNumeric),
    OP(AttributeSetString), OP(Login), OP(Logout), OP(Driver), OP(GetServerName), OP(FindByRowID),
    OP(GetRowID),
};
#undef OP
}  // namespace

DRV_OP_T drvOperationExport(int32_t slot) {
  return slot >= 0 && slot < API_DRIVER_SLOTS ? operations[slot].function : nullptr;
}

const char* drvOpName(int32_t slot) {
  return slot >= 0 && slot < API_DRIVER_SLOTS ? operations[slot].name : nullptr;
}
