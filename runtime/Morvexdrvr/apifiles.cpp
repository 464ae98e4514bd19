// Open-file and restructure tables, the ascending list of open file numbers,
// field counts, touched bytes and the switch that disables the interface.
#include <cstring>

#include "dbapi.h"
#include "dbops_priv.h"

namespace {
// Keeps one static set of tables that says which files are open, and lets the api functions below
// read and change it. Registering and unregistering keep the by-number slots and the ascending
// list in step, so the list holds a number exactly when its slot is filled. The touched bytes need
// a start value, which ensureReady sets once before they are first used. The disable count nests
// on its own, apart from the tables, but apiResetFiles clears it with them.
struct API_FILES_T {
  FILE_RECORD_T* open[API_MAX_FILES + 1];         // by file number, slot 0 unused
  FILE_RECORD_T* restructure[API_MAX_FILES + 1];  // by -handle, slot 0 unused
  int32_t openList[API_MAX_FILES];                // ascending
  int32_t openCount;
  int32_t fieldCount[API_MAX_FILES + 1];
  uint8_t touched[API_MAX_FILES];                 // file 1 first
  int32_t disabledCount;
  int16_t disabledError;
};
API_FILES_T files;
bool filesReady;

void ensureReady() {
  if (filesReady) return;
  std::memset(files.touched, TOUCHED_NO, sizeof files.touched);
  filesReady = true;
}

bool isFileNumber(int32_t n) { return n >= 1 && n <= API_MAX_FILES; }
bool isNewFileHandle(int32_t n) { return n <= -1 && n >= -API_MAX_FILES; }

void listInsert(int32_t file) {
  int32_t i = 0;
  while (i < files.openCount && files.openList[i] < file) ++i;
  // A file registered again keeps its single entry. With no duplicates and only numbers from 1 to
  // API_MAX_FILES, the list cannot outgrow its array.
  if (i < files.openCount && files.openList[i] == file) return;
  // With 2, 5 and 9 listed, inserting 7 stops at i = 2, moves one number up and leaves 2, 5, 7, 9.
  std::memmove(&files.openList[i + 1], &files.openList[i],
               (files.openCount - i) * sizeof files.openList[0]);
  files.openList[i] = file;
  ++files.openCount;
}

void listRemove(int32_t file) {
  for (int32_t i = 0; i < files.openCount; ++i) {
    if (files.openList[i] != file) continue;
    std::memmove(&files.openList[i], &files.openList[i + 1],
                 (files.openCount - i - 1) * sizeof files.openList[0]);
    --files.openCount;
    return;
  }
}
}  // namespace

FILE_RECORD_T* apiGetFileRecord(int32_t handle) {
  if (isFileNumber(handle)) return files.open[handle];
  if (isNewFileHandle(handle)) return files.restructure[-handle];
  return nullptr;
}

// Handles below API_RESTRUCTURE_BASE stand for a restructure of an open file: base minus 7
// resolves to file 7. Other handles come back unchanged, and the flag is 1 for a negative handle
// of either kind.
int32_t apiResolveHandle(int32_t handle, int32_t* restructure) {
  if (restructure) *restructure = handle < 0 ? 1 : 0;
  if (handle < API_RESTRUCTURE_BASE) return API_RESTRUCTURE_BASE - handle;
  return handle;
}

void apiRegisterFile(int32_t handle, FILE_RECORD_T* record) {
  if (!record || !(isFileNumber(handle) || isNewFileHandle(handle))) return;
  if (record->table) {
    DRIVER_TABLE_T* listed = drvFindByName(record->table->name);
    // A driver already listed under this name replaces the record's own table, so files of one
    // driver share one table. It takes over the record's driverData only when it has none.
    if (listed) {
      if (!listed->driverData) listed->driverData = record->table->driverData;
      record->table = listed;
    }
    compatBindFile(handle, record->table->name);
  }
  if (handle < 1) {
    files.restructure[-handle] = record;
    return;
  }
  files.open[handle] = record;
  listInsert(handle);
}

void apiUnregisterFile(int32_t handle) {
  if (isNewFileHandle(handle)) {
    files.restructure[-handle] = nullptr;
    return;
  }
  if (!isFileNumber(handle) || !files.open[handle]) return;
  // Runs while the slot is still filled; the slot and the list entry go afterwards.
  compatForgetFile(handle);
  files.open[handle] = nullptr;
  listRemove(handle);
  files.fieldCount[handle] = 0;
}

// The caller's array needs API_MAX_FILES + 1 slots. Only the pointers are copied, not the records.
void apiCopyOpenTable(FILE_RECORD_T** table) {
  std::memcpy(table, files.open, sizeof files.open);
}

void apiReplaceOpenTable(FILE_RECORD_T* const* table) {
  std::memcpy(files.open, table, sizeof files.open);
  files.openCount = 0;
  for (int32_t file = 1; file <= API_MAX_FILES; ++file) {
    files.fieldCount[file] = 0;
    // Going up by file number gives the ascending order without listInsert.
    if (files.open[file]) files.openList[files.openCount++] = file;
  }
  // The counts come from the drivers, once the table is whole again.
  for (int32_t i = 0; i < files.openCount; ++i) {
    int32_t file = files.openList[i];
    files.fieldCount[file] = Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS);
  }
}

int32_t apiOpenFileCount() { return files.openCount; }

int32_t apiOpenFileAt(int32_t position) {
  if (position < 0 || position >= files.openCount) return 0;
  return files.openList[position];
}

void apiSetFieldCount(int32_t file, int32_t count) {
  if (isFileNumber(file)) files.fieldCount[file] = count;
}

int32_t apiGetFieldCount(int32_t file) { return isFileNumber(file) ? files.fieldCount[file] : 0; }

uint8_t apiGetTouched(int32_t file) {
  ensureReady();
  return isFileNumber(file) ? files.touched[file - 1] : static_cast<uint8_t>(TOUCHED_NO);
}

void apiSetTouched(int32_t file, uint8_t value) {
  ensureReady();
  if (isFileNumber(file)) files.touched[file - 1] = value;
}

void apiSetAllTouched(uint8_t value) {
  ensureReady();
  std::memset(files.touched, value, sizeof files.touched);
}

const uint8_t* apiTouchedBytes() {
  ensureReady();
  return files.touched;
}

// Forgets the record pointers without freeing them, and ends any disabling in force.
void apiResetFiles() {
  std::memset(&files, 0, sizeof files);
  filesReady = false;
  ensureReady();
}

int16_t apiCheckDisabled() {
  if (files.disabledCount < 1) return 0;
  if (files.disabledError != 0) apiPostError(static_cast<uint16_t>(files.disabledError), nullptr);
  return -1;
}

// Calls nest: after two apiDisable calls, two apiEnable calls are needed. An extra apiEnable does
// nothing, so the count stays at 0 or above.
void apiDisable() { ++files.disabledCount; }

void apiEnable() {
  if (files.disabledCount > 0) --files.disabledCount;
}

bool apiIsDisabled() { return files.disabledCount != 0; }
void apiSetDisabledError(int16_t number) { files.disabledError = number; }
int16_t apiGetDisabledError() { return files.disabledError; }
