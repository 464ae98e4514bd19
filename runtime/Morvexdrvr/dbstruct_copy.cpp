// Copying the definition of one file into a structure, attribute by
// attribute through the interface, so that it works between drivers.
#include "dbstruct.h"

#include "drvmgr.h"
#include "mxerror.h"

namespace {
using DRV_STRUCTURE_COPY_T = void (*)(int32_t source, int32_t target);

enum : int32_t {
  MX_FILE_RECNUM_FIELD = 1402,  // answered by drivers whose records have no number
  LOGIN_TEXT_SIZE = 1025,
  NAME_TEXT_SIZE = 1024,
};

// The file attributes copied first, in this order.
const int32_t fileIds[] = {
    MX_FILE_MAX_RECORDS, MX_FILE_MULTIUSER, MX_FILE_REUSE_DELETED, MX_FILE_RECORD_LENGTH,
    MX_FILE_TRANSACTION, MX_FILE_IS_SYSTEM_FILE, MX_FILE_LOCK_TYPE, MX_FILE_COMPRESSION,
    MX_FILE_INTEGRITY_CHECK, MX_FILE_RECNUM_TABLE_TYPE,
};

// A value the target's driver does not support is skipped; any other error
// ends the copy.
bool goOn() {
  if (!errState.pending) return true;
  if (apiLastError() != DBERR_BAD_VALUE) return false;
  apiClearErrors();
  return true;
}

// Holds the handles as the caller gave them; copyDefinition resolves them where a driver or record
// is addressed directly.
struct COPY_T {
  int32_t source, target;
};

// sa and ta are the field or index number on each side, which may differ; b, the segment, is
// shared. A failed read ends the copy whatever its error, because goOn forgives just a refused
// write.
bool copyNumber(const COPY_T& c, int32_t sa, int32_t ta, int32_t b, int32_t id) {
  int32_t value = Get_Attribute(c.source, sa, b, id);
  if (errState.pending) return false;
  Set_Attribute(c.target, ta, b, id, value);
  return goOn();
}

bool copyText(const COPY_T& c, int32_t sa, int32_t ta, int32_t id, char* buffer, int32_t size) {
  Get_Attribute_String(c.source, sa, 0, id, buffer, size);
  if (errState.pending) return false;
  Set_Attribute_String(c.target, ta, 0, id, buffer);
  return goOn();
}

// A target file that holds records cannot take another definition.
bool targetIsEmpty(int32_t target) {
  int32_t file = target < API_RESTRUCTURE_BASE ? apiResolveHandle(target, nullptr) : target;
  // A new structure has no records yet, so just an open file is searched.
  if (Get_Attribute(file, 0, 0, MX_FILE_HANDLE_TYPE) != HANDLE_OPEN_FILE) return true;
  Clear(file);
  int32_t index = 0;
  // Files with record numbers are searched by index 0; the others by their first index that has
  // segments.
  if (Get_Attribute(file, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) == 0) {
    int32_t last = Get_Attribute(file, 0, 0, MX_FILE_LAST_INDEX_NUMBER);
    for (int32_t i = 1; i <= last && !index; ++i)
      if (Get_Attribute(file, i, 0, MX_INDEX_NUMBER_SEGMENTS) > 0) index = i;
  }
  Find(file, index, FIND_GT);
  // Finding no record is the wanted result here, so that error is dropped.
  if (errState.pending && apiLastError() == OPS_ERR_NO_RECORD) apiClearErrors();
  if (errState.pending) return false;
  if (Get_Attribute(file, 0, 0, MX_FILE_STATUS) != 0) {
    apiPostError(STRUCT_ERR_TARGET_HAS_DATA, "");
    return false;
  }
  return true;
}

bool emptyTarget(const COPY_T& c) {
  // Counts down because Delete_Field checks against the current count: going up through 3 fields,
  // number 3 would be refused once two were gone.
  for (int32_t f = Get_Attribute(c.target, 0, 0, MX_FILE_NUMBER_FIELDS); f >= 1 && !errState.pending; --f)
    Delete_Field(c.target, f);
  // Gaps are passed over, as Delete_Index refuses a number without segments.
  for (int32_t i = Get_Attribute(c.target, 0, 0, MX_FILE_LAST_INDEX_NUMBER); i >= 1 && !errState.pending; --i)
    if (Get_Attribute(c.target, i, 0, MX_INDEX_NUMBER_SEGMENTS) > 0) Delete_Index(c.target, i);
  return !errState.pending;
}

bool copyFile(const COPY_T& c) {
  for (int32_t id : fileIds)
    if (!copyNumber(c, 0, 0, 0, id)) return false;
  // The identity is kept in one of two attributes, depending on whether the source's records have
  // numbers; a value of 0 is not sent.
  int32_t recnumTable = Get_Attribute(c.source, 0, 0, MX_FILE_RECNUM_TABLE_TYPE);
  int32_t id = recnumTable == 0 ? static_cast<int32_t>(MX_FILE_RECNUM_FIELD) : static_cast<int32_t>(MX_FILE_RECORD_IDENTITY);
  if (Get_Attribute(c.source, 0, 0, id) != 0 && !copyNumber(c, 0, 0, 0, id)) return false;
  char login[LOGIN_TEXT_SIZE];
  return copyText(c, 0, 0, MX_FILE_LOGIN, login, sizeof login);
}

bool copyFields(const COPY_T& c, int32_t fields) {
  char name[NAME_TEXT_SIZE];
  for (int32_t f = 1; f <= fields; ++f) {
    int32_t n = Create_Field(c.target, 0);
    // The type goes in first, as it decides which of the size attributes below apply: 2 (date) has
    // no length, 1 (numeric) adds a precision, 3 (overlap) an offset.
    if (!goOn() || !copyNumber(c, f, n, 0, MX_FIELD_TYPE)) return false;
    int32_t type = Get_Attribute(c.source, f, 0, MX_FIELD_TYPE);
    if (type != 2 && !copyNumber(c, f, n, 0, MX_FIELD_LENGTH)) return false;
    if (type == 1 && !copyNumber(c, f, n, 0, MX_FIELD_PRECISION)) return false;
    if (type == 3 && !copyNumber(c, f, n, 0, MX_FIELD_OFFSET)) return false;
    if (!copyNumber(c, f, n, 0, MX_FIELD_RELATED_FILE) || !copyNumber(c, f, n, 0, MX_FIELD_RELATED_FIELD)) return false;
    if (!copyText(c, f, n, MX_FIELD_NAME, name, sizeof name)) return false;
  }
  return true;
}

bool copyIndexes(const COPY_T& c) {
  int32_t last = Get_Attribute(c.source, 0, 0, MX_FILE_LAST_INDEX_NUMBER);
  for (int32_t i = 1; i <= last; ++i) {
    // Created for gaps too, so that target numbers keep step with the source's: with source
    // indexes 1 and 3, number 2 is created, left unset and handed to Delete_Index below.
    int32_t n = Create_Index(c.target);
    if (!goOn()) return false;
    int32_t segments = Get_Attribute(c.source, i, 0, MX_INDEX_NUMBER_SEGMENTS);
    if (segments == 0) continue;
    if (!copyNumber(c, i, n, 0, MX_INDEX_NUMBER_SEGMENTS) || !copyNumber(c, i, n, 0, MX_INDEX_TYPE)) return false;
    for (int32_t s = 1; s <= segments; ++s)
      if (!copyNumber(c, i, n, s, MX_INDEX_SEGMENT_FIELD) || !copyNumber(c, i, n, s, MX_INDEX_SEGMENT_DIRECTION) ||
          !copyNumber(c, i, n, s, MX_INDEX_SEGMENT_CASE))
        return false;
  }
  int32_t targetLast = Get_Attribute(c.target, 0, 0, MX_FILE_LAST_INDEX_NUMBER);
  for (int32_t i = 1; i <= targetLast; ++i) {
    if (Get_Attribute(c.source, i, 0, MX_INDEX_NUMBER_SEGMENTS) != 0) continue;
    if (errState.pending) return false;
    Delete_Index(c.target, i);
    if (!goOn()) return false;
  }
  return !errState.pending;
}

void copyDefinition(const COPY_T& c) {
  if (!targetIsEmpty(c.target)) return;
  int32_t sourceNumber = c.source < API_RESTRUCTURE_BASE ? apiResolveHandle(c.source, nullptr) : c.source;
  int32_t targetNumber = c.target < API_RESTRUCTURE_BASE ? apiResolveHandle(c.target, nullptr) : c.target;
  FILE_RECORD_T* from = apiGetFileRecord(sourceNumber);
  FILE_RECORD_T* to = apiGetFileRecord(targetNumber);
  if (!from || !to || !from->table || !to->table) {
    char context[API_CONTEXT_SIZE];
    // Names the source when its record is missing, otherwise the target.
    apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, "Structure_Copy", from ? c.target : c.source));
    return;
  }
  // Order matters: the target is emptied, then gets file settings, fields, and indexes whose
  // segments refer to those fields.
  if (!emptyTarget(c) || !copyFile(c)) return;
  int32_t fields = Get_Attribute(c.source, 0, 0, MX_FILE_NUMBER_FIELDS);
  if (!copyFields(c, fields) || !copyIndexes(c)) return;
  // Main indexes wait until the indexes exist. Both sides use f because the emptied target took
  // its fields in source order.
  for (int32_t f = 1; f <= fields; ++f)
    if (!copyNumber(c, f, f, 0, MX_FIELD_INDEX)) return;
  // The source's driver gets the last step, with resolved numbers in place of handles.
  if (from->table->StructureCopy)
    drvOp<DRV_STRUCTURE_COPY_T>(from->table->StructureCopy)(sourceNumber, targetNumber);
}
}  // namespace

void Structure_Copy(int32_t source, int32_t target) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  int32_t report = Get_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES);
  int32_t strictness = Get_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES);
  // Both settings are off during the copy so that attributes one driver lacks do not stop it;
  // copyDefinition is separate so that all its early returns pass through the restoring calls.
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);
  Set_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES, 0);
  copyDefinition({source, target});
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, report);
  Set_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES, strictness);
}
