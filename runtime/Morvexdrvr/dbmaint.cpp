// Sorting a file's indexes and deleting a file, through its driver.
#include <cstring>
#include <strings.h>

#include "dbops_priv.h"
#include "filelist.h"
#include "dbstubs.h"
#include "mxerror.h"

namespace {
enum : int32_t { MODE_NO_CHANGE = 8, ERR_NO_CHANGE = 66, NAME_SIZE = 256 };

// The file part of a name: the text after the last ":", "\" or "/".
const char* filePart(const char* name) {
  const char* part = name;
  for (const char* p = name; *p; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') part = p + 1;
  return part;
}
}  // namespace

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

void Delete_DB(int32_t file) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  FILE_RECORD_T* r = dboOpenRecord(file, "Delete_DB");
  if (!r) return;
  Clear(file);
  if (errState.pending) return;
  char root[NAME_SIZE] = "", physical[NAME_SIZE] = "";
  Get_Attribute_String(file, 0, 0, MX_FILE_ROOT_NAME, root, sizeof root);
  Get_Attribute_String(file, 0, 0, MX_FILE_PHYSICAL_NAME, physical, sizeof physical);
  if (errState.pending) return;
  // A file list entry that names this table by its bare name no longer
  // names anything once it is deleted.
  if (strcasecmp(filePart(root), filePart(physical)) == 0) {
    FILELIST_ENTRY_T entry{};
    if (flReadEntry(file, &entry, false) == 0) {
      entry.rootName[0] = entry.displayName[0] = entry.logicalName[0] = 0;
      flWriteEntry(file, &entry);
    }
  }
  DRIVER_TABLE_T* t = r->table;
  if (t->FileDelete) drvOp<DRV_FILE_T>(t->FileDelete)(file);
  // The deleted table is closed: the driver's count of open files follows.
  if (!dboRecord(file) && t->openCount > 0) --t->openCount;
}
