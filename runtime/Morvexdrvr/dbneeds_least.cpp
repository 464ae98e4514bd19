// Least forms of what the database interface takes from modules that are
// built elsewhere (transactions and field reads of the database layer). Each keeps the contract of
// dbneeds.h in the simplest working way; the real modules replace them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"

// Weak, so that the owning module's definition wins at link time.
#define VX_LEAST __attribute__((weak))

VX_LEAST int16_t txNestingCount() { return 0; }
VX_LEAST bool txIsAborting() { return false; }

VX_LEAST int32_t Get_Field_Value(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length) {
  if (apiCheckDisabled() != 0 || errState.pending) return 0;
  FILE_RECORD_T* r = apiGetFileRecord(file);
  if (!r || !r->table) {
    char context[API_CONTEXT_SIZE];
    apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, "Get_Field_Value", file));
    return 0;
  }
  if (field < 0 || field > apiGetFieldCount(file)) {
    apiPostError(DBERR_BAD_FIELD, nullptr);
    return 0;
  }
  return r->table->FieldGetString ? r->table->FieldGetString(file, field, buffer, offset, length) : 0;
}
