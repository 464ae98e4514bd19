// A small database driver library for the driver manager's tests, built in
// variants: TD_NAME names the driver; TD_MODULE_TYPE, TD_REFUSE_GLOBALS,
// TD_NO_MODULE_TYPE, TD_NO_SERVER_NAME and TD_CONFORMANCE change what it
// offers. It reaches the runtime only through the callback table. Its
// records are the numbers 1..TD_RECORDS; field 0 is the record number.
#include <cstdio>
#include <cstring>

#include "dbapi.h"
#include "tddriver.h"

#define TD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
enum : int32_t { TD_RECORDS = 2000, TD_NOT_OPEN = 72, TD_NOT_FOUND = 25 };

using POST_ERROR_T = int16_t (*)(uint16_t number, const char* text);
using NUMBER_TO_LONG_T = int32_t (*)(const NUMBER_T* number);
using LONG_TO_NUMBER_T = void (*)(int32_t value, NUMBER_T* number);
using REGISTER_FILE_T = void (*)(int32_t handle, FILE_RECORD_T* record);
using DELETE_DB_T = void (*)(int32_t file);
using SORT_T = void (*)(int32_t file, const char* indexList, int32_t options, void* progress);

struct TD_STATE_T {
  LOADER_GLOBALS_T* globals;
  FILE_RECORD_T record;
  int32_t recordNumber;  // field 0 of the record buffer
  bool active;
};
TD_STATE_T td;

DRIVER_TABLE_T table = [] {
  DRIVER_TABLE_T t{};
  std::snprintf(t.name, sizeof t.name, "%s", TD_NAME);
  std::snprintf(t.suffix, sizeof t.suffix, "%s", "TDX");
  return t;
}();

void post(uint16_t number, const char* text) {
  reinterpret_cast<POST_ERROR_T>(td.globals->slot[LG_API_POST_ERROR])(number, text);
}

bool isDriverLevel(int32_t id) { return id >= MX_DRIVER_FIRST && id < MX_DRIVER_LAST; }

// An old driver refuses the driver-level ids the way old drivers did.
bool refused(int32_t id) {
  if (TD_CONFORMANCE >= 1 || !isDriverLevel(id)) return false;
  post(TD_NOT_OPEN, "driver-level attribute");
  return true;
}
}  // namespace

TD_EXPORT int tdDeinitializeCalls = 0;
TD_EXPORT int tdLoginCalls = 0;
TD_EXPORT int tdLogoutCalls = 0;
TD_EXPORT char tdLastServer[64] = "";
TD_EXPORT int tdLastSet = 0;

#ifndef TD_NO_MODULE_TYPE
TD_EXPORT uint16_t mxDLLGetModuleType() { return TD_MODULE_TYPE; }
#endif

TD_EXPORT int16_t mxDLLSetLoaderGlobals(LOADER_GLOBALS_T* globals) {
  td.globals = globals;
  return TD_REFUSE_GLOBALS ? -1 : 0;
}

TD_EXPORT void mxDLLGetFuncTable(DRIVER_TABLE_T** out, char* prefix) {
  *out = &table;
  std::strcpy(prefix, "TD");
}

TD_EXPORT void TDDeinitialize() { ++tdDeinitializeCalls; }
TD_EXPORT void TDFileLock(int32_t) {}
TD_EXPORT void TDFileUnlock(int32_t) {}
TD_EXPORT void TDFileReread(int32_t) {}

TD_EXPORT void TDFileOpen(char*, int32_t, int32_t* file) {
  td.record = FILE_RECORD_T{};
  td.record.table = &table;
  reinterpret_cast<REGISTER_FILE_T>(td.globals->slot[LG_API_REGISTER_FILE])(*file, &td.record);
}

TD_EXPORT void TDFileClear(int32_t) {
  td.recordNumber = 0;
  td.active = false;
}

TD_EXPORT void TDFileClose(int32_t, int32_t) {}
TD_EXPORT void TDFileDeleteAllRecords(int32_t) {}
TD_EXPORT void TDFileDelete(int32_t) {}
TD_EXPORT void TDFileSort(int32_t) {}
TD_EXPORT void TDRecordDelete(int32_t) {}
TD_EXPORT void TDRecordSave(int32_t) {}

