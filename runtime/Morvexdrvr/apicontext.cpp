// The texts that name the file, record or field of a failing call; they go
// with error 72 and other errors of the interface as the error's text.
#include <cstdio>

#include "dbapi.h"

namespace {
// Builds one line of text saying which file, record or field a failing operation was working on.
// Both functions write into the caller's buffer, which must hold API_CONTEXT_SIZE bytes, and
// return it. A handle that is not open has no name to look up, so the text then gives numbers
// only.
const char* const W_TABLE = "Table";
const char* const W_RECORD = "Record";
const char* const W_SOURCE = "Source";
const char* const W_TABLENUMBER = "Tablenumber";
const char* const W_FIELDNUMBER = "Fieldnumber";
const char* const W_FIELD = "Field";

bool isOpenFile(int32_t handle) {
  // The range is tested first, so apiGetFileRecord is asked only about handles from 1 to
  // API_MAX_FILES.
  return handle >= 1 && handle <= API_MAX_FILES && apiGetFileRecord(handle) != nullptr;
}
}  // namespace

char* apiFormatFileContext(char* out, const char* operation, int32_t handle) {
  if (!isOpenFile(handle)) {
    std::snprintf(out, API_CONTEXT_SIZE, "%s = %d, %s = API.%s", W_TABLENUMBER, handle, W_SOURCE,
                  operation);
    return out;
  }
  char name[API_NAME_SIZE];
  Get_Attribute_String(handle, 0, 0, MX_FILE_PHYSICAL_NAME, name, sizeof name);
  if (Get_Attribute(handle, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) != 0) {
    char record[API_NAME_SIZE] = "";
    Get_Field_Value(handle, 0, record, 0, 0);
    // Get_Field_Value is not told the buffer's size, so the last byte is set to zero to end the
    // text in any case.
    record[sizeof record - 1] = 0;
    std::snprintf(out, API_CONTEXT_SIZE, "%s = %s (%d), %s = %s, %s = API.%s", W_TABLE, name, handle,
                  W_RECORD, record, W_SOURCE, operation);
  } else {
    std::snprintf(out, API_CONTEXT_SIZE, "%s = %s (%d), %s = API.%s", W_TABLE, name, handle,
                  W_SOURCE, operation);
  }
  return out;
}

char* apiFormatFieldContext(char* out, const char* operation, int32_t file, int32_t field) {
  if (!isOpenFile(file)) {
    std::snprintf(out, API_CONTEXT_SIZE, "%s = %d %s = %d, %s = API.%s", W_TABLENUMBER, file,
                  W_FIELDNUMBER, field, W_SOURCE, operation);
    return out;
  }
  char name[API_NAME_SIZE];
  Get_Attribute_String(file, 0, 0, MX_FILE_PHYSICAL_NAME, name, sizeof name);
  // Reading the field name must leave the errors as they were.
  uint16_t number = 0;
  char text[API_ERROR_TEXT_SIZE];
  apiPopError(&number, text);
  char fieldName[API_NAME_SIZE];
  Get_Attribute_String(file, field, 0, MX_FIELD_NAME, fieldName, sizeof fieldName);
  // Puts back the error taken off above, after the name has been read; a number of 0 means there
  // was none.
  if (number != 0) apiPostError(number, text);
  std::snprintf(out, API_CONTEXT_SIZE, "%s = %s.%s (%d.%d), %s = API.%s", W_FIELD, name, fieldName,
                file, field, W_SOURCE, operation);
  return out;
}
