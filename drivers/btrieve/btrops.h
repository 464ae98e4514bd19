// The 38 operations of Tarngate's table in slot order, each exported as
// "btr" followed by the operation's name. FindByRowID and GetRowID have no
// export: the table ends after GetServerName and the runtime puts its own
// row-id operations there.
#pragma once
#include <cstdint>

#include "btrdrv.h"

// Declares the driver's exported operations with C linkage and default visibility, so each symbol
// keeps its plain name in the shared library, next to two lookups that turn a slot number into an
// export and its bare name. BTR_OPERATIONS bounds the slots, which run from 0 to 37. The record
// operations resolve their file handle to an open table before they reach the engine. Those
// declared void have no result to test, so their failures show only as posted errors.
enum : int32_t { BTR_OPERATIONS = 38 };

// The exported function of operation slot 0..37 (null outside) and its name
// without the prefix.
DRV_OP_T mxbtrOperationExport(int32_t slot);
const char* mxbtrOperationName(int32_t slot);

#pragma GCC visibility push(default)
extern "C" {
int16_t btrDeinitialize();
void btrFileLock(int32_t file);
void btrFileUnlock(int32_t file);
void btrFileReread(int32_t file);
int16_t btrFileOpen(char* name, int32_t mode, int32_t* file);
int32_t btrFileClear(int32_t file);
int16_t btrFileClose(int32_t file, int32_t mode);
int32_t btrFileDeleteAllRecords(int32_t file);
int32_t btrFileDelete(int32_t file);
int32_t btrFileSort(int32_t file, const char* indexList, int32_t options, void* progress);
// Needs an active record. The buffer contents stay behind as a changed, unpositioned record, so a
// save that follows is an insert.
void btrRecordDelete(int32_t file);
// Updates when the table is positioned on a record and inserts otherwise. A record without changes
// is not written.
void btrRecordSave(int32_t file);
// A positive index names an index, 0 the record identity or physical order, and a negative one the
// main index of a field: -3 searches by the main index of field 3.
void btrRecordFind(int32_t file, int32_t index, int32_t mode);
int32_t btrFieldGetString(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length);
void btrFieldPutString(int32_t file, int32_t field, const char* text, int32_t offset, int32_t length, int32_t keep);
void btrFieldGetBCD(int32_t file, int32_t field, NUMBER_T* number);
void btrFieldPutBCD(int32_t file, int32_t field, const NUMBER_T* number);
void btrFieldFill(int32_t file, int32_t field, int32_t which);
int32_t btrFieldMap(int32_t file, const char* name, int32_t mode);
int32_t btrFieldCreate(int32_t file, int32_t position);
int32_t btrFieldDelete(int32_t file, int32_t field);
int32_t btrIndexCreate(int32_t file);
void btrIndexDelete(int32_t file, int32_t index);
void btrTransactionStart();
int32_t btrTransactionCommit();
void btrTransactionAbort();
void btrStructureStart(int32_t* handle, const char* driver);
void btrStructureEnd(int32_t handle, int32_t flags, const char* folder, void* progress);
void btrStructureAbort(int32_t handle);
void btrStructureCopy(int32_t from, int32_t to);
int32_t btrAttributeGetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t restructure);
void btrAttributeGetString(int32_t file, int32_t a, int32_t b, int32_t id, char* buffer, int32_t size,
                           int32_t restructure);
int16_t btrAttributeSetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value, int32_t unused);
int16_t btrAttributeSetString(int32_t file, int32_t a, int32_t b, int32_t id, const char* text, int32_t unused);
int16_t btrLogin(const char* server, const char* user, const char* password);
int32_t btrLogout(const char* server);
int32_t btrDriver(int32_t file, const char* driver, char* text1, char* text2, int32_t number, void* progress,
                  int32_t function);
int32_t btrGetServerName(int32_t index, char* buffer, int32_t size);
}
#pragma GCC visibility pop