TD_EXPORT void TDRecordFind(int32_t, int32_t index, int32_t mode) {
  td.active = index == 0 && mode == 2 && td.recordNumber >= 1 && td.recordNumber <= TD_RECORDS;
  if (!td.active) post(TD_NOT_FOUND, "record not found");
}

TD_EXPORT int32_t TDFieldGetString(int32_t, int32_t, char* buffer, int32_t, int32_t) {
  buffer[0] = 0;
  return 0;
}
TD_EXPORT void TDFieldPutString(int32_t, int32_t, const char*, int32_t, int32_t, int32_t) {}

TD_EXPORT void TDFieldGetBCD(int32_t, int32_t field, NUMBER_T* value) {
  reinterpret_cast<LONG_TO_NUMBER_T>(td.globals->slot[LG_API_LONG_TO_NUMBER])(field == 0 ? td.recordNumber : 0,
                                                                             value);
}

TD_EXPORT void TDFieldPutBCD(int32_t, int32_t field, const NUMBER_T* value) {
  if (field == 0)
    td.recordNumber = reinterpret_cast<NUMBER_TO_LONG_T>(td.globals->slot[LG_API_NUMBER_TO_LONG])(value);
}

TD_EXPORT void TDFieldFill(int32_t, int32_t, int32_t) {}
TD_EXPORT int32_t TDFieldMap(int32_t, const char*, int32_t) { return 0; }
TD_EXPORT void TDFieldCreate() {}
TD_EXPORT void TDFieldDelete() {}
TD_EXPORT void TDIndexCreate() {}
TD_EXPORT void TDIndexDelete() {}
TD_EXPORT void TDTransactionStart() {}
TD_EXPORT void TDTransactionCommit() {}
TD_EXPORT void TDTransactionAbort() {}
TD_EXPORT void TDStructureStart() {}
TD_EXPORT void TDStructureEnd() {}
TD_EXPORT void TDStructureAbort(int32_t) {}
TD_EXPORT void TDStructureCopy() {}

TD_EXPORT int32_t TDAttributeGetNumeric(int32_t, int32_t, int32_t, int32_t id, int32_t) {
  if (refused(id)) return 0;
  if (id == MX_DRIVER_CONFORMANCE) return TD_CONFORMANCE;
  if (id == MX_FILE_STATUS) return td.active ? 1 : 0;
  return 0;
}

TD_EXPORT void TDAttributeGetString(int32_t, int32_t, int32_t, int32_t id, char* buffer, int32_t size, int32_t) {
  if (refused(id)) return;
  std::snprintf(buffer, size, "%s", id == MX_FILE_PHYSICAL_NAME ? "td.dat" : "");
}

TD_EXPORT void TDAttributeSetNumeric(int32_t, int32_t, int32_t, int32_t id, int32_t value, int32_t) {
  if (!refused(id)) tdLastSet = value;
}

TD_EXPORT void TDAttributeSetString(int32_t, int32_t, int32_t, int32_t id, const char*, int32_t) { refused(id); }

TD_EXPORT void TDLogin(const char* server, const char*, const char*) {
  ++tdLoginCalls;
  std::snprintf(tdLastServer, sizeof tdLastServer, "%s", server);
}

TD_EXPORT int32_t TDLogout(const char* server) {
  ++tdLogoutCalls;
  std::snprintf(tdLastServer, sizeof tdLastServer, "%s", server);
  return 7;
}

// Answers function * 1000 + number, so callers see the arguments arrive; the
// functions of tddriver.h call back the runtime instead and answer 0.
TD_EXPORT int32_t TDDriver(int32_t, const char*, char* text1, char*, int32_t number, void*, int32_t function) {
  switch (function) {
    case TD_CALL_DELETE_DB: reinterpret_cast<DELETE_DB_T>(td.globals->slot[LG_DELETE_DB])(number); return 0;
    case TD_CALL_SORT: reinterpret_cast<SORT_T>(td.globals->slot[LG_SORT])(number, text1, 0, nullptr); return 0;
    default: return function * 1000 + number;
  }
}

#ifndef TD_NO_SERVER_NAME
TD_EXPORT int32_t TDGetServerName(int32_t, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
#endif
