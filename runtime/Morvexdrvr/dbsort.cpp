// Sorting a file's indexes through its driver.
#include "dbops_priv.h"
#include "dbstubs.h"
#include "mxerror.h"

namespace {
// Passes index list, options and progress function to the owning driver's FileSort once the file
// proves open and its mode permits change; without that slot the call does nothing.
enum : int32_t { MODE_NO_CHANGE = 8, ERR_NO_CHANGE = 66 };
}

void Sort(int32_t file, const char* indexList, int32_t options, DB_PROGRESS_T progress) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  FILE_RECORD_T* r = dboOpenRecord(file, "Sort");
  if (!r) return;
  if (Get_Attribute(file, 0, 0, MX_FILE_MODE) & MODE_NO_CHANGE) {
    apiPostError(ERR_NO_CHANGE, "");
    return;
  }
  if (r->table->FileSort) drvOp<DRV_SORT_T>(r->table->FileSort)(file, indexList, options, progress);
}
