// The operation exports: the 40 operations of the driver's table in slot
// order, each under its name, for the runtime to find.
#include "drvfunc.h"
#include "drvops.h"
#include "drvsql.h"

namespace {
struct DRV_OPERATION_T {
  const char* name;
  DRV_OP_T function;
};
// The argument is used twice, as the text of the name and in the function's address, so the two
// can't drift apart. The cast gives functions with different parameters one pointer type, so a
// caller has to cast back to the real signature before calling.
#define OP(name) {#name, reinterpret_cast<DRV_OP_T>(&DRV_OP(name))}
// The position in this list is the slot number that both lookups below index with, so a reordered
// entry changes which function a slot answers.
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
