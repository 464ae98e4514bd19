// Record and field operations the compatibility layer needs, made on the
// file's driver through its operation table.
#include "compat_priv.h"

namespace {
using FIELD_PUT_BCD_T = void (*)(int32_t file, int32_t field, const NUMBER_T* value);
using FIELD_GET_BCD_T = void (*)(int32_t file, int32_t field, NUMBER_T* value);
using RECORD_FIND_T = void (*)(int32_t file, int32_t index, int32_t mode);
using FILE_CLEAR_T = void (*)(int32_t file);

DRIVER_TABLE_T* tableOf(int32_t file) {
  FILE_RECORD_T* record = apiGetFileRecord(file);
  if (record && record->table) return record->table;
  char context[API_CONTEXT_SIZE];
  apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, "FindByRowID", file));
  return nullptr;
}
}  // namespace

void compatLinkSetFieldBCD(int32_t file, int32_t field, const NUMBER_T* value) {
  DRIVER_TABLE_T* t = tableOf(file);
  if (t && t->FieldPutBCD) reinterpret_cast<FIELD_PUT_BCD_T>(t->FieldPutBCD)(file, field, value);
}

void compatLinkGetFieldBCD(int32_t file, int32_t field, NUMBER_T* value) {
  DRIVER_TABLE_T* t = tableOf(file);
  if (t && t->FieldGetBCD) reinterpret_cast<FIELD_GET_BCD_T>(t->FieldGetBCD)(file, field, value);
}

void compatLinkFind(int32_t file, int32_t index, int32_t mode) {
  DRIVER_TABLE_T* t = tableOf(file);
  if (t && t->RecordFind) reinterpret_cast<RECORD_FIND_T>(t->RecordFind)(file, index, mode);
}

void compatLinkClear(int32_t file) {
  FILE_RECORD_T* record = apiGetFileRecord(file);
  if (record && record->table && record->table->FileClear)
    reinterpret_cast<FILE_CLEAR_T>(record->table->FileClear)(file);
}
