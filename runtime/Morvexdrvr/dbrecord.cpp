// Shared helpers of the record operations, and the clearing and emptying of
// files.
#include <cstdio>
#include <cstring>

#include "dbops_priv.h"
#include "dbtrans.h"
#include "mxerror.h"
#include "mxstr.h"

// Checks file numbers and open records for the other operations, and clears or empties files
// through their drivers. The plain lookup is silent and treats a record without a driver table as
// closed, while the open lookup posts an error on top of it. Clearing also resets the file status,
// but emptying is refused inside a transaction.
FILE_RECORD_T* dboRecord(int32_t file) {
  if (file < 1 || file > API_MAX_FILES) return nullptr;
  FILE_RECORD_T* r = apiGetFileRecord(file);
  return r && r->table ? r : nullptr;
}

FILE_RECORD_T* dboOpenRecord(int32_t file, const char* operation) {
  FILE_RECORD_T* r = dboRecord(file);
  if (!r) {
    char context[API_CONTEXT_SIZE];
    apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, operation, file));
  }
  return r;
}

bool dboInTransaction() { return txNestingCount() != 0; }

void dboStatusZero(int32_t file) { Set_Attribute(file, 0, 0, MX_FILE_STATUS, 0); }

// An error pending beforehand hides a later one, so this is false in that case.
bool dboNewError(bool wasPending) { return !wasPending && errState.pending; }

void dboReportFailedOpen(int32_t file, uint16_t number, bool closeFile) {
  // Taken before the clearing below, which would lose it.
  uint16_t newest = apiLastError();
  apiClearErrors();
  char name[API_NAME_SIZE] = "";
  // The name has to be read while the file is still open.
  Get_Attribute_String(file, 0, 0, MX_FILE_PHYSICAL_NAME, name, sizeof name);
  if (closeFile) {
    FILE_RECORD_T* r = dboRecord(file);
    if (r && r->table->FileClose) drvOp<DRV_FILE_CLOSE_T>(r->table->FileClose)(file, 0);
  }
  char text[API_CONTEXT_SIZE];
  std::snprintf(text, sizeof text, "%s (err=%d)", name, newest);
  strUpper(text);
  // Drops whatever the name lookup or the close posted, so only the new error remains.
  apiClearErrors();
  apiPostError(number, text);
}

void Clear(int32_t file) {
  if (apiCheckDisabled() != 0) return;
  FILE_RECORD_T* r = dboOpenRecord(file, "Clear");
  if (!r) return;
  // Clearing goes ahead with an error pending; the earlier state is kept so that only a fresh
  // driver error prevents the status reset.
  bool wasPending = errState.pending != 0;
  if (r->table->FileClear) drvOp<DRV_FILE_T>(r->table->FileClear)(file);
  if (!dboNewError(wasPending)) dboStatusZero(file);
}

void ZeroFile(int32_t file) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  if (dboInTransaction()) {
    apiPostError(OPS_ERR_IN_TRANSACTION, "");
    return;
  }
  FILE_RECORD_T* r = dboOpenRecord(file, "ZeroFile");
  if (r && r->table->FileDeleteAllRecords) drvOp<DRV_FILE_T>(r->table->FileDeleteAllRecords)(file);
}

void apiClearAllFiles() {
  if (apiCheckDisabled() != 0) return;
  // An error from one driver does not end the loop; the remaining files are still cleared.
  for (int32_t i = 0; i < apiOpenFileCount(); ++i) {
    int32_t file = apiOpenFileAt(i);
    FILE_RECORD_T* r = dboRecord(file);
    if (r && r->table->FileClear) drvOp<DRV_FILE_T>(r->table->FileClear)(file);
  }
}
