// The driver's static operation table and its binding export. Slots 0..37
// hold the driver's own operations; FindByRowID and GetRowID stay empty so
// that the runtime, told conformance 0, gives the driver its row-id
// operations over record numbers.
#include <cstring>

#include "btrops.h"

namespace {
// Builds the driver's function table from one static list of name and function pairs, so the table
// handed to the runtime and the lookups by slot agree on the numbering. The table is filled during
// static initialization, before its address can be handed out. Its driverData member starts null
// and later leads to the configuration; that pointer alone decides whether the driver counts as
// initialized.
struct BTR_OPERATION_T {
  const char* name;
  DRV_OP_T function;
};
#define OP(name) {#name, reinterpret_cast<DRV_OP_T>(&btr##name)}
const BTR_OPERATION_T operations[BTR_OPERATIONS] = {
    OP(Deinitialize), OP(FileLock), OP(FileUnlock), OP(FileReread), OP(FileOpen), OP(FileClear),
    OP(FileClose), OP(FileDeleteAllRecords), OP(FileDelete), OP(FileSort), OP(RecordDelete),
    OP(RecordSave), OP(RecordFind), OP(FieldGetString), OP(FieldPutString), OP(FieldGetBCD),
    OP(FieldPutBCD), OP(FieldFill), OP(FieldMap), OP(FieldCreate), OP(FieldDelete), OP(IndexCreate),
    OP(IndexDelete), OP(TransactionStart), OP(TransactionCommit), OP(TransactionAbort),
    OP(StructureStart), OP(StructureEnd), OP(StructureAbort), OP(StructureCopy),
    OP(AttributeGetNumeric), OP(AttributeGetString), OP(AttributeSetNumeric),
    OP(AttributeSetString), OP(Login), OP(Logout), OP(Driver), OP(GetServerName),
};
#undef OP

const char DRIVER_NAME[] = "TARNGATE";
const char DRIVER_SUFFIX[] = "BTR";
const char EXPORT_PREFIX[] = "btr";

// The members from Deinitialize on are filled as one run of pointers, so the operations list must
// keep their order: slot 0 is Deinitialize, slot 1 FileLock. Slots past the list stay null from
// t{}. The list must stay defined above this table, which reads it while being initialized.
DRIVER_TABLE_T table = [] {
  DRIVER_TABLE_T t{};
  std::memcpy(t.name, DRIVER_NAME, sizeof DRIVER_NAME);
  std::memcpy(t.suffix, DRIVER_SUFFIX, sizeof DRIVER_SUFFIX);
  DRV_OP_T* slots = &t.Deinitialize;
  for (int32_t i = 0; i < BTR_OPERATIONS; ++i) slots[i] = operations[i].function;
  return t;
}();
}  // namespace

DRV_OP_T mxbtrOperationExport(int32_t slot) {
  return slot >= 0 && slot < BTR_OPERATIONS ? operations[slot].function : nullptr;
}

const char* mxbtrOperationName(int32_t slot) {
  return slot >= 0 && slot < BTR_OPERATIONS ? operations[slot].name : nullptr;
}

DRIVER_TABLE_T* mxbtrDriverTable() { return &table; }

BTR_CONFIG_T* mxbtrConfig() { return static_cast<BTR_CONFIG_T*>(table.driverData); }

bool mxbtrIsInitialized() { return table.driverData != nullptr; }

// The caller receives a pointer to the static table and must not free it; prefix needs room for
// four bytes, the zero included.
LDR_EXPORT void mxDLLGetFuncTable(DRIVER_TABLE_T** out, char* prefix) {
  *out = &table;
  std::memcpy(prefix, EXPORT_PREFIX, sizeof EXPORT_PREFIX);
}
