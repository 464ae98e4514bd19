// Structure operations of the interface: the handle checks and the routing
// to the driver that owns the file or the structure.
#include "dbstruct.h"

#include "drvmgr.h"
#include "mxerror.h"

namespace {
using DRV_STRUCTURE_START_T = void (*)(int32_t* handle, const char* driver);
using DRV_STRUCTURE_END_T = void (*)(int32_t file, int32_t flags, const char* directory, DB_PROGRESS_T progress);
using DRV_HANDLE_T = void (*)(int32_t file);
using DRV_HANDLE_NUMBER_T = void (*)(int32_t file, int32_t number);
using DRV_FIELD_CREATE_T = int32_t (*)(int32_t file, int32_t position);
using DRV_INDEX_CREATE_T = int32_t (*)(int32_t file);

bool stopped() { return apiCheckDisabled() != 0 || errState.pending; }

void postNoRecord(const char* operation, int32_t handle) {
  char context[API_CONTEXT_SIZE];
  apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, operation, handle));
}

// startOpenFile hands out API_RESTRUCTURE_BASE - file, so file 5 becomes base - 5; such handles
// are turned back here, while plain numbers and new-structure handles pass unchanged.
int32_t resolved(int32_t handle) { return handle < API_RESTRUCTURE_BASE ? apiResolveHandle(handle, nullptr) : handle; }

// The record of a structure call's handle, with the number the driver gets.
FILE_RECORD_T* recordOf(int32_t handle, const char* operation, int32_t* number) {
  *number = resolved(handle);
  FILE_RECORD_T* r = apiGetFileRecord(*number);
  if (!r || !r->table) {
    // The error names the caller's handle, not the number it resolved to.
    postNoRecord(operation, handle);
    return nullptr;
  }
  return r;
}

// The error is posted here, so callers just return.
bool isStructureHandle(int32_t handle) {
  int32_t type = Get_Attribute(handle, 0, 0, MX_FILE_HANDLE_TYPE);
  if (type == HANDLE_RESTRUCTURE_OPEN || type == HANDLE_RESTRUCTURE_NEW) return true;
  apiPostError(STRUCT_ERR_NOT_STRUCTURE, "");
  return false;
}

void startOpenFile(int32_t* handle, const char* driver) {
  int32_t file = *handle;
  FILE_RECORD_T* r = apiGetFileRecord(file);
  if (!r || !r->table) return postNoRecord("Structure_Start", file);
  if (Get_Attribute(file, 0, 0, MX_FILE_MODE) & FMODE_NO_EDIT) {
    apiPostError(OPS_ERR_EDIT_DENIED, "");
    return;
  }
  // The driver sees the plain file number through the pointer; the handle becomes a restructure
  // handle afterwards, and not at all when the start failed.
  if (r->table->StructureStart) drvOp<DRV_STRUCTURE_START_T>(r->table->StructureStart)(handle, driver);
  if (!errState.pending) *handle = API_RESTRUCTURE_BASE - file;
}

void startNewFile(int32_t* handle, const char* driver) {
  DRIVER_TABLE_T* t = driver && *driver ? drvGetOrLoad(driver) : nullptr;
  if (!t) {
    // A load that failed with its own error keeps it; the general one is for a missing or empty
    // name, or a silent failure.
    if (!errState.pending) apiPostError(OPS_ERR_DRIVER_NOT_FOUND, "");
    return;
  }
  if (*handle == 0) {
    // The lowest number that is not open; one another new structure holds
    // already is passed over, so that two can be defined at once.
    int32_t k = 1;
    while (k <= API_MAX_FILES && (apiGetFileRecord(k) || apiGetFileRecord(-k))) ++k;
    // k runs one past the limit when each number is in use.
    if (k > API_MAX_FILES) {
      apiPostError(STRUCT_ERR_NO_FREE_NUMBER, "");
      return;
    }
    *handle = -k;
  } else if (apiGetFileRecord(-*handle)) {
    // A caller's own choice of -7 asks for number 7, which must not belong to an open file.
    apiPostError(STRUCT_ERR_NUMBER_OPEN, "");
    return;
  }
  if (t->StructureStart) drvOp<DRV_STRUCTURE_START_T>(t->StructureStart)(handle, driver);
}
}  // namespace

