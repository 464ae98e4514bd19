// The built-in driver's operation table.
#include "builtin.h"
#include "dbops.h"
#include "natbuiltin_priv.h"
#include "natfile.h"

namespace {
// The name is reported as empty: a terminator is written only when there is a buffer with room for
// at least one byte, and the result is 0 either way.
int32_t natGetServerName(int32_t, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
}  // namespace

// The lambda runs once, during static initialization. It starts from a zeroed table, so a slot
// that nothing below assigns stays null. An initializer in another source file that reads the
// table may run first and find it still zeroed.
DRIVER_TABLE_T natDriverTable = [] {
  DRIVER_TABLE_T t{};
  const char name[] = "MORVEX";
  const char suffix[] = "DAT";
  // sizeof counts the terminating zero, so seven bytes are copied for the name and four for the
  // suffix.
  for (uint32_t i = 0; i < sizeof name; ++i) t.name[i] = name[i];
  for (uint32_t i = 0; i < sizeof suffix; ++i) t.suffix[i] = suffix[i];
  t.Deinitialize = drvSlot(natDeinitialize);
  t.FileLock = drvSlot(natFileLock);
  t.FileUnlock = drvSlot(natFileUnlock);
  t.FileReread = drvSlot(natFileReread);
  t.FileOpen = drvSlot(natFileOpen);
  t.FileClear = drvSlot(natFileClear);
  t.FileClose = drvSlot(natFileClose);
  t.RecordDelete = drvSlot(natRecordDelete);
  t.RecordSave = drvSlot(natRecordSave);
  t.RecordFind = drvSlot(natRecordFind);
  // Assigned without drvSlot, so this function's type must match the slot as it stands.
  t.FieldGetString = natFieldGetString;
  t.FieldPutString = drvSlot(natFieldPutString);
  t.FieldGetBCD = drvSlot(natFieldGetBCD);
  t.FieldPutBCD = drvSlot(natFieldPutBCD);
  t.FieldFill = drvSlot(natFieldFill);
  t.FieldMap = drvSlot(natFieldMap);
  t.FieldCreate = drvSlot(natFieldCreate);
  t.FieldDelete = drvSlot(natFieldDelete);
  t.IndexCreate = drvSlot(natIndexCreate);
  t.IndexDelete = drvSlot(natIndexDelete);
  t.StructureStart = drvSlot(natStructureStart);
  t.StructureEnd = drvSlot(natStructureEnd);
  t.StructureAbort = drvSlot(natStructureAbort);
  t.StructureCopy = drvSlot(natStructureCopy);
  t.Login = drvSlot(natLogin);
  t.Logout = drvSlot(natLogout);
  t.Driver = drvSlot(natDriver);
  t.FileSort = drvSlot(natFileSort);
  t.FileDeleteAllRecords = drvSlot(natFileDeleteAllRecords);
  t.FileDelete = drvSlot(natFileDelete);
  t.TransactionStart = drvSlot(natTransactionStart);
  t.TransactionCommit = drvSlot(natTransactionCommit);
  t.TransactionAbort = drvSlot(natTransactionAbort);
  t.GetServerName = natGetServerName;
  natOwnSlots(&t);
  // Building the table also installs the undo hook, so the two are in place together.
  dmUndoHook = natUndoHook;
  return t;
}();

// Writes only these six slots and leaves the rest of the table as it was.
void natOwnSlots(DRIVER_TABLE_T* t) {
  t->AttributeGetNumeric = natAttributeGetNumeric;
  t->AttributeGetString = natAttributeGetString;
  t->AttributeSetNumeric = natAttributeSetNumeric;
  t->AttributeSetString = natAttributeSetString;
  // Callers have to test the two row ID slots for null before calling through them.
  t->FindByRowID = nullptr;
  t->GetRowID = nullptr;
}
