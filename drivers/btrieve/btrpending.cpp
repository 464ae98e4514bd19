// Operations of the table whose work (table close, records, field
// values, attributes of open tables, transactions over open tables,
// restructure, driver functions) the driver does not carry out yet. Each
// refuses with 4099 "Source = TARNGATE.<operation>"; those that start the
// driver do so first, and the attribute operations answer as the driver does
// for a file that holds none of its tables.
#include <cstdio>
#include <cstring>

#include "btrops.h"

namespace {
// The driver's table registered under the file number, or null.
BTR_TABLE_T* tableOf(int32_t file) {
  if (file <= 0 || !mxbtrIsInitialized()) return nullptr;
  FILE_RECORD_T* record = ldrGetFileRecord(file);
  // The runtime rebinds the record to its listed table, which may be its copy of ours.
  return record && record->table && std::strcmp(record->table->name, mxbtrDriverTable()->name) == 0
             ? reinterpret_cast<BTR_TABLE_T*>(record)
             : nullptr;
}

// File, field and index attributes need an open table: without one 72.
bool refuseWithoutTable(int32_t file, const char* operation) {
  if (!tableOf(file)) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return true;
  }
  mxbtrNotAvailable(operation);
  return true;
}
}  // namespace

int32_t mxbtrNotAvailable(const char* operation) {
  char text[96];
  std::snprintf(text, sizeof text, "Source = TARNGATE.%s", operation);
  ldrPostError(BTRERR_BAD_ARGUMENT, text);
  return -1;
}

extern "C" {
void btrFileLock(int32_t) { mxbtrNotAvailable("FileLock"); }
void btrFileUnlock(int32_t) { mxbtrNotAvailable("FileUnlock"); }
void btrFileReread(int32_t) { mxbtrNotAvailable("FileReread"); }

int32_t btrFileClear(int32_t) { return mxbtrNotAvailable("FileClear"); }
int16_t btrFileClose(int32_t, int32_t) { return static_cast<int16_t>(mxbtrNotAvailable("FileClose")); }
int32_t btrFileDeleteAllRecords(int32_t) { return mxbtrNotAvailable("FileDeleteAllRecords"); }
int32_t btrFileDelete(int32_t) { return mxbtrNotAvailable("FileDelete"); }
int32_t btrFileSort(int32_t, const char*, int32_t, void*) { return mxbtrNotAvailable("FileSort"); }
void btrRecordDelete(int32_t) { mxbtrNotAvailable("RecordDelete"); }
void btrRecordSave(int32_t) { mxbtrNotAvailable("RecordSave"); }
void btrRecordFind(int32_t, int32_t, int32_t) { mxbtrNotAvailable("RecordFind"); }
int32_t btrFieldGetString(int32_t, int32_t, char* buffer, int32_t, int32_t) {
  if (buffer) buffer[0] = 0;
  return mxbtrNotAvailable("FieldGetString");
}
void btrFieldPutString(int32_t, int32_t, const char*, int32_t, int32_t, int32_t) {
  mxbtrNotAvailable("FieldPutString");
}
void btrFieldGetBCD(int32_t, int32_t, NUMBER_T*) { mxbtrNotAvailable("FieldGetBCD"); }
void btrFieldPutBCD(int32_t, int32_t, const NUMBER_T*) { mxbtrNotAvailable("FieldPutBCD"); }
void btrFieldFill(int32_t, int32_t, int32_t) { mxbtrNotAvailable("FieldFill"); }
int32_t btrFieldMap(int32_t, const char*, int32_t) { return mxbtrNotAvailable("FieldMap"); }
int32_t btrFieldCreate(int32_t, int32_t) { return mxbtrNotAvailable("FieldCreate"); }
int32_t btrFieldDelete(int32_t, int32_t) { return mxbtrNotAvailable("FieldDelete"); }
int32_t btrIndexCreate(int32_t) { return mxbtrNotAvailable("IndexCreate"); }
void btrIndexDelete(int32_t, int32_t) { mxbtrNotAvailable("IndexDelete"); }

// With no table open a transaction has nothing to do on any connection.
void btrTransactionStart() {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return;
  if (mxbtrConfig()->openTables > 0) mxbtrNotAvailable("TransactionStart");
}

int32_t btrTransactionCommit() {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return ldrLastError();
  if (mxbtrConfig()->transactionDepth > 0) mxbtrNotAvailable("TransactionCommit");
  return ldrLastError();
}

void btrTransactionAbort() {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return;
  if (mxbtrConfig()->transactionDepth > 0) mxbtrNotAvailable("TransactionAbort");
}

void btrStructureStart(int32_t*, const char*) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return;
  mxbtrNotAvailable("StructureStart");
}

void btrStructureEnd(int32_t, int32_t, const char*, void*) { mxbtrNotAvailable("StructureEnd"); }
void btrStructureAbort(int32_t) { mxbtrNotAvailable("StructureAbort"); }
void btrStructureCopy(int32_t, int32_t) { mxbtrNotAvailable("StructureCopy"); }

// MX_DRIVER_CONFORMANCE is asked with file 0 at load: 72 and 0, so the
// runtime supplies the row-id operations.
int32_t btrAttributeGetNumeric(int32_t file, int32_t, int32_t, int32_t, int32_t) {
  refuseWithoutTable(file, "AttributeGetNumeric");
  return 0;
}

void btrAttributeGetString(int32_t file, int32_t, int32_t, int32_t, char* buffer, int32_t size, int32_t) {
  if (buffer && size > 0) buffer[0] = 0;
  refuseWithoutTable(file, "AttributeGetString");
}

int16_t btrAttributeSetNumeric(int32_t file, int32_t, int32_t, int32_t, int32_t, int32_t) {
  refuseWithoutTable(file, "AttributeSetNumeric");
  return static_cast<int16_t>(ldrLastError());
}

int16_t btrAttributeSetString(int32_t file, int32_t, int32_t, int32_t, const char*, int32_t) {
  refuseWithoutTable(file, "AttributeSetString");
  return static_cast<int16_t>(ldrLastError());
}

int32_t btrDriver(int32_t, const char*, char*, char*, int32_t, void*, int32_t) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return -1;
  return mxbtrNotAvailable("Driver");
}
}
