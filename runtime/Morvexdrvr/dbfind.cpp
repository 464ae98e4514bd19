// Finding records: by index and find mode, and by row id.
#include <cstdint>

#include "dbops_priv.h"
#include "mxerror.h"

// Validates a find request, hands it to the file's driver and leaves the outcome in errState and
// the file status. A negative index names a field: -3 is replaced by the index of field 3 before
// the driver sees it. The row id functions pass the driver's answer through and return 0 when they
// cannot call it.
void Find(int32_t file, int32_t index, int32_t mode) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  FILE_RECORD_T* r = dboOpenRecord(file, "Find");
  if (!r) return;
  if (mode < FIND_LT || mode > FIND_GT) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
  } else if (Get_Attribute(file, 0, 0, MX_FILE_MODE) & FMODE_NO_FIND) {
    char context[API_CONTEXT_SIZE];
    apiPostError(OPS_ERR_FIND_DENIED, apiFormatFileContext(context, "Find", file));
  } else if (index > 0 && index > Get_Attribute(file, 0, 0, MX_FILE_LAST_INDEX_NUMBER)) {
    apiPostError(OPS_ERR_BAD_INDEX, nullptr);
  } else if (index < 0) {
    // INT32_MIN is tested first because negating it would overflow.
    if (index == INT32_MIN || -index > apiGetFieldCount(file)) {
      apiPostError(DBERR_BAD_FIELD, nullptr);
    } else {
      index = Get_Attribute(file, -index, 0, MX_FIELD_INDEX);
      // A 0 with an error pending means the attribute read failed, and that error is kept.
      if (index == 0 && !errState.pending) apiPostError(OPS_ERR_FIELD_NOT_INDEXED, nullptr);
    }
  }
  if (!errState.pending && r->table->RecordFind)
    drvOp<DRV_RECORD_FIND_T>(r->table->RecordFind)(file, index, mode);
  // After a failure at any step past the open check, the file must not appear to have an active
  // record.
  if (errState.pending) dboStatusZero(file);
}

int32_t FindByRowID(int32_t file, BUFFER_T* rowId) {
  if (apiCheckDisabled() != 0 || errState.pending) return 0;
  FILE_RECORD_T* r = dboOpenRecord(file, "FindByRowID");
  if (!r || !r->table->FindByRowID) return 0;
  return drvOp<DRV_ROW_ID_T>(r->table->FindByRowID)(file, rowId);
}

int32_t GetRowID(int32_t file, BUFFER_T* rowId) {
  if (apiCheckDisabled() != 0 || errState.pending) return 0;
  FILE_RECORD_T* r = dboOpenRecord(file, "GetRowID");
  if (!r || !r->table->GetRowID) return 0;
  return drvOp<DRV_ROW_ID_T>(r->table->GetRowID)(file, rowId);
}
