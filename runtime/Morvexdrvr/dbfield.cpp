// Field values of the current record as text or NUMBER_T, fills and the
// mapping of field names, through the file's driver.
#include "dbops_priv.h"
#include "mxerror.h"

namespace {
// The record of an open file whose field number is in range; else 72 with
// the operation's context or 77.
FILE_RECORD_T* fieldRecord(int32_t file, int32_t field, const char* operation) {
  FILE_RECORD_T* r = dboOpenRecord(file, operation);
  if (!r) return nullptr;
  // Field 0 is accepted and the count itself is the last valid number: with 5 fields, 0 to 5 pass
  // while -1 and 6 are refused.
  if (field < 0 || field > apiGetFieldCount(file)) {
    apiPostError(DBERR_BAD_FIELD, nullptr);
    return nullptr;
  }
  return r;
}

// An error that is already pending stops the operation, so the first error stays the one reported.
bool ready() { return apiCheckDisabled() == 0 && !errState.pending; }

// A value too big for its field names the field rather than the driver's text.
void nameOverflowField(int32_t file, int32_t field) {
  // The setters checked that nothing was pending before they called the driver, so an error found
  // here comes from that call. Any other number is left as the driver posted it.
  if (!errState.pending || errState.number != OPS_ERR_NUMBER_TOO_BIG) return;
  char context[API_CONTEXT_SIZE];
  apiFormatFieldContext(context, "Set_Field_Value", file, field);
  apiClearErrors();
  apiPostError(OPS_ERR_NUMBER_TOO_BIG, context);
}
}  // namespace

// A result of 0 also stands for a refused call or a driver without this entry; errState tells
// whether an error was posted.
int32_t Get_Field_Value(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length) {
  if (!ready()) return 0;
  FILE_RECORD_T* r = fieldRecord(file, field, "Get_Field_Value");
  if (!r || !r->table->FieldGetString) return 0;
  return r->table->FieldGetString(file, field, buffer, offset, length);
}

void Set_Field_Value(int32_t file, int32_t field, const char* buffer, int32_t offset, int32_t length,
                     int32_t flag) {
  if (!ready()) return;
  FILE_RECORD_T* r = fieldRecord(file, field, "Set_Field_Value");
  if (!r || !r->table->FieldPutString) return;
  drvOp<DRV_FIELD_PUT_STRING_T>(r->table->FieldPutString)(file, field, buffer, offset, length, flag);
  nameOverflowField(file, field);
}

// When the call is refused, the value is not written, so the caller keeps what it held before.
void Get_Field_BCD(int32_t file, int32_t field, NUMBER_T* value) {
  if (!ready()) return;
  FILE_RECORD_T* r = fieldRecord(file, field, "Get_Field_Value");
  if (r && r->table->FieldGetBCD) drvOp<DRV_FIELD_GET_BCD_T>(r->table->FieldGetBCD)(file, field, value);
}

void Set_Field_BCD(int32_t file, int32_t field, const NUMBER_T* value) {
  if (!ready()) return;
  FILE_RECORD_T* r = fieldRecord(file, field, "Set_Field_Value");
  if (!r || !r->table->FieldPutBCD) return;
  drvOp<DRV_FIELD_PUT_BCD_T>(r->table->FieldPutBCD)(file, field, value);
  nameOverflowField(file, field);
}

void Fill_Field(int32_t file, int32_t field, int32_t which) {
  if (!ready()) return;
  FILE_RECORD_T* r = fieldRecord(file, field, "Fill_Field");
  if (!r) return;
  // Checked after the file and field, so a bad field is reported ahead of a bad fill choice.
  if (which != 0 && which != 1) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  if (r->table->FieldFill) drvOp<DRV_FIELD_FILL_T>(r->table->FieldFill)(file, field, which);
}

// The result is 0 even for a bad reference; the caller has to look at errState. The last four
// arguments are ignored.
int32_t apiCheckFieldRef(int32_t file, int32_t field, int32_t, int32_t, int32_t, int32_t) {
  if (ready()) fieldRecord(file, field, "Get_Field_Value");
  return 0;
}

int32_t Field_Map(int32_t handle, const char* name) {
  if (apiCheckDisabled() != 0) return 0;
  int32_t number = handle, flag = 0;
  // Handles below the restructure base are resolved to a file number, and the flag set on the way
  // is handed to the driver. Higher ones are used as they are, with flag 0.
  if (handle < API_RESTRUCTURE_BASE) number = apiResolveHandle(handle, &flag);
  // Looked up directly, so the upper file limit that dboRecord applies is not imposed here.
  FILE_RECORD_T* r = apiGetFileRecord(number);
  if (!r || !r->table) {
    char context[API_CONTEXT_SIZE];
    apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, "Field_Map", handle));
    return 0;
  }
  if (!r->table->FieldMap) return 0;
  return drvOp<DRV_FIELD_MAP_T>(r->table->FieldMap)(number, name ? name : "", flag);
}