void Structure_Start(int32_t* handle, const char* driver) {
  if (stopped()) return;
  if (!handle) {
    apiPostError(DBERR_BAD_ARGUMENT, "");
    return;
  }
  // Positive is an open file to restructure, 0 asks for a free number, and -1 down to
  // -API_MAX_FILES names the new file's number; anything lower is no valid start.
  if (*handle > 0) startOpenFile(handle, driver);
  else if (*handle < -API_MAX_FILES) postNoRecord("Structure_Start", *handle);
  else startNewFile(handle, driver);
}

void Structure_End(int32_t handle, int32_t flags, const char* directory, DB_PROGRESS_T progress) {
  if (stopped() || !isStructureHandle(handle)) return;
  int32_t number;
  FILE_RECORD_T* r = recordOf(handle, "Structure_End", &number);
  if (r && r->table->StructureEnd)
    drvOp<DRV_STRUCTURE_END_T>(r->table->StructureEnd)(number, flags, directory, progress);
}

void Structure_Abort(int32_t handle) {
  // Just the disabled state stops an abort: a pending error must not, since a failed restructure
  // still has to be given up.
  if (apiCheckDisabled() != 0) return;
  int32_t type = Get_Attribute(handle, 0, 0, MX_FILE_HANDLE_TYPE);
  if (type != HANDLE_RESTRUCTURE_OPEN && type != HANDLE_RESTRUCTURE_NEW) {
    apiPostError(STRUCT_ERR_NOT_STRUCTURE, "");
    return;
  }
  int32_t number;
  FILE_RECORD_T* r = recordOf(handle, "Structure_Abort", &number);
  if (r && r->table->StructureAbort) drvOp<DRV_HANDLE_T>(r->table->StructureAbort)(number);
}

// Returns the new field's number, or 0 on an error or when the driver has no such operation.
int32_t Create_Field(int32_t handle, int32_t position) {
  if (stopped()) return 0;
  int32_t number;
  FILE_RECORD_T* r = recordOf(handle, "Create_Field", &number);
  if (!r) return 0;
  // Attributes are asked with the caller's handle; the driver gets the resolved number.
  int32_t fields = Get_Attribute(handle, 0, 0, MX_FILE_NUMBER_FIELDS);
  if (errState.pending) return 0;
  // With 3 fields, 0 to 4 are accepted: 4 is the place after the last, and 0 is what the
  // definition copy and the report reader pass to append.
  if (position < 0 || position > fields + 1) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return 0;
  }
  return r->table->FieldCreate ? drvOp<DRV_FIELD_CREATE_T>(r->table->FieldCreate)(number, position) : 0;
}

void Delete_Field(int32_t handle, int32_t field) {
  if (stopped()) return;
  int32_t number;
  FILE_RECORD_T* r = recordOf(handle, "Delete_Field", &number);
  if (!r) return;
  int32_t fields = Get_Attribute(handle, 0, 0, MX_FILE_NUMBER_FIELDS);
  if (errState.pending) return;
  if (field < 1 || field > fields) {
    apiPostError(DBERR_BAD_FIELD, nullptr);
    return;
  }
  if (r->table->FieldDelete) drvOp<DRV_HANDLE_NUMBER_T>(r->table->FieldDelete)(number, field);
}

int32_t Create_Index(int32_t handle) {
  if (stopped()) return 0;
  int32_t number;
  FILE_RECORD_T* r = recordOf(handle, "Create_Index", &number);
  if (!r) return 0;
  return r->table->IndexCreate ? drvOp<DRV_INDEX_CREATE_T>(r->table->IndexCreate)(number) : 0;
}

void Delete_Index(int32_t handle, int32_t index) {
  if (stopped()) return;
  int32_t number;
  FILE_RECORD_T* r = recordOf(handle, "Delete_Index", &number);
  if (!r) return;
  // Index numbers can have gaps, so a number without segments counts as absent even below the last
  // one.
  bool bad = index < 1 || Get_Attribute(handle, index, 0, MX_INDEX_NUMBER_SEGMENTS) == 0;
  // Tested before bad, so that an error from the attribute call is not replaced.
  if (errState.pending) return;
  if (bad) {
    apiPostError(DBERR_BAD_ARGUMENT, "");
    return;
  }
  if (r->table->IndexDelete) drvOp<DRV_HANDLE_NUMBER_T>(r->table->IndexDelete)(number, index);
}
